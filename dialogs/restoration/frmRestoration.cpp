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
#include "viewer/frmViewer.h"

namespace forms {

namespace {

const FailureTexts kTexts{QString(), QStringLiteral("Please check your input parameter(s)."),
                          QString(), QString()};

}  // namespace

frmRestoration::frmRestoration(LoadKey)
    : TabbedDialog("frmRestoration", "Restoration",
                   {"Noise", "Spatial Filter", "Frequency Filters", "Geometric Transforms"}),
      ResotortationTabStrip(tabStrip()) {
  buildFrame();
  buildNoisePanel();
  buildSpatialPanel();
  buildFrequencyPanel();
  buildDegradationFrame();
  buildNotchFrame();
  buildMeshPanel();
}

void frmRestoration::buildFrame() {
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  Picture1 = page();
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

QFrame* frmRestoration::panel(int tab) const {
  switch (tab) {
    case 1: return Noise;
    case 2: return SpatialFilter;
    case 3: return FreqFilter;
    case 4: return fraGeometricTransforms;
    default: return nullptr;
  }
}

void frmRestoration::showPanel(QFrame* p, bool show) {
  if (p == fraGeometricTransforms) {
    p->move(0, 0);
    p->setVisible(show);
    return;
  }
  if (show) {
    placeFrame(p, 0, 0);
    p->setEnabled(true);
  } else {
    placeFrame(p, -20000, 0);
    p->setEnabled(false);
  }
}

void frmRestoration::Form_Load() {
  resize(platform::formSize(9350, 8340));
  OperationNames = {"",           "NegExpNoise",  "RayNoise",     "GaussNoise",   "UniNoise",
                    "GammaNoise", "SaltPepNoise", "MeanFltr",     "GeoFltr",      "HarmonFltr",
                    "ContraFltr", "YpmeanFltr",   "MedFltr",      "AdapMedFltr",  "MinFltr",
                    "MidpointFltr", "MaxFltr",    "AlphaFltr",    "MmseFltr",     "AdapContFltr",
                    "mesh",       "InvFltr",      "GeoMeanFltr",  "PSpecEqFltr",  "ConsLSqFltr",
                    "WienFltr",   "PracWienFltr", "ParaWienFltr", "notch",        "notch_tmp_file"};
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
  Tag = "1";
  ShowFunctionControls(false);
  Label44->setText("Alpha = 0, Gamma = 0");
  common::selectOption(use_Image);
  // The size links and the edit mark start clean whatever the defaults did.
  MaskEdited = false;

  common::onTabClick(ResotortationTabStrip, [this](int index) { ResotortationTabStrip_Click(index + 1); });
  auto& events = ViewerEvents::instance();
  connect(&events, &ViewerEvents::imageListsChanged, this, [this] {
    if (RestorationPanel == QLatin1String("Frequency Filters")) UpdateImageList();
  });
  connect(&events, &ViewerEvents::mouseReleased, this, [this](frmViewer*) {
    if (RestorationPanel == QLatin1String("Notch")) Refresh();
  });
}

void frmRestoration::Form_Unload() {
  RestorationPanel.clear();
  RestorationLoaded = false;
}

void frmRestoration::ResotortationTabStrip_Click(int tab) {
  if (tab < 1 || tab > 4) return;
  for (int t = 1; t <= 4; ++t) showPanel(panel(t), false);
  switch (tab) {
    case 1:
      showPanel(Noise, true);
      Tag = "1";
      common::selectOption(NegativeExponential);
      break;
    case 2:
      showPanel(SpatialFilter, true);
      common::selectOption(MedianSF);
      Tag = "12";
      break;
    case 3:
      showPanel(FreqFilter, true);
      common::selectOption(FInverse);
      common::selectOption(use_Image);
      Tag = "21";
      RestorationPanel = "Frequency Filters";
      break;
    case 4:
      showPanel(fraGeometricTransforms, true);
      InitMeshPanel();
      Tag = "20";
      RestorationPanel = "Geometric Transforms";
      break;
  }
}

// ---------------------------------------------------------------- pickers

void frmRestoration::fillImagePickers(bool restore) {
  for (QComboBox* picker : {cmbUseImage, cmbNoiseImage, cmbOriginalImage}) {
    const QString remembered = restore ? picker->currentText() : QString();
    picker->setToolTip(QString());
    fillImagePicker(picker, remembered);
  }
  MainWindowLink* main = mainWindowIfAny();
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
  if (!main) return;
  const int32_t index = main->GetCurrentViewerIndex();
  if (index == -1) return;
  frmViewer* v = main->viewerAt(index);
  if (!v) return;
  const QString r = QString::number(v->row), c = QString::number(v->Column);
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
  common::setListIndex(cmbMeshIndex, number - 1, common::Notify::Always);
}

void frmRestoration::Refresh() {
  copyViewerPosition();
  update();
}

void frmRestoration::showEvent(QShowEvent* event) {
  TabbedDialog::showEvent(event);
  if (!event->spontaneous()) copyViewerPosition();
}

bool frmRestoration::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Freq_Filter_Notch && event->type() == QEvent::MouseButtonRelease) {
    Freq_Filter_Notch_MouseUp();
  } else if (watched == Option6 && event->type() == QEvent::FocusOut) {
    Picture2->hide();
    Label45->hide();
  }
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
      takeMeshPoints();
    } catch (...) {
    }
  }
}

