// Crop, paste, rotate, translate, zoom, object crop and enlarging; the
// resampling to a new size is in geometry_resample.cpp.
// The mesh functions are in mesh.cpp, the ImagingServer methods of both in
// geometry_server.cpp.
#include "server/ops/geometry/geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/geometry/geometry_support.h"
#include "server/ops/geometry/mesh.h"
#include "server/ops/support/bands.h"

namespace qelt {

namespace geom {

void requireSaneSize(double rows, double cols, int bands) {
  require(std::isfinite(rows) && std::isfinite(cols), "size is not a number");
  require(rows >= 1 && cols >= 1, "empty result");
  require(rows <= 65536 && cols <= 65536, "result too large");
  require(rows * cols * std::max(bands, 1) <= double(1 << 30), "result too large");
}

}  // namespace geom

using geom::bandValue;
using geom::onWarpableDepth;

namespace {

// Source bytes of a row gathered 16 result bytes at a time: block j of the
// result row is the 16 bytes at base[j] of the source row shuffled by
// mask[j], where its source bytes lie within 16 of each other (an enlarging
// or slightly shrinking gather); other blocks (ok[j] == 0) and the bytes
// after the last whole block are gathered element by element.
struct ByteShuffle {
  std::vector<int> base;
  std::vector<uint8_t> mask, ok;
  int blocks = 0;  // whole blocks
  bool any = false;
};

ByteShuffle byteShuffle(const std::vector<int>& xs, int elemSize, int srcCols) {
  ByteShuffle p;
  const int outBytes = static_cast<int>(xs.size()) * elemSize, rowBytes = srcCols * elemSize;
  if (rowBytes < 16) return p;
  p.blocks = outBytes / 16;
  p.base.resize(p.blocks);
  p.mask.resize(size_t(p.blocks) * 16);
  p.ok.resize(p.blocks);
  for (int j = 0; j < p.blocks; ++j) {
    int lo = INT32_MAX, hi = -1;
    for (int o = 16 * j; o < 16 * j + 16; ++o) {
      const int src = xs[o / elemSize] * elemSize + o % elemSize;
      lo = std::min(lo, src);
      hi = std::max(hi, src);
    }
    const int base = std::min(lo, rowBytes - 16);
    if (hi - base >= 16) continue;
    p.base[j] = base;
    for (int o = 0; o < 16; ++o) {
      const int out = 16 * j + o;
      p.mask[size_t(j) * 16 + o] = uint8_t(xs[out / elemSize] * elemSize + out % elemSize - base);
    }
    p.ok[j] = 1;
    p.any = true;
  }
  return p;
}

#if defined(__x86_64__)
__attribute__((target("ssse3"))) void shuffleBlocks(const uint8_t* src, uint8_t* dst, const ByteShuffle& p) {
  for (int j = 0; j < p.blocks; ++j) {
    if (!p.ok[j]) continue;
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.mask.data() + size_t(j) * 16));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + p.base[j]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * j), _mm_shuffle_epi8(v, m));
  }
}
const bool kHaveShuffle = __builtin_cpu_supports("ssse3");
#else
void shuffleBlocks(const uint8_t*, uint8_t*, const ByteShuffle&) {}
const bool kHaveShuffle = false;
#endif

// out(r, c) = src(ys[r], xs[c]) for a band of any element size, in stripes
// of rows on OpenCV's worker threads; a row that repeats the one above is
// copied whole, and a row whose samples lie close together in the source
// (an enlargement) is shuffled 16 bytes at a time.
template <class T>
void gatherRows(const cv::Mat& src, cv::Mat& out, const std::vector<int>& ys,
                const std::vector<int>& xs) {
  const ByteShuffle plan = kHaveShuffle && sizeof(T) < 16 ? byteShuffle(xs, sizeof(T), src.cols) : ByteShuffle{};
  constexpr int perBlock = 16 / sizeof(T);
  cv::parallel_for_(cv::Range(0, out.rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      T* d = out.ptr<T>(r);
      if (r > range.start && ys[r] == ys[r - 1]) {
        std::memcpy(d, out.ptr<T>(r - 1), out.cols * sizeof(T));
        continue;
      }
      const T* s = src.ptr<T>(ys[r]);
      if (!plan.any) {
        for (int c = 0; c < out.cols; ++c) d[c] = s[xs[c]];
        continue;
      }
      shuffleBlocks(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<uint8_t*>(d), plan);
      for (int j = 0; j < plan.blocks; ++j)
        if (!plan.ok[j])
          for (int c = j * perBlock; c < (j + 1) * perBlock; ++c) d[c] = s[xs[c]];
      for (int c = plan.blocks * perBlock; c < out.cols; ++c) d[c] = s[xs[c]];
    }
  });
}

struct Bytes16 {
  uint64_t a, b;
};

}  // namespace

namespace geom {

cv::Mat gather(const cv::Mat& src, const std::vector<int>& ys, const std::vector<int>& xs) {
  cv::Mat out(static_cast<int>(ys.size()), static_cast<int>(xs.size()), src.type());
  switch (src.elemSize()) {
    case 1: gatherRows<uint8_t>(src, out, ys, xs); break;
    case 2: gatherRows<uint16_t>(src, out, ys, xs); break;
    case 4: gatherRows<uint32_t>(src, out, ys, xs); break;
    case 8: gatherRows<uint64_t>(src, out, ys, xs); break;
    case 16: gatherRows<Bytes16>(src, out, ys, xs); break;
    default: throw BadInput("unsupported element size");
  }
  return out;
}

std::vector<int> blockStarts(int n, int size) {
  std::vector<int> b(n + 1);
  for (int i = 0; i <= n; ++i) b[i] = static_cast<int>((static_cast<int64_t>(i) * size) / n);
  return b;
}

}  // namespace geom

