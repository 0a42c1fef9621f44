/*
 * Builds and drives the analysis dialog. The constructor stacks five tab frames inside Picture1,
 * parks all but Geometry off-screen, adds the shared buttons and lets each tab's build function
 * add its controls and operation rows to Operations. Form_Load and Form_Activate fill the image
 * pickers and set list defaults. A tab click moves the chosen frame into view and opens its panel,
 * while the sixth tab hands the window over to the pattern classification dialog. Apply runs the
 * chosen row through Operations, and the block-size box follows the current image.
 */
#include "dialogs/analysis/frmAnalysis.h"

#include <QShowEvent>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "common/HelpFile.h"
#include "common/SetAndNotify.h"
#include "forms/DialogControls.h"
#include "dialogs/analysis/frmAnalysisPatternClassification.h"
#include "forms/MainWindowLink.h"
#include "forms/ViewerLink.h"

namespace forms {

using namespace analysis;

const QStringList kAnalysisTabs = {"Geometry",   "Edge/Line Detection", "Segmentation",
                                   "Transforms", "Features",            "Pattern Classification"};

void handOverTab(TabbedDialog& from, TabbedDialog& to, int index, common::Notify notify) {
  // The position is read before hiding, so the other dialog appears where this one stood.
  const QPoint at = from.pos();
  from.hide();
  to.move(at);
  to.BringToTop();
  common::setCurrentTab(to.tabStrip(), index, notify);
}

namespace {

// Runs one step, ignoring a run-time failure in it.
template <class F>
void ignoringFailure(F&& step) {
  // catch (...) swallows any exception, so one failing step never stops the steps after it.
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

frmAnalysis::frmAnalysis(LoadKey)
    : TabbedDialog("frmAnalysis", "Analysis", kAnalysisTabs), AnalysisTabStrip(tabStrip()) {
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(platform::formSize(8424, 7943));

  // The page lies below the strip; its origin is the form's 0, 360.
  QWidget* p = page();
  Picture1 = frameAt(p, 120, 0, 8175, 7095);
  Geometry = frameAt(Picture1, 0, 0, 8175, 7095);
  EdgeDete = frameAt(Picture1, 0, 0, 8175, 7095);
  Segmentation = frameAt(Picture1, 0, 0, 8175, 7095);
  Transform = frameAt(Picture1, 0, 0, 8175, 7095);
  Features = frameAt(Picture1, 0, 0, 8175, 7095);
  // Frames are parked at x −20000 rather than hidden; only the frame placed in view shows.
  for (QWidget* f : {EdgeDete, Segmentation, Transform, Features}) placeFrame(f, -20000, 0);

  cmdAnalysisHelp = buttonAt(p, "Help", 240, 7080, 1200);
  Cancel = buttonAt(p, "Cancel", 4320, 7080, 1200);
  cmdReset = buttonAt(p, "Reset", 5640, 7080, 1200);
  OK = buttonAt(p, "OK", 6960, 7080, 1200);
  // OK and Apply share one place and only Apply is visible; it reaches OK_Click after storing
  // Forward.
  OK->setVisible(false);
  Apply = buttonAt(p, "Apply", 6960, 7080, 1200);
  connect(cmdAnalysisHelp, &QPushButton::clicked, this, [this] { cmdAnalysisHelp_Click(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { Cancel_Click(); });
  connect(cmdReset, &QPushButton::clicked, this, [this] { cmdReset_Click(); });
  connect(Apply, &QPushButton::clicked, this, [this] { Apply_Click(); });
  connect(OK, &QPushButton::clicked, this, [this] { OK_Click(); });

  buildGeometryTab(*this);
  buildEdgeTab(*this);
  buildSegmentationTab(*this);
  buildTransformTab(*this);
  buildFeaturesTab(*this);
  Operations.onChosen();
  Operations.setNoInputText("this operation must have a input image");

  // The strip counts tabs from 0, while the handler takes them from 1.
  common::onTabClick(AnalysisTabStrip, [this](int index) { AnalysisTabStrip_Click(index + 1); });
}

// ------------------------------------------------------------------ load

void frmAnalysis::BuildOperationNames() {
  // The list is indexed by operation code: codes 1 to 54 fill their slot and any other code is
  // skipped. A later row with the same code overwrites the earlier word.
  OperationNames = QStringList(55, QString());
  for (const OperationRow& row : Operations.rows())
    if (row.code.value > 0 && row.code.value < OperationNames.size()) OperationNames[row.code.value] = row.result;
}

void frmAnalysis::Form_Load() {
  move(platform::formPoint(39, 325));
  // Every load step has its own guard, so a failure in one still lets the others run.
  ignoringFailure([&] { BuildOperationNames(); });
  ignoringFailure([&] {
    for (QComboBox* list : {Imlist1, ImList2, ImList3, ImList4, ImList5}) fillImagePicker(list, {});
  });
  ignoringFailure([&] {
    if (mainWindow().GetCurrentImage() != 0)
      common::setText(Feature_Org_File, mainWindow().GetCurrentImageString());
  });
  ignoringFailure([&] {
    placeFrame(Geometry, 210, 360);
    for (QWidget* f : {EdgeDete, Segmentation, Transform, Features}) placeFrame(f, -20000, 0);
  });
  // Notify::Always makes each list run its change handler even when the index is already the one
  // set.
  const auto position = [](QComboBox* list, int index) {
    ignoringFailure([&] { common::setListIndex(list, index, common::Notify::Always); });
  };
  position(ComboIntermediate, 4);
  position(PreFilterED, 0);
  position(PostThresHoldED, 0);
  position(KernelSizeED, 0);
  position(TypeED, 0);
  position(MaskED, 0);
  position(ProjectionED, 1);
  position(ValueRED, 0);
  position(LinePixelsED, 1);
  position(ConnectDistanceED, 1);
  position(ConnectdistancdELED, 1);
  position(ListMultiRes, 1);
  position(KernalType, 2);
  position(BooleanMor, 5);
  position(filtertype_low_high_pass, 0);
  ignoringFailure([&] { ThresholdAngleED->setEnabled(true); });
  position(Zoom_Method, 0);
  position(Graylevel_method, 0);
  ignoringFailure([&] {
    ZoomTag = "6";
    common::selectOption(AreaBegin, common::Notify::Always);
  });
  ignoringFailure([&] { hide_all_seg(); });
  // An operation already chosen survives a reload; only an empty choice falls back to Crop.
  if (Operations.chosen().value == 0) Operations.choose(AnalysisOp::Crop);
  ignoringFailure([&] { loadTransformFilters(*this); });
  ignoringFailure([&] { loadFeaturesTab(*this); });
}

// ------------------------------------------------------------ activation

void frmAnalysis::Form_Activate() {
  AnalysisLoaded = true;
  // Unlike Form_Load, one try covers every step here, so the first failure skips the rest.
  try {
    auto& main = mainWindow();
    FollowCurrentBlockSize();
    const QString current = main.GetCurrentImageString();
    fillImagePicker(ImList2, ImList2->currentText());
    // ImList3 is set to the current image; the other pickers keep what they showed.
    fillImagePicker(ImList3, current);
    fillImagePicker(ImList4, ImList4->currentText());
    fillImagePicker(ImList5, ImList5->currentText());
    fillImagePicker(Imlist1, Imlist1->currentText());
    transferRegion(*this);
    common::setText(Feature_Org_File, main.GetCurrentImage() != 0 ? main.GetCurrentImageString()
                                                                   : QString("< no image selected >"));
  } catch (...) {
  }
}

void frmAnalysis::Form_Unload() {
  if (FormBase* result = loadedFormNamed("frmFeatureResult")) result->Unload();
  AnalysisLoaded = false;
}

// ------------------------------------------------------------------ tabs

void frmAnalysis::AnalysisTabStrip_Click(int tab) {
  // Tab 6 passes this test but matches none of the five frames, so all five are parked before the
  // hand-over.
  if (tab < 1 || tab > 6) return;
  QWidget* frames[] = {Geometry, EdgeDete, Segmentation, Transform, Features};
  for (int k = 1; k <= 5; ++k) {
    QWidget* f = frames[k - 1];
    if (k != tab) {
      // A parked frame keeps its vertical place; only its horizontal place changes.
      placeFrame(f, -20000, platform::formTwipsY(f->y()));
      continue;
    }
    placeFrame(f, 0, 0);
    Operations.openPanel(k);
  }
  if (tab == 6) handOverTab(*this, ::frmAnalysisPatternClassification(), 5, common::Notify::IfChanged);
}

// -------------------------------------------------------------- buttons

void frmAnalysis::Apply_Click() {
  ForwardSelected = Forward->isChecked();
  OK_Click();
}

void frmAnalysis::OK_Click() { Operations.apply(this, analysisTexts()); }

void frmAnalysis::Cancel_Click() { hide(); }

// The current index becomes the same 1-based tab number the click handler uses.
void frmAnalysis::cmdReset_Click() { Operations.resetPanel(AnalysisTabStrip->currentIndex() + 1); }

void frmAnalysis::cmdAnalysisHelp_Click() {
  common::ShowHelp(this, QString::fromLatin1(common::kDialogHelpFile));
}

// ----------------------------------------------------------- image lists

int32_t frmAnalysis::blockSizeFor(int32_t rows, int32_t cols) {
  // Halving once after overshooting gives the largest power of two not above the smaller side. For
  // 300 × 500, m is 300, b climbs to 512 and halves to 256; a side of 256 stays 256. A side of 0
  // or less leaves b at 1, which halves to 0.
  const int32_t m = std::min(rows, cols);
  // int64_t keeps the doubling from overflowing when m is near the int32 limit.
  int64_t b = 1;
  while (b < m) b *= 2;
  if (b > m) b /= 2;
  return static_cast<int32_t>(b);
}

void frmAnalysis::ImageList_Click(QComboBox* list) {
  const int at = common::listIndex(list);
  // With no selection nothing happens, not even the tooltip.
  if (at < 0) return;
  const QString chosen = list->itemText(at);
  list->setToolTip(chosen);
  // Every list shows its choice as a tooltip; only ImList3 also makes the image current and
  // focuses its viewer.
  if (list != ImList3) return;
  mainWindow().selectImageNodes(chosen);
  if (ViewerLink* v = mainWindow().currentViewer()) v->Form_GotFocus();
  // The block size follows the image made current, as it does for a click
  // in the file list.
  FollowCurrentBlockSize();
}

void frmAnalysis::FollowCurrentBlockSize() {
  const int32_t image = mainWindow().GetCurrentImage();
  if (image == 0) return;  // an empty queue leaves the block size as it is
  MaxBlockSize = blockSizeFor(ImagingOp().GetNoOfRows_Image(image), ImagingOp().GetNoOfCols_Image(image));
  common::setListText(BlackSizeTF, QString::number(MaxBlockSize));
}

void frmAnalysis::UpdateImageList() {
  auto& main = mainWindow();
  fillImagePicker(ImList3, main.GetCurrentImageString());
  FollowCurrentBlockSize();
}

// ---------------------------------------------------------------- paint

void frmAnalysis::Form_Paint() {
  ViewerLink* v = nullptr;
  // If finding the viewer fails, or there is no viewer, the boxes stay as they are.
  try {
    v = mainWindow().currentViewer();
  } catch (...) {
    return;
  }
  if (!v) return;
  const QString r = QString::number(v->pointerRow()), c = QString::number(v->pointerColumn());
  // The feature and notch boxes get the same row and column, each set under its own guard.
  for (auto [box, t] : {std::pair{FeatureRow, r}, {FeatureCol, c}, {Notch_row, r}, {Notch_Col, c}})
    ignoringFailure([&] { common::setText(box, t); });
}

void frmAnalysis::Refresh() {
  Form_Paint();
  repaint();
}

void frmAnalysis::showEvent(QShowEvent* event) {
  // The base class shows the dialog first, then the boxes take the pointer position.
  TabbedDialog::showEvent(event);
  Form_Paint();
}

void frmAnalysis::connectImageList(QComboBox* list) {
  common::onListClick(list, [this, list] { ImageList_Click(list); });
}

}  // namespace forms

// The global accessor returns the dialog from loadForm.
forms::frmAnalysis& frmAnalysis() { return forms::loadForm<forms::frmAnalysis>(); }
