// Noise generators, spatial filters, sharpening and smoothing methods of
// QELT_OP. The noise generators and window filters are copy-first with a
// code of their own; the sharpening and smoothing methods set 1036, some
// copy-first, the others direct on the caller's image.
#pragma once

#include <span>

#include "bridge/BridgeCore.h"
#include "bridge/Conversions.h"

namespace qelt {

// BridgeCore is a virtual base, so a class that joins this family with others that also inherit it
// virtually (as the geometry and histogram families do) holds a single BridgeCore subobject.
class BridgeFilters : public virtual BridgeCore {
 public:
  // ---- noise and spatial filters: copy-first ----
  int32_t Speckle_Noise(int32_t image, double psalt, double ppepper);
  // Each noise generator takes a variance. Gaussian and Uniform add a double Mean, Gamma adds a
  // whole-number Alpha, and Speckle takes salt and pepper values instead.
  int32_t Neg_Exp_Noise(int32_t image, double var);
  int32_t Rayleigh_Noise(int32_t image, double var);
  int32_t Gaussian_Noise(int32_t image, double var, double Mean);
  int32_t Uniform_Noise(int32_t image, double var, double Mean);
  int32_t Gamma_Noise(int32_t image, double var, int32_t Alpha);
  // Each window filter takes the image handle and then mask_size. Contra, Ypmean and Alpha add a
  // whole-number p after it.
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
  int32_t Alpha_Filter(int32_t image, int32_t mask_size, int32_t p);
  // Here the noise variance comes before the window size, so kernel_size is the last argument.
  int32_t Mmse_Filter(int32_t image, double noise_var, int32_t kernel_size);
  // Histogram_Adaptive_Contrast does not go through this method. It calls the server's filter of
  // the same name itself, under its own code.
  int32_t Adaptive_Contrast_Filter(int32_t image, double k1, double k2, int32_t kernel_size,
                                   double min_gain, double max_gain);

  // ---- convolution with a user mask: direct, 3 ----
  int32_t Specify_Filter(int32_t image, int32_t mask_height, int32_t mask_width,
                         std::span<const double> maskP, int32_t normalization);

  // ---- sharpening and smoothing: 1036 ----
  int32_t Sharpening_AlgorithmI(int32_t inputImage, int32_t ifRemap, int32_t MaskChoice,
                                int32_t MaskSize, double LowClip, double HighClip,
                                int32_t ifAdd2Origin);
  int32_t Sharpening_AlgorithmII(int32_t inputImage, int32_t ifAdd2Origin);
  int32_t Highpass_Spatial_Filter(int32_t inputImage, int32_t ifAdd2Origin);
  // ifAdd2Origin is a Variant here, while the other sharpening methods take it as an int32 flag.
  int32_t HighBoost(int32_t inputImage, int32_t MaskSize, int32_t CenterValue,
                    const Variant& ifAdd2Origin);
  int32_t Unsharp_Masking(int32_t inputImage, int32_t Lower_Limit, int32_t Upper_Limit,
                          double LowClip, double HighClip);
  // The FFT and DCT sharpening and smoothing methods share the CutoffFreq and FilterOrder pair.
  // Only the sharpening forms add Add2Origin.
  int32_t FFTSharpening(int32_t inputImage, int32_t CutoffFreq, int32_t FilterOrder,
                        int32_t Add2Origin);
  int32_t DCTSharpening(int32_t inputImage, int32_t CutoffFreq, int32_t FilterOrder,
                        int32_t Add2Origin);
  // Offset is a double and KeepDC a Variant. The other arguments are whole numbers.
  int32_t HighFreq_Emphasize(int32_t inputImage, int32_t TransformMethod, int32_t CutoffFreq,
                             int32_t FilterOrder, double Offset, const Variant& KeepDC);
  int32_t Homomorphic_Sharpen(int32_t inputImage, int32_t cutoff, double lowergain,
                              double highergain, int32_t ifAdd2Origin);
  int32_t Gaussian_Blur_Filter(int32_t inputImage, int32_t MaskSize);
  // This method is in the 1036 group, while Contra_Filter, which takes the same kind of integer
  // order, is a copy-first filter with its own code.
  int32_t Contra_Harmonic_Filter(int32_t inputImage, int32_t MaskSize, int32_t pOrder);
  int32_t FFTSmoothing(int32_t inputImage, int32_t CutoffFreq, int32_t FilterOrder);
  int32_t DCTSmoothing(int32_t inputImage, int32_t CutoffFreq, int32_t FilterOrder);
};

}  // namespace qelt
