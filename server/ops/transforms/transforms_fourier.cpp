// The Fourier transform of blocks, its inverse, and the views of a spectrum
// (phase, logarithmic remap).
#include "server/ops/transforms/transforms.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/ops/transforms/transforms_support.h"

namespace qelt {

using namespace transforms_support;

namespace {

// Runs fn(cv::Range) over rows 0..n: in parallel for big blocks, directly
// for small ones, whose many calls would pay more for the dispatch.
template <class F>
void overRows(int n, int rowLength, F&& fn) {
  if (int64_t(n) * rowLength >= (int64_t(1) << 16)) cv::parallel_for_(cv::Range(0, n), fn);
  else fn(cv::Range(0, n));
}

}  // namespace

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

// The packed (CCS) spectrum that cv::dft makes of a real even-sized block,
// held in the left half of every row of `dst` (the block's place in the
// result: n rows of n complex values), spread in place into the full complex
// spectrum, centred: Y(u, k) goes to ((u + h) mod n, (k + h) mod n), h = n/2.
// The missing half comes from the conjugate symmetry Y(u, k) = conj Y(-u, -k)
// of a real block's spectrum, so rows u and n - u of the result come from
// the packed rows u and n - u; they are written over the packed rows h - u
// and h + u, whose own rows go over u and n - u in turn. Each such group of
// (at most four) rows is read out before it is written; the packed first and
// last columns, which hold Y(u, 0) and Y(u, h) along u, are read out first.
template <class T>
void spreadCcsCentred(cv::Mat& dst) {
  const int n = dst.rows, h = n / 2;
  std::vector<T> edge(2 * static_cast<size_t>(n));  // packed columns 0 and n - 1
  for (int r = 0; r < n; ++r) {
    edge[r] = dst.ptr<T>(r)[0];
    edge[n + r] = dst.ptr<T>(r)[n - 1];
  }
  // Y(u, 0) (col 0) or Y(u, h) (col n - 1), packed along u.
  auto column = [&](int col, int u, T& re, T& im) {
    const T* e = edge.data() + (col == 0 ? 0 : n);
    bool conj = false;
    if (u > h) {
      u = n - u;
      conj = true;
    }
    if (u == 0) {
      re = e[0];
      im = 0;
    } else if (u == h) {
      re = e[n - 1];
      im = 0;
    } else {
      re = e[2 * u - 1];
      im = e[2 * u];
    }
    if (conj) im = -im;
  };
  // Result row (u + h) mod n from the packed rows u (c) and n - u (c2).
  auto spreadRow = [&](int u, const T* c, const T* c2) {
    T* d = dst.ptr<T>((u + h) % n);
    for (int k = 1; k < h; ++k) {
      d[2 * (k + h)] = c[2 * k - 1];
      d[2 * (k + h) + 1] = c[2 * k];
      d[2 * (h - k)] = c2[2 * k - 1];
      d[2 * (h - k) + 1] = -c2[2 * k];
    }
    column(0, u, d[2 * h], d[2 * h + 1]);
    column(n - 1, u, d[0], d[1]);
  };
  overRows(h / 2 + 1, n, [&](const cv::Range& groups) {
    std::vector<T> rows(4 * static_cast<size_t>(n));
    for (int g = groups.start; g < groups.end; ++g) {
      const int pairs[2] = {g, h - g};
      const int count = pairs[0] == pairs[1] ? 1 : 2;
      for (int i = 0; i < count; ++i) {
        const int u = pairs[i];
        std::copy_n(dst.ptr<T>(u), n, rows.data() + 2 * i * n);
        std::copy_n(dst.ptr<T>((n - u) % n), n, rows.data() + (2 * i + 1) * n);
      }
      for (int i = 0; i < count; ++i) {
        const int u = pairs[i];
        const T* c = rows.data() + 2 * i * n;
        const T* c2 = rows.data() + (2 * i + 1) * n;
        spreadRow(u, c, c2);
        if ((n - u) % n != u) spreadRow(n - u, c2, c);
      }
    }
  });
}

}  // namespace

cv::Mat fftBlocks(const cv::Mat& band, int block) {
  requireBlocks(band, block);
  const int wd = workDepth(band);
  cv::Mat out(band.rows, band.cols, CV_MAKETYPE(wd, 2));
  if (block % 2 == 0 && band.channels() == 1) {
    // A real block: its samples go into the left half of its place in the
    // result, are transformed there into the packed spectrum and spread out
    // and centred where they lie, so no plane of the block's size is held
    // beside the result.
    forEachBlockRow(band.rows, block, [&](int y) {
      for (int x = 0; x < band.cols; x += block) {
        cv::Mat dst = out(cv::Rect(x, y, block, block));
        cv::Mat ccs(block, block, wd, dst.data, dst.step);
        const cv::Mat src = band(cv::Rect(x, y, block, block));
        if (src.depth() == wd) src.copyTo(ccs);
        else src.convertTo(ccs, wd);
        CV_Assert(ccs.data == dst.data);
        cv::dft(ccs, ccs, 0);
        if (wd == CV_64F) spreadCcsCentred<double>(dst);
        else spreadCcsCentred<float>(dst);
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
