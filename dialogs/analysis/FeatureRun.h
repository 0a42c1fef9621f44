// The feature run (operation 39 of the analysis dialog): measures the object
// at the Features tab's point and stores one record in the feature file.
#pragma once

namespace forms {

class frmAnalysis;

// Registers code 39 with the dialog's cases.
void addFeatureRun(frmAnalysis& f);

}  // namespace forms
