// Resampling to a new size: spatial quantisation (block means, medians or
// samples), bilinear resizing and the locally adaptive doubling.
#include "server/ops/geometry/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "server/Clones.h"
#include "server/OpSupport.h"
#include "server/ops/geometry/geometry_support.h"
#include "server/ops/support/bands.h"

namespace qelt {

using geom::blockStarts;
using geom::gather;
using geom::onWarpableDepth;

namespace {

// Work items for the output rows of Spatial_Quant: about 256 KiB of input
// each, and at least 64 (or one per output row) so that small images are
// shared out too.
double quantStripes(const cv::Mat& band, int outRows) {
  const double items = static_cast<double>(band.total() * band.elemSize()) / (1 << 18);
  return std::max(items, std::min(64.0, static_cast<double>(outRows)));
}

// One output row of byte block means whose blocks are 2 columns wide and h
// rows high with n = 2h a power of two (at most 256): the sums fit 16 bits and
// the mean rounds half to even by shifts. With q = s >> k (n = 2^k) the
// result is (s + n/2 - 1 + (q & 1)) >> k: q, plus one when the remainder is
// past the half, or on it with q odd.
template <int H>
void pairMeansRow(const cv::Mat& band, int y0, int h, uint8_t* d, int cols) {
  if constexpr (H > 0) h = H;
  const int k = std::countr_zero(static_cast<unsigned>(2 * h));
  const unsigned bias = (1u << (k - 1)) - 1;
  const uint8_t* row[128];
  for (int y = 0; y < h; ++y) row[y] = band.ptr<uint8_t>(y0 + y);
  int c = 0;
#ifdef __SSE2__
  // Sixteen blocks at a time in the instructions every x86-64 processor has.
  const __m128i low = _mm_set1_epi16(0xFF), one = _mm_set1_epi16(1),
                vbias = _mm_set1_epi16(static_cast<short>(bias)), shift = _mm_cvtsi32_si128(k);
  auto finish = [&](__m128i s) {
    return _mm_srl_epi16(_mm_add_epi16(_mm_add_epi16(s, vbias), _mm_and_si128(_mm_srl_epi16(s, shift), one)),
                         shift);
  };
  for (; c + 16 <= cols; c += 16) {
    // Each 16-bit lane holds a block's two columns: low byte and high byte.
    __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
    for (int y = 0; y < h; ++y) {
      const uint8_t* p = row[y] + 2 * c;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      s0 = _mm_add_epi16(s0, _mm_add_epi16(_mm_and_si128(a, low), _mm_srli_epi16(a, 8)));
      s1 = _mm_add_epi16(s1, _mm_add_epi16(_mm_and_si128(b, low), _mm_srli_epi16(b, 8)));
    }
    // The means are at most 255: packing them as signed words saturates nothing.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + c), _mm_packus_epi16(finish(s0), finish(s1)));
  }
#endif
  for (; c < cols; ++c) {
    unsigned s = 0;
    for (int y = 0; y < h; ++y) s += row[y][2 * c] + row[y][2 * c + 1];
    d[c] = static_cast<uint8_t>((s + bias + ((s >> k) & 1)) >> k);
  }
}

// Block means of one-band BYTE data whose blocks hold at most 32768 pixels.
// Column sums of a block row in int32, block sums, then the mean in float:
// a sum below 2^24 is exact in float, and a quotient of at most 255 lies
// either exactly on a half or at least 1/(2n) from one, far beyond float's
// error, so rounding the float quotient half to even gives what rounding the
// exact mean gives. Sixteen blocks at a time. Rows of blocks two columns wide
// and a power of two high take pairMeansRow instead.
void quantByteMeans(const cv::Mat& band, const std::vector<int>& by, const std::vector<int>& bx,
                    cv::Mat& res) {
  const int C = band.cols, cols = res.cols;
  const bool pairs = C == 2 * cols;  // every block two columns wide
  std::vector<float> width(cols);
  for (int c = 0; c < cols; ++c) width[c] = static_cast<float>(bx[c + 1] - bx[c]);
  cv::parallel_for_(cv::Range(0, res.rows), [&](const cv::Range& range) {
    std::vector<int32_t> acc, sums;
    std::vector<float> area;
    for (int r = range.start; r < range.end; ++r) {
      const int h = by[r + 1] - by[r];
      if (pairs && h <= 128 && std::has_single_bit(static_cast<unsigned>(h))) {
        uint8_t* d = res.ptr<uint8_t>(r);
        switch (h) {
          case 1: pairMeansRow<1>(band, by[r], h, d, cols); break;
          case 2: pairMeansRow<2>(band, by[r], h, d, cols); break;
          default: pairMeansRow<0>(band, by[r], h, d, cols); break;
        }
        continue;
      }
      if (acc.empty()) {
        acc.resize(C);
        sums.resize(cols + 16);
        area.assign(cols + 16, 1.0f);
      }
      int32_t* a = acc.data();
      const uint8_t* first = band.ptr<uint8_t>(by[r]);
      for (int i = 0; i < C; ++i) a[i] = first[i];
      for (int y = by[r] + 1; y < by[r + 1]; ++y) {
        const uint8_t* s = band.ptr<uint8_t>(y);
        for (int i = 0; i < C; ++i) a[i] += s[i];
      }
      int32_t* sum = sums.data();
      if (pairs) {
        for (int c = 0; c < cols; ++c) sum[c] = a[2 * c] + a[2 * c + 1];
      } else {
        for (int c = 0; c < cols; ++c) {
          int32_t t = 0;
          for (int x = bx[c]; x < bx[c + 1]; ++x) t += a[x];
          sum[c] = t;
        }
      }
      const float nr = static_cast<float>(by[r + 1] - by[r]);
      float* n = area.data();
      for (int c = 0; c < cols; ++c) n[c] = nr * width[c];
      uint8_t* d = res.ptr<uint8_t>(r);
      int c = 0;
#ifdef __SSE2__
      // Sixteen blocks at a time, the quotients rounded half to even as cvRound does.
      for (; c + 16 <= cols; c += 16) {
        __m128i q[4];
        for (int k = 0; k < 4; ++k) {
          const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + c + 4 * k));
          q[k] = _mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(t), _mm_loadu_ps(n + c + 4 * k)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + c),
                         _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3])));
      }
