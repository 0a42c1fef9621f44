// The filters wrappers of QELT_OP.
#include "bridge/families/Filters.h"

#include "bridge/WrapperFamilies.h"

namespace qelt {

// Speckle_Noise and the other noise generators go through copyFirst, so the server call receives
// d, the handle copyFirst supplies, never image itself.
int32_t BridgeFilters::Speckle_Noise(int32_t image, double psalt, double ppepper) {
  return copyFirst(image, codeOf("Speckle_Noise"),
                   [&](int32_t d) { return Server.Speckle_Noise(d, psalt, ppepper); });
}

int32_t BridgeFilters::Neg_Exp_Noise(int32_t image, double var) {
  return copyFirst(image, codeOf("Neg_Exp_Noise"),
                   [&](int32_t d) { return Server.Neg_Exp_Noise(d, var); });
}

int32_t BridgeFilters::Rayleigh_Noise(int32_t image, double var) {
  return copyFirst(image, codeOf("Rayleigh_Noise"),
                   [&](int32_t d) { return Server.Rayleigh_Noise(d, var); });
}

// Gaussian_Noise and Uniform_Noise take var before Mean and forward them in that order.
int32_t BridgeFilters::Gaussian_Noise(int32_t image, double var, double Mean) {
  return copyFirst(image, codeOf("Gaussian_Noise"),
                   [&](int32_t d) { return Server.Gaussian_Noise(d, var, Mean); });
}

int32_t BridgeFilters::Uniform_Noise(int32_t image, double var, double Mean) {
  return copyFirst(image, codeOf("Uniform_Noise"),
                   [&](int32_t d) { return Server.Uniform_Noise(d, var, Mean); });
}

// Alpha is an int32_t while var is a double, and both go straight through.
int32_t BridgeFilters::Gamma_Noise(int32_t image, double var, int32_t Alpha) {
  return copyFirst(image, codeOf("Gamma_Noise"),
                   [&](int32_t d) { return Server.Gamma_Noise(d, var, Alpha); });
}

// The mean and order-statistic filters below share one shape: copyFirst, then a server call on d
// with mask_size and at most one more parameter, p. mask_size is not checked here for sign, size
// or oddness.
int32_t BridgeFilters::Mean_Filter(int32_t image, int32_t mask_size) {
  return copyFirst(image, codeOf("Mean_Filter"),
                   [&](int32_t d) { return Server.Mean_Filter(d, mask_size); });
}

int32_t BridgeFilters::Geometric_Filter(int32_t image, int32_t mask_size) {
  return copyFirst(image, codeOf("Geometric_Filter"),
                   [&](int32_t d) { return Server.Geometric_Filter(d, mask_size); });
}

int32_t BridgeFilters::Harmonic_Filter(int32_t image, int32_t mask_size) {
  return copyFirst(image, codeOf("Harmonic_Filter"),
                   [&](int32_t d) { return Server.Harmonic_Filter(d, mask_size); });
}

// Contra_Filter and Contra_Harmonic_Filter reach the same Server.Contra_Filter with the same
// argument order, but each has its own codeOf name.
int32_t BridgeFilters::Contra_Filter(int32_t image, int32_t mask_size, int32_t p) {
  return copyFirst(image, codeOf("Contra_Filter"),
                   [&](int32_t d) { return Server.Contra_Filter(d, mask_size, p); });
}

int32_t BridgeFilters::Ypmean_Filter(int32_t image, int32_t mask_size, int32_t p) {
  return copyFirst(image, codeOf("Ypmean_Filter"),
                   [&](int32_t d) { return Server.Ypmean_Filter(d, mask_size, p); });
}

int32_t BridgeFilters::Median_Filter(int32_t image, int32_t mask_size) {
  return copyFirst(image, codeOf("Median_Filter"),
                   [&](int32_t d) { return Server.Median_Filter(d, mask_size); });
}

int32_t BridgeFilters::Adapt_Median_Filter(int32_t image, int32_t mask_size) {
  return copyFirst(image, codeOf("Adapt_Median_Filter"),
                   [&](int32_t d) { return Server.Adapt_Median_Filter(d, mask_size); });
}

int32_t BridgeFilters::Minimum_Filter(int32_t image, int32_t mask_size) {
  return copyFirst(image, codeOf("Minimum_Filter"),
                   [&](int32_t d) { return Server.Minimum_Filter(d, mask_size); });
}

int32_t BridgeFilters::Midpoint_Filter(int32_t image, int32_t mask_size) {
  return copyFirst(image, codeOf("Midpoint_Filter"),
                   [&](int32_t d) { return Server.Midpoint_Filter(d, mask_size); });
}

int32_t BridgeFilters::Maximum_Filter(int32_t image, int32_t mask_size) {
  return copyFirst(image, codeOf("Maximum_Filter"),
                   [&](int32_t d) { return Server.Maximum_Filter(d, mask_size); });
}

int32_t BridgeFilters::Alpha_Filter(int32_t image, int32_t mask_size, int32_t p) {
  return copyFirst(image, codeOf("Alpha_Filter"),
                   [&](int32_t d) { return Server.Alpha_Filter(d, mask_size, p); });
}

// Mmse_Filter takes noise_var before kernel_size and forwards both in that order.
int32_t BridgeFilters::Mmse_Filter(int32_t image, double noise_var, int32_t kernel_size) {
  return copyFirst(image, codeOf("Mmse_Filter"),
                   [&](int32_t d) { return Server.Mmse_Filter(d, noise_var, kernel_size); });
}

// All five tuning values are forwarded without range checks, so k1, k2 and the gain limits must
// already suit the server.
int32_t BridgeFilters::Adaptive_Contrast_Filter(int32_t image, double k1, double k2, int32_t kernel_size,
                                                double min_gain, double max_gain) {
  return copyFirst(image, codeOf("Adaptive_Contrast_Filter"), [&](int32_t d) {
    return Server.Adaptive_Contrast_Filter(d, k1, k2, kernel_size, min_gain, max_gain);
  });
}

// Specify_Filter uses direct on the caller's image. maskP is a non-owning span that must outlive
// the call, and its length is not compared here with mask_height times mask_width.
int32_t BridgeFilters::Specify_Filter(int32_t image, int32_t mask_height, int32_t mask_width,
                                      std::span<const double> maskP, int32_t normalization) {
  return direct(codeOf("Specify_Filter"), [&] {
    return Server.Specify_Filter(image, mask_height, mask_width, maskP, normalization);
  });
}

// LowClip and HighClip arrive as double but are narrowed with static_cast to float for the server.
// For example, 0.1 reaches it as the nearest float, about 0.100000001.
int32_t BridgeFilters::Sharpening_AlgorithmI(int32_t inputImage, int32_t ifRemap, int32_t MaskChoice,
                                             int32_t MaskSize, double LowClip, double HighClip,
                                             int32_t ifAdd2Origin) {
  return direct(codeOf("Sharpening_AlgorithmI"), [&] {
    return Server.Sharpening_AlgorithmI(inputImage, ifRemap, MaskChoice, MaskSize,
                                        static_cast<float>(LowClip),
                                        static_cast<float>(HighClip), ifAdd2Origin);
  });
}

// Sharpening_AlgorithmII takes only the image and ifAdd2Origin, both forwarded through direct, as
// is Highpass_Spatial_Filter below.
int32_t BridgeFilters::Sharpening_AlgorithmII(int32_t inputImage, int32_t ifAdd2Origin) {
  return direct(codeOf("Sharpening_AlgorithmII"),
                [&] { return Server.Sharpening_AlgorithmII(inputImage, ifAdd2Origin); });
}

int32_t BridgeFilters::Highpass_Spatial_Filter(int32_t inputImage, int32_t ifAdd2Origin) {
  return direct(codeOf("Highpass_Spatial_Filter"),
                [&] { return Server.Highpass_Spatial_Filter(inputImage, ifAdd2Origin); });
}

// ifAdd2Origin arrives as a Variant and is converted with variantToInt32 before direct is entered.
// A conversion that throws therefore does so outside direct and before codeOf is looked up.
int32_t BridgeFilters::HighBoost(int32_t inputImage, int32_t MaskSize, int32_t CenterValue,
                                 const Variant& ifAdd2Origin) {
  const int32_t add = variantToInt32(ifAdd2Origin);
  return direct(codeOf("HighBoost"),
                [&] { return Server.HighBoost(inputImage, MaskSize, CenterValue, add); });
}

// Unsharp_Masking is the one sharpening method routed through copyFirst; the others here use
// direct on inputImage.
int32_t BridgeFilters::Unsharp_Masking(int32_t inputImage, int32_t Lower_Limit, int32_t Upper_Limit,
                                       double LowClip, double HighClip) {
  return copyFirst(inputImage, codeOf("Unsharp_Masking"), [&](int32_t d) {
    return Server.Unsharp_Masking(d, Lower_Limit, Upper_Limit, LowClip, HighClip);
  });
}

// FFTSharpening and DCTSharpening both call Server.Xform_Sharpening and differ only in its second
// argument, 0 here and 1 there. The two 1s around FilterOrder are fixed in both, so the caller
// cannot set them.
int32_t BridgeFilters::FFTSharpening(int32_t inputImage, int32_t CutoffFreq, int32_t FilterOrder,
                                     int32_t Add2Origin) {
  return direct(codeOf("FFTSharpening"), [&] {
    return Server.Xform_Sharpening(inputImage, 0, CutoffFreq, 1, FilterOrder, 1, Add2Origin);
  });
}

int32_t BridgeFilters::DCTSharpening(int32_t inputImage, int32_t CutoffFreq, int32_t FilterOrder,
                                     int32_t Add2Origin) {
  return direct(codeOf("DCTSharpening"), [&] {
    return Server.Xform_Sharpening(inputImage, 1, CutoffFreq, 1, FilterOrder, 1, Add2Origin);
  });
}

// KeepDC is converted before direct, as in HighBoost. TransformMethod is forwarded as given rather
// than fixed as in FFTSharpening and DCTSharpening.
int32_t BridgeFilters::HighFreq_Emphasize(int32_t inputImage, int32_t TransformMethod, int32_t CutoffFreq,
                                          int32_t FilterOrder, double Offset, const Variant& KeepDC) {
  const int32_t keep = variantToInt32(KeepDC);
  return direct(codeOf("HighFreq_Emphasize"), [&] {
    return Server.HighFreq_Emphasize(inputImage, TransformMethod, CutoffFreq, FilterOrder,
                                     Offset, keep);
  });
}

// The argument order changes on the way through. The caller gives cutoff, lowergain, highergain,
// but the server receives highergain, lowergain, cutoff, so edits to either signature must keep
// this mapping.
int32_t BridgeFilters::Homomorphic_Sharpen(int32_t inputImage, int32_t cutoff, double lowergain,
                                           double highergain, int32_t ifAdd2Origin) {
  return direct(codeOf("Homomorphic_Sharpen"), [&] {
    return Server.Homomorphic_Sharpen(inputImage, highergain, lowergain, cutoff, ifAdd2Origin);
  });
}

// Gaussian_Blur_Filter uses copyFirst like the noise and mask filters above.
int32_t BridgeFilters::Gaussian_Blur_Filter(int32_t inputImage, int32_t MaskSize) {
  return copyFirst(inputImage, codeOf("Gaussian_Blur_Filter"),
                   [&](int32_t d) { return Server.Gaussian_Blur_Filter(d, MaskSize); });
}

int32_t BridgeFilters::Contra_Harmonic_Filter(int32_t inputImage, int32_t MaskSize, int32_t pOrder) {
  return copyFirst(inputImage, codeOf("Contra_Harmonic_Filter"),
                   [&](int32_t d) { return Server.Contra_Filter(d, MaskSize, pOrder); });
}

// FFTSmoothing and DCTSmoothing mirror the sharpening pair: Server.Xform_Smoothing with 0 or 1 as
// the second argument and the same fixed 1s, but without an Add2Origin argument.
int32_t BridgeFilters::FFTSmoothing(int32_t inputImage, int32_t CutoffFreq, int32_t FilterOrder) {
  return direct(codeOf("FFTSmoothing"), [&] {
    return Server.Xform_Smoothing(inputImage, 0, CutoffFreq, 1, FilterOrder, 1);
  });
}

int32_t BridgeFilters::DCTSmoothing(int32_t inputImage, int32_t CutoffFreq, int32_t FilterOrder) {
  return direct(codeOf("DCTSmoothing"), [&] {
    return Server.Xform_Smoothing(inputImage, 1, CutoffFreq, 1, FilterOrder, 1);
  });
}

}  // namespace qelt
