// frmAnalysisPatternClassification: the pattern classification dialog. It
// shares the analysis dialog's six-tab strip: tabs 1 to 5 hand back to the
// analysis dialog.
#pragma once

#include "forms/TabbedDialog.h"

namespace forms {

class frmAnalysisPatternClassification : public TabbedDialog {
  Q_OBJECT
 public:
  explicit frmAnalysisPatternClassification(LoadKey);

  QTabBar* AnalysisTabStrip;

  void Form_Load() override;
  void AnalysisTabStrip_Click(int tab);
};

}  // namespace forms

forms::frmAnalysisPatternClassification& frmAnalysisPatternClassification();
