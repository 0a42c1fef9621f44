// Segmentation and morphology wrappers of QELT_OP: families, codes, and the
// colour segmentations' steps.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "bridge/QELT_OP.h"
#include "server/OpSupport.h"
#include "server/Store.h"

using namespace qelt;

namespace {

constexpr int32_t kNoImage = 2000000000;  // a handle nobody holds

int32_t makeImage(int bands, int32_t type = BYTE, int32_t format = REAL) {
  Image im;
  Image::make(im, bands, 6, 8, type, format);
  for (int b = 0; b < bands; ++b) {
    cv::Mat m(6, 8, CV_64FC(format == COMPLEX ? 2 : 1));
    cv::randu(m, 0, 255);
    im.bands[b] = convertBand(m, type);
  }
  return putImage(std::move(im));
}

int32_t makeBinary() {
  Image im;
  Image::make(im, 1, 6, 8, BYTE);
  im.bands[0].at<uint8_t>(2, 3) = 255;
  return putImage(std::move(im));
}

struct Fixture : ::testing::Test {
  QELT_OP op;
  int32_t grey = makeImage(1), rgb = makeImage(3), complexIm = makeImage(1, FLOAT, COMPLEX),
          bin = makeBinary();
  void TearDown() override {
    for (int32_t h : {grey, rgb, complexIm, bin}) Store::instance().removeImage(h);
  }
  // Sets the code to a value no method of this family uses.
  void presetCode() {
    op.Threshold_Segment(kNoImage, 1, 0);  // copy-first on no image: 1
    ASSERT_EQ(op.Get_Last_Error().number(), 1);
  }
  int32_t code() { return static_cast<int32_t>(op.Get_Last_Error().number()); }
};

struct Wrapper {
  const char* name;
  std::function<int32_t(QELT_OP&, int32_t)> ok;   // a call that succeeds on its image
  std::function<int32_t(QELT_OP&, int32_t)> bad;  // a call the server refuses
  int32_t code;                                    // code of a refused call
  bool copyFirst;  // a missing image fails in the copy (code 1)
};

const std::vector<Wrapper>& wrappers() {
  static const std::vector<Wrapper> w = {
      {"Gray_Quant_Segment", [](QELT_OP& o, int32_t i) { return o.Gray_Quant_Segment(i, 8); },
       [](QELT_OP& o, int32_t i) { return o.Gray_Quant_Segment(i, 1); }, 1023, true},
      {"Hist_Thresh_Segment", [](QELT_OP& o, int32_t i) { return o.Hist_Thresh_Segment(i); }, nullptr,
       1024, true},
      {"Multi_Resolution_Segment",
       [](QELT_OP& o, int32_t i) { return o.Multi_Resolution_Segment(i, 4, 50, 0.7, 0); },
       [](QELT_OP& o, int32_t i) { return o.Multi_Resolution_Segment(i, 9, 50, 0.7, 0); }, 1028, true},
      {"Split_Merge_Segment",
       [](QELT_OP& o, int32_t i) { return o.Split_Merge_Segment(i, 3, 2, 0, 0, 0); },
       [](QELT_OP& o, int32_t i) { return o.Split_Merge_Segment(i, 30, 2, 0, 0, 0); }, 1029, true},
      {"Threshold_Segment", [](QELT_OP& o, int32_t i) { return o.Threshold_Segment(i, 128, 0); },
       nullptr, 1035, true},
      {"MorphClose", [](QELT_OP& o, int32_t i) { return o.MorphClose(i, 3, 3, 3, 3); },
       [](QELT_OP& o, int32_t i) { return o.MorphClose(i, 3, 3, 0, 3); }, 1030, true},
      {"MorphOpen", [](QELT_OP& o, int32_t i) { return o.MorphOpen(i, 1, 5, 3, 3); },
       [](QELT_OP& o, int32_t i) { return o.MorphOpen(i, 1, 2, 3, 3); }, 1031, true},
      {"MorphErode", [](QELT_OP& o, int32_t i) { return o.MorphErode(i, 2, 3, 0, 3); },
       [](QELT_OP& o, int32_t i) { return o.MorphErode(i, 0, 3, 3, 3); }, 1032, true},
      {"MorphDilate", [](QELT_OP& o, int32_t i) { return o.MorphDilate(i, 4, 5, 5, 1); },
       [](QELT_OP& o, int32_t i) { return o.MorphDilate(i, 4, 5, 1, 5); }, 1033, true},
      {"Watershed_Segment", [](QELT_OP& o, int32_t i) { return o.Watershed_Segment(i, 1, 0.7); },
       [](QELT_OP& o, int32_t i) { return o.Watershed_Segment(i, 3, 0.7); }, 1036, false},
      {"Igs_Segment", [](QELT_OP& o, int32_t i) { return o.Igs_Segment(i, 16); },
       [](QELT_OP& o, int32_t i) { return o.Igs_Segment(i, 0); }, 3, false},
      {"Fuzzyc_Segment", [](QELT_OP& o, int32_t i) { return o.Fuzzyc_Segment(i, 3); },
       [](QELT_OP& o, int32_t i) { return o.Fuzzyc_Segment(i, -3); }, 1022, true},
      {"Median_Cut_Segment", [](QELT_OP& o, int32_t i) { return o.Median_Cut_Segment(i, 4, 0, 0, 0, 0); },
       [](QELT_OP& o, int32_t i) { return o.Median_Cut_Segment(i, 0, 0, 0, 0, 0); }, 1025, true},
      {"Sct_Split_Segment", [](QELT_OP& o, int32_t i) { return o.Sct_Split_Segment(i, 3, 3); },
       [](QELT_OP& o, int32_t i) { return o.Sct_Split_Segment(i, 0, 3); }, 1026, true},
      {"Pct_Median_Segment", [](QELT_OP& o, int32_t i) { return o.Pct_Median_Segment(i, 4); },
       [](QELT_OP& o, int32_t i) { return o.Pct_Median_Segment(i, -1); }, 1027, true},
  };
  return w;
}

}  // namespace

