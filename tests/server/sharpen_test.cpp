// Sharpening and smoothing: hand-worked masks, transform-domain responses
// on cosine patterns, the transform round trips, homomorphic values,
// data types, bad parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/io/ImageIO.h"
#include "server/ops/filters/filters.h"
#include "tests/support/ImageCompare.h"

using namespace qelt;

namespace {

Image gray(const cv::Mat& m) {
  Image im;
  im.bands = {m.clone()};
  im.dataType = dataTypeOfDepth(m.depth());
  return im;
}

using qelt::test::at;

const cv::Mat kFixture = (cv::Mat_<float>(4, 4) << 2, 8, 1, 9,  //
                          4, 16, 3, 6,                          //
                          5, 7, 12, 10,                         //
                          11, 13, 15, 14);

// 100 + amp cos(2 pi k x / n) along the columns, FLOAT: one Fourier
// frequency, k cycles. With `dctBasis`, 100 + amp cos(pi 2k (2x + 1) / 2n)
// instead: the cosine transform's basis function of index 2k, which is the
// same spatial frequency.
cv::Mat cosine(int n, double k, double amp, bool dctBasis = false) {
  cv::Mat m(n, n, CV_32F);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const double arg = dctBasis ? std::numbers::pi * 2 * k * (2 * c + 1) / (2.0 * n)
                                  : 2 * std::numbers::pi * k * c / n;
      m.at<float>(r, c) = static_cast<float>(100 + amp * std::cos(arg));
    }
  return m;
}

using qelt::test::maxDifference;

cv::Mat randomFloat(int rows, int cols, int seed) {
  cv::Mat m(rows, cols, CV_32F);
  cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 255);
  return m;
}

}  // namespace

TEST(SpatialSharpening, HighpassAndHighBoostByHand) {
  // Centre 16 at (1,1), neighbours 2 8 1 4 3 5 7 12 (sum 42).
  const Image hp = highpassSpatialFilter(gray(kFixture), false);
  EXPECT_EQ(hp.dataType, FLOAT);
  EXPECT_NEAR(at(hp, 1, 1), 8 * 16 - 42, 1e-4);
  EXPECT_NEAR(at(highpassSpatialFilter(gray(kFixture), true), 1, 1), 16 + 86, 1e-4);
  // Centre 9: mask sum 1, the image plus its high-pass part.
  EXPECT_NEAR(at(highBoost(gray(kFixture), 3, 9, false), 1, 1), 9 * 16 - 42, 1e-4);
  // Centre 10: mask sum 2, divided by it.
  EXPECT_NEAR(at(highBoost(gray(kFixture), 3, 10, false), 1, 1), (10 * 16 - 42) / 2.0, 1e-4);
  // Centre 8: sum 0, applied as it is: the high-pass part.
  EXPECT_NEAR(at(highBoost(gray(kFixture), 3, 8, false), 1, 1), 86, 1e-4);
  // 5 x 5, centre 25: sum 1; on a flat image the value stays.
  const Image flat = gray(cv::Mat(9, 9, CV_8U, cv::Scalar(77)));
  EXPECT_EQ(cv::countNonZero(highBoost(flat, 5, 25, false).bands[0] != 77.0f), 0);
  // Added to the original, BYTE stays BYTE and is clipped.
  cv::Mat bytes;
  kFixture.convertTo(bytes, CV_8U, 10);
  const Image added = highpassSpatialFilter(gray(bytes), true);
  EXPECT_EQ(added.dataType, BYTE);
  EXPECT_EQ(at(added, 1, 1), 255);  // 160 + 860
  EXPECT_EQ(at(added, 0, 2), 0);    // 10 + 8*10 - (80 + 80 + 90 + 160 + 30 + 90 ...) < 0
}

