// The memory limit for images as every JPEG decode holds to it: the file's
// bytes, the image and libjpeg's own pool weighed together before any of
// them is taken, by the reader (Read_Image, File > Open) and by the JPEG
// decoder (JPEG_deCompression); a JPEG file read once; and the variable
// that sets the limit, whose value must be a size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Sanitizers.h"
#include "server/io/ImageIO.h"
#include "server/io/IoSupport.h"
#include "tests/server/file_bytes.h"
#include "tests/server/temp_dir.h"
#include "tests/support/child_process.h"
#include "tests/support/crafted_jpeg.h"
#include "tests/support/hostile_files.h"
#include "tests/support/libjpeg_coding.h"

using namespace qelt;
using qelt::test::TempDir;

namespace {

// A server operation on a fresh server in a child process, under the
// memory limit `limit` (when not 0): its image handle and the reason of a
// refusal ("handle reason"), with what it cost.
test::Measured serverInChild(const std::function<int32_t(ImagingServer&)>& op, uint64_t limit = 0) {
  return test::measuredInChild(
      [&] {
        if (limit) io::setMaxImageBytes(limit);
        ImagingServer server;
        lastFailureReason().clear();
        const int32_t h = op(server);
        return std::to_string(h) + ' ' + lastFailureReason();
      },
      60);
}

// Read_Image (reader true) or JPEG_deCompression of `path` under `limit`,
// as serverInChild runs it; with what each refusal is answered.
test::Measured decodedInChild(bool reader, const std::string& path, uint64_t limit) {
  return serverInChild(
      [&](ImagingServer& server) {
        return reader ? server.Read_Image(path) : server.JPEG_deCompression(path, 256, 0, 0, 0, 0);
      },
      limit);
}
std::string refusal(bool reader) { return reader ? "0 " : "-1 "; }

constexpr uint64_t kMiB = uint64_t(1) << 20;

// The memory a decode may take past the limit: libjpeg's rows and tables,
// the program's own.
constexpr uint64_t kSlack = 100 * kMiB;

std::string mb(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MB"; }

}  // namespace

// libjpeg keeps the coefficients of every block of a progressive stream,
// two bytes a sample of every component, until its last scan is read: on
// top of the image. A 4:2:0 stream of 9000 x 9000 pixels holds 243 MB of
// image and 243 MB of coefficients; under a limit of 256 MiB (the image
// alone fits) JPEG_deCompression took both, near twice the limit. Every
// JPEG decode weighs the file, the image and libjpeg's pool together and
// refuses at once with what it needs; the peak stays near the limit.
TEST(JpegMemory, LibjpegsPoolIsWeighedWithTheImage) {
  constexpr int kSide = 9000;
  test::CraftedJpeg j;
  j.width = j.height = kSide;
  j.components = {{2, 2}, {1, 1}, {1, 1}};
  j.progressive = true;
  // One interleaved DC scan, with the coded bytes its work asks for.
  j.scans = {test::CraftedScan{{0, 1, 2}, 0, 0, 0, 0, 16 << 10}};
  const std::vector<uint8_t> f = test::craftJpeg(j);
  TempDir dir;
  const std::string path = dir.file("big.jpg");
  test::putFile(path, f);
  const uint64_t limit = 256 * kMiB;
  const uint64_t image = uint64_t(kSide) * kSide * 3;
  ASSERT_LT(image, limit) << "the image alone no longer fits";
  // Luma: 1125 x 1125 blocks in whole MCUs of 2 x 2 blocks, 1126 x 1126;
  // chroma 563 x 563 each; 64 coefficients of 2 bytes a block.
  const uint64_t pool = (uint64_t(1126) * 1126 + 2 * uint64_t(563) * 563) * 128;
  const std::string need = mb(f.size() + image + pool);
  const std::string reason = "the header asks for an image of 9000 x 9000 pixels, which needs " + need +
                             " of memory to decode, more than the 256 MB an image may take (QELT_MAX_IMAGE_BYTES)";
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "Read_Image" : "JPEG_deCompression");
    const test::Measured o = decodedInChild(reader, path, limit);
    ASSERT_TRUE(o.answered);
    EXPECT_EQ(o.text, refusal(reader) + reason);
#if !defined(QELT_ADDRESS_SANITIZER)
    EXPECT_LT(o.peakBytes, limit + kSlack);
#endif
  }
  // Under a limit that holds them all the stream is read, to the size its
  // header gives, and the peak stays within the limit. (The reader: the
  // JPEG decoder refuses the crafted coded data, which decode with a
  // warning.)
  const test::Measured o = serverInChild(
      [&](ImagingServer& server) {
        const int32_t h = server.Read_Image(path);
        return h > 0 && server.GetNoOfRows_Image(h) == kSide && server.GetNoOfCols_Image(h) == kSide ? 1 : 0;
      },
      f.size() + image + pool + 8 * kMiB);
  ASSERT_TRUE(o.answered);
  EXPECT_EQ(o.text, "1 ");
