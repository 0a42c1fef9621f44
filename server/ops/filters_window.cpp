// Window filters: order statistics, power means, adaptive filters and
// convolution with a user mask.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/filters.h"
#include "server/ops/filters_support.h"

namespace qelt {

namespace fs = filters_support;

namespace {

constexpr int kBorder = cv::BORDER_REPLICATE;

// Box mean over the window, replicated border (any depth blur accepts).
cv::Mat boxMean(const cv::Mat& t, int size) {
  cv::Mat out;
  cv::blur(t, out, cv::Size(size, size), cv::Point(-1, -1), kBorder);
  return out;
}

// Depths that OpenCV's box and morphology filters take directly.
bool directDepth(int d) { return d == CV_8U || d == CV_16S || d == CV_32F || d == CV_64F; }

// The band in a depth OpenCV filters take: INTEGER goes through DOUBLE,
// which holds every 32-bit value exactly.
cv::Mat filterable(const cv::Mat& b) {
  if (directDepth(b.depth())) return b;
  cv::Mat d;
  b.convertTo(d, CV_64F);
  return d;
}

cv::Mat backTo(const cv::Mat& m, int32_t dataType) {
  if (m.depth() == cvDepth(dataType)) return m;
  return convertBand(m, dataType);
}

cv::Mat rectKernel(int size) { return cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size, size)); }

cv::Mat minBand(const cv::Mat& b, int size) {
  cv::Mat out;
  cv::erode(filterable(b), out, rectKernel(size));
  return out;
}

cv::Mat maxBand(const cv::Mat& b, int size) {
  cv::Mat out;
  cv::dilate(filterable(b), out, rectKernel(size));
  return out;
}

// Calls `fn(values, n)` for the size x size window of every pixel of a
// one-channel double band (replicated border) and stores what it returns.
// One buffer serves the whole band.
template <class F>
cv::Mat mapWindows(const cv::Mat& band64, int size, F&& fn) {
  const int before = size / 2, after = size - 1 - before;
  cv::Mat pad;
  cv::copyMakeBorder(band64, pad, before, after, before, after, kBorder);
  cv::Mat out(band64.size(), CV_64F);
  std::vector<double> buf(static_cast<size_t>(size) * size);
  std::vector<const double*> rows(size);
  for (int y = 0; y < band64.rows; ++y) {
    for (int i = 0; i < size; ++i) rows[i] = pad.ptr<double>(y + i);
    double* o = out.ptr<double>(y);
    for (int x = 0; x < band64.cols; ++x) {
      double* w = buf.data();
      for (int i = 0; i < size; ++i, w += size) std::copy(rows[i] + x, rows[i] + x + size, w);
      o[x] = fn(buf.data(), size * size);
    }
  }
  return out;
}

cv::Mat toDouble(const cv::Mat& b) {
  cv::Mat d;
  b.convertTo(d, CV_64F);
  return d;
}

// Median of every window; OpenCV's medianBlur where it takes the depth and
// size, else a selection per window.
cv::Mat medianBand(const cv::Mat& b, int size) {
  if (size == 1) return b.clone();
  const int d = b.depth();
  if (d == CV_8U || ((d == CV_16S || d == CV_32F) && size <= 5)) {
    cv::Mat out;
    cv::medianBlur(b, out, size);
    return out;
  }
  return mapWindows(toDouble(b), size, [](double* v, int n) {
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
  });
}

void requireWindow(const Image& in, int size) {
  require(!in.empty(), "empty image");
  require(size >= 1, "window size must be at least 1");
  require(size <= 2 * std::max(in.rows(), in.cols()) + 1, "window larger than twice the image");
}

void requireOdd(int size) { require(size % 2 == 1, "window size must be odd"); }

// ---- power means ---------------------------------------------------------

// Refuses negative values.
void requireNonNegative(const cv::Mat& b) {
  double mn;
  cv::minMaxLoc(b.reshape(1), &mn, nullptr);
  require(mn >= 0, "negative values");
}

// A power mean is combine(boxMean(t1), boxMean(t2)) with t = transform(x).
// For BYTE data the transforms are 256-entry tables, and a zero pixel is
// given a finite stand-in value large enough to force the result below 0.5
// (so it rounds to 0) wherever the mean weighs zeros infinitely; no second
// box sum is needed for zeros. For other data the box sums run in double,
// the values are first divided by the band's largest value (the means
// scale with it, and so powers stay in range), and the zeros are counted
// with a box sum of their own when there are any.
struct PowerMean {
  // Transform of a value v > 0 (one or two images).
  double (*t1)(double v, int p);
  double (*t2)(double v, int p);  // null when one image suffices
  // BYTE stand-ins for v == 0 (given the window's pixel count n).
  double (*zero1)(int n, int p);
  double (*zero2)(int n, int p);
  // The mean from the box means m1, m2; valid when no zero weighs in.
  double (*combine)(double m1, double m2, int p);
  // True when a zero in the window makes the mean 0.
  bool zeroDominates;
};

