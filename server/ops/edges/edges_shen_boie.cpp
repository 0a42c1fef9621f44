// Shen-Castan's and Boie-Cox's edge detectors.
#include "server/ops/edges/edges.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/edges/edges_support.h"

namespace qelt {

using namespace edges_support;

namespace {

// Non-maximum suppression of `mag` along the gradient (gx, gy), comparing
// with the neighbours at distances 1..reach in the quantised direction.
cv::Mat suppress(const cv::Mat& mag, const cv::Mat& gx, const cv::Mat& gy, int reach = 1) {
  const int rows = mag.rows, cols = mag.cols;
  cv::Mat out = cv::Mat::zeros(rows, cols, CV_32F);
  const float t22 = static_cast<float>(std::tan(22.5 * kPi / 180.0));
  const float t67 = static_cast<float>(std::tan(67.5 * kPi / 180.0));
  // Rows in parallel: each output row depends only on the inputs.
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      const float* m = mag.ptr<float>(r);
      const float* px = gx.ptr<float>(r);
      const float* py = gy.ptr<float>(r);
      float* o = out.ptr<float>(r);
      for (int c = 0; c < cols; ++c) {
        const float v = m[c];
        if (v <= 0) continue;
        const float ax = std::fabs(px[c]), ay = std::fabs(py[c]);
        int dx, dy;
        if (ay <= ax * t22) dx = 1, dy = 0;
        else if (ay >= ax * t67) dx = 0, dy = 1;
        else if ((px[c] > 0) == (py[c] > 0)) dx = 1, dy = 1;
        else dx = 1, dy = -1;
        bool keep = true;
        for (int k = 1; k <= reach && keep; ++k) {
          for (int sgn : {-1, 1}) {
            const int y = std::clamp(r + sgn * k * dy, 0, rows - 1);
            const int x = std::clamp(c + sgn * k * dx, 0, cols - 1);
            const float n = mag.ptr<float>(y)[x];
            // Ties go to the pixel that comes first, so a plateau keeps one.
            if (n > v || (n == v && sgn < 0 && (y != r || x != c))) keep = false;
          }
        }
        if (keep) o[c] = v;
      }
    }
  });
  return out;
}

// The symmetric exponential filter h[n] = (1-b)/(1+b) * b^|n| along rows,
// done as a causal and an anticausal recursion; rows in parallel.
void isefRows(cv::Mat& f, double b) {
  const int rows = f.rows, cols = f.cols;
  const double a = 1 - b;
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    std::vector<double> fwd(cols), bwd(cols);
    for (int r = range.start; r < range.end; ++r) {
      float* p = f.ptr<float>(r);
      double acc = p[0];
      for (int c = 0; c < cols; ++c) fwd[c] = acc = a * p[c] + b * (c ? acc : p[0]);
      acc = p[cols - 1];
      for (int c = cols - 1; c >= 0; --c) bwd[c] = acc = a * p[c] + b * (c < cols - 1 ? acc : p[cols - 1]);
      for (int c = 0; c < cols; ++c) p[c] = static_cast<float>((fwd[c] + bwd[c] - a * p[c]) / (1 + b));
    }
  });
}

// The same filter along columns, in the same arithmetic as isefRows on the
// transposed image; runs of 16 columns in parallel, each walked down and up
// row by row.
void isefColumns(cv::Mat& f, double b) {
  constexpr int kRun = 16;
  const int rows = f.rows, cols = f.cols;
  const double a = 1 - b;
  const int runs = (cols + kRun - 1) / kRun;
  cv::parallel_for_(cv::Range(0, runs), [&](const cv::Range& range) {
    std::vector<double> fwd(static_cast<size_t>(rows) * kRun);
    for (int i = range.start; i < range.end; ++i) {
      const int c0 = i * kRun, w = std::min(kRun, cols - c0);
      double acc[kRun];
      const float* top = f.ptr<float>(0) + c0;
      for (int k = 0; k < w; ++k) acc[k] = top[k];
      for (int r = 0; r < rows; ++r) {
        const float* p = f.ptr<float>(r) + c0;
        double* d = &fwd[static_cast<size_t>(r) * kRun];
        for (int k = 0; k < w; ++k) d[k] = acc[k] = a * p[k] + b * (r ? acc[k] : p[k]);
      }
      const float* bottom = f.ptr<float>(rows - 1) + c0;
      for (int k = 0; k < w; ++k) acc[k] = bottom[k];
      for (int r = rows - 1; r >= 0; --r) {
        float* p = f.ptr<float>(r) + c0;
        const double* d = &fwd[static_cast<size_t>(r) * kRun];
        for (int k = 0; k < w; ++k) {
          acc[k] = a * p[k] + b * (r < rows - 1 ? acc[k] : p[k]);
          p[k] = static_cast<float>((d[k] + acc[k] - a * p[k]) / (1 + b));
        }
      }
    }
  });
}

// Runs fn(strip, y0, y1) over strips of `height` rows, in parallel. The
// strips do not depend on the thread count, so neither do sums made per
// strip and added in strip order.
template <class F>
void overStrips(int rows, int height, F&& fn) {
  const int strips = (rows + height - 1) / height;
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) fn(i, i * height, std::min(rows, (i + 1) * height));
  });
}

