// Small fixtures for the geometry and mesh tests.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "server/Image.h"
#include "server/io/ImageIO.h"

#include "tests/support/ImageCompare.h"

namespace qelt::testing {

// A one-band image of `rows` x `cols` from values row by row.
inline Image grid(int rows, int cols, const std::vector<double>& v, int32_t dtype = BYTE) {
  Image im;
  Image::make(im, 1, rows, cols, dtype);
  cv::Mat d(rows, cols, CV_64F);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) d.at<double>(r, c) = v.at(static_cast<size_t>(r) * cols + c);
  im.bands[0] = convertBand(d, dtype);
  return im;
}

// A one-band image whose pixel (r, c) is f(r, c).
template <class F>
Image pattern(int rows, int cols, F f, int32_t dtype = BYTE) {
  std::vector<double> v;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) v.push_back(f(r, c));
  return grid(rows, cols, v, dtype);
}

// Band `b` (real channel) as doubles, row by row.
inline std::vector<double> values(const Image& im, int b = 0) {
  cv::Mat d;
  im.bands.at(b).convertTo(d, CV_64F);
  std::vector<double> out;
  for (int r = 0; r < d.rows; ++r)
    for (int c = 0; c < d.cols; ++c) out.push_back(d.ptr<double>(r)[c * d.channels()]);
  return out;
}

using qelt::test::at;
using qelt::test::maxDifference;

// RMS difference of two images of one shape.
inline double rmsDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat x, y;
  a.convertTo(x, CV_64F);
  b.convertTo(y, CV_64F);
  return cv::norm(x, y, cv::NORM_L2) / std::sqrt(double(x.total() * x.channels()));
}

inline bool sameImage(const Image& a, const Image& b) {
  if (a.nbands() != b.nbands() || a.dataType != b.dataType || a.dataFormat != b.dataFormat)
    return false;
  for (int k = 0; k < a.nbands(); ++k) {
    if (a.bands[k].size() != b.bands[k].size() || a.bands[k].type() != b.bands[k].type())
      return false;
    if (cv::norm(a.bands[k], b.bands[k], cv::NORM_INF) != 0) return false;
  }
  return true;
}

// A photograph from the shared folder, or nothing when it cannot be read.
inline std::optional<Image> photo(const std::string& name) {
  return io::readImageFile(std::string(QELT_IMAGES_DIR) + "/" + name);
}

// Every data type and format an operation must take: a smooth pattern with
// values in 0..200 (and a different imaginary part for COMPLEX).
struct TypeCase {
  int32_t dataType;
  int32_t dataFormat;
  const char* name;
};
inline const std::vector<TypeCase>& allTypes() {
  static const std::vector<TypeCase> t = {{BYTE, REAL, "BYTE"},       {SHORT, REAL, "SHORT"},
                                          {INTEGER, REAL, "INTEGER"}, {FLOAT, REAL, "FLOAT"},
                                          {DOUBLE, REAL, "DOUBLE"},   {FLOAT, COMPLEX, "COMPLEX"}};
  return t;
}
inline Image typedPattern(const TypeCase& t, int rows = 24, int cols = 32, int bands = 1) {
  Image im;
  Image::make(im, bands, rows, cols, t.dataType, t.dataFormat);
  for (int b = 0; b < bands; ++b) {
    cv::Mat re(rows, cols, CV_64F), imag(rows, cols, CV_64F);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        re.at<double>(r, c) = 100 + 90 * std::sin(0.3 * r + 0.2 * c + b);
        imag.at<double>(r, c) = 50 + 40 * std::cos(0.1 * r - 0.25 * c);
      }
    cv::Mat m = re;
    if (t.dataFormat == COMPLEX) {
      cv::Mat parts[2] = {re, imag};
      cv::merge(parts, 2, m);
    }
    im.bands[b] = convertBand(m, t.dataType);
  }
  return im;
}

}  // namespace qelt::testing
