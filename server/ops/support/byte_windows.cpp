// The row loops take 32 bytes (16 sums) at a time in AVX2 where the
// processor has it, the rest of a row (and all of it elsewhere) one sample
// at a time; both give the same bytes. The median's rows end on a last
// block that overlaps the one before it instead (rows narrower than a block
// go one sample at a time).
#include "server/ops/support/byte_windows.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "server/Clones.h"

// Clang emits no destructor of a byte vector for the versioned functions of
// this file (the link then fails); the instantiation writes every member.
template class std::vector<uint8_t>;

namespace qelt::bytewin {

namespace {

inline uint8_t med3(uint8_t a, uint8_t b, uint8_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

#if QELT_VERSIONS
#define QELT_LOAD(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define QELT_STORE(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)

// The sorted columns of two rows of results side by side, from rows a, b, c,
// d: the samples of column x of a, b, c into lo0[x] <= mi0[x] <= hi0[x] and
// of b, c, d into lo1, mi1, hi1 (out[0..5] in that order), sharing the order
// of b and c; 32 columns from x.
QELT_AVX2 inline void sortPairBlockAvx2(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                                              const uint8_t* d, int x, uint8_t* const* out) {
  const __m256i q = QELT_LOAD(b + x), r = QELT_LOAD(c + x);
  const __m256i mn = _mm256_min_epu8(q, r), mx = _mm256_max_epu8(q, r);
  const __m256i p = QELT_LOAD(a + x), t = QELT_LOAD(d + x);
  QELT_STORE(out[0] + x, _mm256_min_epu8(mn, p));
  QELT_STORE(out[1] + x, _mm256_max_epu8(mn, _mm256_min_epu8(mx, p)));
  QELT_STORE(out[2] + x, _mm256_max_epu8(mx, p));
  QELT_STORE(out[3] + x, _mm256_min_epu8(mn, t));
  QELT_STORE(out[4] + x, _mm256_max_epu8(mn, _mm256_min_epu8(mx, t)));
  QELT_STORE(out[5] + x, _mm256_max_epu8(mx, t));
}
// The same for columns s0 .. s1 - 1, at least 32 of them (the last block
// overlaps the one before it rather than leave a tail).
QELT_AVX2 void sortPairAvx2(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                                  const uint8_t* d, int s0, int s1, uint8_t* const* out) {
  int x = s0;
  for (; x + 32 <= s1; x += 32) sortPairBlockAvx2(a, b, c, d, x, out);
  if (x < s1) sortPairBlockAvx2(a, b, c, d, s1 - 32, out);
}

QELT_AVX2 inline __m256i med3Avx2(__m256i a, __m256i b, __m256i c) {
  return _mm256_max_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(_mm256_max_epu8(a, b), c));
}

// The median of nine from three sorted columns side by side: the largest of
// the smallest, the smallest of the largest and the middle of the middles
// hold it as their middle value; 32 results from x. With `stream`, a 32-byte
// aligned block of the result goes straight to memory past the cache (a
// result larger than the cache is not read back from it, and the cache lines
// need not be fetched before they are written).
QELT_AVX2 inline void median3BlockAvx2(const uint8_t* lo, const uint8_t* mi,
                                                             const uint8_t* hi, int x, uint8_t* o, bool stream) {
  const __m256i l = _mm256_max_epu8(_mm256_max_epu8(QELT_LOAD(lo + x - 1), QELT_LOAD(lo + x)), QELT_LOAD(lo + x + 1));
  const __m256i u = _mm256_min_epu8(_mm256_min_epu8(QELT_LOAD(hi + x - 1), QELT_LOAD(hi + x)), QELT_LOAD(hi + x + 1));
  const __m256i m = med3Avx2(QELT_LOAD(mi + x - 1), QELT_LOAD(mi + x), QELT_LOAD(mi + x + 1));
  if (stream && (reinterpret_cast<uintptr_t>(o + x) & 31) == 0)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(o + x), med3Avx2(l, m, u));
  else
    QELT_STORE(o + x, med3Avx2(l, m, u));
}
// The streamed blocks ordered before what follows.
void streamFence() { _mm_sfence(); }

// Results x0 .. x1 - 1 from the sorted columns x0 - 1 .. x1, and from
// x1 - 33 on: the last block ends at x1, reaching back over the one before
// it (or before x0) rather than leave a tail.
QELT_AVX2 void median3AcrossAvx2(const uint8_t* lo, const uint8_t* mi, const uint8_t* hi,
                                                       int x0, int x1, uint8_t* o, bool stream) {
  int x = x0;
  for (; x + 32 <= x1; x += 32) median3BlockAvx2(lo, mi, hi, x, o, stream);
  if (x < x1) median3BlockAvx2(lo, mi, hi, x1 - 32, o, stream);
}

template <bool Max>
QELT_AVX2 inline __m256i extremeAvx2(__m256i a, __m256i b) {
  return Max ? _mm256_max_epu8(a, b) : _mm256_min_epu8(a, b);
}

// v[x] = the extreme of rows[0..n)[x]; and o[x] of v[x .. x + kw).
template <bool Max>
QELT_AVX2_INLINE int extremeDownAvx2(const uint8_t* const* rows, int n, int w, uint8_t* v) {
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    __m256i acc = QELT_LOAD(rows[0] + x);
    for (int i = 1; i < n; ++i) acc = extremeAvx2<Max>(acc, QELT_LOAD(rows[i] + x));
    QELT_STORE(v + x, acc);
  }
  return x;
}
// The same for two rows at once: v0 of rows[0..n), v1 of rows[1..n], which
// share n - 1 rows.
template <bool Max>
QELT_AVX2_INLINE int extremeDown2Avx2(const uint8_t* const* rows, int n, int w, uint8_t* v0,
                                                     uint8_t* v1) {
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    __m256i shared = QELT_LOAD(rows[1] + x);
    for (int i = 2; i < n; ++i) shared = extremeAvx2<Max>(shared, QELT_LOAD(rows[i] + x));
    QELT_STORE(v0 + x, extremeAvx2<Max>(shared, QELT_LOAD(rows[0] + x)));
    QELT_STORE(v1 + x, extremeAvx2<Max>(shared, QELT_LOAD(rows[n] + x)));
  }
  return x;
}
template <bool Max>
QELT_AVX2_INLINE int extremeAcrossAvx2(const uint8_t* v, int kw, int w, uint8_t* o) {
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    __m256i acc = QELT_LOAD(v + x);
    for (int j = 1; j < kw; ++j) acc = extremeAvx2<Max>(acc, QELT_LOAD(v + x + j));
    QELT_STORE(o + x, acc);
  }
  return x;
}

