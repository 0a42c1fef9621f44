/*
 * Builds the restoration dialog's frame: four tab panels stacked at one origin over a row of Help,
 * Cancel, Reset and Apply buttons. Switching tabs hides every panel and then shows the chosen one.
 * The dialog also fills the image pickers and copies the current viewer's pointer position into
 * the mesh and notch controls. Every Apply goes through the operation table, and restorationCall
 * wraps each row's operation into a step that takes the table's input image and hands back the
 * result and any notch spectrum.
 */
#include "dialogs/restoration/frmRestoration.h"

#include <QEvent>
#include <QMouseEvent>
#include <QShowEvent>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "common/HelpFile.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "forms/DialogControls.h"
#include "forms/MainWindowLink.h"
#include "forms/OperationRunner.h"
#include "forms/ViewerEvents.h"
#include "platform/Twips.h"
#include "forms/ViewerLink.h"

namespace forms {

namespace {

// Failure texts handed to every Apply; only the second slot carries a message.
const FailureTexts kTexts{QString(), QStringLiteral("Please check your input parameter(s)."),
                          QString(), QString()};

}  // namespace

frmRestoration::frmRestoration(LoadKey)
    : TabbedDialog("frmRestoration", "Restoration",
                   {"Noise", "Spatial Filter", "Frequency Filters", "Geometric Transforms"}),
      ResotortationTabStrip(tabStrip()) {
  // buildFrame runs first because it makes Picture1 and the four panel frames.
  buildFrame();
  buildNoisePanel();
  buildSpatialPanel();
  buildFrequencyPanel();
  buildDegradationFrame();
  buildNotchFrame();
  addFilterRows();
  buildMeshPanel();
  Operations.onChosen();
  // The Noise tab's rows run on a black image of the panel's size when the
  // user asks for one.
  Operations.setBlackInput([this] { return onBlackImage(); }, [this] {
    // Read at Apply time, so the black image takes whatever the size lists hold then.
    const int32_t width = wholeOf(Width_Noise);
    const int32_t height = wholeOf(Height_Noise);
    return ImagingOp().Create_Black(width, height);
  });
  Operations.setNoInputText("this operation must have a input image");
}

void frmRestoration::buildFrame() {
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  Picture1 = page();
  // The extra 600 twips below the panels' 7095 leave room for the button row at top 7120, whose
  // buttons are 375 high.
  Picture1->setMinimumSize(platform::formSize(9015, 7095 + 600));
  auto panelAt = [this](const QString& name) {
    auto* f = new QFrame(Picture1);
    f->setObjectName(name);
    f->setFrameShape(QFrame::NoFrame);
    f->setGeometry(platform::formRect(0, 0, 9015, 7095));
    return f;
  };
  Noise = panelAt("Noise");
  SpatialFilter = panelAt("SpatialFilter");
  FreqFilter = panelAt("FreqFilter");
  fraGeometricTransforms = panelAt("fraGeometricTransforms");
  cmdRestorationHelp = named(buttonAt(Picture1, "Help", 120, 7120), "cmdRestorationHelp");
  Cancel = named(buttonAt(Picture1, "Cancel", 4800, 7120), "Cancel");
  cmdReset = named(buttonAt(Picture1, "Reset", 6240, 7120), "cmdReset");
  Apply = named(buttonAt(Picture1, "Apply", 7680, 7120), "Apply");
  connect(cmdRestorationHelp, &QPushButton::clicked, this, [this] { cmdRestorationHelp_Click(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { Cancel_Click(); });
  connect(cmdReset, &QPushButton::clicked, this, [this] { cmdReset_Click(); });
  connect(Apply, &QPushButton::clicked, this, [this] { Apply_Click(); });
}

// Tabs are numbered from 1, so tab 3 gives panels[2], FreqFilter; any number outside 1..4 gives
// nullptr.
QFrame* frmRestoration::panel(int tab) const {
  const std::array<QFrame*, 4> panels{Noise, SpatialFilter, FreqFilter, fraGeometricTransforms};
  return tab >= 1 && tab <= 4 ? panels[static_cast<size_t>(tab - 1)] : nullptr;
}

void frmRestoration::showPanel(QFrame* p, bool show) {
  // This panel stays at the origin and is only hidden or shown, unlike the others, which are moved
  // out of view.
  if (p == fraGeometricTransforms) {
    p->move(0, 0);
    p->setVisible(show);
    return;
  }
  // Parked out of view, disabled; or back at the origin, enabled.
  placeFrame(p, show ? 0 : -20000, 0);
}

void frmRestoration::Form_Load() {
  resize(platform::formSize(9350, 8340));
  showPanel(Noise, true);
  showPanel(SpatialFilter, false);
  showPanel(FreqFilter, false);
  showPanel(fraGeometricTransforms, false);
  common::setListIndex(FiterOrderMF, 0);
  common::setListIndex(cmbYpFilterOrder, 0);
  common::setListIndex(FreqBlurShap, 1);
  common::setListIndex(Freq_buur_method, 1);
  RestorationLoaded = true;
  fillImagePickers(false);
  // The dialog opens with the negative exponential noise row chosen, matching the Noise panel
  // shown above.
  Operations.choose(RestorationOp::NegativeExponentialNoise);
  ShowFunctionControls(false);
  Label44->setText("Alpha = 0, Gamma = 0");
  common::selectOption(use_Image);
  // The size links and the edit mark start clean whatever the defaults did.
  MaskEdited = false;

  // The tab bar counts from 0, and the handler counts tabs from 1.
  common::onTabClick(ResotortationTabStrip, [this](int index) { ResotortationTabStrip_Click(index + 1); });
  auto& events = ViewerEvents::instance();
  connect(&events, &ViewerEvents::imageListsChanged, this, [this] {
    // The name box follows image list changes only while RestorationPanel names this panel.
    if (RestorationPanel == QLatin1String("Frequency Filters")) UpdateImageList();
  });
  connect(&events, &ViewerEvents::mouseReleased, this, [this] {
    if (RestorationPanel == QLatin1String("Notch")) Refresh();
  });
}

void frmRestoration::Form_Unload() {
  RestorationPanel.clear();
  RestorationLoaded = false;
}

void frmRestoration::ResotortationTabStrip_Click(int tab) {
  // Out-of-range tabs change nothing, not even the shown panel.
  if (tab < 1 || tab > 4) return;
  for (int t = 1; t <= 4; ++t) showPanel(panel(t), false);
  showPanel(panel(tab), true);
  // The mesh panel is set up before the table opens its rows.
  if (tab == 4) InitMeshPanel();
  Operations.openPanel(tab);
  // Only tabs 3 and 4 set RestorationPanel; tabs 1 and 2 leave it as it was.
  if (tab == 3) {
    common::selectOption(use_Image);
    RestorationPanel = "Frequency Filters";
  } else if (tab == 4) {
    RestorationPanel = "Geometric Transforms";
  }
}

// ---------------------------------------------------------------- pickers

void frmRestoration::fillImagePickers(bool restore) {
  for (QComboBox* picker : {cmbUseImage, cmbNoiseImage, cmbOriginalImage}) {
    // When restore is true, each picker's current text is handed to fillImagePicker so it can be
    // chosen again. When false, the picker starts with nothing chosen.
    const QString remembered = restore ? picker->currentText() : QString();
    picker->setToolTip(QString());
    fillImagePicker(picker, remembered);
  }
  MainWindowLink* main = mainWindowIfAny();
  // With no main window, the name box is emptied.
  const QString current = main ? main->GetCurrentImageString() : QString();
  txtFreqCurImageName->setText(current);
  txtFreqCurImageName->setToolTip(current);
}

void frmRestoration::Form_Activate() { fillImagePickers(true); }

void frmRestoration::UpdateImageList() {
  MainWindowLink* main = mainWindowIfAny();
  txtFreqCurImageName->setText(main ? main->GetCurrentImageString() : QString());
}

// ---------------------------------------------------------------- viewer position

void frmRestoration::copyViewerPosition() {
  MainWindowLink* main = mainWindowIfAny();
  ViewerLink* v = main ? main->currentViewer() : nullptr;
  // With no current viewer, the labels and lists keep their old values.
  if (!v) return;
  const QString r = QString::number(v->pointerRow()), c = QString::number(v->pointerColumn());
  lblMeshRow->setText(r);
  lblMeshCol->setText(c);
  common::setListText(cmbCol, c);
  common::setListText(cmbRow, r);
}

void frmRestoration::ShowMeshMessage(const QString& text) {
  lblFinishMesh->setText(text);
  lblFinishMesh->setVisible(true);
}

void frmRestoration::ListMeshPoint(int number) {
  cmbMeshIndex->addItem(QString::number(number));
  // Point numbers start at 1 and are added in order, so point N sits at index N-1.
  common::setListIndex(cmbMeshIndex, number - 1, common::Notify::Always);
}

void frmRestoration::Refresh() {
  copyViewerPosition();
  update();
}

void frmRestoration::showEvent(QShowEvent* event) {
  TabbedDialog::showEvent(event);
  // Spontaneous shows, such as a restore by the window system, leave the copied position as it
  // was.
  if (!event->spontaneous()) copyViewerPosition();
}

bool frmRestoration::eventFilter(QObject* watched, QEvent* event) {
  // A release that leaves another option chosen (another button, or the
  // pointer slid off the option) chooses nothing: Apply runs the option the
  // dialog shows. One that chooses the option runs the option's handling.
  if (watched == Freq_Filter_Notch && event->type() == QEvent::MouseButtonRelease &&
      Freq_Filter_Notch->isChecked()) {
    Freq_Filter_Notch_MouseUp();
  } else if (watched == Option6 && event->type() == QEvent::FocusOut) {
    Picture2->hide();
    Label45->hide();
  }
  // The base filter always sees the event, so nothing here consumes it.
  return TabbedDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- buttons

void frmRestoration::cmdRestorationHelp_Click() { common::ShowHelp(this, common::kDialogHelpFile); }

void frmRestoration::Cancel_Click() { Unload(); }

void frmRestoration::Apply_Click() {
  PerformRestoration();
  // The sine mesh is taken again after every Apply, so that the viewers draw it.
  if (optSineMesh->isChecked() && CurrentMesh != 0) {
    try {
      // Any exception is swallowed, so a failure to take the points never undoes or interrupts the
      // Apply that already ran.
      takeMeshPoints();
    } catch (...) {
    }
  }
}

void frmRestoration::cmdReset_Click() { Operations.resetPanel(ResotortationTabStrip->currentIndex() + 1); }

// ---------------------------------------------------------------- the one Apply

bool frmRestoration::onBlackImage() const {
  // Index 0 is the Noise tab.
  return ResotortationTabStrip->currentIndex() == 0 && UseBlack->isChecked();
}

void frmRestoration::PerformRestoration() { Operations.apply(this, kTexts); }

OperationStep frmRestoration::restorationCall(RestorationOperation operation) {
  // The operation is moved into the step and runs once for each Apply of its row.
  return [operation = std::move(operation)](OperationRun& run, const OperationRow&) {
    RestorationRun r{run};
    r.input = run.input;
    run.result = run.keep(operation(r));
    // The spectrum is copied back after the call, so a notch filter's transform reaches the table
    // alongside the kept result.
    run.spectrum = r.spectrum;
  };
}

}  // namespace forms

// Returns the dialog instance that forms::loadForm supplies.
forms::frmRestoration& frmRestoration() { return forms::loadForm<forms::frmRestoration>(); }
