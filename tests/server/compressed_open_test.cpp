// A compressed-data file of any of our methods opens as an image: the
// container's header names the method, and the image read is the one that
// method's own decoder makes of the file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "server/Image.h"
#include "server/OpSupport.h"
#include "server/io/ImageIO.h"
#include "server/ops/lossless/entropy.h"
#include "server/ops/lossless/lossless.h"
#include "server/ops/lossy/lossy.h"

using namespace qelt;

namespace {

// A grey ramp with some texture, of a size that fits no block exactly.
Image greyFixture(int rows, int cols) {
  Image im;
  EXPECT_TRUE(Image::make(im, 1, rows, cols, BYTE));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) im.bands[0].at<uint8_t>(r, c) = static_cast<uint8_t>((r * 29 + c * 13 + (r * c) % 7) % 256);
  return im;
}

std::string writeTemp(const std::string& name, const Bytes& data) {
  const std::filesystem::path p = std::filesystem::temp_directory_path() / ("qelt_open_" + name);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                           static_cast<std::streamsize>(data.size()));
  return p.string();
}

struct Method {
  const char* name;
  std::function<Bytes(const Image&)> encode;
  std::function<std::optional<Image>(std::span<const uint8_t>)> decode;
};

std::vector<Method> methods() {
  TransformCodingParams trcm;
  trcm.table.fill(4);
  FractalParams fractal;
  fractal.sizeMax = 4;
  return {
      {"huffman", huffmanCompress, huffmanDecompress},
      {"zvl", zvlCompress, zvlDecompress},
      {"brlc", [](const Image& im) { return brlcCompress(im, 255); }, brlcDecompress},
      {"dpc", [](const Image& im) { return dpcCompress(im, DpcParams{}); }, dpcDecompress},
      {"btc", [](const Image& im) { return btcCompress(im, 4); }, btcDecompress},
      {"mbtc", [](const Image& im) { return mbtcCompress(im, 4); }, mbtcDecompress},
      {"pmbtc", [](const Image& im) { return pmbtcCompress(im, 4); }, pmbtcDecompress},
      {"dynrlc", [](const Image& im) { return dynRlcCompress(im, 8); }, dynRlcDecompress},
      {"zonal",
       [](const Image& im) {
         return zonalCompress(im, 8, BlockTransform::DCT, ZoneShape::Triangle, 2, false, IF_ZON);
       },
       [](std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON); }},
      {"zonal2",
       [](const Image& im) {
         return zonalCompress(im, 8, BlockTransform::DCT, ZoneShape::Square, 2, true, IF_ZON2);
       },
       [](std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON2); }},
      {"fractal", [fractal](const Image& im) { return fractalCompress(im, fractal); }, fractalDecompress},
      {"vq",
       [](const Image& im) {
         VqParams p;
         p.codeSize = 8;
         Codebook used;
         return vqCompress(im, p, used);
       },
       vqDecompress},
      {"xvq", [](const Image& im) { return xvqCompress(im, 1, 7, false); }, xvqDecompress},
      {"trcm", [trcm](const Image& im) { return transformCompress(im, trcm); }, transformDecompress},
  };
}

}  // namespace

TEST(CompressedDataFiles, OpenAsTheImageTheirMethodDecodes) {
  const Image original = greyFixture(21, 19);
  for (const Method& m : methods()) {
    SCOPED_TRACE(m.name);
    const Bytes file = m.encode(original);
    ASSERT_FALSE(file.empty());
    const std::optional<Image> expected = m.decode(file);
    ASSERT_TRUE(expected.has_value());
    const std::string path = writeTemp(std::string(m.name) + ".cmp", file);
    std::string why;
    const std::optional<Image> opened = io::readImageFile(path, &why);
    ASSERT_TRUE(opened.has_value()) << why;
    ASSERT_EQ(opened->nbands(), expected->nbands());
    EXPECT_EQ(opened->rows(), 21);
    EXPECT_EQ(opened->cols(), 19);
    EXPECT_EQ(opened->dataType, expected->dataType);
    for (int b = 0; b < expected->nbands(); ++b)
      EXPECT_EQ(cv::norm(opened->bands[b], expected->bands[b], cv::NORM_INF), 0) << "band " << b;
    std::filesystem::remove(path);
  }
}

