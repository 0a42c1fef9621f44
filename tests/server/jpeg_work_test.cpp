// The work a JPEG stream asks of its decoders, priced by the coefficients
// each scan visits in each block and held to what the stream's coded bytes
// pay for: by the image reader (from memory and from a file), the JPEG
// decoder and its operation, before any decoding and, through libjpeg's
// progress monitor, while decoding.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/io/ImageIO.h"
#include "server/io/JpegScans.h"
#include "server/ops/lossy/lossy.h"
#include "tests/server/file_bytes.h"
#include "tests/server/temp_dir.h"
#include "tests/support/child_process.h"
#include "tests/support/crafted_jpeg.h"
#include "tests/support/hostile_jpeg.h"
#include "tests/support/libjpeg_coding.h"

using namespace qelt;
using qelt::test::TempDir;

namespace {

enum class Coding { Baseline, Optimised, Progressive, Arithmetic, ProgressiveArithmetic };
constexpr Coding kCodings[] = {Coding::Baseline, Coding::Optimised, Coding::Progressive, Coding::Arithmetic,
                               Coding::ProgressiveArithmetic};
const char* codingName(Coding c) {
  static const char* names[] = {"baseline", "optimised Huffman", "progressive", "arithmetic",
                                "progressive arithmetic"};
  return names[static_cast<int>(c)];
}

// `bands` (1 grey or 3 RGB, 8-bit) as libjpeg codes them with its defaults
// and `coding`, and (when not null) the scans of `script`; empty when this
// libjpeg cannot code so.
std::vector<uint8_t> jpegOfBands(const std::vector<cv::Mat>& bands, Coding coding, int quality,
                                 const std::vector<jpeg_scan_info>* script = nullptr, int restartInterval = 0) {
  return test::libjpegOf(
      bands, {.quality = quality,
              .optimise = coding == Coding::Optimised,
              .arithmetic = coding == Coding::Arithmetic || coding == Coding::ProgressiveArithmetic,
              .progressive = coding == Coding::Progressive || coding == Coding::ProgressiveArithmetic,
              .script = script,
              .restartInterval = restartInterval});
}

double cpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

// The sample photographs, as they are.
std::vector<std::pair<std::string, Image>> photographs() {
  std::vector<std::pair<std::string, Image>> out;
  for (const char* name : {"camera.pgm", "astronaut.ppm", "coins.pgm", "coffee.tif"}) {
    std::string why;
    std::optional<Image> im = io::readImageFile(std::string(QELT_IMAGES_DIR) + "/" + name, &why);
    EXPECT_TRUE(im) << name << ": " << why;
    if (im) out.emplace_back(name, std::move(*im));
  }
  return out;
}

// The photograph's bands enlarged `times` times (bilinear), and as grey
// when `grey`.
std::vector<cv::Mat> bandsOf(const Image& im, double times, bool grey) {
  std::vector<cv::Mat> bands;
  for (const cv::Mat& b : im.bands) {
    cv::Mat r;
    cv::resize(b, r, cv::Size(), times, times, cv::INTER_LINEAR);
    bands.push_back(r);
  }
  if (grey && bands.size() == 3) {
    cv::Mat rgb, g;
    cv::merge(bands, rgb);
    cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
    return {g};
  }
  if (!grey && bands.size() == 1) return {bands[0], bands[0], bands[0]};
  return bands;
}

// Decodes `f` with libjpeg under the work monitor, paid for as `paid` says;
// false when the decode failed.
bool decodeMonitored(const std::vector<uint8_t>& f, const io::JpegStream& paid, io::JpegWorkMonitor& monitor) {
  jpeg_decompress_struct d;
  test::LibjpegError err;
  d.err = err.install();
  err.pub.output_message = [](j_common_ptr) {};
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, f.data(), static_cast<unsigned long>(f.size()));
  jpeg_read_header(&d, TRUE);
  io::limitJpegWork(&d, monitor, paid);
  jpeg_start_decompress(&d);
  JSAMPARRAY row = (*d.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE,
                                          d.output_width * static_cast<JDIMENSION>(d.output_components), 1);
  while (d.output_scanline < d.output_height) jpeg_read_scanlines(&d, row, 1);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

}  // namespace

