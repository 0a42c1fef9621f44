// Window operations: local histogram equalisation and adaptive contrast
// enhancement (ACE2 and its log and exponential forms).
#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/histogram/histogram.h"
#include "server/ops/histogram/histogram_util.h"

namespace qelt::hist {

namespace {

void requireWindow(const Image& in, int size) {
  require(size >= 1, "window size below 1");
  require(size <= 2 * std::max(in.rows(), in.cols()) + 1, "window far larger than the image");
}

// A histogram of 8-bit levels kept as 16 coarse bins of 16 levels beside the
// 256 fine bins, so that the count of values <= v takes at most 30 additions.
struct SlidingHist {
  int32_t fine[256];
  int32_t coarse[16];
  void clear() {
    std::memset(fine, 0, sizeof fine);
    std::memset(coarse, 0, sizeof coarse);
  }
  void add(uint8_t v) {
    ++fine[v];
    ++coarse[v >> 4];
  }
  void remove(uint8_t v) {
    --fine[v];
    --coarse[v >> 4];
  }
  // Moves the window one column: the column of `n` pixels down from `out`
  // leaves, the one down from `in` enters. Equal pairs cancel.
  void shiftColumn(const uint8_t* out, const uint8_t* in, size_t step, int n) {
    for (int i = 0; i < n; ++i, out += step, in += step) {
      const uint8_t a = *out, b = *in;
      if (a == b) continue;
      remove(a);
      add(b);
    }
  }
  void addRow(const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i) add(p[i]);
  }
  void removeRow(const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i) remove(p[i]);
  }
  int64_t countUpTo(uint8_t v) const {
    int64_t r = 0;
    const int c = v >> 4;
    for (int i = 0; i < c; ++i) r += coarse[i];
    for (int k = c << 4; k <= v; ++k) r += fine[k];
    return r;
  }
};

}  // namespace

// Rank of every pixel in its size x size window, as outLo + (outHi - outLo) *
// rank / size^2. The window's centre is its pixel size / 2 from the top left,
// as for every window filter (an even window reaches one further up and left
// than down and right). The window histogram slides one column per step along
// a row; the histogram a row starts from slides one row per step down a
// stripe. Returns CV_8U when `byteOut`, else CV_64F.
cv::Mat localRankMap(const cv::Mat& idx, int size, double outLo, double outHi, bool byteOut) {
  CV_Assert(idx.type() == CV_8U);
  const int top = size / 2, left = size / 2;
  cv::Mat pad;
  cv::copyMakeBorder(idx, pad, top, size - 1 - top, left, size - 1 - left, cv::BORDER_REFLECT);
  const int rows = idx.rows, cols = idx.cols;
  const size_t step = pad.step;
  const double n = double(size) * size;
  const double scale = (outHi - outLo) / n;
  cv::Mat out(rows, cols, byteOut ? CV_8U : CV_64F);
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) {
    SlidingHist start, h;
    start.clear();
    for (int i = 0; i < size; ++i) start.addRow(pad.ptr<uint8_t>(r.start + i), size);
    for (int y = r.start; y < r.end; ++y) {
      if (y > r.start) {
        start.removeRow(pad.ptr<uint8_t>(y - 1), size);
        start.addRow(pad.ptr<uint8_t>(y + size - 1), size);
      }
      h = start;
      const uint8_t* base = pad.ptr<uint8_t>(y);
      const uint8_t* centre = idx.ptr<uint8_t>(y);
      for (int x = 0; x < cols; ++x) {
        if (x > 0) h.shiftColumn(base + x - 1, base + x + size - 1, step, size);
        const double v = outLo + h.countUpTo(centre[x]) * scale;
        if (byteOut) out.ptr<uint8_t>(y)[x] = cv::saturate_cast<uint8_t>(v);
        else out.ptr<double>(y)[x] = v;
      }
    }
  }, std::max(1.0, rows / 16.0));
  return out;
}

Image localEqualize(const Image& in, int size, int band) {
  requireReal(in);
  requireWindow(in, size);
  return perBand(in, band, [&](const cv::Mat& b, int32_t dataType) -> cv::Mat {
    Levels lv = toLevels(b, dataType, 256);
    const bool byteData = dataType == BYTE;
    return localRankMap(lv.idx, size, byteData ? 0 : lv.lo, byteData ? 255 : lv.hi,
                        b.depth() == CV_8U);
  });
}

namespace {

enum class AceKind { Plain, Log, Exp };

Image ace(const Image& in, int size, double meanFactor, double gainFactor, AceKind kind) {
  requireReal(in);
  requireWindow(in, size);
  require(std::isfinite(meanFactor) && std::isfinite(gainFactor), "bad factors");
  Image out = in.likeZeros();
  out.dataType = FLOAT;
  const cv::Size win(size, size);
  for (int b = 0; b < in.nbands(); ++b) {
    cv::Mat v, res;
    in.bands[b].convertTo(v, CV_64F);
    require(cv::checkRange(v), "values that are not finite");
    if (kind == AceKind::Plain) {
      cv::Mat m;
      cv::blur(v, m, win, cv::Point(-1, -1), cv::BORDER_REFLECT);
      // meanFactor * m + gainFactor * (v - m)
      cv::addWeighted(m, meanFactor - gainFactor, v, gainFactor, 0.0, res);
    } else {
      // Values normalised into (0, 1]: t = (v - m0 + 1) / (M - m0 + 1).
      double lo, hi;
      cv::minMaxLoc(v, &lo, &hi);
      const double m0 = std::min(0.0, lo), range = hi - m0 + 1.0;
      cv::Mat t, lt, m, lm, e;
      v.convertTo(t, CV_64F, 1.0 / range, (1.0 - m0) / range);
      cv::log(t, lt);
      if (kind == AceKind::Log) {
        cv::blur(lt, lm, win, cv::Point(-1, -1), cv::BORDER_REFLECT);  // ln of the geometric mean
      } else {
        cv::blur(t, m, win, cv::Point(-1, -1), cv::BORDER_REFLECT);  // arithmetic mean
        cv::log(m, lm);
      }
      // exp(gain * (ln t - ln m) + mean * ln m)
      cv::addWeighted(lt, gainFactor, lm, meanFactor - gainFactor, 0.0, e);
      cv::exp(e, res);
      res.convertTo(res, CV_64F, range, m0 - 1.0);
    }
    res.convertTo(out.bands[b], CV_32F);
    require(cv::checkRange(out.bands[b]), "result out of range");
  }
  return out;
}

}  // namespace

Image ace2(const Image& in, int size, double meanFactor, double gainFactor) {
  return ace(in, size, meanFactor, gainFactor, AceKind::Plain);
}
Image logAce(const Image& in, int size, double meanFactor, double gainFactor) {
  return ace(in, size, meanFactor, gainFactor, AceKind::Log);
}
Image expAce(const Image& in, int size, double meanFactor, double gainFactor) {
  return ace(in, size, meanFactor, gainFactor, AceKind::Exp);
}

}  // namespace qelt::hist
