// The ImagingServer methods of the transforms family (processing history,
// frequency-domain and restoration filters included) and their registration:
// thin wrappers around the pure functions of transforms.h and freqfilter.h.
#include <cmath>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/ops/transforms/freqfilter.h"
#include "server/ops/transforms/transforms.h"

namespace qelt {

// ---- transforms --------------------------------------------------------------------

int32_t ServerTransforms::Fft_Transform(int32_t image, int32_t block_size) {
  // fftTransform rejects a block_size below 1, zero-pads the image to a multiple of it and
  // transforms each block. A real band with an even side is transformed in place and spread from
  // the packed layout. A complex band with an even side is checkerboard-negated first. An odd side
  // is shifted by block_size / 2 afterwards. Every path leaves each block's zero frequency at its
  // centre.
  return unaryOp(
      "Fft_Transform", image, [&](const Image& in) { return fftTransform(in, block_size); },
      block_size);
}

// ifftTransform neither pads nor crops, so the block side must divide the spectrum's size, as the
// registration states. A one-channel spectrum gets a zero imaginary plane, and each block's result
// is the real part of its inverse.
int32_t ServerTransforms::IFft_Transform(int32_t image, int32_t block_size) {
  return unaryOp(
      "IFft_Transform", image, [&](const Image& in) { return ifftTransform(in, block_size); },
      block_size);
}

// dctTransform accepts only real images and a block of 1 or an even side of at least 2, and
// zero-pads to a multiple. Sides 4, 8 and 16 go through a precomputed cosine matrix, other even
// sides through cv::dct in place, and a side of 1 is a plain copy.
int32_t ServerTransforms::Dct_Transform(int32_t image, int32_t block_size) {
  return unaryOp(
      "Dct_Transform", image, [&](const Image& in) { return dctTransform(in, block_size); },
      block_size);
}

// idctTransform does not pad. dctBlocks still rejects complex bands and odd sides other than 1,
// and for sides 4, 8 and 16 uses the transposed orthonormal matrix, which undoes the forward one
// up to rounding.
int32_t ServerTransforms::IDct_Transform(int32_t image, int32_t block_size) {
  return unaryOp(
      "IDct_Transform", image, [&](const Image& in) { return idctTransform(in, block_size); },
      block_size);
}

// Both parameters reach haarTransform unchanged; per the registration below, param1 picks forward
// or inverse and param2 is a power-of-two block side.
int32_t ServerTransforms::Haar_Transform(int32_t image, int32_t param1, int32_t param2) {
  return unaryOp(
      "Haar_Transform", image, [&](const Image& in) { return haarTransform(in, param1, param2); },
      param1, param2);
}

// param1 selects one of the four modes listed in the registration (0 and 1 Walsh inverse and
// forward, 2 and 3 Hadamard inverse and forward); param2 is the block side.
int32_t ServerTransforms::Walhad_Transform(int32_t image, int32_t param1, int32_t param2) {
  return unaryOp(
      "Walhad_Transform", image,
      [&](const Image& in) { return walhadTransform(in, param1, param2); }, param1, param2);
}

// Same routine as Wavdaub4_Transform, differing only in the WaveletBasis; param1 is 1 for forward
// or -1 for inverse, and param2 is the size of the smallest band split.
int32_t ServerTransforms::Wavhaar_Transform(int32_t image, int32_t param1, int32_t param2) {
  return unaryOp(
      "Wavhaar_Transform", image,
      [&](const Image& in) { return waveletTransform(in, WaveletBasis::Haar, param1, param2); },
      param1, param2);
}

// Per the registration, the number of levels is 1 + log2(rows / param2), capped at 20, so param2 =
// 64 on 512 rows gives 1 + 3 = 4 levels.
int32_t ServerTransforms::Wavdaub4_Transform(int32_t image, int32_t param1, int32_t param2) {
  return unaryOp(
      "Wavdaub4_Transform", image,
      [&](const Image& in) { return waveletTransform(in, WaveletBasis::Daub4, param1, param2); },
      param1, param2);
}

// fftPhase takes atan2(imaginary, real) per pixel, treating a REAL band as having zero imaginary
// part. remap_norm 0 gives that angle in -pi..pi; any other value gives a COMPLEX spectrum k·(cos,
// sin), with k <= 0 taken as 1. Example: (0, -2) with k = 3 gives -pi/2 and so (0, -3); a negative
// real sample gives pi.
int32_t ServerTransforms::Fft_Phase(int32_t image, int32_t remap_norm, double k) {
  return unaryOp(
      "Fft_Phase", image, [&](const Image& in) { return fftPhase(in, remap_norm, k); },
      remap_norm, k);
}

// For a one-band image, logRemap maps band indices above 0 to 0 and rejects other out-of-range
// values. It scales log(1 + magnitude) of all chosen bands by one factor, 255 over their largest
// log, so bands keep their relative brightness. Example: a largest magnitude of e^5 - 1 gives log
// 5 and factor 51; an all-zero input stays 0.
int32_t ServerTransforms::Log_Remap(int32_t image, int32_t band) {
  return unaryOp(
      "Log_Remap", image, [&](const Image& in) { return logRemap(in, band); }, band);
}

// ---- processing history -----------------------------------------------------------------

int32_t ServerTransforms::history_create(int32_t prog, int32_t type_, float value) {
  logOp("history_create", prog, type_, value);
  // A one-value record: the float goes into value, and twoValues is not set here. The two getters
  // below read twoValues to choose between value and value1/value2.
  HistoryRecord r;
  r.prog = prog;
  r.type = type_;
  r.value = value;
  // The answer is the handle addHistory gives the record. guarded is passed 0, the value the other
  // history calls answer for no record.
  return guarded<int32_t>("history_create", 0, [&] { return Store::instance().addHistory(r); });
}

int32_t ServerTransforms::history_create2(int32_t prog, int32_t type_, int32_t value1,
                                          int32_t value2) {
  logOp("history_create2", prog, type_, value1, value2);
  HistoryRecord r;
  r.prog = prog;
  r.type = type_;
  r.value1 = value1;
  r.value2 = value2;
  // With twoValues set, History_get_data answers value1 and History_get_data2 answers value1 or
  // value2 by Index; the float value is never read.
  r.twoValues = true;
  return guarded<int32_t>("history_create2", 0, [&] { return Store::instance().addHistory(r); });
}

void ServerTransforms::History_Add(int32_t input_im, int32_t input_history) {
  logOp("History_Add", input_im, input_history);
  // The record is held by value before the image update starts. An unknown handle ends the call
  // with no change and no error.
  const std::optional<HistoryRecord> r = Store::instance().history(input_history);
  if (!r) return;
  // The lambda answers true on every call; attachRecord reports nothing back.
  Store::instance().updateImage(input_im, [&](Image& im) {
    attachRecord(im.history, *r);
    return true;
  });
}

int32_t ServerTransforms::History_Check(int32_t image, int32_t program) {
  logOp("History_Check", image, program);
  // A missing image answers 0, the same as an image whose history lacks the program.
  ImagePtr im = getImage(image);
  return im && findRecord(im->history, program) ? 1 : 0;
}

int32_t ServerTransforms::History_Get(int32_t image, int32_t program) {
  logOp("History_Get", image, program);
  ImagePtr im = getImage(image);
  if (!im) return 0;
  // A missing image or program answers 0 before anything is stored; otherwise the found record
  // goes to addHistory and its new handle is the answer.
  const HistoryRecord* r = findRecord(im->history, program);
  if (!r) return 0;
  return guarded<int32_t>("History_Get", 0, [&] { return Store::instance().addHistory(*r); });
}

int32_t ServerTransforms::History_get_data(int32_t history, int32_t program) {
  logOp("History_get_data", history, program);
  const std::optional<HistoryRecord> r = Store::instance().history(history);
  // program 0 accepts a record of any program. A record of another program answers 0, as does an
  // unknown handle, so 0 cannot tell a missing record from a stored zero.
  if (!r || (program != 0 && r->prog != program)) return 0;
  if (r->twoValues) return r->value1;
  // The float is rounded to nearest with halves away from zero (lround), so 2.5 gives 3 and -2.5
  // gives -3. Non-finite values and magnitudes above 2e9 answer 0, keeping the result inside
  // int32_t's range of about ±2.147e9.
  if (!std::isfinite(r->value) || std::fabs(r->value) > 2.0e9f) return 0;
  return static_cast<int32_t>(std::lround(r->value));
}

int32_t ServerTransforms::History_get_data2(int32_t history, int32_t program, int32_t Index) {
  logOp("History_get_data2", history, program, Index);
  const std::optional<HistoryRecord> r = Store::instance().history(history);
  if (!r || (program != 0 && r->prog != program)) return 0;
  // Only Index 0 and 1 name a value; any other Index answers 0 before the record's kind is
  // checked.
  if (Index != 0 && Index != 1) return 0;
  if (r->twoValues) return Index == 0 ? r->value1 : r->value2;
  // A one-value record has no second value, so Index 1 answers 0. Index 0 gets the rounded float,
  // with the same limits as History_get_data.
  if (Index == 1 || !std::isfinite(r->value) || std::fabs(r->value) > 2.0e9f) return 0;
  return static_cast<int32_t>(std::lround(r->value));
}

int32_t ServerTransforms::History_Delete_Program(int32_t image, int32_t program) {
  logOp("History_Delete_Program", image, program);
  bool removed = false;
  // The lambda's answer is also what the method reports, so updateImage receives false when no
  // record of the program was there. A missing image leaves removed false, and the call answers 0.
  Store::instance().updateImage(image, [&](Image& im) {
    removed = removeRecords(im.history, program);
    return removed;
  });
  return removed ? 1 : 0;
}

int32_t ServerTransforms::Check_xform_history(int32_t image, int32_t filter) {
  logOp("Check_xform_history", image, filter);
  ImagePtr im = getImage(image);
  // latestTransform answers a program code or 0; per the registration, filter 1 asks only for an
  // FFT record and 2 for any forward transform.
  return im ? latestTransform(im->history, filter) : 0;
}

// ---- frequency-domain filters -----------------------------------------------------------

namespace {

// The caller has logged its call with its own parameters.
int32_t fftFilterOp(const char* name, int32_t image, int32_t block, int32_t dc, FilterKind kind,
                    double p1, double p2, int32_t order) {
  ImagePtr in = getImage(image);
  // A missing image answers 0 before any filter is built.
  if (!in) return 0;
  return guarded<int32_t>(name, 0, [&] {
    // FreqFilter is filled by position as kind, p1, p2, order and dc != 0, so any nonzero dc sets
    // the fifth field; the registration calls a set flag "kept".
    FreqFilter f{kind, p1, p2, order, dc != 0};
    return putImage(filterFftSpectrum(*in, block, f));
  });
}

}  // namespace

int32_t ServerTransforms::Ideal_Low(int32_t image, int32_t block_size, int32_t dc,
                                    int32_t cutoff) {
  logOp("Ideal_Low", image, block_size, dc, cutoff);
  // An ideal filter passes a fixed order of 1 and 0 as its second parameter; only cutoff comes
  // from the caller.
  return fftFilterOp("Ideal_Low", image, block_size, dc, FilterKind::IdealLow, cutoff, 0, 1);
}

int32_t ServerTransforms::Butterworth_Low(int32_t image, int32_t block_size, int32_t dc,
                                          int32_t cutoff, int32_t order) {
  logOp("Butterworth_Low", image, block_size, dc, cutoff, order);
  // The Butterworth variants pass the caller's order, which the registration limits to 1..64, and
  // require a cutoff above 0, where the ideal ones allow 0.
  return fftFilterOp("Butterworth_Low", image, block_size, dc, FilterKind::ButterworthLow, cutoff,
                     0, order);
}

int32_t ServerTransforms::Ideal_High(int32_t image, int32_t block_size, int32_t dc,
                                     int32_t cutoff) {
  logOp("Ideal_High", image, block_size, dc, cutoff);
  // High-pass counterpart of Ideal_Low, with the same fixed order 1 and second parameter 0.
  return fftFilterOp("Ideal_High", image, block_size, dc, FilterKind::IdealHigh, cutoff, 0, 1);
}

int32_t ServerTransforms::Butterworth_High(int32_t image, int32_t block_size, int32_t dc,
                                           int32_t cutoff, int32_t order) {
  logOp("Butterworth_High", image, block_size, dc, cutoff, order);
  return fftFilterOp("Butterworth_High", image, block_size, dc, FilterKind::ButterworthHigh,
                     cutoff, 0, order);
}

int32_t ServerTransforms::Ideal_Band_Pass(int32_t image, int32_t block_size, int32_t dc,
                                          int32_t inner, int32_t outer) {
  logOp("Ideal_Band_Pass", image, block_size, dc, inner, outer);
  // Band filters pass inner as the first parameter and outer as the second. The registration asks
  // outer >= inner for ideal bands and outer > inner for Butterworth ones.
  return fftFilterOp("Ideal_Band_Pass", image, block_size, dc, FilterKind::IdealBandPass, inner,
                     outer, 1);
}

int32_t ServerTransforms::Butterworth_Band_Pass(int32_t image, int32_t block_size, int32_t dc,
                                                int32_t inner, int32_t outer, int32_t order) {
  logOp("Butterworth_Band_Pass", image, block_size, dc, inner, outer, order);
  // Same parameter layout as Ideal_Band_Pass, with the caller's order in place of 1.
  return fftFilterOp("Butterworth_Band_Pass", image, block_size, dc,
                     FilterKind::ButterworthBandPass, inner, outer, order);
}

int32_t ServerTransforms::Ideal_Band_Reject(int32_t image, int32_t block_size, int32_t dc,
                                            int32_t inner, int32_t outer) {
  logOp("Ideal_Band_Reject", image, block_size, dc, inner, outer);
  // Reject counterpart of Ideal_Band_Pass, with the same inner, outer and fixed order 1.
  return fftFilterOp("Ideal_Band_Reject", image, block_size, dc, FilterKind::IdealBandReject,
                     inner, outer, 1);
}

int32_t ServerTransforms::Butterworth_Band_Reject(int32_t image, int32_t block_size, int32_t dc,
                                                  int32_t inner, int32_t outer, int32_t order) {
  logOp("Butterworth_Band_Reject", image, block_size, dc, inner, outer, order);
  return fftFilterOp("Butterworth_Band_Reject", image, block_size, dc,
                     FilterKind::ButterworthBandReject, inner, outer, order);
}

int32_t ServerTransforms::High_Freq_Emphasis(int32_t image, int32_t block_size, int32_t dc,
                                             int32_t cutoff, double alfa, int32_t order) {
  logOp("High_Freq_Emphasis", image, block_size, dc, cutoff, alfa, order);
  // alfa travels as the second parameter; the registration says it is an offset added to the
  // Butterworth high-pass gain. cutoff is the first parameter and order the last.
  return fftFilterOp("High_Freq_Emphasis", image, block_size, dc, FilterKind::HighFreqEmphasis,
                     cutoff, alfa, order);
}

int32_t ServerTransforms::Nonfft_Xformfilter(int32_t image, int32_t block_size, int32_t dc,
                                             int32_t filtertype, int32_t p1, double p2,
                                             int32_t order) {
  logOp("Nonfft_Xformfilter", image, block_size, dc, filtertype, p1, p2, order);
  ImagePtr in = getImage(image);
  if (!in) return 0;
  return guarded<int32_t>("Nonfft_Xformfilter", 0, [&] {
    // filtertype becomes a FilterKind by its number, so the registration's 1..9 list (ideal low up
    // to high-frequency emphasis) must follow that enum's order. The check runs inside guarded, so
    // a bad type takes the same route as any other failure there.
    require(filtertype >= 1 && filtertype <= 9, "bad filter type");
    FreqFilter f{static_cast<FilterKind>(filtertype), double(p1), p2, order, dc != 0};
    // This calls filterTransformSpectrum rather than filterFftSpectrum, because these spectra keep
    // their zero frequency at each block's top left, per the registration.
    return putImage(filterTransformSpectrum(*in, block_size, f));
  });
}

int32_t ServerTransforms::Notch(const std::string& name, std::span<const int32_t> X,
                                std::span<const int32_t> Y, std::span<const int32_t> radius,
                                int32_t image, int32_t number, int32_t flag) {
  // name and flag are only logged. notchFilter gets the three lists and number, which the
  // registration bounds by each list's length.
  logOp("Notch", name, X, Y, radius, image, number, flag);
  ImagePtr in = getImage(image);
  if (!in) return 0;
  return guarded<int32_t>("Notch", 0,
                          [&] { return putImage(notchFilter(*in, X, Y, radius, number)); });
}

// ---- restoration filters ----------------------------------------------------------------

namespace {

int32_t restoreOp(const char* name, int32_t image, int32_t psf, int32_t noise, int32_t original,
                  const Restoration& r) {
  // g is the degraded image and h the point-spread function; if either is missing the call answers
  // 0.
  ImagePtr g = getImage(image), h = getImage(psf);
  if (!g || !h) return 0;
  ImagePtr n, o;
  // Only the power-ratio term needs the noise and original images. For other terms, n and o stay
  // unset and their handles are never looked up, so callers may pass 0.
  if (r.term == NoiseTerm::PowerRatio) {
    n = getImage(noise);
    o = getImage(original);
    if (!n || !o) return 0;
  }
  return guarded<int32_t>(name, 0,
                          [&] { return putImage(restoreSpectrum(*g, *h, r, n.get(), o.get())); });
}

}  // namespace

int32_t ServerTransforms::Inverse_Xformfilter(int32_t image, int32_t Image1, int32_t choice,
                                              double cutoff) {
  logOp("Inverse_Xformfilter", image, Image1, choice, cutoff);
  Restoration r;
  // alpha 1 with no noise term is the plain inverse filter. choice caps the gain, and cutoff is
  // the radius beyond which data pass unchanged, per the shared parameters below.
  r.alpha = 1;
  r.term = NoiseTerm::None;
  r.gainLimit = choice;
  r.cutoff = cutoff;
  return restoreOp("Inverse_Xformfilter", image, Image1, 0, 0, r);
}

int32_t ServerTransforms::Geometric_Mean(int32_t image, int32_t Image1, int32_t image2,
                                         int32_t image3, double Gamma, double Alpha,
                                         int32_t choice, int32_t cutoff) {
  logOp("Geometric_Mean", image, Image1, image2, image3, Gamma, Alpha, choice, cutoff);
  Restoration r;
  // Both exponents come from the caller. The registration lets Alpha run from 0 to 1, where 1
  // gives the inverse filter and 0 the parametric Wiener.
  r.alpha = Alpha;
  r.gamma = Gamma;
  r.term = NoiseTerm::PowerRatio;
  r.gainLimit = choice;
  r.cutoff = cutoff;
  return restoreOp("Geometric_Mean", image, Image1, image2, image3, r);
}

int32_t ServerTransforms::Power_Spect_Eq(int32_t image, int32_t Image1, int32_t image2,
                                         int32_t image3, int32_t choice, int32_t cutoff) {
  logOp("Power_Spect_Eq", image, Image1, image2, image3, choice, cutoff);
  Restoration r;
  // alpha 0.5 and gamma 1 fix the geometric mean at the setting this call is named for.
  r.alpha = 0.5;
  r.gamma = 1;
  r.term = NoiseTerm::PowerRatio;
  r.gainLimit = choice;
  r.cutoff = cutoff;
  return restoreOp("Power_Spect_Eq", image, Image1, image2, image3, r);
}

int32_t ServerTransforms::Least_Squares(int32_t image, int32_t Image1, int32_t image2,
                                        double Gamma, int32_t choice, int32_t cutoff) {
  logOp("Least_Squares", image, Image1, image2, Gamma, choice, cutoff);
  // image2 (the dialog's second copy of the degradation function) must be a
  // valid image; the smoothness constraint is the standard Laplacian.
  if (!getImage(image2)) return 0;
  Restoration r;
  r.alpha = 0;
  r.gamma = Gamma;
  // The Laplacian term weighted by gamma replaces the noise and original images, so restoreOp
  // receives 0 for both handles.
  r.term = NoiseTerm::Laplacian;
  r.gainLimit = choice;
  r.cutoff = cutoff;
  return restoreOp("Least_Squares", image, Image1, 0, 0, r);
}

int32_t ServerTransforms::Wiener(int32_t image, int32_t Image1, int32_t image2, int32_t image3,
                                 int32_t choice, int32_t cutoff) {
  logOp("Wiener", image, Image1, image2, image3, choice, cutoff);
  Restoration r;
  // alpha 0 with gamma 1: this equals Parametric_Wiener called with Gamma 1.
  r.alpha = 0;
  r.gamma = 1;
  r.term = NoiseTerm::PowerRatio;
  r.gainLimit = choice;
  r.cutoff = cutoff;
  return restoreOp("Wiener", image, Image1, image2, image3, r);
}

int32_t ServerTransforms::Simple_Wiener(int32_t image, int32_t Image1, double k) {
  logOp("Simple_Wiener", image, Image1, k);
  Restoration r;
  r.alpha = 0;
  r.gamma = 1;
  // A constant ratio k replaces the noise and original images. gainLimit and cutoff are not set
  // here, since this call takes neither.
  r.term = NoiseTerm::Constant;
  r.k = k;
  return restoreOp("Simple_Wiener", image, Image1, 0, 0, r);
}

int32_t ServerTransforms::Parametric_Wiener(int32_t image, int32_t Image1, int32_t image2,
                                            int32_t image3, double Gamma, int32_t choice,
                                            int32_t cutoff) {
  logOp("Parametric_Wiener", image, Image1, image2, image3, Gamma, choice, cutoff);
  Restoration r;
  r.alpha = 0;
  // Only gamma differs from Wiener; it comes from the caller.
  r.gamma = Gamma;
  r.term = NoiseTerm::PowerRatio;
  r.gainLimit = choice;
  r.cutoff = cutoff;
  return restoreOp("Parametric_Wiener", image, Image1, image2, image3, r);
}

int32_t ServerTransforms::H_image(int32_t type_, int32_t height, int32_t width) {
  logOp("H_image", type_, height, width);
  // The registration limits type_ to 1..3 and both sides to 1..4096.
  return guarded<int32_t>("H_image", 0,
                          [&] { return putImage(blurKernel(type_, height, width)); });
}

int32_t ServerTransforms::Create_Mask(int32_t mask_width, int32_t mask_height,
                                      std::span<const double> mask_array) {
  logOp("Create_Mask", mask_width, mask_height, mask_array);
  // maskImage reads mask_array row by row; the registration asks for at least mask_width ×
  // mask_height values.
  return guarded<int32_t>("Create_Mask", 0, [&] {
    return putImage(maskImage(mask_width, mask_height, mask_array));
  });
}

// ---- registration -------------------------------------------------------------------------

// Parameters the frequency-domain filters share.
namespace {

// Shared by every FFT filter's registration, so their image and block texts stay the same.
Param spectrum() { return img("image", "centred Fourier spectrum"); }
Param spectrumBlock() { return arg("block_size", "block side of the spectrum, dividing its size").from(1); }
Param keepsDc() { return arg("dc", "zero frequency").flag("kept", "filtered as the others"); }
// The restoration filters' shared settings, with the values the Restoration
// dialog starts from.
Param gainLimit() {
  // The restoration dialog starts at a cap of 100 times the zero-frequency gain; 0 removes the
  // cap.
  return arg("choice", "gain limit as a multiple of the zero-frequency gain (0 none)").from(0).byDefault("100");
}
Param passRadius() {
  // The default radius of 32 lets data beyond it pass unchanged; 0 applies the filter everywhere.
  return arg("cutoff", "radius beyond which data pass unchanged (0 none)").from(0).byDefault("32");
}
// Each caller supplies its own help text, because the weight means noise-to-signal for the
// Wiener-type filters and smoothness for Least_Squares.
Param noiseWeight(const char* help) { return arg("Gamma", help).from(0).byDefault("0.5"); }

}  // namespace

void registerTransformsOps(OpTable& t) {
  using S = ImagingServer;
  // block_size must be at least 1 and defaults to 256; the image is padded up to a multiple of it.
  t.image("Fft_Transform", &S::Fft_Transform,
          {img("image", "image, REAL or COMPLEX; result a centred COMPLEX spectrum per block"),
           arg("block_size", "block side (the image is zero-padded to a multiple)").from(1).byDefault("256")});
  t.image("IFft_Transform", &S::IFft_Transform,
          {img("image", "Fourier spectrum (from Fft_Transform)"),
           arg("block_size", "block side the forward used, dividing the spectrum's size").from(1)});
  // block_size has no lower bound here; dctTransform itself rejects anything but 1 or an even side
  // of at least 2.
  t.image("Dct_Transform", &S::Dct_Transform,
          {img("image", "image; result FLOAT", kRealTypes),
           arg("block_size", "block side, 1 or even (the image is zero-padded to a multiple)").byDefault("256")});
  t.image("IDct_Transform", &S::IDct_Transform,
          {img("image", "cosine spectrum (from Dct_Transform)", kRealTypes),
           arg("block_size", "block side the forward used, 1 or even")});
  t.image("Haar_Transform", &S::Haar_Transform,
          {img("image", "image (or a Haar spectrum for the inverse)", kRealTypes),
           arg("param1", "param1").flag("forward", "inverse"),
           arg("param2", "block side, a power of two")});
  t.image("Walhad_Transform", &S::Walhad_Transform,
          {img("image", "image (or a spectrum for the inverse)", kRealTypes),
           arg("param1", "param1").choose({{0, "Walsh inverse"}, {1, "Walsh forward"}, {2, "Hadamard inverse"}, {3, "Hadamard forward"}}),
           arg("param2", "block side, a power of two")});
  t.image("Wavhaar_Transform", &S::Wavhaar_Transform,
          {img("image", "image (or a wavelet spectrum for the inverse)", kRealTypes),
           arg("param1", "param1").choose({{1, "forward"}, {-1, "inverse"}}),
           arg("param2", "size of the smallest band split; levels 1 + log2(rows / param2), at most 20").from(1).upTo(Rule::Rows)});
  t.image("Wavdaub4_Transform", &S::Wavdaub4_Transform,
          {img("image", "image (or a wavelet spectrum for the inverse)", kRealTypes),
           arg("param1", "param1").choose({{1, "forward"}, {-1, "inverse"}}),
           arg("param2", "size of the smallest band split; levels 1 + log2(rows / param2), at most 20").from(1).upTo(Rule::Rows)});
  t.image("Fft_Phase", &S::Fft_Phase,
          {img("image", "Fourier spectrum"),
           arg("remap_norm", "0 gives the phase angle (FLOAT, -pi..pi); otherwise a spectrum of those phases with magnitude k"),
           arg("k", "magnitude of the phase-only spectrum; <= 0 means 1")});
  // band -1 selects every band; a one-band image accepts any index of 0 or more.
  t.image("Log_Remap", &S::Log_Remap,
          {img("image", "image (COMPLEX: magnitude); result BYTE log(1 + magnitude)"),
           arg("band", "band number from 0 (a one-band image: any >= 0), or -1 for all bands")});

  t.value("history_create", &S::history_create,
          {arg("prog", "program code of the record (e.g. 41 FFT, 39 DCT)"),
           arg("type_", "value kind of the record (2 a transform's block size)"),
           arg("value", "the record's value")});
  t.value("history_create2", &S::history_create2,
          {arg("prog", "program code of the record"),
           arg("type_", "value kind of the record"),
           arg("value1", "first value"),
           arg("value2", "second value")});
  t.value("History_Add", &S::History_Add,
          {arg("input_im", "handle of the image that gets the record (a number)"),
           arg("input_history", "handle of the record from history_create (a number)")});
  t.value("History_Check", &S::History_Check,
          {img("image", "image"),
           arg("program", "program code looked for; answers 1 when the history holds it, else 0")});
  t.value("History_Get", &S::History_Get,
          {img("image", "image"),
           arg("program", "program code; answers a record handle, 0 when none")});
  t.value("History_get_data", &S::History_get_data,
          {arg("history", "handle of a record (a number)"),
           arg("program", "program code it must have, 0 any; answers its (first) value")});
  t.value("History_get_data2", &S::History_get_data2,
          {arg("history", "handle of a record (a number)"),
           arg("program", "program code it must have, 0 any"),
           arg("Index", "Index").choose({{0, "the first value"}, {1, "the second"}})});
  t.value("History_Delete_Program", &S::History_Delete_Program,
          {img("image", "image"),
           arg("program", "program code whose records are removed; answers 1 when there was one")});
  t.value("Check_xform_history", &S::Check_xform_history,
          {img("image", "image"),
           arg("filter", "answers its program code, 0 when none").choose({{1, "asks for an FFT record only"}, {2, "for any forward transform"}})});

  t.image("Ideal_Low", &S::Ideal_Low,
          {spectrum(),
           spectrumBlock(),
           keepsDc(),
           arg("cutoff", "cutoff radius").from(0).byDefault("32")});
  // Unlike Ideal_Low, cutoff must be above 0, and order runs from 1 to 64.
  t.image("Butterworth_Low", &S::Butterworth_Low,
          {spectrum(),
           spectrumBlock(),
           keepsDc(),
           arg("cutoff", "cutoff radius").above(0).byDefault("32"),
           arg("order", "order").range(1, 64).byDefault("1")});
  t.image("Ideal_High", &S::Ideal_High,
          {spectrum(),
           spectrumBlock(),
           keepsDc(),
           arg("cutoff", "cutoff radius").from(0).byDefault("32")});
  t.image("Butterworth_High", &S::Butterworth_High,
          {spectrum(),
           spectrumBlock(),
           keepsDc(),
           arg("cutoff", "cutoff radius").above(0).byDefault("32"),
           arg("order", "order").range(1, 64).byDefault("1")});
  t.image("Ideal_Band_Pass", &S::Ideal_Band_Pass,
          {spectrum(),
           spectrumBlock(),
           keepsDc(),
           arg("inner", "inner radius").from(0).byDefault("32"),
           arg("outer", "outer radius, >= inner").byDefault("128")});
  t.image("Butterworth_Band_Pass", &S::Butterworth_Band_Pass,
          {spectrum(),
           spectrumBlock(),
           keepsDc(),
           arg("inner", "inner radius").from(0).byDefault("32"),
           arg("outer", "outer radius, > inner").byDefault("128"),
           arg("order", "order").range(1, 64).byDefault("1")});
  t.image("Ideal_Band_Reject", &S::Ideal_Band_Reject,
          {spectrum(),
           spectrumBlock(),
           keepsDc(),
           arg("inner", "inner radius").from(0).byDefault("32"),
           arg("outer", "outer radius, >= inner").byDefault("128")});
  t.image("Butterworth_Band_Reject", &S::Butterworth_Band_Reject,
          {spectrum(),
           spectrumBlock(),
           keepsDc(),
           arg("inner", "inner radius").from(0).byDefault("32"),
           arg("outer", "outer radius, > inner").byDefault("128"),
           arg("order", "order").range(1, 64).byDefault("1")});
  t.image("High_Freq_Emphasis", &S::High_Freq_Emphasis,
          {spectrum(),
           spectrumBlock(),
           keepsDc(),
           arg("cutoff", "cutoff radius of the Butterworth high-pass").above(0).byDefault("128"),
           arg("alfa", "offset added to its gain").byDefault("1.2"),
           arg("order", "order").range(1, 64).byDefault("1")});
  // A wavelet spectrum counts as a single block, so its block_size is the spectrum's side.
  t.image("Nonfft_Xformfilter", &S::Nonfft_Xformfilter,
          {img("image", "cosine, Walsh, Hadamard, Haar or wavelet spectrum (zero frequency at each block's top left)"),
           arg("block_size", "block side of the spectrum, dividing its size (a wavelet spectrum is one block)").from(1),
           keepsDc(),
           arg("filtertype", "filtertype").choose({{1, "ideal low"}, {2, "Butterworth low"}, {3, "ideal high"}, {4, "Butterworth high"}, {5, "ideal band pass"}, {6, "Butterworth band pass"}, {7, "ideal band reject"}, {8, "Butterworth band reject"}, {9, "high-frequency emphasis"}}),
           arg("p1", "cutoff or inner radius (> 0 for 2, 4, 9)").from(0),
           arg("p2", "outer radius (bands, >= p1; > p1 for 6, 8) or emphasis offset (9)"),
           arg("order", "Butterworth order").range(1, 64)});
  // number starts at 1 and must not exceed the length of any list.
  t.image("Notch", &S::Notch,
          {arg("name", "name of the operation (not used)"),
           arg("X", "columns of the notch centres").byDefault("10"),
           arg("Y", "rows of the notch centres").byDefault("8"),
           arg("radius", "radius of each notch").from(0).byDefault("1"),
           img("image", "spectrum (a Fourier one also loses the symmetric points)"),
           arg("number", "number of notches, at most each list's length").from(1),
           arg("flag", "not used")});

  // No noise or original image is registered, matching the handles 0 that Inverse_Xformfilter
  // passes.
  t.image("Inverse_Xformfilter", &S::Inverse_Xformfilter,
          {img("image", "degraded image", kRealTypes),
           img("Image1", "point-spread function, centred, at most the image's size, one band or one per band", kRealTypes),
           gainLimit(),
           passRadius()});
  t.image("Geometric_Mean", &S::Geometric_Mean,
          {img("image", "degraded image", kRealTypes),
           img("Image1", "point-spread function, at most the image's size", kRealTypes),
           img("image2", "noise image, the degraded image's size"),
           img("image3", "original image, the degraded image's size"),
           noiseWeight("weight gamma of the noise-to-signal term"),
           arg("Alpha", "alpha: 1 inverse filter, 0 parametric Wiener").range(0, 1).byDefault("0"),
           gainLimit(),
           passRadius()});
  t.image("Power_Spect_Eq", &S::Power_Spect_Eq,
          {img("image", "degraded image", kRealTypes),
           img("Image1", "point-spread function, at most the image's size", kRealTypes),
           img("image2", "noise image, the degraded image's size"),
           img("image3", "original image, the degraded image's size"),
           gainLimit(),
           passRadius()});
  // image2 only has to exist; the method checks it and then ignores it.
  t.image("Least_Squares", &S::Least_Squares,
          {img("image", "degraded image", kRealTypes),
           img("Image1", "point-spread function, at most the image's size", kRealTypes),
           img("image2", "any image (must exist; the constraint is the 3x3 Laplacian)"),
           noiseWeight("weight gamma of the smoothness constraint"),
           gainLimit(),
           passRadius()});
  t.image("Wiener", &S::Wiener,
          {img("image", "degraded image", kRealTypes),
           img("Image1", "point-spread function, at most the image's size", kRealTypes),
           img("image2", "noise image, the degraded image's size"),
           img("image3", "original image, the degraded image's size"),
           gainLimit(),
           passRadius()});
  // Only k is registered besides the images; there is no gain limit or pass radius here.
  t.image("Simple_Wiener", &S::Simple_Wiener,
          {img("image", "degraded image", kRealTypes),
           img("Image1", "point-spread function, at most the image's size", kRealTypes),
           arg("k", "constant noise-to-signal ratio K").from(0).byDefault("1")});
  t.image("Parametric_Wiener", &S::Parametric_Wiener,
          {img("image", "degraded image", kRealTypes),
           img("Image1", "point-spread function, at most the image's size", kRealTypes),
           img("image2", "noise image, the degraded image's size"),
           img("image3", "original image, the degraded image's size"),
           noiseWeight("weight gamma of the noise-to-signal term"),
           gainLimit(),
           passRadius()});
  t.image("H_image", &S::H_image,
          {arg("type_", "blur kernel").choose({{1, "constant"}, {2, "constant with the centre twice"}, {3, "Gaussian"}}),
           arg("height", "kernel rows").range(1, 4096),
           arg("width", "kernel columns").range(1, 4096)});
  t.image("Create_Mask", &S::Create_Mask,
          {arg("mask_width", "mask columns").range(1, 65536),
           arg("mask_height", "mask rows").range(1, 65536),
           arg("mask_array", "the values row by row, at least mask_width x mask_height")});
}

}  // namespace qelt
