/*
 * Converts between QColor and packed colour values, and runs Qt's own colour dialog starting from
 * a packed value.
 */
#include "platform/ColorDialog.h"

#include <QColorDialog>

namespace platform {

// Alpha is dropped; red 255, green 128, blue 0 packs to 0x0080FF.
uint32_t toColorValue(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
         (static_cast<uint32_t>(c.blue()) << 16);
}

QColor fromColorValue(uint32_t value) {
  // Bits above the blue byte are ignored.
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

std::optional<uint32_t> QtColorDialog::chooseColor(const QString& title, uint32_t initial,
                                                   QWidget* owner) {
  QColorDialog dlg(fromColorValue(initial), owner);
  dlg.setWindowTitle(title);
  dlg.setOption(QColorDialog::DontUseNativeDialog, true);
  // Cancelling returns nothing, not the initial colour.
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return toColorValue(dlg.selectedColor());
}

}  // namespace platform
