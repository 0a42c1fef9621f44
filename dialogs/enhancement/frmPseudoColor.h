// frmPseudoColor: the pseudocolour curve editor that writes mapping files.
#pragma once

#include "forms/Forms.h"

namespace forms {

class frmPseudoColor : public FormBase {
  Q_OBJECT
 public:
  explicit frmPseudoColor(LoadKey);
  void Form_Load() override;
  void Form_Unload() override;
};

}  // namespace forms

forms::frmPseudoColor& frmPseudoColor();
