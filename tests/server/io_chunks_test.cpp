// JPEG, GIF and PostScript read from an open file in chunks: the same image
// as from the file's bytes in memory, the same refusals with the same
// reasons, chunks ending anywhere (inside a marker, a length, a code
// block, a pair of hexadecimal digits), and no byte read past the format's
// end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gif_lib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tests/server/file_bytes.h"
#include "tests/server/temp_dir.h"
#include "server/io/ImageIO.h"
#include "server/io/IoSupport.h"
#include "server/ops/lossy/lossy.h"

using namespace qelt;
using qelt::test::TempDir;

namespace {

std::string sample(const std::string& name) { return std::string(QELT_IMAGES_DIR) + "/" + name; }

using qelt::test::fileBytes;
using qelt::test::putFile;

Image load(const std::string& name) {
  std::optional<Image> im = io::readImageFile(sample(name));
  if (!im) throw std::runtime_error("cannot read " + name);
  return std::move(*im);
}

// A BYTE image of `bands` bands whose samples follow no pattern a coder
// could lean on.
Image noise(int bands, int rows, int cols, uint64_t seed) {
  Image im;
  EXPECT_TRUE(Image::make(im, bands, rows, cols, BYTE, REAL));
  cv::RNG rng(seed);
  for (cv::Mat& b : im.bands) rng.fill(b, cv::RNG::UNIFORM, 0, 256);
  return im;
}

// A smooth picture (what a JPEG coder meets in photographs).
Image gradient(int bands, int rows, int cols) {
  Image im;
  EXPECT_TRUE(Image::make(im, bands, rows, cols, BYTE, REAL));
  for (int k = 0; k < bands; ++k)
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x)
        im.bands[k].at<uint8_t>(y, x) = static_cast<uint8_t>((x * 3 + y * 2 + k * 40) % 256);
  return im;
}

std::vector<uint8_t> jpeg(const Image& im, bool progressive, bool grey = false) {
  JpegEncodeParams p;
  p.quality = 85;
  p.progressive = progressive;
  p.grayscale = grey;
  const auto b = jpegCompress(im, p);
  return {b.begin(), b.end()};
}

int toVector(GifFileType* g, const GifByteType* buf, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(g->UserData);
  out->insert(out->end(), buf, buf + n);
  return n;
}

// A GIF of `images` images of w x h (each a different pattern through a
// 4-colour table), interlaced or not, with a comment before the first.
std::vector<uint8_t> craftedGif(int w, int h, bool interlaced, int images) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, toVector, &err);
  EXPECT_TRUE(g);
  GifColorType colours[4] = {{0, 0, 0}, {250, 20, 10}, {30, 240, 60}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EXPECT_NE(EGifPutScreenDesc(g, w, h, 2, 0, map), GIF_ERROR);
  EXPECT_NE(EGifPutComment(g, "made by a test"), GIF_ERROR);
  std::vector<GifPixelType> row(static_cast<size_t>(w));
  for (int i = 0; i < images; ++i) {
    EXPECT_NE(EGifPutImageDesc(g, 0, 0, w, h, interlaced, nullptr), GIF_ERROR);
    // An interlaced image's rows go in the order of its four passes.
    std::vector<int> order;
    if (interlaced) {
      static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < h; y += step[pass]) order.push_back(y);
    } else {
      for (int y = 0; y < h; ++y) order.push_back(y);
    }
    for (int y : order) {
      for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + 2 * y + i) % 4);
      EXPECT_NE(EGifPutLine(g, row.data(), w), GIF_ERROR);
    }
  }
  EXPECT_NE(EGifCloseFile(g, &err), GIF_ERROR);
  GifFreeMapObject(map);
  return out;
}

// The pixel (x, y) of craftedGif's first image, in colour 0..3.
int craftedIndex(int x, int y) { return (x + 2 * y) % 4; }

