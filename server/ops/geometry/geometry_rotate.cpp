// Rotation: exact quarter turns, and bilinear rotation into the bounding
// box, BYTE bands interpolated here as warpAffine does.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "server/Clones.h"
#include "server/OpSupport.h"
#include "server/ops/geometry/geometry.h"
#include "server/ops/geometry/geometry_support.h"
#include "server/ops/support/bands.h"

namespace qelt {

using geom::onWarpableDepth;

namespace {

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
#ifdef __SSE2__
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

#if QELT_VERSIONS
// Four pixels' pairs of neighbours in a row of up to four bands, gathered
// from `row` at offsets `at`, weighted across by their bytes (32 - fx, fx)
// in `wx`: four 16-bit sums a pixel.
QELT_AVX2 inline __m256i bilinearAcross(const uint8_t* row, __m128i at, __m256i wx) {
  // Each pixel's 8 bytes (a0 a1 a2 a3 b0 b1 b2 b3) as the pairs (a0 b0) ...
  const __m256i pairUp = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                          0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i pairs = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(row), at, 1);
  return _mm256_maddubs_epi16(_mm256_shuffle_epi8(pairs, pairUp), wx);
}

// Two pixels' (i and i + 4) upper and lower sums, interleaved, weighted down
// by the words (32 - fy, fy) of `wyPair` and rounded to whole samples.
QELT_AVX2 inline __m256i bilinearDown(__m256i pairs, __m256i wyPair, int i) {
  const __m256i wy = _mm256_permutevar8x32_epi32(wyPair, _mm256_setr_epi32(i, i, i, i, i + 4, i + 4, i + 4, i + 4));
  const __m256i sum = _mm256_madd_epi16(pairs, wy);
  return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(512)), 10);
}

// Whether any of the eight positions (sx, sy) lies outside [xLo, xHi] x
// [yLo, yHi] (all eight lanes set when so).
QELT_AVX2_INLINE __m256i anyOutside(__m256i sx, __m256i sy, __m256i xLo, __m256i xHi, __m256i yLo,
                                    __m256i yHi) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(xLo, sx), _mm256_cmpgt_epi32(sx, xHi)),
                         _mm256_or_si256(_mm256_cmpgt_epi32(yLo, sy), _mm256_cmpgt_epi32(sy, yHi)));
}

// Eight pixels from column x that the vector path does not take: zeros in
// bands [b0, b0 + nb) where none of them has a sample inside the source
// (sx < -1, sx > cols - 1, sy < -1 or sy > rows - 1), else one at a time.
QELT_AVX2_INLINE void bilinearEdgeEight(const BilinearBytes& k, const int* X, const int* Y, __m256i sx,
                                        __m256i sy, int y, int x0, int x, int b0, int nb) {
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
QELT_AVX2 int bilinearBytesEight(const BilinearBytes& k, const InterleavedPatch& patch, int b0, int nb,
                                 const int* X, const int* Y, int y, int x0, int w) {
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
QELT_AVX2 int bilinearOneBandEight(const BilinearBytes& k, const int* X, const int* Y, int y, int x0, int w) {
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
#endif
// Without AVX2 every pixel goes one at a time.
QELT_PLAIN int bilinearBytesEight(const BilinearBytes&, const InterleavedPatch&, int, int, const int*, const int*,
                                  int, int, int) {
  return 0;
}
QELT_PLAIN int bilinearOneBandEight(const BilinearBytes&, const int*, const int*, int, int, int) { return 0; }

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
  if (n == 1 && k.cols >= 4 && k.rows >= 2 && int64_t(k.rows) * int64_t(k.step) < INT32_MAX) {
    for (int y = y0; y < y1; ++y) {
      steps.row(y, X.data(), Y.data());
      for (int x = bilinearOneBandEight(k, X.data(), Y.data(), y, x0, w); x < w; ++x)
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
    if (filled) patch.fill(src, b0, nb);
    for (int y = y0; y < y1; ++y) {
      steps.row(y, X.data(), Y.data());
      for (int x = bilinearBytesEight(k, patch, b0, nb, X.data(), Y.data(), y, x0, w); x < w; ++x) k.pixel(X[x], Y[x], y, x0 + x, b0, b0 + nb);
    }
  }
}

}  // namespace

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

}  // namespace qelt
