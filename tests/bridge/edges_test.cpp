// Edge wrappers: families and codes.
#include <gtest/gtest.h>

#include "bridge/QELT_OP.h"
#include "server/OpSupport.h"

using namespace qelt;

namespace {

// 16 x 16 BYTE image whose columns 8 to 15 are set to 200, giving a vertical step at column 8 for
// the edge detectors.
int32_t stepImage() {
  Image im;
  Image::make(im, 1, 16, 16, BYTE);
  im.bands[0].colRange(8, 16).setTo(200);
  return putImage(std::move(im));
}

double code(QELT_OP& op) { return op.Get_Last_Error().number(); }

}  // namespace

// Each copy-first wrapper must give a handle and code 0 with good settings, 0 and its own code
// with a bad setting, and 0 with code 1 when handed handle 0.
TEST(EdgeWrappers, CopyFirstCodes) {
  QELT_OP op;
  const int32_t h = stepImage();
  const size_t live = Store::instance().liveImages();
  // Each wrapper with good settings and with a bad one; its code on failure.
  struct Case {
    const char* name;
    // The flag chooses between the good and the bad setting of the single argument that differs.
    std::function<int32_t(int32_t, bool)> call;
    int32_t code;
  } cases[] = {
      {"Edge_Detect_Filter",
       [&](int32_t im, bool ok) { return op.Edge_Detect_Filter(im, 7, 0, ok ? 3 : 4, 0, -1, 0, 0, 0); },
       1034},
      {"Hough_Filter",
       [&](int32_t im, bool ok) { return op.Hough_Filter(im, "", ok ? "0-179" : "200", 5, 2, 0, 1, 3, 5); },
       1035},
      {"Edge_Link_Filter", [&](int32_t im, bool ok) { return op.Edge_Link_Filter(im, ok ? 2 : -1); },
       1035},
  };
  for (const Case& c : cases) {
    int32_t r = c.call(h, true);
    EXPECT_GT(r, 0) << c.name;
    EXPECT_EQ(code(op), 0) << c.name;
    op.Delete_Image(r);
    EXPECT_EQ(c.call(h, false), 0) << c.name;
    EXPECT_EQ(code(op), c.code) << c.name;
    EXPECT_EQ(c.call(0, true), 0) << c.name;
    EXPECT_EQ(code(op), 1) << c.name;  // the copy failed
  }
  // Counted after h was made, so equality shows that no wrapper left its working copy in the
  // store.
  EXPECT_EQ(Store::instance().liveImages(), live);  // no copy left behind
  op.Delete_Image(h);
}

// Canny fills its magnitude and direction out-parameters with new handles and Boiecox fills hyst;
// Shen_Castan with these settings answers 0 and sets 3.
TEST(EdgeWrappers, DirectDetectorsFillTheirImages) {
  QELT_OP op;
  const int32_t h = stepImage();
  int32_t mag = 0, dir = 0;
  int32_t e = op.Canny_Filter(h, 1, 1, 0.5, mag, dir);
  EXPECT_GT(e, 0);
  EXPECT_GT(mag, 0);
  EXPECT_GT(dir, 0);
  EXPECT_EQ(code(op), 0);
  int32_t thr = 0, hyst = 0;
  int32_t b = op.Boiecox_Filter(h, 1, 0, 1, 0, Variant(2.0), Variant(0.5), thr, hyst);
  EXPECT_GT(b, 0);
  EXPECT_GT(hyst, 0);
  int32_t z = 0;
  EXPECT_EQ(op.Shen_Castan_Filter(h, 0, 5, 1, 1, 1, z), 0);
  EXPECT_EQ(code(op), 3);
  for (int32_t x : {e, mag, dir, b, thr, hyst}) op.Delete_Image(x);
  op.Delete_Image(h);
}

// The step image compared with itself scores exactly 1, while comparing it with a black image
// scores 0 and sets code 3, so a zero merit counts as a failure.
TEST(EdgeWrappers, PrattMeritOfZeroSetsCodeThree) {
  QELT_OP op;
  const int32_t h = stepImage();
  const int32_t black = op.Create_Black(16, 16);
  EXPECT_DOUBLE_EQ(op.Pratt_Merit(h, h, 1.0 / 9), 1.0);
  EXPECT_EQ(code(op), 0);
  EXPECT_EQ(op.Pratt_Merit(h, black, 1.0 / 9), 0.0);
  EXPECT_EQ(code(op), 3);
  op.Delete_Image(black);
  op.Delete_Image(h);
}
