// Histogram operations: equalisation, slide, stretch, local equalisation,
// ACE, specification, linear modification, multiplication, drawings.
#include <algorithm>
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/ops/histogram/histogram.h"
#include "server/ops/histogram/histogram_util.h"
#include "tests/server/histogram_fixtures.h"

using namespace qelt;
using namespace qelt::testing;

namespace {

std::vector<int64_t> counts(const cv::Mat& m) { return hist::histogram8u(m); }

// Largest distance between the cumulative histogram of `m` (8-bit) and the
// straight line of a flat histogram (level k holding the fraction k/255 of
// the pixels at or below it), as a fraction of the pixel count.
double cdfDeviation(const cv::Mat& m) {
  std::vector<int64_t> h = counts(m);
  const double n = double(m.total());
  double cum = 0, worst = 0;
  for (int k = 0; k < 256; ++k) {
    cum += h[k];
    if (h[k]) worst = std::max(worst, std::fabs(cum / n - k / 255.0));
  }
  return worst;
}

double hueDegrees(double r, double g, double b) {
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), c = mx - mn;
  if (c == 0) return 0;
  double h;
  if (mx == r) h = std::fmod((g - b) / c + 6.0, 6.0);
  else if (mx == g) h = (b - r) / c + 2.0;
  else h = (r - g) / c + 4.0;
  return h * 60.0;
}

double hueDistance(double a, double b) {
  double d = std::fabs(a - b);
  return std::min(d, 360.0 - d);
}

}  // namespace

// ---- equalisation -----------------------------------------------------------------

TEST(Equalization, HandValuesOnSmallFixture) {
  // Levels 0 x4, 100 x2, 200 x1, 255 x1: T(k) = 255 * (cdf(k) - 4) / (8 - 4).
  Image in = gray(1, 8, {0, 100, 0, 200, 0, 255, 100, 0});
  Image out = hist::equalize(in, 0);
  EXPECT_EQ(valuesOf(out.bands[0]), (std::vector<double>{0, 128, 0, 191, 0, 255, 128, 0}));
}

TEST(Equalization, MatchesOpenCVOnTexture) {
  cv::Mat t = texture(200, 300);
  Image out = hist::equalize(fromMats({t}, BYTE), 1);
  cv::Mat ref, diff;
  cv::equalizeHist(t, ref);
  cv::absdiff(out.bands[0], ref, diff);
  double worst;
  cv::minMaxLoc(diff, nullptr, &worst);
  EXPECT_LE(worst, 1.0);
  EXPECT_LT(cdfDeviation(out.bands[0]), 0.02);
}

TEST(Equalization, CameraPhotograph) {
  auto cam = photo("camera.pgm");
  if (!cam) FAIL() << "camera.pgm cannot be read";
  Image out = hist::equalize(*cam, 0);
  EXPECT_LT(cdfDeviation(out.bands[0]), 0.02);
  cv::Mat ref, diff;
  cv::equalizeHist(cam->bands[0], ref);
  cv::absdiff(out.bands[0], ref, diff);
  double worst;
  cv::minMaxLoc(diff, nullptr, &worst);
  EXPECT_LE(worst, 1.0);
}

TEST(Equalization, ConstantImageUnchanged) {
  Image in = gray(3, 3, std::vector<double>(9, 77));
  EXPECT_EQ(valuesOf(hist::equalize(in, 0).bands[0]), std::vector<double>(9, 77));
}

// Brightness equalisation keeps hue: checked on a fixture of many hues.
static void expectHueKept(const Image& in, const Image& out, double minChroma) {
  int checked = 0;
  for (int y = 0; y < in.rows(); ++y)
    for (int x = 0; x < in.cols(); ++x) {
      double a[3], b[3];
      for (int c = 0; c < 3; ++c) {
        a[c] = in.bands[c].at<uint8_t>(y, x);
        b[c] = out.bands[c].at<uint8_t>(y, x);
      }
      const double chroma = std::max({b[0], b[1], b[2]}) - std::min({b[0], b[1], b[2]});
      if (chroma < minChroma) continue;
      ++checked;
      // One grey level of rounding moves the hue by at most 60/chroma degrees per channel.
      ASSERT_LE(hueDistance(hueDegrees(a[0], a[1], a[2]), hueDegrees(b[0], b[1], b[2])),
                2 * 60.0 / chroma + 1e-9)
          << "at " << y << "," << x;
    }
  EXPECT_GT(checked, 0);
}

