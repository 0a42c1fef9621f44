// Grey-level morphology and the iterative binary modification by hexagonal
// surrounds.
#include <gtest/gtest.h>

#include <optional>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/io/ImageIO.h"
#include "server/ops/segment/segment.h"

using namespace qelt;

namespace {

Image fromMat(const cv::Mat& m, int32_t type) {
  Image im;
  Image::make(im, 1, m.rows, m.cols, type);
  im.bands[0] = convertBand(m, type);
  return im;
}

std::vector<double> row0(const Image& im) {
  cv::Mat d;
  im.bands[0].convertTo(d, CV_64F);
  return std::vector<double>(d.ptr<double>(0), d.ptr<double>(0) + d.cols);
}

std::optional<Image> photo(const char* name) {
  return io::readImageFile(std::string(QELT_IMAGES_DIR) + "/" + name);
}

bool same(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  return cv::countNonZero(diff.reshape(1)) == 0;
}

}  // namespace

// ---- structuring elements ---------------------------------------------------

TEST(StructuringElement, Shapes) {
  struct Case {
    int kType, ksize, height, width;
    cv::Mat expect;
  };
  const std::vector<Case> cases = {
      {1, 3, 9, 9, (cv::Mat_<uint8_t>(3, 3) << 0, 1, 0, 1, 1, 1, 0, 1, 0)},
      {1, 5, 0, 0,
       (cv::Mat_<uint8_t>(5, 5) << 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1,
        0, 0)},
      {2, 5, 99, 3,
       (cv::Mat_<uint8_t>(5, 5) << 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0,
        0, 0)},
      {3, 5, 1, 5,
       (cv::Mat_<uint8_t>(5, 5) << 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0)},
      {4, 5, 3, 1,
       (cv::Mat_<uint8_t>(5, 5) << 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0,
        0, 0)},
      // A side larger than the mask: the mask grows to the next odd size.
      {2, 1, 0, 2, (cv::Mat_<uint8_t>(3, 3) << 1, 1, 0, 1, 1, 0, 0, 0, 0)},
      {3, 3, 1, 5, (cv::Mat_<uint8_t>(5, 5) << 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(same(structuringElement(c.kType, c.ksize, c.height, c.width), c.expect))
        << "kind " << c.kType << " size " << c.ksize;
}

TEST(StructuringElement, BadSizesFail) {
  struct Case {
    int kType, ksize, height, width;
  };
  const std::vector<Case> bad = {
      {0, 3, 3, 3}, {5, 3, 3, 3}, {1, 4, 3, 3},   {1, 0, 3, 3}, {1, 257, 3, 3},
      {2, 3, 3, 0}, {2, 3, 3, 256}, {3, 3, -5, 3}, {3, 3, 3, 0}, {4, 5, 3, 5},
      {4, 5, 0, 0}, {4, 3, 300, 1},
  };
  for (const Case& c : bad)
    EXPECT_THROW(structuringElement(c.kType, c.ksize, c.height, c.width), BadInput)
        << c.kType << " " << c.ksize << " " << c.height << " " << c.width;
}

// ---- grey-level morphology ----------------------------------------------------

TEST(Morphology, HandValues) {
  // A point dilated by a 3 x 3 square is a 3 x 3 block; the block eroded is
  // the point again.
  cv::Mat point = cv::Mat::zeros(5, 5, CV_8U);
  point.at<uint8_t>(2, 2) = 200;
  const cv::Mat square = structuringElement(2, 3, 3, 3);
  const Image dil = morphology(fromMat(point, BYTE), MorphOp::Dilate, square);
  cv::Mat block = cv::Mat::zeros(5, 5, CV_8U);
  block(cv::Rect(1, 1, 3, 3)).setTo(200);
  EXPECT_TRUE(same(dil.bands[0], block));
  EXPECT_TRUE(same(morphology(dil, MorphOp::Erode, square).bands[0], point));
  // Pixels outside the image take no part: a flat image stays flat.
  const cv::Mat flat(4, 4, CV_8U, cv::Scalar(77));
  for (MorphOp op : {MorphOp::Erode, MorphOp::Dilate, MorphOp::Open, MorphOp::Close})
    EXPECT_TRUE(same(morphology(fromMat(flat, BYTE), op, square).bands[0], flat));

  // A two-pixel element {left neighbour, centre}: erosion is
  // min(f(x - 1), f(x)), dilation (by the reflected element) max(f(x), f(x + 1)).
  const cv::Mat pair = structuringElement(3, 3, 1, 2);
  const cv::Mat f = (cv::Mat_<float>(1, 5) << 5, 1, 9, 7, 3);
  struct Case {
    MorphOp op;
    std::vector<double> expect;
  };
  const std::vector<Case> cases = {
      {MorphOp::Erode, {5, 1, 1, 7, 3}},
      {MorphOp::Dilate, {5, 9, 9, 7, 3}},
      {MorphOp::Open, {5, 1, 7, 7, 3}},
      {MorphOp::Close, {5, 5, 9, 7, 3}},
  };
  for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE})
    for (const Case& c : cases) {
      const Image out = morphology(fromMat(f, type), c.op, pair);
      EXPECT_EQ(out.dataType, type);
      EXPECT_EQ(row0(out), c.expect) << "type " << type << " op " << static_cast<int>(c.op);
    }
}

TEST(Morphology, SquareElementEqualsOpenCV) {
  cv::Mat noise(61, 47, CV_8U);
  cv::RNG rng(3);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  for (int32_t type : {BYTE, SHORT, FLOAT}) {
    const Image in = fromMat(noise, type);
    for (int size : {3, 5, 7}) {
      const cv::Mat ours = structuringElement(2, 9, 0, size);
      const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size, size));
      cv::Mat e, d, o, c;
      cv::erode(in.bands[0], e, k);
      cv::dilate(in.bands[0], d, k);
      cv::morphologyEx(in.bands[0], o, cv::MORPH_OPEN, k);
      cv::morphologyEx(in.bands[0], c, cv::MORPH_CLOSE, k);
      EXPECT_TRUE(same(morphology(in, MorphOp::Erode, ours).bands[0], e)) << type << " " << size;
      EXPECT_TRUE(same(morphology(in, MorphOp::Dilate, ours).bands[0], d)) << type << " " << size;
      EXPECT_TRUE(same(morphology(in, MorphOp::Open, ours).bands[0], o)) << type << " " << size;
      EXPECT_TRUE(same(morphology(in, MorphOp::Close, ours).bands[0], c)) << type << " " << size;
    }
  }
}