struct File {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Small crafted files of the three formats, odd sizes and one pixel, grey
// and colour, progressive JPEG, interlaced and multi-image GIF.
std::vector<File> craftedFiles() {
  std::vector<File> f;
  for (int bands : {1, 3}) {
    const std::string b = bands == 1 ? "grey" : "rgb";
    f.push_back({b + "-1x1.jpg", jpeg(noise(bands, 1, 1, 3), false, bands == 1)});
    f.push_back({b + "-37x23.jpg", jpeg(gradient(bands, 23, 37), false, bands == 1)});
    f.push_back({b + "-37x23-progressive.jpg", jpeg(gradient(bands, 23, 37), true, bands == 1)});
    f.push_back({b + "-1x1.eps", io::encodeImage(noise(bands, 1, 1, 4), IF_EPS)});
    f.push_back({b + "-13x7.eps", io::encodeImage(noise(bands, 7, 13, 5), IF_EPS)});
    f.push_back({b + "-13x7.ps", io::encodeImage(noise(bands, 7, 13, 6), IF_PS)});
    f.push_back({b + "-1x1.gif", io::encodeImage(noise(bands, 1, 1, 7), IF_GIF)});
    f.push_back({b + "-19x11.gif", io::encodeImage(noise(bands, 11, 19, 8), IF_GIF)});
  }
  f.push_back({"interlaced-9x13.gif", craftedGif(9, 13, true, 1)});
  f.push_back({"three-images-10x6.gif", craftedGif(10, 6, false, 3)});
  f.push_back({"three-images-interlaced-5x17.gif", craftedGif(5, 17, true, 3)});
  return f;
}

// The photographs in the three formats: as they come, and as we write them.
std::vector<File> photographs() {
  const Image colour = load("astronaut.ppm"), grey = load("camera.pgm");
  return {
      {"astronaut.jpg", fileBytes(sample("astronaut.jpg"))},
      {"coins.gif", fileBytes(sample("coins.gif"))},
      {"astronaut-progressive.jpg", jpeg(colour, true)},
      {"camera.jpg", jpeg(grey, false, true)},
      {"coffee.gif", io::encodeImage(load("coffee.tif"), IF_GIF)},
      {"astronaut.eps", io::encodeImage(colour, IF_EPS)},
      {"camera.ps", io::encodeImage(grey, IF_PS)},
  };
}

// Sets the chunk size for a scope.
struct ChunkSize {
  explicit ChunkSize(size_t n) { io::detail::setChunkBytes(n); }
  ~ChunkSize() { io::detail::setChunkBytes(0); }
};

struct Limit {
  uint64_t old = io::maxImageBytes();
  explicit Limit(uint64_t bytes) { io::setMaxImageBytes(bytes); }
  ~Limit() { io::setMaxImageBytes(old); }
};

void expectSameImage(const Image& a, const Image& b) {
  ASSERT_EQ(a.nbands(), b.nbands());
  EXPECT_EQ(a.dataType, b.dataType);
  EXPECT_EQ(a.colorFormat, b.colorFormat);
  EXPECT_EQ(a.imageFormat, b.imageFormat);
  for (int k = 0; k < a.nbands(); ++k) {
    ASSERT_EQ(a.bands[k].size(), b.bands[k].size());
    ASSERT_EQ(a.bands[k].type(), b.bands[k].type());
    EXPECT_EQ(cv::norm(a.bands[k], b.bands[k], cv::NORM_INF), 0) << "band " << k;
  }
}

}  // namespace

TEST(ImageChunks, AFileReadsAsItsBytesInMemoryWhereverItsChunksEnd) {
  TempDir dir;
  struct Set {
    std::vector<File> files;
    std::vector<size_t> chunks;  // 0: the default
  };
  const Set sets[] = {{craftedFiles(), {1, 2, 3, 5, 0}}, {photographs(), {509, 4096, 0}}};
  for (const Set& set : sets)
    for (const File& f : set.files) {
      const std::string path = dir.file(f.name);
      putFile(path, f.bytes);
      std::string why;
      const std::optional<Image> whole = io::readImageMemory(f.bytes, &why);
      ASSERT_TRUE(whole) << f.name << ": " << why;
      for (size_t n : set.chunks) {
        SCOPED_TRACE(f.name + " in chunks of " + std::to_string(n));
        ChunkSize chunks(n);
        const std::optional<Image> read = io::readImageFile(path, &why);
        ASSERT_TRUE(read) << why;
        expectSameImage(*read, *whole);
      }
    }
}

