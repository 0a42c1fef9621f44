// Frequency-domain filters, the notch filter and the restoration filters.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/transforms/freqfilter.h"
#include "server/ops/transforms/transforms.h"
#include "tests/server/transform_fixtures.h"
#include "tests/support/ImageCompare.h"

using namespace qelt;
using namespace qelt::testfx;

// ---- gains ---------------------------------------------------------------------------

TEST(FilterGain, ValuesAtTheTellingDistances) {
  struct Case {
    FreqFilter f;
    double d;
    double gain;
  };
  using K = FilterKind;
  const Case cases[] = {
      {{K::IdealLow, 10, 0, 1, false}, 10, 1.0},
      {{K::IdealLow, 10, 0, 1, false}, 10.01, 0.0},
      {{K::IdealHigh, 10, 0, 1, false}, 10, 0.0},
      {{K::IdealHigh, 10, 0, 1, false}, 10.01, 1.0},
      {{K::ButterworthLow, 10, 0, 1, false}, 10, 0.5},
      {{K::ButterworthLow, 10, 0, 3, false}, 10, 0.5},
      {{K::ButterworthLow, 10, 0, 1, false}, 20, 1.0 / (1 + 4)},      // (20/10)^2
      {{K::ButterworthLow, 10, 0, 2, false}, 20, 1.0 / (1 + 16)},     // (20/10)^4
      {{K::ButterworthHigh, 10, 0, 2, false}, 10, 0.5},
      {{K::ButterworthHigh, 10, 0, 1, false}, 5, 1.0 / (1 + 4)},      // (10/5)^2
      {{K::ButterworthHigh, 10, 0, 1, false}, 0, 0.0},
      {{K::IdealBandPass, 8, 16, 1, false}, 8, 1.0},
      {{K::IdealBandPass, 8, 16, 1, false}, 16, 1.0},
      {{K::IdealBandPass, 8, 16, 1, false}, 17, 0.0},
      {{K::IdealBandReject, 8, 16, 1, false}, 12, 0.0},
      {{K::IdealBandReject, 8, 16, 1, false}, 4, 1.0},
      {{K::ButterworthBandReject, 8, 16, 1, false}, 12, 0.0},  // the band's centre
      {{K::ButterworthBandPass, 8, 16, 1, false}, 12, 1.0},
      {{K::ButterworthBandReject, 8, 16, 1, false}, 0, 1.0 / (1 + 0.0)},
      // At d = 16: d W / (d^2 - C^2) = 16 * 8 / (256 - 144) = 8/7.
      {{K::ButterworthBandReject, 8, 16, 1, false}, 16, 1.0 / (1 + 64.0 / 49)},
      {{K::HighFreqEmphasis, 10, 1.5, 1, false}, 10, 2.0},
      {{K::HighFreqEmphasis, 10, 1.5, 1, false}, 0, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.f.kind));
    EXPECT_NEAR(filterGain(c.f, c.d), c.gain, 1e-12) << "d=" << c.d;
  }
}

TEST(FilterGain, RefusesParametersTheShapeCannotUse) {
  using K = FilterKind;
  const FreqFilter bad[] = {
      {K::IdealLow, -1, 0, 1, false},           {K::ButterworthLow, 0, 0, 1, false},
      {K::ButterworthLow, 10, 0, 0, false},     {K::IdealBandPass, 20, 10, 1, false},
      {K::ButterworthBandReject, 10, 10, 1, false}, {static_cast<K>(0), 10, 0, 1, false},
      {static_cast<K>(10), 10, 0, 1, false}};
  for (const FreqFilter& f : bad) EXPECT_THROW(checkFilter(f), BadInput);
}

// ---- filters on transform images ----------------------------------------------------------

TEST(FftFilter, IdealLowPassAboveTheHighestFrequencyChangesNothing) {
  const Image in = scene(64, 64);
  for (int block : {16, 64}) {
    const Image f = fftTransform(in, block);
    // The farthest frequency of a block lies sqrt(2) B/2 from its centre.
    const int cutoff = int(std::ceil(std::sqrt(2.0) * block / 2));
    const Image g = filterFftSpectrum(f, block, {FilterKind::IdealLow, double(cutoff), 0, 1, false});
    EXPECT_EQ(cv::norm(f.bands[0], g.bands[0], cv::NORM_INF), 0.0);
    EXPECT_TRUE(g.history == f.history);
    EXPECT_LT(rms(ifftTransform(g, block).bands[0], in.bands[0]), 1e-3);
  }
}

