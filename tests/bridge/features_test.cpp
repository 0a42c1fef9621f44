// QELT_OP object feature wrappers: family and code of each, the results they
// hand back, and the duplicate of Rst_invariant.
#include <functional>

#include <gtest/gtest.h>

#include "bridge/QELT_OP.h"
#include "server/OpSupport.h"
#include "server/Store.h"

using namespace qelt;

namespace {

// A 20 x 30 image holding a filled 4 x 6 rectangle at rows 2..5, columns 3..8.
int32_t shapeImage() {
  Image im;
  Image::make(im, 1, 20, 30, BYTE);
  im.bands[0](cv::Rect(3, 2, 6, 4)).setTo(255);
  return putImage(std::move(im));
}

class FeatureWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    image = shapeImage();
    labelled = op.Label(image);
    ASSERT_NE(labelled, 0);
  }
  // Leaves a known code (3) behind.
  void spoil() {
    ASSERT_EQ(op.Label(-5), 0);
    ASSERT_EQ(op.Get_Last_Error(), Variant(3.0));
  }
  int32_t code() { return static_cast<int32_t>(op.Get_Last_Error().number()); }
  QELT_OP op;
  int32_t image = 0, labelled = 0;
};

TEST_F(FeatureWrappers, LabelIsDirectWithCodeThree) {
  spoil();
  const int32_t l = op.Label(image);
  EXPECT_NE(l, 0);
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(op.Label(0), 0);
  EXPECT_EQ(code(), 3);
}

TEST_F(FeatureWrappers, FeatureMethodsClearTheCodeWhateverTheAnswer) {
  struct Row {
    const char* name;
    // Calls the wrapper on the rectangle (good) or on background (bad) and
    // returns its result as a variant.
    std::function<Variant(QELT_OP&, int32_t lab, int32_t img, bool good)> call;
    Variant expect;  // on the rectangle; empty: only the size is checked
    size_t size;
  };
  const std::vector<Row> rows = {
      {"Area", [](QELT_OP& o, int32_t l, int32_t, bool g) { return Variant(o.Area(l, g ? 3 : 0, 4)); },
       Variant(24), 1},
      {"CentroID", [](QELT_OP& o, int32_t l, int32_t, bool g) { return o.CentroID(l, g ? 3 : 0, 4); },
       Variant(std::vector<double>{3.5, 5.5}), 2},
      {"Orientation",
       [](QELT_OP& o, int32_t l, int32_t, bool g) { return o.Orientation(l, g ? 3 : 0, 4); },
       Variant(0), 1},
      {"Perimeter",
       [](QELT_OP& o, int32_t l, int32_t, bool g) { return o.Perimeter(l, g ? 3 : 0, 4); },
       Variant(16), 1},
      {"euler", [](QELT_OP& o, int32_t l, int32_t, bool g) { return o.euler(l, g ? 3 : 0, 4); },
       Variant(1), 1},
      {"Thinness",
       [](QELT_OP& o, int32_t l, int32_t, bool g) { return o.Thinness(l, g ? 3 : 0, 4); },
       Variant(), 1},
      {"Aspect", [](QELT_OP& o, int32_t l, int32_t, bool g) { return o.Aspect(l, g ? 3 : 0, 4); },
       Variant(1.5), 1},
      {"Projection",
       [](QELT_OP& o, int32_t l, int32_t, bool g) { return o.Projection(l, g ? 3 : 0, 4, 4, 6); },
       Variant(std::vector<double>{6, 6, 6, 6, 4, 4, 4, 4, 4, 4}), 10},
      {"Hist_Feature",
       [](QELT_OP& o, int32_t l, int32_t i, bool g) { return o.Hist_Feature(i, l, g ? 3 : 0, 4); },
       Variant(std::vector<double>{255, 0, 0, 1, 0}), 5},
      {"TextureFeature",
       [](QELT_OP& o, int32_t l, int32_t i, bool g) {
         return o.TextureFeature(i, l, g ? 3 : 0, 4, 1, 256);
       },
       Variant(std::vector<double>{0, 0}), 2},
      {"Spectral_feature",
       [](QELT_OP& o, int32_t l, int32_t i, bool g) {
         return o.Spectral_feature(i, l, 2, 3, g ? 3 : 0, 4);
       },
       Variant(), 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    spoil();
    const Variant good = r.call(op, labelled, image, true);
    EXPECT_EQ(code(), 0);
    EXPECT_EQ(good.size(), r.size);
    if (!r.expect.isEmpty()) {
      EXPECT_EQ(good, r.expect);
    }
    spoil();
    const Variant bad = r.call(op, labelled, image, false);
    EXPECT_EQ(code(), 0);
    // Background answers 0 for single values, nothing for arrays.
    if (r.size == 1) {
      EXPECT_EQ(bad, Variant(0));
    } else {
      EXPECT_TRUE(bad.isEmpty());
    }
  }
}

TEST_F(FeatureWrappers, SingleValuesComeAsNumbers) {
  EXPECT_TRUE(op.Orientation(labelled, 3, 4).isNumber());
  EXPECT_TRUE(op.Thinness(labelled, 3, 4).isNumber());
  EXPECT_NEAR(op.Thinness(labelled, 3, 4).number(), 4 * 3.14159265358979 * 24 / 256, 1e-9);
}

TEST_F(FeatureWrappers, RstInvariantWorksOnAFreedDuplicate) {
  Store& store = Store::instance();
  const size_t before = store.liveImages();
  spoil();
  const Variant v = op.Rst_invariant(labelled, 3, 4);
  EXPECT_EQ(v.size(), 7u);
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(store.liveImages(), before);
  // A failed answer still clears the code.
  spoil();
  EXPECT_TRUE(op.Rst_invariant(labelled, 0, 0).isEmpty());
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(store.liveImages(), before);
  // A failed duplicate sets 1 and gives nothing.
  spoil();
  EXPECT_TRUE(op.Rst_invariant(labelled + 100000, 3, 4).isEmpty());
  EXPECT_EQ(code(), 1);
}

}  // namespace