// A progressive arithmetic-coded stream whose refinement scan is repeated
// costs a decision for every coefficient of every block in each repeat,
// whatever its bytes: a grey 4096 x 4096 one of 256 scans codes them in some
// 300 KB, which paid for them as a photograph's average of blocks a byte,
// and took 15 to 25 s of CPU to read. Each reader refuses it before
// decoding, at once, with the work it asks and what its bytes pay for.
TEST(JpegWork, RepeatedRefinementScansAreRefusedWithTheWorkTheyAsk) {
  constexpr int kSide = 4096;
  const std::vector<uint8_t> f = test::repeatedRefinementJpeg(kSide, io::kMaxJpegScans);
  if (f.empty()) GTEST_SKIP() << "this libjpeg does not code arithmetically";
  const io::JpegStream stream = io::walkJpegStream(f);
  ASSERT_EQ(stream.scans, io::kMaxJpegScans);
  ASSERT_TRUE(stream.endsAtEoi);
  const uint64_t blocks = uint64_t(kSide / 8) * (kSide / 8);
  // 256 blocks of one scan a coded byte would pay for it.
  ASSERT_LE(blocks * io::kMaxJpegScans / 256, stream.codedBytes) << "the fixture no longer shows the fault";
  // libjpeg's progression for grey: DC (1 a block), AC 1-5 and 6-63 (5 and
  // 58), their refinement to bit 1 (every coefficient up to 63: 64), the DC
  // refinement (1), then 251 refinements to bit 0 (64 each).
  const uint64_t work = blocks * (1 + 5 + 58 + 64 + 1 + 251 * 64);
  EXPECT_EQ(stream.work, work);
  // Its output pass makes pixels of every block, at 32 visits a block.
  const uint64_t price = work + 32 * blocks;
  const std::string reason = "its JPEG header announces 4096 x 4096 pixels, more than its " +
                             std::to_string(f.size()) + " bytes of JPEG data can hold: decoding its 256 scans visits " +
                             std::to_string(work) + " coefficients and makes pixels of " + std::to_string(blocks) +
                             " blocks, which need " + std::to_string(price / io::kMaxJpegWorkPerByte) +
                             " bytes of coded data, its scans hold " + std::to_string(stream.codedBytes);
  TempDir dir;
  const std::string path = dir.file("refined.jpg");
  test::putFile(path, f);
  const double start = cpuSeconds();
  std::string why;
  EXPECT_FALSE(io::readImageMemory(f, &why));
  EXPECT_EQ(why, reason);
  why.clear();
  EXPECT_FALSE(io::readImageFile(path, &why));
  EXPECT_EQ(why, reason);
  try {
    jpegDecompress(f, JpegDecodeParams{});
    ADD_FAILURE() << "decoded";
  } catch (const BadInput& e) {
    EXPECT_EQ(e.what(), reason);
  }
  ImagingServer server;
  lastFailureReason().clear();
  EXPECT_EQ(server.Read_Image(path), 0);
  EXPECT_EQ(lastFailureReason(), reason);
  lastFailureReason().clear();
  EXPECT_EQ(server.JPEG_deCompression(path, 256, 0, 0, 0, 0), -1);
  EXPECT_EQ(lastFailureReason(), reason);
  EXPECT_LT(cpuSeconds() - start, 2.0);
}