// Rectangles of ones, odd and even, square and not, on three BYTE bands at
// sizes no strip divides, taller than many strips, a single row or column
// and one pixel, on one thread and on four: erosion is OpenCV's erosion by
// the element, dilation OpenCV's by the element reflected about its centre
// (OpenCV's dilation does not reflect), and opening and closing the two in
// turn.
TEST(Morphology, RectanglesOfThreeBandsEqualOpenCVsOperations) {
  struct Element {
    int kType, ksize, height, width;
  };
  const std::vector<Element> elements = {{2, 3, 0, 3}, {2, 5, 0, 5}, {3, 3, 2, 1}, {3, 3, 5, 3},
                                         {3, 5, 1, 4}, {2, 3, 0, 2}, {3, 1, 1, 1}};
  const int threads = cv::getNumThreads();
  for (cv::Size size : {cv::Size(1, 1), cv::Size(5, 7), cv::Size(1, 1000), cv::Size(1000, 1),
                        cv::Size(37, 4099), cv::Size(203, 301)}) {
    Image in;
    Image::make(in, 3, size.height, size.width, BYTE);
    cv::RNG rng(size.width * 31 + size.height);
    for (int b = 0; b < 3; ++b) rng.fill(in.bands[b], cv::RNG::UNIFORM, 0, 256);
    for (const Element& el : elements) {
      const cv::Mat e = structuringElement(el.kType, el.ksize, el.height, el.width);
      cv::Mat reflected;
      cv::flip(e, reflected, -1);
      for (int n : {1, 4}) {
        cv::setNumThreads(n);
        SCOPED_TRACE(std::to_string(el.width) + "x" + std::to_string(el.height) + " in " + std::to_string(e.rows) +
                     " on " + std::to_string(size.height) + "x" + std::to_string(size.width) + ", " +
                     std::to_string(n) + " threads");
        const Image er = morphology(in, MorphOp::Erode, e), di = morphology(in, MorphOp::Dilate, e);
        const Image op = morphology(in, MorphOp::Open, e), cl = morphology(in, MorphOp::Close, e);
        for (int b = 0; b < 3; ++b) {
          cv::Mat we, wd, wo, wc;
          cv::erode(in.bands[b], we, e);
          cv::dilate(in.bands[b], wd, reflected);
          cv::dilate(we, wo, reflected);
          cv::erode(wd, wc, e);
          EXPECT_TRUE(same(er.bands[b], we)) << "erosion, band " << b;
          EXPECT_TRUE(same(di.bands[b], wd)) << "dilation, band " << b;
          EXPECT_TRUE(same(op.bands[b], wo)) << "opening, band " << b;
          EXPECT_TRUE(same(cl.bands[b], wc)) << "closing, band " << b;
        }
      }
    }
  }
  cv::setNumThreads(threads);
}

