// Segmentation and morphology methods of QELT_OP.
#pragma once

#include <functional>

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeSegment : public virtual BridgeCore {
 public:
  int32_t Fuzzyc_Segment(int32_t image, double variance);
  int32_t Median_Cut_Segment(int32_t image, int32_t newcolors, int32_t is_bg, int32_t r_bg,
                             int32_t g_bg, int32_t b_bg);
  int32_t Sct_Split_Segment(int32_t image, int32_t A_split, int32_t B_split);
  int32_t Pct_Median_Segment(int32_t image, int32_t colors);
  int32_t Gray_Quant_Segment(int32_t image, int32_t num_bits);
  int32_t Hist_Thresh_Segment(int32_t image);
  int32_t Multi_Resolution_Segment(int32_t image, int32_t choice, double param1, double param2,
                                   int32_t Run_PCT);
  int32_t Split_Merge_Segment(int32_t image, int32_t level, int32_t choice, double parameter0,
                              double parameter1, int32_t Run_PCT);
  int32_t Watershed_Segment(int32_t inputImage, int32_t choice, double threshold);
  int32_t Threshold_Segment(int32_t image, int32_t threshval, int32_t thresh_inbyte);
  int32_t Igs_Segment(int32_t image, int32_t gray_level);
  int32_t MorphClose(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width);
  int32_t MorphOpen(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width);
  int32_t MorphErode(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width);
  int32_t MorphDilate(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width);
  int32_t Morpho_com(int32_t image, const std::string& sur_set, int32_t p1, int32_t p2, int32_t p3,
                     int32_t p4, int32_t p5);
  int32_t Check_Bin(int32_t image);

 private:
  // The colour segmentations' steps: a one-band image (for Pct_Median_Segment
  // any image but a three-band one) is segmented as three equal bands and
  // band 1 of the result is returned; other images are segmented as a
  // duplicate. The steps stop at the first that fails: a failed copy or
  // assembly sets 1, a failed segmentation or extraction `code`;
  // Pct_Median_Segment refuses an image of other than 1 or 3 bands with
  // `code`.
  // Every intermediate image is freed.
  int32_t colourSegment(int32_t image, int32_t code, bool pct,
                        const std::function<int32_t(int32_t)>& segment);
};

}  // namespace qelt
