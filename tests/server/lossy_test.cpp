// Lossy coders: hand-worked fixtures, properties on the photographs, the
// rate and quality table, and refusal of bad files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <jpeglib.h>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Sanitizers.h"
#include "server/io/ImageIO.h"
#include "server/ops/lossless/lossless.h"
#include "server/ops/lossy/lossy.h"
#include "server/ops/lossy/lossy_support.h"
#include "tests/support/child_process.h"
#include "tests/support/hostile_files.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/TransformSteps.h"

using namespace qelt;

namespace {

Image fromMat(const cv::Mat& m) {
  Image im;
  std::vector<cv::Mat> bands;
  cv::split(m, bands);
  EXPECT_TRUE(Image::make(im, int(bands.size()), m.rows, m.cols, dataTypeOfDepth(m.depth())));
  for (size_t b = 0; b < bands.size(); ++b) im.bands[b] = bands[b].clone();
  return im;
}

std::optional<Image> photo(const std::string& name) {
  return io::readImageFile(std::string(QELT_IMAGES_DIR) + "/" + name);
}

using qelt::test::psnr;

size_t rawSize(const Image& im) { return size_t(im.rows()) * im.cols() * im.nbands(); }

Image grey(int rows, int cols, std::initializer_list<int> values) {
  Image im;
  Image::make(im, 1, rows, cols, BYTE);
  auto it = values.begin();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) im.bands[0].at<uint8_t>(r, c) = uint8_t(*it++);
  return im;
}

std::vector<int> pixels(const Image& im) {
  std::vector<int> v;
  for (int r = 0; r < im.rows(); ++r)
    for (int c = 0; c < im.cols(); ++c) v.push_back(im.bands[0].at<uint8_t>(r, c));
  return v;
}

struct Codec {
  const char* name;
  std::function<Bytes(const Image&)> encode;
  std::function<std::optional<Image>(std::span<const uint8_t>)> decode;
};

// Every coder with the dialog's default parameters.
std::vector<Codec> codecs() {
  FractalParams fp;  // tolerance 10, sizes 2..7 (the dialog's limit for 512), domain type 0
  fp.sizeMax = 7;
  VqParams vq;       // 4 x 4 vectors, 128 entries, threshold 20
  TransformCodingParams tc;
  const double grid[30] = {16, 32, 32, 48, 48, 48, 64, 64,  64,  64,  32, 48, 48, 64, 64,
                           64, 128, 128, 128, 128, 32, 48, 48, 64, 64, 64, 128, 128, 128, 128};
  std::copy(grid, grid + 30, tc.table.begin());
  JpegDecodeParams jd;
  return {
      {"BTC", [](const Image& im) { return btcCompress(im, 8); }, btcDecompress},
      {"MBTC", [](const Image& im) { return mbtcCompress(im, 8); }, mbtcDecompress},
      {"PMBTC", [](const Image& im) { return pmbtcCompress(im, 8); }, pmbtcDecompress},
      {"JPEG q70", [](const Image& im) {
         JpegEncodeParams p;
         p.quality = 70;
         p.optimize = true;
         p.smooth = 1;
         return jpegCompress(im, p);
       },
       [jd](std::span<const uint8_t> f) { return jpegDecompress(f, jd); }},
      {"DynRLC", [](const Image& im) { return dynRlcCompress(im, 10); }, dynRlcDecompress},
      {"Zonal DCT", [](const Image& im) {
         return zonalCompress(im, 16, BlockTransform::DCT, ZoneShape::Triangle, 2, true, IF_ZON2);
       },
       [](std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON2); }},
      {"Fractal", [fp](const Image& im) { return fractalCompress(im, fp); }, fractalDecompress},
      {"VQ", [vq](const Image& im) {
         Codebook cb;
         return vqCompress(im, vq, cb);
       },
       vqDecompress},
      {"XVQ DCT", [](const Image& im) { return xvqCompress(im, 1, 1, true); }, xvqDecompress},
      {"Transform", [tc](const Image& im) { return transformCompress(im, tc); }, transformDecompress},
  };
}

}  // namespace

// ---- hand-worked fixtures ---------------------------------------------------------

TEST(Btc, TwoLevelsKeepMeanAndDeviation) {
  // mean 25, deviation sqrt(125) = 11.18 -> stored as 22 half steps = 11;
  // two pixels above the mean: a = 25 - 11, b = 25 + 11.
  auto out = btcDecompress(btcCompress(grey(2, 2, {10, 20, 30, 40}), 2));
  ASSERT_TRUE(out);
  EXPECT_EQ(pixels(*out), (std::vector<int>{14, 14, 36, 36}));
  // A flat block comes back flat.
  out = btcDecompress(btcCompress(grey(2, 2, {7, 7, 7, 7}), 2));
  ASSERT_TRUE(out);
  EXPECT_EQ(pixels(*out), (std::vector<int>{7, 7, 7, 7}));
}

TEST(Btc, EveryBlockKeepsItsMeanAndDeviationOnAPhotograph) {
  auto im = photo("camera.pgm");
  if (!im) FAIL() << "camera.pgm cannot be read";
  for (int n : {4, 8}) {
    auto out = btcDecompress(btcCompress(*im, n));
    ASSERT_TRUE(out);
    double worstMean = 0, worstSd = 0;
    for (int y = 0; y + n <= im->rows(); y += n)
      for (int x = 0; x < im->cols(); x += n) {
        cv::Scalar m1, s1, m2, s2;
        cv::meanStdDev(im->bands[0](cv::Rect(x, y, n, n)), m1, s1);
        const cv::Mat o = out->bands[0](cv::Rect(x, y, n, n));
        double lo, hi;
        cv::minMaxLoc(o, &lo, &hi);
        if (lo == 0 || hi == 255) continue;  // a level outside the grey range was clipped
        cv::meanStdDev(o, m2, s2);
        worstMean = std::max(worstMean, std::abs(m1[0] - m2[0]));
        worstSd = std::max(worstSd, std::abs(s1[0] - s2[0]));
      }
    // 8-bit mean, half-step deviation, levels rounded to whole grey values.
    EXPECT_LE(worstMean, 1.0) << n;
    EXPECT_LE(worstSd, 1.0) << n;
  }
}

TEST(Mbtc, FourDistinctValuesComeBackExactly) {
  // mean 25 splits {10, 20} and {30, 40}; their means 15 and 35 split again.
  const Image im = grey(4, 4, {10, 20, 30, 40, 40, 30, 20, 10, 10, 10, 40, 40, 20, 30, 20, 30});
  for (auto codec : {std::make_pair(&mbtcCompress, &mbtcDecompress),
                     std::make_pair(&pmbtcCompress, &pmbtcDecompress)}) {
    auto out = codec.second(codec.first(im, 4));
    ASSERT_TRUE(out);
    EXPECT_EQ(pixels(*out), pixels(im));
  }
}

TEST(DynRlc, RunsStayWithinTheWindow) {
  // Window 4: {10, 12, 14} is one run rebuilt as 12; {30, 31} as 31.
  auto out = dynRlcDecompress(dynRlcCompress(grey(1, 5, {10, 12, 14, 30, 31}), 4));
  ASSERT_TRUE(out);
  EXPECT_EQ(pixels(*out), (std::vector<int>{12, 12, 12, 31, 31}));
  auto im = photo("camera.pgm");
  if (!im) FAIL() << "a sample photograph cannot be read";
  for (int w : {0, 5, 10}) {
    auto o = dynRlcDecompress(dynRlcCompress(*im, w));
    ASSERT_TRUE(o);
    EXPECT_LE(cv::norm(im->bands[0], o->bands[0], cv::NORM_INF), (w + 1) / 2) << w;
  }
}

// ---- transforms and zones -----------------------------------------------------------

TEST(BlockTransforms, OrthonormalAndInvertible) {
  cv::RNG rng(3);
  for (int n : {4, 8, 16}) {
    cv::Mat blk(n, n, CV_64F);
    rng.fill(blk, cv::RNG::UNIFORM, 0, 255);
    for (auto t : {BlockTransform::FFT, BlockTransform::DCT, BlockTransform::Walsh,
                   BlockTransform::Hadamard}) {
      const cv::Mat c = forwardBlock(blk, t);
      EXPECT_NEAR(cv::norm(c), cv::norm(blk), 1e-6 * cv::norm(blk)) << n << " " << int(t);
      EXPECT_LT(cv::norm(inverseBlock(c, t), blk, cv::NORM_INF), 1e-9) << n << " " << int(t);
      // The DC coefficient of every transform is n times the mean.
      const double dc = t == BlockTransform::FFT ? c.at<cv::Vec2d>(0, 0)[0] : c.at<double>(0, 0);
      EXPECT_NEAR(dc, n * cv::mean(blk)[0], 1e-9);
    }
  }
}

TEST(BlockTransforms, WalshRowsInSequencyOrder) {
  // The basis image of coefficient (0, k) changes sign exactly k times along
  // a row in the Walsh ordering.
  const int n = 8;
  for (int k = 0; k < n; ++k) {
    cv::Mat c = cv::Mat::zeros(n, n, CV_64F);
    c.at<double>(0, k) = 1;
    const cv::Mat basis = inverseBlock(c, BlockTransform::Walsh);
    int changes = 0;
    for (int j = 1; j < n; ++j) changes += (basis.at<double>(0, j) > 0) != (basis.at<double>(0, j - 1) > 0);
    EXPECT_EQ(changes, k);
  }
}

namespace {

// The orthonormal Hadamard matrix of side n by its formula, H(i, j) =
// (-1)^popcount(i & j) / sqrt(n); for Walsh its rows reordered by their
// count of sign changes (each count from 0 to n - 1 is one row's).
cv::Mat walshHadamardByFormula(int n, bool walsh) {
  cv::Mat h(n, n, CV_64F);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) h.at<double>(i, j) = (std::popcount(unsigned(i & j)) % 2 ? -1 : 1) / std::sqrt(n);
  if (!walsh) return h;
  cv::Mat w(n, n, CV_64F);
  for (int i = 0; i < n; ++i) {
    int changes = 0;
    for (int j = 1; j < n; ++j) changes += (h.at<double>(i, j) < 0) != (h.at<double>(i, j - 1) < 0);
    h.row(i).copyTo(w.row(changes));
  }
  return w;
}

double relativeError(const cv::Mat& got, const cv::Mat& want) {
  return cv::norm(got, want, cv::NORM_INF) / cv::norm(want, cv::NORM_INF);
}

}  // namespace

TEST(BlockTransforms, WalshAndHadamardAreTheirMatricesAtEveryBlockSize) {
  // Random blocks of every side the zonal coders take (powers of two to
  // 256) and 512: the forward transform is H X H', the inverse H' C H, and
  // the first row (column) of a block's inverse, worked out alone for an
  // image of one row (column), is that of the whole inverse.
  cv::RNG rng(11);
  for (int n = 2; n <= 512; n *= 2)
    for (const BlockTransform t : {BlockTransform::Walsh, BlockTransform::Hadamard}) {
      SCOPED_TRACE(std::to_string(n) + (t == BlockTransform::Walsh ? " Walsh" : " Hadamard"));
      const cv::Mat h = walshHadamardByFormula(n, t == BlockTransform::Walsh);
      cv::Mat x(n, n, CV_64F);
      rng.fill(x, cv::RNG::UNIFORM, -300, 300);
      const cv::Mat c = h * x * h.t();
      EXPECT_LT(relativeError(forwardBlock(x, t), c), 1e-9);
      EXPECT_LT(relativeError(inverseBlock(c, t), x), 1e-9);
      EXPECT_LT(relativeError(inverseBlock(forwardBlock(x, t), t), x), 1e-12);
      lossy::FirstLine row(n, t), column(n, t);
      row.clear();
      column.clear();
      for (int u = 0; u < n; ++u) {
        row.addRow(u, c.ptr<double>(u));
        column.addAcross(u, c.ptr<double>(u));
      }
      EXPECT_LT(relativeError(row.inverse(), x.row(0)), 1e-9);
      EXPECT_LT(relativeError(column.inverse(), cv::Mat(x.col(0).t())), 1e-9);
    }
}

