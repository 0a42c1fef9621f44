// Canny's edge detector.
#include "server/ops/edges/edges.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/edges/edges_support.h"

namespace qelt {

using namespace edges_support;

namespace {

// ---- Canny ------------------------------------------------------------------
//
// Smoothing, gradient, magnitude, direction and non-maximum suppression run
// tile by tile in parallel, so the intermediate images are small and stay in
// cache; hysteresis and thinning work on a byte map with a frame, by pointer.

struct CannyGradient {
  cv::Mat nms;        // magnitude where it is a maximum across the edge, else 0
  cv::Mat direction;  // gradient direction in degrees, 0..180
  double sum = 0;     // sum of the gradient magnitude over the image
};

// What one run over the tiles makes (see cannyGradient).
enum class CannyPass {
  Magnitude,  // the suppressed magnitude, its codes, the direction when asked, and the sum
  Sum,        // the sum alone
  Classes,    // the hysteresis classes of the suppressed magnitude, and the direction
};

#if CV_SIMD128 && CV_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QELT_CANNY_AVX2 1
// Processors with AVX2 run the vector loops of the suppression and the
// gradient eight pixels at a time: the same operations in the same order
// (no fused multiply-add), so the results are those of the four-wide loops.
const bool kCannyAvx2 = __builtin_cpu_supports("avx2");

// What suppressEight does besides suppressing.
enum class AlsoDo {
  Nothing,
  Sum,      // the magnitudes added to `total` as sumEight adds them
  Classes,  // the suppressed magnitudes' classes (classifyRow) into `classes`, not kept themselves
};

// Bytes 0 or 1, one for each bit of an 8-bit mask.
constexpr std::array<uint64_t, 256> kMaskBytes = [] {
  std::array<uint64_t, 256> t{};
  for (int m = 0; m < 256; ++m)
    for (int i = 0; i < 8; ++i)
      if (m >> i & 1) t[m] |= uint64_t{1} << (8 * i);
  return t;
}();

// The inner columns [c, hi) of suppressRow, eight at a time, and what
// `also` asks (`classes` holds the columns from c0 on, classified by the
// thresholds `low` and `high`). Answers the first column not done.
template <AlsoDo also>
__attribute__((target("avx2"))) int suppressEight(const float* up, const float* m, const float* dn,
                                                  const float* gx, const float* gy, int x0, int c0,
                                                  int c, int hi, float* out, __m128* total,
                                                  uint8_t* classes, float low, float high) {
  const __m256 lowV = _mm256_set1_ps(low), highV = _mm256_set1_ps(high);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  for (; c + 8 <= hi; c += 8) {
    const int k = c - x0;
    const __m256 v = _mm256_loadu_ps(m + k), x = _mm256_loadu_ps(gx + k), y = _mm256_loadu_ps(gy + k);
    const __m256 ax = _mm256_and_ps(x, absMask), ay = _mm256_and_ps(y, absMask);
    const __m256 alongY = _mm256_cmp_ps(ay, ax, _CMP_GE_OQ);
    const __m256 w = _mm256_div_ps(_mm256_blendv_ps(ay, ax, alongY), _mm256_blendv_ps(ax, ay, alongY));
    const __m256 opposite =
        _mm256_xor_ps(_mm256_cmp_ps(x, zero, _CMP_GT_OQ), _mm256_cmp_ps(y, zero, _CMP_GT_OQ));
    const __m256 upL = _mm256_loadu_ps(up + k - 1), upC = _mm256_loadu_ps(up + k),
                 upR = _mm256_loadu_ps(up + k + 1);
    const __m256 dnL = _mm256_loadu_ps(dn + k - 1), dnC = _mm256_loadu_ps(dn + k),
                 dnR = _mm256_loadu_ps(dn + k + 1);
    const __m256 mL = _mm256_loadu_ps(m + k - 1), mR = _mm256_loadu_ps(m + k + 1);
    const __m256 a0 = _mm256_blendv_ps(mR, dnC, alongY);
    const __m256 a1 = _mm256_blendv_ps(_mm256_blendv_ps(dnR, upR, opposite), _mm256_blendv_ps(dnR, dnL, opposite), alongY);
    const __m256 b0 = _mm256_blendv_ps(mL, upC, alongY);
    const __m256 b1 = _mm256_blendv_ps(_mm256_blendv_ps(upL, dnL, opposite), _mm256_blendv_ps(upL, upR, opposite), alongY);
    const __m256 rest = _mm256_sub_ps(one, w);
    const __m256 after = _mm256_add_ps(_mm256_mul_ps(rest, a0), _mm256_mul_ps(w, a1));
    const __m256 before = _mm256_add_ps(_mm256_mul_ps(rest, b0), _mm256_mul_ps(w, b1));
    const __m256 drop = _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(v, zero, _CMP_LE_OQ),
                                                  _mm256_cmp_ps(after, v, _CMP_GT_OQ)),
                                     _mm256_cmp_ps(before, v, _CMP_GE_OQ));
    const __m256 kept = _mm256_andnot_ps(drop, v);
    if constexpr (also == AlsoDo::Classes) {
      const __m256 any = _mm256_cmp_ps(kept, zero, _CMP_GT_OQ);
      const int weak = _mm256_movemask_ps(_mm256_and_ps(any, _mm256_cmp_ps(kept, lowV, _CMP_GE_OQ)));
      const int strong = _mm256_movemask_ps(_mm256_and_ps(any, _mm256_cmp_ps(kept, highV, _CMP_GE_OQ)));
      const uint64_t bytes = kMaskBytes[weak] + kMaskBytes[strong] * 254;
      std::memcpy(classes + (c - c0), &bytes, 8);
    } else {
      _mm256_storeu_ps(out + (c - c0), kept);
    }
    if constexpr (also == AlsoDo::Sum)
      *total = _mm_add_ps(_mm_add_ps(*total, _mm256_castps256_ps128(v)), _mm256_extractf128_ps(v, 1));
  }
  return c;
}

// The magnitudes [c, hi) of a row added to `total` four at a time, eight
// columns a step (the low four first); answers the first column not done.
__attribute__((target("avx2"))) int sumEight(const float* m, int x0, int c, int hi, __m128& total) {
  for (; c + 8 <= hi; c += 8) {
    const __m256 v = _mm256_loadu_ps(m + (c - x0));
    total = _mm_add_ps(_mm_add_ps(total, _mm256_castps256_ps128(v)), _mm256_extractf128_ps(v, 1));
  }
  return c;
}

// Processors with AVX2 and fused multiply-adds smooth 8-bit samples with
// the loops below instead of sepFilter2D: the same arithmetic in the same
// order, so the same values, without building a filter for every tile.
const bool kCannyFma = kCannyAvx2 && __builtin_cpu_supports("fma");

