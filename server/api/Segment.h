// Segmentation and morphology: colour and grey-level clustering,
// thresholds, quadtree and watershed segmentation, grey-level and iterative
// binary morphology.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "types/Variant.h"

namespace qelt {

class ServerSegment {
 public:
  int32_t Fuzzyc_Segment(int32_t image, double variance);
  int32_t Median_Cut_Segment(int32_t image, int32_t newcolors, int32_t is_bg, int32_t r_bg,
                             int32_t g_bg, int32_t b_bg);
  int32_t Sct_Split_Segment(int32_t image, int32_t A_split, int32_t B_split);
  int32_t Pct_Median_Segment(int32_t image, int32_t colors);
  // `num_bits` is the number of grey levels.
  int32_t Gray_Quant_Segment(int32_t image, int32_t num_bits);
  int32_t Hist_Thresh_Segment(int32_t image);
  int32_t Multi_Resolution_Segment(int32_t image, int32_t choice, double param1, double param2,
                                   int32_t Run_PCT);
  int32_t Split_Merge_Segment(int32_t image, int32_t level, int32_t choice, double parameter0,
                              double parameter1, int32_t Run_PCT);
  // `choice` 1 merges similar basins, `threshold` in image standard deviations.
  int32_t Watershed_Segment(int32_t inputImage, int32_t choice, float threshold);
  int32_t Threshold_Segment(int32_t image, int32_t threshval, int32_t thresh_inbyte);
  // `gray_level` is the number of grey levels.
  int32_t Igs_Segment(int32_t image, int32_t gray_level);
  int32_t MorphClose(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width);
  int32_t MorphOpen(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width);
  int32_t MorphErode(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width);
  int32_t MorphDilate(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width);
  // p1 rotation (0/1), p2 Boolean function (1..6), p3 iterations (0: until
  // stable), p4 sub-fields (1..3); p5 is not used.
  int32_t Morpho_com(int32_t image, const std::string& sur_set, int32_t p1, int32_t p2,
                     int32_t p3, int32_t p4, int32_t p5);
  // 1 when the image holds at most two values, else 0.
  int32_t Check_Bin(int32_t image);
};

}  // namespace qelt
