// Image transforms: Fourier, cosine, Walsh-Hadamard, Haar and wavelets.
#include "server/ops/transforms/transforms.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/ops/support/bands.h"

namespace qelt {

// ---- processing history -----------------------------------------------------

const HistoryRecord* findRecord(const History& h, int32_t program) {
  for (auto it = h.rbegin(); it != h.rend(); ++it)
    if (it->prog == program) return &*it;
  return nullptr;
}

void attachRecord(History& h, const HistoryRecord& r) {
  removeRecords(h, r.prog);
  h.push_back(r);
}

bool removeRecords(History& h, int32_t program) {
  const auto before = h.size();
  std::erase_if(h, [&](const HistoryRecord& r) { return r.prog == program; });
  return h.size() != before;
}

int32_t latestTransform(const History& h, int32_t filter) {
  static constexpr int32_t kForward[] = {prog::DCT,  prog::FFT,  prog::WALSH,
                                         prog::HADAMARD, prog::HAAR, prog::WAVELET};
  if (filter != 1 && filter != 2) return 0;
  for (auto it = h.rbegin(); it != h.rend(); ++it) {
    if (filter == 1) {
      if (it->prog == prog::FFT) return it->prog;
    } else if (std::find(std::begin(kForward), std::end(kForward), it->prog) !=
               std::end(kForward)) {
      return it->prog;
    }
  }
  return 0;
}

HistoryRecord blockRecord(int32_t program, int block) {
  HistoryRecord r;
  r.prog = program;
  r.type = kHistoryTypeTransform;
  r.value = static_cast<float>(block);
  return r;
}

namespace {

constexpr int64_t kMaxBandPixels = int64_t(8192) * 8192;

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

int workDepth(const cv::Mat& m) { return m.depth() == CV_64F ? CV_64F : CV_32F; }

// A new band of `m`'s values in the working depth (one conversion or copy).
cv::Mat copyAtWorkDepth(const cv::Mat& m) {
  cv::Mat out;
  m.convertTo(out, workDepth(m));
  return out;
}

cv::Mat toWorkDepth(const cv::Mat& m) {
  const int wd = workDepth(m);
  if (m.depth() == wd) return m;
  cv::Mat out;
  m.convertTo(out, wd);
  return out;
}

void requireBlocks(const cv::Mat& band, int block) {
  require(block >= 1, "block size must be positive");
  require(band.rows % block == 0 && band.cols % block == 0, "size is not a multiple of the block");
}

// The bands of `in` zero-padded on the right and bottom to multiples of
// `multiple`, and the size record to keep when padding happened.
struct Padded {
  std::vector<cv::Mat> bands;
  bool padded = false;
};

Padded padTo(const Image& in, int multiple) {
  require(!in.empty(), "empty image");
  require(multiple >= 1, "block size must be positive");
  const int64_t rows = (int64_t(in.rows()) + multiple - 1) / multiple * multiple;
  const int64_t cols = (int64_t(in.cols()) + multiple - 1) / multiple * multiple;
  require(rows * cols <= kMaxBandPixels, "image too large for this block size");
  Padded p;
  p.padded = rows != in.rows() || cols != in.cols();
  for (const cv::Mat& b : in.bands) {
    if (!p.padded) {
      p.bands.push_back(b);
      continue;
    }
    cv::Mat out;
    cv::copyMakeBorder(b, out, 0, int(rows) - b.rows, 0, int(cols) - b.cols, cv::BORDER_CONSTANT,
                       cv::Scalar::all(0));
    p.bands.push_back(out);
  }
  return p;
}

// The result image of a forward transform: formats from `in`, history of `in`
// plus the transform's record (and the original size when padded).
Image forwardResult(const Image& in, std::vector<cv::Mat>&& bands, bool padded,
                    const HistoryRecord& record) {
  Image out = imageLike(in, dataTypeOfDepth(bands[0].depth()),
                        bands[0].channels() == 2 ? COMPLEX : REAL);
  out.bands = std::move(bands);
  if (padded) {
    HistoryRecord size;
    size.prog = record.prog + prog::PADDED_SIZE_OFFSET;
    size.type = kHistoryTypeTransform;
    size.value1 = in.rows();
    size.value2 = in.cols();
    size.twoValues = true;
    attachRecord(out.history, size);
  }
  attachRecord(out.history, record);
  return out;
}

// The result of an inverse transform: the record of `program` is dropped and
// the padding the forward transform added is cropped off.
Image inverseResult(const Image& in, std::vector<cv::Mat>&& bands, int32_t program) {
  Image out = imageLike(in, dataTypeOfDepth(bands[0].depth()),
                        bands[0].channels() == 2 ? COMPLEX : REAL);
  out.bands = std::move(bands);
  removeRecords(out.history, program);
  const int32_t sizeProg = program + prog::PADDED_SIZE_OFFSET;
  if (const HistoryRecord* s = findRecord(out.history, sizeProg)) {
    const int r = s->value1, c = s->value2;
    if (r >= 1 && c >= 1 && r <= out.rows() && c <= out.cols()) {
      for (cv::Mat& b : out.bands) b = b(cv::Rect(0, 0, c, r)).clone();
    }
    removeRecords(out.history, sizeProg);
  }
  return out;
}

void requireReal(const Image& in) { require(!in.complex(), "complex data"); }

// ---- 1-D kernels on a row of n values ------------------------------------------

// Runs fn(cv::Range) over rows 0..n: in parallel for big blocks, directly
// for small ones, whose many calls would pay more for the dispatch.
template <class F>
void overRows(int n, int rowLength, F&& fn) {
  if (int64_t(n) * rowLength >= (int64_t(1) << 16)) cv::parallel_for_(cv::Range(0, n), fn);
  else fn(cv::Range(0, n));
}

template <class T>
void fwhtRow(T* p, int n) {
  for (int len = 1; len < n; len <<= 1)
    for (int i = 0; i < n; i += len << 1)
      for (int j = i; j < i + len; ++j) {
        const T a = p[j], b = p[j + len];
        p[j] = a + b;
        p[j + len] = a - b;
      }
}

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

// One level of an orthonormal periodic wavelet on n values (n even).
template <class T>
void waveletStep(T* p, int n, const double* h, int taps, bool inverse, std::vector<T>& tmp) {
  // g_k = (-1)^k h_{taps-1-k}
  double g[8];
  for (int k = 0; k < taps; ++k) g[k] = ((k & 1) ? -1.0 : 1.0) * h[taps - 1 - k];
  const int half = n / 2;
  tmp.assign(n, T(0));
  // Index 2i + k wraps round at the end of the line (it stays below 2n:
  // lines are at least 2 long, filters at most 4 taps).
  auto at = [n](int j) { return j < n ? j : j - n; };
  if (!inverse) {
    for (int i = 0; i < half; ++i) {
      double s = 0, d = 0;
      for (int k = 0; k < taps; ++k) {
        const double v = p[at(2 * i + k)];
        s += h[k] * v;
        d += g[k] * v;
      }
      tmp[i] = static_cast<T>(s);
      tmp[half + i] = static_cast<T>(d);
    }
  } else {
    for (int i = 0; i < half; ++i) {
      const double s = p[i], d = p[half + i];
      for (int k = 0; k < taps; ++k) tmp[at(2 * i + k)] += static_cast<T>(h[k] * s + g[k] * d);
    }
  }
  std::copy(tmp.begin(), tmp.end(), p);
}

// Applies `rowFn(T* row, int n)` to every row of the top-left h x w region of
// `m`, then to every column (through a transpose). `columnsFirst` reverses.
template <class T, class F>
void separable(cv::Mat& m, int h, int w, bool columnsFirst, F&& rowFn) {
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
  if (columnsFirst) {
    colsPass(region);
    rowsPass(region);
  } else {
    rowsPass(region);
    colsPass(region);
  }
}

// The same as separable for big regions, in parallel: `step(T* line, int n,
// std::vector<T>& scratch)` on every row (the rows in parallel), and on every
// column, the columns gathered into lines a run of them at a time (the runs
// in parallel). Each line is transformed on its own, so the result is the
// same for any thread count, and no transposed copy of the region is made.
template <class T, class F>
void separableInParallel(cv::Mat& m, int h, int w, bool columnsFirst, F&& step) {
  auto rowsPass = [&] {
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& r) {
      std::vector<T> scratch;
      for (int y = r.start; y < r.end; ++y) step(m.ptr<T>(y), w, scratch);
    });
  };
  auto colsPass = [&] {
    constexpr int kRun = 16;
    cv::parallel_for_(cv::Range(0, (w + kRun - 1) / kRun), [&](const cv::Range& r) {
      std::vector<T> scratch, lines;
      for (int g = r.start; g < r.end; ++g) {
        const int x0 = g * kRun, nx = std::min(kRun, w - x0);
        lines.resize(size_t(nx) * h);
        for (int y = 0; y < h; ++y) {
          const T* s = m.ptr<T>(y) + x0;
          for (int i = 0; i < nx; ++i) lines[size_t(i) * h + y] = s[i];
        }
        for (int i = 0; i < nx; ++i) step(&lines[size_t(i) * h], h, scratch);
        for (int y = 0; y < h; ++y) {
          T* d = m.ptr<T>(y) + x0;
          for (int i = 0; i < nx; ++i) d[i] = lines[size_t(i) * h + y];
        }
      }
    });
  };
  if (columnsFirst) {
    colsPass();
    rowsPass();
  } else {
    rowsPass();
    colsPass();
  }
}

