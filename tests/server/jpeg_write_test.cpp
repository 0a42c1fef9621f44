// The JPEG writer transforms and quantises RGB images itself, on worker
// threads, and hands libjpeg the coefficients to code. The file must be the
// one libjpeg makes from the RGB rows with the same settings: here libjpeg's
// own path (jpeg_write_scanlines of interleaved rows, its defaults and the
// quality) encodes every image again as the reference, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "server/io/ImageIO.h"
#include "server/io/IoSupport.h"
#include "tests/server/temp_dir.h"
#include "tests/support/libjpeg_coding.h"

using namespace qelt;

namespace {

// Samples of every kind: the ends of the range (where a rounding that
// reaches 256 would show) mixed with any value, so neighbouring 2 x 2 sums
// take odd and even values alike.
void fillMixed(cv::Mat& band, std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 5), any(0, 255);
  for (int y = 0; y < band.rows; ++y)
    for (int x = 0; x < band.cols; ++x) {
      const int p = pick(rng);
      band.at<uint8_t>(y, x) = static_cast<uint8_t>(p == 0 ? 0 : p == 1 ? 255 : any(rng));
    }
}

Image rgbImage(int cols, int rows, uint32_t seed) {
  Image im;
  EXPECT_TRUE(Image::make(im, 3, rows, cols, BYTE));
  std::mt19937 rng(seed);
  for (cv::Mat& b : im.bands) fillMixed(b, rng);
  return im;
}

}  // namespace

// Sizes that end part-way into a block, a pair of rows, a 2 x 2 chroma
// block and a band of 16 rows, one pixel, and images far taller than the
// window of rows the workers make ahead (3 x 4097: 257 bands of rows); on
// one thread, on three and on many, at qualities that keep the chroma's
// rounding visible (100) and hide most of it (1).
TEST(JpegWriting, RgbIsTheFileLibjpegMakesFromItsRows) {
  struct Size {
    int cols, rows;
  };
  const Size sizes[] = {{1, 1},   {2, 1},    {1, 2},     {15, 17}, {16, 16}, {17, 33},
                        {97, 133}, {301, 257}, {4097, 3}, {3, 4097}, {33, 31}};
  const int threads = cv::getNumThreads();
  uint32_t seed = 1;
  for (const Size& s : sizes) {
    const Image im = rgbImage(s.cols, s.rows, seed++);
    for (int quality : {1, 50, 90, 100}) {
      const std::vector<uint8_t> want = test::libjpegOf(im.bands, {.quality = quality});
      for (int n : {1, 3, 8}) {
        SCOPED_TRACE(std::to_string(s.cols) + " x " + std::to_string(s.rows) + ", quality " +
                     std::to_string(quality) + ", " + std::to_string(n) + " threads");
        cv::setNumThreads(n);
        io::WriteOptions opt;
        opt.jpegQuality = quality;
        EXPECT_TRUE(io::encodeImage(im, IF_JPG, opt) == want);
      }
    }
  }
  cv::setNumThreads(threads);
}

// Photographs, and RGB of other data types, which the writer converts to
// bytes row by row on its workers (the reference converts the whole image
// first); grey goes to libjpeg as rows and stays as it was.
TEST(JpegWriting, PhotographsAndOtherTypesAreLibjpegsFilesToo) {
  std::vector<std::pair<std::string, Image>> images;
  for (const char* name : {"astronaut.ppm", "coffee.tif", "camera.pgm"}) {
    std::optional<Image> im = io::readImageFile(std::string(QELT_IMAGES_DIR) + "/" + name);
    ASSERT_TRUE(im) << name;
    images.emplace_back(name, std::move(*im));
  }
  const Image& coffee = images[1].second;
  // FLOAT beyond 0..255 (mapped onto the byte range), 16-bit within it
  // (rounded as they are), on a size that is no multiple of a block
  Image wide, floats;
  ASSERT_TRUE(Image::make(floats, 3, 397, 213, FLOAT));
  ASSERT_TRUE(Image::make(wide, 3, 397, 213, INTEGER));
  for (int k = 0; k < 3; ++k) {
    const cv::Mat part = coffee.bands[k](cv::Rect(0, 0, 213, 397));
    part.convertTo(floats.bands[k], CV_32F, 3.7, -140.25);
    part.convertTo(wide.bands[k], CV_32S);
  }
  images.emplace_back("FLOAT 213 x 397", floats);
  images.emplace_back("16-bit 213 x 397", wide);
  const int threads = cv::getNumThreads();
  for (const auto& [what, im] : images) {
    for (int quality : {75, 95}) {
      const std::vector<uint8_t> want = test::libjpegOf(io::detail::storableBands(im, 8), {.quality = quality});
      for (int n : {1, 4}) {
        SCOPED_TRACE(what + ", quality " + std::to_string(quality) + ", " + std::to_string(n) + " threads");
        cv::setNumThreads(n);
        io::WriteOptions opt;
        opt.jpegQuality = quality;
        EXPECT_TRUE(io::encodeImage(im, IF_JPG, opt) == want);
      }
    }
  }
  cv::setNumThreads(threads);
}

namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::vector<uint8_t> b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return b;
}

void writeBytes(const std::string& path, const std::string& header, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(header.data(), 1, header.size(), f);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// The interleaved samples of 1 or 3 BYTE bands.
std::vector<uint8_t> interleaved(const std::vector<cv::Mat>& bands) {
  std::vector<uint8_t> out;
  for (int y = 0; y < bands[0].rows; ++y)
    for (int x = 0; x < bands[0].cols; ++x)
      for (const cv::Mat& b : bands) out.push_back(b.at<uint8_t>(y, x));
  return out;
}

}  // namespace

// An 8-bit binary PGM or PPM goes to JPEG row by row from the file: the
// file is libjpeg's of the samples the file holds, which is also what
// writing the image read from it gives, for one pixel, odd sizes and images
// far taller than the window of rows, a header with a comment and a largest
// value below 255, and bytes after the pixel data, on one thread and on
// several. A file it cannot take so (not 8-bit binary grey or RGB, or cut
// short) is left to the reader, and nothing is written.
TEST(JpegWriting, EightBitPnmFilesGoRowByRowToTheSameFile) {
  test::TempDir dir;
  struct Case {
    int cols, rows, bands;
    std::string header;  // after the magic number and the size
    std::string tail;
  };
  const Case cases[] = {{1, 1, 3, " 255\n", ""},        {17, 33, 3, " 255\n", ""},
                        {3, 4097, 3, " 255\n", ""},     {301, 257, 1, " 255\n", ""},
                        {1, 1, 1, " 255\n", ""},        {97, 133, 3, "\n# made here\n200\n", ""},
                        {40, 9, 1, " 255\n", "extra"}};
  const int threads = cv::getNumThreads();
  uint32_t seed = 50;
  for (const Case& c : cases) {
    Image im = rgbImage(c.cols, c.rows, seed++);
    im.bands.resize(c.bands);
    const std::string in = dir.file("in.pnm"), out = dir.file("out.jpg"), ref = dir.file("ref.jpg");
    std::vector<uint8_t> data = interleaved(im.bands);
    data.insert(data.end(), c.tail.begin(), c.tail.end());
    writeBytes(in, std::string(c.bands == 3 ? "P6 " : "P5 ") + std::to_string(c.cols) + " " +
                       std::to_string(c.rows) + c.header,
               data);
    const std::vector<uint8_t> want = test::libjpegOf(im.bands, {.quality = 90});
    for (int n : {1, 4}) {
      SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows) + " x " +
                   std::to_string(c.bands) + ", " + std::to_string(n) + " threads");
      cv::setNumThreads(n);
      std::remove(out.c_str());
      ASSERT_TRUE(io::writePnmAsJpeg(in, out));
      EXPECT_TRUE(fileBytes(out) == want);
      const std::optional<Image> read = io::readImageFile(in);
      ASSERT_TRUE(read);
      io::writeImageFile(*read, ref, IF_JPG);
      EXPECT_TRUE(fileBytes(ref) == want);
    }
  }
  cv::setNumThreads(threads);
  // Files left to the reader: 16-bit, a bitmap, text samples, pixel data cut
  // short, no image at all, no file.
  test::TempDir left;
  const std::string in = left.file("other.pnm"), out = left.file("never.jpg");
  const std::pair<std::string, std::vector<uint8_t>> others[] = {
      {"P5 2 2 65535\n", std::vector<uint8_t>(8, 7)}, {"P4 8 2\n", {0x0f, 0xf0}},
      {"P3 1 1 255\n", {'1', ' ', '2', ' ', '3', '\n'}}, {"P6 4 4 255\n", std::vector<uint8_t>(47, 9)},
      {"GIF89a", {}}};
  for (const auto& [header, bytes] : others) {
    SCOPED_TRACE(header);
    writeBytes(in, header, bytes);
    EXPECT_FALSE(io::writePnmAsJpeg(in, out));
    EXPECT_TRUE(fileBytes(out).empty());
  }
  EXPECT_FALSE(io::writePnmAsJpeg(left.file("missing.ppm"), out));
  EXPECT_EQ(left.entries(), 1u);  // other.pnm alone: no temporary file left
}
