// Netpbm formats: PBM (P1 text, P4 binary), PGM (P2, P5), PPM (P3, P6).
// Header: magic, width, height and (not for PBM) maxval as decimal text
// separated by white space, '#' comments running to the line end; binary
// data follows one white-space character after the last header number.
// Samples are bytes for maxval < 256, else big-endian 16-bit. Sample values
// are kept as stored (maxval does not rescale them); PBM gives 0 for black
// (bit 1) and 255 for white (bit 0).
#include <opencv2/core.hpp>

#include "server/io/IoSupport.h"

namespace qelt::io::detail {

namespace {

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and comments.
void skipSpace(Cursor& c) {
  while (c.left() > 0) {
    uint8_t ch = *c.here();
    if (isSpace(ch)) {
      ++c.pos;
    } else if (ch == '#') {
      while (c.left() > 0 && *c.here() != '\n' && *c.here() != '\r') ++c.pos;
    } else {
      break;
    }
  }
}

// Decimal number after optional white space; false when there is none or it
// exceeds `maxValue`.
bool number(Cursor& c, uint64_t maxValue, uint64_t& v) {
  skipSpace(c);
  if (c.left() == 0 || *c.here() < '0' || *c.here() > '9') return false;
  v = 0;
  while (c.left() > 0 && *c.here() >= '0' && *c.here() <= '9') {
    v = v * 10 + (*c.here() - '0');
    if (v > maxValue) return false;
    ++c.pos;
  }
  return true;
}

// Next sample of text data (fast path: no comments expected between samples,
// but they are skipped when present).
inline bool textSample(const uint8_t*& p, const uint8_t* end, uint32_t maxValue, uint32_t& v) {
  for (;;) {
    while (p < end && isSpace(*p)) ++p;
    if (p < end && *p == '#') {
      while (p < end && *p != '\n' && *p != '\r') ++p;
      continue;
    }
    break;
  }
  if (p >= end || *p < '0' || *p > '9') return false;
  uint32_t n = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    n = n * 10 + (*p - '0');
    if (n > maxValue) return false;
    ++p;
  }
  v = n;
  return true;
}

[[noreturn]] void refuseShortText(uint64_t w, uint64_t h, int nb) {
  refuse("the file ends early: its header announces " + std::to_string(w) + " x " +
         std::to_string(h) + " pixels (" + std::to_string(w * h * nb) +
         " samples), but the text holds fewer");
}

[[noreturn]] void refuseBadSample(int x, int y, uint64_t maxval) {
  refuse("the text sample at column " + std::to_string(x) + ", row " + std::to_string(y) +
         " is not a number from 0 to " + std::to_string(maxval));
}

// Why textSample stopped at `p`: the end of the data, or a sample that is
// not a number or exceeds the largest value (the header's, or what a sample
// can hold).
[[noreturn]] void textRefusal(const uint8_t* p, const uint8_t* end, int x, int y, uint64_t maxval,
                              uint64_t w, uint64_t h, int nb) {
  while (p < end && (isSpace(*p) || *p == '#')) {
    if (*p == '#') while (p < end && *p != '\n' && *p != '\r') ++p;
    else ++p;
  }
  if (p >= end) refuseShortText(w, h, nb);
  refuseBadSample(x, y, maxval > 255 ? 65535 : 255);
}

}  // namespace

std::optional<Extent> pnmExtent(Bytes b) {
  if (b.size() < 3 || b[0] != 'P' || b[1] < '4' || b[1] > '6') return std::nullopt;
  Cursor c(b, 2);
  const bool bitmap = b[1] == '4';
  const int nb = b[1] == '6' ? 3 : 1;
  uint64_t w = 0, h = 0, maxval = 1;
  if (!number(c, kMaxSide, w) || !number(c, kMaxSide, h)) return std::nullopt;
  if (!bitmap && !number(c, 65535, maxval)) return std::nullopt;
  if (c.left() == 0) return std::nullopt;
  const uint64_t rowBytes = bitmap ? (w + 7) / 8 : w * nb * (maxval > 255 ? 2 : 1);
  return Extent{c.pos + 1 + rowBytes * h, false};
}

