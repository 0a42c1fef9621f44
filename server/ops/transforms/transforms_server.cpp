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
  return unaryOp(
      "Fft_Transform", image, [&](const Image& in) { return fftTransform(in, block_size); },
      block_size);
}

int32_t ServerTransforms::IFft_Transform(int32_t image, int32_t block_size) {
  return unaryOp(
      "IFft_Transform", image, [&](const Image& in) { return ifftTransform(in, block_size); },
      block_size);
}

int32_t ServerTransforms::Dct_Transform(int32_t image, int32_t block_size) {
  return unaryOp(
      "Dct_Transform", image, [&](const Image& in) { return dctTransform(in, block_size); },
      block_size);
}

int32_t ServerTransforms::IDct_Transform(int32_t image, int32_t block_size) {
  return unaryOp(
      "IDct_Transform", image, [&](const Image& in) { return idctTransform(in, block_size); },
      block_size);
}

int32_t ServerTransforms::Haar_Transform(int32_t image, int32_t param1, int32_t param2) {
  return unaryOp(
      "Haar_Transform", image, [&](const Image& in) { return haarTransform(in, param1, param2); },
      param1, param2);
}

int32_t ServerTransforms::Walhad_Transform(int32_t image, int32_t param1, int32_t param2) {
  return unaryOp(
      "Walhad_Transform", image,
      [&](const Image& in) { return walhadTransform(in, param1, param2); }, param1, param2);
}

int32_t ServerTransforms::Wavhaar_Transform(int32_t image, int32_t param1, int32_t param2) {
  return unaryOp(
      "Wavhaar_Transform", image,
      [&](const Image& in) { return waveletTransform(in, WaveletBasis::Haar, param1, param2); },
      param1, param2);
}

int32_t ServerTransforms::Wavdaub4_Transform(int32_t image, int32_t param1, int32_t param2) {
  return unaryOp(
      "Wavdaub4_Transform", image,
      [&](const Image& in) { return waveletTransform(in, WaveletBasis::Daub4, param1, param2); },
      param1, param2);
}

int32_t ServerTransforms::Fft_Phase(int32_t image, int32_t remap_norm, double k) {
  return unaryOp(
      "Fft_Phase", image, [&](const Image& in) { return fftPhase(in, remap_norm, k); },
      remap_norm, k);
}

int32_t ServerTransforms::Log_Remap(int32_t image, int32_t band) {
  return unaryOp(
      "Log_Remap", image, [&](const Image& in) { return logRemap(in, band); }, band);
}

// ---- processing history -----------------------------------------------------------------

int32_t ServerTransforms::history_create(int32_t prog, int32_t type_, float value) {
  logOp("history_create", prog, type_, value);
  HistoryRecord r;
  r.prog = prog;
  r.type = type_;
  r.value = value;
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
  r.twoValues = true;
  return guarded<int32_t>("history_create2", 0, [&] { return Store::instance().addHistory(r); });
}

void ServerTransforms::History_Add(int32_t input_im, int32_t input_history) {
  logOp("History_Add", input_im, input_history);
  const std::optional<HistoryRecord> r = Store::instance().history(input_history);
  if (!r) return;
  Store::instance().updateImage(input_im, [&](Image& im) {
    attachRecord(im.history, *r);
    return true;
  });
}

int32_t ServerTransforms::History_Check(int32_t image, int32_t program) {
  logOp("History_Check", image, program);
  ImagePtr im = getImage(image);
  return im && findRecord(im->history, program) ? 1 : 0;
}

int32_t ServerTransforms::History_Get(int32_t image, int32_t program) {
  logOp("History_Get", image, program);
  ImagePtr im = getImage(image);
  if (!im) return 0;
  const HistoryRecord* r = findRecord(im->history, program);
  if (!r) return 0;
  return guarded<int32_t>("History_Get", 0, [&] { return Store::instance().addHistory(*r); });
}

int32_t ServerTransforms::History_get_data(int32_t history, int32_t program) {
  logOp("History_get_data", history, program);
  const std::optional<HistoryRecord> r = Store::instance().history(history);
  if (!r || (program != 0 && r->prog != program)) return 0;
  if (r->twoValues) return r->value1;
  if (!std::isfinite(r->value) || std::fabs(r->value) > 2.0e9f) return 0;
  return static_cast<int32_t>(std::lround(r->value));
}

