// Synthetic images and halftones.
#include <cmath>
#include <set>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Shapes.h"
#include "server/ops/arith/arith.h"
#include "server/ops/basics/basics.h"
#include "tests/server/arith_fixtures.h"

using namespace qelt;
using qelt::testing::makeImage;
using qelt::testing::px;
using qelt::testing::values;

namespace {

struct Probe {
  int row, col;
  double value;
};

void expectProbes(const Image& im, std::initializer_list<Probe> probes, const char* what) {
  ASSERT_EQ(im.nbands(), 1) << what;
  EXPECT_EQ(im.dataType, BYTE) << what;
  for (const Probe& p : probes)
    EXPECT_EQ(px(im, p.row, p.col), p.value) << what << " at row " << p.row << ", col " << p.col;
}

TEST(Shapes, CircleByHand) {
  Image c = createCircle(256, 256, 128, 128, 32);
  expectProbes(c,
               {{128, 128, 255}, {128, 160, 255}, {128, 161, 0}, {96, 128, 255}, {95, 128, 0},
                {150, 150, 255},   // 22^2 + 22^2 = 968 <= 1024
                {151, 151, 0},     // 23^2 + 23^2 = 1058
                {0, 0, 0}, {255, 255, 0}, {0, 255, 0}},
               "circle");
  // centerx is the column, centery the row, width the column count.
  Image d = createCircle(200, 100, 150, 20, 10);
  EXPECT_EQ(d.cols(), 200);
  EXPECT_EQ(d.rows(), 100);
  expectProbes(d, {{20, 150, 255}, {30, 150, 255}, {31, 150, 0}, {20, 161, 0}, {20, 140, 255}},
               "off-centre circle");
}

// The circle of diameter d is the circle of radius d / 2, unrounded: the
// cells at most d / 2 from the centre, counted by hand (1, then the axes'
// cells and the rings that fit, e.g. 37 at 7: the 7 x 7 square but for the
// three cells of each corner past 3.5, (3, 2), (2, 3), (3, 3)).
TEST(Shapes, CircleOfADiameterHoldsTheCellsWithinHalfOfIt) {
  const int counts[] = {1, 5, 9, 13, 21, 29, 37, 49, 69, 81, 97};
  for (int d = 1; d <= 11; ++d) {
    SCOPED_TRACE(d);
    const Image c = createCircle(25, 24, 12, 11, d / 2.0);
    EXPECT_EQ(cv::countNonZero(c.bands[0]), counts[d - 1]);
  }
  // Diameter 7 at its rim: (1, 3) lies 3.16 from the centre, (2, 3) 3.61.
  expectProbes(createCircle(9, 9, 4, 4, 3.5), {{7, 5, 255}, {7, 6, 0}, {1, 4, 255}, {0, 4, 0}, {2, 7, 0}},
               "diameter 7");
  EXPECT_THROW(createCircle(9, 9, 4, 4, std::nan("")), BadInput);
}

// A rectangle of W columns and H rows about the centre cell of an n-cell
// side (n / 2) starts at blockStart and is exactly W x H: an even side leans
// up and left (W / 2 columns before the centre column, W / 2 - 1 after it),
// as the mask's own even side does, so no side up to the mask's is cut.
TEST(Shapes, ABlockOfEverySideIsExactlyThatSideAboutTheCentreCell) {
  for (int n = 1; n <= 12; ++n)
    for (int side = 1; side <= n; ++side) {
      SCOPED_TRACE(std::to_string(side) + " in " + std::to_string(n));
      const int mid = n / 2, start = int(blockStart(middleCell(n), side));
      EXPECT_EQ(start, mid - side / 2);
      const Image r = createRectangle(n, 1, start, 0, side, 1);
      EXPECT_EQ(cv::countNonZero(r.bands[0]), side);
      // Columns before and after the centre: side / 2 and (side - 1) / 2.
      int before = 0, after = 0;
      for (int c = 0; c < n; ++c) {
        const bool on = px(r, 0, c) == 255;
        EXPECT_EQ(on, insideBlock(c - mid, 0, side, 1)) << c;
        before += on && c < mid;
        after += on && c > mid;
      }
      EXPECT_EQ(before, side / 2);
      EXPECT_EQ(after, (side - 1) / 2);
    }
  EXPECT_FALSE(insideBlock(0, 0, 0, 3));
  EXPECT_FALSE(insideBlock(0, 0, -1, 3));
}

// The cells a circle of diameter d spans through its centre: the row of the
// centre in its image holds circleAcross(d) = 2 floor(d / 2) + 1 of them.
TEST(Shapes, ACircleIsCircleAcrossCellsWide) {
  for (int d = 0; d <= 12; ++d) {
    const Image c = createCircle(31, 31, 15, 15, d / 2.0);
    EXPECT_EQ(cv::countNonZero(c.bands[0].row(15)), circleAcross(d)) << d;
    EXPECT_EQ(circleAcross(d), d % 2 ? d : d + 1) << d;
  }
  EXPECT_EQ(circleAcross(4.5), 5);
  EXPECT_EQ(circleAcross(-1), 0);
  EXPECT_EQ(circleAcross(std::nan("")), 0);
}

// A line takes one cell per step along its longer axis, from the end nearer
// the top left, and the whole part of its share of the other axis: from
// corner to corner of a 3 x 5 image the rows fall in runs of 2, 2 and 1
// columns, of a 5 x 3 image the columns in runs of 2, 2 and 1 rows. Counted
// apart with the slope as a real number for every corner-to-corner line of
// up to 11 x 11, both ways round.
TEST(Shapes, ALineFromCornerToCornerKeepsTheWholePartOfItsShare) {
  const auto cells = [](const Image& im) {
    std::set<std::pair<int, int>> out;
    for (int r = 0; r < im.rows(); ++r)
      for (int c = 0; c < im.cols(); ++c)
        if (px(im, r, c) == 255) out.emplace(r, c);
    return out;
  };
  using Cells = std::set<std::pair<int, int>>;
  EXPECT_EQ(cells(createLine(5, 3, 0, 2, 4, 0)), (Cells{{0, 4}, {1, 2}, {1, 3}, {2, 0}, {2, 1}}));
  EXPECT_EQ(cells(createLine(3, 5, 0, 4, 2, 0)), (Cells{{0, 2}, {1, 2}, {2, 1}, {3, 1}, {4, 0}}));
  for (int rows = 1; rows <= 11; ++rows)
    for (int cols = 1; cols <= 11; ++cols) {
      SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
      const double b = rows, f = cols;
      Cells slash, backslash;
      if (cols > rows) {
        for (int j = 0; j < cols; ++j) {
          slash.emplace(rows - 1 - int(std::floor(b / f * j)), j);
          backslash.emplace(int(std::floor(b / f * j)), j);
        }
      } else {
        for (int i = 0; i < rows; ++i) {
          slash.emplace(i, cols - 1 - int(std::floor(f / b * i)));
          backslash.emplace(i, int(std::floor(f / b * i)));
        }
      }
      EXPECT_EQ(cells(createLine(cols, rows, 0, rows - 1, cols - 1, 0)), slash);
      EXPECT_EQ(cells(createLine(cols, rows, cols - 1, 0, 0, rows - 1)), slash);
      EXPECT_EQ(cells(createLine(cols, rows, 0, 0, cols - 1, rows - 1)), backslash);
      EXPECT_EQ(cells(createLine(cols, rows, cols - 1, rows - 1, 0, 0)), backslash);
    }
}

TEST(Shapes, DegenerateCircleFadesLinearly) {
  Image c = createDegenerateCircle(64, 64, 32, 32, 10, 10);
  expectProbes(c,
               {{32, 32, 255}, {32, 42, 255},  // radius1
                {32, 47, 128},                 // halfway: 127.5
                {32, 52, 0}, {0, 0, 0}},
               "degenerate circle");
  EXPECT_EQ(cv::norm(createDegenerateCircle(64, 64, 32, 32, 10, 0).bands[0],
                     createCircle(64, 64, 32, 32, 10).bands[0], cv::NORM_INF),
            0);
}

TEST(Shapes, RectangleByHand) {
  Image r = createRectangle(10, 8, 2, 3, 4, 2);
  expectProbes(r, {{3, 2, 255}, {4, 5, 255}, {5, 2, 0}, {3, 6, 0}, {2, 2, 0}, {3, 1, 0}},
               "rectangle");
  EXPECT_EQ(cv::countNonZero(r.bands[0]), 8);
  // Clipped at the image edge; the whole image when it covers it.
  EXPECT_EQ(cv::countNonZero(createRectangle(10, 8, 8, 0, 10, 1).bands[0]), 2);
  EXPECT_EQ(cv::countNonZero(createRectangle(256, 256, 0, 0, 256, 256).bands[0]), 256 * 256);
}

TEST(Shapes, LineByHand) {
  // The utility's default: 0,0 to 256,256 on a 256 x 256 image.
  Image d = createLine(256, 256, 0, 0, 256, 256);
  EXPECT_EQ(cv::countNonZero(d.bands[0]), 256);
  for (int i = 0; i < 256; i += 51) EXPECT_EQ(px(d, i, i), 255) << i;
  Image h = createLine(10, 10, 1, 2, 5, 2);
  EXPECT_EQ(cv::countNonZero(h.bands[0]), 5);
  expectProbes(h, {{2, 1, 255}, {2, 5, 255}, {2, 6, 0}, {1, 1, 0}}, "horizontal line");
  // A shallow line has one pixel per column and meets both ends.
  Image s = createLine(10, 10, 0, 0, 8, 3);
  EXPECT_EQ(cv::countNonZero(s.bands[0]), 9);
  for (int c = 0; c <= 8; ++c) EXPECT_EQ(cv::countNonZero(s.bands[0].col(c)), 1) << c;
  expectProbes(s, {{0, 0, 255}, {3, 8, 255}}, "shallow line");
  // Reversed ends draw the same pixels.
  EXPECT_EQ(cv::countNonZero(createLine(10, 10, 5, 2, 1, 2).bands[0] != h.bands[0]), 0);
}

TEST(Shapes, CheckerboardByHand) {
  Image c = createCheckboard(8, 8, 2, 1, 2, 3);
  expectProbes(c,
               {{1, 2, 255},   // first cell, white
                {3, 3, 255},   // still the first cell
                {0, 5, 0},     // above the start
                {5, 1, 0},     // left of the start
                {1, 4, 0},     // next cell along the row
                {4, 2, 0},     // next cell down
                {4, 4, 255}},  // diagonal neighbour
               "checkerboard");
  Image d = createCheckboard(256, 256, 0, 0, 32, 32);
  EXPECT_EQ(cv::countNonZero(d.bands[0]), 256 * 256 / 2);
}

TEST(Shapes, EllipseByHand) {
  // Axes 40 (horizontal) and 20 (vertical): semi-axes 20 and 10.
  Image e = createEllipse(100, 60, 50, 30, 40, 20);
  expectProbes(e,
               {{30, 50, 255}, {30, 70, 255}, {30, 71, 0}, {30, 30, 255}, {30, 29, 0},
                {40, 50, 255}, {41, 50, 0}, {20, 50, 255}, {19, 50, 0}, {0, 0, 0}, {59, 99, 0},
                {37, 64, 255},   // (14/20)^2 + (7/10)^2 = 0.98
                {38, 64, 0}},    // (14/20)^2 + (8/10)^2 = 1.13
               "ellipse");
}

TEST(Shapes, RefuseBadParameters) {
  EXPECT_THROW(createCircle(0, 10, 1, 1, 1), BadInput);
  EXPECT_THROW(createCircle(10, 10, 1, 1, -1), BadInput);
  EXPECT_THROW(createCheckboard(10, 10, 0, 0, 0, 4), BadInput);
  EXPECT_THROW(createRectangle(10, -1, 0, 0, 1, 1), BadInput);
  EXPECT_THROW(createWave(Wave::Sine, 8, 1, 3), BadInput);
  EXPECT_THROW(createWave(Wave::Sine, 8, -1, 1), BadInput);
  EXPECT_THROW(createLine(8, 8, 0, 0, 2000000000, 1), BadInput);
  ImagingServer s;
  EXPECT_EQ(s.Create_Circle(100000, 100000, 0, 0, 1), 0);  // too large
  EXPECT_EQ(s.Create_Ellipse(-5, 5, 0, 0, 1, 1), 0);
}

TEST(Shapes, MadeUpImagesRefuseSizesNoOneMeans) {
  // Below one pixel a side, or more than 16384 x 16384 pixels: refused
  // before anything is allocated.
  ImagingServer s;
  const struct {
    int32_t width, height;
  } refused[] = {{0, 8}, {8, 0}, {-3, 8}, {8, -3}, {16385, 16384}, {16384, 16385}, {20000, 20000}, {100000, 100000}};
  for (const auto& r : refused) {
    SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height));
    EXPECT_EQ(s.Create_Black(r.width, r.height), 0);
    EXPECT_EQ(s.Create_Checkboard(r.width, r.height, 0, 0, 32, 32), 0);
    EXPECT_EQ(s.Create_Rectangle(r.width, r.height, 0, 0, 4, 4), 0);
  }
  EXPECT_EQ(s.Create_Cosine(16385, 4, 1), 0);
  EXPECT_EQ(s.Create_Squarewave(0, 4, 1), 0);
  // A long thin image within the limit is made.
  const int32_t thin = s.Create_Black(16384 * 4, 2);
  ASSERT_NE(thin, 0);
  EXPECT_EQ(s.GetNoOfCols_Image(thin), 65536);
  EXPECT_EQ(s.GetNoOfRows_Image(thin), 2);
  s.Delete_Image(thin);
}

