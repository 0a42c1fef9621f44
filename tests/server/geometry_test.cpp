// Geometry and size operations: layouts worked out by hand on small fixtures,
// independent formulas for the resampling ones, and properties on photographs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include <opencv2/imgproc.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Store.h"
#include "server/ops/geometry/geometry.h"
#include "tests/server/geometry_fixtures.h"

using namespace qelt;
using namespace qelt::testing;

namespace {

// r * 10 + c: every pixel names its place.
Image placeGrid(int rows, int cols, int32_t dtype = BYTE) {
  // Each pixel holds ten times its row plus its column, so (2, 3) holds 23. Every caller here uses
  // at most 4 rows and 5 columns. The tens digit therefore names the source row and the units
  // digit the source column, and BYTE data never saturates.
  return pattern(rows, cols, [](int r, int c) { return r * 10 + c; }, dtype);
}

}  // namespace

// ---- Crop --------------------------------------------------------------------

TEST(Crop, TakesTheRectangleAtItsPlace) {
  // The arguments are start row, start column, rows and columns. Row 1, column 2, two rows by
  // three columns reads 12, 13, 14 and then 22, 23, 24.
  Image out = cropImage(placeGrid(4, 5), 1, 2, 2, 3);
  EXPECT_EQ(values(out), (std::vector<double>{12, 13, 14, 22, 23, 24}));
  // A rectangle covering the whole 4 x 5 grid must give an identical image: same bands, type,
  // format, size and every value.
  Image whole = cropImage(placeGrid(4, 5), 0, 0, 4, 5);
  EXPECT_TRUE(sameImage(whole, placeGrid(4, 5)));
}

// The grid is 4 x 5. Each case either starts before the grid, asks for a zero side, or ends past
// the last row or column. For example, start row 3 plus 2 rows reaches row 5, and (4, 5) starts
// just outside the last pixel.
TEST(Crop, RefusesRectanglesOutsideOrEmpty) {
  struct Case {
    int row, col, rows, cols;
  } cases[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, 0, 2}, {0, 0, 2, 0},
               {3, 0, 2, 2},  {0, 4, 2, 2},  {0, 0, 5, 5}, {4, 5, 1, 1}};
  for (const Case& c : cases)
    EXPECT_THROW(cropImage(placeGrid(4, 5), c.row, c.col, c.rows, c.cols), BadInput)
        << c.row << "," << c.col << " " << c.rows << "x" << c.cols;
}

// ---- Copy_Paste --------------------------------------------------------------

