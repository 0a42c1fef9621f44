// The Arith/Logic and Compare rows of the Utilities dialog.
#include <algorithm>
#include <stdexcept>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "dialogs/utilities/UtilitiesRun.h"
#include "dialogs/utilities/frmUtilities.h"
#include "forms/DialogControls.h"

namespace forms {

namespace {

// kByte and kFloat are the data-type codes handed to Cast_Image and Remap_Image and compared with
// GetDataType_Image; multiply treats any code below kFloat as whole-number data that must be cast
// before Gray_Multiply2.
constexpr int16_t kByte = 0;
constexpr int16_t kFloat = 3;

// Compares the band counts of the two operands and calls refuse on a mismatch. Callers pass their
// own copies, so the test can run before or after a cast.
void bandTest(UtilitiesApply& a, int32_t first, int32_t second) {
  auto& op = ImagingOp();
  if (op.GetNoOfBands_Image(first) != op.GetNoOfBands_Image(second))
    a.refuse("The two input images must have the same number of bands");
}

// Cast_Image's return value is not used; the handle passed in is the one that becomes FLOAT, so
// callers go on using the same variable afterwards.
void castToFloat(int32_t image) { ImagingOp().Cast_Image(image, kFloat); }

// The copy replaced by its remap to 0..255 BYTE.
int32_t remapToByte(UtilitiesApply& a, int32_t image) {
  // The remap is registered with keep and the input handle is freed at once. The caller must
  // therefore use the returned handle in place of the one it passed.
  const int32_t remapped = a.keep(ImagingOp().Remap_Image(image, kByte, 0, 255));
  a.run.free(image);
  return remapped;
}

int32_t remapUnlessByte(UtilitiesApply& a, int32_t image) {
  // A BYTE image comes back unchanged; any other type comes back as a new handle, with the old one
  // freed. That is why every caller assigns the result back to its variable.
  return ImagingOp().GetDataType_Image(image) != kByte ? remapToByte(a, image) : image;
}

using TwoImages = int32_t (*)(int32_t, int32_t);

// Add, Subtract: the band test before the casts; Divide: after them.
UtilitiesBody onFloats(bool testFirst, const char* suffix, TwoImages call) {
  // The lambda captures testFirst, suffix and call by value, so the row's body can run on any
  // later Apply. Add and Subtract test the band counts on the raw copies; Divide tests them only
  // after both copies have been cast to FLOAT.
  return [=](UtilitiesApply& a) {
    a.check(InputCheck::SecondImage);
    const int32_t first = a.copy(a.current());
    const int32_t second = a.copy(UtilitiesApply::chosen(a.dialog.ComboSecondImage));
    if (testFirst) bandTest(a, first, second);
    castToFloat(first);
    castToFloat(second);
    if (!testFirst) bandTest(a, first, second);
    a.result(call(first, second), suffix);
  };
}

// And, Or, Xor: on BYTE operands.
UtilitiesBody onBytes(const char* suffix, TwoImages call) {
  // The band counts are tested before any remap, so a mismatch is refused before any remap image
  // is made. Each operand is remapped on its own, and only when it is not already BYTE.
  return [=](UtilitiesApply& a) {
    a.check(InputCheck::SecondImage);
    int32_t first = a.copy(a.current());
    int32_t second = a.copy(UtilitiesApply::chosen(a.dialog.ComboSecondImage));
    bandTest(a, first, second);
    first = remapUnlessByte(a, first);
    second = remapUnlessByte(a, second);
    a.result(call(first, second), suffix);
  };
}

void notImage(UtilitiesApply& a) {
  // Unlike the two-operand bodies, Not takes checkedCopy, which does the input check and the copy
  // in one call.
  const int32_t first = remapUnlessByte(a, a.checkedCopy());
  a.result(ImagingOp().Not_Image(first), "Not");
}

// Three cases are chosen by the dialog's options: with a second image, both copies are cast to
// FLOAT and Multiply_Image is used; with clipping checked, the operand is made BYTE for
// Gray_Multiply; otherwise Gray_Multiply2 works on FLOAT or wider data.
void multiply(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const bool withImage = d.OptionMultiplyWithImage->isChecked();
  // A second image is required only when multiplying by an image; a constant needs just the
  // current image.
  a.check(withImage ? InputCheck::SecondImage : InputCheck::Image);
  int32_t first = a.copy(a.current());
  auto& op = ImagingOp();
  if (withImage) {
    const int32_t second = a.copy(UtilitiesApply::chosen(d.ComboSecondImage));
    castToFloat(first);
    castToFloat(second);
    // Here the band test comes after the casts, as in Divide, not before them as in Add and
    // Subtract.
    bandTest(a, first, second);
    a.result(op.Multiply_Image(first, second), "Mult");
  } else if (d.optWith->isChecked()) {
    // Clipping to BYTE: a BYTE copy is taken as it is (a remap would stretch it).
    first = remapUnlessByte(a, first);
    a.result(op.Gray_Multiply(first, singleOf(d.ComboMiltiplyByConstant)), "Mult");
  } else {
    // Without clipping the product is kept as floating point: whole-number
    // data would round and saturate it.
    if (op.GetDataType_Image(first) < kFloat) castToFloat(first);
    a.result(op.Gray_Multiply2(first, singleOf(d.ComboMiltiplyByConstant)), "Mult");
  }
}

// Peak SNR and RMS error: one line per band, in a box of their own.
void compareReport(UtilitiesApply& a, int32_t first, int32_t second, bool snr) {
  // The caller has already tested the band counts; only the column and row counts are compared
  // here.
  auto& op = ImagingOp();
  if (op.GetNoOfCols_Image(first) != op.GetNoOfCols_Image(second) ||
      op.GetNoOfRows_Image(first) != op.GetNoOfRows_Image(second))
    a.refuse("The sizes of two images are different.");
  // values must hold at least one entry per band of the first image, because the loop reads
  // entries 0 to n-1 with at().
  const qelt::Variant values = snr ? op.Snr(first, second) : op.Rms_Error(first, second);
  const int32_t n = op.GetNoOfBands_Image(first);
  const QString title = snr ? QStringLiteral("Signal-to-noise Ratio") : QStringLiteral("Root-mean-square Error");
  QString text = title + ":\r\n==============\r\n";
  for (int32_t i = 0; i < n; ++i) {
    const double v = values.at(static_cast<size_t>(i));
    text += "Band" + QString::number(i + 1);
    // A negative SNR is printed as infinity rather than as a number. For example, with three bands
    // the text holds the title, a rule line and then lines Band1 to Band3, each formatted with
    // three decimals.
    if (snr && v < 0) text += ": Infinity (no error)\r\n";
    else text += ": " + common::qFormatFixed(v, 3) + "\r\n";
  }
  a.report(text, title);
}

// All three choices share one band test, which runs before the choice is made. The third choice
// produces a report, not an image: it is SNR when option 2 is checked and RMS error otherwise.
void compareTwoImages(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  a.check(InputCheck::CompareImage);
  int32_t first = a.copy(a.current());
  int32_t second = a.copy(UtilitiesApply::chosen(d.ComboCompareSecondImage));
  bandTest(a, first, second);
  auto& op = ImagingOp();
  if (d.OptionCompareImages[0]->isChecked()) {
    a.result(op.Subtract_Image(first, second), "Sub");
  } else if (d.OptionCompareImages[1]->isChecked()) {
    // Each operand stretched on its own would make two images that differ in
    // one extreme pixel differ everywhere: BYTE operands stay as they are.
    first = remapUnlessByte(a, first);
    second = remapUnlessByte(a, second);
    a.result(op.Xor_Image(first, second), "Xor");
  } else {
    compareReport(a, first, second, d.OptionCompareImages[2]->isChecked());
  }
}

void prattMerit(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  // The box shows the figure of this Apply, or none when it fails.
  d.lblPrattResult->clear();
  // The edge-image check covers the second image, which comes from cmbEDImages and not from
  // ComboSecondImage.
  a.check(InputCheck::EdgeImage);
  const int32_t first = a.copy(a.current());
  const int32_t second = a.copy(UtilitiesApply::chosen(d.cmbEDImages));
  auto& op = ImagingOp();
  // Both copies must pass Check_Bin; if either one fails, control reaches the refuse call below.
  if (op.Check_Bin(first) != 0 && op.Check_Bin(second) != 0) {
    const double f = op.Pratt_Merit(first, second, listFactor(d.cmbPrattScaleFactor, d.PrattScaleFactors,
                                                       fieldOf(d.cmbPrattScaleFactor, {.op = "Pratt_Merit", .param = "scale_factor"})));
    // A failed figure shows the code's text.
    a.run.checkLastError();
    d.lblPrattResult->setText(common::qFormatFixed(f, 4));
    // Both copies are freed explicitly before end, because they were taken with copy and not
    // registered with keep.
    a.run.free(first);
    a.run.free(second);
    a.end();
  }
  a.refuse("Input image must be a binary image, and you can get a binary image by thresholding an image.");
}

}  // namespace

// Each row ties an operation to its panel, its reset values, its body, the widgets it shows and an
// action run when the operation is chosen. Here that action writes the operation's name into
// LabelOperation.
void addArithLogicRows(frmUtilities& d) {
  QWidget* panel = d.pctArithLogic;
  // The second image's picker; Multiply shows its own choices besides.
  const std::vector<QWidget*> second{d.LabelSecondImage, d.ComboSecondImage};
  // Choosing an operation names it on the panel.
  const auto named = [&d](const QString& word) { return [&d, word] { d.LabelOperation->setText(word); }; };
  addRow(d, UtilitiesOp::Add, panel, {},
         onFloats(true, "Add", [](int32_t x, int32_t y) { return ImagingOp().Add_Image(x, y); }), second,
         named("Add"));
  addRow(d, UtilitiesOp::Subtract, panel, {},
         onFloats(true, "Sub", [](int32_t x, int32_t y) { return ImagingOp().Subtract_Image(x, y); }),
         second, named("Subtract"));
  addRow(d, UtilitiesOp::Multiply, panel,
         {resetOption(d.OptionMultiplyWithImage), pickEntry(d.ComboMiltiplyByConstant, "2.0"),
          resetOption(d.optWith)},
         multiply,
         {d.LabelSecondImage, d.ComboSecondImage, d.OptionMultiplyWithImage, d.OptionMultiplyByConstant,
          d.ComboMiltiplyByConstant, d.optWith, d.optWithout, d.LabelByteClipping},
         named("Multiply"));
  // Divide passes false, so its band test runs after the casts to FLOAT.
  addRow(d, UtilitiesOp::Divide, panel, {},
         onFloats(false, "div", [](int32_t x, int32_t y) { return ImagingOp().Divide_Image(x, y, 1); }),
         second, named("Divide"));
  addRow(d, UtilitiesOp::And, panel, {},
         onBytes("And", [](int32_t x, int32_t y) { return ImagingOp().And_Image(x, y); }), second,
         named("And"));
  addRow(d, UtilitiesOp::Or, panel, {},
         onBytes("Or", [](int32_t x, int32_t y) { return ImagingOp().Or_Image(x, y); }), second, named("Or"));
  addRow(d, UtilitiesOp::Xor, panel, {},
         onBytes("Xor", [](int32_t x, int32_t y) { return ImagingOp().Xor_Image(x, y); }), second,
         named("Xor"));
  // Not has no second operand, so it shows no extra widgets.
  addRow(d, UtilitiesOp::Not, panel, {}, notImage, {}, named("Not"));

  addRow(d, UtilitiesOp::CompareTwoImages, d.PctMiscCompareImages,
         {resetOption(d.OptionCompareImages[0])}, compareTwoImages);
  addRow(d, UtilitiesOp::PrattMerit, d.pctComparePrattMerit,
         {pickEntry(d.cmbPrattScaleFactor, "1/9"), resetStep([&d] { d.lblPrattResult->setText(QString()); })},
         prattMerit, {}, [&d] {
           // Choosing Pratt selects the first scale-factor entry and copies kPrattScaleFactors
           // into the dialog's PrattScaleFactors, the list that listFactor reads from.
           common::setListIndex(d.cmbPrattScaleFactor, 0);
           std::ranges::copy(kPrattScaleFactors, d.PrattScaleFactors.begin());
         });
}

}  // namespace forms
