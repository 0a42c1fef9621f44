// The notch filter: transform the current image, collect spots of the
// transform, filter them out and transform back.
#include <algorithm>
#include <stdexcept>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "forms/BlockTransforms.h"
#include "forms/DialogControls.h"
#include "dialogs/restoration/frmRestoration.h"

namespace forms {

namespace {

// By TransformType, the transform list's order: the program under which the
// history records each transform.
const int32_t kPrograms[] = {41, 39, 47, 43, 45};

}  // namespace

void frmRestoration::buildNotchFrame() {
  Freq_Filter_Notch = named(optionAt(FreqFilter, nullptr, "Notch Filter", 240, 6120, 1400), "Freq_Filter_Notch");
  // The option chooses the notch filter when it becomes the chosen option,
  // by the mouse or by the arrow keys; a release on it while it is chosen
  // already chooses it again (see eventFilter).
  Freq_Filter_Notch->installEventFilter(this);
  common::onOptionClick(Freq_Filter_Notch, [this] { Freq_Filter_Notch_MouseUp(); });
  fraNotch = new QGroupBox(FreqFilter);
  place(fraNotch, 120, 5880, 8775, 1095);
  // The frame overlaps the notch option's place, so it is lowered to keep the option drawn above
  // it and clickable.
  fraNotch->lower();
  Label21 = labelAt(fraNotch, "Please select a 'Transform Type' first. Then perform Notch Filter on transformed image.", 1560, 240, 6200);
  Label21->setStyleSheet("color: blue;");
  labelAt(fraNotch, "Transform Type", 1560, 420, 1300)->hide();
  cmbFilterType = named(listAt(fraNotch, {"FFT", "DCT", "HAAR", "WALSH", "HADAMARD"}, "", 1560, 600, 1335, false, ListStart::Typed), "cmbFilterType");
  labelAt(fraNotch, "Column", 3240, 640, 700);
  // The column, row and size lists start with no items, only their texts. cmdResNotchAdd_Click
  // fills them, one notch per position.
  cmbCol = named(listAt(fraNotch, {}, "0", 3960, 600, 900, true, ListStart::Typed), "cmbCol");
  labelAt(fraNotch, "Row", 4920, 640, 480);
  cmbRow = named(listAt(fraNotch, {}, "0", 5400, 600, 900, true, ListStart::Typed), "cmbRow");
  labelAt(fraNotch, "Size", 6360, 640, 480);
  cmbSize = named(listAt(fraNotch, {}, "10", 6840, 600, 735, true, ListStart::Typed), "cmbSize");
  cmdResNotchRedo = named(buttonAt(fraNotch, "Redo", 7800, 240, 855, 330), "cmdResNotchRedo");
  cmdResNotchAdd = named(buttonAt(fraNotch, "Add", 7800, 660, 855, 330), "cmdResNotchAdd");

  common::onListClick(cmbFilterType, [this] { cmbFilterType_Click(); });
  // Picking an entry in either the column or the row list shows the entry at that same position in
  // all three lists.
  common::onListClick(cmbCol, [this] { showNotchItem(common::listIndex(cmbCol)); });
  common::onListClick(cmbRow, [this] { showNotchItem(common::listIndex(cmbRow)); });
  connect(cmdResNotchAdd, &QPushButton::clicked, this, [this] { cmdResNotchAdd_Click(); });
  connect(cmdResNotchRedo, &QPushButton::clicked, this, [this] { cmdResNotchRedo_Click(); });

  // Rows: no option chooses them (the notch option's release and the
  // transform list do); the Frequency Filters tab's Reset is the filters'.
  Operations.add({.code = RestorationOp::Notch, .result = "notch", .panel = 3,
                  .call = restorationCall([this](RestorationRun& r) { return notchFilter(r); }),
                  .answer = Answer::Spectrum});
  // The transform is shown log-remapped; the notch filter is the next Apply.
  Operations.add({.code = RestorationOp::NotchTransform, .result = "notch_tmp_file", .panel = 3,
                  .call = [this, transform = restorationCall([this](RestorationRun& r) { return notchTransform(r); })](
                              OperationRun& run, const OperationRow& row) {
                    // After the transform runs, the notch row becomes the current operation, so
                    // the next Apply filters the transform.
                    transform(run, row);
                    setOperation(RestorationOp::Notch);
                  },
                  .answer = Answer::Transform});
}

// Chooses the notch row rather than the transform row, and records the panel name.
void frmRestoration::Freq_Filter_Notch_MouseUp() {
  setOperation(RestorationOp::Notch);
  RestorationPanel = "Notch";
}

void frmRestoration::cmbFilterType_Click() {
  const int index = common::listIndex(cmbFilterType);
  // Works only while the notch row is chosen. It switches to the transform row, stores the
  // transform's list position, and runs it at once. That row then sets the notch row back.
  if (index < 0 || operation() != RestorationOp::Notch) return;
  setOperation(RestorationOp::NotchTransform);
  TransformType = static_cast<int16_t>(index);
  PerformRestoration();
}

// Appends the typed column, row and size as one notch. The three lists grow together, so position
// k of each list describes notch k.
void frmRestoration::cmdResNotchAdd_Click() {
  const QString c = cmbCol->currentText(), r = cmbRow->currentText(), s = cmbSize->currentText();
  // The blockers keep addItem and the text changes below from firing the lists' click handlers.
  QSignalBlocker q1(cmbCol), q2(cmbRow), q3(cmbSize);
  cmbCol->addItem(c);
  cmbRow->addItem(r);
  cmbSize->addItem(s);
  // Adding the first entry must not choose it: the boxes keep their texts.
  for (QComboBox* l : {cmbCol, cmbRow, cmbSize}) {
    const QString keep = l == cmbCol ? c : l == cmbRow ? r : s;
    // A QComboBox selects the first item it gets. Setting index -1 undoes that, so the count of 1
    // is the only case that needs it.
    if (l->count() == 1) l->setCurrentIndex(-1);
    l->setEditText(keep);
    common::markListTyped(l, true);
  }
}

// Removes every notch and puts the texts back to 0, 0 and 10, the texts the lists were made with.
void frmRestoration::cmdResNotchRedo_Click() {
  const std::pair<QComboBox*, const char*> lists[] = {{cmbCol, "0"}, {cmbRow, "0"}, {cmbSize, "10"}};
  for (auto [l, text] : lists) {
    {
      QSignalBlocker quiet(l);
      l->clear();
    }
    common::setListText(l, text);
  }
}

void frmRestoration::showNotchItem(int index) {
  if (index < 0) return;
  for (QComboBox* l : {cmbCol, cmbRow, cmbSize}) {
    // A list shorter than the others skips an index it does not hold.
    if (index >= l->count()) continue;
    QSignalBlocker quiet(l);
    l->setCurrentIndex(index);
    l->setEditText(l->itemText(index));
    // The text now comes from an item, so the list is marked as not typed.
    common::markListTyped(l, false);
  }
}

// Runs the chosen forward block transform on the whole image and records the transform program and
// block size in the result's history.
int32_t frmRestoration::notchTransform(RestorationRun& r) {
  auto& op = ImagingOp();
  const int32_t input = r.input;
  const int32_t n = std::min(op.GetNoOfRows_Image(input), op.GetNoOfCols_Image(input));
  int32_t block = 1;
  while (block < n) block *= 2;
  if (block > n) block /= 2;
  BlockSize = block;
  // The clamp keeps the index inside kPrograms' five entries.
  const int type = std::clamp<int>(TransformType, 0, 4);
  const int32_t program = kPrograms[type];
  const int32_t result = r.run.made(*transformBlocks(program, TransformDirection::Forward, input, BlockSize));
  // notchFilter reads the block size back from this history entry to run the inverse transform.
  op.History_Add(result, op.history_create(program, 2, static_cast<float>(BlockSize)));
  return result;
}

int32_t frmRestoration::notchFilter(RestorationRun& r) {
  auto& op = ImagingOp();
  OperationRun& run = r.run;
  const int32_t input = r.input;
  const int count = cmbCol->count();
  // At least one notch must have been added.
  if (count == 0) throw std::runtime_error("no notch");
  NotchX.assign(static_cast<size_t>(count), 0);
  NotchY.assign(static_cast<size_t>(count), 0);
  NotchRadius.assign(static_cast<size_t>(count), 0);
  const NumberField column = fieldOf(cmbCol), row = fieldOf(cmbRow), radius = fieldOf(cmbSize);
  for (int k = 0; k < count; ++k) {
    NotchX[static_cast<size_t>(k)] = wholeOf(cmbCol->itemText(k), column);
    // The row and size lists are read at the column list's positions. A shorter list yields empty
    // text for the missing positions.
    NotchY[static_cast<size_t>(k)] = wholeOf(k < cmbRow->count() ? cmbRow->itemText(k) : QString(), row);
    NotchRadius[static_cast<size_t>(k)] = wholeOf(k < cmbSize->count() ? cmbSize->itemText(k) : QString(), radius);
  }
  // Finds which transform made the input. The code found here serves as both the history key and
  // the program for the inverse transform.
  const int32_t code = op.Check_xform_history(input, 2);
  if (op.History_Check(input, code) == 0)
    run.refuse("Transform information not found. Can not perform the operation.");
  // The block size is taken from the history, not from the current BlockSize, so it matches the
  // forward transform.
  BlockSize = op.History_get_data(op.History_Get(input, code), 0);
  const int32_t filtered = run.keep(op.Notch(NotchX, NotchY, NotchRadius, input, count));
  // A filtered handle of zero or less ends the run with no result.
  if (filtered <= 0) return 0;
  // A copy of the filtered transform is kept as the spectrum, which the notch row's
  // Answer::Spectrum refers to.
  r.spectrum = run.keep(op.Duplicate_Image(filtered));
  const int32_t back = transformBlocks(code, TransformDirection::Inverse, filtered, BlockSize).value_or(-1);
  // If the inverse transform yields nothing (-1), the filtered transform itself is returned as the
  // result.
  return back == -1 ? filtered : run.keep(back);
}

}  // namespace forms