// The images themselves, against what was written (so both readers are not
// merely alike but right): lossless formats give the pixels back, a JPEG
// stays within its coding error, the crafted GIF gives its colour table's
// entries by hand.
TEST(ImageChunks, TheFileReadersGiveTheImagesWritten) {
  TempDir dir;
  ChunkSize chunks(3);
  const Image rgb = noise(3, 7, 13, 11), grey = noise(1, 7, 13, 12);
  struct Case {
    const char* name;
    const Image& image;
    int32_t format;
  };
  const Case cases[] = {{"rgb.eps", rgb, IF_EPS}, {"grey.ps", grey, IF_PS}, {"grey.gif", grey, IF_GIF},
                        {"rgb.gif", rgb, IF_GIF}};  // 91 colours: kept exactly
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::writeImageFile(c.image, dir.file(c.name), c.format);
    const std::optional<Image> read = io::readImageFile(dir.file(c.name));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->nbands(), c.image.nbands());
    for (int k = 0; k < read->nbands(); ++k)
      EXPECT_EQ(cv::norm(read->bands[k], c.image.bands[k], cv::NORM_INF), 0) << "band " << k;
  }
  const Image smooth = gradient(3, 23, 37);
  putFile(dir.file("smooth.jpg"), jpeg(smooth, true));
  const std::optional<Image> j = io::readImageFile(dir.file("smooth.jpg"));
  ASSERT_TRUE(j);
  ASSERT_EQ(j->nbands(), 3);
  double worst = 0;
  for (int k = 0; k < 3; ++k)
    worst = std::max(worst, cv::norm(j->bands[k], smooth.bands[k], cv::NORM_L1) /
                                static_cast<double>(smooth.bands[k].total()));
  EXPECT_LT(worst, 6.0);  // mean absolute error of quality 85

  putFile(dir.file("interlaced.gif"), craftedGif(9, 13, true, 3));
  const std::optional<Image> g = io::readImageFile(dir.file("interlaced.gif"));
  ASSERT_TRUE(g);
  ASSERT_EQ(g->nbands(), 3);
  const uint8_t red[4] = {0, 250, 30, 255}, green[4] = {0, 20, 240, 255}, blue[4] = {0, 10, 60, 255};
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 9; ++x) {
      const int i = craftedIndex(x, y);
      ASSERT_EQ(g->bands[0].at<uint8_t>(y, x), red[i]) << x << "," << y;
      ASSERT_EQ(g->bands[1].at<uint8_t>(y, x), green[i]) << x << "," << y;
      ASSERT_EQ(g->bands[2].at<uint8_t>(y, x), blue[i]) << x << "," << y;
    }
}

// A cut file is refused from the file as from memory, with the same reason,
// also when the cut falls inside a chunk or right at a chunk's end.
TEST(ImageChunks, CutFilesAreRefusedWithTheMemoryReadersReason) {
  TempDir dir;
  std::vector<File> files = craftedFiles();
  for (File& f : photographs()) files.push_back(std::move(f));
  for (const File& f : files) {
    const size_t n = f.bytes.size();
    for (size_t cut : {size_t(8), n * 2 / 5, n * 9 / 10, n - 2}) {
      if (cut >= n || cut < 4) continue;
      const std::vector<uint8_t> cutBytes(f.bytes.begin(), f.bytes.begin() + std::ptrdiff_t(cut));
      const std::string path = dir.file("cut-" + f.name);
      putFile(path, cutBytes);
      std::string memoryWhy;
      const std::optional<Image> inMemory = io::readImageMemory(cutBytes, &memoryWhy);
      // Only a cut past the first image's data (a PostScript trailer, a
      // GIF's later images) leaves an image.
      const bool oneImage = f.name.find(".ps") == std::string::npos && f.name.find(".eps") == std::string::npos &&
                            f.name.find("three-images") == std::string::npos;
      if (oneImage || cut <= n * 2 / 5) {
        EXPECT_FALSE(inMemory) << f.name << " cut to " << cut;
      }
      for (size_t chunk : {size_t(7), cut, cut - 1, size_t(0)}) {
        SCOPED_TRACE(f.name + " cut to " + std::to_string(cut) + " in chunks of " + std::to_string(chunk));
        ChunkSize chunks(chunk);
        std::string why;
        const std::optional<Image> read = io::readImageFile(path, &why);
        ASSERT_EQ(read.has_value(), inMemory.has_value());
        if (read) {
          expectSameImage(*read, *inMemory);
        } else {
          EXPECT_EQ(why, memoryWhy);
        }
      }
    }
  }
}