TEST(Zonal, ABlockOfOneLineRepeatedHasTheLinesTransformInItsFirstRow) {
  // A block whose rows are all one line (a block of an image of one row,
  // padded by replication) has the line's transform, scaled by the weight
  // of the constant basis function down the block, in its first row and 0
  // in every other; a block whose columns are all that line has it in its
  // first column. Checked against the 2-D transform of the whole block.
  cv::RNG rng(5);
  for (const int n : {2, 8, 64, 256})
    for (const BlockTransform t : {BlockTransform::FFT, BlockTransform::DCT, BlockTransform::Walsh,
                                   BlockTransform::Hadamard}) {
      SCOPED_TRACE(std::to_string(n) + " transform " + std::to_string(int(t)));
      cv::Mat line(1, n, CV_64F);
      rng.fill(line, cv::RNG::UNIFORM, 0, 255);
      const cv::Mat got = lossy::lineForward(line, t);
      cv::Mat want = cv::Mat::zeros(n, n, got.type());
      got.copyTo(want.row(0));
      EXPECT_LT(relativeError(got, forwardBlock(cv::repeat(line, n, 1), t).row(0)), 1e-9);
      EXPECT_LT(relativeError(want, forwardBlock(cv::repeat(line, n, 1), t)), 1e-9);
      EXPECT_LT(relativeError(cv::Mat(want.t()), forwardBlock(cv::repeat(line.t(), 1, n), t)), 1e-9);
    }
}

TEST(Zonal, ZoneShapesAndSizes) {
  struct Case {
    ZoneShape shape;
    double ratio;
    int expected;
  } cases[] = {
      {ZoneShape::Square, 4, 16},     // 4 x 4 corner
      {ZoneShape::Square, 16, 4},     // 2 x 2
      {ZoneShape::Triangle, 64.0 / 10, 10},  // u + v <= 3
      {ZoneShape::Circle, 64, 1},     // DC only
  };
  for (const Case& c : cases) {
    const cv::Mat m = zoneMask(8, c.shape, c.ratio, BlockTransform::DCT);
    EXPECT_EQ(cv::countNonZero(m), c.expected) << int(c.shape) << " " << c.ratio;
    EXPECT_EQ(m.at<uint8_t>(0, 0), 1);
  }
  // An FFT zone is symmetric under conjugation.
  const cv::Mat f = zoneMask(8, ZoneShape::Circle, 3, BlockTransform::FFT);
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) EXPECT_EQ(f.at<uint8_t>(u, v), f.at<uint8_t>((8 - u) % 8, (8 - v) % 8));
}

TEST(Zonal, LargerZoneGivesHigherPsnr) {
  auto full = photo("camera.pgm");
  if (!full) FAIL() << "a sample photograph cannot be read";
  Image crop = full->likeZeros();
  crop.bands[0] = full->bands[0](cv::Rect(128, 64, 256, 256)).clone();
  const Image* im = &crop;
  for (auto t : {BlockTransform::FFT, BlockTransform::DCT, BlockTransform::Walsh,
                 BlockTransform::Hadamard})
    for (auto shape : {ZoneShape::Triangle, ZoneShape::Square, ZoneShape::Circle})
      for (bool keepDC : {false, true}) {
        const int32_t method = keepDC ? IF_ZON2 : IF_ZON;
        double prev = 0;
        for (double ratio : {5.0, 3.0, 2.0}) {
          auto out = zonalDecompress(zonalCompress(*im, 16, t, shape, ratio, keepDC, method), method);
          ASSERT_TRUE(out);
          const double q = psnr(*im, *out);
          EXPECT_GT(q, prev) << int(t) << " " << int(shape) << " " << ratio;
          prev = q;
        }
      }
}

// ---- JPEG ---------------------------------------------------------------------------

TEST(Jpeg, QuantTableText) {
  std::string good;
  for (int i = 0; i < 128; ++i) good += std::to_string(1 + i % 99) + (i == 63 ? " \r\n" : " ");
  auto t = parseQuantTables(good);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[0], 1);
  EXPECT_EQ((*t)[64], 65);
  std::string missingOne = good.substr(0, good.rfind(' ', good.size() - 2));
  for (const std::string& bad : {std::string(), missingOne, good + "5 ", good + "x",
                                 std::string("12.5 ") + good.substr(good.find(' ') + 1),
                                 std::string("99999999999 ") + good.substr(good.find(' ') + 1)})
    EXPECT_FALSE(parseQuantTables(bad)) << bad.substr(0, 20);
  // Steps out of the coder's range are brought into it.
  auto clamped = parseQuantTables(std::string("0 -7 40000 ") + good.substr(good.find(' ', good.find(' ', good.find(' ') + 1) + 1) + 1));
  ASSERT_TRUE(clamped);
  EXPECT_EQ((*clamped)[0], 1);
  EXPECT_EQ((*clamped)[1], 1);
  EXPECT_EQ((*clamped)[2], 32767);
}

TEST(Jpeg, HigherQualityNeverSmallerOrWorse) {
  for (const char* name : {"camera.pgm", "astronaut.ppm"}) {
    auto im = photo(name);
    if (!im) FAIL() << "a sample photograph cannot be read";
    size_t prevSize = 0;
    double prevPsnr = 0;
    for (int q : {10, 30, 50, 60, 70, 75, 80, 90, 95, 100}) {
      JpegEncodeParams p;
      p.quality = q;
      Bytes f = jpegCompress(*im, p);
      auto out = jpegDecompress(f, {});
      ASSERT_TRUE(out);
      const double s = psnr(*im, *out);
      EXPECT_GE(f.size(), prevSize) << name << " " << q;
      EXPECT_GE(s, prevPsnr) << name << " " << q;
      prevSize = f.size();
      prevPsnr = s;
    }
  }
}

TEST(Jpeg, DeeperDataComesBackInItsOwnTypeAndRange) {
  // The camera spread over 12 bits plus an offset, a signed FLOAT copy and a
  // colour SHORT one: none of them may come back saturated to 0..255.
  auto cam = photo("camera.pgm");
  auto astro = photo("astronaut.ppm");
  if (!cam || !astro) FAIL() << "a sample photograph cannot be read";
  struct Case {
    const char* name;
    const Image* source;
    int32_t type;
    double scale, offset;
  };
  const Case cases[] = {{"SHORT 12-bit", &*cam, SHORT, 16.0, 100.0},
                        {"INTEGER wide", &*cam, INTEGER, 1000.0, -70000.0},
                        {"FLOAT signed", &*cam, FLOAT, 0.01, -1.5},
                        {"colour SHORT", &*astro, SHORT, 100.0, -12000.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image deep = *c.source;
    deep.dataType = c.type;
    for (cv::Mat& b : deep.bands) b.convertTo(b, cvDepth(c.type), c.scale, c.offset);
    JpegEncodeParams p;
    p.quality = 90;
    const Bytes f = jpegCompress(deep, p);
    ASSERT_GT(f.size(), 4u);
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[1], 0xD8);
    const auto back = jpegDecompress(f, {});
    ASSERT_TRUE(back);
    ASSERT_EQ(back->dataType, c.type);
    ASSERT_EQ(back->nbands(), deep.nbands());
    const double range = 255 * std::abs(c.scale);
    for (int b = 0; b < deep.nbands(); ++b) {
      cv::Mat x, y;
      deep.bands[b].convertTo(x, CV_64F);
      back->bands[b].convertTo(y, CV_64F);
      double lo, hi, blo, bhi;
      cv::minMaxLoc(x, &lo, &hi);
      cv::minMaxLoc(y, &blo, &bhi);
      EXPECT_NEAR(blo, lo, 0.05 * range);
      EXPECT_NEAR(bhi, hi, 0.05 * range);
      // RMS error within a few per cent of the range, as for bytes at q90.
      EXPECT_LT(cv::norm(x, y, cv::NORM_L2) / std::sqrt(double(x.total())), 0.02 * range) << b;
    }
  }
}

TEST(Jpeg, TablesFromTheFileAreUsed) {
  auto im = photo("astronaut.ppm");
  if (!im) FAIL() << "a sample photograph cannot be read";
  JpegEncodeParams standard, ones;
  ones.tables.emplace();
  ones.tables->fill(1);
  const Bytes a = jpegCompress(*im, standard), b = jpegCompress(*im, ones);
  EXPECT_GT(b.size(), a.size());
  EXPECT_GT(psnr(*im, *jpegDecompress(b, {})), psnr(*im, *jpegDecompress(a, {})) + 5);
  // Grey output of a colour file, and a grey file.
  JpegDecodeParams g;
  g.grayscale = true;
  EXPECT_EQ(jpegDecompress(a, g)->nbands(), 1);
  standard.grayscale = true;
  EXPECT_EQ(jpegDecompress(jpegCompress(*im, standard), {})->nbands(), 1);
  // Colour quantisation to 16 colours.
  JpegDecodeParams q;
  q.quantize = true;
  q.colors = 16;
  auto few = jpegDecompress(a, q);
  ASSERT_TRUE(few);
  cv::Mat merged;
  cv::merge(few->bands.mats(), merged);
  std::set<uint32_t> colours;
  for (int r = 0; r < merged.rows; ++r)
    for (int c = 0; c < merged.cols; ++c) {
      const cv::Vec3b v = merged.at<cv::Vec3b>(r, c);
      colours.insert(v[0] << 16 | v[1] << 8 | v[2]);
    }
  EXPECT_LE(colours.size(), 16u);
}

// The decoded planes are exactly what libjpeg itself gives, decoded a row at
// a time into one interleaved buffer (colour indices looked up in its own
// map), for the image reader and the decoder with each of its settings: on
// sizes that are no multiple of a block, taller than a strip of rows, one
// row or one pixel, colour and grey.
std::vector<cv::Mat> libjpegPlanes(const Bytes& file, const JpegDecodeParams& p) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = p.grayscale || d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  d.do_fancy_upsampling = p.smooth ? TRUE : FALSE;
  d.do_block_smoothing = p.smooth ? TRUE : FALSE;
  d.dct_method = p.fast ? JDCT_IFAST : JDCT_ISLOW;
  if (p.quantize) {
    d.quantize_colors = TRUE;
    d.desired_number_of_colors = p.colors;
  }
  jpeg_start_decompress(&d);
  const int rows = static_cast<int>(d.output_height), cols = static_cast<int>(d.output_width);
  const int comps = d.output_components, bands = d.out_color_components;
  std::vector<uint8_t> line(size_t(cols) * comps);
  std::vector<cv::Mat> out(bands);
  for (cv::Mat& b : out) b.create(rows, cols, CV_8U);
  while (d.output_scanline < d.output_height) {
    const int y = static_cast<int>(d.output_scanline);
    JSAMPROW row = line.data();
    jpeg_read_scanlines(&d, &row, 1);
    for (int x = 0; x < cols; ++x)
      for (int b = 0; b < bands; ++b)
        out[b].at<uint8_t>(y, x) = p.quantize ? d.colormap[b][line[x]] : line[size_t(x) * comps + b];
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

TEST(Jpeg, DecodedPlanesAreLibjpegsOwnPixels) {
  const auto astronaut = photo("astronaut.ppm");
  ASSERT_TRUE(astronaut);
  struct Size {
    int rows, cols;
  };
  const Size sizes[] = {{53, 37}, {1, 29}, {1, 1}, {40, 17}};
  struct Setting {
    const char* what;
    JpegDecodeParams p;
  };
  std::vector<Setting> settings(5);
  settings[0].what = "default";
  settings[1].what = "grey output";
  settings[1].p.grayscale = true;
  settings[2].what = "16 colours";
  settings[2].p.quantize = true;
  settings[2].p.colors = 16;
  settings[3].what = "no smoothing, fast transform";
  settings[3].p.smooth = false;
  settings[3].p.fast = true;
  settings[4].what = "200 colours";
  settings[4].p.quantize = true;
  settings[4].p.colors = 200;
  for (const Size& z : sizes) {
    for (bool colour : {true, false}) {
      Image im;
      im.dataType = BYTE;
      for (int b = 0; b < (colour ? 3 : 1); ++b)
        im.bands.push_back(astronaut->bands[b](cv::Rect(100, 120, z.cols, z.rows)).clone());
      im.colorFormat = colour ? CF_RGB : CF_GRAY;
      JpegEncodeParams e;
      e.quality = 80;
      const Bytes file = jpegCompress(im, e);
      SCOPED_TRACE(std::to_string(z.rows) + " x " + std::to_string(z.cols) + (colour ? " colour" : " grey"));
      for (const Setting& s : settings) {
        SCOPED_TRACE(s.what);
        const std::vector<cv::Mat> want = libjpegPlanes(file, s.p);
        const auto got = jpegDecompress(file, s.p);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->nbands(), static_cast<int>(want.size()));
        for (size_t b = 0; b < want.size(); ++b) EXPECT_EQ(cv::norm(got->bands[b], want[b], cv::NORM_INF), 0) << b;
      }
      // The image reader decodes with libjpeg's defaults.
      const auto read = io::readImageMemory(file);
      ASSERT_TRUE(read);
      const std::vector<cv::Mat> want = libjpegPlanes(file, {});
      ASSERT_EQ(read->nbands(), static_cast<int>(want.size()));
      for (size_t b = 0; b < want.size(); ++b) EXPECT_EQ(cv::norm(read->bands[b], want[b], cv::NORM_INF), 0) << b;
    }
  }
}

