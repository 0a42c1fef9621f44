// The arith family of QELT_OP: each wrapper's family and error code.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/QELT_OP.h"
#include "server/OpSupport.h"
#include "server/Store.h"

using namespace qelt;

namespace {

// Fixture sharing one QELT_OP across a test, so the last-error code carries from call to call, and
// recording every handle it creates so TearDown can remove them from the store.
class BridgeArithTest : public ::testing::Test {
 protected:
  // Makes a one-band image of rows x cols of the given type, fills it with uniform random values
  // in [0, 200) (cv::randu's upper bound is exclusive), stores it and records the handle; the
  // default is 4 x 4 BYTE.
  int32_t grey(int rows = 4, int cols = 4, int32_t type = BYTE) {
    Image im;
    Image::make(im, 1, rows, cols, type);
    cv::randu(im.bands[0], 0, 200);
    return keep(putImage(std::move(im)));
  }
  // Three-band 4 x 4 BYTE image with each band random in [0, 255), for the cases whose good call
  // needs a colour input (ColorXform, Luminance_Image, Lum_Average, pct_color).
  int32_t rgb() {
    Image im;
    Image::make(im, 3, 4, 4, BYTE);
    for (cv::Mat& b : im.bands) cv::randu(b, 0, 255);
    return keep(putImage(std::move(im)));
  }
  // Records only non-zero handles, because 0 is the failure answer and is not in the store;
  // returns h unchanged so a call can be wrapped inline, as in keep(k.good(...)).
  int32_t keep(int32_t h) {
    if (h != 0) made.push_back(h);
    return h;
  }
  // Removes every recorded handle, including images that grey() makes inside the case lambdas,
  // since grey() also goes through keep.
  void TearDown() override {
    for (int32_t h : made) Store::instance().removeImage(h);
  }
  // Reads the bridge's last-error variant as a whole number so it can be compared with integer
  // codes.
  int32_t lastError() { return int32_t(op.Get_Last_Error().number()); }
  // Leaves a known non-zero code in place.
  void dirty() {
    // Handles 0 and 0 name no images, so Add_Image fails; the assertion pins the code at 3, which
    // lets a test then show that a call cleared or replaced it.
    op.Add_Image(0, 0);
    ASSERT_EQ(lastError(), 3);
  }