// s[x] += add[x] - sub[x] (sub may be null).
QELT_AVX2 int slideSumsBlocks(uint16_t* s, const uint8_t* add, const uint8_t* sub, int w) {
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    __m256i v = _mm256_add_epi16(QELT_LOAD(s + x),
                                 _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(add + x))));
    if (sub)
      v = _mm256_sub_epi16(v, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + x))));
    QELT_STORE(s + x, v);
  }
  return x;
}

// o[x] = ((s[x] + ... + s[x + size - 1] + half) * mul) >> 23.
QELT_AVX2 int meanAcrossBlocks(const uint16_t* s, int size, int w, uint32_t half, uint32_t mul,
                                                   uint8_t* o) {
  const __m256i vHalf = _mm256_set1_epi32(static_cast<int>(half)), vMul = _mm256_set1_epi32(static_cast<int>(mul));
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    __m256i t = QELT_LOAD(s + x);
    for (int j = 1; j < size; ++j) t = _mm256_add_epi16(t, QELT_LOAD(s + x + j));
    __m256i lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(t));
    __m256i hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(t, 1));
    lo = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(lo, vHalf), vMul), 23);
    hi = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(hi, vHalf), vMul), 23);
    // Packing works within 128-bit lanes: the quarters come back in order
    // after the permutation.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x),
                     _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
  }
  return x;
}

