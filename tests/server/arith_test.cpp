// Arithmetic, logic, grey-level scaling, comparison and conversion.
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Store.h"
#include "server/ops/arith/arith.h"
#include "server/ops/histogram/histogram.h"
#include "tests/server/arith_fixtures.h"

using namespace qelt;
using qelt::testing::makeImage;
using qelt::testing::px;
using qelt::testing::values;

namespace {

// One row of the result-type table. It holds an operation, two operand data types, and the type
// the result must have so that no value the operation can produce overflows.
struct TypeCase {
  ArithOp op;
  // a and b are data-type codes such as BYTE and SHORT, not pixel values; expected is the code
  // arithResultType must return for them.
  int32_t a, b, expected;
};

TEST(ArithTypes, ResultTypeHoldsEveryResult) {
  const TypeCase cases[] = {
      {ArithOp::Add, BYTE, BYTE, SHORT},          // 0..510
      {ArithOp::Subtract, BYTE, BYTE, SHORT},     // -255..255
      {ArithOp::Multiply, BYTE, BYTE, INTEGER},   // 0..65025
      {ArithOp::Divide, BYTE, BYTE, FLOAT},
      {ArithOp::Add, SHORT, BYTE, INTEGER},       // up to 33022
      {ArithOp::Subtract, BYTE, SHORT, INTEGER},  // down to -32767, up to 33023
      {ArithOp::Multiply, SHORT, SHORT, INTEGER}, // |product| <= 2^30
      {ArithOp::Add, INTEGER, BYTE, DOUBLE},      // beyond INTEGER
      {ArithOp::Multiply, INTEGER, INTEGER, DOUBLE},
      {ArithOp::Add, FLOAT, BYTE, FLOAT},
      {ArithOp::Add, FLOAT, SHORT, FLOAT},
      {ArithOp::Add, FLOAT, FLOAT, FLOAT},
      {ArithOp::Add, FLOAT, INTEGER, DOUBLE},     // FLOAT cannot hold every INTEGER
      {ArithOp::Divide, INTEGER, BYTE, DOUBLE},
      {ArithOp::Multiply, DOUBLE, BYTE, DOUBLE},
  };
  for (const TypeCase& c : cases) {
    EXPECT_EQ(arithResultType(c.op, c.a, c.b), c.expected)
        << "op " << int(c.op) << " types " << c.a << ", " << c.b;
    // Checking the swapped pair too means the result type must depend only on which two types
    // meet, not their order, even for Subtract and Divide.
    EXPECT_EQ(arithResultType(c.op, c.b, c.a), c.expected) << "commuted";
  }
}

// Extremes of the operand types survive without wrapping or clipping.
TEST(ArithImages, IntegerExtremesDoNotWrap) {
  // Chosen so that 200 + 100 = 300 and 255 + 255 = 510 pass 255, and 10 - 200 = -190 goes below
  // zero; a BYTE result would wrap all three.
  Image b1 = makeImage(BYTE, 1, 3, {{200, 10, 255}});
  Image b2 = makeImage(BYTE, 1, 3, {{100, 200, 255}});
  Image sum = arithImages(b1, b2, ArithOp::Add);
  EXPECT_EQ(sum.dataType, SHORT);
  EXPECT_EQ(values(sum), (std::vector<double>{300, 210, 510}));
  EXPECT_EQ(values(arithImages(b1, b2, ArithOp::Subtract)), (std::vector<double>{100, -190, 0}));
  // 255 x 255 = 65025 is above SHORT's 32767, so the product needs INTEGER.
  Image prod = arithImages(b1, b2, ArithOp::Multiply);
  EXPECT_EQ(prod.dataType, INTEGER);
  EXPECT_EQ(values(prod), (std::vector<double>{20000, 2000, 65025}));

  // -32768 - 255 = -33023 falls outside SHORT while 32767 - 255 = 32512 stays inside; the first
  // alone forces INTEGER.
  Image s = makeImage(SHORT, 1, 2, {{-32768, 32767}});
  Image b = makeImage(BYTE, 1, 2, {{255, 255}});
  Image d = arithImages(s, b, ArithOp::Subtract);
  EXPECT_EQ(d.dataType, INTEGER);
  EXPECT_EQ(values(d), (std::vector<double>{-33023, 32512}));

  // 2147483647 doubled is 4294967294, past any 32-bit type; DOUBLE holds it exactly because it is
  // far below 2^53.
  Image i = makeImage(INTEGER, 1, 1, {{2147483647}});
  Image big = arithImages(i, i, ArithOp::Add);
  EXPECT_EQ(big.dataType, DOUBLE);
  EXPECT_EQ(px(big, 0, 0), 4294967294.0);
}

TEST(ArithImages, MixedTypesByHand) {
  Image a = makeImage(BYTE, 2, 2, {{10, 200, 0, 255}});
  Image b = makeImage(FLOAT, 2, 2, {{0.5, 4, -1, 0}});
  Image sum = arithImages(a, b, ArithOp::Add);
  EXPECT_EQ(sum.dataType, FLOAT);
  EXPECT_EQ(values(sum), (std::vector<double>{10.5, 204, -1, 255}));
  EXPECT_EQ(values(arithImages(a, b, ArithOp::Subtract)), (std::vector<double>{9.5, 196, 1, 255}));
  // The third pixel, 0 x -1, gives negative zero, which compares equal to the 0 expected here.
  EXPECT_EQ(values(arithImages(a, b, ArithOp::Multiply)), (std::vector<double>{5, 800, 0, 0}));
  // 255 / 0 is the zero divisor: the value given for it is written there.
  Image q = arithImages(a, b, ArithOp::Divide, 7);
  EXPECT_EQ(q.dataType, FLOAT);
  EXPECT_EQ(values(q), (std::vector<double>{20, 50, 0, 7}));
  // Integer division keeps the fraction.
  Image q2 = arithImages(makeImage(BYTE, 1, 2, {{7, 1}}), makeImage(BYTE, 1, 2, {{2, 0}}),
                         ArithOp::Divide, 1);
  EXPECT_EQ(values(q2), (std::vector<double>{3.5, 1}));
}

TEST(ArithImages, ComplexArithmeticByHand) {
  // (1 + 2i) and (3 - i); the second pixel's divisor is 0.
  Image a = makeImage(FLOAT, 1, 2, {{1, 2, 4, 0}}, COMPLEX);
  Image b = makeImage(FLOAT, 1, 2, {{3, -1, 0, 0}}, COMPLEX);
  // Returns pixel (0, c) of band 0 as (real, imaginary); the last px argument selects the part.
  auto pair = [](const Image& im, int c) {
    return std::pair(px(im, 0, c, 0, 0), px(im, 0, c, 0, 1));
  };
  Image p = arithImages(a, b, ArithOp::Multiply);
  EXPECT_EQ(p.dataFormat, COMPLEX);
  // (1+2i)(3-i) = 3 - i + 6i - 2i^2 = 5 + 5i.
  EXPECT_EQ(pair(p, 0), std::pair(5.0, 5.0));
  Image q = arithImages(a, b, ArithOp::Divide, 9);
  EXPECT_NEAR(pair(q, 0).first, 0.1, 1e-6);  // (1+2i)/(3-i) = (1 + 7i)/10
  EXPECT_NEAR(pair(q, 0).second, 0.7, 1e-6);
  // With a zero complex divisor, the real part takes the given 9 and the imaginary part is 0.
  EXPECT_EQ(pair(q, 1), std::pair(9.0, 0.0));
  // A REAL operand counts as having no imaginary part.
  Image r = makeImage(BYTE, 1, 2, {{2, 3}});
  // (1+2i) + 2 = 3+2i and (4+0i) + 3 = 7+0i; the REAL BYTE operand still gives a COMPLEX result.
  Image s = arithImages(a, r, ArithOp::Add);
  EXPECT_EQ(s.dataFormat, COMPLEX);
  EXPECT_EQ(pair(s, 0), std::pair(3.0, 2.0));
  EXPECT_EQ(pair(s, 1), std::pair(7.0, 0.0));
}

TEST(ArithImages, OneBandOperandAppliesToEveryBand) {
  Image rgb = makeImage(BYTE, 1, 2, {{1, 2}, {3, 4}, {5, 6}});
  Image mask = makeImage(BYTE, 1, 2, {{0, 1}});
  // The one-band mask multiplies each of the three bands, so column 0 of every band becomes 0 and
  // column 1 keeps its value.
  Image m = arithImages(rgb, mask, ArithOp::Multiply);
  ASSERT_EQ(m.nbands(), 3);
  EXPECT_EQ(values(m, 0), (std::vector<double>{0, 2}));
  EXPECT_EQ(values(m, 2), (std::vector<double>{0, 6}));
  EXPECT_EQ(m.colorFormat, CF_RGB);
}

TEST(ArithImages, RefusesWhatCannotBeCombined) {
  Image a = makeImage(BYTE, 2, 2, {{1, 2, 3, 4}});
  // Sizes 2x2 and 2x3 differ. The next case has 2 and 3 bands, where neither operand has the
  // single band that could be spread over the other.
  EXPECT_THROW(arithImages(a, makeImage(BYTE, 2, 3, {{1, 2, 3, 4, 5, 6}}), ArithOp::Add),
               BadInput);
  EXPECT_THROW(arithImages(makeImage(BYTE, 1, 1, {{1}, {2}}),
                           makeImage(BYTE, 1, 1, {{1}, {2}, {3}}), ArithOp::Add),
               BadInput);
  // Through the server, the same refusals return handle 0 instead of throwing: mismatched sizes,
  // handle 0 as the divisor image, and handle -1.
  ImagingServer s;
  int32_t h = putImage(a.clone());
  int32_t other = putImage(makeImage(BYTE, 3, 3, {{1, 2, 3, 4, 5, 6, 7, 8, 9}}));
  EXPECT_EQ(s.Add_Image(h, other), 0);
  EXPECT_EQ(s.Divide_Image(h, 0, 1), 0);
  EXPECT_EQ(s.Subtract_Image(-1, h), 0);
  s.Delete_Image(h);
  s.Delete_Image(other);
}

TEST(ArithImages, ImageMinusItselfIsZero) {
  ImagingServer s;
  // Every value below fits every type, including BYTE, so each type starts from the same pixels.
  for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE}) {
    int32_t h = putImage(makeImage(type, 2, 3, {{0, 1, 7, 100, 200, 255}, {5, 4, 3, 2, 1, 0}}));
    // The same stored image serves as both operands.
    int32_t d = s.Subtract_Image(h, h);
    ASSERT_NE(d, 0);
    ImagePtr im = getImage(d);
    for (int b = 0; b < 2; ++b) EXPECT_EQ(cv::countNonZero(im->bands[b]), 0) << type;
    s.Delete_Image(h);
    s.Delete_Image(d);
  }
}