TEST(Equalization, BrightnessOfColourKeepsHue) {
  cv::Mat r(64, 64, CV_8U), g(64, 64, CV_8U), b(64, 64, CV_8U);
  cv::RNG rng(3);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const double v = 20 + y * 1.5, s = x / 64.0;  // dark-heavy brightness, varied saturation
      r.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(v);
      g.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(v * (1 - s * rng.uniform(0.0, 1.0)));
      b.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(v * (1 - s));
    }
  Image in = fromMats({r, g, b}, BYTE);
  Image out = hist::equalize(in, 0);
  ASSERT_EQ(out.nbands(), 3);
  // The brightness itself is equalised.
  cv::Mat v = cv::max(cv::max(out.bands[0], out.bands[1]), out.bands[2]);
  EXPECT_LT(cdfDeviation(v), 0.02);
  expectHueKept(in, out, 8);
}

// Every band scaled by new / old brightness (the new brightness where the
// old is 0), the new brightness being the brightness band equalised on its
// own, worked out over whole bands in doubles; in every data type, on bands
// taller than several parallel strips and of odd width, and on one pixel.
TEST(Equalization, BrightnessOfColourScalesEveryBandInEveryDataType) {
  for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE})
    for (cv::Size size : {cv::Size(517, 803), cv::Size(203, 5003), cv::Size(2, 1), cv::Size(1, 1)}) {
      SCOPED_TRACE(std::string(dataTypeName(type)) + " " + std::to_string(size.height) + "x" +
                   std::to_string(size.width));
      std::vector<cv::Mat> bands(3);
      cv::RNG rng(uint64_t(type) + size.width);
      const double hi = type == BYTE ? 256 : type == SHORT ? 3000 : type == INTEGER ? 1e6 : 7.5;
      for (cv::Mat& b : bands) {
        b.create(size, CV_64F);
        rng.fill(b, cv::RNG::UNIFORM, 0, hi);
      }
      bands[0].at<double>(0, 0) = bands[1].at<double>(0, 0) = bands[2].at<double>(0, 0) = 0;  // black
      const Image in = fromMats(bands, type);
      const Image out = hist::equalize(in, 0);
      cv::Mat v = cv::max(cv::max(in.bands[0], in.bands[1]), in.bands[2]);
      cv::Mat a, n, ratio;
      v.convertTo(a, CV_64F);
      hist::equalize(fromMats({v}, type), 0).bands[0].convertTo(n, CV_64F);
      cv::divide(n, a, ratio);
      ASSERT_EQ(out.nbands(), 3);
      for (int b = 0; b < 3; ++b) {
        cv::Mat s, scaled;
        in.bands[b].convertTo(s, CV_64F);
        cv::multiply(s, ratio, scaled);
        n.copyTo(scaled, a == 0);
        const cv::Mat expected = convertBand(scaled, type);
        ASSERT_EQ(out.bands[b].type(), expected.type());
        EXPECT_EQ(cv::norm(out.bands[b], expected, cv::NORM_INF), 0.0) << "band " << b;
      }
    }
}

