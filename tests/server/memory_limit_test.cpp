// The memory limit for images as every JPEG decode holds to it: the file's
// bytes, the image and libjpeg's own pool weighed together before any of
// them is taken, by the reader (Read_Image, File > Open) and by the JPEG
// decoder (JPEG_deCompression); a JPEG file read once; the variable
// that sets the limit, whose value must be a size; and files of pixel data
// (ELT, ITX, SGI, 16-bit TIFF) read into their image, not beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <tiffio.h>

#include <opencv2/core.hpp>

#include "server/ImagingServer.h"
#include "server/LargeBlocks.h"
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

// ---- files of pixel data read into their image -------------------------------------

namespace {

// The sample of band k at (y, x) that the crafted files below hold: a value
// of every bit width, the same for the same place.
uint64_t sampleAt(int k, int y, int x) {
  return (uint64_t(k) * 1000003 + uint64_t(y) * 7919 + uint64_t(x) * 104729 + uint64_t(y) * x) * 2654435761u >> 7;
}

// A file of pixel data, crafted byte by byte, and the image it holds.
struct PixelFile {
  std::string name;
  std::vector<uint8_t> bytes;
  Image image;
};

void putLe(std::vector<uint8_t>& o, uint64_t v, int size) {
  for (int i = 0; i < size; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
void putBe(std::vector<uint8_t>& o, uint64_t v, int size) {
  for (int i = size - 1; i >= 0; --i) o.push_back(uint8_t(v >> (8 * i)));
}
void putText(std::vector<uint8_t>& o, const std::string& s) { o.insert(o.end(), s.begin(), s.end()); }

// The image of `bands` bands of rows x cols of `type` whose samples `at`
// gives.
template <class At>
Image imageOf(int bands, int rows, int cols, int32_t type, At&& at) {
  Image im;
  EXPECT_TRUE(Image::make(im, bands, rows, cols, type));
  im.colorFormat = bands == 3 ? CF_RGB : CF_GRAY;
  for (int k = 0; k < bands; ++k)
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) {
        const double v = at(k, y, x);
        switch (type) {
          case BYTE: im.bands[k].at<uint8_t>(y, x) = static_cast<uint8_t>(v); break;
          case SHORT: im.bands[k].at<int16_t>(y, x) = static_cast<int16_t>(v); break;
          case INTEGER: im.bands[k].at<int32_t>(y, x) = static_cast<int32_t>(v); break;
          case FLOAT: im.bands[k].at<float>(y, x) = static_cast<float>(v); break;
          default: im.bands[k].at<double>(y, x) = v; break;
        }
      }
  return im;
}

// An ELT file of `type`, its samples little-endian band after band, with
// `records` lines of history.
PixelFile eltFile(int bands, int rows, int cols, int32_t type, int records = 0) {
  const int size[] = {1, 2, 4, 4, 8};
  auto value = [&](int k, int y, int x) -> double {
    const uint64_t s = sampleAt(k, y, x);
    switch (type) {
      case BYTE: return double(s & 0xff);
      case SHORT: return double(int16_t(s & 0xffff));
      case INTEGER: return double(int32_t(uint32_t(s)));
      case FLOAT: return double(float(int32_t(s % 2000001) - 1000000) / 7.0f);
      default: return double(int64_t(s % 20000000001) - 10000000000) / 3.0;
    }
  };
  PixelFile f{"elt", {}, imageOf(bands, rows, cols, type, value)};
  f.image.imageFormat = IF_ELT;
  putText(f.bytes, "ELT 1\nrows " + std::to_string(rows) + "\ncols " + std::to_string(cols) + "\nbands " +
                       std::to_string(bands) + "\ndatatype " + std::to_string(type) + "\ndataformat 0\ncolorformat " +
                       std::to_string(f.image.colorFormat) + "\nhistory " + std::to_string(records) + "\n");
  for (int i = 0; i < records; ++i) {
    putText(f.bytes, "record " + std::to_string(i) + " 7 1 3f800000 " + std::to_string(-i) + " 2\n");
    f.image.history.push_back(HistoryRecord{i, 7, 1.0f, -i, 2, true});
  }
  putText(f.bytes, "data\n");
  f.bytes.reserve(f.bytes.size() + size_t(bands) * rows * cols * size[type]);
  for (int k = 0; k < bands; ++k)
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) {
        const double v = value(k, y, x);
        uint64_t bits = 0;
        if (type == FLOAT) bits = std::bit_cast<uint32_t>(float(v));
        else if (type == DOUBLE) bits = std::bit_cast<uint64_t>(v);
        else bits = uint64_t(int64_t(v));
        putLe(f.bytes, bits, size[type]);
      }
  return f;
}

// An ITX file of 8- or 16-bit samples, big-endian band after band, with
// `comments` comment lines of 100 bytes before its size.
PixelFile itxFile(int bands, int rows, int cols, int bits, int comments = 0) {
  auto value = [&](int k, int y, int x) { return double(sampleAt(k, y, x) & (bits == 8 ? 0xff : 0xffff)); };
  PixelFile f{"itx", {}, imageOf(bands, rows, cols, bits == 8 ? BYTE : INTEGER, value)};
  f.image.imageFormat = IF_ITX;
 putText(f.bytes, "ITX 1\n");
  for (int i = 0; i < comments; ++i) putText(f.bytes, ";" + std::string(98, 'c') + "\n");
  putText(f.bytes, "; crafted\ncolumns " + std::to_string(cols) + "\nrows " + std::to_string(rows) +
                       "\nbands " + std::to_string(bands) + "\nbits " + std::to_string(bits) + "\nend\n");
  for (int k = 0; k < bands; ++k)
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x) putBe(f.bytes, uint64_t(value(k, y, x)), bits / 8);
  return f;
}

