// Segmentation and morphology methods of QELT_OP.
#pragma once

#include <functional>

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeSegment : public virtual BridgeCore {
 public:
  int32_t Fuzzyc_Segment(int32_t image, double variance) {
    return colourSegment(image, codeOf("Fuzzyc_Segment"), false,
                         [&](int32_t in) { return Server.Fuzzyc_Segment(in, variance); });
  }
  int32_t Median_Cut_Segment(int32_t image, int32_t newcolors, int32_t is_bg, int32_t r_bg,
                             int32_t g_bg, int32_t b_bg) {
    return colourSegment(image, codeOf("Median_Cut_Segment"), false, [&](int32_t in) {
      return Server.Median_Cut_Segment(in, newcolors, is_bg, r_bg, g_bg, b_bg);
    });
  }
  int32_t Sct_Split_Segment(int32_t image, int32_t A_split, int32_t B_split) {
    return colourSegment(image, codeOf("Sct_Split_Segment"), false, [&](int32_t in) {
      return Server.Sct_Split_Segment(in, A_split, B_split);
    });
  }
  int32_t Pct_Median_Segment(int32_t image, int32_t colors) {
    return colourSegment(image, codeOf("Pct_Median_Segment"), true,
                         [&](int32_t in) { return Server.Pct_Median_Segment(in, colors); });
  }
  int32_t Gray_Quant_Segment(int32_t image, int32_t num_bits) {
    return copyFirst(image, codeOf("Gray_Quant_Segment"),
                     [&](int32_t dup) { return Server.Gray_Quant_Segment(dup, num_bits); });
  }
  int32_t Hist_Thresh_Segment(int32_t image) {
    return copyFirst(image, codeOf("Hist_Thresh_Segment"),
                     [&](int32_t dup) { return Server.Hist_Thresh_Segment(dup); });
  }
  int32_t Multi_Resolution_Segment(int32_t image, int32_t choice, double param1, double param2,
                                   int32_t Run_PCT) {
    return copyFirst(image, codeOf("Multi_Resolution_Segment"), [&](int32_t dup) {
      return Server.Multi_Resolution_Segment(dup, choice, param1, param2, Run_PCT);
    });
  }
  int32_t Split_Merge_Segment(int32_t image, int32_t level, int32_t choice, double parameter0,
                              double parameter1, int32_t Run_PCT) {
    return copyFirst(image, codeOf("Split_Merge_Segment"), [&](int32_t dup) {
      return Server.Split_Merge_Segment(dup, level, choice, parameter0, parameter1, Run_PCT);
    });
  }
  int32_t Watershed_Segment(int32_t inputImage, int32_t choice, double threshold) {
    return direct(codeOf("Watershed_Segment"), [&] {
      return Server.Watershed_Segment(inputImage, choice, static_cast<float>(threshold));
    });
  }
  int32_t Threshold_Segment(int32_t image, int32_t threshval, int32_t thresh_inbyte) {
    return copyFirst(image, codeOf("Threshold_Segment"), [&](int32_t dup) {
      return Server.Threshold_Segment(dup, threshval, thresh_inbyte);
    });
  }
  int32_t Igs_Segment(int32_t image, int32_t gray_level) {
    return direct(codeOf("Igs_Segment"), [&] { return Server.Igs_Segment(image, gray_level); });
  }
  int32_t MorphClose(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width) {
    return copyFirst(image, codeOf("MorphClose"), [&](int32_t dup) {
      return Server.MorphClose(dup, k_type, ksize, height, width);
    });
  }
  int32_t MorphOpen(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width) {
    return copyFirst(image, codeOf("MorphOpen"), [&](int32_t dup) {
      return Server.MorphOpen(dup, k_type, ksize, height, width);
    });
  }
  int32_t MorphErode(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width) {
    return copyFirst(image, codeOf("MorphErode"), [&](int32_t dup) {
      return Server.MorphErode(dup, k_type, ksize, height, width);
    });
  }
  int32_t MorphDilate(int32_t image, int32_t k_type, int32_t ksize, int32_t height, int32_t width) {
    return copyFirst(image, codeOf("MorphDilate"), [&](int32_t dup) {
      return Server.MorphDilate(dup, k_type, ksize, height, width);
    });
  }
  int32_t Morpho_com(int32_t image, const std::string& sur_set, int32_t p1, int32_t p2, int32_t p3,
                     int32_t p4, int32_t p5) {
    return direct(codeOf("Morpho_com"),
                  [&] { return Server.Morpho_com(image, sur_set, p1, p2, p3, p4, p5); });
  }
  int32_t Check_Bin(int32_t image) {
    return direct(codeOf("Check_Bin"), [&] { return Server.Check_Bin(image); });
  }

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