TEST(Waves, ValuesAlongTheDirectionByHand) {
  // 2 periods over 8 pixels: a period of 4.
  const std::vector<double> cosine = {255, 128, 0, 128, 255, 128, 0, 128};
  const std::vector<double> sine = {128, 255, 128, 0, 128, 255, 128, 0};
  const std::vector<double> square = {255, 255, 0, 0, 255, 255, 0, 0};
  struct Case {
    Wave kind;
    const std::vector<double>& line;
  } cases[] = {{Wave::Cosine, cosine}, {Wave::Sine, sine}, {Wave::Square, square}};
  for (const Case& c : cases) {
    Image h = createWave(c.kind, 8, 2, 1);  // horizontal: changes along the row
    Image v = createWave(c.kind, 8, 2, 2);  // vertical: changes down the column
    ASSERT_EQ(h.rows(), 8);
    ASSERT_EQ(h.cols(), 8);
    for (int t = 0; t < 8; ++t)
      for (int o : {0, 5}) {
        EXPECT_EQ(px(h, o, t), c.line[t]) << int(c.kind) << " t " << t;
        EXPECT_EQ(px(v, t, o), c.line[t]) << int(c.kind) << " t " << t;
      }
  }
  // The utility's 256 x 256 cosine of frequency 64: period 4 pixels.
  Image w = createWave(Wave::Cosine, 256, 64, 1);
  EXPECT_EQ(px(w, 100, 0), 255);
  EXPECT_EQ(px(w, 100, 4), 255);
  EXPECT_EQ(px(w, 100, 254), 0);
}

