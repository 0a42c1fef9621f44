// Small images and measures shared by the transform, filter and history tests.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "server/Image.h"
#include "server/io/ImageIO.h"
#include "tests/support/ImageCompare.h"

namespace qelt::testfx {

// A one-band image of `depth` whose pixel (y, x) is fn(y, x).
template <class F>
Image gray(int rows, int cols, F&& fn, int32_t dataType = FLOAT) {
  cv::Mat m(rows, cols, CV_64F);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<double>(y, x) = fn(y, x);
  Image im;
  im.dataType = dataType;
  im.colorFormat = CF_GRAY;
  im.bands.push_back(convertBand(m, dataType));
  return im;
}

// Deterministic pseudo-random grey levels 0..255 (a small LCG).
inline Image noiseImage(int rows, int cols, uint32_t seed = 12345, int32_t dataType = BYTE) {
  uint32_t s = seed;
  return gray(
      rows, cols,
      [&](int, int) {
        s = s * 1664525u + 1013904223u;
        return double((s >> 16) & 0xff);
      },
      dataType);
}

// A smooth scene with edges: what a photograph has, in a few lines.
inline Image scene(int rows, int cols) {
  return gray(rows, cols, [&](int y, int x) {
    double v = 90 + 60 * std::sin(x * 0.11) * std::cos(y * 0.07);
    if ((x / 9 + y / 13) % 3 == 0) v += 70;
    if (std::hypot(x - cols / 2.0, y - rows / 2.0) < rows / 4.0) v -= 50;
    return std::clamp(v, 0.0, 255.0);
  }, BYTE);
}

inline cv::Mat asDouble(const cv::Mat& m) {
  cv::Mat d;
  m.convertTo(d, CV_64F);
  return d;
}

// Root-mean-square difference of two one-channel bands of the same size.
inline double rms(const cv::Mat& a, const cv::Mat& b) {
  const cv::Mat d = asDouble(a) - asDouble(b);
  return std::sqrt(d.dot(d) / double(d.total() * d.channels()));
}

using qelt::test::maxDifference;

// A photograph from the sample folder, or nothing when it cannot be read.
inline std::optional<Image> photo(const std::string& name) {
  return io::readImageFile(std::string(QELT_IMAGES_DIR) + "/" + name);
}

#define QELT_PHOTO_OR_SKIP(var, name)                                    \
  std::optional<Image> var##_opt = ::qelt::testfx::photo(name);          \
  if (!var##_opt) FAIL() << "cannot read " << (name);                    \
  const Image& var = *var##_opt

// Straight 2-D DFT of one block by its defining double sum.
inline std::vector<std::complex<double>> directDft2(const cv::Mat& block) {
  const int n = block.rows, m = block.cols;
  const cv::Mat d = asDouble(block);
  std::vector<std::complex<double>> out(size_t(n) * m);
  for (int u = 0; u < n; ++u)
    for (int v = 0; v < m; ++v) {
      std::complex<double> s = 0;
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < m; ++x) {
          const double a = -2 * std::numbers::pi * (double(u) * y / n + double(v) * x / m);
          s += d.at<double>(y, x) * std::complex<double>(std::cos(a), std::sin(a));
        }
      out[size_t(u) * m + v] = s;
    }
  return out;
}

}  // namespace qelt::testfx