#endif
      for (; c < cols; ++c) d[c] = cv::saturate_cast<uint8_t>(cvRound(static_cast<float>(sum[c]) / n[c]));
    }
  }, quantStripes(band, res.rows));
}

// The blocks of output rows [r0, r1) of Spatial_Quant: block (r, c) covers
// input rows by[r]..by[r+1]-1 and columns bx[c]..bx[c+1]-1. Method 1 gives
// the block's mean, rounded (and saturated) into T; method 2 its median. The
// block sums add whole rows into Acc first (exact for the integer types; for
// the real types the order of the sums is fixed), one output row at a time.
template <class T, class Acc>
void quantRows(const cv::Mat& band, const std::vector<int>& by, const std::vector<int>& bx,
               int method, cv::Mat& res) {
  const int ch = band.channels(), rowLen = band.cols * ch, cols = res.cols;
  cv::parallel_for_(cv::Range(0, res.rows), [&](const cv::Range& range) {
    std::vector<Acc> acc(rowLen);
    std::vector<double> vals;
    for (int r = range.start; r < range.end; ++r) {
      const int nr = by[r + 1] - by[r];
      T* d = res.ptr<T>(r);
      if (method == 1) {
        Acc* a = acc.data();
        const T* first = band.ptr<T>(by[r]);
        for (int i = 0; i < rowLen; ++i) a[i] = static_cast<Acc>(first[i]);
        for (int y = by[r] + 1; y < by[r + 1]; ++y) {
          const T* s = band.ptr<T>(y);
          for (int i = 0; i < rowLen; ++i) a[i] += static_cast<Acc>(s[i]);
        }
        for (int c = 0; c < cols; ++c) {
          const double n = double(nr) * (bx[c + 1] - bx[c]);
          for (int k = 0; k < ch; ++k) {
            std::conditional_t<std::is_integral_v<Acc>, int64_t, double> sum = 0;
            for (int x = bx[c]; x < bx[c + 1]; ++x) sum += a[static_cast<size_t>(x) * ch + k];
            d[c * ch + k] = cv::saturate_cast<T>(static_cast<double>(sum) / n);
          }
        }
      } else {
        for (int c = 0; c < cols; ++c)
          for (int k = 0; k < ch; ++k) {
            vals.clear();
            for (int y = by[r]; y < by[r + 1]; ++y) {
              const T* s = band.ptr<T>(y);
              for (int x = bx[c]; x < bx[c + 1]; ++x) vals.push_back(static_cast<double>(s[x * ch + k]));
            }
            auto mid = vals.begin() + (vals.size() - 1) / 2;
            std::nth_element(vals.begin(), mid, vals.end());
            d[c * ch + k] = cv::saturate_cast<T>(*mid);
          }
      }
    }
  }, quantStripes(band, res.rows));
}

}  // namespace