// Every BYTE sample s with every old and new brightness a and n: s * (n / a)
// in doubles rounded half to even and saturated, n where a is 0. Rows of an
// odd width (pixel i has triple i mod 2^24), so that every row ends in a part
// of a vector.
TEST(Equalization, BrightnessScalingOfEveryByteSampleIsTheDoublesRounded) {
  constexpr int kRows = 4100, kCols = 4093, kPixels = kRows * kCols;
  cv::Mat s(kRows, kCols, CV_8U), a(kRows, kCols, CV_8U), n(kRows, kCols, CV_8U);
  for (int i = 0; i < kPixels; ++i) {
    s.data[i] = uint8_t(i >> 16);
    a.data[i] = uint8_t(i >> 8);
    n.data[i] = uint8_t(i);
  }
  const Image in = fromMats({s, n, a}, BYTE);
  const Image out = hist::withBrightness(in, a, n);
  int64_t wrong = 0;
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < kPixels; ++i) {
      const double v = in.bands[b].data[i], av = a.data[i], nv = n.data[i];
      wrong += out.bands[b].data[i] != cv::saturate_cast<uint8_t>(av != 0 ? v * (nv / av) : nv);
    }
  EXPECT_EQ(wrong, 0);
}

// A colour BYTE image holding every brightness a with every sample s <= a
// (pixel (a, s) is red a, green s, blue a - s): each sample becomes
// s * (n / a) in doubles rounded half to even, n the brightness band
// equalised on its own, and a black pixel n.
TEST(Equalization, BrightnessOfColourEveryBrightnessWithEverySample) {
  cv::Mat r(256, 257, CV_8U, cv::Scalar(0)), g = r.clone(), b = r.clone();
  for (int a = 0; a < 256; ++a)
    for (int s = 0; s <= a; ++s) {
      r.at<uint8_t>(a, s) = uint8_t(a);
      g.at<uint8_t>(a, s) = uint8_t(s);
      b.at<uint8_t>(a, s) = uint8_t(a - s);
    }
  const Image in = fromMats({r, g, b}, BYTE);
  const Image out = hist::equalize(in, 0);
  const cv::Mat v = cv::max(cv::max(r, g), b);
  const cv::Mat n = hist::equalize(fromMats({v}, BYTE), 0).bands[0];
  ASSERT_EQ(out.nbands(), 3);
  int64_t wrong = 0;
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < v.rows; ++y)
      for (int x = 0; x < v.cols; ++x) {
        const double s = in.bands[k].at<uint8_t>(y, x), a = v.at<uint8_t>(y, x), nv = n.at<uint8_t>(y, x);
        wrong += out.bands[k].at<uint8_t>(y, x) != cv::saturate_cast<uint8_t>(a != 0 ? s * (nv / a) : nv);
      }
  EXPECT_EQ(wrong, 0);
}

TEST(Equalization, AstronautKeepsHue) {
  auto im = photo("astronaut.ppm");
  if (!im) FAIL() << "astronaut.ppm cannot be read";
  Image out = hist::equalize(*im, 0);
  expectHueKept(*im, out, 8);
}