TEST(ArithImages, PhotographMinusItselfIsZero) {
  QELT_PHOTO_OR_SKIP(photo, "astronaut.ppm");
  Image d = arithImages(photo, photo, ArithOp::Subtract);
  for (const cv::Mat& b : d.bands) EXPECT_EQ(cv::countNonZero(b), 0);
  // And sums do not wrap: (p + p) / 2 is p again.
  Image twice = arithImages(photo, photo, ArithOp::Add);
  for (int b = 0; b < photo.nbands(); ++b) {
    cv::Mat half;
    twice.bands[b].convertTo(half, CV_8U, 0.5);
    EXPECT_EQ(cv::norm(half, photo.bands[b], cv::NORM_INF), 0);
  }
}

// ---- Logic -------------------------------------------------------------------

TEST(LogicImages, BitwiseByHand) {
  Image a = makeImage(BYTE, 1, 2, {{0b11001100, 0}});
  Image b = makeImage(BYTE, 1, 2, {{0b10101010, 255}});
  // 0b11001100 & 0b10101010 keeps only the bits set in both; in the second pixel, 0 against 255
  // shows And giving 0 and Or and Xor giving 255.
  EXPECT_EQ(values(logicImages(a, b, LogicOp::And)), (std::vector<double>{0b10001000, 0}));
  EXPECT_EQ(values(logicImages(a, b, LogicOp::Or)), (std::vector<double>{0b11101110, 255}));
  EXPECT_EQ(values(logicImages(a, b, LogicOp::Xor)), (std::vector<double>{0b01100110, 255}));
  // notImage flips all 8 bits of a BYTE: 0b11001100 becomes 0b00110011, and 0 becomes 255.
  EXPECT_EQ(values(notImage(a)), (std::vector<double>{0b00110011, 255}));
  Image x = logicImages(a, a, LogicOp::Xor);
  EXPECT_EQ(cv::countNonZero(x.bands[0]), 0);
}

