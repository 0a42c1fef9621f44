// Window filters: order statistics, power means, adaptive filters and
// convolution with a user mask.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/Shapes.h"
#include "server/ops/filters/filters.h"
#include "server/ops/filters/filters_box.h"
#include "server/ops/filters/filters_support.h"
#include "server/ops/support/byte_windows.h"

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

// OpenCV type of a one-channel band of `dataType`.
int bandType(int32_t dataType) { return CV_MAKETYPE(cvDepth(dataType), 1); }

// Window context above and below the centre row.
int ctxBefore(int size) { return size / 2; }
int ctxAfter(int size) { return size - 1 - size / 2; }

// Median of every window; OpenCV's medianBlur where it takes the depth and
// size, else a selection per window.
cv::Mat medianBand(const cv::Mat& b, int size) {
  if (size == 1) return b.clone();
  const int d = b.depth();
  if (b.type() == CV_8UC1 && size == 3)
    return bytewin::rowsInto(b, [&](int y0, int y1, cv::Mat& dst) { bytewin::median3Rows(b, y0, y1, dst); });
  const bool direct = d == CV_8U || d == CV_16S || d == CV_32F;
  // Up to 5 the median is worked out on the view as it lies.
  if (direct && size <= 5) {
    return fs::intoRowsRedoingEdges(b, size / 2, [&](const cv::Mat& rows, cv::Mat& dst) {
      cv::medianBlur(rows, dst, size);
    });
  }
  if (d == CV_8U) {
    return fs::tilesOrWhole(b, size / 2, b.type(), [&](const cv::Mat& strip) {
      cv::Mat out;
      cv::medianBlur(strip, out, size);
      return out;
    });
  }
  return fs::stripwise(b, size / 2, size / 2, CV_64F, [&](const cv::Mat& strip) {
    return mapWindows(toDouble(strip), size, [](double* v, int n) {
      std::nth_element(v, v + n / 2, v + n);
      return v[n / 2];
    });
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
// box sum is needed for zeros, and the combine step is one vectorised
// OpenCV call. For other data the box sums run in double, the values are
// first divided by the band's largest value (the means scale with it, and so
// powers stay in range), and the zeros are counted with a box sum of their
// own when there are any.
enum class Combine { Exp, Inverse, Ratio, Root };

// The transform of each image, for whole strips: log x, 1/x or x^(p + off).
enum class Transform { None, Log, Reciprocal, Power };

struct PowerMean {
  // Transform of a value v > 0 (one or two images), for the BYTE tables.
  double (*t1)(double v, int p);
  double (*t2)(double v, int p);  // null when one image suffices
  // The same transforms for whole strips of other data.
  Transform k1, k2;
  int off1, off2;
  // BYTE stand-ins for v == 0 (given the window's pixel count n).
  double (*zero1)(int n, int p);
  double (*zero2)(int n, int p);
  Combine combine;
  // True when a zero in the window makes the mean 0.
  bool zeroDominates;
};

double combineOne(Combine c, double m1, double m2, int p) {
  switch (c) {
    case Combine::Exp: return std::exp(m1);
    case Combine::Inverse: return 1.0 / m1;
    case Combine::Ratio: return m2 > 0 ? m1 / m2 : 0.0;
    case Combine::Root: return m1 > 0 ? std::pow(m1, 1.0 / p) : 0.0;
  }
  return 0;
}

// Box means over size x size of the rows [top, top + h) of a one-channel
// strip whose other rows are their context; rows beyond the strip repeat its
// edge row (the strip's edge is the image's edge wherever context is
// missing), columns beyond the image repeat its edge column. Plain sums of
// the window's rows, then of its columns: vectorisable, and no running sum
// to drift.
void boxMeanRowsDouble(const cv::Mat& t, int top, int h, int size, cv::Mat& out) {
  const int w = t.cols, before = size / 2, after = size - 1 - size / 2;
  out.create(h, w, CV_64F);
  thread_local std::vector<double> colSum;
  colSum.resize(static_cast<size_t>(w) + size);
  const double inv = 1.0 / (static_cast<double>(size) * size);
  for (int y = 0; y < h; ++y) {
    double* v = colSum.data() + before;
    std::fill(v, v + w, 0.0);
    for (int i = 0; i < size; ++i) {
      const double* src = t.ptr<double>(std::clamp(top + y + i - before, 0, t.rows - 1));
      for (int x = 0; x < w; ++x) v[x] += src[x];
    }
    for (int j = 1; j <= before; ++j) v[-j] = v[0];
    for (int j = 1; j <= after; ++j) v[w - 1 + j] = v[w - 1];
    double* o = out.ptr<double>(y);
    std::fill(o, o + w, 0.0);
    for (int j = 0; j < size; ++j) {
      const double* c = colSum.data() + j;
      for (int x = 0; x < w; ++x) o[x] += c[x];
    }
    for (int x = 0; x < w; ++x) o[x] *= inv;
  }
}

// Float strips go through the kernels chosen for the CPU.
void boxMeanRowsFloat(const cv::Mat& t, int top, int h, int size, cv::Mat& out) {
  const int w = t.cols, before = size / 2, after = size - 1 - size / 2;
  out.create(h, w, CV_32F);
  thread_local std::vector<float> colSum;
  colSum.resize(static_cast<size_t>(w) + size);
  thread_local std::vector<const float*> rows;
  rows.resize(size);
  const fs::BoxKernels& k = fs::boxKernels();
  const float inv = 1.0f / (static_cast<float>(size) * size);
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < size; ++i)
      rows[i] = t.ptr<float>(std::clamp(top + y + i - before, 0, t.rows - 1));
    float* v = colSum.data() + before;
    k.sumRows(rows.data(), size, w, v);
    for (int j = 1; j <= before; ++j) v[-j] = v[0];
    for (int j = 1; j <= after; ++j) v[w - 1 + j] = v[w - 1];
    k.sumCols(colSum.data(), size, w, inv, out.ptr<float>(y));
  }
}

void boxMeanRows(const cv::Mat& t, int top, int h, int size, cv::Mat& out) {
  if (t.depth() == CV_32F) boxMeanRowsFloat(t, top, h, size, out);
  else boxMeanRowsDouble(t, top, h, size, out);
}

// One strip of BYTE data: tables, box means, vectorised combine.
cv::Mat powerMeanByteStrip(const cv::Mat& strip, int top, int h, int size, int p,
                           const PowerMean& pm, const cv::Mat& lut1, const cv::Mat& lut2) {
  thread_local cv::Mat t, t2, m1, m2, r;
  if (pm.combine == Combine::Ratio && lut1.depth() == CV_32F) {
    // Both tables in one pass over the bytes.
    t.create(strip.size(), CV_32F);
    t2.create(strip.size(), CV_32F);
    const float *l1 = lut1.ptr<float>(), *l2 = lut2.ptr<float>();
    for (int y = 0; y < strip.rows; ++y) {
      const uchar* s = strip.ptr<uchar>(y);
      float *a = t.ptr<float>(y), *b = t2.ptr<float>(y);
      for (int x = 0; x < strip.cols; ++x) {
        a[x] = l1[s[x]];
        b[x] = l2[s[x]];
      }
    }
  } else {
    cv::LUT(strip, lut1, t);
    if (pm.combine == Combine::Ratio) cv::LUT(strip, lut2, t2);
  }
  boxMeanRows(t, top, h, size, m1);
  switch (pm.combine) {
    case Combine::Exp: cv::exp(m1, r); break;
    case Combine::Inverse: cv::divide(1.0, m1, r); break;
    case Combine::Ratio:
      boxMeanRows(t2, top, h, size, m2);
      cv::divide(m1, m2, r);
      break;
    case Combine::Root: cv::pow(m1, 1.0 / p, r); break;
  }
  return r;
}

cv::Mat powerMeanBand(const cv::Mat& band, int size, int p, const PowerMean& pm, int32_t dataType) {
  requireNonNegative(band);
  const int n = size * size, before = size / 2, after = size - 1 - size / 2;
  if (band.depth() == CV_8U) {
    // Small orders and windows fit float; larger ones (big powers, or
    // stand-ins that grow with the window) need double.
    const int depth = std::abs(p) <= 8 && size <= 31 ? CV_32F : CV_64F;
    auto table = [&](double (*t)(double, int), double (*z)(int, int)) {
      cv::Mat lut(1, 256, CV_64F), out;
      if (!t) return out;
      lut.at<double>(0) = z(n, p);
      for (int v = 1; v < 256; ++v) lut.at<double>(v) = t(v, p);
      lut.convertTo(out, depth);
      return out;
    };
    const cv::Mat lut1 = table(pm.t1, pm.zero1), lut2 = table(pm.t2, pm.zero2);
    return fs::stripwise(band, before, after, CV_8U, [&](const cv::Mat& strip, int top, int h) {
      return powerMeanByteStrip(strip, top, h, size, p, pm, lut1, lut2);
    });
  }
  double mx;
  cv::minMaxLoc(band, nullptr, &mx);
  const double scale = mx > 0 ? mx : 1.0;
  const bool countZeros = pm.zeroDominates && cv::countNonZero(band == 0) > 0;
  return fs::stripwise(band, before, after, bandType(dataType), [&](const cv::Mat& strip) {
    cv::Mat xs;
    strip.convertTo(xs, CV_64F, 1.0 / scale);
    // The transformed strip by OpenCV's array functions; zeros then take
    // 0 where they dominate (they are counted apart) and x^q at 0 (1 for
    // q = 0) where they do not.
    const cv::Mat isZero = xs == 0;
    auto boxOf = [&](Transform k, int off) {
      cv::Mat o;
      const int q = p + off;
      switch (k) {
        case Transform::None: return o;
        case Transform::Log: cv::log(xs, o); break;
        case Transform::Reciprocal: cv::divide(1.0, xs, o); break;
        case Transform::Power:
          if (q == 0) o = cv::Mat::ones(xs.size(), CV_64F);
          else cv::pow(xs, q, o);
          break;
      }
      o.setTo(pm.zeroDominates || q > 0 ? 0.0 : 1.0, isZero);
      return boxMean(o, size);
    };
    const cv::Mat m1 = boxOf(pm.k1, pm.off1), m2 = boxOf(pm.k2, pm.off2);
    cv::Mat zeros;
    if (countZeros) {
      cv::Mat z;
      isZero.convertTo(z, CV_64F, 1.0 / 255);
      zeros = boxMean(z, size);
    }
    cv::Mat out(xs.size(), CV_64F);
    for (int y = 0; y < xs.rows; ++y) {
      const double* a = m1.ptr<double>(y);
      const double* b = m2.empty() ? nullptr : m2.ptr<double>(y);
      const double* z = zeros.empty() ? nullptr : zeros.ptr<double>(y);
      double* o = out.ptr<double>(y);
      for (int c = 0; c < xs.cols; ++c) {
        const double r = (z && z[c] > 1e-9) ? 0.0 : combineOne(pm.combine, a[c], b ? b[c] : 0.0, p);
        o[c] = std::isfinite(r) ? r * scale : 0.0;
      }
    }
    return out;
  });
}

Image powerMean(const Image& in, int size, int p, const PowerMean& pm) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  require(std::abs(p) <= 100, "order out of range");
  return mapBands(in, [&](const cv::Mat& b) { return powerMeanBand(b, size, p, pm, in.dataType); });
}