// libjpeg's own cjpeg at the same quality: our file and reconstruction
// must be of the same size and quality.
TEST(Jpeg, MatchesCjpegAtQuality75) {
  const char* cjpeg = "/usr/bin/cjpeg";
  if (!std::filesystem::exists(cjpeg)) GTEST_SKIP() << "cjpeg not installed";
  const auto out = std::filesystem::temp_directory_path() / ("qelt-cjpeg-" + std::to_string(::getpid()) + ".jpg");
  for (const char* name : {"camera.pgm", "astronaut.ppm"}) {
    auto im = photo(name);
    if (!im) FAIL() << "a sample photograph cannot be read";
    const std::string src = std::string(QELT_IMAGES_DIR) + "/" + name, dst = out.string();
    const char* argv[] = {cjpeg, "-quality", "75", "-outfile", dst.c_str(), src.c_str(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, cjpeg, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto theirs = readWholeFile(dst);
    ASSERT_TRUE(theirs);
    JpegEncodeParams p;
    p.quality = 75;
    const Bytes ours = jpegCompress(*im, p);
    const double psnrOurs = psnr(*im, *jpegDecompress(ours, {}));
    const double psnrTheirs = psnr(*im, *jpegDecompress(*theirs, {}));
    std::printf("%s: ours %zu bytes %.2f dB, cjpeg %zu bytes %.2f dB\n", name, ours.size(), psnrOurs,
                theirs->size(), psnrTheirs);
    EXPECT_NEAR(double(ours.size()), double(theirs->size()), 0.1 * double(theirs->size())) << name;
    EXPECT_NEAR(psnrOurs, psnrTheirs, 0.5) << name;
  }
  std::filesystem::remove(out);
}

// ---- fractal and vector quantisation ------------------------------------------------

TEST(Fractal, FlatImageIsExactAndPhotographReaches25dB) {
  Image flat;
  Image::make(flat, 1, 64, 64, BYTE);
  flat.bands[0].setTo(cv::Scalar(127));
  FractalParams p;
  auto out = fractalDecompress(fractalCompress(flat, p));
  ASSERT_TRUE(out);
  // Within half a step (255 / 127) of the 7-bit mean quantiser.
  EXPECT_LE(cv::norm(flat.bands[0], out->bands[0], cv::NORM_INF), 1);

  auto im = photo("camera.pgm");
  if (!im) FAIL() << "a sample photograph cannot be read";
  Image small = im->likeZeros();
  cv::resize(im->bands[0], small.bands[0], cv::Size(256, 256), 0, 0, cv::INTER_AREA);
  p.sizeMax = 6;  // the dialog's limit for 256 x 256
  const Bytes f = fractalCompress(small, p);
  auto rec = fractalDecompress(f);
  ASSERT_TRUE(rec);
  std::printf("fractal 256x256: %zu bytes, %.2f dB\n", f.size(), psnr(small, *rec));
  EXPECT_GE(psnr(small, *rec), 25.0);
  EXPECT_LT(f.size(), rawSize(small) / 4);
}

TEST(Vq, TwoPatternsTwoCodes) {
  // Blocks of two kinds; a codebook of two entries codes them exactly.
  cv::Mat m(4, 8, CV_8U);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) m.at<uint8_t>(r, c) = ((c / 2 + r / 2) % 2) ? uint8_t(200 + r % 2) : uint8_t(20 + c % 2);
  const Image im = fromMat(m);
  VqParams p;
  p.vectorHeight = p.vectorWidth = 2;
  p.codeSize = 2;
  Codebook cb;
  auto out = vqDecompress(vqCompress(im, p, cb));
  ASSERT_TRUE(out);
  EXPECT_EQ(cb.size(), 2);
  EXPECT_EQ(cv::norm(im.bands[0], out->bands[0], cv::NORM_INF), 0);
}

TEST(Vq, LloydNeverWorsensAndCodebookFilesRoundTrip) {
  cv::RNG rng(5);
  cv::Mat samples(2000, 4, CV_32F);
  rng.fill(samples, cv::RNG::NORMAL, 100, 30);
  double prev = 1e300;
  for (double eps : {0.5, 0.05, 0.0}) {
    const cv::Mat cb = trainCodebook(samples, 16, eps);
    const std::vector<int> idx = nearestCodes(samples, cb);
    double d = 0;
    for (int i = 0; i < samples.rows; ++i) d += cv::norm(samples.row(i), cb.row(idx[i]), cv::NORM_L2SQR);
    EXPECT_LE(d, prev * (1 + 1e-9));
    prev = d;
    // Nearest means nearest: no other code vector is closer.
    for (int i = 0; i < 50; ++i)
      for (int k = 0; k < cb.rows; ++k)
        EXPECT_LE(cv::norm(samples.row(i), cb.row(idx[i])), cv::norm(samples.row(i), cb.row(k)) + 1e-3);
  }
  Codebook cb{2, 2, 1, trainCodebook(samples, 8, 0.01)};
  auto back = unpackCodebook(packCodebook(cb));
  ASSERT_TRUE(back);
  EXPECT_EQ(cv::norm(back->vectors, cb.vectors, cv::NORM_INF), 0);
  Bytes bytes = packCodebook(cb);
  bytes.pop_back();
  EXPECT_FALSE(unpackCodebook(bytes));
}

TEST(Fractal, EveryDomainPoolAndSearch) {
  auto im = photo("camera.pgm");
  if (!im) FAIL() << "a sample photograph cannot be read";
  Image small = im->likeZeros();
  cv::resize(im->bands[0], small.bands[0], cv::Size(256, 256), 0, 0, cv::INTER_AREA);
  for (int type : {0, 1, 2})
    for (bool slow : {false, true}) {
      FractalParams p;
      p.domainType = type;
      p.slow = slow;
      auto out = fractalDecompress(fractalCompress(small, p));
      ASSERT_TRUE(out);
      EXPECT_GE(psnr(small, *out), 25.0) << type << " " << slow;
    }
}

TEST(Xvq, EveryTransformOnAColourPhotograph) {
  auto im = photo("astronaut.ppm");
  if (!im) FAIL() << "a sample photograph cannot be read";
  Image half = im->likeZeros();
  for (int b = 0; b < 3; ++b) cv::resize(im->bands[b], half.bands[b], cv::Size(256, 256), 0, 0, cv::INTER_AREA);
  for (int xform : {1, 2, 3, 4}) {
    const int scheme = (xform == 2 || xform == 4) ? 2 : 1;
    const Bytes f = xvqCompress(half, xform, scheme, xform % 2 == 0);
    auto out = xvqDecompress(f);
    ASSERT_TRUE(out) << xform;
    EXPECT_GT(psnr(half, *out), 24) << xform;
    EXPECT_LT(f.size(), rawSize(half)) << xform;
  }
  // A smaller codebook gives a smaller file.
  EXPECT_LT(xvqCompress(half, 1, 7, true).size(), xvqCompress(half, 1, 1, true).size());
}

// ---- images of one row or one column ---------------------------------------------------

namespace {

// A line of n samples across (a row) or down (a column), of `bands` bands:
// a slow wave with a little texture, unlike at its two ends, so that a line
// decoded turned, shifted or from other pixels shows.
Image lineImage(int n, bool row, int bands, bool flat) {
  Image im;
  EXPECT_TRUE(Image::make(im, bands, row ? 1 : n, row ? n : 1, BYTE));
  for (int b = 0; b < bands; ++b)
    for (int i = 0; i < n; ++i) {
      const double v =
          flat ? 77 + 40 * b : 128 + 90 * std::sin(i / (60.0 + 20 * b)) + (i * 7 + b) % 5 + i * 20.0 / n;
      (row ? im.bands[b].at<uint8_t>(0, i) : im.bands[b].at<uint8_t>(i, 0)) = uint8_t(std::lround(v));
    }
  if (bands == 3) im.colorFormat = CF_RGB;
  return im;
}

// What a coder makes of an image in a child process (its peak memory and
// CPU time are its own; it is ended after `cpuLimit` seconds of CPU): the
// decoded image's PSNR and largest difference against the image, the
// file's bytes, the peak memory beyond the child's start; or why not. (An
// exact decoding's PSNR reads 999.)
struct LineCoding {
  bool decoded = false;
  double psnr = 0, maxDifference = 0, seconds = 0;
  uint64_t bytes = 0;
  long peakKiB = 0;
  std::string why;
};

LineCoding codeInChild(const Codec& codec, const Image& im, int cpuLimit) {
  const std::string text = qelt::test::inChild([&] {
    // One thread: the peak is the coder's, not what the threads' heaps keep.
    cv::setNumThreads(1);
    const long before = qelt::test::peakKiB();
    const double start = qelt::test::cpuSeconds();
    std::ostringstream out;
    try {
      const Bytes file = codec.encode(im);
      const std::optional<Image> back = codec.decode(file);
      if (!back) return std::string("0 not decoded");
      if (back->rows() != im.rows() || back->cols() != im.cols() || back->nbands() != im.nbands())
        return "0 decoded as " + std::to_string(back->cols()) + " x " + std::to_string(back->rows());
      out << "1 " << std::min(psnr(im, *back), 999.0) << ' ' << qelt::test::maxDifference(im, *back) << ' '
          << qelt::test::cpuSeconds() - start << ' ' << file.size() << ' ' << qelt::test::peakKiB() - before;
    } catch (const std::exception& e) {
      out << "0 " << e.what();
    }
    return out.str();
  }, cpuLimit);
  LineCoding r;
  std::istringstream in(text);
  int decoded = 0;
  if (!(in >> decoded)) {
    r.why = "the child ended without an answer (killed at its CPU limit?)";
    return r;
  }
  r.decoded = decoded != 0;
  if (r.decoded) in >> r.psnr >> r.maxDifference >> r.seconds >> r.bytes >> r.peakKiB;
  else std::getline(in >> std::ws, r.why);
  return r;
}

#if defined(QELT_ADDRESS_SANITIZER)
constexpr int kLineCpuLimit = 300;
#else
constexpr int kLineCpuLimit = 30;
#endif

}  // namespace

TEST(Xvq, WaveletPlanesOfTheirOwnSidesAreNamedInTheHeader) {
  // Wavelet planes are powers of two: a square of the larger side, or each
  // side its own (at least 16), said by a fourth parameter of 1 before the
  // band scales, where the square would be larger; an image under 8 pixels
  // across is coded along its lines, said by a fourth of 2. A fourth of
  // another value, with a DCT, or of lines for an image 8 or more across,
  // is refused, and so is the payload read as another layout's.
  const auto paramsOf = [](const Bytes& file) {
    std::span<const uint8_t> payload;
    const std::optional<CodecHeader> h = unpackCodecFile(file, IF_XVQ, payload);
    return h ? h->params : std::vector<double>{};
  };
  EXPECT_EQ(paramsOf(xvqCompress(grey(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 3, 1, false)),
            (std::vector<double>{3, 1, 0, 2, 0, 255}));  // three lines of 32
  EXPECT_EQ(paramsOf(xvqCompress(fromMat(cv::Mat(9, 9, CV_8U, cv::Scalar(5))), 3, 1, false)),
            (std::vector<double>{3, 1, 0, 0, 255}));  // 16 x 16 either way
  cv::Mat eight(8, 40, CV_8U);
  cv::randu(eight, 0, 256);
  const Bytes own = xvqCompress(fromMat(eight), 3, 1, false);
  EXPECT_EQ(paramsOf(own), (std::vector<double>{3, 1, 0, 1, 0, 255}));  // 16 x 64, not 64 x 64
  const Image row = lineImage(40, true, 1, false);
  const Bytes lines = xvqCompress(row, 3, 1, false);
  EXPECT_EQ(paramsOf(lines), (std::vector<double>{3, 1, 0, 2, 0, 255}));
  EXPECT_EQ(paramsOf(xvqCompress(row, 1, 1, false)), (std::vector<double>{1, 1, 0, 0, 255}));
  const auto with = [&](const Bytes& file, std::vector<double> params, int rows = 0) {
    std::span<const uint8_t> payload;
    CodecHeader h = *unpackCodecFile(file, IF_XVQ, payload);
    h.params = std::move(params);
    if (rows) h.rows = rows;
    return xvqDecompress(packCodecFile(h, payload));
  };
  EXPECT_TRUE(with(own, {3, 1, 0, 1, 0, 255}));
  EXPECT_FALSE(with(own, {3, 1, 0, 3, 0, 255}));
  EXPECT_FALSE(with(own, {3, 1, 0, 2, 0, 255}));
  EXPECT_FALSE(with(own, {1, 1, 0, 1, 0, 255}));
  EXPECT_FALSE(with(own, {3, 1, 0, 0, 255}));
  EXPECT_TRUE(with(lines, {3, 1, 0, 2, 0, 255}));
  EXPECT_FALSE(with(lines, {3, 1, 0, 1, 0, 255}));
  EXPECT_FALSE(with(lines, {3, 1, 0, 0, 255}));
  EXPECT_FALSE(with(lines, {1, 1, 0, 2, 0, 255}));
  EXPECT_FALSE(with(lines, {3, 1, 0, 2, 0, 255}, 8));  // 8 x 40 is not coded as lines
  EXPECT_FALSE(with(lines, {3, 1, 0, 2, 0, 255}, 2));  // two lines' payload it does not hold
}

TEST(LossyCoders, LinesAreCodedOnTheRowsTheyHave) {
  // Images of one row or one column (a scan line, a profile) and of one
  // pixel, coded and decoded in a child process: XVQ by every transform,
  // fractal coding with blocks of 2 to 512 pixels, strict and lax. Each
  // decodes to the line within the method's loss (a flat line: XVQ keeping
  // the lowest band unquantised to the line itself, fractal within half a
  // step of its 7-bit mean quantiser), in a few MB.
  FractalParams lax, strict;
  lax.sizeMin = strict.sizeMin = 1;
  lax.sizeMax = strict.sizeMax = 9;
  strict.tolerance = 0;
  const auto xvq = [](int xform, bool keepDC) {
    return [=](const Image& im) { return xvqCompress(im, xform, 1, keepDC); };
  };
  struct Case {
    Codec codec;
    int bands;
    bool flat;
    double psnrAtLeast, maxDifference;  // a flat line or a pixel: maxDifference alone
  };
  // Fractal coding of a line: the 7-bit means of runs of two pixels (no
  // domain fits a tile of one row), within half the largest step between
  // neighbours (5.5) and half a step of the means of the line.
  const Case cases[] = {
      {{"XVQ DCT", xvq(1, false), xvqDecompress}, 1, false, 45, 8},
      {{"XVQ wavelet", xvq(3, false), xvqDecompress}, 1, false, 45, 8},
      {{"XVQ wavelet keeping DC", xvq(3, true), xvqDecompress}, 1, true, 0, 0},
      {{"XVQ PCT and DCT", xvq(2, false), xvqDecompress}, 3, false, 45, 8},
      {{"XVQ PCT and wavelet", xvq(4, false), xvqDecompress}, 3, false, 45, 8},
      {{"XVQ PCT and wavelet keeping DC", xvq(4, true), xvqDecompress}, 3, true, 0, 0},
      {{"fractal", [lax](const Image& im) { return fractalCompress(im, lax); }, fractalDecompress},
       1, false, 40, 4},
      {{"fractal of no tolerance", [strict](const Image& im) { return fractalCompress(im, strict); },
        fractalDecompress}, 3, false, 40, 4},
      {{"fractal of a flat line", [lax](const Image& im) { return fractalCompress(im, lax); },
        fractalDecompress},
       3, true, 0, 1},
  };
  for (const Case& c : cases)
    for (const auto& [n, row] : {std::pair{16384, true}, {16384, false}, {1, true}}) {
      SCOPED_TRACE(std::string(c.codec.name) +
                   (n == 1 ? " of one pixel" : row ? " of one row" : " of one column"));
      const Image im = lineImage(n, row, c.bands, c.flat || n == 1);
      const LineCoding r = codeInChild(c.codec, im, kLineCpuLimit);
      ASSERT_TRUE(r.decoded) << r.why;
      EXPECT_LE(r.maxDifference, c.maxDifference);
      if (!c.flat && n > 1) EXPECT_GE(r.psnr, c.psnrAtLeast);
#if !defined(QELT_ADDRESS_SANITIZER)
      EXPECT_LT(r.peakKiB, 64 * 1024) << "KiB";
#endif
      std::printf("%-32s %5d x %-5d %7.2f s CPU %6ld KiB peak %7llu bytes %6.2f dB, at most %g off\n",
                  c.codec.name, im.cols(), im.rows(), r.seconds, r.peakKiB,
                  static_cast<unsigned long long>(r.bytes), r.psnr, r.maxDifference);
    }
}

TEST(Zonal, OneRowAndOneColumnImagesComeBackWithinTheQuantisersRounding) {
  // Lines across and down of every data type and one or three bands, of
  // lengths about the block and not a multiple of it, coded whole (ratio 1)
  // keeping the DC, by every transform. A block's coefficients are its
  // line's transform in one row (column), each part off by at most half
  // the step of 4 (the DC kept as a float); the transforms are orthonormal
  // (the FFT's line over n), so the line of the inverse of those errors has
  // their energy over n: no sample is more than 2 off on the working scale
  // (0..255), 2 sqrt 2 for the FFT, whose coefficients have two parts. An
  // integer type rounds within half a unit more.
  for (const int n : {2, 8, 64, 256})
    for (const int length : {1, 2, n - 1, n + 1, 1000})
      for (const int32_t type : {int32_t(BYTE), int32_t(SHORT), int32_t(FLOAT)})
        for (const int bands : {1, 3})
          for (const bool row : {true, false}) {
            Image im = lineImage(length, row, bands, false);
            if (type != BYTE) {
              Image typed;
              ASSERT_TRUE(Image::make(typed, bands, im.rows(), im.cols(), type));
              typed.colorFormat = im.colorFormat;
              for (int b = 0; b < bands; ++b)
                im.bands[b].convertTo(typed.bands[b], typed.bands[b].type(), type == SHORT ? 100 : 1 / 37.0,
                                      type == SHORT ? -9000 : -1.5);
              im = typed;
            }
            for (const BlockTransform t : {BlockTransform::FFT, BlockTransform::DCT, BlockTransform::Walsh,
                                           BlockTransform::Hadamard}) {
              SCOPED_TRACE(std::to_string(length) + (row ? " across" : " down") + " of type " +
                           std::to_string(type) + ", " + std::to_string(bands) + " bands, blocks of " +
                           std::to_string(n) + ", transform " + std::to_string(int(t)));
              const std::optional<Image> back =
                  zonalDecompress(zonalCompress(im, n, t, ZoneShape::Square, 1, true, IF_ZON2), IF_ZON2);
              ASSERT_TRUE(back);
              for (int b = 0; b < bands; ++b) {
                double lo = 0, hi = 0;
                cv::minMaxLoc(im.bands[b], &lo, &hi);
                const double unit = type == BYTE ? 1 : (hi > lo ? hi - lo : 1) / 255;
                const double coded = t == BlockTransform::FFT ? 2 * std::sqrt(2.0) : 2;
                const double bound = coded * unit * (1 + 1e-6) + (type == FLOAT ? 0 : 0.5);
                EXPECT_LE(qelt::test::maxDifference(im.bands[b], back->bands[b]), bound) << "band " << b;
              }
            }
          }
}

TEST(Zonal, ALongColourLineCodesByItsLinesInAFractionOfASecondOfCpu) {
  // A colour line of 65536 pixels, across or down, in blocks of 256 (the
  // largest), by Zonal2 with every transform, coded and decoded in a child
  // process of one thread. Padded by replication, each block's rows (or
  // columns) are the line's piece, so each block is coded from that piece
  // alone: 768 transforms of 256 samples. Before, the band was padded to
  // 256 x 65536 doubles and every block transformed in 2-D (some 230 MB and
  // 1.5 s of CPU; some 20 s more by dense matrix products for Walsh and
  // Hadamard). The line comes back within the quantiser's rounding.
#if defined(QELT_ADDRESS_SANITIZER)
  GTEST_SKIP() << "CPU time and memory are not the coder's own under AddressSanitizer";
#endif
  const std::pair<BlockTransform, const char*> transforms[] = {
      {BlockTransform::FFT, "FFT"}, {BlockTransform::DCT, "DCT"}, {BlockTransform::Walsh, "Walsh"},
      {BlockTransform::Hadamard, "Hadamard"}};
  for (const auto& [transform, title] : transforms)
    for (const bool row : {true, false}) {
      const BlockTransform t = transform;  // a lambda takes no structured binding under clang 14
      const std::string name = std::string(title) + " 256";
      SCOPED_TRACE(name + (row ? " of one row" : " of one column"));
      const Codec zonal2{name.c_str(),
                         [t](const Image& im) {
                           return zonalCompress(im, 256, t, ZoneShape::Triangle, 2, true, IF_ZON2);
                         },
                         [](std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON2); }};
      const Image im = lineImage(65536, row, 3, false);
      const LineCoding r = codeInChild(zonal2, im, 20);
      ASSERT_TRUE(r.decoded) << r.why;
      // Some 0.4-0.6 s here; 13-22 s by the dense products, 1-1.5 s by 2-D
      // blocks of the padded band (whose peak of some 240 MB the bound
      // below catches): a bound a slow or busy machine keeps to.
      EXPECT_LT(r.seconds, 3) << "s of CPU";
      EXPECT_LT(r.peakKiB, 100 * 1024) << "KiB";
      EXPECT_LE(r.maxDifference, 2);
      std::printf("Zonal2 %-14s %5d x %-5d %7.2f s CPU %6ld KiB peak %7llu bytes %6.2f dB, at most %g off\n",
                  name.c_str(), im.cols(), im.rows(), r.seconds, r.peakKiB,
                  static_cast<unsigned long long>(r.bytes), r.psnr, r.maxDifference);
    }
}

namespace {

// The level-`levels` approximation of a line by the periodic Daubechies-4
// analysis, from the filter's closed form: a(i) = sum_k h(k) x((2i + k) mod n).
std::vector<double> daub4Approximation(std::vector<double> x, int levels) {
  const double s3 = std::sqrt(3.0), d = 4 * std::sqrt(2.0);
  const double h[4] = {(1 + s3) / d, (3 + s3) / d, (3 - s3) / d, (1 - s3) / d};
  for (int l = 0; l < levels; ++l) {
    const size_t n = x.size();
    std::vector<double> a(n / 2, 0.0);
    for (size_t i = 0; i < n / 2; ++i)
      for (size_t k = 0; k < 4; ++k) a[i] += h[k] * x[(2 * i + k) % n];
    x = a;
  }
  return x;
}

// A rows x cols image of `type`, each line a wave with a little texture,
// unlike its neighbours and its bands, over a range of the type's own
// (BYTE 13..242, SHORT -2700..2700, FLOAT -1.3..2.3).
Image thinImage(int rows, int cols, int bands, int32_t type) {
  Image im;
  EXPECT_TRUE(Image::make(im, bands, rows, cols, type));
  for (int b = 0; b < bands; ++b) {
    cv::Mat d(rows, cols, CV_64F);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const double t = 0.5 + 0.35 * std::sin((r * 3 + c) / (4.0 + b) + r) + 0.05 * ((r * 5 + c * 3 + b) % 7) / 6.0;
        d.at<double>(r, c) = type == BYTE ? std::round(t * 255) : type == SHORT ? std::round(-3000 + t * 6000)
                                                                                : -1.5 + 4 * t;
      }
    d.convertTo(im.bands[b], im.bands[b].depth());
  }
  if (bands == 3) im.colorFormat = CF_RGB;
  return im;
}

Image transposed(const Image& im) {
  Image t;
  EXPECT_TRUE(Image::make(t, im.nbands(), im.cols(), im.rows(), im.dataType));
  for (int b = 0; b < im.nbands(); ++b) t.bands[b] = im.bands[b].t();
  t.colorFormat = im.colorFormat;
  return t;
}

uint32_t u32At(std::span<const uint8_t> p, size_t at) {
  return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}

}  // namespace