// `blocks` runs of eight columns from `c` of one smoothing sum, kept apart
// so that as many chains of multiply-adds run at once.
template <int blocks>
__attribute__((target("avx2,fma"))) inline void rowTaps(const float* line, const float* k, int ksize,
                                                        int c, float* out) {
  __m256 s[blocks];
  for (int b = 0; b < blocks; ++b) s[b] = _mm256_setzero_ps();
  for (int j = 0; j < ksize; ++j) {
    const __m256 kj = _mm256_set1_ps(k[j]);
    for (int b = 0; b < blocks; ++b) s[b] = _mm256_fmadd_ps(kj, _mm256_loadu_ps(line + c + 8 * b + j), s[b]);
  }
  for (int b = 0; b < blocks; ++b) _mm256_storeu_ps(out + c + 8 * b, s[b]);
}

template <int blocks>
__attribute__((target("avx2,fma"))) inline void columnTaps(const float* mid, ptrdiff_t step, const float* k,
                                                           int radius, int c, float* out) {
  __m256 s[blocks];
  const __m256 kc = _mm256_set1_ps(k[radius]);
  for (int b = 0; b < blocks; ++b) s[b] = _mm256_mul_ps(kc, _mm256_loadu_ps(mid + c + 8 * b));
  for (int j = 1; j <= radius; ++j) {
    const __m256 kj = _mm256_set1_ps(k[radius + j]);
    const float* below = mid + j * step + c;
    const float* above = mid - j * step + c;
    for (int b = 0; b < blocks; ++b)
      s[b] = _mm256_fmadd_ps(kj, _mm256_add_ps(_mm256_loadu_ps(below + 8 * b), _mm256_loadu_ps(above + 8 * b)), s[b]);
  }
  for (int b = 0; b < blocks; ++b) _mm256_storeu_ps(out + c + 8 * b, s[b]);
}

// The Gaussian (`ksize` taps `k`, symmetric) of rows [y0, y0 + h), columns
// [x0, x0 + w) of an 8-bit band into `out` (rows `outStep` floats apart), the
// band's edges replicated: first along each row, every tap in order as a
// fused multiply-add, into `rowsBuf` (h + ksize - 1 rows of w, each starting
// at a multiple of 16 floats, so rows are as aligned as the buffer); then
// down the columns, the centre tap's product first and then, nearest first,
// each pair of rows equally far from the centre added and multiplied on. These
// are sepFilter2D's operations in its order, so the values are its values,
// whatever part of the band is asked for. `line` holds w + ksize - 1 floats.
__attribute__((target("avx2,fma"))) void smoothBytes(const cv::Mat& band, const float* k, int ksize, int x0,
                                                     int y0, int w, int h, float* out, size_t outStep,
                                                     float* line, float* rowsBuf) {
  const int radius = ksize / 2, rows = band.rows, cols = band.cols;
  const int span = w + 2 * radius;
  // Signed, so that the rows above the centre are reached by subtracting.
  const ptrdiff_t stride = (static_cast<ptrdiff_t>(w) + 15) & ~ptrdiff_t{15};
  // Columns [in0, in1) of `line` lie inside the band; the others repeat its
  // first or last sample.
  const int in0 = std::clamp(radius - x0, 0, span), in1 = std::clamp(cols - x0 + radius, in0, span);
  for (int i = 0; i < h + 2 * radius; ++i) {
    const uint8_t* row = band.ptr<uint8_t>(std::clamp(y0 - radius + i, 0, rows - 1));
    const ptrdiff_t from = x0 - radius;  // the band's column at line[0]
    // The next rows' samples are asked for early: each row of a tile is a
    // piece of a long row of the band, which the processor does not foresee.
    {
      const uint8_t* ahead = band.ptr<uint8_t>(std::clamp(y0 - radius + i + 2, 0, rows - 1));
      for (int q = in0; q < in1; q += 64) _mm_prefetch(reinterpret_cast<const char*>(ahead + from + q), _MM_HINT_T0);
    }
    int j = 0;
    for (; j < in0; ++j) line[j] = row[0];
    for (; j + 8 <= in1; j += 8)
      _mm256_storeu_ps(line + j, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + from + j)))));
    for (; j < in1; ++j) line[j] = row[from + j];
    for (; j < span; ++j) line[j] = row[cols - 1];
    float* t = rowsBuf + i * stride;
    int c = 0;
    for (; c + 64 <= w; c += 64) rowTaps<8>(line, k, ksize, c, t);
    for (; c + 8 <= w; c += 8) rowTaps<1>(line, k, ksize, c, t);
    for (; c < w; ++c) {
      float v = 0;
      for (int q = 0; q < ksize; ++q) v = std::fma(k[q], line[c + q], v);
      t[c] = v;
    }
  }
  // Down the columns in pieces of 256, so the rows a piece reads stay in
  // the first-level cache from one output row to the next.
  constexpr int kPiece = 256;
  for (int p0 = 0; p0 < w; p0 += kPiece) {
    const int p1 = std::min(w, p0 + kPiece);
    for (int r = 0; r < h; ++r) {
      const float* mid = rowsBuf + (r + radius) * stride;
      float* o = out + r * outStep;
      int c = p0;
      for (; c + 64 <= p1; c += 64) columnTaps<8>(mid, stride, k, radius, c, o);
      for (; c + 8 <= p1; c += 8) columnTaps<1>(mid, stride, k, radius, c, o);
      for (; c < p1; ++c) {
        float v = k[radius] * mid[c];
        for (int q = 1; q <= radius; ++q)
          v = std::fma(k[radius + q], mid[c + q * stride] + mid[c - q * stride], v);
        o[c] = v;
      }
    }
  }
}

// The Sobel derivatives of the eight pixels from j of the middle row.
__attribute__((target("avx2"), always_inline)) inline void sobelEight(const float* up, const float* mid,
                                                                     const float* dn, int j, __m256& x,
                                                                     __m256& y) {
  const __m256 uL = _mm256_loadu_ps(up + j - 1), uC = _mm256_loadu_ps(up + j), uR = _mm256_loadu_ps(up + j + 1);
  const __m256 mL = _mm256_loadu_ps(mid + j - 1), mR = _mm256_loadu_ps(mid + j + 1);
  const __m256 dL = _mm256_loadu_ps(dn + j - 1), dC = _mm256_loadu_ps(dn + j), dR = _mm256_loadu_ps(dn + j + 1);
  const __m256 dm = _mm256_sub_ps(mR, mL);
  x = _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(uR, uL), _mm256_sub_ps(dR, dL)), _mm256_add_ps(dm, dm));
  const __m256 eC = _mm256_sub_ps(dC, uC);
  y = _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(dL, uL), _mm256_sub_ps(dR, uR)), _mm256_add_ps(eC, eC));
}

// gradientRow's pixels [0, n) eight at a time; answers the first not done.
__attribute__((target("avx2"))) int gradientEight(const float* up, const float* mid, const float* dn,
                                                  int n, float* gx, float* gy, float* mag) {
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    __m256 x, y;
    sobelEight(up, mid, dn, j, x, y);
    _mm256_storeu_ps(gx + j, x);
    _mm256_storeu_ps(gy + j, y);
    _mm256_storeu_ps(mag + j, _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y))));
  }
  return j;
}