// Sequency index s -> natural (Hadamard) index: bit reversal of the Gray code.
std::vector<int> walshOrder(int n) {
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  std::vector<int> perm(n);
  for (int s = 0; s < n; ++s) {
    const int g = s ^ (s >> 1);
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (g & (1 << b)) r |= 1 << (bits - 1 - b);
    perm[s] = r;
  }
  return perm;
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

template <class T>
void walshHadamardBlock(cv::Mat& blk, bool hadamard, const std::vector<int>& perm,
                        const std::vector<int>& inv, bool inverse) {
  const int n = blk.rows;
  cv::Mat tmp(n, n, blk.type());
  if (!hadamard && inverse) {  // sequency order back to natural order
    gather<T>(blk, tmp, inv, inv);
    tmp.copyTo(blk);
  }
  separable<T>(blk, n, n, false, [](T* p, int len) { fwhtRow(p, len); });
  blk *= 1.0 / n;
  if (!hadamard && !inverse) {
    gather<T>(blk, tmp, perm, perm);
    tmp.copyTo(blk);
  }
}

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
cv::Mat blockRowAtWorkDepth(const cv::Mat& band, int y, int block, cv::Mat& buf) {
  const cv::Mat rows = band.rowRange(y, y + block);
  if (rows.depth() == workDepth(band)) return rows;
  rows.convertTo(buf, workDepth(band));
  return buf;
}

const double* daub4() {
  static const double h[4] = {
      (1 + std::numbers::sqrt3) / (4 * std::numbers::sqrt2),
      (3 + std::numbers::sqrt3) / (4 * std::numbers::sqrt2),
      (3 - std::numbers::sqrt3) / (4 * std::numbers::sqrt2),
      (1 - std::numbers::sqrt3) / (4 * std::numbers::sqrt2)};
  return h;
}

const double* haar2() {
  static const double h[2] = {std::numbers::sqrt2 / 2, std::numbers::sqrt2 / 2};
  return h;
}

}  // namespace