TEST(FftFilter, ButterworthLowPassHalvesAWaveAtItsCutoff) {
  // cos(2 pi f x / B) at f = cutoff comes back with half its amplitude.
  const int n = 64, freq = 8;
  const Image in = gray(n, n, [&](int, int x) { return std::cos(2 * std::numbers::pi * freq * x / n); });
  for (int order : {1, 2, 5}) {
    const Image g = filterFftSpectrum(fftTransform(in, n), n,
                                      {FilterKind::ButterworthLow, double(freq), 0, order, false});
    const Image out = ifftTransform(g, n);
    for (int x = 0; x < n; ++x) EXPECT_NEAR(out.bands[0].at<float>(5, x), 0.5 * in.bands[0].at<float>(5, x), 1e-5);
  }
}

TEST(FftFilter, KeepDcDecidesWhetherTheMeanSurvivesAHighPass) {
  const Image in = scene(32, 32);
  const double mean = cv::mean(in.bands[0])[0];
  const Image f = fftTransform(in, 32);
  const FreqFilter keep{FilterKind::IdealHigh, 4, 0, 1, true}, drop{FilterKind::IdealHigh, 4, 0, 1, false};
  EXPECT_NEAR(cv::mean(ifftTransform(filterFftSpectrum(f, 32, keep), 32).bands[0])[0], mean, 1e-3);
  EXPECT_NEAR(cv::mean(ifftTransform(filterFftSpectrum(f, 32, drop), 32).bands[0])[0], 0.0, 1e-3);
}

TEST(FftFilter, FiltersEveryBlockAroundItsOwnCentre) {
  // Two 8x8 blocks of ones: an ideal low pass of radius 1 keeps the DC term and
  // its four neighbours in each block.
  Image s;
  s.dataType = FLOAT;
  s.dataFormat = COMPLEX;
  s.bands.push_back(cv::Mat(8, 16, CV_32FC2, cv::Scalar(1, 1)));
  const Image g = filterFftSpectrum(s, 8, {FilterKind::IdealLow, 1, 0, 1, false});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const int dx = x % 8 - 4, dy = y - 4;
      const float want = dx * dx + dy * dy <= 1 ? 1.f : 0.f;
      EXPECT_EQ(g.bands[0].at<cv::Vec2f>(y, x)[0], want);
      EXPECT_EQ(g.bands[0].at<cv::Vec2f>(y, x)[1], want);
    }
  EXPECT_THROW(filterFftSpectrum(s, 6, {FilterKind::IdealLow, 1, 0, 1, false}), BadInput);
}

TEST(TransformFilter, MeasuresDistanceFromTheTopLeftDcTerm) {
  const Image in = scene(32, 32);
  const Image d = dctTransform(in, 16);
  const Image g = filterTransformSpectrum(d, 16, {FilterKind::IdealLow, 5, 0, 1, false});
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool kept = std::hypot(y % 16, x % 16) <= 5;
      EXPECT_EQ(g.bands[0].at<float>(y, x), kept ? d.bands[0].at<float>(y, x) : 0.f);
    }
  // A high pass that keeps DC keeps exactly the coefficients beyond the radius and DC.
  const Image h = filterTransformSpectrum(d, 16, {FilterKind::IdealHigh, 5, 0, 1, true});
  EXPECT_EQ(h.bands[0].at<float>(16, 16), d.bands[0].at<float>(16, 16));
  EXPECT_EQ(h.bands[0].at<float>(16, 17), 0.f);
}

TEST(TransformFilter, AWaveletSpectrumIsOneBlockOfItsOwnShape) {
  const Image w = waveletTransform(scene(32, 48), WaveletBasis::Haar, 1, 8);
  const Image g = filterTransformSpectrum(w, 32, {FilterKind::IdealLow, 10, 0, 1, false});
  ASSERT_EQ(g.cols(), 48);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x)
      EXPECT_EQ(g.bands[0].at<float>(y, x), std::hypot(y, x) <= 10 ? w.bands[0].at<float>(y, x) : 0.f);
}

// ---- notch --------------------------------------------------------------------------

