// frmCompression: the compression dialog (preprocessing, lossless and lossy
// methods).
#pragma once

#include <QPushButton>

#include "forms/TabbedDialog.h"

namespace forms {

class frmCompression : public TabbedDialog {
  Q_OBJECT
 public:
  explicit frmCompression(LoadKey);

  // "Preprocessing" (1), "Lossless" (2), "Lossy" (3).
  QTabBar* CompressionTabStrip;
  QPushButton* cmdSaveCompressedData;
  // The chosen method's number (1 "Convert Binary to Gray code", 6
  // "Huffman", 9 "Block  Truncation Code (BTC)", ...).
  int CommandOptions = 0;

  void Form_Load() override;
  void CompressionTabStrip_Click(int tab);
};

}  // namespace forms

forms::frmCompression& frmCompression();
