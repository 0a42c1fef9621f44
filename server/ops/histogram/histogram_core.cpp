// Global histogram operations: levels, equalisation, slide, stretch,
// specification, linear modification, multiplication, histogram drawings.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>

#include <opencv2/core.hpp>

#include "server/Clones.h"
#include "server/OpSupport.h"
#include "server/ops/arith/arith.h"
#include "server/ops/histogram/expr.h"
#include "server/ops/histogram/histogram.h"
#include "server/ops/histogram/histogram_util.h"

namespace qelt::hist {

// ---- levels ------------------------------------------------------------------

static bool integerType(int32_t dt) { return dt == BYTE || dt == SHORT || dt == INTEGER; }

// Turns one real band into integer level indices in lv.idx, with n levels spanning lo..hi. Integer
// data whose span fits gets one exact level per value: SHORT values -3..10 give span 13, n = 14
// and idx = v + 3 as bytes. A constant non-integer band gets a single level 0. Anything else is
// spread linearly over maxLevels levels by convertTo's rounding: FLOAT 0..1 with 256 levels sends
// 0.25 to 63.75, so level 64.
Levels toLevels(const cv::Mat& band, int32_t dataType, int maxLevels) {
  require(band.channels() == 1, "complex data has no grey levels");
  Levels lv;
  // Byte bands skip the range check and the min/max search. They keep lo 0 and hi 255 whatever
  // values occur, and idx shares the band's data.
  if (band.depth() == CV_8U) {
    lv.idx = band;
    lv.n = 256;
    lv.lo = 0;
    lv.hi = 255;
    lv.exact = true;
    return lv;
  }
  require(cv::checkRange(band), "values that are not finite");
  cv::minMaxLoc(band, &lv.lo, &lv.hi);
  const double span = lv.hi - lv.lo;
  // An integer band with span 0 takes this branch too, so it also gets n = 1, but marked exact.
  if (integerType(dataType) && span + 1 <= maxLevels) {
    lv.n = static_cast<int>(span) + 1;
    lv.exact = true;
    // The offset -lo makes the smallest value level 0. The index type is 16-bit only when there
    // are more than 256 levels, which is why callers cap maxLevels at 65536.
    band.convertTo(lv.idx, lv.n <= 256 ? CV_8U : CV_16U, 1.0, -lv.lo);
  } else if (span <= 0) {
    lv.n = 1;
    lv.idx = cv::Mat::zeros(band.size(), CV_8U);
  } else {
    lv.n = maxLevels;
    band.convertTo(lv.idx, lv.n <= 256 ? CV_8U : CV_16U, (lv.n - 1) / span,
                   -lv.lo * (lv.n - 1) / span);
  }
  return lv;
}

namespace {

// Counts of the byte values of a part of an image, kept in four interleaved
// tables so that repeated values do not stall each other, then added to a
// shared total.
struct ByteCounts {
  // Four tables so that a run of equal bytes increments four different counters in turn rather
  // than one counter back to back.
  uint32_t h[4][256] = {};