TEST(Notch, OnAnFftSpectrumAlsoRemovesTheSymmetricPoint) {
  // A spectrum of ones in two blocks of 16, marked as an FFT of that block.
  Image s;
  s.dataType = FLOAT;
  s.dataFormat = COMPLEX;
  s.bands.push_back(cv::Mat(16, 32, CV_32FC2, cv::Scalar(1, 1)));
  s.history.push_back(blockRecord(prog::FFT, 16));
  const int32_t xs[] = {16 + 8 + 3}, ys[] = {8 + 5}, rs[] = {0};
  const Image g = notchFilter(s, xs, ys, rs, 1);
  int zeros = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) zeros += g.bands[0].at<cv::Vec2f>(y, x)[0] == 0;
  EXPECT_EQ(zeros, 2);
  EXPECT_EQ(g.bands[0].at<cv::Vec2f>(13, 27)[0], 0.f);
  EXPECT_EQ(g.bands[0].at<cv::Vec2f>(8 - 5, 16 + 8 - 3)[0], 0.f);  // mirrored about (8, 24)
}

TEST(Notch, RemovingAWavesPeakRemovesTheWave) {
  const int n = 32;
  const Image wave = gray(n, n, [&](int y, int x) {
    return 100 + 40 * std::cos(2 * std::numbers::pi * (3 * x + 5 * y) / n);
  });
  const Image f = fftTransform(wave, n);
  const int32_t xs[] = {n / 2 + 3}, ys[] = {n / 2 + 5}, rs[] = {1};
  const Image back = ifftTransform(notchFilter(f, xs, ys, rs, 1), n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) EXPECT_NEAR(back.bands[0].at<float>(y, x), 100.0, 1e-3);
}

TEST(Notch, DiscsOnOtherTransformsAndBadArrays) {
  const Image d = dctTransform(scene(16, 16), 16);
  const int32_t xs[] = {4, 10}, ys[] = {2, 12}, rs[] = {1, 0};
  const Image g = notchFilter(d, xs, ys, rs, 2);
  int zeros = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inDisc = std::hypot(x - 4, y - 2) <= 1 || (x == 10 && y == 12);
      if (inDisc) EXPECT_EQ(g.bands[0].at<float>(y, x), 0.f);
      else EXPECT_EQ(g.bands[0].at<float>(y, x), d.bands[0].at<float>(y, x));
      zeros += inDisc;
    }
  EXPECT_EQ(zeros, 6);
  EXPECT_THROW(notchFilter(d, xs, ys, std::span<const int32_t>(rs, 1), 2), BadInput);
  EXPECT_THROW(notchFilter(d, xs, ys, rs, 0), BadInput);
  const int32_t neg[] = {-1, 0};
  EXPECT_THROW(notchFilter(d, xs, ys, neg, 1), BadInput);
  // A centre outside the image is harmless.
  const int32_t far[] = {100, 0};
  EXPECT_NO_THROW(notchFilter(d, far, far, rs, 1));
}

// ---- restoration ----------------------------------------------------------------------

namespace {

// Convolution with mirrored borders (the usual blur of a photograph), the
// kernel centred at its middle pixel. For a symmetric kernel this is the
// model the restoration filters invert exactly.
cv::Mat blurMirrored(const cv::Mat& img, const cv::Mat& kernel) {
  cv::Mat out;
  cv::filter2D(asDouble(img), out, CV_64F, asDouble(kernel), cv::Point(-1, -1), 0,
               cv::BORDER_REFLECT);
  return out;
}

Image asImage(const cv::Mat& m) {
  Image im;
  im.dataType = FLOAT;
  im.colorFormat = CF_GRAY;
  m.convertTo(im.bands.emplace_back(), CV_32F);
  return im;
}

cv::Mat restored(const Image& degraded, const Image& psf, const Restoration& r,
                 const Image* noise = nullptr, const Image* original = nullptr) {
  const Image s = restoreSpectrum(degraded, psf, r, noise, original);
  const HistoryRecord* rec = findRecord(s.history, prog::FFT);
  EXPECT_NE(rec, nullptr);
  const Image back = ifftTransform(s, int(std::lround(rec->value)));
  EXPECT_EQ(back.rows(), degraded.rows());
  EXPECT_EQ(back.cols(), degraded.cols());
  return back.bands[0];
}

}  // namespace

