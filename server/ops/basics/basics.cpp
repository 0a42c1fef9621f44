// Image basics: value range, remapping, casting, bands, flips.
#include "server/ops/basics/basics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "server/OpSupport.h"
#include "server/ops/support/bands.h"

namespace qelt {

void valueRange(const Image& in, double& lo, double& hi) {
  lo = std::numeric_limits<double>::infinity();
  hi = -lo;
  for (const cv::Mat& b : in.bands) {
    double mn, mx;
    cv::minMaxLoc(b.reshape(1), &mn, &mx);
    lo = std::min(lo, mn);
    hi = std::max(hi, mx);
  }
  if (in.bands.empty()) lo = hi = 0;
}

Image remapImage(const Image& in, int32_t dtype, double dmin, double dmax) {
  require(validDataType(dtype), "bad data type");
  require(!in.empty(), "empty image");
  require(dmin <= dmax, "bad range");
  std::vector<cv::Mat> real;
  real.reserve(in.bands.size());
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const cv::Mat& b : in.bands) {
    real.push_back(realMagnitude(b));
    double mn, mx;
    cv::minMaxLoc(real.back(), &mn, &mx);
    lo = std::min(lo, mn);
    hi = std::max(hi, mx);
  }
  Image out = imageLike(in, dtype, REAL);
  for (cv::Mat& r : real) {
    cv::Mat m;
    if (hi > lo) {
      double scale = (dmax - dmin) / (hi - lo);
      r.convertTo(m, cvDepth(dtype), scale, dmin - lo * scale);
    } else {
      cv::Mat c = cv::min(cv::max(r, dmin), dmax);
      c.convertTo(m, cvDepth(dtype));
    }
    out.bands.push_back(m);
  }
  return out;
}

Image condRemapImage(const Image& in, int32_t dtype, double dmin, double dmax) {
  require(validDataType(dtype), "bad data type");
  require(!in.empty(), "empty image");
  if (in.dataType == dtype && !in.complex()) {
    double lo, hi;
    valueRange(in, lo, hi);
    // Already in range: the result shares the pixels (stored images are
    // never written in place), so a display copy of a BYTE photograph costs
    // no second buffer.
    if (lo >= dmin && hi <= dmax) return in;
  }
  return remapImage(in, dtype, dmin, dmax);
}

Image castImage(const Image& in, int32_t dtype) {
  require(validDataType(dtype), "bad data type");
  Image out = in;
  out.dataType = dtype;
  for (cv::Mat& b : out.bands) b = convertBand(b, dtype);
  return out;
}

Image extractBand(const Image& in, int bandno) {
  require(bandno >= 1 && bandno <= in.nbands(), "no such band");
  Image out = in;
  out.bands = {in.bands[bandno - 1].clone()};
  out.colorFormat = CF_GRAY;
  return out;
}

Image assembleBands(const std::vector<const Image*>& parts) {
  require(!parts.empty(), "no bands");
  const Image& first = *parts[0];
  Image out = imageLike(first);
  for (const Image* p : parts) {
    require(!p->empty(), "empty band");
    require(p->rows() == first.rows() && p->cols() == first.cols(), "band sizes differ");
    require(p->dataType == first.dataType && p->dataFormat == first.dataFormat,
            "band types differ");
    for (const cv::Mat& b : p->bands) out.bands.push_back(b.clone());
  }
  out.colorFormat = defaultColorFormat(out.nbands());
  return out;
}

Image flipImage(const Image& in, bool horizontal) {
  require(!in.empty(), "empty image");
  Image out = in;
  for (cv::Mat& b : out.bands) {
    cv::Mat f;
    cv::flip(b, f, horizontal ? 1 : 0);
    b = f;
  }
  return out;
}

}  // namespace qelt
