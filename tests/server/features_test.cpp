// Object features: labelling, binary-object measures, moment invariants,
// projections, histogram features, the server methods and their failures.
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/io/ImageIO.h"
#include "server/ops/features/features.h"

using namespace qelt;
namespace f = qelt::features;

namespace {

// Clones m, so later writes to m, or a convertTo into the band, do not reach the other images made
// from it. The data type defaults to BYTE and is not checked against m's depth.
Image imageOf(const cv::Mat& m, int32_t type = BYTE) {
  Image im;
  im.dataType = type;
  im.bands = {m.clone()};
  return im;
}

// A filled 10 x 20 rectangle (rows 5..14, columns 10..29) and a 20 x 20
// square ring with a 10 x 10 hole (rows 20..39, columns 35..54).
cv::Mat shapes() {
  // cv::Rect takes column, row, width, height. The ring is the 20 x 20 square at column 35, row
  // 20, with its middle 10 x 10, starting five pixels in, cleared again.
  cv::Mat m = cv::Mat::zeros(45, 60, CV_8U);
  m(cv::Rect(10, 5, 20, 10)).setTo(255);
  m(cv::Rect(35, 20, 20, 20)).setTo(255);
  m(cv::Rect(40, 25, 10, 10)).setTo(0);
  return m;
}

// The rectangle starts on row 5, above the ring's row 20, so a scan in row order reaches it first
// and gives it 1. A maximum of 2 shows that the hole was not made a third object.
TEST(Label, NumbersObjectsInScanOrderWithBackgroundZero) {
  const Image lab = f::label(imageOf(shapes()));
  ASSERT_EQ(lab.dataType, INTEGER);
  ASSERT_EQ(lab.nbands(), 1);
  const cv::Mat& l = lab.bands[0];
  EXPECT_EQ(l.at<int>(0, 0), 0);
  EXPECT_EQ(l.at<int>(30, 45), 0);  // the hole is background
  EXPECT_EQ(l.at<int>(5, 10), 1);
  EXPECT_EQ(l.at<int>(39, 54), 2);
  double mx;
  cv::minMaxLoc(l, nullptr, &mx);
  EXPECT_EQ(mx, 2);
}

// Pixels (1,1) and (2,2) touch only at a corner, so a single label for both needs 8-connectivity.
// The -0.5 sample shows that negative values count as object.
TEST(Label, EightConnectedAndAnyNonZeroBand) {
  // Two diagonal neighbours form one object; a pixel set only in band 2
  // counts as object.
  Image im;
  Image::make(im, 2, 5, 5, FLOAT);
  im.bands[0].at<float>(1, 1) = 1;
  im.bands[0].at<float>(2, 2) = -0.5f;
  im.bands[1].at<float>(4, 4) = 3;
  const cv::Mat l = f::label(im).bands[0];
  EXPECT_EQ(l.at<int>(1, 1), 1);
  EXPECT_EQ(l.at<int>(2, 2), 1);
  EXPECT_EQ(l.at<int>(4, 4), 2);
  EXPECT_EQ(cv::countNonZero(l), 3);
}

// r and c give a point inside the object; the remaining fields are the values expected for it.
struct ShapeCase {
  const char* name;
  int r, c;
  int64_t area;
  double row, col;
  int64_t perimeter;
  int euler;
  double aspect;
  int orientation;
};

// The centroids are the middles of the pixel ranges, for example rows 5..14 average to 9.5. The
// Euler number is objects minus holes: 1 for the rectangle, 0 for the ring. Aspect is 20 wide over
// 10 high for the rectangle and 1 for the square ring. Thinness is checked against 4 pi A / P
// squared with the hand perimeters.
TEST(ObjectFeatures, RectangleAndRingMatchHandValues) {
  const Image lab = f::label(imageOf(shapes()));
  // Perimeter: boundary pixels; rectangle 2 (10 + 20) - 4; ring outer
  // 2 (20 + 20) - 4 plus the 4 x 10 pixels beside the hole.
  const ShapeCase cases[] = {
      {"rectangle", 7, 12, 200, 9.5, 19.5, 56, 1, 2.0, 0},
      {"ring", 22, 36, 300, 29.5, 44.5, 116, 0, 1.0, 0},
  };
  for (const ShapeCase& k : cases) {
    SCOPED_TRACE(k.name);
    const f::Object o = f::objectAt(lab, k.r, k.c);
    EXPECT_EQ(o.area, k.area);
    const auto cen = f::centroid(o);
    EXPECT_DOUBLE_EQ(cen[0], k.row);
    EXPECT_DOUBLE_EQ(cen[1], k.col);
    EXPECT_EQ(f::perimeter(o), k.perimeter);
    EXPECT_EQ(f::euler(o), k.euler);
    EXPECT_DOUBLE_EQ(f::aspect(o), k.aspect);
    EXPECT_EQ(f::orientation(o), k.orientation);
    EXPECT_NEAR(f::thinness(o),
                4 * std::numbers::pi * double(k.area) / double(k.perimeter * k.perimeter), 1e-12);
  }
}

// The three rectangles touch the top-left corner, the bottom-right corner, and all four edges.
// Their perimeters follow 2 (w + h) - 4: (4, 3) gives 10 and (10, 10) gives 36. Because the mask's
// first row and last column stay empty even for objects touching row 0 or column 9, the mask
// carries a margin beyond the object.
TEST(ObjectFeatures, ObjectsOnTheImageEdge) {
  // Rectangles in two corners and one filling the image: the image edge is
  // outside every object.
  struct Case {
    cv::Rect rect;
    int64_t area, perimeter;
  } cases[] = {{{0, 0, 4, 3}, 12, 10}, {{6, 7, 4, 3}, 12, 10}, {{0, 0, 10, 10}, 100, 36}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.area);
    cv::Mat m = cv::Mat::zeros(10, 10, CV_8U);
    m(k.rect).setTo(1);
    const f::Object o = f::objectAt(imageOf(m), k.rect.y, k.rect.x);
    EXPECT_EQ(o.area, k.area);
    EXPECT_EQ(f::perimeter(o), k.perimeter);
    EXPECT_EQ(f::euler(o), 1);
    EXPECT_EQ(cv::countNonZero(o.mask.row(0)), 0);
    EXPECT_EQ(cv::countNonZero(o.mask.col(o.mask.cols - 1)), 0);
  }
}

