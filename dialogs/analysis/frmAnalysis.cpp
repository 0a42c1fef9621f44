#include "dialogs/analysis/frmAnalysis.h"

#include <QLabel>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "common/SetAndNotify.h"
#include "dialogs/analysis/frmAnalysisPatternClassification.h"
#include "forms/MainWindowLink.h"
#include "viewer/ImageQueue.h"
#include "viewer/frmViewer.h"

namespace forms {

namespace {
const QStringList kTabs = {"Geometry",   "Edge/Line Detection", "Segmentation",
                           "Transforms", "Features",            "Pattern Classification"};
const char* const kFirstOperation[] = {"Crop a subimage from the upper left corner at column",
                                       "Kirsch", "Fuzzy C Mean", "FFT", "Features"};

QLineEdit* labelledBox(QWidget* parent, const QString& label, int x, int y) {
  auto* l = new QLabel(label, parent);
  l->setGeometry(x, y, 80, 22);
  auto* box = new QLineEdit(parent);
  box->setGeometry(x + 82, y, 60, 22);
  return box;
}
}  // namespace

frmAnalysis::frmAnalysis(LoadKey)
    : TabbedDialog("frmAnalysis", "Analysis", kTabs), AnalysisTabStrip(tabStrip()) {
  for (int i = 0; i < 5; ++i) addFrame(kTabs[i], kFirstOperation[i]);
  QGroupBox* features = frame(4);
  auto* listLabel = new QLabel("Image:", features);
  listLabel->setGeometry(12, 58, 60, 22);
  ImList3 = new QComboBox(features);
  ImList3->setGeometry(75, 58, 250, 22);
  BlackSizeTF = labelledBox(features, "Block size:", 12, 90);
  FeatureRow = labelledBox(features, "Row:", 12, 122);
  FeatureCol = labelledBox(features, "Column:", 170, 122);
  QGroupBox* transforms = frame(3);
  Notch_row = labelledBox(transforms, "Notch row:", 12, 58);
  Notch_Col = labelledBox(transforms, "Notch col:", 170, 58);
  common::prepareList(ImList3);
  common::onListClick(ImList3, [this] { ImList3_Click(); });
  for (int i = 0; i < 5; ++i) {
    common::onOptionClick(firstOption(i), [this, i] { CurrentOperation = kFirstOperation[i]; });
  }
}

void frmAnalysis::Form_Load() {
  common::onTabClick(AnalysisTabStrip, [this](int index) { AnalysisTabStrip_Click(index + 1); });
  AnalysisTabStrip_Click(AnalysisTabStrip->currentIndex() + 1);
}

void frmAnalysis::Form_Activate() { AnalysisLoaded = true; }

void frmAnalysis::Form_Unload() {
  if (FormBase* result = loadedFormNamed("frmFeatureResult")) result->Unload();
  AnalysisLoaded = false;
}

void frmAnalysis::AnalysisTabStrip_Click(int tab) {
  if (tab == 6) {
    const QPoint at = pos();
    hide();
    auto& pattern = ::frmAnalysisPatternClassification();
    pattern.move(at);
    pattern.BringToTop();
    common::setCurrentTab(pattern.AnalysisTabStrip, 5);
    return;
  }
  if (tab < 1 || tab > 5) return;
  for (int i = 0; i < 5; ++i) {
    const bool chosen = i == tab - 1;
    placeFrame(frame(i), chosen ? 0 : -20000, 0);
    frame(i)->setEnabled(chosen);
  }
  common::selectOption(firstOption(tab - 1), common::Notify::Always);
}

void frmAnalysis::UpdateImageList() {
  {
    const QSignalBlocker quiet(ImList3);
    ImList3->clear();
  }
  for (size_t i = 0; i < ImageQueue.size(); ++i) {
    const ImageQueueEntry& e = ImageQueue[i];
    frmViewer* v = viewerAt(static_cast<int>(i));
    if (e.Free || e.Image == 0 || !v) continue;
    const QSignalBlocker quiet(ImList3);
    ImList3->addItem(v->windowTitle(), e.Image);
  }
  auto& main = mainWindow();
  const int at = ImList3->findText(main.GetCurrentImageString(), Qt::MatchExactly);
  if (at >= 0) common::setListIndex(ImList3, at, common::Notify::Always);
  else common::setListIndex(ImList3, -1);
  const int32_t image = main.GetCurrentImage();
  if (image == 0) return;  // an empty queue leaves the block size as it is
  const int32_t rows = ImagingOp().GetNoOfRows_Image(image);
  const int32_t cols = ImagingOp().GetNoOfCols_Image(image);
  const int32_t smaller = std::min(rows, cols);
  if (smaller < 1) return;
  int32_t size = 1;
  while (size <= smaller / 2) size *= 2;
  BlackSizeTF->setText(QString::number(size));
}

void frmAnalysis::ImList3_Click() {
  const int pos = common::listIndex(ImList3);
  if (pos < 0) return;
  const QString chosen = ImList3->itemText(pos);
  auto& main = mainWindow();
  main.SelectImageNode(chosen);
  if (frmViewer* v = viewerAt(main.GetCurrentViewerIndex())) v->Form_GotFocus();
}

void frmAnalysis::Form_Paint() {
  const int32_t index = mainWindow().GetCurrentViewerIndex();
  if (index == -1) return;
  frmViewer* v = viewerAt(index);
  if (!v) return;
  const QString r = QString::number(v->row), c = QString::number(v->Column);
  FeatureRow->setText(r);
  FeatureCol->setText(c);
  Notch_row->setText(r);
  Notch_Col->setText(c);
}

void frmAnalysis::Refresh() {
  Form_Paint();
  repaint();
}

}  // namespace forms

forms::frmAnalysis& frmAnalysis() { return forms::loadForm<forms::frmAnalysis>(); }
