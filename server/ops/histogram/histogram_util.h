// Internal helpers shared by the histogram sources.
#pragma once

#include <vector>

#include "server/OpSupport.h"
#include "server/ops/histogram/histogram.h"
#include "server/ops/support/bands.h"

namespace qelt::hist {

void requireReal(const Image& in);
// Values for each level index (CV_64F result).
cv::Mat applyLevels(const Levels& lv, const std::vector<double>& values);
// The same, converted to `dataType` (through a per-level table when it can).
cv::Mat levelsTo(const Levels& lv, const std::vector<double>& values, int32_t dataType);
std::vector<double> levelValues(const Levels& lv);
// Brightness (the largest band value) of a multi-band image, in its depth.
cv::Mat brightness(const Image& in);
// `in` with every pixel scaled so that its brightness becomes newV.
Image withBrightness(const Image& in, const cv::Mat& oldV, const cv::Mat& newV);

// Runs fn(const cv::Mat& band, int32_t dataType) -> cv::Mat (any depth) on
// the band(s) that `band` names: 0 the brightness of a three-band image or
// every band of another; 1..n that band. Other bands are copied. A grey
// image stands for equal red, green and blue: bands 1..3 all name its band.
template <class F>
Image perBand(const Image& in, int band, F&& fn) {
  requireReal(in);
  if (in.nbands() == 1 && band >= 1 && band <= 3) band = 1;
  require(band >= 0 && band <= in.nbands(), "no such band");
  if (band == 0 && in.nbands() == 3) {
    cv::Mat v = brightness(in);
    return withBrightness(in, v, fn(v, in.dataType));
  }
  Image out = imageLike(in);
  for (int b = 0; b < in.nbands(); ++b) {
    if (band == 0 || b == band - 1) {
      cv::Mat r = fn(in.bands[b], in.dataType);
      out.bands.push_back(r.depth() == cvDepth(in.dataType) ? r : convertBand(r, in.dataType));
    } else {
      out.bands.push_back(in.bands[b].clone());
    }
  }
  return out;
}

}  // namespace qelt::hist