TEST(Paste, PlacesClipsAndConverts) {
  // The destination is 4 x 4 zeros. Each case places the 2 x 2 source {1, 2, 3, 4} and checks all
  // sixteen pixels in row order.
  const Image dest = grid(4, 4, std::vector<double>(16, 0));
  const Image src = grid(2, 2, {1, 2, 3, 4});
  // The fields are source row and column, region height and width, then destination row and
  // column. At (3, 3) only source (0, 0) lands, at index 15. At (-1, -1) only source (1, 1) lands,
  // at (0, 0). A 9 x 9 region is cut down to the source's 2 x 2.
  struct Case {
    int sr, sc, h, w, dr, dc;
    std::vector<double> expect;
  } cases[] = {
      {0, 0, 2, 2, 1, 1, {0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0}},
      {0, 0, 2, 2, 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},    // clipped at the corner
      {0, 0, 2, 2, -1, -1, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // negative place
      {1, 0, 1, 2, 0, 2, {0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},    // part of the source
      {0, 0, 9, 9, 0, 0, {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},    // region past the source
      {0, 0, 2, 2, 4, 0, std::vector<double>(16, 0)},                          // wholly outside
  };
  for (const Case& c : cases)
    EXPECT_EQ(values(pasteImage(dest, src, c.sr, c.sc, c.h, c.w, c.dr, c.dc, false)), c.expect)
        << c.dr << "," << c.dc;
  // A zero-height region is refused. A region that lands wholly outside the destination is not
  // refused; it just changes nothing.
  EXPECT_THROW(pasteImage(dest, src, 0, 0, 0, 2, 0, 0, false), BadInput);
}

// With the transparent flag set, source pixels equal to 0 leave the destination's 9 in place.
// Without the flag the zeros are copied like any other value.
TEST(Paste, TransparentKeepsTheDestinationUnderZeros) {
  const Image dest = grid(2, 2, {9, 9, 9, 9});
  const Image src = grid(2, 2, {0, 2, 3, 0});
  EXPECT_EQ(values(pasteImage(dest, src, 0, 0, 2, 2, 0, 0, true)),
            (std::vector<double>{9, 2, 3, 9}));
  EXPECT_EQ(values(pasteImage(dest, src, 0, 0, 2, 2, 0, 0, false)),
            (std::vector<double>{0, 2, 3, 0}));
}

TEST(Paste, ConvertsTypeAndBands) {
  const Image dest = grid(1, 3, {7, 7, 7});
  // The result keeps the destination's BYTE type. The FLOAT values -5 and 300.6 come out saturated
  // to 0 and 255, and the third destination pixel keeps its 7.
  Image out = pasteImage(dest, grid(1, 2, {-5, 300.6}, FLOAT), 0, 0, 1, 2, 0, 0, false);
  EXPECT_EQ(out.dataType, BYTE);
  EXPECT_EQ(values(out), (std::vector<double>{0, 255, 7}));

  // A 1 x 1 three-band source with values 10, 20 and 30 in its bands.
  Image colour;
  Image::make(colour, 3, 1, 1, BYTE);
  for (int b = 0; b < 3; ++b) colour.bands[b].setTo(10 * (b + 1));
  // Pasting the three-band source into the one-band destination gives three bands. The
  // destination's 7s appear in every band, and column 1 takes each band's own source value.
  Image rgb = pasteImage(dest, colour, 0, 0, 1, 1, 0, 1, false);
  ASSERT_EQ(rgb.nbands(), 3);
  for (int b = 0; b < 3; ++b)
    EXPECT_EQ(values(rgb, b), (std::vector<double>{7, 10.0 * (b + 1), 7})) << b;
}

// ---- Rotate ------------------------------------------------------------------

TEST(Rotate, QuarterTurnsMatchHandLayouts) {
  // The 2 x 3 grid 1..6. A clockwise quarter turn makes it 3 x 2, with rows {4, 1}, {5, 2}, {6,
  // 3}. Angles are taken modulo 360, so -270 and 450 give the same layout as 90.
  const Image in = grid(2, 3, {1, 2, 3, 4, 5, 6});
  struct Case {
    double degrees;
    int rows, cols;
    std::vector<double> expect;
  } cases[] = {
      {90, 3, 2, {4, 1, 5, 2, 6, 3}},        // clockwise
      {-270, 3, 2, {4, 1, 5, 2, 6, 3}},
      {450, 3, 2, {4, 1, 5, 2, 6, 3}},
      {180, 2, 3, {6, 5, 4, 3, 2, 1}},       // both flips
      {-180, 2, 3, {6, 5, 4, 3, 2, 1}},
      {270, 3, 2, {3, 6, 2, 5, 1, 4}},
      {-90, 3, 2, {3, 6, 2, 5, 1, 4}},
      {0, 2, 3, {1, 2, 3, 4, 5, 6}},
      {360, 2, 3, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    // Each case checks both the output shape (rows and columns swap on odd quarter turns) and the
    // exact values in row order.
    Image out = rotateImage(in, c.degrees);
    EXPECT_EQ(out.rows(), c.rows) << c.degrees;
    EXPECT_EQ(out.cols(), c.cols) << c.degrees;
    EXPECT_EQ(values(out), c.expect) << c.degrees;
  }
}

// Output pixel -> input position of a clockwise turn about the centres,
// written out independently of the operation.
TEST(Rotate, BilinearAnglesFollowTheRotationFormula) {
  const int h = 20, w = 30;
  // A FLOAT plane 3c + 2r + 10. Bilinear interpolation reproduces a plane exactly, so any inside
  // sample can be predicted from its source position alone.
  const Image in = pattern(h, w, [](int r, int c) { return 3.0 * c + 2.0 * r + 10; }, FLOAT);
  const double deg = 30, t = deg * CV_PI / 180;
  Image out = rotateImage(in, deg);
  // The output is the bounding box of the turned rectangle. For w = 30, h = 20 at 30 degrees: W =
  // round(25.98 + 10) = 36 and H = round(15 + 17.32) = 32.
  const int W = static_cast<int>(std::lround(w * std::cos(t) + h * std::sin(t)));
  const int H = static_cast<int>(std::lround(w * std::sin(t) + h * std::cos(t)));
  ASSERT_EQ(out.cols(), W);
  ASSERT_EQ(out.rows(), H);
  int checkedInside = 0, checkedOutside = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Offsets from the output centre are turned back by the angle and added to the input centre.
      // That gives the input position (sx, sy) that feeds output pixel (x, y).
      const double dx = x - (W - 1) / 2.0, dy = y - (H - 1) / 2.0;
      const double sx = dx * std::cos(t) + dy * std::sin(t) + (w - 1) / 2.0;
      const double sy = -dx * std::sin(t) + dy * std::cos(t) + (h - 1) / 2.0;
      // Only positions at least 0.05 inside the outermost pixel centres are compared with the
      // plane. Nearer the border, interpolation mixes in the zero fill.
      if (sx >= 0.05 && sy >= 0.05 && sx <= w - 1.05 && sy <= h - 1.05) {
        // Bilinear interpolation of a plane is the plane itself.
        EXPECT_NEAR(at(out, y, x), 3 * sx + 2 * sy + 10, 0.2) << y << "," << x;
        ++checkedInside;
      } else if (sx < -1 || sy < -1 || sx > w || sy > h) {
        EXPECT_EQ(at(out, y, x), 0) << y << "," << x;
        ++checkedOutside;
      }
    }
  // The counts make sure both branches really ran: at least half the input's area inside, and some
  // fill outside.
  EXPECT_GT(checkedInside, h * w / 2);
  EXPECT_GT(checkedOutside, 0);
}

// Bands turned together come out as each band turned on its own: every data
// type, two to five bands, sizes no strip or tile divides, a result over a
// thousand pixels wide or tall, one pixel, and angles small and large.
TEST(Rotate, ColourBandsTurnAsEachBandAlone) {
  for (const TypeCase& t : allTypes())
    for (int bands : {2, 3, 4, 5})
      for (cv::Size size : {cv::Size(203, 517), cv::Size(1, 1), cv::Size(64, 3), cv::Size(1300, 41), cv::Size(37, 1100)})
        for (double deg : {30.0, 137.5, 3.5, 45.0}) {
          SCOPED_TRACE(std::string(t.name) + " " + std::to_string(bands) + " bands " +
                       std::to_string(size.height) + "x" + std::to_string(size.width) + " by " +
                       std::to_string(deg));
          // Every data type with two to five bands. Each band gets the sine pattern shifted by its
          // band index.
          Image in = typedPattern(t, size.height, size.width, bands);
          // The seed depends on band count and width, so noise in [0, 50) differs from case to
          // case. The pattern's real part stays within 10..190, so BYTE data never saturates.
          cv::RNG rng(bands * 100 + size.width);
          for (cv::Mat& b : in.bands) {
            cv::Mat noise(b.size(), b.type());
            rng.fill(noise, cv::RNG::UNIFORM, 0, 50);
            b += noise;
          }
          const Image out = rotateImage(in, deg);
          ASSERT_EQ(out.nbands(), bands);
          for (int b = 0; b < bands; ++b) {
            // A copy with the same type, format and metadata, holding only band b, rotated on its
            // own for comparison.
            Image one = in;
            one.bands = {in.bands[b]};
            const Image alone = rotateImage(one, deg);
            ASSERT_EQ(out.bands[b].type(), alone.bands[0].type());
            ASSERT_EQ(out.bands[b].size(), alone.bands[0].size());
            // The norm is taken over single-channel views, so COMPLEX bands compare both parts. A
            // maximum difference of exactly 0 demands identical values, not just close ones.
            EXPECT_EQ(cv::norm(out.bands[b].reshape(1), alone.bands[0].reshape(1), cv::NORM_INF), 0.0)
                << "band " << b;
          }
        }
}

// A band turned alone is what OpenCV's warpAffine makes of it through the
// same inverse map (32-bit integers through doubles): every real type, sizes
// no tile divides, a single row and column, one pixel, and angles in every
// quadrant.
TEST(Rotate, OneBandTurnsAsWarpAffineTurnsIt) {
  for (const TypeCase& t : allTypes()) {
    // Complex bands are left out; only the real types are compared with warpAffine.
    if (t.dataFormat == COMPLEX) continue;
    for (cv::Size size : {cv::Size(1, 1), cv::Size(7, 5), cv::Size(1000, 1), cv::Size(1, 1000),
                          cv::Size(4099, 37), cv::Size(203, 517)})
      for (double deg : {30.0, 137.5, 3.5, 45.0, 251.0, -20.0}) {
        SCOPED_TRACE(std::string(t.name) + " " + std::to_string(size.height) + "x" +
                     std::to_string(size.width) + " by " + std::to_string(deg));
        Image in = typedPattern(t, size.height, size.width);
        cv::Mat noise(size, in.bands[0].type());
        cv::RNG(size.width * 7 + size.height).fill(noise, cv::RNG::UNIFORM, 0, 50);
        in.bands[0] += noise;
        const double r = deg * CV_PI / 180, cs = std::cos(r), sn = std::sin(r);
        const int w = size.width, h = size.height;
        // Absolute values of the sine and cosine keep the bounding box positive in every quadrant;
        // 251 and -20 degrees have negative terms. The floor of 1 keeps a one-pixel input at one
        // pixel.
        const int W = std::max(1, static_cast<int>(std::lround(w * std::abs(cs) + h * std::abs(sn))));
        const int H = std::max(1, static_cast<int>(std::lround(w * std::abs(sn) + h * std::abs(cs))));
        // Pixel-centre coordinates of the middle of the input and of the output. For a 7 x 5
        // input, cxi = 3 and cyi = 2.
        const double cxi = (w - 1) / 2.0, cyi = (h - 1) / 2.0, cxo = (W - 1) / 2.0, cyo = (H - 1) / 2.0;
        // The inverse map sends output (x, y) to input (cs (x - cxo) + sn (y - cyo) + cxi, -sn (x
        // - cxo) + cs (y - cyo) + cyi), the same clockwise turn the formula test writes out.
        const cv::Matx23d inv(cs, sn, cxi - cs * cxo - sn * cyo, -sn, cs, cyi + sn * cxo - cs * cyo);
        // INTEGER bands (CV_32S) are warped as doubles and converted back. This follows the route
        // named in the comment above the test.
        const bool wide = in.bands[0].depth() == CV_32S;
        cv::Mat src = in.bands[0], expect;
        if (wide) src.convertTo(src, CV_64F);
        cv::warpAffine(src, expect, inv, cv::Size(W, H), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, cv::Scalar::all(0));
        if (wide) expect.convertTo(expect, CV_32S);
        const Image out = rotateImage(in, deg);
        ASSERT_EQ(out.bands[0].type(), expect.type());
        ASSERT_EQ(out.bands[0].size(), expect.size());
        // The rotation must match the warpAffine reference exactly, with zero difference in every
        // pixel.
        EXPECT_EQ(cv::norm(out.bands[0], expect, cv::NORM_INF), 0.0);
      }
  }
}

TEST(Rotate, NearlyAQuarterTurnAgreesWithTheExactTurn) {
  // Values (37r + 11c) mod 250 stay within BYTE range.
  const Image in = pattern(7, 11, [](int r, int c) { return (r * 37 + c * 11) % 250; });
  Image near = rotateImage(in, 89.999);
  Image exact = rotateImage(in, 90);
  ASSERT_EQ(near.rows(), exact.rows());
  ASSERT_EQ(near.cols(), exact.cols());
  // 89.999 degrees gives the same 11 x 7 shape as 90. Through interpolation it may differ from the
  // exact quarter turn by at most one grey level.
  EXPECT_LE(maxDifference(near, exact), 1);
}

TEST(Rotate, PhotographFourQuarterTurnsGiveItBack) {
  auto p = photo("astronaut.ppm");
  if (!p) FAIL() << "the photograph cannot be read";
  Image im = *p;
  // Four clockwise quarter turns must return the colour photograph bit for bit, as must -90
  // followed by 90.
  for (int k = 0; k < 4; ++k) im = rotateImage(im, 90);
  EXPECT_TRUE(sameImage(im, *p));
  Image back = rotateImage(rotateImage(*p, -90), 90);
  EXPECT_TRUE(sameImage(back, *p));
}

TEST(Rotate, PhotographTurnedAndTurnedBackIsClose) {
  auto p = photo("camera.pgm");
  if (!p) FAIL() << "the photograph cannot be read";
  // 510 pixels grow to 697 and then to 952: an even growth, so the photograph
  // sits on whole pixels in the middle of the result.
  const Image im = cropImage(*p, 0, 0, 510, 510);
  Image turned = rotateImage(rotateImage(im, 30), -30);
  ASSERT_EQ(turned.rows(), 952);
  // The photograph sits centred at offset (952 - 510) / 2 = 221. Only a middle 256 x 256 window is
  // compared, well away from the corners that the first turn filled with zeros.
  const int off = (952 - 510) / 2;
  const cv::Rect inner(128, 128, 256, 256);
  const cv::Mat mid = turned.bands[0](cv::Rect(off, off, 510, 510))(inner);
  EXPECT_LT(rmsDiff(mid, im.bands[0](inner)), 8.0);
}

// ---- Translate ---------------------------------------------------------------

TEST(Translate, MovesWithWrapOrFill) {
  // A 3 x 4 grid with values r * 10 + c.
  const Image in = placeGrid(3, 4);
  // The fields are: wrap or fill, the region's offset and size ("mount"), the slide in rows and
  // columns, and the fill value. The expected layout is in row order.
  struct Case {
    bool wrap;
    int yOff, xOff, yMount, xMount, ySlide, xSlide;
    double fill;
    std::vector<double> expect;
  } cases[] = {
      {true, 0, 0, 3, 4, 1, 1, 0, {23, 20, 21, 22, 3, 0, 1, 2, 13, 10, 11, 12}},
      {true, 0, 0, 3, 4, 4, -3, 0, {23, 20, 21, 22, 3, 0, 1, 2, 13, 10, 11, 12}},  // modulo the size
      {false, 0, 0, 3, 4, 1, 2, 99, {99, 99, 99, 99, 99, 99, 0, 1, 99, 99, 10, 11}},
      {false, 0, 0, 3, 4, -1, -1, 5, {11, 12, 13, 5, 21, 22, 23, 5, 5, 5, 5, 5}},
      {false, 0, 0, 3, 4, 3, 0, 7, std::vector<double>(12, 7)},
      // Only the region rows 1-2, columns 1-3 moves.
      {true, 1, 1, 2, 3, 0, 1, 0, {0, 1, 2, 3, 10, 13, 11, 12, 20, 23, 21, 22}},
      {false, 1, 1, 2, 3, 1, 0, 50, {0, 1, 2, 3, 10, 50, 50, 50, 20, 11, 12, 13}},
  };
  // Worked examples. Wrapping slide (1, 1) puts input row 2, shifted right by one, on top: {23,
  // 20, 21, 22}. A slide of (4, -3) reduces modulo (3, 4) to the same (1, 1). Without wrap, slide
  // (1, 2) puts input (0, 0) at (1, 2), and 99 everywhere uncovered.
  for (const Case& c : cases)
    EXPECT_EQ(values(translateImage(in, c.wrap, c.yOff, c.xOff, c.yMount, c.xMount, c.ySlide,
                                    c.xSlide, c.fill)),
              c.expect)
        << c.wrap << " " << c.ySlide << "," << c.xSlide;
  // Offset row 1 with a 3-row region runs past the 3-row image, and a 0-row region is refused.
  EXPECT_THROW(translateImage(in, true, 1, 0, 3, 4, 1, 1, 0), BadInput);
  EXPECT_THROW(translateImage(in, true, 0, 0, 0, 4, 1, 1, 0), BadInput);
}

// ---- Zoom --------------------------------------------------------------------

TEST(Zoom, QuartersAndAreasByZeroOrderHold) {
  // Quadrants 1 to 4 are upper left, upper right, lower left and lower right. Quadrant 6 takes an
  // area given as x (column), y (row), dx (width) and dy (height).
  const Image in = placeGrid(4, 4);
  struct Case {
    int quadrant, x, y, dx, dy;
    double factor;
    int rows, cols;
    std::vector<double> expect;
  } cases[] = {
      {1, -1, -1, -1, -1, 1, 2, 2, {0, 1, 10, 11}},
      {2, -1, -1, -1, -1, 1, 2, 2, {2, 3, 12, 13}},
      {3, -1, -1, -1, -1, 2, 4, 4, {20, 20, 21, 21, 20, 20, 21, 21, 30, 30, 31, 31, 30, 30, 31, 31}},
      {4, -1, -1, -1, -1, 1, 2, 2, {22, 23, 32, 33}},
      {6, 1, 2, 3, 1, 1, 1, 3, {21, 22, 23}},
      {6, 1, 2, 3, 1, 2, 2, 6, {21, 21, 22, 22, 23, 23, 21, 21, 22, 22, 23, 23}},
      {6, 0, 0, 4, 4, 0.5, 2, 2, {11, 13, 31, 33}},
  };
  for (const Case& c : cases) {
    // Factor 0.5 on the whole 4 x 4 gives 2 x 2. The hold formula samples rows and columns (2r +
    // 1) x 4 / 4 = 1 and 3, giving {11, 13, 31, 33}.
    Image out = zoomImage(in, c.quadrant, c.x, c.y, c.dx, c.dy, c.factor);
    EXPECT_EQ(out.rows(), c.rows) << c.quadrant;
    EXPECT_EQ(out.cols(), c.cols) << c.quadrant;
    EXPECT_EQ(values(out), c.expect) << c.quadrant << " x" << c.factor;
  }
  // An odd size gives the middle row and column to the upper and left halves.
  EXPECT_EQ(values(zoomImage(placeGrid(3, 3), 1, -1, -1, -1, -1, 1)),
            (std::vector<double>{0, 1, 10, 11}));
  EXPECT_EQ(values(zoomImage(placeGrid(3, 3), 4, -1, -1, -1, -1, 1)), (std::vector<double>{22}));
}

// Zero-order hold as its formula: result (r, c) of an R x C zoom of an h x w
// area is area pixel ((2r + 1) h / 2R, (2c + 1) w / 2C), rounded down. Every
// data type, whole and fractional factors up and down, areas whose rows are
// not a whole number of 16-byte blocks, tall ones, and one pixel.
TEST(Zoom, EveryDataTypeAndFactorFollowsTheHoldFormula) {
  struct Case {
    int rows, cols, x, y, dx, dy;
    double factor;
  };
  const std::vector<Case> cases = {
      {300, 301, 3, 5, 77, 203, 2},  {300, 301, 0, 0, 301, 300, 1.37}, {300, 301, 1, 2, 40, 50, 5.5},
      {300, 301, 0, 0, 301, 300, 0.3}, {300, 301, 7, 1, 29, 299, 1.02}, {1, 1, 0, 0, 1, 1, 17},
      {5, 9, 0, 0, 9, 5, 3},
  };
  for (const TypeCase& t : allTypes())
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(t.name) + " " + std::to_string(c.dy) + "x" + std::to_string(c.dx) +
                   " by " + std::to_string(c.factor));
      Image in = typedPattern(t, c.rows, c.cols, 1);
      cv::RNG rng(c.cols + c.dx);
      cv::Mat noise(in.bands[0].size(), in.bands[0].type());
      rng.fill(noise, cv::RNG::UNIFORM, 0, 50);
      in.bands[0] += noise;
      const Image out = zoomImage(in, 6, c.x, c.y, c.dx, c.dy, c.factor);
      // The output side is the area side times the factor, rounded. A 1 x 1 area at factor 17
      // gives 17 x 17.
      const int R = static_cast<int>(std::round(c.dy * c.factor)), C = static_cast<int>(std::round(c.dx * c.factor));
      ASSERT_EQ(out.rows(), R);
      ASSERT_EQ(out.cols(), C);
      const cv::Mat& src = in.bands[0];
      const size_t es = src.elemSize();
      int wrong = 0;
      for (int r = 0; r < R; ++r)
        for (int col = 0; col < C; ++col) {
          // Products are formed in 64 bits. With dy = 1 and R = 17, (2r + 1) / 34 is 0 for every
          // r, so every row repeats the one pixel.
          const int sy = c.y + static_cast<int>((2LL * r + 1) * c.dy / (2LL * R));
          const int sx = c.x + static_cast<int>((2LL * col + 1) * c.dx / (2LL * C));
          // Raw bytes are compared element by element. The check is exact for every type, and
          // covers both parts of a COMPLEX element.
          wrong += std::memcmp(out.bands[0].ptr(r) + col * es, src.ptr(sy) + sx * es, es) != 0;
        }
      EXPECT_EQ(wrong, 0);
    }
}

TEST(Zoom, RefusesBadLocationsAreasAndFactors) {
  const Image in = placeGrid(4, 4);
  // Quadrant numbers 5 and 0 are refused, as is an area at column 3 with width 2 in a 4-wide
  // image. Quadrant 6 cannot use the -1 placeholders, and a zero, negative or 1e9 factor is
  // refused.
  EXPECT_THROW(zoomImage(in, 5, 0, 0, 2, 2, 1), BadInput);
  EXPECT_THROW(zoomImage(in, 0, 0, 0, 2, 2, 1), BadInput);
  EXPECT_THROW(zoomImage(in, 6, 3, 0, 2, 2, 1), BadInput);
  EXPECT_THROW(zoomImage(in, 6, -1, -1, -1, -1, 1), BadInput);
  EXPECT_THROW(zoomImage(in, 1, 0, 0, 0, 0, 0), BadInput);
  EXPECT_THROW(zoomImage(in, 1, 0, 0, 0, 0, -2), BadInput);
  EXPECT_THROW(zoomImage(in, 1, 0, 0, 0, 0, 1e9), BadInput);
}

TEST(Zoom, PhotographQuarterAtFactorOneIsTheCrop) {
  auto p = photo("astronaut.ppm");
  if (!p) FAIL() << "the photograph cannot be read";
  // An odd side gives the middle row and column to the upper and left halves. So the lower-right
  // quadrant starts at (rows + 1) / 2; for 3 rows that is row 2.
  const int top = (p->rows() + 1) / 2, left = (p->cols() + 1) / 2;
  EXPECT_TRUE(sameImage(zoomImage(*p, 4, -1, -1, -1, -1, 1),
                        cropImage(*p, top, left, p->rows() - top, p->cols() - left)));
}

// ---- Object_Crop -------------------------------------------------------------

namespace {
// A triangle with its right angle at (1, 1): vertices (row, col) (1,1), (1,4),
// (4,1), closed back to the start.
const std::vector<int32_t> kTriangle = {8, 1, 1, 1, 4, 4, 1, 1, 1};
// Values r * 10 + c + 1 make sure no pixel is 0. A kept pixel therefore never looks like the zero
// used outside.
Image objectGrid() { return pattern(6, 6, [](int r, int c) { return r * 10 + c + 1; }); }
}  // namespace

TEST(ObjectCrop, KeepsTheInsideAndFillsTheOutside) {
  // Format 1 crops to the outline's bounding box, rows and columns 1..4. Inside pixels (box r + c
  // <= 3) keep their values, and the rest take the fill 200. Box (0, 0) is image (1, 1), whose
  // value is 12.
  Image out = objectCrop(objectGrid(), kTriangle, 1, 200, 0, 0);
  ASSERT_EQ(out.rows(), 4);
  ASSERT_EQ(out.cols(), 4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(at(out, r, c), r + c <= 3 ? (r + 1) * 10 + (c + 1) + 1 : 200) << r << "," << c;
}

TEST(ObjectCrop, MaskAndEdgeLineFormats) {
  // Format 2 gives a one-band BYTE mask, 255 inside and 0 outside, whatever the source type.
  Image mask = objectCrop(objectGrid(), kTriangle, 2, 9, 9, 9);
  EXPECT_EQ(mask.dataType, BYTE);
  ASSERT_EQ(mask.nbands(), 1);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(at(mask, r, c), r + c <= 3 ? 255 : 0) << r << "," << c;

  // Format 3 gives three RGB bands with the outline drawn in the colour (0, 0, 255). Box (1, 1) is
  // image (2, 2), which holds 2 x 10 + 2 + 1 = 23 in all three bands.
  Image edged = objectCrop(objectGrid(), kTriangle, 3, 0, 0, 255);
  ASSERT_EQ(edged.nbands(), 3);
  EXPECT_EQ(edged.colorFormat, CF_RGB);
  const double edgeColour[3] = {0, 0, 255};
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(at(edged, 0, 2, b), edgeColour[b]);  // on the top edge
    EXPECT_EQ(at(edged, 2, 1, b), edgeColour[b]);  // on the slanted edge
    EXPECT_EQ(at(edged, 1, 1, b), 23);             // inside
    EXPECT_EQ(at(edged, 3, 3, b), 0);              // outside
  }
}

TEST(ObjectCrop, ClipsToTheImageAndRefusesBadOutlines) {
  // A rectangle running past the bottom-right corner.
  const std::vector<int32_t> past = {10, 4, 4, 4, 9, 9, 9, 9, 4, 4, 4};
  // The rectangle (4, 4) to (9, 9) is clipped to the 6 x 6 image, leaving rows and columns 4..5:
  // 45, 46, 55, 56.
  Image out = objectCrop(objectGrid(), past, 1, 0, 0, 0);
  EXPECT_EQ(out.rows(), 2);
  EXPECT_EQ(out.cols(), 2);
  EXPECT_EQ(values(out), (std::vector<double>{45, 46, 55, 56}));

  // The first value counts the numbers that follow. An outline is refused when it is empty, when
  // its count is odd, zero, negative or larger than what follows, when it lies wholly outside,
  // when its coordinates are extreme, or when it covers only one pixel.
  const std::vector<std::vector<int32_t>> bad = {
      {},
      {10, 1, 1, 1, 4, 4, 1, 1, 1},  // count runs past the end
      {7, 1, 1, 1, 4, 4, 1, 1, 1},   // odd count
      {0},
      {-4, 1, 1},
      {4, 100, 100, 101, 101},  // wholly outside
      {6, 1, 1, 1, 2147483647, -2147483647 - 1, 1},  // absurd vertices
      {4, 2, 3, 2, 3},                   // a press and release on one pixel
      {8, 2, 3, 2, 3, 2, 3, 2, 3},       // the same pixel four times
  };
  for (const auto& o : bad) EXPECT_THROW(objectCrop(objectGrid(), o, 1, 0, 0, 0), BadInput);
  // Output format 4 is refused.
  EXPECT_THROW(objectCrop(objectGrid(), kTriangle, 4, 0, 0, 0), BadInput);
}

// ---- Enlarge and Spatial_Quant -----------------------------------------------

TEST(Enlarge, ReplicatesPixels) {
  // A 2 x 2 enlarged to 4 rows by 6 columns repeats each pixel over 2 rows and 3 columns. A zero
  // row count is refused.
  Image out = enlargeImage(grid(2, 2, {1, 2, 3, 4}), 4, 6);
  EXPECT_EQ(values(out), (std::vector<double>{1, 1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 2,
                                              3, 3, 3, 4, 4, 4, 3, 3, 3, 4, 4, 4}));
  EXPECT_THROW(enlargeImage(grid(2, 2, {1, 2, 3, 4}), 0, 4), BadInput);
}

TEST(SpatialQuant, BlockAverageMedianAndDecimation) {
  // A FLOAT grid 1..16. For the top-left 2 x 2 block {1, 2, 5, 6}: method 1 (mean) gives 3.5,
  // method 2 (median) gives the lower middle value 2, and method 3 (decimation) takes the block's
  // first pixel, 1.
  const Image in = pattern(4, 4, [](int r, int c) { return r * 4 + c + 1; }, FLOAT);
  struct Case {
    int rows, cols, method;
    std::vector<double> expect;
  } cases[] = {
      {2, 2, 1, {3.5, 5.5, 11.5, 13.5}},
      {2, 2, 2, {2, 4, 10, 12}},  // lower middle value of four
      {2, 2, 3, {1, 3, 9, 11}},
      {1, 1, 1, {8.5}},
      {4, 4, 1, values(in)},
      {1, 4, 3, {1, 2, 3, 4}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(values(spatialQuant(in, c.rows, c.cols, c.method)), c.expect)
        << c.rows << "x" << c.cols << " method " << c.method;
  // Uneven blocks: columns [0, 2) and [2, 5).
  const Image row = grid(1, 5, {1, 2, 3, 4, 5}, FLOAT);
  // Five columns into two blocks: the boundaries c x 5 / 2 are 0, 2 and 5. The block {3, 4, 5}
  // averages to 4, has median 4 and starts with 3.
  EXPECT_EQ(values(spatialQuant(row, 1, 2, 1)), (std::vector<double>{1.5, 4}));
  EXPECT_EQ(values(spatialQuant(row, 1, 2, 2)), (std::vector<double>{1, 4}));
  EXPECT_EQ(values(spatialQuant(row, 1, 2, 3)), (std::vector<double>{1, 3}));
  // Asking for more rows than the image has, a zero size, or method 4 is refused.
  EXPECT_THROW(spatialQuant(in, 5, 4, 1), BadInput);
  EXPECT_THROW(spatialQuant(in, 0, 4, 1), BadInput);
  EXPECT_THROW(spatialQuant(in, 2, 2, 4), BadInput);
}

// Means of whole-number blocks round half to even, worked out block by block
// in exact integers: even and uneven blocks, halves of either parity, more
// than sixteen blocks a row, blocks two columns wide and 1 to 256 rows high
// (the 16-bit sums of 8-bit data hold 128 rows of pairs, not 256), odd sizes,
// one-pixel results, images taller than several parallel pieces, saturated
// 8-bit data and signed 16-bit data.
TEST(SpatialQuant, BlockMeansRoundHalfToEven) {
  struct Size2 {
    int rows, cols;
  };
  struct Case {
    int32_t type;
    int rows, cols;
    double lo, hi;  // uniform noise in [lo, hi), or the constant lo when hi == lo
    std::vector<Size2> sizes;
  } cases[] = {
      {BYTE, 45, 77, 0, 256, {{22, 38}, {9, 20}, {45, 77}, {1, 1}, {4, 33}}},
      {BYTE, 64, 76, 0, 256, {{32, 38}, {64, 38}, {16, 38}, {4, 38}, {1, 38}, {33, 38}, {21, 38}}},
      {BYTE, 63, 20, 0, 4, {{31, 10}, {32, 10}, {63, 10}, {7, 10}}},  // small values: many halves
      {BYTE, 1, 2, 0, 256, {{1, 1}}},
      {BYTE, 2, 2, 0, 256, {{1, 1}, {2, 1}}},
      {BYTE, 1, 1, 0, 256, {{1, 1}}},
      {BYTE, 600, 38, 0, 256, {{300, 19}, {150, 19}, {299, 19}}},
      {BYTE, 512, 34, 0, 256, {{2, 17}, {4, 17}, {1, 17}}},
      {BYTE, 256, 34, 255, 255, {{1, 17}, {2, 17}, {128, 17}}},
      {SHORT, 45, 76, -32768, 32768, {{22, 38}, {45, 38}, {1, 1}, {3, 5}}},
      {SHORT, 130, 34, -3, 3, {{65, 17}, {1, 17}}},
  };
  // A fixed seed makes the noise, and so each failing block, the same on every run.
  cv::RNG rng(7);
  for (const Case& k : cases) {
    cv::Mat v(k.rows, k.cols, CV_64F, cv::Scalar(k.lo));
    if (k.hi > k.lo) rng.fill(v, cv::RNG::UNIFORM, k.lo, k.hi);
    cv::Mat m;
    // The conversion rounds and saturates. Noise in [0, 256) therefore fills the whole 8-bit
    // range, and the constant case 255 gives saturated blocks.
    v.convertTo(m, k.type == BYTE ? CV_8U : CV_16S);
    Image im;
    ASSERT_TRUE(Image::make(im, 1, k.rows, k.cols, k.type));
    im.bands = {m};
    for (const Size2& z : k.sizes) {
      SCOPED_TRACE(dataTypeName(k.type) + std::string(" ") + std::to_string(k.rows) + "x" +
                   std::to_string(k.cols) + " to " + std::to_string(z.rows) + "x" +
                   std::to_string(z.cols));
      const Image out = spatialQuant(im, z.rows, z.cols, 1);
      ASSERT_EQ(out.bands[0].size(), cv::Size(z.cols, z.rows));
      ASSERT_EQ(out.bands[0].type(), m.type());
      for (int r = 0; r < z.rows; ++r)
        for (int c = 0; c < z.cols; ++c) {
          // Block edges follow r x rows / outRows in integers. 45 rows into 22 gives blocks of two
          // or three rows.
          const int y0 = r * k.rows / z.rows, y1 = (r + 1) * k.rows / z.rows;
          const int x0 = c * k.cols / z.cols, x1 = (c + 1) * k.cols / z.cols;
          int64_t sum = 0;
          for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
              sum += k.type == BYTE ? m.at<uint8_t>(y, x) : m.at<int16_t>(y, x);
          const int64_t n = int64_t(y1 - y0) * (x1 - x0);
          // Half to even in whole numbers: q = floor(sum / n), and q + 1 past
          // the half or on it when q is odd.
          const int64_t q = (sum >= 0 ? sum : sum - n + 1) / n, twice = 2 * (sum - q * n);
          const int64_t want = q + (twice > n || (twice == n && (q & 1)));
          const int64_t got = k.type == BYTE ? out.bands[0].at<uint8_t>(r, c)
                                             : out.bands[0].at<int16_t>(r, c);
          ASSERT_EQ(got, want) << "at " << r << "," << c;
        }
    }
  }
}

TEST(SpatialQuant, PhotographHalvingByAverageIsTheAreaMean) {
  auto p = photo("camera.pgm");
  if (!p) FAIL() << "the photograph cannot be read";
  Image half = spatialQuant(*p, p->rows() / 2, p->cols() / 2, 1);
  cv::Mat area;
  cv::Mat src = p->bands[0](cv::Rect(0, 0, p->cols() / 2 * 2, p->rows() / 2 * 2));
  // The even part of the photograph is halved by OpenCV's area resize. The block means may differ
  // from it by at most one level of rounding.
  cv::resize(src, area, cv::Size(p->cols() / 2, p->rows() / 2), 0, 0, cv::INTER_AREA);
  EXPECT_LE(cv::norm(half.bands[0], area, cv::NORM_INF), 1);
}

// ---- Bilinear_Interp ---------------------------------------------------------

TEST(Bilinear, DoublingMatchesHandValues) {
  // Centre-aligned doubling: output column 1 samples 1.5 x 2 / 4 - 0.5 = 0.25, giving 0.25 x 100 =
  // 25. The last output column reaches the edge and repeats 100.
  Image out = bilinearResize(grid(2, 2, {0, 100, 100, 200}, FLOAT), 2, 2);
  EXPECT_EQ(values(out), (std::vector<double>{0, 25, 75, 100, 25, 50, 100, 125,
                                              75, 100, 150, 175, 100, 125, 175, 200}));
}

TEST(Bilinear, FollowsTheCentreAlignedFormula) {
  const int h = 7, w = 9;
  cv::RNG rng(7);
  // Random DOUBLE values, drawn in row order through the captured generator.
  const Image in = pattern(h, w, [&](int, int) { return rng.uniform(0.0, 200.0); }, DOUBLE);
  Image out = bilinearResize(in, 1.7, 0.6);
  const int W = static_cast<int>(std::round(w * 1.7)), H = static_cast<int>(std::round(h * 0.6));
  ASSERT_EQ(out.cols(), W);
  ASSERT_EQ(out.rows(), H);
  // Reads past the last row or column repeat the border pixel. The sample position itself is
  // clamped at 0 below.
  auto px = [&](int r, int c) { return at(in, std::clamp(r, 0, h - 1), std::clamp(c, 0, w - 1)); };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // A pixel centre x + 0.5, scaled by w / W and shifted back by half a pixel, gives the source
      // column.
      const double sx = std::max(0.0, (x + 0.5) * w / W - 0.5);
      const double sy = std::max(0.0, (y + 0.5) * h / H - 0.5);
      const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
      const double fx = sx - x0, fy = sy - y0;
      const double v = (1 - fy) * ((1 - fx) * px(y0, x0) + fx * px(y0, x0 + 1)) +
                       fy * ((1 - fx) * px(y0 + 1, x0) + fx * px(y0 + 1, x0 + 1));
      EXPECT_NEAR(at(out, y, x), v, 1e-3) << y << "," << x;
    }
  // A zero, negative, NaN or absurdly large factor is refused.
  const std::pair<double, double> bad[] = {{0, 1}, {1, -1}, {NAN, 1}, {1e9, 1}};
  for (auto [fw, fh] : bad) EXPECT_THROW(bilinearResize(in, fw, fh), BadInput);
}

TEST(Bilinear, PhotographMatchesOpenCVLinearResize) {
  auto p = photo("astronaut.ppm");
  if (!p) FAIL() << "the photograph cannot be read";
  // Each band is compared with OpenCV's linear resize at the rounded size, within one level.
  for (auto [fw, fh] : {std::pair{1.37, 0.61}, std::pair{2.0, 2.0}, std::pair{0.5, 0.25}}) {
    Image out = bilinearResize(*p, fw, fh);
    const cv::Size size(static_cast<int>(std::round(p->cols() * fw)),
                        static_cast<int>(std::round(p->rows() * fh)));
    for (int b = 0; b < p->nbands(); ++b) {
      cv::Mat ref;
      cv::resize(p->bands[b], ref, size, 0, 0, cv::INTER_LINEAR);
      ASSERT_EQ(out.bands[b].size(), ref.size());
      EXPECT_LE(cv::norm(out.bands[b], ref, cv::NORM_INF), 1) << fw << "x" << fh;
    }
  }
}

// ---- Local_Adaptive_Image ----------------------------------------------------

TEST(LocalAdaptive, RampsComeOutLinearAndOriginalsStay) {
  const int R = 5, C = 6;
  // A FLOAT ramp 10r + 4c. After doubling, pixel (y, x) should read 5y + 2x exactly.
  const Image in = pattern(R, C, [](int r, int c) { return 10.0 * r + 4.0 * c; }, FLOAT);
  Image out = localAdaptiveDouble(in);
  ASSERT_EQ(out.rows(), 2 * R);
  ASSERT_EQ(out.cols(), 2 * C);
  // The loops stop before the last row and column, which have no originals beyond them to
  // interpolate toward.
  for (int y = 0; y < 2 * R - 1; ++y)
    for (int x = 0; x < 2 * C - 1; ++x) EXPECT_EQ(at(out, y, x), 5.0 * y + 2.0 * x) << y << "," << x;
  // The last row and column repeat the ones before them.
  for (int x = 0; x < 2 * C; ++x) EXPECT_EQ(at(out, 2 * R - 1, x), at(out, 2 * R - 2, x));
  for (int y = 0; y < 2 * R; ++y) EXPECT_EQ(at(out, y, 2 * C - 1), at(out, y, 2 * C - 2));
}

TEST(LocalAdaptive, KeepsADiagonalEdgeSharp) {
  // 100 above the main diagonal, 0 on and below it.
  const Image in = pattern(6, 6, [](int r, int c) { return c > r ? 100 : 0; });
  Image out = localAdaptiveDouble(in);
  // Between (2,2), (2,3), (3,2), (3,3): the pair along the edge (both 0) wins,
  // where bilinear interpolation would give 25.
  EXPECT_EQ(at(out, 5, 5), 0);
  // Between (1,2), (1,3), (2,2), (2,3): three of 100 and the 0 on the diagonal.
  EXPECT_EQ(at(out, 3, 5), 100);
}

// The rule written out on whole arrays: every new pixel is the mean of the
// pair of its four neighbours that differ least (all four on a tie), with
// the border repeated and, past the last row or column, the originals alone.
TEST(LocalAdaptive, FollowsThePairRuleEverywhere) {
  const int R = 97, C = 41;
  cv::RNG rng(3);
  // Random INTEGER values 0..999 on a 97 x 41 grid. With these odd sides, no piece size divides
  // the image evenly.
  const Image in = pattern(R, C, [&](int, int) { return double(rng.uniform(0, 1000)); }, INTEGER);
  // Indexes past the last row or column repeat the border. No index here is ever negative.
  auto I = [&](int r, int c) { return at(in, std::min(r, R - 1), std::min(c, C - 1)); };
  // The pair with the smaller absolute difference gives its mean. An exact tie averages all four
  // values.
  auto pick = [](double p1, double q1, double p2, double q2) {
    const double e1 = std::abs(p1 - q1), e2 = std::abs(p2 - q2);
    return e1 < e2 ? (p1 + q1) / 2 : e2 < e1 ? (p2 + q2) / 2 : (p1 + q1 + p2 + q2) / 4;
  };
  std::vector<double> centre(static_cast<size_t>(R) * C);
  for (int i = 0; i < R; ++i)
    for (int j = 0; j < C; ++j)
      centre[i * C + j] = pick(I(i, j), I(i + 1, j + 1), I(i, j + 1), I(i + 1, j));
  Image out = localAdaptiveDouble(in);
  for (int i = 0; i < R; ++i)
    for (int j = 0; j < C; ++j) {
      const double l = I(i, j), r = I(i, j + 1), d = I(i + 1, j);
      // A pixel between horizontal neighbours weighs that pair against the centres above and below
      // it. In the first and last rows it is the plain mean of the pair.
      const double row = (i > 0 && i < R - 1)
                             ? pick(l, r, centre[(i - 1) * C + j], centre[i * C + j])
                             : (l + r) / 2;
      // A pixel between vertical neighbours does the same with the centres to its left and right.
      // It falls back to the plain mean in the first and last columns.
      const double col = (j > 0 && j < C - 1)
                             ? pick(l, d, centre[i * C + j - 1], centre[i * C + j])
                             : (l + d) / 2;
      ASSERT_EQ(at(out, 2 * i, 2 * j), l);
      // nearbyint in the default rounding mode rounds halves to even. This is how an average like
      // 12.5 is expected to land in INTEGER data.
      ASSERT_EQ(at(out, 2 * i, 2 * j + 1), std::nearbyint(row)) << i << "," << j;
      ASSERT_EQ(at(out, 2 * i + 1, 2 * j), std::nearbyint(col)) << i << "," << j;
      ASSERT_EQ(at(out, 2 * i + 1, 2 * j + 1), std::nearbyint(centre[i * C + j])) << i << "," << j;
    }
}

TEST(LocalAdaptive, PhotographKeepsEveryOriginalPixel) {
  auto p = photo("astronaut.ppm");
  if (!p) FAIL() << "the photograph cannot be read";
  Image out = localAdaptiveDouble(*p);
  // Decimating the doubled image back to its original size takes each block's first pixel, (2i,
  // 2j). That must be exactly the original photograph.
  EXPECT_TRUE(sameImage(spatialQuant(out, p->rows(), p->cols(), 3), *p));
}

// ---- Every data type ---------------------------------------------------------

TEST(GeometryTypes, EveryOperationKeepsTypeAndFormat) {
  // The outline's points lie inside the default 24 x 32 pattern.
  const std::vector<int32_t> outline = {8, 2, 2, 2, 20, 15, 2, 2, 2};
  const std::vector<std::pair<const char*, std::function<Image(const Image&)>>> ops = {
      {"crop", [](const Image& i) { return cropImage(i, 1, 2, 5, 6); }},
      {"paste", [](const Image& i) { return pasteImage(i, i, 0, 0, 4, 4, 3, 3, true); }},
      {"rotate90", [](const Image& i) { return rotateImage(i, 90); }},
      {"rotate30", [](const Image& i) { return rotateImage(i, 30); }},
      {"translate", [](const Image& i) { return translateImage(i, false, 0, 0, 24, 32, 3, 4, 7); }},
      {"zoom", [](const Image& i) { return zoomImage(i, 2, -1, -1, -1, -1, 1.5); }},
      {"objectcrop", [&](const Image& i) { return objectCrop(i, outline, 1, 9, 9, 9); }},
      {"enlarge", [](const Image& i) { return enlargeImage(i, 48, 50); }},
      {"quant-mean", [](const Image& i) { return spatialQuant(i, 7, 9, 1); }},
      {"quant-median", [](const Image& i) { return spatialQuant(i, 7, 9, 2); }},
      {"quant-decimate", [](const Image& i) { return spatialQuant(i, 7, 9, 3); }},
      {"bilinear", [](const Image& i) { return bilinearResize(i, 1.5, 0.75); }},
      {"adaptive", [](const Image& i) { return localAdaptiveDouble(i); }},
  };
  for (const TypeCase& t : allTypes()) {
    const Image in = typedPattern(t);
    for (const auto& [name, op] : ops) {
      Image out = op(in);
      EXPECT_EQ(out.dataType, t.dataType) << name << " " << t.name;
      EXPECT_EQ(out.dataFormat, t.dataFormat) << name << " " << t.name;
      ASSERT_FALSE(out.empty()) << name << " " << t.name;
      EXPECT_EQ(out.bands[0].type(), in.bands[0].type()) << name << " " << t.name;
      // The pattern stays within its range (resampling never overshoots).
      double lo, hi;
      // Both parts of COMPLEX data are checked. Inputs span 10..190, and each operation's fills (7
      // and 9) fall within 0..200.
      cv::minMaxLoc(out.bands[0].reshape(1), &lo, &hi);
      EXPECT_GE(lo, 0) << name << " " << t.name;
      EXPECT_LE(hi, 200) << name << " " << t.name;
    }
  }
}

TEST(GeometryTypes, ComplexBandsMoveBothParts) {
  const Image in = typedPattern({FLOAT, COMPLEX, "COMPLEX"}, 4, 6);
  // A half turn is a flip about both axes, applied to real and imaginary parts alike.
  Image out = rotateImage(in, 180);
  cv::Mat expect;
  cv::flip(in.bands[0], expect, -1);
  EXPECT_EQ(cv::norm(out.bands[0], expect, cv::NORM_INF), 0);
}

// ---- Server methods ----------------------------------------------------------

class GeometryServer : public ::testing::Test {
 protected:
  ImagingServer server;
  // put stores a clone of the image and returns its handle; get looks a handle up in the shared
  // store.
  int32_t put(const Image& im) { return Store::instance().addImage(im.clone()); }
  ImagePtr get(int32_t h) { return Store::instance().image(h); }
};

TEST_F(GeometryServer, MethodsStoreResultsAndLeaveInputsAlone) {
  // allTypes()[0] is the BYTE REAL case.
  const Image original = typedPattern(allTypes()[0]);
  const int32_t h = put(original);
  const std::vector<int32_t> outline = {8, 2, 2, 2, 20, 15, 2, 2, 2};
  const std::vector<std::pair<const char*, std::function<int32_t(int32_t)>>> calls = {
      {"Crop", [&](int32_t i) { return server.Crop(i, 1, 2, 5, 6); }},
      {"Copy_Paste", [&](int32_t i) { return server.Copy_Paste(i, i, 0, 0, 3, 3, 1, 1, 0); }},
      {"Rotate", [&](int32_t i) { return server.Rotate(i, 30.0f); }},
      {"Translate", [&](int32_t i) { return server.Translate(i, 1, 0, 0, 24, 32, 5, 5, 0.0f); }},
      {"Zoom", [&](int32_t i) { return server.Zoom(i, 6, 0, 0, 8, 8, 2.0f); }},
      {"Object_Crop", [&](int32_t i) { return server.Object_Crop(i, outline, 1, 0, 0, 0); }},
      {"Enlarge", [&](int32_t i) { return server.Enlarge(i, 48, 64); }},
      {"Spatial_Quant", [&](int32_t i) { return server.Spatial_Quant(i, 12, 16, 2); }},
      {"Bilinear_Interp", [&](int32_t i) { return server.Bilinear_Interp(i, 1.5f); }},
      {"Bilinear_Interp1", [&](int32_t i) { return server.Bilinear_Interp1(i, 2.0f, 0.5f); }},
      {"Local_Adaptive_Image", [&](int32_t i) { return server.Local_Adaptive_Image(i); }},
  };
  for (const auto& [name, call] : calls) {
    // Each call must return a nonzero handle that differs from its input. The stored input must
    // compare equal to the original afterwards.
    const int32_t r = call(h);
    ASSERT_NE(r, 0) << name;
    EXPECT_NE(r, h) << name;
    EXPECT_TRUE(get(r) && !get(r)->empty()) << name;
    EXPECT_TRUE(sameImage(*get(h), original)) << name;
    // The result is removed before the next call. The handles 0, -1 and 987654321 must each answer
    // 0.
    Store::instance().removeImage(r);
    for (int32_t bad : {0, -1, 987654321}) EXPECT_EQ(call(bad), 0) << name << " " << bad;
  }
  Store::instance().removeImage(h);
}

TEST_F(GeometryServer, BadParametersAnswerZero) {
  // A 4 x 4 grid. Each call below puts exactly one argument out of its range.
  const int32_t h = put(placeGrid(4, 4));
  const std::vector<int32_t> shortOutline = {12, 1, 1, 1, 3};
  // Out-of-range arguments: 5 rows from a 4-row image, a height of -1, a NaN angle, a 5-row mount,
  // quadrant 7, and a count of 12 with only four values after it. Then -2 rows, an 8 x 8 result
  // from a 4 x 4 image, and zero or negative factors.
  EXPECT_EQ(server.Crop(h, 0, 0, 5, 4), 0);
  EXPECT_EQ(server.Copy_Paste(h, h, 0, 0, -1, 2, 0, 0, 0), 0);
  EXPECT_EQ(server.Rotate(h, NAN), 0);
  EXPECT_EQ(server.Translate(h, 0, 0, 0, 5, 4, 1, 1, 0), 0);
  EXPECT_EQ(server.Zoom(h, 7, 0, 0, 1, 1, 2), 0);
  EXPECT_EQ(server.Object_Crop(h, shortOutline, 1, 0, 0, 0), 0);
  EXPECT_EQ(server.Enlarge(h, -2, 4), 0);
  EXPECT_EQ(server.Spatial_Quant(h, 8, 8, 1), 0);
  EXPECT_EQ(server.Bilinear_Interp(h, 0), 0);
  EXPECT_EQ(server.Bilinear_Interp1(h, 1, -1), 0);
  Store::instance().removeImage(h);
}

TEST_F(GeometryServer, CopyPasteTakesTheDestinationFirst) {
  const int32_t dest = put(grid(2, 3, {0, 0, 0, 0, 0, 0}));
  const int32_t src = put(grid(1, 1, {5}));
  // The first handle is the destination. The 1 x 1 source lands at row 1, column 2, the last pixel
  // of the 2 x 3 result.
  const int32_t r = server.Copy_Paste(dest, src, 0, 0, 1, 1, 1, 2, 0);
  ASSERT_NE(r, 0);
  EXPECT_EQ(values(*get(r)), (std::vector<double>{0, 0, 0, 0, 0, 5}));
  // All three handles are removed so the shared store keeps nothing from this case.
  for (int32_t x : {dest, src, r}) Store::instance().removeImage(x);
}