std::optional<Image> readPnm(Bytes b) {
  Cursor c(b, 2);
  const int kind = b[1] - '0';  // 1..6
  const bool bitmap = kind == 1 || kind == 4;
  const bool text = kind <= 3;
  const int nb = (kind == 3 || kind == 6) ? 3 : 1;
  uint64_t w = 0, h = 0, maxval = 1;
  if (!number(c, kMaxSide, w) || !number(c, kMaxSide, h))
    refuse("its PNM header gives no width and height of at most " + std::to_string(kMaxSide));
  if (!bitmap && (!number(c, 65535, maxval) || maxval == 0))
    refuse("its PNM header gives no largest sample value between 1 and 65535");
  const bool wide = maxval > 255;
  const int32_t fmt = bitmap ? IF_PBM : nb == 3 ? IF_PPM : IF_PGM;
  requireSize(h, w, nb, wide ? 4 : 1);
  const int rows = static_cast<int>(h), cols = static_cast<int>(w);

  if (!text) {
    // exactly one white-space character ends the header
    if (c.left() == 0) refuseShort(w, h, (bitmap ? (w + 7) / 8 : w * nb * (wide ? 2 : 1)) * h, 0);
    if (!isSpace(*c.here())) refuse("its PNM header does not end in a blank before the pixel data");
    ++c.pos;
    const uint64_t rowBytes = bitmap ? (w + 7) / 8 : w * nb * (wide ? 2 : 1);
    if (!c.has(rowBytes * h)) refuseShort(w, h, rowBytes * h, c.left());
    const uint8_t* src = c.here();
    if (bitmap) {
      Image im = newImage(1, rows, cols, CV_8U, fmt);
      for (int y = 0; y < rows; ++y) {
        const uint8_t* s = src + y * rowBytes;
        uint8_t* d = im.bands[0].ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x) d[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
      }
      return im;
    }
    if (!wide) {
      cv::Mat all(rows, cols, CV_8UC(nb), const_cast<uint8_t*>(src));
      Image im = newImage(nb, rows, cols, CV_8U, fmt);
      if (nb == 1) all.copyTo(im.bands[0]);
      else cv::split(all, im.bands.data());
      return im;
    }
    Image im = newImage(nb, rows, cols, CV_32S, fmt);
    for (int y = 0; y < rows; ++y) {
      const uint8_t* s = src + y * rowBytes;
      int32_t* d[3] = {};
      for (int k = 0; k < nb; ++k) d[k] = im.bands[k].ptr<int32_t>(y);
      for (int x = 0; x < cols; ++x)
        for (int k = 0; k < nb; ++k, s += 2) d[k][x] = (s[0] << 8) | s[1];
    }
    return im;
  }

  // Text data.
  const uint8_t* p = c.here();
  const uint8_t* end = b.data() + b.size();
  // Each sample takes at least one byte (two with its separator, but PBM
  // may run digits together).
  if (static_cast<uint64_t>(end - p) < h * w * nb) refuseShortText(w, h, nb);
  Image im = newImage(nb, rows, cols, wide ? CV_32S : CV_8U, fmt);
  for (int y = 0; y < rows; ++y) {
    if (bitmap) {
      uint8_t* d = im.bands[0].ptr<uint8_t>(y);
      for (int x = 0; x < cols; ++x) {
        while (p < end && (isSpace(*p) || *p == '#')) {
          if (*p == '#') while (p < end && *p != '\n' && *p != '\r') ++p;
          else ++p;
        }
        if (p >= end) refuseShortText(w, h, nb);
        if (*p != '0' && *p != '1') refuseBadSample(x, y, 1);
        d[x] = *p++ == '1' ? 0 : 255;
      }
    } else if (wide) {
      int32_t* d[3] = {};
      for (int k = 0; k < nb; ++k) d[k] = im.bands[k].ptr<int32_t>(y);
      for (int x = 0; x < cols; ++x)
        for (int k = 0; k < nb; ++k) {
          uint32_t v;
          if (!textSample(p, end, 65535, v)) textRefusal(p, end, x, y, maxval, w, h, nb);
          d[k][x] = static_cast<int32_t>(v);
        }
    } else {
      uint8_t* d[3] = {};
      for (int k = 0; k < nb; ++k) d[k] = im.bands[k].ptr<uint8_t>(y);
      for (int x = 0; x < cols; ++x)
        for (int k = 0; k < nb; ++k) {
          uint32_t v;
          if (!textSample(p, end, 255, v)) textRefusal(p, end, x, y, maxval, w, h, nb);
          d[k][x] = static_cast<uint8_t>(v);
        }
    }
  }
  return im;
}