// gradientEight's magnitude of pixels [j, n), eight at a time, added to
// `total` as sumEight adds it, nothing stored; answers the first not done.
__attribute__((target("avx2"))) int gradientSumEight(const float* up, const float* mid, const float* dn,
                                                     int j, int n, __m128& total) {
  for (; j + 8 <= n; j += 8) {
    __m256 x, y;
    sobelEight(up, mid, dn, j, x, y);
    const __m256 v = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)));
    total = _mm_add_ps(_mm_add_ps(total, _mm256_castps256_ps128(v)), _mm256_extractf128_ps(v, 1));
  }
  return j;
}
#endif

// The inner columns [lo, hi) of columns [c0, c1) of a row of an image
// `cols` wide: those with all eight neighbours inside the image (none on
// its first or last row), which suppressRow and the sums take four or eight
// at a time.
struct InnerColumns {
  int lo, hi;
};
InnerColumns innerColumns(bool top, bool bottom, int cols, int c0, int c1) {
  const int lo = top || bottom ? c1 : std::max(c0, 1);
  return {lo, top || bottom ? c1 : std::max(lo, std::min(c1, cols - 1))};
}

// A row's magnitude sum over columns [c0, c1) from `at(c)`, the magnitude of
// column c, in double: the columns before the inner ones (`lo`) one by one,
// then `lanes`, the sum of the inner columns up to `from` made in float
// lanes, then the columns from `from` on one by one. suppressRow,
// magnitudeSum and gradientSum all add in this order, so the passes agree
// on a row's sum whichever of them makes it.
template <class At>
double rowSum(At&& at, int c0, int lo, [[maybe_unused]] float lanes, int from, int c1) {
  double s = 0;
  for (int c = c0; c < lo; ++c) s += at(c);
#if CV_SIMD128
  s += lanes;
#endif
  for (int c = from; c < c1; ++c) s += at(c);
  return s;
}

// Non-maximum suppression of one row of the gradient magnitude, columns
// [c0, c1) into `out` (which holds those columns). `up`, `m` and `dn` are the
// magnitude rows above, at and below the pixel's (at the image's top or
// bottom `up` or `dn` is `m` itself) and `gx`, `gy` the gradient of its row;
// each holds the columns from `x0` on, one column either side of [c0, c1)
// where the image has it. The magnitude is sampled one step along the
// gradient on either side of the pixel, where the gradient line crosses the
// ring of the eight neighbours: between the two neighbours of that side,
// linearly. For a gradient mostly along y the step reaches the row below at
// column c + gx/gy ("after") and the row above at c - gx/gy ("before");
// mostly along x, the next column at row r + gy/gx and the previous one at
// r - gy/gx. A pixel is kept when neither sample is larger; ties go to the
// sample before it, so a plateau keeps one pixel. At the image's edges the
// neighbour positions clamp (possibly onto the pixel itself).
//
// With `sum`, the sum magnitudeSum gives of the row's magnitude over the
// same columns goes there too, its inner columns added up as they are
// suppressed. With `classes`, the classes classifyRow gives the suppressed
// magnitude (thresholds `low` and `high`) go there instead of into `out`
// (which is written or not).
void suppressRow(const float* up, const float* m, const float* dn, const float* gx,
                   const float* gy, bool top, bool bottom, int cols, int x0, int c0, int c1,
                   float* out, double* sum = nullptr, uint8_t* classes = nullptr, float low = 0,
                   float high = 0) {
  // Border pixels: clamp the neighbour positions.
  auto clamped = [&](int c) {
    const int k = c - x0;
    const float v = m[k];
    if (v <= 0) return 0.0f;
    const float ax = std::fabs(gx[k]), ay = std::fabs(gy[k]);
    const bool alongY = ay >= ax;
    const float w = alongY ? ax / ay : ay / ax;
    const int side = (gx[k] > 0) == (gy[k] > 0) ? 1 : -1;  // the slant of the gradient line
    // The two samples of one side (+1 after, -1 before), and whether they
    // fall on the pixel itself.
    auto sample = [&](int dir, bool& onSelf) {
      int r0, d0, r1, d1;  // the straight neighbour and the slanted one, relative
      if (alongY) {
        r0 = dir, d0 = 0, r1 = dir, d1 = dir * side;
      } else {
        r0 = 0, d0 = dir, r1 = dir * side, d1 = dir;
      }
      auto at = [&](int dr, int dc, bool& self) {
        if ((dr < 0 && top) || (dr > 0 && bottom)) dr = 0;
        const int cc = std::clamp(c + dc, 0, cols - 1);
        self = dr == 0 && cc == c;
        return (dr < 0 ? up : dr > 0 ? dn : m)[cc - x0];
      };
      bool self0, self1;
      const float v0 = at(r0, d0, self0), v1 = at(r1, d1, self1);
      onSelf = (self0 && w < 1) || (self1 && w > 0);
      return (1 - w) * v0 + w * v1;
    };
    bool selfAfter, selfBefore;
    const float na = sample(1, selfAfter), nb = sample(-1, selfBefore);
    return na > v || nb > v || (nb == v && !selfBefore) ? 0.0f : v;
  };
  // Inner columns: all eight neighbours inside the image.
  const auto [lo, hi] = innerColumns(top, bottom, cols, c0, c1);
  for (int c = c0; c < lo; ++c) out[c - c0] = clamped(c);
  int c = lo;
  int eightEnd = lo;  // the classes of [lo, eightEnd) are made as they are suppressed
#if CV_SIMD128
  // Four pixels at a time: the samples picked by masks, no branches. Where the
  // magnitude is 0 the weight may be NaN; such pixels are dropped anyway.
  using V = cv::v_float32x4;
  const V zero = cv::v_setzero_f32(), one = cv::v_setall_f32(1.0f);
  V total = zero;
#ifdef QELT_CANNY_AVX2
  if (kCannyAvx2)
    c = sum       ? suppressEight<AlsoDo::Sum>(up, m, dn, gx, gy, x0, c0, c, hi, out, &total.val, nullptr, 0, 0)
        : classes ? suppressEight<AlsoDo::Classes>(up, m, dn, gx, gy, x0, c0, c, hi, out, nullptr, classes, low,
                                                   high)
                  : suppressEight<AlsoDo::Nothing>(up, m, dn, gx, gy, x0, c0, c, hi, out, nullptr, nullptr, 0, 0);
#endif
  eightEnd = c;
  for (; c + 4 <= hi; c += 4) {
    const int k = c - x0;
    const V v = cv::v_load(m + k), x = cv::v_load(gx + k), y = cv::v_load(gy + k);
    const V ax = cv::v_abs(x), ay = cv::v_abs(y);
    const V alongY = ay >= ax;
    const V w = cv::v_select(alongY, ax, ay) / cv::v_select(alongY, ay, ax);
    const V opposite = (x > zero) ^ (y > zero);
    const V upL = cv::v_load(up + k - 1), upC = cv::v_load(up + k), upR = cv::v_load(up + k + 1);
    const V dnL = cv::v_load(dn + k - 1), dnC = cv::v_load(dn + k), dnR = cv::v_load(dn + k + 1);
    const V mL = cv::v_load(m + k - 1), mR = cv::v_load(m + k + 1);
    // Mostly along y: the row below / above, slanting to one side.
    const V yAfter0 = dnC, yAfter1 = cv::v_select(opposite, dnL, dnR);
    const V yBefore0 = upC, yBefore1 = cv::v_select(opposite, upR, upL);
    // Mostly along x: the next / previous column, slanting up or down.
    const V xAfter0 = mR, xAfter1 = cv::v_select(opposite, upR, dnR);
    const V xBefore0 = mL, xBefore1 = cv::v_select(opposite, dnL, upL);
    const V a0 = cv::v_select(alongY, yAfter0, xAfter0), a1 = cv::v_select(alongY, yAfter1, xAfter1);
    const V b0 = cv::v_select(alongY, yBefore0, xBefore0), b1 = cv::v_select(alongY, yBefore1, xBefore1);
    const V after = (one - w) * a0 + w * a1, before = (one - w) * b0 + w * b1;
    const V drop = (v <= zero) | (after > v) | (before >= v);
    cv::v_store(out + (c - c0), cv::v_select(drop, zero, v));
    if (sum) total += v;
  }
#endif
  const int vectorEnd = c;
  for (; c < hi; ++c) {
    const int k = c - x0;
    const float v = m[k];
    if (v <= 0) {
      out[c - c0] = 0.0f;
      continue;
    }
    const float ax = std::fabs(gx[k]), ay = std::fabs(gy[k]);
    const bool opposite = (gx[k] > 0) != (gy[k] > 0);
    float a0, a1, b0, b1, w;
    if (ay >= ax) {
      w = ax / ay;
      a0 = dn[k], a1 = opposite ? dn[k - 1] : dn[k + 1];
      b0 = up[k], b1 = opposite ? up[k + 1] : up[k - 1];
    } else {
      w = ay / ax;
      a0 = m[k + 1], a1 = opposite ? up[k + 1] : dn[k + 1];
      b0 = m[k - 1], b1 = opposite ? dn[k - 1] : up[k - 1];
    }
    const float after = (1 - w) * a0 + w * a1, before = (1 - w) * b0 + w * b1;
    out[c - c0] = after > v || before >= v ? 0.0f : v;
  }
  for (c = hi; c < c1; ++c) out[c - c0] = clamped(c);
  if (classes) {
    classifyRow(out, lo - c0, low, high, classes);
    classifyRow(out + (eightEnd - c0), c1 - eightEnd, low, high, classes + (eightEnd - c0));
  }
  if (!sum) return;
  float lanes = 0;
#if CV_SIMD128
  lanes = cv::v_reduce_sum(total);
#endif
  *sum = rowSum([&](int c) { return m[c - x0]; }, c0, lo, lanes, vectorEnd, c1);
}

