// The orthonormal cosine transform of blocks.
#include "server/ops/transforms/transforms.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/ops/transforms/transforms_support.h"

namespace qelt {

using namespace transforms_support;

namespace {

// The orthonormal DCT-II of size n as a matrix, m[k][j] = a(k) cos(pi (2j + 1) k / 2n);
// its transpose is the inverse (DCT-III).
std::vector<double> dctMatrix(int n, bool inverse) {
  std::vector<double> m(static_cast<size_t>(n) * n);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j) {
      const double a = std::sqrt((k == 0 ? 1.0 : 2.0) / n);
      const double c = a * std::cos(std::numbers::pi * (2 * j + 1) * k / (2.0 * n));
      m[inverse ? static_cast<size_t>(j) * n + k : static_cast<size_t>(k) * n + j] = c;
    }
  return m;
}

// M X M^T of every N x N block of a row of blocks (`src`, N rows) into `dst`,
// summed in double: along the rows first, then down the columns, both as
// plain loops the compiler vectorises. For small blocks this is several
// times quicker than a general transform call per block.
template <int N, class T>
void smallDctBlockRow(const cv::Mat& src, cv::Mat& dst, const std::vector<double>& m) {
  const int cols = src.cols;
  // Scratch rows kept by each thread: the block rows of one band are many.
  thread_local std::vector<double> rowsDone, line;
  rowsDone.resize(static_cast<size_t>(N) * cols);
  double mt[N][N];  // mt[j][k] = m[k][j]
  for (int k = 0; k < N; ++k)
    for (int j = 0; j < N; ++j) mt[j][k] = m[static_cast<size_t>(k) * N + j];
  for (int r = 0; r < N; ++r) {
    const T* s = src.ptr<T>(r);
    double* t = &rowsDone[static_cast<size_t>(r) * cols];
    for (int x0 = 0; x0 < cols; x0 += N) {
      double acc[N] = {};
      for (int j = 0; j < N; ++j) {
        const double v = s[x0 + j];
        for (int k = 0; k < N; ++k) acc[k] += mt[j][k] * v;
      }
      for (int k = 0; k < N; ++k) t[x0 + k] = acc[k];
    }
  }
  line.resize(cols);
  for (int k = 0; k < N; ++k) {
    const double* mk = &m[static_cast<size_t>(k) * N];
    const double* t0 = rowsDone.data();
    for (int x = 0; x < cols; ++x) line[x] = mk[0] * t0[x];
    for (int j = 1; j < N; ++j) {
      const double* tj = &rowsDone[static_cast<size_t>(j) * cols];
      const double c = mk[j];
      for (int x = 0; x < cols; ++x) line[x] += c * tj[x];
    }
    T* d = dst.ptr<T>(k);
    for (int x = 0; x < cols; ++x) d[x] = static_cast<T>(line[x]);
  }
}

template <int N>
void smallDctBlockRow(const cv::Mat& src, cv::Mat& dst, const std::vector<double>& m) {
  if (src.depth() == CV_64F) smallDctBlockRow<N, double>(src, dst, m);
  else smallDctBlockRow<N, float>(src, dst, m);
}

}  // namespace

cv::Mat dctBlocks(const cv::Mat& band, int block, bool inverse) {
  requireBlocks(band, block);
  require(band.channels() == 1, "complex data");
  require(block == 1 || block % 2 == 0, "block size must be even");
  if (block == 1) return copyAtWorkDepth(band);  // the 1-point orthonormal DCT is the identity
  cv::Mat out(band.size(), workDepth(band));
  const bool small = block == 4 || block == 8 || block == 16;
  const std::vector<double> m = small ? dctMatrix(block, inverse) : std::vector<double>();
  forEachBlockRow(band.rows, block, [&](int y) {
    if (small) {
      cv::Mat buf;
      const cv::Mat src = blockRowAtWorkDepth(band, y, block, buf);
      cv::Mat dst = out.rowRange(y, y + block);
      if (block == 4) smallDctBlockRow<4>(src, dst, m);
      else if (block == 8) smallDctBlockRow<8>(src, dst, m);
      else smallDctBlockRow<16>(src, dst, m);
      return;
    }
    // Larger blocks are transformed where they lie in the result, their
    // samples put there first: no copy of a row of blocks is held beside it.
    for (int x = 0; x < band.cols; x += block) {
      cv::Mat dst = out(cv::Rect(x, y, block, block));
      const cv::Mat src = band(cv::Rect(x, y, block, block));
      if (src.depth() == dst.depth()) src.copyTo(dst);
      else src.convertTo(dst, dst.depth());
      CV_Assert(dst.data == out.ptr(y, x));
      cv::dct(dst, dst, inverse ? cv::DCT_INVERSE : 0);
    }
  });
  return out;
}

Image dctTransform(const Image& in, int block) {
  requireReal(in);
  require(block == 1 || (block >= 2 && block % 2 == 0), "block size must be even");
  Padded p = padTo(in, block);
  std::vector<cv::Mat> bands;
  for (const cv::Mat& b : p.bands) bands.push_back(dctBlocks(b, block, false));
  return forwardResult(in, std::move(bands), p.padded, blockRecord(prog::DCT, block));
}

Image idctTransform(const Image& in, int block) {
  require(!in.empty(), "empty image");
  requireReal(in);
  std::vector<cv::Mat> bands;
  for (const cv::Mat& b : in.bands) bands.push_back(dctBlocks(b, block, true));
  return inverseResult(in, std::move(bands), prog::DCT);
}

}  // namespace qelt