TEST(Restoration, WithoutNoiseEveryFilterInvertsAnInvertibleBlurExactly) {
  // (0.2 0.6 0.2) has no zero in its frequency response (0.6 + 0.4 cos w >=
  // 0.2), nor has its square (0.2 0.6 0.2) x (0.2 0.6 0.2); with no noise
  // term every member of the generalised equation reduces to 1/H. A one-row
  // or one-column image has the one-dimensional blur (least squares still
  // weighs its 3 x 3 Laplacian, here by gamma 0).
  const double k1[] = {0.2, 0.6, 0.2};
  const double k2[] = {0.04, 0.12, 0.04, 0.12, 0.36, 0.12, 0.04, 0.12, 0.04};
  const double one[] = {1.0};
  struct Shape {
    int rows, cols;
    Image psf;
  };
  const Shape shapes[] = {
      {48, 48, maskImage(3, 3, k2)},
      {1, 37, maskImage(3, 1, k1)},
      {29, 1, maskImage(1, 3, k1)},
      {1, 1, maskImage(1, 1, one)},
  };
  struct Case {
    const char* name;
    Restoration r;
  };
  const Case cases[] = {
      {"inverse", {1, 0, NoiseTerm::None, 0, 0, 0}},
      {"geometric mean", {0.3, 0.7, NoiseTerm::PowerRatio, 0, 0, 0}},
      {"power spectrum equalisation", {0.5, 1, NoiseTerm::PowerRatio, 0, 0, 0}},
      {"Wiener", {0, 1, NoiseTerm::PowerRatio, 0, 0, 0}},
      {"parametric Wiener", {0, 0.5, NoiseTerm::PowerRatio, 0, 0, 0}},
      {"least squares, gamma 0", {0, 0, NoiseTerm::Laplacian, 0, 0, 0}},
      {"practical Wiener, K 0", {0, 1, NoiseTerm::Constant, 0, 0, 0}},
  };
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(testing::Message() << sh.rows << " x " << sh.cols);
    const Image original = scene(sh.rows, sh.cols);
    const Image blurred = asImage(blurMirrored(original.bands[0], sh.psf.bands[0]));
    const Image zeroNoise = gray(sh.rows, sh.cols, [](int, int) { return 0.0; });
    if (sh.rows * sh.cols > 1) {
      ASSERT_GT(rms(blurred.bands[0], original.bands[0]), 1.0);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_LT(rms(restored(blurred, sh.psf, c.r, &zeroNoise, &original), original.bands[0]),
                0.05);
    }
  }
}

TEST(Restoration, ABlurThatWrapsAtTheEdgesIsUndoneToo) {
  // A pattern of whole periods blurred by a box that wraps around the
  // edges (the degradation G = H F itself, the convolution summed here in the
  // image plane; an even box has its centre at (box / 2, box / 2)), no noise. At the pattern's frequencies the box's response is above 1/100
  // of its DC gain (0.028 for the 11 x 11 box at (13, 9)), so a gain limit of
  // 100 leaves them alone, and the cutoff 32 passes them all. Every filter,
  // the Wiener family with a zero noise image included, gives the pattern
  // back.
  struct Shape {
    int rows, cols, box;
  };
  const Shape shapes[] = {{128, 128, 11}, {96, 160, 5}, {128, 128, 4}};
  struct Case {
    const char* name;
    Restoration r;
  };
  const Case cases[] = {
      {"inverse, limit 100, cutoff 32", {1, 0, NoiseTerm::None, 0, 100, 32}},
      {"inverse", {1, 0, NoiseTerm::None, 0, 0, 0}},
      {"geometric mean", {0.3, 0.7, NoiseTerm::PowerRatio, 0, 100, 32}},
      {"power spectrum equalisation", {0.5, 1, NoiseTerm::PowerRatio, 0, 100, 32}},
      {"Wiener", {0, 1, NoiseTerm::PowerRatio, 0, 100, 32}},
      {"parametric Wiener", {0, 0.5, NoiseTerm::PowerRatio, 0, 100, 32}},
      {"least squares, gamma 0", {0, 0, NoiseTerm::Laplacian, 0, 100, 32}},
      {"practical Wiener, K 0", {0, 1, NoiseTerm::Constant, 0, 0, 0}},
  };
  for (const Shape& sh : shapes) {
    SCOPED_TRACE(testing::Message() << sh.rows << " x " << sh.cols << ", box " << sh.box);
    const double tau = 2 * std::numbers::pi;
    const Image original = gray(sh.rows, sh.cols, [&](int y, int x) {
      const double u = double(x) / sh.cols, v = double(y) / sh.rows;
      return 128 + 60 * std::sin(tau * 3 * u) + 40 * std::cos(tau * 5 * v) +
             25 * std::cos(tau * (13 * u - 9 * v));
    });
    const cv::Mat& f = original.bands[0];
    const int lo = -(sh.box / 2);
    const Image blurred = gray(sh.rows, sh.cols, [&](int y, int x) {
      double sum = 0;
      for (int dy = lo; dy < lo + sh.box; ++dy)
        for (int dx = lo; dx < lo + sh.box; ++dx)
          sum += f.at<float>((y - dy + sh.rows) % sh.rows, (x - dx + sh.cols) % sh.cols);
      return sum / (sh.box * sh.box);
    });
    const Image psf = maskImage(sh.box, sh.box,
                                std::vector<double>(sh.box * sh.box, 1.0 / (sh.box * sh.box)));
    const Image zeroNoise = gray(sh.rows, sh.cols, [](int, int) { return 0.0; });
    ASSERT_GT(rms(blurred.bands[0], f), 5.0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_LT(rms(restored(blurred, psf, c.r, &zeroNoise, &original), f), 0.05);
    }
  }
}

