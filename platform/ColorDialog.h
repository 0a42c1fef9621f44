// The colour dialog. Colours cross it as Windows colour values: red in the
// lowest byte, then green, then blue (255 is pure red).
#pragma once

#include <cstdint>
#include <optional>

#include <QColor>
#include <QString>

class QWidget;

namespace platform {

uint32_t toColorValue(const QColor& c);
QColor fromColorValue(uint32_t value);

class ColorDialogService {
 public:
  virtual ~ColorDialogService() = default;
  // The chosen colour, or nothing when the dialog was cancelled.
  virtual std::optional<uint32_t> chooseColor(const QString& title, uint32_t initial,
                                              QWidget* owner) = 0;
};

class QtColorDialog final : public ColorDialogService {
 public:
  std::optional<uint32_t> chooseColor(const QString& title, uint32_t initial, QWidget* owner) override;
};

}  // namespace platform