// The sum of the magnitude `m` of a row over columns [c0, c1) (`m` holds the
// columns from `x0` on), in double, except that the inner columns (those
// suppressRow takes four or eight at a time) are first added up in four
// float lanes, eight columns a step where the processor has AVX2.
double magnitudeSum(const float* m, bool top, bool bottom, int cols, int x0, int c0, int c1) {
  const auto [lo, hi] = innerColumns(top, bottom, cols, c0, c1);
  int c = lo;
  float lanes = 0;
#if CV_SIMD128
  using V = cv::v_float32x4;
  V total = cv::v_setzero_f32();
#ifdef QELT_CANNY_AVX2
  if (kCannyAvx2) c = sumEight(m, x0, c, hi, total.val);
#endif
  for (; c + 4 <= hi; c += 4) total += cv::v_load(m + (c - x0));
  lanes = cv::v_reduce_sum(total);
#endif
  return rowSum([&](int k) { return m[k - x0]; }, c0, lo, lanes, c, c1);
}

// The 3x3 Sobel gradient of `n` pixels of a smoothed row and its magnitude.
// `up`, `mid` and `dn` are the smoothed rows above, at and below, each
// readable one element before and after the n. Every pixel takes the same
// operations in the same order, in the vector loop and after it, so a pixel's
// result does not depend on where a piece of row starts.
void gradientRow(const float* up, const float* mid, const float* dn, int n, float* gx, float* gy,
                 float* mag) {
  int j = 0;
#ifdef QELT_CANNY_AVX2
  if (kCannyAvx2) j = gradientEight(up, mid, dn, n, gx, gy, mag);
#endif
#if CV_SIMD128
  using V = cv::v_float32x4;
  for (; j + 4 <= n; j += 4) {
    const V uL = cv::v_load(up + j - 1), uC = cv::v_load(up + j), uR = cv::v_load(up + j + 1);
    const V mL = cv::v_load(mid + j - 1), mR = cv::v_load(mid + j + 1);
    const V dL = cv::v_load(dn + j - 1), dC = cv::v_load(dn + j), dR = cv::v_load(dn + j + 1);
    const V dm = mR - mL;
    const V x = ((uR - uL) + (dR - dL)) + (dm + dm);
    const V eC = dC - uC;
    const V y = ((dL - uL) + (dR - uR)) + (eC + eC);
    cv::v_store(gx + j, x);
    cv::v_store(gy + j, y);
    cv::v_store(mag + j, cv::v_sqrt(x * x + y * y));
  }
#endif
  for (; j < n; ++j) {
    const float dm = mid[j + 1] - mid[j - 1];
    const float x = ((up[j + 1] - up[j - 1]) + (dn[j + 1] - dn[j - 1])) + (dm + dm);
    const float eC = dn[j] - up[j];
    const float y = ((dn[j - 1] - up[j - 1]) + (dn[j + 1] - up[j + 1])) + (eC + eC);
    gx[j] = x;
    gy[j] = y;
    mag[j] = std::sqrt(x * x + y * y);
  }
}

// The sum magnitudeSum gives over columns [c0, c1) of the magnitude
// gradientRow makes of smoothed rows `up`, `mid` and `dn` (column c0 at
// index 0, each readable one element before and after the columns), made
// and added up as it goes, without storing the gradient.
double gradientSum(const float* up, const float* mid, const float* dn, bool top, bool bottom, int cols,
                   int c0, int c1) {
  auto magnitude = [&](int c) {
    float gx, gy, mag;
    const int j = c - c0;
    gradientRow(up + j, mid + j, dn + j, 1, &gx, &gy, &mag);
    return mag;
  };
  const auto [lo, hi] = innerColumns(top, bottom, cols, c0, c1);
  int c = lo;
  float lanes = 0;
#if CV_SIMD128
  using V = cv::v_float32x4;
  V total = cv::v_setzero_f32();
#ifdef QELT_CANNY_AVX2
  if (kCannyAvx2) c = c0 + gradientSumEight(up, mid, dn, c - c0, hi - c0, total.val);
#endif
  for (; c + 4 <= hi; c += 4) {
    float gx[4], gy[4], mag[4];
    const int j = c - c0;
    gradientRow(up + j, mid + j, dn + j, 4, gx, gy, mag);
    total += cv::v_load(mag);
  }
  lanes = cv::v_reduce_sum(total);
#endif
  return rowSum(magnitude, c0, lo, lanes, c, c1);
}

