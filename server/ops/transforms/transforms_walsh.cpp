// The Walsh, Hadamard and Haar transforms of blocks.
#include "server/ops/transforms/transforms.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/Walsh.h"
#include "server/ops/transforms/transforms_support.h"

namespace qelt {

using namespace transforms_support;

namespace {

// The n > 0 test rejects zero and negatives; n & (n - 1) clears the lowest set bit, so it is zero
// only for a single set bit: 8 & 7 is 0, but 6 & 5 is 4.
bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Multi-level Haar on one line of n values, n a power of two. Each forward pass puts scaled pair
// sums in the first half of the first m values and differences in the second half, then repeats on
// the sums. For example, {3, 1} becomes {2.83, 1.41}. The inverse walks m upward and interleaves
// again; since s times s is 0.5, it gives back {3, 1}.
template <class T>
void haarRow(T* p, int n, bool inverse, std::vector<T>& tmp) {
  const T s = static_cast<T>(std::numbers::sqrt2 / 2);
  tmp.resize(n);
  if (!inverse) {
    for (int m = n; m >= 2; m /= 2) {
      const int h = m / 2;
      for (int i = 0; i < h; ++i) {
        tmp[i] = (p[2 * i] + p[2 * i + 1]) * s;
        tmp[h + i] = (p[2 * i] - p[2 * i + 1]) * s;
      }
      // Results are built in tmp and copied back because writing into p directly would overwrite
      // pairs that have not been read yet; entries of tmp past m are never copied.
      std::copy(tmp.begin(), tmp.begin() + m, p);
    }
  } else {
    for (int m = 2; m <= n; m *= 2) {
      const int h = m / 2;
      for (int i = 0; i < h; ++i) {
        tmp[2 * i] = (p[i] + p[h + i]) * s;
        tmp[2 * i + 1] = (p[i] - p[h + i]) * s;
      }
      std::copy(tmp.begin(), tmp.begin() + m, p);
    }
  }
}

// Applies `rowFn(T* row, int n)` to every row of the top-left h x w region of
// `m`, then to every column (through a transpose). `columnsFirst` reverses.
template <class T, class F>
void separable(cv::Mat& m, int h, int w, bool columnsFirst, F&& rowFn) {
  // region is a view into m. cv::transpose back into it keeps its data, because the size and type
  // match, so both passes land in m.
  cv::Mat region = m(cv::Rect(0, 0, w, h));
  auto rowsPass = [&](cv::Mat& r) {
    for (int y = 0; y < r.rows; ++y) rowFn(r.ptr<T>(y), r.cols);
  };
  auto colsPass = [&](cv::Mat& r) {
    cv::Mat t;
    cv::transpose(r, t);
    rowsPass(t);
    cv::transpose(t, r);
  };
  // The Haar inverse passes true, so it undoes the column pass before the row pass, the reverse of
  // the forward order.
  if (columnsFirst) {
    colsPass(region);
    rowsPass(region);
  } else {
    rowsPass(region);
    colsPass(region);
  }
}

// dst(i, j) = src(rowIdx[i], colIdx[j]) for one block.
template <class T>
void gather(const cv::Mat& src, cv::Mat& dst, const std::vector<int>& rowIdx,
            const std::vector<int>& colIdx) {
  for (int i = 0; i < dst.rows; ++i) {
    const T* s = src.ptr<T>(rowIdx[i]);
    T* d = dst.ptr<T>(i);
    for (int j = 0; j < dst.cols; ++j) d[j] = s[colIdx[j]];
  }
}

// Forward: butterflies on rows then columns, one factor 1/n after both, and for Walsh a reordering
// of rows and columns by perm. The Walsh inverse first gathers by inv back to natural order, then
// runs the same butterflies and scaling.
template <class T>
void walshHadamardBlock(cv::Mat& blk, bool hadamard, const std::vector<int>& perm,
                        const std::vector<int>& inv, bool inverse) {
  const int n = blk.rows;
  // gather needs a separate target because it reads blk at permuted positions.
  cv::Mat tmp(n, n, blk.type());
  if (!hadamard && inverse) {  // sequency order back to natural order
    gather<T>(blk, tmp, inv, inv);
    tmp.copyTo(blk);
  }
  separable<T>(blk, n, n, false, [](T* p, int len) { hadamardButterflies(p, len); });
  blk *= 1.0 / n;
  if (!hadamard && !inverse) {
    gather<T>(blk, tmp, perm, perm);
    tmp.copyTo(blk);
  }
}

}  // namespace

namespace {
cv::Mat walshBlocks(const cv::Mat& band, int block, bool hadamard, bool inverse) {
  requireBlocks(band, block);
  require(isPowerOfTwo(block), "block size must be a power of two");
  require(band.channels() == 1, "complex data");
  cv::Mat out = copyAtWorkDepth(band);
  const std::vector<int> perm = walshOrder(block);
  std::vector<int> inv(block);
  // inv is the inverse permutation: perm {0,2,3,1} gives inv {0,3,1,2}.
  for (int s = 0; s < block; ++s) inv[perm[s]] = s;
  // Every block is a view into out, so each block's result is written into out in place.
  forEachBlock(out, block, [&](cv::Mat& b) {
    if (out.depth() == CV_64F) walshHadamardBlock<double>(b, hadamard, perm, inv, inverse);
    else walshHadamardBlock<float>(b, hadamard, perm, inv, inverse);
  });
  return out;
}
}  // namespace

cv::Mat walshHadamardBlocks(const cv::Mat& band, int block, bool hadamard) {
  // The orthonormal natural-order Hadamard matrix is symmetric and its own
  // inverse; the Walsh matrix is it with rows reordered, so its inverse needs
  // the reordering undone first. This function does the forward direction;
  // walhadTransform handles both.
  return walshBlocks(band, block, hadamard, false);
}

cv::Mat haarBlocks(const cv::Mat& band, int block, bool inverse) {
  requireBlocks(band, block);
  require(isPowerOfTwo(block), "block size must be a power of two");
  require(band.channels() == 1, "complex data");
  cv::Mat out = copyAtWorkDepth(band);
  forEachBlock(out, block, [&](cv::Mat& b) {
    if (out.depth() == CV_64F) {
      std::vector<double> tmp;
      separable<double>(b, block, block, inverse,
                        [&](double* p, int n) { haarRow(p, n, inverse, tmp); });
    } else {
      std::vector<float> tmp;
      separable<float>(b, block, block, inverse,
                       [&](float* p, int n) { haarRow(p, n, inverse, tmp); });
    }
  });
  return out;
}

// Bit 1 of mode picks Hadamard and bit 0 picks forward: 0 is inverse Walsh, 1 forward Walsh, 2
// inverse Hadamard, 3 forward Hadamard.
Image walhadTransform(const Image& in, int mode, int block) {
  require(mode >= 0 && mode <= 3, "bad Walsh-Hadamard mode");
  requireReal(in);
  require(isPowerOfTwo(block), "block size must be a power of two");
  const bool hadamard = mode >= 2;
  const bool forward = (mode & 1) != 0;
  const int32_t program = hadamard ? prog::HADAMARD : prog::WALSH;
  if (forward) {
    // Padding to the block size lets any image size go forward; forwardResult records the original
    // size so the inverse can crop it.
    Padded p = padTo(in, block);
    std::vector<cv::Mat> bands;
    for (const cv::Mat& b : p.bands) bands.push_back(walshHadamardBlocks(b, block, hadamard));
    return forwardResult(in, std::move(bands), p.padded, blockRecord(program, block));
  }
  // The inverse does not pad: walshBlocks rejects bands whose size is not a multiple of block.
  require(!in.empty(), "empty image");
  std::vector<cv::Mat> bands;
  for (const cv::Mat& b : in.bands) bands.push_back(walshBlocks(b, block, hadamard, true));
  return inverseResult(in, std::move(bands), program);
}

// Direction 1 is forward with padding, and 0 is inverse with cropping, mirroring walhadTransform.
Image haarTransform(const Image& in, int direction, int block) {
  require(direction == 0 || direction == 1, "bad Haar direction");
  requireReal(in);
  require(isPowerOfTwo(block), "block size must be a power of two");
  if (direction == 1) {
    Padded p = padTo(in, block);
    std::vector<cv::Mat> bands;
    for (const cv::Mat& b : p.bands) bands.push_back(haarBlocks(b, block, false));
    return forwardResult(in, std::move(bands), p.padded, blockRecord(prog::HAAR, block));
  }
  require(!in.empty(), "empty image");
  std::vector<cv::Mat> bands;
  for (const cv::Mat& b : in.bands) bands.push_back(haarBlocks(b, block, true));
  return inverseResult(in, std::move(bands), prog::HAAR);
}

}  // namespace qelt