double powQ(double v, int q) { return q == 0 ? 1.0 : std::pow(v, q); }

// Geometric mean exp(mean(log x)). Stand-in for log 0: -n (log 255 + 10)
// keeps the mean log below -10.
const PowerMean kGeometric = {
    [](double v, int) { return std::log(v); }, nullptr,
    Transform::Log, Transform::None, 0, 0,
    [](int n, int) { return -n * (std::log(255.0) + 10.0); }, nullptr, Combine::Exp, true};

// Harmonic mean n / sum(1/x): mean of 1/x, inverted. Stand-in for 1/0:
// 2n + 1 keeps the result below 0.5.
const PowerMean kHarmonic = {
    [](double v, int) { return 1.0 / v; }, nullptr, Transform::Reciprocal, Transform::None, 0, 0,
    [](int n, int) { return 2.0 * n + 1; }, nullptr, Combine::Inverse, true};

// Contra-harmonic: mean x^(p+1) / mean x^p. For p < 0 zeros dominate: x^p
// stands in as 2n + 1 (its other values are at most 1 for BYTE data >= 1)
// and x^(p+1) as 0 (1 when p + 1 == 0, as for every other pixel). For p > 0
// a zero's x^p is a tiny positive number, so that a window of zeros gives
// 0 / tiny = 0 rather than 0 / 0.
double contraZeroNum(int, int p) { return p + 1 == 0 ? 1.0 : 0.0; }
double contraZeroDen(int n, int p) { return p < 0 ? 2.0 * n + 1 : (p == 0 ? 1.0 : 1e-30); }
const PowerMean kContra = {
    [](double v, int p) { return powQ(v, p + 1); }, [](double v, int p) { return powQ(v, p); },
    Transform::Power, Transform::Power, 1, 0, contraZeroNum, contraZeroDen, Combine::Ratio, false};