int32_t ServerTransforms::History_get_data2(int32_t history, int32_t program, int32_t Index) {
  logOp("History_get_data2", history, program, Index);
  const std::optional<HistoryRecord> r = Store::instance().history(history);
  if (!r || (program != 0 && r->prog != program)) return 0;
  if (Index != 0 && Index != 1) return 0;
  if (r->twoValues) return Index == 0 ? r->value1 : r->value2;
  if (Index == 1 || !std::isfinite(r->value) || std::fabs(r->value) > 2.0e9f) return 0;
  return static_cast<int32_t>(std::lround(r->value));
}

int32_t ServerTransforms::History_Delete_Program(int32_t image, int32_t program) {
  logOp("History_Delete_Program", image, program);
  bool removed = false;
  Store::instance().updateImage(image, [&](Image& im) {
    removed = removeRecords(im.history, program);
    return removed;
  });
  return removed ? 1 : 0;
}

int32_t ServerTransforms::Check_xform_history(int32_t image, int32_t filter) {
  logOp("Check_xform_history", image, filter);
  ImagePtr im = getImage(image);
  return im ? latestTransform(im->history, filter) : 0;
}

// ---- frequency-domain filters -----------------------------------------------------------

namespace {

int32_t fftFilterOp(const char* name, int32_t image, int32_t block, int32_t dc, FilterKind kind,
                    double p1, double p2, int32_t order) {
  logOp(name, image, block, dc, static_cast<int>(kind), p1, p2, order);
  ImagePtr in = getImage(image);
  if (!in) return 0;
  return guarded<int32_t>(name, 0, [&] {
    FreqFilter f{kind, p1, p2, order, dc != 0};
    return putImage(filterFftSpectrum(*in, block, f));
  });
}

}  // namespace

int32_t ServerTransforms::Ideal_Low(int32_t image, int32_t block_size, int32_t dc,
                                    int32_t cutoff) {
  return fftFilterOp("Ideal_Low", image, block_size, dc, FilterKind::IdealLow, cutoff, 0, 1);
}

int32_t ServerTransforms::Butterworth_Low(int32_t image, int32_t block_size, int32_t dc,
                                          int32_t cutoff, int32_t order) {
  return fftFilterOp("Butterworth_Low", image, block_size, dc, FilterKind::ButterworthLow, cutoff,
                     0, order);
}

int32_t ServerTransforms::Ideal_High(int32_t image, int32_t block_size, int32_t dc,
                                     int32_t cutoff) {
  return fftFilterOp("Ideal_High", image, block_size, dc, FilterKind::IdealHigh, cutoff, 0, 1);
}

int32_t ServerTransforms::Butterworth_High(int32_t image, int32_t block_size, int32_t dc,
                                           int32_t cutoff, int32_t order) {
  return fftFilterOp("Butterworth_High", image, block_size, dc, FilterKind::ButterworthHigh,
                     cutoff, 0, order);
}

int32_t ServerTransforms::Ideal_Band_Pass(int32_t image, int32_t block_size, int32_t dc,
                                          int32_t inner, int32_t outer) {
  return fftFilterOp("Ideal_Band_Pass", image, block_size, dc, FilterKind::IdealBandPass, inner,
                     outer, 1);
}

int32_t ServerTransforms::Butterworth_Band_Pass(int32_t image, int32_t block_size, int32_t dc,
                                                int32_t inner, int32_t outer, int32_t order) {
  return fftFilterOp("Butterworth_Band_Pass", image, block_size, dc,
                     FilterKind::ButterworthBandPass, inner, outer, order);
}

int32_t ServerTransforms::Ideal_Band_Reject(int32_t image, int32_t block_size, int32_t dc,
                                            int32_t inner, int32_t outer) {
  return fftFilterOp("Ideal_Band_Reject", image, block_size, dc, FilterKind::IdealBandReject,
                     inner, outer, 1);
}

int32_t ServerTransforms::Butterworth_Band_Reject(int32_t image, int32_t block_size, int32_t dc,
                                                  int32_t inner, int32_t outer, int32_t order) {
  return fftFilterOp("Butterworth_Band_Reject", image, block_size, dc,
                     FilterKind::ButterworthBandReject, inner, outer, order);
}

int32_t ServerTransforms::High_Freq_Emphasis(int32_t image, int32_t block_size, int32_t dc,
                                             int32_t cutoff, double alfa, int32_t order) {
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
    require(filtertype >= 1 && filtertype <= 9, "bad filter type");
    FreqFilter f{static_cast<FilterKind>(filtertype), double(p1), p2, order, dc != 0};
    return putImage(filterTransformSpectrum(*in, block_size, f));
  });
}