TEST(Equalization, OneBandOnlyAndBadBand) {
  cv::Mat t = texture(20, 30);
  Image in = fromMats({t, t, t}, BYTE);
  Image out = hist::equalize(in, 2);
  EXPECT_EQ(cv::norm(out.bands[0], t, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(out.bands[2], t, cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(out.bands[1], t, cv::NORM_INF), 0);
  EXPECT_THROW(hist::equalize(in, 4), BadInput);
  EXPECT_THROW(hist::equalize(in, -1), BadInput);
  // Red, green or blue of a grey image is its one band.
  Image grey = fromMats({t}, BYTE);
  for (int band : {0, 1, 2, 3})
    EXPECT_EQ(cv::norm(hist::equalize(grey, band).bands[0], hist::equalize(grey, 1).bands[0], cv::NORM_INF), 0);
  EXPECT_THROW(hist::localEqualize(grey, 3, 4), BadInput);
}

TEST(Equalization, FloatDataKeepsItsRange) {
  // A float image with 5 distinct values, counts 1,1,1,1,4: the transfer
  // spreads them over the same range -10..30 by cumulative count.
  Image in = gray(1, 8, {-10, 0, 1, 2, 30, 30, 30, 30}, FLOAT);
  Image out = hist::equalize(in, 1);
  ASSERT_EQ(out.dataType, FLOAT);
  std::vector<double> v = valuesOf(out.bands[0]);
  EXPECT_NEAR(v[0], -10, 1e-3);
  EXPECT_NEAR(v[4], 30, 1e-3);
  // (cdf - 1) / 7 of the range: 1/7, 2/7 for the second and third values.
  EXPECT_NEAR(v[1], -10 + 40.0 / 7, 0.05);
  EXPECT_NEAR(v[2], -10 + 80.0 / 7, 0.05);
}

TEST(Equalization, ComplexRefused) {
  Image im;
  Image::make(im, 1, 4, 4, FLOAT, COMPLEX);
  EXPECT_THROW(hist::equalize(im, 0), BadInput);
}

// ---- slide and stretch --------------------------------------------------------------

TEST(Slide, SaturatesByteKeepsWiderTypes) {
  struct Case {
    int32_t type;
    double amount;
    std::vector<double> expect;
  } cases[] = {
      {BYTE, 20, {30, 120, 255}},
      {BYTE, -20, {0, 80, 230}},
      {SHORT, 20, {30, 120, 270}},
      {FLOAT, -20.0, {-10, 80, 230}},
  };
  for (const Case& c : cases) {
    Image out = hist::slide(gray(1, 3, {10, 100, 250}, c.type), c.amount);
    EXPECT_EQ(out.dataType, c.type);
    EXPECT_EQ(valuesOf(out.bands[0]), c.expect) << c.type << " " << c.amount;
  }
}

TEST(Stretch, HandValues) {
  // 50, 60, ..., 140.
  std::vector<double> v;
  for (int i = 0; i < 10; ++i) v.push_back(50 + 10 * i);
  struct Case {
    double lo, hi, lowClip, highClip;
    std::vector<double> expect;
  } cases[] = {
      // (v - 50) * 255 / 90
      {0, 255, 0, 0, {0, 28, 57, 85, 113, 142, 170, 198, 227, 255}},
      // 10 % clipped at each end: 60..130 -> 0..255
      {0, 255, 0.1, 0.1, {0, 0, 36, 73, 109, 146, 182, 219, 255, 255}},
      // shrink onto 1..100
      {1, 100, 0, 0, {1, 12, 23, 34, 45, 56, 67, 78, 89, 100}},
  };
  for (const Case& c : cases)
    for (int32_t type : {BYTE, FLOAT}) {
      Image out = hist::stretch(gray(1, 10, v, type), c.lo, c.hi, c.lowClip, c.highClip);
      std::vector<double> got = valuesOf(out.bands[0]);
      for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], c.expect[i], type == BYTE ? 0 : 0.5)
            << "case " << c.lo << ".." << c.hi << " clip " << c.lowClip << " type " << type;
    }
}

TEST(Stretch, BadClipsRefused) {
  Image in = gray(1, 3, {1, 2, 3});
  EXPECT_THROW(hist::stretch(in, 0, 255, 0.6, 0.5), BadInput);
  EXPECT_THROW(hist::stretch(in, 0, 255, -0.1, 0), BadInput);
  EXPECT_THROW(hist::stretch(in, 0, 255, NAN, 0), BadInput);
}

// ---- local equalisation --------------------------------------------------------------

// Independent reference: the rank of each pixel in its mirrored window, whose
// centre is size / 2 from its top left as in every window filter (cv::blur's
// anchor).
static cv::Mat naiveLocal(const cv::Mat& src, int size) {
  const int top = size / 2;
  cv::Mat out(src.size(), CV_8U);
  auto mirror = [](int p, int n) {
    while (p < 0 || p >= n) p = p < 0 ? -p - 1 : 2 * n - p - 1;
    return p;
  };
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x) {
      int below = 0;
      for (int dy = 0; dy < size; ++dy)
        for (int dx = 0; dx < size; ++dx)
          below += src.at<uint8_t>(mirror(y - top + dy, src.rows), mirror(x - top + dx, src.cols)) <=
                   src.at<uint8_t>(y, x);
      out.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(255.0 * below / (size * size));
    }
  return out;
}

