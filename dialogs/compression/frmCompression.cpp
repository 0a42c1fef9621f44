#include "dialogs/compression/frmCompression.h"

#include "common/SetAndNotify.h"

namespace forms {

namespace {
constexpr int kFirstMethod[] = {1, 6, 9};
}

frmCompression::frmCompression(LoadKey)
    : TabbedDialog("frmCompression", "Compression", {"Preprocessing", "Lossless", "Lossy"}),
      CompressionTabStrip(tabStrip()) {
  addFrame("Preprocessing", "Convert Binary to Gray code");
  addFrame("Lossless", "Huffman");
  addFrame("Lossy", "Block  Truncation Code (BTC)");
  for (int i = 0; i < 3; ++i) {
    common::onOptionClick(firstOption(i), [this, i] { CommandOptions = kFirstMethod[i]; });
  }
  cmdSaveCompressedData = new QPushButton("Save Compressed Data", page());
  cmdSaveCompressedData->setGeometry(8, 250, 170, 26);
  page()->setMinimumHeight(285);
}

void frmCompression::Form_Load() {
  common::onTabClick(CompressionTabStrip, [this](int index) { CompressionTabStrip_Click(index + 1); });
  CompressionTabStrip_Click(CompressionTabStrip->currentIndex() + 1);
}

void frmCompression::CompressionTabStrip_Click(int tab) {
  if (tab < 1 || tab > 3) return;
  for (int i = 0; i < 3; ++i) {
    if (i == tab - 1) placeFrame(frame(i), 0, 0);
    else placeFrame(frame(i), -10000, -10000);
  }
  common::selectOption(firstOption(tab - 1), common::Notify::Always);
  cmdSaveCompressedData->setEnabled(tab != 1);
}

}  // namespace forms

forms::frmCompression& frmCompression() { return forms::loadForm<forms::frmCompression>(); }