  // One bridge instance per test; its last-error code is the state every test here inspects.
  QELT_OP op;
  // Handles to remove in TearDown; only non-zero ones are added.
  std::vector<int32_t> made;
};

// Per-band values that ColorXform receives in both its bad and its good call, so only the input
// image differs between the two.
const double kNorm[3] = {255, 255, 255};
const double kWhite[3] = {1, 1, 1};
// Nine weights for a 3 x 3 mask given to Specify_Filter; the bad call passes an empty braced
// argument in their place.
const double kMask[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0};

// Direct methods with code 3: a bad call sets 3, a good one clears it.
TEST_F(BridgeArithTest, DirectMethodsSetThreeOnFailure) {
  // A bad call expected to answer 0 and set code 3, paired with a good call expected to answer a
  // handle; the int32_t parameter is unused and always passed 0.
  struct Case {
    const char* name;
    std::function<int32_t(QELT_OP&, int32_t)> bad, good;
  };
  // g and g2 have the same size so binary operations succeed on them; small is 2 x 2 to force a
  // size mismatch with g, and c supplies the colour input.
  const int32_t g = grey(), g2 = grey(), c = rgb(), small = grey(2, 2);
  // Each bad call mostly changes one thing from its good twin, for example a size mismatch, a zero
  // handle, a negative or zero size, a FLOAT image where BYTE works, or a different choice value.
  const std::vector<Case> cases = {
      {"Add_Image", [&](QELT_OP& o, int32_t) { return o.Add_Image(g, small); },
       [&](QELT_OP& o, int32_t) { return o.Add_Image(g, g2); }},
      {"Subtract_Image", [&](QELT_OP& o, int32_t) { return o.Subtract_Image(0, g); },
       [&](QELT_OP& o, int32_t) { return o.Subtract_Image(g, g2); }},
      {"Multiply_Image", [&](QELT_OP& o, int32_t) { return o.Multiply_Image(g, -1); },
       [&](QELT_OP& o, int32_t) { return o.Multiply_Image(g, g2); }},
      {"Divide_Image", [&](QELT_OP& o, int32_t) { return o.Divide_Image(g, small, 1); },
       [&](QELT_OP& o, int32_t) { return o.Divide_Image(g, g2, 1); }},
      {"And_Image", [&](QELT_OP& o, int32_t) { return o.And_Image(g, grey(4, 4, FLOAT)); },
       [&](QELT_OP& o, int32_t) { return o.And_Image(g, g2); }},
      {"Or_Image", [&](QELT_OP& o, int32_t) { return o.Or_Image(0, 0); },
       [&](QELT_OP& o, int32_t) { return o.Or_Image(g, g2); }},
      {"Xor_Image", [&](QELT_OP& o, int32_t) { return o.Xor_Image(g, small); },
       [&](QELT_OP& o, int32_t) { return o.Xor_Image(g, g2); }},
      {"Not_Image", [&](QELT_OP& o, int32_t) { return o.Not_Image(grey(4, 4, FLOAT)); },
       [&](QELT_OP& o, int32_t) { return o.Not_Image(g); }},
      {"Gray_Multiply", [&](QELT_OP& o, int32_t) { return o.Gray_Multiply(0, 2.0f); },
       [&](QELT_OP& o, int32_t) { return o.Gray_Multiply(g, 2.0f); }},
      {"Gray_Multiply2", [&](QELT_OP& o, int32_t) { return o.Gray_Multiply2(0, 2.0f); },
       [&](QELT_OP& o, int32_t) { return o.Gray_Multiply2(g, 2.0f); }},
      {"Create_Circle", [](QELT_OP& o, int32_t) { return o.Create_Circle(0, 8, 4, 4, 2); },
       [](QELT_OP& o, int32_t) { return o.Create_Circle(8, 8, 4, 4, 2); }},
      {"Create_Rectangle",
       [](QELT_OP& o, int32_t) { return o.Create_Rectangle(8, 8, 0, 0, -1, 2); },
       [](QELT_OP& o, int32_t) { return o.Create_Rectangle(8, 8, 0, 0, 2, 2); }},
      {"Create_Line", [](QELT_OP& o, int32_t) { return o.Create_Line(8, -8, 0, 0, 7, 7); },
       [](QELT_OP& o, int32_t) { return o.Create_Line(8, 8, 0, 0, 7, 7); }},
      {"Create_Checkboard",
       [](QELT_OP& o, int32_t) { return o.Create_Checkboard(8, 8, 0, 0, 0, 2); },
       [](QELT_OP& o, int32_t) { return o.Create_Checkboard(8, 8, 0, 0, 2, 2); }},
      {"Create_Degenerate_Circle",
       [](QELT_OP& o, int32_t) { return o.Create_Degenerate_Circle(8, 8, 4, 4, -2, 2); },
       [](QELT_OP& o, int32_t) { return o.Create_Degenerate_Circle(8, 8, 4, 4, 2, 2); }},
      {"Create_Ellipse", [](QELT_OP& o, int32_t) { return o.Create_Ellipse(8, 8, 4, 4, -4, 2); },
       [](QELT_OP& o, int32_t) { return o.Create_Ellipse(8, 8, 4, 4, 4, 2); }},
      {"Create_Cosine", [](QELT_OP& o, int32_t) { return o.Create_Cosine(8, 2, 0); },
       [](QELT_OP& o, int32_t) { return o.Create_Cosine(8, 2, 1); }},
      {"Create_Sine", [](QELT_OP& o, int32_t) { return o.Create_Sine(0, 2, 1); },
       [](QELT_OP& o, int32_t) { return o.Create_Sine(8, 2, 2); }},
      {"Create_Squarewave", [](QELT_OP& o, int32_t) { return o.Create_Squarewave(8, -2, 1); },
       [](QELT_OP& o, int32_t) { return o.Create_Squarewave(8, 2, 1); }},
      {"QELThalftone", [&](QELT_OP& o, int32_t) { return o.QELThalftone(g, 7, 255, 0.5f, 1, 0); },
       [&](QELT_OP& o, int32_t) { return o.QELThalftone(g, 1, 255, 0.5f, 1, 0); }},
      {"REMAPP", [&](QELT_OP& o, int32_t) { return o.REMAPP(g, 9, 0, 255); },
       [&](QELT_OP& o, int32_t) { return o.REMAPP(g, BYTE, 0, 255); }},
      {"ColorXform",
       [&](QELT_OP& o, int32_t) { return o.ColorXform(g, CF_HSV, kNorm, kWhite, 1); },
       [&](QELT_OP& o, int32_t) { return o.ColorXform(c, CF_HSV, kNorm, kWhite, 1); }},
      {"Gray_Binary", [&](QELT_OP& o, int32_t) { return o.Gray_Binary(g, 5); },
       [&](QELT_OP& o, int32_t) { return o.Gray_Binary(g, 1); }},
      {"Luminance_Image", [&](QELT_OP& o, int32_t) { return o.Luminance_Image(0); },
       [&](QELT_OP& o, int32_t) { return o.Luminance_Image(c); }},
      {"Lum_Average", [&](QELT_OP& o, int32_t) { return o.Lum_Average(0); },
       [&](QELT_OP& o, int32_t) { return o.Lum_Average(c); }},
      {"Specify_Filter", [&](QELT_OP& o, int32_t) { return o.Specify_Filter(g, 3, 3, {}, 1); },
       [&](QELT_OP& o, int32_t) { return o.Specify_Filter(g, 3, 3, kMask, 1); }},
  };
  for (const Case& k : cases) {
    op.Create_Circle(8, 8, 4, 4, 2);  // clears the code
    // Starting every case from code 0 means a 3 seen afterwards can only come from that case's bad
    // call.
    ASSERT_EQ(lastError(), 0);
    EXPECT_EQ(k.bad(op, 0), 0) << k.name;
    EXPECT_EQ(lastError(), 3) << k.name;
    // Good results go through keep so TearDown frees them; the 0 that follows shows that a success
    // clears the 3 left by the bad call.
    EXPECT_NE(keep(k.good(op, 0)), 0) << k.name;
    EXPECT_EQ(lastError(), 0) << k.name;
  }
}

// pct_color with mode 2 on an image that never went through mode 1 fails with code 1042 and its
// text; a mode 1 result taken back through mode 2 then matches the original exactly.
TEST_F(BridgeArithTest, PctInverseWithoutForwardSetsItsOwnCode) {
  const int32_t c = rgb();
  // Setting 3 first shows that 1042 replaces an earlier code instead of merely being left in
  // place.
  dirty();
  EXPECT_EQ(op.pct_color(c, 0, {}, 2), 0);
  EXPECT_EQ(lastError(), 1042);
  EXPECT_EQ(op.Get_Error_String(int16_t(lastError())), "Perform forward PCT first.");
  const int32_t f = keep(op.pct_color(c, 0, {}, 1));
  ASSERT_NE(f, 0);
  EXPECT_EQ(lastError(), 0);
  const int32_t back = keep(op.pct_color(f, 0, {}, 2));
  ASSERT_NE(back, 0);
  EXPECT_EQ(lastError(), 0);
  // An RMS error of exactly 0.0 means the forward-then-inverse round trip reproduces the random
  // colour image with no loss.
  EXPECT_EQ(op.Rms_Error(c, back).at(0), 0.0);
}

// Graylevel_Quant works on a duplicate: a bad handle fails with 1 because no copy can be made, a
// bad level count fails with 1023, and neither leaves a copy behind nor touches the caller's
// image.
TEST_F(BridgeArithTest, GraylevelQuantIsCopyFirstWithItsCode) {
  const int32_t g = grey();
  // Counted after g exists, so any duplicate the failing call left behind would show as a
  // difference at the check below.
  const size_t before = Store::instance().liveImages();
  EXPECT_EQ(op.Graylevel_Quant(0, 16, 0), 0);  // no duplicate possible
  EXPECT_EQ(lastError(), 1);
  EXPECT_EQ(op.Graylevel_Quant(g, 1, 0), 0);  // one level is no quantisation
  EXPECT_EQ(lastError(), 1023);
  EXPECT_EQ(Store::instance().liveImages(), before);  // the duplicate was freed
  const int32_t q = keep(op.Graylevel_Quant(g, 16, 1));
  EXPECT_NE(q, 0);
  EXPECT_EQ(lastError(), 0);
  // The quantised result is a separate handle and g is still in the store, so the operation did
  // not consume its input.
  EXPECT_NE(Store::instance().image(g), nullptr);  // the caller's image stays
}

// Snr and Rms_Error set code 0 after every call, whether they give a value, a negative marker or
// an empty result.
TEST_F(BridgeArithTest, ComparisonsClearTheCodeWhateverTheyAnswer) {
  const int32_t g = grey(), small = grey(2, 2);
  // Code 3 is put back before each comparison so each following 0 is shown to come from that
  // comparison alone.
  dirty();
  Variant same = op.Snr(g, g);
  EXPECT_EQ(lastError(), 0);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_LT(same.at(0), 0);  // identical: infinite ratio
  dirty();
  // g is 4 x 4 and small is 2 x 2, so the two images cannot be compared and the answer is empty,
  // yet the code still goes to 0.
  EXPECT_TRUE(op.Rms_Error(g, small).isEmpty());  // sizes differ
  EXPECT_EQ(lastError(), 0);
  dirty();
  EXPECT_EQ(op.Rms_Error(g, g).at(0), 0.0);
  EXPECT_EQ(lastError(), 0);
}

}  // namespace