// Rows of the combine step, done as one pass over the box means.
template <class T>
void combineRows(const cv::Mat& m1, const cv::Mat& m2, const cv::Mat& zeros, const PowerMean& pm,
                 int p, double scale, cv::Mat& out) {
  for (int y = 0; y < m1.rows; ++y) {
    const T* a = m1.ptr<T>(y);
    const T* b = m2.empty() ? nullptr : m2.ptr<T>(y);
    const T* z = zeros.empty() ? nullptr : zeros.ptr<T>(y);
    double* o = out.ptr<double>(y);
    for (int x = 0; x < m1.cols; ++x) {
      if (z && z[x] > 1e-9) {
        o[x] = 0;
        continue;
      }
      double r = pm.combine(a[x], b ? b[x] : 0.0, p) * scale;
      o[x] = std::isfinite(r) ? r : 0.0;
    }
  }
}

cv::Mat powerMeanBand(const cv::Mat& band, int size, int p, const PowerMean& pm, int32_t dataType) {
  requireNonNegative(band);
  const int n = size * size;
  cv::Mat m1, m2, zeroShare;
  double scale = 1;
  if (band.depth() == CV_8U) {
    // Small orders fit float; larger ones need double.
    const int depth = std::abs(p) <= 8 ? CV_32F : CV_64F;
    auto table = [&](double (*t)(double, int), double (*z)(int, int)) {
      cv::Mat lut(1, 256, CV_64F);
      lut.at<double>(0) = z(n, p);
      for (int v = 1; v < 256; ++v) lut.at<double>(v) = t(v, p);
      cv::Mat lutd;
      lut.convertTo(lutd, depth);
      cv::Mat t8;
      cv::LUT(band, lutd, t8);
      return boxMean(t8, size);
    };
    m1 = table(pm.t1, pm.zero1);
    if (pm.t2) m2 = table(pm.t2, pm.zero2);
  } else {
    cv::Mat x = toDouble(band);
    double mx;
    cv::minMaxLoc(x, nullptr, &mx);
    if (mx > 0) {
      scale = mx;
      x /= mx;
    }
    cv::Mat isZero = (x == 0);
    const bool anyZero = cv::countNonZero(isZero) > 0;
    // A zero's transform where zeros do not dominate: x^q at 0 (1 for q = 0).
    auto transformed = [&](double (*t)(double, int)) {
      const double atZero = pm.zeroDominates ? 0.0 : t(0.0, p);
      cv::Mat o(x.size(), CV_64F);
      for (int y = 0; y < x.rows; ++y) {
        const double* s = x.ptr<double>(y);
        double* d = o.ptr<double>(y);
        for (int c = 0; c < x.cols; ++c) d[c] = s[c] > 0 ? t(s[c], p) : atZero;
      }
      return boxMean(o, size);
    };
    m1 = transformed(pm.t1);
    if (pm.t2) m2 = transformed(pm.t2);
    if (anyZero && pm.zeroDominates) {
      cv::Mat z;
      isZero.convertTo(z, CV_64F, 1.0 / 255);
      zeroShare = boxMean(z, size);
    }
  }
  cv::Mat out(band.size(), CV_64F);
  if (m1.depth() == CV_32F)
    combineRows<float>(m1, m2, zeroShare, pm, p, scale, out);
  else
    combineRows<double>(m1, m2, zeroShare, pm, p, scale, out);
  return convertBand(out, dataType);
}

Image powerMean(const Image& in, int size, int p, const PowerMean& pm) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  require(std::abs(p) <= 100, "order out of range");
  return fs::perBand(in, [&](const cv::Mat& b) { return powerMeanBand(b, size, p, pm, in.dataType); });
}

double powQ(double v, int q) { return q == 0 ? 1.0 : std::pow(v, q); }

// Geometric mean. Stand-in for log 0: -n (log 255 + 10) keeps the mean log
// below -10.
const PowerMean kGeometric = {
    [](double v, int) { return std::log(v); }, nullptr,
    [](int n, int) { return -n * (std::log(255.0) + 10.0); }, nullptr,
    [](double m, double, int) { return std::exp(m); }, true};

// Harmonic mean n / sum(1/x): mean of 1/x, inverted. Stand-in for 1/0:
// 2n + 1 keeps the result below 0.5.
const PowerMean kHarmonic = {
    [](double v, int) { return 1.0 / v; }, nullptr,
    [](int n, int) { return 2.0 * n + 1; }, nullptr,
    [](double m, double, int) { return 1.0 / m; }, true};