Image spatialQuant(const Image& in, int rows, int cols, int method) {
  require(!in.empty(), "empty image");
  require(method >= 1 && method <= 3, "unknown method");
  require(rows >= 1 && cols >= 1 && rows <= in.rows() && cols <= in.cols(),
          "size is not a reduction");
  const std::vector<int> by = blockStarts(rows, in.rows()), bx = blockStarts(cols, in.cols());
  if (method == 3) {
    const std::vector<int> ys(by.begin(), by.end() - 1), xs(bx.begin(), bx.end() - 1);
    return mapBands(in, [&](const cv::Mat& b) { return gather(b, ys, xs); });
  }
  int maxHeight = 0, maxWidth = 0;
  for (int r = 0; r < rows; ++r) maxHeight = std::max(maxHeight, by[r + 1] - by[r]);
  for (int c = 0; c < cols; ++c) maxWidth = std::max(maxWidth, bx[c + 1] - bx[c]);
  const int64_t maxBlock = int64_t(maxHeight) * maxWidth;
  return mapBands(in, [&](const cv::Mat& band) {
    cv::Mat res(rows, cols, band.type());
    switch (band.depth()) {
      case CV_8U:
        if (method == 1 && band.channels() == 1 && maxBlock <= 32768)
          quantByteMeans(band, by, bx, res);
        else
          quantRows<uint8_t, int32_t>(band, by, bx, method, res);
        break;
      case CV_16S: quantRows<int16_t, int64_t>(band, by, bx, method, res); break;
      case CV_32S: quantRows<int32_t, int64_t>(band, by, bx, method, res); break;
      case CV_32F: quantRows<float, double>(band, by, bx, method, res); break;
      default: quantRows<double, double>(band, by, bx, method, res); break;
    }
    return res;
  });
}

Image bilinearResize(const Image& in, double factorWidth, double factorHeight) {
  require(!in.empty(), "empty image");
  require(std::isfinite(factorWidth) && std::isfinite(factorHeight) && factorWidth > 0 &&
              factorHeight > 0,
          "bad factor");
  const double rows = std::round(in.rows() * factorHeight), cols = std::round(in.cols() * factorWidth);
  geom::requireSaneSize(rows, cols, in.nbands());
  const cv::Size size(static_cast<int>(cols), static_cast<int>(rows));
  return mapBands(in, [&](const cv::Mat& b) {
    return onWarpableDepth(b, [&](const cv::Mat& s) {
      cv::Mat o;
      cv::resize(s, o, size, 0, 0, cv::INTER_LINEAR);
      return o;
    });
  });
}

