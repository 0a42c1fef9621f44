// frmJPEGLuminanceTable: the editor of the JPEG luminance quantisation table.
#pragma once

#include "forms/Forms.h"

namespace forms {

class frmJPEGLuminanceTable : public FormBase {
  Q_OBJECT
 public:
  explicit frmJPEGLuminanceTable(LoadKey);
  void Form_Load() override;
  void Form_Unload() override;
};

}  // namespace forms

forms::frmJPEGLuminanceTable& frmJPEGLuminanceTable();