// Contra-harmonic: mean x^(p+1) / mean x^p. For p < 0 zeros dominate: x^p
// stands in as 2n + 1 (its other values are at most 1 for BYTE data >= 1)
// and x^(p+1) as 0 (1 when p + 1 == 0, as for every other pixel).
const PowerMean kContra = {
    [](double v, int p) { return powQ(v, p + 1); }, [](double v, int p) { return powQ(v, p); },
    [](int, int p) { return p + 1 == 0 ? 1.0 : 0.0; },
    [](int n, int p) { return p < 0 ? 2.0 * n + 1 : (p == 0 ? 1.0 : 0.0); },
    [](double m1, double m2, int) { return m2 > 0 ? m1 / m2 : 0.0; }, false};
const PowerMean kContraNeg = {kContra.t1, kContra.t2, kContra.zero1, kContra.zero2,
                              kContra.combine, true};

// Yp mean: (mean x^p)^(1/p). For p < 0 zeros dominate: x^p stands in as
// n 2^(|p|+1), which keeps the result below 0.5.
const PowerMean kYp = {
    [](double v, int p) { return powQ(v, p); }, nullptr,
    [](int n, int p) { return p < 0 ? n * std::ldexp(1.0, -p + 1) : 0.0; }, nullptr,
    [](double m, double, int p) { return m > 0 ? std::pow(m, 1.0 / p) : 0.0; }, false};
const PowerMean kYpNeg = {kYp.t1, kYp.t2, kYp.zero1, kYp.zero2, kYp.combine, true};

}  // namespace

// ---- public functions ------------------------------------------------------

Image meanFilter(const Image& in, int size) {
  requireWindow(in, size);
  return fs::perBand(in, [&](const cv::Mat& b) { return backTo(boxMean(filterable(b), size), in.dataType); });
}

Image medianFilter(const Image& in, int size) {
  requireWindow(in, size);
  requireOdd(size);
  require(!in.complex(), "complex data");
  return fs::perBand(in, [&](const cv::Mat& b) { return backTo(medianBand(b, size), in.dataType); });
}

Image adaptiveMedianFilter(const Image& in, int maxSize) {
  requireWindow(in, maxSize);
  requireOdd(maxSize);
  require(maxSize >= 3, "largest window must be at least 3");
  require(!in.complex(), "complex data");
  return fs::perBand(in, [&](const cv::Mat& b) {
    const cv::Mat x = toDouble(b);
    cv::Mat out(x.size(), CV_64F);
    cv::Mat done = cv::Mat::zeros(x.size(), CV_8U);
    for (int s = 3; s <= maxSize; s += 2) {
      const cv::Mat med = toDouble(medianBand(b, s)), mn = toDouble(minBand(b, s)),
                    mx = toDouble(maxBand(b, s));
      const bool last = s + 2 > maxSize;
      for (int y = 0; y < x.rows; ++y) {
        const double *z = x.ptr<double>(y), *m = med.ptr<double>(y), *lo = mn.ptr<double>(y),
                     *hi = mx.ptr<double>(y);
        uchar* dn = done.ptr<uchar>(y);
        double* o = out.ptr<double>(y);
        for (int c = 0; c < x.cols; ++c) {
          if (dn[c]) continue;
          if (lo[c] < m[c] && m[c] < hi[c]) {
            o[c] = (lo[c] < z[c] && z[c] < hi[c]) ? z[c] : m[c];
            dn[c] = 1;
          } else if (last) {
            o[c] = m[c];
            dn[c] = 1;
          }
        }
      }
    }
    return convertBand(out, in.dataType);
  });
}

Image minimumFilter(const Image& in, int size) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  return fs::perBand(in, [&](const cv::Mat& b) { return backTo(minBand(b, size), in.dataType); });
}

Image maximumFilter(const Image& in, int size) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  return fs::perBand(in, [&](const cv::Mat& b) { return backTo(maxBand(b, size), in.dataType); });
}

Image midpointFilter(const Image& in, int size) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  return fs::perBand(in, [&](const cv::Mat& b) {
    cv::Mat sum;
    cv::add(minBand(b, size), maxBand(b, size), sum, cv::noArray(), CV_64F);
    return convertBand(sum * 0.5, in.dataType);
  });
}

Image alphaTrimmedFilter(const Image& in, int size, int trim) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  require(trim >= 0 && 2 * static_cast<int64_t>(trim) < static_cast<int64_t>(size) * size,
          "trim out of range");
  return fs::perBand(in, [&](const cv::Mat& b) {
    cv::Mat out = mapWindows(toDouble(b), size, [trim](double* v, int n) {
      std::sort(v, v + n);
      double s = 0;
      for (int i = trim; i < n - trim; ++i) s += v[i];
      return s / (n - 2 * trim);
    });
    return convertBand(out, in.dataType);
  });
}

Image geometricFilter(const Image& in, int size) { return powerMean(in, size, 0, kGeometric); }

