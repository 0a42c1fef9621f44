// The grey-level curves that the pseudocolour picture lists draw, read off the
// pictures as the user sees them, to hold against the colour bands an Apply
// makes.
#pragma once

#include <array>
#include <cmath>

#include <QComboBox>
#include <QImage>

#include <opencv2/core.hpp>

namespace qelt::test {

// The curve that entry `i` of a picture list draws: for each grey level 0 to
// 255, the height (0 at the bottom, 1 at the top) of the dark line at the
// matching column of the drawing, the drawing's left and right ends being
// levels 0 and 255. NaN where the picture has no line.
inline std::array<double, 256> curveDrawn(const QComboBox* list, int i) {
  std::array<double, 256> curve;
  curve.fill(std::nan(""));
  const QImage picture =
      list->itemIcon(i).pixmap(list->iconSize()).toImage().convertToFormat(QImage::Format_Grayscale8);
  auto ink = [&picture](int x, int y) { return 255 - picture.pixelColor(x, y).value(); };
  constexpr int kInk = 60;
  int x0 = picture.width(), x1 = -1, y0 = picture.height(), y1 = -1;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (ink(x, y) > kInk) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 <= x0 || y1 <= y0) return curve;
  for (int level = 0; level < 256; ++level) {
    const int x = x0 + static_cast<int>(std::lround(level * (x1 - x0) / 255.0));
    double weight = 0, row = 0;
    for (int y = y0; y <= y1; ++y)
      if (ink(x, y) > kInk) {
        weight += ink(x, y);
        row += ink(x, y) * y;
      }
    if (weight > 0) curve[static_cast<size_t>(level)] = (y1 - row / weight) / (y1 - y0);
  }
  return curve;
}

// The mean distance, as a fraction of 255, between `band` of an image made
// from the grey ramp 0, 1, ..., 255 (one row) and the curve drawn; 1 when the
// picture has no curve.
inline double distanceFromCurve(const cv::Mat& band, const std::array<double, 256>& curve) {
  cv::Mat d;
  band.convertTo(d, CV_64F);
  double sum = 0;
  int n = 0;
  for (int level = 0; level < 256; ++level) {
    const double drawn = curve[static_cast<size_t>(level)];
    if (std::isnan(drawn)) continue;
    sum += std::abs(d.at<double>(0, level) / 255.0 - drawn);
    ++n;
  }
  return n < 200 ? 1.0 : sum / n;
}

}  // namespace qelt::test
