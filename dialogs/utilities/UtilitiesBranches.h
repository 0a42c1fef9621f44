// The rows of the Utilities Apply: one per operation caption. The frame
// (frmUtilities::OK_Click) picks the row whose caption equals the dialog's
// caption and runs its body inside one operation run; see the comment at the
// top of frmUtilities.h for how a group adds its rows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "dialogs/utilities/UtilitiesRun.h"

namespace forms {

class frmUtilities;

struct UtilitiesBranch {
  int order = 0;    // place in the dispatch order
  QString caption;  // the whole caption, compared exactly
  std::function<void(UtilitiesApply&)> body;
};

// The groups, each in its own source file.
std::vector<UtilitiesBranch> convertBranches();     // UtilitiesConvert.cpp
std::vector<UtilitiesBranch> createBranches();      // UtilitiesCreate.cpp
std::vector<UtilitiesBranch> borderBranches();      // UtilitiesBorder.cpp
std::vector<UtilitiesBranch> enhanceBranches();     // UtilitiesEnhance.cpp
std::vector<UtilitiesBranch> filterBranches();      // UtilitiesFilter.cpp
std::vector<UtilitiesBranch> sizeStatsBranches();   // UtilitiesSize.cpp

// Every row, in dispatch order.
const std::vector<UtilitiesBranch>& utilitiesBranches();

// Dispatch order of the groups.
namespace branch_order {
inline constexpr int ArithLogic = 1, Convert = 2, Create = 3, Border = 4, BlackImage = 5,
                     Enhance = 6, MeanMedian = 7, Size = 8, CompareTwo = 9, Pratt = 10, Stats = 11,
                     Pseudocolor = 12, Sharpening = 13, AddNoise = 14, MaskFilters = 15;
}

}  // namespace forms