// An SGI file of 1- or 2-byte samples, each band from its bottom row up:
// verbatim, or run-length coded (runs of equal values repeated, the others
// copied), with its tables of row starts and lengths.
PixelFile sgiFile(int bands, int rows, int cols, int bpc, bool rle) {
  // Run-length files hold runs: the value of every fourth column, so
  // repeats and copies both occur.
  auto value = [&](int k, int y, int x) {
    return double(sampleAt(k, y, rle ? x / 4 * 4 + (x % 7 == 6) : x) & (bpc == 1 ? 0xff : 0xffff));
  };
  PixelFile f{rle ? "rle.sgi" : "sgi", {}, imageOf(bands, rows, cols, bpc == 1 ? BYTE : INTEGER, value)};
  f.image.imageFormat = IF_IRIS;
  f.bytes.resize(512);
  std::vector<uint8_t> h;
  putBe(h, 474, 2);
  h.push_back(rle ? 1 : 0);
  h.push_back(uint8_t(bpc));
  putBe(h, bands == 1 ? 2 : 3, 2);
  putBe(h, uint64_t(cols), 2);
  putBe(h, uint64_t(rows), 2);
  putBe(h, uint64_t(bands), 2);
  std::copy(h.begin(), h.end(), f.bytes.begin());
  std::vector<uint64_t> starts, lengths;
  if (rle) f.bytes.resize(512 + size_t(rows) * bands * 8);
  for (int k = 0; k < bands; ++k)
    for (int r = 0; r < rows; ++r) {
      const int y = rows - 1 - r;
      const size_t start = f.bytes.size();
      if (!rle) {
        for (int x = 0; x < cols; ++x) putBe(f.bytes, uint64_t(value(k, y, x)), bpc);
        continue;
      }
      for (int x = 0; x < cols;) {
        int same = 1;
        while (x + same < cols && same < 127 && value(k, y, x + same) == value(k, y, x)) ++same;
        if (same >= 2) {
          putBe(f.bytes, uint64_t(same), bpc);
          putBe(f.bytes, uint64_t(value(k, y, x)), bpc);
          x += same;
          continue;
        }
        int n = 1;
        while (x + n < cols && n < 127 && value(k, y, x + n) != value(k, y, x + n - 1)) ++n;
        putBe(f.bytes, uint64_t(0x80 | n), bpc);
        for (int i = 0; i < n; ++i) putBe(f.bytes, uint64_t(value(k, y, x + i)), bpc);
        x += n;
      }
      putBe(f.bytes, 0, bpc);
      starts.push_back(start);
      lengths.push_back(f.bytes.size() - start);
    }
  for (size_t i = 0; i < starts.size(); ++i) {
    for (int b = 0; b < 4; ++b) {
      f.bytes[512 + 4 * i + b] = uint8_t(starts[i] >> (24 - 8 * b));
      f.bytes[512 + 4 * (starts.size() + i) + b] = uint8_t(lengths[i] >> (24 - 8 * b));
    }
  }
  return f;
}