// The box is in image coordinates, as x, y, width, height.
TEST(ObjectFeatures, ObjectIsTheConnectedRegionOfItsValue) {
  // Two separate regions of value 7: only the one under the point counts.
  cv::Mat m = cv::Mat::zeros(10, 10, CV_32S);
  m(cv::Rect(0, 0, 3, 3)).setTo(7);
  m(cv::Rect(6, 6, 2, 2)).setTo(7);
  const f::Object o = f::objectAt(imageOf(m, INTEGER), 7, 7);
  EXPECT_EQ(o.area, 4);
  EXPECT_EQ(o.box, cv::Rect(6, 6, 2, 2));
}

// The regions touch along column 3/4 in rows 1..2, giving areas of 3 x 2 = 6 and 2 x 2 = 4. The
// value pairs test each type's range: 70000 is beyond 16 bits, and 0.3/0.7 and 1e-3/2e-3 differ
// only below 1.
TEST(ObjectFeatures, LabelsOfEveryDataType) {
  // Two touching regions of different value: each is its own object.
  struct Case {
    int32_t type;
    double a, b;
  } cases[] = {{SHORT, -2, 5}, {INTEGER, 70000, 1}, {FLOAT, 0.3, 0.7}, {DOUBLE, 1e-3, 2e-3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    cv::Mat m = cv::Mat::zeros(8, 8, CV_64F);
    m(cv::Rect(1, 1, 3, 2)).setTo(k.a);
    m(cv::Rect(4, 1, 2, 2)).setTo(k.b);
    cv::Mat t;
    m.convertTo(t, cvDepth(k.type));
    const Image im = imageOf(t, k.type);
    EXPECT_EQ(f::objectAt(im, 1, 1).area, 6);
    EXPECT_EQ(f::objectAt(im, 2, 5).area, 4);
  }
  // Complex values by magnitude.
  Image cx;
  Image::make(cx, 1, 4, 4, FLOAT, COMPLEX);
  // Complex samples (3, 4) and (0, 5) both have magnitude 5, so the two neighbours form one object
  // of area 2.
  cx.bands[0].at<cv::Vec2f>(1, 1) = {3, 4};
  cx.bands[0].at<cv::Vec2f>(1, 2) = {0, 5};
  EXPECT_EQ(f::objectAt(cx, 1, 1).area, 2);
}

TEST(ObjectFeatures, OrientationOfAxes) {
  struct Case {
    const char* name;
    std::function<void(cv::Mat&)> draw;
    int degrees;
  } cases[] = {
      {"horizontal bar", [](cv::Mat& m) { m(cv::Rect(5, 10, 30, 4)).setTo(1); }, 0},
      {"vertical bar", [](cv::Mat& m) { m(cv::Rect(10, 5, 4, 30)).setTo(1); }, 90},
      // Rows count downwards in the image: r = 30 - c rises to the right.
      {"rising diagonal",
       [](cv::Mat& m) { for (int c = 0; c <= 30; ++c) m.at<uint8_t>(30 - c, c) = 1; }, 45},
      {"falling diagonal",
       [](cv::Mat& m) { for (int c = 0; c <= 30; ++c) m.at<uint8_t>(c, c) = 1; }, 135},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    cv::Mat m = cv::Mat::zeros(40, 40, CV_8U);
    k.draw(m);
    // minMaxLoc's max location is a pixel of the drawn shape, used as the point under which the
    // object is taken.
    cv::Point p;
    cv::minMaxLoc(m, nullptr, nullptr, nullptr, &p);
    EXPECT_EQ(f::orientation(f::objectAt(imageOf(m), p.y, p.x)), k.degrees);
  }
}

// The projection returns the row counts followed by the column counts, so a height of 10 and a
// width of 20 give 30 entries.
TEST(ObjectFeatures, ProjectionsOfRectangleAndScaledRing) {
  const Image lab = f::label(imageOf(shapes()));
  // The rectangle at its own size: every row holds 20, every column 10.
  std::vector<double> p = f::projection(f::objectAt(lab, 7, 12), 10, 20);
  ASSERT_EQ(p.size(), 30u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 20) << i;
  for (int i = 10; i < 30; ++i) EXPECT_EQ(p[i], 10) << i;
  // The ring scaled to 4 x 4: blocks of 5 x 5, the middle four of which fall
  // in the hole. Rows: 4, 2, 2, 4; columns the same.
  p = f::projection(f::objectAt(lab, 22, 36), 4, 4);
  EXPECT_EQ(p, (std::vector<double>{4, 2, 2, 4, 4, 2, 2, 4}));
}

// An asymmetric shape: a filled triangle with a notch.
cv::Mat oddShape() {
  // The notch breaks the triangle's remaining symmetry, so none of the seven invariants is
  // trivially zero.
  cv::Mat m = cv::Mat::zeros(64, 64, CV_8U);
  std::vector<cv::Point> tri = {{3, 2}, {50, 10}, {12, 58}};
  cv::fillPoly(m, std::vector<std::vector<cv::Point>>{tri}, cv::Scalar(255));
  m(cv::Rect(14, 14, 8, 6)).setTo(0);
  return m;
}

// The object is taken under the first nonzero pixel, the max location of the mask.
std::array<double, 7> invariantsOf(const cv::Mat& m) {
  cv::Point p;
  cv::minMaxLoc(m, nullptr, nullptr, nullptr, &p);
  return f::rstInvariants(f::objectAt(imageOf(m), p.y, p.x));
}

// cv::moments with binaryImage true counts every nonzero pixel as 1, matching the object's mask.
// The added 1e-18 keeps the relative tolerance meaningful for invariants near zero.
TEST(MomentInvariants, AgreeWithIndependentHuFormula) {
  const cv::Mat m = oddShape();
  const auto ours = invariantsOf(m);
  double hu[7];
  cv::HuMoments(cv::moments(m, true), hu);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(ours[i], hu[i], 1e-9 * std::fabs(hu[i]) + 1e-18) << i;
}

// Rotation and nearest-neighbour doubling change the pixel raster, so agreement is held only to
// within 1% of each original invariant.
TEST(MomentInvariants, UnchangedByQuarterTurnAndDoubling) {
  const cv::Mat m = oddShape();
  cv::Mat turned, doubled;
  cv::rotate(m, turned, cv::ROTATE_90_CLOCKWISE);
  cv::resize(m, doubled, cv::Size(), 2, 2, cv::INTER_NEAREST);
  const auto a = invariantsOf(m);
  for (const cv::Mat* other : {&turned, &doubled}) {
    const auto b = invariantsOf(*other);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(b[i], a[i], 0.01 * std::fabs(a[i])) << i;
  }
}

TEST(HistFeatures, MatchMomentFormulasOnHandValues) {
  // Eight values under the object: 2 4 4 4 5 5 7 9. Mean 5, standard
  // deviation 2, skew 42/8/8 = 0.65625; level probabilities 1/8, 3/8, 2/8,
  // 1/8, 1/8: energy 16/64, entropy 9/8 + 3/8 log2(8/3) + 1/2.
  const double vals[8] = {2, 4, 4, 4, 5, 5, 7, 9};
  cv::Mat grey(4, 5, CV_8U, cv::Scalar(200)), lab = cv::Mat::zeros(4, 5, CV_8U);
  // The eight values fill rows 1..2, columns 0..3 (i / 4, i % 4), under label 3. The surrounding
  // 200s lie outside the object and must not enter the features.
  for (int i = 0; i < 8; ++i) {
    grey.at<uint8_t>(1 + i / 4, i % 4) = static_cast<uint8_t>(vals[i]);
    lab.at<uint8_t>(1 + i / 4, i % 4) = 3;
  }
  const double entropy = 9.0 / 8 + 3.0 / 8 * std::log2(8.0 / 3) + 0.5;
  const std::vector<double> expect = {5, 2, 0.65625, 0.25, entropy};

  // The point (1, 0) is the first of the eight pixels, so the object is the whole region of label
  // 3.
  const f::Object o = f::objectAt(imageOf(lab), 1, 0);
  // The same values as BYTE, FLOAT and in the middle band of three.
  Image byte = imageOf(grey);
  Image flt = imageOf(grey);
  // The band cloned from grey is replaced by a float conversion, so only dataType and the depth
  // change.
  flt.dataType = FLOAT;
  grey.convertTo(flt.bands[0], CV_32F);
  Image rgb;
  rgb.bands = {cv::Mat(4, 5, CV_8U, cv::Scalar(9)), grey, cv::Mat(4, 5, CV_8U, cv::Scalar(9))};
  for (const Image* im : {&byte, &flt}) {
    const std::vector<double> got = f::histFeatures(*im, o);
    ASSERT_EQ(got.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(got[k], expect[k], 1e-12) << k;
  }
  // The result holds five features per band, in band order, so the middle band's features sit at
  // 5..9.
  const std::vector<double> got = f::histFeatures(rgb, o);
  ASSERT_EQ(got.size(), 15u);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(got[5 + k], expect[k], 1e-12) << k;
  // A constant band: mean 9, no spread, no skew, energy 1, entropy 0.
  EXPECT_EQ(std::vector<double>(got.begin(), got.begin() + 5),
            (std::vector<double>{9, 0, 0, 1, 0}));
}

// Returns nullopt when the file under QELT_IMAGES_DIR cannot be read, which the tests report as a
// failure.
std::optional<Image> photo(const char* name) {
  return io::readImageFile(std::string(QELT_IMAGES_DIR) + "/" + name);
}

// An object of ones at (0, 0) covers the whole photograph. cv::meanStdDev divides by N, so
// matching it shows the standard deviation is the population one. Entropy over at most 256 levels
// lies between 0 and 8 bits.
TEST(HistFeatures, WholePhotographAgreesWithMeanStdDev) {
  const std::optional<Image> cam = photo("camera.pgm");
  if (!cam) FAIL() << "camera.pgm cannot be read";
  const cv::Mat ones = cv::Mat::ones(cam->rows(), cam->cols(), CV_8U);
  const std::vector<double> got = f::histFeatures(*cam, f::objectAt(imageOf(ones), 0, 0));
  cv::Scalar mean, sd;
  cv::meanStdDev(cam->bands[0], mean, sd);
  EXPECT_NEAR(got[0], mean[0], 1e-9);
  EXPECT_NEAR(got[1], sd[0], 1e-9);
  EXPECT_GT(got[4], 0);
  EXPECT_LE(got[4], 8);
}

// coins.pgm above 107 with the holes filled.
cv::Mat coinsMask(const Image& coins) {
  cv::Mat bin = coins.bands[0] > 107;
  cv::Mat padded;
  // The one-pixel border joins all the background around the coins, so a single fill from (0, 0)
  // reaches it. Pixels the fill did not mark as 128 are coins or their enclosed holes.
  cv::copyMakeBorder(bin, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
  cv::floodFill(padded, cv::Point(0, 0), cv::Scalar(128));
  cv::Mat filled = padded(cv::Rect(1, 1, bin.cols, bin.rows)) != 128;
  return filled;
}

// The two maps check a one-to-one correspondence: each label must pair with the same reference
// label at every pixel, and background with background. The count n includes the background label
// 0, as ours2ref does.
TEST(Label, CoinsMatchConnectedComponentsUpToNumbering) {
  const std::optional<Image> coins = photo("coins.pgm");
  if (!coins) FAIL() << "coins.pgm cannot be read";
  const cv::Mat mask = coinsMask(*coins);
  const Image lab = f::label(imageOf(mask));
  cv::Mat ref;
  const int n = cv::connectedComponents(mask, ref, 8, CV_32S);
  // The two labellings correspond one to one.
  std::map<int, int> ours2ref, ref2ours;
  const cv::Mat& l = lab.bands[0];
  for (int y = 0; y < l.rows; ++y)
    for (int x = 0; x < l.cols; ++x) {
      const int a = l.at<int>(y, x), b = ref.at<int>(y, x);
      ASSERT_EQ(a == 0, b == 0);
      auto [it, fresh] = ours2ref.emplace(a, b);
      ASSERT_EQ(it->second, b) << y << "," << x;
      auto [jt, fresh2] = ref2ours.emplace(b, a);
      ASSERT_EQ(jt->second, a) << y << "," << x;
    }
  EXPECT_EQ(static_cast<int>(ours2ref.size()), n);
  // 24 coins larger than 200 pixels.
  int big = 0;
  // The max location of the mask l == value is a pixel of that label.
  for (const auto& [value, unused] : ours2ref) {
    if (value == 0) continue;
    cv::Point p;
    cv::minMaxLoc(l == value, nullptr, nullptr, nullptr, &p);
    const f::Object o = f::objectAt(lab, p.y, p.x);
    if (o.area > 200) {
      ++big;
      EXPECT_EQ(f::euler(o), 1) << "holes were filled";
    }
  }
  EXPECT_EQ(big, 24);
}

// ---- server methods --------------------------------------------------------

class FeatureMethods : public ::testing::Test {
 protected:
  // putImage stores the image and returns its handle. Label returns the labelled image's handle, 0
  // on failure, which the assertion stops on.
  void SetUp() override {
    shapesH = putImage(imageOf(shapes()));
    labelH = server.Label(shapesH);
    ASSERT_NE(labelH, 0);
  }
  ImagingServer server;
  int32_t shapesH = 0, labelH = 0;
};

// The rectangle is all 255 in the original, so its histogram features are mean 255, no spread, no
// skew, energy 1, and entropy 0.
TEST_F(FeatureMethods, AnswerForTheObjectUnderThePoint) {
  EXPECT_EQ(server.Area(labelH, 7, 12), 200);
  EXPECT_EQ(server.CentroID(labelH, 22, 36), Variant(std::vector<double>{29.5, 44.5}));
  EXPECT_EQ(server.Orientation(labelH, 7, 12), 0);
  EXPECT_EQ(server.Perimeter(labelH, 22, 36), 116);
  EXPECT_EQ(server.euler(labelH, 22, 36), 0);
  EXPECT_DOUBLE_EQ(server.Aspect(labelH, 7, 12), 2.0);
  EXPECT_NEAR(server.Thinness(labelH, 7, 12), 4 * std::numbers::pi * 200 / (56.0 * 56.0),
              1e-12);
  EXPECT_EQ(server.Rst_invariant(labelH, 7, 12).size(), 7u);
  EXPECT_EQ(server.Projection(labelH, 7, 12, 10, 10).size(), 20u);
  EXPECT_EQ(server.Hist_Feature(shapesH, labelH, 7, 12),
            Variant(std::vector<double>{255, 0, 0, 1, 0}));
  // The labelled image is not changed by being measured.
  const ImagePtr lab = getImage(labelH);
  EXPECT_EQ(lab->bands[0].at<int>(7, 12), 1);
}

// Scalar methods signal failure with 0, and methods answering a vector with an empty Variant.
// Distance 25 exceeds the rectangle's 10 x 20 extent, selector 8 is out of range, and the 5 x 5
// image differs in size from the labels.
TEST_F(FeatureMethods, FailCleanlyOnBadHandlesPointsAndParameters) {
  const int32_t small = putImage(imageOf(cv::Mat::ones(5, 5, CV_8U)));
  struct Case {
    const char* name;
    std::function<bool()> failed;
  } cases[] = {
      {"area of unknown image", [&] { return server.Area(labelH + 999, 7, 12) == 0; }},
      {"area on background", [&] { return server.Area(labelH, 0, 0) == 0; }},
      {"area outside", [&] { return server.Area(labelH, -1, 12) == 0; }},
      {"perimeter outside", [&] { return server.Perimeter(labelH, 7, 60) == 0; }},
      {"centroid on background", [&] { return server.CentroID(labelH, 30, 45).isEmpty(); }},
      {"rst outside", [&] { return server.Rst_invariant(labelH, 45, 0).isEmpty(); }},
      {"projection height 0", [&] { return server.Projection(labelH, 7, 12, 0, 10).isEmpty(); }},
      {"projection width < 0", [&] { return server.Projection(labelH, 7, 12, 4, -1).isEmpty(); }},
      {"histogram of other size",
       [&] { return server.Hist_Feature(small, labelH, 7, 12).isEmpty(); }},
      {"histogram unknown original",
       [&] { return server.Hist_Feature(0, labelH, 7, 12).isEmpty(); }},
      {"texture distance 0",
       [&] { return server.TextureFeature(shapesH, labelH, 7, 12, 0, 1).isEmpty(); }},
      {"texture selector 8",
       [&] { return server.TextureFeature(shapesH, labelH, 7, 12, 1, 8).isEmpty(); }},
      {"texture distance beyond object",
       [&] { return server.TextureFeature(shapesH, labelH, 7, 12, 25, 1).isEmpty(); }},
      {"spectral negative rings",
       [&] { return server.Spectral_feature(shapesH, labelH, -1, 3, 7, 12).isEmpty(); }},
      {"spectral other size",
       [&] { return server.Spectral_feature(small, labelH, 3, 3, 7, 12).isEmpty(); }},
      {"label of unknown image", [&] { return server.Label(-1) == 0; }},
  };
  for (const Case& k : cases) EXPECT_TRUE(k.failed()) << k.name;
}

// A name not registered makes find return nullptr. Label is the only one checked to be flagged as
// returning an image.
TEST(FeatureRegistry, EveryMethodRuns) {
  for (const char* name :
       {"Label", "Area", "CentroID", "Orientation", "Perimeter", "euler", "Thinness", "Aspect",
        "Rst_invariant", "Projection", "Hist_Feature", "TextureFeature", "Spectral_feature",
        "NearestNeighborClassify", "KNearestNeighborClassify", "NearestCentroidClassify"})
    EXPECT_NE(allOps().find(name), nullptr) << name;
  EXPECT_TRUE(allOps().find("Label")->returnsImage);
}

}  // namespace