TEST(Restoration, EveryBandOfAColourImageWithOneDegradationBand) {
  Image colour = scene(24, 24);
  const Image other = noiseImage(24, 24, 8);
  colour.bands.push_back(other.bands[0]);
  colour.bands.push_back(255 - colour.bands[0]);
  colour.colorFormat = CF_RGB;
  const double k[] = {0.04, 0.12, 0.04, 0.12, 0.36, 0.12, 0.04, 0.12, 0.04};
  const Image psf = maskImage(3, 3, k);
  Image blurred = colour;
  blurred.dataType = FLOAT;
  for (cv::Mat& b : blurred.bands) blurMirrored(b, psf.bands[0]).convertTo(b, CV_32F);
  const Image s = restoreSpectrum(blurred, psf, {1, 0, NoiseTerm::None, 0, 0, 0});
  ASSERT_EQ(s.nbands(), 3);
  const Image back = ifftTransform(s, s.rows());
  for (int b = 0; b < 3; ++b) EXPECT_LT(rms(back.bands[b], colour.bands[b]), 0.05) << b;
  EXPECT_EQ(back.colorFormat, CF_RGB);
}

TEST(Restoration, TheSpectrumCarriesTheFftRecordAndPaddingIsCroppedBack) {
  const Image original = scene(30, 45);  // no power-of-two size: padded by replication
  const Image psf = blurKernel(1, 3, 3);
  const Image s = restoreSpectrum(original, psf, {1, 0, NoiseTerm::None, 0, 0, 0});
  EXPECT_EQ(s.dataFormat, COMPLEX);
  EXPECT_EQ(s.rows(), restorationBlock(30, 45));
  EXPECT_EQ(s.cols(), s.rows());
  ASSERT_NE(findRecord(s.history, prog::FFT), nullptr);
  EXPECT_EQ(findRecord(s.history, prog::FFT)->value, float(s.rows()));
  const Image back = ifftTransform(s, s.rows());
  EXPECT_EQ(back.rows(), 30);
  EXPECT_EQ(back.cols(), 45);
}

TEST(Restoration, CutoffPassesTheDegradedDataBeyondItsRadius) {
  // A 32x32 image is restored in a 64 block holding it mirrored; a cutoff of
  // 1 (in frequencies of the image) restores the DC term and the 12 terms
  // within 2 block samples of it; the rest is the degraded spectrum itself.
  const Image in = scene(32, 32);
  const Image psf = blurKernel(2, 5, 5);
  const Image s = restoreSpectrum(in, psf, {1, 0, NoiseTerm::None, 0, 0, 1.0});
  ASSERT_EQ(s.rows(), 64);
  cv::Mat mirrored;
  cv::copyMakeBorder(asDouble(in.bands[0]), mirrored, 0, 32, 0, 32, cv::BORDER_REFLECT);
  const cv::Mat g = fftBlocks(mirrored, 64);
  const double tol = 1e-5 * cv::norm(g, cv::NORM_INF);
  int restored = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto a = s.bands[0].at<cv::Vec2f>(y, x);
      const auto b = g.at<cv::Vec2d>(y, x);
      const bool inside = std::hypot(y - 32, x - 32) <= 2;
      if (!inside) {
        EXPECT_NEAR(a[0], b[0], tol);
        EXPECT_NEAR(a[1], b[1], tol);
      } else {
        restored += std::abs(a[0] - b[0]) > tol || std::abs(a[1] - b[1]) > tol;
      }
    }
  EXPECT_GT(restored, 0);
  // The DC gain of the inverse filter is 1 / sum(psf) = 1.
  EXPECT_NEAR(s.bands[0].at<cv::Vec2f>(32, 32)[0], g.at<cv::Vec2d>(32, 32)[0], tol);
}