#if !defined(QELT_ADDRESS_SANITIZER)
  EXPECT_LT(o.peakBytes, f.size() + image + pool + kSlack);
#endif
}

// Read_Image of a JPEG reads the file once, into memory, and the image
// keeps those bytes: it read it four times (walked, decoded, walked again
// and read whole to be kept), so a 9 MB file cost 36 MB of reading. The
// bytes kept are the file, Save_Compressed_Data writes it again.
TEST(JpegMemory, ReadImageReadsAJpegFileOnce) {
  TempDir dir;
  struct Case {
    int rows, cols, bands;
    bool progressive;
  } cases[] = {{1, 1, 1, false}, {1, 1, 3, true}, {333, 517, 3, false}, {2047, 1029, 1, true}, {1500, 2600, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + " x " + std::to_string(c.bands));
    cv::Mat noise(c.rows, c.cols, c.bands == 1 ? CV_8U : CV_8UC3);
    cv::randu(noise, 0, 256);
    std::vector<cv::Mat> bands;
    cv::split(noise, bands);
    const std::vector<uint8_t> f = test::libjpegOf(bands, {.quality = 95, .progressive = c.progressive});
    const std::string path = dir.file("photo.jpg");
    test::putFile(path, f);
    const std::string copy = dir.file("copy.jpg");
    const test::Measured o = serverInChild([&](ImagingServer& server) {
      const int32_t h = server.Read_Image(path);
      if (h <= 0 || server.GetNoOfRows_Image(h) != c.rows || server.GetNoOfCols_Image(h) != c.cols) return 0;
      return server.Save_Compressed_Data(h, copy);
    });
    ASSERT_TRUE(o.answered);
    EXPECT_EQ(o.text, "1 ");
    // The file once; the copy is read below, in this process.
    EXPECT_LE(o.bytesRead, f.size() + 4096) << f.size() << " bytes in the file";
    EXPECT_TRUE(test::fileBytes(copy) == f);
  }
}