using geom::gather;

namespace {

// Nearest source index of each of `n` samples over `size` pixels, pixel
// centres aligned: for a whole-number enlargement this replicates pixels.
std::vector<int> nearestIndex(int n, int size) {
  std::vector<int> idx(n);
  for (int i = 0; i < n; ++i)
    idx[i] = static_cast<int>(((2LL * i + 1) * size) / (2LL * n));
  return idx;
}

Image nearestResize(const Image& in, int rows, int cols) {
  require(!in.empty(), "empty image");
  geom::requireSaneSize(rows, cols, in.nbands());
  const std::vector<int> ys = nearestIndex(rows, in.rows()), xs = nearestIndex(cols, in.cols());
  return mapBands(in, [&](const cv::Mat& b) { return gather(b, ys, xs); });
}

// Source positions of the result pixels of a warp by the inverse affine map
// M, in warpAffine's fixed point: positions in 1/1024, each row's start
// rounded once and each column's step added, then cut to 1/32 of a pixel.
class AffineSteps {
 public:
  AffineSteps(const cv::Matx23d& M, int x0, int x1) : M_(M) {
    dx_.resize(x1 - x0);
    dy_.resize(x1 - x0);
    for (int x = x0; x < x1; ++x) {
      dx_[x - x0] = cv::saturate_cast<int>(M(0, 0) * x * kScale);
      dy_[x - x0] = cv::saturate_cast<int>(M(1, 0) * x * kScale);
    }
  }
  // Positions in 1/32 of the pixels of row y: X[i], Y[i] for column x0 + i.
  void row(int y, int* X, int* Y) const {
    const int rx = cv::saturate_cast<int>((M_(0, 1) * y + M_(0, 2)) * kScale) + kRound;
    const int ry = cv::saturate_cast<int>((M_(1, 1) * y + M_(1, 2)) * kScale) + kRound;
    const int n = static_cast<int>(dx_.size());
    for (int i = 0; i < n; ++i) {
      X[i] = (rx + dx_[i]) >> (kBits - kFracBits);
      Y[i] = (ry + dy_[i]) >> (kBits - kFracBits);
    }
  }
  int width() const { return static_cast<int>(dx_.size()); }
  static constexpr int kFracBits = 5, kFrac = 1 << kFracBits;

 private:
  static constexpr int kBits = 10, kScale = 1 << kBits, kRound = kScale / kFrac / 2;
  cv::Matx23d M_;
  std::vector<int> dx_, dy_;
};

// The maps of cv::remap for the result pixels of rows [y0, y1) of `steps`:
// each pixel's whole source position and the 5-bit fractions that index the
// bilinear weights, so a remap through them gives warpAffine's result.
void affineMaps(const AffineSteps& steps, int y0, int y1, cv::Mat& xy, cv::Mat& alpha) {
  constexpr int kFracBits = AffineSteps::kFracBits, kFrac = AffineSteps::kFrac;
  const int w = steps.width();
  xy.create(y1 - y0, w, CV_16SC2);
  alpha.create(y1 - y0, w, CV_16UC1);
  thread_local std::vector<int> X, Y;
  X.resize(w);
  Y.resize(w);
  for (int y = y0; y < y1; ++y) {
    steps.row(y, X.data(), Y.data());
    int16_t* p = xy.ptr<int16_t>(y - y0);
    uint16_t* a = alpha.ptr<uint16_t>(y - y0);
    for (int x = 0; x < w; ++x) {
      p[2 * x] = cv::saturate_cast<int16_t>(X[x] >> kFracBits);
      p[2 * x + 1] = cv::saturate_cast<int16_t>(Y[x] >> kFracBits);
      a[x] = uint16_t((Y[x] & (kFrac - 1)) * kFrac + (X[x] & (kFrac - 1)));
    }
  }
}

// Bilinear warps of BYTE bands: the weights of fractions fx, fy (in 1/32)
// are (32 - fx)(32 - fy), fx (32 - fy), (32 - fx) fy and fx fy, summing to
// 1024, and the weighted sum is rounded by adding 512 and dropping 10 bits.
// remap's 15-bit weights are these times 32 (the one with both fractions 0,
// 32767 and 1 in the far corner, gives the same whole sample), so each band
// comes out as warpAffine makes it. Samples outside the source count as 0.
struct BilinearBytes {
  const std::vector<cv::Mat>& src;
  std::vector<cv::Mat>& dst;
  int cols, rows;
  size_t step;