TEST(Restoration, GainLimitCapsTheFilterRelativeToItsDcGain) {
  const Image in = scene(32, 32);
  const Image psf = blurKernel(1, 5, 5);  // zeros in its response: an unlimited inverse explodes
  cv::Mat mirrored;
  cv::copyMakeBorder(asDouble(in.bands[0]), mirrored, 0, 32, 0, 32, cv::BORDER_REFLECT);
  const cv::Mat g = fftBlocks(mirrored, 64);
  for (int limit : {1, 10}) {
    const Image s = restoreSpectrum(in, psf, {1, 0, NoiseTerm::None, 0, limit, 0});
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const auto a = s.bands[0].at<cv::Vec2f>(y, x);
        const auto b = g.at<cv::Vec2d>(y, x);
        EXPECT_LE(std::hypot(a[0], a[1]), limit * std::hypot(b[0], b[1]) * (1 + 1e-4) + 1e-3);
      }
  }
}

TEST(Restoration, RefusesWhatItCannotUse) {
  const Image in = scene(16, 16), psf = blurKernel(1, 3, 3);
  EXPECT_THROW(restoreSpectrum(in, psf, {0, 1, NoiseTerm::PowerRatio, 0, 0, 0}), BadInput);
  EXPECT_THROW(restoreSpectrum(in, psf, {0, -1, NoiseTerm::Constant, 1, 0, 0}), BadInput);
  EXPECT_THROW(restoreSpectrum(in, psf, {1.5, 0, NoiseTerm::None, 0, 0, 0}), BadInput);
  EXPECT_THROW(restoreSpectrum(in, blurKernel(1, 17, 3), {1, 0, NoiseTerm::None, 0, 0, 0}), BadInput);
  const Image small = scene(8, 8);
  EXPECT_THROW(restoreSpectrum(in, psf, {0, 1, NoiseTerm::PowerRatio, 0, 0, 0}, &small, &in),
               BadInput);
  EXPECT_THROW(restoreSpectrum(fftTransform(in, 16), psf, {1, 0, NoiseTerm::None, 0, 0, 0}),
               BadInput);
}

namespace {

void expectRestorationHelps(const Image& original, double cutoff) {
  const Image psf = blurKernel(1, 5, 5);
  const Image blurred = asImage(blurMirrored(original.bands[0], psf.bands[0]));
  const double before = rms(blurred.bands[0], original.bands[0]);
  const double inverse =
      rms(restored(blurred, psf, {1, 0, NoiseTerm::None, 0, 0, cutoff}), original.bands[0]);
  const double wiener =
      rms(restored(blurred, psf, {0, 1, NoiseTerm::Constant, 0.001, 0, 0}), original.bands[0]);
  EXPECT_LT(inverse, before);
  EXPECT_LT(wiener, 0.5 * before);
}

}  // namespace

TEST(Restoration, InverseWithCutoffAndPracticalWienerUndoA5x5Blur) {
  expectRestorationHelps(scene(64, 64), 12);
}

TEST(Restoration, InverseWithCutoffAndPracticalWienerUndoA5x5BlurOfTheCamera) {
  QELT_PHOTO_OR_SKIP(camera, "camera.pgm");
  // The box's response first vanishes 512 / 5 = 102.4 samples from DC.
  expectRestorationHelps(camera, 100);
}