TEST(Morphology, OpeningAndClosingAreIdempotentOnPhotographs) {
  std::optional<Image> cam = photo("camera.pgm");
  std::optional<Image> astro = photo("astronaut.ppm");
  if (!cam || !astro) FAIL() << "cannot read the photographs";
  struct Element {
    int kType, ksize, height, width;
  };
  const std::vector<Element> elements = {{1, 7, 0, 0}, {2, 5, 0, 5}, {3, 7, 3, 6}, {4, 9, 7, 2}};
  for (const Image* im : {&*cam, &*astro})
    for (const Element& e : elements) {
      const cv::Mat se = structuringElement(e.kType, e.ksize, e.height, e.width);
      const Image open = morphology(*im, MorphOp::Open, se);
      const Image close = morphology(*im, MorphOp::Close, se);
      for (int b = 0; b < im->nbands(); ++b) {
        EXPECT_TRUE(same(morphology(open, MorphOp::Open, se).bands[b], open.bands[b])) << e.kType;
        EXPECT_TRUE(same(morphology(close, MorphOp::Close, se).bands[b], close.bands[b])) << e.kType;
        // Opening lies below the image, closing above it.
        EXPECT_EQ(cv::countNonZero(open.bands[b] > im->bands[b]), 0);
        EXPECT_EQ(cv::countNonZero(close.bands[b] < im->bands[b]), 0);
      }
    }
  // 32-bit integers go through the same operation.
  Image wide = *cam;
  wide.dataType = INTEGER;
  wide.bands[0] = convertBand(cam->bands[0], INTEGER);
  const cv::Mat se = structuringElement(1, 5, 0, 0);
  cv::Mat viaByte = convertBand(morphology(*cam, MorphOp::Close, se).bands[0], INTEGER);
  EXPECT_TRUE(same(morphology(wide, MorphOp::Close, se).bands[0], viaByte));
}

TEST(Morphology, ComplexDataFails) {
  Image c;
  Image::make(c, 1, 3, 3, FLOAT, COMPLEX);
  EXPECT_THROW(morphology(c, MorphOp::Erode, structuringElement(2, 3, 3, 3)), BadInput);
}

// ---- iterative modification by surrounds ---------------------------------------

TEST(MorphoCom, SurroundListIsParsedStrictly) {
  EXPECT_EQ(parseSurroundSet("1"), (std::vector<int>{1}));
  EXPECT_EQ(parseSurroundSet("1,7"), (std::vector<int>{1, 7}));
  EXPECT_EQ(parseSurroundSet("14,2"), (std::vector<int>{14, 2}));
  EXPECT_EQ(parseSurroundSet("1,2,3,4,5,6,7,8,9,10,11,12,13,14").size(), 14u);
  for (const char* bad : {"", ",", ",1", "1,", "1,,7", "0", "15", "01", " 1", "1 ,7", "1;7", "a",
                          "1,7,", "-1", "100"})
    EXPECT_THROW(parseSurroundSet(bad), BadInput) << '"' << bad << '"';
}

TEST(MorphoCom, BooleanFunctionsOnAnIsolatedPoint) {
  // One object pixel; surround 1 (no object neighbour) matches it and every
  // background pixel but its six hexagonal neighbours.
  for (const cv::Point at : {cv::Point(6, 5), cv::Point(5, 4)}) {  // even and odd column
    cv::Mat m = cv::Mat::zeros(10, 12, CV_8U);
    m.at<uint8_t>(at) = 255;
    const Image in = fromMat(m, BYTE);
    const int all = 10 * 12;
    struct Case {
      int boolOp;
      int ones;
    };
    // a = surround matched, b = pixel
    const std::vector<Case> cases = {
        {1, 0},            // 0
        {2, 6},            // !a: the six neighbours
        {3, 1},            // ab: the point
        {4, all - 6},      // a+b: all but the neighbours
        {5, all - 7},      // a^b: all but the point and its neighbours
        {6, 0},            // (!a)b
    };
    for (const Case& c : cases) {
      const Image out = morphoCom(in, "1", 0, c.boolOp, 1, 1);
      EXPECT_EQ(cv::countNonZero(out.bands[0]), c.ones) << "function " << c.boolOp << " at " << at;
    }
    // The six neighbours of the point, by the column-offset layout.
    const Image nb = morphoCom(in, "1", 0, 2, 1, 1);
    const int x = at.x, y = at.y;
    const std::vector<cv::Point> expect =
        x % 2 == 0
            ? std::vector<cv::Point>{{x, y - 1}, {x + 1, y - 1}, {x + 1, y}, {x, y + 1}, {x - 1, y}, {x - 1, y - 1}}
            : std::vector<cv::Point>{{x, y - 1}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}, {x - 1, y + 1}, {x - 1, y}};
    for (const cv::Point& p : expect) EXPECT_EQ(nb.bands[0].at<uint8_t>(p), 255) << p;
  }
}