  // Result pixel x of row y of bands [b0, b1) from source position (X, Y)
  // in 1/32 of a pixel.
  void pixel(int X, int Y, int y, int x, int b0, int b1) const {
    const int sx = cv::saturate_cast<int16_t>(X >> 5), sy = cv::saturate_cast<int16_t>(Y >> 5);
    const int fx = X & 31, fy = Y & 31;
    const int w00 = (32 - fx) * (32 - fy), w01 = fx * (32 - fy), w10 = (32 - fx) * fy, w11 = fx * fy;
    const bool x0in = sx >= 0 && sx < cols, x1in = sx + 1 >= 0 && sx + 1 < cols;
    const bool y0in = sy >= 0 && sy < rows, y1in = sy + 1 >= 0 && sy + 1 < rows;
    for (int b = b0; b < b1; ++b) {
      const uint8_t* p = src[b].ptr<uint8_t>();
      const int v00 = x0in && y0in ? p[sy * step + sx] : 0, v01 = x1in && y0in ? p[sy * step + sx + 1] : 0;
      const int v10 = x0in && y1in ? p[(sy + 1) * step + sx] : 0;
      const int v11 = x1in && y1in ? p[(sy + 1) * step + sx + 1] : 0;
      dst[b].ptr<uint8_t>(y)[x] = uint8_t((w00 * v00 + w01 * v01 + w10 * v10 + w11 * v11 + 512) >> 10);
    }
  }
};

// Up to four bands' samples of a rectangle of the source side by side, four
// bytes a pixel (the missing bands 0), so that one 8-byte load takes a pixel
// and its right neighbour in every band. Rows of `stride` bytes, with room
// for a load at the last pixel.
struct InterleavedPatch {
  std::vector<uint8_t> bytes;
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // the source rectangle, inclusive
  int stride = 0;

  void fill(const std::vector<cv::Mat>& src, int b0, int nb) {
    const int w = x1 - x0 + 1;
    stride = w * 4 + 8;
    bytes.resize(size_t(stride) * (y1 - y0 + 1));
    for (int y = y0; y <= y1; ++y) {
      const uint8_t* p[4];
      for (int c = 0; c < 4; ++c) p[c] = c < nb ? src[b0 + c].ptr<uint8_t>(y) + x0 : nullptr;
      uint8_t* d = bytes.data() + size_t(stride) * (y - y0);
      int x = 0;
#if defined(__x86_64__)
      const __m128i zero = _mm_setzero_si128();
      const auto load = [&](int c) {
        return p[c] ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[c] + x)) : zero;
      };
      for (; x + 16 <= w; x += 16) {
        const __m128i v0 = load(0), v1 = load(1), v2 = load(2), v3 = load(3);
        const __m128i lo01 = _mm_unpacklo_epi8(v0, v1), hi01 = _mm_unpackhi_epi8(v0, v1);
        const __m128i lo23 = _mm_unpacklo_epi8(v2, v3), hi23 = _mm_unpackhi_epi8(v2, v3);
        __m128i* o = reinterpret_cast<__m128i*>(d + 4 * x);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(lo01, lo23));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo01, lo23));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi01, hi23));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi01, hi23));
      }
#endif
      for (; x < w; ++x)
        for (int c = 0; c < 4; ++c) d[4 * x + c] = p[c] ? p[c][x] : 0;
    }
  }
};

#if defined(__x86_64__)
// Four pixels' pairs of neighbours in a row of up to four bands, gathered
// from `row` at offsets `at`, weighted across by their bytes (32 - fx, fx)
// in `wx`: four 16-bit sums a pixel.
__attribute__((target("avx2"))) inline __m256i bilinearAcross(const uint8_t* row, __m128i at, __m256i wx) {
  // Each pixel's 8 bytes (a0 a1 a2 a3 b0 b1 b2 b3) as the pairs (a0 b0) ...
  const __m256i pairUp = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                          0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i pairs = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(row), at, 1);
  return _mm256_maddubs_epi16(_mm256_shuffle_epi8(pairs, pairUp), wx);
}

// Two pixels' (i and i + 4) upper and lower sums, interleaved, weighted down
// by the words (32 - fy, fy) of `wyPair` and rounded to whole samples.
__attribute__((target("avx2"))) inline __m256i bilinearDown(__m256i pairs, __m256i wyPair, int i) {
  const __m256i wy = _mm256_permutevar8x32_epi32(wyPair, _mm256_setr_epi32(i, i, i, i, i + 4, i + 4, i + 4, i + 4));
  const __m256i sum = _mm256_madd_epi16(pairs, wy);
  return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(512)), 10);
}

// Whether any of the eight positions (sx, sy) lies outside [xLo, xHi] x
// [yLo, yHi] (all eight lanes set when so).
__attribute__((target("avx2"), always_inline)) inline __m256i anyOutside(__m256i sx, __m256i sy, __m256i xLo,
                                                                       __m256i xHi, __m256i yLo, __m256i yHi) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(xLo, sx), _mm256_cmpgt_epi32(sx, xHi)),
                         _mm256_or_si256(_mm256_cmpgt_epi32(yLo, sy), _mm256_cmpgt_epi32(sy, yHi)));
}

