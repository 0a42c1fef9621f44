// The border mask and border image rows of the Utilities Apply: after the
// input check they hand over to the main window's border routines, which
// report and queue on their own; no tail follows.
#include "dialogs/utilities/UtilitiesBranches.h"
#include "forms/MainWindowLink.h"

namespace forms {

std::vector<UtilitiesBranch> borderBranches() {
  return {
      {branch_order::Border, "Utilities->Create->Border mask",
       [](UtilitiesApply& a) {
         a.check(1, 0);
         mainWindow().BorderMask_Click();
         a.end();
       }},
      {branch_order::Border, "Utilities->Create->Border image",
       [](UtilitiesApply& a) {
         a.check(1, 0);
         mainWindow().BorderImage_Click();
         a.end();
       }},
  };
}

}  // namespace forms