// ---- Halftones ---------------------------------------------------------------

// A horizontal ramp 0..255 over 256 columns.
Image ramp(int rows) {
  Image im;
  Image::make(im, 1, rows, 256, BYTE);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 256; ++c) im.bands[0].at<uint8_t>(r, c) = uint8_t(c);
  return im;
}

std::set<double> distinct(const Image& im) {
  std::set<double> s;
  for (int b = 0; b < im.nbands(); ++b)
    for (double v : values(im, b)) s.insert(v);
  return s;
}

TEST(Halftone, EveryMethodIsTwoValued) {
  Image r = ramp(64);
  for (int method = 1; method <= 6; ++method) {
    Image h = halftone(r, method, 255, 0.5);
    EXPECT_EQ(h.dataType, BYTE);
    EXPECT_EQ(distinct(h), (std::set<double>{0, 255})) << method;
    Image bin = halftone(r, method, 1, 0.5);  // values relative to maxval 1
    EXPECT_LE(distinct(bin).size(), 2u) << method;
  }
}

TEST(Halftone, PhotographHalftonesAreTwoValued) {
  QELT_PHOTO_OR_SKIP(photo, "astronaut.ppm");
  for (int method = 1; method <= 6; ++method) {
    Image h = halftone(photo, method, 255, 0.5);
    EXPECT_EQ(h.nbands(), photo.nbands());
    EXPECT_EQ(distinct(h), (std::set<double>{0, 255})) << method;
  }
}