TEST(SpatialSharpening, RobertsAndAlgorithmIOnSimpleShapes) {
  // One bright pixel: the Roberts sum is 10 at the four pixels whose 2 x 2
  // cell holds it, 0 elsewhere; remapped onto 0..255.
  cv::Mat dot = cv::Mat::zeros(3, 3, CV_8U);
  dot.at<uchar>(1, 1) = 10;
  const Image r = sharpeningII(gray(dot), false);
  EXPECT_EQ(r.dataType, BYTE);
  const cv::Mat want = (cv::Mat_<uchar>(3, 3) << 255, 255, 0, 255, 255, 0, 0, 0, 0);
  EXPECT_EQ(cv::norm(r.bands[0], want, cv::NORM_INF), 0);
  // Algorithm I: flat image gives a flat result; an edge lights up along it.
  const Image f = sharpeningI(gray(cv::Mat(16, 16, CV_8U, cv::Scalar(90))), true, 1, 3, 0.005, 0.005, false);
  EXPECT_EQ(f.dataType, BYTE);
  double mn, mx;
  cv::minMaxLoc(f.bands[0], &mn, &mx);
  EXPECT_EQ(mn, mx);
  cv::Mat step(16, 16, CV_8U, cv::Scalar(40));
  step.colRange(8, 16).setTo(200);
  for (bool remap : {false, true})
    for (int mask : {1, 2}) {
      const Image s = sharpeningI(gray(step), remap, mask, 3, 0.0, 0.0, false);
      cv::Mat col0 = s.bands[0].col(2), edge = s.bands[0].col(8);
      // The flat areas agree with each other; the edge differs from them.
      EXPECT_EQ(cv::countNonZero(col0 != s.bands[0].at<uchar>(0, 13)), 0) << remap << mask;
      EXPECT_NE(edge.at<uchar>(5), col0.at<uchar>(5)) << remap << mask;
    }
  // Added to the original: still BYTE, full range used.
  const Image a = sharpeningI(gray(step), false, 2, 3, 0.01, 0.01, true);
  cv::minMaxLoc(a.bands[0], &mn, &mx);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 255);
}

TEST(SpatialSharpening, UnsharpMaskingOvershootsAtEdges) {
  cv::Mat step(16, 16, CV_8U, cv::Scalar(40));
  step.colRange(8, 16).setTo(200);
  const Image u = unsharpMasking(gray(step), 0, 100, 0.0, 0.0);
  EXPECT_EQ(u.dataType, BYTE);
  const cv::Mat& b = u.bands[0];
  // Darker than the dark side just before the edge, brighter than the
  // bright side just after it.
  EXPECT_LT(b.at<uchar>(5, 7), b.at<uchar>(5, 2));
  EXPECT_GT(b.at<uchar>(5, 8), b.at<uchar>(5, 13));
  EXPECT_EQ(b.at<uchar>(5, 7), 0);
  EXPECT_EQ(b.at<uchar>(5, 8), 255);
  // Flat image: nothing to stretch.
  EXPECT_EQ(cv::countNonZero(unsharpMasking(gray(cv::Mat(8, 8, CV_8U, cv::Scalar(9))), 0, 100, 0.01, 0.01).bands[0]), 0);
}

TEST(GaussianBlur, ImpulseResponseByHand) {
  // 3 x 3: sigma 0.8, one-dimensional weights e^(-1/(2 sigma^2)), 1,
  // e^(-1/(2 sigma^2)) over their sum; the centre of the response is the
  // square of the middle weight.
  cv::Mat imp = cv::Mat::zeros(7, 7, CV_32F);
  imp.at<float>(3, 3) = 1;
  const double e = std::exp(-1 / (2 * 0.8 * 0.8)), mid = 1 / (1 + 2 * e), side = e / (1 + 2 * e);
  const Image g = gaussianBlurFilter(gray(imp), 3);
  EXPECT_NEAR(at(g, 3, 3), mid * mid, 1e-5);
  EXPECT_NEAR(at(g, 2, 3), mid * side, 1e-5);
  EXPECT_NEAR(at(g, 2, 2), side * side, 1e-5);
  EXPECT_NEAR(at(g, 1, 3), 0, 1e-7);
  EXPECT_NEAR(cv::sum(g.bands[0])[0], 1, 1e-5);
}