// The extremes' kernels for either extreme (`max`).
QELT_AVX2 int extremeDownBlocks(bool max, const uint8_t* const* rows, int n, int w, uint8_t* v) {
  return max ? extremeDownAvx2<true>(rows, n, w, v) : extremeDownAvx2<false>(rows, n, w, v);
}
QELT_AVX2 int extremeDown2Blocks(bool max, const uint8_t* const* rows, int n, int w, uint8_t* v0, uint8_t* v1) {
  return max ? extremeDown2Avx2<true>(rows, n, w, v0, v1) : extremeDown2Avx2<false>(rows, n, w, v0, v1);
}
QELT_AVX2 int extremeAcrossBlocks(bool max, const uint8_t* v, int kw, int w, uint8_t* o) {
  return max ? extremeAcrossAvx2<true>(v, kw, w, o) : extremeAcrossAvx2<false>(v, kw, w, o);
}

#undef QELT_LOAD
#undef QELT_STORE
#endif
// Without AVX2 the callers' loops do every column.
QELT_PLAIN int extremeDownBlocks(bool, const uint8_t* const*, int, int, uint8_t*) { return 0; }
QELT_PLAIN int extremeDown2Blocks(bool, const uint8_t* const*, int, int, uint8_t*, uint8_t*) { return 0; }
QELT_PLAIN int extremeAcrossBlocks(bool, const uint8_t*, int, int, uint8_t*) { return 0; }
QELT_PLAIN int slideSumsBlocks(uint16_t*, const uint8_t*, const uint8_t*, int) { return 0; }
QELT_PLAIN int meanAcrossBlocks(const uint16_t*, int, int, uint32_t, uint32_t, uint8_t*) { return 0; }

// Repeats the first sample `before` times in front of v and the last one
// `after` times behind it.
template <class T>
void repeatEdges(T* v, int w, int before, int after) {
  for (int j = 1; j <= before; ++j) v[-j] = v[0];
  for (int j = 1; j <= after; ++j) v[w - 1 + j] = v[w - 1];
}

template <bool Max>
uint8_t extreme(uint8_t a, uint8_t b) {
  return Max ? std::max(a, b) : std::min(a, b);
}

template <bool Max>
void extremeRowsOf(const cv::Mat& band, cv::Size k, cv::Point anchor, int y0, int y1, cv::Mat& out) {
  const int w = band.cols, h = band.rows, left = anchor.x, right = k.width - 1 - anchor.x;
  const size_t span = static_cast<size_t>(w) + k.width;
  thread_local std::vector<uint8_t> buf;
  thread_local std::vector<const uint8_t*> rows;
  buf.resize(2 * span);
  uint8_t* const v0 = buf.data() + left;
  uint8_t* const v1 = v0 + span;
  // Row y of the result from the extremes down its window's columns in v.
  const auto across = [&](uint8_t* v, int y) {
    repeatEdges(v, w, left, right);
    uint8_t* o = out.ptr<uint8_t>(y - y0);
    const uint8_t* from = v - left;
    int x = extremeAcrossBlocks(Max, from, k.width, w, o);
    for (; x < w; ++x) {
      uint8_t a = from[x];
      for (int j = 1; j < k.width; ++j) a = extreme<Max>(a, from[x + j]);
      o[x] = a;
    }
  };
  for (int y = y0; y < y1; ++y) {
    // The window's rows within the band (at least the pixel's own).
    const int r0 = std::max(0, y - anchor.y), r1 = std::min(h, y - anchor.y + k.height);
    rows.clear();
    for (int r = r0; r < r1; ++r) rows.push_back(band.ptr<uint8_t>(r));
    const int n = static_cast<int>(rows.size());
    // Two rows whose windows lie wholly within the band share all their
    // rows but one each.
    if (n == k.height && n > 1 && y + 1 < y1 && r1 < h) {
      rows.push_back(band.ptr<uint8_t>(r1));
      int x = extremeDown2Blocks(Max, rows.data(), n, w, v0, v1);
      for (; x < w; ++x) {
        uint8_t a = rows[1][x];
        for (int i = 2; i < n; ++i) a = extreme<Max>(a, rows[i][x]);
        v0[x] = extreme<Max>(a, rows[0][x]);
        v1[x] = extreme<Max>(a, rows[n][x]);
      }
      across(v0, y);
      across(v1, ++y);
      continue;
    }
    int x = extremeDownBlocks(Max, rows.data(), n, w, v0);
    for (; x < w; ++x) {
      uint8_t a = rows[0][x];
      for (int i = 1; i < n; ++i) a = extreme<Max>(a, rows[i][x]);
      v0[x] = a;
    }
    across(v0, y);
  }
}

