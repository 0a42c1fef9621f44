// Segmentations: quantisation, thresholds, colour clustering, quadtree and
// watershed segmentation, on hand-worked fixtures and on photographs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include <opencv2/imgproc.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/io/ImageIO.h"
#include "server/ops/segment/segment.h"

using namespace qelt;

namespace {

Image fromRows(std::initializer_list<std::initializer_list<double>> rows, int32_t type = BYTE) {
  const int r = static_cast<int>(rows.size()), c = static_cast<int>(rows.begin()->size());
  cv::Mat m(r, c, CV_64F);
  int y = 0;
  for (const auto& row : rows) {
    int x = 0;
    for (double v : row) m.at<double>(y, x++) = v;
    ++y;
  }
  Image im;
  Image::make(im, 1, r, c, type);
  im.bands[0] = convertBand(m, type);
  return im;
}

Image fromBands(const std::vector<cv::Mat>& bands, int32_t type = BYTE) {
  Image im;
  Image::make(im, static_cast<int>(bands.size()), bands[0].rows, bands[0].cols, type);
  for (size_t b = 0; b < bands.size(); ++b) im.bands[b] = convertBand(bands[b], type);
  return im;
}

std::vector<double> row0(const Image& im, int band = 0) {
  cv::Mat d;
  im.bands[band].convertTo(d, CV_64F);
  return std::vector<double>(d.ptr<double>(0), d.ptr<double>(0) + d.cols);
}

std::optional<Image> photo(const char* name) {
  return io::readImageFile(std::string(QELT_IMAGES_DIR) + "/" + name);
}

#define PHOTO_OR_SKIP(var, name)                                         \
  std::optional<Image> var##Read = photo(name);                          \
  if (!var##Read) FAIL() << "cannot read " << name;                      \
  const Image& var = *var##Read

// Distinct pixel vectors of an image.
std::set<std::vector<double>> colours(const Image& im) {
  std::vector<cv::Mat> b;
  for (const cv::Mat& m : im.bands) {
    cv::Mat d;
    m.convertTo(d, CV_64F);
    b.push_back(d);
  }
  std::set<std::vector<double>> out;
  for (int y = 0; y < im.rows(); ++y)
    for (int x = 0; x < im.cols(); ++x) {
      std::vector<double> v;
      for (const cv::Mat& m : b) v.push_back(m.at<double>(y, x));
      out.insert(v);
    }
  return out;
}

// Largest difference between each output colour and the mean of the input
// pixels that were given it.
double worstMeanError(const Image& in, const Image& out) {
  std::map<std::vector<double>, std::pair<double, std::vector<double>>> acc;
  for (int y = 0; y < in.rows(); ++y)
    for (int x = 0; x < in.cols(); ++x) {
      std::vector<double> key;
      for (const cv::Mat& m : out.bands) key.push_back(m.at<uint8_t>(y, x));
      auto& a = acc[key];
      if (a.second.empty()) a.second.assign(in.nbands(), 0.0);
      a.first += 1;
      for (int b = 0; b < in.nbands(); ++b) a.second[b] += in.bands[b].at<uint8_t>(y, x);
    }
  double worst = 0;
  for (const auto& [key, a] : acc)
    for (size_t b = 0; b < key.size(); ++b) worst = std::max(worst, std::abs(a.second[b] / a.first - key[b]));
  return worst;
}

// Objects of a BYTE band (non-zero = object) with their holes filled: the
// number of 8-connected objects larger than `minArea` pixels.
int filledObjects(const cv::Mat& binary, int minArea) {
  cv::Mat obj = binary != 0;
  cv::Mat padded;
  cv::copyMakeBorder(obj, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::Mat outside = padded.clone();
  cv::floodFill(outside, cv::Point(0, 0), cv::Scalar(128));  // background reached from outside
  cv::Mat filled = (outside != 128)(cv::Rect(1, 1, obj.cols, obj.rows));
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(filled, labels, stats, centroids, 8);
  int count = 0;
  for (int i = 1; i < n; ++i)
    if (stats.at<int>(i, cv::CC_STAT_AREA) > minArea) ++count;
  return count;
}

// Horizontally adjacent pixels of different value.
int unequalNeighbours(const cv::Mat& band) {
  return cv::countNonZero(band.colRange(1, band.cols) != band.colRange(0, band.cols - 1));
}

cv::Mat otsuBinary(const cv::Mat& band) {
  cv::Mat b;
  cv::threshold(band, b, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  return b;
}

}  // namespace

// ---- grey-level quantisation ------------------------------------------------

TEST(GrayQuant, HandValues) {
  struct Case {
    int levels;
    int32_t type;
    std::vector<double> in, out;
  };
  const std::vector<Case> cases = {
      // BYTE: bins of 256 / levels, levels shown spread over 0..255
      {4, BYTE, {0, 63, 64, 127, 128, 191, 192, 255}, {0, 0, 85, 85, 170, 170, 255, 255}},
      {2, BYTE, {0, 127, 128, 255, 5, 200, 90, 130}, {0, 0, 255, 255, 0, 255, 0, 255}},
      // other types: bins over the band's range -1..3
      {2, FLOAT, {-1, 0, 0.9, 1, 3, 2, 0.5, 1.5}, {-1, -1, -1, 3, 3, 3, -1, 3}},
  };
  for (const Case& c : cases) {
    Image in;
    Image::make(in, 1, 1, static_cast<int>(c.in.size()), c.type);
    in.bands[0] = convertBand(cv::Mat(c.in).reshape(1, 1), c.type);
    const Image out = grayQuantSegment(in, c.levels);
    EXPECT_EQ(out.dataType, c.type);
    EXPECT_EQ(row0(out), c.out) << "levels " << c.levels;
  }
}

TEST(GrayQuant, IgsCarriesTheLostFraction) {
  // Improved grey-scale quantisation to 16 levels: 108 -> 0110 (sum 108),
  // 139 + 1100 = 151 -> 1001, 135 + 0111 = 142 -> 1000, 244 lies in the top
  // level and takes no carry -> 1111.
  const Image out = igsSegment(fromRows({{108, 139, 135, 244}}), 16);
  EXPECT_EQ(row0(out), (std::vector<double>{6 * 17, 9 * 17, 8 * 17, 15 * 17}));

  // On a flat row the carry dithers the levels so that their mean is the
  // value in level units (100 / 16 = 6.25), where plain quantisation gives 6.
  cv::Mat flat(1, 1000, CV_8U, cv::Scalar(100));
  Image f = fromBands({flat});
  EXPECT_NEAR(cv::mean(igsSegment(f, 16).bands[0])[0] / 17.0, 6.25, 0.01);
  EXPECT_DOUBLE_EQ(cv::mean(grayQuantSegment(f, 16).bands[0])[0] / 17.0, 6.0);
}

TEST(GrayQuant, BadLevelsAndComplexDataFail) {
  const Image im = fromRows({{1, 2, 3}});
  for (int levels : {-3, 0, 1, 65537}) {
    EXPECT_THROW(grayQuantSegment(im, levels), BadInput) << levels;
    EXPECT_THROW(igsSegment(im, levels), BadInput) << levels;
  }
  Image c;
  Image::make(c, 1, 2, 2, FLOAT, COMPLEX);
  EXPECT_THROW(grayQuantSegment(c, 4), BadInput);
}

TEST(GrayQuant, CameraTo16LevelsHoldsAtMost16Values) {
  PHOTO_OR_SKIP(cam, "camera.pgm");
  for (auto fn : {&grayQuantSegment, &igsSegment}) {
    const Image q = fn(cam, 16);
    const size_t n = colours(q).size();
    EXPECT_LE(n, 16u);
    EXPECT_GE(n, 12u);  // a photograph spans most of the scale
  }
}

// ---- thresholds and the two-level test --------------------------------------

TEST(Threshold, HandValues) {
  EXPECT_EQ(row0(thresholdSegment(fromRows({{10, 128, 129, 200}}), 128, false)),
            (std::vector<double>{0, 0, 255, 255}));
  // In BYTE: 0, 0.25, 1 remap to 0, 64, 255.
  const Image f = fromRows({{0, 0.25, 1}}, FLOAT);
  EXPECT_EQ(row0(thresholdSegment(f, 63, true)), (std::vector<double>{0, 255, 255}));
  EXPECT_EQ(row0(thresholdSegment(f, 64, true)), (std::vector<double>{0, 0, 255}));
  // On the original data.
  EXPECT_EQ(row0(thresholdSegment(f, 0, false)), (std::vector<double>{0, 255, 255}));
  // Complex data by magnitude: |3 + 4i| = 5.
  Image c;
  Image::make(c, 1, 1, 2, FLOAT, COMPLEX);
  c.bands[0].at<cv::Vec2f>(0, 0) = {3, 4};
  c.bands[0].at<cv::Vec2f>(0, 1) = {1, 1};
  const Image t = thresholdSegment(c, 4, false);
  EXPECT_EQ(t.dataFormat, REAL);
  EXPECT_EQ(row0(t), (std::vector<double>{255, 0}));
}

TEST(Threshold, OtsuMatchesAnIndependentImplementation) {
  // Two values: every threshold between them separates equally well; the
  // first one is taken.
  const Image two = fromRows({{20, 200, 20, 200, 200}});
  EXPECT_EQ(row0(histThreshSegment(two)), (std::vector<double>{0, 255, 0, 255, 255}));

  cv::Mat noise(64, 64, CV_8U);
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::NORMAL, 90, 20);
  cv::Mat bright(64, 64, CV_8U);
  rng.fill(bright, cv::RNG::NORMAL, 170, 15);
  cv::Mat mixed;
  cv::hconcat(noise, bright, mixed);
  cv::Mat cvOut;
  const double cvT = cv::threshold(mixed, cvOut, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  EXPECT_EQ(otsuThreshold(mixed), cvT);
  const Image out = histThreshSegment(fromBands({mixed}));
  cv::Mat expect = mixed > cvT;
  EXPECT_EQ(cv::countNonZero(out.bands[0] != expect), 0);
}

// Every data type against the comparison made in doubles, on a band taller
// than several parallel strips and of a width no strip size divides, and on
// one pixel; thresholds beyond the type's range and ones a float cannot hold.
TEST(Threshold, EveryDataTypeAgreesWithTheComparisonInDoubles) {
  struct Case {
    int32_t type;
    int rows, cols;
    double lo, hi;
    std::vector<int> thresholds;
  };
  const int big = 16777217;  // 2^24 + 1: no float holds it
  const std::vector<Case> cases = {
      {BYTE, 1000, 1031, 0, 256, {-5, 0, 100, 254, 255, 300}},
      {BYTE, 1, 1, 0, 256, {-1, 7, 255}},
      {SHORT, 1000, 1031, -32768, 32768, {-40000, -32768, -1, 0, 999, 32766, 32767, 40000}},
      {INTEGER, 777, 1031, -3e9, 3e9, {std::numeric_limits<int>::min(), -7, 0, 123456789,
                                       std::numeric_limits<int>::max()}},
      {FLOAT, 1000, 1031, big - 4, big + 4, {big - 2, big, big + 1, big + 2}},
      {FLOAT, 1, 1, -1, 1, {-1, 0, 1}},
      {DOUBLE, 1000, 1031, -2.5, 2.5, {-3, -1, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    cv::Mat v(c.rows, c.cols, CV_64F);
    cv::RNG rng(uint64_t(c.type) * 31 + c.rows);
    rng.fill(v, cv::RNG::UNIFORM, c.lo, c.hi);
    if (c.type == FLOAT) v.forEach<double>([](double& x, const int*) { x = std::round(x); });
    const Image im = fromBands({v}, c.type);
    cv::Mat asDouble;
    im.bands[0].convertTo(asDouble, CV_64F);
    for (int t : c.thresholds) {
      SCOPED_TRACE(std::string(dataTypeName(c.type)) + " " + std::to_string(c.rows) + "x" +
                   std::to_string(c.cols) + " above " + std::to_string(t));
      const Image out = thresholdSegment(im, t, false);
      ASSERT_EQ(out.bands[0].type(), CV_8U);
      cv::Mat expect = asDouble > double(t);
      EXPECT_EQ(cv::countNonZero(out.bands[0] != expect), 0);
    }
  }
}

// Otsu's threshold of two clusters of values in every data type splits them
// where they part, on tall bands of odd width; BYTE data as OpenCV's does.
TEST(Threshold, OtsuSplitsTwoClustersInEveryDataType) {
  cv::Mat low(600, 517, CV_64F), high(600, 517, CV_64F), both;
  cv::RNG rng(11);
  rng.fill(low, cv::RNG::NORMAL, 60, 12);
  rng.fill(high, cv::RNG::NORMAL, 190, 10);
  cv::vconcat(cv::max(cv::min(low, 110), 5), cv::max(cv::min(high, 250), 150), both);
  both.forEach<double>([](double& x, const int*) { x = std::round(x); });
  for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE}) {
    SCOPED_TRACE(dataTypeName(type));
    // Scaled out of the BYTE range for the wider types.
    const double scale = type == BYTE ? 1 : type == FLOAT || type == DOUBLE ? 0.01 : 100;
    const Image im = fromBands({both * scale}, type);
    const Image out = histThreshSegment(im);
    cv::Mat expect = both > 125;
    EXPECT_EQ(cv::countNonZero(out.bands[0] != expect), 0);
    if (type == BYTE) {
      cv::Mat cvOut;
      EXPECT_EQ(otsuThreshold(im.bands[0]), cv::threshold(im.bands[0], cvOut, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU));
      EXPECT_EQ(cv::countNonZero(out.bands[0] != cvOut), 0);
    }
  }
  // One pixel and a flat band: nothing lies above the only value.
  for (int32_t type : {BYTE, FLOAT}) {
    EXPECT_EQ(row0(histThreshSegment(fromRows({{42}}, type))), (std::vector<double>{0}));
    EXPECT_EQ(row0(histThreshSegment(fromRows({{9, 9, 9}}, type))), (std::vector<double>{0, 0, 0}));
  }
}

TEST(Threshold, TwoLevelTest) {
  struct Case {
    std::vector<cv::Mat> bands;
    bool twoLevel;
  };
  const cv::Mat a = (cv::Mat_<uint8_t>(2, 2) << 0, 255, 255, 0);
  const cv::Mat b = (cv::Mat_<uint8_t>(2, 2) << 255, 255, 0, 0);
  const cv::Mat flat = (cv::Mat_<uint8_t>(2, 2) << 7, 7, 7, 7);
  const cv::Mat three = (cv::Mat_<uint8_t>(2, 2) << 0, 1, 2, 1);
  const cv::Mat ones = (cv::Mat_<uint8_t>(2, 2) << 0, 1, 1, 0);
  const std::vector<Case> cases = {
      {{a}, true}, {{flat}, true}, {{three}, false}, {{a, b}, true}, {{a, ones}, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(isTwoLevel(fromBands(cases[i].bands)), cases[i].twoLevel) << i;
  Image c;
  Image::make(c, 1, 2, 2, FLOAT, COMPLEX);
  EXPECT_FALSE(isTwoLevel(c));
}

// ---- colour clustering ------------------------------------------------------

TEST(ColourSegment, HandValues) {
  // Median cut of 0, 10, 100, 110 into two boxes splits at the median.
  EXPECT_EQ(row0(medianCutSegment(fromRows({{0, 100, 10, 110}}), 2, false, 0, 0, 0)),
            (std::vector<double>{5, 105, 5, 105}));
  // With a background colour: it keeps its pixels and counts as a colour.
  {
    const cv::Mat r = (cv::Mat_<uint8_t>(1, 5) << 0, 10, 20, 200, 210);
    const Image out = medianCutSegment(fromBands({r, r, r}), 3, true, 0, 0, 0);
    EXPECT_EQ(row0(out, 1), (std::vector<double>{0, 15, 15, 205, 205}));
  }
  // Spherical coordinates: red, dark red and green share angle A; angle B
  // (red 0, green 90 degrees) cut in two separates green.
  {
    const cv::Mat r = (cv::Mat_<uint8_t>(1, 3) << 255, 101, 0);
    const cv::Mat g = (cv::Mat_<uint8_t>(1, 3) << 0, 0, 255);
    const cv::Mat z = cv::Mat::zeros(1, 3, CV_8U);
    const Image out = sctSplitSegment(fromBands({r, g, z}), 1, 2);
    EXPECT_EQ(row0(out, 0), (std::vector<double>{178, 178, 0}));
    EXPECT_EQ(row0(out, 1), (std::vector<double>{0, 0, 255}));
  }
  // Principal components: grey levels along one axis, cut at the median.
  {
    const cv::Mat v = (cv::Mat_<uint8_t>(1, 4) << 0, 210, 10, 200);
    const Image out = pctMedianSegment(fromBands({v, v, v}), 2);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(row0(out, b), (std::vector<double>{5, 205, 5, 205}));
  }
  // Fuzzy c-means: two groups of values; the smoothed histogram has two
  // peaks, each pixel ends in its group's mean.
  {
    cv::Mat m(1, 200, CV_8U);
    for (int x = 0; x < 200; ++x) m.at<uint8_t>(0, x) = x < 100 ? 48 + x % 5 : 198 + x % 5;
    const std::vector<double> out = row0(fuzzycSegment(fromBands({m}), 4));
    for (int x = 0; x < 200; ++x) EXPECT_EQ(out[x], x < 100 ? 50 : 200) << x;
  }
}

TEST(ColourSegment, BadParametersFail) {
  const cv::Mat v = (cv::Mat_<uint8_t>(1, 4) << 0, 210, 10, 200);
  const Image grey = fromBands({v});
  const Image rgb = fromBands({v, v, v});
  EXPECT_THROW(medianCutSegment(rgb, 0, false, 0, 0, 0), BadInput);
  EXPECT_THROW(medianCutSegment(rgb, 1, true, 0, 0, 0), BadInput);
  EXPECT_THROW(medianCutSegment(grey, 4, true, 0, 0, 0), BadInput);
  EXPECT_THROW(sctSplitSegment(grey, 3, 3), BadInput);
  EXPECT_THROW(sctSplitSegment(rgb, 0, 3), BadInput);
  EXPECT_THROW(pctMedianSegment(grey, 4), BadInput);
  EXPECT_THROW(pctMedianSegment(rgb, 0), BadInput);
  EXPECT_THROW(fuzzycSegment(rgb, -1), BadInput);
  EXPECT_THROW(fuzzycSegment(rgb, NAN), BadInput);
}

// A float image holding NaN or an infinity used to index the histogram out of
// its range; the clustering now refuses it cleanly, for one and three bands.
TEST(SegmentNonFinite, FuzzycRefusesNonFiniteSamples) {
  for (double bad : {double(NAN), double(INFINITY), -double(INFINITY)})
    for (int32_t type : {FLOAT, DOUBLE})
      for (int nb : {1, 3}) {
        cv::Mat m = (cv::Mat_<double>(4, 4) << 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        m.at<double>(2, 1) = bad;
        const Image im = fromBands(std::vector<cv::Mat>(nb, m), type);
        EXPECT_THROW(fuzzycSegment(im, 3), BadInput) << bad << " type " << type << " bands " << nb;
      }
  cv::Mat ok = (cv::Mat_<double>(4, 4) << 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  EXPECT_NO_THROW(fuzzycSegment(fromBands({ok}, FLOAT), 3));
}

TEST(ColourSegment, AstronautColoursAreRegionMeans) {
  PHOTO_OR_SKIP(astro, "astronaut.ppm");
  struct Case {
    const char* name;
    std::function<Image(const Image&)> run;
    size_t maxColours;
  };
  const std::vector<Case> cases = {
      {"median cut 16", [](const Image& im) { return medianCutSegment(im, 16, false, 0, 0, 0); }, 16},
      {"median cut 5 with black", [](const Image& im) { return medianCutSegment(im, 5, true, 0, 0, 0); }, 5},
      {"sct 3 x 4", [](const Image& im) { return sctSplitSegment(im, 3, 4); }, 12},
      {"pct/median 8", [](const Image& im) { return pctMedianSegment(im, 8); }, 8},
      {"fuzzy c-means", [](const Image& im) { return fuzzycSegment(im, 3); }, 64},
  };
  for (const Case& c : cases) {
    const Image out = c.run(astro);
    ASSERT_EQ(out.nbands(), 3) << c.name;
    EXPECT_EQ(out.dataType, BYTE) << c.name;
    const size_t n = colours(out).size();
    EXPECT_LE(n, c.maxColours) << c.name;
    EXPECT_GE(n, 2u) << c.name;
    EXPECT_LE(worstMeanError(astro, out), 0.5 + 1e-9) << c.name;
  }
}

// ---- quadtree segmentations -------------------------------------------------

namespace {
// Background 98/102 in a checkerboard, a 5 x 5 square of 198/202 off the
// quadtree grid.
Image noisySquare() {
  cv::Mat m(16, 16, CV_8U);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool in = y >= 3 && y < 8 && x >= 5 && x < 10;
      m.at<uint8_t>(y, x) = static_cast<uint8_t>((in ? 200 : 100) + ((x + y) % 2 ? 2 : -2));
    }
  return fromBands({m});
}
}  // namespace

TEST(RegionSegment, SplitAndMergeFindsTheTwoRegions) {
  const Image in = noisySquare();
  // Means of the two regions, worked out from the fixture: the square holds
  // 13 pixels of 198 and 12 of 202, the background 116 of 102 and 115 of 98.
  const double square = (13 * 198 + 12 * 202) / 25.0;
  const double background = (116 * 102 + 115 * 98) / 231.0;
  struct Case {
    int level, choice;
    double p0, p1;
  };
  const std::vector<Case> cases = {
      {2, 5, 5, 0},    // weighted distance at most 5
      {0, 4, 5, 1.0},  // every value within 5 of the mean
      {3, 3, 0, 0},    // standard deviation at most 10 % of the image mean
      {1, 6, 10, 1},   // texture: means and differences within 10
  };
  // The same in FLOAT at a hundredth of the scale (parameters scaled too,
  // but for the percentage and the pixel distance).
  Image small = in;
  small.dataType = FLOAT;
  small.bands[0] = convertBand(in.bands[0], FLOAT) / 100.0;
  for (const Case& c : cases)
    for (const double scale : {1.0, 0.01}) {
      const Image out = scale == 1.0 ? splitMergeSegment(in, c.level, c.choice, c.p0, c.p1, false)
                                     : splitMergeSegment(small, c.level, c.choice, c.p0 * scale,
                                                         c.choice == 4 || c.choice == 6 ? c.p1 : c.p1 * scale,
                                                         false);
      cv::Mat o;
      out.bands[0].convertTo(o, CV_64F);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const bool sq = y >= 3 && y < 8 && x >= 5 && x < 10;
          const double expect = scale == 1.0 ? std::lround(sq ? square : background) : (sq ? square : background) / 100;
          ASSERT_NEAR(o.at<double>(y, x), expect, 1e-5) << "choice " << c.choice << " scale " << scale << " at " << y << "," << x;
        }
    }
}

TEST(RegionSegment, MultiResolutionPaintsHomogeneousBlocks) {
  // Pure uniformity and the global-mean test keep an image of flat regions.
  const Image flat = fromRows({{10, 10, 200, 200, 200}, {10, 10, 200, 200, 200}, {10, 10, 10, 200, 200}});
  for (int choice : {1, 2})
    EXPECT_EQ(cv::countNonZero(multiResolutionSegment(flat, choice, 0, 0, false).bands[0] != flat.bands[0]), 0);
  // Weighted distance at most 60 keeps the 4 x 4 image whole: its values
  // 0, 100 lie 50 from their mean.
  const Image two = fromRows({{0, 100, 0, 100}, {100, 0, 100, 0}, {0, 100, 0, 100}, {100, 0, 100, 0}});
  EXPECT_EQ(colours(multiResolutionSegment(two, 5, 60, 0, false)).size(), 1u);
  // At most 40 splits down to single pixels.
  EXPECT_EQ(cv::countNonZero(multiResolutionSegment(two, 5, 40, 0, false).bands[0] != two.bands[0]), 0);
}

TEST(RegionSegment, BadParametersFail) {
  const Image in = noisySquare();
  EXPECT_THROW(multiResolutionSegment(in, 0, 0, 0, false), BadInput);
  EXPECT_THROW(multiResolutionSegment(in, 7, 0, 0, false), BadInput);
  EXPECT_THROW(multiResolutionSegment(in, 4, 10, 1.5, false), BadInput);
  EXPECT_THROW(multiResolutionSegment(in, 5, -1, 0, false), BadInput);
  EXPECT_THROW(splitMergeSegment(in, -1, 1, 0, 0, false), BadInput);
  EXPECT_THROW(splitMergeSegment(in, 13, 1, 0, 0, false), BadInput);
  EXPECT_THROW(splitMergeSegment(in, 2, 6, 10, -2, false), BadInput);
}

TEST(RegionSegment, RegionMeansKeepThePhotographsMean) {
  PHOTO_OR_SKIP(cam, "camera.pgm");
  PHOTO_OR_SKIP(astro, "astronaut.ppm");
  const double camMean = cv::mean(cam.bands[0])[0];
  struct Case {
    const char* name;
    std::function<Image(const Image&)> run;
    bool fewerValues;  // regions larger than a pixel
  };
  const std::vector<Case> cases = {
      {"multi-resolution variance", [](const Image& im) { return multiResolutionSegment(im, 4, 20, 0.7, false); }, true},
      {"split and merge uniformity", [](const Image& im) { return splitMergeSegment(im, 3, 1, 0, 0, false); }, false},
      {"split and merge local std", [](const Image& im) { return splitMergeSegment(im, 3, 3, 0, 0, false); }, true},
      {"split and merge weighted", [](const Image& im) { return splitMergeSegment(im, 3, 5, 20, 0, false); }, true},
      {"split and merge texture", [](const Image& im) { return splitMergeSegment(im, 2, 6, 20, 2, false); }, true},
      {"watershed", [](const Image& im) { return watershedSegment(im, false, 0); }, true},
      {"watershed merged", [](const Image& im) { return watershedSegment(im, true, 0.5); }, true},
  };
  for (const Case& c : cases) {
    const Image out = c.run(cam);
    // Each region painted with its mean keeps the image mean (rounding aside).
    EXPECT_NEAR(cv::mean(out.bands[0])[0], camMean, 0.5) << c.name;
    // Regions: far fewer neighbours differ than in the photograph.
    if (c.fewerValues) {
      EXPECT_LT(unequalNeighbours(out.bands[0]), unequalNeighbours(cam.bands[0]) / 2) << c.name;
    }
  }
  // Colour with the principal component as the test band.
  const Image out = splitMergeSegment(astro, 3, 4, 30, 0.8, true);
  for (int b = 0; b < 3; ++b) EXPECT_NEAR(cv::mean(out.bands[b])[0], cv::mean(astro.bands[b])[0], 0.5);
}

// ---- watershed --------------------------------------------------------------

TEST(Watershed, FloodingSplitsBetweenTheMinima) {
  // A flat plateau with two single-pixel minima: each pixel goes to the
  // nearer minimum (4-connected distance).
  cv::Mat g(40, 61, CV_8U, cv::Scalar(10));
  g.at<uint8_t>(20, 10) = 0;
  g.at<uint8_t>(20, 50) = 0;
  cv::Mat labels;
  ASSERT_EQ(regionalMinima(g, labels), 2);
  floodFromMarkers(g, labels);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 61; ++x) {
      if (x == 30) continue;  // equally near
      ASSERT_EQ(labels.at<int>(y, x), x < 30 ? 1 : 2) << y << "," << x;
    }
  // A ridge keeps the basins apart even where one minimum is nearer.
  cv::Mat r(20, 40, CV_8U, cv::Scalar(5));
  r.col(30).setTo(200);
  r.at<uint8_t>(10, 2) = 0;
  r.at<uint8_t>(10, 38) = 0;
  ASSERT_EQ(regionalMinima(r, labels), 2);
  floodFromMarkers(r, labels);
  EXPECT_EQ(cv::countNonZero(labels(cv::Rect(31, 0, 9, 20)) == 2), 9 * 20);
  EXPECT_EQ(cv::countNonZero(labels(cv::Rect(0, 0, 30, 20)) == 1), 30 * 20);
}

TEST(Watershed, TwoFlatRegionsAndMerging) {
  cv::Mat m(32, 32, CV_8U, cv::Scalar(50));
  m(cv::Rect(16, 0, 16, 32)).setTo(200);
  const Image in = fromBands({m});
  const Image out = watershedSegment(in, false, 0);
  const std::set<std::vector<double>> values = colours(out);
  ASSERT_EQ(values.size(), 2u);
  // Away from the edge every pixel keeps its side's value.
  EXPECT_EQ(cv::countNonZero(out.bands[0](cv::Rect(0, 0, 13, 32)) != 50), 0);
  EXPECT_EQ(cv::countNonZero(out.bands[0](cv::Rect(19, 0, 13, 32)) != 200), 0);
  // Merging with a wide threshold joins the two into the image mean, 125.
  const Image merged = watershedSegment(in, true, 10);
  EXPECT_EQ(cv::countNonZero(merged.bands[0] != 125), 0);
  // A threshold of 0 merges only equal means: the same picture.
  EXPECT_EQ(cv::countNonZero(watershedSegment(in, true, 0).bands[0] != out.bands[0]), 0);
  EXPECT_THROW(watershedSegment(in, true, -1), BadInput);
}

// ---- the coins ----------------------------------------------------------------

TEST(CoinsPhotograph, SegmentationsSeparateThe24Coins) {
  PHOTO_OR_SKIP(coins, "coins.pgm");
  // Threshold at a fixed level, Otsu's threshold, and the merged watershed
  // binarised by Otsu's threshold of its own result.
  const Image thr = thresholdSegment(coins, 110, false);
  const Image hist = histThreshSegment(coins);
  const Image ws = watershedSegment(coins, true, 0.7f);
  for (const auto& [name, bin] : std::vector<std::pair<const char*, cv::Mat>>{
           {"threshold", thr.bands[0]}, {"histogram threshold", hist.bands[0]},
           {"watershed", otsuBinary(ws.bands[0])}}) {
    const int n = filledObjects(bin, 200);
    EXPECT_GE(n, 22) << name;
    EXPECT_LE(n, 26) << name;
  }
}

// ---- the server methods ---------------------------------------------------------

TEST(SegmentMethods, HandlesAndFailures) {
  ImagingServer s;
  const cv::Mat v = (cv::Mat_<uint8_t>(2, 3) << 0, 10, 20, 200, 210, 220);
  const int32_t grey = putImage(fromBands({v}));
  const int32_t rgb = putImage(fromBands({v, v, v}));
  const int32_t bin = putImage(fromBands({v > 100}));
  struct Case {
    const char* name;
    std::function<int32_t()> run;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"Fuzzyc_Segment", [&] { return s.Fuzzyc_Segment(rgb, 3); }, true},
      {"Fuzzyc_Segment bad variance", [&] { return s.Fuzzyc_Segment(rgb, -3); }, false},
      {"Median_Cut_Segment", [&] { return s.Median_Cut_Segment(rgb, 3, 0, 0, 0, 0); }, true},
      {"Sct_Split_Segment grey", [&] { return s.Sct_Split_Segment(grey, 3, 3); }, false},
      {"Pct_Median_Segment", [&] { return s.Pct_Median_Segment(rgb, 4); }, true},
      {"Gray_Quant_Segment", [&] { return s.Gray_Quant_Segment(grey, 8); }, true},
      {"Gray_Quant_Segment 1 level", [&] { return s.Gray_Quant_Segment(grey, 1); }, false},
      {"Hist_Thresh_Segment", [&] { return s.Hist_Thresh_Segment(grey); }, true},
      {"Multi_Resolution_Segment", [&] { return s.Multi_Resolution_Segment(grey, 4, 50, 0.7, 0); }, true},
      {"Multi_Resolution_Segment Run_PCT 2", [&] { return s.Multi_Resolution_Segment(grey, 4, 50, 0.7, 2); }, false},
      {"Split_Merge_Segment", [&] { return s.Split_Merge_Segment(rgb, 3, 6, 50, 2, 1); }, true},
      {"Split_Merge_Segment choice 0", [&] { return s.Split_Merge_Segment(rgb, 3, 0, 50, 2, 1); }, false},
      {"Watershed_Segment", [&] { return s.Watershed_Segment(grey, 1, 0.7f); }, true},
      {"Watershed_Segment choice 2", [&] { return s.Watershed_Segment(grey, 2, 0.7f); }, false},
      {"Threshold_Segment", [&] { return s.Threshold_Segment(grey, 128, 1); }, true},
      {"Igs_Segment", [&] { return s.Igs_Segment(grey, 16); }, true},
      {"MorphClose", [&] { return s.MorphClose(grey, 3, 3, 3, 3); }, true},
      {"MorphOpen even size", [&] { return s.MorphOpen(grey, 2, 4, 3, 3); }, false},
      {"MorphErode", [&] { return s.MorphErode(grey, 1, 5, 0, 0); }, true},
      {"MorphDilate kind 5", [&] { return s.MorphDilate(grey, 5, 3, 3, 3); }, false},
      {"Morpho_com", [&] { return s.Morpho_com(bin, "1,7", 1, 6, 3, 1, 0); }, true},
      {"Morpho_com grey", [&] { return s.Morpho_com(grey, "1,7", 1, 6, 3, 1, 0); }, false},
      {"Morpho_com bad set", [&] { return s.Morpho_com(bin, "1,,7", 1, 6, 3, 1, 0); }, false},
      {"Check_Bin binary", [&] { return s.Check_Bin(bin); }, true},
      {"Check_Bin grey", [&] { return s.Check_Bin(grey); }, false},
  };
  for (const Case& c : cases) {
    const int32_t h = c.run();
    EXPECT_EQ(h != 0, c.ok) << c.name;
    if (h != 0 && std::string(c.name).rfind("Check_Bin", 0) != 0) s.Delete_Image(h);
  }
  // Unknown handles fail; the inputs are left as they were.
  EXPECT_EQ(s.Gray_Quant_Segment(0, 8), 0);
  EXPECT_EQ(s.Watershed_Segment(-1, 0, 0.5f), 0);
  EXPECT_EQ(s.Check_Bin(987654321), 0);
  EXPECT_EQ(cv::countNonZero(getImage(grey)->bands[0] != v), 0);
  for (int32_t h : {grey, rgb, bin}) s.Delete_Image(h);
}

// ---- every data type -------------------------------------------------------------

TEST(SegmentDataTypes, RegionsKeepTheDataTypeAndThresholdsGiveBytes) {
  // Four flat quadrants with a little noise: every segmentation should find
  // them whatever the data type.
  cv::Mat m(32, 32, CV_64F);
  cv::RNG rng(11);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) m.at<double>(y, x) = 20 + 60 * (y >= 16) + 120 * (x >= 16) + rng.uniform(-2, 3);
  struct Op {
    const char* name;
    std::function<Image(const Image&)> run;
    bool byteResult;
  };
  const std::vector<Op> ops = {
      {"gray quant", [](const Image& im) { return grayQuantSegment(im, 8); }, false},
      {"igs", [](const Image& im) { return igsSegment(im, 8); }, false},
      {"threshold", [](const Image& im) { return thresholdSegment(im, 100, false); }, true},
      {"histogram threshold", [](const Image& im) { return histThreshSegment(im); }, true},
      {"fuzzy c-means", [](const Image& im) { return fuzzycSegment(im, 3); }, false},
      {"median cut", [](const Image& im) { return medianCutSegment(im, 4, false, 0, 0, 0); }, false},
      {"multi-resolution", [](const Image& im) { return multiResolutionSegment(im, 5, 10, 0, false); }, false},
      {"split and merge", [](const Image& im) { return splitMergeSegment(im, 2, 5, 10, 0, false); }, false},
      {"watershed", [](const Image& im) { return watershedSegment(im, true, 0.5); }, false},
  };
  for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE}) {
    Image in;
    Image::make(in, 1, 32, 32, type);
    in.bands[0] = convertBand(m, type);
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(op.name) + " on " + dataTypeName(type));
      const Image out = op.run(in);
      EXPECT_EQ(out.dataType, op.byteResult ? BYTE : type);
      ASSERT_EQ(out.rows(), 32);
      // Each quadrant's pixels end in one value, different across the
      // quadrants' edges (quantisation and thresholds only where levels part).
      if (std::string(op.name) == "gray quant" || std::string(op.name) == "igs" || op.byteResult) continue;
      cv::Mat o;
      out.bands[0].convertTo(o, CV_64F);
      for (const cv::Rect q : {cv::Rect(0, 0, 16, 16), cv::Rect(16, 0, 16, 16), cv::Rect(0, 16, 16, 16),
                               cv::Rect(16, 16, 16, 16)}) {
        double lo, hi;
        cv::minMaxLoc(o(q), &lo, &hi);
        EXPECT_EQ(lo, hi) << q;
      }
      EXPECT_NE(o.at<double>(0, 0), o.at<double>(0, 31));
      EXPECT_NE(o.at<double>(0, 0), o.at<double>(31, 0));
    }
  }
}
