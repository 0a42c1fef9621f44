// Small images for the histogram tests, built in code.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "server/Image.h"
#include "server/io/ImageIO.h"

namespace qelt::testing {

// A one-band image of `rows` x `cols` from values given row by row.
inline Image gray(int rows, int cols, const std::vector<double>& values, int32_t type = BYTE) {
  Image im;
  Image::make(im, 1, rows, cols, type);
  cv::Mat d(rows, cols, CV_64F, const_cast<double*>(values.data()));
  d.convertTo(im.bands[0], cvDepth(type));
  return im;
}

inline Image fromMats(const std::vector<cv::Mat>& bands, int32_t type) {
  Image im;
  im.dataType = type;
  im.colorFormat = bands.size() == 3 ? CF_RGB : CF_GRAY;
  for (const cv::Mat& b : bands) im.bands.push_back(convertBand(b, type));
  return im;
}

// A skewed, noisy test picture: dark-heavy values with texture, deterministic.
inline cv::Mat texture(int rows, int cols, uint64_t seed = 7) {
  cv::Mat m(rows, cols, CV_8U);
  cv::RNG rng(seed);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      double base = 60 + 40 * std::sin(x * 0.07) * std::cos(y * 0.05);
      double v = 12 + base * base / 160.0 + rng.gaussian(6);
      m.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(v);
    }
  return m;
}

inline std::vector<double> valuesOf(const cv::Mat& m) {
  cv::Mat d;
  m.convertTo(d, CV_64F);
  return std::vector<double>(d.begin<double>(), d.end<double>());
}

// A photograph from the sample folder, or nothing when it cannot be read.
inline std::optional<Image> photo(const std::string& name) {
  return io::readImageFile(std::string(QELT_IMAGES_DIR) + "/" + name);
}

}  // namespace qelt::testing
