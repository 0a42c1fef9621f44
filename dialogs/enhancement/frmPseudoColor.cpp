#include "dialogs/enhancement/frmPseudoColor.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/Globals.h"
#include "forms/ProgramIcon.h"

namespace forms {

frmPseudoColor::frmPseudoColor(LoadKey) : FormBase("frmPseudoColor") {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  body->setMinimumSize(360, 220);
  layout->addStretch(1);
  setWidget(body);
  setWindowTitle("Pseudocolor Editor");
  setWindowIcon(programIcon());
}

void frmPseudoColor::Form_Load() {  }

void frmPseudoColor::Form_Unload() {  }

}  // namespace forms

forms::frmPseudoColor& frmPseudoColor() { return forms::loadForm<forms::frmPseudoColor>(); }