// Strips at least four times as high as the context rows they carry.
int stripHeight(int context) { return std::max(64, 4 * context); }

// Rows y0 .. y1 of `band` as floats.
cv::Mat floatRows(const cv::Mat& band, int y0, int y1) {
  cv::Mat f;
  band.rowRange(y0, y1).convertTo(f, CV_32F);
  return f;
}

}  // namespace

EdgeSet shenCastan(const Image& in, double b, int window, double low, double high, int thin) {
  requireReal(in);
  require(b > 0 && b < 1, "smoothing factor outside (0, 1)");
  require(window >= 1 && window <= 255, "bad window size");
  require(low > 0 && high > 0, "thresholds must be positive");
  require(thin >= 1 && thin <= 32, "bad thin factor");
  if (low > high) std::swap(low, high);
  const cv::Mat& band = in.bands[0];
  const int rows = band.rows, cols = band.cols;
  const cv::Size win(window, window);
  const int reach = window / 2;
  const int strip = stripHeight(reach);
  cv::Mat f(rows, cols, CV_32F), smooth(rows, cols, CV_32F);
  overStrips(rows, strip, [&](int, int y0, int y1) {
    cv::Mat fs = f.rowRange(y0, y1);
    band.rowRange(y0, y1).convertTo(fs, CV_32F);
    fs.copyTo(smooth.rowRange(y0, y1));
  });
  isefRows(smooth, b);
  isefColumns(smooth, b);
  // Band-limited Laplacian.
  cv::Mat bli(rows, cols, CV_32F);
  overStrips(rows, strip, [&](int, int y0, int y1) {
    cv::Mat d = bli.rowRange(y0, y1);
    cv::subtract(smooth.rowRange(y0, y1), f.rowRange(y0, y1), d);
  });
  // Its zero crossings: a pixel of positive BLI with a neighbour left, right,
  // above or below that is not positive (and differs by more than 1e-4).
  cv::Mat zero(rows, cols, CV_8U);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      const float* p = bli.ptr<float>(r);
      const float* up = r > 0 ? bli.ptr<float>(r - 1) : nullptr;
      const float* dn = r + 1 < rows ? bli.ptr<float>(r + 1) : nullptr;
      uint8_t* z = zero.ptr<uint8_t>(r);
      auto crosses = [](float v, float n) { return !(n > 0) && std::fabs(v - n) > 1e-4f; };
      for (int c = 0; c < cols; ++c) {
        const float v = p[c];
        const bool edge = v > 0 && ((c > 0 && crosses(v, p[c - 1])) ||
                                    (c + 1 < cols && crosses(v, p[c + 1])) ||
                                    (up && crosses(v, up[c])) || (dn && crosses(v, dn[c])));
        z[c] = edge ? 255 : 0;
      }
    }
  });
  // Adaptive gradient at the crossings: difference of the smoothed image's
  // means over the positive and the negative side of the BLI within the
  // window. Strips carry the window's reach as context.
  const float cells = static_cast<float>(window * window);
  cv::Mat atCrossings(rows, cols, CV_32F);
  overStrips(rows, strip, [&](int, int y0, int y1) {
    const int a = std::max(0, y0 - reach), e = std::min(rows, y1 + reach);
    cv::Mat posF, sumPos, sumNeg, cntPos;
    cv::compare(bli.rowRange(a, e), 0, posF, cv::CMP_GT);
    posF.convertTo(posF, CV_32F, 1.0 / 255);
    const cv::Mat sm = smooth.rowRange(a, e);
    const cv::Mat negF = 1.0f - posF;
    cv::boxFilter(sm.mul(posF), sumPos, CV_32F, win, cv::Point(-1, -1), false, kBorder);
    cv::boxFilter(sm.mul(negF), sumNeg, CV_32F, win, cv::Point(-1, -1), false, kBorder);
    // Counts of 0s and 1s are whole numbers: the negative side's is the rest.
    cv::boxFilter(posF, cntPos, CV_32F, win, cv::Point(-1, -1), false, kBorder);
    for (int r = y0; r < y1; ++r) {
      const float* sp = sumPos.ptr<float>(r - a);
      const float* sn = sumNeg.ptr<float>(r - a);
      const float* cp = cntPos.ptr<float>(r - a);
      const uint8_t* z = zero.ptr<uint8_t>(r);
      float* o = atCrossings.ptr<float>(r);
      for (int c = 0; c < cols; ++c)
        o[c] = z[c] ? std::fabs(sp[c] / std::max(cp[c], 1.0f) - sn[c] / std::max(cells - cp[c], 1.0f))
                    : 0.0f;
    }
  });
  if (thin > 1) {
    cv::Mat gx(rows, cols, CV_32F), gy(rows, cols, CV_32F);
    overStrips(rows, strip, [&](int, int y0, int y1) {
      // Views: the derivatives read the true rows beyond the strip.
      cv::Mat dx = gx.rowRange(y0, y1), dy = gy.rowRange(y0, y1);
      cv::Sobel(smooth.rowRange(y0, y1), dx, CV_32F, 1, 0, 3, 1, 0, kBorder);
      cv::Sobel(smooth.rowRange(y0, y1), dy, CV_32F, 0, 1, 3, 1, 0, kBorder);
    });
    atCrossings = suppress(atCrossings, gx, gy, thin - 1);
  }
  const int strips = (rows + strip - 1) / strip;
  std::vector<double> sums(strips);
  std::vector<int> counts(strips);
  overStrips(rows, strip, [&](int i, int y0, int y1) {
    double sum = 0;
    int n = 0;
    for (int r = y0; r < y1; ++r) {
      const float* p = atCrossings.ptr<float>(r);
      for (int c = 0; c < cols; ++c) {
        sum += p[c];
        n += p[c] != 0;
      }
    }
    sums[i] = sum;
    counts[i] = n;
  });
  const double total = std::accumulate(sums.begin(), sums.end(), 0.0);
  const int64_t n = std::accumulate(counts.begin(), counts.end(), int64_t(0));
  const float mean = n ? static_cast<float>(total / static_cast<double>(n)) : 0.0f;
  EdgeSet s;
  s.edges = binaryImageLike(in, {edgesOfMap(hysteresisMap(atCrossings, static_cast<float>(low * mean),
                                                          static_cast<float>(high * mean)))});
  s.edges.colorFormat = CF_GRAY;
  s.extra = binaryImageLike(in, {zero});
  s.extra.colorFormat = CF_GRAY;
  return s;
}