TEST(Xvq, ThinImagesAreCodedAlongTheirLines) {
  // An image under 8 pixels across is wavelet-coded along its lines (its
  // rows, or its columns when taller than wide), each padded by its last
  // sample to C, a power of two of at least 32: three levels of the 1-D
  // wavelet, each line's lowest band (C/8) sent as scalars. Kept unquantised,
  // the scalars are the independent formula's approximations of the padded
  // lines. Each case's vectors (runs of 4, 4 and 16) number at most the 256
  // codes, so each is its own code, rounded to eighths (1/16 at most per
  // coefficient): the transform being orthonormal, a line's error (all its
  // bands, on the working scale) is at most sqrt(bands (details / 256 +
  // scalars q^2)) with q the scalars' error (4 quantised with step 8), and
  // the type's rounding of the result. A column codes as the row it turns
  // into: the same payload, the decoded image turned.
  struct Case {
    int rows, cols, bands;
    int32_t type;
    int xform;
    bool keepDC;
  };
  const Case cases[] = {
      {1, 1, 1, BYTE, 3, true},     {1, 1, 3, FLOAT, 4, false},   {1, 2, 1, BYTE, 3, false},
      {1, 31, 1, SHORT, 3, true},   {1, 33, 1, FLOAT, 3, false},  {7, 100, 1, BYTE, 3, true},
      {7, 100, 1, SHORT, 3, false}, {100, 7, 1, FLOAT, 3, true},  {100, 7, 3, BYTE, 4, false},
      {3, 1000, 1, SHORT, 3, true}, {3, 1000, 1, BYTE, 3, false}, {1, 300, 3, BYTE, 4, true},
      {300, 1, 3, SHORT, 4, false}, {5, 5, 1, BYTE, 3, true},     {2, 77, 3, FLOAT, 3, true},
      {77, 2, 3, BYTE, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + " of " + std::to_string(c.bands) +
                 " type " + std::to_string(c.type) + " xform " + std::to_string(c.xform) +
                 (c.keepDC ? " keeping DC" : ""));
    const Image im = thinImage(c.rows, c.cols, c.bands, c.type);
    const bool turned = c.rows > c.cols;
    const int lines = std::min(c.rows, c.cols), length = std::max(c.rows, c.cols);
    int C = 32;
    while (C < length) C *= 2;
    ASSERT_LE(lines * (C / 16) * c.bands, 256) << "a case whose vectors outnumber the codes";
    const Bytes file = xvqCompress(im, c.xform, 1, c.keepDC);
    std::span<const uint8_t> payload;
    const std::optional<CodecHeader> h = unpackCodecFile(file, IF_XVQ, payload);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->params.size(), size_t(4 + 2 * c.bands));
    EXPECT_EQ(h->params[3], 2);
    // Sample i of line j of band b on the working scale, the line padded.
    const auto working = [&](const Image& from, int b, int j, int i) {
      i = std::min(i, length - 1);
      const cv::Mat& m = from.bands[b];
      const int r = turned ? i : j, col = turned ? j : i;
      const double v = c.type == BYTE    ? m.at<uint8_t>(r, col)
                       : c.type == SHORT ? m.at<int16_t>(r, col)
                                         : m.at<float>(r, col);
      const double lo = h->params[4 + 2 * b], hi = h->params[5 + 2 * b];
      return (v - lo) * 255 / (hi - lo);
    };
    ASSERT_EQ(u32At(payload, 48), uint32_t(lines * (C / 8) * c.bands));
    if (c.keepDC && c.xform == 3)
      for (int b = 0; b < c.bands; ++b)
        for (int j = 0; j < lines; ++j) {
          std::vector<double> line(static_cast<size_t>(C));
          for (int i = 0; i < C; ++i) line[size_t(i)] = working(im, b, j, i);
          const std::vector<double> a = daub4Approximation(line, 3);
          for (int i = 0; i < C / 8; ++i) {
            float f = 0;
            std::memcpy(&f, payload.data() + 52 + 4 * (size_t(b * lines + j) * (C / 8) + i), 4);
            EXPECT_NEAR(f, a[size_t(i)], 1e-3) << "band " << b << " line " << j << " scalar " << i;
          }
        }
    const std::optional<Image> out = xvqDecompress(file);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->rows(), c.rows);
    ASSERT_EQ(out->cols(), c.cols);
    ASSERT_EQ(out->nbands(), c.bands);
    ASSERT_EQ(out->dataType, c.type);
    const double details = C - C / 8, scalars = C / 8, q = c.keepDC ? 1e-3 : 4;
    for (int j = 0; j < lines; ++j) {
      double squares = 0, rounding = 0;
      for (int b = 0; b < c.bands; ++b) {
        const double step = c.type == FLOAT ? 1e-4 : 0.5 * 255 / (h->params[5 + 2 * b] - h->params[4 + 2 * b]);
        rounding += step * step * length;
        for (int i = 0; i < length; ++i) {
          const double e = working(*out, b, j, i) - working(im, b, j, i);
          squares += e * e;
        }
      }
      const double bound = std::sqrt(c.bands * (details / 256 + scalars * q * q)) + std::sqrt(rounding);
      EXPECT_LE(std::sqrt(squares), bound) << "line " << j;
    }
    if (c.xform == 3 && c.rows != c.cols) {
      const Bytes other = xvqCompress(transposed(im), c.xform, 1, c.keepDC);
      std::span<const uint8_t> otherPayload;
      ASSERT_TRUE(unpackCodecFile(other, IF_XVQ, otherPayload));
      EXPECT_TRUE(std::equal(payload.begin(), payload.end(), otherPayload.begin(), otherPayload.end()));
      const std::optional<Image> back = xvqDecompress(other);
      ASSERT_TRUE(back);
      EXPECT_EQ(qelt::test::maxDifference(transposed(*back), *out), 0);
    }
  }
}