int32_t ServerTransforms::Notch(const std::string& name, std::span<const int32_t> X,
                                std::span<const int32_t> Y, std::span<const int32_t> radius,
                                int32_t image, int32_t number, int32_t flag) {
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
  ImagePtr g = getImage(image), h = getImage(psf);
  if (!g || !h) return 0;
  ImagePtr n, o;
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
  r.term = NoiseTerm::Laplacian;
  r.gainLimit = choice;
  r.cutoff = cutoff;
  return restoreOp("Least_Squares", image, Image1, 0, 0, r);
}

int32_t ServerTransforms::Wiener(int32_t image, int32_t Image1, int32_t image2, int32_t image3,
                                 int32_t choice, int32_t cutoff) {
  logOp("Wiener", image, Image1, image2, image3, choice, cutoff);
  Restoration r;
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
  r.gamma = Gamma;
  r.term = NoiseTerm::PowerRatio;
  r.gainLimit = choice;
  r.cutoff = cutoff;
  return restoreOp("Parametric_Wiener", image, Image1, image2, image3, r);
}

int32_t ServerTransforms::H_image(int32_t type_, int32_t height, int32_t width) {
  logOp("H_image", type_, height, width);
  return guarded<int32_t>("H_image", 0,
                          [&] { return putImage(blurKernel(type_, height, width)); });
}

int32_t ServerTransforms::Create_Mask(int32_t mask_width, int32_t mask_height,
                                      std::span<const double> mask_array) {
  logOp("Create_Mask", mask_width, mask_height, mask_array);
  return guarded<int32_t>("Create_Mask", 0, [&] {
    return putImage(maskImage(mask_width, mask_height, mask_array));
  });
}

// ---- registration -------------------------------------------------------------------------

// Parameters the frequency-domain filters share.
constexpr const char* kSpectrumHelp = "centred Fourier spectrum";
constexpr const char* kSpectrumBlockHelp = "block side of the spectrum, >= 1, dividing its size";
constexpr const char* kKeepsDcHelp = "1 keeps the zero frequency";