// A small file followed by a hole of 6 GiB (a sparse tail, nothing on the
// disk) reads as without the tail, under a memory limit of 4 MiB, reading no
// more than its own bytes and the rest of its last chunk (twice over for a
// progressive JPEG, whose scans are counted first).
TEST(ImageChunks, AFileIsReadNoFurtherThanItsFormatsEnd) {
  TempDir dir;
  const Limit limit(uint64_t(4) << 20);
  const uint64_t tail = uint64_t(6) << 30;
  std::vector<File> files = craftedFiles();
  files.push_back({"astronaut.jpg", fileBytes(sample("astronaut.jpg"))});
  files.push_back({"coins.gif", fileBytes(sample("coins.gif"))});
  for (const size_t chunk : {size_t(0), size_t(100)}) {
    ChunkSize chunks(chunk);
    for (const File& f : files) {
      SCOPED_TRACE(f.name + " in chunks of " + std::to_string(chunk));
      const std::string path = dir.file("tail-" + f.name);
      putFile(path, f.bytes);
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(f.bytes.size() + tail)), 0);
      const std::optional<Image> whole = io::readImageMemory(f.bytes);
      ASSERT_TRUE(whole);
      const uint64_t before = io::detail::fileBytesRead();
      std::string why;
      const std::optional<Image> read = io::readImageFile(path, &why);
      ASSERT_TRUE(read) << why;
      expectSameImage(*read, *whole);
      const uint64_t got = io::detail::fileBytesRead() - before;
      // A JPEG stream that lies within the 64 KiB read to tell the file's
      // format is read no further; other readers read from the start.
      const bool inHead = f.bytes[0] == 0xff && f.bytes.size() < (size_t(64) << 10);
      EXPECT_EQ(got > 0, !inHead);
      EXPECT_LE(got, 2 * (f.bytes.size() + io::detail::readChunkBytes()));
    }
  }
}

// What the readers read from a file is held to the memory limit: data that
// run on past it (blanks before a PostScript image's samples, a GIF comment,
// bytes a JPEG decoder passes over before its end) are refused there with
// that reason, and read under a larger limit.
TEST(ImageChunks, WhatIsReadIsHeldToTheMemoryLimit) {
  TempDir dir;
  const Image grey = noise(1, 5, 6, 21);
  const size_t extra = size_t(5) << 20;
  std::vector<uint8_t> ps = io::encodeImage(grey, IF_EPS);
  {
    const std::string s(ps.begin(), ps.end());
    const size_t at = s.find(" image\n", s.find("%QeltImage")) + 7;
    ps.insert(ps.begin() + std::ptrdiff_t(at), extra, '\n');
  }
  std::vector<uint8_t> gif = craftedGif(6, 5, false, 1);
  {
    // A comment extension of 5 MiB in sub-blocks of 255 bytes, after the
    // screen descriptor and its 4-colour table.
    std::vector<uint8_t> comment = {0x21, 0xfe};
    for (size_t k = 0; k < extra / 255; ++k) {
      comment.push_back(255);
      comment.insert(comment.end(), 255, 'c');
    }
    comment.push_back(0);
    gif.insert(gif.begin() + 13 + 12, comment.begin(), comment.end());
  }
  std::vector<uint8_t> jpg = jpeg(gradient(1, 8, 8), false, true);
  jpg.insert(jpg.end() - 2, extra, 0);  // bytes between the scan and EOI
  const File files[] = {{"blanks.eps", ps}, {"comment.gif", gif}, {"padded.jpg", jpg}};
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.file(f.name);
    putFile(path, f.bytes);
    std::string why;
    {
      const Limit limit(uint64_t(4) << 20);
      EXPECT_FALSE(io::readImageFile(path, &why));
      // A JPEG file's bytes are kept with its image, and held with it.
      const std::string beside = f.name == std::string("padded.jpg") ? " beside its 8 x 8 image of 64 bytes" : "";
      EXPECT_EQ(why, "its data go on past the 4 MB the reader takes (QELT_MAX_IMAGE_BYTES)" + beside);
    }
    const Limit limit(uint64_t(16) << 20);
    const std::optional<Image> read = io::readImageFile(path, &why);
    ASSERT_TRUE(read) << why;
    const std::optional<Image> whole = io::readImageMemory(f.bytes);
    ASSERT_TRUE(whole);
    expectSameImage(*read, *whole);
  }
}