// A BMP file of 24-bit pixels (B, G, R) or of 8-bit indices into a grey
// palette (v -> 255 - v), rows from the bottom up, each padded to 4 bytes.
PixelFile bmpFile(int bands, int rows, int cols) {
  auto value = [&](int k, int y, int x) { return double(sampleAt(k, y, x) & 0xff); };
  PixelFile f{"bmp", {}, imageOf(bands, rows, cols, BYTE, value)};
  f.image.imageFormat = IF_BMP;
  const uint64_t rowBytes = (uint64_t(cols) * (bands == 3 ? 24 : 8) + 31) / 32 * 4;
  const uint32_t offset = 14 + 40 + (bands == 3 ? 0 : 1024);
  putText(f.bytes, "BM");
  putLe(f.bytes, offset + rowBytes * rows, 4);
  putLe(f.bytes, 0, 4);
  putLe(f.bytes, offset, 4);
  putLe(f.bytes, 40, 4);
  putLe(f.bytes, uint64_t(cols), 4);
  putLe(f.bytes, uint64_t(rows), 4);
  putLe(f.bytes, 1, 2);
  putLe(f.bytes, bands == 3 ? 24 : 8, 2);
  for (int i = 0; i < 6; ++i) putLe(f.bytes, 0, 4);
  if (bands == 1)
    for (int i = 0; i < 256; ++i) putLe(f.bytes, uint64_t(255 - i) * 0x010101, 4);
  for (int y = rows - 1; y >= 0; --y) {
    const size_t start = f.bytes.size();
    for (int x = 0; x < cols; ++x) {
      if (bands == 1) f.bytes.push_back(uint8_t(255 - value(0, y, x)));
      else for (int k = 2; k >= 0; --k) f.bytes.push_back(uint8_t(value(k, y, x)));
    }
    f.bytes.resize(start + rowBytes, 0);
  }
  return f;
}