namespace {

// Mean of the pair of neighbours that differ least; of all four on a tie.
// A pair with a missing member (at the border) is not chosen.
inline double adaptiveMean(double p1, double q1, double p2, double q2, bool have1, bool have2) {
  if (!have2) return 0.5 * (p1 + q1);
  if (!have1) return 0.5 * (p2 + q2);
  const double e1 = std::abs(p1 - q1), e2 = std::abs(p2 - q2);
  if (e1 < e2) return 0.5 * (p1 + q1);
  if (e2 < e1) return 0.5 * (p2 + q2);
  return 0.25 * (p1 + q1 + p2 + q2);
}

// One channel of any depth, row by row: input rows i and i + 1 give the
// centres of row 2i + 1; output row 2i needs the centres above and below it.
// Stripes of input rows run on OpenCV's worker threads.
cv::Mat adaptiveDoubleChannel(const cv::Mat& I) {
  const int R = I.rows, C = I.cols;
  cv::Mat out(2 * R, 2 * C, I.type());
  cv::parallel_for_(cv::Range(0, R), [&](const cv::Range& range) {
    std::vector<double> rowA(C), rowB(C), prevCentre(C, 0.0), centre(C), even(2 * C), odd(2 * C);
    auto load = [&](int i, std::vector<double>& buf) {
      cv::Mat dst(1, C, CV_64F, buf.data());
      I.row(i).convertTo(dst, CV_64F);
    };
    auto store = [&](int y, std::vector<double>& buf) {
      cv::Mat row = out.row(y);
      cv::Mat(1, 2 * C, CV_64F, buf.data()).convertTo(row, I.depth());
    };
    // Centres between four originals: the diagonal pairs.
    auto centres = [&](std::vector<double>& dst) {
      for (int j = 0; j < C; ++j) {
        const int j1 = std::min(j + 1, C - 1);
        dst[j] = adaptiveMean(rowA[j], rowB[j1], rowA[j1], rowB[j], true, true);
      }
    };
    if (range.start > 0) {  // the centres above the stripe's first row
      load(range.start - 1, rowA);
      load(range.start, rowB);
      centres(prevCentre);
    }
    load(range.start, rowA);
    for (int i = range.start; i < range.end; ++i) {
      if (i + 1 < R) load(i + 1, rowB);
      else rowB = rowA;
      centres(centre);
      // Between two originals in a row: the originals, or the centres above
      // and below. Past the last row or column the centres only repeat the
      // border, so there the originals decide alone.
      for (int j = 0; j < C; ++j) {
        const int j1 = std::min(j + 1, C - 1);
        even[2 * j] = rowA[j];
        even[2 * j + 1] =
            adaptiveMean(rowA[j], rowA[j1], prevCentre[j], centre[j], true, i > 0 && i < R - 1);
      }
      // Between two originals in a column: the originals, or the centres left
      // and right.
      for (int j = 0; j < C; ++j) {
        odd[2 * j + 1] = centre[j];
        odd[2 * j] = adaptiveMean(rowA[j], rowB[j], j > 0 ? centre[j - 1] : 0.0, centre[j], true,
                                  j > 0 && j < C - 1);
      }
      store(2 * i, even);
      store(2 * i + 1, odd);
      prevCentre.swap(centre);
      rowA.swap(rowB);
    }
  });
  return out;
}

}  // namespace

Image localAdaptiveDouble(const Image& in) {
  require(!in.empty(), "empty image");
  geom::requireSaneSize(2.0 * in.rows(), 2.0 * in.cols(), in.nbands());
  return mapBands(in, [&](const cv::Mat& band) {
    if (band.channels() == 1) return adaptiveDoubleChannel(band);
    std::vector<cv::Mat> parts;
    cv::split(band, parts);
    for (cv::Mat& p : parts) p = adaptiveDoubleChannel(p);
    cv::Mat merged;
    cv::merge(parts, merged);
    return merged;
  });
}

}  // namespace qelt
