// Grey-level morphology with the four structuring-element kinds, and the
// iterative binary modification by hexagonal surrounds.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "server/ops/segment/segment.h"
#include "server/ops/segment/segment_support.h"
#include "server/ops/support/bands.h"
#include "server/ops/support/byte_windows.h"

namespace qelt {

using namespace segsupport;

cv::Mat structuringElement(int kType, int ksize, int height, int width) {
  require(kType >= 1 && kType <= 4, "no such structuring element");
  require(ksize >= 1 && ksize <= 255 && ksize % 2 == 1, "mask size must be odd, 1 to 255");
  // Square, rectangle and cross: sides from 1 to 255; the mask grows (to an
  // odd size) when they do not fit, which leaves the operation unchanged.
  auto side = [](int v) { return v >= 1 && v <= 255; };
  switch (kType) {
    case 2: require(side(width), "side out of range"); break;
    case 3: require(side(width) && side(height), "rectangle sides out of range"); break;
    case 4:
      require(side(width) && side(height) && width <= height,
              "cross thickness must be 1 to the cross size");
      break;
    default: break;
  }
  int mask = ksize;
  if (kType == 2) mask = std::max(mask, width);
  if (kType >= 3) mask = std::max({mask, width, height});
  if (mask % 2 == 0) ++mask;
  cv::Mat e = cv::Mat::zeros(mask, mask, CV_8U);
  const int c = mask / 2;
  auto box = [&](int w, int h) {  // centred w x h block of ones
    e(cv::Rect((mask - w) / 2, (mask - h) / 2, w, h)).setTo(1);
  };
  switch (kType) {
    case 1: {  // disc of diameter ksize
      const int r = ksize / 2;
      for (int y = 0; y < mask; ++y)
        for (int x = 0; x < mask; ++x)
          if ((x - c) * (x - c) + (y - c) * (y - c) <= r * r) e.at<uint8_t>(y, x) = 1;
      break;
    }
    case 2: box(width, width); break;
    case 3: box(width, height); break;
    case 4:
      box(width, height);
      box(height, width);
      break;
  }
  return e;
}

namespace {

// The element cut to its bounding box, with the mask centre as anchor.
struct Kernel {
  cv::Mat k;
  cv::Point anchor;
};

Kernel trimmed(const cv::Mat& element) {
  cv::Mat nz;
  cv::findNonZero(element, nz);
  require(!nz.empty(), "empty structuring element");
  const cv::Rect r = cv::boundingRect(nz);
  return {element(r).clone(), cv::Point(element.cols / 2 - r.x, element.rows / 2 - r.y)};
}

Kernel reflected(const Kernel& k) {
  Kernel out;
  cv::flip(k.k, out.k, -1);
  out.anchor = cv::Point(k.k.cols - 1 - k.anchor.x, k.k.rows - 1 - k.anchor.y);
  return out;
}

// erosion: minimum of f(x + b), b in B; dilation: maximum of f(x - b).
// Written into `dst` when it has the right size and type already. Given a
// view into a larger image, OpenCV reads the true pixels around it.
void erodeBand(const cv::Mat& src, cv::Mat& dst, const Kernel& k) { cv::erode(src, dst, k.k, k.anchor); }
void dilateBand(const cv::Mat& src, cv::Mat& dst, const Kernel& kr) {
  cv::dilate(src, dst, kr.k, kr.anchor);
}

// One operation on the rows `own` of `src` into `dst`; `src` holds enough
// rows around them for the operation (twice the reach for opening and
// closing).
void morphRows(MorphOp op, const cv::Mat& src, const cv::Range& own, cv::Mat& dst, const Kernel& k,
               const Kernel& kr) {
  cv::Mat first;
  switch (op) {
    case MorphOp::Erode: erodeBand(src.rowRange(own), dst, k); return;
    case MorphOp::Dilate: dilateBand(src.rowRange(own), dst, kr); return;
    case MorphOp::Open:
      erodeBand(src, first, k);
      dilateBand(first.rowRange(own), dst, kr);
      return;
    case MorphOp::Close:
      dilateBand(src, first, kr);
      erodeBand(first.rowRange(own), dst, k);
      return;
  }
}

// Whether the element is a rectangle of ones holding its anchor, which the
// BYTE row filters take.
bool rectangular(const Kernel& k) {
  return cv::countNonZero(k.k) == static_cast<int>(k.k.total()) && k.anchor.x >= 0 && k.anchor.y >= 0 &&
         k.anchor.x < k.k.cols && k.anchor.y < k.k.rows;
}

// One operation by a rectangle on a BYTE band, row by row: rows [y0, y1) of
// the result into `dst`. Opening and closing make the first operation's rows
// that the second reads, within the band, in a buffer of the thread's.
void rectangleRows(MorphOp op, const cv::Mat& band, const Kernel& k, const Kernel& kr, int y0, int y1,
                   cv::Mat& dst) {
  const auto erode = [&](const cv::Mat& src, int a, int b, cv::Mat& out) {
    bytewin::extremeRows(false, src, k.k.size(), k.anchor, a, b, out);
  };
  const auto dilate = [&](const cv::Mat& src, int a, int b, cv::Mat& out) {
    bytewin::extremeRows(true, src, kr.k.size(), kr.anchor, a, b, out);
  };
  switch (op) {
    case MorphOp::Erode: erode(band, y0, y1, dst); return;
    case MorphOp::Dilate: dilate(band, y0, y1, dst); return;
    case MorphOp::Open:
    case MorphOp::Close: {
      // The second operation's element reaches `up` rows above and `down`
      // below. A few dozen rows at a time, so that the first operation's
      // rows are still in the cache when the second reads them.
      const Kernel& second = op == MorphOp::Open ? kr : k;
      const int up = second.anchor.y, down = second.k.rows - 1 - second.anchor.y;
      const int chunk = std::max(64, 8 * (up + down));
      thread_local cv::Mat first;
      for (int c0 = y0; c0 < y1; c0 += chunk) {
        const int c1 = std::min(y1, c0 + chunk);
        const int a = std::max(0, c0 - up), b = std::min(band.rows, c1 + down);
        first.create(b - a, band.cols, CV_8UC1);
        cv::Mat part = dst.rowRange(c0 - y0, c1 - y0);
        if (op == MorphOp::Open) {
          erode(band, a, b, first);
          dilate(first, c0 - a, c1 - a, part);
        } else {
          dilate(band, a, b, first);
          erode(first, c0 - a, c1 - a, part);
        }
      }
      return;
    }
  }
}

}  // namespace

Image morphology(const Image& in, MorphOp op, const cv::Mat& element) {
  requireRealImage(in);
  const Kernel k = trimmed(element);
  const Kernel kr = reflected(k);
  // Rows the element reaches above or below its centre; opening and closing
  // need the first operation's result that far around a strip.
  const int reach = std::max(k.anchor.y, k.k.rows - 1 - k.anchor.y);
  const bool twice = op == MorphOp::Open || op == MorphOp::Close;
  Image out = imageLike(in);
  out.bands.resize(in.bands.size());
  for (size_t b = 0; b < in.bands.size(); ++b) {
    const cv::Mat& band = in.bands[b];
    if (band.type() == CV_8UC1 && rectangular(k)) {
      out.bands.set(b, bytewin::rowsInto(band, [&](int y0, int y1, cv::Mat& dst) {
        rectangleRows(op, band, k, kr, y0, y1, dst);
      }));
      continue;
    }
    const int rows = band.rows;
    // OpenCV has no 32-bit integer morphology; doubles hold those exactly.
    // They are converted strip by strip, each strip with the rows both
    // operations reach, since a copy ends at its own edges.
    const bool widen = band.depth() == CV_32S;
    const int context = widen ? (twice ? 2 * reach : reach) : (twice ? reach : 0);
    // Minima and maxima are exact, so any split gives the same result: a few
    // strips a thread, each at least four times as high as its context.
    const int threads = std::max(1, cv::getNumThreads());
    const int stripRows =
        std::max({(rows + 4 * threads - 1) / (4 * threads), 4 * context, 16});
    cv::Mat result(band.size(), band.type());
    const int strips = (rows + stripRows - 1) / stripRows;
    cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
      for (int i = range.start; i < range.end; ++i) {
        const int y0 = i * stripRows, y1 = std::min(rows, y0 + stripRows);
        const int a = std::max(0, y0 - context), e = std::min(rows, y1 + context);
        cv::Mat dst = result.rowRange(y0, y1);
        if (!widen) {
          // A view: the first operation reads the true rows beyond the strip.
          morphRows(op, band.rowRange(a, e), cv::Range(y0 - a, y1 - a), dst, k, kr);
          continue;
        }
        cv::Mat src, r;
        band.rowRange(a, e).convertTo(src, CV_64F);
        morphRows(op, src, cv::Range(y0 - a, y1 - a), r, k, kr);
        r.convertTo(dst, CV_32S);
      }
    });
    out.bands.set(b, result);
  }
  return out;
}

