// The Convert group's rows of the Utilities dialog: threshold, halftone,
// colour space, grey-level quantisation, Gray code, colour to grey, data type
// and labels. ("Gray To Color" shares the pseudocolour call of the Enhance
// group.)
#include <array>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "dialogs/utilities/UtilitiesRun.h"
#include "dialogs/utilities/frmUtilities.h"

namespace forms {

namespace {

// The BYTE data-type code, passed to Remap_Image and REMAPP and compared with GetDataType_Image.
constexpr int32_t kByte = 0;

// `image` remapped onto 0..255 BYTE; the remap is kept for the run's end.
int32_t remapToByte(UtilitiesApply& a, int32_t image) {
  // Unlike the Arith group's version, the input handle is not freed here; only the new remap is
  // registered with keep.
  return a.keep(ImagingOp().Remap_Image(image, kByte, 0, 255));
}

void binaryThreshold(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy();
  const int32_t level = wholeOf(d.ComboThreshold);
  // The third argument is 1 when OptionInByte is checked. The suffix takes the combo's text as it
  // is, so "128" gives "Thresh128_".
  const int32_t out = ImagingOp().Threshold_Segment(copy, level, d.OptionInByte->isChecked() ? 1 : 0);
  a.result(out, "Thresh" + d.ComboThreshold->currentText() + "_");
}

void halftone(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  a.check(InputCheck::Image);
  // The method is the checked option's index plus one, so the first option gives method 1.
  const int32_t method = common::optionIndex(d.OptionHalftone, 0) + 1;
  const int32_t copy = a.copy(a.current());
  auto& op = ImagingOp();
  // The threshold is read before each halftone, whichever method runs.
  auto threshold = [&] { return singleOf(d.ComboHalftoneThreshold, {.op = "QELThalftone", .param = "fthreshval"}); };
  // A one-band image goes through remap, halftone and REMAPP once. Any other band count is treated
  // as three bands, 1 to 3.
  if (op.GetNoOfBands_Image(copy) == 1) {
    const int32_t bytes = remapToByte(a, copy);
    const int32_t h = a.keep(op.QELThalftone(bytes, method, 255, threshold(), 1, 1));
    a.result(op.REMAPP(h, kByte, 0, 255), "Halftone");
    return;
  }
  std::array<int32_t, 3> bands{};
  for (int b = 0; b < 3; ++b) {
    // Each band is extracted from a fresh copy of the working copy, and every intermediate image
    // is registered with keep.
    const int32_t whole = a.copy(copy);
    const int32_t band = a.keep(op.Extract_Band(whole, b + 1));
    bands[static_cast<size_t>(b)] = remapToByte(a, band);
  }
  std::array<int32_t, 4> halftoned{};  // the last element stays 0
  for (size_t b = 0; b < 3; ++b) {
    const int32_t h = a.keep(op.QELThalftone(bands[b], method, 255, threshold(), 1, 1));
    halftoned[b] = a.keep(op.REMAPP(h, kByte, 0, 255));
  }
  // The server assembles the three bands the array begins with.
  a.result(op.Assemble_Bands(std::span<const int32_t>(halftoned.data(), 3)), "Halftone");
}

// One transform choice: the format code for ColorXform and the suffix of the result's name.
struct ColorSpaceRow {
  int32_t format;
  const char* suffix;
};

// By list position; position 6 is the principal-components transform.
constexpr std::array<ColorSpaceRow, 8> kColorSpaces{{{9, "XYZ"},
                                                    {8, "LAB"},
                                                    {7, "LUV"},
                                                    {6, "CCT"},
                                                    {3, "HSL"},
                                                    {4, "HSV"},
                                                    {0, "PCT"},
                                                    {5, "SCT"}}};
// This is the list position of "PCT" in kColorSpaces, and the entry that reset picks.
constexpr int kPct = 6;

void colorSpace(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  // The second argument asks for a three-band input image.
  a.check(InputCheck::Image, 3);
  // If no entry is selected, PCT is selected before the position is read again below.
  if (common::listIndex(d.ComboColorSpace) == -1) common::setListIndex(d.ComboColorSpace, kPct);
  int32_t copy = a.copy(a.current());
  auto& op = ImagingOp();
  const int pos = common::listIndex(d.ComboColorSpace);
  const bool forward = d.CheckColorSpaceForward->checkState() != Qt::Unchecked;
  if (pos == kPct) {
    const std::array<double, 1> noMask{0.0};
    // pct_color gets mode 1 for forward and 2 for inverse, while ColorXform below uses 1 and -1.
    a.result(op.pct_color(copy, 0, noMask, forward ? 1 : 2), "PCT");
    return;
  }
  const ColorSpaceRow& row = kColorSpaces.at(static_cast<size_t>(pos));
  // For example, HSV (position 5) going forward with Check2 checked calls ColorXform with format
  // 4, norm {255,255,255}, refwhite {0,0,0} and direction 1. Positions 1 and 2 (LAB, LUV) are the
  // only ones with refwhite 1.
  const double n = d.Check2->checkState() == Qt::Checked ? 255.0 : 0.0;
  const std::array<double, 3> norm{n, n, n};
  const double w = pos == 1 || pos == 2 ? 1.0 : 0.0;
  const std::array<double, 3> refwhite{w, w, w};
  // HSL and HSV work on BYTE data; a BYTE image is taken as it is, since a
  // remap would stretch its contrast and change the colours.
  if ((pos == 4 || pos == 5) && op.GetDataType_Image(copy) != kByte) copy = remapToByte(a, copy);
  int32_t out = op.ColorXform(copy, row.format, norm, refwhite, forward ? 1 : -1);
  if (d.Check3->checkState() == Qt::Checked) {
    // The unremapped transform is registered with keep before its handle is replaced by the BYTE
    // remap.
    a.keep(out);
    out = op.Remap_Image(out, kByte, 0, 255);
  }
  a.result(out, row.suffix);
}

void grayLevelQuantization(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy();
  const QString text = d.ComboGrayLevelQuantization->currentText();
  // The value is read with the Gray_Quant_Segment parameter name, even when OptionIGS sends it to
  // Igs_Segment.
  const int32_t levels = wholeOf(d.ComboGrayLevelQuantization, {.op = "Gray_Quant_Segment", .param = "num_bits"});
  auto& op = ImagingOp();
  const int32_t out =
      d.OptionIGS->isChecked() ? op.Igs_Segment(copy, levels) : op.Gray_Quant_Segment(copy, levels);
  a.result(out, "GLQ" + d.ComboGrayLevelQuantization->currentText() + "_");
}

void dataType(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy();
  auto& op = ImagingOp();
  const int32_t source = op.GetDataType_Image(copy);
  // The checked option's index serves both as the target data-type code and as the index into
  // kSuffix and kRange.
  const int32_t target = common::optionIndex(d.OptionDataType, 0);
  static const char* const kSuffix[] = {"BYTE", "SHORT", "INT", "FLOAT"};
  if (source < target) {
    // For widening, the copy is cast in place, and that same handle becomes the result.
    op.Cast_Image(copy, target);
    a.result(copy, kSuffix[target]);
    return;
  }
  if (source == target) a.refuse("The data type was unchanged.");
  struct Range {
    int32_t low, high;
  };
  // Only three ranges exist, so target 3 must be refused before the lookup. For example, going
  // from INT to SHORT calls Remap_Image(copy, 1, -32768, 32767).
  static constexpr Range kRange[] = {{0, 255}, {-32768, 32767}, {-2147483647 - 1, 2147483647}};
  if (target == 3) a.refuse("Invalid Data Type Conversion");
  const Range r = kRange[target];
  a.result(op.Remap_Image(copy, target, r.low, r.high), kSuffix[target]);
}

void grayCode(UtilitiesApply& a) {
  const int32_t copy = a.checkedCopy();
  // Gray_Binary gets 1 when OptionBinToGray is checked and 0 otherwise.
  a.result(ImagingOp().Gray_Binary(copy, a.dialog.OptionBinToGray->isChecked() ? 1 : 0), "GrayCode");
}

void colorToGray(UtilitiesApply& a) {
  // Both ways of making grey require a three-band input.
  const int32_t copy = a.checkedCopy(3);
  if (a.dialog.OptionLuminance->isChecked()) a.result(ImagingOp().Luminance_Image(copy), "Lum");
  else a.result(ImagingOp().Lum_Average(copy), "LumAvg");
}

void labelImage(UtilitiesApply& a) {
  const int32_t copy = a.checkedCopy();
  auto& op = ImagingOp();
  // A one-band copy is labelled directly; otherwise its luminance is labelled, and that luminance
  // image is registered with keep.
  const int32_t grey = op.GetNoOfBands_Image(copy) == 1 ? copy : a.keep(op.Luminance_Image(copy));
  a.result(op.Label(grey), "Label");
}

}  // namespace

void addConvertRows(frmUtilities& d) {
  addRow(d, UtilitiesOp::BinaryThreshold, d.pctThreshold,
         {pickEntry(d.ComboThreshold, "128"), resetOption(d.OptionInByte)}, binaryThreshold);
  addRow(
      d, UtilitiesOp::Halftone, d.pctHalftone,
      {resetOption(d.OptionHalftone[0], common::Notify::Always), pickEntry(d.ComboHalftoneThreshold, "0.50")},
      halftone);
  addRow(d, UtilitiesOp::ColorSpace, d.pctColorSpace,
         {pickEntry(d.ComboColorSpace, "PCT"), resetChecked(d.CheckColorSpaceForward, true),
          resetChecked(d.Check2, true), resetChecked(d.Check3, false), resetStep([&d] {
            // The reset enables the direction box and disables Check2 and Check3, after their
            // checked states have been reset by the entries before it.
            d.CheckColorSpaceForward->setEnabled(true);
            d.Check2->setEnabled(false);
            d.Check3->setEnabled(false);
          })},
         colorSpace);
  addRow(d, UtilitiesOp::GrayLevelQuantization, d.pctGrayLevelQuantization,
         {pickEntry(d.ComboGrayLevelQuantization, "16"), resetOption(d.Option1[14])}, grayLevelQuantization);
  addRow(d, UtilitiesOp::GrayCodeNaturalBinary, d.pctGrayCodeNatural,
         {resetOption(d.OptionBinToGray)}, grayCode);
  addRow(d, UtilitiesOp::ColorToGray, d.pctColorToGray,
         {resetOption(d.OptionLuminance)}, colorToGray);
  addRow(d, UtilitiesOp::DataType, d.pctDataType, {resetOption(d.OptionDataType[0])},
         dataType);
  addRow(d, UtilitiesOp::LabelImage, d.pctLabelImage, {}, labelImage);
}

}  // namespace forms
