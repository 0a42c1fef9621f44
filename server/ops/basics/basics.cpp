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

namespace {

constexpr int kStripRows = 64;

int stripCount(int rows) { return (rows + kStripRows - 1) / kStripRows; }

cv::Range stripOf(int s, int rows) {
  return cv::Range(s * kStripRows, std::min(rows, (s + 1) * kStripRows));
}

// Rows of a band as doubles: its values, or the magnitude of complex ones.
cv::Mat realRows(const cv::Mat& band, const cv::Range& rows, cv::Mat& scratch) {
  const cv::Mat part = band.rowRange(rows);
  if (part.channels() == 1) {
    if (part.depth() == CV_64F) return part;
    part.convertTo(scratch, CV_64F);
    return scratch;
  }
  return realMagnitude(part);
}

// Lowest and highest value (magnitude for complex data) over all bands, in
// strips of rows in parallel. Values minMaxLoc skips leave a strip out; none
// found anywhere gives 0 and 0.
void realRange(const std::vector<cv::Mat>& bands, double& lo, double& hi) {
  const int rows = bands[0].rows, strips = stripCount(rows);
  const int n = static_cast<int>(bands.size()) * strips;
  std::vector<double> los(n), his(n);
  std::vector<uint8_t> found(n, 0);
  cv::parallel_for_(cv::Range(0, n), [&](const cv::Range& range) {
    cv::Mat scratch;
    for (int i = range.start; i < range.end; ++i) {
      const cv::Mat& band = bands[i / strips];
      const cv::Range r = stripOf(i % strips, rows);
      const cv::Mat part = band.channels() == 1 ? band.rowRange(r) : realRows(band, r, scratch);
      cv::Point at;
      cv::minMaxLoc(part, &los[i], &his[i], &at);
      found[i] = at.x >= 0;
    }
  });
  lo = std::numeric_limits<double>::infinity();
  hi = -lo;
  for (int i = 0; i < n; ++i)
    if (found[i]) {
      lo = std::min(lo, los[i]);
      hi = std::max(hi, his[i]);
    }
  if (lo > hi) lo = hi = 0;
}

}  // namespace

// The values as doubles mapped linearly from lo..hi onto dmin..dmax, rounded
// and saturated into the new type; strips of rows in parallel, a row of
// doubles at a time, so the doubles are never held for a whole band.
Image remapImage(const Image& in, int32_t dtype, double dmin, double dmax) {
  require(validDataType(dtype), "bad data type");
  require(!in.empty(), "empty image");
  require(dmin <= dmax, "bad range");
  double lo, hi;
  realRange(in.bands, lo, hi);
  Image out = imageLike(in, dtype, REAL);
  const int rows = in.rows(), strips = stripCount(rows), depth = cvDepth(dtype);
  for (const cv::Mat& b : in.bands) out.bands.emplace_back(b.rows, b.cols, CV_MAKETYPE(depth, 1));
  const int n = in.nbands() * strips;
  const double scale = hi > lo ? (dmax - dmin) / (hi - lo) : 1.0;
  cv::parallel_for_(cv::Range(0, n), [&](const cv::Range& range) {
    cv::Mat scratch, clipped;
    for (int i = range.start; i < range.end; ++i) {
      const int band = i / strips;
      const cv::Range strip = stripOf(i % strips, rows);
      // A row at a time, so the doubles stay in the cache.
      for (int y = strip.start; y < strip.end; ++y) {
        const cv::Mat v = realRows(in.bands[band], cv::Range(y, y + 1), scratch);
        cv::Mat dst = out.bands[band].row(y);
        if (hi > lo) {
          v.convertTo(dst, depth, scale, dmin - lo * scale);
        } else {
          clipped = cv::min(cv::max(v, dmin), dmax);
          clipped.convertTo(dst, depth);
        }
      }
    }
  });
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
    require(p->nbands() == 1, "a band image has one band");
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
