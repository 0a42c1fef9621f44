// What most operations do to make their result: a new image that keeps the
// input's formats and history, its bands made band by band.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "server/Image.h"

namespace qelt {

// A new image without bands that has `in`'s data type, data format, colour
// format, image format and history (not the compressed data it came from).
inline Image imageLike(const Image& in) {
  Image out;
  out.dataType = in.dataType;
  out.dataFormat = in.dataFormat;
  out.colorFormat = in.colorFormat;
  out.imageFormat = in.imageFormat;
  out.history = in.history;
  return out;
}

// The same with another data type and data format, and another colour format
// unless `colorFormat` is negative.
inline Image imageLike(const Image& in, int32_t dataType, int32_t dataFormat,
                       int32_t colorFormat = -1) {
  Image out = imageLike(in);
  out.dataType = dataType;
  out.dataFormat = dataFormat;
  if (colorFormat >= 0) out.colorFormat = colorFormat;
  return out;
}

// `imageLike(in)` whose bands are `fn(band)`; its data type follows the
// depth of the bands `fn` returns.
template <class F>
Image mapBands(const Image& in, F&& fn) {
  Image out = imageLike(in);
  out.bands.reserve(in.bands.size());
  for (const cv::Mat& b : in.bands) out.bands.push_back(fn(b));
  if (!out.bands.empty() && !out.bands[0].empty())
    out.dataType = dataTypeOfDepth(out.bands[0].depth());
  return out;
}

// A band as one CV_64F channel: the values themselves, or the magnitude of
// complex values.
inline cv::Mat realMagnitude(const cv::Mat& band) {
  cv::Mat d;
  band.convertTo(d, CV_64F);
  if (d.channels() == 1) return d;
  cv::Mat parts[2];
  cv::split(d, parts);
  cv::Mat mag;
  cv::magnitude(parts[0], parts[1], mag);
  return mag;
}

// Rows per strip of the strip-wise sums below: about 64K samples, at most
// 16 rows. A function of the width alone, never of the thread count.
inline int sumStripRows(int cols) { return std::clamp((1 << 16) / std::max(1, cols), 1, 16); }

// fn(rows) for the fixed strips of rows (sumStripRows) of a band of `rows` x
// `cols`, the strips in parallel, the values returned in strip order: adding
// them up in that order gives the same sum for any thread count.
template <class T, class F>
std::vector<T> overFixedStrips(int rows, int cols, F&& fn) {
  const int stripRows = sumStripRows(cols);
  const int strips = (rows + stripRows - 1) / stripRows;
  std::vector<T> values(strips);
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& r) {
    for (int i = r.start; i < r.end; ++i)
      values[i] = fn(cv::Range(i * stripRows, std::min(rows, (i + 1) * stripRows)));
  });
  return values;
}

}  // namespace qelt