// Every coding the tests write (baseline, optimised Huffman, progressive,
// arithmetic and progressive arithmetic) of the sample photographs, grey and
// colour, at every quality, asks for at most a sixth of the work its coded
// bytes pay for, and reads; a photograph enlarged eight times at the lowest
// quality, where the coded data are the fewest for their work, visits at
// most a third of the coefficients they pay for, and with its output pass
// costs at most two fifths.
TEST(JpegWork, PhotographsOfEveryCodingAndQualityRead) {
  for (const auto& [name, im] : photographs()) {
    for (bool grey : {true, false}) {
      const std::vector<cv::Mat> bands = bandsOf(im, 1, grey);
      for (int quality = 1; quality <= 100; ++quality) {
        const Coding coding = kCodings[quality % 5];
        SCOPED_TRACE(name + (grey ? " grey " : " colour ") + codingName(coding) + " quality " +
                     std::to_string(quality));
        const std::vector<uint8_t> f = jpegOfBands(bands, coding, quality);
        if (f.empty()) continue;  // no arithmetic coding in this libjpeg
        const io::JpegStream s = io::walkJpegStream(f);
        EXPECT_LE(s.work, s.codedBytes * (io::kMaxJpegWorkPerByte / 6));
        EXPECT_LE(io::jpegPrice(s), s.codedBytes * (io::kMaxJpegWorkPerByte / 6));
        std::string why;
        EXPECT_TRUE(io::readImageMemory(f, &why)) << why;
      }
    }
    if (name != "camera.pgm") continue;  // the smoothest when enlarged
    for (Coding coding : {Coding::Arithmetic, Coding::ProgressiveArithmetic}) {
      SCOPED_TRACE(name + " enlarged " + codingName(coding));
      const std::vector<uint8_t> f = jpegOfBands(bandsOf(im, 8, false), coding, 1);
      if (f.empty()) continue;
      const io::JpegStream s = io::walkJpegStream(f);
      EXPECT_LE(s.work, s.codedBytes * (io::kMaxJpegWorkPerByte / 3));
      EXPECT_LE(io::jpegPrice(s) * 5, s.codedBytes * 2 * io::kMaxJpegWorkPerByte);
      std::string why;
      EXPECT_TRUE(io::readImageMemory(f, &why)) << why;
      EXPECT_TRUE(jpegDecompress(f, JpegDecodeParams{}));
    }
  }
}