// A JPEG file's bytes are held with the image they decode to: a stream of
// 18918 x 18918 pixels (342 MB) whose scan is followed by a hole of 1 GB
// (sparse, nothing on the disk) before its end-of-image marker was decoded,
// then read whole to be kept: 1.3 GB at the peak under the 1 GiB limit. It
// is refused as soon as the hole is met, with the reason, unread; so is
// it by JPEG_deCompression.
TEST(JpegMemory, AJpegFileIsHeldWithItsImage) {
  constexpr int kSide = 18918;
  test::CraftedJpeg j;
  j.width = j.height = kSide;
  // A sequential scan with the coded bytes its visits and output pass ask
  // for: 2365 x 2365 blocks of 64 visits and 32 for the output, 4096 a byte.
  const uint64_t blocks = uint64_t(2365) * 2365;
  j.scans = {test::CraftedScan{{0}, 0, 63, 0, 0, blocks * 96 / 4096 + 1024}};
  const std::vector<uint8_t> f = test::craftJpeg(j);
  const uint64_t hole = uint64_t(1000) << 20;
  TempDir dir;
  const std::string path = dir.file("holed.jpg");
  test::sparseFile(path, f.size() - 2 + hole, std::string(f.begin(), f.end() - 2), std::string(f.end() - 2, f.end()));
  const uint64_t limit = uint64_t(1) << 30;
  const uint64_t image = uint64_t(kSide) * kSide;
  const std::string reason = "its data go on past the 1024 MB the reader takes (QELT_MAX_IMAGE_BYTES) beside its "
                             "18918 x 18918 image of " + mb(image);
  for (const bool reader : {true, false}) {
    SCOPED_TRACE(reader ? "Read_Image" : "JPEG_deCompression");
    const test::Measured o = decodedInChild(reader, path, limit);
    ASSERT_TRUE(o.answered);
    EXPECT_EQ(o.text, refusal(reader) + reason);
    EXPECT_LT(o.cpu, 1.0);
    EXPECT_LT(o.bytesRead, f.size() + 2 * kMiB);
#if !defined(QELT_ADDRESS_SANITIZER)
    EXPECT_LT(o.peakBytes, kSlack);
#endif
  }
}

// QELT_MAX_IMAGE_BYTES is read once, at the first use of the limit. A value
// that is no size ("-1", which strtoull read as 2^64 - 1, a number past any
// memory, a number with a unit, nothing) turned every limit off, so a
// sparse 40000 x 40000 PGM was taken; it now leaves the default (1 GiB) and
// a line on the standard error says so, naming the variable.
TEST(MemoryLimit, AValueThatIsNoSizeKeepsTheDefaultAndSaysSo) {
  TempDir dir;
  const std::string pgm = dir.file("huge.pgm");
  const std::string header = "P5\n40000 40000\n255\n";
  test::sparseFile(pgm, header.size() + uint64_t(40000) * 40000, header);
  struct Case {
    const char* value;
    uint64_t limit;  // 0: refused
  } cases[] = {
      {"-1", 0},
      {"18446744073709551615", 0},
      {"99999999999999999999999", 0},
      {"140737488355329", 0},  // 2^47 + 1
      {"1e9", 0},
      {" 5000000", 0},
      {"+5000000", 0},
      {"0", 0},
      {"", 0},
      {"5000000", 5000000},
      {"140737488355328", uint64_t(1) << 47},  // the largest taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("QELT_MAX_IMAGE_BYTES=\"") + c.value + "\"");
    const std::string err = dir.file("stderr.txt");
    const std::string answer = test::inChild([&] {
      setenv("QELT_MAX_IMAGE_BYTES", c.value, 1);
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 2);
      ::close(fd);
      const uint64_t limit = io::maxImageBytes();
      std::string why;
      // (Under the largest limit the PGM would be taken: not read here.)
      const bool read = limit < (uint64_t(1) << 40) && io::readImageFile(pgm, &why).has_value();
      std::fflush(stderr);
      return std::to_string(limit) + ' ' + (read ? "read" : why);
    });
    const uint64_t limit = c.limit ? c.limit : uint64_t(1) << 30;
    EXPECT_EQ(answer.substr(0, answer.find(' ')), std::to_string(limit));
    if (limit < (uint64_t(1) << 40)) {
      EXPECT_EQ(answer.substr(answer.find(' ') + 1),
                "the header asks for an image of 40000 x 40000 pixels, which needs 1526 MB of memory, more than the " +
                    std::string(c.limit ? "4 MB" : "1024 MB") + " an image may take (QELT_MAX_IMAGE_BYTES)");
    }
    const std::string said = test::fileText(err);
    if (c.limit) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(said, std::string("QELT_MAX_IMAGE_BYTES=\"") + c.value +
                          "\" is not a memory size (a whole number of bytes from 1 to 140737488355328): the memory "
                          "limit for images stays at 1073741824 bytes (1 GB)\n");
    }
  }
}