void registerTransformsOps(OpTable& t) {
  using S = ImagingServer;
  t.image("Fft_Transform", &S::Fft_Transform, "@image block_size",
          {"image, REAL or COMPLEX; result a centred COMPLEX spectrum per block",
           "block side, >= 1 (the image is zero-padded to a multiple)"});
  t.image("IFft_Transform", &S::IFft_Transform, "@image block_size",
          {"Fourier spectrum (from Fft_Transform)",
           "block side the forward used, >= 1, dividing the spectrum's size"});
  t.image("Dct_Transform", &S::Dct_Transform, "@image block_size",
          {"image, not COMPLEX; result FLOAT",
           "block side, 1 or even (the image is zero-padded to a multiple)"});
  t.image("IDct_Transform", &S::IDct_Transform, "@image block_size",
          {"cosine spectrum (from Dct_Transform)", "block side the forward used, 1 or even"});
  t.image("Haar_Transform", &S::Haar_Transform, "@image param1 param2",
          {"image, not COMPLEX (or a Haar spectrum for the inverse)", "1 forward, 0 inverse",
           "block side, a power of two"});
  t.image("Walhad_Transform", &S::Walhad_Transform, "@image param1 param2",
          {"image, not COMPLEX (or a spectrum for the inverse)",
           "0 Walsh inverse, 1 Walsh forward, 2 Hadamard inverse, 3 Hadamard forward",
           "block side, a power of two"});
  t.image("Wavhaar_Transform", &S::Wavhaar_Transform, "@image param1 param2",
          {"image, not COMPLEX (or a wavelet spectrum for the inverse)", "1 forward, -1 inverse",
           "size of the smallest band split, 1..rows; levels 1 + log2(rows / param2), at most 20"});
  t.image("Wavdaub4_Transform", &S::Wavdaub4_Transform, "@image param1 param2",
          {"image, not COMPLEX (or a wavelet spectrum for the inverse)", "1 forward, -1 inverse",
           "size of the smallest band split, 1..rows; levels 1 + log2(rows / param2), at most 20"});
  t.image("Fft_Phase", &S::Fft_Phase, "@image remap_norm k",
          {"Fourier spectrum",
           "0 gives the phase angle (FLOAT, -pi..pi); otherwise a spectrum of those phases with "
           "magnitude k",
           "magnitude of the phase-only spectrum; <= 0 means 1"});
  t.image("Log_Remap", &S::Log_Remap, "@image band",
          {"image, any type (COMPLEX: magnitude); result BYTE log(1 + magnitude)",
           "band number from 0 (a one-band image: any >= 0), or -1 for all bands"});

  t.value("history_create", &S::history_create, "prog type_ value",
          {"program code of the record (e.g. 41 FFT, 39 DCT)",
           "value kind of the record (2 a transform's block size)", "the record's value"});
  t.value(
      "history_create2", &S::history_create2, "prog type_ value1 value2",
      {"program code of the record", "value kind of the record", "first value", "second value"});
  t.value("History_Add", &S::History_Add, "input_im input_history",
          {"handle of the image that gets the record (a number)",
           "handle of the record from history_create (a number)"});
  t.value("History_Check", &S::History_Check, "@image program",
          {"image", "program code looked for; answers 1 when the history holds it, else 0"});
  t.value("History_Get", &S::History_Get, "@image program",
          {"image", "program code; answers a record handle, 0 when none"});
  t.value("History_get_data", &S::History_get_data, "history program",
          {"handle of a record (a number)",
           "program code it must have, 0 any; answers its (first) value"});
  t.value("History_get_data2", &S::History_get_data2, "history program Index",
          {"handle of a record (a number)", "program code it must have, 0 any",
           "0 the first value, 1 the second"});
  t.value("History_Delete_Program", &S::History_Delete_Program, "@image program",
          {"image", "program code whose records are removed; answers 1 when there was one"});
  t.value("Check_xform_history", &S::Check_xform_history, "@image filter",
          {"image",
           "1 asks for an FFT record only, 2 for any forward transform; answers its program code, "
           "0 when none"});

  t.image("Ideal_Low", &S::Ideal_Low, "@image block_size dc cutoff",
          {kSpectrumHelp, kSpectrumBlockHelp, kKeepsDcHelp, "cutoff radius, >= 0"});
  t.image("Butterworth_Low", &S::Butterworth_Low, "@image block_size dc cutoff order",
          {kSpectrumHelp, kSpectrumBlockHelp, kKeepsDcHelp, "cutoff radius, > 0", "order, 1..64"});
  t.image("Ideal_High", &S::Ideal_High, "@image block_size dc cutoff",
          {kSpectrumHelp, kSpectrumBlockHelp, kKeepsDcHelp, "cutoff radius, >= 0"});
  t.image("Butterworth_High", &S::Butterworth_High, "@image block_size dc cutoff order",
          {kSpectrumHelp, kSpectrumBlockHelp, kKeepsDcHelp, "cutoff radius, > 0", "order, 1..64"});
  t.image("Ideal_Band_Pass", &S::Ideal_Band_Pass, "@image block_size dc inner outer",
          {kSpectrumHelp, kSpectrumBlockHelp, kKeepsDcHelp, "inner radius, >= 0", "outer radius, >= inner"});
  t.image("Butterworth_Band_Pass", &S::Butterworth_Band_Pass,
          "@image block_size dc inner outer order",
          {kSpectrumHelp, kSpectrumBlockHelp, kKeepsDcHelp, "inner radius, >= 0", "outer radius, > inner",
           "order, 1..64"});
  t.image("Ideal_Band_Reject", &S::Ideal_Band_Reject, "@image block_size dc inner outer",
          {kSpectrumHelp, kSpectrumBlockHelp, kKeepsDcHelp, "inner radius, >= 0", "outer radius, >= inner"});
  t.image("Butterworth_Band_Reject", &S::Butterworth_Band_Reject,
          "@image block_size dc inner outer order",
          {kSpectrumHelp, kSpectrumBlockHelp, kKeepsDcHelp, "inner radius, >= 0", "outer radius, > inner",
           "order, 1..64"});
  t.image("High_Freq_Emphasis", &S::High_Freq_Emphasis, "@image block_size dc cutoff alfa order",
          {kSpectrumHelp, kSpectrumBlockHelp, kKeepsDcHelp, "cutoff radius of the Butterworth high-pass, > 0",
           "offset added to its gain", "order, 1..64"});
  t.image("Nonfft_Xformfilter", &S::Nonfft_Xformfilter,
          "@image block_size dc filtertype p1 p2 order",
          {"cosine, Walsh, Hadamard, Haar or wavelet spectrum (zero frequency at each block's top "
           "left)",
           "block side of the spectrum, >= 1, dividing its size (a wavelet spectrum is one block)",
           kKeepsDcHelp,
           "1 ideal low, 2 Butterworth low, 3 ideal high, 4 Butterworth high, 5 ideal band pass, 6 "
           "Butterworth band pass, 7 ideal band reject, 8 Butterworth band reject, 9 "
           "high-frequency emphasis",
           "cutoff or inner radius, >= 0 (> 0 for 2, 4, 9)",
           "outer radius (bands, >= p1; > p1 for 6, 8) or emphasis offset (9)",
           "Butterworth order, 1..64"});
  t.image("Notch", &S::Notch, "name X Y radius @image number flag",
          {"name of the operation (not used)", "columns of the notch centres",
           "rows of the notch centres", "radius of each notch, >= 0",
           "spectrum (a Fourier one also loses the symmetric points)",
           "number of notches, >= 1, at most each list's length", "not used"});

  t.image("Inverse_Xformfilter", &S::Inverse_Xformfilter, "@image @Image1 choice cutoff",
          {"degraded image, not COMPLEX",
           "point-spread function, not COMPLEX, centred, at most the image's size, one band or one "
           "per band",
           "gain limit as a multiple of the zero-frequency gain, >= 0 (0 none)",
           "radius beyond which data pass unchanged, >= 0 (0 none)"});
  t.image("Geometric_Mean", &S::Geometric_Mean,
          "@image @Image1 @image2 @image3 Gamma Alpha choice cutoff",
          {"degraded image, not COMPLEX",
           "point-spread function, not COMPLEX, at most the image's size",
           "noise image, the degraded image's size", "original image, the degraded image's size",
           "weight gamma of the noise-to-signal term, >= 0",
           "alpha: 1 inverse filter, 0 parametric Wiener, 0..1",
           "gain limit as a multiple of the zero-frequency gain, >= 0 (0 none)",
           "radius beyond which data pass unchanged, >= 0 (0 none)"});
  t.image("Power_Spect_Eq", &S::Power_Spect_Eq, "@image @Image1 @image2 @image3 choice cutoff",
          {"degraded image, not COMPLEX",
           "point-spread function, not COMPLEX, at most the image's size",
           "noise image, the degraded image's size", "original image, the degraded image's size",
           "gain limit as a multiple of the zero-frequency gain, >= 0 (0 none)",
           "radius beyond which data pass unchanged, >= 0 (0 none)"});
  t.image("Least_Squares", &S::Least_Squares, "@image @Image1 @image2 Gamma choice cutoff",
          {"degraded image, not COMPLEX",
           "point-spread function, not COMPLEX, at most the image's size",
           "any image (must exist; the constraint is the 3x3 Laplacian)",
           "weight gamma of the smoothness constraint, >= 0",
           "gain limit as a multiple of the zero-frequency gain, >= 0 (0 none)",
           "radius beyond which data pass unchanged, >= 0 (0 none)"});
  t.image("Wiener", &S::Wiener, "@image @Image1 @image2 @image3 choice cutoff",
          {"degraded image, not COMPLEX",
           "point-spread function, not COMPLEX, at most the image's size",
           "noise image, the degraded image's size", "original image, the degraded image's size",
           "gain limit as a multiple of the zero-frequency gain, >= 0 (0 none)",
           "radius beyond which data pass unchanged, >= 0 (0 none)"});
  t.image("Simple_Wiener", &S::Simple_Wiener, "@image @Image1 k",
          {"degraded image, not COMPLEX",
           "point-spread function, not COMPLEX, at most the image's size",
           "constant noise-to-signal ratio K, >= 0"});
  t.image("Parametric_Wiener", &S::Parametric_Wiener,
          "@image @Image1 @image2 @image3 Gamma choice cutoff",
          {"degraded image, not COMPLEX",
           "point-spread function, not COMPLEX, at most the image's size",
           "noise image, the degraded image's size", "original image, the degraded image's size",
           "weight gamma of the noise-to-signal term, >= 0",
           "gain limit as a multiple of the zero-frequency gain, >= 0 (0 none)",
           "radius beyond which data pass unchanged, >= 0 (0 none)"});
  t.image("H_image", &S::H_image, "type_ height width",
          {"blur kernel: 1 constant, 2 constant with the centre twice, 3 Gaussian",
           "kernel rows, 1..4096", "kernel columns, 1..4096"});
  t.image("Create_Mask", &S::Create_Mask, "mask_width mask_height mask_array",
          {"mask columns, 1..65536", "mask rows, 1..65536",
           "the values row by row, at least mask_width x mask_height"});
}

}  // namespace qelt