TEST(MorphoCom, RotationMatchesTurnedSurrounds) {
  // Two neighbouring pixels: (4, 4) sees its partner up right (surround 2 as
  // drawn), (3, 5) sees it lower left (surround 2 turned by 180 degrees).
  cv::Mat m = cv::Mat::zeros(9, 9, CV_8U);
  m.at<uint8_t>(4, 4) = 1;
  m.at<uint8_t>(3, 5) = 1;
  const Image in = fromMat(m, BYTE);
  const Image fixed = morphoCom(in, "2", 0, 3, 1, 1);  // ab: object pixels that match
  EXPECT_EQ(fixed.bands[0].at<uint8_t>(4, 4), 255);
  EXPECT_EQ(fixed.bands[0].at<uint8_t>(3, 5), 0);
  const Image turned = morphoCom(in, "2", 1, 3, 1, 1);
  EXPECT_EQ(turned.bands[0].at<uint8_t>(4, 4), 255);
  EXPECT_EQ(turned.bands[0].at<uint8_t>(3, 5), 255);
}

TEST(MorphoCom, ThinningLeavesALineOnePixelWide) {
  // Removing object pixels whose ring holds one run of 2 to 5 object
  // neighbours keeps connectivity and line ends; with three sub-fields no two
  // neighbours go at once. A bar along the grid's columns, 9 pixels wide,
  // thins to its middle column (with short branches to its corners).
  cv::Mat m = cv::Mat::zeros(50, 50, CV_8U);
  m(cv::Rect(20, 5, 9, 40)).setTo(255);
  const Image out = morphoCom(fromMat(m, BYTE), "3,4,5,6", 1, 6, 0, 3);
  const cv::Mat& t = out.bands[0];
  cv::Mat labels;
  EXPECT_EQ(cv::connectedComponents(t, labels, 8) - 1, 1);
  for (int y = 12; y < 38; ++y) {
    EXPECT_EQ(cv::countNonZero(t.row(y)), 1) << "row " << y;
    EXPECT_EQ(t.at<uint8_t>(y, 24), 255) << "row " << y;
  }
  // Nothing outside the bar.
  EXPECT_EQ(cv::countNonZero(t & ~m), 0);
  // Fewer passes thin less: after one pass only the outer layer has gone.
  const Image one = morphoCom(fromMat(m, BYTE), "3,4,5,6", 1, 6, 1, 3);
  EXPECT_EQ(cv::countNonZero(one.bands[0].row(25)), 7);
}

TEST(MorphoCom, UntilStableStopsWhenThePatternAlternates) {
  // With every surround (turned any way) a is always 1, so "a^b" turns each
  // pixel over on every pass. Run until stable, it stops as soon as the
  // pattern comes back, two passes on: the input again. (Run to the cap of
  // rows + columns = 41 passes it would end turned over.)
  const Image zero = fromMat(cv::Mat::zeros(20, 21, CV_8U), BYTE);
  const std::string all = "1,2,3,4,5,6,7,8,9,10,11,12,13,14";
  EXPECT_EQ(cv::countNonZero(morphoCom(zero, all, 1, 5, 1, 1).bands[0]), 20 * 21);
  EXPECT_EQ(cv::countNonZero(morphoCom(zero, all, 1, 5, 0, 1).bands[0]), 0);
}

TEST(MorphoCom, BadInputFails) {
  cv::Mat m = cv::Mat::zeros(5, 5, CV_8U);
  m.at<uint8_t>(2, 2) = 1;
  const Image bin = fromMat(m, BYTE);
  m.at<uint8_t>(0, 0) = 2;
  const Image grey = fromMat(m, BYTE);
  EXPECT_THROW(morphoCom(grey, "1", 0, 1, 1, 1), BadInput);
  EXPECT_THROW(morphoCom(bin, "", 0, 1, 1, 1), BadInput);
  EXPECT_THROW(morphoCom(bin, "1", 2, 1, 1, 1), BadInput);
  EXPECT_THROW(morphoCom(bin, "1", 0, 0, 1, 1), BadInput);
  EXPECT_THROW(morphoCom(bin, "1", 0, 7, 1, 1), BadInput);
  EXPECT_THROW(morphoCom(bin, "1", 0, 1, -1, 1), BadInput);
  EXPECT_THROW(morphoCom(bin, "1", 0, 1, 1, 0), BadInput);
  EXPECT_THROW(morphoCom(bin, "1", 0, 1, 1, 4), BadInput);
  // A one-level image: zero is background, any other value object.
  const Image empty = fromMat(cv::Mat::zeros(4, 4, CV_8U), BYTE);
  EXPECT_EQ(cv::countNonZero(morphoCom(empty, "1", 0, 4, 1, 1).bands[0]), 16);
}
