// EPS and PS: the image as PostScript that viewers and printers show.
//
// The file draws the pixels with the `image` operator (grey) or
// `false 3 colorimage` (RGB, samples interleaved), 8 bits per sample, rows
// from the top, the data as hexadecimal text right after the operator:
//
//   %!PS-Adobe-3.0 EPSF-3.0          (PS: %!PS-Adobe-3.0)
//   %%Creator: Qeltbench
//   %%BoundingBox: x0 y0 x1 y1
//   %%Pages: 1   ...   %%EndComments
//   %QeltImage: <columns> <rows> <bands>
//   ... placing and scaling, then the operator line ...
//   <2 * columns * rows * bands hexadecimal digits, 72 to the line>
//   grestore showpage %%EOF
//
// EPS: one point per pixel, bounding box 0 0 columns rows. PS: one page
// (A4), the image centred and scaled down to fit inside 36-point margins
// when it is larger. Reading takes back files of this layout (found by the
// %QeltImage comment); other PostScript would need an interpreter and is
// refused as such: damage is reported only for a file that names us as its
// creator. Reading goes through the file in chunks and stops after the last
// sample.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include <opencv2/core.hpp>

#include "server/io/IoSupport.h"

namespace qelt::io::detail {

namespace {

constexpr std::string_view kTag = "\n%QeltImage: ";

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of Chunks read forwards one at a time, after `pending` bytes
// already taken from them.
class TextCursor {
 public:
  explicit TextCursor(Chunks& in) : in_(in) {}
  // The next byte; -1 at the end of the data.
  int get() {
    if (pendingAt_ < pending_.size()) return static_cast<uint8_t>(pending_[pendingAt_++]);
    if (at_ == chunk_.size()) {
      chunk_ = in_.next();
      at_ = 0;
      if (chunk_.empty()) return -1;
    }
    return chunk_[at_++];
  }
  // Bytes taken from the chunks so far, less those still pending.
  uint64_t position() const { return in_.position() - (chunk_.size() - at_) - (pending_.size() - pendingAt_); }
  // `bytes` come next, before the rest of the chunks.
  void putBack(std::string bytes) {
    pending_ = std::move(bytes);
    pendingAt_ = 0;
  }