TEST(Xvq, ThinImagesCostWhatTheirPixelsCost) {
  // A long grey row and a long colour column, wavelet-coded and decoded in a
  // child process, take at most 4 times the CPU of a square photograph of
  // as many pixels (on 16 padded rows they took 9 times that, one thread).
#if defined(QELT_ADDRESS_SANITIZER)
  GTEST_SKIP() << "CPU is measured outside the sanitizer build";
#else
  const std::optional<Image> camera = photo("camera.pgm"), astronaut = photo("astronaut.ppm");
  ASSERT_TRUE(camera && astronaut);
  Image colour;
  ASSERT_TRUE(Image::make(colour, 3, 256, 256, BYTE));
  colour.colorFormat = CF_RGB;
  for (int b = 0; b < 3; ++b) cv::resize(astronaut->bands[b], colour.bands[b], cv::Size(256, 256), 0, 0, cv::INTER_AREA);
  struct Case {
    const char* name;
    Image line, square;
    int xform;
  };
  const Case cases[] = {{"grey row of 262144", lineImage(262144, true, 1, false), *camera, 3},
                        {"colour column of 65536", lineImage(65536, false, 3, false), colour, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(uint64_t(c.line.rows()) * c.line.cols(), uint64_t(c.square.rows()) * c.square.cols());
    const int xform = c.xform;
    const Codec codec{c.name, [xform](const Image& im) { return xvqCompress(im, xform, 1, false); }, xvqDecompress};
    const LineCoding square = codeInChild(codec, c.square, kLineCpuLimit);
    const LineCoding line = codeInChild(codec, c.line, kLineCpuLimit);
    ASSERT_TRUE(square.decoded) << square.why;
    ASSERT_TRUE(line.decoded) << line.why;
    EXPECT_LE(line.seconds, 4 * square.seconds + 0.2) << "s CPU, against " << square.seconds << " s";
    EXPECT_GE(line.psnr, 40);
    std::printf("%-24s %7.2f s CPU %6ld KiB peak %7llu bytes %6.2f dB; the square %7.2f s CPU %6ld KiB peak\n",
                c.name, line.seconds, line.peakKiB, static_cast<unsigned long long>(line.bytes), line.psnr,
                square.seconds, square.peakKiB);
  }
#endif
}

TEST(Xvq, ThinImagesWeighTheMemoryTheirCodingTakes) {
  // The wavelet coding of a long row and of a long column weighs at most 32
  // bytes a coefficient of its lines, padded to a power of two (on 16
  // padded rows it weighed 128 and more), and holds
  // to it: in a child process, under a memory limit of the bytes it says it
  // needs less one it is refused, under the bytes themselves it is coded,
  // its peak within them and what the allocator keeps. Its file's decoding
  // likewise.
#if defined(QELT_ADDRESS_SANITIZER)
  GTEST_SKIP() << "memory is measured outside the sanitizer build";
#else
  struct Case {
    int rows, cols, bands;
    int32_t type;
    int xform;
  };
  const Case cases[] = {
      {1, 262144, 1, BYTE, 3}, {65536, 1, 3, FLOAT, 4}, {3, 100000, 1, SHORT, 3}, {1, 1 << 20, 1, BYTE, 3}};
  // What the allocator and the libraries keep besides (a 512 x 512 square
  // peaks 5 MB over its weigh, a row of 262144 13 MB).
  constexpr uint64_t kBesides = uint64_t(16) << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + " of " + std::to_string(c.bands));
    const auto coded = [&](uint64_t limit) {
      return qelt::test::inChild([&] {
        cv::setNumThreads(1);
        io::setMaxImageBytes(limit);
        const Image im = thinImage(c.rows, c.cols, c.bands, c.type);
        const long before = qelt::test::peakKiB();
        try {
          xvqCompress(im, c.xform, 1, false);
        } catch (const BadInput& e) {
          return std::string("refused ") + e.what();
        }
        return "coded " + std::to_string(qelt::test::peakKiB() - before);
      });
    };
    const std::string first = coded(1), at = "refused XVQ coding needs ";
    ASSERT_EQ(first.rfind(at, 0), 0u) << first;
    const uint64_t needs = std::stoull(first.substr(at.size()));
    uint64_t line = 32;
    while (line < uint64_t(std::max(c.rows, c.cols))) line *= 2;
    const uint64_t coefficients = line * uint64_t(std::min(c.rows, c.cols)) * c.bands;
    EXPECT_LE(needs, 32 * coefficients) << "bytes for " << coefficients << " coefficients";
    EXPECT_EQ(coded(needs - 1).rfind(at + std::to_string(needs) + " ", 0), 0u);
    const std::string text = coded(needs);
    ASSERT_EQ(text.rfind("coded ", 0), 0u) << text;
    EXPECT_LE(std::stoull(text.substr(6)) * 1024, needs + kBesides) << "bytes of peak";
    // The file decodes alike: its decoder weighs at most 32 bytes a
    // coefficient, and holds to it (decoded in a child process of its own).
    const Bytes file = xvqCompress(thinImage(c.rows, c.cols, c.bands, c.type), c.xform, 1, false);
    std::span<const uint8_t> payload;
    const std::optional<CodecHeader> h = unpackCodecFile(file, IF_XVQ, payload);
    ASSERT_TRUE(h);
    const uint64_t decoding = xvqDecodingMemory(*h, payload.size());
    EXPECT_LE(decoding, 32 * coefficients) << "bytes to decode " << coefficients << " coefficients";
    const auto decoded = [&](uint64_t limit) {
      return qelt::test::inChild([&] {
        cv::setNumThreads(1);
        io::setMaxImageBytes(limit);
        const long before = qelt::test::peakKiB();
        try {
          if (!xvqDecompress(file)) return std::string("not decoded");
        } catch (const BadInput& e) {
          return std::string("refused ") + e.what();
        }
        return "decoded " + std::to_string(qelt::test::peakKiB() - before);
      });
    };
    EXPECT_EQ(decoded(decoding - 1).rfind("decoded ", 0), std::string::npos);
    const std::string back = decoded(decoding);
    ASSERT_EQ(back.rfind("decoded ", 0), 0u) << back;
    EXPECT_LE(std::stoull(back.substr(8)) * 1024, decoding + kBesides) << "bytes of peak";
    std::printf("XVQ of %d x %d of %d: coding weighs %llu bytes, peak %s KiB; decoding %llu bytes, peak %s KiB\n",
                c.cols, c.rows, c.bands, static_cast<unsigned long long>(needs), text.substr(6).c_str(),
                static_cast<unsigned long long>(decoding), back.substr(8).c_str());
  }
