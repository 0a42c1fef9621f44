#include "dialogs/analysis/frmAnalysisPatternClassification.h"

#include "common/SetAndNotify.h"
#include "dialogs/analysis/frmAnalysis.h"

namespace forms {

frmAnalysisPatternClassification::frmAnalysisPatternClassification(LoadKey)
    : TabbedDialog("frmAnalysisPatternClassification", "Pattern Classification",
                   {"Geometry", "Edge/Line Detection", "Segmentation", "Transforms", "Features",
                    "Pattern Classification"}),
      AnalysisTabStrip(tabStrip()) {
  QGroupBox* f = addFrame("Pattern Classification", "Nearest Neighbor");
  placeFrame(f, 0, 0);
  AnalysisTabStrip->setCurrentIndex(5);
}

void frmAnalysisPatternClassification::Form_Load() {
  common::onTabClick(AnalysisTabStrip, [this](int index) { AnalysisTabStrip_Click(index + 1); });
}

void frmAnalysisPatternClassification::AnalysisTabStrip_Click(int tab) {
  if (tab < 1 || tab > 5) return;
  const QPoint at = pos();
  hide();
  auto& analysis = ::frmAnalysis();
  analysis.move(at);
  analysis.BringToTop();
  common::setCurrentTab(analysis.AnalysisTabStrip, tab - 1, common::Notify::Always);
}

}  // namespace forms

forms::frmAnalysisPatternClassification& frmAnalysisPatternClassification() {
  return forms::loadForm<forms::frmAnalysisPatternClassification>();
}
