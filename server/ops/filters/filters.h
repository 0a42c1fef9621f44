// Pure functions behind the noise generators, the spatial filters and the
// sharpening and smoothing methods.
//
// Conventions shared by every function here:
// - Multi-band images are processed band by band.
// - Window filters use a `size` x `size` window centred on the pixel. Every
//   window filter takes any size from 1 (the median and the adaptive median
//   included); for an even size the centre is the pixel at size/2 from the
//   window's top left, so the window reaches one pixel further up and left
//   than down and right. Only masks built around a centre weight (the
//   Gaussian blur, the high boost) need odd sizes ("window size must be odd").
//   Pixels outside the image repeat the nearest edge pixel (replicated
//   border), which is what OpenCV's medianBlur does and, for the minimum and
//   maximum, the same as clipping the window to the image.
// - Unless a function says otherwise the result has the input's data type;
//   integer results are rounded to nearest (halves to even) and saturated to
//   the type's range.
// - Bad parameters throw BadInput (the server method then answers 0).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "server/Image.h"

namespace qelt {

// ---- Noise -------------------------------------------------------------
// The additive generators add independent noise of the named distribution to
// every pixel of every band. BYTE, SHORT and INTEGER images are promoted to
// FLOAT so that the noise is kept whole (nothing is clipped: zero-mean noise
// on a black image keeps its negative half); FLOAT and DOUBLE keep their
// type. Salt and pepper replaces pixels instead of adding to them and keeps
// the data type. COMPLEX images are refused.
//
// `seed` selects the random sequence; the server methods draw a fresh one.

// Exponential distribution of variance `var` (mean sqrt(var)).
Image negExpNoise(const Image& in, double var, uint64_t seed);
// Rayleigh distribution of variance `var` (scale sqrt(2 var / (4 - pi))).
Image rayleighNoise(const Image& in, double var, uint64_t seed);
Image gaussianNoise(const Image& in, double var, double mean, uint64_t seed);
// Uniform on [mean - sqrt(3 var), mean + sqrt(3 var)].
Image uniformNoise(const Image& in, double var, double mean, uint64_t seed);
// Gamma distribution of shape `alpha` (>= 1) and variance `var` (scale
// sqrt(var / alpha), mean alpha times the scale).
Image gammaNoise(const Image& in, double var, int alpha, uint64_t seed);
// Each pixel becomes salt (255) with probability `psalt`, pepper (0) with
// probability `ppepper`, else stays. Requires both in 0..1, sum <= 1.
Image saltPepperNoise(const Image& in, double psalt, double ppepper, uint64_t seed);

// ---- Window filters ----------------------------------------------------
// Arithmetic mean (COMPLEX allowed: real and imaginary parts separately).
Image meanFilter(const Image& in, int size);
// Median of the window; for an even size, which has no middle value, the
// mean of the two middle values (the alpha-trimmed mean keeping just those).
Image medianFilter(const Image& in, int size);
// Standard adaptive median: the window grows from 3x3 by 2 up to
// `maxSize` (>= 3; an even one stops the growth at maxSize - 1) until its
// median lies strictly between its minimum and maximum; the pixel is then
// kept when it too lies strictly between them, else replaced by that median.
// A window that reaches the largest size without that gives its median.
Image adaptiveMedianFilter(const Image& in, int maxSize);
Image minimumFilter(const Image& in, int size);
Image maximumFilter(const Image& in, int size);
// (minimum + maximum) / 2.
Image midpointFilter(const Image& in, int size);
// Alpha-trimmed mean: the window's values sorted, `trim` dropped from each
// end, the rest averaged. 0 <= 2 trim < size*size; `trim` 0 is the mean,
// (size*size - 1) / 2 the median (odd sizes), size*size/2 - 1 the median of
// an even size.
Image alphaTrimmedFilter(const Image& in, int size, int trim);

// The power means, computed as box sums of a transformed image. They need
// values >= 0 (negative values are refused). A window holding a zero gives 0
// wherever the mean weighs zeros infinitely (geometric, harmonic, negative
// orders).
// exp(mean(log x)).
Image geometricFilter(const Image& in, int size);
// n / sum(1/x).
Image harmonicFilter(const Image& in, int size);
// Contra-harmonic mean of order p: sum x^(p+1) / sum x^p. Order 0 is the
// arithmetic mean, -1 the harmonic mean. |p| <= 100.
Image contraHarmonicFilter(const Image& in, int size, int p);
// Yp mean: (mean x^p)^(1/p); order 1 the arithmetic mean, -1 the harmonic,
// 0 (the limit) the geometric mean. |p| <= 100.
Image ypMeanFilter(const Image& in, int size, int p);

// Local minimum mean-square-error (Lee) filter:
//   out = x - min(1, noiseVar / localVar) (x - localMean)
// with the local mean and variance over the window. noiseVar >= 0.
Image mmseFilter(const Image& in, double noiseVar, int size);
// Adaptive contrast enhancement:
//   out = g (x - localMean) + k2 localMean,  g = k1 globalMean / localStd,
// the gain g limited to minGain..maxGain (a flat window, localStd 0, takes
// maxGain). Global mean over the band. Requires minGain <= maxGain.
Image adaptiveContrastFilter(const Image& in, double k1, double k2, int size, double minGain,
                             double maxGain);

// Convolution (the mask flipped, as in the textbook definition) with a
// `height` x `width` mask given row by row, centred on its cell
// (height / 2, width / 2), replicated border. With
// `normalize`, the mask is divided by its sum, unless the sum is 0 (the mask
// is then applied as it is). A normalised mask without negative weights
// keeps the input's data type (its results stay inside the input's range);
// any other mask gives FLOAT, since its results can be negative or exceed the
// range. COMPLEX images are filtered part by part and stay COMPLEX.
Image specifyFilter(const Image& in, int height, int width, std::span<const double> mask,
                    bool normalize);

// Gaussian blur over a `size` x `size` window (odd, >= 3), standard
// deviation 0.3 ((size - 1) / 2 - 1) + 0.8.
Image gaussianBlurFilter(const Image& in, int size);

// ---- Sharpening --------------------------------------------------------
// Where a method takes an "add to original" flag, the detail image it
// computes is either returned alone, as FLOAT (it is signed), or added to the
// input, the sum then having the input's data type (integer types clipped to
// their range).

// Laplacian masks: 1 = [0 -1 0; -1 4 -1; 0 -1 0], 2 = [-1 -1 -1; -1 8 -1; -1 -1 -1].
// Sharpening algorithm I: the product of the Laplacian (mask `maskChoice`)
// and the Sobel gradient magnitude (kernel `sobelSize`: 1, 3, 5 or 7),
// each first remapped to 0..255 when `remap` is set; the product is
// histogram-stretched onto 0..255 after clipping the fractions `lowClip`
// and `highClip` of its lowest and highest values. With `add`, the stretched
// image is added to the input and the sum remapped onto 0..255. Result BYTE.
Image sharpeningI(const Image& in, bool remap, int maskChoice, int sobelSize, double lowClip,
                  double highClip, bool add);
// Sharpening algorithm II: the Roberts gradient magnitude
// |f(r,c) - f(r+1,c+1)| + |f(r+1,c) - f(r,c+1)|, alone or added to the
// input, remapped onto 0..255. Result BYTE.
Image sharpeningII(const Image& in, bool add);
// High-pass filter with Laplacian mask 2 (the detail image; see above).
Image highpassSpatialFilter(const Image& in, bool add);
// High boost: convolution with a `size` x `size` mask of -1 whose centre is
// `centre`, divided by the mask's sum when that is positive. Returned as
// FLOAT, or added to the input (see above).
Image highBoost(const Image& in, int size, int centre, bool add);
// Unsharp masking: 3x3 mean of the input, its histogram shrunk onto
// lower..upper, subtracted from the input; the difference is
// histogram-stretched onto 0..255 after clipping the fractions `lowClip` and
// `highClip` at its ends. Result BYTE.
Image unsharpMasking(const Image& in, int lower, int upper, double lowClip, double highClip);

// Transform-domain filters. `transform`: 0 Fourier (centred spectrum, the
// distance D of a frequency measured from the zero frequency), 1 cosine
// (D = sqrt(u^2 + v^2) / 2, the same spatial frequency as the Fourier
// index). `filterKind`: 0 ideal, 1 Butterworth of order `order` (>= 1);
// `cutoff` > 0 in the same units as D. `keepDc`: the zero frequency passes
// with gain 1.
Image xformSharpening(const Image& in, int transform, int cutoff, int filterKind, int order,
                      bool keepDc, bool add);
// The low-pass counterpart; the result has the input's data type.
Image xformSmoothing(const Image& in, int transform, int cutoff, int filterKind, int order,
                     bool keepDc);
// High-frequency emphasis: gain offset + H(D), H the Butterworth high-pass
// of `order` and `cutoff`; with `keepDc` the zero frequency keeps gain 1.
// transform: 0 Fourier, 1 cosine, 2 Haar, 3 Walsh, 4 Hadamard (the last
// three on the image padded to powers of two by replicating its edges, D
// from the sequency indexes as for the cosine transform). Input data type.
Image highFreqEmphasize(const Image& in, int transform, int cutoff, int order, double offset,
                        bool keepDc);
// Homomorphic filter: exp(F^-1[H F[log(1 + x)]]) - 1 with the Gaussian
// high-emphasis H = (high - low)(1 - exp(-D^2 / (2 cutoff^2))) + low
// (cutoff 0: `high` everywhere but the zero frequency). Values >= 0. With
// `add`, the result is averaged with the input. Input data type.
Image homomorphicSharpen(const Image& in, double highGain, double lowGain, int cutoff, bool add);

// A frequency response evaluated a row at a time: g[i] is the gain at
// distance d[i], for i < n.
using RowGain = std::function<void(const double* d, double* g, int n)>;

// A RowGain from a response of one distance; its loop calls `f` inline.
template <class F>
RowGain rowGain(F f) {
  return [f](const double* d, double* g, int n) {
    for (int i = 0; i < n; ++i) g[i] = f(d[i]);
  };
}

// Multiplies every coefficient of a one-channel double band, in transform
// domain `transform` (0 to 4 as above), by its gain and transforms back; the
// result is the band's size, in double. A gain of 1 everywhere gives the
// band back.
cv::Mat filterInDomain(const cv::Mat& band64, int transform, const RowGain& gain);

}  // namespace qelt