#endif
}

TEST(Xvq, FilesOfEarlierLayoutsDecodeAsTheyDid) {
  // Files written before images under 8 pixels across were coded as lines:
  // a row of 40 on 16 padded rows (sides of its own, 32 codes), a colour
  // image of 50 x 3 on sides of its own (PCT, keeping DC, 32 codes), a
  // 12 x 10 image on a square of 16 (128 codes). Each decodes to the image
  // it decoded to when it was written, kept beside it.
  struct Case {
    const char* file;
    const char* decoded;
    std::vector<double> layout;  // the header's parameters before the band scales
  };
  const Case cases[] = {
      {"xvq_row_of_40_on_16_rows.xvq", "xvq_row_of_40_on_16_rows.pgm", {3, 7, 0, 1}},
      {"xvq_colour_50_x_3_on_own_sides.xvq", "xvq_colour_50_x_3_on_own_sides.ppm", {4, 8, 1, 1}},
      {"xvq_12_x_10_on_a_square.xvq", "xvq_12_x_10_on_a_square.pgm", {3, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::string(QELT_IMAGES_DIR) + "/" + c.file, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty());
    std::span<const uint8_t> payload;
    const std::optional<CodecHeader> h = unpackCodecFile(file, IF_XVQ, payload);
    ASSERT_TRUE(h);
    EXPECT_EQ(std::vector<double>(h->params.begin(), h->params.begin() + long(c.layout.size())), c.layout);
    const std::optional<Image> out = xvqDecompress(file), expected = photo(c.decoded);
    ASSERT_TRUE(out && expected);
    ASSERT_EQ(out->rows(), expected->rows());
    ASSERT_EQ(out->cols(), expected->cols());
    ASSERT_EQ(out->nbands(), expected->nbands());
    EXPECT_EQ(qelt::test::maxDifference(*out, *expected), 0);
  }
}

// ---- transform coding ----------------------------------------------------------------

TEST(TransformCoding, FineStepsAreNearlyLossless) {
  auto im = photo("astronaut.ppm");
  if (!im) FAIL() << "a sample photograph cannot be read";
  for (int space : {0, 1, 2})
    for (auto [kind, wavelet] : {std::pair{1, 0}, {2, 1}, {2, 2}})
      for (int block : {8, 32}) {
        TransformCodingParams p;
        p.colorSpace = space;
        p.kind = kind;
        p.wavelet = wavelet;
        p.blockSize = block;
        p.useTable = false;  // step 1
        auto out = transformDecompress(transformCompress(*im, p));
        ASSERT_TRUE(out);
        EXPECT_GT(psnr(*im, *out), 45) << space << " " << kind << wavelet << " " << block;
      }
}

TEST(TransformCoding, SubbandTableText) {
  std::string good;
  for (int i = 0; i < 30; ++i) good += std::to_string(16 + i) + " ";
  auto t = parseSubbandTable(good);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[29], 45);
  EXPECT_FALSE(parseSubbandTable(good + "3 "));
  EXPECT_FALSE(parseSubbandTable(good.substr(3)));
  EXPECT_FALSE(parseSubbandTable("0 " + good.substr(3)));
}

TEST(TransformCoding, AColourColumnInLargeTilesPeaksWithinTheMemoryLimit) {
  // A colour image of one column in tiles of 512 codes 512 coefficients a
  // pixel. Coded and decoded in a child process, the kinds and codings of
  // the most padding peak at most 100 MB past the memory limit for images:
  // a column of 65536 pixels, and one just under the length the coder
  // weighs as the most it takes (from the bytes its refusal of a longer one
  // names), which it codes or refuses on the way with the reason.
#if defined(QELT_ADDRESS_SANITIZER)
  GTEST_SKIP() << "peak memory is not the coder's own under AddressSanitizer";
#endif
  const auto column = [](int n) {
    Image im;
    EXPECT_TRUE(Image::make(im, 3, n, 1, BYTE));
    for (int b = 0; b < 3; ++b)
      for (int i = 0; i < n; ++i) im.bands[b].at<uint8_t>(i, 0) = uint8_t(128 + 90 * std::sin(i / (60.0 + 20 * b)));
    im.colorFormat = CF_RGB;
    return im;
  };
  const uint64_t limit = io::maxImageBytes();
  struct Case {
    int kind, wavelet, coding;
    bool keepDC, justUnder;
  };
  const Case cases[] = {{2, 2, 1, false, false}, {1, 1, 1, false, true}, {2, 1, 2, true, true}};
  for (const Case& c : cases) {
    TransformCodingParams p;
    p.colorSpace = 1;
    p.kind = c.kind;
    p.wavelet = c.wavelet;
    p.blockSize = 512;
    p.useTable = false;
    p.coding = c.coding;
    p.keepDC = c.keepDC;
    int n = 65536;
    if (c.justUnder) {
      const int longer = 1 << 20;
      std::string why;
      try {
        transformCompress(column(longer), p);
      } catch (const BadInput& e) {
        why = e.what();
      }
      const std::string at = "transform coding needs ";
      ASSERT_EQ(why.rfind(at, 0), 0u) << why;
      const double perPixel = std::stod(why.substr(at.size())) / longer;
      n = int(double(limit) / perPixel) / 512 * 512 - 512;
    }
    SCOPED_TRACE("kind " + std::to_string(c.kind) + "/" + std::to_string(c.wavelet) + " coding " +
                 std::to_string(c.coding) + " of a column of " + std::to_string(n));
    const LineCoding r = codeInChild(
        {"transform", [&](const Image& im) { return transformCompress(im, p); }, transformDecompress}, column(n), 120);
    if (!r.decoded) {
      EXPECT_NE(r.why.find("more than the memory limit for images allows"), std::string::npos) << r.why;
    } else {
      EXPECT_GT(r.psnr, 40);
    }
    EXPECT_LE(uint64_t(r.peakKiB) * 1024, limit + (uint64_t(100) << 20)) << r.peakKiB << " KiB";
    std::printf("transform kind %d/%d coding %d of 1 x %d x 3: %.1f s CPU, %ld KiB peak%s\n", c.kind, c.wavelet,
                c.coding, n, r.seconds, r.peakKiB, r.decoded ? "" : (", refused: " + r.why).c_str());
  }
}

// ---- the JPEG tables in transform coding -----------------------------------------------

namespace {

using qelt::test::quantisationBound;
using qelt::test::tileStepsFor;

// The orthonormal DCT of side n from its formula, row k the k-th basis
// function.
cv::Mat dctMatrix(int n) {
  cv::Mat m(n, n, CV_64F);
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i)
      m.at<double>(k, i) = std::sqrt((k == 0 ? 1.0 : 2.0) / n) * std::cos(M_PI * (2 * i + 1) * k / (2.0 * n));
  return m;
}

// One level of the orthonormal Haar transform of m samples: the sums of
// pairs first, their differences after.
cv::Mat haarLevel(int m) {
  cv::Mat h = cv::Mat::zeros(m, m, CV_64F);
  const double s = 1 / std::sqrt(2.0);
  for (int i = 0; i < m / 2; ++i) {
    h.at<double>(i, 2 * i) = h.at<double>(i, 2 * i + 1) = s;
    h.at<double>(m / 2 + i, 2 * i) = s;
    h.at<double>(m / 2 + i, 2 * i + 1) = -s;
  }
  return h;
}

// What quantising a band on the working scale (0..255, CV_64F) with `steps`
// on tiles of B gives, worked out in double by matrix products: the band
// padded by repeating its last row and column, each tile transformed (the
// DCT, or three levels of Haar, each on the rows and columns of the
// previous level's lowest quarter), every coefficient rounded to its step,
// transformed back and clipped to 0..255. `ties` counts coefficients within
// 1e-6 of half a step, which another order of sums may round the other way.
cv::Mat quantisedReconstruction(const cv::Mat& work, int B, bool dct, const std::vector<double>& steps, int& ties) {
  cv::Mat padded;
  cv::copyMakeBorder(work, padded, 0, (B - work.rows % B) % B, 0, (B - work.cols % B) % B, cv::BORDER_REPLICATE);
  const cv::Mat D = dctMatrix(B);
  for (int y = 0; y < padded.rows; y += B)
    for (int x = 0; x < padded.cols; x += B) {
      cv::Mat t = padded(cv::Rect(x, y, B, B));
      cv::Mat c = dct ? cv::Mat(D * t * D.t()) : t.clone();
      if (!dct)
        for (int l = 0; l < 3; ++l) {
          const int m = B >> l;
          const cv::Mat H = haarLevel(m);
          cv::Mat part = c(cv::Rect(0, 0, m, m));
          cv::Mat(H * part * H.t()).copyTo(part);
        }
      for (int u = 0; u < B; ++u)
        for (int v = 0; v < B; ++v) {
          const double step = steps[size_t(u) * B + v], q = c.at<double>(u, v) / step;
          ties += std::abs(std::abs(q - std::trunc(q)) - 0.5) < 1e-6;
          c.at<double>(u, v) = double(std::llround(q)) * step;
        }
      if (dct) {
        c = D.t() * c * D;
      } else {
        for (int l = 2; l >= 0; --l) {
          const int m = B >> l;
          const cv::Mat H = haarLevel(m);
          cv::Mat part = c(cv::Rect(0, 0, m, m));
          cv::Mat(H.t() * part * H).copyTo(part);
        }
      }
      cv::Mat(cv::min(cv::max(c, 0.0), 255.0)).copyTo(t);
    }
  return padded(cv::Rect(0, 0, work.cols, work.rows)).clone();
}

// A grey BYTE fixture of rows x cols: a blurred noise with an edge, whose
// coefficients spread over every sub-image.
cv::Mat textured(int rows, int cols, int seed) {
  cv::Mat m(rows, cols, CV_8U);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
  if (rows > 2 && cols > 2) cv::GaussianBlur(m, m, cv::Size(3, 3), 0.8);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (c * 3 > cols * 2) m.at<uint8_t>(r, c) = cv::saturate_cast<uint8_t>(m.at<uint8_t>(r, c) / 2 + 120);
  return m;
}

// A band on the working scale as the coder makes it of a FLOAT band: its
// range mapped onto 0..255 in double, then held in float.
cv::Mat workingScale(const cv::Mat& band) {
  double lo = 0, hi = 0;
  cv::minMaxLoc(band, &lo, &hi);
  cv::Mat d, f;
  band.convertTo(d, CV_64F);
  d = (d - lo) / (hi - lo) * 255.0;
  d.convertTo(f, CV_32F);
  f.convertTo(d, CV_64F);
  return d;
}

