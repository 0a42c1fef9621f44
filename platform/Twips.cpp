/*
 * Scales form twips by the default font. measuredScale measures the application's font once,
 * formScaleFor turns the measurement into factors against the design font, and formX/formY and
 * their inverses apply those factors.
 */
#include "platform/Twips.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// MS Sans Serif 8 pt at 96 dpi: its 52 letters take about 299 px (the 6 px
// dialog unit is this average rounded), its lines 13 px.
constexpr double kDesignLetterWidth = 5.75;
constexpr double kDesignLineHeight = 13.0;

FormScale measuredScale() {
  const QFontMetricsF m(QGuiApplication::font());
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Average letter width: the advance of all 52 letters divided by 52.
  return formScaleFor(m.horizontalAdvance(letters) / letters.size(), m.height());
}

}  // namespace

FormScale formScaleFor(double averageLetterWidth, double lineHeight) {
  return {std::max(1.0, averageLetterWidth / kDesignLetterWidth), std::max(1.0, lineHeight / kDesignLineHeight)};
}

FormScale formScale() {
  // Without a GUI application this answers 1 and 1 before the static is set, so a later call under
  // an application still measures.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
  static const FormScale scale = measuredScale();
  return scale;
}

namespace {

// 120 twips at factor 1.2: 120 × 1.2 / 15 = 9.6, rounded to 10 px.
int scaled(double twips, double factor) { return static_cast<int>(std::lround(twips * factor / kTwipsPerPixel)); }
int unscaled(int pixels, double factor) { return static_cast<int>(std::lround(pixels * kTwipsPerPixel / factor)); }

}  // namespace

int formX(double twips) { return scaled(twips, formScale().across); }
int formY(double twips) { return scaled(twips, formScale().down); }
int formTwipsX(int pixels) { return unscaled(pixels, formScale().across); }
int formTwipsY(int pixels) { return unscaled(pixels, formScale().down); }

}  // namespace platform