TEST(Halftone, FloydSteinbergKeepsBlockMeansOfAPhotograph) {
  QELT_PHOTO_OR_SKIP(cam, "camera.pgm");
  Image h = halftone(cam, 1, 255, 0.5);
  cv::Mat a, b;
  cv::resize(cam.bands[0], a, cv::Size(cam.cols() / 16, cam.rows() / 16), 0, 0, cv::INTER_AREA);
  cv::resize(h.bands[0], b, a.size(), 0, 0, cv::INTER_AREA);
  cv::Mat af, bf;
  a.convertTo(af, CV_64F);
  b.convertTo(bf, CV_64F);
  // Block means of 16 x 16 follow the photograph; an error-free halftone is
  // impossible at edges, but on average the blocks agree to a few levels.
  EXPECT_LT(cv::norm(af, bf, cv::NORM_L1) / double(af.total()), 2.5);
}

TEST(Halftone, ThresholdByHand) {
  Image im = makeImage(BYTE, 1, 4, {{0, 127, 128, 255}});
  EXPECT_EQ(values(halftone(im, 2, 255, 0.5)), (std::vector<double>{0, 0, 255, 255}));
  EXPECT_EQ(values(halftone(im, 2, 255, 0.0)), (std::vector<double>{0, 255, 255, 255}));
  EXPECT_EQ(values(halftone(im, 2, 255, 1.0)), (std::vector<double>{0, 0, 0, 0}));
}

