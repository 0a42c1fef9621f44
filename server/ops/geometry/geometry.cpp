// Crop, paste, rotate, translate, zoom, object crop and enlarging; the
// resampling to a new size is in geometry_resample.cpp.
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
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <opencv2/imgproc.hpp>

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

#if defined(__x86_64__)
__attribute__((target("ssse3"))) void shuffleBlocks(const uint8_t* src, uint8_t* dst, const ByteShuffle& p) {
  for (int j = 0; j < p.blocks; ++j) {
    if (!p.ok[j]) continue;
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.mask.data() + size_t(j) * 16));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + p.base[j]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * j), _mm_shuffle_epi8(v, m));
  }
}
const bool kHaveShuffle = __builtin_cpu_supports("ssse3");
#else
void shuffleBlocks(const uint8_t*, uint8_t*, const ByteShuffle&) {}
const bool kHaveShuffle = false;
#endif

// out(r, c) = src(ys[r], xs[c]) for a band of any element size, in stripes
// of rows on OpenCV's worker threads; a row that repeats the one above is
// copied whole, and a row whose samples lie close together in the source
// (an enlargement) is shuffled 16 bytes at a time.
template <class T>
void gatherRows(const cv::Mat& src, cv::Mat& out, const std::vector<int>& ys,
                const std::vector<int>& xs) {
  const ByteShuffle plan = kHaveShuffle && sizeof(T) < 16 ? byteShuffle(xs, sizeof(T), src.cols) : ByteShuffle{};
  constexpr int perBlock = 16 / sizeof(T);
  cv::parallel_for_(cv::Range(0, out.rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      T* d = out.ptr<T>(r);
      if (r > range.start && ys[r] == ys[r - 1]) {
        std::memcpy(d, out.ptr<T>(r - 1), out.cols * sizeof(T));
        continue;
      }
      const T* s = src.ptr<T>(ys[r]);
      if (!plan.any) {
        for (int c = 0; c < out.cols; ++c) d[c] = s[xs[c]];
        continue;
      }
      shuffleBlocks(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<uint8_t*>(d), plan);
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

// One-channel bands of a type as the channels of one image, in strips of
// rows in parallel.
cv::Mat interleaved(const std::vector<cv::Mat>& bands) {
  cv::Mat out(bands[0].size(), CV_MAKETYPE(bands[0].depth(), int(bands.size())));
  byStrips(out.rows, out.cols, [&](const cv::Range& rows) {
    std::vector<cv::Mat> parts;
    for (const cv::Mat& b : bands) parts.push_back(b.rowRange(rows));
    cv::Mat dst = out.rowRange(rows);
    cv::merge(parts, dst);
  }, kPlainStrip / int(bands.size()));
  return out;
}

// The maps of cv::remap for rows [y0, y1) of a W-wide warp by the inverse
// affine map M: each pixel's whole source position and the 5-bit fractions
// that index the bilinear weights, worked out in warpAffine's fixed point
// (positions in 1/1024, the row's start rounded once, each column's step
// added), so a remap through them gives warpAffine's result for those rows.
void affineMaps(const cv::Matx23d& M, int W, int y0, int y1, cv::Mat& xy, cv::Mat& alpha) {
  constexpr int kFracBits = 5, kFrac = 1 << kFracBits, kBits = 10, kScale = 1 << kBits;
  constexpr int kRound = kScale / kFrac / 2;
  xy.create(y1 - y0, W, CV_16SC2);
  alpha.create(y1 - y0, W, CV_16UC1);
  thread_local std::vector<int> dx, dy;
  dx.resize(W);
  dy.resize(W);
  for (int x = 0; x < W; ++x) {
    dx[x] = cv::saturate_cast<int>(M(0, 0) * x * kScale);
    dy[x] = cv::saturate_cast<int>(M(1, 0) * x * kScale);
  }
  for (int y = y0; y < y1; ++y) {
    const int x0 = cv::saturate_cast<int>((M(0, 1) * y + M(0, 2)) * kScale) + kRound;
    const int yy0 = cv::saturate_cast<int>((M(1, 1) * y + M(1, 2)) * kScale) + kRound;
    int16_t* p = xy.ptr<int16_t>(y - y0);
    uint16_t* a = alpha.ptr<uint16_t>(y - y0);
    for (int x = 0; x < W; ++x) {
      const int X = (x0 + dx[x]) >> (kBits - kFracBits), Y = (yy0 + dy[x]) >> (kBits - kFracBits);
      p[2 * x] = cv::saturate_cast<int16_t>(X >> kFracBits);
      p[2 * x + 1] = cv::saturate_cast<int16_t>(Y >> kFracBits);
      a[x] = uint16_t((Y & (kFrac - 1)) * kFrac + (X & (kFrac - 1)));
    }
  }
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
    out.bands.assign(nb, out.bands[0]);
    for (int b = 1; b < nb; ++b) out.bands[b] = out.bands[0].clone();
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

Image rotateImage(const Image& in, double degrees) {
  require(!in.empty(), "empty image");
  require(std::isfinite(degrees), "angle is not a number");
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360.0;
  if (d == 0.0) return in.clone();
  if (d == 90.0 || d == 180.0 || d == 270.0) {
    const int code = d == 90.0    ? cv::ROTATE_90_CLOCKWISE
                     : d == 180.0 ? cv::ROTATE_180
                                  : cv::ROTATE_90_COUNTERCLOCKWISE;
    return mapBands(in, [&](const cv::Mat& b) {
      cv::Mat o;
      cv::rotate(b, o, code);
      return o;
    });
  }
  // Bilinear rotation into the bounding box. With rows growing downwards,
  // (dx, dy) -> (dx cos - dy sin, dx sin + dy cos) turns clockwise on screen.
  const double t = d * CV_PI / 180.0, cs = std::cos(t), sn = std::sin(t);
  const int w = in.cols(), h = in.rows();
  const int W = std::max(1, static_cast<int>(std::lround(w * std::abs(cs) + h * std::abs(sn))));
  const int H = std::max(1, static_cast<int>(std::lround(w * std::abs(sn) + h * std::abs(cs))));
  geom::requireSaneSize(H, W, in.nbands());
  const double cxi = (w - 1) / 2.0, cyi = (h - 1) / 2.0, cxo = (W - 1) / 2.0, cyo = (H - 1) / 2.0;
  // Inverse map: output pixel -> input position.
  cv::Matx23d inv(cs, sn, cxi - cs * cxo - sn * cyo,  //
                  -sn, cs, cyi + sn * cxo - cs * cyo);
  auto warp = [&](const cv::Mat& b) {
    return onWarpableDepth(b, [&](const cv::Mat& s) {
      cv::Mat o;
      cv::warpAffine(s, o, inv, cv::Size(W, H), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                     cv::BORDER_CONSTANT, cv::Scalar::all(0));
      return o;
    });
  };
  // Two to four bands are warped as the channels of one image: the source
  // position of every result pixel is worked out once for all of them, and
  // each channel comes out as its band would alone. A strip of result rows
  // at a time, split into the bands as it is made.
  if (in.nbands() < 2 || in.nbands() > 4 || in.bands[0].channels() != 1) return mapBands(in, warp);
  const int n = in.nbands(), depth = in.bands[0].depth();
  cv::Mat src = interleaved(in.bands);
  if (depth == CV_32S) src.convertTo(src, CV_64F);  // as onWarpableDepth
  Image out = imageLike(in);
  for (const cv::Mat& b : in.bands) out.bands.emplace_back(H, W, b.type());
  constexpr int kRows = 32;
  cv::parallel_for_(cv::Range(0, (H + kRows - 1) / kRows), [&](const cv::Range& range) {
    cv::Mat xy, alpha, strip;
    std::vector<cv::Mat> parts(n);
    for (int i = range.start; i < range.end; ++i) {
      const int y0 = i * kRows, y1 = std::min(H, y0 + kRows);
      affineMaps(inv, W, y0, y1, xy, alpha);
      cv::remap(src, strip, xy, alpha, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
      for (int b = 0; b < n; ++b) parts[b] = out.bands[b].rowRange(y0, y1);
      if (depth != CV_32S) {
        cv::split(strip, parts);
        continue;
      }
      for (int b = 0; b < n; ++b) {
        cv::Mat ch;
        cv::extractChannel(strip, ch, b);
        ch.convertTo(parts[b], CV_32S);
      }
    }
  });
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