TEST(LogicImages, MixedIntegerTypesWidenByValue) {
  Image b = makeImage(BYTE, 1, 2, {{200, 15}});
  // -1 in SHORT has every bit set, so 200 & -1 = 200. 256 + 7 shares only its low 3 bits with 15,
  // so 15 & 263 = 7.
  Image s = makeImage(SHORT, 1, 2, {{-1, 256 + 7}});
  Image r = logicImages(b, s, LogicOp::And);
  // A BYTE 200 is widened by value to SHORT 200, not read as a signed byte.
  EXPECT_EQ(r.dataType, SHORT);
  EXPECT_EQ(values(r), (std::vector<double>{200, 7}));
  // In 16 bits, NOT -1 is 0 and NOT 263 is -264.
  EXPECT_EQ(values(notImage(s)), (std::vector<double>{0, -264}));
}

TEST(LogicImages, RefusesFloatingData) {
  Image f = makeImage(FLOAT, 1, 1, {{1}});
  Image b = makeImage(BYTE, 1, 1, {{1}});
  // A FLOAT operand is refused even when the other operand is BYTE.
  EXPECT_THROW(logicImages(f, b, LogicOp::Or), BadInput);
  EXPECT_THROW(notImage(f), BadInput);
}

// ---- Grey-level scaling -----------------------------------------------------

