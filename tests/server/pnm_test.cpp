// Binary PNM files read from disk: the reader takes the header, then the
// pixel rows a chunk at a time straight into the bands. Files are built here
// from a formula for every sample, so each decoded image is checked against
// the formula, and against the in-memory reader of the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "server/io/ImageIO.h"
#include "tests/server/temp_dir.h"

using namespace qelt;
using qelt::test::TempDir;

namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void putFile(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A binary PNM: kind 4 (bitmap), 5 (grey) or 6 (RGB); `maxval` above 255
// makes 16-bit samples.
struct Crafted {
  const char* what;
  int kind, cols, rows, maxval;
  std::string headerExtra = "";  // put between the magic number and the width
  size_t tail = 0;               // bytes after the pixel data
};

int bands(const Crafted& c) { return c.kind == 6 ? 3 : 1; }

// The sample of band k at (x, y): spread over 0..maxval, different in every
// band and along both axes; bitmap pixels are black (true) on a pattern
// that is not periodic in 8.
int sampleAt(const Crafted& c, int x, int y, int k) {
  const uint32_t v = static_cast<uint32_t>(x) * 2654435761u ^ (static_cast<uint32_t>(y) * 40503u + k * 977u);
  if (c.kind == 4) return ((x * 3 + y * 5) % 7 == 0 || x == y) ? 1 : 0;
  return static_cast<int>((v >> 7) % (static_cast<uint32_t>(c.maxval) + 1));
}

uint64_t rowBytes(const Crafted& c) {
  if (c.kind == 4) return (c.cols + 7) / 8;
  return uint64_t(c.cols) * bands(c) * (c.maxval > 255 ? 2 : 1);
}

std::string header(const Crafted& c) {
  std::string h(1, 'P');  // built piece by piece: GCC 12 warns of a literal before a temporary
  h += std::to_string(c.kind);
  h += '\n';
  h += c.headerExtra;
  h += std::to_string(c.cols);
  h += ' ';
  h += std::to_string(c.rows);
  h += '\n';
  if (c.kind != 4) h += std::to_string(c.maxval) + "\n";
  return h;
}

std::vector<uint8_t> encode(const Crafted& c) {
  const std::string h = header(c);
  std::vector<uint8_t> b(h.begin(), h.end());
  for (int y = 0; y < c.rows; ++y) {
    if (c.kind == 4) {
      std::vector<uint8_t> row(rowBytes(c), 0);
      for (int x = 0; x < c.cols; ++x)
        if (sampleAt(c, x, y, 0)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      b.insert(b.end(), row.begin(), row.end());
      continue;
    }
    for (int x = 0; x < c.cols; ++x)
      for (int k = 0; k < bands(c); ++k) {
        const int v = sampleAt(c, x, y, k);
        if (c.maxval > 255) b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
      }
  }
  b.insert(b.end(), c.tail, uint8_t(0x5a));
  return b;
}

// Compares a decoded image with the formula: 8-bit bands, 32-bit integer
// ones for 16-bit samples, bitmaps as 0 (black) and 255 (white).
void expectFormula(const Image& im, const Crafted& c) {
  ASSERT_EQ(im.nbands(), bands(c));
  ASSERT_EQ(im.rows(), c.rows);
  ASSERT_EQ(im.cols(), c.cols);
  EXPECT_EQ(im.imageFormat, c.kind == 4 ? IF_PBM : c.kind == 5 ? IF_PGM : IF_PPM);
  const bool wide = c.maxval > 255;
  for (int k = 0; k < bands(c); ++k) {
    ASSERT_EQ(im.bands[k].type(), wide ? CV_32S : CV_8U);
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.cols; ++x) {
        const int want = c.kind == 4 ? (sampleAt(c, x, y, 0) ? 0 : 255) : sampleAt(c, x, y, k);
        const int got = wide ? im.bands[k].at<int32_t>(y, x) : im.bands[k].at<uint8_t>(y, x);
        if (got != want) {
          ADD_FAILURE() << "band " << k << " at (" << x << ", " << y << "): " << got << ", not " << want;
          return;
        }
      }
  }
}

void expectSame(const Image& a, const Image& b) {
  ASSERT_EQ(a.nbands(), b.nbands());
  EXPECT_EQ(a.imageFormat, b.imageFormat);
  EXPECT_EQ(a.dataType, b.dataType);
  for (int k = 0; k < a.nbands(); ++k) {
    ASSERT_EQ(a.bands[k].type(), b.bands[k].type());
    ASSERT_EQ(a.bands[k].size(), b.bands[k].size());
    EXPECT_EQ(cv::norm(a.bands[k], b.bands[k], cv::NORM_INF), 0) << "band " << k;
  }
}

// The reader works through chunks of 32 KiB of pixel data (at least one
// row), runs of them on several threads; the tall and the wide files below
// span several chunks, the last one short, and more chunks than threads.
const Crafted kCrafted[] = {
    {"grey 1 x 1", 5, 1, 1, 255},
    {"RGB 1 x 1, 16-bit", 6, 1, 1, 65535},
    {"bitmap 1 x 1", 4, 1, 1, 1},
    {"grey 7 wide, 100000 tall (22 chunks)", 5, 7, 100000, 255},
    {"grey 16-bit 1000 x 700 (44 chunks)", 5, 1000, 700, 65535},
    {"RGB 333 x 301 (10 chunks)", 6, 333, 301, 255},
    {"RGB 16-bit 301 x 1500 (84 chunks)", 6, 301, 1500, 65535},
    {"RGB maxval 1000", 6, 45, 31, 1000},
    {"grey maxval 100, a comment", 5, 37, 23, 100, "# made by hand\n"},
    {"bitmap 13 x 300000 (19 chunks)", 4, 13, 300000, 1},
    {"bitmap 8 wide", 4, 8, 9, 1},
    {"bitmap 9 wide", 4, 9, 8, 1},
    {"bitmap 1 wide", 4, 1, 11, 1},
    {"bitmap 61 x 17", 4, 61, 17, 1},
    {"a row wider than a chunk", 6, 90000, 3, 255},
    {"bytes after the pixel data", 5, 19, 5, 255, "", 1000},
    {"a header longer than 64 KiB", 5, 3, 2, 255, "#" + std::string(70000, 'c') + "\n"},
};

}  // namespace

