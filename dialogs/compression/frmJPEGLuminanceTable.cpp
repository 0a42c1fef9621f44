#include "dialogs/compression/frmJPEGLuminanceTable.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/Globals.h"
#include "forms/ProgramIcon.h"

namespace forms {

frmJPEGLuminanceTable::frmJPEGLuminanceTable(LoadKey) : FormBase("frmJPEGLuminanceTable") {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  body->setMinimumSize(360, 220);
  layout->addStretch(1);
  setWidget(body);
  setWindowTitle("JPEG Luminance Table");
  setWindowIcon(programIcon());
}

void frmJPEGLuminanceTable::Form_Load() { LuminanceTableOpen = true; }

void frmJPEGLuminanceTable::Form_Unload() { LuminanceTableOpen = false; }

}  // namespace forms

forms::frmJPEGLuminanceTable& frmJPEGLuminanceTable() { return forms::loadForm<forms::frmJPEGLuminanceTable>(); }
