// Luminance, colour-space transforms and the principal-components transform.
#include <array>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/ops/arith/arith.h"
#include "tests/server/arith_fixtures.h"

using namespace qelt;
using qelt::testing::makeImage;
using qelt::testing::px;
using qelt::testing::values;

namespace {

using Triple = std::array<double, 3>;

const double kNorm[3] = {255, 255, 255};
const double kWhite[3] = {1, 1, 1};
const double kNone[3] = {0, 0, 0};

TEST(Luminance, WeightedAndPlainAverageByHand) {
  Image im = makeImage(BYTE, 1, 2, {{100, 255}, {50, 255}, {200, 0}});
  Image y = luminanceImage(im);
  EXPECT_EQ(y.nbands(), 1);
  EXPECT_EQ(y.colorFormat, CF_GRAY);
  // 0.299*100 + 0.587*50 + 0.114*200 = 82.05; 0.299*255 + 0.587*255 = 225.93
  EXPECT_EQ(values(y), (std::vector<double>{82, 226}));
  // (100 + 50 + 200) / 3 = 116.67; 510 / 3 = 170
  EXPECT_EQ(values(lumAverage(im)), (std::vector<double>{117, 170}));
  Image f = makeImage(FLOAT, 1, 1, {{1}, {2}, {4}});
  EXPECT_NEAR(px(luminanceImage(f), 0, 0), 0.299 + 1.174 + 0.456, 1e-6);
  EXPECT_THROW(luminanceImage(makeImage(BYTE, 1, 1, {{1}, {2}})), BadInput);
}

TEST(Luminance, PhotographLiesBetweenItsBands) {
  QELT_PHOTO_OR_SKIP(photo, "astronaut.ppm");
  Image y = luminanceImage(photo), avg = lumAverage(photo);
  cv::Mat lo = cv::min(cv::min(photo.bands[0], photo.bands[1]), photo.bands[2]);
  cv::Mat hi = cv::max(cv::max(photo.bands[0], photo.bands[1]), photo.bands[2]);
  // A weighted mean lies between the smallest and the largest band.
  for (const Image* g : {&y, &avg}) {
    EXPECT_EQ(cv::countNonZero(g->bands[0] < lo), 0);
    EXPECT_EQ(cv::countNonZero(g->bands[0] > hi), 0);
  }
}

TEST(Luminance, StripsGiveTheWholeBandsWeightedSumForAnyThreadCount) {
  // Weighted sums in double over whole bands (the sums in the same order),
  // rounded to the data type: the result of any strip order and thread count
  // must equal it exactly.
  const int threads = cv::getNumThreads();
  for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE})
    for (int nb : {3, 5}) {
      SCOPED_TRACE(std::string(dataTypeName(type)) + ", " + std::to_string(nb) + " bands");
      Image im;
      ASSERT_TRUE(Image::make(im, nb, 203, 37, type));  // 3 strips and a part, odd width
      cv::RNG rng(static_cast<uint64_t>(type * 10 + nb));
      for (cv::Mat& b : im.bands) rng.fill(b, cv::RNG::UNIFORM, -300, 3000);
      std::vector<double> w(nb, 1.0 / nb);
      if (nb == 3) w = {0.299, 0.587, 0.114};
      cv::Mat sum = cv::Mat::zeros(im.rows(), im.cols(), CV_64F), d;
      for (int b = 0; b < nb; ++b) {
        im.bands[b].convertTo(d, CV_64F);
        cv::scaleAdd(d, w[b], sum, sum);
      }
      cv::Mat expected;
      sum.convertTo(expected, im.bands[0].depth());
      for (int n : {1, 3, threads}) {
        cv::setNumThreads(n);
        const Image y = nb == 3 ? luminanceImage(im) : lumAverage(im);
        ASSERT_EQ(y.bands[0].type(), expected.type());
        EXPECT_EQ(cv::norm(y.bands[0], expected, cv::NORM_INF), 0.0) << n << " threads";
      }
    }
  cv::setNumThreads(threads);
}

