// Image basics: value range, remapping, casting, bands, flips.
#include "server/ops/basics/basics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "server/Clones.h"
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

// FLOAT samples to BYTE: t = v * a + b fused in float (what OpenCV's scaled
// conversion computes on processors with fused multiply-add), rounded half to
// even and saturated; a sample that is not a number, or whose t is beyond
// int32, gives 0, as the vector conversion does.
uint8_t scaledByte(float v, float a, float b) {
  const float t = std::fma(v, a, b);
  return std::isnan(t) || std::fabs(t) >= 2147483648.0f ? 0 : cv::saturate_cast<uint8_t>(t);
}

void scaledBytesPlain(const float* s, uint8_t* d, int n, float a, float b) {
  for (int x = 0; x < n; ++x) d[x] = scaledByte(s[x], a, b);
}

#if QELT_VERSIONS
QELT_AVX2_FMA void scaledBytes(const float* s, uint8_t* d, int n, float a, float b) {
  const __m256 va = _mm256_set1_ps(a), vb = _mm256_set1_ps(b);
  // packs and packus work within 128-bit lanes: this puts the 4-byte groups
  // back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = 0;
  for (; x + 32 <= n; x += 32) {
    __m256i q[4];
    for (int k = 0; k < 4; ++k)
      q[k] = _mm256_cvtps_epi32(_mm256_fmadd_ps(_mm256_loadu_ps(s + x + 8 * k), va, vb));
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_permutevar8x32_epi32(bytes, order));
  }
  scaledBytesPlain(s + x, d + x, n - x, a, b);
}
#endif
QELT_PLAIN void scaledBytes(const float* s, uint8_t* d, int n, float a, float b) {
  scaledBytesPlain(s, d, n, a, b);
}

}  // namespace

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
  const double scale = hi > lo ? (dmax - dmin) / (hi - lo) : 1.0, shift = dmin - lo * scale;
  // FLOAT to BYTE (the usual display conversion) goes straight from the
  // samples, with the conversion's own arithmetic.
  const bool direct = hi > lo && in.bands[0].type() == CV_32FC1 && depth == CV_8U;
  cv::parallel_for_(cv::Range(0, n), [&](const cv::Range& range) {
    cv::Mat scratch, clipped;
    for (int i = range.start; i < range.end; ++i) {
      const int band = i / strips;
      const cv::Range strip = stripOf(i % strips, rows);
      if (direct) {
        for (int y = strip.start; y < strip.end; ++y)
          scaledBytes(in.bands[band].ptr<float>(y), out.bands[band].ptr<uint8_t>(y), in.cols(),
                      static_cast<float>(scale), static_cast<float>(shift));
        continue;
      }
      // A row at a time, so the doubles stay in the cache.
      for (int y = strip.start; y < strip.end; ++y) {
        const cv::Mat v = realRows(in.bands[band], cv::Range(y, y + 1), scratch);
        cv::Mat dst = out.bands[band].row(y);
        if (hi > lo) {
          v.convertTo(dst, depth, scale, shift);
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
  out.bands.replaceEach([&](const cv::Mat& b) { return convertBand(b, dtype); });
  return out;
}

Image extractBand(const Image& in, int bandno) {
  require(bandno >= 1 && bandno <= in.nbands(), "no such band");
  Image out = in;
  // The band is shared, not copied: stored images are never written in place.
  out.bands = {in.bands[bandno - 1]};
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
    // Shared, not copied, as Extract_Band's band is.
    for (const cv::Mat& b : p->bands) out.bands.push_back(b);
  }
  out.colorFormat = defaultColorFormat(out.nbands());
  return out;
}

Image flipImage(const Image& in, bool horizontal) {
  require(!in.empty(), "empty image");
  Image out = in;
  out.bands.replaceEach([&](const cv::Mat& b) {
    cv::Mat f;
    cv::flip(b, f, horizontal ? 1 : 0);
    return f;
  });
  return out;
}

}  // namespace qelt