// The walk over a stream's markers prices the work as libjpeg, decoding it,
// meets it: interleaved and single-component scans, sizes that are no
// multiple of a block or of a colour stream's 16 x 16 units, one pixel,
// sequential streams of a scan per component. Once a scan would pass what
// the coded bytes pay for, the progress monitor stops the decode before that
// scan, and says what it had priced.
TEST(JpegWork, TheMonitorMeetsTheWorkTheWalkPriced) {
  // Y, Cb and Cr each in a scan of its own, sequential.
  const std::vector<jpeg_scan_info> perComponent = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0},
                                                   {1, {2}, 0, 63, 0, 0}};
  struct Case {
    int rows, cols;
    bool grey;
    Coding coding;
    const std::vector<jpeg_scan_info>* script;
    int restartInterval = 0;
    // The restarts of its scans and the blocks of its frame, by hand; 0
    // restarts unless an interval is given.
    uint64_t restarts = 0, outputBlocks = 0;
  } cases[] = {
      {1, 1, true, Coding::Progressive, nullptr, 0, 0, 1},
      {1, 1, false, Coding::ProgressiveArithmetic, nullptr, 0, 0, 3},
      {9, 17, false, Coding::Baseline, nullptr, 0, 0, 3 * 2 + 2 * 2},
      {17, 9, false, Coding::Progressive, nullptr, 0, 0, 2 * 3 + 2 * 2},
      {301, 211, false, Coding::ProgressiveArithmetic, nullptr, 0, 0, 27 * 38 + 2 * 14 * 19},
      {301, 211, true, Coding::Arithmetic, nullptr, 0, 0, 27 * 38},
      {100, 33, false, Coding::Baseline, &perComponent, 0, 0, 5 * 13 + 2 * 3 * 7},
      {1023, 1025, false, Coding::Progressive, nullptr, 0, 0, 129 * 128 + 2 * 65 * 64},
      // Restart intervals of 1 and 5 MCUs: an interleaved scan has one
      // restart fewer than its MCUs over the interval (rounded up), a scan
      // of one component one fewer than its blocks. 301 x 211 colour: 14 x
      // 19 MCUs of 16 x 16 pixels, luma 27 x 38 blocks, chroma 14 x 19.
      // libjpeg's progression: the DC scan (interleaved), then ten scans of
      // one component (luma 1-5, Cr, Cb, luma 6-63, luma refined, DC refined
      // (interleaved), Cr, Cb, luma).
      {301, 211, false, Coding::ProgressiveArithmetic, nullptr, 1, 2 * (266 - 1) + 4 * (1026 - 1) + 4 * (266 - 1),
       27 * 38 + 2 * 14 * 19},
      {301, 211, true, Coding::Arithmetic, nullptr, 5, (1026 + 4) / 5 - 1, 27 * 38},
      {17, 9, false, Coding::Baseline, nullptr, 1, 2 * 1 - 1, 2 * 3 + 2 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + (c.grey ? " grey " : " colour ") +
                 codingName(c.coding) + (c.script ? ", a scan per component" : "") + ", restart interval " +
                 std::to_string(c.restartInterval));
    cv::Mat noise(c.rows, c.cols, CV_8UC3);
    cv::randu(noise, 0, 256);
    std::vector<cv::Mat> bands;
    cv::split(noise, bands);
    if (c.grey) bands.resize(1);
    const std::vector<uint8_t> f = jpegOfBands(bands, c.coding, 75, c.script, c.restartInterval);
    if (f.empty()) continue;
    const io::JpegStream s = io::walkJpegStream(f);
    ASSERT_GT(s.work, 0u);
    EXPECT_EQ(s.restarts, c.restarts);
    EXPECT_EQ(s.outputBlocks, c.outputBlocks);
    io::JpegWorkMonitor monitor;
    EXPECT_TRUE(decodeMonitored(f, s, monitor));
    EXPECT_EQ(monitor.stream.work, s.work);
    EXPECT_EQ(monitor.stream.restarts, s.restarts);
    EXPECT_EQ(monitor.stream.outputBlocks, s.outputBlocks);
    EXPECT_FALSE(monitor.overBudget);
    // Paid for by fewer bytes than the work asks: the decode stops at the
    // scan that passes them, or at the first for a stream of one scan.
    if (s.work < 2 * io::kMaxJpegWorkPerByte) continue;  // a byte pays for it
    io::JpegStream underpaid = s;
    underpaid.codedBytes = s.work / io::kMaxJpegWorkPerByte - 1;
    EXPECT_FALSE(decodeMonitored(f, underpaid, monitor));
    EXPECT_TRUE(monitor.overBudget);
    EXPECT_GE(monitor.stream.scans, 1);
    EXPECT_LE(monitor.stream.scans, s.scans);
    EXPECT_GT(io::jpegPrice(monitor.stream) / io::kMaxJpegWorkPerByte, underpaid.codedBytes);
    const std::string why = io::jpegWorkRefusal(monitor.stream);
    EXPECT_NE(why.find(std::to_string(c.cols) + " x " + std::to_string(c.rows) + " pixels, more than its"),
              std::string::npos)
        << why;
  }
}