// The 3 x 3 median in AVX2 (rows at least 32 wide): two rows of results at
// a time, each pair of rows in chunks of kMedianChunk columns, whose sorted
// columns (and the one on each side) stay in the first-level cache between
// being made and being read three times, while the band's rows stream in.
constexpr int kMedianChunk = 512;

#if QELT_VERSIONS
QELT_AVX2 bool median3RowsBlocks(const cv::Mat& band, int y0, int y1, cv::Mat& out) {
  const int w = band.cols, h = band.rows;
  // A band of 8 MiB or more is larger than the cache of a core.
  const bool stream = band.total() >= (size_t(8) << 20);
  // Six sorted rows of a chunk with 64 bytes before and after, each starting
  // on a cache line.
  constexpr int kSpan = kMedianChunk + 128;
  thread_local std::vector<uint8_t> buf;
  buf.resize(6 * kSpan + 64);
  uint8_t* const base = buf.data() + ((64 - reinterpret_cast<uintptr_t>(buf.data())) & 63) + 64;
  uint8_t* col[6];  // col[i][x]: sorted row i of the chunk, column x from its start
  for (int i = 0; i < 6; ++i) col[i] = base + i * kSpan;
  for (int y = y0; y < y1; y += 2) {
    const uint8_t* a = band.ptr<uint8_t>(std::max(0, y - 1));
    const uint8_t* b = band.ptr<uint8_t>(y);
    const uint8_t* c = band.ptr<uint8_t>(std::min(h - 1, y + 1));
    const uint8_t* d = band.ptr<uint8_t>(std::min(h - 1, y + 2));
    uint8_t* o0 = out.ptr<uint8_t>(y - y0);
    // An odd last row: the second row of sorted columns is made, not used.
    uint8_t* o1 = y + 1 < y1 ? out.ptr<uint8_t>(y + 1 - y0) : nullptr;
    for (int x0 = 0; x0 < w; x0 += kMedianChunk) {
      // Columns counted from x0: the chunk's results are 0 .. n - 1, and
      // they read the sorted columns -1 .. n, and from n - 33 on when the
      // last block reaches back into the chunk before.
      const int n = std::min(w - x0, kMedianChunk);
      const int s0 = std::max(-x0, std::min(-1, n - 33)), s1 = std::min(w - x0, n + 1);
      sortPairAvx2(a + x0, b + x0, c + x0, d + x0, s0, s1, col);
      for (uint8_t* r : col) {
        if (x0 == 0) r[-1] = r[0];
        if (x0 + n == w) r[n] = r[n - 1];
      }
      median3AcrossAvx2(col[0], col[1], col[2], 0, n, o0 + x0, stream);
      if (o1) median3AcrossAvx2(col[3], col[4], col[5], 0, n, o1 + x0, stream);
    }
  }
  if (stream) streamFence();
  return true;
}
#endif
// Without AVX2 median3Rows goes one sample at a time.
QELT_PLAIN bool median3RowsBlocks(const cv::Mat&, int, int, cv::Mat&) { return false; }

}  // namespace

