// Netpbm formats: PBM (P1 text, P4 binary), PGM (P2, P5), PPM (P3, P6).
// Header: magic, width, height and (not for PBM) maxval as decimal text
// separated by white space, '#' comments running to the line end; binary
// data follows one white-space character after the last header number.
// Samples are bytes for maxval < 256, else big-endian 16-bit. Sample values
// are kept as stored (maxval does not rescale them); PBM gives 0 for black
// (bit 1) and 255 for white (bit 0).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>

#include <opencv2/core.hpp>

#include "server/io/IoSupport.h"

namespace qelt::io::detail {

namespace {

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and comments (from '#' to the end of the line) before
// `end`.
inline void skipBlanks(const uint8_t*& p, const uint8_t* end) {
  for (;;) {
    while (p < end && isSpace(*p)) ++p;
    if (p < end && *p == '#') {
      while (p < end && *p != '\n' && *p != '\r') ++p;
      continue;
    }
    return;
  }
}

void skipSpace(Cursor& c) {
  if (c.left() == 0) return;
  const uint8_t* p = c.here();
  skipBlanks(p, c.data.data() + c.data.size());
  c.pos = static_cast<size_t>(p - c.data.data());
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
  skipBlanks(p, end);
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
  skipBlanks(p, end);
  if (p >= end) refuseShortText(w, h, nb);
  refuseBadSample(x, y, maxval > 255 ? 65535 : 255);
}

// What a PNM header says.
struct PnmHeader {
  int kind = 0;  // the digit of the magic number, 1..6
  bool bitmap = false, text = false;
  int nb = 1;
  uint64_t w = 0, h = 0, maxval = 1;
  bool wide() const { return maxval > 255; }
  int32_t format() const { return bitmap ? IF_PBM : nb == 3 ? IF_PPM : IF_PGM; }
  // Bytes of a row of binary pixel data.
  uint64_t rowBytes() const { return bitmap ? (w + 7) / 8 : w * nb * (wide() ? 2 : 1); }
};

enum class HeaderScan { Ok, NoSize, NoMaxval };

// Reads the header's numbers from `c`, which stands just after the magic
// number `kind`; leaves it after the last number.
HeaderScan scanHeader(Cursor& c, uint8_t kind, PnmHeader& h) {
  h.kind = kind - '0';
  h.bitmap = h.kind == 1 || h.kind == 4;
  h.text = h.kind <= 3;
  h.nb = (h.kind == 3 || h.kind == 6) ? 3 : 1;
  if (!number(c, kMaxSide, h.w) || !number(c, kMaxSide, h.h)) return HeaderScan::NoSize;
  if (!h.bitmap && (!number(c, 65535, h.maxval) || h.maxval == 0)) return HeaderScan::NoMaxval;
  return HeaderScan::Ok;
}

void requireHeader(HeaderScan s) {
  if (s == HeaderScan::NoSize)
    refuse("its PNM header gives no width and height of at most " + std::to_string(kMaxSide));
  if (s == HeaderScan::NoMaxval) refuse("its PNM header gives no largest sample value between 1 and 65535");
}

// Where the pixel data of a binary file of `size` bytes start, `c` standing
// just after the header's last number: one blank ends the header, and the
// pixel data must follow whole.
uint64_t binaryDataStart(const PnmHeader& h, const Cursor& c, uint64_t size) {
  const uint64_t need = h.rowBytes() * h.h;
  if (c.pos >= size) refuseShort(h.w, h.h, need, 0);
  if (!isSpace(*c.here())) refuse("its PNM header does not end in a blank before the pixel data");
  const uint64_t start = c.pos + 1;
  if (size - start < need) refuseShort(h.w, h.h, need, size - start);
  return start;
}

// Decodes `n` rows of binary pixel data `src` into rows y0.. of the bands.
void decodeRows(const PnmHeader& h, const uint8_t* src, int y0, int n, Image& im) {
  const int cols = static_cast<int>(h.w);
  const size_t rowBytes = h.rowBytes();
  if (h.bitmap) {
    for (int y = 0; y < n; ++y) {
      const uint8_t* s = src + y * rowBytes;
      uint8_t* d = im.bands[0].ptr<uint8_t>(y0 + y);
      for (int x = 0; x < cols; ++x) d[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
    }
  } else if (!h.wide()) {
    if (h.nb == 1) {
      for (int y = 0; y < n; ++y) std::memcpy(im.bands[0].ptr(y0 + y), src + y * rowBytes, rowBytes);
    } else {
      // split straight into the bands' rows (views of the right size, so
      // split writes into them)
      cv::Mat dst[3];
      for (int k = 0; k < 3; ++k) dst[k] = im.bands[k].rowRange(y0, y0 + n);
      cv::split(cv::Mat(n, cols, CV_8UC3, const_cast<uint8_t*>(src), rowBytes), dst);
    }
  } else {
    for (int y = 0; y < n; ++y) {
      const uint8_t* s = src + y * rowBytes;
      int32_t* d[3] = {};
      for (int k = 0; k < h.nb; ++k) d[k] = im.bands[k].ptr<int32_t>(y0 + y);
      for (int x = 0; x < cols; ++x)
        for (int k = 0; k < h.nb; ++k, s += 2) d[k][x] = (s[0] << 8) | s[1];
    }
  }
}

// Runs fn(y0, n, scratch) over the image's rows in chunks of about
// kChunkBytes of pixel data (at least a row). The chunks are cut into a few
// runs of consecutive chunks per thread, which the caller and its helpers
// take in turn, each run's chunks in order through the taker's scratch
// buffer: every thread copies from the file and takes the page faults of
// the fresh bands in rows of its own (threads that took turns chunk by
// chunk mostly waited on each other's faults in the same huge pages). The
// buffers are small: each stays in its thread's heap, and at 128 KiB they
// added to the peak of the operation that followed. After a failure no new
// chunk is begun, and the failure of the first chunk that failed is thrown.
constexpr uint64_t kChunkBytes = 32 * 1024;

template <class F>
void forRowChunks(const PnmHeader& h, F&& fn) {
  const int rows = static_cast<int>(h.h);
  const int per = static_cast<int>(std::clamp<uint64_t>(kChunkBytes / std::max<uint64_t>(h.rowBytes(), 1), 1, rows));
  const int chunks = (rows + per - 1) / per;
  const int runs = std::min(chunks, 4 * std::max(1, cv::getNumThreads()));
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  std::exception_ptr error;
  int errorChunk = chunks;
  std::atomic<int> nextRun{0};
  auto work = [&](int) {
    Out scratch;
    for (int run; (run = nextRun.fetch_add(1)) < runs;) {
      const int end = static_cast<int>(int64_t(chunks) * (run + 1) / runs);
      for (int c = static_cast<int>(int64_t(chunks) * run / runs); c < end; ++c) {
        if (failed.load(std::memory_order_relaxed)) return;
        try {
          fn(c * per, std::min(per, rows - c * per), scratch);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(errorLock);
          if (c < errorChunk) {
            errorChunk = c;
            error = std::current_exception();
          }
          failed = true;
        }
      }
    }
  };
  Helpers helpers(std::min(runs, std::max(1, cv::getNumThreads())) - 1, work);
  work(0);
  helpers.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace

namespace {

// The text after a PNM header, looked at through a window of the file's
// bytes: in memory the whole of it; from a file a piece at a time, the
// window taken again from the next sample on (larger, if need be) whenever
// the blanks, comments and digits of the next sample run past its end.
class TextWindow {
 public:
  TextWindow(FileBytes& b, uint64_t at) : b_(b) { take(at, 0); }
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  // Makes sure the next sample (its blanks, comments and digits, or the one
  // character of a bitmap's sample) lies whole within the window, or the
  // window reaches the end of the text.
  void ready(bool oneCharacter) {
    while (!last_) {
      const uint8_t* q = p;
      skipBlanks(q, end);
      if (oneCharacter) ++q;
      else while (q < end && *q >= '0' && *q <= '9') ++q;
      if (q < end) return;
      take(from_ + static_cast<uint64_t>(p - base_), 2 * static_cast<size_t>(end - p) + 64);
    }
  }

 private:
  void take(uint64_t at, size_t atLeast) {
    const uint64_t n = std::min<uint64_t>(b_.size() - at, std::max(FileBytes::kPiece, atLeast));
    const Bytes w = b_.span(at, static_cast<size_t>(n));
    from_ = at;
    base_ = p = w.data();
    end = p + w.size();
    last_ = at + n == b_.size();
  }
  FileBytes& b_;
  uint64_t from_ = 0;
  const uint8_t* base_ = nullptr;
  bool last_ = false;
};

// The image of the text samples of a PNM file whose header `hd` ends at
// `at`, which the reader has weighed.
std::optional<Image> textSamples(const PnmHeader& hd, uint64_t at, FileBytes& b) {
  const bool bitmap = hd.bitmap, wide = hd.wide();
  const int nb = hd.nb;
  const uint64_t w = hd.w, h = hd.h, maxval = hd.maxval;
  const int rows = static_cast<int>(h), cols = static_cast<int>(w);
  // Each sample takes at least one byte (two with its separator, but PBM
  // may run digits together).
  if (b.size() - std::min(at, b.size()) < h * w * nb) refuseShortText(w, h, nb);
  Image im = newImage(nb, rows, cols, wide ? CV_32S : CV_8U, hd.format());
  TextWindow t(b, at);
  for (int y = 0; y < rows; ++y) {
    if (bitmap) {
      uint8_t* d = im.bands[0].ptr<uint8_t>(y);
      for (int x = 0; x < cols; ++x) {
        t.ready(true);
        const uint8_t*& p = t.p;
        const uint8_t* end = t.end;
        skipBlanks(p, end);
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
          t.ready(false);
          if (!textSample(t.p, t.end, 65535, v)) textRefusal(t.p, t.end, x, y, maxval, w, h, nb);
          d[k][x] = static_cast<int32_t>(v);
        }
    } else {
      uint8_t* d[3] = {};
      for (int k = 0; k < nb; ++k) d[k] = im.bands[k].ptr<uint8_t>(y);
      for (int x = 0; x < cols; ++x)
        for (int k = 0; k < nb; ++k) {
          uint32_t v;
          t.ready(false);
          if (!textSample(t.p, t.end, 255, v)) textRefusal(t.p, t.end, x, y, maxval, w, h, nb);
          d[k][x] = static_cast<uint8_t>(v);
        }
    }
  }
  return im;
}

}  // namespace

std::optional<Image> readPnm(Bytes b) {
  Cursor c(b, 2);
  PnmHeader hd;
  requireHeader(scanHeader(c, b[1], hd));
  requireSize(hd.h, hd.w, hd.nb, hd.wide() ? 4 : 1);
  if (!hd.text) {
    const uint8_t* src = b.data() + binaryDataStart(hd, c, b.size());
    Image im = newImage(hd.nb, static_cast<int>(hd.h), static_cast<int>(hd.w), hd.wide() ? CV_32S : CV_8U,
                        hd.format());
    const uint64_t rowBytes = hd.rowBytes();
    forRowChunks(hd, [&](int y0, int n, Out&) { decodeRows(hd, src + y0 * rowBytes, y0, n, im); });
    return im;
  }

  FileBytes bytes(b);
  return textSamples(hd, c.pos, bytes);
}

std::optional<Image> readPnmTextFrom(FileBytes& b) {
  // The header from the first bytes (more of them where its comments run on
  // past the head, until they hold its last number whole).
  struct Scanned {
    PnmHeader hd;
    HeaderScan scan;
    uint64_t end;
  };
  const std::optional<Scanned> s = b.header([&](Bytes first) -> std::optional<Scanned> {
    Cursor c(first, 2);
    Scanned s;
    s.scan = scanHeader(c, first[1], s.hd);
    s.end = c.pos;
    if (c.left() == 0 && first.size() < b.size()) return std::nullopt;
    return s;
  });
  requireHeader(s->scan);
  requireSize(s->hd.h, s->hd.w, s->hd.nb, s->hd.wide() ? 4 : 1);
  return textSamples(s->hd, s->end, b);
}

namespace {

// The header of the binary PNM file `fd` of `size` bytes, checked as the
// reader checks it (ReadError where it refuses), and in `start` where its
// pixel data begin; nullopt when the file is no binary PNM.
std::optional<PnmHeader> binaryHeader(int fd, uint64_t size, uint64_t& start) {
  // The header lies within the first 64 KiB unless its comments run on.
  Out head;
  uint64_t headLen = std::min<uint64_t>(size, 64 * 1024);
  PnmHeader h;
  HeaderScan scan;
  size_t after = 0;  // where the scan of the header stopped
  for (;;) {
    head.resize(static_cast<size_t>(headLen));
    readFileAt(fd, head.data(), head.size(), 0);
    if (head.size() < 2 || head[0] != 'P' || head[1] < '4' || head[1] > '6') return std::nullopt;
    Cursor c(Bytes(head.data(), head.size()), 2);
    scan = scanHeader(c, head[1], h);
    after = c.pos;
    if (c.left() > 0 || headLen == size) break;
    if (headLen >= maxImageBytes())
      refuse("its PNM header runs on past the " + amount(maxImageBytes(), false) +
             " the reader takes (QELT_MAX_IMAGE_BYTES)");
    headLen = std::min(size, headLen * 8);
  }
  requireHeader(scan);
  requireSize(h.h, h.w, h.nb, h.wide() ? 4 : 1);
  start = binaryDataStart(h, Cursor(Bytes(head.data(), head.size()), after), size);
  return h;
}

}  // namespace

std::optional<RowSource> bytePnmRows(int fd, uint64_t size) {
  uint64_t start = 0;
  const std::optional<PnmHeader> h = binaryHeader(fd, size, start);
  if (!h || h->bitmap || h->wide()) return std::nullopt;
  RowSource src;
  src.rows = static_cast<int>(h->h);
  src.cols = static_cast<int>(h->w);
  src.bands = h->nb;
  const size_t rowBytes = static_cast<size_t>(h->rowBytes());
  const int cols = src.cols, bands = src.bands;
  src.reader = [fd, start, rowBytes, cols, bands] {
    // The row read into `raw`; three bands split out of it into `split`.
    return BandRows([fd, start, rowBytes, cols, bands, raw = std::vector<uint8_t>(rowBytes),
                     split = std::vector<uint8_t>(bands == 3 ? rowBytes : 0)](
                        int y, const uint8_t* (&b)[3]) mutable {
      readFileAt(fd, raw.data(), rowBytes, start + static_cast<uint64_t>(y) * rowBytes);
      if (bands == 1) {
        b[0] = raw.data();
        return;
      }
      cv::Mat dst[3];
      for (int k = 0; k < 3; ++k) {
        b[k] = split.data() + static_cast<size_t>(k) * cols;
        dst[k] = cv::Mat(1, cols, CV_8U, split.data() + static_cast<size_t>(k) * cols);
      }
      cv::split(cv::Mat(1, cols, CV_8UC3, raw.data()), dst);
    });
  };
  return src;
}

std::optional<Image> readPnmFile(int fd, uint64_t size) {
  uint64_t start = 0;
  const std::optional<PnmHeader> header = binaryHeader(fd, size, start);
  if (!header) return std::nullopt;
  const PnmHeader& h = *header;
  Image im = newImage(h.nb, static_cast<int>(h.h), static_cast<int>(h.w), h.wide() ? CV_32S : CV_8U, h.format());
  // 8-bit grey rows are read straight into the band; the rest through a
  // chunk's buffer.
  const bool direct = !h.bitmap && !h.wide() && h.nb == 1;
  const uint64_t rowBytes = h.rowBytes();
  forRowChunks(h, [&](int y0, int n, Out& scratch) {
    const size_t len = static_cast<size_t>(n * rowBytes);
    uint8_t* dst = im.bands[0].ptr<uint8_t>(y0);
    if (!direct) {
      scratch.resize(len);
      dst = scratch.data();
    }
    readFileAt(fd, dst, len, start + y0 * rowBytes);
    if (!direct) decodeRows(h, dst, y0, n, im);
  });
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

// The binary rows of PGM/PPM, interleaved (16-bit samples big-endian)
// straight into the sink, in batches of about a buffer's worth; with
// `parallel` (rows whose samples are converted) the rows of a batch are made
// in parallel, each thread with a copy of `stored` taken before any row is
// made (its row buffers are then its own). Rows that are only interleaved
// are made in order: in parallel they cost more time than they save.
void binaryRows(const StorableRows& stored, int rows, size_t rowSamples, bool wide, bool parallel,
                Sink& o) {
  const size_t rowBytes = rowSamples * (wide ? 2 : 1);
  const int batch = static_cast<int>(std::clamp<size_t>(Sink::kBuffer / rowBytes, 1, rows));
  for (int y0 = 0; y0 < rows; y0 += batch) {
    const int n = std::min(batch, rows - y0);
    uint8_t* out = grow(o, n * rowBytes);
    std::exception_ptr error;
    std::mutex errorLock;
    auto batchRows = [&](const cv::Range& r) {
      try {
        StorableRows mine = stored;
        for (int i = r.start; i < r.end; ++i) {
          const std::vector<cv::Mat>& b = mine.row(y0 + i);
          uint8_t* d = out + i * rowBytes;
          if (!wide) {
            interleaveRow(b, 0, d);
            continue;
          }
          const uint16_t* s[3] = {};
          for (size_t k = 0; k < b.size(); ++k) s[k] = b[k].ptr<uint16_t>(0);
          const size_t nb = b.size(), cols = rowSamples / nb;
          for (size_t x = 0; x < cols; ++x)
            for (size_t k = 0; k < nb; ++k, d += 2) {
              d[0] = static_cast<uint8_t>(s[k][x] >> 8);
              d[1] = static_cast<uint8_t>(s[k][x]);
            }
        }
      } catch (...) {
        const std::lock_guard<std::mutex> lock(errorLock);
        if (!error) error = std::current_exception();
      }
    };
    if (parallel) cv::parallel_for_(cv::Range(0, n), batchRows);
    else batchRows(cv::Range(0, n));
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace

void writePnm(const Image& im, int32_t format, bool ascii, Sink& o) {
  const int rows = im.rows(), cols = im.cols();
  if (format == IF_PBM) {
    // White above the middle of the stored grey range; the grey rows are
    // made one at a time, once for the range and once to write.
    StorableRows stored(im, 16, 1);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int y = 0; y < rows; ++y) {
      double mn, mx;
      cv::minMaxLoc(stored.row(y)[0], &mn, &mx);
      lo = std::min(lo, mn);
      hi = std::max(hi, mx);
    }
    const double thr = hi > lo ? (lo + hi) / 2 : 0;
    put(o, std::string(ascii ? "P1\n" : "P4\n") + std::to_string(cols) + " " +
               std::to_string(rows) + "\n");
    cv::Mat white;  // 255 where white
    const size_t rowBytes = (cols + 7) / 8;
    for (int y = 0; y < rows; ++y) {
      cv::compare(stored.row(y)[0], thr, white, cv::CMP_GT);
      const uint8_t* s = white.ptr<uint8_t>(0);
      if (ascii) {
        for (int x = 0; x < cols; ++x) {
          o.push_back(s[x] ? '0' : '1');
          o.push_back((x % 35 == 34 || x == cols - 1) ? '\n' : ' ');
        }
      } else {
        uint8_t* d = grow(o, rowBytes);
        std::memset(d, 0, rowBytes);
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
  if (!ascii) {
    // Only BYTE bands that are stored as they are need no conversion.
    const bool converted = im.dataType != BYTE || im.complex() || im.nbands() != nb;
    binaryRows(stored, rows, rowSamples, wide, converted, o);
    return;
  }
  InterleavedRows all(stored, cols);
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
}

}  // namespace qelt::io::detail
