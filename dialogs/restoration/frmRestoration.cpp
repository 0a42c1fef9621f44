#include "dialogs/restoration/frmRestoration.h"

#include <algorithm>

#include "common/Globals.h"
#include "common/SetAndNotify.h"
#include "forms/MainWindowLink.h"
#include "viewer/ImageQueue.h"
#include "viewer/frmViewer.h"

namespace forms {

frmRestoration::frmRestoration(LoadKey)
    : TabbedDialog("frmRestoration", "Restoration",
                   {"Noise", "Spatial Filter", "Frequency Filters", "Geometric Transforms"}),
      ResotortationTabStrip(tabStrip()) {
  addFrame("Noise", "Negative Exponential");
  addFrame("Spatial Filter", "Median");
  QGroupBox* freq = addFrame("Frequency Filters", "Inverse");
  QGroupBox* geo = addFrame("Geometric Transforms", "Mesh");
  geometricFrame_ = geo;

  auto* curLabel = new QLabel("Current image:", freq);
  curLabel->setGeometry(12, 58, 100, 22);
  txtFreqCurImageName = new QLineEdit(freq);
  txtFreqCurImageName->setGeometry(115, 58, 290, 22);
  txtFreqCurImageName->setReadOnly(true);
  auto* notch = new QLabel("Notch row / column:", freq);
  notch->setGeometry(12, 90, 130, 22);
  cmbRow = new QComboBox(freq);
  cmbRow->setEditable(true);
  cmbRow->setGeometry(150, 90, 80, 22);
  cmbCol = new QComboBox(freq);
  cmbCol->setEditable(true);
  cmbCol->setGeometry(240, 90, 80, 22);

  auto* meshSize = new QLabel("Mesh columns / rows:", geo);
  meshSize->setGeometry(12, 58, 130, 22);
  cmbMeshCol = new QComboBox(geo);
  cmbMeshCol->setEditable(true);
  cmbMeshCol->setGeometry(150, 58, 60, 22);
  cmbMeshRow = new QComboBox(geo);
  cmbMeshRow->setEditable(true);
  cmbMeshRow->setGeometry(220, 58, 60, 22);
  auto* pointLabel = new QLabel("Point:", geo);
  pointLabel->setGeometry(12, 90, 60, 22);
  cmbMeshIndex = new QComboBox(geo);
  cmbMeshIndex->setGeometry(75, 90, 70, 22);
  lblMeshCol = new QLabel(geo);
  lblMeshCol->setGeometry(160, 90, 60, 22);
  lblMeshRow = new QLabel(geo);
  lblMeshRow->setGeometry(230, 90, 60, 22);
  lblFinishMesh = new QLabel("New mesh has been created. Please Apply it to the image.", geo);
  lblFinishMesh->setGeometry(12, 122, 410, 22);
  lblFinishMesh->setStyleSheet("color: red;");
  lblFinishMesh->setVisible(false);
  common::prepareList(cmbMeshIndex);
  common::onListClick(cmbMeshIndex, [this] { cmbMeshIndex_Click(); });

  common::onOptionClick(firstOption(0), [this] { Tag = "1", CurrentMethod = "Negative Exponential"; });
  common::onOptionClick(firstOption(1), [this] { Tag = "12", CurrentMethod = "Median"; });
  common::onOptionClick(firstOption(2), [this] {
    Tag = "21", CurrentMethod = "Inverse";
    UseImage = true;
  });
  common::onOptionClick(firstOption(3), [this] { Tag = "20", CurrentMethod = "Mesh"; });
}

void frmRestoration::Form_Load() {
  RestorationLoaded = true;
  common::onTabClick(ResotortationTabStrip,
                     [this](int index) { ResotortationTabStrip_Click(index + 1); });
  ResotortationTabStrip_Click(ResotortationTabStrip->currentIndex() + 1);
}

void frmRestoration::Form_Unload() {
  RestorationPanel.clear();
  RestorationLoaded = false;
}

void frmRestoration::ResotortationTabStrip_Click(int tab) {
  if (tab < 1 || tab > 4) return;
  for (int i = 0; i < 3; ++i) {
    placeFrame(frame(i), -20000, 0);
    frame(i)->setEnabled(false);
  }
  geometricFrame_->hide();
  QWidget* f = frame(tab - 1);
  placeFrame(f, 0, 0);
  f->setEnabled(true);
  f->show();
  common::selectOption(firstOption(tab - 1), common::Notify::Always);
  if (tab == 3) RestorationPanel = "Frequency Filters";
  if (tab == 4) RestorationPanel = "Geometric Transforms";
}

void frmRestoration::UpdateImageList() {
  txtFreqCurImageName->setText(mainWindow().GetCurrentImageString());
}

void frmRestoration::Form_Paint() {
  const int32_t index = mainWindow().GetCurrentViewerIndex();
  if (index == -1) return;
  frmViewer* v = viewerAt(index);
  if (!v) return;
  const QString r = QString::number(v->row), c = QString::number(v->Column);
  lblMeshRow->setText(r);
  lblMeshCol->setText(c);
  common::setListText(cmbRow, r);
  common::setListText(cmbCol, c);
}

void frmRestoration::Refresh() {
  Form_Paint();
  repaint();
}

void frmRestoration::SpecifyFilter(int32_t mask_height, int32_t mask_width,
                                   std::span<const double> ref) {
  const int64_t n = static_cast<int64_t>(mask_height) * mask_width;
  if (mask_height <= 0 || mask_width <= 0) return;
  const size_t count = std::min({static_cast<size_t>(n), ref.size(), DegradationMask.size()});
  std::copy_n(ref.begin(), count, DegradationMask.begin());
  MaskEditedByUser = true;
}

void frmRestoration::ShowMeshMessage(const QString& text) {
  lblFinishMesh->setText(text);
  lblFinishMesh->setVisible(true);
}

void frmRestoration::ListMeshPoint(int number) {
  cmbMeshIndex->addItem(QString::number(number));
  common::setListIndex(cmbMeshIndex, number - 1, common::Notify::Always);
}

void frmRestoration::cmbMeshIndex_Click() {
  const int pos = common::listIndex(cmbMeshIndex);
  if (pos < 0) return;
  const size_t k = static_cast<size_t>(cmbMeshIndex->itemText(pos).toInt());
  // Point k is shown once it is stored.
  if (k == 0 || 2 * k + 1 >= MeshPoints.size()) return;
  lblMeshCol->setText(QString::number(MeshPoints[2 * k]));
  lblMeshRow->setText(QString::number(MeshPoints[2 * k + 1]));
}

}  // namespace forms

forms::frmRestoration& frmRestoration() { return forms::loadForm<forms::frmRestoration>(); }
