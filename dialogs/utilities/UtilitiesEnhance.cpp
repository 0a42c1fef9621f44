// The Enhance group's rows of the Utilities dialog (with "Gray To Color",
// which shares the pseudocolour call and Reset): brighten, edge enhancement, histogram
// equalisation and stretch, pseudocolour and sharpening.
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "dialogs/utilities/UtilitiesRun.h"
#include "dialogs/utilities/frmUtilities.h"

namespace forms {

namespace {

// A check box's value: 1 when ticked, else 0.
int32_t value(const QCheckBox* box) { return box->checkState() == Qt::Checked ? 1 : 0; }

// Multiplies the gray levels of the copy that a.checkedCopy() gives by the factor in the list; the
// result's name carries the factor's text, so a factor of 1.2 gives the suffix "x1.2_".
void brightenDarken(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy();
  const QString text = d.ComboBrightenFactor->currentText();
  a.result(ImagingOp().Gray_Multiply(copy, singleOf(d.ComboBrightenFactor)), "x" + text + "_");
}

// The cut-off is worked out once from the copy's size and feeds the high frequency emphasis, FFT
// and DCT branches; unsharp masking does not use it.
void edgeEnhancement(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy();
  auto& op = ImagingOp();
  // The cut-off frequency: the power of two about the longest side, over 16.
  const int16_t rows = common::roundedInt16(op.GetNoOfRows_Image(copy));
  const int16_t cols = common::roundedInt16(op.GetNoOfCols_Image(copy));
  // Holding m to at least 2 keeps m - 1 at 1 or more, so the logarithm is never taken of zero or a
  // negative number.
  const int32_t m = std::max<int32_t>(std::max(rows, cols), 2);
  // Worked through: a 256 x 200 image gives m = 256 and log2(255) + 0.5 = 8.49, rounded to 8. A 10
  // x 10 image gives log2(9) + 0.5 = 3.67, rounded to 4. At m = 2 the sum is 0.5, which rounds
  // half-even to 0.
  const double e = common::roundHalfEven(std::log(m - 1.0) / std::log(2.0) + 0.5);
  const int16_t p = common::roundedInt16(std::pow(2.0, e));
  // With those values p is 256 (cut-off 16), 16 (cut-off 1) and 1 (cut-off 1). A p under 16 is
  // held to 1, so the cut-off is never 0.
  const int32_t cutoff = p < 16 ? 1 : p / 16;

  // The options are tested in panel order: high frequency emphasis, unsharp masking, FFT
  // sharpening. Any other state, including no option checked, takes DCT sharpening.
  if (d.OptionEdgeEnhancement[0]->isChecked()) {
    // A negative index, such as when no transform is chosen, becomes 0, the first transform.
    const int32_t transform = std::max(common::listIndex(d.ComboEdgeEnhancement), 0);
    a.result(op.HighFreq_Emphasize(copy, transform, cutoff, 1, 0.5, qelt::Variant(1)), "Hfe");
  } else if (d.OptionEdgeEnhancement[1]->isChecked()) {
    // Four values a band, with at least one band, so range[1] exists even when the band count
    // comes back as 0 or less.
    std::vector<double> range(static_cast<size_t>(std::max(op.GetNoOfBands_Image(copy), 1)) * 4);
    MainImagingServer().GetDataRange_Image(copy, range);
    // The second value of the first band, rounded, is passed to the unsharp mask.
    a.result(op.Unsharp_Masking(copy, 0, common::roundedInt32(range[1]), 0.01, 0.01), "Unsharp");
  } else if (d.OptionEdgeEnhancement[2]->isChecked()) {
    a.result(op.FFTSharpening(copy, cutoff, 1, 1), "Fftsharp");
  } else {
    a.result(op.DCTSharpening(copy, cutoff, 1, 1), "Dctsharp");
  }
}

// Only a three-band image uses the panel's options; any other band count is equalised with band
// argument 1.
void histogramEqualization(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy();
  auto& op = ImagingOp();
  auto& server = MainImagingServer();
  const auto& option = d.OptionHistogramEqualization;
  if (op.GetNoOfBands_Image(copy) != 3) {
    a.result(server.Histogram_Equalization(copy, 1), "Heq");
    return;
  }
  // "Value" equalises the brightness of the colours, band 0 of the server's
  // equalisation: each pixel is scaled as a whole, so that it keeps its hue
  // and saturation; the others equalise their band alone.
  const int32_t band = option[0]->isChecked() ? 0 : option[3]->isChecked() ? 3 : option[2]->isChecked() ? 2 : 1;
  a.result(server.Histogram_Equalization(copy, band), "Heq");
}

// Both limits are read as 16-bit whole numbers; each clip percent is read with besideFraction
// naming the other clip's list.
void histogramStretch(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy();
  const auto& c = d.ComboHistogramStretch;
  const int16_t low = whole16Of(c[0]);
  const int16_t high = whole16Of(c[1]);
  const double lowClip = numberOf(c[2], besideFraction({.op = "Histogram_Stretch", .param = "low_clip"}, c[3]));
  const double highClip = numberOf(c[3], besideFraction({.op = "Histogram_Stretch", .param = "high_clip"}, c[2]));
  a.result(ImagingOp().Histogram_Stretch(copy, low, high, lowClip, highClip), "HistStretch");
}

// The curve chosen in a picture list: items 1 to 5 give 0 to 4.
int32_t curve(const QComboBox* list) {
  // currentIndex() is -1 when no picture is chosen, and that case throws instead of passing a
  // curve.
  const int pos = list->currentIndex();
  if (pos < 0) throw std::runtime_error("Object variable or With block variable not set");
  return pos;
}

// Both rows that share this call (Gray To Color and Pseudocolor) pass the same check, refusal and
// branches.
void pseudocolor(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  a.check(InputCheck::Image, 1);
  const auto& c = d.ComboPseudocolor;
  const int32_t low = common::listIndex(c[2]);
  const int32_t band = common::listIndex(c[3]);
  const int32_t high = common::listIndex(c[4]);
  // Any two of the three colour lists that agree are refused, so R, G, R fails on low == high. The
  // test comes before the copy is made.
  if (band == high || low == high || low == band) a.refuse("Please use different colors for different bands");
  const int32_t copy = a.copy(a.current());
  auto& op = ImagingOp();
  if (d.OptionPseudocolor[0]->isChecked()) {
    const int32_t lowCut = wholeOf(c[0], {.op = "Pseudo_Freq", .param = "Lowcut"});
    // The high cut is the low one at least.
    const int32_t highCut = wholeOf(c[1], {.op = "Pseudo_Freq", .param = "Highcut", .low = static_cast<double>(lowCut)});
    a.result(op.Pseudo_Freq(copy, lowCut, highCut, low, band, high), "Pseudo");
  } else {
    // Each channel's curve is the index of the picture chosen in its list (0 to 4).
    const int32_t r = curve(d.ImageCombo[0]);
    const int32_t g = curve(d.ImageCombo[1]);
    const int32_t b = curve(d.ImageCombo[2]);
    a.result(op.Graylevel_Remap(copy, r, g, b), "Pseudo");
  }
}

void sharpening(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy();
  const auto& c = d.Combosharpening;
  const int32_t size = wholeOf(c[0]);
  const double lowClip = numberOf(c[1], besideFraction({.op = "Sharpening_AlgorithmI", .param = "LowClip"}, c[2]));
  const double highClip = numberOf(c[2], besideFraction({.op = "Sharpening_AlgorithmI", .param = "HighClip"}, c[1]));
  const int32_t mask = d.OptionMask[0]->isChecked() ? 1 : 2;
  a.result(ImagingOp().Sharpening_AlgorithmI(copy, value(d.CheckRemapping), mask, size, lowClip, highClip,
                                             value(d.CheckAddOriginal)),
           "Sharpening");
}

}  // namespace

// Registers each Enhance row with its panel, its Reset values and the function Apply runs.
void addEnhanceRows(frmUtilities& d) {
  addRow(d, UtilitiesOp::BrightenDarken, d.PctEnhanceBrightenDarken,
         {pickEntry(d.ComboBrightenFactor, "1.2")}, brightenDarken);
  // Reset selects Unsharp masking and the "fft" transform.
  addRow(d, UtilitiesOp::EdgeEnhancement, d.PctEnhanceEdgeEnhancement,
         {resetOption(d.OptionEdgeEnhancement[1]), pickEntry(d.ComboEdgeEnhancement, "fft")},
         edgeEnhancement);
  // Reset only selects Value.
  addRow(d, UtilitiesOp::HistogramEqualization, d.PctEnhanceHistogramEqualization, {resetOption(d.OptionHistogramEqualization[0])},
         histogramEqualization);
  const auto& stretch = d.ComboHistogramStretch;
  addRow(d, UtilitiesOp::HistogramStretch, d.PctEnhanceHistogramStretch,
         {pickEntry(stretch[0], "0"), pickEntry(stretch[1], "255"), pickEntry(stretch[2], "0.03"),
          pickEntry(stretch[3], "0.03")},
         histogramStretch);
  const auto& colors = d.ComboPseudocolor;
  // One list of Reset values serves both rows below. Notify::Always makes the option's handler run
  // on Reset even when Frequency domain mapping is already checked.
  const std::vector<ControlValue> pseudocolorResets{
      resetOption(d.OptionPseudocolor[0], common::Notify::Always),
      pickEntry(colors[0], "10"),
      pickEntry(colors[1], "100"),
      pickEntry(colors[2], "R"),
      pickEntry(colors[3], "G"),
      pickEntry(colors[4], "B")};
  // Gray To Color and Pseudocolor share the panel, the Reset values and pseudocolor(); only the
  // operation code differs.
  addRow(d, UtilitiesOp::GrayToColor, d.PctEnhancePseudocolor,
         pseudocolorResets, pseudocolor);
  addRow(d, UtilitiesOp::Pseudocolor, d.PctEnhancePseudocolor, pseudocolorResets,
         pseudocolor);
  const auto& clips = d.Combosharpening;
  // Reset ticks both check boxes, selects Mask I, a kernel size of 3 and clips of 0.010.
  addRow(d, UtilitiesOp::Sharpening, d.PctEnhanceSharpening,
         {resetChecked(d.CheckRemapping, true), resetChecked(d.CheckAddOriginal, true),
          resetOption(d.OptionMask[0]), pickEntry(clips[0], "3"), pickEntry(clips[1], "0.010"),
          pickEntry(clips[2], "0.010")},
         sharpening);
}

}  // namespace forms