void median3Rows(const cv::Mat& band, int y0, int y1, cv::Mat& out) {
  CV_Assert(band.type() == CV_8UC1 && out.type() == CV_8UC1 && out.cols == band.cols && out.rows >= y1 - y0);
  const int w = band.cols, h = band.rows;
  if (w >= 32 && median3RowsBlocks(band, y0, y1, out)) return;
  const size_t span = static_cast<size_t>(w) + 2;
  thread_local std::vector<uint8_t> buf;
  buf.resize(3 * span);
  uint8_t* const lo = buf.data() + 1;
  uint8_t* const mi = lo + span;
  uint8_t* const hi = mi + span;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* a = band.ptr<uint8_t>(std::max(0, y - 1));
    const uint8_t* b = band.ptr<uint8_t>(y);
    const uint8_t* c = band.ptr<uint8_t>(std::min(h - 1, y + 1));
    for (int x = 0; x < w; ++x) {
      const uint8_t mn = std::min(a[x], b[x]), mx = std::max(a[x], b[x]);
      lo[x] = std::min(mn, c[x]);
      mi[x] = std::max(mn, std::min(mx, c[x]));
      hi[x] = std::max(mx, c[x]);
    }
    repeatEdges(lo, w, 1, 1);
    repeatEdges(mi, w, 1, 1);
    repeatEdges(hi, w, 1, 1);
    uint8_t* o = out.ptr<uint8_t>(y - y0);
    for (int x = 0; x < w; ++x) {
      const uint8_t l = std::max({lo[x - 1], lo[x], lo[x + 1]});
      const uint8_t u = std::min({hi[x - 1], hi[x], hi[x + 1]});
      o[x] = med3(l, med3(mi[x - 1], mi[x], mi[x + 1]), u);
    }
  }
}

void extremeRows(bool maximum, const cv::Mat& band, cv::Size k, cv::Point anchor, int y0, int y1, cv::Mat& out) {
  CV_Assert(band.type() == CV_8UC1 && out.type() == CV_8UC1 && out.cols == band.cols && out.rows >= y1 - y0);
  CV_Assert(anchor.x >= 0 && anchor.x < k.width && anchor.y >= 0 && anchor.y < k.height);
  if (maximum) extremeRowsOf<true>(band, k, anchor, y0, y1, out);
  else extremeRowsOf<false>(band, k, anchor, y0, y1, out);
}

bool meanTakes(int size) { return size % 2 == 1 && size >= 3 && size <= 13; }

void meanRows(const cv::Mat& band, int size, int y0, int y1, cv::Mat& out) {
  CV_Assert(band.type() == CV_8UC1 && out.type() == CV_8UC1 && out.cols == band.cols && out.rows >= y1 - y0);
  CV_Assert(meanTakes(size));
  const int w = band.cols, h = band.rows, r = size / 2, n = size * size;
  // (s + n / 2) * mul >> 23 is s / n rounded for every sum s of the window
  // (at most 169 x 255): mul = 2^23 / n rounded up errs by less than 1 / n
  // over that range, and the products stay below 2^32.
  const uint32_t half = static_cast<uint32_t>(n / 2);
  const uint32_t mul = static_cast<uint32_t>(((uint64_t(1) << 23) + n - 1) / n);
  thread_local std::vector<uint16_t> buf;
  buf.resize(static_cast<size_t>(w) + 2 * r);
  uint16_t* s = buf.data() + r;  // the column sums of the window's rows
  std::fill(s, s + w, uint16_t(0));
  auto clampRow = [&](int y) { return band.ptr<uint8_t>(std::clamp(y, 0, h - 1)); };
  auto slide = [&](const uint8_t* add, const uint8_t* sub) {
    int x = slideSumsBlocks(s, add, sub, w);
    for (; x < w; ++x) s[x] = static_cast<uint16_t>(s[x] + add[x] - (sub ? sub[x] : 0));
  };
  for (int i = -r; i <= r; ++i) slide(clampRow(y0 + i), nullptr);
  for (int y = y0; y < y1; ++y) {
    if (y > y0) slide(clampRow(y + r), clampRow(y - r - 1));
    repeatEdges(s, w, r, r);
    const uint16_t* from = s - r;
    uint8_t* o = out.ptr<uint8_t>(y - y0);
    int x = meanAcrossBlocks(from, size, w, half, mul, o);
    for (; x < w; ++x) {
      uint32_t t = 0;
      for (int j = 0; j < size; ++j) t += from[x + j];
      o[x] = static_cast<uint8_t>(((t + half) * mul) >> 23);
    }
  }
}

}  // namespace qelt::bytewin
