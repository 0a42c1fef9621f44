// A compressed-data file of any of our methods opens as an image: the
// container's header names the method, and the image read is the one that
// method's own decoder makes of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "server/Image.h"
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
