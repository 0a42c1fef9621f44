// The ImagingServer methods of the segment family (morphology included) and
// their registration: thin wrappers around the pure functions of segment.h.
#include "server/ops/segment/segment.h"

#include "server/OpSupport.h"
#include "server/Registry.h"

namespace qelt {

int32_t ServerSegment::Fuzzyc_Segment(int32_t image, double variance) {
  return unaryOp("Fuzzyc_Segment", image, [&](const Image& in) { return fuzzycSegment(in, variance); },
                 variance);
}

int32_t ServerSegment::Median_Cut_Segment(int32_t image, int32_t newcolors, int32_t is_bg,
                                          int32_t r_bg, int32_t g_bg, int32_t b_bg) {
  return unaryOp(
      "Median_Cut_Segment", image,
      [&](const Image& in) { return medianCutSegment(in, newcolors, is_bg != 0, r_bg, g_bg, b_bg); },
      newcolors, is_bg, r_bg, g_bg, b_bg);
}

int32_t ServerSegment::Sct_Split_Segment(int32_t image, int32_t A_split, int32_t B_split) {
  return unaryOp("Sct_Split_Segment", image,
                 [&](const Image& in) { return sctSplitSegment(in, A_split, B_split); }, A_split,
                 B_split);
}

int32_t ServerSegment::Pct_Median_Segment(int32_t image, int32_t colors) {
  return unaryOp("Pct_Median_Segment", image,
                 [&](const Image& in) { return pctMedianSegment(in, colors); }, colors);
}

int32_t ServerSegment::Gray_Quant_Segment(int32_t image, int32_t num_bits) {
  return unaryOp("Gray_Quant_Segment", image,
                 [&](const Image& in) { return grayQuantSegment(in, num_bits); }, num_bits);
}

int32_t ServerSegment::Hist_Thresh_Segment(int32_t image) {
  return unaryOp("Hist_Thresh_Segment", image, [](const Image& in) { return histThreshSegment(in); });
}

int32_t ServerSegment::Multi_Resolution_Segment(int32_t image, int32_t choice, double param1,
                                                double param2, int32_t Run_PCT) {
  return unaryOp(
      "Multi_Resolution_Segment", image,
      [&](const Image& in) {
        require(Run_PCT == 0 || Run_PCT == 1, "Run_PCT must be 0 or 1");
        return multiResolutionSegment(in, choice, param1, param2, Run_PCT != 0);
      },
      choice, param1, param2, Run_PCT);
}

int32_t ServerSegment::Split_Merge_Segment(int32_t image, int32_t level, int32_t choice,
                                           double parameter0, double parameter1, int32_t Run_PCT) {
  return unaryOp(
      "Split_Merge_Segment", image,
      [&](const Image& in) {
        require(Run_PCT == 0 || Run_PCT == 1, "Run_PCT must be 0 or 1");
        return splitMergeSegment(in, level, choice, parameter0, parameter1, Run_PCT != 0);
      },
      level, choice, parameter0, parameter1, Run_PCT);
}

int32_t ServerSegment::Watershed_Segment(int32_t inputImage, int32_t choice, float threshold) {
  return unaryOp(
      "Watershed_Segment", inputImage,
      [&](const Image& in) {
        require(choice == 0 || choice == 1, "choice must be 0 or 1");
        return watershedSegment(in, choice == 1, threshold);
      },
      choice, threshold);
}

int32_t ServerSegment::Threshold_Segment(int32_t image, int32_t threshval, int32_t thresh_inbyte) {
  return unaryOp("Threshold_Segment", image,
                 [&](const Image& in) { return thresholdSegment(in, threshval, thresh_inbyte != 0); },
                 threshval, thresh_inbyte);
}

int32_t ServerSegment::Igs_Segment(int32_t image, int32_t gray_level) {
  return unaryOp("Igs_Segment", image, [&](const Image& in) { return igsSegment(in, gray_level); },
                 gray_level);
}

namespace {
int32_t morphMethod(const char* name, MorphOp op, int32_t image, int32_t k_type, int32_t ksize,
                    int32_t height, int32_t width) {
  return unaryOp(
      name, image,
      [&](const Image& in) {
        return morphology(in, op, structuringElement(k_type, ksize, height, width));
      },
      k_type, ksize, height, width);
}
}  // namespace

int32_t ServerSegment::MorphClose(int32_t image, int32_t k_type, int32_t ksize, int32_t height,
                                  int32_t width) {
  return morphMethod("MorphClose", MorphOp::Close, image, k_type, ksize, height, width);
}
int32_t ServerSegment::MorphOpen(int32_t image, int32_t k_type, int32_t ksize, int32_t height,
                                 int32_t width) {
  return morphMethod("MorphOpen", MorphOp::Open, image, k_type, ksize, height, width);
}
int32_t ServerSegment::MorphErode(int32_t image, int32_t k_type, int32_t ksize, int32_t height,
                                  int32_t width) {
  return morphMethod("MorphErode", MorphOp::Erode, image, k_type, ksize, height, width);
}
int32_t ServerSegment::MorphDilate(int32_t image, int32_t k_type, int32_t ksize, int32_t height,
                                   int32_t width) {
  return morphMethod("MorphDilate", MorphOp::Dilate, image, k_type, ksize, height, width);
}

int32_t ServerSegment::Morpho_com(int32_t image, const std::string& sur_set, int32_t p1,
                                  int32_t p2, int32_t p3, int32_t p4, int32_t p5) {
  return unaryOp("Morpho_com", image,
                 [&](const Image& in) { return morphoCom(in, sur_set, p1, p2, p3, p4); }, sur_set,
                 p1, p2, p3, p4, p5);
}

int32_t ServerSegment::Check_Bin(int32_t image) {
  logOp("Check_Bin", image);
  ImagePtr in = getImage(image);
  if (!in) return 0;
  return guarded<int32_t>("Check_Bin", 0, [&] { return isTwoLevel(*in) ? 1 : 0; });
}

// Parameters of the homogeneity criteria the split-and-merge segmentations share.
constexpr const char* kCriterionThresholdHelp = "threshold (criteria 4-6), >= 0";
constexpr const char* kCriterionShareHelp = "share 0..1 (criterion 4) or pixel distance 0..64 (criterion 6)";

void registerSegmentOps(OpTable& t) {
  t.image("Fuzzyc_Segment", &ImagingServer::Fuzzyc_Segment, "@image variance",
          {"image",
           "variance of the Gaussian smoothing the histograms before their peaks are taken, "
           "0..10000 (0 none)"});
  t.image(
      "Median_Cut_Segment", &ImagingServer::Median_Cut_Segment,
      "@image newcolors is_bg r_bg g_bg b_bg",
      {"image (three bands with a background)", "most colours, 1..1048576 (>= 2 with a background)",
       "1 keeps the background colour r_bg,g_bg,b_bg as one colour, 0 not", "background red",
       "background green", "background blue"});
  t.image("Sct_Split_Segment", &ImagingServer::Sct_Split_Segment, "@image A_split B_split",
          {"three-band image", "parts the first angle's range is cut into, >= 1",
           "parts of the second angle's range, >= 1; A_split x B_split <= 1048576"});
  t.image("Pct_Median_Segment", &ImagingServer::Pct_Median_Segment, "@image colors",
          {"three-band image", "most colours, 1..1048576"});
  t.image("Gray_Quant_Segment", &ImagingServer::Gray_Quant_Segment, "@image num_bits",
          {"image", "number of levels, 2..65536"});
  t.image("Hist_Thresh_Segment", &ImagingServer::Hist_Thresh_Segment, "@image",
          {"image; Otsu's threshold per band, BYTE 0/255 result"});
  t.image("Multi_Resolution_Segment", &ImagingServer::Multi_Resolution_Segment,
          "@image choice param1 param2 Run_PCT",
          {"image",
           "homogeneity: 1 all equal, 2 no value across the image mean, 3 deviation <= 10 % of the "
           "image mean, 4 share param2 of values within param1 of the mean, 5 mean distance from "
           "the mean <= param1, 6 texture: parts differ by <= param1 at distance param2",
           kCriterionThresholdHelp, kCriterionShareHelp,
           "1 tests the first principal component of several bands, 0 the mean of the bands"});
  t.image("Split_Merge_Segment", &ImagingServer::Split_Merge_Segment,
          "@image level choice parameter0 parameter1 Run_PCT",
          {"image", "entry level: 4^level starting blocks, 0..12",
           "homogeneity criterion 1..6 (see Multi_Resolution_Segment)",
           kCriterionThresholdHelp, kCriterionShareHelp,
           "1 tests the first principal component, 0 the mean of the bands"});
  t.image("Watershed_Segment", &ImagingServer::Watershed_Segment, "@inputImage choice threshold",
          {"image", "1 merges neighbouring basins whose means are close, 0 not",
           "merge distance as a multiple of the image's standard deviation, >= 0"});
  t.image("Threshold_Segment", &ImagingServer::Threshold_Segment, "@image threshval thresh_inbyte",
          {"image (COMPLEX: magnitude); BYTE 0/255 result", "values above it become 255",
           "1 remaps the image onto 0..255 first, 0 not"});
  t.image("Igs_Segment", &ImagingServer::Igs_Segment, "@image gray_level",
          {"image", "number of levels, 2..65536 (improved grey-scale quantisation)"});
  t.image("MorphClose", &ImagingServer::MorphClose, "@image k_type ksize height width",
          {"image",
           "element: 1 circle of diameter ksize, 2 square of side width, 3 rectangle width x "
           "height, 4 cross of thickness width and extent height",
           "mask side, odd, 1..255", "element rows (3) or extent (4), 1..255, >= width for a cross",
           "element columns (2, 3) or thickness (4), 1..255"});
  t.image("MorphOpen", &ImagingServer::MorphOpen, "@image k_type ksize height width",
          {"image", "element: 1 circle, 2 square, 3 rectangle, 4 cross (see MorphClose)",
           "mask side, odd, 1..255", "element rows or cross extent, 1..255",
           "element columns or cross thickness, 1..255"});
  t.image("MorphErode", &ImagingServer::MorphErode, "@image k_type ksize height width",
          {"image", "element: 1 circle, 2 square, 3 rectangle, 4 cross (see MorphClose)",
           "mask side, odd, 1..255", "element rows or cross extent, 1..255",
           "element columns or cross thickness, 1..255"});
  t.image("MorphDilate", &ImagingServer::MorphDilate, "@image k_type ksize height width",
          {"image", "element: 1 circle, 2 square, 3 rectangle, 4 cross (see MorphClose)",
           "mask side, odd, 1..255", "element rows or cross extent, 1..255",
           "element columns or cross thickness, 1..255"});
  t.image("Morpho_com", &ImagingServer::Morpho_com, "@image sur_set p1 p2 p3 p4 p5",
          {"two-level image (the higher level is the object); BYTE 0/255 result",
           "surrounds matched, numbers 1..14 joined by commas (\"1,7,12\")",
           "1 also matches the surrounds turned by 60 degrees, 0 not",
           "function of a (matched) and b (pixel): 1 0, 2 !a, 3 ab, 4 a+b, 5 a^b, 6 (!a)b",
           "passes, >= 0 (0 until nothing changes)", "interleaved sub-fields, 1..3", "not used"});
  t.value("Check_Bin", &ImagingServer::Check_Bin, "@image",
          {"image; answers 1 when it holds at most two values, else 0"});
}

}  // namespace qelt
