// Positions and sizes given in twips (1/1440 inch): 15 twips to a pixel.
//
// Two conversions: the plain one (twipsToPixels, twipsRect, ...) for what is
// measured on the screen itself (image coordinates, pictures, the viewer's
// scale, saved window places), and the form one (formX, formY, formRect, ...)
// for the places and sizes of a window's controls.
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

// The forms were laid out for text in MS Sans Serif 8 pt at 96 dpi (a letter
// 5.75 px wide on average, a line 13 px high). The program's default font is
// usually larger, so the forms grow with it, as dialog units do: across by
// the default font's average letter width over the design font's, down by
// its line height over the design font's, neither below 1. Worked out once,
// from the application's font when the first form asks (1 and 1 without a
// running application).
struct FormScale {
  double across = 1.0;
  double down = 1.0;
  bool operator==(const FormScale&) const = default;
};
FormScale formScale();
// The factors for a font's average letter width and line height in pixels.
FormScale formScaleFor(double averageLetterWidth, double lineHeight);

// Form twips to pixels: the plain conversion times the factor across (x,
// widths) or down (y, heights), to the nearest pixel; and back.
int formX(double twips);
int formY(double twips);
int formTwipsX(int pixels);
int formTwipsY(int pixels);
inline QRect formRect(int left, int top, int width, int height) {
  return QRect(formX(left), formY(top), formX(width), formY(height));
}
inline QSize formSize(int width, int height) { return QSize(formX(width), formY(height)); }
inline QPoint formPoint(int left, int top) { return QPoint(formX(left), formY(top)); }

}  // namespace platform