const PowerMean kContraNeg = {kContra.t1, kContra.t2, Transform::Power, Transform::Power, 1, 0,
                              contraZeroNum, contraZeroDen, Combine::Ratio, true};

// Yp mean: (mean x^p)^(1/p). For p < 0 zeros dominate: x^p stands in as
// n 2^(|p|+1), which keeps the result below 0.5.
double ypZero(int n, int p) { return p < 0 ? n * std::ldexp(1.0, -p + 1) : 0.0; }
const PowerMean kYp = {[](double v, int p) { return powQ(v, p); }, nullptr, Transform::Power,
                       Transform::None, 0, 0, ypZero, nullptr, Combine::Root, false};
const PowerMean kYpNeg = {kYp.t1, nullptr, Transform::Power, Transform::None, 0, 0, ypZero, nullptr,
                          Combine::Root, true};

}  // namespace

// ---- public functions ------------------------------------------------------

Image meanFilter(const Image& in, int size) {
  requireWindow(in, size);
  return mapBands(in, [&](const cv::Mat& b) {
    auto mean = [&](const cv::Mat& part) {
      // OpenCV's BYTE box filter rounds correctly for odd windows only; even
      // ones go through float.
      if (part.depth() == CV_8U && size % 2 == 0) {
        cv::Mat f;
        part.convertTo(f, CV_32F);
        return convertBand(boxMean(f, size), in.dataType);
      }
      return backTo(boxMean(filterable(part), size), in.dataType);
    };
    // Whole-number samples sum exactly, so strips of rows give the whole
    // band's means, in parallel. Real samples take one pass: the running sums
    // would round differently from another starting row.
    const int d = b.depth();
    if (b.type() == CV_8UC1 && bytewin::meanTakes(size))
      return bytewin::rowsInto(b, [&](int y0, int y1, cv::Mat& dst) { bytewin::meanRows(b, size, y0, y1, dst); });
    // OpenCV's box filter takes these as they are (no float copy), each strip
    // reading its context from the band and writing into the result.
    if ((d == CV_8U && size % 2) || d == CV_16S) {
      return fs::intoRows(b, b.type(), [&](const cv::Mat& rows, cv::Mat& dst) {
        cv::blur(rows, dst, cv::Size(size, size), cv::Point(-1, -1), kBorder);
      });
    }
    if (d == CV_8U || d == CV_32S) return fs::stripwise(b, ctxBefore(size), ctxAfter(size), b.type(), mean);
    return mean(b);
  });
}