TEST(TransformDomain, GainOneGivesTheBandBackInEveryTransform) {
  for (auto [rows, cols] : std::vector<std::pair<int, int>>{{16, 16}, {13, 21}, {1, 8}}) {
    cv::Mat x;
    randomFloat(rows, cols, rows).convertTo(x, CV_64F);
    for (int t = 0; t <= 4; ++t) {
      const cv::Mat back = filterInDomain(x, t, rowGain([](double) { return 1.0; }));
      EXPECT_LT(cv::norm(back, x, cv::NORM_INF), 1e-9) << "transform " << t << " " << rows << "x" << cols;
      // Gain 0 but at the zero frequency: every transform keeps the mean of
      // a power-of-two image.
      if (rows == 16) {
        const cv::Mat dc = filterInDomain(x, t, rowGain([](double d) { return d == 0 ? 1.0 : 0.0; }));
        EXPECT_LT(cv::norm(dc, cv::Mat(x.size(), CV_64F, cv::mean(x)), cv::NORM_INF), 1e-9) << t;
      }
    }
  }
}

TEST(TransformDomain, CosinePatternsAgainstTheCutoff) {
  // Ideal filters with cutoff 10: a cosine of 4 cycles is below it, one of
  // 20 cycles above it, in the Fourier and in the cosine domain alike.
  const cv::Mat flat(64, 64, CV_32F, cv::Scalar(100));
  for (int t : {0, 1}) {
    SCOPED_TRACE(t == 0 ? "fourier" : "cosine");
    const bool dct = t == 1;
    const cv::Mat low = cosine(64, 4, 50, dct), high = cosine(64, 20, 50, dct);
    const double tol = 1e-3;
    EXPECT_LT(maxDifference(xformSmoothing(gray(low), t, 10, 0, 1, true).bands[0], low), tol);
    EXPECT_LT(maxDifference(xformSmoothing(gray(high), t, 10, 0, 1, true).bands[0], flat), tol);
    // Sharpening, detail alone: the low cosine and the mean vanish...
    const Image sLow = xformSharpening(gray(low), t, 10, 0, 1, false, false);
    EXPECT_EQ(sLow.dataType, FLOAT);
    EXPECT_LT(maxDifference(sLow.bands[0], cv::Mat::zeros(64, 64, CV_32F)), tol);
    // ...the high one stays; with the DC kept, on its mean.
    EXPECT_LT(maxDifference(xformSharpening(gray(high), t, 10, 0, 1, true, false).bands[0], high), tol);
    // Added to the original: the high cosine doubles, the mean once.
    EXPECT_LT(maxDifference(xformSharpening(gray(high), t, 10, 0, 1, true, true).bands[0],
                         cosine(64, 20, 100, dct)),
              tol);
  }
  // Butterworth low-pass of order 2 at the cutoff: gain 1/2 exactly.
  const Image b = xformSmoothing(gray(cosine(64, 10, 40)), 0, 10, 1, 2, true);
  EXPECT_LT(maxDifference(b.bands[0], cosine(64, 10, 20)), 1e-3);
  // FFT and DCT results differ.
  EXPECT_GT(maxDifference(xformSmoothing(gray(cosine(64, 7, 40)), 0, 8, 1, 1, true).bands[0],
                       xformSmoothing(gray(cosine(64, 7, 40)), 1, 8, 1, 1, true).bands[0]),
            0.1);
}