TransformCodingParams jpegCoding(int kind, int wavelet, int B, bool keepDC = false) {
  TransformCodingParams p;
  p.kind = kind;
  p.wavelet = wavelet;
  p.blockSize = B;
  p.useTable = true;
  p.jpegTable = true;
  p.keepDC = keepDC;
  return p;  // the grid stays all zeros: the JPEG tables alone may quantise
}

}  // namespace

TEST(TransformCoding, JpegTablesQuantiseAsTheTableStretchedOverTheTile) {
  // Quantised with the JPEG luminance table, a grey image decodes to what
  // the same steps give worked out apart: on 8 x 8 DCT blocks the table
  // itself, on 16 x 16 each entry over 2 x 2 coefficients of its frequency,
  // on Haar tiles a step per sub-image, the mean of the entries of its
  // frequencies. Sides that are not multiples of a tile, one row and one
  // column among them.
  const struct {
    int rows, cols, B, kind;
  } cases[] = {{16, 24, 8, 1}, {13, 21, 8, 1}, {32, 48, 16, 1}, {1, 40, 8, 1}, {37, 1, 16, 1},
               {24, 16, 8, 2}, {40, 72, 32, 2}, {19, 33, 16, 2}, {1, 64, 32, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + " in tiles of " +
                 std::to_string(c.B) + (c.kind == 1 ? " DCT" : " Haar"));
    // FLOAT samples: on the working scale no coefficient lies on half a
    // step, as sums of whole numbers do.
    cv::Mat band;
    textured(c.rows, c.cols, c.rows * 100 + c.cols).convertTo(band, CV_32F, 1.7, -31.25);
    for (int r = 0; r < c.rows; ++r)
      for (int k = 0; k < c.cols; ++k) band.at<float>(r, k) += float(std::sin(r * 1.3 + k * 0.7));
    const cv::Mat work = workingScale(band);
    int ties = 0;
    const cv::Mat expected = quantisedReconstruction(
        work, c.B, c.kind == 1, tileStepsFor(c.B, c.kind == 1, qelt::test::kTableK1, nullptr), ties);
    ASSERT_EQ(ties, 0) << "a coefficient of the fixture lies on half a step";
    const Bytes file = transformCompress(fromMat(band), jpegCoding(c.kind, 1, c.B));
    const std::optional<Image> back = transformDecompress(file);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->dataType, FLOAT);
    double lo = 0, hi = 0;
    cv::minMaxLoc(band, &lo, &hi);
    cv::Mat decoded;
    back->bands[0].convertTo(decoded, CV_64F, 255 / (hi - lo), -lo * 255 / (hi - lo));
    EXPECT_LE(qelt::test::maxDifference(decoded, expected), 0.01);
    // Not the image itself: the steps are coarse.
    EXPECT_GT(qelt::test::maxDifference(decoded, work), 4.0);
  }
}

TEST(TransformCoding, JpegTablesKeepEveryKindAndTileWithinTheirSteps) {
  // Every kind and tile side with the JPEG tables decodes within what the
  // steps allow (half a step a coefficient, an orthonormal transform, the
  // inverse colour transform's stretch, half a level of rounding), on
  // shapes that photographs never have, of grey, colour and deeper data;
  // the lowest sub-image kept unquantised or not.
  const cv::Matx33d ycc(0.299, 0.587, 0.114, -0.168736, -0.331264, 0.5, 0.5, -0.418688, -0.081312);
  cv::Mat w;
  cv::SVD::compute(cv::Mat(cv::Matx33d(ycc.inv())), w);
  const double yccStretch = w.at<double>(0);
  const struct {
    int rows, cols, bands, space;
    int32_t type;
  } shapes[] = {{1, 1, 1, 0, BYTE},   {1, 77, 1, 0, BYTE},    {203, 1, 1, 0, BYTE}, {29, 37, 1, 0, BYTE},
                {21, 35, 3, 0, BYTE}, {21, 35, 3, 2, BYTE},   {40, 24, 3, 1, BYTE}, {1, 45, 3, 2, BYTE},
                {19, 23, 1, 0, SHORT}, {17, 9, 1, 0, FLOAT}};
  for (const auto& s : shapes)
    for (const auto& [kind, wavelet] : {std::pair{1, 1}, {2, 1}, {2, 2}})
      for (const int B : {8, 16, 64, 512})
        for (const bool keepDC : {false, true}) {
          SCOPED_TRACE(std::to_string(s.rows) + " x " + std::to_string(s.cols) + " x " + std::to_string(s.bands) +
                       " type " + std::to_string(s.type) + " space " + std::to_string(s.space) + " kind " +
                       std::to_string(kind) + "/" + std::to_string(wavelet) + " tiles " + std::to_string(B) +
                       (keepDC ? " keeping the lowest" : ""));
          Image im;
          ASSERT_TRUE(Image::make(im, s.bands, s.rows, s.cols, s.type));
          for (int b = 0; b < s.bands; ++b) {
            cv::Mat d;
            textured(s.rows, s.cols, 7 * b + B).convertTo(d, CV_64F, s.type == BYTE ? 1 : 37.5, s.type == FLOAT ? -2000 : 0);
            d.convertTo(im.bands[b], im.bands[b].depth());
          }
          TransformCodingParams p = jpegCoding(kind, wavelet, B, keepDC);
          p.colorSpace = s.space;
          const std::optional<Image> back = transformDecompress(transformCompress(im, p));
          ASSERT_TRUE(back);
          ASSERT_EQ(back->dataType, s.type);
          // The steps on the working scale 0..255: luminance for every band
          // of RGB, chrominance for the second and third components.
          std::vector<std::vector<double>> steps;
          for (int b = 0; b < s.bands; ++b)
            steps.push_back(tileStepsFor(B, kind == 1,
                                         b > 0 && s.space != 0 ? qelt::test::kTableK2 : qelt::test::kTableK1, nullptr));
          const double bound = quantisationBound(s.rows, s.cols, B, steps, keepDC, s.space == 2 ? yccStretch : 1);
          double lo = 0, hi = 255, sum = 0;
          if (s.type != BYTE) cv::minMaxLoc(im.bands[0], &lo, &hi);
          for (int b = 0; b < s.bands; ++b) {
            cv::Mat x, y;
            im.bands[b].convertTo(x, CV_64F, 255 / (hi - lo), -lo * 255 / (hi - lo));
            back->bands[b].convertTo(y, CV_64F, 255 / (hi - lo), -lo * 255 / (hi - lo));
            sum += cv::norm(x, y, cv::NORM_L2SQR);
          }
          EXPECT_LE(std::sqrt(sum), bound);
        }
}

// ---- every coder --------------------------------------------------------------------

TEST(LossyCoders, RateAndQualityTable) {
  std::printf("\n%-12s %-14s %10s %9s %8s\n", "method", "image", "bytes", "ratio", "PSNR dB");
  // The lossy tab's DPC: reconstructed-value prediction, Lloyd-Max, 4 bits.
  std::vector<Codec> all = codecs();
  all.push_back({"DPC lossy", [](const Image& im) {
                   DpcParams p;
                   p.ratio = 0.9;
                   p.bitLength = 4;
                   p.clipping = 1;
                   p.origin = 3;
                   p.deviation = 10;
                   return dpcCompress(im, p);
                 },
                 dpcDecompress});
  for (const char* name : {"camera.pgm", "astronaut.ppm"}) {
    auto im = photo(name);
    if (!im) FAIL() << name << " cannot be read";
    for (const Codec& c : all) {
      const Bytes f = c.encode(*im);
      auto out = c.decode(f);
      ASSERT_TRUE(out) << c.name;
      ASSERT_EQ(out->nbands(), im->nbands());
      const double q = psnr(*im, *out);
      std::printf("%-12s %-14s %10zu %9.2f %8.2f\n", c.name, name, f.size(),
                  double(rawSize(*im)) / f.size(), q);
      EXPECT_LT(f.size(), rawSize(*im)) << c.name << " " << name;
      EXPECT_GT(q, 22) << c.name << " " << name;
    }
  }
}

TEST(LossyCoders, OtherDataTypesKeepTheirTypeAndRange) {
  // A FLOAT ramp from -1000 to 1000 comes back as FLOAT in that range. VQ
  // gets 48 x 48 (144 blocks of 4 x 4 to train its 128 code vectors on).
  auto ramp = [](int n) {
    Image f;
    Image::make(f, 1, n, n, FLOAT);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) f.bands[0].at<float>(r, c) = -1000.0f + 2000.0f * (r * n + c) / (n * n - 1.0f);
    return f;
  };
  const Image f = ramp(32), f48 = ramp(48);
  for (const Codec& c : codecs()) {
    if (std::string(c.name).rfind("JPEG", 0) == 0) continue;  // 8-bit samples only
    auto out = c.decode(c.encode(std::string(c.name) == "VQ" ? f48 : f));
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->dataType, FLOAT) << c.name;
    double lo, hi;
    cv::minMaxLoc(out->bands[0], &lo, &hi);
    EXPECT_NEAR(lo, -1000, 150) << c.name;
    EXPECT_NEAR(hi, 1000, 150) << c.name;
  }
  Image cx;
  Image::make(cx, 1, 8, 8, FLOAT, COMPLEX);
  for (const Codec& c : codecs()) EXPECT_THROW(c.encode(cx), BadInput) << c.name;
}

TEST(LossyCoders, BadFilesFailCleanly) {
  const Image im = fromMat([] {
    cv::Mat m(40, 56, CV_8UC3);
    cv::RNG(9).fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(7, 7), 2);
    return m;
  }());
  std::vector<Bytes> files;
  for (const Codec& c : codecs()) files.push_back(c.encode(im));
  const auto all = codecs();
  for (size_t i = 0; i < all.size(); ++i) {
    const Bytes& good = files[i];
    ASSERT_TRUE(all[i].decode(good)) << all[i].name;
    EXPECT_FALSE(all[i].decode({})) << all[i].name;
    for (size_t cut : {size_t(3), good.size() / 2, good.size() - 1})
      EXPECT_FALSE(all[i].decode(std::span(good).first(cut))) << all[i].name << " " << cut;
    // Another method's file.
    EXPECT_FALSE(all[i].decode(files[(i + 1) % files.size()])) << all[i].name;
    Bytes noise(good.size());
    cv::RNG(int(i)).fill(cv::Mat(1, int(noise.size()), CV_8U, noise.data()), cv::RNG::UNIFORM, 0, 256);
    EXPECT_FALSE(all[i].decode(noise)) << all[i].name;
  }
}

// ---- server methods --------------------------------------------------------------------

class LossyMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("qelt-lossy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    cv::Mat m(48, 64, CV_8U);
    cv::RNG(4).fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(5, 5), 2);
    image = putImage(fromMat(m));
  }
  void TearDown() override {
    server.Delete_Image(image);
    std::filesystem::remove_all(dir);
  }
  std::string path(const std::string& n) { return (dir / n).string(); }
  void write(const std::string& n, const std::string& text) { std::ofstream(path(n)) << text; }

  ImagingServer server;
  std::filesystem::path dir;
  int32_t image = 0;
};

TEST_F(LossyMethods, EncodersAnswerTheFileSizeAndDecodersKeepTheData) {
  const int32_t size = server.BTC_Compression(path("a"), image, 4);
  ASSERT_GT(size, 0);
  EXPECT_EQ(std::filesystem::file_size(path("a")), uintmax_t(size));
  const int32_t h = server.BTC_deCompression(path("a"));
  ASSERT_GT(h, 0);
  ASSERT_TRUE(getImage(h)->compressedData);
  EXPECT_EQ(getImage(h)->compressedData->size(), size_t(size));
  server.Delete_Image(h);
}

