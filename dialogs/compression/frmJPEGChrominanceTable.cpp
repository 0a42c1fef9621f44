/*
 * Builds the chrominance table editor on the shared QuantTableEditor, handing it the global table,
 * its open flag and the default-table setter. The flag is raised once, on load, and the free
 * function returns the form through loadForm.
 */
#include "dialogs/compression/frmJPEGChrominanceTable.h"

#include "common/Globals.h"
#include "dialogs/compression/QuantTables.h"
#include "forms/ProgramIcon.h"

namespace forms {

frmJPEGChrominanceTable::frmJPEGChrominanceTable(LoadKey)
    : QuantTableEditor({"frmJPEGChrominanceTable", "JPEG Chrominance Table", &ChrominanceTable,
                        &ChrominanceTableOpen, &compression::SetDefaultChrominanceTable, 375}) {}

void frmJPEGChrominanceTable::Form_Load() { ChrominanceTableOpen = true; }

}  // namespace forms

forms::frmJPEGChrominanceTable& frmJPEGChrominanceTable() {
  return forms::loadForm<forms::frmJPEGChrominanceTable>();
}