TEST(Luminance, EveryByteColourRoundsAsItsExactWeightedSum) {
  // All 2^24 colours: 0.299 R + 0.587 G + 0.114 B is a whole number of
  // thousandths s / 1000. It rounds to the nearest whole number; exactly
  // half-way it may go either way, and must then go the way the sum in
  // doubles does, which the same colours as SHORT data take. Rows of an odd
  // width (pixel i has colour i mod 2^24), so that every row ends in a part
  // of a vector.
  constexpr int kRows = 4100, kCols = 4093, kPixels = kRows * kCols;
  Image im;
  ASSERT_TRUE(Image::make(im, 3, kRows, kCols, BYTE));
  for (int i = 0; i < kPixels; ++i) {
    im.bands[0].data[i] = uint8_t(i >> 16);
    im.bands[1].data[i] = uint8_t(i >> 8);
    im.bands[2].data[i] = uint8_t(i);
  }
  Image wide = im.clone();
  wide.dataType = SHORT;
  for (cv::Mat& b : wide.bands) b.convertTo(b, CV_16S);
  const cv::Mat y = luminanceImage(im).bands[0], viaDoubles = luminanceImage(wide).bands[0];
  int64_t wrong = 0, halfway = 0;
  for (int i = 0; i < kPixels; ++i) {
    const int s = 299 * ((i >> 16) & 255) + 587 * ((i >> 8) & 255) + 114 * (i & 255);
    const int v = y.data[i];
    if (s % 1000 == 500) {
      ++halfway;
      wrong += (v != s / 1000 && v != s / 1000 + 1) || v != viaDoubles.at<int16_t>(i);
    } else {
      wrong += v != (s + 500) / 1000;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(halfway, 10000);
  // One pixel, half-way: 0.114 * 250 = 28.5.
  const Image one = makeImage(BYTE, 1, 1, {{0}, {0}, {250}});
  Image oneWide = one.clone();
  oneWide.dataType = SHORT;
  for (cv::Mat& b : oneWide.bands) b.convertTo(b, CV_16S);
  const double v = px(luminanceImage(one), 0, 0);
  EXPECT_TRUE(v == 28 || v == 29) << v;
  EXPECT_EQ(v, px(luminanceImage(oneWide), 0, 0));
}

// ---- Independent reference formulas (double precision, textbook form) -------

// D65 white of the BT.709 primaries, as published.
constexpr double Xn = 0.950456, Yn = 1.0, Zn = 1.088754;

Triple refXYZ(Triple c) {
  double r = c[0], g = c[1], b = c[2];
  return {0.412453 * r + 0.357580 * g + 0.180423 * b, 0.212671 * r + 0.715160 * g + 0.072169 * b,
          0.019334 * r + 0.119193 * g + 0.950227 * b};
}
double labf(double t) { return t > 0.008856451679 ? std::cbrt(t) : 7.787037037 * t + 16.0 / 116.0; }
Triple refLAB(Triple c) {
  Triple x = refXYZ(c);
  double fx = labf(x[0] / Xn), fy = labf(x[1] / Yn), fz = labf(x[2] / Zn);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}
Triple refLUV(Triple c) {
  Triple x = refXYZ(c);
  double L = 116 * labf(x[1] / Yn) - 16;
  double d = x[0] + 15 * x[1] + 3 * x[2], dn = Xn + 15 * Yn + 3 * Zn;
  if (d == 0) return {L, 0, 0};
  return {L, 13 * L * (4 * x[0] / d - 4 * Xn / dn), 13 * L * (9 * x[1] / d - 9 * Yn / dn)};
}
double refHue(Triple c) {
  double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  if (mx == mn) return 0;
  double h;
  if (mx == c[0]) h = 60 * std::fmod((c[1] - c[2]) / (mx - mn) + 6, 6.0);
  else if (mx == c[1]) h = 60 * ((c[2] - c[0]) / (mx - mn) + 2);
  else h = 60 * ((c[0] - c[1]) / (mx - mn) + 4);
  return h;
}
Triple refHSV(Triple c) {
  double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  return {refHue(c), mx == 0 ? 0 : (mx - mn) / mx, mx};
}
Triple refHSL(Triple c) {
  double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  double l = (mx + mn) / 2;
  double s = mx == mn ? 0 : (l <= 0.5 ? (mx - mn) / (mx + mn) : (mx - mn) / (2 - mx - mn));
  return {refHue(c), s, l};
}

Image colours(const std::vector<Triple>& rgb255) {
  std::vector<std::vector<double>> bands(3);
  for (const Triple& c : rgb255)
    for (int b = 0; b < 3; ++b) bands[b].push_back(c[b]);
  return makeImage(BYTE, 1, int(rgb255.size()), bands);
}

const std::vector<Triple> kTestColours = {
    {255, 0, 0}, {0, 255, 0},     {0, 0, 255},    {255, 255, 255}, {0, 0, 0},
    {100, 50, 200}, {30, 200, 120}, {250, 240, 10}, {128, 128, 128}, {2, 1, 3}};

TEST(ColorXform, TestColoursMatchTheStandardFormulas) {
  struct Space {
    int format;
    Triple (*ref)(Triple);
    double tol;
  } spaces[] = {{CF_XYZ, refXYZ, 1e-5}, {CF_LAB, refLAB, 2e-3}, {CF_LUV, refLUV, 5e-3},
                {CF_HSV, refHSV, 1e-4}, {CF_HSL, refHSL, 1e-4}};
  Image im = colours(kTestColours);
  for (const Space& s : spaces) {
    Image out = colorXform(im, s.format, kNorm, kWhite, 1);
    EXPECT_EQ(out.dataType, FLOAT);
    EXPECT_EQ(out.colorFormat, s.format);
    for (size_t i = 0; i < kTestColours.size(); ++i) {
      Triple c = kTestColours[i];
      Triple want = s.ref({c[0] / 255, c[1] / 255, c[2] / 255});
      for (int b = 0; b < 3; ++b)
        EXPECT_NEAR(px(out, 0, int(i), b), want[b], s.tol * std::max(1.0, std::abs(want[b])))
            << "format " << s.format << " colour " << i << " band " << b;
    }
  }
}

TEST(ColorXform, PublishedValuesForPrimaries) {
  Image im = colours({{255, 0, 0}, {255, 255, 255}, {100, 50, 200}});
  Image lab = colorXform(im, CF_LAB, kNorm, kWhite, 1);
  EXPECT_NEAR(px(lab, 0, 0, 0), 53.24, 0.01);  // red
  EXPECT_NEAR(px(lab, 0, 0, 1), 80.09, 0.02);
  EXPECT_NEAR(px(lab, 0, 0, 2), 67.20, 0.02);
  for (int b = 0; b < 3; ++b) EXPECT_NEAR(px(lab, 0, 1, b), b == 0 ? 100 : 0, 1e-3);  // white
  Image luv = colorXform(im, CF_LUV, kNorm, kWhite, 1);
  EXPECT_NEAR(px(luv, 0, 0, 1), 175.0, 0.05);
  EXPECT_NEAR(px(luv, 0, 0, 2), 37.76, 0.05);
  Image xyz = colorXform(im, CF_XYZ, kNorm, kWhite, 1);
  EXPECT_NEAR(px(xyz, 0, 1, 0), Xn, 1e-5);
  EXPECT_NEAR(px(xyz, 0, 1, 2), Zn, 1e-5);
  // (100, 50, 200): hue 260, HSV saturation 150/200, HSL saturation 0.6.
  Image hsv = colorXform(im, CF_HSV, kNorm, kNone, 1);
  EXPECT_NEAR(px(hsv, 0, 2, 0), 260, 1e-3);
  EXPECT_NEAR(px(hsv, 0, 2, 1), 0.75, 1e-6);
  EXPECT_NEAR(px(hsv, 0, 2, 2), 200.0 / 255, 1e-6);
  Image hsl = colorXform(im, CF_HSL, kNorm, kNone, 1);
  EXPECT_NEAR(px(hsl, 0, 2, 1), 0.6, 1e-5);
  EXPECT_NEAR(px(hsl, 0, 2, 2), 125.0 / 255, 1e-6);
  // Taken as they stand, BYTE data keep their units and HSL's saturation is
  // measured against white 255: the same 0.6.
  Image raw = colorXform(im, CF_HSL, kNone, kNone, 1);
  EXPECT_NEAR(px(raw, 0, 2, 1), 0.6, 1e-5);
  EXPECT_NEAR(px(raw, 0, 2, 2), 125.0, 1e-4);
  EXPECT_NEAR(px(colorXform(im, CF_HSV, kNone, kNone, 1), 0, 2, 2), 200.0, 1e-4);
  // LAB and LUV are relative to white: the same with and without normalisation.
  for (int format : {CF_LAB, CF_LUV}) {
    Image a = colorXform(im, format, kNorm, kWhite, 1), b = colorXform(im, format, kNone, kWhite, 1);
    for (int c = 0; c < 3; ++c)
      for (int band = 0; band < 3; ++band)
        EXPECT_NEAR(px(a, 0, c, band), px(b, 0, c, band), 1e-3) << format;
  }
}

TEST(ColorXform, SphericalAndCylindricalByHand) {
  Image im = colours({{3, 4, 0}, {0, 0, 5}, {2, 2, 2}});
  Image sct = colorXform(im, CF_SCT, kNone, kNone, 1);
  // (3, 4, 0): length 5, A = acos(0) = pi/2, B = acos(3/5).
  EXPECT_NEAR(px(sct, 0, 0, 0), 5, 1e-5);
  EXPECT_NEAR(px(sct, 0, 0, 1), std::numbers::pi / 2, 1e-5);
  EXPECT_NEAR(px(sct, 0, 0, 2), std::acos(0.6), 1e-5);
  EXPECT_NEAR(px(sct, 0, 1, 1), 0, 1e-5);  // on the blue axis
  Image cct = colorXform(im, CF_CCT, kNone, kNone, 1);
  // Grey (2, 2, 2) lies on the axis: Z = 6 / sqrt 3, D = 0.
  EXPECT_NEAR(px(cct, 0, 2, 0), 6 / std::sqrt(3.0), 1e-5);
  EXPECT_NEAR(px(cct, 0, 2, 1), 0, 1e-5);
  // (0, 0, 5): Z = 5/sqrt3, D^2 = 25 - 25/3.
  EXPECT_NEAR(px(cct, 0, 1, 1), std::sqrt(25 - 25.0 / 3), 1e-5);
  // Its angle: x = 0, y = -10/sqrt 6: 3 pi / 2.
  EXPECT_NEAR(px(cct, 0, 1, 2), 1.5 * std::numbers::pi, 1e-5);
}

// Every byte colour of a coarse cube plus the test colours.
Image cube() {
  std::vector<Triple> c = kTestColours;
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 17) c.push_back({double(r), double(g), double(b)});
  return colours(c);
}

double maxRoundTripError(const Image& im, int format, const double* norm) {
  Image fwd = colorXform(im, format, std::span(norm, 3), kWhite, 1);
  Image back = colorXform(fwd, format, std::span(norm, 3), kWhite, -1);
  EXPECT_EQ(back.colorFormat, CF_RGB);
  double worst = 0;
  for (int b = 0; b < 3; ++b) {
    cv::Mat orig;
    im.bands[b].convertTo(orig, CV_32F);
    worst = std::max(worst, cv::norm(orig, back.bands[b], cv::NORM_INF));
  }
  return worst;
}

TEST(ColorXform, ForwardThenInverseGivesBackTheColours) {
  Image im = cube();
  for (int format : {CF_HSL, CF_HSV, CF_SCT, CF_CCT, CF_LUV, CF_LAB, CF_XYZ}) {
    EXPECT_LT(maxRoundTripError(im, format, kNorm), 0.05) << "format " << format;
    EXPECT_LT(maxRoundTripError(im, format, kNone), 0.05) << "format " << format << " as is";
  }
}

TEST(ColorXform, PhotographRoundTripsWithinOneGreyLevel) {
  QELT_PHOTO_OR_SKIP(photo, "astronaut.ppm");
  ASSERT_EQ(photo.nbands(), 3);
  for (int format : {CF_HSL, CF_HSV, CF_SCT, CF_CCT, CF_LUV, CF_LAB, CF_XYZ})
    EXPECT_LE(maxRoundTripError(photo, format, kNorm), 1.0) << "format " << format;
}

TEST(ColorXform, RefusesWhatItCannotTransform) {
  Image rgb = colours({{1, 2, 3}});
  EXPECT_THROW(colorXform(makeImage(BYTE, 1, 1, {{1}}), CF_HSV, kNorm, kWhite, 1), BadInput);
  EXPECT_THROW(colorXform(rgb, CF_RGB, kNorm, kWhite, 1), BadInput);
  EXPECT_THROW(colorXform(rgb, CF_HSV, kNorm, kWhite, 0), BadInput);
  ImagingServer s;
  int32_t h = putImage(rgb.clone());
  EXPECT_EQ(s.ColorXform(h, 10, kNorm, kWhite, 1), 0);
  int32_t ok = s.ColorXform(h, CF_LAB, std::span<const double>(), std::span<const double>(), 1);
  EXPECT_NE(ok, 0);  // no arrays: as is, white (1, 1, 1)
  s.Delete_Image(h);
  s.Delete_Image(ok);
}

// ---- Principal-components transform -----------------------------------------

TEST(Pct, ForwardByHand) {
  // R = G = x, B constant: the covariance has the one eigenvector (1,1,0)/sqrt 2,
  // and the first band is sqrt 2 (x - 3).
  Image im = makeImage(BYTE, 1, 4, {{0, 2, 4, 6}, {0, 2, 4, 6}, {5, 5, 5, 5}});
  Image p = pctColor(im, 0, {}, 1);
  EXPECT_EQ(p.dataType, FLOAT);
  const double s2 = std::sqrt(2.0);
  std::vector<double> want = {-3 * s2, -s2, s2, 3 * s2};
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(px(p, 0, c, 0), want[c], 1e-5);
    EXPECT_NEAR(px(p, 0, c, 1), 0, 1e-5);
    EXPECT_NEAR(px(p, 0, c, 2), 0, 1e-5);
  }
}