// A Sun raster file, rows padded to 2 bytes: 24-bit pixels (B, G, R), 8-bit
// indices into a grey colour map (v -> 255 - v), or 1-bit pixels without
// one (1 is black).
PixelFile rasFile(int bands, int rows, int cols, int depth) {
  auto value = [&](int k, int y, int x) {
    const uint64_t s = sampleAt(k, y, x);
    return depth == 1 ? ((s >> 3) & 1 ? 0.0 : 255.0) : double(s & 0xff);
  };
  PixelFile f{depth == 1 ? "bits.ras" : "ras", {}, imageOf(bands, rows, cols, BYTE, value)};
  f.image.imageFormat = IF_RAS;
  uint64_t rowBytes = (uint64_t(cols) * depth + 7) / 8;
  rowBytes += rowBytes & 1;
  const bool map = depth == 8;
  for (uint64_t v : {uint64_t(0x59a66a95), uint64_t(cols), uint64_t(rows), uint64_t(depth), rowBytes * rows,
                     uint64_t(1), uint64_t(map ? 1 : 0), uint64_t(map ? 768 : 0)})
    putBe(f.bytes, v, 4);
  if (map)
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 256; ++i) f.bytes.push_back(uint8_t(255 - i));
  for (int y = 0; y < rows; ++y) {
    const size_t start = f.bytes.size();
    f.bytes.resize(start + rowBytes, 0);
    for (int x = 0; x < cols; ++x) {
      if (depth == 24) for (int k = 0; k < 3; ++k) f.bytes[start + 3 * size_t(x) + k] = uint8_t(value(2 - k, y, x));
      else if (depth == 8) f.bytes[start + x] = uint8_t(255 - value(0, y, x));
      else if (value(0, y, x) == 0) f.bytes[start + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return f;
}

// A text PNM file: P1 (maxval 1: a bitmap, 1 is black), P2 or P3 of
// samples up to `maxval`, with a header comment longer than the bytes read
// first to tell the format, and among the samples line breaks, comments
// (one longer than a piece of the file) and numbers written with many
// leading zeros.
PixelFile pnmTextFile(int bands, int rows, int cols, int maxval) {
  const bool bitmap = maxval == 1;
  auto value = [&](int k, int y, int x) {
    const uint64_t s = sampleAt(k, y, x);
    return bitmap ? ((s >> 5) & 1 ? 0.0 : 255.0) : double(s % (uint64_t(maxval) + 1));
  };
  PixelFile f{bitmap ? "pbm" : bands == 3 ? "ppm" : "pgm", {},
              imageOf(bands, rows, cols, maxval > 255 ? INTEGER : BYTE, value)};
  f.image.imageFormat = bitmap ? IF_PBM : bands == 3 ? IF_PPM : IF_PGM;
  putText(f.bytes, std::string("P") + (bitmap ? "1" : bands == 3 ? "3" : "2") + "\n# " + std::string(70000, 'h') +
                       "\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n");
  if (!bitmap) putText(f.bytes, std::to_string(maxval) + "\n");
  const uint64_t samples = uint64_t(rows) * cols * bands;
  uint64_t i = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      for (int k = 0; k < bands; ++k, ++i) {
        const uint64_t v = bitmap ? (value(k, y, x) == 0 ? 1 : 0) : uint64_t(value(k, y, x));
        if (i == samples / 2) putText(f.bytes, "# " + std::string((size_t(1) << 20) + 999, 'c') + "\n");
        if (!bitmap && i % 4099 == 17) putText(f.bytes, std::string(3001, '0'));
        putText(f.bytes, std::to_string(v));
        putText(f.bytes, i % 997 == 5 ? "  # a note\n" : i % 31 == 0 ? "\n" : bitmap && i % 3 ? "" : " ");
      }
  return f;
}

// A TIFF file that libtiff writes of unsigned 16-bit or signed 8-bit
// samples (which give INTEGER and SHORT images), contiguous or (`planar`)
// band after band, in strips of `rowsPerStrip` rows, through the file
// `path`.
PixelFile tiffFile(int bands, int rows, int cols, bool signed8, int rowsPerStrip, const std::string& path,
                   bool planar = false) {
  auto value = [&](int k, int y, int x) {
    const uint64_t s = sampleAt(k, y, x);
    return signed8 ? double(int8_t(s & 0xff)) : double(s & 0xffff);
  };
  PixelFile f{signed8 ? "s8.tif" : "u16.tif", {}, imageOf(bands, rows, cols, signed8 ? SHORT : INTEGER, value)};
  f.image.imageFormat = IF_TIF;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  EXPECT_TRUE(t);
  if (!t) return f;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(cols));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(rows));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(bands));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(signed8 ? 8 : 16));
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, signed8 ? SAMPLEFORMAT_INT : SAMPLEFORMAT_UINT);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bands == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
  const int perRow = planar ? 1 : bands;
  std::vector<int8_t> s8(size_t(cols) * perRow);
  std::vector<uint16_t> u16(size_t(cols) * perRow);
  for (int plane = 0; plane < (planar ? bands : 1); ++plane)
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x)
        for (int i = 0; i < perRow; ++i) {
          const int k = planar ? plane : i;
          s8[size_t(x) * perRow + i] = int8_t(value(k, y, x));
          u16[size_t(x) * perRow + i] = uint16_t(value(k, y, x));
        }
      EXPECT_EQ(TIFFWriteScanline(t, signed8 ? static_cast<void*>(s8.data()) : u16.data(), uint32_t(y),
                                  uint16_t(plane)),
                1);
    }
  TIFFClose(t);
  f.bytes = test::fileBytes(path);
  return f;
}