// Streams written byte by byte whose cost is not in the coefficients they
// visit. A restart interval of one MCU without its RST markers makes
// libjpeg look for the marker, give up, clear the scan's statistics and
// start its arithmetic decoder again before every block (some 40 ns, ten
// times a visit), and the output pass turns every block of every component
// into pixels whether a scan visited it or not. Priced by visits alone
// these streams paid for themselves and took a minute of CPU (256 scans of
// one coefficient at 16384 x 16384 pixels), or seconds from a kilobyte (a
// DC scan of 18000 x 18000 pixels, a frame whose chroma planes no scan
// visits). Priced by what the decoder does they are refused at once, by
// the reader and by the JPEG decoder, with the reason.
TEST(JpegWork, RestartsAndTheOutputPassArePricedBeforeDecoding) {
  using test::CraftedJpeg;
  using test::CraftedScan;
  auto manyScans = [](int side, int restartInterval, int ss, size_t dataBytes) {
    CraftedJpeg j;
    j.width = j.height = side;
    j.progressive = true;
    j.restartInterval = restartInterval;
    j.scans.push_back(CraftedScan{{0}, 0, 0, 0, 0, dataBytes});
    for (int k = 1; k < io::kMaxJpegScans; ++k) j.scans.push_back(CraftedScan{{0}, ss, ss, 0, 0, dataBytes});
    return j;
  };
  CraftedJpeg unscannedChroma;
  unscannedChroma.width = unscannedChroma.height = 6144;
  unscannedChroma.components = {{1, 1}, {4, 4}, {4, 4}};  // luma a quarter of the chroma each way
  unscannedChroma.progressive = true;
  unscannedChroma.scans = {CraftedScan{{0}, 0, 0, 0, 0, 16}};
  CraftedJpeg oneDcScan;
  oneDcScan.width = oneDcScan.height = 18000;
  oneDcScan.progressive = true;
  oneDcScan.scans = {CraftedScan{{0}, 0, 0, 0, 0, 1300}};
  struct Case {
    const char* what;
    CraftedJpeg jpeg;
    // By hand: the coefficients visited, the restarts, the blocks output.
    uint64_t visits, restarts, blocks;
    double cpu;  // seconds the refusal may take at most
  } cases[] = {
      {"256 scans of one coefficient, 16384 x 16384, restarting every block", manyScans(16384, 1, 1, 1036),
       uint64_t(2048) * 2048 * 256, 256 * (uint64_t(2048) * 2048 - 1), uint64_t(2048) * 2048, 5.0},
      {"a DC scan and 255 scans of coefficient 63, 4096 x 4096, restarting every block", manyScans(4096, 1, 63, 75),
       uint64_t(512) * 512 * 256, 256 * (uint64_t(512) * 512 - 1), uint64_t(512) * 512, 5.0},
      {"a DC scan of the luma of 6144 x 6144 pixels, the chroma planes unscanned", unscannedChroma,
       uint64_t(192) * 192, 0, uint64_t(192) * 192 + 2 * uint64_t(768) * 768, 1.0},
      {"one DC scan of 18000 x 18000 pixels", oneDcScan, uint64_t(2250) * 2250, 0, uint64_t(2250) * 2250, 1.0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> f = test::craftJpeg(c.jpeg);
    const io::JpegStream s = io::walkJpegStream(f);
    EXPECT_EQ(s.work, c.visits);
    EXPECT_EQ(s.restarts, c.restarts);
    EXPECT_EQ(s.outputBlocks, c.blocks);
    // Its coded bytes paid for the visits alone.
    ASSERT_LE(c.visits / io::kMaxJpegWorkPerByte, s.codedBytes) << "the fixture no longer shows the fault";
    const uint64_t price = c.visits + 16 * c.restarts + 32 * c.blocks;
    const std::string side = std::to_string(c.jpeg.width);
    const std::string reason =
        "its JPEG header announces " + side + " x " + side + " pixels, more than its " + std::to_string(f.size()) +
        " bytes of JPEG data can hold: decoding its " + std::to_string(c.jpeg.scans.size()) +
        (c.jpeg.scans.size() == 1 ? " scan" : " scans") + " visits " + std::to_string(c.visits) + " coefficients" +
        (c.restarts ? ", restarts " + std::to_string(c.restarts) + " times" : "") + " and makes pixels of " +
        std::to_string(c.blocks) + " blocks, which need " + std::to_string(price / io::kMaxJpegWorkPerByte) +
        " bytes of coded data, its scans hold " + std::to_string(s.codedBytes);
    const std::string path = dir.file("crafted.jpg");
    test::putFile(path, f);
    for (const bool reader : {true, false}) {
      SCOPED_TRACE(reader ? "Read_Image" : "JPEG_deCompression");
      const test::Measured o = test::measuredInChild(
          [&] {
            ImagingServer server;
            const int32_t h = reader ? server.Read_Image(path) : server.JPEG_deCompression(path, 256, 0, 0, 0, 0);
            return std::to_string(h) + ' ' + lastFailureReason();
          },
          30);
      ASSERT_TRUE(o.answered) << "killed at 30 s of CPU";
      EXPECT_EQ(o.text, (reader ? "0 " : "-1 ") + reason);
      EXPECT_LT(o.cpu, c.cpu);
    }
  }
}
