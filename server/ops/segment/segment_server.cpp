// The ImagingServer methods of the segment family (morphology included) and
// their registration: thin wrappers around the pure functions of segment.h.
#include "server/ops/segment/segment.h"

#include "server/OpSupport.h"
#include "server/Registry.h"

namespace qelt {

// Each wrapper hands unaryOp the op name, the image handle, a lambda that turns the input Image
// into the result, and then the raw parameters. The lambda captures the parameters by reference,
// so those references stay valid only while this call is running.
int32_t ServerSegment::Fuzzyc_Segment(int32_t image, double variance) {
  return unaryOp("Fuzzyc_Segment", image, [&](const Image& in) { return fuzzycSegment(in, variance); },
                 variance);
}

// Any nonzero is_bg counts as a background, since the lambda passes is_bg != 0. r_bg, g_bg and
// b_bg are passed on even when is_bg is 0.
int32_t ServerSegment::Median_Cut_Segment(int32_t image, int32_t newcolors, int32_t is_bg,
                                          int32_t r_bg, int32_t g_bg, int32_t b_bg) {
  return unaryOp(
      "Median_Cut_Segment", image,
      [&](const Image& in) { return medianCutSegment(in, newcolors, is_bg != 0, r_bg, g_bg, b_bg); },
      newcolors, is_bg, r_bg, g_bg, b_bg);
}

// A_split and B_split are passed on unchanged. The registration asks for at least 1 for each, and
// its help text asks that their product be at most 1048576.
int32_t ServerSegment::Sct_Split_Segment(int32_t image, int32_t A_split, int32_t B_split) {
  return unaryOp("Sct_Split_Segment", image,
                 [&](const Image& in) { return sctSplitSegment(in, A_split, B_split); }, A_split,
                 B_split);
}

// The registration limits colors to 1..1048576.
int32_t ServerSegment::Pct_Median_Segment(int32_t image, int32_t colors) {
  return unaryOp("Pct_Median_Segment", image,
                 [&](const Image& in) { return pctMedianSegment(in, colors); }, colors);
}

int32_t ServerSegment::Gray_Quant_Segment(int32_t image, int32_t num_bits) {
  return unaryOp("Gray_Quant_Segment", image,
                 [&](const Image& in) { return grayQuantSegment(in, num_bits); }, num_bits);
}

// This op has no parameters, so the lambda captures nothing and nothing follows it in the unaryOp
// call.
int32_t ServerSegment::Hist_Thresh_Segment(int32_t image) {
  return unaryOp("Hist_Thresh_Segment", image, [](const Image& in) { return histThreshSegment(in); });
}

int32_t ServerSegment::Multi_Resolution_Segment(int32_t image, int32_t choice, double param1,
                                                double param2, int32_t Run_PCT) {
  return unaryOp(
      "Multi_Resolution_Segment", image,
      [&](const Image& in) {
        // Only 0 and 1 are accepted here, while Threshold_Segment treats any nonzero flag as true.
        // The check is inside the lambda, so it runs only when unaryOp invokes the lambda.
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
        // The same strict 0/1 check as Multi_Resolution_Segment applies, for the same reason.
        require(Run_PCT == 0 || Run_PCT == 1, "Run_PCT must be 0 or 1");
        return splitMergeSegment(in, level, choice, parameter0, parameter1, Run_PCT != 0);
      },
      level, choice, parameter0, parameter1, Run_PCT);
}

int32_t ServerSegment::Watershed_Segment(int32_t inputImage, int32_t choice, float threshold) {
  return unaryOp(
      "Watershed_Segment", inputImage,
      [&](const Image& in) {
        // Only 0 and 1 are accepted. A value of 1 turns on the merging of close basins in
        // watershedSegment.
        require(choice == 0 || choice == 1, "choice must be 0 or 1");
        return watershedSegment(in, choice == 1, threshold);
      },
      choice, threshold);
}

int32_t ServerSegment::Threshold_Segment(int32_t image, int32_t threshval, int32_t thresh_inbyte) {
  // Any nonzero thresh_inbyte makes thresholdSegment remap the image onto 0..255 before
  // thresholding.
  return unaryOp("Threshold_Segment", image,
                 [&](const Image& in) { return thresholdSegment(in, threshval, thresh_inbyte != 0); },
                 threshval, thresh_inbyte);
}

int32_t ServerSegment::Igs_Segment(int32_t image, int32_t gray_level) {
  // Per the registration, gray_level is limited to 2..65536 with a default of 8.
  return unaryOp("Igs_Segment", image, [&](const Image& in) { return igsSegment(in, gray_level); },
                 gray_level);
}

namespace {
// The four morphology methods share this body and differ only in name and MorphOp. The structuring
// element is built inside the lambda from all four shape arguments. Which of those arguments
// matter depends on k_type, as the registration's `when` conditions show.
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
  // The name passed here must match the registered op name, because it is the name given to
  // unaryOp.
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

// p5 goes to unaryOp with the other parameters but is not passed to morphoCom. The registration
// describes it as not used.
int32_t ServerSegment::Morpho_com(int32_t image, const std::string& sur_set, int32_t p1,
                                  int32_t p2, int32_t p3, int32_t p4, int32_t p5) {
  return unaryOp("Morpho_com", image,
                 [&](const Image& in) { return morphoCom(in, sur_set, p1, p2, p3, p4); }, sur_set,
                 p1, p2, p3, p4, p5);
}

// This method returns a value rather than an image, so it gets the image and logs the call itself
// instead of going through unaryOp.
int32_t ServerSegment::Check_Bin(int32_t image) {
  logOp("Check_Bin", image);
  ImagePtr in = getImage(image);
  // A missing image gives 0, the same answer as an image with more than two values, so a caller
  // cannot tell the two cases apart.
  if (!in) return 0;
  // The result is 1 when isTwoLevel holds and 0 otherwise. 0 is also passed to guarded along with
  // the op name.
  return guarded<int32_t>("Check_Bin", 0, [&] { return isTwoLevel(*in) ? 1 : 0; });
}

// Parameters of the homogeneity criteria the split-and-merge segmentations share.
namespace {

// The homogeneity criteria of the region segmentations.
Param criterion() {
  // Criteria 1..6 are shared by Multi_Resolution_Segment and Split_Merge_Segment. Criteria 4 and 6
  // also read the second parameter, as a share of values and as a pixel distance respectively.
  return arg("choice", "homogeneity criterion")
      .choose({{1, "all equal"},
               {2, "no value across the image mean"},
               {3, "deviation <= 10 % of the image mean"},
               {4, "a share (the second parameter) of values within the threshold of the mean"},
               {5, "mean distance from the mean <= the threshold"},
               {6, "texture: parts differ by <= the threshold at a distance (the second parameter)"}});
}
// The name is a parameter because the two ops call their threshold param1 and parameter0. Only the
// lower bound of 0 is enforced.
Param criterionThreshold(const char* name) { return arg(name, "threshold (criteria 4-6)").from(0); }
// No range is registered for this parameter, because its meaning and bounds depend on the chosen
// criterion: a share in 0..1 or a distance in 0..64.
constexpr const char* kCriterionShareHelp = "share 0..1 (criterion 4) or pixel distance 0..64 (criterion 6)";

}  // namespace

// Each entry binds an op name to a member function and describes that function's parameters in the
// order of its arguments. t.image is used for ops that return an image, and t.value for Check_Bin,
// which returns a number.
void registerSegmentOps(OpTable& t) {
  // A variance of 0 turns the smoothing off. The registration allows 0..10000 with a default of 3.
  t.image("Fuzzyc_Segment", &ImagingServer::Fuzzyc_Segment,
          {img("image", "image", kRealTypes),
           arg("variance", "variance of the Gaussian smoothing the histograms before their peaks are taken (0 none)").range(0, 10000).byDefault("3")});
  // The registered range for newcolors starts at 1. The help text asks for at least 2 when a
  // background is kept, but the range does not enforce this. The three background colour
  // parameters have no range or condition.
  t.image("Median_Cut_Segment", &ImagingServer::Median_Cut_Segment,
          {img("image", "image (three bands with a background)", kRealTypes),
           arg("newcolors", "most colours (>= 2 with a background)").range(1, 1048576).byDefault("3"),
           arg("is_bg", "background").flag("keeps the background colour r_bg,g_bg,b_bg as one colour", "no background"),
           arg("r_bg", "background red"),
           arg("g_bg", "background green"),
           arg("b_bg", "background blue")});
  // Both splits start at 1 with a default of 3, so the default cuts the colour angles into 3 x 3 =
  // 9 cells.
  t.image("Sct_Split_Segment", &ImagingServer::Sct_Split_Segment,
          {img("image", "three-band image", kRealTypes),
           arg("A_split", "parts the first angle's range is cut into").from(1).byDefault("3"),
           arg("B_split", "parts of the second angle's range; A_split x B_split <= 1048576").from(1).byDefault("3")});
  t.image("Pct_Median_Segment", &ImagingServer::Pct_Median_Segment,
          {img("image", "three-band image", kRealTypes),
           arg("colors", "most colours").range(1, 1048576)});
  t.image("Gray_Quant_Segment", &ImagingServer::Gray_Quant_Segment,
          {img("image", "image", kRealTypes),
           arg("num_bits", "number of levels").range(2, 65536).byDefault("8")});
  t.image("Hist_Thresh_Segment", &ImagingServer::Hist_Thresh_Segment,
          {img("image", "image; Otsu's threshold per band, BYTE 0/255 result", kRealTypes)});
  // The descriptors follow the method's argument order: choice, param1, param2, Run_PCT.
  t.image("Multi_Resolution_Segment", &ImagingServer::Multi_Resolution_Segment,
          {img("image", "image", kRealTypes),
           criterion(),
           criterionThreshold("param1"),
           arg("param2", kCriterionShareHelp),
           arg("Run_PCT", "Run PCT").flag("tests the first principal component of several bands", "the mean of the bands")});
  // level sets the starting grid. For example, the default level 3 starts from 4^3 = 64 blocks,
  // and level 12 starts from 4^12 blocks.
  t.image("Split_Merge_Segment", &ImagingServer::Split_Merge_Segment,
          {img("image", "image", kRealTypes),
           arg("level", "entry level: 4^level starting blocks").range(0, 12).byDefault("3"),
           criterion(),
           criterionThreshold("parameter0"),
           arg("parameter1", kCriterionShareHelp),
           arg("Run_PCT", "Run PCT").flag("tests the first principal component", "the mean of the bands")});
  // watershedSegment turns threshold into a distance in grey values by multiplying it by the root
  // of the summed band variances. The default is 0.7.
  t.image("Watershed_Segment", &ImagingServer::Watershed_Segment,
          {img("inputImage", "image", kRealTypes),
           arg("choice", "choice").flag("merges neighbouring basins whose means are close", "not"),
           arg("threshold", "merge distance as a multiple of the image's standard deviation").from(0).byDefault("0.7")});
  // This is the only entry here whose image descriptor omits kRealTypes. Complex input is accepted
  // and its magnitude is thresholded.
  t.image("Threshold_Segment", &ImagingServer::Threshold_Segment,
          {img("image", "image (COMPLEX: magnitude); BYTE 0/255 result"),
           arg("threshval", "values above it become 255").byDefault("128"),
           arg("thresh_inbyte", "thresh inbyte").flag("remaps the image onto 0..255 first", "not")});
  t.image("Igs_Segment", &ImagingServer::Igs_Segment,
          {img("image", "image", kRealTypes),
           arg("gray_level", "number of levels (improved grey-scale quantisation)").range(2, 65536).byDefault("8")});
  // ksize must be odd and within 1..255. height is asked for only for rectangles and crosses, and
  // width only for k_type 2, 3 and 4. The default is a 3 x 3 rectangle.
  t.image("MorphClose", &ImagingServer::MorphClose,
          {img("image", "image", kRealTypes),
           arg("k_type", "element").choose({{1, "circle of diameter ksize"}, {2, "square of side width"}, {3, "rectangle width x height"}, {4, "cross of thickness width and extent height"}}).byDefault("3"),
           arg("ksize", "mask side, odd").range(1, 255).oddOnly().byDefault("3"),
           arg("height", "element rows (3) or extent (4), >= width for a cross").range(1, 255).when("k_type", {3, 4}).byDefault("3"),
           arg("width", "element columns (2, 3) or thickness (4)").range(1, 255).when("k_type", {2, 3, 4}).byDefault("3")});
  // MorphOpen, MorphErode and MorphDilate repeat MorphClose's parameter spec with shorter labels.
  t.image("MorphOpen", &ImagingServer::MorphOpen,
          {img("image", "image", kRealTypes),
           arg("k_type", "element").choose({{1, "circle"}, {2, "square"}, {3, "rectangle"}, {4, "cross (see MorphClose)"}}).byDefault("3"),
           arg("ksize", "mask side, odd").range(1, 255).oddOnly().byDefault("3"),
           arg("height", "element rows or cross extent").range(1, 255).when("k_type", {3, 4}).byDefault("3"),
           arg("width", "element columns or cross thickness").range(1, 255).when("k_type", {2, 3, 4}).byDefault("3")});
  t.image("MorphErode", &ImagingServer::MorphErode,
          {img("image", "image", kRealTypes),
           arg("k_type", "element").choose({{1, "circle"}, {2, "square"}, {3, "rectangle"}, {4, "cross (see MorphClose)"}}).byDefault("3"),
           arg("ksize", "mask side, odd").range(1, 255).oddOnly().byDefault("3"),
           arg("height", "element rows or cross extent").range(1, 255).when("k_type", {3, 4}).byDefault("3"),
           arg("width", "element columns or cross thickness").range(1, 255).when("k_type", {2, 3, 4}).byDefault("3")});
  t.image("MorphDilate", &ImagingServer::MorphDilate,
          {img("image", "image", kRealTypes),
           arg("k_type", "element").choose({{1, "circle"}, {2, "square"}, {3, "rectangle"}, {4, "cross (see MorphClose)"}}).byDefault("3"),
           arg("ksize", "mask side, odd").range(1, 255).oddOnly().byDefault("3"),
           arg("height", "element rows or cross extent").range(1, 255).when("k_type", {3, 4}).byDefault("3"),
           arg("width", "element columns or cross thickness").range(1, 255).when("k_type", {2, 3, 4}).byDefault("3")});
  // p2 chooses how the match result a combines with the pixel b. A p3 of 0 repeats passes until
  // nothing changes. p5 is registered only so that it matches the method's signature.
  t.image("Morpho_com", &ImagingServer::Morpho_com,
          {img("image", "two-level image (the higher level is the object); BYTE 0/255 result", kRealTypes),
           arg("sur_set", "surrounds matched, numbers 1..14 joined by commas (\"1,7,12\")"),
           arg("p1", "rotations").flag("also matches the surrounds turned by 60 degrees", "not"),
           arg("p2", "function of a (matched) and b (pixel)").choose({{1, "0"}, {2, "!a"}, {3, "ab"}, {4, "a+b"}, {5, "a^b"}, {6, "(!a)b"}}).byDefault("6"),
           arg("p3", "passes (0 until nothing changes)").from(0).byDefault("3"),
           arg("p4", "interleaved sub-fields").range(1, 3).byDefault("1"),
           arg("p5", "not used")});
  // Check_Bin is registered with t.value because it answers 1 or 0 rather than an image.
  t.value("Check_Bin", &ImagingServer::Check_Bin,
          {img("image", "image; answers 1 when it holds at most two values, else 0")});
}

}  // namespace qelt