TEST(GrayMultiply, ClipsToBytesOrKeepsTheType) {
  Image b = makeImage(BYTE, 1, 4, {{100, 200, 7, 0}});
  // grayMultiplyClip always gives BYTE: 100 x 2 = 200, 200 x 2 = 400 clips to 255, and 7 x 2 = 14.
  Image c = grayMultiplyClip(b, 2.0);
  EXPECT_EQ(c.dataType, BYTE);
  EXPECT_EQ(values(c), (std::vector<double>{200, 255, 14, 0}));
  // 7 x 0.3 = 2.1 rounds to 2; a negative factor clips every pixel to 0.
  EXPECT_EQ(values(grayMultiplyClip(b, 0.3)), (std::vector<double>{30, 60, 2, 0}));
  EXPECT_EQ(values(grayMultiplyClip(b, -1.0)), (std::vector<double>{0, 0, 0, 0}));
  // A FLOAT image clipped to BYTE.
  Image f = makeImage(FLOAT, 1, 3, {{-3, 1.2, 300}});
  // FLOAT input clips the same way: -3 becomes 0, 1.2 becomes 1, and 300 becomes 255.
  EXPECT_EQ(values(grayMultiplyClip(f, 1.0)), (std::vector<double>{0, 1, 255}));

  Image k = grayMultiplyKeep(f, 2.0);
  EXPECT_EQ(k.dataType, FLOAT);
  EXPECT_NEAR(px(k, 0, 1), 2.4, 1e-6);
  EXPECT_EQ(px(k, 0, 2), 600);
  Image s = makeImage(SHORT, 1, 2, {{20000, -5}});
  // The result stays SHORT: 20000 x 2 = 40000 saturates at 32767, while -10 fits.
  EXPECT_EQ(values(grayMultiplyKeep(s, 2.0)), (std::vector<double>{32767, -10}));
  EXPECT_EQ(grayMultiplyKeep(b, 2.0).dataType, BYTE);
}

