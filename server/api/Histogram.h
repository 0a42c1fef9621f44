// Histogram operations, histogram images, grey-level remaps and pseudocolour.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "types/Variant.h"

namespace qelt {

class ServerHistogram {
 public:
  // Band 0: the brightness of a three-band image (hues kept), every band of
  // another; 1..n: that band only.
  int32_t Histogram_Equalization(int32_t image, int32_t iBand);
  int32_t Histogram_Slide(int32_t image, int32_t slideValue);
  // Clip fractions of the pixels at either end (0.025 = 2.5 %).
  int32_t Histogram_Stretch(int32_t image, int16_t low_limit, int16_t high_limit, float low_clip,
                            float high_clip);
  int32_t Histogram_Local_Equalization(int32_t image, int32_t Blocksize, int32_t iBand);
  // Adaptive contrast enhancement; FLOAT results.
  int32_t Histogram_ACE2(int32_t image, int32_t kernel_size, double Local_mean, double Local_Gain);
  int32_t Histogram_logACE(int32_t image, int32_t MaskSize, double Local_mean, double Local_Gain);
  int32_t Histogram_expACE(int32_t image, int32_t kernel_size, double Local_mean,
                           double Local_Gain);
  // One target-histogram formula per band, e.g. "sin(0.025*x)".
  int32_t Histogram_Specification(int32_t image, const std::string& bandR,
                                  const std::string& bandG, const std::string& bandB);
  // iChange 0: values outside RangeStart..RangeEnd become 0, else kept.
  // iBand <= 0: every band.
  int32_t Linear_Modify_Range(int32_t image, double RangeStart, double RangeEnd,
                              double InitialValue, double slope, int32_t iChange, int32_t iBand);
  // choice 1: BYTE result clipped to 0..255; 0: FLOAT result.
  int32_t Gray_Level_Multiplication(int32_t image, float Multiplier, int32_t choice);

  // Histogram drawings.
  int32_t Get_Histogram_Image(int32_t image);
  int32_t get_hist_real(int32_t image);
  int32_t Spec_Hist_Image(int32_t image, const std::string& bandR, const std::string& bandG,
                          const std::string& bandB);

  // One-band image to RGB. Curves 0..4; colour codes 0 red, 1 green, 2 blue.
  int32_t Graylevel_Remap(int32_t image, int32_t bandR, int32_t bandG, int32_t bandB);
  // 20 values: four ranges (low, high), then r g b per range. options 1:
  // levels outside every range become 0.
  int32_t Intensity_Slicing(int32_t image, std::span<const int32_t> lookup_table,
                            int32_t options);
  // 768 values: red, green, blue level per input level. -1 on failure.
  int32_t P_Remap(int32_t image, std::span<const int32_t> lData);
  int32_t Pseudo_Freq(int32_t image, int32_t Lowcut, int32_t Highcut, int32_t Lowpass_color,
                      int32_t Bandpass_color, int32_t Highpass_color);
};

}  // namespace qelt
