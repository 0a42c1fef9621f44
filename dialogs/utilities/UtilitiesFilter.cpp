// The Filter rows of the Utilities Apply: mean, median, and the four filters
// that convolve with the dialog's mask.
#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "dialogs/utilities/UtilitiesBranches.h"
#include "dialogs/utilities/frmUtilities.h"

namespace forms {

namespace {

constexpr int kMaxMask = 11;

// The limit put back into the size box, then the message.
[[noreturn]] void sizeRefusal(UtilitiesApply& a, QComboBox* box, const char* limit, const char* text) {
  common::setListText(box, limit);
  a.refuse(text);
}

void mean(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  a.check(1, 0);
  const QString text = d.ComboMean->currentText();
  if (common::toDouble(text) > kMaxMask)
    sizeRefusal(a, d.ComboMean, "11", "Currently the maximum mask size is limited to 11.");
  const int32_t copy = a.copy(a.current());
  a.result(ImagingOp().Mean_Filter(copy, common::toInt32(text)), "Mean" + text + "_");
}

void median(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  a.check(1, 0);
  const QString text = d.ComboMedian->currentText();
  if (common::toDouble(text) < 3)
    sizeRefusal(a, d.ComboMedian, "3", "The mask size should not be less than 3.");
  const int32_t copy = a.copy(a.current());
  int32_t out = 0;
  if (d.OptionMedian[0]->isChecked()) {
    out = ImagingOp().Median_Filter(copy, common::toInt32(text));
  } else {
    if (common::toDouble(text) > kMaxMask)
      sizeRefusal(a, d.ComboMedian, "11", "Currently the maximum mask size is limited to 11.");
    out = ImagingOp().Adapt_Median_Filter(copy, common::toInt32(text));
  }
  a.result(out, "Median" + text + "_");
}

// Convolution of a copy with the dialog's mask.
void withMask(UtilitiesApply& a, int32_t normalization, const char* suffix) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.copy(a.current());
  a.result(ImagingOp().Specify_Filter(copy, d.MaskHeight, d.MaskWidth, d.MaskValues, normalization), suffix);
}

}  // namespace

std::vector<UtilitiesBranch> filterBranches() {
  return {
      {branch_order::MeanMedian, "Utilities->Filter->Mean", mean},
      {branch_order::MeanMedian, "Utilities->Filter->Median", median},
      {branch_order::MaskFilters, "Utilities->Filter->Specify a filter",
       [](UtilitiesApply& a) {
         a.check(1, 0);
         withMask(a, a.dialog.CheckNormalization->isChecked() ? 1 : 0, "filter");
       }},
      {branch_order::MaskFilters, "Utilities->Filter->Difference filter",
       [](UtilitiesApply& a) {
         a.check(1, 0);
         withMask(a, 1, "Diff");
       }},
      {branch_order::MaskFilters, "Utilities->Filter->Laplacian filter",
       [](UtilitiesApply& a) {
         a.check(1, 0);
         withMask(a, 1, "Lapl");
       }},
      {branch_order::MaskFilters, "Utilities->Filter->Specify a blur",
       [](UtilitiesApply& a) {
         frmUtilities& d = a.dialog;
         a.check(1, 0);
         const int16_t width = common::toInt16(d.ComboSpecifyBlur[1]->currentText());
         const int16_t height = common::toInt16(d.ComboSpecifyBlur[0]->currentText());
         if (width > kMaxMask || height > kMaxMask) a.refuse("The mask size is now limited to equal or less than 11.");
         withMask(a, 1, "Blur");
       }},
  };
}

}  // namespace forms
