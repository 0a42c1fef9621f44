// The row kernels of Canny's detector: the smoothing of 8-bit samples, the
// Sobel gradient and its magnitude, non-maximum suppression, the sums of the
// magnitude, and the byte codes and classes the hysteresis reads.
#include "server/ops/edges/edges_canny_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "server/Clones.h"

namespace qelt::canny_kernels {

using namespace edges_support;

namespace {

// What suppressEight does besides suppressing.
enum class AlsoDo {
  Nothing,
  Sum,      // the magnitudes added to `lanes` as sumEight adds them
  Classes,  // the suppressed magnitudes' classes (classifyRow) into `classes`, not kept themselves
};

#if QELT_VERSIONS
// Processors with AVX2 run the vector loops of the suppression and the
// gradient eight pixels at a time: the same operations in the same order
// (no fused multiply-add), so the results are those of the four-lane loops.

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
QELT_AVX2_INLINE int suppressEightAs(const float* up, const float* m, const float* dn, const float* gx,
                                     const float* gy, int x0, int c0, int c, int hi, float* out,
                                     float* lanes, uint8_t* classes, float low, float high) {
  __m128 total = also == AlsoDo::Sum ? _mm_loadu_ps(lanes) : _mm_setzero_ps();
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
      total = _mm_add_ps(_mm_add_ps(total, _mm256_castps256_ps128(v)), _mm256_extractf128_ps(v, 1));
  }
  if constexpr (also == AlsoDo::Sum) _mm_storeu_ps(lanes, total);
  return c;
}

QELT_AVX2 int suppressEight(AlsoDo also, const float* up, const float* m, const float* dn, const float* gx,
                            const float* gy, int x0, int c0, int c, int hi, float* out, float* lanes,
                            uint8_t* classes, float low, float high) {
  switch (also) {
    case AlsoDo::Sum:
      return suppressEightAs<AlsoDo::Sum>(up, m, dn, gx, gy, x0, c0, c, hi, out, lanes, classes, low, high);
    case AlsoDo::Classes:
      return suppressEightAs<AlsoDo::Classes>(up, m, dn, gx, gy, x0, c0, c, hi, out, lanes, classes, low, high);
    default:
      return suppressEightAs<AlsoDo::Nothing>(up, m, dn, gx, gy, x0, c0, c, hi, out, lanes, classes, low, high);
  }
}

// The magnitudes [c, hi) of a row added to the four `lanes`, eight columns a
// step (the low four first); answers the first column not done.
QELT_AVX2 int sumEight(const float* m, int x0, int c, int hi, float* lanes) {
  __m128 total = _mm_loadu_ps(lanes);
  for (; c + 8 <= hi; c += 8) {
    const __m256 v = _mm256_loadu_ps(m + (c - x0));
    total = _mm_add_ps(_mm_add_ps(total, _mm256_castps256_ps128(v)), _mm256_extractf128_ps(v, 1));
  }
  _mm_storeu_ps(lanes, total);
  return c;
}

// Processors with AVX2 and fused multiply-adds smooth 8-bit samples with
// the loops below instead of sepFilter2D: the same arithmetic in the same
// order, so the same values, without building a filter for every tile.

// `blocks` runs of eight columns from `c` of one smoothing sum, kept apart
// so that as many chains of multiply-adds run at once.
template <int blocks>
QELT_AVX2_FMA inline void rowTaps(const float* line, const float* k, int ksize, int c, float* out) {
  __m256 s[blocks];
  for (int b = 0; b < blocks; ++b) s[b] = _mm256_setzero_ps();
  for (int j = 0; j < ksize; ++j) {
    const __m256 kj = _mm256_set1_ps(k[j]);
    for (int b = 0; b < blocks; ++b) s[b] = _mm256_fmadd_ps(kj, _mm256_loadu_ps(line + c + 8 * b + j), s[b]);
  }
  for (int b = 0; b < blocks; ++b) _mm256_storeu_ps(out + c + 8 * b, s[b]);
}

template <int blocks>
QELT_AVX2_FMA inline void columnTaps(const float* mid, ptrdiff_t step, const float* k, int radius, int c,
                                     float* out) {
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
QELT_AVX2_FMA bool smoothBytesWithFma(const cv::Mat& band, const float* k, int ksize, int x0, int y0, int w,
                                      int h, float* out, size_t outStep, float* line, float* rowsBuf) {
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
  return true;
}

// The Sobel derivatives of the eight pixels from j of the middle row.
QELT_AVX2_INLINE void sobelEight(const float* up, const float* mid, const float* dn, int j, __m256& x,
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
QELT_AVX2 int gradientEight(const float* up, const float* mid, const float* dn, int n, float* gx, float* gy,
                            float* mag) {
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

// gradientEight's magnitude of pixels [j, n), eight at a time, added to the
// four `lanes` as sumEight adds it, nothing stored; answers the first not done.
QELT_AVX2 int gradientSumEight(const float* up, const float* mid, const float* dn, int j, int n,
                               float* lanes) {
  __m128 total = _mm_loadu_ps(lanes);
  for (; j + 8 <= n; j += 8) {
    __m256 x, y;
    sobelEight(up, mid, dn, j, x, y);
    const __m256 v = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y)));
    total = _mm_add_ps(_mm_add_ps(total, _mm256_castps256_ps128(v)), _mm256_extractf128_ps(v, 1));
  }
  _mm_storeu_ps(lanes, total);
  return j;
}
#endif

// Without AVX2 the loops after these calls do all the columns, and 8-bit
// samples are smoothed by sepFilter2D.
QELT_PLAIN int suppressEight(AlsoDo, const float*, const float*, const float*, const float*, const float*, int,
                             int, int c, int, float*, float*, uint8_t*, float, float) {
  return c;
}
QELT_PLAIN int sumEight(const float*, int, int c, int, float*) { return c; }
QELT_PLAIN bool smoothBytesWithFma(const cv::Mat&, const float*, int, int, int, int, int, float*, size_t, float*,
                                   float*) {
  return false;
}
QELT_PLAIN int gradientEight(const float*, const float*, const float*, int, float*, float*, float*) { return 0; }
QELT_PLAIN int gradientSumEight(const float*, const float*, const float*, int j, int, float*) { return j; }

// A row's magnitude sum over columns [c0, c1) from `at(c)`, the magnitude of
// column c, in double: the columns before the inner ones (`lo`) one by one,
// then `lanes`, the sum of the inner columns up to `from` made in float
// lanes, then the columns from `from` on one by one. suppressRow,
// magnitudeSum and gradientSum all add in this order, so the passes agree
// on a row's sum whichever of them makes it.
template <class At>
double rowSum(At&& at, int c0, int lo, float lanes, int from, int c1) {
  double s = 0;
  for (int c = c0; c < lo; ++c) s += at(c);
  s += lanes;
  for (int c = from; c < c1; ++c) s += at(c);
  return s;
}

// The sum of four float lanes: the outer two and the inner two added first,
// (0 + 2) + (1 + 3).
inline float laneSum(const float* lanes) { return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]); }

}  // namespace

