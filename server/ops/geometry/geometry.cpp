// Crop, paste, translate, zoom, object crop and enlarging; rotation is in
// geometry_rotate.cpp, the resampling to a new size in geometry_resample.cpp.
// The mesh functions are in mesh.cpp, the ImagingServer methods of both in
// geometry_server.cpp.
#include "server/ops/geometry/geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "server/Clones.h"
#include "server/OpSupport.h"
#include "server/ops/geometry/geometry_support.h"
#include "server/ops/geometry/mesh.h"
#include "server/ops/support/bands.h"

namespace qelt {

namespace geom {

void requireSaneSize(double rows, double cols, int bands) {
  require(std::isfinite(rows) && std::isfinite(cols), "size is not a number");
  require(rows >= 1 && cols >= 1, "empty result");
  require(rows <= 65536 && cols <= 65536, "result too large");
  require(rows * cols * std::max(bands, 1) <= double(1 << 30), "result too large");
}

}  // namespace geom

using geom::bandValue;
using geom::onWarpableDepth;

namespace {

// Source bytes of a row gathered 16 result bytes at a time: block j of the
// result row is the 16 bytes at base[j] of the source row shuffled by
// mask[j], where its source bytes lie within 16 of each other (an enlarging
// or slightly shrinking gather); other blocks (ok[j] == 0) and the bytes
// after the last whole block are gathered element by element.
struct ByteShuffle {
  std::vector<int> base;
  std::vector<uint8_t> mask, ok;
  int blocks = 0;  // whole blocks
  bool any = false;
};

ByteShuffle byteShuffle(const std::vector<int>& xs, int elemSize, int srcCols) {
  ByteShuffle p;
  const int outBytes = static_cast<int>(xs.size()) * elemSize, rowBytes = srcCols * elemSize;
  if (rowBytes < 16) return p;
  p.blocks = outBytes / 16;
  p.base.resize(p.blocks);
  p.mask.resize(size_t(p.blocks) * 16);
  p.ok.resize(p.blocks);
  for (int j = 0; j < p.blocks; ++j) {
    int lo = INT32_MAX, hi = -1;
    for (int o = 16 * j; o < 16 * j + 16; ++o) {
      const int src = xs[o / elemSize] * elemSize + o % elemSize;
      lo = std::min(lo, src);
      hi = std::max(hi, src);
    }
    const int base = std::min(lo, rowBytes - 16);
    if (hi - base >= 16) continue;
    p.base[j] = base;
    for (int o = 0; o < 16; ++o) {
      const int out = 16 * j + o;
      p.mask[size_t(j) * 16 + o] = uint8_t(xs[out / elemSize] * elemSize + out % elemSize - base);
    }
    p.ok[j] = 1;
    p.any = true;
  }
  return p;
}

// Gathers the plan's blocks of a row; false (nothing done) on processors
// without SSSE3's byte shuffle.
#if QELT_VERSIONS
QELT_SSSE3 bool shuffleBlocks(const uint8_t* src, uint8_t* dst, const ByteShuffle& p) {
  for (int j = 0; j < p.blocks; ++j) {
    if (!p.ok[j]) continue;
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.mask.data() + size_t(j) * 16));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + p.base[j]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * j), _mm_shuffle_epi8(v, m));
  }
  return true;
}
#endif
QELT_PLAIN bool shuffleBlocks(const uint8_t*, uint8_t*, const ByteShuffle&) { return false; }

// out(r, c) = src(ys[r], xs[c]) for a band of any element size, in stripes
// of rows on OpenCV's worker threads; a row that repeats the one above is
// copied whole, and a row whose samples lie close together in the source
// (an enlargement) is shuffled 16 bytes at a time.
template <class T>
void gatherRows(const cv::Mat& src, cv::Mat& out, const std::vector<int>& ys,
                const std::vector<int>& xs) {
  const ByteShuffle plan = sizeof(T) < 16 ? byteShuffle(xs, sizeof(T), src.cols) : ByteShuffle{};
  constexpr int perBlock = 16 / sizeof(T);
  cv::parallel_for_(cv::Range(0, out.rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      T* d = out.ptr<T>(r);
      if (r > range.start && ys[r] == ys[r - 1]) {
        std::memcpy(d, out.ptr<T>(r - 1), out.cols * sizeof(T));
        continue;
      }
      const T* s = src.ptr<T>(ys[r]);
      if (!plan.any || !shuffleBlocks(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<uint8_t*>(d), plan)) {
        for (int c = 0; c < out.cols; ++c) d[c] = s[xs[c]];
        continue;
      }
      for (int j = 0; j < plan.blocks; ++j)
        if (!plan.ok[j])
          for (int c = j * perBlock; c < (j + 1) * perBlock; ++c) d[c] = s[xs[c]];
      for (int c = plan.blocks * perBlock; c < out.cols; ++c) d[c] = s[xs[c]];
    }
  });
}

