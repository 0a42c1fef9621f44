// The Filter rows of the Utilities dialog: mean, median, and the four filters
// that convolve with the dialog's mask.
#include <algorithm>
#include <span>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "dialogs/utilities/UtilitiesRun.h"
#include "dialogs/utilities/frmMaskEditors.h"
#include "forms/DialogControls.h"
#include "dialogs/utilities/frmUtilities.h"

namespace forms {

namespace {

const ListBound kAtLeast3{ListBound::Side::Lower, 3, "The mask size should not be less than 3."};

void mean(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  a.check(InputCheck::Image);
  const QString text = d.ComboMean->currentText();
  const NumberField size{captionOf(d.ComboMean), "Mean_Filter", "mask_size", std::nullopt, kMaxMaskSize};
  checkLimit(a.run, d.ComboMean, numberOf(text, size, NumberKind::Whole), meanSizes().limit);
  const int32_t copy = a.copy(a.current());
  a.result(ImagingOp().Mean_Filter(copy, wholeOf(text, size)), "Mean" + text + "_");
}

void median(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  a.check(InputCheck::Image);
  const QString text = d.ComboMedian->currentText();
  // The adaptive filter's window is held to the mask sizes' limit as well.
  const bool adaptive = !d.OptionMedian[0]->isChecked();
  const NumberField size{captionOf(d.ComboMedian), {}, {}, 3,
                         adaptive ? std::optional<double>(kMaxMaskSize) : std::nullopt};
  checkBound(a.run, d.ComboMedian, numberOf(text, size, NumberKind::Whole), kAtLeast3);
  const int32_t copy = a.copy(a.current());
  int32_t out = 0;
  if (!adaptive) {
    out = ImagingOp().Median_Filter(copy, wholeOf(text, size));
  } else {
    checkLimit(a.run, d.ComboMedian, numberOf(text, size, NumberKind::Whole), medianSizes().limit);
    out = ImagingOp().Adapt_Median_Filter(copy, wholeOf(text, size));
  }
  a.result(out, "Median" + text + "_");
}

// Convolution of a copy with the dialog's mask.
void withMask(UtilitiesApply& a, int32_t normalization, const char* suffix) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.copy(a.current());
  // The values the filter reads, the first row first; what the array holds
  // beyond them is not passed (nor shown on the console).
  const int64_t used = int64_t(std::max(d.MaskHeight, 0)) * std::max(d.MaskWidth, 0);
  const std::span<const double> mask(d.MaskValues.data(),
                                     static_cast<size_t>(std::min<int64_t>(used, int64_t(d.MaskValues.size()))));
  a.result(ImagingOp().Specify_Filter(copy, d.MaskHeight, d.MaskWidth, mask, normalization), suffix);
}

void specifyBlur(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  a.check(InputCheck::Image);
  const int16_t width = whole16Of(d.ComboSpecifyBlur[1], {.low = 1, .high = kMaxMaskSize});
  const int16_t height = whole16Of(d.ComboSpecifyBlur[0], {.low = 1, .high = kMaxMaskSize});
  if (width > kMaxMaskSize || height > kMaxMaskSize)
    a.refuse("The mask size is now limited to equal or less than 11.");
  // A circle the mask cuts would blur by another shape than the one chosen.
  if (!d.BlurMaskCut.isEmpty())
    a.refuse("The blur shape does not fit in the mask size (" + d.ComboSpecifyBlur[0]->currentText() + "x" +
             d.ComboSpecifyBlur[1]->currentText() + ").\n" + d.BlurMaskCut);
  withMask(a, 1, "Blur");
}

// No option of the group chosen.
void clearOptions(QButtonGroup* group) {
  group->setExclusive(false);
  for (QAbstractButton* o : group->buttons()) o->setChecked(false);
  group->setExclusive(true);
}

}  // namespace

const ParamList& meanSizes() {
  static const ParamList sizes = maskSizes("Mean_Filter");
  return sizes;
}

const ParamList& medianSizes() {
  static const ParamList sizes = maskSizes("Median_Filter");
  return sizes;
}

void addFilterRows(frmUtilities& d) {
  addRow(d, UtilitiesOp::Mean, d.PctFilterMean, {pickEntry(d.ComboMean, meanSizes().start)}, mean);
  addRow(d, UtilitiesOp::Median, d.PctFilterMedian,
         {resetOption(d.OptionMedian[0]), pickEntry(d.ComboMedian, medianSizes().start)}, median);
  // The three mask filters run from their editors' OK, not from Apply,
  // which they hide; Reset leaves no size chosen.
  const auto hideApply = [&d] { d.OK->setVisible(false); };
  addRow(
      d, UtilitiesOp::DifferenceFilter, d.pctFilterEmbossFilter,
      {resetStep([&d] { clearOptions(d.grpEmbossFilter); })},
      [](UtilitiesApply& a) {
        a.check(InputCheck::Image);
        withMask(a, 1, "Diff");
      },
      {}, hideApply);
  // Reset stays enabled here, with nothing to restore: the chosen type stays.
  addRow(
      d, UtilitiesOp::LaplacianFilter, d.pctFilterLaplacianFilter, {resetStep([] {})},
      [](UtilitiesApply& a) {
        a.check(InputCheck::Image);
        withMask(a, 1, "Lapl");
      },
      {}, hideApply);
  addRow(d, UtilitiesOp::SpecifyFilter, d.PctFilterSpecifyFilter,
         {pickEntry(d.ComboSpecifyFilter, "Low pass"), resetStep([&d] {
            clearOptions(d.grpSpecifyFilter);
            SpecifyFilterPresets::instance().Form_Initialize();
          })},
         [](UtilitiesApply& a) {
           a.check(InputCheck::Image);
           withMask(a, a.dialog.CheckNormalization->isChecked() ? 1 : 0, "filter");
         },
         {}, hideApply);
  const auto& blur = d.ComboSpecifyBlur;
  // The mask follows the restored lists also when none of them changed.
  addRow(d, UtilitiesOp::SpecifyBlur, d.PctFilterSpecifyBlur,
         {pickEntry(blur[1], "3"), pickEntry(blur[0], "3"), pickEntry(blur[2], "Rectangle"),
          pickEntry(blur[6], "3"), pickEntry(blur[5], "3"), pickEntry(blur[3], "Gaussian"),
          pickEntry(blur[4], "1.000"), resetStep([&d] { d.BuildBlurMask(); })},
         specifyBlur, {}, [&d] { d.RefreshBlurMask(); });
}

}  // namespace forms
