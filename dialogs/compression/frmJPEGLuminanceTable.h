// frmJPEGLuminanceTable: the editor of the JPEG luminance quantisation table.
#pragma once

#include "dialogs/compression/QuantTableEditor.h"

namespace forms {

class frmJPEGLuminanceTable : public QuantTableEditor {
  Q_OBJECT
 public:
  explicit frmJPEGLuminanceTable(LoadKey);
  // The boxes, entry 8r + c at row r, column c.
  std::array<QLineEdit*, 64>& txtJPEGTable = boxes;
  // Counts as open again each time it is activated.
  void Form_Activate() override;
};

}  // namespace forms

forms::frmJPEGLuminanceTable& frmJPEGLuminanceTable();