TEST(PnmFiles, FileReaderGivesTheSamplesTheBytesHold) {
  TempDir dir;
  const int threads = cv::getNumThreads();
  for (const Crafted& c : kCrafted) {
    const std::vector<uint8_t> bytes = encode(c);
    const std::string path = dir.file("f.pnm");
    putFile(path, bytes);
    for (int n : {1, 3, 16}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + " threads");
      cv::setNumThreads(n);
      std::string why;
      const std::optional<Image> fromFile = io::readImageFile(path, &why);
      ASSERT_TRUE(fromFile) << why;
      expectFormula(*fromFile, c);
      const std::optional<Image> fromMemory = io::readImageMemory(bytes, &why);
      ASSERT_TRUE(fromMemory) << why;
      expectSame(*fromFile, *fromMemory);
    }
  }
  cv::setNumThreads(threads);
}

TEST(PnmFiles, PhotographsReadAlikeFromFileAndMemory) {
  for (const char* name : {"camera.pgm", "astronaut.ppm", "coins.pgm"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(QELT_IMAGES_DIR) + "/" + name;
    const std::optional<Image> fromFile = io::readImageFile(path);
    const std::optional<Image> fromMemory = io::readImageMemory(fileBytes(path));
    ASSERT_TRUE(fromFile && fromMemory);
    expectSame(*fromFile, *fromMemory);
  }
}

// A file cut anywhere in its pixel data is refused from its size, with the
// bytes it lacks; the reason is the in-memory reader's too.
TEST(PnmFiles, CutFilesAreRefusedWithWhatTheyLack) {
  TempDir dir;
  const Crafted files[] = {
      {"grey", 5, 7, 100000, 255},
      {"RGB 16-bit", 6, 301, 1500, 65535},
      {"bitmap", 4, 13, 300000, 1},
  };
  for (const Crafted& c : files) {
    const std::vector<uint8_t> bytes = encode(c);
    const size_t start = header(c).size();
    const uint64_t need = rowBytes(c) * c.rows;
    // after the header, inside the first row, inside a row of a later
    // chunk, one byte short
    for (size_t present : {size_t(0), size_t(1), static_cast<size_t>(rowBytes(c) * (c.rows * 2 / 3) + 1),
                           static_cast<size_t>(need - 1)}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(present) + " bytes of pixel data");
      const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(start + present));
      const std::string path = dir.file("cut.pnm");
      putFile(path, cut);
      const std::string reason = "the file ends early: its header announces " + std::to_string(c.cols) + " x " +
                                 std::to_string(c.rows) + " pixels (" + std::to_string(need) +
                                 " bytes of pixel data), but only " + std::to_string(present) + " bytes follow";
      std::string why;
      EXPECT_FALSE(io::readImageFile(path, &why));
      EXPECT_EQ(why, reason);
      why.clear();
      EXPECT_FALSE(io::readImageMemory(cut, &why));
      EXPECT_EQ(why, reason);
    }
  }
}

