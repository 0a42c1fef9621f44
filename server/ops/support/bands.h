// What most operations do to make their result: a new image that keeps the
// input's formats and history, its bands made band by band.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "server/Image.h"

namespace qelt {

// A new image without bands that has `in`'s data type, data format, colour
// format, image format and history (not the compressed data it came from).
inline Image imageLike(const Image& in) {
  Image out;
  out.dataType = in.dataType;
  out.dataFormat = in.dataFormat;
  out.colorFormat = in.colorFormat;
  out.imageFormat = in.imageFormat;
  out.history = in.history;
  return out;
}

// The same with another data type and data format, and another colour format
// unless `colorFormat` is negative.
inline Image imageLike(const Image& in, int32_t dataType, int32_t dataFormat,
                       int32_t colorFormat = -1) {
  Image out = imageLike(in);
  out.dataType = dataType;
  out.dataFormat = dataFormat;
  if (colorFormat >= 0) out.colorFormat = colorFormat;
  return out;
}

// `imageLike(in)` whose bands are `fn(band)`; its data type follows the
// depth of the bands `fn` returns.
template <class F>
Image mapBands(const Image& in, F&& fn) {
  Image out = imageLike(in);
  out.bands.reserve(in.bands.size());
  for (const cv::Mat& b : in.bands) out.bands.push_back(fn(b));
  const Bands& made = out.bands;  // read only: a band `fn` passed through stays shared
  if (!made.empty() && !made[0].empty()) out.dataType = dataTypeOfDepth(made[0].depth());
  return out;
}

// A band as one CV_64F channel: the values themselves, or the magnitude of
// complex values.
inline cv::Mat realMagnitude(const cv::Mat& band) {
  cv::Mat d;
  band.convertTo(d, CV_64F);
  if (d.channels() == 1) return d;
  cv::Mat parts[2];
  cv::split(d, parts);
  cv::Mat mag;
  cv::magnitude(parts[0], parts[1], mag);
  return mag;
}

// Runs fn(rows) over strips of about `samples` samples (64K unless said) of
// a rows x cols band, the strips in parallel. For pixel-wise operations,
// where every output pixel depends on its own inputs alone, any split gives
// the same result; the strips keep each one's temporaries (converted
// operands, masks) in cache. Work with no temporaries takes larger strips
// (kPlainStrip): fewer calls, each streaming from memory.
constexpr int kPlainStrip = 1 << 18;

// Runs fn(rows) over the strips of `stripRows` rows (the last one shorter)
// of `rows` rows, the strips in parallel.
template <class F>
void byRowStrips(int rows, int stripRows, F&& fn) {
  const int strips = (rows + stripRows - 1) / stripRows;
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& r) {
    for (int i = r.start; i < r.end; ++i)
      fn(cv::Range(i * stripRows, std::min(rows, (i + 1) * stripRows)));
  });
}

// Runs fn(rows) over ranges of rows that together cover [0, rows) once, on
// every thread: each thread takes the next range of what is left whenever it
// comes free, a range being a 2 * threads-th of the rows left (at least
// `minRows`, and a multiple of `step` but for the last), so the ranges shrink
// as the rows run out and the threads finish together instead of idling
// while one works through a long last strip. One thread gets all the rows in
// one call. Only for work whose rows come out the same wherever a range
// starts and ends.
template <class F>
void byShrinkingRows(int rows, int minRows, int step, F&& fn) {
  if (rows <= 0) return;
  const int threads = std::max(1, cv::getNumThreads());
  if (threads == 1 || rows <= minRows) {
    fn(cv::Range(0, rows));
    return;
  }
  std::atomic<int> next{0};
  // One task a thread; a task run on its own (nested in another parallel
  // loop) takes every range by itself.
  cv::parallel_for_(
      cv::Range(0, threads),
      [&](const cv::Range&) {
        for (;;) {
          int y0 = next.load(std::memory_order_relaxed), y1 = 0;
          do {
            if (y0 >= rows) return;
            const int n = std::max(minRows, (rows - y0 + 2 * threads - 1) / (2 * threads));
            y1 = std::min(rows, y0 + (n + step - 1) / step * step);
          } while (!next.compare_exchange_weak(y0, y1, std::memory_order_relaxed));
          fn(cv::Range(y0, y1));
        }
      },
      threads);
}

template <class F>
void byStrips(int rows, int cols, F&& fn, int samples = 1 << 16) {
  byRowStrips(rows, std::max(1, samples / std::max(1, cols)), fn);
}

// Rows per strip of the strip-wise sums below: about 64K samples, at most
// 16 rows. A function of the width alone, never of the thread count.
inline int sumStripRows(int cols) { return std::clamp((1 << 16) / std::max(1, cols), 1, 16); }

// Buffers a worker keeps from one strip to the next. m[i] is a Mat of doubles
// over buffer i: converting into it in the same size reuses its memory, and
// buffers from plain malloc (not aligned blocks, which leave the heap
// fragmented when made and freed over and over) are reused exactly.
struct StripScratch {
  std::vector<cv::Mat> m;
  std::vector<std::vector<double>> buf;
  // m[i] as a rows x cols CV_64F Mat over buffer i (the reference holds
  // until the next call).
  cv::Mat& doubles(size_t i, int rows, int cols) {
    if (m.size() <= i) {
      m.resize(i + 1);
      buf.resize(i + 1);
    }
    std::vector<double>& b = buf[i];
    if (b.size() < size_t(rows) * cols) b.resize(size_t(rows) * cols);
    m[i] = cv::Mat(rows, cols, CV_64F, b.data());
    return m[i];
  }
};

// fn(rows, scratch) for the fixed strips of rows (sumStripRows) of a band of
// `rows` x `cols`, the strips in parallel, the values returned in strip
// order: adding them up in that order gives the same sum for any thread
// count. `scratch` goes with the worker from strip to strip.
template <class T, class F>
std::vector<T> overFixedStrips(int rows, int cols, F&& fn) {
  const int stripRows = sumStripRows(cols);
  const int strips = (rows + stripRows - 1) / stripRows;
  std::vector<T> values(strips);
  // A few runs of strips per thread, each with its own scratch (how the
  // strips are shared out changes no strip's value).
  const double runs = std::min<double>(strips, 4.0 * std::max(1, cv::getNumThreads()));
  cv::parallel_for_(
      cv::Range(0, strips),
      [&](const cv::Range& r) {
        StripScratch scratch;
        for (int i = r.start; i < r.end; ++i)
          values[i] = fn(cv::Range(i * stripRows, std::min(rows, (i + 1) * stripRows)), scratch);
      },
      runs);
  return values;
}

}  // namespace qelt