TEST(LocalEqualization, MatchesWindowRanks) {
  cv::Mat t = texture(23, 31, 11);
  for (int size : {1, 2, 3, 4, 7, 15, 40}) {
    Image out = hist::localEqualize(fromMats({t}, BYTE), size, 1);
    EXPECT_EQ(cv::norm(out.bands[0], naiveLocal(t, size), cv::NORM_INF), 0) << "size " << size;
  }
  // A tall image is cut into several stripes, each starting its own histogram.
  cv::Mat tall = texture(160, 20, 12);
  EXPECT_EQ(cv::norm(hist::localEqualize(fromMats({tall}, BYTE), 15, 1).bands[0],
                     naiveLocal(tall, 15), cv::NORM_INF),
            0);
}

TEST(LocalEqualization, FloatDataKeepsItsRange) {
  cv::Mat t = texture(20, 24, 13), f;
  t.convertTo(f, CV_32F, 2.0, 0.5);
  double lo, hi;
  cv::minMaxLoc(f, &lo, &hi);
  Image out = hist::localEqualize(fromMats({f}, FLOAT), 5, 1);
  ASSERT_EQ(out.dataType, FLOAT);
  cv::Mat expect;
  naiveLocal(t, 5).convertTo(expect, CV_32F, (hi - lo) / 255.0, lo);
  EXPECT_LE(cv::norm(out.bands[0], expect, cv::NORM_INF), (hi - lo) / 255.0);
}