Image medianFilter(const Image& in, int size) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  // An even window holds no middle value: the two middle ones are averaged,
  // which is the alpha-trimmed mean that keeps just those two.
  if (size % 2 == 0) return alphaTrimmedFilter(in, size, static_cast<int>(int64_t(size) * size / 2 - 1));
  return mapBands(in, [&](const cv::Mat& b) { return backTo(medianBand(b, size), in.dataType); });
}

Image adaptiveMedianFilter(const Image& in, int maxSize) {
  requireWindow(in, maxSize);
  require(maxSize >= 3, "largest window must be at least 3");
  require(!in.complex(), "complex data");
  const int r = maxSize / 2;
  return mapBands(in, [&](const cv::Mat& band) {
    return fs::stripwise(band, r, r, bandType(in.dataType), [&](const cv::Mat& b) {
      thread_local cv::Mat x, out, done, med, mn, mx;
      b.convertTo(x, CV_64F);
      out.create(x.size(), CV_64F);
      done.create(x.size(), CV_8U);
      done = cv::Scalar(0);
      for (int s = 3; s <= maxSize; s += 2) {
        medianBand(b, s).convertTo(med, CV_64F);
        minBand(b, s).convertTo(mn, CV_64F);
        maxBand(b, s).convertTo(mx, CV_64F);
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
      return out;
    });
  });
}

Image minimumFilter(const Image& in, int size) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  return mapBands(in, [&](const cv::Mat& b) {
    if (b.type() == CV_8UC1)
      return bytewin::rowsInto(b, [&](int y0, int y1, cv::Mat& dst) {
        bytewin::extremeRows(false, b, cv::Size(size, size), cv::Point(size / 2, size / 2), y0, y1, dst);
      });
    auto filter = [&](const cv::Mat& strip) { return minBand(strip, size); };
    if (directDepth(b.depth())) return fs::stripwiseOrWhole(b, ctxBefore(size), ctxAfter(size), b.type(), filter);
    return fs::stripwise(b, ctxBefore(size), ctxAfter(size), bandType(in.dataType), filter);
  });
}