// ---- one band ------------------------------------------------------------------

void circularShift(const cv::Mat& src, cv::Mat& dst, int dy, int dx) {
  CV_Assert(src.data != dst.data || src.empty());
  dst.create(src.size(), src.type());
  const int rows = src.rows, cols = src.cols;
  dy = ((dy % rows) + rows) % rows;
  dx = ((dx % cols) + cols) % cols;
  // Source quadrant (y0..y0+h, x0..x0+w) lands at ((y0+dy) mod rows, ...).
  const int ys[2][3] = {{0, rows - dy, dy}, {rows - dy, dy, 0}};  // {srcY, h, dstY}
  const int xs[2][3] = {{0, cols - dx, dx}, {cols - dx, dx, 0}};
  for (const auto& yy : ys)
    for (const auto& xx : xs) {
      if (yy[1] == 0 || xx[1] == 0) continue;
      src(cv::Rect(xx[0], yy[0], xx[1], yy[1])).copyTo(dst(cv::Rect(xx[2], yy[2], xx[1], yy[1])));
    }
}

namespace {

// `src` (CV_32F or CV_64F, complex) into `dst` of the same type and size with
// every pixel whose row + column is odd negated. For an even block size this
// moves the DFT of every block by half the block in both directions: the
// centring shift without a pass over the spectrum.
template <class T>
void checkerboardNegated(const cv::Mat& src, cv::Mat& dst) {
  const int n = src.cols;
  overRows(src.rows, src.cols, [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const T* s = src.ptr<T>(y);
      T* d = dst.ptr<T>(y);
      const T even = (y & 1) ? T(-1) : T(1);  // sign of the even columns
      int x = 0;
      for (; x + 1 < n; x += 2) {
        d[2 * x] = even * s[2 * x];
        d[2 * x + 1] = even * s[2 * x + 1];
        d[2 * x + 2] = -even * s[2 * x + 2];
        d[2 * x + 3] = -even * s[2 * x + 3];
      }
      if (x < n) {
        d[2 * x] = even * s[2 * x];
        d[2 * x + 1] = even * s[2 * x + 1];
      }
    }
  });
}