Image harmonicFilter(const Image& in, int size) { return powerMean(in, size, -1, kHarmonic); }

Image contraHarmonicFilter(const Image& in, int size, int p) {
  return powerMean(in, size, p, p < 0 ? kContraNeg : kContra);
}

Image ypMeanFilter(const Image& in, int size, int p) {
  if (p == 0) return geometricFilter(in, size);
  return powerMean(in, size, p, p < 0 ? kYpNeg : kYp);
}

namespace {

// Local mean and variance over the window, in double.
void localStats(const cv::Mat& x, int size, cv::Mat& mean, cv::Mat& var) {
  mean = boxMean(x, size);
  cv::Mat sq = boxMean(x.mul(x), size);
  var = sq - mean.mul(mean);
  var = cv::max(var, 0.0);
}

}  // namespace

Image mmseFilter(const Image& in, double noiseVar, int size) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  require(noiseVar >= 0 && std::isfinite(noiseVar), "noise variance must be >= 0");
  return fs::perBand(in, [&](const cv::Mat& b) {
    const cv::Mat x = toDouble(b);
    cv::Mat m, v;
    localStats(x, size, m, v);
    cv::Mat out(x.size(), CV_64F);
    for (int y = 0; y < x.rows; ++y) {
      const double *px = x.ptr<double>(y), *pm = m.ptr<double>(y), *pv = v.ptr<double>(y);
      double* o = out.ptr<double>(y);
      for (int c = 0; c < x.cols; ++c) {
        const double ratio = pv[c] > noiseVar ? noiseVar / pv[c] : 1.0;
        o[c] = px[c] - ratio * (px[c] - pm[c]);
      }
    }
    return convertBand(out, in.dataType);
  });
}

Image adaptiveContrastFilter(const Image& in, double k1, double k2, int size, double minGain,
                             double maxGain) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  require(std::isfinite(k1) && std::isfinite(k2), "bad factors");
  require(minGain <= maxGain, "gain limits out of order");
  return fs::perBand(in, [&](const cv::Mat& b) {
    const cv::Mat x = toDouble(b);
    const double global = cv::mean(x)[0];
    cv::Mat m, v;
    localStats(x, size, m, v);
    cv::Mat out(x.size(), CV_64F);
    for (int y = 0; y < x.rows; ++y) {
      const double *px = x.ptr<double>(y), *pm = m.ptr<double>(y), *pv = v.ptr<double>(y);
      double* o = out.ptr<double>(y);
      for (int c = 0; c < x.cols; ++c) {
        const double sd = std::sqrt(pv[c]);
        double g = sd > 1e-12 ? k1 * global / sd : maxGain;
        g = std::clamp(g, minGain, maxGain);
        o[c] = g * (px[c] - pm[c]) + k2 * pm[c];
      }
    }
    return convertBand(out, in.dataType);
  });
}

Image specifyFilter(const Image& in, int height, int width, std::span<const double> mask,
                    bool normalize) {
  require(!in.empty(), "empty image");
  require(height >= 1 && width >= 1 && height <= 64 && width <= 64, "bad mask size");
  require(mask.size() >= static_cast<size_t>(height) * width, "mask too short");
  cv::Mat k(height, width, CV_64F);
  bool anyNegative = false;
  double sum = 0;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      const double v = mask[static_cast<size_t>(r) * width + c];
      require(std::isfinite(v), "mask value not finite");
      k.at<double>(r, c) = v;
      anyNegative |= v < 0;
      sum += v;
    }
  const bool normalised = normalize && sum != 0;
  if (normalised) k /= sum;
  // filter2D correlates; convolution flips the mask. The anchor is then the
  // flipped mask's centre.
  cv::Mat flipped;
  cv::flip(k, flipped, -1);
  const bool keepType = normalised && !anyNegative && sum > 0;
  const int32_t outType = keepType || in.dataType == DOUBLE ? in.dataType : FLOAT;
  Image out = fs::perBand(in, [&](const cv::Mat& b) {
    cv::Mat src = toDouble(b), r;
    cv::filter2D(src, r, CV_64F, flipped, cv::Point(-1, -1), 0, kBorder);
    return convertBand(r, outType);
  });
  out.dataType = outType;
  return out;
}

Image gaussianBlurFilter(const Image& in, int size) {
  requireWindow(in, size);
  requireOdd(size);
  require(size >= 3, "window size must be at least 3");
  const double sigma = 0.3 * ((size - 1) * 0.5 - 1) + 0.8;
  return fs::perBand(in, [&](const cv::Mat& b) {
    cv::Mat src = filterable(b), out;
    cv::GaussianBlur(src, out, cv::Size(size, size), sigma, sigma, kBorder);
    return backTo(out, in.dataType);
  });
}

}  // namespace qelt