// Directions of 180 degrees and more fold onto 0..180.
void foldRow(float* d, int cols) {
  for (int c = 0; c < cols; ++c) d[c] = d[c] >= 180.0f ? d[c] - 180.0f : d[c];
}

// Where `m` is larger than `best`, the gradient (gx, gy, m) replaces the
// best one found so far (n pixels).
void keepLargerGradient(const float* gx, const float* gy, const float* m, int n, float* bestGx,
                        float* bestGy, float* best) {
  for (int c = 0; c < n; ++c)
    if (m[c] > best[c]) {
      best[c] = m[c];
      bestGx[c] = gx[c];
      bestGy[c] = gy[c];
    }
}

// A byte that orders the suppressed magnitudes coarsely, so the hysteresis
// need not read the FLOAT plane again to tell most pixels' classes: 0 where
// the magnitude is not above 0 (or is NaN), else 1..254 from its float bits
// (exponent and four bits of mantissa: 16 steps an octave, from about 2^-6
// to 2^10, the ends taking everything beyond). A larger code is a larger
// magnitude, so a pixel whose code differs from a threshold's is on the
// side its code says; only equal codes need the magnitude itself.
constexpr int kCodeBase = (127 - 6) * 16 - 1;

inline uint8_t magnitudeCode(float v) {
  if (!(v > 0)) return 0;
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return static_cast<uint8_t>(std::clamp(static_cast<int>(bits >> 19) - kCodeBase, 1, 254));
}

#ifdef QELT_CANNY_AVX2
// magnitudeCode of eight magnitudes, as 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i codesOfEight(const float* p) {
  const __m256 x = _mm256_loadu_ps(p);
  const __m256i k = _mm256_min_epi32(
      _mm256_max_epi32(_mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(x), 19), _mm256_set1_epi32(kCodeBase)),
                       _mm256_set1_epi32(1)),
      _mm256_set1_epi32(254));
  return _mm256_and_si256(k, _mm256_castps_si256(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ)));
}

// codeRow's pixels [0, n) 32 at a time; answers the first not done.
__attribute__((target("avx2"))) int codeThirtyTwo(const float* v, int n, uint8_t* out) {
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int c = 0;
  for (; c + 32 <= n; c += 32) {
    // The packs work within each half of a register: put the bytes in order.
    const __m256i ab = _mm256_packus_epi32(codesOfEight(v + c), codesOfEight(v + c + 8));
    const __m256i cd = _mm256_packus_epi32(codesOfEight(v + c + 16), codesOfEight(v + c + 24));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), bytes);
  }
  return c;
}
#endif

void codeRow(const float* __restrict__ v, int n, uint8_t* __restrict__ out) {
  int c = 0;
#ifdef QELT_CANNY_AVX2
  if (kCannyAvx2) c = codeThirtyTwo(v, n, out);
#endif
  for (; c < n; ++c) out[c] = magnitudeCode(v[c]);
}

// The class of a suppressed magnitude: kNone below `low`, kWeak from `low`,
// kEdge (kWeak | 254) from `high`.
inline uint8_t classOf(float v, float low, float high) {
  return static_cast<uint8_t>((v >= low) | (v >= high) * 254);
}

#ifdef QELT_CANNY_AVX2
// classifyCodedRow's pixels [0, cols) 32 at a time (codes cl and ch of the
// thresholds); answers the first not done.
__attribute__((target("avx2"))) int classifyCodedThirtyTwo(const float* v, int cols, float low, float high,
                                                           uint8_t cl, uint8_t ch, uint8_t* m) {
  const __m256i eqL = _mm256_set1_epi8(static_cast<char>(cl)), eqH = _mm256_set1_epi8(static_cast<char>(ch));
  const __m256i aboveL = _mm256_set1_epi8(static_cast<char>(cl + 1)),
                aboveH = _mm256_set1_epi8(static_cast<char>(ch + 1));
  const __m256i one = _mm256_set1_epi8(1), edge = _mm256_set1_epi8(static_cast<char>(254));
  int c = 0;
  for (; c + 32 <= cols; c += 32) {
    const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + c));
    const __m256i weak = _mm256_cmpeq_epi8(_mm256_max_epu8(k, aboveL), k);
    const __m256i strong = _mm256_cmpeq_epi8(_mm256_max_epu8(k, aboveH), k);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + c),
                        _mm256_or_si256(_mm256_and_si256(weak, one), _mm256_and_si256(strong, edge)));
    for (uint32_t tie = static_cast<uint32_t>(_mm256_movemask_epi8(
             _mm256_or_si256(_mm256_cmpeq_epi8(k, eqL), _mm256_cmpeq_epi8(k, eqH))));
         tie; tie &= tie - 1) {
      const int i = c + std::countr_zero(tie);
      m[i] = classOf(v[i], low, high);
    }
  }
  return c;
}
#endif

// Row `m` of a framed map, holding the codes of the suppressed magnitude `v`,
// classified as classifyRow classifies `v` (thresholds low <= high, both
// positive and finite): by the codes 32 or 16 pixels at a time, and from `v`
// where a code equals a threshold's.
void classifyCodedRow(const float* v, int cols, float low, float high, uint8_t* m) {
  const uint8_t cl = magnitudeCode(low), ch = magnitudeCode(high);
  int c = 0;
#ifdef QELT_CANNY_AVX2
  if (kCannyAvx2) c = classifyCodedThirtyTwo(v, cols, low, high, cl, ch, m);
#endif
#if defined(__SSE2__)
  const __m128i eqL = _mm_set1_epi8(static_cast<char>(cl)), eqH = _mm_set1_epi8(static_cast<char>(ch));
  const __m128i aboveL = _mm_set1_epi8(static_cast<char>(cl + 1)), aboveH = _mm_set1_epi8(static_cast<char>(ch + 1));
  const __m128i one = _mm_set1_epi8(1), edge = _mm_set1_epi8(static_cast<char>(254));
  for (; c + 16 <= cols; c += 16) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + c));
    // k > cl and k > ch (unsigned): the larger of k and cl + 1 is k.
    const __m128i weak = _mm_cmpeq_epi8(_mm_max_epu8(k, aboveL), k);
    const __m128i strong = _mm_cmpeq_epi8(_mm_max_epu8(k, aboveH), k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m + c),
                     _mm_or_si128(_mm_and_si128(weak, one), _mm_and_si128(strong, edge)));
    for (int tie = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(k, eqL), _mm_cmpeq_epi8(k, eqH))); tie;
         tie &= tie - 1) {
      const int i = c + std::countr_zero(static_cast<unsigned>(tie));
      m[i] = classOf(v[i], low, high);
    }
  }
#endif
  for (; c < cols; ++c) {
    const uint8_t k = m[c];
    if (k == cl || k == ch) m[c] = classOf(v[c], low, high);
    else m[c] = static_cast<uint8_t>((k > cl) | (k > ch) * 254);
  }
}

