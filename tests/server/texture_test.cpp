// Co-occurrence texture features and spectral features of an object.
#include <cmath>
#include <numeric>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/io/ImageIO.h"
#include "server/ops/features/features.h"

using namespace qelt;
namespace f = qelt::features;

namespace {

Image imageOf(const cv::Mat& m, int32_t type = BYTE) {
  Image im;
  im.dataType = type;
  im.bands = {m.clone()};
  return im;
}

f::Object whole(int rows, int cols) {
  return f::objectAt(imageOf(cv::Mat::ones(rows, cols, CV_8U)), 0, 0);
}

const int kSelectors[] = {f::TX_ENERGY, f::TX_INERTIA, f::TX_CORRELATION, f::TX_INVDIFF,
                          f::TX_ENTROPY};

TEST(Texture, ConstantImage) {
  // One co-occurrence cell holds everything in every direction.
  const Image flat = imageOf(cv::Mat(12, 12, CV_8U, cv::Scalar(77)));
  const double expect[] = {1, 0, 1, 1, 0};  // correlation of a constant: 1
  for (int d : {1, 2, 5}) {
    for (int i = 0; i < 5; ++i) {
      const auto t = f::textureFeature(flat, whole(12, 12), d, kSelectors[i]);
      EXPECT_DOUBLE_EQ(t[0], expect[i]) << "selector " << kSelectors[i] << " distance " << d;
      EXPECT_DOUBLE_EQ(t[1], 0.0) << "selector " << kSelectors[i] << " distance " << d;
    }
  }
}

TEST(Texture, CheckerboardAtDistanceOne) {
  // 8 x 8 one-pixel checkerboard of 0 and 255. Horizontal and vertical
  // neighbours always differ: (0,255) and (255,0) with 1/2 each. Diagonal
  // neighbours are equal: 49 pairs, 25 of one colour and 24 of the other.
  cv::Mat m(8, 8, CV_8U);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) m.at<uint8_t>(y, x) = (x + y) % 2 ? 255 : 0;
  const double p = 25.0 / 49, q = 24.0 / 49;
  const double diagEnergy = p * p + q * q, diagEntropy = -(p * std::log2(p) + q * std::log2(q));
  struct Case {
    int sel;
    double straight, diagonal;
  } cases[] = {
      {f::TX_ENERGY, 0.5, diagEnergy},
      {f::TX_INERTIA, 255.0 * 255.0, 0},
      {f::TX_CORRELATION, -1, 1},
      {f::TX_INVDIFF, 1.0 / 256, 1},
      {f::TX_ENTROPY, 1, diagEntropy},
  };
  for (const Case& k : cases) {
    const auto t = f::textureFeature(imageOf(m), whole(8, 8), 1, k.sel);
    EXPECT_NEAR(t[0], (k.straight + k.diagonal) / 2, 1e-12) << k.sel;
    EXPECT_NEAR(t[1], std::fabs(k.straight - k.diagonal), 1e-12) << k.sel;
  }
}

TEST(Texture, OnlyPairsInsideTheObjectCount) {
  // A flat object inside a busy surround: the surround must not leak in.
  cv::Mat grey(20, 20, CV_8U);
  cv::randu(grey, 0, 256);
  grey(cv::Rect(5, 5, 10, 10)).setTo(40);
  cv::Mat lab = cv::Mat::zeros(20, 20, CV_8U);
  lab(cv::Rect(5, 5, 10, 10)).setTo(1);
  const auto t = f::textureFeature(imageOf(grey), f::objectAt(imageOf(lab), 6, 6), 2,
                                   f::TX_ENERGY);
  EXPECT_DOUBLE_EQ(t[0], 1.0);
}

TEST(Texture, FloatDataScaledToLevels) {
  // A two-valued FLOAT checkerboard (0.1 and 0.2) behaves like 0 and 255.
  cv::Mat m(8, 8, CV_32F);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) m.at<float>(y, x) = (x + y) % 2 ? 0.2f : 0.1f;
  const auto t = f::textureFeature(imageOf(m, FLOAT), whole(8, 8), 1, f::TX_CORRELATION);
  EXPECT_NEAR(t[0], 0, 1e-12);
  EXPECT_NEAR(t[1], 2, 1e-12);
}

// Spectral layout: three leading values, then per band DC, rings, sectors.
TEST(Spectral, StripesPutTheirPowerInTheRightRingAndSector) {
  // Rows alternating 0 and 1 over a 4 x 4 object: power |F|^2 / 16 of 4 at
  // DC and 4 at the vertical Nyquist frequency (radius 0.5 of at most 0.707:
  // ring 2 of 2; angle 90 degrees: sector 2 of 3). Columns alternating:
  // angle 0, sector 1.
  cv::Mat rows(4, 4, CV_8U), cols(4, 4, CV_8U);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      rows.at<uint8_t>(y, x) = y % 2;
      cols.at<uint8_t>(y, x) = x % 2;
    }
  const std::vector<double> r = f::spectralFeatures(imageOf(rows), whole(4, 4), 2, 3);
  const std::vector<double> c = f::spectralFeatures(imageOf(cols), whole(4, 4), 2, 3);
  const std::vector<double> er = {1, 2, 3, 4, 0, 4, 0, 4, 0};
  const std::vector<double> ec = {1, 2, 3, 4, 0, 4, 4, 0, 0};
  ASSERT_EQ(r.size(), er.size());
  ASSERT_EQ(c.size(), ec.size());
  for (size_t i = 0; i < er.size(); ++i) {
    EXPECT_NEAR(r[i], er[i], 1e-9) << i;
    EXPECT_NEAR(c[i], ec[i], 1e-9) << i;
  }
}

