// Small helpers shared by the geometry and mesh sources.
#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "server/Image.h"
#include "server/ops/support/bands.h"

namespace qelt::geom {

// OpenCV's warp, remap and resize routines take every depth the server uses
// but 32-bit integers; those go through double and back (rounded, saturated).
template <class F>
cv::Mat onWarpableDepth(const cv::Mat& src, F&& f) {
  if (src.depth() != CV_32S) return f(src);
  cv::Mat d, o;
  src.convertTo(d, CV_64F);
  f(d).convertTo(o, CV_32S);
  return o;
}

// A scalar for a band: `v` in the real channel, 0 in the imaginary one.
inline cv::Scalar bandValue(double v) { return cv::Scalar(v, 0, 0, 0); }

// Refuses result sizes no one could mean before they are allocated.
void requireSaneSize(double rows, double cols, int bands);

// The pixels of `src` at rows `ys` and columns `xs`, in that order.
cv::Mat gather(const cv::Mat& src, const std::vector<int>& ys, const std::vector<int>& xs);
// Block boundaries: block i of n over `size` pixels is [b[i], b[i + 1]).
std::vector<int> blockStarts(int n, int size);

}  // namespace qelt::geom
