// The Features tab of the analysis dialog: feature extraction (codes 39 and
// 43) into a feature file. This file holds the controls the rest of the
// dialog uses (the two image lists, the object point); the tab's own
// operations are added here.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace forms {

class frmAnalysis;

struct AnalysisFeatureControls {
  QWidget* Features = nullptr;  // the tab's frame
  // "Original Image" and "Segmented Image" (item data: the image handle).
  QComboBox *ImList3 = nullptr, *ImList2 = nullptr;
  QLineEdit* Feature_Org_File = nullptr;
  // The object point, filled from the last click in a viewer.
  QLineEdit *FeatureRow = nullptr, *FeatureCol = nullptr;
};

void buildFeaturesTab(frmAnalysis& f);
// The tab's steps of the dialog's load (after the other tabs' steps).
void loadFeaturesTab(frmAnalysis& f);
void resetFeaturesTab(frmAnalysis& f);

}  // namespace forms
