// frmJPEGChrominanceTable: the editor of the JPEG chrominance quantisation table.
#pragma once

#include "forms/Forms.h"

namespace forms {

class frmJPEGChrominanceTable : public FormBase {
  Q_OBJECT
 public:
  explicit frmJPEGChrominanceTable(LoadKey);
  void Form_Load() override;
  void Form_Unload() override;
};

}  // namespace forms

forms::frmJPEGChrominanceTable& frmJPEGChrominanceTable();
