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

double measuredScale() {
  const QFontMetricsF m(QGuiApplication::font());
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return formScaleFor(m.horizontalAdvance(letters) / letters.size(), m.height());
}

}  // namespace

double formScaleFor(double averageLetterWidth, double lineHeight) {
  return std::max({1.0, averageLetterWidth / kDesignLetterWidth, lineHeight / kDesignLineHeight});
}

double formScale() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 1.0;
  static const double scale = measuredScale();
  return scale;
}

int formPixels(double twips) {
  const double px = twips * formScale() / kTwipsPerPixel;
  return static_cast<int>(std::lround(px));
}

int pixelsToFormTwips(int pixels) {
  return static_cast<int>(std::lround(pixels * kTwipsPerPixel / formScale()));
}

}  // namespace platform