TEST(GrayMultiply, TheFactorIsTheDecimalTypedAndTheProductIsExact) {
  // The factor arrives in single precision (1.3f = 1.2999999523...); the
  // products are those of the decimal typed, rounded half to even:
  // 95 x 1.3 = 123.5 -> 124, 175 x 1.3 = 227.5 -> 228, 5 x 1.3 = 6.5 -> 6,
  // 10 x 1.15 = 11.5 -> 12, 30 x 1.15 = 34.5 -> 34, 15 x 0.1 = 1.5 -> 2.
  struct Case {
    // keep is grayMultiplyKeep's output in the input type. clip is the BYTE output of both
    // grayMultiplyClip and hist::grayMultiply with clipping on. wide is hist::grayMultiply's FLOAT
    // output without clipping.
    int32_t type;
    float factor;
    std::vector<double> in, keep, clip, wide;
  };
  // Checks beyond the comment above: 200 x 1.3 = 260 saturates at 255 even when kept as BYTE;
  // SHORT -123.5 rounds to -124 but clips to 0; 31 x 1.3 = 40.3 rounds to 40; a FLOAT keep stays
  // unrounded at 123.5.
  const Case cases[] = {
      {BYTE, 1.3f, {95, 175, 5, 10, 200}, {124, 228, 6, 13, 255}, {124, 228, 6, 13, 255},
       {123.5, 227.5, 6.5, 13, 260}},
      {BYTE, 1.15f, {10, 30}, {12, 34}, {12, 34}, {11.5, 34.5}},
      {BYTE, 0.1f, {5, 15, 25}, {0, 2, 2}, {0, 2, 2}, {0.5, 1.5, 2.5}},
      {SHORT, 1.3f, {-95, 20000, 31}, {-124, 26000, 40}, {0, 255, 40}, {-123.5, 26000, 40.3}},
      {SHORT, 1.3f, {30000}, {32767}, {255}, {39000}},
      {INTEGER, 1.3f, {95, 1000001, -175}, {124, 1300001, -228}, {124, 255, 0},
       {123.5, 1300001.3, -227.5}},
      {FLOAT, 1.3f, {95, 0.5}, {123.5, 0.65}, {124, 1}, {123.5, 0.65}},
      {BYTE, 1.3f, {95}, {124}, {124}, {123.5}},  // one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << dataTypeName(c.type) << " x " << c.factor);
    const Image im = makeImage(c.type, 1, int(c.in.size()), {c.in});
    const Image keep = grayMultiplyKeep(im, c.factor), clip = grayMultiplyClip(im, c.factor);
    const Image byteClip = hist::grayMultiply(im, c.factor, true);
    const Image wide = hist::grayMultiply(im, c.factor, false);
    EXPECT_EQ(keep.dataType, c.type);
    EXPECT_EQ(clip.dataType, BYTE);
    EXPECT_EQ(byteClip.dataType, BYTE);
    EXPECT_EQ(wide.dataType, FLOAT);
    for (size_t i = 0; i < c.in.size(); ++i) {
      SCOPED_TRACE(c.in[i]);
      // keep and wide use float comparison because FLOAT results such as 0.65 and 40.3 are not
      // exact in single precision.
      EXPECT_FLOAT_EQ(values(keep)[i], c.keep[i]);
      EXPECT_EQ(values(clip)[i], c.clip[i]);
      EXPECT_EQ(values(byteClip)[i], c.clip[i]);
      EXPECT_FLOAT_EQ(values(wide)[i], c.wide[i]);
    }
  }
  // A tall image is cut into strips; every strip takes the same products.
  const Image tall = makeImage(SHORT, 700, 301, {std::vector<double>(700 * 301, 175)});
  const std::vector<double> all = values(grayMultiplyKeep(tall, 1.3f));
  EXPECT_EQ(std::count(all.begin(), all.end(), 228.0), 700 * 301);
}

// ---- Comparison --------------------------------------------------------------

TEST(Compare, RmsAndPeakSnrByHand) {
  Image a = makeImage(BYTE, 2, 2, {{10, 20, 30, 40}, {1, 1, 1, 1}});
  Image b = makeImage(BYTE, 2, 2, {{10, 22, 27, 40}, {1, 1, 1, 1}});
  // Band 1: differences 0, 2, -3, 0: MSE 13/4. Band 2: identical.
  std::vector<double> rms = rmsError(a, b);
  ASSERT_EQ(rms.size(), 2u);
  EXPECT_NEAR(rms[0], std::sqrt(13.0 / 4.0), 1e-12);
  EXPECT_EQ(rms[1], 0.0);
  std::vector<double> snr = peakSnr(a, b);
  // MSE 3.25 gives 10 log10(65025 / 3.25), about 43.01 dB.
  EXPECT_NEAR(snr[0], 10.0 * std::log10(255.0 * 255.0 / 3.25), 1e-9);
  // Identical bands report -1 in place of an infinite ratio.
  EXPECT_EQ(snr[1], -1.0);  // no error: infinite ratio
}