// ---- iterative modification by hexagonal surrounds -------------------------

namespace {

// Ring order: top, upper right, lower right, bottom, lower left, upper left;
// bit i of a ring code is neighbour i.
constexpr std::array<std::array<int, 6>, 14> kSurrounds = {{
    {0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 1},
    {1, 1, 0, 0, 1, 1}, {1, 1, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 0, 1},
    {1, 1, 0, 0, 1, 0}, {1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 0, 1}, {0, 1, 0, 0, 0, 1},
    {0, 1, 0, 0, 1, 0}, {1, 1, 0, 1, 1, 0},
}};

int ringCode(const std::array<int, 6>& s, int rot) {
  int code = 0;
  for (int i = 0; i < 6; ++i)
    if (s[(i + 6 - rot) % 6]) code |= 1 << i;
  return code;
}

}  // namespace

std::vector<int> parseSurroundSet(const std::string& text) {
  std::vector<int> out;
  size_t i = 0;
  require(!text.empty(), "empty surround list");
  while (true) {
    require(i < text.size() && text[i] >= '1' && text[i] <= '9', "bad surround list");
    int v = text[i++] - '0';
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
    require(v >= 1 && v <= 14, "surround number out of range");
    out.push_back(v);
    if (i == text.size()) break;
    require(text[i] == ',', "bad surround list");
    ++i;
  }
  return out;
}

