// Reading and comparing images in the tests: one pixel as a number, the
// largest difference and the peak signal-to-noise ratio of two images.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/core.hpp>

#include "server/Image.h"
#include "server/Store.h"

namespace qelt::test {

// The value of one pixel of band `band`, whatever the data type.
inline double at(const qelt::Image& im, int r, int c, int band = 0) {
  cv::Mat d;
  im.bands.at(static_cast<size_t>(band)).convertTo(d, CV_64F);
  return d.ptr<double>(r)[c * d.channels()];
}

// The largest absolute difference of two arrays of one shape (infinity when
// their shapes differ).
inline double maxDifference(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.channels() != b.channels()) return std::numeric_limits<double>::infinity();
  cv::Mat x, y;
  a.convertTo(x, CV_64F);
  b.convertTo(y, CV_64F);
  return cv::norm(x, y, cv::NORM_INF);
}

// The same over every band of two images (infinity when their shapes or
// band counts differ).
inline double maxDifference(const qelt::Image& a, const qelt::Image& b) {
  if (a.nbands() != b.nbands()) return std::numeric_limits<double>::infinity();
  double worst = 0;
  for (int k = 0; k < a.nbands(); ++k) worst = std::max(worst, maxDifference(a.bands[k], b.bands[k]));
  return worst;
}

// Peak signal-to-noise ratio in decibels for a peak of 255, over every
// element; infinity for equal arrays.
inline double psnr(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat x, y;
  a.convertTo(x, CV_64F);
  b.convertTo(y, CV_64F);
  const double se = cv::norm(x, y, cv::NORM_L2SQR);
  const double n = static_cast<double>(x.total()) * x.channels();
  return se == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 * n / se);
}

// The same over every band of two images of one shape.
inline double psnr(const qelt::Image& a, const qelt::Image& b) {
  double se = 0, n = 0;
  for (int k = 0; k < a.nbands(); ++k) {
    cv::Mat x, y;
    a.bands[k].convertTo(x, CV_64F);
    b.bands[k].convertTo(y, CV_64F);
    se += cv::norm(x, y, cv::NORM_L2SQR);
    n += static_cast<double>(x.total());
  }
  return se == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 * n / se);
}

// The same for two images of the server's store, by handle (infinity when
// either is missing).
inline double maxDifference(int32_t a, int32_t b) {
  const qelt::ImagePtr x = qelt::Store::instance().image(a), y = qelt::Store::instance().image(b);
  return x && y ? maxDifference(*x, *y) : std::numeric_limits<double>::infinity();
}
inline double psnr(int32_t a, int32_t b) {
  const qelt::ImagePtr x = qelt::Store::instance().image(a), y = qelt::Store::instance().image(b);
  return x && y ? psnr(*x, *y) : 0.0;
}

}  // namespace qelt::test