// The smoothed gradient of every band; at each pixel the band whose gradient
// is largest gives the gradient (a one-band image: its own).
//
// The image is worked through in tiles of a fixed size, in parallel: each
// tile is smoothed with the rows and columns around it (about a megabyte,
// held in the second-level cache), and its gradient rows are made as the
// suppression needs them, three at a time. The tiles' size does not follow
// the thread count, and the magnitude is summed per row and tile and then in
// order, so every result is the same for any number of threads.
//
// `pass` Magnitude keeps the suppressed magnitude in `nms`, and its codes
// (magnitudeCode) in the framed map `classes` when given. Sum only adds up
// the magnitude, and Classes writes the hysteresis classes of the suppressed
// magnitude (thresholds `low` and `high`) into the framed map `classes`
// instead of keeping it: the two of them, one after the other, give the
// edges without a FLOAT plane of the image's size. The tiles are the same
// in every pass, so each pass's values are those of the others.
CannyGradient cannyGradient(const std::vector<cv::Mat>& bands, double var, bool withDirection,
                            CannyPass pass = CannyPass::Magnitude, cv::Mat* classes = nullptr,
                            float low = 0, float high = 0) {
  if (pass == CannyPass::Sum) withDirection = false;
  requireGaussianVariance(var, bands[0].rows, bands[0].cols);
  const double sigma = std::sqrt(var);
  const cv::Mat& band0 = bands[0];
  const int rows = band0.rows, cols = band0.cols;
  // The Gaussian GaussianBlur takes for float data: about 8 sigma + 1 taps.
  const int ksize = cvRound(sigma * 8 + 1) | 1;
  const cv::Mat kernel = cv::getGaussianKernel(ksize, sigma, CV_32F);
  // 8- and 16-bit and float samples are filtered where they lie (the filter
  // reads the pixels around a tile from the image itself). Other types are
  // converted tile by tile, with the pixels the kernel reaches.
  const int depth = band0.depth();
  const bool inPlace = depth == CV_8U || depth == CV_16U || depth == CV_16S || depth == CV_32F;
  constexpr int kTileRows = 128, kTileCols = 1024;
  const int across = std::max(1, (cols + kTileCols / 2) / kTileCols);
  const int tileCols = (cols + across - 1) / across;
  const int down = (rows + kTileRows - 1) / kTileRows;
  CannyGradient g;
  if (pass == CannyPass::Magnitude) g.nms.create(rows, cols, CV_32F);
  if (withDirection) g.direction.create(rows, cols, CV_32F);
  std::vector<double> sums(static_cast<size_t>(rows) * across, 0.0);
  // Each thread's buffers are made at the size of the largest tile and used
  // through views of each tile's size, so a thread asks the heap for the same
  // blocks every time (blocks of changing sizes leave its arena fragmented,
  // holding twice what it uses).
  const int maxRows = kTileRows + 4, maxCols = tileCols + 4;
  // 8-bit samples are smoothed by our own loops where the processor has them
  // (smoothBytes), for kernels of a reasonable size.
#ifdef QELT_CANNY_AVX2
  const bool ownSmoothing = kCannyFma && depth == CV_8U && ksize <= 129;
#else
  const bool ownSmoothing = false;
#endif
  cv::parallel_for_(cv::Range(0, down * across), [&](const cv::Range& range) {
    std::vector<cv::Mat> smoothBuf(bands.size()), smooth(bands.size());
    for (cv::Mat& m : smoothBuf) m.create(maxRows, maxCols + 2, CV_32F);
    cv::Mat line, rowsBuf;  // their data 64-byte aligned, for the vector loops
    if (ownSmoothing) {
      line.create(1, maxCols + ksize, CV_32F);
      rowsBuf.create(maxRows + ksize, (maxCols + 15) & ~15, CV_32F);
    }
    cv::Mat ringBuf(9, maxCols, CV_32F), otherBuf, f, ring, other;
    if (bands.size() > 1) otherBuf.create(3, maxCols, CV_32F);
    std::vector<float> suppressed(pass == CannyPass::Classes ? tileCols : 0);
    for (int t = range.start; t < range.end; ++t) {
      const int a = t / across * kTileRows, b = std::min(rows, a + kTileRows);
      const int c0 = t % across * tileCols, c1 = std::min(cols, c0 + tileCols);
      if (c0 >= c1) continue;
      // Smoothed pixels: rows y0..y1, columns x0..x1 (one more column either
      // side, copied from the edge where the image ends). They give the
      // gradient of rows gy0..gy1, columns gx0..gx1, which the suppression of
      // the tile needs.
      const int y0 = std::max(0, a - 2), y1 = std::min(rows, b + 2);
      const int x0 = std::max(0, c0 - 2), x1 = std::min(cols, c1 + 2);
      const int gy0 = std::max(0, a - 1), gy1 = std::min(rows, b + 1);
      const int gx0 = std::max(0, c0 - 1), gx1 = std::min(cols, c1 + 1);
      const int w = x1 - x0, h = y1 - y0, n = gx1 - gx0;
      for (size_t i = 0; i < bands.size(); ++i) {
        cv::Mat& sm = smooth[i];
        sm = smoothBuf[i](cv::Rect(0, 0, w + 2, h));
        cv::Mat inner = sm.colRange(1, w + 1);
        const cv::Rect area(x0, y0, w, h);
        if (ownSmoothing) {
#ifdef QELT_CANNY_AVX2
          smoothBytes(bands[i], kernel.ptr<float>(), ksize, x0, y0, w, h, inner.ptr<float>(),
                      inner.step1(), line.ptr<float>(), rowsBuf.ptr<float>());
#endif
        } else if (inPlace) {
          cv::sepFilter2D(bands[i](area), inner, CV_32F, kernel, kernel, cv::Point(-1, -1), 0, kBorder);
        } else {
          const int r = ksize / 2;
          const cv::Rect reach(std::max(0, x0 - r), std::max(0, y0 - r), 0, 0);
          const cv::Rect wide(reach.x, reach.y, std::min(cols, x1 + r) - reach.x,
                              std::min(rows, y1 + r) - reach.y);
          bands[i](wide).convertTo(f, CV_32F);
          cv::sepFilter2D(f(area - wide.tl()), inner, CV_32F, kernel, kernel, cv::Point(-1, -1), 0,
                          kBorder);
        }
        for (int r = 0; r < h; ++r) {
          float* p = sm.ptr<float>(r);
          if (x0 == 0) p[0] = p[1];
          if (x1 == cols) p[w + 1] = p[w];
        }
      }
      // Gradient rows, three at a time: gx, gy and magnitude of row r in
      // ring rows 3 (r % 3) .. +2.
      ring = ringBuf.colRange(0, n);
      if (bands.size() > 1) other = otherBuf.colRange(0, n);
      auto slot = [&](int r, int k) { return ring.ptr<float>(3 * (r % 3) + k); };
      auto makeGradient = [&](int r) {
        const int ru = std::max(0, r - 1) - y0, rm = r - y0, rd = std::min(rows - 1, r + 1) - y0;
        const int off = 1 + gx0 - x0;  // column gx0 in the smoothed rows
        for (size_t i = 0; i < bands.size(); ++i) {
          const cv::Mat& sm = smooth[i];
          if (i == 0) {
            gradientRow(sm.ptr<float>(ru) + off, sm.ptr<float>(rm) + off, sm.ptr<float>(rd) + off, n,
                        slot(r, 0), slot(r, 1), slot(r, 2));
          } else {
            gradientRow(sm.ptr<float>(ru) + off, sm.ptr<float>(rm) + off, sm.ptr<float>(rd) + off, n,
                        other.ptr<float>(0), other.ptr<float>(1), other.ptr<float>(2));
            keepLargerGradient(other.ptr<float>(0), other.ptr<float>(1), other.ptr<float>(2), n,
                               slot(r, 0), slot(r, 1), slot(r, 2));
          }
        }
      };
      if (pass == CannyPass::Sum && bands.size() == 1) {
        // The sum needs the magnitude of the tile's own rows alone.
        const int off = 1 + c0 - x0;  // column c0 in the smoothed rows
        const cv::Mat& sm = smooth[0];
        for (int r = a; r < b; ++r) {
          const int ru = std::max(0, r - 1) - y0, rm = r - y0, rd = std::min(rows - 1, r + 1) - y0;
          sums[static_cast<size_t>(r) * across + t % across] =
              gradientSum(sm.ptr<float>(ru) + off, sm.ptr<float>(rm) + off, sm.ptr<float>(rd) + off,
                          r == 0, r + 1 == rows, cols, c0, c1);
        }
        continue;
      }
      if (pass == CannyPass::Sum) {
        // Several bands: each pixel's largest gradient is found first.
        for (int r = a; r < b; ++r) {
          makeGradient(r);
          sums[static_cast<size_t>(r) * across + t % across] =
              magnitudeSum(slot(r, 2), r == 0, r + 1 == rows, cols, gx0, c0, c1);
        }
        continue;
      }
      for (int r = gy0; r < std::min(gy1, a + 1); ++r) makeGradient(r);
      for (int r = a; r < b; ++r) {
        if (r + 1 < gy1) makeGradient(r + 1);
        const bool top = r == 0, bottom = r + 1 == rows;
        const float* m = slot(r, 2);
        float* out = pass == CannyPass::Classes ? suppressed.data() : g.nms.ptr<float>(r) + c0;
        uint8_t* mapRow = classes ? classes->ptr<uint8_t>(r + 1) + 1 + c0 : nullptr;
        suppressRow(top ? m : slot(r - 1, 2), m, bottom ? m : slot(r + 1, 2), slot(r, 0), slot(r, 1),
                    top, bottom, cols, gx0, c0, c1, out,
                    pass == CannyPass::Magnitude ? &sums[static_cast<size_t>(r) * across + t % across]
                                                 : nullptr,
                    pass == CannyPass::Classes ? mapRow : nullptr, low, high);
        if (pass != CannyPass::Classes && classes)
          codeRow(out, c1 - c0, mapRow);
        if (!withDirection) continue;
        const cv::Mat x(1, c1 - c0, CV_32F, slot(r, 0) + (c0 - gx0));
        const cv::Mat y(1, c1 - c0, CV_32F, slot(r, 1) + (c0 - gx0));
        cv::Mat dir = g.direction(cv::Rect(c0, r, c1 - c0, 1));
        cv::phase(x, y, dir, true);
        foldRow(dir.ptr<float>(0), c1 - c0);
      }
    }
  }, down * across);
  for (double v : sums) g.sum += v;
  return g;
}