struct Bytes16 {
  uint64_t a, b;
};

}  // namespace

namespace geom {

cv::Mat gather(const cv::Mat& src, const std::vector<int>& ys, const std::vector<int>& xs) {
  cv::Mat out(static_cast<int>(ys.size()), static_cast<int>(xs.size()), src.type());
  switch (src.elemSize()) {
    case 1: gatherRows<uint8_t>(src, out, ys, xs); break;
    case 2: gatherRows<uint16_t>(src, out, ys, xs); break;
    case 4: gatherRows<uint32_t>(src, out, ys, xs); break;
    case 8: gatherRows<uint64_t>(src, out, ys, xs); break;
    case 16: gatherRows<Bytes16>(src, out, ys, xs); break;
    default: throw BadInput("unsupported element size");
  }
  return out;
}

std::vector<int> blockStarts(int n, int size) {
  std::vector<int> b(n + 1);
  for (int i = 0; i <= n; ++i) b[i] = static_cast<int>((static_cast<int64_t>(i) * size) / n);
  return b;
}

}  // namespace geom

using geom::gather;

namespace {

// Nearest source index of each of `n` samples over `size` pixels, pixel
// centres aligned: for a whole-number enlargement this replicates pixels.
std::vector<int> nearestIndex(int n, int size) {
  std::vector<int> idx(n);
  for (int i = 0; i < n; ++i)
    idx[i] = static_cast<int>(((2LL * i + 1) * size) / (2LL * n));
  return idx;
}

Image nearestResize(const Image& in, int rows, int cols) {
  require(!in.empty(), "empty image");
  geom::requireSaneSize(rows, cols, in.nbands());
  const std::vector<int> ys = nearestIndex(rows, in.rows()), xs = nearestIndex(cols, in.cols());
  return mapBands(in, [&](const cv::Mat& b) { return gather(b, ys, xs); });
}

// Per-band fill value of a colour given as r, g, b.
double colourOfBand(int band, int nbands, int r, int g, int b) {
  if (nbands == 1) return r;
  const int rgb[3] = {r, g, b};
  return band < 3 ? rgb[band] : 0;
}

}  // namespace

Image cropImage(const Image& in, int row, int col, int rows, int cols) {
  require(!in.empty(), "empty image");
  require(row >= 0 && col >= 0 && rows >= 1 && cols >= 1, "bad rectangle");
  require(int64_t(row) + rows <= in.rows() && int64_t(col) + cols <= in.cols(),
          "rectangle outside the image");
  const cv::Rect r(col, row, cols, rows);
  return mapBands(in, [&](const cv::Mat& b) { return b(r).clone(); });
}

