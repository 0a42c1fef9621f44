// Edge and line detection.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "types/Variant.h"

namespace qelt {

// Each detector takes an image handle and answers an int32_t handle, except Pratt_Merit; the
// parameters passed by reference carry further image handles back to the caller.
class ServerEdges {
 public:
  // The classic detectors by program code: 5 Laplacian, 6 Roberts, 7 Sobel,
  // 8 Prewitt, 9 Kirsch, 10 Robinson, 11 pyramid, 12 Frei-Chen.
  int32_t Edge_Detect_Filter(int32_t image, int32_t program, int32_t mask_choice,
                             int32_t mask_size, int32_t keep_dc, int32_t threshold,
                             int32_t threshold1, int32_t thresh, int32_t thr);
  int32_t Hough_Filter(int32_t image, const std::string& name_in,
                       const std::string& degree_string_in, int32_t threshold, int32_t connection,
                       int32_t longeractive, int32_t DeltaLength, int32_t SegmentLength,
                       int32_t intermediate_result);
  int32_t Edge_Link_Filter(int32_t image, int32_t connection);
  // Two more image handles come back through nonmax_magImage and nonmax_dirImage, so one call
  // gives the caller three handles.
  int32_t Canny_Filter(int32_t image, double low_threshold, double high_threshold, double var,
                       int32_t& nonmax_magImage, int32_t& nonmax_dirImage);
  // ZeroInterImage is written through the reference as a second result handle beside the returned
  // one.
  int32_t Shen_Castan_Filter(int32_t image, double SmoothingFactor, int32_t window_size,
                             double low_threshold, double high_threshold, int32_t thin_factor,
                             int32_t& ZeroInterImage);
  // threshold_image and hyst_image come back by reference alongside the returned handle.
  int32_t Boiecox_Filter(int32_t image, double var, int32_t do_threshold, int32_t do_hyst,
                         int32_t thinning_edge, double high_threshold, double low_threshold,
                         int32_t& threshold_image, int32_t& hyst_image);
  // Compares two images and answers a double rather than an image handle.
  double Pratt_Merit(int32_t Image1, int32_t image2, double scale_factor);
};

}  // namespace qelt