// What a damaged header or a file without its data is refused for, read from
// disk as from memory.
TEST(PnmFiles, DamagedHeadersAreRefusedWithTheirReasons) {
  TempDir dir;
  struct Case {
    const char* bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"P5\n4", "its PNM header gives no width and height of at most 1048576"},
      {"P6\n4 x\n255\n", "its PNM header gives no width and height of at most 1048576"},
      {"P5\n4 3\n70000\n", "its PNM header gives no largest sample value between 1 and 65535"},
      {"P5\n4 3\n0\nabcdefghijkl", "its PNM header gives no largest sample value between 1 and 65535"},
      {"P5\n4 3\n255",
       "the file ends early: its header announces 4 x 3 pixels (12 bytes of pixel data), but only 0 bytes "
       "follow"},
      {"P5\n2 2\n255xabcd", "its PNM header does not end in a blank before the pixel data"},
      {"P4\n0 3\n\x01",
       "the header gives an empty image (0 x 3 pixels, 1 bands)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string s(c.bytes);
    const std::vector<uint8_t> bytes(s.begin(), s.end());
    putFile(dir.file("bad.pnm"), bytes);
    std::string fromFile, fromMemory;
    EXPECT_FALSE(io::readImageFile(dir.file("bad.pnm"), &fromFile));
    EXPECT_FALSE(io::readImageMemory(bytes, &fromMemory));
    EXPECT_EQ(fromFile, c.reason);
    EXPECT_EQ(fromMemory, c.reason);
  }
}

// The memory limit is applied to the header's size before anything is read
// or allocated.
TEST(PnmFiles, TheLimitIsCheckedBeforeThePixelsAreRead) {
  TempDir dir;
  const Crafted c{"RGB 16-bit", 6, 301, 150, 65535};
  putFile(dir.file("big.ppm"), encode(c));
  const uint64_t old = io::maxImageBytes();
  io::setMaxImageBytes(301 * 150 * 3 * 4 - 1);  // 16-bit samples take 4 bytes each
  std::string why;
  EXPECT_FALSE(io::readImageFile(dir.file("big.ppm"), &why));
  EXPECT_EQ(why.rfind("the header asks for an image of 301 x 150 pixels", 0), 0u) << why;
  io::setMaxImageBytes(301 * 150 * 3 * 4);
  EXPECT_TRUE(io::readImageFile(dir.file("big.ppm"), &why)) << why;
  io::setMaxImageBytes(old);
}

// The binary writers make their rows in parallel batches of about a
// megabyte: on images of several batches, every sample lands where the
// format puts it (interleaved, 16-bit ones big-endian), for any thread count.
TEST(PnmFiles, WrittenRowsHoldEverySampleInPlace) {
  struct Case {
    int32_t format, dataType;
    int bands, rows, cols, top;
  };
  const Case cases[] = {
      {IF_PPM, INTEGER, 3, 700, 301, 65535},  // 1806 bytes a row: 580 rows a batch
      {IF_PPM, BYTE, 3, 600, 1001, 255},
      {IF_PGM, BYTE, 1, 450, 5003, 255},
      {IF_PGM, INTEGER, 1, 3, 1, 65535},
  };
  const int threads = cv::getNumThreads();
  for (const Case& c : cases) {
    Image im;
    ASSERT_TRUE(Image::make(im, c.bands, c.rows, c.cols, c.dataType));
    for (int k = 0; k < c.bands; ++k)
      for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < c.cols; ++x) {
          const int v = static_cast<int>((uint32_t(x) * 2654435761u ^ uint32_t(y * 40503 + k * 977)) >> 9) % (c.top + 1);
          if (c.dataType == BYTE) im.bands[k].at<uint8_t>(y, x) = static_cast<uint8_t>(v);
          else im.bands[k].at<int32_t>(y, x) = v;
        }
    im.bands[0].at<int32_t>(0, 0) = 0;  // the range reaches both ends for INTEGER
    if (c.dataType == INTEGER) im.bands[0].at<int32_t>(c.rows - 1, c.cols - 1) = c.top;
    std::string head = (c.format == IF_PPM ? "P6\n" : "P5\n") + std::to_string(c.cols);
    head += ' ';
    head += std::to_string(c.rows);
    head += c.top > 255 ? "\n65535\n" : "\n255\n";
    std::vector<uint8_t> want(head.begin(), head.end());
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.cols; ++x)
        for (int k = 0; k < c.bands; ++k) {
          const int v = c.dataType == BYTE ? im.bands[k].at<uint8_t>(y, x) : im.bands[k].at<int32_t>(y, x);
          if (c.top > 255) want.push_back(static_cast<uint8_t>(v >> 8));
          want.push_back(static_cast<uint8_t>(v));
        }
    for (int n : {1, 3, threads}) {
      SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + ", " + std::to_string(n) + " threads");
      cv::setNumThreads(n);
      EXPECT_TRUE(io::encodeImage(im, c.format) == want);
    }
  }
  cv::setNumThreads(threads);
}