// Same bands, types, sizes and samples.
void expectSamePixels(const Image& read, const Image& want) {
  EXPECT_EQ(read.dataType, want.dataType);
  EXPECT_EQ(read.colorFormat, want.colorFormat);
  EXPECT_EQ(read.imageFormat, want.imageFormat);
  ASSERT_EQ(read.history.size(), want.history.size());
  for (size_t i = 0; i < want.history.size(); ++i)
    EXPECT_TRUE(read.history[i] == want.history[i]) << "history record " << i;
  ASSERT_EQ(read.nbands(), want.nbands());
  for (int k = 0; k < want.nbands(); ++k) {
    ASSERT_EQ(read.bands[k].type(), want.bands[k].type());
    ASSERT_EQ(read.bands[k].size(), want.bands[k].size());
    for (int y = 0; y < want.rows(); ++y)
      ASSERT_EQ(0, std::memcmp(read.bands[k].ptr(y), want.bands[k].ptr(y), want.bands[k].cols * want.bands[k].elemSize()))
          << "band " << k << " row " << y;
  }
}

}  // namespace

// ELT, ITX, SGI, BMP and Sun raster files are read from the file straight
// into the image (16-bit samples, BMP and Sun raster rows through a buffer
// of a row or a piece), text PNM through a window of a piece that moves on,
// TIFF 16-bit and signed 8-bit samples widened a strip at a time: the
// images are the samples of the files' bytes, from a file as from memory,
// for shapes whose data end within the bytes read first to tell the format
// and beyond them, bands longer than a piece, every data type, 1 and 3
// bands; ELT and ITX headers (history, comments) and text PNM headers that
// run on past those bytes, text whose comments and numbers run past a
// piece.
TEST(PixelFiles, ReadAsTheirBytesSay) {
  TempDir dir;
  struct Shape {
    int bands, rows, cols;
  };
  const Shape shapes[] = {{1, 1, 1}, {3, 1, 1}, {1, 37, 53}, {3, 53, 37}, {1, 1, 70001}, {1, 1100, 700}, {3, 301, 211}};
  std::vector<PixelFile> files;
  for (const Shape& s : shapes) {
    for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE}) files.push_back(eltFile(s.bands, s.rows, s.cols, type));
    for (int bits : {8, 16}) files.push_back(itxFile(s.bands, s.rows, s.cols, bits));
    for (int bpc : {1, 2})
      for (bool rle : {false, true})
        if (s.cols <= 65535) files.push_back(sgiFile(s.bands, s.rows, s.cols, bpc, rle));
    for (bool signed8 : {false, true})
      for (int rowsPerStrip : {1, 7, s.rows})
        for (bool planar : {false, true})
          if (!planar || s.bands == 3)
            files.push_back(tiffFile(s.bands, s.rows, s.cols, signed8, rowsPerStrip, dir.file("crafted.tif"), planar));
    for (int maxval : {1, 255, 65535})
      if (maxval > 1 || s.bands == 1) files.push_back(pnmTextFile(s.bands, s.rows, s.cols, maxval));
    if (s.bands == 3 || s.cols <= 65535) files.push_back(bmpFile(s.bands, s.rows, s.cols));
    // Headers that run on past the bytes read first to tell the format.
    files.push_back(eltFile(s.bands, s.rows, s.cols, FLOAT, 4001));
    files.push_back(itxFile(s.bands, s.rows, s.cols, 16, 1001));
    for (int depth : {1, 8, 24})
      if ((depth == 24) == (s.bands == 3)) files.push_back(rasFile(s.bands, s.rows, s.cols, depth));
  }
  for (const PixelFile& f : files) {
    const Image& want = f.image;
    SCOPED_TRACE(f.name + " of " + std::to_string(want.nbands()) + " x " + std::to_string(want.rows()) + " x " +
                 std::to_string(want.cols()) + " of type " + std::to_string(want.dataType));
    const std::string path = dir.file("file." + f.name);
    test::putFile(path, f.bytes);
    std::string why;
    const std::optional<Image> fromFile = io::readImageFile(path, &why);
    ASSERT_TRUE(fromFile) << why;
    expectSamePixels(*fromFile, want);
    const std::optional<Image> fromMemory = io::readImageMemory(f.bytes, &why);
    ASSERT_TRUE(fromMemory) << why;
    expectSamePixels(*fromMemory, want);
  }
}

