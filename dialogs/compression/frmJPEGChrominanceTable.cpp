#include "dialogs/compression/frmJPEGChrominanceTable.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/Globals.h"
#include "forms/ProgramIcon.h"

namespace forms {

frmJPEGChrominanceTable::frmJPEGChrominanceTable(LoadKey) : FormBase("frmJPEGChrominanceTable") {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  body->setMinimumSize(360, 220);
  layout->addStretch(1);
  setWidget(body);
  setWindowTitle("JPEG Chrominance Table");
  setWindowIcon(programIcon());
}

void frmJPEGChrominanceTable::Form_Load() { ChrominanceTableOpen = true; }

void frmJPEGChrominanceTable::Form_Unload() { ChrominanceTableOpen = false; }

}  // namespace forms

forms::frmJPEGChrominanceTable& frmJPEGChrominanceTable() { return forms::loadForm<forms::frmJPEGChrominanceTable>(); }