// Spreads the packed (CCS) spectrum that cv::dft makes of a real even-sized
// block into the full complex spectrum, centred: Y(u, k) goes to
// ((u + h) mod B, (k + h) mod B), h = B/2. The missing half comes from the
// conjugate symmetry Y(u, k) = conj Y(-u, -k) of a real block's spectrum.
template <class T>
void expandCcsCentred(const cv::Mat& ccs, cv::Mat& dst) {
  const int n = ccs.rows, h = n / 2;
  // Y(u, 0) and Y(u, h) live in the first and last columns, packed along u.
  auto column = [&](int col, int u, T& re, T& im) {
    bool conj = false;
    if (u > h) {
      u = n - u;
      conj = true;
    }
    if (u == 0) {
      re = ccs.at<T>(0, col);
      im = 0;
    } else if (u == h) {
      re = ccs.at<T>(n - 1, col);
      im = 0;
    } else {
      re = ccs.at<T>(2 * u - 1, col);
      im = ccs.at<T>(2 * u, col);
    }
    if (conj) im = -im;
  };
  overRows(n, n, [&](const cv::Range& rows) {
    for (int u = rows.start; u < rows.end; ++u) {
      T* d = dst.ptr<T>((u + h) % n);
      const T* c = ccs.ptr<T>(u);
      const T* c2 = ccs.ptr<T>((n - u) % n);
      for (int k = 1; k < h; ++k) {
        d[2 * (k + h)] = c[2 * k - 1];
        d[2 * (k + h) + 1] = c[2 * k];
        d[2 * (h - k)] = c2[2 * k - 1];
        d[2 * (h - k) + 1] = -c2[2 * k];
      }
      column(0, u, d[2 * h], d[2 * h + 1]);
      column(n - 1, u, d[0], d[1]);
    }
  });
}

}  // namespace