// Which pixels the thinning of Canny's edges may remove, as a table indexed
// by the eight neighbours (bit k set for the k-th neighbour clockwise from
// north). A pixel goes when it is the corner of a staircase or of a 2x2
// block (two perpendicular 4-neighbours set), has at least two neighbours
// (a line's end stays) and is simple: its set neighbours form one
// 8-connected group and its unset ones one 4-connected group touching it
// from a side, so removing it neither splits a line nor opens a hole.
struct ThinningTable {
  std::array<uint8_t, 256> removes{};
  ThinningTable() {
    static constexpr int dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    static constexpr int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    // Groups among the neighbours of value `set`, joined when `adjacent`;
    // with `sides`, only groups holding a 4-neighbour count.
    auto groups = [](int bits, bool set, bool eight, bool sides) {
      int seen = 0, count = 0;
      for (int k = 0; k < 8; ++k) {
        if (((bits >> k) & 1) != set || (seen >> k & 1)) continue;
        int stack[8], top = 0, members = 1 << k;
        seen |= 1 << k;
        stack[top++] = k;
        while (top) {
          const int i = stack[--top];
          for (int j = 0; j < 8; ++j) {
            if (((bits >> j) & 1) != set || (seen >> j & 1)) continue;
            const int ay = std::abs(dy[i] - dy[j]), ax = std::abs(dx[i] - dx[j]);
            if (eight ? std::max(ay, ax) != 1 : ay + ax != 1) continue;
            seen |= 1 << j;
            members |= 1 << j;
            stack[top++] = j;
          }
        }
        if (!sides || (members & 0x55)) ++count;
      }
      return count;
    };
    for (int bits = 0; bits < 256; ++bits) {
      const bool n = bits & 1, e = bits & 4, s = bits & 16, w = bits & 64;
      const bool corner = (n && e) || (e && s) || (s && w) || (w && n);
      removes[bits] = corner && std::popcount(static_cast<unsigned>(bits)) >= 2 &&
                      groups(bits, true, true, false) == 1 && groups(bits, false, false, true) == 1;
    }
  }
};

const ThinningTable kThinning;

// Whether the edge pixel at p of a hysteresis map may go now.
bool thinningRemoves(const uint8_t* p, ptrdiff_t step) {
  const int bits = (p[-step] == kEdge) | (p[-step + 1] == kEdge) << 1 | (p[1] == kEdge) << 2 |
                   (p[step + 1] == kEdge) << 3 | (p[step] == kEdge) << 4 |
                   (p[step - 1] == kEdge) << 5 | (p[-1] == kEdge) << 6 | (p[-step - 1] == kEdge) << 7;
  return kThinning.removes[bits];
}

#ifdef QELT_CANNY_AVX2
// The pixels among the 32 from p that are edges with two perpendicular
// 4-neighbours set (bit i for p[i]), read from the top bits of the bytes of a
// framed hysteresis map (kEdge is its only value with the top bit set).
__attribute__((target("avx2"))) uint32_t cornersOfThirtyTwo(const uint8_t* p, ptrdiff_t step) {
#define QELT_AT(q) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q))
  const __m256i n = QELT_AT(p - step), so = QELT_AT(p + step), e = QELT_AT(p + 1), we = QELT_AT(p - 1);
  const __m256i w = QELT_AT(p);
#undef QELT_AT
  const __m256i corner = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(n, e), _mm256_and_si256(e, so)),
                                         _mm256_or_si256(_mm256_and_si256(so, we), _mm256_and_si256(we, n)));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(w, corner)));
}
#endif

