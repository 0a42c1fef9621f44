// Pure functions behind the histogram, remap and pseudocolour methods.
//
// Grey levels. BYTE bands work on their 256 levels. Other real data types are
// read as levels too: integer data whose range spans at most `maxLevels`
// values level by level, anything else in `maxLevels` equal bins over its
// value range. Results keep the input's data type unless a function says
// otherwise. COMPLEX images are refused (BadInput) but where noted.
//
// Band numbers: 0 means the whole picture (the brightness of a three-band
// image, which keeps each pixel's hue; every band of any other image); 1..n
// one band, counted from 1, the others copied unchanged (on a one-band image
// 1, 2 and 3, red, green and blue, all name the grey band).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "server/Image.h"

namespace qelt::hist {

// ---- building blocks (exposed for tests and benches) ----------------------

// A real band read as level indexes 0..n-1; level k stands for value(k).
struct Levels {
  cv::Mat idx;  // CV_8U when n <= 256, else CV_16U
  int n = 0;
  double lo = 0, hi = 0;  // value range covered
  bool exact = false;     // one level per integer value
  double value(int k) const {
    if (exact) return lo + k;
    return n > 1 ? lo + (hi - lo) * k / (n - 1) : lo;
  }
};
Levels toLevels(const cv::Mat& band, int32_t dataType, int maxLevels);
// Pixel count per level.
std::vector<int64_t> levelHistogram(const Levels& lv);
// Histogram of a CV_8U matrix, 256 counts.
std::vector<int64_t> histogram8u(const cv::Mat& m);

// Global equalisation transfer: the standard cumulative-histogram mapping
// T(k) = (cdf(k) - cdf(k0)) / (N - cdf(k0)), k0 the lowest occupied level,
// scaled onto outLo..outHi. A constant band gives the identity (values(k)).
std::vector<double> equalizeTransfer(const std::vector<int64_t>& hist, double outLo, double outHi,
                                     const std::vector<double>& identity);

// ---- operations ------------------------------------------------------------

// Global histogram equalisation of band `band` (0: brightness / all bands).
Image equalize(const Image& in, int band);
// Adds `amount` to every value, saturating to the data type.
Image slide(const Image& in, double amount);
// Linear stretch of each band onto lowLimit..highLimit after clipping the
// fractions lowClip and highClip (0.025 = 2.5 %) of the pixels at either end.
Image stretch(const Image& in, double lowLimit, double highLimit, double lowClip,
              double highClip);
// Local (sliding-window) equalisation: each pixel is mapped through the
// equalisation of the size x size window around it, its rank in the window
// T = (L-1) * #(window values <= v) / size^2. Mirrored borders.
Image localEqualize(const Image& in, int size, int band);
// Adaptive contrast enhancement with local mean m over a size x size window:
//   ACE2   out = meanFactor * m + gainFactor * (v - m)
//   logACE the same on ln of the normalised values (geometric local mean)
//   expACE out = M * (v/M / m')^gainFactor * m'^meanFactor, m' = m / M
// Results are FLOAT.
Image ace2(const Image& in, int size, double meanFactor, double gainFactor);
Image logAce(const Image& in, int size, double meanFactor, double gainFactor);
Image expAce(const Image& in, int size, double meanFactor, double gainFactor);

// The target histogram a formula gives over levels 0..255 (negative values
// count as 0). Throws BadInput for a text that does not parse, a value that is
// not finite or positive infinity, or an all-zero histogram.
std::vector<double> targetHistogram(const std::string& formula);
// Histogram specification (matching): band b (1..3) is matched to the target
// of formula b (a one-band image uses `r` only).
Image specify(const Image& in, const std::string& r, const std::string& g, const std::string& b);

// Drawings of histograms: one 256 x 512 panel per band, stacked; white
// background, bars black (grey images) or in the band's colour (three-band
// images, which give an RGB drawing). The tallest bar fills the panel.
Image drawHistograms(const std::vector<std::vector<double>>& hists, bool colour);
Image histogramImage(const Image& in);  // magnitude of COMPLEX data
Image specHistogramImage(const Image& in, const std::string& r, const std::string& g,
                         const std::string& b);

// Values in start..end become init + slope * (v - start); the others are kept
// (keepOutside) or set to 0. band <= 0: every band; else that band only.
Image linearModify(const Image& in, double start, double end, double init, double slope,
                   bool keepOutside, int band);
// Multiplies every value by `factor`, taken as the decimal it was typed as
// (scaleByTypedFactor); with byteClip the result is BYTE rounded and clipped
// to 0..255, else FLOAT (DOUBLE stays DOUBLE; COMPLEX is kept).
Image grayMultiply(const Image& in, float factor, bool byteClip);

// ---- pseudocolour (one-band input, RGB BYTE output) ------------------------

// Grey levels 0..255 of a one-band image: BYTE as it is, other data rounded
// when it lies in 0..255, else mapped linearly from its range.
cv::Mat greyLevels(const Image& in);
// Output level of curve `curve` (0 trapezoid, 1 step up, 2 step down,
// 3 rising line, 4 falling line) for each input level.
std::vector<uint8_t> remapCurve(int curve);
Image graylevelRemap(const Image& in, int curveR, int curveG, int curveB);
// table: lo1 hi1 .. lo4 hi4, then r g b of ranges 1..4 (20 values used).
// Ranges must be in increasing order (lo <= hi < next lo); levels outside
// every range become 0 with zeroOutside, else keep their grey level.
Image intensitySlice(const Image& in, std::span<const int32_t> table, bool zeroOutside);
// table: 768 values, red, green and blue output level of each input level.
Image pseudoRemap(const Image& in, std::span<const int32_t> table);
// Frequency-domain pseudocolour: the spectrum is split by ideal filters at
// the radial frequencies lowcut and highcut (in frequency samples from DC);
// the low-pass (D <= lowcut), band-pass and high-pass (D > highcut) parts,
// each mapped onto 0..255, become the bands named by the colour codes
// (0 red, 1 green, 2 blue), which must differ.
Image pseudoFreq(const Image& in, int lowcut, int highcut, int lowColor, int bandColor,
                 int highColor);

}  // namespace qelt::hist
