// Positions and sizes given in twips (1/1440 inch): 15 twips to a pixel.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace platform {

inline constexpr int kTwipsPerPixel = 15;

// Nearest pixel (a half pixel cannot occur for whole twips).
constexpr int twipsToPixels(double twips) {
  double px = twips / kTwipsPerPixel;
  return px >= 0 ? static_cast<int>(px + 0.5) : -static_cast<int>(-px + 0.5);
}
constexpr int pixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }

inline QRect twipsRect(int left, int top, int width, int height) {
  return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}
inline QSize twipsSize(int width, int height) { return QSize(twipsToPixels(width), twipsToPixels(height)); }
inline QPoint twipsPoint(int left, int top) { return QPoint(twipsToPixels(left), twipsToPixels(top)); }

}  // namespace platform