EdgeSet boieCox(const Image& in, double var, bool doThreshold, bool doHyst, bool thin,
                double high, double low) {
  requireReal(in);
  requireGaussianVariance(var, in.rows(), in.cols());
  require(high > 0, "threshold must be positive");
  require(!doHyst || (low >= 0 && low < high), "bad hysteresis thresholds");
  (void)doThreshold;  // the ordinary threshold map is always made
  // Matched filter of a step edge: the first derivative of a Gaussian.
  const double sigma = std::sqrt(var);
  const int half = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  cv::Mat g(2 * half + 1, 1, CV_32F), dg(2 * half + 1, 1, CV_32F);
  double gsum = 0;
  for (int i = -half; i <= half; ++i) gsum += std::exp(-i * i / (2 * var));
  for (int i = -half; i <= half; ++i) {
    const double gi = std::exp(-i * i / (2 * var)) / gsum;
    g.at<float>(i + half) = static_cast<float>(gi);
    dg.at<float>(i + half) = static_cast<float>(-i / var * gi);
  }
  // Strips of rows in parallel, each converted with the filter's reach as
  // context (its own edges are then only seen by the context rows).
  const cv::Mat& band = in.bands[0];
  const int rows = band.rows, cols = band.cols;
  const int strip = stripHeight(half);
  cv::Mat gx(rows, cols, CV_32F), gy(rows, cols, CV_32F), mag(rows, cols, CV_32F);
  std::vector<double> sums((rows + strip - 1) / strip);
  overStrips(rows, strip, [&](int i, int y0, int y1) {
    const int a = std::max(0, y0 - half), e = std::min(rows, y1 + half);
    const cv::Mat f = floatRows(band, a, e);
    cv::Mat sx, sy;
    cv::sepFilter2D(f, sx, CV_32F, dg, g, cv::Point(-1, -1), 0, kBorder);
    cv::sepFilter2D(f, sy, CV_32F, g, dg, cv::Point(-1, -1), 0, kBorder);
    cv::Mat dx = gx.rowRange(y0, y1), dy = gy.rowRange(y0, y1), m = mag.rowRange(y0, y1);
    sx.rowRange(y0 - a, y1 - a).copyTo(dx);
    sy.rowRange(y0 - a, y1 - a).copyTo(dy);
    cv::magnitude(dx, dy, m);
    double sum = 0;
    for (int r = 0; r < m.rows; ++r) {
      const float* p = m.ptr<float>(r);
      for (int c = 0; c < cols; ++c) sum += p[c];
    }
    sums[i] = sum;
  });
  const float mean = static_cast<float>(std::accumulate(sums.begin(), sums.end(), 0.0) /
                                        (static_cast<double>(rows) * cols));
  if (thin) mag = suppress(mag, gx, gy);
  EdgeSet s;
  cv::Mat thr(rows, cols, CV_8U);
  overStrips(rows, strip, [&](int, int y0, int y1) {
    cv::Mat t = thr.rowRange(y0, y1);
    cv::compare(mag.rowRange(y0, y1), static_cast<float>(high * mean), t, cv::CMP_GT);
  });
  s.extra = binaryImageLike(in, {thr});
  s.extra.colorFormat = CF_GRAY;
  s.magnitude = floatImageLike(in, {mag});
  if (doHyst) {
    s.hysteresis = binaryImageLike(in, {edgesOfMap(hysteresisMap(mag, static_cast<float>(low * mean),
                                                                  static_cast<float>(high * mean)))});
    s.hysteresis.colorFormat = CF_GRAY;
    s.edges = s.hysteresis;
  } else {
    s.edges = s.extra;
  }
  return s;
}

}  // namespace qelt