TEST(Pct, MaskedColourIsLeftOutOfTheStatistics) {
  // Two black background pixels, masked: the mean is (3, 3, 5) of the others.
  Image im = makeImage(BYTE, 1, 4, {{0, 2, 4, 0}, {0, 2, 4, 0}, {0, 5, 5, 0}});
  const double black[3] = {0, 0, 0};
  Image p = pctColor(im, 1, black, 1);
  const double s2 = std::sqrt(2.0);
  EXPECT_NEAR(px(p, 0, 1, 0), -s2, 1e-5);
  EXPECT_NEAR(px(p, 0, 2, 0), s2, 1e-5);
  EXPECT_NEAR(px(p, 0, 0, 0), -3 * s2, 1e-5);  // transformed all the same
  EXPECT_EQ(values(pctColor(p, 0, {}, 2), 2), (std::vector<double>{0, 5, 5, 0}));
  EXPECT_THROW(pctColor(im, 1, std::span<const double>(black, 2), 1), BadInput);
}

TEST(Pct, InverseNeedsAForwardAndGivesBackTheImage) {
  Image im = cube();
  EXPECT_THROW(pctColor(im, 0, {}, 2), BadInput);
  Image fwd = pctColor(im, 0, {}, 1);
  Image back = pctColor(fwd, 0, {}, 2);
  EXPECT_EQ(back.dataType, BYTE);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(cv::norm(back.bands[b], im.bands[b], cv::NORM_INF), 0);
  // The record goes with the inverse: a second inverse has no basis.
  EXPECT_THROW(pctColor(back, 0, {}, 2), BadInput);

  // Through the server the basis survives a duplicate of the forward result.
  ImagingServer s;
  int32_t h = putImage(im.clone());
  int32_t f = s.pct_color(h, 0, {}, 1);
  ASSERT_NE(f, 0);
  int32_t dup = s.Duplicate_Image(f);
  int32_t b2 = s.pct_color(dup, 0, {}, 2);
  ASSERT_NE(b2, 0);
  EXPECT_EQ(cv::norm(getImage(b2)->bands[1], im.bands[1], cv::NORM_INF), 0);
  EXPECT_EQ(s.pct_color(h, 0, {}, 2), 0);  // never transformed forward
  EXPECT_EQ(s.pct_color(h, 0, {}, 3), 0);
  for (int32_t x : {h, f, dup, b2}) s.Delete_Image(x);
}

