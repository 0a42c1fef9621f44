/*
 * Builds the luminance table editor on the shared QuantTableEditor, handing it the global table,
 * its open flag and the default-table setter. The flag is raised on every activation, and the free
 * function returns the form through loadForm.
 */
#include "dialogs/compression/frmJPEGLuminanceTable.h"

#include "common/Globals.h"
#include "dialogs/compression/QuantTables.h"
#include "forms/ProgramIcon.h"

namespace forms {

frmJPEGLuminanceTable::frmJPEGLuminanceTable(LoadKey)
    : QuantTableEditor({"frmJPEGLuminanceTable", "JPEG Luminance Table", &LuminanceTable,
                        &LuminanceTableOpen, &compression::SetDefaultLuminanceTable, 405}) {}

void frmJPEGLuminanceTable::Form_Activate() { LuminanceTableOpen = true; }

}  // namespace forms

forms::frmJPEGLuminanceTable& frmJPEGLuminanceTable() {
  return forms::loadForm<forms::frmJPEGLuminanceTable>();
}