TEST_F(LossyMethods, FailureValues) {
  const std::string missing = path("missing");
  EXPECT_EQ(server.BTC_deCompression(missing), -1);
  EXPECT_EQ(server.MBTC_deCompression(missing), -1);
  EXPECT_EQ(server.PMBTC_deCompression(missing), -1);
  EXPECT_EQ(server.DynRLC_deCompression(missing), -1);
  EXPECT_EQ(server.Vq_deCompression(missing), -1);
  EXPECT_EQ(server.JPEG_deCompression(missing, 256, 1, 0, 0, 0), -1);
  EXPECT_EQ(server.Zonal1_deCompression(missing).number(), 0);
  EXPECT_EQ(server.Zonal2_deCompression(missing).number(), 0);
  EXPECT_EQ(server.Fractal_deCompression(missing).number(), 0);
  // Bad parameters and unknown images.
  EXPECT_EQ(server.BTC_Compression(path("b"), image, 1), -1);
  EXPECT_EQ(server.BTC_Compression(path("b"), 0, 8), -1);
  EXPECT_EQ(server.DynRLC_Compression(path("b"), image, -1), -1);
  EXPECT_EQ(server.Zonal1_Compression(path("b"), image, 12, 3, 1, 2), -1);  // Walsh needs 2^k
  EXPECT_EQ(server.Zonal1_Compression(path("b"), image, 16, 5, 1, 2), -1);
  EXPECT_EQ(server.Fractal_Compression(image, path("b"), 10, 3, 2, 0, 1, 'n', 'n', 5, 7), -1);
  EXPECT_EQ(server.JPEG_Compression(path("b"), image, 0, 0, 1, 0, 0, ""), -1);
  EXPECT_EQ(server.Transform_compression(image, path("b"), path("none"), 0, 1, 0, 8, 1, 0, 2, 0, 4, 0), 0);
  EXPECT_EQ(server.XVQ_Compression(image, 2, 2, path("b"), 2, 1, 0), -1);  // PCT of one band
  EXPECT_FALSE(std::filesystem::exists(path("b")));
  // A file that cannot be written.
  EXPECT_EQ(server.MBTC_Compression(path("no/such/folder"), image, 8), -1);
}

TEST_F(LossyMethods, JpegQuantFile) {
  std::string ones;
  for (int i = 0; i < 128; ++i) ones += "1 ";
  write("ones.txt", ones);
  write("short.txt", "16 11 10");
  // No file named: the standard tables.
  const int32_t standard = server.JPEG_Compression(path("s"), image, 75, 0, 0, 0, 0, "");
  const int32_t fine = server.JPEG_Compression(path("o"), image, 75, 0, 0, 0, 0, path("ones.txt"));
  ASSERT_GT(standard, 0);
  EXPECT_GT(fine, standard);
  // A named file that cannot give the tables fails with its reason; no file is written.
  const struct {
    std::string table, why;
  } refused[] = {
      {path("short.txt"), "not 128 whole numbers"},
      {path("absent.txt"), "no such file"},
      {dir.string(), "not a readable regular file"},
  };
  for (const auto& r : refused) {
    lastFailureReason().clear();
    EXPECT_EQ(server.JPEG_Compression(path("x"), image, 75, 0, 0, 0, 0, r.table), -1) << r.table;
    EXPECT_EQ(lastFailureReason(), "quantisation table file " + r.table + ": " + r.why);
    EXPECT_FALSE(std::filesystem::exists(path("x")));
  }
  // The file is a plain JPEG file.
  std::ifstream in(path("s"), std::ios::binary);
  EXPECT_EQ(in.get(), 0xFF);
  EXPECT_EQ(in.get(), 0xD8);
}

TEST_F(LossyMethods, VectorQuantisationCodebookModes) {
  const std::string book = path("book.cb");
  // Train and keep the codebook in its own file; the coded file refers to it.
  ASSERT_GT(server.Vq_Compression(image, path("v1"), 0, 0, 20, book, 32, 4, 4), 0);
  ASSERT_TRUE(std::filesystem::exists(book));
  const int32_t a = server.Vq_deCompression(path("v1"));
  ASSERT_GT(a, 0);
  // Read that codebook; carry it inside the coded file.
  ASSERT_GT(server.Vq_Compression(image, path("v2"), 1, 1, 20, book, 999, 9, 9), 0);
  const int32_t b = server.Vq_deCompression(path("v2"));
  ASSERT_GT(b, 0);
  EXPECT_EQ(cv::norm(getImage(a)->bands[0], getImage(b)->bands[0], cv::NORM_INF), 0);
  // Without the codebook file the first coded file cannot be read.
  std::filesystem::remove(book);
  EXPECT_EQ(server.Vq_deCompression(path("v1")), -1);
  EXPECT_GT(server.Vq_deCompression(path("v2")), 0);
  EXPECT_EQ(server.Vq_Compression(image, path("v3"), 1, 1, 20, book, 32, 4, 4), -1);
  // A named pipe in the codebook's place is refused, not waited on.
  ASSERT_EQ(::mkfifo(book.c_str(), 0600), 0);
  EXPECT_EQ(server.Vq_deCompression(path("v1")), -1);
  EXPECT_EQ(server.Vq_Compression(image, path("v3"), 1, 1, 20, book, 32, 4, 4), -1);
  std::filesystem::remove(book);
  EXPECT_EQ(server.Vq_Compression(image, path("v3"), 0, 0, 20, "", 32, 4, 4), -1);
  server.Delete_Image(a);
  server.Delete_Image(b);
}

TEST_F(LossyMethods, OneStepCodersAnswerTheImage) {
  std::string grid;
  for (int i = 0; i < 30; ++i) grid += "16 ";
  write("quattable.txt", grid);
  for (int data_type : {0, 1, 2, 3}) {
    const int32_t t = server.Transform_compression(image, path("t"), path("quattable.txt"), 0, 1, 0,
                                                   8, 1, 0, 2, data_type, 4, 0);
    ASSERT_GT(t, 0);
    EXPECT_EQ(getImage(t)->dataType, data_type == 1 ? FLOAT : data_type == 3 ? SHORT : BYTE);
    EXPECT_TRUE(std::filesystem::exists(path("t")));
    server.Delete_Image(t);
  }
  for (int xform : {1, 3}) {
    const int32_t x = server.XVQ_Compression(image, xform, 1, path("x"), 2, 1, 1);
    ASSERT_GT(x, 0);
    EXPECT_GT(psnr(*getImage(image), *getImage(x)), 25);
    server.Delete_Image(x);
  }
}

TEST_F(LossyMethods, TransformCodingWithTheJpegTablesDecodesAndAFailureSaysWhyAndWritesNothing) {
  // quant 1 with jpeg_table 1 reads no grid (none is named): the file it
  // writes reads back as the image it answers, on every kind and tile.
  for (const auto& [kind, basis, block] : {std::tuple{1, 0, 8}, {1, 0, 64}, {2, 1, 16}, {2, 2, 8}}) {
    SCOPED_TRACE(std::to_string(kind) + "/" + std::to_string(basis) + " in tiles of " + std::to_string(block));
    lastFailureReason().clear();
    const int32_t t = server.Transform_compression(image, path("j"), "", 0, kind, basis, block, 1, 1, 2, 0, 4, 0);
    ASSERT_GT(t, 0) << lastFailureReason();
    const int32_t again = server.Read_Image(path("j"));
    ASSERT_GT(again, 0) << lastFailureReason();
    EXPECT_EQ(qelt::test::maxDifference(t, again), 0);
    EXPECT_GT(psnr(*getImage(image), *getImage(t)), 25);
    server.Delete_Image(t);
    server.Delete_Image(again);
  }
  // A failure answers 0 with its reason and writes nothing: no file where
  // there was none, the old file as it was.
  std::string zero;
  for (int i = 0; i < 29; ++i) zero += "16 ";
  write("zero.txt", zero + "0 ");
  write("short.txt", "16 16 ");
  const std::string form = "not 30 numbers above 0 and at most 65535";
  const struct {
    std::string grid;
    int kind, basis, block, quant, jpeg;
    std::string why;
  } cases[] = {
      {path("absent.txt"), 1, 0, 8, 1, 0, "quantisation grid file " + path("absent.txt") + ": no such file"},
      {dir.string(), 1, 0, 8, 1, 0, "quantisation grid file " + dir.string() + ": not a readable regular file"},
      {path("short.txt"), 2, 1, 16, 1, 0, "quantisation grid file " + path("short.txt") + ": " + form},
      {path("zero.txt"), 1, 0, 8, 1, 0, "quantisation grid file " + path("zero.txt") + ": " + form},
      {"", 1, 0, 8, 1, 0,
       "quant 1 with jpeg_table 0 quantises with the grid of a file, and no quantisation grid file is named "
       "(quantFileName)"},
      {"", 1, 0, 12, 0, 0, "block size 12 is not a power of two from 8 to 512"},
      {"", 2, 3, 8, 1, 1, "wavelet 3 is not 1 (Haar) or 2 (Daubechies 4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (const bool old : {false, true}) {
      std::filesystem::remove(path("t"));
      if (old) write("t", "old");
      lastFailureReason().clear();
      EXPECT_EQ(server.Transform_compression(image, path("t"), c.grid, 0, c.kind, c.basis, c.block, c.quant, c.jpeg,
                                             2, 0, 4, 0),
                0);
      EXPECT_EQ(lastFailureReason(), c.why);
      if (old) EXPECT_EQ(qelt::test::fileText(path("t")), "old");
      else EXPECT_FALSE(std::filesystem::exists(path("t")));
    }
  }
}

TEST_F(LossyMethods, DecodersRefuseEmptyTruncatedAndForeignFiles) {
  ASSERT_GT(server.Huffman_Compression(path("foreign"), image), 0);
  struct Case {
    const char* name;
    std::function<int32_t(const std::string&)> encode;
    std::function<int32_t(const std::string&)> decode;
    int32_t fail;
  };
  const std::vector<Case> cases = {
      {"BTC", [&](const std::string& f) { return server.BTC_Compression(f, image, 4); },
       [&](const std::string& f) { return server.BTC_deCompression(f); }, -1},
      {"MBTC", [&](const std::string& f) { return server.MBTC_Compression(f, image, 4); },
       [&](const std::string& f) { return server.MBTC_deCompression(f); }, -1},
      {"PMBTC", [&](const std::string& f) { return server.PMBTC_Compression(f, image, 4); },
       [&](const std::string& f) { return server.PMBTC_deCompression(f); }, -1},
      {"JPEG", [&](const std::string& f) { return server.JPEG_Compression(f, image, 75, 0, 1, 0, 0, ""); },
       [&](const std::string& f) { return server.JPEG_deCompression(f, 256, 1, 0, 0, 0); }, -1},
      {"DynRLC", [&](const std::string& f) { return server.DynRLC_Compression(f, image, 10); },
       [&](const std::string& f) { return server.DynRLC_deCompression(f); }, -1},
      {"Zonal1", [&](const std::string& f) { return server.Zonal1_Compression(f, image, 8, 1, 3, 2); },
       [&](const std::string& f) { return int32_t(server.Zonal1_deCompression(f).number()); }, 0},
      {"Zonal2", [&](const std::string& f) { return server.Zonal2_Compression(f, image, 8, 4, 2, 2); },
       [&](const std::string& f) { return int32_t(server.Zonal2_deCompression(f).number()); }, 0},
      {"Fractal",
       [&](const std::string& f) { return server.Fractal_Compression(image, f, 10, 2, 4, 0, 1, 'y', 'y', 5, 7); },
       [&](const std::string& f) { return int32_t(server.Fractal_deCompression(f).number()); }, 0},
      {"VQ", [&](const std::string& f) { return server.Vq_Compression(image, f, 1, 0, 20, "", 16, 2, 2); },
       [&](const std::string& f) { return server.Vq_deCompression(f); }, -1},
  };
  for (const Case& c : cases) {
    const std::string good = path(std::string("good-") + c.name);
    ASSERT_GT(c.encode(good), 0) << c.name;
    const int32_t h = c.decode(good);
    ASSERT_GT(h, 0) << c.name;
    server.Delete_Image(h);
    auto bytes = readWholeFile(good);
    writeWholeFile(path("empty"), {});
    writeWholeFile(path("cut"), std::span(*bytes).first(bytes->size() / 2));
    for (const char* bad : {"empty", "cut", "foreign"}) EXPECT_EQ(c.decode(path(bad)), c.fail) << c.name << " " << bad;
  }
}
