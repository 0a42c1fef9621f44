// Small helpers shared by the filter sources.
#pragma once

#include <cstdint>
#include <algorithm>
#include <type_traits>
#include <utility>

#include <opencv2/core.hpp>

#include "server/Image.h"
#include "server/ops/support/bands.h"

namespace qelt::filters_support {

// A seed for the noise generators, different for every call.
uint64_t freshSeed();

// Rows in each strip of the strip-wise filters below.
constexpr int kFilterStrip = 64;

// Runs a window filter strip by strip, the strips in parallel, so that its
// temporaries stay small, in cache and reused. `fn(rows)` filters a
// horizontal strip of the band that carries `before` rows of context above
// and `after` below (fewer at the image's edges) and returns a result of the
// strip's size, whose own rows are converted to `outType` (rounded and
// saturated) into the result; `fn(rows, top, h)` instead returns just the h
// own rows, which start at row `top` of the strip. The strip is a view into
// the band, so OpenCV's filters see the true pixels beyond it; a copy of it
// sees its own edge as the border, which only touches the context rows. Exact for any
// filter whose output row depends only on the input rows within the
// context. `fn` must be safe to run on several strips at once (its scratch
// space thread_local). `stripRows` rows to a strip (fewer keep the
// temporaries of wide bands small).
template <class F>
cv::Mat stripwise(const cv::Mat& band, int before, int after, int outType, F&& fn,
                  int stripRows = kFilterStrip) {
  cv::Mat out(band.size(), outType);
  byRowStrips(band.rows, stripRows, [&](const cv::Range& own) {
    const int y0 = own.start, y1 = own.end;
    const int a = std::max(0, y0 - before), b = std::min(band.rows, y1 + after);
    cv::Mat dst = out.rowRange(own);
    if constexpr (std::is_invocable_v<F&, const cv::Mat&, int, int>) {
      const cv::Mat res = fn(band.rowRange(a, b), y0 - a, y1 - y0);
      res.convertTo(dst, outType);
    } else {
      const cv::Mat res = fn(band.rowRange(a, b));
      res.rowRange(y0 - a, y1 - a).convertTo(dst, outType);
    }
  });
  return out;
}

// For a filter that is one OpenCV call which reads the pixels around a view
// from the band itself (box and separable filters; not medianBlur, which
// repeats a view's own edge rows): `fn(rows, dst)` filters strips of the
// band's rows straight into the same rows of the result, the strips in
// parallel. No context is copied or filtered twice and nothing of a strip's
// size is allocated, so every row is what the whole band gives and the
// threads hold no pieces of the image. On one thread the whole band goes to
// `fn` at once, which reads no row of context twice.
template <class F>
cv::Mat intoRows(const cv::Mat& band, int outType, F&& fn) {
  cv::Mat out(band.size(), outType);
  const auto into = [&](const cv::Range& own) {
    cv::Mat dst = out.rowRange(own);
    const uchar* const at = dst.data;
    fn(band.rowRange(own), dst);
    CV_Assert(dst.data == at);  // written where it lies, not into a new Mat
  };
  if (cv::getNumThreads() <= 1)
    into(cv::Range(0, band.rows));
  else
    byRowStrips(band.rows, kFilterStrip, into);
  return out;
}

// intoRows for a filter that is one OpenCV call which treats the edges of the
// view it is given as the image's (OpenCV's median for windows up to 5,
// which reads nothing beyond the view and copies nothing): `fn(rows, dst)`
// filters tall strips of the band's rows straight into the same rows of the
// result, and then the `reach` rows on each side of every boundary between
// strips, whose windows cross it, are filtered again from the band with
// their context, into a small buffer of the thread's, and copied into
// place. Nothing of a strip's size is copied or allocated, and all the
// threads together do barely more work than one call on the whole band,
// which is what one thread does. Exact for any filter whose output pixel
// depends only on the input within `reach` rows of it.
template <class F>
cv::Mat intoRowsRedoingEdges(const cv::Mat& band, int reach, F&& fn) {
  cv::Mat out(band.size(), band.type());
  const int threads = cv::getNumThreads();
  // A few strips a thread, each many times as tall as the rows it redoes.
  const int stripRows = std::max((band.rows + 4 * threads - 1) / (4 * threads), 32 * std::max(1, reach));
  if (threads <= 1 || stripRows >= band.rows) {
    fn(band, out);
    return out;
  }
  byRowStrips(band.rows, stripRows, [&](const cv::Range& own) {
    cv::Mat dst = out.rowRange(own);
    const uchar* const at = dst.data;
    fn(band.rowRange(own), dst);
    CV_Assert(dst.data == at);  // written where it lies, not into a new Mat
    // Rows [y0, y1) of the result from the band's rows `reach` around them.
    thread_local cv::Mat edge;
    const auto redo = [&](int y0, int y1) {
      const int a = std::max(0, y0 - reach), b = std::min(band.rows, y1 + reach);
      fn(band.rowRange(a, b), edge);
      edge.rowRange(y0 - a, y1 - a).copyTo(out.rowRange(y0, y1));
    };
    if (own.start > 0) redo(own.start, std::min(own.end, own.start + reach));
    if (own.end < band.rows) redo(std::max(own.start, own.end - reach), own.end);
  });
  return out;
}

// stripwise for a filter that is one OpenCV call on the band as it is: on one
// thread the whole band goes to that call at once (no strip copied back, no
// context filtered twice, and OpenCV picks its method for the band's size),
// on more threads strip by strip. The same result either way.
template <class F>
cv::Mat stripwiseOrWhole(const cv::Mat& band, int before, int after, int outType, F&& fn) {
  if (cv::getNumThreads() > 1) return stripwise(band, before, after, outType, fn);
  cv::Mat res = fn(band);
  if (res.type() == outType) return res;
  cv::Mat out;
  res.convertTo(out, outType);
  return out;
}

// stripwiseOrWhole in tiles of 64 rows and about 1024 columns, each with
// `reach` rows and columns of context on every side (fewer at the image's
// edges): for a filter that treats the edges of what it is given as the
// image's (OpenCV's median), whose strips of a wide image would hold each
// thread's copies of whole rows. Exact for any filter whose output pixel
// depends only on the input within `reach` of it.
template <class F>
cv::Mat tilesOrWhole(const cv::Mat& band, int reach, int outType, F&& fn) {
  if (cv::getNumThreads() <= 1) return stripwiseOrWhole(band, reach, reach, outType, fn);
  constexpr int kTileCols = 1024;
  cv::Mat out(band.size(), outType);
  const int across = std::max(1, (band.cols + kTileCols / 2) / kTileCols);
  const int tileCols = (band.cols + across - 1) / across;
  const int down = (band.rows + kFilterStrip - 1) / kFilterStrip;
  cv::parallel_for_(cv::Range(0, down * across), [&](const cv::Range& r) {
    for (int t = r.start; t < r.end; ++t) {
      const int y0 = t / across * kFilterStrip, y1 = std::min(band.rows, y0 + kFilterStrip);
      const int x0 = t % across * tileCols, x1 = std::min(band.cols, x0 + tileCols);
      if (x0 >= x1) continue;
      const cv::Range rows(std::max(0, y0 - reach), std::min(band.rows, y1 + reach));
      const cv::Range cols(std::max(0, x0 - reach), std::min(band.cols, x1 + reach));
      const cv::Mat res = fn(band(rows, cols));
      cv::Mat dst = out(cv::Range(y0, y1), cv::Range(x0, x1));
      res(cv::Range(y0 - rows.start, y1 - rows.start), cv::Range(x0 - cols.start, x1 - cols.start))
          .convertTo(dst, outType);
    }
  });
  return out;
}

}  // namespace qelt::filters_support
