#include "dialogs/analysis/FeatureRun.h"

#include "dialogs/analysis/frmAnalysis.h"

namespace forms {

void addFeatureRun(frmAnalysis&) {}

}  // namespace forms