Image maximumFilter(const Image& in, int size) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  return mapBands(in, [&](const cv::Mat& b) {
    if (b.type() == CV_8UC1)
      return bytewin::rowsInto(b, [&](int y0, int y1, cv::Mat& dst) {
        bytewin::extremeRows(true, b, cv::Size(size, size), cv::Point(size / 2, size / 2), y0, y1, dst);
      });
    auto filter = [&](const cv::Mat& strip) { return maxBand(strip, size); };
    if (directDepth(b.depth())) return fs::stripwiseOrWhole(b, ctxBefore(size), ctxAfter(size), b.type(), filter);
    return fs::stripwise(b, ctxBefore(size), ctxAfter(size), bandType(in.dataType), filter);
  });
}

Image midpointFilter(const Image& in, int size) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  return mapBands(in, [&](const cv::Mat& band) {
    return fs::stripwise(band, ctxBefore(size), ctxAfter(size), bandType(in.dataType),
                         [&](const cv::Mat& b) {
      thread_local cv::Mat lo, hi, out;
      cv::erode(filterable(b), lo, rectKernel(size));
      cv::dilate(filterable(b), hi, rectKernel(size));
      // Halves round to even when the result is an integer type.
      cv::addWeighted(lo, 0.5, hi, 0.5, 0, out, lo.depth() == CV_8U ? CV_8U : CV_64F);
      return out;
    });
  });
}

