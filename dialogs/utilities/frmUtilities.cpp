/*
 * Runs the Utilities dialog, where one image operation at a time is chosen from the Operations
 * table, its settings are edited and it is applied. The constructor builds the panels, adds every
 * group's rows and wires the buttons, options and lists. choose() parks all panels off to the
 * left, brings the chosen row's panel into view and shows that row's controls. Apply goes through
 * Operations.apply: each row's step wraps its body in a UtilitiesApply, which gathers the result
 * handle and name into the OperationRun. Input checks turn a missing or mismatched image into a
 * message, shown in a box or passed to the run's refusal, and Form_Activate refreshes the image
 * fields from the main window, passing over failures.
 */
#include "dialogs/utilities/frmUtilities.h"

#include <algorithm>
#include <stdexcept>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPointer>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "common/HelpFile.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "dialogs/enhancement/PseudoColorPictures.h"
#include "dialogs/utilities/UtilitiesRun.h"
#include "dialogs/utilities/frmMaskEditors.h"
#include "forms/DialogControls.h"
#include "forms/MainWindowLink.h"
#include "forms/ViewerLink.h"
#include "platform/MessageBox.h"
#include "platform/Twips.h"

namespace forms {

namespace {

// The title shown while no operation is chosen, in the constructor and in ShowFrame.
const QString kNoOperation = QStringLiteral("Utilities");

// The wording handed to Operations.apply on a failed Apply; applyTexts() exposes the same object
// so the mask editors word their refusals alike.
const FailureTexts kApplyTexts{QStringLiteral("Exception captured with error message: "), QString(),
                               QStringLiteral("Operation returned NULL"), QString()};

// Runs a statement whose failure is passed over.
template <class F>
void quietly(F&& f) {
  // Catches every exception type, not just std ones, so one failing refresh step cannot stop the
  // steps after it.
  try {
    f();
  } catch (...) {
  }
}

// What the input check found: nothing (fine), a message, or a silent no.
struct CheckOutcome {
  // A value-initialised outcome ({}) means the check passed with no message.
  bool ok = true;
  QString message;
};

}  // namespace

// Returns the file-level constant, so the reference stays valid for the whole program.
const FailureTexts& frmUtilities::applyTexts() { return kApplyTexts; }

// ---------------------------------------------------------------- window

frmUtilities::frmUtilities(LoadKey) : FormBase("frmUtilities") {
  setWindowTitle(kNoOperation);
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  auto* body = new QWidget;
  setWidget(body);
  // The body is 90 units narrower and 420 units shorter than the sub-window; both sizes are fixed,
  // so the window cannot be resized.
  body->setFixedSize(platform::formSize(7722 - 90, 2184 - 420));
  setFixedSize(platform::formSize(7722, 2184));

  // Order matters: the panels must exist before addRows, which records each row's panel index, and
  // startFromResets then writes the rows' Reset values into the controls.
  buildPanels(body);
  addRows();
  startFromResets();

  // Each button sits at height 1800 of the body; turning autoDefault and default off means Enter
  // never presses one of them implicitly.
  auto button = [body](const QString& text, int left, const char* name) {
    QPushButton* b = named(buttonAt(body, text, left, 1800), name);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
  };
  cmdUtilitiesHelp = button("&Help", 0, "cmdUtilitiesHelp");
  Cancel = button("&Cancel", 3720, "Cancel");
  Reset = button("&Reset", 5040, "Reset");
  OK = button("&Apply", 6360, "OK");
  connect(cmdUtilitiesHelp, &QPushButton::clicked, this, [this] { cmdUtilitiesHelp_Click(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { Cancel_Click(); });
  connect(Reset, &QPushButton::clicked, this, [this] { Reset_Click(); });
  connect(OK, &QPushButton::clicked, this, [this] { OK_Click(); });
  // ---- option handlers ----
  for (int i = 0; i < 7; ++i)
    common::onOptionClick(OptionNoise[static_cast<size_t>(i)], [this, i] { OptionNoise_Click(i); });
  common::onOptionClick(OptionUseCurrentImage, [this] { OptionUseCurrentImage_Click(); });
  for (QRadioButton* o : OptionHalftone) common::onOptionClick(o, [this] { OptionHalftone_Click(); });
  for (int i = 0; i < 2; ++i)
    common::onOptionClick(OptionPseudocolor[static_cast<size_t>(i)],
                          [this, i] { OptionPseudocolor_Click(i); });
  // A list's change and its click go to the same handler, so typing and picking both update the
  // checkboxes.
  common::onListChange(ComboColorSpace, [this] { ComboColorSpace_Change(); });
  common::onListClick(ComboColorSpace, [this] { ComboColorSpace_Change(); });
  common::onListClick(cmbEDImages, [this] { cmbEDImages_Click(); });
  for (QComboBox* c : ComboCrop) {
    common::onListChange(c, [this] { ComboCrop_Change(); });
    common::onListClick(c, [this] { ComboCrop_Change(); });
  }
  for (int i = 0; i < 7; ++i) {
    QComboBox* c = ComboSpecifyBlur[static_cast<size_t>(i)];
    common::onListChange(c, [this, i] { ComboSpecifyBlur_Change(i); });
    common::onListClick(c, [this, i] { ComboSpecifyBlur_Change(i); });
  }
  connect(CommandEditMask, &QPushButton::clicked, this, [this] { CommandEditMask_Click(); });
  // The editors open on a mouse release over an option, chosen or not.
  for (QRadioButton* o : OptionEmbossFilter) o->installEventFilter(this);
  for (QRadioButton* o : OptionLaplacianFilter) o->installEventFilter(this);
  for (QRadioButton* o : OptionSpecifyFilter) o->installEventFilter(this);
  // Every list is prepared for position tracking.
  for (QComboBox* c : findChildren<QComboBox*>()) common::prepareList(c);
}

frmUtilities::~frmUtilities() = default;

// Cancel is the dialog's cancel button: Escape that no control of the dialog
// takes presses it. An open drop-down list takes its Escape and closes (its
// window keeps the key from the dialog), so Escape there closes the list
// only. A shortcut cannot tell the two apart: under an X server the list
// closes itself while the key is offered to shortcuts, before they run.
void frmUtilities::keyPressEvent(QKeyEvent* event) {
  // Escape presses Cancel only while Cancel is visible and enabled; any other key, or Escape
  // otherwise, goes on to FormBase.
  if (event->matches(QKeySequence::Cancel) && Cancel->isVisible() && Cancel->isEnabled()) {
    event->accept();
    Cancel->click();
    return;
  }
  FormBase::keyPressEvent(event);
}

std::vector<QWidget*> frmUtilities::parkedPanels() const {
  // The order must match the rows' stored indices: panelIndex counts positions in this list. The
  // Pratt panel is absent, so panelIndex(pctNone) is 0 and panelIndex(pctComparePrattMerit) is 43,
  // the list's size.
  return {pctNone,
          pctArithLogic,
          pctThreshold,
          pctColorSpace,
          pctHalftone,
          pctGrayLevelQuantization,
          pctGrayCodeNatural,
          pctColorToGray,
          pctDataType,
          pctLabelImage,
          pctCreateCheckerboard,
          pctCreateCircle,
          pctCreateEllipse,
          pctCreateLine,
          pctCreateRectangle,
          pctCreateCosineWave,
          pctCreateSineWave,
          pctCreateSquareWave,
          pctCreateExtractBand,
          pctCreateAssembleBands,
          pctCreateBlackImage,
          pctCreateNoise,
          pctCreateBorderMask,
          pctCreateBorderImage,
          PctEnhanceBrightenDarken,
          PctEnhanceEdgeEnhancement,
          PctEnhanceHistogramEqualization,
          PctEnhanceHistogramStretch,
          PctEnhancePseudocolor,
          PctEnhanceSharpening,
          PctFilterMean,
          PctFilterMedian,
          pctFilterEmbossFilter,
          pctFilterLaplacianFilter,
          PctFilterSpecifyFilter,
          PctFilterSpecifyBlur,
          PctSizeCrop,
          pctSizeDouble,
          PctSizeResize,
          PctSizeSpatialQuant,
          PctMiscCompareImages,
          PctMiscImageDataRange,
          PctMiscImageStatistics};
}

int frmUtilities::panelIndex(const QWidget* panel) const {
  const std::vector<QWidget*> panels = parkedPanels();
  // A panel missing from the list yields end(), so its index equals panels.size().
  return static_cast<int>(std::find(panels.begin(), panels.end(), panel) - panels.begin());
}

void frmUtilities::addRows() {
  // Groups add their rows in this order; each group reads the panels buildPanels created.
  addArithLogicRows(*this);
  addConvertRows(*this);
  addCreateRows(*this);
  addBorderRows(*this);
  addEnhanceRows(*this);
  addFilterRows(*this);
  addSizeStatsRows(*this);
}

// ---------------------------------------------------------------- panels

void frmUtilities::hidePicture() {
  for (QWidget* p : parkedPanels()) {
    // Every parked panel goes to x = -20000 and is disabled, so its controls take no input while
    // out of sight.
    place(p, -20000, p == pctComparePrattMerit ? 0 : 40);
    p->setEnabled(false);
  }
  // The Pratt panel is hidden rather than moved, and OK is made visible again on every switch.
  pctComparePrattMerit->setVisible(false);
  OK->setVisible(true);
}

void frmUtilities::ShowFrame() {
  hidePicture();
  // The no-operation panel is the only one placed in view.
  place(pctNone, 0, 40);
  pctNone->setEnabled(true);
  setWindowTitle(kNoOperation);
  Operations.choose(UtilitiesOp::None);
  show();
}

void frmUtilities::choose(UtilitiesOp code) {
  // An unknown code changes nothing; the current panel and title stay as they are.
  const OperationRow* row = Operations.byCode(code);
  if (!row) return;
  hidePicture();
  const std::vector<QWidget*> panels = parkedPanels();
  // An index below 43 names a parked panel; index 43 (the Pratt panel) takes the else branch.
  if (row->panel < static_cast<int>(panels.size())) {
    QWidget* panel = panels[static_cast<size_t>(row->panel)];
    place(panel, 0, 40);
    panel->setEnabled(true);
    panel->raise();
  } else {
    // The Pratt panel stays where it stands and shows over the parked ones.
    pctComparePrattMerit->setVisible(true);
    pctComparePrattMerit->raise();
  }
  // The chosen row is recorded before its controls are shown and its further step runs.
  Operations.choose(code);
  setWindowTitle(row->caption);
  Operations.showControlsOf(row);
  if (row->further) row->further();
  // Reset stays disabled for rows that have no Reset values.
  Reset->setEnabled(!row->resets.empty());
}

// ---------------------------------------------------------------- option handlers

void frmUtilities::OptionNoise_Click(int index) {
  // Shows or hides the label and list of noise parameter k together.
  auto showPair = [this](int k, bool on) {
    LabelNoise[static_cast<size_t>(k)]->setVisible(on);
    ComboNoise[static_cast<size_t>(k)]->setVisible(on);
  };
  // Option 6 shows parameters 5 and 6 and hides current-image box 29; parameters 0 to 4 keep their
  // state.
  if (index == 6) {
    showPair(5, true);
    showPair(6, true);
    txtCurrentImage[29]->setVisible(false);
    return;
  }
  // Variance, Mean, Alpha, pepper, salt.
  static const bool shown[6][5] = {{true, false, false, false, false}, {true, false, false, false, false},
                                   {true, true, false, false, false},  {true, true, false, false, false},
                                   {true, false, true, false, false},  {false, false, false, true, true}};
  // For options 0 to 5, row `index` of the table decides parameters 0 to 4. For example, option 2
  // shows Variance and Mean and hides the other three. Parameters 5 and 6 are untouched, and an
  // index outside 0 to 6 does nothing.
  if (index < 0 || index > 5) return;
  for (int k = 0; k < 5; ++k) showPair(k, shown[index][k]);
}

void frmUtilities::OptionUseCurrentImage_Click() {
  // The reverse of option 6: box 29 shows and parameters 5 and 6 hide.
  txtCurrentImage[29]->setVisible(true);
  for (int k : {5, 6}) {
    LabelNoise[static_cast<size_t>(k)]->setVisible(false);
    ComboNoise[static_cast<size_t>(k)]->setVisible(false);
  }
}

// The threshold list shows only while the second halftone option is checked.
void frmUtilities::OptionHalftone_Click() { ComboHalftoneThreshold->setVisible(OptionHalftone[1]->isChecked()); }

void frmUtilities::OptionPseudocolor_Click(int index) {
  // Index 1 shows the three picture lists and their labels and hides the five pseudocolour lists;
  // any other index does the opposite.
  const bool gray = index == 1;
  for (int i = 0; i < 3; ++i) {
    ImageCombo[static_cast<size_t>(i)]->setVisible(gray);
    Label4[static_cast<size_t>(i)]->setVisible(gray);
  }
  for (int i = 0; i < 5; ++i) {
    ComboPseudocolor[static_cast<size_t>(i)]->setVisible(!gray);
    LabelPseudocolor[static_cast<size_t>(i)]->setVisible(!gray);
  }
}

void frmUtilities::ComboColorSpace_Change() {
  // Entry 6 of the colour-space list disables both checkboxes; any other index enables them.
  const bool on = common::listIndex(ComboColorSpace) != 6;
  Check2->setEnabled(on);
  Check3->setEnabled(on);
}

void frmUtilities::cmbEDImages_Click() {
  const int i = cmbEDImages->currentIndex();
  // The tooltip repeats the chosen entry's full text and is cleared when nothing is chosen (index
  // -1).
  cmbEDImages->setToolTip(i >= 0 ? cmbEDImages->itemText(i) : QString());
}

// Cancel only hides the dialog, so every control keeps its value for the next showing.
void frmUtilities::Cancel_Click() { hide(); }

void frmUtilities::cmdUtilitiesHelp_Click() { common::ShowHelp(this, common::kDialogHelpFile); }

// ---------------------------------------------------------------- Reset

void frmUtilities::Reset_Click() {
  // Does nothing while no row is chosen.
  if (const OperationRow* row = Operations.chosenRow()) OperationTable::reset(*row);
}

// ---------------------------------------------------------------- lifecycle

void frmUtilities::Form_Load() {
  // Each picture list gets five icon-only items.
  for (QComboBox* c : ImageCombo) {
    c->clear();
    // Item k shows curve k - 1, the curve whose number Apply sends for it.
    for (int k = 1; k <= 5; ++k) c->addItem(enhancement::curveIcon(k - 1), QString());
  }
  // List i starts at index i, which is curve i: lists 0, 1 and 2 show curves 0, 1 and 2.
  for (int i = 0; i < 3; ++i) ImageCombo[static_cast<size_t>(i)]->setCurrentIndex(i);
  // The pseudocolour lists start chosen at their Reset entries.
  OperationTable::reset(*Operations.byCode(UtilitiesOp::Pseudocolor));
  ShowFrame();
}

void frmUtilities::Form_Activate() {
  // Set on activation and cleared by Form_Unload; the blur mask callback checks it before writing
  // back.
  UtilitiesLoaded = true;
  MainWindowLink* main = mainWindowIfAny();
  if (!main) return;
  int32_t currentImage = 0;
  // If the call throws, currentImage stays 0 and the dialog behaves as if no image were open.
  quietly([&] { currentImage = main->GetCurrentImage(); });
  if (currentImage == 0) {
    // Entries of the array may be null and are skipped.
    for (QLineEdit* t : txtCurrentImage) {
      if (!t) continue;
      t->setText(QString());
      t->setToolTip(QString());
    }
  } else {
    quietly([&] {
      static const char* const names[] = {"BYTE", "SHORT", "INTEGER", "FLOAT", "DOUBLE"};
      const int32_t code = ImagingOp().GetDataType_Image(currentImage);
      // Codes 0 to 4 index the names; any other code leaves the label as it was.
      if (code >= 0 && code <= 4) LabelDataType->setText(names[code]);
    });
    quietly([&] {
      const int32_t bands = ImagingOp().GetNoOfBands_Image(currentImage);
      // For an image with fewer than two bands, only the first equalisation option is enabled, and
      // it is selected; with two or more bands all four are enabled.
      if (bands < 2) {
        OptionHistogramEqualization[0]->setEnabled(true);
        common::selectOption(OptionHistogramEqualization[0]);
        for (int i = 1; i < 4; ++i) OptionHistogramEqualization[static_cast<size_t>(i)]->setEnabled(false);
      } else {
        for (QRadioButton* o : OptionHistogramEqualization) o->setEnabled(true);
      }
    });
    quietly([&] { UpdateImageList(); });
    quietly([&] {
      // Each image picker is refilled and given its current text, so the refill can keep the
      // earlier choice.
      for (QComboBox* picker : {ComboSecondImage, ComboCompareSecondImage, cmbEDImages, ComboBand[0],
                                ComboBand[1], ComboBand[2]})
        fillImagePicker(picker, picker->currentText());
    });
    // The crop fields follow the current viewer's rectangle.
    if (Operations.chosen<UtilitiesOp>() == UtilitiesOp::Crop) {
      // Only the Crop operation copies the viewer's region into its fields.
      quietly([&] {
        ViewerLink* v = main->currentViewer();
        if (!v) return;
        const std::vector<int32_t> r = v->returnregionarray();
        // A short array or an empty region (x0 = x1 and y0 = y1) leaves the fields alone.
        if (r.size() < 4 || (r[3] == r[1] && r[2] == r[0])) return;
        // Inverse of ComboCrop_Change. For example, r = {10, 20, 110, 70} gives row 20, column 10,
        // height 50 and width 100.
        common::setListText(ComboCrop[0], QString::number(r[1]));
        common::setListText(ComboCrop[1], QString::number(r[0]));
        common::setListText(ComboCrop[2], QString::number(r[3] - r[1]));
        common::setListText(ComboCrop[3], QString::number(r[2] - r[0]));
      });
    }
  }
}

void frmUtilities::Form_Unload() { UtilitiesLoaded = false; }

// If there is no main window or the call throws, name stays empty and every box is cleared; the
// returned QVariant is always empty.
QVariant frmUtilities::UpdateImageList() {
  QString name;
  quietly([&] {
    if (MainWindowLink* main = mainWindowIfAny()) name = main->GetCurrentImageString();
  });
  for (QLineEdit* t : txtCurrentImage) {
    if (!t) continue;
    t->setText(name);
    t->setToolTip(name);
  }
  return {};
}

void frmUtilities::ComboCrop_Change() {
  std::array<int16_t, 4> v{};
  for (size_t i = 0; i < 4; ++i) {
    // All four fields must parse as 16-bit integers; otherwise the viewer is left unchanged.
    const auto n = common::tryInt16(ComboCrop[i]->currentText());
    if (!n) return;
    v[i] = *n;
  }
  const int32_t row = v[0], column = v[1], height = v[2], width = v[3];
  // The sums are taken in 32 bits, so they cannot overflow. An edge beyond the 16-bit range is
  // refused: for example, column 30000 with width 5000 gives xmax 35000 > 32767.
  const int32_t xmax = column + width, ymax = row + height;
  if (xmax < -32768 || xmax > 32767 || ymax < -32768 || ymax > 32767) return;
  MainWindowLink* main = mainWindowIfAny();
  if (!main) return;
  if (ViewerLink* viewer = main->currentViewer()) {
    // Region order is column, row, right and bottom, which is what Form_Activate reads back.
    const std::array<int32_t, 4> r{column, row, xmax, ymax};
    viewer->set_regionarray(r);
  }
}

// ---------------------------------------------------------------- Apply

namespace {

// The check's failure when a picker it reads names no image.
struct NoImageChosen {
  // Thrown by inputCheck and turned into a message by guardedCheck.
  QString reason;
};

CheckOutcome inputCheck(frmUtilities& d, InputCheck what, int16_t bands) {
  const int32_t current = mainWindow().GetCurrentImage();
  auto bandsOf = [](int32_t h) { return ImagingOp().GetNoOfBands_Image(h); };
  // Needs a current image and a chosen picker entry, whose item data is the image handle. When
  // bands is nonzero, both images must have exactly that many bands; bands 0 skips the band test.
  auto secondOf = [&](QComboBox* picker) -> CheckOutcome {
    if (current == 0) return {false, "this operation must have an input image"};
    const int pos = pickedEntry(picker);
    if (pos < 0) return {false, pickerMessage("this operation must have 2 input images", picker)};
    if (bands != 0) {
      const int32_t second = picker->itemData(pos).toInt();
      if (bandsOf(current) != bands || bandsOf(second) != bands)
        return {false, "This operation requires the band of the image to be " + QString::number(bands)};
    }
    return {};
  };
  switch (what) {
    case InputCheck::None:
      break;
    case InputCheck::Image:
      // The plain image check; a nonzero band count must match the current image's bands exactly.
      if (current == 0) return {false, "This operation must have an input image"};
      if (bands != 0 && bandsOf(current) != bands)
        return {false, "This operation requires the number of band to be " + QString::number(bands)};
      break;
    case InputCheck::SecondImage:
      return secondOf(d.ComboSecondImage);
    // The edge check ignores `bands` and only requires the two images to have the same band count.
    case InputCheck::EdgeImage: {
      if (current == 0) return {false, "this operation must have an input image"};
      const int pos = d.cmbEDImages->currentIndex();
      // No entry chosen: reading its item data fails, and the failure says why.
      if (pos < 0) throw NoImageChosen{noImageReason(d.cmbEDImages)};
      const int32_t second = d.cmbEDImages->itemData(pos).toInt();
      if (bandsOf(current) != bandsOf(second)) return {false, "The bands of two images are not equal."};
      break;
    }
    case InputCheck::CompareImage:
      return secondOf(d.ComboCompareSecondImage);
  }
  return {};
}

CheckOutcome guardedCheck(frmUtilities& d, InputCheck what, int16_t bands) {
  // Any exception from the check becomes a failed outcome carrying this line; a NoImageChosen adds
  // its reason on the next line.
  const QString failed = QStringLiteral("Exception Captured in check_Input_Image");
  try {
    return inputCheck(d, what, bands);
  } catch (const NoImageChosen& e) {
    // The reason under the check's own line.
    return {false, failed + QLatin1Char('\n') + e.reason};
  } catch (...) {
    return {false, failed};
  }
}

}  // namespace

// A message box appears only on failure; the return value tells the caller whether to go on.
bool frmUtilities::check_Input_Image(InputCheck what, int16_t bands) {
  const CheckOutcome c = guardedCheck(*this, what, bands);
  if (!c.ok) platform::msgBox(c.message, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
  return c.ok;
}

// The same check as check_Input_Image, but inside Apply the message goes to run.refuse instead of
// a box.
void UtilitiesApply::check(InputCheck what, int16_t bands) {
  const CheckOutcome c = guardedCheck(dialog, what, bands);
  if (!c.ok) run.refuse(c.message);
}

int32_t UtilitiesApply::current() const { return mainWindow().GetCurrentImage(); }

// The duplicate is registered with the run through keep, and keep's return value is passed back.
int32_t UtilitiesApply::copy(int32_t image) { return run.keep(ImagingOp().Duplicate_Image(image)); }

// With no entry picked, this throws instead of returning a handle, so the body stops at this
// point.
int32_t UtilitiesApply::chosen(QComboBox* picker) {
  const int pos = pickedEntry(picker);
  if (pos < 0) throw std::runtime_error("Invalid use of Null");
  return picker->itemData(pos).toInt();
}

// The handle is kept with the run; a later call replaces the recorded handle and name.
void UtilitiesApply::result(int32_t handle, const QString& suffix) {
  run.keep(handle);
  resultHandle = handle;
  resultName = suffix;
}

// Marks the name as complete before recording the result.
void UtilitiesApply::generated(int32_t handle, const QString& name) {
  nameComplete = true;
  result(handle, name);
}

OperationStep utilitiesCall(frmUtilities& d, UtilitiesBody body) {
  // The dialog is captured by reference and must outlive the row. Each run gets a fresh
  // UtilitiesApply, so no result carries over between Applies.
  return [&d, body = std::move(body)](OperationRun& run, const OperationRow&) {
    UtilitiesApply a(d, run);
    body(a);
    run.result = a.resultHandle;
    // Never null: the row has no word of its own.
    run.resultName = a.resultName.isNull() ? QString("") : a.resultName;
    run.nameComplete = a.nameComplete;
  };
}

void addRow(frmUtilities& d, UtilitiesOp code, QWidget* panel, std::vector<ControlValue> resets,
            UtilitiesBody body, std::vector<QWidget*> controls, std::function<void()> further) {
  // The row starts as a copy of the operation's menu entry; a code with no menu entry throws
  // logic_error.
  const std::vector<OperationRow>& entries = utilitiesMenuRows();
  const auto entry = std::find_if(entries.begin(), entries.end(),
                                  [code](const OperationRow& r) { return r.code == code; });
  if (entry == entries.end()) throw std::logic_error("a Utilities operation without its menu item");
  OperationRow row = *entry;
  // The Pratt panel's rows get index 43, which choose() treats as the Pratt panel.
  row.panel = d.panelIndex(panel);
  row.controls = std::move(controls);
  row.resets = std::move(resets);
  row.call = utilitiesCall(d, std::move(body));
  // The row's input is None because bodies run their own checks through UtilitiesApply::check.
  row.input = Input::None;
  row.further = std::move(further);
  d.Operations.add(std::move(row));
}

ControlValue pickEntry(QComboBox* list, const QString& text, common::Notify notify) {
  // Matching is exact and case-sensitive; with no match, findText gives -1 and resetIndex receives
  // it as it stands.
  return resetIndex(list, list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive), notify);
}

void UtilitiesApply::report(const QString& text, const QString& title) {
  // Never returns: the Refusal carries the text, icon and title out of the body.
  throw Refusal(text, platform::MsgIcon::None, title);
}

void frmUtilities::OK_Click() {
  Operations.apply(this, kApplyTexts);
}

// ---------------------------------------------------------------- editors' openers

bool frmUtilities::eventFilter(QObject* watched, QEvent* event) {
  // The event is always passed on to FormBase after this, so the option still toggles as usual.
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* option = qobject_cast<QRadioButton*>(watched);
    auto* me = static_cast<QMouseEvent*>(event);
    // Only a release over the option itself opens the editor.
    if (option && option->rect().contains(me->position().toPoint())) {
      // Laplacian has only three options, so i < 3 keeps its array index in range.
      for (int i = 0; i < 5; ++i) {
        if (option == OptionEmbossFilter[static_cast<size_t>(i)]) {
          // Queued, so the editor opens after the release has been fully handled.
          QMetaObject::invokeMethod(this, [this, i] { OptionEmbossFilter_MouseUp(i); }, Qt::QueuedConnection);
        } else if (option == OptionSpecifyFilter[static_cast<size_t>(i)]) {
          QMetaObject::invokeMethod(this, [this, i] { OptionSpecifyFilter_MouseUp(i); }, Qt::QueuedConnection);
        } else if (i < 3 && option == OptionLaplacianFilter[static_cast<size_t>(i)]) {
          QMetaObject::invokeMethod(this, [this, i] { OptionLaplacianFilter_MouseUp(i); },
                                    Qt::QueuedConnection);
        }
      }
    }
  }
  return FormBase::eventFilter(watched, event);
}

void frmUtilities::OptionEmbossFilter_MouseUp(int index) {
  if (!check_Input_Image(InputCheck::Image)) return;
  auto& editor = ::frmEmbossFilter();
  // The emboss matrix is cleared before it is shown at size 2 × index + 3: option 0 gives 3,
  // option 4 gives 11.
  editor.Clear_Matrix();
  editor.openedFor = Operations.chosen<UtilitiesOp>();
  editor.Show_Matrix(2 * index + 3, 0);
}

void frmUtilities::OptionLaplacianFilter_MouseUp(int index) {
  if (!check_Input_Image(InputCheck::Image)) return;
  auto& editor = ::frmLaplacianFilter();
  editor.Clear_Matrix();
  editor.openedFor = Operations.chosen<UtilitiesOp>();
  // The Laplacian option's index is passed unchanged.
  editor.Show_Matrix(static_cast<int16_t>(index));
}

void frmUtilities::OptionSpecifyFilter_MouseUp(int index) {
  if (!check_Input_Image(InputCheck::Image)) return;
  // With no filter-list entry chosen, the first entry is chosen before the editor opens.
  if (common::listIndex(ComboSpecifyFilter) == -1) common::setListIndex(ComboSpecifyFilter, 0);
  auto& editor = ::frmSpecifyFilter();
  editor.openedFor = Operations.chosen<UtilitiesOp>();
  // The filter entry comes first and the odd size 2 × index + 3 second.
  editor.Show_Matrix(common::listIndex(ComboSpecifyFilter), 2 * index + 3);
}

void frmUtilities::CommandEditMask_Click() {
  if (!check_Input_Image(InputCheck::Image)) return;
  // Height comes from blur list 0 and width from list 1; if either fails to parse, nothing opens.
  const auto h = common::tryInt32(ComboSpecifyBlur[0]->currentText());
  const auto w = common::tryInt32(ComboSpecifyBlur[1]->currentText());
  if (!h || !w) return;
  // The size refusal is checked before negative sizes are dropped without a message.
  if (refuseEditedMaskSize(this, *h, *w)) return;
  if (*h < 0 || *w < 0) return;
  // The edited mask comes back to this dialog only.
  QPointer<frmUtilities> self(this);
  ::frmSpecifyBlur().Show_Matrix(*h, *w, MaskValues,
                                 [self](int32_t height, int32_t width, std::span<const double> values) {
                                   // The QPointer drops the result if the dialog was destroyed,
                                   // and UtilitiesLoaded drops it after unload; otherwise
                                   // SpecifyFilter stores the mask.
                                   if (self && UtilitiesLoaded) self->SpecifyFilter(height, width, values);
                                 });
}

}  // namespace forms

// Returns the dialog through loadForm; every caller gets the same instance.
forms::frmUtilities& frmUtilities() { return forms::loadForm<forms::frmUtilities>(); }