cv::Mat fftBlocks(const cv::Mat& band, int block) {
  requireBlocks(band, block);
  const int wd = workDepth(band);
  cv::Mat out(band.rows, band.cols, CV_MAKETYPE(wd, 2));
  if (block % 2 == 0 && band.channels() == 1) {
    // A real block: the packed transform, spread out and centred in one pass.
    forEachBlockRow(band.rows, block, [&](int y) {
      cv::Mat buf, ccs;
      const cv::Mat src = blockRowAtWorkDepth(band, y, block, buf);
      // A converted row of blocks is ours: each block's packed transform
      // replaces it in place, with no second buffer of its size.
      const bool own = !buf.empty() && src.data == buf.data;
      for (int x = 0; x < src.cols; x += block) {
        if (own) {
          ccs = buf.colRange(x, x + block);
          cv::dft(ccs, ccs, 0);
        } else {
          cv::dft(src.colRange(x, x + block), ccs, 0);
        }
        cv::Mat dst = out(cv::Rect(x, y, block, block));
        if (wd == CV_64F) expandCcsCentred<double>(ccs, dst);
        else expandCcsCentred<float>(ccs, dst);
      }
    });
    return out;
  }
  if (block % 2 == 0) {
    // Complex blocks: block origins are even, so the checkerboard is the same
    // in every block. Each block, negated where row + column is odd, is
    // written into its place in the result and transformed there: no copy
    // of the band.
    forEachBlockRow(band.rows, block, [&](int y) {
      cv::Mat buf;
      const cv::Mat src = blockRowAtWorkDepth(band, y, block, buf);
      for (int x = 0; x < src.cols; x += block) {
        cv::Mat dst = out(cv::Rect(x, y, block, block));
        const cv::Mat blk = src.colRange(x, x + block);
        if (wd == CV_64F) checkerboardNegated<double>(blk, dst);
        else checkerboardNegated<float>(blk, dst);
        cv::dft(dst, dst, cv::DFT_COMPLEX_OUTPUT);
      }
    });
    return out;
  }
  forEachBlockRow(band.rows, block, [&](int y) {
    cv::Mat buf, tmp;
    const cv::Mat src = blockRowAtWorkDepth(band, y, block, buf);
    for (int x = 0; x < src.cols; x += block) {
      cv::dft(src.colRange(x, x + block), tmp, cv::DFT_COMPLEX_OUTPUT);
      cv::Mat dst = out(cv::Rect(x, y, block, block));
      circularShift(tmp, dst, block / 2, block / 2);
    }
  });
  return out;
}