namespace {

using qelt::test::psnr;

// The inverse filter worked out directly on the exact 2h x 2w symmetric
// extension of `blurred`, the kernel centred at the frame's origin.
cv::Mat inverseOnSymmetricExtension(const cv::Mat& blurred, const cv::Mat& kernel) {
  const int h = blurred.rows, w = blurred.cols;
  cv::Mat ext, frame = cv::Mat::zeros(2 * h, 2 * w, CV_64F);
  cv::copyMakeBorder(asDouble(blurred), ext, 0, h, 0, w, cv::BORDER_REFLECT);
  const cv::Mat k = asDouble(kernel);
  for (int y = 0; y < k.rows; ++y)
    for (int x = 0; x < k.cols; ++x)
      frame.at<double>((y - k.rows / 2 + 2 * h) % (2 * h), (x - k.cols / 2 + 2 * w) % (2 * w)) =
          k.at<double>(y, x);
  cv::Mat G, H, F, back;
  cv::dft(ext, G, cv::DFT_COMPLEX_OUTPUT);
  cv::dft(frame, H, cv::DFT_COMPLEX_OUTPUT);
  cv::mulSpectrums(G, H, F, 0, true);  // G conj(H) / |H|^2
  for (int y = 0; y < F.rows; ++y)
    for (int x = 0; x < F.cols; ++x) {
      const cv::Vec2d hv = H.at<cv::Vec2d>(y, x);
      const double power = hv[0] * hv[0] + hv[1] * hv[1];
      F.at<cv::Vec2d>(y, x) = power > 1e-24 ? F.at<cv::Vec2d>(y, x) / power : cv::Vec2d(0, 0);
    }
  cv::idft(F, back, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
  return back(cv::Rect(0, 0, w, h)).clone();
}

}  // namespace

TEST(Restoration, AGaussianBlurOfAPhotographIsUndoneAtEverySize) {
  // Sizes whose optimal transform block is not twice each side are the ones
  // a square mirrored block gets wrong.
  QELT_PHOTO_OR_SKIP(camera, "camera.pgm");
  const Image psf = blurKernel(3, 9, 9);
  const cv::Size sizes[] = {{257, 257}, {400, 300}, {512, 512}, {97, 61}};
  for (const cv::Size sz : sizes) {
    SCOPED_TRACE(testing::Message() << sz.height << " x " << sz.width);
    const cv::Mat original = camera.bands[0](cv::Rect(cv::Point(0, 0), sz));
    const Image blurred = asImage(blurMirrored(original, psf.bands[0]));
    const cv::Mat reference = inverseOnSymmetricExtension(blurred.bands[0], psf.bands[0]);
    const cv::Mat ours = restored(blurred, psf, {1, 0, NoiseTerm::None, 0, 0, 0});
    // Without noise both give the photograph back to within the rounding
    // of FLOAT data (a seam in the extension costs 40 dB and more).
    EXPECT_GT(psnr(reference, original), 60.0);
    EXPECT_GT(psnr(ours, original), 60.0);
    EXPECT_GT(psnr(ours, reference), 60.0);
  }
}

// ---- kernels and masks ------------------------------------------------------------------

TEST(Kernels, BlurKernelsSumToOneAndHaveTheirShape) {
  const Image c = blurKernel(1, 5, 3);
  EXPECT_EQ(c.rows(), 5);
  EXPECT_EQ(c.cols(), 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_FLOAT_EQ(c.bands[0].at<float>(y, x), 1.0f / 15);
  const Image w = blurKernel(2, 3, 3);
  EXPECT_FLOAT_EQ(w.bands[0].at<float>(1, 1), 2.0f / 10);
  EXPECT_FLOAT_EQ(w.bands[0].at<float>(0, 2), 1.0f / 10);
  const Image g = blurKernel(3, 5, 5);
  EXPECT_NEAR(cv::sum(g.bands[0])[0], 1.0, 1e-6);
  EXPECT_GT(g.bands[0].at<float>(2, 2), g.bands[0].at<float>(2, 1));
  EXPECT_FLOAT_EQ(g.bands[0].at<float>(0, 1), g.bands[0].at<float>(1, 0));
  EXPECT_THROW(blurKernel(4, 3, 3), BadInput);
  EXPECT_THROW(blurKernel(1, 0, 3), BadInput);
}

TEST(Kernels, MaskImageTakesItsValuesRowByRow) {
  const double v[] = {1, 2, 3, 4, 5, 6};
  const Image m = maskImage(3, 2, v);
  ASSERT_EQ(m.rows(), 2);
  ASSERT_EQ(m.cols(), 3);
  EXPECT_EQ(m.bands[0].at<float>(0, 2), 3.f);
  EXPECT_EQ(m.bands[0].at<float>(1, 0), 4.f);
  EXPECT_THROW(maskImage(3, 3, v), BadInput);  // 9 values needed, 6 given
  EXPECT_THROW(maskImage(0, 2, v), BadInput);
}
