// Grey-level quantisation, thresholds and the two-level test.
#include <algorithm>
#include <cmath>
#include <set>

#include "server/ops/basics/basics.h"
#include "server/ops/segment/segment.h"
#include "server/ops/segment/segment_support.h"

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
    out.bands[b] = convertBand(res, in.dataType);
  }
  return out;
}

// Magnitude of a two-channel band, the band itself as double otherwise.
cv::Mat valueBand(const cv::Mat& band) {
  cv::Mat d;
  band.convertTo(d, CV_64F);
  if (d.channels() == 1) return d;
  cv::Mat parts[2], mag;
  cv::split(d, parts);
  cv::magnitude(parts[0], parts[1], mag);
  return mag;
}

}  // namespace

Image grayQuantSegment(const Image& in, int levels) { return quantise(in, levels, false); }

Image igsSegment(const Image& in, int levels) { return quantise(in, levels, true); }

Image thresholdSegment(const Image& in, int threshval, bool inByte) {
  require(!in.empty(), "empty image");
  Image src = inByte ? remapImage(in, BYTE, 0, 255) : in;
  Image out = in.likeZeros();
  out.dataType = BYTE;
  out.dataFormat = REAL;
  for (size_t b = 0; b < src.bands.size(); ++b) {
    cv::Mat v = valueBand(src.bands[b]);
    cv::Mat bin = v > static_cast<double>(threshval);  // 255 / 0
    out.bands[b] = bin;
  }
  return out;
}

double otsuThreshold(const cv::Mat& band) {
  cv::Mat d;
  band.convertTo(d, CV_64F);
  double mn, mx;
  cv::minMaxLoc(d, &mn, &mx);
  if (!(mx > mn)) return mx;
  // 256 bins over the band's range; BYTE bands map one bin per value.
  const int nb = 256;
  const double lo = band.depth() == CV_8U ? 0.0 : mn;
  const double width = band.depth() == CV_8U ? 256.0 : (mx - mn) * (1.0 + 1e-12);
  std::vector<double> hist(nb, 0.0);
  const double scale = nb / width;
  for (int y = 0; y < d.rows; ++y) {
    const double* s = d.ptr<double>(y);
    for (int x = 0; x < d.cols; ++x)
      hist[std::clamp(static_cast<int>((s[x] - lo) * scale), 0, nb - 1)] += 1.0;
  }
  const double total = static_cast<double>(d.total());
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
  if (band.depth() == CV_8U) return bestT;
  return lo + (bestT + 1) / scale;
}

Image histThreshSegment(const Image& in) {
  requireRealImage(in);
  requireFiniteSamples(in);
  Image out = in.likeZeros();
  out.dataType = BYTE;
  for (size_t b = 0; b < in.bands.size(); ++b) {
    cv::Mat d;
    in.bands[b].convertTo(d, CV_64F);
    const double t = otsuThreshold(in.bands[b]);
    out.bands[b] = d > t;
  }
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