Image pasteImage(const Image& dest, const Image& src, int srcRow, int srcCol, int height,
                 int width, int destRow, int destCol, bool transparent) {
  require(!dest.empty() && !src.empty(), "empty image");
  require(height >= 1 && width >= 1, "empty region");
  require(src.nbands() == dest.nbands() || src.nbands() == 1 || dest.nbands() == 1,
          "band counts do not match");
  const int nb = std::max(src.nbands(), dest.nbands());

  Image out = dest.clone();
  if (dest.nbands() < nb) {
    for (int b = 1; b < nb; ++b) out.bands.push_back(std::as_const(out).bands[0].clone());
    out.colorFormat = src.colorFormat;
  }

  // The source region clipped to the source, then moved and clipped to the
  // destination.
  int64_t r0 = srcRow, c0 = srcCol, r1 = int64_t(srcRow) + height, c1 = int64_t(srcCol) + width;
  int64_t dr = int64_t(destRow) - srcRow, dc = int64_t(destCol) - srcCol;  // source -> dest
  r0 = std::max<int64_t>({r0, 0, -dr});
  c0 = std::max<int64_t>({c0, 0, -dc});
  r1 = std::min<int64_t>({r1, src.rows(), dest.rows() - dr});
  c1 = std::min<int64_t>({c1, src.cols(), dest.cols() - dc});
  if (r0 >= r1 || c0 >= c1) return out;  // nothing lands on the destination

  const cv::Rect sr(int(c0), int(r0), int(c1 - c0), int(r1 - r0));
  const cv::Rect dr2(int(c0 + dc), int(r0 + dr), sr.width, sr.height);

  // Source bands in the destination's type and format.
  std::vector<cv::Mat> pieces;
  for (int b = 0; b < src.nbands(); ++b) {
    cv::Mat p = convertBand(src.bands[b](sr), dest.dataType);
    if (src.complex() && !dest.complex()) {
      cv::Mat parts[2];
      cv::split(p, parts);
      p = parts[0];
    } else if (!src.complex() && dest.complex()) {
      cv::Mat parts[2] = {p, cv::Mat::zeros(p.size(), p.type())};
      cv::merge(parts, 2, p);
    }
    pieces.push_back(p);
  }

  cv::Mat keep;  // 255 where the source is not transparent
  if (transparent) {
    keep = cv::Mat::zeros(sr.size(), CV_8U);
    for (int b = 0; b < src.nbands(); ++b) {
      cv::Mat nz;
      cv::Mat flat = src.bands[b](sr);
      if (flat.channels() == 2) {
        cv::Mat parts[2];
        cv::split(flat, parts);
        nz = (parts[0] != 0) | (parts[1] != 0);
      } else {
        nz = flat != 0;
      }
      keep |= nz;
    }
  }
  for (int b = 0; b < nb; ++b) {
    const cv::Mat& p = pieces[src.nbands() == 1 ? 0 : b];
    cv::Mat target = out.bands[b](dr2);
    if (transparent) p.copyTo(target, keep);
    else p.copyTo(target);
  }
  return out;
}