// Alpha-trimmed means of BYTE data along each row of a strip with a
// sliding histogram: 256 counts plus 16 coarse counts and value sums, so
// that the sums of the `trim` smallest and largest values take at most
// 16 + 16 steps each, and moving the window costs two columns.
class ByteWindowHistogram {
 public:
  void clear() {
    std::fill(std::begin(fine_), std::end(fine_), 0);
    std::fill(std::begin(coarse_), std::end(coarse_), 0);
    std::fill(std::begin(coarseSum_), std::end(coarseSum_), 0);
    total_ = 0;
  }
  void add(int v, int k) {
    fine_[v] += k;
    coarse_[v >> 4] += k;
    coarseSum_[v >> 4] += static_cast<int64_t>(v) * k;
    total_ += static_cast<int64_t>(v) * k;
  }
  int64_t total() const { return total_; }
  // Sum of the k smallest values.
  int64_t lowest(int k) const {
    int64_t acc = 0;
    int cnt = 0, cb = 0;
    while (cb < 16 && cnt + coarse_[cb] <= k) {
      cnt += coarse_[cb];
      acc += coarseSum_[cb++];
    }
    for (int v = cb * 16; cnt < k && v < 256; ++v) {
      const int take = std::min(fine_[v], k - cnt);
      acc += static_cast<int64_t>(take) * v;
      cnt += take;
    }
    return acc;
  }
  // Sum of the k largest values.
  int64_t highest(int k) const {
    int64_t acc = 0;
    int cnt = 0, cb = 15;
    while (cb >= 0 && cnt + coarse_[cb] <= k) {
      cnt += coarse_[cb];
      acc += coarseSum_[cb--];
    }
    for (int v = cb * 16 + 15; cnt < k && v >= 0; --v) {
      const int take = std::min(fine_[v], k - cnt);
      acc += static_cast<int64_t>(take) * v;
      cnt += take;
    }
    return acc;
  }

 private:
  int fine_[256];
  int coarse_[16];
  int64_t coarseSum_[16];
  int64_t total_ = 0;
};

cv::Mat alphaTrimmedByteRows(const cv::Mat& strip, int top, int h, int size, int trim) {
  const int w = strip.cols, before = size / 2, after = size - 1 - size / 2, n = size * size;
  thread_local cv::Mat out;
  out.create(h, w, CV_64F);
  std::vector<const uchar*> rows(size);
  ByteWindowHistogram hist;
  auto column = [&](int x, int k) {
    const int cx = std::clamp(x, 0, w - 1);
    for (int i = 0; i < size; ++i) hist.add(rows[i][cx], k);
  };
  for (int y = 0; y < h; ++y) {
    for (int i = 0; i < size; ++i)
      rows[i] = strip.ptr<uchar>(std::clamp(top + y + i - before, 0, strip.rows - 1));
    hist.clear();
    for (int x = -before; x <= after; ++x) column(x, 1);
    double* o = out.ptr<double>(y);
    for (int x = 0; x < w; ++x) {
      if (x > 0) {
        column(x - 1 - before, -1);
        column(x + after, 1);
      }
      const int64_t kept = hist.total() - hist.lowest(trim) - hist.highest(trim);
      o[x] = static_cast<double>(kept) / (n - 2 * trim);
    }
  }
  return out;
}

