// Edge and line detection against hand-computed values and OpenCV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/Store.h"
#include "server/io/ImageIO.h"
#include "server/ops/edges/edges.h"

using namespace qelt;

namespace {

Image fromMat(const cv::Mat& m) {
  Image im;
  im.dataType = dataTypeOfDepth(m.depth());
  im.bands = {m.clone()};
  return im;
}

float centre(const Image& im) {
  cv::Mat f;
  im.bands[0].convertTo(f, CV_32F);
  return f.at<float>(f.rows / 2, f.cols / 2);
}

// 8 rows by 8 columns, 10 on the left half and 110 on the right.
Image stepImage(int size = 8) {
  cv::Mat m(size, size, CV_8U, cv::Scalar(10));
  m.colRange(size / 2, size).setTo(110);
  return fromMat(m);
}

// Columns holding a non-zero response.
std::vector<int> markedColumns(const Image& im) {
  cv::Mat nz;
  cv::compare(im.bands[0], 0, nz, cv::CMP_NE);
  std::vector<int> cols;
  for (int c = 0; c < nz.cols; ++c)
    if (cv::countNonZero(nz.col(c))) cols.push_back(c);
  return cols;
}

std::optional<Image> camera() { return io::readImageFile(std::string(QELT_IMAGES_DIR) + "/camera.pgm"); }

// The magnitude of OpenCV's Sobel derivatives of a float band, its border
// replicated.
cv::Mat sobelMagnitude(const cv::Mat& f, int ksize) {
  cv::Mat gx, gy, m;
  cv::Sobel(f, gx, CV_32F, 1, 0, ksize, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(f, gy, CV_32F, 0, 1, ksize, 1, 0, cv::BORDER_REPLICATE);
  cv::magnitude(gx, gy, m);
  return m;
}

// A band of uniform random samples over the type's range (+-1e4 for real
// types), the same for the same size.
cv::Mat randomBand(int depth, int rows, int cols) {
  cv::Mat band(rows, cols, depth);
  cv::RNG rng(rows * 7919 + cols);
  if (depth == CV_8U) rng.fill(band, cv::RNG::UNIFORM, 0, 256);
  else if (depth == CV_16S) rng.fill(band, cv::RNG::UNIFORM, -32768, 32768);
  else rng.fill(band, cv::RNG::UNIFORM, -1e4, 1e4);
  return band;
}

cv::Mat asFloat(const cv::Mat& m) {
  cv::Mat f;
  m.convertTo(f, CV_32F);
  return f;
}

// edgeDetect of `band` with `p` on 1, 3 and all of OpenCV's threads: each
// run a FLOAT image exactly `want`. The thread count is put back after,
// whatever fails.
void expectExactOnAnyThreadCount(const cv::Mat& band, const EdgeParams& p, const cv::Mat& want,
                                 const std::string& what) {
  const int threads = cv::getNumThreads();
  struct Restore {
    int n;
    ~Restore() { cv::setNumThreads(n); }
  } restore{threads};
  for (int n : {1, 3, threads}) {
    SCOPED_TRACE(what + ", " + std::to_string(n) + " threads");
    cv::setNumThreads(n);
    const Image got = edgeDetect(fromMat(band), p);
    ASSERT_EQ(got.dataType, FLOAT);
    EXPECT_EQ(cv::norm(got.bands[0], want, cv::NORM_INF), 0);
  }
}

}  // namespace

struct DetectorCase {
  int program, maskSize;
  int firstCol, lastCol;  // the step lies between columns 3 and 4
};

TEST(EdgeDetect, StepEdgeMarksOnlyTheStepColumns) {
  const DetectorCase cases[] = {
      {EDGE_LAPLACIAN, 0, 3, 4}, {EDGE_LAPLACIAN, 1, 3, 4}, {EDGE_LAPLACIAN, 2, 3, 4},
      {EDGE_ROBERTS, 1, 3, 3},   {EDGE_ROBERTS, 2, 3, 3},   {EDGE_SOBEL, 3, 3, 4},
      {EDGE_SOBEL, 5, 2, 5},     {EDGE_PREWITT, 3, 3, 4},   {EDGE_PREWITT, 7, 1, 6},
      {EDGE_KIRSCH, 0, 3, 4},    {EDGE_ROBINSON, 0, 3, 4},  {EDGE_PYRAMID, 0, 2, 5},
      {EDGE_FREI_CHEN, 0, 3, 4},
  };
  for (const DetectorCase& c : cases) {
    EdgeParams p;
    p.program = c.program;
    p.maskSize = c.maskSize;
    p.projection = 1;
    std::vector<int> cols = markedColumns(edgeDetect(stepImage(), p));
    std::vector<int> expected;
    for (int x = c.firstCol; x <= c.lastCol; ++x) expected.push_back(x);
    EXPECT_EQ(cols, expected) << "program " << c.program << " size " << c.maskSize;
  }
}

TEST(EdgeDetect, CentreResponsesMatchHandValues) {
  // 1 2 3 / 4 5 6 / 7 8 10
  cv::Mat m = (cv::Mat_<float>(3, 3) << 1, 2, 3, 4, 5, 6, 7, 8, 10);
  Image im = fromMat(m);
  struct Case {
    int program, mask;
    bool dc;
    float expected;
  } cases[] = {
      {EDGE_SOBEL, 3, false, std::sqrt(9.0f * 9 + 25 * 25)},
      {EDGE_PREWITT, 3, false, std::sqrt(7.0f * 7 + 19 * 19)},
      {EDGE_KIRSCH, 0, false, 77},     // 5 * (10 + 8 + 7) - 3 * (1 + 2 + 3 + 6 + 4)
      {EDGE_ROBINSON, 0, false, 26},   // (6 + 2*10 + 8) - (1 + 2*2 + 4) ... the best of eight
      {EDGE_LAPLACIAN, 0, false, 0},   // 4*5 - (2 + 4 + 6 + 8)
      {EDGE_LAPLACIAN, 1, false, 1},   // |8*5 - 41|
      {EDGE_LAPLACIAN, 2, false, 2},   // |4*5 + 20 - 2*21|
      {EDGE_LAPLACIAN, 0, true, 5},    // the mask with DC gives back the centre
  };
  for (const Case& c : cases) {
    EdgeParams p;
    p.program = c.program;
    p.maskSize = c.mask;
    p.keepDc = c.dc;
    EXPECT_NEAR(centre(edgeDetect(im, p)), c.expected, 1e-4) << c.program << "/" << c.mask;
  }
  // Roberts at the top left corner: d1 = 1 - 5, d2 = 4 - 2.
  EdgeParams r;
  r.program = EDGE_ROBERTS;
  r.maskSize = 1;
  EXPECT_NEAR(edgeDetect(im, r).bands[0].at<float>(0, 0), std::sqrt(20.0f), 1e-5);
  r.maskSize = 2;
  EXPECT_NEAR(edgeDetect(im, r).bands[0].at<float>(0, 0), 6.0f, 1e-5);
}

TEST(EdgeDetect, PostThresholdKeepDcAndBadParameters) {
  EdgeParams p;
  p.program = EDGE_SOBEL;
  p.postThreshold = 100;
  Image bin = edgeDetect(stepImage(), p);
  EXPECT_EQ(bin.dataType, BYTE);
  EXPECT_EQ(markedColumns(bin), (std::vector<int>{3, 4}));  // Sobel gives 400 there
  double mx;
  cv::minMaxLoc(bin.bands[0], nullptr, &mx);
  EXPECT_EQ(mx, 255);
  // Keep DC adds the input for the other gradients.
  EdgeParams q;
  q.program = EDGE_PREWITT;
  q.keepDc = true;
  EXPECT_FLOAT_EQ(edgeDetect(stepImage(), q).bands[0].at<float>(0, 0), 10.0f);
  const std::pair<int, int> bad[] = {{EDGE_SOBEL, 4}, {EDGE_ROBERTS, 3}, {EDGE_LAPLACIAN, 3},
                                     {4, 3}, {13, 3}};
  for (auto [program, size] : bad) {
    EdgeParams b;
    b.program = program;
    b.maskSize = size;
    EXPECT_THROW(edgeDetect(stepImage(), b), BadInput);
  }
}

// Keep DC adds the input to Sobel's magnitude once, whatever the samples and
// whichever way the magnitude is taken (as they are, or on a float copy for
// 16-bit samples with the 7 x 7 kernel); with a pre-filter the added image is
// the smoothed one. On the step the magnitude is 0 away from the step, so
// there the result is the input itself.
TEST(EdgeDetect, SobelKeepDcAddsTheInputOnce) {
  cv::Mat hand = (cv::Mat_<float>(3, 3) << 1, 2, 3, 4, 5, 6, 7, 8, 10);
  EdgeParams p;
  p.program = EDGE_SOBEL;
  p.maskSize = 3;
  p.keepDc = true;
  EXPECT_NEAR(centre(edgeDetect(fromMat(hand), p)), std::sqrt(9.0f * 9 + 25 * 25) + 5, 1e-4);

  struct Case {
    int depth, ksize, preFilter;
  } cases[] = {{CV_8U, 3, 0}, {CV_32F, 5, 0}, {CV_16S, 3, 0}, {CV_16S, 7, 0}, {CV_8U, 3, 1}};
  for (const Case& c : cases) {
    cv::Mat m(13, 9, CV_8U, cv::Scalar(10));  // odd sizes, step at column 4
    m.colRange(4, 9).setTo(110);
    cv::Mat typed;
    m.convertTo(typed, c.depth);
    EdgeParams q;
    q.program = EDGE_SOBEL;
    q.maskSize = c.ksize;
    q.preFilter = c.preFilter;
    const cv::Mat plain = asFloat(edgeDetect(fromMat(typed), q).bands[0]);
    q.keepDc = true;
    const cv::Mat kept = asFloat(edgeDetect(fromMat(typed), q).bands[0]);
    const std::string label = "depth " + std::to_string(c.depth) + " ksize " + std::to_string(c.ksize) +
                              " pre-filter " + std::to_string(c.preFilter);
    if (c.preFilter == 0) {
      EXPECT_EQ(cv::norm(kept - plain, asFloat(m), cv::NORM_INF), 0) << label;
    } else {
      // The flat columns far from the step: the smoothed input is the input there.
      EXPECT_FLOAT_EQ(kept.at<float>(6, 0), 10.0f) << label;
      EXPECT_FLOAT_EQ(kept.at<float>(6, 8), 110.0f) << label;
      EXPECT_GT(cv::norm(kept - plain, cv::NORM_INF), 0) << label;
    }
  }
}

TEST(EdgeDetect, FreiChenAngleThresholdKeepsEdgeLikeNeighbourhoods) {
  EdgeParams p;
  p.program = EDGE_FREI_CHEN;
  p.projection = 1;
  p.angleFlag = 1;
  p.angleDegrees = 65;
  // A step lies about 47 and 62 degrees from the edge subspace (its mean brightness
  // counts too): kept at 65 degrees, dropped at 45.
  EXPECT_EQ(markedColumns(edgeDetect(stepImage(), p)), (std::vector<int>{3, 4}));
  p.angleDegrees = 45;
  EXPECT_EQ(cv::countNonZero(edgeDetect(stepImage(), p).bands[0]), 0);
  // A thin line is line-like: dropped from the edge subspace at 20 degrees.
  cv::Mat line(9, 9, CV_8U, cv::Scalar(0));
  line.col(4).setTo(100);
  p.angleDegrees = 20;
  EXPECT_EQ(cv::countNonZero(edgeDetect(fromMat(line), p).bands[0].col(4)), 0);
}

TEST(EdgeDetect, SobelAndLaplacianOfCameraEqualOpenCV) {
  auto cam = camera();
  if (!cam) FAIL() << "camera.pgm cannot be read";
  cv::Mat f = asFloat(cam->bands[0]);
  EdgeParams p;
  p.program = EDGE_SOBEL;
  EXPECT_LT(cv::norm(edgeDetect(*cam, p).bands[0], sobelMagnitude(f, 3), cv::NORM_INF), 1e-3);

  p.program = EDGE_LAPLACIAN;
  p.maskSize = 0;
  cv::Mat lap;
  cv::Laplacian(f, lap, CV_32F, 1, 1, 0, cv::BORDER_REPLICATE);
  EXPECT_LT(cv::norm(edgeDetect(*cam, p).bands[0], cv::abs(lap), cv::NORM_INF), 1e-3);
}

// Sobel of float and 8-bit samples (and of 16-bit ones with the 3 and 5
// kernels) is taken on the samples as they are, in strips of rows a few rows high: on an
// image much taller than a strip, with an odd width, it is exactly the
// magnitude of OpenCV's derivatives of the whole band converted to float,
// for any thread count; one row and one pixel included.
TEST(EdgeDetect, SobelOfSamplesIsExactlyTheWholeBandsForAnyThreadCount) {
  struct Case {
    int depth, ksize, rows, cols;
  };
  const Case cases[] = {{CV_8U, 3, 611, 1027}, {CV_8U, 5, 300, 4099}, {CV_8U, 7, 211, 333},
                        {CV_16S, 3, 517, 2049}, {CV_16S, 5, 129, 77},  {CV_8U, 3, 1, 19},
                        {CV_8U, 3, 1, 1},       {CV_32F, 3, 400, 1500}, {CV_32F, 7, 203, 37}};
  for (const Case& c : cases) {
    const cv::Mat band = randomBand(c.depth, c.rows, c.cols);
    const cv::Mat want = sobelMagnitude(asFloat(band), c.ksize);
    EdgeParams p;
    p.program = EDGE_SOBEL;
    p.maskSize = c.ksize;
    ASSERT_NO_FATAL_FAILURE(expectExactOnAnyThreadCount(
        band, p, want,
        std::to_string(c.rows) + " x " + std::to_string(c.cols) + ", kernel " + std::to_string(c.ksize)));
  }
}

// Sobel after each pre-filter works in strips of rows with a few rows of
// context, each worker keeping its buffers from strip to strip: on images
// much taller than a strip, odd widths, one row and one pixel, it is exactly
// the magnitude of OpenCV's derivatives of the whole band pre-filtered, for
// any thread count.
TEST(EdgeDetect, SobelAfterAPreFilterIsExactlyTheWholeBandsForAnyThreadCount) {
  struct Case {
    int depth, ksize, preFilter, rows, cols;
  };
  const Case cases[] = {{CV_8U, 3, 1, 611, 1027},  {CV_8U, 7, 4, 300, 4099}, {CV_16S, 5, 2, 517, 333},
                        {CV_32F, 3, 3, 203, 37},   {CV_64F, 7, 1, 129, 77},  {CV_8U, 3, 4, 1, 19},
                        {CV_8U, 5, 1, 1, 1},       {CV_32F, 7, 2, 1000, 3}};
  for (const Case& c : cases) {
    const cv::Mat band = randomBand(c.depth, c.rows, c.cols);
    cv::Mat f = asFloat(band), pre;
    const float b5[] = {1 / 16.0f, 4 / 16.0f, 6 / 16.0f, 4 / 16.0f, 1 / 16.0f};
    const float boxes[][9] = {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 2, 1, 1, 1, 1}, {1, 2, 1, 2, 4, 2, 1, 2, 1}};
    const float sums[] = {9, 10, 16};
    if (c.preFilter == 4) {
      const cv::Mat k(5, 1, CV_32F, const_cast<float*>(b5));
      cv::sepFilter2D(f, pre, CV_32F, k, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    } else {
      const cv::Mat k = cv::Mat(3, 3, CV_32F, const_cast<float*>(boxes[c.preFilter - 1])) / sums[c.preFilter - 1];
      cv::filter2D(f, pre, CV_32F, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    }
    const cv::Mat want = sobelMagnitude(pre, c.ksize);
    EdgeParams p;
    p.program = EDGE_SOBEL;
    p.maskSize = c.ksize;
    p.preFilter = c.preFilter;
    ASSERT_NO_FATAL_FAILURE(expectExactOnAnyThreadCount(
        band, p, want,
        std::to_string(c.rows) + " x " + std::to_string(c.cols) + ", kernel " + std::to_string(c.ksize) +
            ", pre-filter " + std::to_string(c.preFilter)));
  }
}

TEST(AngleList, StrictForm) {
  EXPECT_EQ(parseAngleList("0"), (std::vector<int>{0}));
  EXPECT_EQ(parseAngleList("0-2"), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(parseAngleList(" 90, 10 45 - 46"), (std::vector<int>{10, 45, 46, 90}));
  EXPECT_EQ(parseAngleList("179"), (std::vector<int>{179}));
  for (const char* bad : {"", "180", "a", "5-3", "1--3", "-4", "10;20", "1.5", "00000001"})
    EXPECT_THROW(parseAngleList(bad), BadInput) << bad;
}

TEST(Hough, FindsThreeDrawnLines) {
  const int n = 200;
  cv::Mat m(n, n, CV_8U, cv::Scalar(0));
  struct L {
    double rho;
    int deg;
  } lines[] = {{60, 30}, {120, 90}, {-40, 150}};
  cv::Mat ideal(n, n, CV_8U, cv::Scalar(0));
  for (const L& l : lines) {
    const double t = l.deg * CV_PI / 180, c = std::cos(t), s = std::sin(t);
    cv::Point2d p0(l.rho * c, l.rho * s), dir(-s, c);
    cv::line(m, p0 - 400 * dir, p0 + 400 * dir, cv::Scalar(255), 1, cv::LINE_8);
  }
  HoughParams p;
  p.angles = parseAngleList("0-179");
  p.minLinePixels = 60;  // a digitised line's votes spread over two rho cells
  p.output = 2;  // the lines found, drawn across the image
  Image found = houghLines(fromMat(m), p);
  // Every drawn pixel lies on a found line, within one pixel.
  cv::Mat grown;
  cv::dilate(found.bands[0], grown, cv::Mat::ones(3, 3, CV_8U));
  EXPECT_EQ(cv::countNonZero(m & ~grown), 0);
  // And the found lines are the drawn ones: no extra line.
  cv::Mat drawnGrown;
  cv::dilate(m, drawnGrown, cv::Mat::ones(3, 3, CV_8U));
  EXPECT_LT(cv::countNonZero(found.bands[0] & ~drawnGrown), 10);

  p.output = 1;
  Image acc = houghLines(fromMat(m), p);
  EXPECT_EQ(acc.bands[0].cols, 180);
  p.output = 5;
  p.minSegment = 10;
  Image final = houghLines(fromMat(m), p);
  cv::Mat finalGrown;
  cv::dilate(final.bands[0], finalGrown, cv::Mat::ones(3, 3, CV_8U));
  EXPECT_EQ(cv::countNonZero(m & ~finalGrown), 0);
  EXPECT_EQ(cv::countNonZero(final.bands[0] & ~drawnGrown), 0);
}

TEST(Hough, ConnectionFillsGapsAndExtinctionDropsShortSegments) {
  cv::Mat m(20, 40, CV_8U, cv::Scalar(0));
  m.row(10).colRange(0, 15).setTo(255);
  m.row(10).colRange(18, 40).setTo(255);  // a gap of 3
  m.at<uint8_t>(2, 5) = 255;              // noise
  HoughParams p;
  p.angles = {90};
  p.minLinePixels = 20;
  p.connection = 3;
  p.minSegment = 30;
  p.output = 4;
  Image joined = houghLines(fromMat(m), p);
  EXPECT_EQ(cv::countNonZero(joined.bands[0].row(10)), 40);
  p.output = 5;
  EXPECT_EQ(cv::countNonZero(houghLines(fromMat(m), p).bands[0]), 40);
  p.connection = 2;  // the gap stays, and both pieces are shorter than 30
  EXPECT_EQ(cv::countNonZero(houghLines(fromMat(m), p).bands[0]), 0);
}

TEST(EdgeLink, JoinsEndsWithinTheDistance) {
  cv::Mat m(10, 20, CV_8U, cv::Scalar(0));
  m.row(5).colRange(0, 8).setTo(255);
  m.row(5).colRange(11, 20).setTo(255);  // the ends (7 and 11) are 4 apart
  auto components = [](const Image& im) {
    cv::Mat labels;
    return cv::connectedComponents(im.bands[0], labels, 8) - 1;
  };
  EXPECT_EQ(components(edgeLink(fromMat(m), 3)), 2);
  Image linked = edgeLink(fromMat(m), 4);
  EXPECT_EQ(components(linked), 1);
  EXPECT_EQ(cv::countNonZero(linked.bands[0]), 20);
}

TEST(Canny, ThinEdgesThatAgreeWithOpenCV) {
  auto cam = camera();
  if (!cam) FAIL() << "camera.pgm cannot be read";
  const double var = 2.0, low = 1.0, high = 2.0;
  EdgeSet s = canny(*cam, low, high, var);
  cv::Mat e = s.edges.bands[0];
  // Thin: no 2x2 block is all edge.
  cv::Mat a = e(cv::Rect(0, 0, e.cols - 1, e.rows - 1)), b = e(cv::Rect(1, 0, e.cols - 1, e.rows - 1));
  cv::Mat c = e(cv::Rect(0, 1, e.cols - 1, e.rows - 1)), d = e(cv::Rect(1, 1, e.cols - 1, e.rows - 1));
  EXPECT_EQ(cv::countNonZero(a & b & c & d), 0);

  // OpenCV's Canny on the same smoothing, with the same absolute thresholds.
  cv::Mat f = asFloat(cam->bands[0]), sm, gx, gy, mag;
  cv::GaussianBlur(f, sm, cv::Size(0, 0), std::sqrt(var), std::sqrt(var), cv::BORDER_REPLICATE);
  cv::Sobel(sm, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(sm, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::magnitude(gx, gy, mag);
  const double mean = cv::mean(mag)[0];
  cv::Mat dx, dy, ref;
  gx.convertTo(dx, CV_16S);
  gy.convertTo(dy, CV_16S);
  cv::Canny(dx, dy, ref, low * mean, high * mean, true);
  cv::Mat near, refNear;
  cv::dilate(ref, refNear, cv::Mat::ones(3, 3, CV_8U));
  cv::dilate(e, near, cv::Mat::ones(3, 3, CV_8U));
  const double precision = double(cv::countNonZero(e & refNear)) / cv::countNonZero(e);
  const double recall = double(cv::countNonZero(ref & near)) / cv::countNonZero(ref);
  EXPECT_GT(precision, 0.9);
  EXPECT_GT(recall, 0.9);
  EXPECT_EQ(s.magnitude.dataType, FLOAT);
  EXPECT_EQ(s.direction.bands[0].size(), e.size());
}

// Non-maximum suppression worked out independently: the magnitude sampled
// bilinearly one step along the gradient on either side, the step reaching
// the ring of the eight neighbours (p +- g / max(|gx|, |gy|)); a pixel stays
// when it is at least both samples. Compared where neither sample is within
// a rounding margin of the pixel, on the image's inner pixels, for a disc
// (every direction) and a piece of a photograph.
TEST(Canny, SuppressionSamplesAlongTheGradient) {
  auto cam = camera();
  if (!cam) FAIL() << "camera.pgm cannot be read";
  cv::Mat disc(41, 47, CV_32F);
  for (int r = 0; r < disc.rows; ++r)
    for (int c = 0; c < disc.cols; ++c)
      disc.at<float>(r, c) = std::hypot(r - 19.3, c - 22.6) < 13.7 ? 200.0f : 40.0f;
  cv::Mat piece = asFloat(cam->bands[0](cv::Rect(180, 60, 83, 61)));
  // Wider and taller than the pieces the work is split into, odd sizes.
  cv::Mat wide;
  cv::repeat(asFloat(cam->bands[0](cv::Rect(0, 150, 512, 141))), 1, 5, wide);
  wide = wide.colRange(3, 2338).clone();
  const double var = 2.0;
  for (const cv::Mat& f : {disc, piece, wide}) {
    SCOPED_TRACE(f.cols);
    Image im = fromMat(f);
    const cv::Mat nms = canny(im, 0.5, 1.0, var).magnitude.bands[0];
    cv::Mat sm, gx, gy, mag;
    cv::GaussianBlur(f, sm, cv::Size(0, 0), std::sqrt(var), std::sqrt(var), cv::BORDER_REPLICATE);
    cv::Sobel(sm, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(sm, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::magnitude(gx, gy, mag);
    auto bilinear = [&](double y, double x) {
      const int y0 = static_cast<int>(std::floor(y)), x0 = static_cast<int>(std::floor(x));
      const double fy = y - y0, fx = x - x0;
      auto at = [&](int yy, int xx) { return static_cast<double>(mag.at<float>(yy, xx)); };
      return (1 - fy) * ((1 - fx) * at(y0, x0) + fx * at(y0, std::min(x0 + 1, mag.cols - 1))) +
             fy * ((1 - fx) * at(std::min(y0 + 1, mag.rows - 1), x0) +
                   fx * at(std::min(y0 + 1, mag.rows - 1), std::min(x0 + 1, mag.cols - 1)));
    };
    int compared = 0, kept = 0;
    for (int r = 1; r + 1 < f.rows; ++r)
      for (int c = 1; c + 1 < f.cols; ++c) {
        const double v = mag.at<float>(r, c), x = gx.at<float>(r, c), y = gy.at<float>(r, c);
        if (v < 1e-3) continue;
        const double n = std::max(std::fabs(x), std::fabs(y));
        const double ahead = bilinear(r + y / n, c + x / n), behind = bilinear(r - y / n, c - x / n);
        const double margin = 1e-4 * v + 1e-4;
        if (std::fabs(ahead - v) < margin || std::fabs(behind - v) < margin) continue;
        const bool stays = v > ahead && v > behind;
        ++compared;
        kept += stays;
        EXPECT_EQ(nms.at<float>(r, c) > 0, stays) << "at row " << r << ", column " << c;
        if (nms.at<float>(r, c) > 0) {
          EXPECT_NEAR(nms.at<float>(r, c), v, 1e-3 * v);
        }
      }
    EXPECT_GT(compared, f.total() / 2);
    EXPECT_GT(kept, 40);
  }
}

// Hysteresis worked out independently: the 8-connected components of the
// suppressed magnitude at or above the low threshold that hold a pixel at or
// above the high one. Canny's edges are those, thinned: pixels go only next
// to one that stays, and no line falls apart.
TEST(Canny, EdgesAreTheThinnedHysteresisComponents) {
  auto cam = camera();
  if (!cam) FAIL() << "camera.pgm cannot be read";
  const double var = 2.0, low = 1.0, high = 2.0;
  EdgeSet s = canny(*cam, low, high, var);
  cv::Mat sm;
  cv::GaussianBlur(asFloat(cam->bands[0]), sm, cv::Size(0, 0), std::sqrt(var), std::sqrt(var),
                   cv::BORDER_REPLICATE);
  const cv::Mat mag = sobelMagnitude(sm, 3);
  const float mean = static_cast<float>(cv::mean(mag)[0]);
  const cv::Mat nms = s.magnitude.bands[0];
  cv::Mat weak = (nms >= low * mean) & (nms > 0), labels;
  const int n = cv::connectedComponents(weak, labels, 8, CV_32S);
  std::vector<uint8_t> strong(n, 0);
  for (int r = 0; r < nms.rows; ++r)
    for (int c = 0; c < nms.cols; ++c)
      if (nms.at<float>(r, c) >= high * mean) strong[labels.at<int32_t>(r, c)] = 1;
  cv::Mat ref(nms.size(), CV_8U, cv::Scalar(0));
  for (int r = 0; r < nms.rows; ++r)
    for (int c = 0; c < nms.cols; ++c)
      if (weak.at<uint8_t>(r, c) && strong[labels.at<int32_t>(r, c)]) ref.at<uint8_t>(r, c) = 255;
  const cv::Mat e = s.edges.bands[0];
  ASSERT_GT(cv::countNonZero(ref), 1000);
  EXPECT_EQ(cv::countNonZero(e & ~ref), 0);  // nothing outside the components
  cv::Mat near;
  cv::dilate(e, near, cv::Mat::ones(3, 3, CV_8U));
  EXPECT_EQ(cv::countNonZero(ref & ~near), 0);  // thinning only peels next to a kept pixel
  // Thinning keeps every line in one piece.
  cv::Mat edgeLabels;
  const int kept = static_cast<int>(std::count(strong.begin() + 1, strong.end(), 1));
  EXPECT_EQ(cv::connectedComponents(e, edgeLabels, 8) - 1, kept);
}

namespace {

// Edges, magnitude and direction of `s` equal to those of `ref`, pixel for pixel.
void expectSameEdgeSet(const EdgeSet& ref, const EdgeSet& s, const std::string& what) {
  EXPECT_EQ(cv::norm(ref.edges.bands[0], s.edges.bands[0], cv::NORM_INF), 0) << what;
  EXPECT_EQ(cv::norm(ref.magnitude.bands[0], s.magnitude.bands[0], cv::NORM_INF), 0) << what;
  EXPECT_EQ(cv::norm(ref.direction.bands[0], s.direction.bands[0], cv::NORM_INF), 0) << what;
}

}  // namespace

// The work is split in strips of rows whose height follows the thread count,
// and samples of some types are filtered where they lie while others are
// converted first: none of that may change a pixel of the results.
TEST(Canny, SameResultsForAnyThreadCountAndDataType) {
  auto cam = camera();
  if (!cam) FAIL() << "camera.pgm cannot be read";
  const EdgeSet ref = canny(*cam, 0.5, 1.5, 1.5);
  auto expectSame = [&](const EdgeSet& s, const std::string& what) { expectSameEdgeSet(ref, s, what); };
  const int threads = cv::getNumThreads();
  for (int n : {1, 3}) {
    cv::setNumThreads(n);
    expectSame(canny(*cam, 0.5, 1.5, 1.5), std::to_string(n) + " threads");
  }
  cv::setNumThreads(threads);
  // Without the direction image: the same edges and magnitude.
  const EdgeSet bare = canny(*cam, 0.5, 1.5, 1.5, false);
  EXPECT_TRUE(bare.direction.empty());
  EXPECT_EQ(cv::norm(ref.edges.bands[0], bare.edges.bands[0], cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(ref.magnitude.bands[0], bare.magnitude.bands[0], cv::NORM_INF), 0);
  for (int depth : {CV_16S, CV_32S, CV_32F, CV_64F}) {
    Image im = *cam;
    cam->bands[0].convertTo(im.bands[0], depth);
    im.dataType = dataTypeOfDepth(depth);
    expectSame(canny(im, 0.5, 1.5, 1.5), "depth " + std::to_string(depth));
  }
}

// A wide colour image, several pieces of work across and down, of odd size:
// the same edges, magnitude and direction for any thread count, and for
// samples converted before filtering (INTEGER) as for those filtered where
// they lie (BYTE).
TEST(Canny, WideImagesGiveTheSameResultsForAnyThreadCount) {
  auto astro = io::readImageFile(std::string(QELT_IMAGES_DIR) + "/astronaut.ppm");
  if (!astro) FAIL() << "astronaut.ppm cannot be read";
  ASSERT_EQ(astro->nbands(), 3);
  Image wide = *astro;
  for (cv::Mat& b : wide.bands) {
    cv::Mat t;
    cv::repeat(b, 1, 5, t);
    b = t(cv::Rect(5, 7, 2501, 301)).clone();
  }
  const EdgeSet ref = canny(wide, 0.7, 1.6, 1.2);
  ASSERT_GT(cv::countNonZero(ref.edges.bands[0]), 5000);
  auto expectSame = [&](const EdgeSet& s, const std::string& what) { expectSameEdgeSet(ref, s, what); };
  const int threads = cv::getNumThreads();
  for (int n : {1, 3}) {
    cv::setNumThreads(n);
    expectSame(canny(wide, 0.7, 1.6, 1.2), std::to_string(n) + " threads");
  }
  cv::setNumThreads(threads);
  Image wider = wide;
  wider.dataType = INTEGER;
  for (cv::Mat& b : wider.bands) b.convertTo(b, CV_32S);
  expectSame(canny(wider, 0.7, 1.6, 1.2), "INTEGER samples");
}

// 8-bit samples are smoothed by loops of our own where the processor has
// AVX2, 16-bit ones by OpenCV's filter: the same samples as 8 and as 16 bits
// must give the same magnitude, direction and edges, at the image's edges
// and corners too, for kernels from 3 to 45 taps, on one-pixel images, strips
// one pixel wide or tall, odd sizes, and images wider or taller than the
// pieces the work is split into.
TEST(Canny, ByteSamplesSmoothAsSixteenBitOnesDo) {
  auto astro = io::readImageFile(std::string(QELT_IMAGES_DIR) + "/astronaut.ppm");
  if (!astro) FAIL() << "astronaut.ppm cannot be read";
  cv::Mat tiled;
  cv::repeat(astro->bands[1], 2, 5, tiled);
  struct Case {
    cv::Rect area;
    double var;
  };
  const Case cases[] = {
      {cv::Rect(200, 180, 1, 1), 2},      {cv::Rect(200, 180, 1, 37), 1},
      {cv::Rect(200, 180, 41, 1), 0.5},   {cv::Rect(100, 90, 7, 5), 0.05},
      {cv::Rect(11, 3, 301, 517), 2},     {cv::Rect(0, 7, 2501, 97), 30},
      {cv::Rect(5, 2, 1030, 300), 10},    {cv::Rect(40, 10, 13, 1000), 0.2},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.area.width) + "x" + std::to_string(c.area.height) +
                             " variance " + std::to_string(c.var);
    Image bytes = fromMat(tiled(c.area).clone());
    cv::Mat samples16;
    bytes.bands[0].convertTo(samples16, CV_16U);
    const EdgeSet a = canny(bytes, 0.8, 1.7, c.var), b = canny(fromMat(samples16), 0.8, 1.7, c.var);
    expectSameEdgeSet(b, a, what);
    if (c.area.width > 2 && c.area.height > 2) {
      EXPECT_GT(cv::countNonZero(a.magnitude.bands[0]), 0) << what;
    }
  }
}

// Small 8-bit images, every width from 1 to 33 (below, at and past the eight
// and 32 columns the loops take at once) and 1 to 3 rows, with kernels
// wider than the image: the rows the smoothing reads above and below lie
// beyond the image's own samples. The 16-bit samples, smoothed by OpenCV's
// filter, give the values. (The sanitizer build runs this too.)
TEST(Canny, SmallByteImagesSmoothAsSixteenBitOnesDo) {
  for (double var : {0.3, 2.0})
    for (int h = 1; h <= 3; ++h)
      for (int w = 1; w <= 33; ++w) {
        cv::Mat samples(h, w, CV_8U);
        for (int r = 0; r < h; ++r)
          for (int c = 0; c < w; ++c)
            samples.at<uint8_t>(r, c) = static_cast<uint8_t>((c * 37 + r * 91 + c * c) % 251);
        cv::Mat samples16;
        samples.convertTo(samples16, CV_16U);
        const std::string what =
            std::to_string(w) + "x" + std::to_string(h) + " variance " + std::to_string(var);
        expectSameEdgeSet(canny(fromMat(samples16), 0.8, 1.7, var), canny(fromMat(samples), 0.8, 1.7, var),
                          what);
      }
}

// Without the magnitude the gradient is made twice, once for the mean and
// once for the edges, no magnitude plane is kept and the classes come from
// the magnitude itself (the run that keeps the plane reads them from byte
// codes, and from the plane where a code ties with a threshold's): the
// edges and the direction must be those of the run that keeps it, for
// one-pixel and odd sizes, images taller than several pieces of work and
// wider than one, every data type, several bands, and any thread count.
TEST(Canny, WithoutTheMagnitudeTheEdgesAndDirectionAreTheSame) {
  auto astro = io::readImageFile(std::string(QELT_IMAGES_DIR) + "/astronaut.ppm");
  if (!astro) FAIL() << "astronaut.ppm cannot be read";
  auto cut = [&](const cv::Rect& r, int bands, int depth) {
    Image im = *astro;
    im.bands.resize(bands);
    for (cv::Mat& b : im.bands) {
      cv::Mat t;
      cv::repeat(b, 2, 3, t);
      t(r).convertTo(b, depth, depth == CV_16U ? 251.0 : depth == CV_32F ? 1 / 255.0 : 1.0);
    }
    im.dataType = dataTypeOfDepth(depth);
    im.colorFormat = bands == 3 ? CF_RGB : CF_GRAY;
    return im;
  };
  struct Case {
    cv::Rect area;
    int bands, depth;
    double low, high, var;
  };
  const Case cases[] = {
      {cv::Rect(200, 180, 1, 1), 1, CV_8U, 1, 2, 2},
      {cv::Rect(200, 180, 3, 2), 1, CV_8U, 0.5, 1.5, 1},
      {cv::Rect(11, 3, 301, 517), 1, CV_8U, 1, 2, 2},        // many pieces down
      {cv::Rect(0, 7, 1535, 97), 3, CV_8U, 0.7, 1.6, 1.2},   // two pieces across
      {cv::Rect(40, 60, 257, 131), 1, CV_16U, 0.8, 1.9, 1.5},
      {cv::Rect(40, 60, 131, 257), 1, CV_32F, 0.8, 1.9, 0.7},
      {cv::Rect(3, 9, 199, 101), 3, CV_32S, 1, 2, 2},
      {cv::Rect(3, 9, 199, 101), 1, CV_64F, 1, 3, 4},
  };
  const int threads = cv::getNumThreads();
  for (const Case& c : cases)
    for (int n : {threads, 1, 3}) {
      const std::string what = std::to_string(c.area.width) + "x" + std::to_string(c.area.height) +
                                " depth " + std::to_string(c.depth) + ", " + std::to_string(n) +
                                " threads";
      cv::setNumThreads(n);
      const Image im = cut(c.area, c.bands, c.depth);
      const EdgeSet whole = canny(im, c.low, c.high, c.var, true, true);
      const EdgeSet lean = canny(im, c.low, c.high, c.var, true, false);
      EXPECT_TRUE(lean.magnitude.empty()) << what;
      ASSERT_EQ(lean.edges.bands[0].size(), im.bands[0].size()) << what;
      EXPECT_EQ(cv::norm(whole.edges.bands[0], lean.edges.bands[0], cv::NORM_INF), 0) << what;
      EXPECT_EQ(cv::norm(whole.direction.bands[0], lean.direction.bands[0], cv::NORM_INF), 0) << what;
      EXPECT_EQ(cv::norm(canny(im, c.low, c.high, c.var, false, false).edges.bands[0],
                         whole.edges.bands[0], cv::NORM_INF),
                0)
          << what;
    }
  cv::setNumThreads(threads);
}

TEST(Canny, AColourEdgeOnlyGreenOrBlueHoldsIsFound) {
  auto astro = io::readImageFile(std::string(QELT_IMAGES_DIR) + "/astronaut.ppm");
  if (!astro) FAIL() << "astronaut.ppm cannot be read";
  ASSERT_EQ(astro->nbands(), 3);
  for (int holder : {1, 2}) {
    SCOPED_TRACE(holder == 1 ? "green" : "blue");
    // A 100 x 100 patch, flat grey in every band but one, which steps from 60
    // to 200 at column 350.
    Image im = *astro;
    const cv::Rect patch(300, 100, 100, 100);
    for (int b = 0; b < 3; ++b) im.bands[b](patch).setTo(128);
    im.bands[holder](cv::Rect(350, 100, 50, 100)).setTo(200);
    im.bands[holder](cv::Rect(300, 100, 50, 100)).setTo(60);
    const EdgeSet s = canny(im, 1.0, 2.0, 2.0);
    ASSERT_EQ(s.edges.nbands(), 1);
    const cv::Mat e = s.edges.bands[0];
    int found = 0;
    for (int r = 110; r < 190; ++r) found += cv::countNonZero(e.row(r).colRange(348, 352)) > 0;
    EXPECT_EQ(found, 80);
    // The red band alone has no edge there.
    Image red = *astro;
    red.bands = {im.bands[0]};
    red.colorFormat = CF_GRAY;
    EXPECT_EQ(cv::countNonZero(canny(red, 1.0, 2.0, 2.0).edges.bands[0](cv::Rect(345, 110, 10, 80))),
              0);
  }
}

TEST(Canny, ThreeEqualBandsGiveTheOneBandResult) {
  auto cam = camera();
  if (!cam) FAIL() << "camera.pgm cannot be read";
  Image colour = *cam;
  colour.bands = {cam->bands[0], cam->bands[0], cam->bands[0]};
  colour.colorFormat = CF_RGB;
  const EdgeSet a = canny(*cam, 0.5, 1.5, 1.5), b = canny(colour, 0.5, 1.5, 1.5);
  EXPECT_EQ(cv::norm(a.edges.bands[0], b.edges.bands[0], cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(a.magnitude.bands[0], b.magnitude.bands[0], cv::NORM_INF), 0);
}

TEST(Canny, StepEdge) {
  EdgeSet s = canny(stepImage(16), 1, 1, 0.5);
  std::vector<int> cols = markedColumns(s.edges);
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_TRUE(cols[0] == 7 || cols[0] == 8);
  EXPECT_EQ(cv::countNonZero(s.edges.bands[0]), 16);
  EXPECT_NEAR(s.direction.bands[0].at<float>(8, cols[0]), 0.0f, 1e-3);  // gradient along x
}

TEST(ShenCastan, StepEdgeAndZeroCrossings) {
  EdgeSet s = shenCastan(stepImage(16), 0.9, 5, 1, 1, 1);
  std::vector<int> cols = markedColumns(s.edges);
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_TRUE(cols[0] == 7 || cols[0] == 8);
  EXPECT_EQ(markedColumns(s.extra), cols);  // the only crossing is the step
  EXPECT_THROW(shenCastan(stepImage(), 1.0, 5, 1, 1, 1), BadInput);
}

TEST(BoieCox, ThresholdAndHysteresisMaps) {
  EdgeSet s = boieCox(stepImage(16), 1, true, false, true, 1, 0);
  std::vector<int> cols = markedColumns(s.edges);
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_TRUE(cols[0] == 7 || cols[0] == 8);
  EXPECT_TRUE(s.hysteresis.empty());
  EdgeSet h = boieCox(stepImage(16), 1, false, true, false, 2, 0.5);
  EXPECT_FALSE(h.hysteresis.empty());
  // Hysteresis keeps every strong pixel and adds only weak ones touching them.
  EXPECT_EQ(cv::countNonZero(h.extra.bands[0] & ~h.hysteresis.bands[0]), 0);
  EXPECT_THROW(boieCox(stepImage(), 1, false, true, false, 0.5, 0.9), BadInput);
}

TEST(Pratt, IdenticalAndShiftedMaps) {
  cv::Mat ideal(10, 10, CV_8U, cv::Scalar(0));
  ideal.col(5).setTo(255);
  cv::Mat shifted(10, 10, CV_8U, cv::Scalar(0));
  shifted.col(6).setTo(255);
  EXPECT_DOUBLE_EQ(prattMerit(fromMat(ideal), fromMat(ideal), 1.0 / 9), 1.0);
  // Every detected pixel is 1 away: 1 / (1 + 1/9) = 0.9.
  EXPECT_NEAR(prattMerit(fromMat(ideal), fromMat(shifted), 1.0 / 9), 0.9, 1e-9);
  // Half the pixels detected, at the right place: 5 / max(10, 5).
  cv::Mat half = ideal.clone();
  half.rowRange(0, 5).setTo(0);
  EXPECT_NEAR(prattMerit(fromMat(ideal), fromMat(half), 0.5), 0.5, 1e-9);
  EXPECT_EQ(prattMerit(fromMat(ideal), fromMat(cv::Mat::zeros(10, 10, CV_8U)), 0.5), 0.0);
}

TEST(EdgeServer, OutputImagesAreStored) {
  ImagingServer s;
  int32_t h = putImage(stepImage(16));
  int32_t mag = -5, dir = -5;
  int32_t e = s.Canny_Filter(h, 1, 1, 0.5, mag, dir);
  ASSERT_GT(e, 0);
  EXPECT_EQ(s.GetDataType_Image(mag), FLOAT);
  EXPECT_EQ(s.GetNoOfCols_Image(dir), 16);
  int32_t thr = -5, hyst = -5;
  int32_t b = s.Boiecox_Filter(h, 1, 1, 0, 0, 1, 0, thr, hyst);
  EXPECT_GT(b, 0);
  EXPECT_GT(thr, 0);
  EXPECT_EQ(hyst, 0);  // no hysteresis asked for
  int32_t z = -5;
  EXPECT_EQ(s.Shen_Castan_Filter(h, 1.5, 5, 1, 1, 1, z), 0);  // bad factor
  EXPECT_EQ(z, 0);
  for (int32_t x : {h, mag, dir, e, b, thr}) s.Delete_Image(x);
}

// The extra images of Canny_Filter are made only when asked for: an argument
// holding kImageNotWanted comes back 0 and no image is stored for it, while
// the images asked for are those of a call that asks for everything.
TEST(EdgeServer, CannyMakesOnlyTheImagesAskedFor) {
  auto cam = camera();
  if (!cam) FAIL() << "camera.pgm cannot be read";
  Image odd = *cam;
  odd.bands[0] = cam->bands[0](cv::Rect(3, 5, 301, 257)).clone();  // odd, not square
  ImagingServer s;
  const int32_t h = putImage(std::move(odd));
  int32_t refMag = 0, refDir = 0;
  const int32_t ref = s.Canny_Filter(h, 0.5, 1.5, 1.5, refMag, refDir);
  ASSERT_GT(ref, 0);
  ASSERT_GT(refMag, 0);
  ASSERT_GT(refDir, 0);
  auto same = [&](int32_t a, int32_t b) {
    return cv::norm(getImage(a)->bands[0], getImage(b)->bands[0], cv::NORM_INF) == 0;
  };
  const struct {
    bool mag, dir;
  } cases[] = {{true, false}, {false, true}, {false, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mag ? "magnitude" : "no magnitude") + ", " +
                 (c.dir ? "direction" : "no direction"));
    const size_t live = Store::instance().liveImages();
    int32_t mag = c.mag ? 0 : kImageNotWanted, dir = c.dir ? 0 : kImageNotWanted;
    const int32_t e = s.Canny_Filter(h, 0.5, 1.5, 1.5, mag, dir);
    ASSERT_GT(e, 0);
    EXPECT_TRUE(same(e, ref));
    EXPECT_EQ(mag > 0, c.mag);
    EXPECT_EQ(dir > 0, c.dir);
    EXPECT_TRUE(c.mag ? same(mag, refMag) : mag == 0);
    EXPECT_TRUE(c.dir ? same(dir, refDir) : dir == 0);
    EXPECT_EQ(Store::instance().liveImages(), live + 1 + c.mag + c.dir);
    for (int32_t x : {e, mag, dir})
      if (x > 0) s.Delete_Image(x);
  }
  // A failed call hands back 0 for every image, asked for or not.
  int32_t mag = kImageNotWanted, dir = 7;
  EXPECT_EQ(s.Canny_Filter(h, -1, 1.5, 1.5, mag, dir), 0);
  EXPECT_EQ(mag, 0);
  EXPECT_EQ(dir, 0);
  for (int32_t x : {h, ref, refMag, refDir}) s.Delete_Image(x);
}

// Run by name as qeltop runs it: the output images past those the caller
// takes are asked for as not wanted, so Canny's direction is not made when
// only the edges and the magnitude are taken.
TEST(EdgeServer, CannyByNameMakesTheOutputsTheCallerTakes) {
  const OpInfo* op = allOps().find("Canny_Filter");
  ASSERT_NE(op, nullptr);
  ImagingServer s;
  const int32_t h = putImage(stepImage(16));
  const std::string hs = testing::TempDir() + "canny_by_name_step.pgm";
  s.Write_Image(h, hs, 1, 0, IF_PGM, 0);
  for (size_t wanted : {size_t(0), size_t(1), size_t(2), std::numeric_limits<size_t>::max()}) {
    SCOPED_TRACE(wanted);
    const std::vector<std::string> args = {hs, "1", "1", "0.5", "-", "-"};
    OpCall call{s, args, {}, {}};
    call.wantedOutputs = wanted;
    const OpResult r = op->run(call);
    ASSERT_GT(r.image, 0);
    ASSERT_EQ(call.outputs.size(), 2u);
    EXPECT_EQ(call.outputs[0] > 0, wanted >= 1);
    EXPECT_EQ(call.outputs[1] > 0, wanted >= 2);
    for (int32_t x : call.outputs)
      if (x > 0) s.Delete_Image(x);
    for (int32_t x : call.inputs) s.Delete_Image(x);
    s.Delete_Image(r.image);
  }
  s.Delete_Image(h);
  std::remove(hs.c_str());
}

// The binary maps Canny, Shen-Castan and Boie-Cox answer are images of their
// own: an operation on them sees their rows and nothing beyond (a view into a
// larger buffer would give a filter its rows below as neighbours), on odd
// sizes and on one pixel.
TEST(EdgeMaps, AreImagesOfTheirOwn) {
  auto cam = camera();
  if (!cam) FAIL() << "camera.pgm cannot be read";
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(7, 5), cv::Size(301, 257), cv::Size(64, 3)}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    Image im = *cam;
    im.bands[0] = cam->bands[0](cv::Rect(cv::Point(200, 180), size)).clone();
    const EdgeSet c = canny(im, 0.5, 1.5, 1.5);
    const EdgeSet b = boieCox(im, 1.0, false, true, true, 1.5, 0.5);
    const std::vector<std::pair<const char*, cv::Mat>> maps = {
        {"Canny", c.edges.bands[0]}, {"Boie-Cox hysteresis", b.hysteresis.bands[0]}};
    for (const auto& [name, m] : maps) {
      SCOPED_TRACE(name);
      ASSERT_EQ(m.size(), size);
      cv::Size whole;
      cv::Point at;
      m.locateROI(whole, at);
      EXPECT_EQ(whole, size);
      EXPECT_EQ(at, cv::Point(0, 0));
      // A 3 x 3 maximum with the edge rows repeated past the border: the
      // same on the map as on a copy of it.
      cv::Mat grown, grownCopy;
      cv::dilate(m, grown, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
      cv::dilate(m.clone(), grownCopy, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
      EXPECT_EQ(cv::norm(grown, grownCopy, cv::NORM_INF), 0);
      // Only 0 and 255.
      EXPECT_EQ(cv::countNonZero(m), cv::countNonZero(m == 255));
    }
  }
}