TEST(TransformDomain, HighFrequencyEmphasis) {
  // Gain offset + Butterworth high-pass: a flat image is multiplied by the
  // offset, or kept with the DC kept, in every transform.
  const Image flat = gray(cv::Mat(16, 16, CV_8U, cv::Scalar(100)));
  for (int t = 0; t <= 4; ++t) {
    SCOPED_TRACE(t);
    const Image half = highFreqEmphasize(flat, t, 4, 2, 0.5, false);
    EXPECT_EQ(half.dataType, BYTE);
    EXPECT_EQ(cv::countNonZero(half.bands[0] != 50), 0);
    EXPECT_EQ(cv::countNonZero(highFreqEmphasize(flat, t, 4, 2, 0.5, true).bands[0] != 100), 0);
  }
  // Fourier: a cosine well above the cutoff is multiplied by about 1 + offset.
  const Image e = highFreqEmphasize(gray(cosine(64, 24, 20)), 0, 4, 3, 1.0, true);
  const double gain = 1 + 1 / (1 + std::pow(4.0 / 24, 6));
  EXPECT_LT(maxDifference(e.bands[0], cosine(64, 24, 20 * gain)), 1e-3);
  // The Walsh and Hadamard orderings make different filters.
  const Image pic = gray(randomFloat(16, 16, 4));
  EXPECT_GT(maxDifference(highFreqEmphasize(pic, 3, 2, 1, 0.5, true).bands[0],
                       highFreqEmphasize(pic, 4, 2, 1, 0.5, true).bands[0]),
            0.1);
}

TEST(Homomorphic, ValuesByHand) {
  // Flat 99: log(1 + 99) lives at the zero frequency only, which takes the
  // lower gain: exp(0.5 log 100) - 1 = 9.
  const Image flat = gray(cv::Mat(16, 16, CV_32F, cv::Scalar(99)));
  const Image h = homomorphicSharpen(flat, 2.0, 0.5, 4, false);
  EXPECT_EQ(h.dataType, FLOAT);
  EXPECT_NEAR(at(h, 3, 7), 9, 1e-3);
  // Added: the average of the two.
  EXPECT_NEAR(at(homomorphicSharpen(flat, 2.0, 0.5, 4, true), 3, 7), 54, 1e-3);
  // Both gains 1: the image itself.
  const Image pic = gray(randomFloat(20, 24, 8));
  EXPECT_LT(maxDifference(homomorphicSharpen(pic, 1, 1, 5, false).bands[0], pic.bands[0]), 1e-3);
  // BYTE stays BYTE; a higher high gain raises the contrast.
  cv::Mat step(32, 32, CV_8U, cv::Scalar(60));
  step.colRange(16, 32).setTo(180);
  const Image s = homomorphicSharpen(gray(step), 1.5, 1.0, 4, false);
  EXPECT_EQ(s.dataType, BYTE);
  EXPECT_GT(at(s, 10, 16) - at(s, 10, 15), 120);
}

TEST(Sharpening, ColourAndBadParameters) {
  Image rgb;
  rgb.colorFormat = CF_RGB;
  for (int b = 0; b < 3; ++b) rgb.bands.push_back(cv::Mat(16, 16, CV_8U, cv::Scalar(50 + 50 * b)));
  const Image out = xformSmoothing(rgb, 0, 8, 1, 1, true);
  ASSERT_EQ(out.nbands(), 3);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(cv::countNonZero(out.bands[b] != 50 + 50 * b), 0);

  const Image im = gray(cv::Mat(8, 8, CV_8U, cv::Scalar(5)));
  Image cx;
  Image::make(cx, 1, 8, 8, FLOAT, COMPLEX);
  const std::vector<std::pair<const char*, std::function<void()>>> bad = {
      {"mask choice 3", [&] { sharpeningI(im, false, 3, 3, 0, 0, false); }},
      {"sobel 4", [&] { sharpeningI(im, false, 1, 4, 0, 0, false); }},
      {"clips add to 1", [&] { sharpeningI(im, false, 1, 3, 0.5, 0.5, false); }},
      {"negative clip", [&] { unsharpMasking(im, 0, 100, -0.1, 0); }},
      {"limits reversed", [&] { unsharpMasking(im, 100, 0, 0, 0); }},
      {"boost even", [&] { highBoost(im, 4, 9, false); }},
      {"xform cutoff 0", [&] { xformSharpening(im, 0, 0, 1, 1, true, false); }},
      {"xform transform 2", [&] { xformSmoothing(im, 2, 8, 1, 1, true); }},
      {"xform kind 2", [&] { xformSmoothing(im, 0, 8, 2, 1, true); }},
      {"xform order 0", [&] { xformSmoothing(im, 0, 8, 1, 0, true); }},
      {"hfe transform 5", [&] { highFreqEmphasize(im, 5, 8, 1, 0.5, true); }},
      {"hfe transform -1", [&] { highFreqEmphasize(im, -1, 8, 1, 0.5, true); }},
      {"homomorphic cutoff -1", [&] { homomorphicSharpen(im, 1, 1, -1, false); }},
      {"homomorphic negative data",
       [&] { homomorphicSharpen(gray(cv::Mat(4, 4, CV_32F, cv::Scalar(-2))), 1, 1, 2, false); }},
      {"complex", [&] { highpassSpatialFilter(cx, false); }},
      {"homomorphic overflow",
       [&] { homomorphicSharpen(gray(cv::Mat(8, 8, CV_32F, cv::Scalar(1e30))), 500, 500, 2, false); }},
  };
  for (const auto& [what, fn] : bad) EXPECT_THROW(fn(), BadInput) << what;
}

