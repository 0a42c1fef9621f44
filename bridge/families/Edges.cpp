// The edges wrappers of QELT_OP.
#include "bridge/families/Edges.h"

#include "bridge/WrapperFamilies.h"

namespace qelt {

// The first three edge methods route through copyFirst, so the server gets the dup handle and not
// image. Every other argument, including the four threshold values, is forwarded unchanged.
int32_t BridgeEdges::Edge_Detect_Filter(int32_t image, int32_t program, int32_t mask_choice,
                                        int32_t mask_size, int32_t keep_dc, int32_t threshold,
                                        int32_t threshold1, int32_t thresh, int32_t thr) {
  return copyFirst(image, codeOf("Edge_Detect_Filter"), [&](int32_t dup) {
    return Server.Edge_Detect_Filter(dup, program, mask_choice, mask_size, keep_dc, threshold,
                                     threshold1, thresh, thr);
  });
}

// name_in and degree_string_in go by const reference straight to the server, and no parsing of
// degree_string_in happens in the bridge.
int32_t BridgeEdges::Hough_Filter(int32_t image, const std::string& name_in,
                                  const std::string& degree_string_in, int32_t threshold, int32_t connection,
                                  int32_t longeractive, int32_t DeltaLength, int32_t SegmentLength,
                                  int32_t intermediate_result) {
  return copyFirst(image, codeOf("Hough_Filter"), [&](int32_t dup) {
    return Server.Hough_Filter(dup, name_in, degree_string_in, threshold, connection,
                               longeractive, DeltaLength, SegmentLength, intermediate_result);
  });
}

int32_t BridgeEdges::Edge_Link_Filter(int32_t image, int32_t connection) {
  return copyFirst(image, codeOf("Edge_Link_Filter"),
                   [&](int32_t dup) { return Server.Edge_Link_Filter(dup, connection); });
}

// Canny_Filter uses direct on the caller's handle. nonmax_magImage and nonmax_dirImage are
// captured by reference into the lambda, so whatever the server stores into them reaches the
// caller's variables.
int32_t BridgeEdges::Canny_Filter(int32_t image, double low_threshold, double high_threshold, double var,
                                  int32_t& nonmax_magImage, int32_t& nonmax_dirImage) {
  return direct(codeOf("Canny_Filter"), [&] {
    return Server.Canny_Filter(image, low_threshold, high_threshold, var, nonmax_magImage,
                               nonmax_dirImage);
  });
}

// ZeroInterImage is an out-handle captured by reference in the same way as Canny's two.
int32_t BridgeEdges::Shen_Castan_Filter(int32_t image, double SmoothingFactor, int32_t window_size,
                                        double low_threshold, double high_threshold, int32_t thin_factor,
                                        int32_t& ZeroInterImage) {
  return direct(codeOf("Shen_Castan_Filter"), [&] {
    return Server.Shen_Castan_Filter(image, SmoothingFactor, window_size, low_threshold,
                                     high_threshold, thin_factor, ZeroInterImage);
  });
}

// Both thresholds arrive as Variant and are turned into numbers by number() inside the lambda, so
// that conversion runs within direct's call, unlike HighBoost, which converts before direct.
// threshold_image and hyst_image are out-handles like Canny's.
int32_t BridgeEdges::Boiecox_Filter(int32_t image, double var, int32_t do_threshold, int32_t do_hyst,
                                    int32_t thinning_edge, const Variant& high_threshold,
                                    const Variant& low_threshold, int32_t& threshold_image,
                                    int32_t& hyst_image) {
  return direct(codeOf("Boiecox_Filter"), [&] {
    return Server.Boiecox_Filter(image, var, do_threshold, do_hyst, thinning_edge,
                                 high_threshold.number(), low_threshold.number(),
                                 threshold_image, hyst_image);
  });
}

// Pratt_Merit shows that direct also carries a double result, and both image handles go to the
// server unchanged.
double BridgeEdges::Pratt_Merit(int32_t Image1, int32_t image2, double scale_factor) {
  return direct(codeOf("Pratt_Merit"),
                [&] { return Server.Pratt_Merit(Image1, image2, scale_factor); });
}

}  // namespace qelt
