#include "dialogs/analysis/frmIterativeSurrounds.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/Globals.h"
#include "forms/ProgramIcon.h"

namespace forms {

frmIterativeSurrounds::frmIterativeSurrounds(LoadKey) : FormBase("frmIterativeSurrounds") {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  body->setMinimumSize(360, 220);
  layout->addStretch(1);
  setWidget(body);
  setWindowTitle("Surrounds");
  setWindowIcon(programIcon());
}

void frmIterativeSurrounds::Form_Load() {  }

void frmIterativeSurrounds::Form_Unload() {  }

}  // namespace forms

forms::frmIterativeSurrounds& frmIterativeSurrounds() { return forms::loadForm<forms::frmIterativeSurrounds>(); }