namespace {

// dst = the conjugate-symmetric part (X(u,v) + conj X(-u,-v)) / 2 of the
// uncentred spectrum `x` of one block: its inverse is the real part of the
// inverse of `x`, and real-output inverse transforms need no more.
template <class T>
void hermitianPart(const cv::Mat& x, cv::Mat& dst) {
  const int n = x.rows, m = x.cols;
  dst.create(n, m, x.type());
  overRows(n, n, [&](const cv::Range& rows) {
    for (int u = rows.start; u < rows.end; ++u) {
      const T* a = x.ptr<T>(u);
      const T* b = x.ptr<T>((n - u) % n);
      T* d = dst.ptr<T>(u);
      d[0] = (a[0] + b[0]) / 2;
      d[1] = (a[1] - b[1]) / 2;
      for (int v = 1; v < m; ++v) {
        const int w = m - v;
        d[2 * v] = (a[2 * v] + b[2 * w]) / 2;
        d[2 * v + 1] = (a[2 * v + 1] - b[2 * w + 1]) / 2;
      }
    }
  });
}

// Packs the conjugate-symmetric part of the centred spectrum `s` of one
// even-sized block, uncentred, into the CCS layout that cv::dft inverts to a
// real block. That part's inverse is the real part of the inverse of `s`.
template <class T>
void packHermitianCcs(const cv::Mat& s, cv::Mat& ccs) {
  const int n = s.rows, h = n / 2;
  ccs.create(n, n, CV_MAKETYPE(s.depth(), 1));
  // The symmetric part at uncentred frequency (u, k).
  auto part = [&](int u, int k) {
    const T* a = s.ptr<T>((u + h) % n) + 2 * ((k + h) % n);
    const T* b = s.ptr<T>((n - u + h) % n) + 2 * ((n - k + h) % n);
    return std::pair<T, T>{(a[0] + b[0]) / 2, (a[1] - b[1]) / 2};
  };
  overRows(n, n, [&](const cv::Range& rows) {
    for (int u = rows.start; u < rows.end; ++u) {
      T* c = ccs.ptr<T>(u);
      const T* a = s.ptr<T>((u + h) % n);
      const T* b = s.ptr<T>((n - u + h) % n);
      for (int k = 1; k < h; ++k) {
        const int ka = 2 * (k + h), kb = 2 * (h - k);  // (k + h) mod n, (-k + h) mod n
        c[2 * k - 1] = (a[ka] + b[kb]) / 2;
        c[2 * k] = (a[ka + 1] - b[kb + 1]) / 2;
      }
    }
  });
  for (int col : {0, n - 1}) {
    const int k = col == 0 ? 0 : h;
    ccs.at<T>(0, col) = part(0, k).first;
    for (int u = 1; u < h; ++u) {
      const auto [re, im] = part(u, k);
      ccs.at<T>(2 * u - 1, col) = re;
      ccs.at<T>(2 * u, col) = im;
    }
    ccs.at<T>(n - 1, col) = part(h, k).first;
  }
}

}  // namespace

cv::Mat ifftBlocks(const cv::Mat& spectrum, int block) {
  requireBlocks(spectrum, block);
  cv::Mat src = toWorkDepth(spectrum);
  if (src.channels() == 1) {
    cv::Mat parts[2] = {src, cv::Mat::zeros(src.size(), src.type())};
    cv::merge(parts, 2, src);
  }
  const bool dbl = src.depth() == CV_64F;
  cv::Mat out(src.rows, src.cols, src.depth());
  if (block % 2 == 0) {
    forEachBlockRow(src.rows, block, [&](int y) {
      cv::Mat ccs;
      for (int x = 0; x < src.cols; x += block) {
        const cv::Rect r(x, y, block, block);
        if (dbl) packHermitianCcs<double>(src(r), ccs);
        else packHermitianCcs<float>(src(r), ccs);
        cv::Mat dst = out(r);
        cv::dft(ccs, dst, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
      }
    });
    return out;
  }
  // Odd blocks: uncentre, take the symmetric part, invert to a real block.
  const int back = block - block / 2;
  forEachBlockRow(src.rows, block, [&](int y) {
    cv::Mat tmp, sym;
    for (int x = 0; x < src.cols; x += block) {
      const cv::Rect r(x, y, block, block);
      circularShift(src(r), tmp, back, back);
      if (dbl) hermitianPart<double>(tmp, sym);
      else hermitianPart<float>(tmp, sym);
      cv::Mat dst = out(r);
      cv::dft(sym, dst, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    }
  });
  return out;
}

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
    cv::Mat buf;
    const cv::Mat src = blockRowAtWorkDepth(band, y, block, buf);
    if (small) {
      cv::Mat dst = out.rowRange(y, y + block);
      if (block == 4) smallDctBlockRow<4>(src, dst, m);
      else if (block == 8) smallDctBlockRow<8>(src, dst, m);
      else smallDctBlockRow<16>(src, dst, m);
      return;
    }
    for (int x = 0; x < src.cols; x += block) {
      cv::Mat dst = out(cv::Rect(x, y, block, block));
      cv::dct(src.colRange(x, x + block), dst, inverse ? cv::DCT_INVERSE : 0);
    }
  });
  return out;
}

