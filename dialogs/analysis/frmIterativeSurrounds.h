// frmIterativeSurrounds: the surrounds window of the iterative morphological filtering.
#pragma once

#include "forms/Forms.h"

namespace forms {

class frmIterativeSurrounds : public FormBase {
  Q_OBJECT
 public:
  explicit frmIterativeSurrounds(LoadKey);
  void Form_Load() override;
  void Form_Unload() override;
};

}  // namespace forms

forms::frmIterativeSurrounds& frmIterativeSurrounds();