TEST(CompressedDataFiles, ADecodingFailureSaysSo) {
  const Image original = greyFixture(9, 11);
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  Bytes cut = huffmanCompress(original);
  cut.resize(cut.size() - 3);  // the payload ends early
  Bytes foreign = btcCompress(original, 4);
  foreign[5] = 99;  // a method we do not have
  const Case cases[] = {
      {"cut", cut, "its Huffman compressed data cannot be decoded"},
      {"foreign", foreign, "its compressed data name a method (99) that Qeltbench does not decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeTemp(std::string(c.name) + ".cmp", c.file);
    std::string why;
    EXPECT_FALSE(io::readImageFile(path, &why).has_value());
    EXPECT_EQ(why, c.reason);
    std::filesystem::remove(path);
  }
}

namespace {

// Where the container's payload size stands: after the fixed header and the
// parameters (their count is byte 19).
size_t payloadSizeAt(const Bytes& file) { return 20 + size_t(file[19]) * 8; }

void setPayloadSize(Bytes& file, uint64_t size) {
  for (int i = 0; i < 8; ++i) file[payloadSizeAt(file) + i] = static_cast<uint8_t>(size >> (8 * i));
}

long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

TEST(CompressedDataFiles, APayloadBeyondWhatTheMethodWritesIsRefusedBeforeItIsRead) {
  // Each method's small file, its header claiming 1000 MB of payload, the
  // file as long as the claim but sparse (zeros that take no disk): both the
  // image reader and the decoders' own file reader refuse it from the header,
  // at once, and without reading the zeros.
  const Image original = greyFixture(21, 19);
  constexpr uint64_t kClaim = uint64_t(1000) << 20;
  for (const Method& m : methods()) {
    SCOPED_TRACE(m.name);
    Bytes file = m.encode(original);
    const size_t head = payloadSizeAt(file) + 8;
    file.resize(head);
    setPayloadSize(file, kClaim);
    const std::string path = writeTemp(std::string(m.name) + ".sparse", file);
    std::filesystem::resize_file(path, head + kClaim);
    const long before = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    std::string why, whyCoded;
    EXPECT_FALSE(io::readImageFile(path, &why).has_value());
    EXPECT_FALSE(readCodedFile(path, &whyCoded).has_value());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    EXPECT_LT(peakKiB() - before, 100 * 1024) << "KiB";
    const std::string claim = "its header announces " + std::to_string(kClaim) + " bytes of ";
    EXPECT_EQ(why.rfind(claim, 0), 0u) << why;
    EXPECT_NE(why.find("that method writes for a 19 x 21 image of 1 band"), std::string::npos) << why;
    EXPECT_EQ(whyCoded, why);
    std::filesystem::remove(path);
  }
}

TEST(CompressedDataFiles, PayloadLimitsHoldWhatEachEncoderWrites) {
  // Every method's file of images of awkward shapes and types opens, so no
  // limit is below what its encoder writes; where the layout is fixed the
  // limit is the payload itself, worked out by hand.
  struct Shape {
    int bands, rows, cols;
    int32_t type;
  };
  const Shape shapes[] = {{1, 1, 1, BYTE}, {1, 1, 37, BYTE}, {1, 37, 1, BYTE}, {3, 13, 9, BYTE},
                          {1, 9, 13, SHORT}, {1, 7, 11, FLOAT}};
  for (const Shape& s : shapes) {
    Image im;
    ASSERT_TRUE(Image::make(im, s.bands, s.rows, s.cols, s.type));
    for (int b = 0; b < s.bands; ++b) {
      cv::Mat d(s.rows, s.cols, CV_64F);
      cv::randu(d, s.type == BYTE ? 0 : -300, 255);
      d.convertTo(im.bands[b], im.bands[b].depth());
    }
    if (s.bands == 3) im.colorFormat = CF_RGB;
    for (const Method& m : methods()) {
      const std::string name = std::string(m.name) + " " + std::to_string(s.bands) + "x" +
                               std::to_string(s.rows) + "x" + std::to_string(s.cols) + " type " +
                               std::to_string(s.type);
      SCOPED_TRACE(name);
      if (s.type != BYTE && std::string(m.name) == "brlc") continue;  // BYTE only
      if (s.type == FLOAT && std::string(m.name) == "dpc") continue;  // lossless: integers only
      Bytes file;
      try {
        file = m.encode(im);
      } catch (const BadInput&) {
        continue;  // a shape the method does not code (a codebook larger than the image)
      }
      size_t at = 0;
      uint64_t payload = 0;
      std::string why;
      const std::optional<CodecHeader> h = readCodecHeader(file, at, payload, &why);
      ASSERT_TRUE(h.has_value()) << why;
      EXPECT_EQ(payload, file.size() - at);
      EXPECT_TRUE(m.decode(file).has_value());
    }
  }
  // Fixed layouts: BTC keeps 16 bits and a bit per pixel of each 4 x 4
  // block, multi-level BTC 32 bits and 2 bits per pixel; a 21 x 19 image
  // has 6 x 5 blocks. Huffman's stream of a 1 x 1 BYTE image: the count
  // (8), the lengths (256) and at most 15 bits.
  CodecHeader h;
  h.bands = 1;
  h.rows = 21;
  h.cols = 19;
  h.params = {4, 0, 255};
  h.method = IF_BTC;
  EXPECT_EQ(payloadLimit(h), (30u * (16 + 16) + 7) / 8);
  h.method = IF_BTC2;
  EXPECT_EQ(payloadLimit(h), (30u * (32 + 32) + 7) / 8);
  h.rows = h.cols = 1;
  h.params.clear();
  h.method = IF_HUF;
  EXPECT_EQ(payloadLimit(h), 8u + 256 + 2);
  h.method = IF_ZVL;
  EXPECT_EQ(payloadLimit(h), 8u + 2 * 2);
  h.method = 99;
  EXPECT_FALSE(payloadLimit(h).has_value());
}