TEST(LocalEqualization, HandValue) {
  // 3x3 window around the centre (5): values <= 5 are 1..5, so 255 * 5 / 9.
  Image in = gray(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(hist::localEqualize(in, 3, 1).bands[0].at<uint8_t>(1, 1), 142);
  // A 2x2 window at (1, 1) covers rows and columns 0..1 (its centre is its
  // lower right pixel): 1, 2, 4, 5 are all <= 5, so 255. Centred at (1, 1) as
  // its top left it would hold 5, 6, 8, 9 and give 255 / 4 = 64.
  EXPECT_EQ(hist::localEqualize(in, 2, 1).bands[0].at<uint8_t>(1, 1), 255);
  // 4x4 at (1, 1): rows and columns -1..2, mirrored to 0, 0, 1, 2: of the 16
  // values 1 1 2 3 / 1 1 2 3 / 4 4 5 6 / 7 7 8 9, the eleven up to 5 give
  // 255 * 11 / 16 = 175.3 (rows and columns 0..3 would give 6 / 16).
  EXPECT_EQ(hist::localEqualize(in, 4, 1).bands[0].at<uint8_t>(1, 1), 175);
}

TEST(LocalEqualization, BadWindowRefused) {
  Image in = gray(3, 3, std::vector<double>(9, 1));
  EXPECT_THROW(hist::localEqualize(in, 0, 1), BadInput);
  EXPECT_THROW(hist::localEqualize(in, 100, 1), BadInput);
}

// ---- adaptive contrast enhancement -------------------------------------------------------

static double naiveMean(const cv::Mat& d, int y, int x, int size) {
  const int top = size / 2;  // the same centre as naiveLocal's
  auto mirror = [](int p, int n) {
    while (p < 0 || p >= n) p = p < 0 ? -p - 1 : 2 * n - p - 1;
    return p;
  };
  double s = 0;
  for (int dy = 0; dy < size; ++dy)
    for (int dx = 0; dx < size; ++dx)
      s += d.at<double>(mirror(y - top + dy, d.rows), mirror(x - top + dx, d.cols));
  return s / (size * size);
}

TEST(Ace, MatchesFormulasOnFixture) {
  cv::Mat t = texture(9, 11, 5);
  Image in = fromMats({t}, BYTE);
  cv::Mat d;
  t.convertTo(d, CV_64F);
  double hi;
  cv::minMaxLoc(d, nullptr, &hi);
  const double range = hi + 1;
  cv::Mat norm = (d + 1) / range, lnorm;
  cv::log(norm, lnorm);
  const double k2 = 0.5, k1 = 1.7;
  for (const int size : {3, 4}) {
    SCOPED_TRACE(size);
    Image a = hist::ace2(in, size, k2, k1), l = hist::logAce(in, size, k2, k1),
          e = hist::expAce(in, size, k2, k1);
    for (const Image* r : {&a, &l, &e}) ASSERT_EQ(r->dataType, FLOAT);
    for (int y = 0; y < t.rows; ++y)
      for (int x = 0; x < t.cols; ++x) {
        const double v = d.at<double>(y, x);
        const double m = naiveMean(d, y, x, size);
        EXPECT_NEAR(a.bands[0].at<float>(y, x), k2 * m + k1 * (v - m), 1e-3);
        const double gl = naiveMean(lnorm, y, x, size);  // ln of the geometric mean
        const double tl = std::log((v + 1) / range);
        EXPECT_NEAR(l.bands[0].at<float>(y, x), std::exp(k1 * (tl - gl) + k2 * gl) * range - 1,
                    1e-2);
        const double am = naiveMean(norm, y, x, size);
        EXPECT_NEAR(e.bands[0].at<float>(y, x),
                    std::pow((v + 1) / range / am, k1) * std::pow(am, k2) * range - 1, 1e-2);
      }
  }
}

TEST(Ace, WindowsUpToTwiceTheImage) {
  Image in = gray(3, 5, std::vector<double>(15, 40));
  for (int size : {1, 4, 11}) {
    Image a = hist::ace2(in, size, 0.5, 3.0), e = hist::expAce(in, size, 0.5, 3.0);
    EXPECT_LT(cv::norm(a.bands[0], cv::Mat(3, 5, CV_32F, cv::Scalar(20)), cv::NORM_INF), 1e-4);
    EXPECT_LT(cv::norm(e.bands[0], cv::Mat(3, 5, CV_32F, cv::Scalar(40)), cv::NORM_INF), 1e-3);
  }
  EXPECT_THROW(hist::ace2(in, 12, 0.5, 1), BadInput);
  EXPECT_THROW(hist::logAce(in, 0, 0.5, 1), BadInput);
  EXPECT_THROW(hist::expAce(in, 3, NAN, 1), BadInput);
}

TEST(Ace, UnitFactorsGiveTheImage) {
  cv::Mat t = texture(16, 16, 9);
  Image in = fromMats({t}, BYTE);
  cv::Mat f;
  t.convertTo(f, CV_32F);
  for (auto fn : {hist::ace2, hist::logAce, hist::expAce})
    EXPECT_LT(cv::norm(fn(in, 5, 1.0, 1.0).bands[0], f, cv::NORM_INF), 1e-2);
}

// ---- specification ----------------------------------------------------------------------

TEST(Specification, FlatTargetEqualsEqualization) {
  cv::Mat t = texture(120, 160, 21);
  Image in = fromMats({t}, BYTE);
  Image spec = hist::specify(in, "1", "1", "1");
  Image eq = hist::equalize(in, 0);
  EXPECT_LE(cv::norm(spec.bands[0], eq.bands[0], cv::NORM_INF), 1);
  if (auto cam = photo("camera.pgm")) {
    EXPECT_LE(cv::norm(hist::specify(*cam, "1", "1", "1").bands[0],
                       hist::equalize(*cam, 0).bands[0], cv::NORM_INF),
              1);
  }
}

TEST(Specification, RampTargetGivesRisingHistogram) {
  cv::Mat t = texture(120, 160, 22);
  Image out = hist::specify(fromMats({t}, BYTE), "ramp(2.0*x+5)", "1", "1");
  std::vector<int64_t> h = counts(out.bands[0]);
  // Counts per quarter of the grey scale rise.
  int64_t q[4] = {};
  for (int k = 0; k < 256; ++k) q[k / 64] += h[k];
  EXPECT_LT(q[0], q[1]);
  EXPECT_LT(q[1], q[2]);
  EXPECT_LT(q[2], q[3]);
}

TEST(Specification, UsesOneFormulaPerBand) {
  cv::Mat t = texture(40, 40, 23);
  Image out = hist::specify(fromMats({t, t, t}, BYTE), "1", "x", "255-x");
  double mean[3];
  for (int b = 0; b < 3; ++b) mean[b] = cv::mean(out.bands[b])[0];
  EXPECT_LT(mean[2], mean[0]);
  EXPECT_LT(mean[0], mean[1]);
}

TEST(Specification, BadFormulasFailCleanly) {
  Image in = gray(2, 2, {1, 2, 3, 4});
  for (const char* f : {"", "sin(", "x+*2", "system(1)", "0", "-1", "log(x-300)", "1/0"})
    EXPECT_THROW(hist::specify(in, f, "1", "1"), BadInput) << f;
}

TEST(Specification, EveryDialogFormulaIsUsable) {
  Image in = fromMats({texture(32, 32)}, BYTE);
  for (const char* f : {"sin(0.025*x)", "x+25", "x*2.0", "ramp(2.0*x+5)", "exp(0.025*x)",
                        "log(0.5*x+2)", "cos(0.025x)", "sinh(0.025*x)", "tanh(0.025*x)",
                        "cosh(0.025*x)"}) {
    EXPECT_NO_THROW(hist::specify(in, f, f, f)) << f;
    EXPECT_NO_THROW(hist::specHistogramImage(in, f, f, f)) << f;
  }
}

// ---- drawings --------------------------------------------------------------------------

TEST(HistogramImage, BarsProportionalToCounts) {
  // Level 10 four times, level 200 twice.
  Image im = hist::histogramImage(gray(2, 3, {10, 10, 200, 10, 200, 10}));
  ASSERT_EQ(im.nbands(), 1);
  ASSERT_EQ(im.rows(), 256);
  ASSERT_EQ(im.cols(), 512);
  auto barHeight = [&](int col) { return cv::countNonZero(im.bands[0].col(col) == 0); };
  EXPECT_EQ(barHeight(20), 256);  // level 10 drawn in columns 20, 21
  EXPECT_EQ(barHeight(21), 256);
  EXPECT_EQ(barHeight(400), 128);
  EXPECT_EQ(barHeight(100), 0);
}

TEST(HistogramImage, ColourPanelsAndTarget) {
  cv::Mat t = texture(16, 16);
  Image im = hist::histogramImage(fromMats({t, t, t}, BYTE));
  EXPECT_EQ(im.nbands(), 3);
  EXPECT_EQ(im.rows(), 3 * 256);
  // The red panel's bars keep red at 255 and clear green and blue.
  EXPECT_EQ(cv::countNonZero(im.bands[0].rowRange(0, 256) != 255), 0);
  EXPECT_GT(cv::countNonZero(im.bands[1].rowRange(0, 256) == 0), 0);
  // A rising target draws rising bars.
  Image spec = hist::specHistogramImage(gray(1, 1, {0}), "x", "1", "1");
  auto barHeight = [&](int col) { return cv::countNonZero(spec.bands[0].col(col) == 0); };
  EXPECT_EQ(barHeight(511), 256);
  EXPECT_EQ(barHeight(102), 51);  // level 51: 51 / 255 of the panel
  EXPECT_EQ(barHeight(0), 0);
}

// ---- linear modification, multiplication ------------------------------------------------

TEST(LinearModify, HandValues) {
  Image in = gray(1, 5, {10, 50, 100, 200, 250});
  struct Case {
    double start, end, init, slope;
    bool keep;
    std::vector<double> expect;
  } cases[] = {
      {0, 255, 0, 1.2, true, {12, 60, 120, 240, 255}},
      {50, 200, 10, 0.5, true, {10, 10, 35, 85, 250}},
      {50, 200, 10, 0.5, false, {0, 10, 35, 85, 0}},
      {0, 255, 255, -1, true, {245, 205, 155, 55, 5}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(valuesOf(hist::linearModify(in, c.start, c.end, c.init, c.slope, c.keep, -1).bands[0]),
              c.expect);
  EXPECT_THROW(hist::linearModify(in, 200, 100, 0, 1, true, -1), BadInput);
}

TEST(LinearModify, OneBandOnly) {
  cv::Mat t = texture(4, 4);
  Image out = hist::linearModify(fromMats({t, t}, BYTE), 0, 255, 0, 0, true, 2);
  EXPECT_EQ(cv::norm(out.bands[0], t, cv::NORM_INF), 0);
  EXPECT_EQ(cv::countNonZero(out.bands[1]), 0);
}

TEST(GrayMultiplication, ClipOrFloat) {
  Image in = gray(1, 3, {10, 100, 200});
  Image clipped = hist::grayMultiply(in, 2.0, true);
  EXPECT_EQ(clipped.dataType, BYTE);
  EXPECT_EQ(valuesOf(clipped.bands[0]), (std::vector<double>{20, 200, 255}));
  Image wide = hist::grayMultiply(in, 2.0, false);
  EXPECT_EQ(wide.dataType, FLOAT);
  EXPECT_EQ(valuesOf(wide.bands[0]), (std::vector<double>{20, 200, 400}));
}

// ---- server methods ---------------------------------------------------------------------

TEST(HistogramServer, MethodsAnswerHandlesAndFailures) {
  ImagingServer s;
  const int32_t h = putImage(fromMats({texture(32, 32)}, BYTE));
  const int32_t spans[20] = {0, 63, 64, 127, 128, 191, 192, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  std::vector<int32_t> identity(768);
  for (int i = 0; i < 768; ++i) identity[i] = i % 256;
  EXPECT_GT(s.Histogram_Equalization(h, 0), 0);
  EXPECT_GT(s.Histogram_Equalization(h, 3), 0);  // blue of a grey image: its grey band
  EXPECT_EQ(s.Histogram_Equalization(h, 4), 0);
  EXPECT_GT(s.Histogram_Stretch(h, 0, 255, 0.025f, 0.025f), 0);
  EXPECT_GT(s.Histogram_Local_Equalization(h, 4, 1), 0);
  EXPECT_GT(s.Histogram_ACE2(h, 11, 0.5, 1.0), 0);
  EXPECT_EQ(s.Histogram_logACE(h, 0, 0.5, 1.0), 0);
  EXPECT_GT(s.Histogram_Specification(h, "sin(0.025*x)", "x", "x"), 0);
  EXPECT_EQ(s.Histogram_Specification(h, "sin(", "x", "x"), 0);
  EXPECT_GT(s.Spec_Hist_Image(h, "x", "x", "x"), 0);
  EXPECT_GT(s.Get_Histogram_Image(h), 0);
  EXPECT_GT(s.get_hist_real(h), 0);
  EXPECT_GT(s.Intensity_Slicing(h, spans, 0), 0);
  EXPECT_GT(s.P_Remap(h, identity), 0);
  EXPECT_EQ(s.P_Remap(h, std::span<const int32_t>(identity).first(100)), -1);
  EXPECT_EQ(s.P_Remap(0, identity), -1);
  EXPECT_EQ(s.Histogram_Slide(0, 5), 0);
}

TEST(HistogramServer, EveryMethodRegistered) {
  for (const char* name :
       {"Histogram_Equalization", "Histogram_Slide", "Histogram_Stretch",
        "Histogram_Local_Equalization", "Histogram_ACE2", "Histogram_logACE", "Histogram_expACE",
        "Histogram_Specification", "Linear_Modify_Range", "Gray_Level_Multiplication",
        "Get_Histogram_Image", "get_hist_real", "Spec_Hist_Image", "Graylevel_Remap",
        "Intensity_Slicing", "P_Remap", "Pseudo_Freq"})
    EXPECT_NE(allOps().find(name), nullptr) << name;
}
