// Frequency-domain filters of transform images and the frequency-domain
// restoration filters.
#pragma once

#include <cstdint>
#include <span>

#include <opencv2/core.hpp>

#include "server/Image.h"

namespace qelt {

// Filter shapes, numbered as the transform-domain filter call numbers them.
enum class FilterKind : int {
  IdealLow = 1,
  ButterworthLow = 2,
  IdealHigh = 3,
  ButterworthHigh = 4,
  IdealBandPass = 5,
  ButterworthBandPass = 6,
  IdealBandReject = 7,
  ButterworthBandReject = 8,
  HighFreqEmphasis = 9,
};

// One radial filter. Low and high pass: `p1` the cutoff radius. Bands: `p1`
// the inner and `p2` the outer radius. Emphasis: `p1` the cutoff and `p2`
// the offset added to a Butterworth high pass. `keepDc` leaves the DC term.
struct FreqFilter {
  FilterKind kind = FilterKind::IdealLow;
  double p1 = 0;
  double p2 = 0;
  int order = 1;
  bool keepDc = false;
};

// Throws BadInput for parameters the shape cannot use (a negative radius, a
// Butterworth order below 1 or cutoff of 0, an inner radius above the outer).
void checkFilter(const FreqFilter& f);
// The filter's gain at distance `d` from DC (the DC rule not applied):
//   ideal low        1 for d <= D0, else 0; ideal high its complement
//   Butterworth low  1 / (1 + (d/D0)^(2n)); high 1 / (1 + (D0/d)^(2n))
//   ideal band pass  1 for inner <= d <= outer; band reject its complement
//   Butterworth band reject 1 / (1 + (d W / (d^2 - C^2))^(2n)), C the band's
//                    centre (inner + outer)/2, W its width; band pass 1 - that
//   emphasis         offset + Butterworth high
double filterGain(const FreqFilter& f, double d);

// Filters a centred FFT spectrum, block by block (distance from the block's
// centre (B/2, B/2)). Any data type; the result is FLOAT (DOUBLE stays).
Image filterFftSpectrum(const Image& spectrum, int block, const FreqFilter& f);
// Filters a non-Fourier spectrum (DCT, Walsh, Hadamard, Haar, wavelet), whose
// DC term is at the top-left of every block (distance from there). A wavelet
// spectrum (latest transform record 49) is filtered as one block of its own
// size, so `block` need not divide a non-square pyramid.
Image filterTransformSpectrum(const Image& spectrum, int block, const FreqFilter& f);

// Zeroes discs of radius radius[i] around column x[i], row y[i] in every band.
// On a Fourier spectrum (an FFT record, or COMPLEX data without a transform
// record) the conjugate-symmetric point of each centre in its block is
// zeroed too. Throws BadInput when an array holds fewer than `number` values.
Image notchFilter(const Image& spectrum, std::span<const int32_t> x, std::span<const int32_t> y,
                  std::span<const int32_t> radius, int number);

// The generalised restoration filter
//   R = [H* / |H|^2]^alpha [H* / (|H|^2 + gamma T)]^(1 - alpha)
// taken as |R| = |H|^-alpha (|H| / (|H|^2 + gamma T))^(1-alpha), phase -arg H,
// and 0 where H is 0 (|H| below 1e-9 of its largest value counts as 0).
// T is the noise term:
enum class NoiseTerm {
  None,        // T = 0: the inverse filter
  PowerRatio,  // T = Sn / Sf, power spectra of a noise and an original image
  Constant,    // T = k
  Laplacian,   // T = |P|^2, P the 3x3 Laplacian: constrained least squares
};

struct Restoration {
  double alpha = 0;
  double gamma = 1;
  NoiseTerm term = NoiseTerm::None;
  double k = 0;           // for NoiseTerm::Constant
  int gainLimit = 0;      // > 0: |R| limited to gainLimit x |R(0,0)|
  double cutoff = 0;      // > 0: beyond this radius R = 1 (data pass unchanged)
};

// Restores `degraded` (REAL, any data type) blurred by the point-spread
// function `psf` (REAL, centred in its own frame, at most the size of the
// image; one band or one per band). `noise` and `original` are needed
// for NoiseTerm::PowerRatio, with the size of `degraded`. The filter works on
// the image mirrored at its right and bottom edges to exactly 2h x 2w, so
// that a blur with mirrored borders is undone without ringing from the
// image's edges at every size. The cutoff radius counts in frequency samples
// of the image (max(rows, cols) across). Returns the restored image as the
// centred spectrum (COMPLEX FLOAT) of one square block of
// cv::getOptimalDFTSize(2 max(rows, cols)) holding it mirrored, with the FFT
// record of that block size and the size record that makes ifftTransform
// crop the image back out.
Image restoreSpectrum(const Image& degraded, const Image& psf, const Restoration& r,
                      const Image* noise = nullptr, const Image* original = nullptr);
// The transform size restoreSpectrum uses for an image of rows x cols.
int restorationBlock(int rows, int cols);

// A height x width blur kernel summing to 1, FLOAT: kind 1 constant, 2
// constant with the centre weighted twice, 3 Gaussian (OpenCV's default sigma
// for the size, separately per axis).
Image blurKernel(int kind, int height, int width);
// A one-band FLOAT image of height x width values given row by row.
Image maskImage(int width, int height, std::span<const double> values);

}  // namespace qelt
