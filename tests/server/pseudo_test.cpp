// Pseudocolour: grey-level remap curves, intensity slicing, table remap,
// frequency-domain pseudocolour.
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "server/OpSupport.h"
#include "server/ops/histogram/histogram.h"
#include "tests/server/histogram_fixtures.h"

using namespace qelt;
using namespace qelt::testing;

namespace {

// One row of 256 pixels in which pixel x holds level x, so a curve or table can be read back at
// the level it maps.
Image ramp() {
  std::vector<double> v(256);
  std::iota(v.begin(), v.end(), 0.0);
  return gray(1, 256, v);
}

// Reads band `band` at row 0, column `x`, as an 8-bit value.
int at(const Image& im, int band, int x) { return im.bands[band].at<uint8_t>(0, x); }

}  // namespace

TEST(GraylevelRemap, CurvesByHand) {
  struct Case {
    int curve, level, expect;
  } cases[] = {
      {0, 0, 0},   {0, 32, 128}, {0, 64, 255}, {0, 128, 255}, {0, 191, 255}, {0, 255, 0},
      {1, 0, 0},   {1, 77, 0},   {1, 128, 255}, {1, 255, 255},
      {2, 0, 255}, {2, 128, 255}, {2, 179, 0}, {2, 255, 0},
      {3, 0, 0},   {3, 100, 100}, {3, 255, 255},
      {4, 0, 255}, {4, 100, 155}, {4, 255, 0},
  };
  // Curve 3 is the identity and curve 4 the inverse (100 -> 155); curve 0 rises to 128 at 32 and
  // stays at 255 from 64 to 191.
  for (const Case& c : cases) EXPECT_EQ(hist::remapCurve(c.curve)[c.level], c.expect) << c.curve << "@" << c.level;
  // Each band takes its own curve: band 0 curve 3 (100 -> 100), band 1 curve 4 (100 -> 155), band
  // 2 curve 0 (100 -> 255).
  Image out = hist::graylevelRemap(ramp(), 3, 4, 0);
  ASSERT_EQ(out.nbands(), 3);
  EXPECT_EQ(out.colorFormat, CF_RGB);
  EXPECT_EQ(at(out, 0, 100), 100);
  EXPECT_EQ(at(out, 1, 100), 155);
  EXPECT_EQ(at(out, 2, 100), 255);
  // Curve numbers outside 0..4 are refused.
  EXPECT_THROW(hist::graylevelRemap(ramp(), 5, 0, 0), BadInput);
  EXPECT_THROW(hist::graylevelRemap(ramp(), -1, 0, 0), BadInput);
}

TEST(GraylevelRemap, NeedsOneBand) {
  cv::Mat t = texture(4, 4);
  // A three-band input is refused; the remap works only on one band.
  EXPECT_THROW(hist::graylevelRemap(fromMats({t, t, t}, BYTE), 0, 1, 2), BadInput);
}

TEST(GreyLevels, OtherTypesRoundedOrRangeMapped) {
  // FLOAT values are rounded (0.4 -> 0, 100.6 -> 101), while SHORT -100..100 is stretched onto
  // 0..255, putting 0 at 128.
  EXPECT_EQ(valuesOf(hist::greyLevels(gray(1, 3, {0.4, 100.6, 255}, FLOAT))),
            (std::vector<double>{0, 101, 255}));
  EXPECT_EQ(valuesOf(hist::greyLevels(gray(1, 3, {-100, 0, 100}, SHORT))),
            (std::vector<double>{0, 128, 255}));
  // A flat FLOAT band of 1000 gives 255 in both pixels.
  EXPECT_EQ(valuesOf(hist::greyLevels(gray(1, 2, {1000, 1000}, FLOAT))),
            (std::vector<double>{255, 255}));
}

TEST(IntensitySlicing, DialogDefaults) {
  // The first eight values are four inclusive level ranges (0-63, 64-127, 128-191, 192-255); the
  // next twelve are their RGB colours: red, green, blue, white.
  const int32_t table[21] = {0, 63, 64, 127, 128, 191, 192, 255, 255, 0, 0, 0, 255,
                             0, 0, 0, 255, 255, 255, 255, 0};
  // With false, levels outside every range keep their grey value; here every level is covered.
  Image out = hist::intensitySlice(ramp(), table, false);
  struct Case {
    int level, r, g, b;
  } cases[] = {{0, 255, 0, 0}, {63, 255, 0, 0}, {64, 0, 255, 0}, {150, 0, 0, 255}, {255, 255, 255, 255}};
  for (const Case& c : cases) {
    EXPECT_EQ(at(out, 0, c.level), c.r) << c.level;
    EXPECT_EQ(at(out, 1, c.level), c.g) << c.level;
    EXPECT_EQ(at(out, 2, c.level), c.b) << c.level;
  }
}

TEST(IntensitySlicing, OutsideLevelsKeptOrZeroed) {
  // The ranges are 10-20, 30-40, 50-60 and 70-80, coloured (1,2,3), (4,5,6), (7,8,9) and
  // (10,11,12); level 25 falls in none of them.
  const int32_t table[20] = {10, 20, 30, 40, 50, 60, 70, 80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Image kept = hist::intensitySlice(ramp(), table, false);
  Image zeroed = hist::intensitySlice(ramp(), table, true);
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(at(kept, b, 25), 25);
    EXPECT_EQ(at(zeroed, b, 25), 0);
    EXPECT_EQ(at(kept, b, 15), b + 1);
    EXPECT_EQ(at(zeroed, b, 75), 10 + b);
  }
}

