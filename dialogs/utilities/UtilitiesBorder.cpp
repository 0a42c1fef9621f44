// The border mask and border image rows of the Utilities dialog: after the
// input check they hand over to the main window's border routines, which
// report and queue on their own; nothing is queued here.
#include "dialogs/utilities/UtilitiesRun.h"
#include "dialogs/utilities/frmUtilities.h"
#include "forms/MainWindowLink.h"

namespace forms {

namespace {

UtilitiesBody border(void (MainWindowLink::*routine)()) {
  return [routine](UtilitiesApply& a) {
    a.check(InputCheck::Image);
    (mainWindow().*routine)();
    a.end();
  };
}

}  // namespace

void addBorderRows(frmUtilities& d) {
  addRow(d, UtilitiesOp::BorderMask, d.pctCreateBorderMask, {},
         border(&MainWindowLink::BorderMask_Click));
  addRow(d, UtilitiesOp::BorderImage, d.pctCreateBorderImage, {},
         border(&MainWindowLink::BorderImage_Click));
}

}  // namespace forms