Image alphaTrimmedFilter(const Image& in, int size, int trim) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  require(trim >= 0 && 2 * static_cast<int64_t>(trim) < static_cast<int64_t>(size) * size,
          "trim out of range");
  return mapBands(in, [&](const cv::Mat& band) {
    if (band.depth() == CV_8U)
      return fs::stripwise(band, ctxBefore(size), ctxAfter(size), CV_8U,
                           [&](const cv::Mat& b, int top, int h) {
        return alphaTrimmedByteRows(b, top, h, size, trim);
      });
    return fs::stripwise(band, ctxBefore(size), ctxAfter(size), bandType(in.dataType),
                         [&](const cv::Mat& b) {
      // Two selections, no sort: the `trim` smallest values end up in
      // front, the `trim` largest at the back; the middle is summed.
      return mapWindows(toDouble(b), size, [trim](double* v, int n) {
        if (trim > 0) {
          std::nth_element(v, v + trim, v + n);
          std::nth_element(v + trim, v + n - trim, v + n);
        }
        double s = 0;
        for (int i = trim; i < n - trim; ++i) s += v[i];
        return s / (n - 2 * trim);
      });
    });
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

// Every pixel of every band becomes pixel(value, local mean, local variance),
// the statistics taken over the size x size window; `pixelFnFor(band)` makes
// `pixel` once per band.
template <class MakePixelFn>
Image localStatsFilter(const Image& in, int size, MakePixelFn&& pixelFnFor) {
  return mapBands(in, [&](const cv::Mat& band) {
    const auto pixel = pixelFnFor(band);
    return fs::stripwise(band, ctxBefore(size), ctxAfter(size), bandType(in.dataType),
                         [&](const cv::Mat& b) {
      thread_local cv::Mat x, m, v, out;
      b.convertTo(x, CV_64F);
      localStats(x, size, m, v);
      out.create(x.size(), CV_64F);
      for (int y = 0; y < x.rows; ++y) {
        const double *px = x.ptr<double>(y), *pm = m.ptr<double>(y), *pv = v.ptr<double>(y);
        double* o = out.ptr<double>(y);
        for (int c = 0; c < x.cols; ++c) o[c] = pixel(px[c], pm[c], pv[c]);
      }
      return out;
    });
  });
}

}  // namespace

Image mmseFilter(const Image& in, double noiseVar, int size) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  require(noiseVar >= 0 && std::isfinite(noiseVar), "noise variance must be >= 0");
  return localStatsFilter(in, size, [noiseVar](const cv::Mat&) {
    return [noiseVar](double x, double mean, double var) {
      const double ratio = var > noiseVar ? noiseVar / var : 1.0;
      return x - ratio * (x - mean);
    };
  });
}

Image adaptiveContrastFilter(const Image& in, double k1, double k2, int size, double minGain,
                             double maxGain) {
  requireWindow(in, size);
  require(!in.complex(), "complex data");
  require(std::isfinite(k1) && std::isfinite(k2) && std::isfinite(minGain) &&
              std::isfinite(maxGain),
          "bad factors");
  require(minGain <= maxGain, "gain limits out of order");
  return localStatsFilter(in, size, [&](const cv::Mat& band) {
    const double global = cv::mean(band)[0];
    return [=](double x, double mean, double var) {
      const double sd = std::sqrt(var);
      const double g = std::clamp(sd > 1e-12 ? k1 * global / sd : maxGain, minGain, maxGain);
      return g * (x - mean) + k2 * mean;
    };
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
  // filter2D correlates; convolution flips the mask. The mask's centre is
  // its cell (height / 2, width / 2), the lower and right of the two middle
  // cells of an even side (middleCell), where the masks of the dialogs
  // centre their shapes and the restoration filters take the centre of a
  // degradation function: a mask whose only weight lies there leaves the
  // image in place. Flipped, that cell is the anchor.
  cv::Mat flipped;
  cv::flip(k, flipped, -1);
  const cv::Point anchor(int(width - 1 - middleCell(width)), int(height - 1 - middleCell(height)));
  const bool keepType = normalised && !anyNegative;
  const int32_t outType = keepType || in.dataType == DOUBLE ? in.dataType : FLOAT;
  return mapBands(in, [&](const cv::Mat& band) {
    // The rows above the anchor's and below it.
    return fs::stripwise(band, anchor.y, height - 1 - anchor.y,
                         CV_MAKETYPE(cvDepth(outType), band.channels()), [&](const cv::Mat& b) {
      thread_local cv::Mat x, r;
      b.convertTo(x, CV_64F);
      cv::filter2D(x, r, CV_64F, flipped, anchor, 0, kBorder);
      return r;
    });
  });
}

Image gaussianBlurFilter(const Image& in, int size) {
  requireWindow(in, size);
  requireOdd(size);
  require(size >= 3, "window size must be at least 3");
  const double sigma = 0.3 * ((size - 1) * 0.5 - 1) + 0.8;
  return mapBands(in, [&](const cv::Mat& b) {
    cv::Mat src = filterable(b), out;
    cv::GaussianBlur(src, out, cv::Size(size, size), sigma, sigma, kBorder);
    return backTo(out, in.dataType);
  });
}

}  // namespace qelt
