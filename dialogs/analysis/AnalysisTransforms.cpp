/*
 * Builds the Transforms tab and registers one operation row for each option: the block transforms
 * (DCT, FFT, Haar, Walsh, Hadamard), the wavelet, the spectrum filters and the FFT phase. A
 * forward transform attaches a history record to its result. The record holds the program number
 * plus either the block size or the wavelet's basis and levels. The inverse, filter and phase
 * paths read that record back from the working image to learn how to undo the transform. Option
 * handlers enable the filter panel's controls for each choice, and the free helpers are shared by
 * the inverse and filter paths.
 */
#include "dialogs/analysis/AnalysisTransforms.h"

#include <array>
#include <cmath>
#include <vector>

#include <QGroupBox>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "forms/BlockTransforms.h"
#include "forms/DialogControls.h"
#include "dialogs/analysis/frmAnalysis.h"

namespace forms {

using namespace analysis;

namespace {

// Refusal text shared by the inverse, phase and filter paths when the working image carries no
// usable history record for the transform they need.
const QString kNoHistory =
    QStringLiteral("Transform history information not found. Can not perform the operation.");

// A forward block transform with its program number: the block size is
// read from its list and, unless `anySize`, checked against the image and
// for a power of two; the result carries the transform's history record.
AnalysisOperation blockForward(int32_t program, bool anySize) {
  // The lambda captures program and anySize by value, so the returned operation stays valid after
  // blockForward returns.
  return [=](AnalysisRun& run) {
    frmAnalysis& f = run.form;
    const int32_t B = whole(f.BlackSizeTF);
    if (!anySize) {
      // anySize is true only for FFT in buildTransformTab, so DCT, Haar, Walsh and Hadamard get
      // both checks; for example, B = 1024 with MaxBlockSize 512 fails the size check.
      if (B > f.MaxBlockSize) run.refuse(QStringLiteral("Block size should not exceed %1.").arg(f.MaxBlockSize));
      if (!IsPowerOfTwo(B)) run.refuse("Block size should be the power of 2.");
    }
    // Forward and inverse both go through transformBlocks with the same program number; r is the
    // handle of the new image.
    const int32_t r = *transformBlocks(program, TransformDirection::Forward, run.work, B);
    run.setResult(r);
    // A zero or negative result has no image to attach a record to, so nothing is recorded.
    if (r <= 0) return;
    // The block size is stored in the record so that inverse() and filter() can read it back and
    // invert with the size used here.
    ImagingOp().History_Add(r, ImagingOp().history_create(program, 2, static_cast<float>(B)));
  };
}

// History program number for the wavelet; the block transforms use 39 DCT, 41 FFT, 43 Walsh, 45
// Hadamard and 47 Haar, as registered in buildTransformTab.
constexpr int32_t kWaveletProgram = 49;

void waveletForward(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  auto& op = ImagingOp();
  const int32_t L = whole(f.Decomposition_wavelet);
  op.Cast_Image(run.work, 3);
  // List index 0 (haar) gives basis 1 and any other index (daub4) gives basis 2;
  // InverseTransformForProgram reads these two codes back from the record.
  const int32_t basis = common::listIndex(f.Combo1) == 0 ? 1 : 2;
  // For example, 256 rows at 3 levels give a band of 256 / 2^2 = 64.
  const int32_t band = waveletBandSize(op.GetNoOfRows_Image(run.work), L);
  const int32_t r = basis == 1 ? op.Wavhaar_Transform(run.work, 1, band)
                               : op.Wavdaub4_Transform(run.work, 1, band);
  run.setResult(r);
  if (r <= 0) return;  // its own code stays for the bridge's last error
  // history_create2 stores basis and levels, which InverseTransformForProgram later reads as data
  // slots 0 and 1.
  op.History_Add(r, op.history_create2(kWaveletProgram, 2, basis, L));
}

// Undoes `program` using the working image's own record, so the inverse uses the block size the
// forward pass recorded, whatever the panel now shows.
void inverse(AnalysisRun& run, int32_t program) {
  auto& op = ImagingOp();
  if (op.History_Check(run.work, program) != 1) run.refuse(kNoHistory);
  const int32_t record = op.History_Get(run.work, program);
  // A wavelet has no block size; its basis and levels come from the record inside
  // InverseTransformForProgram.
  const int32_t B = program == kWaveletProgram ? 0 : op.History_get_data(record, program);
  const int32_t r = InverseTransformForProgram(run.work, program, B, record, op.GetNoOfRows_Image(run.work));
  run.setResult(r);
  // The result does not carry the record of the transform it undid.
  if (r > 0) op.History_Delete_Program(r, program);
}

// Needs an FFT record (program 41) on the working image; it takes the phase, inverts it with the
// recorded block size and remaps the result.
void fftPhase(AnalysisRun& run) {
  auto& op = ImagingOp();
  if (op.History_Check(run.work, 41) != 1) run.refuse(kNoHistory);
  // The spectrum is inverted with the block size it was made with.
  const int32_t B = op.History_get_data(op.History_Get(run.work, 41), 41);
  // The phase and its inverse both pass through run.run.made; only the remapped image becomes the
  // run's result.
  const int32_t phase = run.run.made(op.Fft_Phase(run.work, 1, -1.0));
  const int32_t image = run.run.made(op.IFft_Transform(phase, B));
  run.setResult(op.Remap_Image(image, 0, 0, 255));
}

// What a filter sees of the spectrum it filters and of the filter panel. The
// panel's texts are converted only where a filter uses them.
struct Spectrum {
  // B is the recorded block size, or the row count for a wavelet spectrum; dc is the Keep DC box's
  // value.
  int32_t image = 0, B = 0, dc = 0;
  int position = 0;  // of the filter type: 0 ideal, 1 Butterworth
  bool fft = false;  // an FFT spectrum; otherwise another transform's
  // Pointers to the panel's lists, which each filter converts only for the parameters it uses.
  const QComboBox *cut = nullptr, *low = nullptr, *high = nullptr, *order = nullptr, *offset = nullptr;
};
using SpectrumFilter = std::function<int32_t(const Spectrum&)>;

// Filters the transformed image in its transform's domain, keeps the
// filtered spectrum and inverts it with the recorded transform.
void filter(AnalysisRun& run, const SpectrumFilter& apply) {
  frmAnalysis& f = run.form;
  auto& op = ImagingOp();
  // The transform program found on the working image selects both the record to read and the
  // inverse chosen in the switch below.
  const int32_t p = op.Check_xform_history(run.work, 2);
  // This refuses only when the check returns 0, while inverse() and fftPhase() refuse on any value
  // other than 1.
  if (op.History_Check(run.work, p) == 0) run.refuse(kNoHistory);
  const int32_t record = op.History_Get(run.work, p);
  const int32_t rows = op.GetNoOfRows_Image(run.work);
  Spectrum s;
  s.image = run.work;
  // For a wavelet the spectrum spans the full row count; for a block transform the size is the
  // record's data at slot 0.
  s.B = p == kWaveletProgram ? rows : op.History_get_data(record, 0);
  s.dc = value(f.keepdc_low_high_pass);
  s.position = common::listIndex(f.filtertype_low_high_pass);
  s.fft = p == 41;
  s.cut = f.low_high_cut_freq;
  s.low = f.pass_reject_low_cutoff;
  s.high = f.pass_reject_cutoff_high;
  s.order = f.high_low_order;
  s.offset = f.Offset_high_emaphsis;
  // The filtered spectrum is used twice: F feeds the inverse below, and a copy is kept in
  // run.spectrum so it survives after F is inverted.
  const int32_t F = run.run.made(apply(s));
  run.spectrum = run.run.copy(F);

  // FFT inverts directly with B, and 39 to 47 use the shared inverse. A wavelet also drops its
  // wavelet record, as inverse() does, and any other program leaves the filtered spectrum itself
  // as the result.
  switch (p) {
    case 41:
      run.setResult(op.IFft_Transform(F, s.B));
      break;
    case 39:
    case 43:
    case 45:
    case 47:
      run.setResult(InverseTransformForProgram(F, p, s.B, record, rows));
      break;
    case kWaveletProgram: {
      const int32_t r = InverseTransformForProgram(F, kWaveletProgram, s.B, record, rows);
      run.setResult(r);
      if (r > 0) op.History_Delete_Program(r, kWaveletProgram);
      break;
    }
    default:
      run.setResult(F);
      break;
  }
}

// A non-FFT spectrum goes through one Nonfft_Xformfilter call whose kind code is position plus an
// offset per filter: low pass 1 to 2, high pass 3 to 4, band pass 5 to 6, band reject 7 to 8,
// emphasis 9. The order is passed only for Butterworth here.
int32_t lowPass(const Spectrum& s) {
  auto& op = ImagingOp();
  if (!s.fft)
    return op.Nonfft_Xformfilter(s.image, s.B, s.dc, s.position + 1, whole16(s.cut), 0.0,
                                 s.position == 0 ? 0 : whole(s.order));
  return s.position == 0 ? op.Ideal_Low(s.image, s.B, s.dc, whole16(s.cut))
                         : op.Butterworth_Low(s.image, s.B, s.dc, whole16(s.cut), whole16(s.order));
}

// Unlike lowPass, the non-FFT path passes the order even for the Ideal type.
int32_t highPass(const Spectrum& s) {
  auto& op = ImagingOp();
  if (!s.fft)
    return op.Nonfft_Xformfilter(s.image, s.B, s.dc, s.position + 3, whole16(s.cut), 0.0, whole16(s.order));
  return s.position == 0 ? op.Ideal_High(s.image, s.B, s.dc, whole16(s.cut))
                         : op.Butterworth_High(s.image, s.B, s.dc, whole16(s.cut), whole16(s.order));
}

// The non-FFT path reads the high cutoff as a real number, while the FFT path converts both
// cutoffs to 16-bit integers.
int32_t bandPass(const Spectrum& s) {
  auto& op = ImagingOp();
  if (!s.fft)
    return op.Nonfft_Xformfilter(s.image, s.B, s.dc, s.position + 5, whole(s.low), number(s.high),
                                 s.position == 0 ? 0 : whole(s.order));
  return s.position == 0
             ? op.Ideal_Band_Pass(s.image, s.B, s.dc, whole16(s.low), whole16(s.high))
             : op.Butterworth_Band_Pass(s.image, s.B, s.dc, whole16(s.low), whole16(s.high), whole16(s.order));
}

int32_t bandReject(const Spectrum& s) {
  auto& op = ImagingOp();
  if (!s.fft)
    return op.Nonfft_Xformfilter(s.image, s.B, s.dc, s.position + 7, whole16(s.low), number(s.high),
                                 whole16(s.order));
  return s.position == 0
             ? op.Ideal_Band_Reject(s.image, s.B, s.dc, whole16(s.low), whole16(s.high))
             : op.Butterworth_Band_Reject(s.image, s.B, s.dc, whole16(s.low), whole16(s.high), whole16(s.order));
}

// Uses the High Cutoff list as its cutoff and the offset list as a real multiplier; the filter
// type is not read.
int32_t highFrequencyEmphasis(const Spectrum& s) {
  auto& op = ImagingOp();
  if (!s.fft)
    return op.Nonfft_Xformfilter(s.image, s.B, s.dc, 9, whole16(s.high), number(s.offset), whole16(s.order));
  return op.High_Freq_Emphasis(s.image, s.B, s.dc, whole16(s.high), number(s.offset), whole16(s.order));
}

// The notch reads its place and size before it looks at the history.
void notch(AnalysisRun& run) {
  frmAnalysis& f = run.form;
  // Only the first entry of each two-slot array is filled; the second stays zero from the {}
  // initialiser.
  std::array<int32_t, 2> X{}, Y{}, radius{};
  Y[0] = whole16(f.Notch_row);
  X[0] = whole16(f.Notch_Col);
  radius[0] = whole16(f.Notch_size);
  // X, Y and radius are captured by reference, which holds because filter() calls the lambda
  // before notch returns.
  filter(run, [&](const Spectrum& s) { return ImagingOp().Notch(X, Y, radius, s.image, 1); });
}

// The filter options' panel rule.
enum Part { kCut = 1, kType = 2, kOrder = 4, kLow = 8, kHigh = 16, kOffset = 32, kNotch = 64, kKeepDc = 128 };
// Unchanged leaves Keep DC as the user set it, which only Notch uses.
enum class KeepDc { Checked, Unchecked, Unchanged };
// Rule disables the order controls for the Ideal type and otherwise leaves them as they are;
// kOrder is never read by filterPanel.
enum class Order { Rule, Enabled, Disabled };

// For example, Low Pass passes kCut | kType | kKeepDc = 1 | 2 | 128 = 131, so cutoff, type and
// Keep DC are enabled, and low, high, offset and notch are disabled.
void filterPanel(frmAnalysis& f, int enabled, KeepDc keep, Order order) {
  if (keep != KeepDc::Unchanged) common::setChecked(f.keepdc_low_high_pass, keep == KeepDc::Checked);
  enableControls({f.Label1[44], f.low_high_cut_freq}, enabled & kCut);
  enableControls({f.Label1[43], f.filtertype_low_high_pass}, enabled & kType);
  enableControls({f.Label1[48], f.pass_reject_low_cutoff}, enabled & kLow);
  enableControls({f.Label1[46], f.pass_reject_cutoff_high}, enabled & kHigh);
  enableControls({f.Label1[51], f.Offset_high_emaphsis}, enabled & kOffset);
  enableControls({f.Label1[54], f.Notch_row, f.Label1[55], f.Notch_Col, f.Label1[56], f.Notch_size}, enabled & kNotch);
  enableControls({f.keepdc_low_high_pass}, enabled & kKeepDc);
  switch (order) {
    case Order::Rule:
      if (common::listIndex(f.filtertype_low_high_pass) == 0) enableControls({f.Label1[45], f.high_low_order}, false);
      break;
    case Order::Enabled: enableControls({f.Label1[45], f.high_low_order}, true); break;
    case Order::Disabled: enableControls({f.Label1[45], f.high_low_order}, false); break;
  }
}

// Block transforms use only the block size, so the wavelet basis and decomposition controls are
// disabled.
void blockTransform(frmAnalysis& f) {
  f.BlackSizeTF->setEnabled(true);
  f.Label1[40]->setEnabled(true);
  enableControls({f.Label1[41], f.Combo1, f.Label1[42], f.Decomposition_wavelet}, false);
}

void waveletControls(frmAnalysis& f) {
  enableControls({f.Label1[41], f.Combo1, f.Label1[42], f.Decomposition_wavelet}, true);
  // Resets the basis to haar with Notify::Always passed, so the change is announced.
  common::setListIndex(f.Combo1, 0, common::Notify::Always);
}

}  // namespace

// Doubles p from 1 until it reaches value: for 48, p reaches 64, which is not 48, so the result is
// false; for 64 it is true. For values of 0 or less the loop never runs, so p stays 1 and the
// result is false. For INT32_MAX, p reaches 2^31 and the function throws an overflow error.
bool IsPowerOfTwo(int32_t value) {
  int64_t p = 1;
  while (p < value) {
    p *= 2;
    if (p > INT32_MAX) throw common::NumberTextError(common::NumberFailure::Overflow);
  }
  return p == value && value != 0;
}

int32_t waveletBandSize(int32_t rows, int32_t levels) {
  // 2^(levels - 1) is computed through exp and log and rounded to 16 bits: levels 1 gives 1, and
  // levels 4 gives 8. A rounding failure is thrown, and a divisor of 0 is thrown as overflow
  // instead of being divided by.
  const auto divisor = common::roundToInt16(std::exp(std::log(2.0) * (levels - 1)));
  if (!divisor) throw common::NumberTextError(divisor.failure);
  if (*divisor == 0) throw common::NumberTextError(common::NumberFailure::Overflow);
  // For example, 512 rows at 3 levels give 512 / 4 = 128.
  const auto band = common::roundToInt32(static_cast<double>(rows) / *divisor);
  if (!band) throw common::NumberTextError(band.failure);
  return *band;
}

int32_t InverseTransformForProgram(int32_t image, int32_t program, int32_t B, int32_t record, int32_t rows) {
  auto& op = ImagingOp();
  switch (program) {
    case 49: {
      // Slots 0 and 1 hold the basis and levels written by waveletForward; the -1 below mirrors
      // the 1 that waveletForward passes.
      const int32_t basis = op.History_get_data2(record, 49, 0);
      const int32_t levels = op.History_get_data2(record, 49, 1);
      // A basis other than 1 or 2 returns 0 without calling any transform.
      if (basis != 1 && basis != 2) return 0;
      const int32_t band = waveletBandSize(rows, levels);
      return basis == 1 ? op.Wavhaar_Transform(image, -1, band) : op.Wavdaub4_Transform(image, -1, band);
    }
    // Every other program, known or not, goes to transformBlocks, and an empty optional becomes 0.
    default: return transformBlocks(program, TransformDirection::Inverse, image, B).value_or(0);
  }
}

// Creates the widgets first, because the handlers and rows below capture f and read these pointers
// when they fire.
void buildTransformTab(frmAnalysis& f) {
  QWidget* t = f.Transform;
  auto* frame16 = new QGroupBox("Transform", t);
  place(frame16, 120, 120, 7935, 2535);
  auto* frame18 = new QGroupBox("Transform Filters", t);
  place(frame18, 120, 2760, 7935, 2535);

  f.transformOptions = new QButtonGroup(t);
  f.DCT = optionAt(t, f.transformOptions, "DCT", 240, 360, 1500);
  f.FFT = optionAt(t, f.transformOptions, "FFT", 240, 720, 1500);
  f.HAAR = optionAt(t, f.transformOptions, "HAAR", 240, 1080, 1500);
  f.WALSH = optionAt(t, f.transformOptions, "WALSH", 240, 1440, 1500);
  f.HADAMARD = optionAt(t, f.transformOptions, "HADAMARD", 240, 1800, 1500);
  f.wavelet = optionAt(t, f.transformOptions, "WAVELET", 240, 2160, 1500);
  f.LowPass = optionAt(t, f.transformOptions, "Low Pass", 240, 3000, 2000);
  f.Highpass = optionAt(t, f.transformOptions, "High Pass", 240, 3360, 2000);
  f.BandPass = optionAt(t, f.transformOptions, "Band Pass", 240, 3720, 2000);
  f.BandReject = optionAt(t, f.transformOptions, "Band Reject", 240, 4080, 2000);
  f.Highfreqemphasis = optionAt(t, f.transformOptions, "High freq emphasis", 240, 4440, 2000);
  f.Notch = optionAt(t, f.transformOptions, "Notch", 240, 4800, 2000);
  f.FFTPhase = optionAt(t, f.transformOptions, "Extract FFT Phase", 240, 5520, 2000);
  // FFT starts checked, matching the FFT row's reset list below.
  f.FFT->setChecked(true);

  f.directions = new QButtonGroup(frame16);
  f.Forward = optionAt(frame16, f.directions, "Forward", 2280, 240, 1200);
  f.Inverse = optionAt(frame16, f.directions, "Inverse", 2280, 1560, 1200);
  f.Forward->setChecked(true);
  f.Label1[40] = labelAt(frame16, "Block size", 2520, 550, 840);
  f.BlackSizeTF = paramListAt(
      frame16, recordList("Fft_Transform", "block_size", {"2", "4", "8", "16", "32", "64", "128", "256", "512", "1024", "2048"}),
      3360, 520, 1000);
  f.Label1[41] = labelAt(frame16, "Basis", 2520, 990, 840);
  f.Combo1 = listAt(frame16, {"haar", "daub4"}, "haar", 3360, 915, 1000);
  f.Label1[42] = labelAt(frame16, "Decomposition(1-9)", 4560, 990, 1440);
  f.Decomposition_wavelet = listAt(frame16, numbers(1, 9), "1", 6000, 915, 800);

  const QStringList cutoffs = {"8", "16", "32", "64", "128"};
  f.keepdc_low_high_pass = checkAt(frame18, "Keep DC", 5400, 240, 1200);
  f.Label1[44] = labelAt(frame18, "Cutoff Freq", 2400, 270, 1300);
  f.low_high_cut_freq = paramListAt(frame18, recordList("Ideal_Low", "cutoff", cutoffs), 3720, 240, 1000);
  f.Label1[43] = labelAt(frame18, "Filter Type", 2400, 630, 1300);
  f.filtertype_low_high_pass = listAt(frame18, {"Ideal", "Butterworth"}, {}, 3720, 600, 1500, false);
  f.Label1[45] = labelAt(frame18, "Filter Order", 5400, 630, 1300);
  f.high_low_order = paramListAt(frame18, recordList("Butterworth_Low", "order", numbers(1, 8)), 6720, 600, 800);
  f.Label1[48] = labelAt(frame18, "Low Cutoff Freq", 2400, 990, 1300);
  f.pass_reject_low_cutoff = paramListAt(frame18, recordList("Ideal_Band_Pass", "inner", cutoffs), 3720, 960, 1000);
  f.Label1[46] = labelAt(frame18, "High Cutoff Freq", 5400, 990, 1300);
  f.pass_reject_cutoff_high = paramListAt(frame18, recordList("Ideal_Band_Pass", "outer", {"64", "128", "256", "512"}), 6720, 960, 800);
  f.Label1[51] = labelAt(frame18, "Emphasis offset", 2400, 1350, 1300);
  f.Offset_high_emaphsis = paramListAt(frame18, recordList("High_Freq_Emphasis", "alfa", {"1.2", "1.3", "1.5", "1.7", "1.9", "2.5"}), 3720, 1320, 1000);
  f.Label1[55] = labelAt(frame18, "Column", 2400, 2070, 600);
  f.Notch_Col = paramBoxAt(frame18, "Notch", "X", 3000, 2040, 700);
  f.Label1[54] = labelAt(frame18, "Row", 3720, 2070, 450);
  f.Notch_row = paramBoxAt(frame18, "Notch", "Y", 4200, 2040, 700);
  f.Label1[56] = labelAt(frame18, "Size", 4920, 2070, 450);
  f.Notch_size = paramListAt(frame18, recordList("Notch", "radius", {"1", "2", "3", "4", "5", "10", "50", "100"}), 5400, 2040, 800);

  // Handlers.
  for (QRadioButton* option : {f.DCT, f.FFT, f.HAAR, f.WALSH, f.HADAMARD})
    common::onOptionClick(option, [&f] { blockTransform(f); });
  // Wavelet disables the block size; basis and levels are enabled only for Forward, since Inverse
  // hides them.
  common::onOptionClick(f.wavelet, [&f] {
    f.BlackSizeTF->setEnabled(false);
    f.Label1[40]->setEnabled(false);
    if (f.Forward->isChecked()) waveletControls(f);
  });
  // The block size and wavelet controls are shown and hidden together, because an inverse takes
  // these parameters from the history record.
  const auto sixControls = [&f] {
    return std::vector<QWidget*>{f.Label1[40], f.BlackSizeTF, f.Label1[41],
                                 f.Combo1,     f.Label1[42],  f.Decomposition_wavelet};
  };
  common::onOptionClick(f.Forward, [&f, sixControls] {
    for (QWidget* w : sixControls()) w->setVisible(true);
    if (f.wavelet->isChecked()) waveletControls(f);
  });
  common::onOptionClick(f.Inverse, [sixControls] {
    for (QWidget* w : sixControls()) w->setVisible(false);
  });
  common::onOptionClick(f.LowPass, [&f] { filterPanel(f, kCut | kType | kKeepDc, KeepDc::Checked, Order::Rule); });
  common::onOptionClick(f.Highpass, [&f] { filterPanel(f, kCut | kType | kKeepDc, KeepDc::Unchecked, Order::Rule); });
  common::onOptionClick(f.BandPass, [&f] {
    filterPanel(f, kType | kKeepDc | kLow | kHigh, KeepDc::Unchecked, Order::Rule);
  });
  common::onOptionClick(f.BandReject, [&f] {
    filterPanel(f, kType | kKeepDc | kLow | kHigh, KeepDc::Checked, Order::Rule);
  });
  common::onOptionClick(f.Highfreqemphasis, [&f] {
    filterPanel(f, kKeepDc | kHigh | kOffset | kOrder, KeepDc::Checked, Order::Enabled);
  });
  common::onOptionClick(f.Notch, [&f] { filterPanel(f, kNotch, KeepDc::Unchanged, Order::Disabled); });
  // Order is enabled only when the type is not Ideal, that is, for Butterworth.
  common::onListClick(f.filtertype_low_high_pass, [&f] {
    const bool on = common::listIndex(f.filtertype_low_high_pass) != 0;
    f.Label1[45]->setEnabled(on);
    f.high_low_order->setEnabled(on);
  });

  // Rows. Reset chooses FFT and writes the tab's values.
  const auto always = common::Notify::Always;
  // The wavelet basis goes back to the dialog's own "daub4".
  const auto transformRow = [&f](AnalysisOp code, const char* word, QRadioButton* option, int32_t program,
                                 AnalysisOperation forward) {
    // The direction is chosen at run time from ForwardSelected: forward runs the given operation,
    // and otherwise inverse() undoes the recorded program.
    return OperationRow{.code = code, .result = word, .panel = 4, .option = option,
                        .call = analysisCall(f, [program, forward](AnalysisRun& run) {
                          if (run.form.ForwardSelected) forward(run);
                          else inverse(run, program);
                        }),
                        .answer = Answer::Transform};
  };
  // A block transform's row: forward and inverse run the same program.
  const auto blockRow = [&transformRow](AnalysisOp code, const char* word, QRadioButton* option, int32_t program,
                                        bool anySize) {
    return transformRow(code, word, option, program, blockForward(program, anySize));
  };
  f.Operations.add(blockRow(AnalysisOp::Dct, "dct", f.DCT, 39, false));
  // FFT is the only block transform built with anySize true, so its block size is neither capped
  // nor checked for a power of two.
  OperationRow fft = blockRow(AnalysisOp::Fft, "fft", f.FFT, 41, true);
  // Besides choosing FFT and Forward, the resets clear Keep DC, put the filter type on Ideal and
  // restore the other lists and the notch boxes.
  fft.resets = {resetOption(f.FFT, always), resetOption(f.Forward, always), atDefault(f.BlackSizeTF), at(f.Combo1, 1),
                at(f.Decomposition_wavelet, 0), atDefault(f.low_high_cut_freq), resetChecked(f.keepdc_low_high_pass, false),
                at(f.filtertype_low_high_pass, 0), atDefault(f.high_low_order), atDefault(f.pass_reject_low_cutoff),
                atDefault(f.pass_reject_cutoff_high), atDefault(f.Offset_high_emaphsis), resetBox(f.Notch_Col),
                resetBox(f.Notch_row), atDefault(f.Notch_size)};
  fft.opens = common::Notify::Always;
  f.Operations.add(fft);
  f.Operations.add(blockRow(AnalysisOp::Haar, "haar", f.HAAR, 47, false));
  f.Operations.add(blockRow(AnalysisOp::Walsh, "walhad", f.WALSH, 43, false));
  f.Operations.add(blockRow(AnalysisOp::Hadamard, "hadamard", f.HADAMARD, 45, false));
  f.Operations.add(transformRow(AnalysisOp::Wavelet, "wavelet", f.wavelet, kWaveletProgram, waveletForward));
  const auto filterRow = [&f](AnalysisOp code, const char* word, QRadioButton* option, AnalysisOperation call) {
    return OperationRow{.code = code, .result = word, .panel = 4, .option = option,
                        .call = analysisCall(f, std::move(call)), .answer = Answer::Spectrum};
  };
  // The lambda keeps its own copy of apply, so the filter lives as long as the row's operation.
  const auto filtering = [](SpectrumFilter apply) {
    return [apply](AnalysisRun& run) { filter(run, apply); };
  };
  f.Operations.add(filterRow(AnalysisOp::LowPass, "low_pass", f.LowPass, filtering(lowPass)));
  f.Operations.add(filterRow(AnalysisOp::HighPass, "high pass", f.Highpass, filtering(highPass)));
  f.Operations.add(filterRow(AnalysisOp::BandPass, "band_pass", f.BandPass, filtering(bandPass)));
  f.Operations.add(filterRow(AnalysisOp::BandReject, "band_reject", f.BandReject, filtering(bandReject)));
  f.Operations.add(filterRow(AnalysisOp::HighFrequencyEmphasis, "high_freq_emphasis", f.Highfreqemphasis,
                             filtering(highFrequencyEmphasis)));
  // Notch is passed as a whole operation because it reads its own panel values before calling
  // filter().
  f.Operations.add(filterRow(AnalysisOp::Notch, "notch", f.Notch, notch));
  // Unlike the filter rows, this row sets no answer.
  f.Operations.add({.code = AnalysisOp::FftPhase, .result = "fft phase", .panel = 4, .option = f.FFTPhase,
                    .call = analysisCall(f, fftPhase)});
}

// Disables every filter label and control, including ThresholdAngleED, then sets the type to Ideal
// and the band limits to their defaults; the option handlers re-enable what each choice needs.
void loadTransformFilters(frmAnalysis& f) {
  for (int i : {44, 43, 45, 46, 48, 51, 54, 55, 56}) f.Label1[i]->setEnabled(false);
  enableControls({f.low_high_cut_freq, f.keepdc_low_high_pass, f.filtertype_low_high_pass, f.high_low_order,
                  f.pass_reject_low_cutoff, f.pass_reject_cutoff_high, f.Offset_high_emaphsis, f.Notch_row, f.Notch_Col,
                  f.Notch_size, f.ThresholdAngleED}, false);
  common::setListIndex(f.filtertype_low_high_pass, 0, common::Notify::Always);
  atDefault(f.pass_reject_low_cutoff).apply();
  atDefault(f.pass_reject_cutoff_high).apply();
}

}  // namespace forms