TEST(Sharpening, ServerArgumentsReachTheAlgorithms) {
  ImagingServer s;
  const int32_t h = Store::instance().addImage(gray(cv::Mat(16, 16, CV_32F, cv::Scalar(99))));
  // Homomorphic takes the higher gain first.
  const int32_t r = s.Homomorphic_Sharpen(h, 2.0, 0.5, 4, 0);
  ASSERT_NE(r, 0);
  EXPECT_NEAR(at(*getImage(r), 0, 0), 9, 1e-3);
  EXPECT_EQ(s.Xform_Sharpening(h, 0, 0, 1, 1, 1, 0), 0);
  EXPECT_NE(s.Xform_Smoothing(h, 1, 8, 1, 1, 1), 0);
  EXPECT_NE(s.HighFreq_Emphasize(h, 4, 8, 1, 0.5, 1), 0);
  EXPECT_NE(s.Sharpening_AlgorithmI(h, 1, 2, 3, 0.005f, 0.005f, 1), 0);
  EXPECT_EQ(s.Sharpening_AlgorithmI(h, 1, 0, 3, 0.005f, 0.005f, 1), 0);
  EXPECT_NE(s.Gaussian_Blur_Filter(h, 7), 0);
  EXPECT_EQ(s.Gaussian_Blur_Filter(h, 2), 0);
}

TEST(Sharpening, PhotographProperties) {
  const std::optional<Image> cam = io::readImageFile(std::string(QELT_IMAGES_DIR) + "/camera.pgm");
  if (!cam) FAIL() << "camera.pgm cannot be read";
  // Smoothing lowers the high-pass energy, sharpening raises it; the mean
  // brightness stays close.
  auto energy = [](const Image& im) {
    cv::Mat f, l;
    im.bands[0].convertTo(f, CV_32F);
    cv::Laplacian(f, l, CV_32F);
    return cv::norm(l);
  };
  const double e0 = energy(*cam), m0 = cv::mean(cam->bands[0])[0];
  for (const Image& smooth : {xformSmoothing(*cam, 0, 32, 1, 1, true), xformSmoothing(*cam, 1, 32, 1, 1, true),
                              gaussianBlurFilter(*cam, 5)}) {
    EXPECT_LT(energy(smooth), 0.8 * e0);
    EXPECT_NEAR(cv::mean(smooth.bands[0])[0], m0, 1.0);
  }
  for (const Image& sharp : {highFreqEmphasize(*cam, 0, 32, 2, 1.0, true), highBoost(*cam, 3, 9, true),
                             xformSharpening(*cam, 1, 32, 1, 1, true, true)})
    EXPECT_GT(energy(sharp), 1.2 * e0);
}
