// Small images built in code for the arith, synth and color tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "server/Image.h"
#include "server/io/ImageIO.h"

namespace qelt::testing {

// An image of `type` whose bands hold `values` row by row (one vector per band).
inline Image makeImage(int32_t type, int rows, int cols,
                       const std::vector<std::vector<double>>& values,
                       int32_t format = REAL) {
  Image im;
  Image::make(im, int(values.size()), rows, cols, type, format);
  const int ch = format == COMPLEX ? 2 : 1;
  for (size_t b = 0; b < values.size(); ++b) {
    cv::Mat d(rows, cols, CV_64FC(ch));
    std::copy(values[b].begin(), values[b].end(), d.ptr<double>());
    d.convertTo(im.bands[b], cvDepth(type));
  }
  return im;
}

// Pixel (r, c) of band b (channel ch) as a double.
inline double px(const Image& im, int r, int c, int b = 0, int ch = 0) {
  cv::Mat d;
  im.bands[b].convertTo(d, CV_64F);
  return d.ptr<double>(r)[c * d.channels() + ch];
}

// All values of band b as doubles, row by row.
inline std::vector<double> values(const Image& im, int b = 0) {
  cv::Mat d;
  im.bands[b].convertTo(d, CV_64F);
  d = d.reshape(1, 1).clone();
  return std::vector<double>(d.begin<double>(), d.end<double>());
}

inline std::string photoPath(const std::string& name) {
  return std::string(QELT_IMAGES_DIR) + "/" + name;
}

// A photograph, or nullopt when it cannot be read (the caller fails: the
// photographs are part of the tree).
inline std::optional<Image> photo(const std::string& name) {
  return io::readImageFile(photoPath(name));
}

#define QELT_PHOTO_OR_SKIP(var, name)                                \
  auto var##_opt = ::qelt::testing::photo(name);                     \
  if (!var##_opt) FAIL() << "cannot read " << (name);                \
  const ::qelt::Image& var = *var##_opt

}  // namespace qelt::testing
