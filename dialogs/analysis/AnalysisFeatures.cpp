#include "dialogs/analysis/AnalysisFeatures.h"

#include "common/SetAndNotify.h"
#include "dialogs/analysis/AnalysisLayout.h"
#include "dialogs/analysis/frmAnalysis.h"

namespace forms {

using namespace analysis;

void buildFeaturesTab(frmAnalysis& f) {
  QWidget* t = f.Features;
  f.Label1[57] = labelAt(t, "Original Image", 120, 240, 1400);
  f.ImList3 = listAt(t, {}, {}, 1560, 240, 6495);
  f.Feature_Org_File = boxAt(t, {}, 1560, 240, 4095);
  f.Feature_Org_File->setEnabled(false);
  f.Feature_Org_File->setVisible(false);
  f.Label1[58] = labelAt(t, "Segmented Image", 120, 600, 1400);
  f.ImList2 = listAt(t, {}, {}, 1560, 600, 6495);
  labelAt(t, "The coordinate of the object, Col", 120, 1440, 2350);
  f.FeatureCol = boxAt(t, "1", 2520, 1440, 735);
  labelAt(t, "Row", 3360, 1440, 480);
  f.FeatureRow = boxAt(t, "1", 3840, 1440, 615);
  f.connectImageList(f.ImList3);
  f.connectImageList(f.ImList2);
}

void loadFeaturesTab(frmAnalysis&) {}

void resetFeaturesTab(frmAnalysis& f) {
  common::setText(f.FeatureCol, "1");
  common::setText(f.FeatureRow, "1");
}

}  // namespace forms