TEST(Compare, IdenticalImagesThroughTheServer) {
  ImagingServer s;
  int32_t h = putImage(makeImage(FLOAT, 2, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}, {0, 0, 0, 0}}));
  // Each result is a Variant holding one value per band.
  Variant rms = s.Rms_Error(h, h);
  Variant snr = s.Snr(h, h);
  ASSERT_EQ(rms.size(), 3u);
  ASSERT_EQ(snr.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rms.at(i), 0.0);
    EXPECT_LT(snr.at(i), 0.0);
  }
  int32_t small = putImage(makeImage(FLOAT, 1, 1, {{1}, {2}, {3}}));
  // A size mismatch, or handle 0, gives an empty Variant rather than an exception.
  EXPECT_TRUE(s.Rms_Error(h, small).isEmpty());
  EXPECT_TRUE(s.Snr(h, 0).isEmpty());
  s.Delete_Image(h);
  s.Delete_Image(small);
}

// Root-mean-square error of camera.pgm against itself shifted one column to
// the right (wrapping round, as numpy.roll(a, 1, axis=1) does), by a plain
// sum of squares.
TEST(Compare, RmsOfPhotographAgainstAKnownShift) {
  QELT_PHOTO_OR_SKIP(cam, "camera.pgm");
  const cv::Mat& a = cam.bands[0];
  // The loop writes into shifted while it reads a, so shifted's band must not share a's pixels.
  Image shifted = cam.clone();
  for (int r = 0; r < a.rows; ++r)
    for (int c = 0; c < a.cols; ++c)
      shifted.bands[0].at<uint8_t>(r, (c + 1) % a.cols) = a.at<uint8_t>(r, c);
  double sum = 0;
  for (int r = 0; r < a.rows; ++r)
    for (int c = 0; c < a.cols; ++c) {
      double d = double(a.at<uint8_t>(r, c)) - shifted.bands[0].at<uint8_t>(r, c);
      sum += d * d;
    }
  const double expected = std::sqrt(sum / (double(a.rows) * a.cols));
  // The same figure worked out outside this program, as
  // sqrt(mean((a - roll(a, 1, axis=1))**2)) over the file's bytes.
  EXPECT_NEAR(expected, 15.861947287932107, 1e-9);
  EXPECT_NEAR(rmsError(cam, shifted)[0], expected, 1e-9);
  // 20 log10(255 / RMS) equals 10 log10(255^2 / MSE), the form checked by hand above.
  EXPECT_NEAR(peakSnr(cam, shifted)[0], 20.0 * std::log10(255.0 / expected), 1e-9);
}

// ---- Conversions -------------------------------------------------------------

TEST(GrayBinary, ByteTableAndRoundTrip) {
  Image b = makeImage(BYTE, 1, 7, {{0, 1, 2, 3, 4, 7, 255}});
  // Mode 1 encodes each value as v XOR (v >> 1): 2 becomes 3, 3 becomes 2, 4 becomes 6, 7 becomes
  // 4, and 255 becomes 128.
  EXPECT_EQ(values(grayBinary(b, 1)), (std::vector<double>{0, 1, 3, 2, 6, 4, 128}));
  std::vector<double> all(256);
  for (int i = 0; i < 256; ++i) all[i] = i;
  // A 16 x 16 image holds each value 0..255 once, in row order.
  Image every = makeImage(BYTE, 16, 16, {all});
  Image g = grayBinary(every, 1);
  // Neighbouring codes differ in exactly one bit.
  std::vector<double> gv = values(g);
  for (int i = 1; i < 256; ++i)
    EXPECT_EQ(__builtin_popcount(unsigned(gv[i]) ^ unsigned(gv[i - 1])), 1) << i;
  // Mode 0 decodes, and decoding every code gives back 0..255.
  EXPECT_EQ(values(grayBinary(g, 0)), all);
}

TEST(GrayBinary, WiderTypesUseTheirOwnBitPattern) {
  Image s = makeImage(SHORT, 1, 2, {{-1, 300}});  // 0xFFFF, 0x012C
  Image g = grayBinary(s, 1);
  // The shift is logical within 16 bits: 0xFFFF ^ 0x7FFF = 0x8000, read as SHORT -32768, and 300 ^
  // 150 uses the low bits only.
  EXPECT_EQ(values(g), (std::vector<double>{-32768, 300 ^ 150}));
  EXPECT_EQ(values(grayBinary(g, 0)), (std::vector<double>{-1, 300}));
  Image i = makeImage(INTEGER, 1, 1, {{-2}});
  EXPECT_EQ(values(grayBinary(grayBinary(i, 1), 0)), (std::vector<double>{-2}));
  EXPECT_THROW(grayBinary(makeImage(FLOAT, 1, 1, {{1}}), 1), BadInput);
  // FLOAT data is refused, and so is any mode other than 0 or 1.
  EXPECT_THROW(grayBinary(s, 2), BadInput);
}