// A file of pixel data of some 64 to 100 MB is read, under a memory limit
// just above its image, at a peak within the image and a few megabytes: ELT
// held the whole file beside the image (twice the image), BMP and Sun raster
// too (a grey palette's indices besides: three times), ITX and SGI their
// 16-bit file beside the INTEGER image (SGI a 16-bit image too), text PNM
// its whole text, and TIFF a band of unsigned 16-bit samples beside the
// INTEGER band it widened them to (and refused such a file under this
// limit).
TEST(PixelFiles, AreReadIntoTheirImageNotBesideIt) {
  TempDir dir;
  std::vector<PixelFile> files;
  files.push_back(eltFile(1, 4001, 5003, FLOAT));
  files.push_back(eltFile(3, 2999, 3001, INTEGER));
  files.push_back(itxFile(1, 4001, 4999, 16));
  files.push_back(sgiFile(3, 2311, 3001, 2, false));
  files.push_back(sgiFile(1, 4001, 4999, 2, true));
  files.push_back(tiffFile(1, 4001, 4999, false, 13, dir.file("crafted.tif")));
  files.push_back(bmpFile(3, 4999, 5001));
  files.push_back(bmpFile(1, 8001, 9001));
  files.push_back(rasFile(3, 4999, 5001, 24));
  files.push_back(rasFile(1, 8001, 9001, 8));
  files.push_back(pnmTextFile(1, 4001, 4001, 65535));
  for (PixelFile& f : files) {
    const uint64_t image = uint64_t(f.image.nbands()) * f.image.rows() * f.image.cols() * f.image.bands[0].elemSize();
    // (No file is read whose bytes pass the limit: a text file, larger
    // than its image, has a limit just above its bytes.)
    const uint64_t limit = std::max<uint64_t>(image, f.bytes.size()) + 2 * kMiB;
    SCOPED_TRACE(f.name + " of " + mb(image));
    const std::string path = dir.file("big." + f.name);
    test::putFile(path, f.bytes);
    std::vector<uint8_t>().swap(f.bytes);
    const Image want = std::move(f.image);
    f.image = Image();
    releaseLargeBlocks();
    const test::Measured o = test::measuredInChild(
        [&] {
          io::setMaxImageBytes(limit);
          std::string why;
          const std::optional<Image> read = io::readImageFile(path, &why);
          if (!read) return "refused " + why;
          const bool same = read->dataType == want.dataType && read->nbands() == want.nbands() &&
                            read->rows() == want.rows() &&
                            cv::norm(read->bands.back(), want.bands.back(), cv::NORM_INF) == 0;
          return std::string(same ? "read" : "read otherwise");
        },
        60);
    ASSERT_TRUE(o.answered);
    EXPECT_EQ(o.text, "read");
#if !defined(QELT_ADDRESS_SANITIZER)
    EXPECT_LT(o.peakBytes, image + 8 * kMiB) << "bytes at the peak";
#endif
  }
}
