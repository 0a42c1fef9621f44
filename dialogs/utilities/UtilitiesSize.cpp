// The Size and Stats groups' rows of the Utilities dialog: crop, double size,
// resize, spatial quantisation, and the two reports on the current image
// (histogram statistics, data range) that queue nothing.
#include <stdexcept>
#include <vector>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "common/SharedRoutines.h"
#include "dialogs/utilities/UtilitiesRun.h"
#include "dialogs/utilities/frmUtilities.h"
#include "forms/MainWindowLink.h"
#include "forms/ViewerLink.h"

namespace forms {

namespace {

constexpr int32_t kByte = 0;
constexpr int32_t kComplex = 1;
// An outline is drawn when it holds the start row, the count and two pairs.
constexpr size_t kOutlineMinimum = 5;

// The outline drawn in the current image's viewer (empty without a viewer).
std::vector<int32_t> currentOutline() {
  const ViewerLink* viewer = mainWindow().currentViewer();
  return viewer ? viewer->returncoordinates() : std::vector<int32_t>{};
}

void crop(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy();
  const std::vector<int32_t> outline = currentOutline();
  auto& op = ImagingOp();
  const int32_t rows = op.GetNoOfRows_Image(copy);
  const int32_t cols = op.GetNoOfCols_Image(copy);
  if (outline.size() >= kOutlineMinimum) {
    // The count and the row and column pairs, without the start row.
    a.result(op.Object_Crop(copy, std::span<const int32_t>(outline).subspan(1), 1, 0, 0, 0), "Crop");
    return;
  }
  // The corner lies on the image, the extents fit on it from the corner.
  const NumberField row{captionOf(d.ComboCrop[0]), {}, {}, 0, rows - 1.0};
  const NumberField column{captionOf(d.ComboCrop[1]), {}, {}, 0, cols - 1.0};
  const NumberField height{captionOf(d.ComboCrop[2]), {}, {}, 1, double(rows)};
  const NumberField width{captionOf(d.ComboCrop[3]), {}, {}, 1, double(cols)};
  const auto text = [&](int k) { return d.ComboCrop[static_cast<size_t>(k)]->currentText(); };
  // Every test is read before any decides: a field that is not a number
  // ends the Apply whichever test would refuse.
  const double dRow = numberOf(text(0), row, NumberKind::Whole), dColumn = numberOf(text(1), column, NumberKind::Whole);
  const double dHeight = numberOf(text(2), height, NumberKind::Whole), dWidth = numberOf(text(3), width, NumberKind::Whole);
  const int64_t right = int64_t{wholeOf(text(1), column)} + wholeOf(text(3), width);
  const int64_t bottom = int64_t{wholeOf(text(0), row)} + wholeOf(text(2), height);
  if (dRow < 0 || dColumn < 0 || dHeight <= 0 || dWidth <= 0 || dRow >= rows || dColumn >= cols ||
      right > cols || bottom > rows)
    a.refuse("Wrong crop parameter(s).");
  a.result(op.Crop(copy, wholeOf(text(0), row), wholeOf(text(1), column), wholeOf(text(2), height),
                   wholeOf(text(3), width)),
           "Crop");
}

void doubleSize(UtilitiesApply& a) {
  const int32_t copy = a.checkedCopy();
  a.result(ImagingOp().Local_Adaptive_Image(copy), "DoubleSize");
}

void resize(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy();
  auto& op = ImagingOp();
  const int16_t rows = common::roundedInt16(op.GetNoOfRows_Image(copy));
  const int16_t cols = common::roundedInt16(op.GetNoOfCols_Image(copy));
  const int16_t newHeight = whole16Of(d.ComboResize[0], {.low = 1});
  const int16_t newWidth = whole16Of(d.ComboResize[1], {.low = 1});
  if (rows == newHeight && cols == newWidth) a.refuse("The new size is the same as before, no action performed");
  if (rows < 1 || cols < 1) a.refuse("Invalid image size");
  if (newHeight < 1 || newWidth < 1) a.refuse("Invalid new size");
  const double rH = static_cast<double>(newHeight) / rows;
  const double rW = static_cast<double>(newWidth) / cols;
  const double m = common::MaxOf(rH, rW);
  if (d.OptionResize[0]->isChecked()) {
    // Zero order hold: enlarge by the larger ratio in both directions, then
    // reduce (by averaging) to the exact size when the ratios differ.
    if (m > 1) {
      const int32_t enlarged = a.keep(op.Enlarge(copy, common::roundedInt32(rows * m), common::roundedInt32(cols * m)));
      if (rH != rW) a.result(op.Spatial_Quant(enlarged, newHeight, newWidth, 1), "Resize");
      else a.result(enlarged, "Resize");
    } else {
      a.result(op.Spatial_Quant(copy, newHeight, newWidth, 1), "Resize");
    }
  } else {
    a.result(op.Bilinear_Interp1(copy, static_cast<float>(rW), static_cast<float>(rH)), "Resize");
  }
}

void spatialQuant(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy();
  QComboBox* methods = d.ComboSpatialQuantization[2];
  int p = common::listIndex(methods);
  if (p == -1) p = 1;
  const int32_t method = methods->itemData(p).toInt();
  a.result(ImagingOp().Spatial_Quant(copy, wholeOf(d.ComboSpatialQuantization[0], {.op = "Spatial_Quant", .param = "row"}),
                                     wholeOf(d.ComboSpatialQuantization[1], {.op = "Spatial_Quant", .param = "col"}), method),
           "SptlQuant");
}

void imageStatistics(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  int32_t copy = a.checkedCopy();
  auto& op = ImagingOp();
  // A BYTE image is measured as it is: remapping would stretch it.
  if (d.CheckConvertToByte->isChecked() && op.GetDataType_Image(copy) != kByte) {
    const int32_t remapped = a.keep(op.Remap_Image(copy, kByte, 0, 255));
    a.run.free(copy);
    copy = remapped;
  }
  const int16_t cols = common::roundedInt16(op.GetNoOfCols_Image(copy));
  const int16_t rows = common::roundedInt16(op.GetNoOfRows_Image(copy));
  const int32_t mask = a.keep(op.Create_Rectangle(cols, rows, 0, 0, cols, rows));
  const qelt::Variant f = op.Hist_Feature(copy, mask, 0, 0);
  const int32_t bands = op.GetNoOfBands_Image(copy);
  if (!f.isArray() || f.size() < static_cast<size_t>(bands) * 5) throw std::out_of_range("Subscript out of range");
  QString text = "Band\tMean\tS.D.\tSkew\tEnergy\tEntropy\r\n";
  for (int32_t b = 0; b < bands; ++b) {
    text += QString::number(b);
    for (int k = 0; k < 5; ++k) text += "\t" + common::qFormatFixed(f.at(static_cast<size_t>(5 * b + k)), 3);
    text += "\r\n";
  }
  d.TextStatistics->setPlainText(text);
  a.end();
}

void imageDataRange(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy();
  for (QLineEdit* box : d.TextDataRange) box->setVisible(false);
  auto& op = ImagingOp();
  const int32_t bands = op.GetNoOfBands_Image(copy);
  // Four values a band: real minimum and maximum, imaginary minimum and maximum.
  std::vector<double> range(static_cast<size_t>(bands > 0 ? bands : 0) * 4, 0.0);
  MainImagingServer().GetDataRange_Image(copy, range);
  const bool complex = op.GetDataFormat_Image(copy) == kComplex;
  auto show = [&](size_t box, size_t value) {
    d.TextDataRange[box]->setText(common::qFormatFixed(range[value], 3));
    d.TextDataRange[box]->setVisible(true);
  };
  // The grid has room for three bands.
  for (size_t b = 0; b < static_cast<size_t>(bands) && b < 3; ++b) {
    show(2 * b, 4 * b);
    show(2 * b + 1, 4 * b + 1);
    if (complex) {
      show(2 * b + 6, 4 * b + 2);
      show(2 * b + 7, 4 * b + 3);
    }
  }
  a.end();
}

}  // namespace

void addSizeStatsRows(frmUtilities& d) {
  addRow(d, UtilitiesOp::Crop, d.PctSizeCrop,
         {pickEntry(d.ComboCrop[1], "0"), pickEntry(d.ComboCrop[0], "0"), pickEntry(d.ComboCrop[3], "100"),
          pickEntry(d.ComboCrop[2], "100")},
         crop);
  addRow(d, UtilitiesOp::DoubleSize, d.pctSizeDouble, {}, doubleSize);
  addRow(d, UtilitiesOp::Resize, d.PctSizeResize,
         {pickEntry(d.ComboResize[1], "256"), pickEntry(d.ComboResize[0], "256"),
          resetOption(d.OptionResize[0])},
         resize);
  const auto& quant = d.ComboSpatialQuantization;
  addRow(d, UtilitiesOp::SpatialQuant, d.PctSizeSpatialQuant,
         {pickEntry(quant[1], "32"), pickEntry(quant[0], "32"), pickEntry(quant[2], "median value")},
         spatialQuant);
  addRow(d, UtilitiesOp::ImageDataRange, d.PctMiscImageDataRange,
         {resetStep([&d] {
           for (QLineEdit* t : d.TextDataRange) t->setText(QString());
         })},
         imageDataRange, {}, [&d] { d.OK_Click(); });
  addRow(d, UtilitiesOp::ImageStatistics, d.PctMiscImageStatistics,
         {resetStep([&d] { d.TextStatistics->setPlainText(QString()); })}, imageStatistics, {},
         [&d] { d.TextStatistics->setPlainText(QString()); });
}

}  // namespace forms
