// Small helpers shared by the filter sources.
#pragma once

#include <cstdint>
#include <utility>

#include <opencv2/core.hpp>

#include "server/Image.h"

namespace qelt::filters_support {

// A new image with `in`'s formats and history whose bands are `fn(band)`;
// its data type follows the depth of the bands `fn` returns.
template <class F>
Image perBand(const Image& in, F&& fn) {
  Image out;
  out.dataType = in.dataType;
  out.dataFormat = in.dataFormat;
  out.colorFormat = in.colorFormat;
  out.imageFormat = in.imageFormat;
  out.history = in.history;
  out.bands.reserve(in.bands.size());
  for (const cv::Mat& b : in.bands) out.bands.push_back(fn(b));
  if (!out.bands.empty()) out.dataType = dataTypeOfDepth(out.bands[0].depth());
  return out;
}

// A seed for the noise generators, different for every call.
uint64_t freshSeed();

}  // namespace qelt::filters_support