TEST_F(Fixture, CodesOfEveryWrapper) {
  for (const Wrapper& w : wrappers()) {
    SCOPED_TRACE(w.name);
    // Success clears the code and hands back a new image.
    presetCode();
    const int32_t r = w.ok(op, rgb);
    ASSERT_NE(r, 0);
    EXPECT_EQ(code(), 0);
    EXPECT_NE(r, rgb);
    op.Delete_Image(r);
    // A refused call sets the method's code.
    if (w.bad) {
      presetCode();
      EXPECT_EQ(w.bad(op, rgb), 0);
      EXPECT_EQ(code(), w.code);
    }
    // No image: copy-first methods fail in the copy, direct ones in the call.
    EXPECT_EQ(w.ok(op, kNoImage), 0);
    EXPECT_EQ(code(), w.copyFirst ? 1 : w.code);
  }
  // A refused call on complex data.
  EXPECT_EQ(op.Hist_Thresh_Segment(complexIm), 0);
  EXPECT_EQ(code(), 1024);
}

TEST_F(Fixture, MorphoComAndCheckBinAreDirectWithCode3) {
  EXPECT_NE(op.Check_Bin(bin), 0);
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(op.Check_Bin(grey), 0);  // many levels
  EXPECT_EQ(code(), 3);
  const int32_t r = op.Morpho_com(bin, "1,7", 1, 6, 3, 1, 0);
  ASSERT_NE(r, 0);
  EXPECT_EQ(code(), 0);
  op.Delete_Image(r);
  presetCode();
  EXPECT_EQ(op.Morpho_com(bin, "1, 7", 1, 6, 3, 1, 0), 0);  // the list is read strictly
  EXPECT_EQ(code(), 3);
  EXPECT_EQ(op.Morpho_com(grey, "1,7", 1, 6, 3, 1, 0), 0);
  EXPECT_EQ(code(), 3);
}

TEST_F(Fixture, ColourSegmentationsOfOneBandImages) {
  // One band: segmented as three equal bands, band 1 returned.
  const int32_t live = static_cast<int32_t>(Store::instance().liveImages());
  for (const Wrapper& w : wrappers()) {
    const std::string name = w.name;
    if (name.find("Fuzzyc") == std::string::npos && name.find("Median_Cut") == std::string::npos &&
        name.find("Sct") == std::string::npos && name.find("Pct") == std::string::npos)
      continue;
    SCOPED_TRACE(name);
    const int32_t r = w.ok(op, grey);
    ASSERT_NE(r, 0);
    EXPECT_EQ(code(), 0);
    EXPECT_EQ(op.GetNoOfBands_Image(r), 1);
    // The same as segmenting three copies and taking band 1 by hand.
    std::array<int32_t, 3> three = {grey, grey, grey};
    const int32_t assembled = op.Assemble_Bands(three);
    const int32_t seg = w.ok(op, assembled);
    const int32_t band1 = op.Extract_Band(seg, 1);
    EXPECT_EQ(cv::countNonZero(getImage(r)->bands[0] != getImage(band1)->bands[0]), 0);
    for (int32_t h : {r, assembled, seg, band1}) op.Delete_Image(h);
  }
  // Every intermediate image was freed.
  EXPECT_EQ(static_cast<int32_t>(Store::instance().liveImages()), live);
}

TEST_F(Fixture, BandCountsChooseThePath) {
  const int32_t two = makeImage(2);
  const int32_t four = makeImage(4);
  // Fuzzy c-means takes the plain path for two bands: two bands back.
  const int32_t f = op.Fuzzyc_Segment(two, 3);
  ASSERT_NE(f, 0);
  EXPECT_EQ(op.GetNoOfBands_Image(f), 2);
  op.Delete_Image(f);
  // PCT/median takes one or three bands only.
  for (int32_t h : {two, four}) {
    presetCode();
    EXPECT_EQ(op.Pct_Median_Segment(h, 4), 0);
    EXPECT_EQ(code(), 1027);
  }
  // SCT on two bands: plain path, refused by the server.
  EXPECT_EQ(op.Sct_Split_Segment(two, 3, 3), 0);
  EXPECT_EQ(code(), 1026);
  // A failed segmentation on the three-band path: the method's code.
  EXPECT_EQ(op.Median_Cut_Segment(grey, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(code(), 1025);
  for (int32_t h : {two, four}) op.Delete_Image(h);
}

TEST_F(Fixture, CopyFirstLeavesTheInputAlone) {
  const cv::Mat before = getImage(grey)->bands[0].clone();
  const size_t live = Store::instance().liveImages();
  const int32_t r = op.MorphErode(grey, 2, 3, 3, 3);
  ASSERT_NE(r, 0);
  EXPECT_EQ(cv::countNonZero(getImage(grey)->bands[0] != before), 0);
  EXPECT_EQ(Store::instance().liveImages(), live + 1);  // the result only
  op.Delete_Image(r);
}