TEST(Halftone, FloydSteinbergKeepsTheLocalMeanOfARamp) {
  Image r = ramp(64);
  Image h = halftone(r, 1, 255, 0.5);
  // Means over 16 x 16 blocks away from the top rows, where the diffusion
  // has settled.
  for (int by = 16; by < 64; by += 16)
    for (int bx = 0; bx < 256; bx += 16) {
      cv::Rect cell(bx, by, 16, 16);
      double in = cv::mean(r.bands[0](cell))[0];
      double out = cv::mean(h.bands[0](cell))[0];
      EXPECT_NEAR(out, in, 6.0) << "block at column " << bx << ", row " << by;
    }
}

TEST(Halftone, OrderedDithersKeepTheMeanOfFlatGrey) {
  struct Case {
    int method, cell;
  } cases[] = {{3, 4}, {4, 3}, {5, 4}, {6, 8}};
  for (const Case& c : cases)
    for (int grey : {10, 64, 100, 200, 250}) {
      Image flat = makeImage(BYTE, 24, 24, {std::vector<double>(24 * 24, grey)});
      double mean = cv::mean(halftone(flat, c.method, 255, 0.5).bands[0])[0];
      EXPECT_NEAR(mean, grey, 255.0 / (2 * c.cell * c.cell) + 1e-9)
          << "method " << c.method << " grey " << grey;
    }
}

TEST(Halftone, ClusteredDotsGrowFromTheCellCentre) {
  // Light grey (230/255 = 0.90): only the first pixel of each 3 x 3 cell,
  // its centre, is below its threshold (1 - 0.5/9); the next (1 - 1.5/9) is not.
  Image flat = makeImage(BYTE, 6, 6, {std::vector<double>(36, 230)});
  Image h = halftone(flat, 4, 255, 0.5);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(px(h, r, c), (r % 3 == 1 && c % 3 == 1) ? 0 : 255) << r << "," << c;
}

TEST(Halftone, RefusesBadParametersThroughTheServer) {
  EXPECT_THROW(halftone(ramp(2), 0, 255, 0.5), BadInput);
  EXPECT_THROW(halftone(ramp(2), 7, 255, 0.5), BadInput);
  EXPECT_THROW(halftone(ramp(2), 1, 0, 0.5), BadInput);
  ImagingServer s;
  int32_t h = putImage(ramp(4));
  EXPECT_EQ(s.QELThalftone(h, 9, 255, 0.5f, 1, 1), 0);
  // The utility's chain: halftone, then REMAPP to BYTE 0..255.
  int32_t t = s.QELThalftone(h, 1, 255, 0.5f, 0, 1);
  ASSERT_NE(t, 0);
  EXPECT_NE(getImage(h), nullptr);  // the input stays
  int32_t m = s.REMAPP(t, BYTE, 0, 255);
  ASSERT_NE(m, 0);
  EXPECT_EQ(distinct(*getImage(m)), (std::set<double>{0, 255}));
  for (int32_t x : {h, t, m}) s.Delete_Image(x);
}

}  // namespace