// The inner columns [lo, hi) of columns [c0, c1) of a row of an image
// `cols` wide: those with all eight neighbours inside the image (none on
// its first or last row), which suppressRow and the sums take four or eight
// at a time.
InnerColumns innerColumns(bool top, bool bottom, int cols, int c0, int c1) {
  const int lo = top || bottom ? c1 : std::max(c0, 1);
  return {lo, top || bottom ? c1 : std::max(lo, std::min(c1, cols - 1))};
}

bool smoothBytes(const cv::Mat& band, const float* k, int ksize, int x0, int y0, int w, int h, float* out,
                 size_t outStep, float* line, float* rowsBuf) {
  return smoothBytesWithFma(band, k, ksize, x0, y0, w, h, out, outStep, line, rowsBuf);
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
void suppressRow(const float* up, const float* m, const float* dn, const float* gx, const float* gy, bool top,
                 bool bottom, int cols, int x0, int c0, int c1, float* out, double* sum, uint8_t* classes,
                 float low, float high) {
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
  // The inner columns' magnitudes are added in four float lanes, eight
  // columns a step where the processor has AVX2, then four.
  float lanes[4] = {0, 0, 0, 0};
  c = suppressEight(sum ? AlsoDo::Sum : classes ? AlsoDo::Classes : AlsoDo::Nothing, up, m, dn, gx, gy, x0, c0, c,
                    hi, out, lanes, classes, low, high);
  eightEnd = c;
  if (sum)
    for (int k = c; k + 4 <= hi; k += 4)
      for (int i = 0; i < 4; ++i) lanes[i] += m[k + i - x0];
  const int vectorEnd = sum ? c + (hi - c) / 4 * 4 : c;
  // Each pixel alone: where the magnitude is not above 0 it is dropped
  // before the weight (then possibly NaN) is made.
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
  *sum = rowSum([&](int c) { return m[c - x0]; }, c0, lo, laneSum(lanes), vectorEnd, c1);
}

// The sum of the magnitude `m` of a row over columns [c0, c1) (`m` holds the
// columns from `x0` on), in double, except that the inner columns (those
// suppressRow takes four or eight at a time) are first added up in four
// float lanes, eight columns a step where the processor has AVX2.
double magnitudeSum(const float* m, bool top, bool bottom, int cols, int x0, int c0, int c1) {
  const auto [lo, hi] = innerColumns(top, bottom, cols, c0, c1);
  float lanes[4] = {0, 0, 0, 0};
  int c = sumEight(m, x0, lo, hi, lanes);
  for (; c + 4 <= hi; c += 4)
    for (int i = 0; i < 4; ++i) lanes[i] += m[c + i - x0];
  return rowSum([&](int k) { return m[k - x0]; }, c0, lo, laneSum(lanes), c, c1);
}

// The 3x3 Sobel gradient of `n` pixels of a smoothed row and its magnitude.
// `up`, `mid` and `dn` are the smoothed rows above, at and below, each
// readable one element before and after the n. Every pixel takes the same
// operations in the same order, in the vector loop and after it, so a pixel's
// result does not depend on where a piece of row starts.
void gradientRow(const float* up, const float* mid, const float* dn, int n, float* gx, float* gy,
                 float* mag) {
  for (int j = gradientEight(up, mid, dn, n, gx, gy, mag); j < n; ++j) {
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
  float lanes[4] = {0, 0, 0, 0};
  int c = c0 + gradientSumEight(up, mid, dn, lo - c0, hi - c0, lanes);
  for (; c + 4 <= hi; c += 4)
    for (int i = 0; i < 4; ++i) lanes[i] += magnitude(c + i);
  return rowSum(magnitude, c0, lo, laneSum(lanes), c, c1);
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

namespace {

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

#if QELT_VERSIONS
// magnitudeCode of eight magnitudes, as 32-bit lanes.
QELT_AVX2_INLINE __m256i codesOfEight(const float* p) {
  const __m256 x = _mm256_loadu_ps(p);
  const __m256i k = _mm256_min_epi32(
      _mm256_max_epi32(_mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(x), 19), _mm256_set1_epi32(kCodeBase)),
                       _mm256_set1_epi32(1)),
      _mm256_set1_epi32(254));
  return _mm256_and_si256(k, _mm256_castps_si256(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ)));
}

// codeRow's pixels [0, n) 32 at a time; answers the first not done.
QELT_AVX2 int codeThirtyTwo(const float* v, int n, uint8_t* out) {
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
QELT_PLAIN int codeThirtyTwo(const float*, int, uint8_t*) { return 0; }

}  // namespace

void codeRow(const float* __restrict__ v, int n, uint8_t* __restrict__ out) {
  for (int c = codeThirtyTwo(v, n, out); c < n; ++c) out[c] = magnitudeCode(v[c]);
}

namespace {

// The class of a suppressed magnitude: kNone below `low`, kWeak from `low`,
// kEdge (kWeak | 254) from `high`.
inline uint8_t classOf(float v, float low, float high) {
  return static_cast<uint8_t>((v >= low) | (v >= high) * 254);
}

#if QELT_VERSIONS
// classifyCodedRow's pixels [c, cols) 16 at a time (codes cl and ch of the
// thresholds), in the instructions every x86-64 processor has; answers the
// first not done.
inline int classifyCodedSixteen(const float* v, int c, int cols, float low, float high, uint8_t cl, uint8_t ch,
                                uint8_t* m) {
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
  return c;
}

// The same 32 at a time, then 16; answers the first column not done.
QELT_AVX2 int classifyCodedBlocks(const float* v, int cols, float low, float high, uint8_t cl, uint8_t ch,
                                  uint8_t* m) {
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
  return classifyCodedSixteen(v, c, cols, low, high, cl, ch, m);
}
QELT_PLAIN int classifyCodedBlocks(const float* v, int cols, float low, float high, uint8_t cl, uint8_t ch,
                                   uint8_t* m) {
  return classifyCodedSixteen(v, 0, cols, low, high, cl, ch, m);
}
#else
int classifyCodedBlocks(const float*, int, float, float, uint8_t, uint8_t, uint8_t*) { return 0; }
#endif

}  // namespace

// Row `m` of a framed map, holding the codes of the suppressed magnitude `v`,
// classified as classifyRow classifies `v` (thresholds low <= high, both
// positive and finite): by the codes 32 or 16 pixels at a time, and from `v`
// where a code equals a threshold's.
void classifyCodedRow(const float* v, int cols, float low, float high, uint8_t* m) {
  const uint8_t cl = magnitudeCode(low), ch = magnitudeCode(high);
  int c = classifyCodedBlocks(v, cols, low, high, cl, ch, m);
  for (; c < cols; ++c) {
    const uint8_t k = m[c];
    if (k == cl || k == ch) m[c] = classOf(v[c], low, high);
    else m[c] = static_cast<uint8_t>((k > cl) | (k > ch) * 254);
  }
}
}  // namespace qelt::canny_kernels