 private:
  Chunks& in_;
  Bytes chunk_{};
  size_t at_ = 0;
  std::string pending_;
  size_t pendingAt_ = 0;
};

// The comment naming the image lies in the first kTagWithin bytes; its line
// is read from the kLineBytes after it.
constexpr size_t kTagWithin = 4096, kLineBytes = 80;

// What a file without the comment naming the image is told: another
// program's PostScript, unless its head says we made it.
constexpr std::string_view kCreator = "\n%%Creator: Qeltbench\n";
constexpr const char* kNotOurs =
    "only EPS and PostScript files written by Qeltbench can be opened, and this one was written by "
    "another program";

std::optional<Image> readFrom(Chunks& in) {
  TextCursor text(in);
  // The head: up to the tag's line (kLineBytes after the tag), no further.
  std::string head;
  size_t tag = std::string::npos;
  for (int c; (tag == std::string::npos ? head.size() < kTagWithin : head.size() < tag + kTag.size() + kLineBytes) &&
              (c = text.get()) >= 0;) {
    head.push_back(static_cast<char>(c));
    if (tag == std::string::npos && head.size() >= kTag.size() && head.ends_with(kTag))
      tag = head.size() - kTag.size();
  }
  if (tag == std::string::npos) {
    if (in.failed()) refuse(in.failure());
    if (head.find(kCreator) == std::string::npos) refuse(kNotOurs);
    return std::nullopt;
  }
  const bool eps = std::string_view(head).substr(0, head.find('\n')).find("EPSF") != std::string_view::npos;
  unsigned long long cols = 0, rows = 0, nb = 0;
  {
    const std::string line = head.substr(tag + kTag.size(), kLineBytes);
    if (std::sscanf(line.c_str(), "%llu %llu %llu", &cols, &rows, &nb) != 3) return std::nullopt;
  }
  if ((nb != 1 && nb != 3) || cols > kMaxSide || rows > kMaxSide) return std::nullopt;
  requireSize(rows, cols, nb, 1);
  // The operator line ends the program text before the samples; it may lie
  // past the head: the search goes on through the chunks, keeping only as
  // many bytes as the operator has.
  const std::string_view op = nb == 3 ? "colorimage\n" : " image\n";
  const size_t inHead = head.find(op, tag);
  if (inHead != std::string::npos) {
    text.putBack(head.substr(inHead + op.size()));
  } else {
    std::string window = head.substr(std::max(tag, head.size() - std::min(head.size(), op.size() - 1)));
    for (;;) {
      const int c = text.get();
      if (c < 0) {
        if (in.failed()) refuse(in.failure());
        return std::nullopt;
      }
      window.push_back(static_cast<char>(c));
      if (window.size() > op.size()) window.erase(0, 1);
      if (window == op) break;
    }
  }
  const uint64_t p = text.position();
  const uint64_t count = rows * cols * nb;
  if (2 * count > in.size() - p)
    refuse("the file ends early: its header announces " + std::to_string(cols) + " x " +
           std::to_string(rows) + " pixels (" + std::to_string(2 * count) +
           " hexadecimal digits), but only " + std::to_string(in.size() - p) + " bytes follow");
  Image im = newImage(static_cast<int>(nb), static_cast<int>(rows), static_cast<int>(cols), CV_8U,
                      eps ? IF_EPS : IF_PS);
  // Two digits a sample, blanks between them; anything else is damage.
  auto sample = [&]() -> int {
    int c, hi = -1, lo = -1;
    while ((c = text.get()) >= 0 && (hi = hexValue(static_cast<uint8_t>(c))) < 0)
      if (c != '\n' && c != '\r' && c != ' ' && c != '\t') return -1;
    if (c < 0 || (c = text.get()) < 0 || (lo = hexValue(static_cast<uint8_t>(c))) < 0) return -1;
    return (hi << 4) | lo;
  };
  for (int y = 0; y < static_cast<int>(rows); ++y) {
    uint8_t* d[3];
    for (size_t k = 0; k < nb; ++k) d[k] = im.bands[k].ptr<uint8_t>(y);
    for (int x = 0; x < static_cast<int>(cols); ++x)
      for (size_t k = 0; k < nb; ++k) {
        const int v = sample();
        if (v < 0) {
          if (in.failed()) refuse(in.failure());
          return std::nullopt;
        }
        d[k][x] = static_cast<uint8_t>(v);
      }
  }
  return im;
}

}  // namespace

std::optional<Image> readPostScript(Bytes b) {
  Chunks in(b);
  return readFrom(in);
}

std::optional<Image> readPostScriptFile(int fd, uint64_t size) {
  Chunks in(fd, size);
  return readFrom(in);
}

void writePostScript(const Image& im, bool encapsulated, Sink& o) {
  StorableRows stored(im, 8);
  const int rows = im.rows(), cols = im.cols(), nb = static_cast<int>(stored.bands());
  double sx = cols, sy = rows, x0 = 0, y0 = 0;
  const double pageW = 595, pageH = 842, margin = 36;
  if (!encapsulated) {
    const double z = std::min({1.0, (pageW - 2 * margin) / cols, (pageH - 2 * margin) / rows});
    sx = cols * z;
    sy = rows * z;
    x0 = (pageW - sx) / 2;
    y0 = (pageH - sy) / 2;
  }
  char buf[1024];
  // The first line, then the creator line that readFrom looks for.
  std::string h = encapsulated ? "%!PS-Adobe-3.0 EPSF-3.0" : "%!PS-Adobe-3.0";
  h += kCreator;
  std::snprintf(buf, sizeof buf,
                "%%%%Title: image\n"
                "%%%%BoundingBox: %d %d %d %d\n%%%%HiResBoundingBox: %.3f %.3f %.3f %.3f\n"
                "%%%%LanguageLevel: 1\n%%%%Pages: 1\n%%%%DocumentData: Clean7Bit\n",
                static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                static_cast<int>(std::ceil(x0 + sx)), static_cast<int>(std::ceil(y0 + sy)), x0, y0,
                x0 + sx, y0 + sy);
  h += buf;
  if (!encapsulated) h += "%%DocumentMedia: A4 595 842 0 () ()\n";
  h += "%%EndComments\n";
  std::snprintf(buf, sizeof buf, "%%QeltImage: %d %d %d\n", cols, rows, nb);
  h += buf;
  if (!encapsulated) h += "%%Page: 1 1\n";
  std::snprintf(buf, sizeof buf,
                "gsave\n%.4f %.4f translate\n%.4f %.4f scale\n/picstr %d string def\n"
                "%d %d 8 [%d 0 0 %d 0 %d]\n{currentfile picstr readhexstring pop}\n%s\n",
                x0, y0, sx, sy, cols * nb, cols, rows, cols, -rows, rows,
                nb == 3 ? "false 3 colorimage" : "bind image");
  h += buf;
  const char* tail = "grestore\nshowpage\n%%Trailer\n%%EOF\n";
  const size_t rowSamples = size_t(cols) * nb;
  put(o, h);
  InterleavedRows all(stored, cols);
  static const char digits[] = "0123456789abcdef";
  size_t onLine = 0;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = all.row<uint8_t>(y);
    // Two digits a sample and a line end after every 36 samples.
    uint8_t* d = grow(o, rowSamples * 2 + (onLine + rowSamples) / 36);
    for (size_t i = 0; i < rowSamples; ++i) {
      *d++ = static_cast<uint8_t>(digits[s[i] >> 4]);
      *d++ = static_cast<uint8_t>(digits[s[i] & 15]);
      if (++onLine == 36) { *d++ = '\n'; onLine = 0; }
    }
  }
  if (onLine) o.push_back('\n');
  put(o, tail);
}

}  // namespace qelt::io::detail
