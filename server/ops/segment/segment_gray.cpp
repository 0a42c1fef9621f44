// Grey-level quantisation, thresholds and the two-level test.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <type_traits>

#include "server/Clones.h"
#include "server/ops/basics/basics.h"
#include "server/ops/histogram/histogram.h"
#include "server/ops/segment/segment.h"
#include "server/ops/segment/segment_support.h"
#include "server/ops/support/bands.h"

namespace qelt {

using namespace segsupport;

namespace {

// Range a band is quantised over: the full scale for BYTE (bins over
// 0..256, levels shown over 0..255), else the band's own range.
struct QuantRange {
  double lo, binHi, showHi;
};

QuantRange quantRange(const Image& in, const cv::Mat& band) {
  if (in.dataType == BYTE) return {0.0, 256.0, 255.0};
  double mn, mx;
  cv::minMaxLoc(band, &mn, &mx);
  return {mn, mx, mx};
}

// Level -> shown value, in the band's data type (through the double band).
inline double levelValue(const QuantRange& r, int q, int levels) {
  return r.lo + q * (r.showHi - r.lo) / (levels - 1);
}

Image quantise(const Image& in, int levels, bool igs) {
  requireRealImage(in);
  requireFiniteSamples(in);
  require(levels >= 2 && levels <= 65536, "number of levels out of range");
  Image out = in.likeZeros();
  std::vector<double> lut(levels);
  for (size_t b = 0; b < in.bands.size(); ++b) {
    cv::Mat d;
    in.bands[b].convertTo(d, CV_64F);
    const QuantRange r = quantRange(in, d);
    const double width = r.binHi - r.lo;
    for (int q = 0; q < levels; ++q) lut[q] = levelValue(r, q, levels);
    cv::Mat res(d.size(), CV_64F);
    if (width <= 0) {
      res.setTo(r.lo);
    } else {
      const double scale = levels / width;  // value -> level units
      double carry = 0.0;                   // IGS: carried over in raster order
      for (int y = 0; y < d.rows; ++y) {
        const double* s = d.ptr<double>(y);
        double* o = res.ptr<double>(y);
        for (int x = 0; x < d.cols; ++x) {
          double t = (s[x] - r.lo) * scale;
          if (igs) {
            // The carry is dropped when the value lies in the top level, so
            // it cannot overflow the scale.
            if (t < levels - 1) t += carry;
            int q = std::clamp(static_cast<int>(std::floor(t)), 0, levels - 1);
            carry = std::clamp(t - q, 0.0, 1.0);
            if (carry >= 1.0) carry = 0.0;
            o[x] = lut[q];
          } else {
            o[x] = lut[std::clamp(static_cast<int>(std::floor(t)), 0, levels - 1)];
          }
        }
      }
    }
    out.bands.set(b, convertBand(res, in.dataType));
  }
  return out;
}

// 255 where a sample is above `t`, else 0, compared in the samples' own type.
template <class T>
void markAboveRow(const T* __restrict s, uint8_t* __restrict d, int cols, T t) {
  for (int x = 0; x < cols; ++x) d[x] = s[x] > t ? 255 : 0;
}

// BYTE rows, the usual case, also in AVX2's wider compares.
QELT_CLONES void markAboveBytes(const uint8_t* __restrict s, uint8_t* __restrict d, int cols, uint8_t t) {
  markAboveRow<uint8_t>(s, d, cols, t);
}

template <class T>
void markAbove(const cv::Mat& src, cv::Mat& dst, T t) {
  const int rows = src.rows, cols = src.cols;
  for (int y = 0; y < rows; ++y) {
    if constexpr (std::is_same_v<T, uint8_t>)
      markAboveBytes(src.ptr<uint8_t>(y), dst.ptr<uint8_t>(y), cols, t);
    else
      markAboveRow<T>(src.ptr<T>(y), dst.ptr<uint8_t>(y), cols, t);
  }
}

// The same for a threshold given as a double. A whole number v is above t
// exactly when it is above floor(t); a float exactly when it is above the
// largest float not above t.
template <class T>
void markAboveOf(const cv::Mat& src, cv::Mat& dst, double t) {
  if constexpr (std::is_integral_v<T>) {
    const double f = std::floor(t);
    if (std::isnan(t) || f >= double(std::numeric_limits<T>::max())) {
      dst.setTo(0);
    } else if (f < double(std::numeric_limits<T>::lowest())) {
      dst.setTo(255);
    } else {
      markAbove<T>(src, dst, static_cast<T>(f));
    }
  } else if constexpr (std::is_same_v<T, float>) {
    float f = static_cast<float>(t);
    if (double(f) > t) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    markAbove<float>(src, dst, f);
  } else {
    markAbove<T>(src, dst, t);
  }
}

// 255 where a sample of `band` (the magnitude of a complex one) is above t,
// else 0; in strips of rows in parallel, no copy of the band made.
cv::Mat aboveThreshold(const cv::Mat& band, double t) {
  cv::Mat out(band.size(), CV_8U);
  const bool complex = band.channels() == 2;
  byStrips(band.rows, band.cols, [&](const cv::Range& r) {
    cv::Mat dst = out.rowRange(r);
    const cv::Mat src = band.rowRange(r);
    if (complex) return markAboveOf<double>(realMagnitude(src), dst, t);
    switch (band.depth()) {
      case CV_8U: return markAboveOf<uint8_t>(src, dst, t);
      case CV_16U: return markAboveOf<uint16_t>(src, dst, t);
      case CV_16S: return markAboveOf<int16_t>(src, dst, t);
      case CV_32S: return markAboveOf<int32_t>(src, dst, t);
      case CV_32F: return markAboveOf<float>(src, dst, t);
      default: return markAboveOf<double>(src, dst, t);
    }
  }, complex ? 1 << 16 : kPlainStrip);
  return out;
}

// Counts of the samples of a band in 256 bins: bin clamp(int((v - lo) *
// scale), 0, 255); in strips of rows in parallel.
template <class T>
std::vector<int64_t> binCounts(const cv::Mat& band, double lo, double scale) {
  std::vector<int64_t> total(256, 0);
  std::mutex mu;
  byStrips(band.rows, band.cols, [&](const cv::Range& r) {
    uint32_t h[256] = {};
    const int cols = band.cols;
    for (int y = r.start; y < r.end; ++y) {
      const T* s = band.ptr<T>(y);
      for (int x = 0; x < cols; ++x)
        ++h[std::clamp(static_cast<int>((double(s[x]) - lo) * scale), 0, 255)];
    }
    std::lock_guard<std::mutex> lock(mu);
    for (int k = 0; k < 256; ++k) total[k] += h[k];
  }, kPlainStrip);
  return total;
}

}  // namespace

Image grayQuantSegment(const Image& in, int levels) { return quantise(in, levels, false); }

Image igsSegment(const Image& in, int levels) { return quantise(in, levels, true); }

Image thresholdSegment(const Image& in, int threshval, bool inByte) {
  require(!in.empty(), "empty image");
  const Image remapped = inByte ? remapImage(in, BYTE, 0, 255) : Image();
  const Image& src = inByte ? remapped : in;
  Image out = imageLike(in, BYTE, REAL);
  out.compressedData = in.compressedData;
  for (const cv::Mat& band : src.bands) out.bands.push_back(aboveThreshold(band, threshval));
  return out;
}

double otsuThreshold(const cv::Mat& band) {
  // 256 bins over the band's range; BYTE bands map one bin per value.
  constexpr int nb = 256;
  const bool bytes = band.depth() == CV_8U;
  std::vector<int64_t> counts;
  double mn, mx;
  if (bytes) {
    counts = hist::histogram8u(band);
    const auto first = std::find_if(counts.begin(), counts.end(), [](int64_t c) { return c > 0; });
    const auto last = std::find_if(counts.rbegin(), counts.rend(), [](int64_t c) { return c > 0; });
    mn = double(first - counts.begin());
    mx = double(counts.rend() - last - 1);
  } else {
    realRange({band}, mn, mx);
  }
  if (!(mx > mn)) return mx;
  const double lo = bytes ? 0.0 : mn;
  const double width = bytes ? 256.0 : (mx - mn) * (1.0 + 1e-12);
  const double scale = nb / width;
  if (!bytes) {
    switch (band.depth()) {
      case CV_16U: counts = binCounts<uint16_t>(band, lo, scale); break;
      case CV_16S: counts = binCounts<int16_t>(band, lo, scale); break;
      case CV_32S: counts = binCounts<int32_t>(band, lo, scale); break;
      case CV_32F: counts = binCounts<float>(band, lo, scale); break;
      default: counts = binCounts<double>(band, lo, scale); break;
    }
  }
  const std::vector<double> hist(counts.begin(), counts.end());
  const double total = static_cast<double>(band.total());
  double sumAll = 0;
  for (int i = 0; i < nb; ++i) sumAll += i * hist[i];
  double w0 = 0, sum0 = 0, best = -1;
  int bestT = 0;
  for (int t = 0; t < nb - 1; ++t) {
    w0 += hist[t];
    sum0 += t * hist[t];
    const double w1 = total - w0;
    if (w0 == 0 || w1 == 0) continue;
    const double m0 = sum0 / w0, m1 = (sumAll - sum0) / w1;
    const double between = w0 * w1 * (m0 - m1) * (m0 - m1);
    if (between > best) {
      best = between;
      bestT = t;
    }
  }
  // Upper edge of the last bin of the lower class: values of bins <= bestT
  // stay at or below it.
  if (bytes) return bestT;
  return lo + (bestT + 1) / scale;
}

Image histThreshSegment(const Image& in) {
  requireRealImage(in);
  requireFiniteSamples(in);
  Image out = imageLike(in, BYTE, in.dataFormat);
  out.compressedData = in.compressedData;
  for (const cv::Mat& band : in.bands) out.bands.push_back(aboveThreshold(band, otsuThreshold(band)));
  return out;
}

bool isTwoLevel(const Image& in) {
  if (in.empty() || in.complex()) return false;
  double seen[2];
  int n = 0;
  for (const cv::Mat& band : in.bands) {
    cv::Mat d;
    band.convertTo(d, CV_64F);
    for (int y = 0; y < d.rows; ++y) {
      const double* s = d.ptr<double>(y);
      for (int x = 0; x < d.cols; ++x) {
        const double v = s[x];
        if (n > 0 && v == seen[0]) continue;
        if (n > 1 && v == seen[1]) continue;
        if (n == 2) return false;
        seen[n++] = v;
      }
    }
  }
  return true;
}

}  // namespace qelt
