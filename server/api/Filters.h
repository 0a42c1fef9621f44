// Noise generators, spatial filters, sharpening and smoothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "types/Variant.h"

namespace qelt {

class ServerFilters {
 public:
  // Noise. Each answers a new image: the input with noise added (see
  // server/ops/filters/filters.h for the data types), 0 for bad parameters.
  int32_t Speckle_Noise(int32_t image, double psalt, double ppepper);
  int32_t Neg_Exp_Noise(int32_t image, double var);
  int32_t Rayleigh_Noise(int32_t image, double var);
  int32_t Gaussian_Noise(int32_t image, double var, double mean);
  int32_t Uniform_Noise(int32_t image, double var, double mean);
  int32_t Gamma_Noise(int32_t image, double var, int32_t alpha);

  // Window filters over a mask_size x mask_size window.
  int32_t Mean_Filter(int32_t image, int32_t mask_size);
  int32_t Geometric_Filter(int32_t image, int32_t mask_size);
  int32_t Harmonic_Filter(int32_t image, int32_t mask_size);
  int32_t Contra_Filter(int32_t image, int32_t mask_size, int32_t p);
  int32_t Ypmean_Filter(int32_t image, int32_t mask_size, int32_t p);
  int32_t Median_Filter(int32_t image, int32_t mask_size);
  int32_t Adapt_Median_Filter(int32_t image, int32_t mask_size);
  int32_t Minimum_Filter(int32_t image, int32_t mask_size);
  int32_t Midpoint_Filter(int32_t image, int32_t mask_size);
  int32_t Maximum_Filter(int32_t image, int32_t mask_size);
  // `p`: values trimmed from each end of the sorted window.
  int32_t Alpha_Filter(int32_t image, int32_t mask_size, int32_t p);
  int32_t Mmse_Filter(int32_t image, double noise_var, int32_t kernel_size);
  int32_t Adaptive_Contrast_Filter(int32_t image, double k1, double k2, int32_t kernel_size,
                                   double min_gain, double max_gain);
  // Convolution with a mask_height x mask_width mask, row by row in `maskP`.
  int32_t Specify_Filter(int32_t image, int32_t mask_height, int32_t mask_width,
                         std::span<const double> maskP, int32_t normalization);

  // Sharpening and smoothing. Flags count as set when not 0.
  int32_t Sharpening_AlgorithmI(int32_t image, int32_t ifRemap, int32_t MaskChoice,
                                int32_t MaskSize, float LowClip, float HighClip,
                                int32_t ifAdd2Origin);
  int32_t Sharpening_AlgorithmII(int32_t image, int32_t ifAdd2Origin);
  int32_t Highpass_Spatial_Filter(int32_t image, int32_t ifAdd2Origin);
  int32_t HighBoost(int32_t image, int32_t MaskSize, int32_t CenterValue, int32_t ifAdd2Origin);
  int32_t Unsharp_Masking(int32_t image, int32_t Lower_Limit, int32_t Upper_Limit, double LowClip,
                          double HighClip);
  // transform: 0 Fourier, 1 cosine; filter_kind: 0 ideal, 1 Butterworth.
  int32_t Xform_Sharpening(int32_t image, int32_t transform, int32_t cutoff, int32_t filter_kind,
                           int32_t order, int32_t keep_dc, int32_t add2origin);
  int32_t Xform_Smoothing(int32_t image, int32_t transform, int32_t cutoff, int32_t filter_kind,
                          int32_t order, int32_t keep_dc);
  // TransformMethod: 0 fft, 1 dct, 2 haar, 3 walsh, 4 hadamard.
  int32_t HighFreq_Emphasize(int32_t image, int32_t TransformMethod, int32_t CutoffFreq,
                             int32_t FilterOrder, double Offset, int32_t KeepDC);
  int32_t Homomorphic_Sharpen(int32_t image, double highergain, double lowergain, int32_t cutoff,
                              int32_t ifAdd2Origin);
  int32_t Gaussian_Blur_Filter(int32_t image, int32_t MaskSize);
};

}  // namespace qelt