// Eight pixels from column x that the vector path does not take: zeros in
// bands [b0, b0 + nb) where none of them has a sample inside the source
// (sx < -1, sx > cols - 1, sy < -1 or sy > rows - 1), else one at a time.
__attribute__((target("avx2"), always_inline)) inline void bilinearEdgeEight(const BilinearBytes& k, const int* X,
                                                                           const int* Y, __m256i sx, __m256i sy,
                                                                           int y, int x0, int x, int b0, int nb) {
  const __m256i minusOne = _mm256_set1_epi32(-1);
  const __m256i out = anyOutside(sx, sy, minusOne, _mm256_set1_epi32(k.cols - 1), minusOne,
                                 _mm256_set1_epi32(k.rows - 1));
  if (_mm256_movemask_epi8(out) == -1) {
    for (int b = b0; b < b0 + nb; ++b) std::memset(k.dst[b].ptr<uint8_t>(y) + x0 + x, 0, 8);
  } else {
    for (int i = x; i < x + 8; ++i) k.pixel(X[i], Y[i], y, x0 + i, b0, b0 + nb);
  }
}

// Eight result pixels at a time where all eight take their four samples
// from within the patch: two 8-byte gathers a row bring each pixel's pair
// of neighbours in up to four bands; the pairs are weighted across with
// (32 - fx, fx), the two rows' sums down with (32 - fy, fy), which is the
// sum of the four weighted samples above. Pixels outside the source in all
// bands at once are zeros; other pixels go one at a time. Returns the first
// column it left to the caller.
__attribute__((target("avx2"))) int bilinearBytesAvx2(const BilinearBytes& k, const InterleavedPatch& patch,
                                                      int b0, int nb, const int* X, const int* Y, int y,
                                                      int x0, int w) {
  const __m256i fracMask = _mm256_set1_epi32(31), thirtyTwo = _mm256_set1_epi32(32);
  // Positions past 16 bits are cut to 16 bits as remap's maps hold them:
  // those go one at a time.
  const __m256i xLo = _mm256_set1_epi32(patch.x0), yLo = _mm256_set1_epi32(patch.y0);
  const __m256i xHi = _mm256_set1_epi32(std::min(patch.x1 - 1, INT16_MAX - 3));
  const __m256i yHi = _mm256_set1_epi32(std::min(patch.y1 - 1, INT16_MAX - 1));
  const __m256i strideV = _mm256_set1_epi32(patch.stride);
  const __m256i minusOne = _mm256_set1_epi32(-1);
  // Pixels 0, 1, 4, 5 in the first gather, 2, 3, 6, 7 in the second, so
  // that the packing at the end leaves them in order.
  const __m256i gatherOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  // The low word of each 8-byte lane four times.
  const __m256i fourWords = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9,  //
                                             0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9);
  // Four pixels of four bytes as four bands of four bytes.
  const __m256i byBand = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                          0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i bandOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const uint8_t* top = patch.bytes.data();
  const uint8_t* bottom = top + patch.stride;
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(X + x));
    const __m256i vy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Y + x));
    const __m256i sx = _mm256_srai_epi32(vx, 5), sy = _mm256_srai_epi32(vy, 5);
    if (!_mm256_testz_si256(anyOutside(sx, sy, xLo, xHi, yLo, yHi), minusOne)) {
      bilinearEdgeEight(k, X, Y, sx, sy, y, x0, x, b0, nb);
      continue;
    }
    const __m256i fx = _mm256_and_si256(vx, fracMask), fy = _mm256_and_si256(vy, fracMask);
    const __m256i at = _mm256_permutevar8x32_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(sy, yLo), strideV),
                         _mm256_slli_epi32(_mm256_sub_epi32(sx, xLo), 2)),
        gatherOrder);
    const __m128i atA = _mm256_castsi256_si128(at), atB = _mm256_extracti128_si256(at, 1);
    // Bytes (32 - fx, fx) for each pixel, in the gathers' order, four times
    // over in each 8-byte lane.
    const __m256i wxPair = _mm256_permutevar8x32_epi32(
        _mm256_or_si256(_mm256_sub_epi32(thirtyTwo, fx), _mm256_slli_epi32(fx, 8)), gatherOrder);
    const __m256i wxA = _mm256_shuffle_epi8(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(wxPair)), fourWords);
    const __m256i wxB = _mm256_shuffle_epi8(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(wxPair, 1)), fourWords);
    const __m256i topA = bilinearAcross(top, atA, wxA), bottomA = bilinearAcross(bottom, atA, wxA);
    const __m256i topB = bilinearAcross(top, atB, wxB), bottomB = bilinearAcross(bottom, atB, wxB);
    // Words (32 - fy, fy) of pixel i in every 32-bit lane of one half.
    const __m256i wyPair = _mm256_or_si256(_mm256_sub_epi32(thirtyTwo, fy), _mm256_slli_epi32(fy, 16));
    // Pixels 0 | 4, 1 | 5, 2 | 6 and 3 | 7, four bands each.
    const __m256i p04 = bilinearDown(_mm256_unpacklo_epi16(topA, bottomA), wyPair, 0);
    const __m256i p15 = bilinearDown(_mm256_unpackhi_epi16(topA, bottomA), wyPair, 1);
    const __m256i p26 = bilinearDown(_mm256_unpacklo_epi16(topB, bottomB), wyPair, 2);
    const __m256i p37 = bilinearDown(_mm256_unpackhi_epi16(topB, bottomB), wyPair, 3);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(p04, p15), _mm256_packus_epi32(p26, p37));
    alignas(32) uint8_t bands[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bands),
                       _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, byBand), bandOrder));
    for (int c = 0; c < nb; ++c) std::memcpy(k.dst[b0 + c].ptr<uint8_t>(y) + x0 + x, bands + 8 * c, 8);
  }
  return x;
}

