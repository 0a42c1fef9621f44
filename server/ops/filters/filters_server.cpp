// The ImagingServer methods of the filters family and their registration:
// thin wrappers around the pure functions of filters.h.
#include "server/ops/filters/filters.h"

#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/ops/filters/filters_support.h"

namespace qelt {

namespace {

// Called inside each noise lambda, so every call of a noise method draws a new sequence and the
// same image gets different noise each time.
uint64_t seed() { return filters_support::freshSeed(); }

// The window of the mean and order-statistic filters, 3 x 3 unless told.
Param windowSide(const char* help = "window side") {
  // Side from 1 up to the Rule::Window limit, 3 when omitted. The Param is returned by value so a
  // caller can tighten it further, as the adaptive median does with from(3).
  return arg("mask_size", help).from(1).upTo(Rule::Window).byDefault("3");
}

}  // namespace

// Each method passes a lambda that captures its parameters by reference, then repeats them in the
// order of its registration's argument list. The registration checks each probability alone; a sum
// above 1 is a bad parameter of saltPepperNoise, which by the header's convention throws BadInput,
// and the method then answers 0.
int32_t ServerFilters::Speckle_Noise(int32_t image, double psalt, double ppepper) {
  return unaryOp("Speckle_Noise", image,
                 [&](const Image& in) { return saltPepperNoise(in, psalt, ppepper, seed()); },
                 psalt, ppepper);
}

// The exponential noise has mean sqrt(var), so var 4 gives mean 2; integer images come back as
// FLOAT.
int32_t ServerFilters::Neg_Exp_Noise(int32_t image, double var) {
  return unaryOp("Neg_Exp_Noise", image,
                 [&](const Image& in) { return negExpNoise(in, var, seed()); }, var);
}

// The Rayleigh scale sqrt(2 var / (4 - pi)) is about 1.53 for var 1.
int32_t ServerFilters::Rayleigh_Noise(int32_t image, double var) {
  return unaryOp("Rayleigh_Noise", image,
                 [&](const Image& in) { return rayleighNoise(in, var, seed()); }, var);
}

int32_t ServerFilters::Gaussian_Noise(int32_t image, double var, double mean) {
  return unaryOp("Gaussian_Noise", image,
                 [&](const Image& in) { return gaussianNoise(in, var, mean, seed()); }, var, mean);
}

// The noise spreads over mean +- sqrt(3 var): var 3 and mean 0 give values in -3..3.
int32_t ServerFilters::Uniform_Noise(int32_t image, double var, double mean) {
  return unaryOp("Uniform_Noise", image,
                 [&](const Image& in) { return uniformNoise(in, var, mean, seed()); }, var, mean);
}

// The scale is sqrt(var / alpha): var 4 and alpha 1 give scale 2 and mean 2.
int32_t ServerFilters::Gamma_Noise(int32_t image, double var, int32_t alpha) {
  return unaryOp("Gamma_Noise", image,
                 [&](const Image& in) { return gammaNoise(in, var, alpha, seed()); }, var, alpha);
}

// Registered without kRealTypes, so COMPLEX images reach meanFilter, which averages the real and
// imaginary parts apart.
int32_t ServerFilters::Mean_Filter(int32_t image, int32_t mask_size) {
  return unaryOp("Mean_Filter", image, [&](const Image& in) { return meanFilter(in, mask_size); },
                 mask_size);
}

// A zero anywhere in the window makes that pixel 0; negative values are refused.
int32_t ServerFilters::Geometric_Filter(int32_t image, int32_t mask_size) {
  return unaryOp("Geometric_Filter", image,
                 [&](const Image& in) { return geometricFilter(in, mask_size); }, mask_size);
}

int32_t ServerFilters::Harmonic_Filter(int32_t image, int32_t mask_size) {
  return unaryOp("Harmonic_Filter", image,
                 [&](const Image& in) { return harmonicFilter(in, mask_size); }, mask_size);
}

// Order 0 gives the mean filter and -1 the harmonic filter. The registration gives p no range
// rule; -100..100 appears only in its help.
int32_t ServerFilters::Contra_Filter(int32_t image, int32_t mask_size, int32_t p) {
  return unaryOp("Contra_Filter", image,
                 [&](const Image& in) { return contraHarmonicFilter(in, mask_size, p); },
                 mask_size, p);
}

int32_t ServerFilters::Ypmean_Filter(int32_t image, int32_t mask_size, int32_t p) {
  return unaryOp("Ypmean_Filter", image,
                 [&](const Image& in) { return ypMeanFilter(in, mask_size, p); }, mask_size, p);
}

// An even side such as 2 averages the two middle values of its four.
int32_t ServerFilters::Median_Filter(int32_t image, int32_t mask_size) {
  return unaryOp("Median_Filter", image,
                 [&](const Image& in) { return medianFilter(in, mask_size); }, mask_size);
}

// mask_size is the largest window: it grows 3, 5, 7 up to it, and an even 8 stops at 7.
int32_t ServerFilters::Adapt_Median_Filter(int32_t image, int32_t mask_size) {
  return unaryOp("Adapt_Median_Filter", image,
                 [&](const Image& in) { return adaptiveMedianFilter(in, mask_size); }, mask_size);
}

int32_t ServerFilters::Minimum_Filter(int32_t image, int32_t mask_size) {
  return unaryOp("Minimum_Filter", image,
                 [&](const Image& in) { return minimumFilter(in, mask_size); }, mask_size);
}

// For an integer type a half such as 7.5 rounds to even, giving 8.
int32_t ServerFilters::Midpoint_Filter(int32_t image, int32_t mask_size) {
  return unaryOp("Midpoint_Filter", image,
                 [&](const Image& in) { return midpointFilter(in, mask_size); }, mask_size);
}

int32_t ServerFilters::Maximum_Filter(int32_t image, int32_t mask_size) {
  return unaryOp("Maximum_Filter", image,
                 [&](const Image& in) { return maximumFilter(in, mask_size); }, mask_size);
}

// For mask_size 3 (9 values) p runs 0..4: 0 gives the mean, 4 the median. The bound 2 p <
// mask_size^2 ties two arguments, so the registration checks only p >= 0.
int32_t ServerFilters::Alpha_Filter(int32_t image, int32_t mask_size, int32_t p) {
  return unaryOp("Alpha_Filter", image,
                 [&](const Image& in) { return alphaTrimmedFilter(in, mask_size, p); }, mask_size,
                 p);
}

// Where the local variance is at most noise_var the factor reaches 1 and the pixel becomes the
// local mean; noise_var 0 keeps every pixel.
int32_t ServerFilters::Mmse_Filter(int32_t image, double noise_var, int32_t kernel_size) {
  return unaryOp("Mmse_Filter", image,
                 [&](const Image& in) { return mmseFilter(in, noise_var, kernel_size); },
                 noise_var, kernel_size);
}

// With global mean 100, k1 0.5 and local deviation 10 the gain is 5, then clipped to
// min_gain..max_gain; their order is stated only in help.
int32_t ServerFilters::Adaptive_Contrast_Filter(int32_t image, double k1, double k2,
                                                int32_t kernel_size, double min_gain,
                                                double max_gain) {
  return unaryOp(
      "Adaptive_Contrast_Filter", image,
      [&](const Image& in) {
        return adaptiveContrastFilter(in, k1, k2, kernel_size, min_gain, max_gain);
      },
      k1, k2, kernel_size, min_gain, max_gain);
}

// normalization becomes a bool by != 0, so any nonzero value divides the mask by its sum. maskP
// must hold at least mask_height x mask_width values, which the registration states only in help.
int32_t ServerFilters::Specify_Filter(int32_t image, int32_t mask_height, int32_t mask_width,
                                      std::span<const double> maskP, int32_t normalization) {
  return unaryOp(
      "Specify_Filter", image,
      [&](const Image& in) {
        return specifyFilter(in, mask_height, mask_width, maskP, normalization != 0);
      },
      mask_height, mask_width, maskP, normalization);
}

// LowClip and HighClip arrive as float and widen to double. MaskSize is the Sobel kernel; its rule
// 1..7, odd only, leaves exactly 1, 3, 5 and 7.
int32_t ServerFilters::Sharpening_AlgorithmI(int32_t image, int32_t ifRemap, int32_t MaskChoice,
                                             int32_t MaskSize, float LowClip, float HighClip,
                                             int32_t ifAdd2Origin) {
  return unaryOp(
      "Sharpening_AlgorithmI", image,
      [&](const Image& in) {
        return sharpeningI(in, ifRemap != 0, MaskChoice, MaskSize, LowClip, HighClip,
                           ifAdd2Origin != 0);
      },
      ifRemap, MaskChoice, MaskSize, LowClip, HighClip, ifAdd2Origin);
}

int32_t ServerFilters::Sharpening_AlgorithmII(int32_t image, int32_t ifAdd2Origin) {
  return unaryOp("Sharpening_AlgorithmII", image,
                 [&](const Image& in) { return sharpeningII(in, ifAdd2Origin != 0); },
                 ifAdd2Origin);
}

int32_t ServerFilters::Highpass_Spatial_Filter(int32_t image, int32_t ifAdd2Origin) {
  return unaryOp("Highpass_Spatial_Filter", image,
                 [&](const Image& in) { return highpassSpatialFilter(in, ifAdd2Origin != 0); },
                 ifAdd2Origin);
}

// The mask's sum is CenterValue - (MaskSize^2 - 1): the default 9 on 3x3 sums to 1, 10 sums to 2
// and halves every weight; a sum of 0 or below leaves it undivided.
int32_t ServerFilters::HighBoost(int32_t image, int32_t MaskSize, int32_t CenterValue,
                                 int32_t ifAdd2Origin) {
  return unaryOp(
      "HighBoost", image,
      [&](const Image& in) { return highBoost(in, MaskSize, CenterValue, ifAdd2Origin != 0); },
      MaskSize, CenterValue, ifAdd2Origin);
}

// Lower_Limit <= Upper_Limit ties two arguments and is stated only in help.
int32_t ServerFilters::Unsharp_Masking(int32_t image, int32_t Lower_Limit, int32_t Upper_Limit,
                                       double LowClip, double HighClip) {
  return unaryOp(
      "Unsharp_Masking", image,
      [&](const Image& in) {
        return unsharpMasking(in, Lower_Limit, Upper_Limit, LowClip, HighClip);
      },
      Lower_Limit, Upper_Limit, LowClip, HighClip);
}

// keep_dc becomes a bool by != 0, so any nonzero value passes the zero frequency, not just the 1
// the help names. order is checked against 1..100 even for the ideal filter, which ignores it.
int32_t ServerFilters::Xform_Sharpening(int32_t image, int32_t transform, int32_t cutoff,
                                        int32_t filter_kind, int32_t order, int32_t keep_dc,
                                        int32_t add2origin) {
  return unaryOp(
      "Xform_Sharpening", image,
      [&](const Image& in) {
        return xformSharpening(in, transform, cutoff, filter_kind, order, keep_dc != 0,
                               add2origin != 0);
      },
      transform, cutoff, filter_kind, order, keep_dc, add2origin);
}

int32_t ServerFilters::Xform_Smoothing(int32_t image, int32_t transform, int32_t cutoff,
                                       int32_t filter_kind, int32_t order, int32_t keep_dc) {
  return unaryOp(
      "Xform_Smoothing", image,
      [&](const Image& in) {
        return xformSmoothing(in, transform, cutoff, filter_kind, order, keep_dc != 0);
      },
      transform, cutoff, filter_kind, order, keep_dc);
}

// H is 0 at the zero frequency, so with Offset 0.5 that frequency gets gain 0.5 unless KeepDC
// holds it at 1.
int32_t ServerFilters::HighFreq_Emphasize(int32_t image, int32_t TransformMethod,
                                          int32_t CutoffFreq, int32_t FilterOrder, double Offset,
                                          int32_t KeepDC) {
  return unaryOp(
      "HighFreq_Emphasize", image,
      [&](const Image& in) {
        return highFreqEmphasize(in, TransformMethod, CutoffFreq, FilterOrder, Offset,
                                 KeepDC != 0);
      },
      TransformMethod, CutoffFreq, FilterOrder, Offset, KeepDC);
}

// Works on log(1 + x), hence values >= 0; cutoff 0 gives highergain everywhere but the zero
// frequency.
int32_t ServerFilters::Homomorphic_Sharpen(int32_t image, double highergain, double lowergain,
                                           int32_t cutoff, int32_t ifAdd2Origin) {
  return unaryOp(
      "Homomorphic_Sharpen", image,
      [&](const Image& in) {
        return homomorphicSharpen(in, highergain, lowergain, cutoff, ifAdd2Origin != 0);
      },
      highergain, lowergain, cutoff, ifAdd2Origin);
}

// Sigma follows from the side: 3 gives 0.3 (1 - 1) + 0.8 = 0.8, 5 gives 1.1, 7 gives 1.4.
int32_t ServerFilters::Gaussian_Blur_Filter(int32_t image, int32_t MaskSize) {
  return unaryOp("Gaussian_Blur_Filter", image,
                 [&](const Image& in) { return gaussianBlurFilter(in, MaskSize); }, MaskSize);
}

// Binds each method to its name with one rule per parameter, in the method's order after the
// image. Rules that link two arguments (sums, orderings, mask length) appear only in help text.
void registerFiltersOps(OpTable& t) {
  using S = ImagingServer;
  t.image("Speckle_Noise", &S::Speckle_Noise,
          {img("image", "image; pixels become 255 or 0", kRealTypes),
           arg("psalt", "salt (255) probability").range(0, 1),
           arg("ppepper", "pepper (0) probability; psalt + ppepper <= 1").range(0, 1)});
  t.image("Neg_Exp_Noise", &S::Neg_Exp_Noise,
          {img("image", "image; integer types become FLOAT", kRealTypes),
           arg("var", "variance of the exponential noise").from(0)});
  t.image("Rayleigh_Noise", &S::Rayleigh_Noise,
          {img("image", "image; integer types become FLOAT", kRealTypes),
           arg("var", "variance of the Rayleigh noise").from(0)});
  t.image("Gaussian_Noise", &S::Gaussian_Noise,
          {img("image", "image; integer types become FLOAT", kRealTypes),
           arg("var", "variance").from(0),
           arg("mean", "mean, any finite number")});
  t.image("Uniform_Noise", &S::Uniform_Noise,
          {img("image", "image; integer types become FLOAT", kRealTypes),
           arg("var", "variance (spread mean +- sqrt(3 var))").from(0),
           arg("mean", "mean, any finite number")});
  // from(1) matches gammaNoise's shape requirement alpha >= 1.
  t.image("Gamma_Noise", &S::Gamma_Noise,
          {img("image", "image; integer types become FLOAT", kRealTypes),
           arg("var", "variance").from(0),
           arg("alpha", "shape of the gamma distribution").from(1)});
  t.image("Mean_Filter", &S::Mean_Filter,
          {img("image", "image (COMPLEX parts separately)"),
           windowSide()});
  t.image("Geometric_Filter", &S::Geometric_Filter,
          {img("image", "image, values >= 0", kRealTypes),
           windowSide()});
  t.image("Harmonic_Filter", &S::Harmonic_Filter,
          {img("image", "image, values >= 0", kRealTypes),
           windowSide()});
  t.image("Contra_Filter", &S::Contra_Filter,
          {img("image", "image, values >= 0", kRealTypes),
           windowSide(),
           arg("p", "order: sum x^(p+1) / sum x^p; -100..100 (0 mean, -1 harmonic)")});
  t.image("Ypmean_Filter", &S::Ypmean_Filter,
          {img("image", "image, values >= 0", kRealTypes),
           windowSide(),
           arg("p", "order: (mean x^p)^(1/p); -100..100 (1 mean, 0 geometric, -1 harmonic)")});
  t.image("Median_Filter", &S::Median_Filter,
          {img("image", "image", kRealTypes),
           windowSide("window side (an even side averages the two middle values)")});
  // from(3) raises windowSide's lower bound on the returned copy, since the window starts at 3x3.
  t.image("Adapt_Median_Filter", &S::Adapt_Median_Filter,
          {img("image", "image", kRealTypes),
           windowSide("largest window side (grows from 3 by 2) (an even one stops one below)").from(3)});
  t.image("Minimum_Filter", &S::Minimum_Filter,
          {img("image", "image", kRealTypes),
           windowSide()});
  t.image("Midpoint_Filter", &S::Midpoint_Filter,
          {img("image", "image", kRealTypes),
           windowSide()});
  t.image("Maximum_Filter", &S::Maximum_Filter,
          {img("image", "image", kRealTypes),
           windowSide()});
  t.image("Alpha_Filter", &S::Alpha_Filter,
          {img("image", "image", kRealTypes),
           windowSide(),
           arg("p", "values trimmed from each end of the sorted window, 2 p < mask_size^2 (0 mean)").from(0)});
  // The window is built inline here with the same Rule::Window limit but default 9 (and 11 for
  // adaptive contrast) instead of 3.
  t.image("Mmse_Filter", &S::Mmse_Filter,
          {img("image", "image", kRealTypes),
           arg("noise_var", "noise variance").from(0).byDefault("100"),
           arg("kernel_size", "window side").from(1).upTo(Rule::Window).byDefault("9")});
  t.image("Adaptive_Contrast_Filter", &S::Adaptive_Contrast_Filter,
          {img("image", "image", kRealTypes),
           arg("k1", "local gain factor: gain = k1 global mean / local deviation; finite"),
           arg("k2", "weight of the local mean added back; finite"),
           arg("kernel_size", "window side").from(1).upTo(Rule::Window).byDefault("11"),
           arg("min_gain", "lowest gain, <= max_gain"),
           arg("max_gain", "highest gain (a flat window takes it)")});
  // No kRealTypes: COMPLEX images are filtered part by part.
  t.image("Specify_Filter", &S::Specify_Filter,
          {img("image", "image"),
           arg("mask_height", "mask rows").range(1, 64),
           arg("mask_width", "mask columns").range(1, 64),
           arg("maskP", "mask values row by row, at least mask_height x mask_width, finite"),
           arg("normalization", "normalization").flag("divides the mask by its sum (unless 0)", "applies it as it is")});
  t.image("Sharpening_AlgorithmI", &S::Sharpening_AlgorithmI,
          {img("image", "image; result BYTE", kRealTypes),
           arg("ifRemap", "ifRemap").flag("remaps Laplacian and gradient to 0..255 first", "not"),
           arg("MaskChoice", "Laplacian mask").choose({{1, "four-neighbour"}, {2, "eight-neighbour"}}),
           arg("MaskSize", "Sobel kernel size: 1, 3, 5 or 7").range(1, 7).oddOnly().byDefault("3"),
           arg("LowClip", "fraction clipped at the low end, LowClip + HighClip < 1").from(0).below(1),
           arg("HighClip", "fraction clipped at the high end").from(0).below(1),
           arg("ifAdd2Origin", "ifAdd2Origin").flag("adds the result to the image", "gives it alone")});
  t.image("Sharpening_AlgorithmII", &S::Sharpening_AlgorithmII,
          {img("image", "image; Roberts gradient, result BYTE", kRealTypes),
           arg("ifAdd2Origin", "ifAdd2Origin").flag("adds the gradient to the image", "gives it alone")});
  t.image("Highpass_Spatial_Filter", &S::Highpass_Spatial_Filter,
          {img("image", "image; eight-neighbour Laplacian", kRealTypes),
           arg("ifAdd2Origin", "ifAdd2Origin").flag("adds the detail to the image", "gives it alone (FLOAT)")});
  // CenterValue has no range, so a small centre can make the mask's sum zero or negative.
  t.image("HighBoost", &S::HighBoost,
          {img("image", "image", kRealTypes),
           arg("MaskSize", "mask side, odd").range(3, 31).oddOnly().byDefault("3"),
           arg("CenterValue", "centre weight of the mask of -1s").byDefault("9"),
           arg("ifAdd2Origin", "ifAdd2Origin").flag("adds the result to the image", "gives it alone (FLOAT)")});
  t.image("Unsharp_Masking", &S::Unsharp_Masking,
          {img("image", "image; result BYTE", kRealTypes),
           arg("Lower_Limit", "lowest level the blurred image is shrunk to, <= Upper_Limit"),
           arg("Upper_Limit", "highest level the blurred image is shrunk to"),
           arg("LowClip", "fraction clipped at the low end, LowClip + HighClip < 1").from(0).below(1),
           arg("HighClip", "fraction clipped at the high end").from(0).below(1)});
  // cutoff uses above(0), strictly positive, while Homomorphic_Sharpen's uses from(0) and admits
  // 0.
  t.image("Xform_Sharpening", &S::Xform_Sharpening,
          {img("image", "image", kRealTypes),
           arg("transform", "transform").choose({{0, "Fourier"}, {1, "cosine"}}),
           arg("cutoff", "cutoff distance from the zero frequency").above(0),
           arg("filter_kind", "filter kind").choose({{0, "ideal"}, {1, "Butterworth"}}),
           arg("order", "Butterworth order (ideal: not used)").range(1, 100),
           arg("keep_dc", "1 passes the zero frequency with gain 1"),
           arg("add2origin", "add2origin").flag("adds the detail to the image", "gives it alone (FLOAT)")});
  t.image("Xform_Smoothing", &S::Xform_Smoothing,
          {img("image", "image", kRealTypes),
           arg("transform", "transform").choose({{0, "Fourier"}, {1, "cosine"}}),
           arg("cutoff", "cutoff distance from the zero frequency").above(0),
           arg("filter_kind", "filter kind").choose({{0, "ideal"}, {1, "Butterworth"}}),
           arg("order", "Butterworth order (ideal: not used)").range(1, 100),
           arg("keep_dc", "1 passes the zero frequency with gain 1")});
  t.image("HighFreq_Emphasize", &S::HighFreq_Emphasize,
          {img("image", "image", kRealTypes),
           arg("TransformMethod", "TransformMethod").choose({{0, "Fourier"}, {1, "cosine"}, {2, "Haar"}, {3, "Walsh"}, {4, "Hadamard"}}),
           arg("CutoffFreq", "cutoff distance of the Butterworth high-pass").above(0),
           arg("FilterOrder", "Butterworth order").range(1, 100),
           arg("Offset", "gain added to the high-pass, finite"),
           arg("KeepDC", "1 keeps the zero frequency at gain 1")});
  t.image("Homomorphic_Sharpen", &S::Homomorphic_Sharpen,
          {img("image", "image, values >= 0", kRealTypes),
           arg("highergain", "gain at high frequencies, finite"),
           arg("lowergain", "gain at low frequencies, finite"),
           arg("cutoff", "Gaussian cutoff distance (0: highergain everywhere but the zero frequency)").from(0),
           arg("ifAdd2Origin", "ifAdd2Origin").flag("averages the result with the image", "not")});
  // from(3), upTo(Rule::Window) and oddOnly allow sides 3, 5, 7 and so on up to the limit, 3 by
  // default.
  t.image("Gaussian_Blur_Filter", &S::Gaussian_Blur_Filter,
          {img("image", "image"),
           arg("MaskSize", "window side, odd (sigma 0.3 ((side - 1) / 2 - 1) + 0.8)").from(3).upTo(Rule::Window).oddOnly().byDefault("3")});
}

}  // namespace qelt