TEST(IntensitySlicing, RangesOutOfOrderRefused) {
  // The colour entries left out are zero, which is enough here because only validation is tested.
  const int32_t good[20] = {0, 63, 64, 127, 128, 191, 192, 255};
  Image im = ramp();
  EXPECT_NO_THROW(hist::intensitySlice(im, good, false));
  // The first range is reversed, the second overlaps the first at 64, and the third lists the
  // ranges out of ascending order; each is refused.
  const int32_t swapped[20] = {63, 0, 64, 127, 128, 191, 192, 255};
  const int32_t overlapping[20] = {0, 64, 64, 127, 128, 191, 192, 255};
  const int32_t descending[20] = {128, 191, 0, 63, 64, 127, 192, 255};
  for (const int32_t* t : {swapped, overlapping, descending})
    EXPECT_THROW(hist::intensitySlice(im, std::span<const int32_t>(t, 20), false), BadInput);
  // A table of 19 entries is refused, though the same ranges are accepted with 20.
  EXPECT_THROW(hist::intensitySlice(im, std::span<const int32_t>(good, 19), false), BadInput);
}

TEST(PseudoRemap, IdentityTableGivesTheGreyInThreeBands) {
  std::vector<int32_t> table(768);
  // Three 256-entry tables that each map v to v.
  for (int i = 0; i < 768; ++i) table[i] = i % 256;
  cv::Mat t = texture(30, 40);
  Image out = hist::pseudoRemap(fromMats({t}, BYTE), table);
  ASSERT_EQ(out.nbands(), 3);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(cv::norm(out.bands[b], t, cv::NORM_INF), 0);
}

TEST(PseudoRemap, TablesInFileOrder) {
  std::vector<int32_t> table(768);
  for (int v = 0; v < 256; ++v) {
    // The table holds red, then green, then blue, each indexed by level: at level 10 this gives
    // 245, 10 / 2 = 5, and 300 clipped to 255.
    table[v] = 255 - v;      // red
    table[256 + v] = v / 2;  // green
    table[512 + v] = 300;    // blue, saturated to 255
  }
  Image out = hist::pseudoRemap(ramp(), table);
  EXPECT_EQ(at(out, 0, 10), 245);
  EXPECT_EQ(at(out, 1, 10), 5);
  EXPECT_EQ(at(out, 2, 10), 255);
  // A table one entry short of 768 is refused.
  EXPECT_THROW(hist::pseudoRemap(ramp(), std::span<const int32_t>(table).first(767)), BadInput);
}

TEST(PseudoFreq, PartsSplitTheSpectrum) {
  cv::Mat t = texture(32, 48);
  Image in = fromMats({t}, BYTE);
  // Every frequency below the low cut: the low-pass band is the picture itself
  // mapped onto 0..255; the other two are empty.
  Image all = hist::pseudoFreq(in, 1000, 1000, 2, 0, 1);
  cv::Mat expect;
  cv::normalize(t, expect, 0, 255, cv::NORM_MINMAX, CV_8U);
  // A tolerance of 1 allows for rounding between the filtered image and cv::normalize.
  EXPECT_LE(cv::norm(all.bands[2], expect, cv::NORM_INF), 1);
  EXPECT_EQ(cv::countNonZero(all.bands[0]), 0);
  EXPECT_EQ(cv::countNonZero(all.bands[1]), 0);
  // Cut at 0: the low-pass part is the mean alone, a flat band at the mean.
  Image dc = hist::pseudoFreq(in, 0, 0, 0, 1, 2);
  double lo, hi;
  cv::minMaxLoc(dc.bands[0], &lo, &hi);
  EXPECT_EQ(lo, hi);
  EXPECT_NEAR(lo, cv::mean(t)[0], 1);
  cv::minMaxLoc(dc.bands[2], &lo, &hi);
  // The high-pass band is stretched to fill 0..255.
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 255);
}

TEST(PseudoFreq, BandPassOfASinglePeriodicPattern) {
  // A cosine of 4 cycles across the width lives at radius 4: a band-pass of
  // 2..6 gets all of it, the high-pass nothing.
  cv::Mat t(16, 32, CV_64F);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) t.at<double>(y, x) = 100 + 50 * std::cos(2 * CV_PI * 4 * x / 32);
  Image out = hist::pseudoFreq(fromMats({t}, FLOAT), 2, 6, 0, 1, 2);
  // At x = 4 the cosine is cos(2 * pi * 4 * 4 / 32) = cos(pi) = -1, its trough, which maps to 0.
  EXPECT_EQ(out.bands[1].at<uint8_t>(0, 0), 255);  // cosine peak
  EXPECT_EQ(out.bands[1].at<uint8_t>(0, 4), 0);    // trough
  // The high-pass part carries nothing, because the pattern's only frequency lies inside 2..6.
  EXPECT_EQ(cv::countNonZero(out.bands[2]), 0);
}

TEST(PseudoFreq, BadParametersRefused) {
  Image in = fromMats({texture(8, 8)}, BYTE);
  // A low cut above the high cut is refused, as are a negative cut, two parts sent to the same
  // band, and output bands outside 0..2.
  EXPECT_THROW(hist::pseudoFreq(in, 10, 5, 0, 1, 2), BadInput);
  EXPECT_THROW(hist::pseudoFreq(in, -1, 5, 0, 1, 2), BadInput);
  EXPECT_THROW(hist::pseudoFreq(in, 1, 5, 0, 0, 2), BadInput);
  EXPECT_THROW(hist::pseudoFreq(in, 1, 5, -1, 1, 2), BadInput);
  EXPECT_THROW(hist::pseudoFreq(in, 1, 5, 0, 1, 3), BadInput);
}