// The same for one band, read where it lies: a 4-byte gather at each pixel
// of the upper and of the lower row brings its pair of neighbours, weighted
// across by the bytes (32 - fx, fx) and down by the words (32 - fy, fy).
// Eight pixels at a time where all eight take their samples from within the
// band and their gathers stay within its rows (offsets in 32 bits: the
// caller sees to it that the band's bytes fit them); pixels outside the band
// are zeros, other pixels go one at a time.
__attribute__((target("avx2"))) int bilinearOneBandAvx2(const BilinearBytes& k, const int* X, const int* Y, int y,
                                                        int x0, int w) {
  const __m256i fracMask = _mm256_set1_epi32(31), thirtyTwo = _mm256_set1_epi32(32);
  const __m256i minusOne = _mm256_set1_epi32(-1), zero = _mm256_setzero_si256();
  // Positions past 16 bits are cut to 16 bits as remap's maps hold them:
  // those go one at a time.
  const __m256i xHi = _mm256_set1_epi32(std::min(k.cols - 4, INT16_MAX - 3));
  const __m256i yHi = _mm256_set1_epi32(std::min(k.rows - 2, INT16_MAX - 1));
  const __m256i stepV = _mm256_set1_epi32(static_cast<int>(k.step));
  const uint8_t* top = k.src[0].ptr<uint8_t>();
  const uint8_t* bottom = top + k.step;
  uint8_t* out = k.dst[0].ptr<uint8_t>(y) + x0;
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(X + x));
    const __m256i vy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Y + x));
    const __m256i sx = _mm256_srai_epi32(vx, 5), sy = _mm256_srai_epi32(vy, 5);
    if (!_mm256_testz_si256(anyOutside(sx, sy, zero, xHi, zero, yHi), minusOne)) {
      bilinearEdgeEight(k, X, Y, sx, sy, y, x0, x, 0, 1);
      continue;
    }
    const __m256i fx = _mm256_and_si256(vx, fracMask), fy = _mm256_and_si256(vy, fracMask);
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(sy, stepV), sx);
    // Bytes (32 - fx, fx, 0, 0) of each pixel: its pair across, the gather's
    // other two bytes weighed by nothing.
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(thirtyTwo, fx), _mm256_slli_epi32(fx, 8));
    const __m256i up = _mm256_maddubs_epi16(_mm256_i32gather_epi32(reinterpret_cast<const int*>(top), at, 1), wx);
    const __m256i down =
        _mm256_maddubs_epi16(_mm256_i32gather_epi32(reinterpret_cast<const int*>(bottom), at, 1), wx);
    const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(thirtyTwo, fy), _mm256_slli_epi32(fy, 16));
    const __m256i sum = _mm256_madd_epi16(_mm256_or_si256(up, _mm256_slli_epi32(down, 16)), wy);
    const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(512)), 10);
    const __m256i words = _mm256_packus_epi32(v, v);  // 0-3 0-3 | 4-7 4-7
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    // Bytes 0-3 twice, then 4-7 twice.
    const uint32_t lo = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    const uint32_t hi = static_cast<uint32_t>(_mm_extract_epi32(bytes, 2));
    std::memcpy(out + x, &lo, 4);
    std::memcpy(out + x + 4, &hi, 4);
  }
  return x;
}
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#else
int bilinearBytesAvx2(const BilinearBytes&, const InterleavedPatch&, int, int, const int*, const int*, int, int,
                      int) {
  return 0;
}
int bilinearOneBandAvx2(const BilinearBytes&, const int*, const int*, int, int, int) { return 0; }
const bool kHaveAvx2 = false;
#endif

// Rows [y0, y1) of BYTE bands warped bilinearly through `steps` into the
// columns of `steps` of `dst`, each pixel's source position and weights
// worked out once for up to four bands: the part of the source the rows
// read is first laid out side by side for them.
void bilinearBytes(const std::vector<cv::Mat>& src, const AffineSteps& steps, int x0, int y0, int y1,
                   std::vector<cv::Mat>& dst) {
  const BilinearBytes k{src, dst, src[0].cols, src[0].rows, src[0].step};
  const int w = steps.width(), n = static_cast<int>(src.size());
  thread_local std::vector<int> X, Y;
  thread_local InterleavedPatch patch;
  X.resize(w);
  Y.resize(w);
  // One band is read where it lies, when its offsets fit 32 bits.
  if (n == 1 && kHaveAvx2 && k.cols >= 4 && k.rows >= 2 && int64_t(k.rows) * int64_t(k.step) < INT32_MAX) {
    for (int y = y0; y < y1; ++y) {
      steps.row(y, X.data(), Y.data());
      for (int x = bilinearOneBandAvx2(k, X.data(), Y.data(), y, x0, w); x < w; ++x)
        k.pixel(X[x], Y[x], y, x0 + x, 0, 1);
    }
    return;
  }
  // The source rectangle of the rows' first and last rows, a pixel wider on
  // every side for the rounding of the rows between, within the source.
  int sxMin = INT_MAX, sxMax = INT_MIN, syMin = INT_MAX, syMax = INT_MIN;
  for (int y : {y0, y1 - 1}) {
    steps.row(y, X.data(), Y.data());
    for (int i = 0; i < w; ++i) {
      sxMin = std::min(sxMin, X[i] >> 5);
      sxMax = std::max(sxMax, X[i] >> 5);
      syMin = std::min(syMin, Y[i] >> 5);
      syMax = std::max(syMax, Y[i] >> 5);
    }
  }
  patch.x0 = std::max(0, sxMin - 1);
  patch.x1 = int(std::min<int64_t>(k.cols - 1, int64_t(sxMax) + 2));
  patch.y0 = std::max(0, syMin - 1);
  patch.y1 = int(std::min<int64_t>(k.rows - 1, int64_t(syMax) + 2));
  // A patch of at least two by two pixels, and the vector offsets 32-bit;
  // else an empty one, outside which every pixel lies.
  const bool filled = patch.x1 > patch.x0 && patch.y1 > patch.y0 &&
                      (int64_t(patch.x1 - patch.x0) + 3) * (patch.y1 - patch.y0 + 1) * 4 < INT32_MAX;
  if (!filled) {
    patch.x0 = patch.y0 = 1;
    patch.x1 = patch.y1 = 0;
  }
  for (int b0 = 0; b0 < n; b0 += 4) {
    const int nb = std::min(4, n - b0);
    if (kHaveAvx2 && filled) patch.fill(src, b0, nb);
    for (int y = y0; y < y1; ++y) {
      steps.row(y, X.data(), Y.data());
      const int done = kHaveAvx2 ? bilinearBytesAvx2(k, patch, b0, nb, X.data(), Y.data(), y, x0, w) : 0;
      for (int x = done; x < w; ++x) k.pixel(X[x], Y[x], y, x0 + x, b0, b0 + nb);
    }
  }
}

