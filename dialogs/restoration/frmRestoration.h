// frmRestoration: the restoration dialog (noise, spatial filters, frequency
// filters, geometric transforms with meshes).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "forms/MeshPointInput.h"
#include "forms/TabbedDialog.h"

namespace forms {

class frmRestoration : public TabbedDialog, public MeshPointInput {
  Q_OBJECT
 public:
  explicit frmRestoration(LoadKey);

  // "Noise" (1), "Spatial Filter" (2), "Frequency Filters" (3),
  // "Geometric Transforms" (4).
  QTabBar* ResotortationTabStrip;
  // The dialog's tag: the chosen method's number as text.
  QString Tag;
  // The chosen method's caption.
  QString CurrentMethod;
  bool UseImage = false;

  // Frequency-filter panel.
  QLineEdit* txtFreqCurImageName;
  QComboBox* cmbRow;  // notch centre
  QComboBox* cmbCol;
  // New-mesh frame.
  QLabel* lblMeshRow;
  QLabel* lblMeshCol;
  QComboBox* cmbMeshIndex;
  QLabel* lblFinishMesh;
  QComboBox* cmbMeshCol;
  QComboBox* cmbMeshRow;

  // The degradation mask as the user edited it (row by row).
  std::array<double, 122> DegradationMask{};
  bool MaskEditedByUser = false;

  void Form_Load() override;
  void Form_Unload() override;
  void ResotortationTabStrip_Click(int tab);

  // The current image's display name into the frequency-filter panel.
  void UpdateImageList();
  // Repaints at once: the current viewer's row and column into the mesh
  // labels and the notch boxes.
  void Refresh() override;
  // The viewers' mesh points (see forms/MeshPointInput.h): lblFinishMesh,
  // cmbMeshIndex.
  void ShowMeshMessage(const QString& text) override;
  void ListMeshPoint(int number) override;
  // Takes an edited mask (mask_height x mask_width values, row by row).
  void SpecifyFilter(int32_t mask_height, int32_t mask_width, std::span<const double> ref);

 private:
  void cmbMeshIndex_Click();
  void Form_Paint();
  QWidget* geometricFrame_;
};

}  // namespace forms

forms::frmRestoration& frmRestoration();