Image morphoCom(const Image& in, const std::string& surSet, int rotation, int boolOp,
                int iterations, int subfields) {
  requireRealImage(in);
  require(isTwoLevel(in), "not a two-level image");
  require(rotation == 0 || rotation == 1, "rotation must be 0 or 1");
  require(boolOp >= 1 && boolOp <= 6, "no such Boolean function");
  require(iterations >= 0, "negative number of iterations");
  require(subfields >= 1 && subfields <= 3, "sub-fields must be 1 to 3");
  const std::vector<int> set = parseSurroundSet(surSet);

  std::array<uint8_t, 64> match{};
  for (int s : set)
    for (int rot = 0; rot < (rotation ? 6 : 1); ++rot) match[ringCode(kSurrounds[s - 1], rot)] = 1;
  // New value of the pixel for (a = surround matched, b = pixel).
  auto fn = [boolOp](int a, int b) -> uint8_t {
    switch (boolOp) {
      case 1: return 0;
      case 2: return !a;
      case 3: return a && b;
      case 4: return a || b;
      case 5: return a != b;
      default: return !a && b;
    }
  };
  std::array<uint8_t, 4> table{};
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) table[a * 2 + b] = fn(a, b);

  double lo, hi;
  {
    lo = INFINITY;
    hi = -INFINITY;
    for (const cv::Mat& band : in.bands) {
      double mn, mx;
      cv::minMaxLoc(band, &mn, &mx);
      lo = std::min(lo, mn);
      hi = std::max(hi, mx);
    }
  }
  const int rows = in.rows(), cols = in.cols();
  const int maxPasses = iterations > 0 ? iterations : rows + cols;
  // Sub-field of each pixel: a 3-colouring of the hexagonal grid in which no
  // two neighbours share a colour.
  cv::Mat field(rows, cols, CV_8U);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const int r = y - (x - (x & 1)) / 2;
      field.at<uint8_t>(y, x) = static_cast<uint8_t>((((x - r) % 3 + 3) % 3) % subfields);
    }

  Image out = in.likeZeros();
  out.dataType = BYTE;
  for (size_t b = 0; b < in.bands.size(); ++b) {
    cv::Mat d;
    in.bands[b].convertTo(d, CV_64F);
    // Object = the higher level (any non-zero value when there is only one).
    cv::Mat cur = (hi > lo) ? (d == hi) : (d != 0);
    cur /= 255;
    cv::Mat padded(rows + 2, cols + 2, CV_8U, cv::Scalar(0));
    cv::Mat startMatch(rows, cols, CV_8U);
    // Surround match of every pixel of `src` (padded by one), into `dst`.
    // Rows in parallel: every pass reads the pattern as it stood before it.
    auto matchAll = [&](const cv::Mat& src, cv::Mat& dst, int f) {
      cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
          const uint8_t* up = src.ptr<uint8_t>(y) + 1;
          const uint8_t* mid = src.ptr<uint8_t>(y + 1) + 1;
          const uint8_t* dn = src.ptr<uint8_t>(y + 2) + 1;
          const uint8_t* fl = field.ptr<uint8_t>(y);
          uint8_t* o = dst.ptr<uint8_t>(y);
          for (int x = 0; x < cols; ++x) {
            if (f >= 0 && fl[x] != f) continue;
            int code;
            if ((x & 1) == 0)
              code = up[x] | up[x + 1] << 1 | mid[x + 1] << 2 | dn[x] << 3 | mid[x - 1] << 4 |
                     up[x - 1] << 5;
            else
              code = up[x] | mid[x + 1] << 1 | dn[x + 1] << 2 | dn[x] << 3 | dn[x - 1] << 4 |
                     mid[x - 1] << 5;
            o[x] = match[code];
          }
        }
      });
    };
    cv::Mat nowMatch(rows, cols, CV_8U);
    cv::Mat twoBack;  // the pattern two passes ago, to stop a function that alternates
    cv::Mat oneBack;
    for (int pass = 0; pass < maxPasses; ++pass) {
      if (iterations == 0) {
        if (!twoBack.empty() && cv::countNonZero(twoBack != cur) == 0) break;
        twoBack = oneBack;
        oneBack = cur.clone();
      }
      std::atomic<bool> changed{false};
      cur.copyTo(padded(cv::Rect(1, 1, cols, rows)));
      if (subfields > 1) matchAll(padded, startMatch, -1);
      for (int f = 0; f < subfields; ++f) {
        if (f > 0) cur.copyTo(padded(cv::Rect(1, 1, cols, rows)));
        matchAll(padded, nowMatch, f);
        cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
          bool any = false;
          for (int y = range.start; y < range.end; ++y) {
            const uint8_t* fl = field.ptr<uint8_t>(y);
            const uint8_t* sm = startMatch.ptr<uint8_t>(y);
            const uint8_t* nm = nowMatch.ptr<uint8_t>(y);
            uint8_t* o = cur.ptr<uint8_t>(y);
            for (int x = 0; x < cols; ++x) {
              if (fl[x] != f) continue;
              const int a = subfields > 1 ? (nm[x] & sm[x]) : nm[x];
              const uint8_t v = table[a * 2 + o[x]];
              if (v != o[x]) {
                o[x] = v;
                any = true;
              }
            }
          }
          if (any) changed = true;
        });
      }
      if (!changed) break;
    }
    out.bands.set(b, cur * 255);
  }
  return out;
}

}  // namespace qelt