// Per-band fill value of a colour given as r, g, b.
double colourOfBand(int band, int nbands, int r, int g, int b) {
  if (nbands == 1) return r;
  const int rgb[3] = {r, g, b};
  return band < 3 ? rgb[band] : 0;
}

}  // namespace

Image cropImage(const Image& in, int row, int col, int rows, int cols) {
  require(!in.empty(), "empty image");
  require(row >= 0 && col >= 0 && rows >= 1 && cols >= 1, "bad rectangle");
  require(int64_t(row) + rows <= in.rows() && int64_t(col) + cols <= in.cols(),
          "rectangle outside the image");
  const cv::Rect r(col, row, cols, rows);
  return mapBands(in, [&](const cv::Mat& b) { return b(r).clone(); });
}

Image pasteImage(const Image& dest, const Image& src, int srcRow, int srcCol, int height,
                 int width, int destRow, int destCol, bool transparent) {
  require(!dest.empty() && !src.empty(), "empty image");
  require(height >= 1 && width >= 1, "empty region");
  require(src.nbands() == dest.nbands() || src.nbands() == 1 || dest.nbands() == 1,
          "band counts do not match");
  const int nb = std::max(src.nbands(), dest.nbands());

  Image out = dest.clone();
  if (dest.nbands() < nb) {
    for (int b = 1; b < nb; ++b) out.bands.push_back(std::as_const(out).bands[0].clone());
    out.colorFormat = src.colorFormat;
  }

  // The source region clipped to the source, then moved and clipped to the
  // destination.
  int64_t r0 = srcRow, c0 = srcCol, r1 = int64_t(srcRow) + height, c1 = int64_t(srcCol) + width;
  int64_t dr = int64_t(destRow) - srcRow, dc = int64_t(destCol) - srcCol;  // source -> dest
  r0 = std::max<int64_t>({r0, 0, -dr});
  c0 = std::max<int64_t>({c0, 0, -dc});
  r1 = std::min<int64_t>({r1, src.rows(), dest.rows() - dr});
  c1 = std::min<int64_t>({c1, src.cols(), dest.cols() - dc});
  if (r0 >= r1 || c0 >= c1) return out;  // nothing lands on the destination

  const cv::Rect sr(int(c0), int(r0), int(c1 - c0), int(r1 - r0));
  const cv::Rect dr2(int(c0 + dc), int(r0 + dr), sr.width, sr.height);

  // Source bands in the destination's type and format.
  std::vector<cv::Mat> pieces;
  for (int b = 0; b < src.nbands(); ++b) {
    cv::Mat p = convertBand(src.bands[b](sr), dest.dataType);
    if (src.complex() && !dest.complex()) {
      cv::Mat parts[2];
      cv::split(p, parts);
      p = parts[0];
    } else if (!src.complex() && dest.complex()) {
      cv::Mat parts[2] = {p, cv::Mat::zeros(p.size(), p.type())};
      cv::merge(parts, 2, p);
    }
    pieces.push_back(p);
  }

  cv::Mat keep;  // 255 where the source is not transparent
  if (transparent) {
    keep = cv::Mat::zeros(sr.size(), CV_8U);
    for (int b = 0; b < src.nbands(); ++b) {
      cv::Mat nz;
      cv::Mat flat = src.bands[b](sr);
      if (flat.channels() == 2) {
        cv::Mat parts[2];
        cv::split(flat, parts);
        nz = (parts[0] != 0) | (parts[1] != 0);
      } else {
        nz = flat != 0;
      }
      keep |= nz;
    }
  }
  for (int b = 0; b < nb; ++b) {
    const cv::Mat& p = pieces[src.nbands() == 1 ? 0 : b];
    cv::Mat target = out.bands[b](dr2);
    if (transparent) p.copyTo(target, keep);
    else p.copyTo(target);
  }
  return out;
}

