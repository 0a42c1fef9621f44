// frmAnalysis: the analysis dialog (geometry, edge and line detection,
// segmentation, transforms, features). Its sixth tab hands over to the
// pattern classification dialog.
#pragma once

#include <QComboBox>
#include <QLineEdit>

#include "forms/TabbedDialog.h"

namespace forms {

class frmAnalysis : public TabbedDialog {
  Q_OBJECT
 public:
  explicit frmAnalysis(LoadKey);

  // "Geometry" (1), "Edge/Line Detection" (2), "Segmentation" (3),
  // "Transforms" (4), "Features" (5), "Pattern Classification" (6).
  QTabBar* AnalysisTabStrip;
  // The chosen operation's caption.
  QString CurrentOperation;

  // Features tab: the image list (item data: the image handle) and the
  // block-size box; the feature position and notch centre boxes.
  QComboBox* ImList3;
  QLineEdit* BlackSizeTF;
  QLineEdit* FeatureRow;
  QLineEdit* FeatureCol;
  QLineEdit* Notch_row;
  QLineEdit* Notch_Col;

  void Form_Load() override;
  void Form_Activate() override;
  void Form_Unload() override;
  void AnalysisTabStrip_Click(int tab);

  // Refills the Features image list from the queue and selects the current
  // image; the block size follows the current image.
  void UpdateImageList();
  // Repaints at once: the current viewer's row and column into the feature
  // and notch boxes.
  void Refresh();

 private:
  void ImList3_Click();
  void Form_Paint();
};

}  // namespace forms

forms::frmAnalysis& frmAnalysis();