namespace {

// Appends decimal `v` and a separator, wrapping lines before 70 characters.
inline void textValue(Sink& o, uint32_t v, int& lineLen) {
  char buf[8];
  int n = 0;
  do { buf[n++] = static_cast<char>('0' + v % 10); v /= 10; } while (v);
  if (lineLen + n + 1 > 70) { o.back() = '\n'; lineLen = 0; }
  lineLen += n + 1;
  while (n) o.push_back(static_cast<uint8_t>(buf[--n]));
  o.push_back(' ');
}

}  // namespace

void writePnm(const Image& im, int32_t format, bool ascii, Sink& o) {
  const int rows = im.rows(), cols = im.cols();
  if (format == IF_PBM) {
    std::vector<cv::Mat> bands = storableBands(im, 16, 1);
    cv::Mat g = bands[0];
    double lo, hi;
    cv::minMaxLoc(g, &lo, &hi);
    const double thr = hi > lo ? (lo + hi) / 2 : 0;  // white where above
    put(o, std::string(ascii ? "P1\n" : "P4\n") + std::to_string(cols) + " " +
               std::to_string(rows) + "\n");
    cv::Mat white = g > thr;  // 255 where white
    if (ascii) {
      for (int y = 0; y < rows; ++y) {
        const uint8_t* s = white.ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x) {
          o.push_back(s[x] ? '0' : '1');
          o.push_back((x % 35 == 34 || x == cols - 1) ? '\n' : ' ');
        }
      }
    } else {
      const size_t rowBytes = (cols + 7) / 8;
      for (int y = 0; y < rows; ++y) {
        uint8_t* d = grow(o, rowBytes);
        std::memset(d, 0, rowBytes);
        const uint8_t* s = white.ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x)
          if (!s[x]) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
    return;
  }
  const int nb = format == IF_PPM ? 3 : 1;
  StorableRows stored(im, 16, nb);
  const bool wide = stored.depth() == CV_16U;
  const int magic = (nb == 3 ? 3 : 2) + (ascii ? 0 : 3);
  // Appended piece by piece: GCC 12 warns (-Wrestrict) about a literal
  // prepended to a temporary string.
  std::string header(1, 'P');
  header += std::to_string(magic);
  header += '\n';
  header += std::to_string(cols);
  header += ' ';
  header += std::to_string(rows);
  header += '\n';
  header += wide ? "65535\n" : "255\n";
  put(o, header);
  const size_t rowSamples = size_t(cols) * nb;
  if (!ascii && !wide) {
    // interleaved straight into the file buffer, a row at a time
    for (int y = 0; y < rows; ++y) interleaveRow(stored.row(y), 0, grow(o, rowSamples));
    return;
  }
  InterleavedRows all(stored, cols);
  if (ascii) {
    for (int y = 0; y < rows; ++y) {
      int lineLen = 0;
      if (wide) {
        const uint16_t* s = all.row<uint16_t>(y);
        for (size_t i = 0; i < rowSamples; ++i) textValue(o, s[i], lineLen);
      } else {
        const uint8_t* s = all.row<uint8_t>(y);
        for (size_t i = 0; i < rowSamples; ++i) textValue(o, s[i], lineLen);
      }
      o.back() = '\n';
    }
  } else {
    for (int y = 0; y < rows; ++y) {
      const uint16_t* s = all.row<uint16_t>(y);
      uint8_t* d = grow(o, rowSamples * 2);
      for (size_t i = 0; i < rowSamples; ++i, d += 2) {
        d[0] = static_cast<uint8_t>(s[i] >> 8);
        d[1] = static_cast<uint8_t>(s[i]);
      }
    }
  }
}

}  // namespace qelt::io::detail
