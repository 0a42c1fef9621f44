// frmJPEGChrominanceTable: the editor of the JPEG chrominance quantisation
// table.
#pragma once

#include "dialogs/compression/QuantTableEditor.h"

namespace forms {

class frmJPEGChrominanceTable : public QuantTableEditor {
  Q_OBJECT
 public:
  explicit frmJPEGChrominanceTable(LoadKey);
  // The boxes, entry 8r + c at row r, column c.
  std::array<QLineEdit*, 64>& txtChromTable = boxes;
  // Counts as open from its load only (not again after Cancel).
  void Form_Load() override;
};

}  // namespace forms

forms::frmJPEGChrominanceTable& frmJPEGChrominanceTable();