  // Samples 0..3 of each group of four go to tables 0..3; the tail of fewer than four goes to
  // table 0 alone.
  void row(const uint8_t* p, int cols) {
    int x = 0;
    for (; x + 4 <= cols; x += 4) {
      ++h[0][p[x]];
      ++h[1][p[x + 1]];
      ++h[2][p[x + 2]];
      ++h[3][p[x + 3]];
    }
    for (; x < cols; ++x) ++h[0][p[x]];
  }
  // Runs once per worker. It sums the four tables in 64 bits and adds them to the shared total
  // under the mutex, so concurrent workers cannot lose counts.
  void addTo(std::vector<int64_t>& total, std::mutex& mu) const {
    std::lock_guard<std::mutex> lock(mu);
    for (int k = 0; k < 256; ++k) total[k] += int64_t(h[0][k]) + h[1][k] + h[2][k] + h[3][k];
  }
};

}  // namespace

// Each row range counts into its own ByteCounts and merges once at the end. The stripe hint asks
// for about one stripe per 65536 pixels, and at least one.
std::vector<int64_t> histogram8u(const cv::Mat& m) {
  CV_Assert(m.depth() == CV_8U && m.channels() == 1);
  std::vector<int64_t> total(256, 0);
  std::mutex mu;
  const int cols = m.cols;
  cv::parallel_for_(cv::Range(0, m.rows), [&](const cv::Range& r) {
    ByteCounts counts;
    for (int y = r.start; y < r.end; ++y) counts.row(m.ptr<uint8_t>(y), cols);
    counts.addTo(total, mu);
  }, std::max(1.0, m.total() / 65536.0));
  return total;
}

// For byte indices it counts all 256 values and then cuts or pads the vector to n bins, with at
// least one bin. Sixteen-bit indices are below n by construction, so they index h directly.
std::vector<int64_t> levelHistogram(const Levels& lv) {
  if (lv.idx.depth() == CV_8U) {
    std::vector<int64_t> h = histogram8u(lv.idx);
    h.resize(std::max(lv.n, 1));
    return h;
  }
  std::vector<int64_t> h(lv.n, 0);
  for (int y = 0; y < lv.idx.rows; ++y) {
    const uint16_t* p = lv.idx.ptr<uint16_t>(y);
    for (int x = 0; x < lv.idx.cols; ++x) ++h[p[x]];
  }
  return h;
}

// Replaces every level index by values[index] as doubles. The byte path pads the 256-entry table
// with the last value, or 0 when values is empty, so that indices past values.size() still find an
// entry. The 16-bit path has no padding and needs values to hold at least lv.n entries.
cv::Mat applyLevels(const Levels& lv, const std::vector<double>& values) {
  cv::Mat out(lv.idx.size(), CV_64F);
  if (lv.idx.depth() == CV_8U) {
    std::vector<double> table(256, values.empty() ? 0.0 : values.back());
    std::copy(values.begin(), values.begin() + std::min<size_t>(256, values.size()), table.begin());
    cv::LUT(lv.idx, cv::Mat(1, 256, CV_64F, table.data()), out);
    return out;
  }
  for (int y = 0; y < lv.idx.rows; ++y) {
    const uint16_t* p = lv.idx.ptr<uint16_t>(y);
    double* o = out.ptr<double>(y);
    for (int x = 0; x < lv.idx.cols; ++x) o[x] = values[p[x]];
  }
  return out;
}

// Same map as applyLevels but typed. Sixteen-bit indices go through the double image and
// convertBand. Byte indices convert the 256-entry table once and look it up.
cv::Mat levelsTo(const Levels& lv, const std::vector<double>& values, int32_t dataType) {
  if (lv.idx.depth() != CV_8U) return convertBand(applyLevels(lv, values), dataType);
  cv::Mat table(1, 256, CV_64F, cv::Scalar(values.empty() ? 0.0 : values.back()));
  for (size_t k = 0; k < std::min<size_t>(256, values.size()); ++k) table.at<double>(int(k)) = values[k];
  cv::Mat lut, out;
  table.convertTo(lut, cvDepth(dataType));  // rounds and saturates once per level
  cv::LUT(lv.idx, lut, out);
  return out;
}

// The band value each level stands for, taken from Levels::value, usable as an identity transfer
// for equalizeTransfer.
std::vector<double> levelValues(const Levels& lv) {
  std::vector<double> v(lv.n);
  for (int k = 0; k < lv.n; ++k) v[k] = lv.value(k);
  return v;
}

// Cumulative-count transfer. The first occupied level k0, and any empty levels below it, map to
// outLo, and the last occupied level reaches outHi. No pixels, or all pixels on one level, give
// back `identity` unchanged. Example: hist {0,2,1,1} onto 0..255 has k0 = 1, total 4 and scale 255
// / 2, giving {0, 0, 127.5, 255}.
std::vector<double> equalizeTransfer(const std::vector<int64_t>& hist, double outLo, double outHi,
                                     const std::vector<double>& identity) {
  const int64_t total = std::accumulate(hist.begin(), hist.end(), int64_t(0));
  size_t k0 = 0;
  while (k0 < hist.size() && hist[k0] == 0) ++k0;
  // The total == 0 test must come first: for an empty vector k0 is 0 and hist[k0] would be out of
  // range.
  if (total == 0 || hist[k0] == total) return identity;
  std::vector<double> t(hist.size(), outLo);
  const double scale = (outHi - outLo) / double(total - hist[k0]);
  int64_t sum = 0;
  for (size_t k = k0 + 1; k < hist.size(); ++k) {
    sum += hist[k];
    // Levels above the last occupied one keep the full sum, so they also map to outHi.
    t[k] = outLo + sum * scale;
  }
  return t;
}

// ---- band selection ------------------------------------------------------------

void requireReal(const Image& in) {
  require(!in.empty(), "empty image");
  require(!in.complex(), "complex data");
}

// Per-pixel maximum over the bands, computed strip by strip in band 0's type.
cv::Mat brightness(const Image& in) {
  cv::Mat v(in.rows(), in.cols(), in.bands[0].type());
  byStrips(in.rows(), in.cols(), [&](const cv::Range& rows) {
    cv::Mat dst = v.rowRange(rows);
    in.bands[0].rowRange(rows).copyTo(dst);
    for (int b = 1; b < in.nbands(); ++b) cv::max(dst, in.bands[b].rowRange(rows), dst);
  }, kPlainStrip);
  return v;
}

namespace {

// The row functions below select between values they have all computed;
// without trapping maths the compiler may do that with vector blends (with
// it, the float comparisons keep the loops scalar). Nothing here reads the
// floating-point exception flags. (Clang does not trap by default and has no
// such pragma.)
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-trapping-math")
#endif

// A row of BYTE samples s scaled by n / a, their new and old brightness, in
// floats. s n / a is a fraction of denominator a <= 255: unless it is exactly
// half-way between two whole numbers it lies at least 1/510 from such a
// boundary, and the floats (within 5e-5 of it below 256) round it as the
// doubles s * (n / a) do. The half-way ones, told apart by their fraction,
// are marked 1 in `halfway` for the doubles; returns how many there are.
// Where a is 0 the result is n. Every operand is loaded and every case
// worked out for each sample, so that the loop vectorises.
QELT_CLONES int scaledBytesRow(const uint8_t* __restrict s, const uint8_t* __restrict a,
                               const uint8_t* __restrict n, const float* __restrict q,
                               uint8_t* __restrict d, uint8_t* __restrict halfway, int cols) {
  // A half-way sample puts v on a whole number within the float error of 5e-5; any other sample
  // stays at least 1/510 away from one. A window of 0.0005 lies between the two, so it marks
  // exactly the half-way samples.
  constexpr float kWindow = 0.0005f;
  int count = 0;
  for (int x = 0; x < cols; ++x) {
    const uint8_t ax = a[x], nx = n[x];
    const float v = float(s[x]) * q[x] + 0.5f;
    const float c = v < 256.0f ? v : 256.0f;
    const int k = int(c);
    const float f = c - float(k);
    // Only pixels with non-zero old brightness that do not saturate can need the double
    // recomputation.
    const uint8_t h = (ax != 0) & (v < 256.0f) & ((f < kWindow) | (f > 1.0f - kWindow));
    const uint8_t scaled = uint8_t(k < 255 ? k : 255);
    // A black pixel takes the new brightness itself, because there is no ratio to scale by.
    d[x] = ax != 0 ? scaled : nx;
    halfway[x] = h;
    count += h;
  }
  return count;
}

// The largest of three rows of bytes.
QELT_CLONES void maxRow(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b,
                        uint8_t* __restrict m, int cols) {
  for (int x = 0; x < cols; ++x) m[x] = std::max(std::max(r[x], g[x]), b[x]);
}

// dk[x] = table[256 a[x] + sk[x]] for three rows s0, s1, s2.
QELT_CLONES void pairTableRows(const uint8_t* __restrict table, const uint8_t* __restrict a,
                               const uint8_t* __restrict s0, const uint8_t* __restrict s1,
                               const uint8_t* __restrict s2, uint8_t* __restrict d0, uint8_t* __restrict d1,
                               uint8_t* __restrict d2, int cols) {
  for (int x = 0; x < cols; ++x) {
    // Each brightness value selects its own 256-entry row of the table, so the row's sample index
    // picks the result.
    const uint8_t* t = table + (unsigned(a[x]) << 8);
    d0[x] = t[s0[x]];
    d1[x] = t[s1[x]];
    d2[x] = t[s2[x]];
  }
}

QELT_CLONES void ratioRow(const uint8_t* __restrict a, const uint8_t* __restrict n, float* __restrict q,
                          int cols) {
  // A zero old brightness divides by 1 only to stay finite; scaledBytesRow ignores q there and
  // writes n.
  for (int x = 0; x < cols; ++x) q[x] = float(n[x]) / float(a[x] != 0 ? a[x] : 1);
}

#if !defined(__clang__)
#pragma GCC pop_options
#endif

}  // namespace

// Rescales every band so that each pixel's brightness becomes newV while the ratios between its
// bands are kept. The output copies in's compressedData and band types.
Image withBrightness(const Image& in, const cv::Mat& oldV, const cv::Mat& newV) {
  Image out = imageLike(in);
  out.compressedData = in.compressedData;
  for (int b = 0; b < in.nbands(); ++b) out.bands.emplace_back(in.rows(), in.cols(), in.bands[b].type());
  const int cols = in.cols();
  // The byte fast path needs both brightness maps and every band to be single-channel bytes; any
  // other mix goes to the double path.
  bool bytes = oldV.type() == CV_8UC1 && newV.type() == CV_8UC1;
  for (const cv::Mat& b : in.bands) bytes = bytes && b.type() == CV_8UC1;
  if (bytes) {
    byStrips(in.rows(), cols, [&](const cv::Range& rows) {
      // Per-thread scratch rows that persist across strips and calls. They only grow, so a later,
      // narrower image reuses them.
      thread_local std::vector<float> q;
      thread_local std::vector<uint8_t> halfway;
      if (q.size() < size_t(cols)) {
        q.resize(cols);
        halfway.resize(cols);
      }
      for (int y = rows.start; y < rows.end; ++y) {
        const uint8_t *a = oldV.ptr<uint8_t>(y), *n = newV.ptr<uint8_t>(y);
        ratioRow(a, n, q.data(), cols);
        for (int b = 0; b < in.nbands(); ++b) {
          const uint8_t* s = in.bands[b].ptr<uint8_t>(y);
          uint8_t* d = out.bands[b].ptr<uint8_t>(y);
          const uint8_t* h = halfway.data();
          // Most rows have no half-way samples, so the float results stand and the memchr scan is
          // skipped.
          if (scaledBytesRow(s, a, n, q.data(), d, halfway.data(), cols) == 0) continue;
          for (const uint8_t* p = h; (p = static_cast<const uint8_t*>(std::memchr(p, 1, h + cols - p))); ++p) {
            const int x = static_cast<int>(p - h);
            // Recomputed exactly as the double path computes it, so both paths round half-way
            // products alike.
            d[x] = cv::saturate_cast<uint8_t>(double(s[x]) * (double(n[x]) / double(a[x])));
          }
        }
      }
    }, kPlainStrip);
    return out;
  }
  byStrips(in.rows(), cols, [&](const cv::Range& rows) {
    // Rows of doubles: old and new brightness, their ratio, a band's values.
    thread_local std::vector<double> buf;
    if (buf.size() < size_t(cols) * 4) buf.resize(size_t(cols) * 4);
    // One buffer holds four rows of cols doubles: old brightness, new brightness, their ratio and
    // one band's values.
    double *a = buf.data(), *n = a + cols, *q = n + cols, *s = q + cols;
    cv::Mat aRow(1, cols, CV_64F, a), nRow(1, cols, CV_64F, n), sRow(1, cols, CV_64F, s);
    for (int y = rows.start; y < rows.end; ++y) {
      oldV.row(y).convertTo(aRow, CV_64F);
      newV.row(y).convertTo(nRow, CV_64F);
      // Where a is 0, q is infinite or NaN, but the next loop takes n there and never reads q.
      for (int x = 0; x < cols; ++x) q[x] = n[x] / a[x];
      for (int b = 0; b < in.nbands(); ++b) {
        in.bands[b].row(y).convertTo(sRow, CV_64F);
        // Scaling every band by new/old brightness keeps hue and saturation.
        for (int x = 0; x < cols; ++x) s[x] = a[x] != 0 ? s[x] * q[x] : n[x];
        cv::Mat dst = out.bands[b].row(y);
        sRow.convertTo(dst, dst.depth());  // rounds and saturates, as convertBand
      }
    }
  });
  return out;
}

// ---- equalisation -------------------------------------------------------------------

static cv::Mat equalizeBand(const cv::Mat& band, int32_t dataType) {
  // Byte bands map 0..255 onto 0..255 through a 256-entry LUT; saturate_cast rounds the fractional
  // transfer values.
  if (band.depth() == CV_8U) {
    std::vector<double> identity(256);
    std::iota(identity.begin(), identity.end(), 0.0);
    std::vector<double> t = equalizeTransfer(histogram8u(band), 0, 255, identity);
    cv::Mat lut(1, 256, CV_8U);
    for (int k = 0; k < 256; ++k) lut.at<uint8_t>(k) = cv::saturate_cast<uint8_t>(t[k]);
    cv::Mat out;
    cv::LUT(band, lut, out);
    return out;
  }
  // Up to 65536 levels keeps 16-bit integer data exact. BYTE data is equalised onto 0..255, other
  // types onto the band's own lo..hi.
  Levels lv = toLevels(band, dataType, 65536);
  const bool byteData = dataType == BYTE;
  std::vector<double> t = equalizeTransfer(levelHistogram(lv), byteData ? 0 : lv.lo,
                                           byteData ? 255 : lv.hi, levelValues(lv));
  return levelsTo(lv, t, dataType);
}

// The brightness of three BYTE bands equalised, as perBand does it with
// equalizeBand and withBrightness, without a brightness band: one pass over
// the bands counts the brightness of each row as it is worked out, a second
// works it out again and takes every sample's result from a table of all
// (brightness, sample) pairs. A sample s of brightness a > 0 becomes
// s * (n / a) in doubles rounded (n the equalised a), as withBrightness
// makes it; a black pixel becomes n.
static Image equalizeBrightnessBytes(const Image& in) {
  const int rows = in.rows(), cols = in.cols();
  const cv::Mat &r = in.bands[0], &g = in.bands[1], &b = in.bands[2];
  std::vector<int64_t> hist(256, 0);
  std::mutex mu;
  // Each worker thread reuses its own row of brightness values; it is resized at the start of
  // every strip in both passes.
  thread_local std::vector<uint8_t> brightRow;
  byStrips(rows, cols, [&](const cv::Range& strip) {
    brightRow.resize(cols);
    ByteCounts counts;
    for (int y = strip.start; y < strip.end; ++y) {
      maxRow(r.ptr<uint8_t>(y), g.ptr<uint8_t>(y), b.ptr<uint8_t>(y), brightRow.data(), cols);
      counts.row(brightRow.data(), cols);
    }
    counts.addTo(hist, mu);
  }, kPlainStrip);
  std::vector<double> identity(256);
  std::iota(identity.begin(), identity.end(), 0.0);
  const std::vector<double> t = equalizeTransfer(hist, 0, 255, identity);
  // Entry 256 a + s holds the result for sample s at brightness a. Only s <= a is filled, since
  // brightness is the largest of the three samples, so the other entries are never read.
  std::vector<uint8_t> table(256 * 256, 0);
  // Brightness 0 means all three samples are 0, and each becomes the equalised level of 0.
  table[0] = cv::saturate_cast<uint8_t>(t[0]);
  for (int a = 1; a < 256; ++a) {
    // The ratio uses the rounded new brightness, as withBrightness gets it from a byte band. For
    // example t[100] = 150.4 gives n = 150 and q = 1.5, so sample 40 becomes 60.
    const double q = double(cv::saturate_cast<uint8_t>(t[a])) / double(a);
    for (int s = 0; s <= a; ++s) table[a * 256 + s] = cv::saturate_cast<uint8_t>(double(s) * q);
  }
  std::vector<cv::Mat> res;
  for (int k = 0; k < 3; ++k) res.emplace_back(rows, cols, CV_8UC1);
  byStrips(rows, cols, [&](const cv::Range& strip) {
    brightRow.resize(cols);
    for (int y = strip.start; y < strip.end; ++y) {
      maxRow(r.ptr<uint8_t>(y), g.ptr<uint8_t>(y), b.ptr<uint8_t>(y), brightRow.data(), cols);
      pairTableRows(table.data(), brightRow.data(), r.ptr<uint8_t>(y), g.ptr<uint8_t>(y), b.ptr<uint8_t>(y),
                    res[0].ptr<uint8_t>(y), res[1].ptr<uint8_t>(y), res[2].ptr<uint8_t>(y), cols);
    }
  }, kPlainStrip);
  Image out = imageLike(in);
  out.compressedData = in.compressedData;
  out.bands = std::move(res);
  return out;
}

// Band 0 with three byte bands takes the single-table brightness path. Every other case goes
// through perBand with equalizeBand.
Image equalize(const Image& in, int band) {
  if (band == 0 && in.nbands() == 3 &&
      std::all_of(in.bands.begin(), in.bands.end(), [](const cv::Mat& m) { return m.type() == CV_8UC1; }))
    return equalizeBrightnessBytes(in);
  return perBand(in, band, equalizeBand);
}

// ---- slide, stretch --------------------------------------------------------------------

Image slide(const Image& in, double amount) {
  // convertTo adds the amount and saturates to each band's own type.
  requireReal(in);
  require(std::isfinite(amount), "bad amount");
  Image out = in.likeZeros();
  for (int b = 0; b < in.nbands(); ++b) in.bands[b].convertTo(out.bands[b], in.bands[b].type(), 1.0, amount);
  return out;
}

// Values at ranks kLo and kHi of the sorted band.
static void rankValues(const cv::Mat& band, int64_t kLo, int64_t kHi, double& vLo, double& vHi) {
  // For bytes, each rank's value is the first level whose cumulative count exceeds it. With h[0] =
  // 3 and h[1] = 2, rank 3 is level 1.
  if (band.depth() == CV_8U) {
    std::vector<int64_t> h = histogram8u(band);
    int64_t cum = 0;
    bool haveLo = false;
    for (int k = 0; k < 256; ++k) {
      cum += h[k];
      if (!haveLo && cum > kLo) {
        vLo = k;
        haveLo = true;
      }
      if (cum > kHi) {
        vHi = k;
        return;
      }
    }
    vHi = 255;
    return;
  }
  cv::Mat d;
  band.convertTo(d, CV_64F);
  std::vector<double> v;
  v.reserve(d.total());
  for (int y = 0; y < d.rows; ++y) v.insert(v.end(), d.ptr<double>(y), d.ptr<double>(y) + d.cols);
  // The second nth_element searches only from kLo onward. That is enough because kHi >= kLo and
  // the first partition already put every larger value there.
  std::nth_element(v.begin(), v.begin() + kLo, v.end());
  vLo = v[kLo];
  std::nth_element(v.begin() + kLo, v.begin() + kHi, v.end());
  vHi = v[kHi];
}

Image stretch(const Image& in, double lowLimit, double highLimit, double lowClip,
              double highClip) {
  requireReal(in);
  require(std::isfinite(lowLimit) && std::isfinite(highLimit), "bad limits");
  require(lowClip >= 0 && highClip >= 0 && lowClip + highClip < 1, "bad clip fractions");
  Image out = in.likeZeros();
  const double outMin = std::min(lowLimit, highLimit), outMax = std::max(lowLimit, highLimit);
  for (int b = 0; b < in.nbands(); ++b) {
    const cv::Mat& band = in.bands[b];
    require(cv::checkRange(band), "values that are not finite");
    const int64_t n = static_cast<int64_t>(band.total());
    // Ranks of the clip points: with n = 1000, lowClip 0.025 and highClip 0.05, kLo = 25 and kHi =
    // 949. kHi is never below kLo.
    const int64_t kLo = std::min<int64_t>(n - 1, static_cast<int64_t>(std::floor(lowClip * n)));
    const int64_t kHi =
        std::max<int64_t>(kLo, n - 1 - static_cast<int64_t>(std::floor(highClip * n)));
    double vLo = 0, vHi = 0;
    rankValues(band, kLo, kHi, vLo, vHi);
    // out = lowLimit + (v - vLo) * (highLimit - lowLimit) / (vHi - vLo), clipped.
    const double scale = vHi > vLo ? (highLimit - lowLimit) / (vHi - vLo) : 0.0;
    auto map = [&](double v) {
      // A flat clipped range cannot be scaled, so values above it take highLimit and the rest take
      // lowLimit.
      if (vHi <= vLo) return v > vHi ? highLimit : lowLimit;
      // Clamping to the ordered limits lets lowLimit above highLimit invert the band.
      return std::clamp(lowLimit + (v - vLo) * scale, outMin, outMax);
    };
    if (band.depth() == CV_8U) {
      cv::Mat lut(1, 256, CV_8U);
      for (int k = 0; k < 256; ++k) lut.at<uint8_t>(k) = cv::saturate_cast<uint8_t>(map(k));
      cv::LUT(band, lut, out.bands[b]);
    } else {
      cv::Mat d;
      band.convertTo(d, CV_64F);
      if (vHi > vLo) {
        // The same line as `map`, applied to the whole band: v * scale + lowLimit - vLo * scale.
        d.convertTo(d, CV_64F, scale, lowLimit - vLo * scale);
        d = cv::max(cv::min(d, outMax), outMin);
      } else {
        cv::Mat hiMask = d > vHi;
        d.setTo(lowLimit);
        d.setTo(highLimit, hiMask);
      }
      out.bands.set(b, convertBand(d, in.dataType));
    }
  }
  return out;
}

// ---- specification --------------------------------------------------------------------

std::vector<double> targetHistogram(const std::string& formula) {
  // The formula is sampled at levels 0..255. NaN and +infinity are rejected, negative values and
  // -infinity become 0, and parse errors are rethrown as BadInput.
  std::vector<double> t(256, 0.0);
  try {
    expr::Formula f(formula);
    for (int x = 0; x < 256; ++x) {
      const double y = f(x);
      require(!std::isnan(y) && y != HUGE_VAL, "formula value not finite");
      t[x] = y > 0 ? y : 0.0;
    }
  } catch (const expr::ExprError& e) {
    throw BadInput(e.what());
  }
  double sum = 0;
  for (double v : t) sum += v;
  // The sum must be positive, which gives matchLevels at least one occupied target level.
  require(sum > 0 && std::isfinite(sum), "target histogram is empty");
  return t;
}

// Output level for each input level: the level whose normalised target
// cumulative histogram is nearest to the input's equalised value.
static std::vector<int> matchLevels(const std::vector<int64_t>& hist, const std::vector<double>& target) {
  std::vector<double> identity(hist.size(), 0.0);
  // The input's equalised position of each level, 0..1. When one level or none is occupied, the
  // zero identity sends every level to the first target level.
  std::vector<double> f = equalizeTransfer(hist, 0.0, 1.0, identity);
  std::vector<int> cand;  // occupied target levels: G rises strictly along them
  std::vector<double> g;
  double cum = 0, total = 0;
  for (double v : target) total += v;
  double g0 = -1;
  for (int z = 0; z < 256; ++z) {
    if (target[z] <= 0) continue;
    cum += target[z];
    if (g0 < 0) g0 = cum;
    cand.push_back(z);
    // G runs from 0 at the first occupied target level to 1 at the last. Weights 1, 1, 2 at levels
    // 10, 20, 30 give G = 0, 1/3, 1.
    g.push_back(total > g0 ? (cum - g0) / (total - g0) : 0.0);
  }
  std::vector<int> map(hist.size(), cand.front());
  size_t j = 0;
  for (size_t k = 0; k < hist.size(); ++k) {
    while (j + 1 < cand.size() && std::fabs(g[j + 1] - f[k]) < std::fabs(g[j] - f[k])) ++j;
    map[k] = cand[j];
  }
  return map;
}

static const std::string& formulaFor(int band, const std::string& r, const std::string& g,
                                     const std::string& b) {
  // 0 selects r, 1 selects g, and any other value selects b.
  return band == 0 ? r : band == 1 ? g : b;
}

Image specify(const Image& in, const std::string& r, const std::string& g, const std::string& b) {
  requireReal(in);
  Image out = in.likeZeros();
  for (int i = 0; i < in.nbands(); ++i) {
    // Bands after the third reuse b's formula.
    std::vector<double> target = targetHistogram(formulaFor(std::min(i, 2), r, g, b));
    Levels lv = toLevels(in.bands[i], in.dataType, 256);
    std::vector<int> m = matchLevels(levelHistogram(lv), target);
    const bool byteRange = in.dataType == BYTE;
    std::vector<double> values(lv.n);
    for (int k = 0; k < lv.n; ++k)
      values[k] = byteRange ? m[k] : lv.lo + (lv.hi - lv.lo) * m[k] / 255.0;
    out.bands.set(i, levelsTo(lv, values, in.dataType));
  }
  return out;
}

// ---- drawings ----------------------------------------------------------------------------

Image drawHistograms(const std::vector<std::vector<double>>& hists, bool colour) {
  // Each histogram gets a white 256 by 512 panel, stacked from top to bottom. Column c shows bin c
  // n / 512, and the tallest bin fills the panel's height.
  constexpr int H = 256, W = 512;
  const int panels = static_cast<int>(hists.size());
  require(panels > 0, "nothing to draw");
  Image out;
  Image::make(out, colour ? 3 : 1, H * panels, W, BYTE, REAL, colour ? CF_RGB : CF_GRAY);
  for (cv::Mat& m : out.bands) m.setTo(255);
  for (int p = 0; p < panels; ++p) {
    const std::vector<double>& h = hists[p];
    const int n = static_cast<int>(h.size());
    const double top = n ? *std::max_element(h.begin(), h.end()) : 0.0;
    // A panel whose bins are all zero or empty stays white.
    if (top <= 0) continue;
    for (int c = 0; c < W; ++c) {
      const int bin = static_cast<int>(int64_t(c) * n / W);
      const int height = static_cast<int>(std::lround(h[bin] / top * H));
      for (int y = H - height; y < H; ++y) {
        for (int ch = 0; ch < out.nbands(); ++ch)
          if (!colour || ch != p) out.bands[ch].at<uint8_t>(p * H + y, c) = 0;
      }
    }
  }
  return out;
}

Image histogramImage(const Image& in) {
  require(!in.empty(), "empty image");
  std::vector<std::vector<double>> hists;
  for (const cv::Mat& band : in.bands) {
    cv::Mat real = band;
    int32_t dt = in.dataType;
    // Two-channel (complex) bands are drawn as the histogram of their magnitude, quantised as
    // DOUBLE data.
    if (band.channels() == 2) {
      cv::Mat parts[2], mag;
      cv::Mat d;
      band.convertTo(d, CV_64F);
      cv::split(d, parts);
      cv::magnitude(parts[0], parts[1], mag);
      real = mag;
      dt = DOUBLE;
    }
    std::vector<int64_t> h = levelHistogram(toLevels(real, dt, 256));
    hists.emplace_back(h.begin(), h.end());
  }
  return drawHistograms(hists, in.nbands() == 3);
}

Image specHistogramImage(const Image& in, const std::string& r, const std::string& g,
                         const std::string& b) {
  require(!in.empty(), "empty image");
  std::vector<std::vector<double>> hists;
  // Draws the target histograms from the formulas; the image supplies only the number of panels
  // and whether they are in colour.
  for (int i = 0; i < in.nbands(); ++i)
    hists.push_back(targetHistogram(formulaFor(std::min(i, 2), r, g, b)));
  return drawHistograms(hists, in.nbands() == 3);
}

// ---- linear modification, multiplication --------------------------------------------------

Image linearModify(const Image& in, double start, double end, double init, double slope,
                   bool keepOutside, int band) {
  requireReal(in);
  require(std::isfinite(start) && std::isfinite(end) && std::isfinite(init) && std::isfinite(slope),
          "bad parameters");
  require(start <= end, "range start above its end");
  // band 0 or below changes every band; band k changes only band k - 1, and the other bands keep
  // the clone's values.
  require(band <= in.nbands(), "no such band");
  Image out = in.clone();
  for (int b = 0; b < in.nbands(); ++b) {
    if (band > 0 && b != band - 1) continue;
    cv::Mat d, lin;
    in.bands[b].convertTo(d, CV_64F);
    // lin = init + slope (v - start); for example start 10, init 100, slope 2 maps 15 to 110.
    d.convertTo(lin, CV_64F, slope, init - slope * start);
    // Both ends of the range are inclusive. Outside it, values are kept or set to 0 according to
    // keepOutside.
    cv::Mat inside = (d >= start) & (d <= end);
    cv::Mat res = keepOutside ? d : cv::Mat::zeros(d.size(), CV_64F);
    lin.copyTo(res, inside);
    out.bands.set(b, convertBand(res, in.dataType));
  }
  return out;
}

Image grayMultiply(const Image& in, float factor, bool byteClip) {
  require(!in.empty(), "empty image");
  require(!(byteClip && in.complex()), "byte clipping of complex data");
  // The type passed is BYTE when clipping, DOUBLE for DOUBLE input and FLOAT otherwise.
  return scaleByTypedFactor(in, factor,
                            byteClip ? BYTE : (in.dataType == DOUBLE ? DOUBLE : FLOAT));
}

}  // namespace qelt::hist