TEST(GraylevelQuant, StandardLevelsByHand) {
  Image b = makeImage(BYTE, 1, 5, {{0, 63, 64, 200, 255}});
  // 4 levels have steps of 64, so each value drops to its step's base: 63 gives 0, 64 gives 64,
  // 200 and 255 give 192. With 2 levels and steps of 128, 200 gives 128.
  EXPECT_EQ(values(graylevelQuant(b, 4, 0)), (std::vector<double>{0, 0, 64, 192, 192}));
  EXPECT_EQ(values(graylevelQuant(b, 2, 0)), (std::vector<double>{0, 0, 0, 128, 128}));
  // Fewer than 2 levels and a method other than 0 or 1 are refused.
  EXPECT_THROW(graylevelQuant(b, 1, 0), BadInput);
  EXPECT_THROW(graylevelQuant(b, 4, 2), BadInput);
}

TEST(GraylevelQuant, IgsCarriesTheRemainderAlongTheRow) {
  // 16 levels of 16; 100 = 96 + 4: the remainders add up to a step every
  // fourth pixel, so the row keeps its mean where standard quantisation
  // loses 4 everywhere.
  Image flat = makeImage(BYTE, 1, 8, {std::vector<double>(8, 100)});
  // 100 gives 96 with remainder 4. Then 104 gives 96 with remainder 8, and 108 gives 96 with
  // remainder 12. Then 112 reaches 112 with nothing left, and the cycle repeats; the mean is (3 x
  // 96 + 112) / 4 = 100.
  EXPECT_EQ(values(graylevelQuant(flat, 16, 1)),
            (std::vector<double>{96, 96, 96, 112, 96, 96, 96, 112}));
  EXPECT_EQ(values(graylevelQuant(flat, 16, 0)), std::vector<double>(8, 96));
  // The top level takes no carry, so nothing overflows.
  Image top = makeImage(BYTE, 1, 3, {{250, 255, 255}});
  // 250 gives 240 with remainder 10. Both 255s lie in the top level, 240..255, so they take no
  // carry and stay 240.
  EXPECT_EQ(values(graylevelQuant(top, 16, 1)), (std::vector<double>{240, 240, 240}));
}

TEST(GraylevelQuant, IgsSumsOnALevelBoundaryGoUpExactly) {
  // Five levels of 256 / 5 = 51.2 over 0..255 (the image's own range, 256
  // values wide, for the other integer types). 128 = 2 x 51.2 + 25.6, and
  // the next 128 plus that remainder is 153.6 = 3 x 51.2 exactly: level 3,
  // shown as 153.6 -> 154, with nothing left over. 255 lies in the top level
  // and takes no carry: 4 x 51.2 = 204.8 -> 205.
  struct Case {
    int32_t type;
    std::vector<double> in, out;
  };
  const Case cases[] = {
      {BYTE, {128, 128}, {102, 154}},
      {BYTE, {0, 128, 128, 255}, {0, 102, 154, 205}},
      {SHORT, {0, 128, 128, 255}, {0, 102, 154, 205}},
      {INTEGER, {-1000, -872, -872, -745}, {-1000, -898, -846, -795}},
      {BYTE, {128}, {102}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dataTypeName(c.type));
    const Image row = makeImage(c.type, 1, int(c.in.size()), {c.in});
    EXPECT_EQ(values(graylevelQuant(row, 5, 1)), c.out);
    // The same row down a column carries nothing (the remainder runs along rows).
    const Image column = makeImage(c.type, int(c.in.size()), 1, {c.in});
    // With one pixel per row there is nothing to carry, so IGS must equal standard quantisation.
    EXPECT_EQ(values(graylevelQuant(column, 5, 1)), values(graylevelQuant(column, 5, 0)));
  }
}

}  // namespace