Image rotateImage(const Image& in, double degrees) {
  require(!in.empty(), "empty image");
  require(std::isfinite(degrees), "angle is not a number");
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360.0;
  if (d == 0.0) return in.clone();
  if (d == 90.0 || d == 180.0 || d == 270.0) {
    const int code = d == 90.0    ? cv::ROTATE_90_CLOCKWISE
                     : d == 180.0 ? cv::ROTATE_180
                                  : cv::ROTATE_90_COUNTERCLOCKWISE;
    return mapBands(in, [&](const cv::Mat& b) {
      cv::Mat o;
      cv::rotate(b, o, code);
      return o;
    });
  }
  // Bilinear rotation into the bounding box. With rows growing downwards,
  // (dx, dy) -> (dx cos - dy sin, dx sin + dy cos) turns clockwise on screen.
  const double t = d * CV_PI / 180.0, cs = std::cos(t), sn = std::sin(t);
  const int w = in.cols(), h = in.rows();
  const int W = std::max(1, static_cast<int>(std::lround(w * std::abs(cs) + h * std::abs(sn))));
  const int H = std::max(1, static_cast<int>(std::lround(w * std::abs(sn) + h * std::abs(cs))));
  geom::requireSaneSize(H, W, in.nbands());
  const double cxi = (w - 1) / 2.0, cyi = (h - 1) / 2.0, cxo = (W - 1) / 2.0, cyo = (H - 1) / 2.0;
  // Inverse map: output pixel -> input position.
  cv::Matx23d inv(cs, sn, cxi - cs * cxo - sn * cyo,  //
                  -sn, cs, cyi + sn * cxo - cs * cyo);
  auto warp = [&](const cv::Mat& b) {
    return onWarpableDepth(b, [&](const cv::Mat& s) {
      cv::Mat o;
      cv::warpAffine(s, o, inv, cv::Size(W, H), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                     cv::BORDER_CONSTANT, cv::Scalar::all(0));
      return o;
    });
  };
  // The bands of a colour image share their source positions: a tile of
  // result pixels at a time, each pixel's position is worked out once for
  // every band (BYTE bands are interpolated here, the others remapped through
  // the tile's maps), and each band comes out as it would alone. A grey BYTE
  // band goes the same way, faster than warpAffine and with its result; the
  // tiles' maps alone are slower than warpAffine for one band of other data.
  const bool shared = in.nbands() > 1 || in.bands[0].depth() == CV_8U;
  if (!shared || in.bands[0].channels() != 1) return mapBands(in, warp);
  const int n = in.nbands(), depth = in.bands[0].depth();
  std::vector<cv::Mat> src(n);
  for (int b = 0; b < n; ++b) {
    if (depth == CV_32S) in.bands[b].convertTo(src[b], CV_64F);  // as onWarpableDepth
    else src[b] = in.bands[b];
  }
  // The result's bands, written by the tiles, become the image's at the end.
  std::vector<cv::Mat> res;
  for (const cv::Mat& b : in.bands) res.emplace_back(H, W, b.type());
  // Square tiles: the source a tile reads is smallest for its size.
  constexpr int kRows = 128, kCols = 128;
  const int across = (W + kCols - 1) / kCols;
  cv::parallel_for_(cv::Range(0, (H + kRows - 1) / kRows * across), [&](const cv::Range& range) {
    cv::Mat xy, alpha, wide;
    for (int i = range.start; i < range.end; ++i) {
      const int y0 = i / across * kRows, y1 = std::min(H, y0 + kRows);
      const int x0 = i % across * kCols, x1 = std::min(W, x0 + kCols);
      const AffineSteps steps(inv, x0, x1);
      if (depth == CV_8U) {
        bilinearBytes(src, steps, x0, y0, y1, res);
        continue;
      }
      affineMaps(steps, y0, y1, xy, alpha);
      for (int b = 0; b < n; ++b) {
        cv::Mat dst = res[b](cv::Range(y0, y1), cv::Range(x0, x1));
        if (depth != CV_32S) {
          cv::remap(src[b], dst, xy, alpha, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
          continue;
        }
        cv::remap(src[b], wide, xy, alpha, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        wide.convertTo(dst, CV_32S);
      }
    }
  });
  Image out = imageLike(in);
  out.bands = std::move(res);
  return out;
}

Image translateImage(const Image& in, bool wrap, int yOff, int xOff, int yMount, int xMount,
                     int ySlide, int xSlide, double fill) {
  require(!in.empty(), "empty image");
  require(yOff >= 0 && xOff >= 0 && yMount >= 1 && xMount >= 1, "bad region");
  require(int64_t(yOff) + yMount <= in.rows() && int64_t(xOff) + xMount <= in.cols(),
          "region outside the image");
  const cv::Rect region(xOff, yOff, xMount, yMount);
  const int h = yMount, w = xMount;
  return mapBands(in, [&](const cv::Mat& band) {
    cv::Mat out = band.clone();
    const cv::Mat src = band(region);
    cv::Mat dst = out(region);
    if (wrap) {
      const int sy = static_cast<int>(((int64_t(ySlide) % h) + h) % h);
      const int sx = static_cast<int>(((int64_t(xSlide) % w) + w) % w);
      // Source rows [0, h - sy) go to [sy, h), rows [h - sy, h) to [0, sy);
      // the same for columns.
      const int ry[2][3] = {{0, sy, h - sy}, {h - sy, 0, sy}};  // src start, dst start, count
      const int rx[2][3] = {{0, sx, w - sx}, {w - sx, 0, sx}};
      for (const auto& a : ry)
        for (const auto& c : rx)
          if (a[2] > 0 && c[2] > 0)
            src(cv::Rect(c[0], a[0], c[2], a[2])).copyTo(dst(cv::Rect(c[1], a[1], c[2], a[2])));
    } else {
      dst.setTo(bandValue(fill));
      const int64_t y0 = std::max<int64_t>(0, -int64_t(ySlide));
      const int64_t y1 = std::min<int64_t>(h, int64_t(h) - ySlide);
      const int64_t x0 = std::max<int64_t>(0, -int64_t(xSlide));
      const int64_t x1 = std::min<int64_t>(w, int64_t(w) - xSlide);
      if (y0 < y1 && x0 < x1) {
        const cv::Rect s(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
        src(s).copyTo(dst(s + cv::Point(xSlide, ySlide)));
      }
    }
    return out;
  });
}

Image zoomImage(const Image& in, int quadrant, int x, int y, int dx, int dy, double factor) {
  require(!in.empty(), "empty image");
  require(std::isfinite(factor) && factor > 0, "bad factor");
  const int R = in.rows(), C = in.cols();
  const int top = (R + 1) / 2, left = (C + 1) / 2;
  cv::Rect area;
  switch (quadrant) {
    case 1: area = cv::Rect(0, 0, left, top); break;
    case 2: area = cv::Rect(left, 0, C - left, top); break;
    case 3: area = cv::Rect(0, top, left, R - top); break;
    case 4: area = cv::Rect(left, top, C - left, R - top); break;
    case 6:
      require(x >= 0 && y >= 0 && dx >= 1 && dy >= 1, "bad area");
      require(int64_t(x) + dx <= C && int64_t(y) + dy <= R, "area outside the image");
      area = cv::Rect(x, y, dx, dy);
      break;
    default: throw BadInput("unknown zoom location");
  }
  require(area.width >= 1 && area.height >= 1, "image too small for a quarter");
  const double rows = std::round(area.height * factor), cols = std::round(area.width * factor);
  geom::requireSaneSize(rows, cols, in.nbands());
  Image part = mapBands(in, [&](const cv::Mat& b) { return b(area); });
  return nearestResize(part, static_cast<int>(rows), static_cast<int>(cols));
}

constexpr int64_t kFarVertex = 1 << 20;

Image objectCrop(const Image& in, std::span<const int32_t> coordinates, int format, int r, int g,
                 int b) {
  require(!in.empty(), "empty image");
  require(format >= 1 && format <= 3, "unknown crop format");
  require(!coordinates.empty(), "no outline");
  const int64_t n = coordinates[0];
  require(n >= 2 && n % 2 == 0, "bad outline count");
  require(static_cast<uint64_t>(n) <= coordinates.size() - 1, "outline count runs past the end");
  std::vector<cv::Point> poly;
  for (int64_t k = 0; k < n / 2; ++k) {
    const int32_t row = coordinates[1 + 2 * k], col = coordinates[1 + 2 * k + 1];
    // A vertex this far off is no outline drawn on an image.
    require(std::abs(int64_t(row)) <= kFarVertex && std::abs(int64_t(col)) <= kFarVertex,
            "outline vertex far outside the image");
    poly.emplace_back(col, row);
  }

  cv::Rect box = cv::boundingRect(poly) & cv::Rect(0, 0, in.cols(), in.rows());
  require(box.width >= 1 && box.height >= 1, "outline outside the image");
  for (cv::Point& p : poly) p -= box.tl();

  cv::Mat mask = cv::Mat::zeros(box.size(), CV_8U);
  const cv::Point* pts = poly.data();
  const int npts = static_cast<int>(poly.size());
  cv::fillPoly(mask, &pts, &npts, 1, cv::Scalar(255), cv::LINE_8);
  cv::polylines(mask, &pts, &npts, 1, true, cv::Scalar(255), 1, cv::LINE_8);

  if (format == 2) {
    Image out = imageLike(in, BYTE, REAL, CF_GRAY);
    out.bands = {mask};
    return out;
  }
  Image out = cropImage(in, box.y, box.x, box.height, box.width);
  cv::Mat outside = mask == 0;
  const int nb = out.nbands();
  for (int k = 0; k < nb; ++k)
    out.bands[k].setTo(bandValue(format == 1 ? colourOfBand(k, nb, r, g, b) : 0.0), outside);
  if (format == 3) {
    if (nb == 1) {
      out.bands = {out.bands[0], out.bands[0].clone(), out.bands[0].clone()};
      out.colorFormat = CF_RGB;
    }
    for (int k = 0; k < out.nbands(); ++k)
      cv::polylines(out.bands[k], &pts, &npts, 1, true,
                    bandValue(colourOfBand(k, out.nbands(), r, g, b)), 1, cv::LINE_8);
  }
  return out;
}

Image enlargeImage(const Image& in, int rows, int cols) { return nearestResize(in, rows, cols); }

}  // namespace qelt