// Thins the edges (kEdge) of a framed hysteresis map where suppression left
// them two pixels wide (staircase corners, 2x2 blocks): pixels are removed one
// after the other, each judged on the map as it stands, in passes until none
// can go. Lines keep their ends and their 8-connection.
//
// A pass runs in strips of a fixed height in parallel: first the rows inside
// every strip, then the strips' first rows, then their last rows, so no two
// threads touch neighbouring rows and the result is the same for any number
// of threads.
//
// A pass looks again only at pieces of rows (64 columns) next to a pixel
// removed since that piece was last looked at: elsewhere every pixel would be
// judged on the same neighbours as before and stay, so skipping them changes
// nothing.
void thinFramedMap(cv::Mat& map) {
  const int rows = map.rows - 2, cols = map.cols - 2;
  const ptrdiff_t step = static_cast<ptrdiff_t>(map.step);
  constexpr int kStrip = 64, kPiece = 64;
  const int strips = (rows + kStrip - 1) / kStrip;
  const int pieces = (cols + kPiece - 1) / kPiece;
  // Pieces to look at, by row; set from neighbouring strips' first and last
  // rows at the same time, hence atomic.
  std::vector<std::atomic<uint8_t>> dirty(static_cast<size_t>(rows) * pieces);
  for (auto& d : dirty) d.store(1, std::memory_order_relaxed);
  auto removed = [&](int r, int c) {
    const int k0 = std::max(0, c - 1) / kPiece, k1 = std::min(cols - 1, c + 1) / kPiece;
    for (int rr = std::max(0, r - 1); rr <= std::min(rows - 1, r + 1); ++rr)
      for (int k = k0; k <= k1; ++k) dirty[static_cast<size_t>(rr) * pieces + k].store(1, std::memory_order_relaxed);
  };
  static_assert(std::endian::native == std::endian::little);
  auto thinRow = [&](int r) {
    uint8_t* row = map.ptr<uint8_t>(r + 1) + 1;  // column 0
    bool any = false;
    for (int k = 0; k < pieces; ++k) {
      std::atomic<uint8_t>& d = dirty[static_cast<size_t>(r) * pieces + k];
      if (!d.load(std::memory_order_relaxed)) continue;
      d.store(0, std::memory_order_relaxed);
      const int c1 = std::min(cols, (k + 1) * kPiece);
      auto judge = [&](int c) {
        if (!thinningRemoves(row + c, step)) return;
        row[c] = kNone;
        any = true;
        removed(r, c);
      };
      int c = k * kPiece;
      // Only an edge pixel with two perpendicular 4-neighbours set may go
      // (the table's corner condition): eight pixels are screened for it at
      // once, on the top bits of the bytes of their row and of their four
      // neighbours' (the frame gives every one of them). Removals only ever
      // take such conditions away, so a pixel screened out before an earlier
      // one went stays out; those screened in are judged on the map as it
      // stands.
#ifdef QELT_CANNY_AVX2
      if (kCannyAvx2)
        for (; c + 32 <= c1; c += 32)
          for (uint32_t top = cornersOfThirtyTwo(row + c, step); top; top &= top - 1)
            judge(c + std::countr_zero(top));
#endif
      for (; c + 8 <= c1; c += 8) {
        uint64_t w, n, so, e, we;
        std::memcpy(&w, row + c, 8);
        std::memcpy(&n, row + c - step, 8);
        std::memcpy(&so, row + c + step, 8);
        std::memcpy(&e, row + c + 1, 8);
        std::memcpy(&we, row + c - 1, 8);
        const uint64_t corner = (n & e) | (e & so) | (so & we) | (we & n);
        for (uint64_t top = w & corner & 0x8080808080808080ull; top; top &= top - 1)
          judge(c + (std::countr_zero(top) >> 3));
      }
      for (; c < c1; ++c)
        if (row[c] == kEdge) judge(c);
    }
    return any;
  };
  std::vector<uint8_t> removedIn(strips);
  bool changed = true;
  while (changed) {
    std::fill(removedIn.begin(), removedIn.end(), 0);
    // part 0: rows inside the strips; 1: first rows; 2: last rows.
    for (int part = 0; part < 3; ++part)
      cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
        for (int s = range.start; s < range.end; ++s) {
          const int a = s * kStrip, b = std::min(rows, a + kStrip);
          bool any = false;
          if (part == 0)
            for (int r = a + 1; r < b - 1; ++r) any |= thinRow(r);
          else if (part == 1)
            any = thinRow(a);
          else if (b - 1 > a)
            any = thinRow(b - 1);
          if (any) removedIn[s] = 1;
        }
      }, strips);
    changed = std::find(removedIn.begin(), removedIn.end(), 1) != removedIn.end();
  }
}

}  // namespace

EdgeSet canny(const Image& in, double low, double high, double var, bool withDirection,
             bool withMagnitude) {
  requireReal(in);
  require(low > 0 && high > 0, "thresholds must be positive");
  if (low > high) std::swap(low, high);
  const cv::Mat& band = in.bands[0];
  const double pixels = static_cast<double>(band.rows) * band.cols;
  CannyGradient g;
  cv::Mat map;
  if (withMagnitude) {
    map = framedMap(band.rows, band.cols);
    g = cannyGradient(in.bands, var, withDirection, CannyPass::Magnitude, &map);
    const double mean = g.sum / pixels;
    const float lo = static_cast<float>(low * mean), hi = static_cast<float>(high * mean);
    const int cols = band.cols;
    // The classes from the codes where they tell (thresholds outside the
    // codes' reach, or none, from the magnitude itself).
    const bool coded = lo > 0 && std::isfinite(hi);
    classifyAndGrow(map, [&](int r) {
      uint8_t* m = map.ptr<uint8_t>(r + 1) + 1;
      if (coded) classifyCodedRow(g.nms.ptr<float>(r), cols, lo, hi, m);
      else classifyRow(g.nms.ptr<float>(r), cols, lo, hi, m);
    });
  } else {
    // The thresholds follow the mean magnitude: one pass finds it, a second
    // classifies the suppressed magnitude straight into the map.
    const double mean = cannyGradient(in.bands, var, false, CannyPass::Sum).sum / pixels;
    map = framedMap(band.rows, band.cols);
    g = cannyGradient(in.bands, var, withDirection, CannyPass::Classes, &map,
                      static_cast<float>(low * mean), static_cast<float>(high * mean));
    growEdges(map);
  }
  // Suppression can leave edges two pixels wide at staircase corners: thin them.
  thinFramedMap(map);
  EdgeSet s;
  s.edges = binaryImageLike(in, {edgesOfMap(std::move(map))});
  s.edges.colorFormat = CF_GRAY;
  if (withMagnitude) {
    s.magnitude = floatImageLike(in, {g.nms});
    s.magnitude.colorFormat = CF_GRAY;
  }
  if (withDirection) {
    s.direction = floatImageLike(in, {g.direction});
    s.direction.colorFormat = CF_GRAY;
  }
  return s;
}

}  // namespace qelt