namespace {
cv::Mat walshBlocks(const cv::Mat& band, int block, bool hadamard, bool inverse) {
  requireBlocks(band, block);
  require(isPowerOfTwo(block), "block size must be a power of two");
  require(band.channels() == 1, "complex data");
  cv::Mat out = copyAtWorkDepth(band);
  const std::vector<int> perm = walshOrder(block);
  std::vector<int> inv(block);
  for (int s = 0; s < block; ++s) inv[perm[s]] = s;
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

cv::Mat waveletBand(const cv::Mat& band, WaveletBasis basis, int levels, bool inverse) {
  require(band.channels() == 1, "complex data");
  require(levels >= 1 && levels <= 24, "bad number of levels");
  const int64_t unit = int64_t(1) << levels;
  require(band.rows % unit == 0 && band.cols % unit == 0, "size not divisible by 2^levels");
  cv::Mat out = copyAtWorkDepth(band);
  const double* h = basis == WaveletBasis::Haar ? haar2() : daub4();
  const int taps = basis == WaveletBasis::Haar ? 2 : 4;
  auto run = [&](auto zero) {
    using T = decltype(zero);
    auto step = [&](T* p, int n, std::vector<T>& tmp) { waveletStep(p, n, h, taps, inverse, tmp); };
    if (!inverse) {
      for (int l = 0; l < levels; ++l)
        separableInParallel<T>(out, out.rows >> l, out.cols >> l, false, step);
    } else {
      for (int l = levels - 1; l >= 0; --l)
        separableInParallel<T>(out, out.rows >> l, out.cols >> l, true, step);
    }
  };
  if (out.depth() == CV_64F) run(0.0);
  else run(0.0f);
  return out;
}

// ---- images ----------------------------------------------------------------------

Image fftTransform(const Image& in, int block) {
  require(block >= 1, "block size must be positive");
  Padded p = padTo(in, block);
  std::vector<cv::Mat> bands;
  for (const cv::Mat& b : p.bands) bands.push_back(fftBlocks(b, block));
  return forwardResult(in, std::move(bands), p.padded, blockRecord(prog::FFT, block));
}

Image ifftTransform(const Image& in, int block) {
  require(!in.empty(), "empty image");
  std::vector<cv::Mat> bands;
  for (const cv::Mat& b : in.bands) bands.push_back(ifftBlocks(b, block));
  return inverseResult(in, std::move(bands), prog::FFT);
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

Image walhadTransform(const Image& in, int mode, int block) {
  require(mode >= 0 && mode <= 3, "bad Walsh-Hadamard mode");
  requireReal(in);
  require(isPowerOfTwo(block), "block size must be a power of two");
  const bool hadamard = mode >= 2;
  const bool forward = (mode & 1) != 0;
  const int32_t program = hadamard ? prog::HADAMARD : prog::WALSH;
  if (forward) {
    Padded p = padTo(in, block);
    std::vector<cv::Mat> bands;
    for (const cv::Mat& b : p.bands) bands.push_back(walshHadamardBlocks(b, block, hadamard));
    return forwardResult(in, std::move(bands), p.padded, blockRecord(program, block));
  }
  require(!in.empty(), "empty image");
  std::vector<cv::Mat> bands;
  for (const cv::Mat& b : in.bands) bands.push_back(walshBlocks(b, block, hadamard, true));
  return inverseResult(in, std::move(bands), program);
}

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

int waveletLevels(int rows, int bandSize) {
  require(bandSize >= 1 && rows >= 1 && bandSize <= rows, "bad band size");
  const double ratio = double(rows) / bandSize;
  const int levels = 1 + static_cast<int>(std::lround(std::log2(ratio)));
  require(levels >= 1 && levels <= 20, "bad band size");
  return levels;
}

Image waveletTransform(const Image& in, WaveletBasis basis, int direction, int bandSize) {
  require(direction == 1 || direction == -1, "bad wavelet direction");
  require(basis == WaveletBasis::Haar || basis == WaveletBasis::Daub4, "bad wavelet basis");
  requireReal(in);
  require(!in.empty(), "empty image");
  if (direction == -1) {
    // The inverse undoes the levels the forward transform recorded: the
    // padded size alone does not tell them.
    int levels = 0;
    if (const HistoryRecord* r = findRecord(in.history, prog::WAVELET)) levels = r->value2;
    if (levels < 1) levels = waveletLevels(in.rows(), bandSize);
    require(levels <= 20 && in.rows() % (1 << levels) == 0 && in.cols() % (1 << levels) == 0,
            "image size does not fit the wavelet levels");
    std::vector<cv::Mat> bands;
    for (const cv::Mat& b : in.bands) bands.push_back(waveletBand(b, basis, levels, true));
    return inverseResult(in, std::move(bands), prog::WAVELET);
  }
  const int levels = waveletLevels(in.rows(), bandSize);
  {
    Padded p = padTo(in, 1 << levels);
    std::vector<cv::Mat> bands;
    for (const cv::Mat& b : p.bands) bands.push_back(waveletBand(b, basis, levels, false));
    HistoryRecord r;
    r.prog = prog::WAVELET;
    r.type = kHistoryTypeTransform;
    r.value1 = static_cast<int32_t>(basis);
    r.value2 = levels;
    r.twoValues = true;
    return forwardResult(in, std::move(bands), p.padded, r);
  }
}

Image fftPhase(const Image& in, int remapNorm, double k) {
  require(!in.empty(), "empty image");
  const double mag = k > 0 ? k : 1.0;
  Image out = imageLike(in, FLOAT, remapNorm ? COMPLEX : REAL);
  for (const cv::Mat& b0 : in.bands) {
    cv::Mat b;
    toWorkDepth(b0).convertTo(b, CV_64F);
    const int ch = b.channels();
    cv::Mat res(b.rows, b.cols, remapNorm ? CV_32FC2 : CV_32F);
    for (int y = 0; y < b.rows; ++y) {
      const double* s = b.ptr<double>(y);
      float* d = res.ptr<float>(y);
      for (int x = 0; x < b.cols; ++x) {
        const double re = s[x * ch], im = ch == 2 ? s[x * ch + 1] : 0.0;
        const double ph = std::atan2(im, re);
        if (remapNorm) {
          d[2 * x] = static_cast<float>(mag * std::cos(ph));
          d[2 * x + 1] = static_cast<float>(mag * std::sin(ph));
        } else {
          d[x] = static_cast<float>(ph);
        }
      }
    }
    out.bands.push_back(res);
  }
  return out;
}

Image logRemap(const Image& in, int band) {
  require(!in.empty(), "empty image");
  // A one-band image has its only band whichever colour band is asked for.
  if (in.nbands() == 1 && band > 0) band = 0;
  require(band >= -1 && band < in.nbands(), "no such band");
  std::vector<cv::Mat> logs;
  double hi = 0;
  for (int i = 0; i < in.nbands(); ++i) {
    if (band >= 0 && i != band) continue;
    cv::Mat d;
    in.bands[i].convertTo(d, CV_32F);
    cv::Mat mag;
    if (d.channels() == 2) {
      cv::Mat parts[2];
      cv::split(d, parts);
      cv::magnitude(parts[0], parts[1], mag);
    } else {
      mag = cv::abs(d);
    }
    cv::Mat l;
    cv::log(mag + 1.0f, l);
    double mn, mx;
    cv::minMaxLoc(l, &mn, &mx);
    hi = std::max(hi, mx);
    logs.push_back(l);
  }
  Image out = imageLike(in, BYTE, REAL, band >= 0 ? CF_GRAY : -1);
  const double scale = hi > 0 ? 255.0 / hi : 0.0;
  for (cv::Mat& l : logs) {
    cv::Mat b;
    l.convertTo(b, CV_8U, scale);
    out.bands.push_back(b);
  }
  return out;
}

}  // namespace qelt