TEST(Pct, WideDataComeBackExactly) {
  // Large INTEGER values: the recorded basis must keep more than float precision.
  Image im = makeImage(INTEGER, 1, 5,
                       {{1e8, 2e8 + 3, -5e8, 7, 123456789},
                        {-1e8, 4e8 + 1, 5e8, 9, -987654321},
                        {3, 1e9, 17, -2e9, 42}});
  Image back = pctColor(pctColor(im, 0, {}, 1), 0, {}, 2);
  EXPECT_EQ(back.dataType, INTEGER);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(values(back, b), values(im, b)) << b;
}

TEST(Pct, TallImageOfKnownComponentsInEveryDataType) {
  // R = G = 100 + p(column), B = 60 + q(row), over the whole grid: p and q
  // are uncorrelated, so the covariance is 2 var(p) along (1,1,0)/sqrt 2,
  // var(q) along (0,0,1) (smaller here) and 0 along (1,-1,0)/sqrt 2. The
  // components are sqrt 2 (p - mean p), q - mean q and 0. 203 x 37: the
  // statistics go over many strips of rows, the last one short.
  const int rows = 203, cols = 37;
  auto p = [](int x) { return double((x * 5) % 11); };
  auto q = [](int y) { return double((y * 3) % 5); };
  double mp = 0, mq = 0;
  for (int x = 0; x < cols; ++x) mp += p(x) / cols;
  for (int y = 0; y < rows; ++y) mq += q(y) / rows;
  std::vector<double> r, b;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      r.push_back(100 + p(x));
      b.push_back(60 + q(y));
    }
  const double s2 = std::sqrt(2.0);
  for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE}) {
    SCOPED_TRACE(dataTypeName(type));
    const Image im = makeImage(type, rows, cols, {r, r, b});
    const Image fwd = pctColor(im, 0, {}, 1);
    const std::vector<double> c0 = values(fwd, 0), c1 = values(fwd, 1), c2 = values(fwd, 2);
    double worst = 0;
    for (int y = 0, i = 0; y < rows; ++y)
      for (int x = 0; x < cols; ++x, ++i) {
        worst = std::max(worst, std::abs(c0[i] - s2 * (p(x) - mp)));
        worst = std::max(worst, std::abs(c1[i] - (q(y) - mq)));
        worst = std::max(worst, std::abs(c2[i]));
      }
    EXPECT_LT(worst, 1e-5);
    const Image back = pctColor(fwd, 0, {}, 2);
    EXPECT_EQ(back.dataType, type);
    for (int k = 0; k < 3; ++k) EXPECT_LT(cv::norm(back.bands[k], im.bands[k], cv::NORM_INF), 1e-4) << k;
  }
}

TEST(Pct, PhotographForwardThenInverse) {
  QELT_PHOTO_OR_SKIP(photo, "astronaut.ppm");
  Image fwd = pctColor(photo, 0, {}, 1);
  // Decorrelated bands, the first holding the most variance.
  cv::Scalar m0, s0, m1, s1;
  cv::meanStdDev(fwd.bands[0], m0, s0);
  cv::meanStdDev(fwd.bands[1], m1, s1);
  EXPECT_GT(s0[0], s1[0]);
  EXPECT_NEAR(m0[0], 0, 1e-3);
  Image back = pctColor(fwd, 0, {}, 2);
  for (int b = 0; b < 3; ++b) EXPECT_LE(cv::norm(back.bands[b], photo.bands[b], cv::NORM_INF), 1);
}

}  // namespace
