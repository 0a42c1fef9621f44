// Synthetic test images: shapes, checkerboards and waves.
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/Shapes.h"
#include "server/ops/arith/arith.h"

namespace qelt {

namespace {

// A black one-band BYTE image; refuses sizes no one could mean.
Image blank(int width, int height) {
  require(width >= 1 && height >= 1, "bad image size");
  require(int64_t(width) * height <= kMaxCreatedPixels, "image too large");
  Image im;
  Image::make(im, 1, height, width, BYTE, REAL, CF_GRAY);
  return im;
}

// Fills every pixel with f(distance-like value) row by row; `value(x, y)`.
template <class F>
void fillRows(cv::Mat& m, F&& value) {
  for (int y = 0; y < m.rows; ++y) {
    uint8_t* p = m.ptr<uint8_t>(y);
    for (int x = 0; x < m.cols; ++x) p[x] = value(x, y);
  }
}

}  // namespace

Image createCircle(int width, int height, int cx, int cy, double radius) {
  require(radius >= 0, "negative radius");
  Image im = blank(width, height);
  fillRows(im.bands[0], [&](int x, int y) -> uint8_t {
    return insideCircle(x - int64_t(cx), y - int64_t(cy), radius) ? 255 : 0;
  });
  return im;
}

Image createDegenerateCircle(int width, int height, int cx, int cy, int radius1, int radius2) {
  require(radius1 >= 0 && radius2 >= 0, "negative radius");
  Image im = blank(width, height);
  fillRows(im.bands[0], [&](int x, int y) -> uint8_t {
    double d = std::hypot(double(x) - cx, double(y) - cy);
    if (d <= radius1) return 255;
    if (radius2 == 0 || d >= double(radius1) + radius2) return 0;
    return uint8_t(std::lround(255.0 * (1.0 - (d - radius1) / radius2)));
  });
  return im;
}

Image createRectangle(int width, int height, int tlx, int tly, int sqwidth, int sqheight) {
  require(sqwidth >= 0 && sqheight >= 0, "negative rectangle size");
  Image im = blank(width, height);
  const int64_t x0 = std::max<int64_t>(tlx, 0), y0 = std::max<int64_t>(tly, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(tlx) + sqwidth, width);
  const int64_t y1 = std::min<int64_t>(int64_t(tly) + sqheight, height);
  if (x1 > x0 && y1 > y0)
    im.bands[0](cv::Rect(int(x0), int(y0), int(x1 - x0), int(y1 - y0))).setTo(255);
  return im;
}

Image createLine(int width, int height, int tlx, int tly, int brx, int bry) {
  // Far ends would only cost time: the walk visits every step of the line.
  constexpr int kFar = 1 << 24;
  for (int v : {tlx, tly, brx, bry}) require(v > -kFar && v < kFar, "line end too far away");
  Image im = blank(width, height);
  // One pixel per step along the longer axis (walkLine, the masks' line);
  // pixels outside the image are skipped (clipping without moving the line).
  cv::Mat& m = im.bands[0];
  walkLine(tlx, tly, brx, bry, [&](int64_t x, int64_t y) {
    if (x >= 0 && y >= 0 && x < width && y < height) m.at<uint8_t>(int(y), int(x)) = 255;
  });
  return im;
}

Image createCheckboard(int width, int height, int firstx, int firsty, int blockx, int blocky) {
  require(blockx >= 1 && blocky >= 1, "bad cell size");
  require(firstx >= 0 && firsty >= 0, "negative start");
  Image im = blank(width, height);
  fillRows(im.bands[0], [&](int x, int y) -> uint8_t {
    if (x < firstx || y < firsty) return 0;
    return ((x - firstx) / blockx + (y - firsty) / blocky) % 2 == 0 ? 255 : 0;
  });
  return im;
}

Image createEllipse(int width, int height, int cx, int cy, int horLength, int verLength) {
  require(horLength >= 0 && verLength >= 0, "negative axis");
  Image im = blank(width, height);
  // Inside when (dx / a)^2 + (dy / b)^2 <= 1, a = hor/2, b = ver/2; written
  // without division as (2 dx ver)^2 + (2 dy hor)^2 <= (hor ver)^2.
  const double h = horLength, v = verLength;
  fillRows(im.bands[0], [&](int x, int y) -> uint8_t {
    double dx = 2.0 * (double(x) - cx), dy = 2.0 * (double(y) - cy);
    if (h == 0 || v == 0) {
      // A degenerate ellipse is the segment of the other axis.
      return (h == 0 && dx == 0 && std::abs(dy) <= v) || (v == 0 && dy == 0 && std::abs(dx) <= h)
                 ? 255 : 0;
    }
    return (dx * v) * (dx * v) + (dy * h) * (dy * h) <= (h * v) * (h * v) ? 255 : 0;
  });
  return im;
}

Image createWave(Wave kind, int size, int freq, int choice) {
  require(choice == 1 || choice == 2, "bad direction");
  require(freq >= 0, "negative frequency");
  Image im = blank(size, size);
  // 127.5 (1 + s) to the nearest integer, halves up; the nudge keeps values
  // such as cos(3 pi / 2), a hair below 0 in floating point, on the half.
  auto level = [](double s) { return uint8_t(std::floor(127.5 * (1.0 + s) + 0.5 + 1e-9)); };
  // One row of values along the direction of change, then copied.
  std::vector<uint8_t> line(size);
  for (int t = 0; t < size; ++t) {
    double phase = double(freq) * t / size;  // periods from the start
    double f = phase - std::floor(phase);
    switch (kind) {
      case Wave::Cosine:
        line[t] = level(std::cos(2 * std::numbers::pi * f));
        break;
      case Wave::Sine:
        line[t] = level(std::sin(2 * std::numbers::pi * f));
        break;
      case Wave::Square:
        line[t] = f < 0.5 ? 255 : 0;
        break;
    }
  }
  cv::Mat& m = im.bands[0];
  for (int y = 0; y < size; ++y) {
    uint8_t* p = m.ptr<uint8_t>(y);
    if (choice == 1) std::copy(line.begin(), line.end(), p);
    else std::fill(p, p + size, line[y]);
  }
  return im;
}

}  // namespace qelt