TEST(Spectral, PowerAddsUpToTheObjectsEnergy) {
  // Parseval: DC plus every ring (or every sector) is the sum of f^2 over
  // the object; DC is (sum f)^2 / N over the object's box. Three bands.
  cv::Mat lab = cv::Mat::zeros(30, 40, CV_8U);
  cv::circle(lab, cv::Point(20, 14), 11, cv::Scalar(5), cv::FILLED);
  Image im;
  im.dataType = FLOAT;
  for (int b = 0; b < 3; ++b) {
    cv::Mat band(30, 40, CV_32F);
    cv::randu(band, -3, 7);
    im.bands.push_back(band);
  }
  const f::Object o = f::objectAt(imageOf(lab), 14, 20);
  const int rings = 4, sectors = 5;
  const std::vector<double> s = f::spectralFeatures(im, o, rings, sectors);
  ASSERT_EQ(s.size(), 3u + 3 * (1 + rings + sectors));
  for (int b = 0; b < 3; ++b) {
    double sum = 0, sum2 = 0;
    const cv::Mat in = o.inner();
    for (int y = 0; y < o.box.height; ++y)
      for (int x = 0; x < o.box.width; ++x)
        if (in.at<uint8_t>(y, x)) {
          const double v = im.bands[b].at<float>(o.box.y + y, o.box.x + x);
          sum += v;
          sum2 += v * v;
        }
    const size_t at = 3 + b * (1 + rings + sectors);
    const double n = double(o.box.area());
    EXPECT_NEAR(s[at], sum * sum / n, 1e-6 * sum2) << b;
    const double ringSum = std::accumulate(s.begin() + at + 1, s.begin() + at + 1 + rings, 0.0);
    const double sectorSum = std::accumulate(s.begin() + at + 1 + rings,
                                             s.begin() + at + 1 + rings + sectors, 0.0);
    EXPECT_NEAR(s[at] + ringSum, sum2, 1e-6 * sum2) << b;
    EXPECT_NEAR(s[at] + sectorSum, sum2, 1e-6 * sum2) << b;
  }
}

TEST(Spectral, NoRingsNoSectorsLeavesDcOnly) {
  const Image flat = imageOf(cv::Mat(6, 6, CV_8U, cv::Scalar(2)));
  EXPECT_EQ(f::spectralFeatures(flat, whole(6, 6), 0, 0),
            (std::vector<double>{1, 0, 0, 4.0 * 36}));
}

TEST(Photographs, TextureAndSpectralPropertiesOnCamera) {
  const std::optional<Image> cam =
      io::readImageFile(std::string(QELT_IMAGES_DIR) + "/camera.pgm");
  if (!cam) FAIL() << "camera.pgm cannot be read";
  const f::Object all = whole(cam->rows(), cam->cols());
  for (int d : {1, 3}) {
    SCOPED_TRACE(d);
    const auto energy = f::textureFeature(*cam, all, d, f::TX_ENERGY);
    const auto entropy = f::textureFeature(*cam, all, d, f::TX_ENTROPY);
    const auto corr = f::textureFeature(*cam, all, d, f::TX_CORRELATION);
    const auto inv = f::textureFeature(*cam, all, d, f::TX_INVDIFF);
    EXPECT_GT(energy[0], 0);
    EXPECT_LT(energy[0], 1);
    EXPECT_GT(entropy[0], 0);
    EXPECT_LE(entropy[0], 16);
    // A photograph: neighbours are strongly but not perfectly alike.
    EXPECT_GT(corr[0], 0.5);
    EXPECT_LT(corr[0], 1);
    EXPECT_GT(inv[0], 0);
    EXPECT_LT(inv[0], 1);
    // Every value lies within the range about the average.
    EXPECT_LE(corr[1], 2);
  }
  // Neighbours further apart are less alike.
  EXPECT_GT(f::textureFeature(*cam, all, 1, f::TX_CORRELATION)[0],
            f::textureFeature(*cam, all, 5, f::TX_CORRELATION)[0]);
  // Parseval over the whole photograph, and most power at low frequencies.
  const std::vector<double> s = f::spectralFeatures(*cam, all, 4, 4);
  double sum2 = 0;
  const cv::Mat& b = cam->bands[0];
  for (int y = 0; y < b.rows; ++y)
    for (int x = 0; x < b.cols; ++x) sum2 += double(b.at<uint8_t>(y, x)) * b.at<uint8_t>(y, x);
  EXPECT_NEAR(s[3] + s[4] + s[5] + s[6] + s[7], sum2, 1e-6 * sum2);
  EXPECT_GT(s[4], s[5]);
  EXPECT_GT(s[5], s[7]);
}

TEST(TextureMethods, ServerCallsFollowTheLayout) {
  ImagingServer server;
  cv::Mat grey(16, 16, CV_8U, cv::Scalar(9));
  const int32_t g = putImage(imageOf(grey));
  const int32_t lab = server.Label(g);
  const Variant t = server.TextureFeature(g, lab, 3, 3, 2, 1);
  EXPECT_EQ(t, Variant(std::vector<double>{1, 0}));
  const Variant s = server.Spectral_feature(g, lab, 3, 3, 3, 3);
  ASSERT_EQ(s.size(), 10u);
  EXPECT_NEAR(s.at(3), 81.0 * 256, 1e-6);
}

}  // namespace
