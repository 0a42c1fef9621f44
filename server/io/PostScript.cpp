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
// not read.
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

}  // namespace

std::optional<Image> readPostScript(Bytes b) {
  std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
  const size_t head = std::min<size_t>(text.size(), 4096);
  const size_t tag = text.substr(0, head).find(kTag);
  if (tag == std::string_view::npos) return std::nullopt;
  const bool eps = text.substr(0, text.find('\n')).find("EPSF") != std::string_view::npos;
  unsigned long long cols = 0, rows = 0, nb = 0;
  {
    std::string line(text.substr(tag + kTag.size(), std::min<size_t>(80, text.size() - tag - kTag.size())));
    if (std::sscanf(line.c_str(), "%llu %llu %llu", &cols, &rows, &nb) != 3) return std::nullopt;
  }
  if ((nb != 1 && nb != 3) || cols > kMaxSide || rows > kMaxSide) return std::nullopt;
  requireSize(rows, cols, nb, 1);
  const std::string_view op = nb == 3 ? "colorimage\n" : " image\n";
  const size_t at = text.find(op, tag);
  if (at == std::string_view::npos) return std::nullopt;
  size_t p = at + op.size();
  const uint64_t count = rows * cols * nb;
  if (2 * count > b.size() - p)
    refuse("the file ends early: its header announces " + std::to_string(cols) + " x " +
           std::to_string(rows) + " pixels (" + std::to_string(2 * count) +
           " hexadecimal digits), but only " + std::to_string(b.size() - p) + " bytes follow");
  cv::Mat all(static_cast<int>(rows), static_cast<int>(cols), CV_8UC(static_cast<int>(nb)));
  uint8_t* d = all.data;
  for (uint64_t i = 0; i < count; ++i) {
    int hi = -1, lo = -1;
    while (p < b.size() && (hi = hexValue(b[p])) < 0) {
      if (b[p] != '\n' && b[p] != '\r' && b[p] != ' ' && b[p] != '\t') return std::nullopt;
      ++p;
    }
    if (hi < 0 || p + 1 >= b.size() || (lo = hexValue(b[p + 1])) < 0) return std::nullopt;
    d[i] = static_cast<uint8_t>((hi << 4) | lo);
    p += 2;
  }
  Image im;
  im.dataType = BYTE;
  im.imageFormat = eps ? IF_EPS : IF_PS;
  im.colorFormat = nb == 3 ? CF_RGB : CF_GRAY;
  if (nb == 1) im.bands = {all};
  else cv::split(all, im.bands);
  return im;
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
  std::string h = encapsulated ? "%!PS-Adobe-3.0 EPSF-3.0\n" : "%!PS-Adobe-3.0\n";
  std::snprintf(buf, sizeof buf,
                "%%%%Creator: Qeltbench\n%%%%Title: image\n"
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
