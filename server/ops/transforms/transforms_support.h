// Helpers shared by the transforms' sources.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "server/Image.h"
#include "server/OpSupport.h"
#include "server/ops/support/bands.h"

namespace qelt::transforms_support {

inline int workDepth(const cv::Mat& m) { return m.depth() == CV_64F ? CV_64F : CV_32F; }

// A new band of `m`'s values in the working depth (one conversion or copy).
inline cv::Mat copyAtWorkDepth(const cv::Mat& m) {
  cv::Mat out;
  m.convertTo(out, workDepth(m));
  return out;
}

inline cv::Mat toWorkDepth(const cv::Mat& m) {
  const int wd = workDepth(m);
  if (m.depth() == wd) return m;
  cv::Mat out;
  m.convertTo(out, wd);
  return out;
}

inline void requireBlocks(const cv::Mat& band, int block) {
  require(block >= 1, "block size must be positive");
  require(band.rows % block == 0 && band.cols % block == 0, "size is not a multiple of the block");
}

// The bands of `in` zero-padded on the right and bottom to multiples of
// `multiple`, and the size record to keep when padding happened.
struct Padded {
  std::vector<cv::Mat> bands;
  bool padded = false;
};

Padded padTo(const Image& in, int multiple);

// The result image of a forward transform: formats from `in`, history of `in`
// plus the transform's record (and the original size when padded).
Image forwardResult(const Image& in, std::vector<cv::Mat>&& bands, bool padded,
                    const HistoryRecord& record);

// The result of an inverse transform: the record of `program` is dropped and
// the padding the forward transform added is cropped off.
Image inverseResult(const Image& in, std::vector<cv::Mat>&& bands, int32_t program);

inline void requireReal(const Image& in) { require(!in.complex(), "complex data"); }

// Runs fn(y) for the top row y of every row of blocks, the rows of blocks in
// parallel. Blocks are transformed independently of each other, so the
// result is the same for any number of threads. A transform that works
// within one block in parallel (big blocks) does so when there is just one
// row of blocks; otherwise those inner loops run on the calling thread.
template <class F>
void forEachBlockRow(int rows, int block, F&& fn) {
  cv::parallel_for_(cv::Range(0, rows / block), [&](const cv::Range& r) {
    for (int i = r.start; i < r.end; ++i) fn(i * block);
  });
}

template <class F>
void forEachBlock(cv::Mat& m, int block, F&& fn) {
  forEachBlockRow(m.rows, block, [&](int y) {
    for (int x = 0; x < m.cols; x += block) {
      cv::Mat b = m(cv::Rect(x, y, block, block));
      fn(b);
    }
  });
}

// Rows y .. y+block of `band` in the working depth: a view when the band
// has it already, else converted into `buf`.
inline cv::Mat blockRowAtWorkDepth(const cv::Mat& band, int y, int block, cv::Mat& buf) {
  const cv::Mat rows = band.rowRange(y, y + block);
  if (rows.depth() == workDepth(band)) return rows;
  rows.convertTo(buf, workDepth(band));
  return buf;
}

}  // namespace qelt::transforms_support