void frmRestoration::cmdReset_Click() {
  switch (ResotortationTabStrip->currentIndex() + 1) {
    case 1: resetNoise(); break;
    case 2: resetSpatial(); break;
    case 3: resetFrequency(); break;
    case 4:
      InitMeshPanel();
      cmdRedoMesh_Click();
      break;
  }
}

// ---------------------------------------------------------------- the one Apply

void frmRestoration::PerformRestoration() {
  const int code = operationCode();
  const int tab = ResotortationTabStrip->currentIndex() + 1;
  const bool onBlack = tab == 1 && UseBlack->isChecked();
  MainWindowLink& main = mainWindow();
  if (!onBlack && main.GetCurrentImage() == 0) {
    platform::msgBox("this operation must have a input image", platform::MsgButtons::OK,
                     platform::MsgIcon::None, QString(), this);
    return;
  }
  runOperation(this, kTexts, [&](OperationRun& run) {
    auto& op = ImagingOp();
    int32_t input = 0;
    if (onBlack) {
      const int32_t width = common::toInt32(Width_Noise->currentText());
      const int32_t height = common::toInt32(Height_Noise->currentText());
      input = run.made(op.Create_Black(width, height));
    } else {
      input = run.copy(main.GetCurrentImage());
    }
    const QString name = main.GetCurrentImageString();
    const QString word = code >= 0 && code < OperationNames.size() ? OperationNames[code] : QString();

    if (code == 28) {
      const NotchResult r = notchFilter(run, input);
      run.checkLastError();
      run.made(r.spectrum);
      run.made(r.result);
      run.queue(r.spectrum, name + "_" + word, -2);
      run.queue(r.result, name + "_" + word, 0);
      return;
    }
    int32_t result = 0;
    if (code >= 1 && code <= 6) result = noiseBranch(run, code, input);
    else if (code >= 7 && code <= 19) result = spatialBranch(run, code, input);
    else if (code == 20) result = meshBranch(run, input);
    else if (code >= 21 && code <= 27) result = frequencyBranch(run, code, input);
    else if (code == 29) result = notchTransform(run, input);
    else run.stop();
    run.keep(result);
    run.checkLastError();
    run.made(result);
    if (onBlack && code >= 1 && code <= 6) {
      run.queue(result, word, 0);
    } else if (code == 29) {
      run.queue(result, name + "_" + word, -2);
      Tag = "28";
    } else {
      run.queue(result, name + "_" + word, 0);
    }
  });
}

}  // namespace forms

forms::frmRestoration& frmRestoration() { return forms::loadForm<forms::frmRestoration>(); }
