// The border mask and border image rows of the Utilities dialog: after the
// input check they hand over to the main window's border routines, which
// report and queue on their own; nothing is queued here.
#include "dialogs/utilities/UtilitiesRun.h"
#include "dialogs/utilities/frmUtilities.h"
#include "forms/MainWindowLink.h"

namespace forms {

void addBorderRows(frmUtilities& d) {
  d.Operations.add({.code = UtilitiesOp::BorderMask, .caption = "Utilities->Create->Border mask",
                    .panel = d.panelIndex(d.pctCreateBorderMask),
                    .call = utilitiesCall(d, [](UtilitiesApply& a) {
                      a.check(1, 0);
                      mainWindow().BorderMask_Click();
                      a.end();
                    })});
  d.Operations.add({.code = UtilitiesOp::BorderImage, .caption = "Utilities->Create->Border image",
                    .panel = d.panelIndex(d.pctCreateBorderImage),
                    .call = utilitiesCall(d, [](UtilitiesApply& a) {
                      a.check(1, 0);
                      mainWindow().BorderImage_Click();
                      a.end();
                    })});
}

}  // namespace forms
