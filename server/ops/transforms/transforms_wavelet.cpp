// The orthonormal periodic wavelet transforms (Haar and Daubechies-4).
#include "server/ops/transforms/transforms.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/ops/transforms/transforms_support.h"

namespace qelt {

using namespace transforms_support;

namespace {

// One level of an orthonormal periodic wavelet on n values (n even).
template <class T>
void waveletStep(T* p, int n, const double* h, int taps, bool inverse, std::vector<T>& tmp) {
  // g_k = (-1)^k h_{taps-1-k}
  double g[8];
  for (int k = 0; k < taps; ++k) g[k] = ((k & 1) ? -1.0 : 1.0) * h[taps - 1 - k];
  const int half = n / 2;
  tmp.assign(n, T(0));
  // Index 2i + k wraps round at the end of the line (it stays below 2n:
  // lines are at least 2 long, filters at most 4 taps).
  auto at = [n](int j) { return j < n ? j : j - n; };
  if (!inverse) {
    for (int i = 0; i < half; ++i) {
      double s = 0, d = 0;
      for (int k = 0; k < taps; ++k) {
        const double v = p[at(2 * i + k)];
        s += h[k] * v;
        d += g[k] * v;
      }
      tmp[i] = static_cast<T>(s);
      tmp[half + i] = static_cast<T>(d);
    }
  } else {
    for (int i = 0; i < half; ++i) {
      const double s = p[i], d = p[half + i];
      for (int k = 0; k < taps; ++k) tmp[at(2 * i + k)] += static_cast<T>(h[k] * s + g[k] * d);
    }
  }
  std::copy(tmp.begin(), tmp.end(), p);
}

// The same as separable for big regions, in parallel: `step(T* line, int n,
// std::vector<T>& scratch)` on every row (the rows in parallel), and on every
// column, the columns gathered into lines a run of them at a time (the runs
// in parallel). Each line is transformed on its own, so the result is the
// same for any thread count, and no transposed copy of the region is made.
template <class T, class F>
void separableInParallel(cv::Mat& m, int h, int w, bool columnsFirst, F&& step) {
  auto rowsPass = [&] {
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& r) {
      std::vector<T> scratch;
      for (int y = r.start; y < r.end; ++y) step(m.ptr<T>(y), w, scratch);
    });
  };
  auto colsPass = [&] {
    constexpr int kRun = 16;
    cv::parallel_for_(cv::Range(0, (w + kRun - 1) / kRun), [&](const cv::Range& r) {
      std::vector<T> scratch, lines;
      for (int g = r.start; g < r.end; ++g) {
        const int x0 = g * kRun, nx = std::min(kRun, w - x0);
        lines.resize(size_t(nx) * h);
        for (int y = 0; y < h; ++y) {
          const T* s = m.ptr<T>(y) + x0;
          for (int i = 0; i < nx; ++i) lines[size_t(i) * h + y] = s[i];
        }
        for (int i = 0; i < nx; ++i) step(&lines[size_t(i) * h], h, scratch);
        for (int y = 0; y < h; ++y) {
          T* d = m.ptr<T>(y) + x0;
          for (int i = 0; i < nx; ++i) d[i] = lines[size_t(i) * h + y];
        }
      }
    });
  };
  if (columnsFirst) {
    colsPass();
    rowsPass();
  } else {
    rowsPass();
    colsPass();
  }
}

const double* daub4() {
  static const double h[4] = {
      (1 + std::numbers::sqrt3) / (4 * std::numbers::sqrt2),
      (3 + std::numbers::sqrt3) / (4 * std::numbers::sqrt2),
      (3 - std::numbers::sqrt3) / (4 * std::numbers::sqrt2),
      (1 - std::numbers::sqrt3) / (4 * std::numbers::sqrt2)};
  return h;
}

const double* haar2() {
  static const double h[2] = {std::numbers::sqrt2 / 2, std::numbers::sqrt2 / 2};
  return h;
}

}  // namespace

cv::Mat waveletBand(const cv::Mat& band, WaveletBasis basis, int levels, bool inverse) {
  require(band.channels() == 1, "complex data");
  require(levels >= 1 && levels <= 24, "bad number of levels");
  const int64_t unit = int64_t(1) << levels;
  require(band.rows % unit == 0 && band.cols % unit == 0, "size not divisible by 2^levels");
  cv::Mat out = copyAtWorkDepth(band);
  const double* h = basis == WaveletBasis::Haar ? haar2() : daub4();
  const int taps = basis == WaveletBasis::Haar ? 2 : 4;
  auto run = [&](auto zero) {
    using T = decltype(zero);
    auto step = [&](T* p, int n, std::vector<T>& tmp) { waveletStep(p, n, h, taps, inverse, tmp); };
    if (!inverse) {
      for (int l = 0; l < levels; ++l)
        separableInParallel<T>(out, out.rows >> l, out.cols >> l, false, step);
    } else {
      for (int l = levels - 1; l >= 0; --l)
        separableInParallel<T>(out, out.rows >> l, out.cols >> l, true, step);
    }
  };
  if (out.depth() == CV_64F) run(0.0);
  else run(0.0f);
  return out;
}

int waveletLevels(int rows, int bandSize) {
  require(bandSize >= 1 && rows >= 1 && bandSize <= rows, "bad band size");
  const double ratio = double(rows) / bandSize;
  const int levels = 1 + static_cast<int>(std::lround(std::log2(ratio)));
  require(levels >= 1 && levels <= 20, "bad band size");
  return levels;
}

Image waveletTransform(const Image& in, WaveletBasis basis, int direction, int bandSize) {
  require(direction == 1 || direction == -1, "bad wavelet direction");
  require(basis == WaveletBasis::Haar || basis == WaveletBasis::Daub4, "bad wavelet basis");
  requireReal(in);
  require(!in.empty(), "empty image");
  if (direction == -1) {
    // The inverse undoes the levels the forward transform recorded: the
    // padded size alone does not tell them.
    int levels = 0;
    if (const HistoryRecord* r = findRecord(in.history, prog::WAVELET)) levels = r->value2;
    if (levels < 1) levels = waveletLevels(in.rows(), bandSize);
    require(levels <= 20 && in.rows() % (1 << levels) == 0 && in.cols() % (1 << levels) == 0,
            "image size does not fit the wavelet levels");
    std::vector<cv::Mat> bands;
    for (const cv::Mat& b : in.bands) bands.push_back(waveletBand(b, basis, levels, true));
    return inverseResult(in, std::move(bands), prog::WAVELET);
  }
  const int levels = waveletLevels(in.rows(), bandSize);
  {
    Padded p = padTo(in, 1 << levels);
    std::vector<cv::Mat> bands;
    for (const cv::Mat& b : p.bands) bands.push_back(waveletBand(b, basis, levels, false));
    HistoryRecord r;
    r.prog = prog::WAVELET;
    r.type = kHistoryTypeTransform;
    r.value1 = static_cast<int32_t>(basis);
    r.value2 = levels;
    r.twoValues = true;
    return forwardResult(in, std::move(bands), p.padded, r);
  }
}

}  // namespace qelt
