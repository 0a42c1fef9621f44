// The feature run (operation 39 of the analysis dialog): measures the object
// at the Features tab's point and stores one record in the feature file.
#pragma once

#include "forms/OperationTable.h"

namespace forms {

class frmAnalysis;

// The call of the feature run's row.
OperationStep featureRunCall(frmAnalysis& f);

}  // namespace forms
