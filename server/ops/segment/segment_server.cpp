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

void registerSegmentOps(OpTable& t) {
  t.image("Fuzzyc_Segment", &ImagingServer::Fuzzyc_Segment, "@image variance");
  t.image("Median_Cut_Segment", &ImagingServer::Median_Cut_Segment,
          "@image newcolors is_bg r_bg g_bg b_bg");
  t.image("Sct_Split_Segment", &ImagingServer::Sct_Split_Segment, "@image A_split B_split");
  t.image("Pct_Median_Segment", &ImagingServer::Pct_Median_Segment, "@image colors");
  t.image("Gray_Quant_Segment", &ImagingServer::Gray_Quant_Segment, "@image num_bits");
  t.image("Hist_Thresh_Segment", &ImagingServer::Hist_Thresh_Segment, "@image");
  t.image("Multi_Resolution_Segment", &ImagingServer::Multi_Resolution_Segment,
          "@image choice param1 param2 Run_PCT");
  t.image("Split_Merge_Segment", &ImagingServer::Split_Merge_Segment,
          "@image level choice parameter0 parameter1 Run_PCT");
  t.image("Watershed_Segment", &ImagingServer::Watershed_Segment, "@inputImage choice threshold");
  t.image("Threshold_Segment", &ImagingServer::Threshold_Segment, "@image threshval thresh_inbyte");
  t.image("Igs_Segment", &ImagingServer::Igs_Segment, "@image gray_level");
  t.image("MorphClose", &ImagingServer::MorphClose, "@image k_type ksize height width");
  t.image("MorphOpen", &ImagingServer::MorphOpen, "@image k_type ksize height width");
  t.image("MorphErode", &ImagingServer::MorphErode, "@image k_type ksize height width");
  t.image("MorphDilate", &ImagingServer::MorphDilate, "@image k_type ksize height width");
  t.image("Morpho_com", &ImagingServer::Morpho_com, "@image sur_set p1 p2 p3 p4 p5");
  t.value("Check_Bin", &ImagingServer::Check_Bin, "@image");
}

}  // namespace qelt