Image translateImage(const Image& in, bool wrap, int yOff, int xOff, int yMount, int xMount,
                     int ySlide, int xSlide, double fill) {
  require(!in.empty(), "empty image");
  require(yOff >= 0 && xOff >= 0 && yMount >= 1 && xMount >= 1, "bad region");
  require(int64_t(yOff) + yMount <= in.rows() && int64_t(xOff) + xMount <= in.cols(),
          "region outside the image");
  const cv::Rect region(xOff, yOff, xMount, yMount);
  const int h = yMount, w = xMount;
  return mapBands(in, [&](const cv::Mat& band) {
    cv::Mat out = band.clone();
    const cv::Mat src = band(region);
    cv::Mat dst = out(region);
    if (wrap) {
      const int sy = static_cast<int>(((int64_t(ySlide) % h) + h) % h);
      const int sx = static_cast<int>(((int64_t(xSlide) % w) + w) % w);
      // Source rows [0, h - sy) go to [sy, h), rows [h - sy, h) to [0, sy);
      // the same for columns.
      const int ry[2][3] = {{0, sy, h - sy}, {h - sy, 0, sy}};  // src start, dst start, count
      const int rx[2][3] = {{0, sx, w - sx}, {w - sx, 0, sx}};
      for (const auto& a : ry)
        for (const auto& c : rx)
          if (a[2] > 0 && c[2] > 0)
            src(cv::Rect(c[0], a[0], c[2], a[2])).copyTo(dst(cv::Rect(c[1], a[1], c[2], a[2])));
    } else {
      dst.setTo(bandValue(fill));
      const int64_t y0 = std::max<int64_t>(0, -int64_t(ySlide));
      const int64_t y1 = std::min<int64_t>(h, int64_t(h) - ySlide);
      const int64_t x0 = std::max<int64_t>(0, -int64_t(xSlide));
      const int64_t x1 = std::min<int64_t>(w, int64_t(w) - xSlide);
      if (y0 < y1 && x0 < x1) {
        const cv::Rect s(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
        src(s).copyTo(dst(s + cv::Point(xSlide, ySlide)));
      }
    }
    return out;
  });
}

Image zoomImage(const Image& in, int quadrant, int x, int y, int dx, int dy, double factor) {
  require(!in.empty(), "empty image");
  require(std::isfinite(factor) && factor > 0, "bad factor");
  const int R = in.rows(), C = in.cols();
  const int top = (R + 1) / 2, left = (C + 1) / 2;
  cv::Rect area;
  switch (quadrant) {
    case 1: area = cv::Rect(0, 0, left, top); break;
    case 2: area = cv::Rect(left, 0, C - left, top); break;
    case 3: area = cv::Rect(0, top, left, R - top); break;
    case 4: area = cv::Rect(left, top, C - left, R - top); break;
    case 6:
      require(x >= 0 && y >= 0 && dx >= 1 && dy >= 1, "bad area");
      require(int64_t(x) + dx <= C && int64_t(y) + dy <= R, "area outside the image");
      area = cv::Rect(x, y, dx, dy);
      break;
    default: throw BadInput("unknown zoom location");
  }
  require(area.width >= 1 && area.height >= 1, "image too small for a quarter");
  const double rows = std::round(area.height * factor), cols = std::round(area.width * factor);
  geom::requireSaneSize(rows, cols, in.nbands());
  Image part = mapBands(in, [&](const cv::Mat& b) { return b(area); });
  return nearestResize(part, static_cast<int>(rows), static_cast<int>(cols));
}

constexpr int64_t kFarVertex = 1 << 20;

Image objectCrop(const Image& in, std::span<const int32_t> coordinates, int format, int r, int g,
                 int b) {
  require(!in.empty(), "empty image");
  require(format >= 1 && format <= 3, "unknown crop format");
  require(!coordinates.empty(), "no outline");
  const int64_t n = coordinates[0];
  require(n >= 2 && n % 2 == 0, "bad outline count");
  require(static_cast<uint64_t>(n) <= coordinates.size() - 1, "outline count runs past the end");
  std::vector<cv::Point> poly;
  for (int64_t k = 0; k < n / 2; ++k) {
    const int32_t row = coordinates[1 + 2 * k], col = coordinates[1 + 2 * k + 1];
    // A vertex this far off is no outline drawn on an image.
    require(std::abs(int64_t(row)) <= kFarVertex && std::abs(int64_t(col)) <= kFarVertex,
            "outline vertex far outside the image");
    poly.emplace_back(col, row);
  }
  // An outline whose vertices are all one pixel (a press and release without
  // a move between them) outlines nothing: no object to cut out.
  require(std::any_of(poly.begin(), poly.end(), [&](const cv::Point& p) { return p != poly.front(); }),
          "the outline is a single point, which encloses nothing");

  cv::Rect box = cv::boundingRect(poly) & cv::Rect(0, 0, in.cols(), in.rows());
  require(box.width >= 1 && box.height >= 1, "outline outside the image");
  for (cv::Point& p : poly) p -= box.tl();

  cv::Mat mask = cv::Mat::zeros(box.size(), CV_8U);
  const cv::Point* pts = poly.data();
  const int npts = static_cast<int>(poly.size());
  cv::fillPoly(mask, &pts, &npts, 1, cv::Scalar(255), cv::LINE_8);
  cv::polylines(mask, &pts, &npts, 1, true, cv::Scalar(255), 1, cv::LINE_8);

  if (format == 2) {
    Image out = imageLike(in, BYTE, REAL, CF_GRAY);
    out.bands = {mask};
    return out;
  }
  Image out = cropImage(in, box.y, box.x, box.height, box.width);
  cv::Mat outside = mask == 0;
  const int nb = out.nbands();
  for (int k = 0; k < nb; ++k)
    out.bands[k].setTo(bandValue(format == 1 ? colourOfBand(k, nb, r, g, b) : 0.0), outside);
  if (format == 3) {
    if (nb == 1) {
      out.bands = {out.bands[0], out.bands[0].clone(), out.bands[0].clone()};
      out.colorFormat = CF_RGB;
    }
    for (int k = 0; k < out.nbands(); ++k)
      cv::polylines(out.bands[k], &pts, &npts, 1, true,
                    bandValue(colourOfBand(k, out.nbands(), r, g, b)), 1, cv::LINE_8);
  }
  return out;
}

Image enlargeImage(const Image& in, int rows, int cols) { return nearestResize(in, rows, cols); }

}  // namespace qelt
