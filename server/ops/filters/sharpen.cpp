// Sharpening and smoothing: spatial masks, histogram-stretch based
// sharpening, and filters in a transform domain (Fourier, cosine, Haar,
// Walsh, Hadamard) built on OpenCV's dft and dct.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/Walsh.h"
#include "server/ops/filters/filters.h"
#include "server/ops/filters/filters_support.h"

namespace qelt {

namespace fs = filters_support;

namespace {

constexpr int kBorder = cv::BORDER_REPLICATE;

cv::Mat toDouble(const cv::Mat& b) {
  cv::Mat d;
  b.convertTo(d, CV_64F);
  return d;
}

void requireReal(const Image& in) {
  require(!in.empty(), "empty image");
  require(!in.complex(), "complex data");
}

cv::Mat correlate(const cv::Mat& x, const cv::Mat& kernel) {
  cv::Mat out;
  cv::filter2D(x, out, CV_64F, kernel, cv::Point(-1, -1), 0, kBorder);
  return out;
}

cv::Mat laplacianMask(int choice) {
  if (choice == 1) return (cv::Mat_<double>(3, 3) << 0, -1, 0, -1, 4, -1, 0, -1, 0);
  return (cv::Mat_<double>(3, 3) << -1, -1, -1, -1, 8, -1, -1, -1, -1);
}

// Linear map of the band's range onto lo..hi; a constant band becomes lo.
cv::Mat remapRange(const cv::Mat& x, double lo, double hi) {
  double mn, mx;
  cv::minMaxLoc(x, &mn, &mx);
  cv::Mat out;
  if (mx > mn) x.convertTo(out, CV_64F, (hi - lo) / (mx - mn), lo - mn * (hi - lo) / (mx - mn));
  else out = cv::Mat(x.size(), CV_64F, cv::Scalar(lo));
  return out;
}

void requireClips(double lowClip, double highClip) {
  require(std::isfinite(lowClip) && std::isfinite(highClip), "bad clip fraction");
  require(lowClip >= 0 && highClip >= 0 && lowClip + highClip < 1, "clip fractions out of range");
}

// Histogram stretch: the values between the `lowClip` and 1 - `highClip`
// quantiles map linearly onto 0..255, the clipped tails saturate there. A
// band with no spread between the quantiles becomes 0.
cv::Mat stretch(const cv::Mat& x, double lowClip, double highClip) {
  std::vector<double> v(x.begin<double>(), x.end<double>());
  const size_t n = v.size();
  size_t iLo = static_cast<size_t>(std::floor(lowClip * n));
  size_t iHi = static_cast<size_t>(std::ceil((1.0 - highClip) * n));
  iHi = iHi == 0 ? 0 : iHi - 1;
  iLo = std::min(iLo, n - 1);
  iHi = std::clamp(iHi, iLo, n - 1);
  std::nth_element(v.begin(), v.begin() + iLo, v.end());
  const double lo = v[iLo];
  std::nth_element(v.begin(), v.begin() + iHi, v.end());
  const double hi = v[iHi];
  if (!(hi > lo)) return cv::Mat::zeros(x.size(), CV_64F);
  cv::Mat out;
  x.convertTo(out, CV_64F, 255.0 / (hi - lo), -lo * 255.0 / (hi - lo));
  return cv::min(cv::max(out, 0.0), 255.0);
}

// The "add to original" rule for detail images: FLOAT alone, or the sum in
// the input's type (integer types clipped).
cv::Mat detailResult(const cv::Mat& band, const cv::Mat& detail, bool add, int32_t dataType) {
  if (!add) return convertBand(detail, FLOAT);
  return convertBand(toDouble(band) + detail, dataType);
}

Image setType(Image im, int32_t dataType) {
  im.dataType = dataType;
  return im;
}

// ---- transform domains ---------------------------------------------------

int nextPow2(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

// In-place orthonormal 1-D transforms of length n (a power of two).
void hadamard1d(double* a, int n, double* tmp) {
  (void)tmp;
  hadamardButterflies(a, n);
  const double s = 1.0 / std::sqrt(static_cast<double>(n));
  for (int i = 0; i < n; ++i) a[i] *= s;
}

void walsh1d(double* a, int n, double* tmp, bool inverse) {
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  if (!inverse) {
    hadamard1d(a, n, tmp);
    for (int s = 0; s < n; ++s) tmp[s] = a[naturalOfSequency(s, bits)];
    std::copy(tmp, tmp + n, a);
  } else {
    for (int s = 0; s < n; ++s) tmp[naturalOfSequency(s, bits)] = a[s];
    std::copy(tmp, tmp + n, a);
    hadamard1d(a, n, tmp);  // its own inverse
  }
}

// Haar: averages and differences over 1/sqrt(2), repeated on the averages.
// Output order: the overall average, then the differences coarse to fine.
void haar1d(double* a, int n, double* tmp, bool inverse) {
  const double r = 1.0 / std::sqrt(2.0);
  if (!inverse) {
    for (int len = n; len > 1; len >>= 1) {
      const int h = len / 2;
      for (int i = 0; i < h; ++i) {
        tmp[i] = (a[2 * i] + a[2 * i + 1]) * r;
        tmp[h + i] = (a[2 * i] - a[2 * i + 1]) * r;
      }
      std::copy(tmp, tmp + len, a);
    }
  } else {
    for (int len = 2; len <= n; len <<= 1) {
      const int h = len / 2;
      for (int i = 0; i < h; ++i) {
        tmp[2 * i] = (a[i] + a[h + i]) * r;
        tmp[2 * i + 1] = (a[i] - a[h + i]) * r;
      }
      std::copy(tmp, tmp + len, a);
    }
  }
}

// Applies a 1-D transform to every row, then to every column.
void separable(cv::Mat& m, const std::function<void(double*, int, double*)>& t) {
  std::vector<double> tmp(std::max(m.rows, m.cols));
  for (int y = 0; y < m.rows; ++y) t(m.ptr<double>(y), m.cols, tmp.data());
  cv::Mat tr = m.t();
  for (int y = 0; y < tr.rows; ++y) t(tr.ptr<double>(y), tr.cols, tmp.data());
  m = tr.t();
}

// Multiplies every coefficient of `c` by its gain; the distances of a row
// come from `dist`, the gains of the row from one call of `gain`.
template <class Dist>
void applyGain(cv::Mat& c, const RowGain& gain, Dist dist) {
  const int ch = c.channels();
  thread_local std::vector<double> d, g;
  d.resize(c.cols);
  g.resize(c.cols);
  for (int u = 0; u < c.rows; ++u) {
    for (int v = 0; v < c.cols; ++v) d[v] = dist(u, v);
    gain(d.data(), g.data(), c.cols);
    double* p = c.ptr<double>(u);
    for (int v = 0; v < c.cols; ++v)
      for (int k = 0; k < ch; ++k) p[v * ch + k] *= g[v];
  }
}

}  // namespace

// The response gain(D) applied in a transform domain to a one-channel double
// band; the result is the band's size, in double. Shared with the tests
// through filtersInDomain below.
cv::Mat filterInDomain(const cv::Mat& x, int transform, const RowGain& gain) {
  if (transform == 0) {
    // Fourier: the distance from the zero frequency in the centred spectrum
    // is the wrapped index distance.
    cv::Mat f;
    cv::dft(x, f, cv::DFT_COMPLEX_OUTPUT);
    const int R = x.rows, C = x.cols;
    applyGain(f, gain, [R, C](int u, int v) {
      const double du = std::min(u, R - u), dv = std::min(v, C - v);
      return std::sqrt(du * du + dv * dv);
    });
    cv::Mat out;
    cv::idft(f, out, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    return out;
  }
  auto halfIndex = [](int u, int v) { return 0.5 * std::sqrt(double(u) * u + double(v) * v); };
  if (transform == 1) {
    // OpenCV's dct takes even sizes: pad by replicating the last row/column.
    cv::Mat p;
    cv::copyMakeBorder(x, p, 0, x.rows % 2, 0, x.cols % 2, kBorder);
    cv::Mat c;
    cv::dct(p, c);
    applyGain(c, gain, halfIndex);
    cv::Mat out;
    cv::idct(c, out);
    return out(cv::Rect(0, 0, x.cols, x.rows)).clone();
  }
  require(transform >= 2 && transform <= 4, "unknown transform");
  cv::Mat p;
  cv::copyMakeBorder(x, p, 0, nextPow2(x.rows) - x.rows, 0, nextPow2(x.cols) - x.cols, kBorder);
  std::function<void(double*, int, double*)> fwd, inv;
  if (transform == 2) {
    fwd = [](double* a, int n, double* t) { haar1d(a, n, t, false); };
    inv = [](double* a, int n, double* t) { haar1d(a, n, t, true); };
  } else if (transform == 3) {
    fwd = [](double* a, int n, double* t) { walsh1d(a, n, t, false); };
    inv = [](double* a, int n, double* t) { walsh1d(a, n, t, true); };
  } else {
    fwd = inv = [](double* a, int n, double* t) { hadamard1d(a, n, t); };
  }
  separable(p, fwd);
  applyGain(p, gain, halfIndex);
  separable(p, inv);
  return p(cv::Rect(0, 0, x.cols, x.rows)).clone();
}

namespace {

void requireFrequencyFilter(int transform, int cutoff, int filterKind, int order) {
  require(transform == 0 || transform == 1, "unknown transform");
  require(cutoff > 0, "cutoff must be positive");
  require(filterKind == 0 || filterKind == 1, "unknown filter kind");
  require(filterKind == 0 || (order >= 1 && order <= 100), "bad filter order");
}

RowGain lowpass(int cutoff, int filterKind, int order) {
  const double d0 = cutoff;
  if (filterKind == 0) return rowGain([d0](double d) { return d <= d0 ? 1.0 : 0.0; });
  return rowGain([d0, order](double d) { return 1.0 / (1.0 + std::pow(d / d0, 2.0 * order)); });
}

RowGain highpass(int cutoff, int filterKind, int order) {
  const double d0 = cutoff;
  if (filterKind == 0) return rowGain([d0](double d) { return d > d0 ? 1.0 : 0.0; });
  return rowGain(
      [d0, order](double d) { return d == 0 ? 0.0 : 1.0 / (1.0 + std::pow(d0 / d, 2.0 * order)); });
}

// `g` with the zero frequency's gain replaced by `dcGain`.
RowGain withDc(RowGain g, double dcGain) {
  return [g = std::move(g), dcGain](const double* d, double* out, int n) {
    g(d, out, n);
    for (int i = 0; i < n; ++i)
      if (d[i] == 0) out[i] = dcGain;
  };
}

}  // namespace

Image sharpeningI(const Image& in, bool remap, int maskChoice, int sobelSize, double lowClip,
                  double highClip, bool add) {
  requireReal(in);
  require(maskChoice == 1 || maskChoice == 2, "mask choice must be 1 or 2");
  require(sobelSize == 1 || sobelSize == 3 || sobelSize == 5 || sobelSize == 7,
          "Sobel kernel must be 1, 3, 5 or 7");
  requireClips(lowClip, highClip);
  return setType(mapBands(in, [&](const cv::Mat& b) {
    const cv::Mat x = toDouble(b);
    cv::Mat lap = correlate(x, laplacianMask(maskChoice));
    cv::Mat gx, gy, grad;
    cv::Sobel(x, gx, CV_64F, 1, 0, sobelSize, 1, 0, kBorder);
    cv::Sobel(x, gy, CV_64F, 0, 1, sobelSize, 1, 0, kBorder);
    cv::magnitude(gx, gy, grad);
    if (remap) {
      lap = remapRange(lap, 0, 255);
      grad = remapRange(grad, 0, 255);
    }
    cv::Mat e = stretch(lap.mul(grad), lowClip, highClip);
    if (add) e = remapRange(x + e, 0, 255);
    return convertBand(e, BYTE);
  }), BYTE);
}

Image sharpeningII(const Image& in, bool add) {
  requireReal(in);
  return setType(mapBands(in, [&](const cv::Mat& b) {
    const cv::Mat x = toDouble(b);
    cv::Mat p;
    cv::copyMakeBorder(x, p, 0, 1, 0, 1, kBorder);
    const cv::Rect a(0, 0, x.cols, x.rows);
    const cv::Mat f00 = p(a), f11 = p(a + cv::Point(1, 1)), f10 = p(a + cv::Point(0, 1)),
                  f01 = p(a + cv::Point(1, 0));
    cv::Mat e = cv::abs(f00 - f11) + cv::abs(f10 - f01);
    e = remapRange(add ? cv::Mat(x + e) : e, 0, 255);
    return convertBand(e, BYTE);
  }), BYTE);
}

Image highpassSpatialFilter(const Image& in, bool add) {
  requireReal(in);
  return mapBands(in, [&](const cv::Mat& b) {
    return detailResult(b, correlate(toDouble(b), laplacianMask(2)), add, in.dataType);
  });
}

Image highBoost(const Image& in, int size, int centre, bool add) {
  requireReal(in);
  require(size >= 3 && size % 2 == 1 && size <= 31, "mask size must be odd, 3 to 31");
  cv::Mat k(size, size, CV_64F, cv::Scalar(-1.0));
  k.at<double>(size / 2, size / 2) = centre;
  const double sum = centre - (static_cast<double>(size) * size - 1);
  if (sum > 0) k /= sum;
  return mapBands(in, [&](const cv::Mat& b) {
    return detailResult(b, correlate(toDouble(b), k), add, in.dataType);
  });
}

Image unsharpMasking(const Image& in, int lower, int upper, double lowClip, double highClip) {
  requireReal(in);
  require(lower <= upper, "limits out of order");
  requireClips(lowClip, highClip);
  return setType(mapBands(in, [&](const cv::Mat& b) {
    const cv::Mat x = toDouble(b);
    cv::Mat low;
    cv::blur(x, low, cv::Size(3, 3), cv::Point(-1, -1), kBorder);
    const cv::Mat shrunk = remapRange(low, lower, upper);
    return convertBand(stretch(x - shrunk, lowClip, highClip), BYTE);
  }), BYTE);
}

Image xformSharpening(const Image& in, int transform, int cutoff, int filterKind, int order,
                      bool keepDc, bool add) {
  requireReal(in);
  requireFrequencyFilter(transform, cutoff, filterKind, order);
  // Added to the original, the zero frequency is never added a second time.
  const auto gain = withDc(highpass(cutoff, filterKind, order), keepDc && !add ? 1.0 : 0.0);
  return mapBands(in, [&](const cv::Mat& b) {
    return detailResult(b, filterInDomain(toDouble(b), transform, gain), add, in.dataType);
  });
}

Image xformSmoothing(const Image& in, int transform, int cutoff, int filterKind, int order,
                     bool keepDc) {
  requireReal(in);
  requireFrequencyFilter(transform, cutoff, filterKind, order);
  auto gain = lowpass(cutoff, filterKind, order);
  if (keepDc) gain = withDc(gain, 1.0);
  return mapBands(in, [&](const cv::Mat& b) {
    return convertBand(filterInDomain(toDouble(b), transform, gain), in.dataType);
  });
}

Image highFreqEmphasize(const Image& in, int transform, int cutoff, int order, double offset,
                        bool keepDc) {
  requireReal(in);
  require(transform >= 0 && transform <= 4, "unknown transform");
  require(cutoff > 0, "cutoff must be positive");
  require(order >= 1 && order <= 100, "bad filter order");
  require(std::isfinite(offset), "bad offset");
  const RowGain hp = highpass(cutoff, 1, order);
  const RowGain gain = [hp, offset, keepDc](const double* d, double* g, int n) {
    hp(d, g, n);
    for (int i = 0; i < n; ++i) g[i] = d[i] == 0 && keepDc ? 1.0 : offset + g[i];
  };
  return mapBands(in, [&](const cv::Mat& b) {
    return convertBand(filterInDomain(toDouble(b), transform, gain), in.dataType);
  });
}

Image homomorphicSharpen(const Image& in, double highGain, double lowGain, int cutoff, bool add) {
  requireReal(in);
  require(std::isfinite(highGain) && std::isfinite(lowGain), "bad gain");
  require(cutoff >= 0, "cutoff must be >= 0");
  const double d0 = cutoff;
  const RowGain gain = rowGain([=](double d) {
    if (d == 0) return lowGain;
    if (d0 == 0) return highGain;
    return (highGain - lowGain) * (1.0 - std::exp(-d * d / (2 * d0 * d0))) + lowGain;
  });
  return mapBands(in, [&](const cv::Mat& b) {
    const cv::Mat x = toDouble(b);
    double mn;
    cv::minMaxLoc(x, &mn, nullptr);
    require(mn >= 0, "negative values");
    cv::Mat logx;
    cv::log(x + 1.0, logx);
    cv::Mat h;
    cv::exp(filterInDomain(logx, 0, gain), h);
    h -= 1.0;
    // Gains far above 1 can raise the logarithms beyond what exp can
    // return; such a result is refused rather than handed on as infinities.
    require(cv::checkRange(h), "result out of range");
    if (add) h = (h + x) * 0.5;
    return convertBand(h, in.dataType);
  });
}

}  // namespace qelt
