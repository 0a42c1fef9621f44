// SGI (IRIS) image files. A 512-byte big-endian header: magic 474 (16 bits),
// storage (8 bits: 0 verbatim, 1 run-length), bytes per channel (8 bits: 1
// or 2), dimension (16 bits: 1, 2 or 3), xsize, ysize, zsize (16 bits
// each), pixmin, pixmax (32 bits), 4 unused bytes, an 80-byte name, the
// colour-map kind (32 bits, 0 normal), 404 unused bytes. Channels follow one
// after another, each row after row from the BOTTOM; run-length files first
// hold a table of ysize*zsize row offsets and one of row lengths (32 bits
// each). A run-length row is a series of counts (one value of the channel's
// size): low 7 bits n, n == 0 ends the row; high bit set: n values follow;
// clear: one value follows, repeated n times.
// Read: 1, 3 or 4 channels (4: the alpha channel is dropped; 2: grey plus
// alpha, the alpha dropped). 1 byte per channel gives BYTE, 2 bytes INTEGER.
// Written verbatim, 1 byte per channel (2 bytes when the values need 16
// bits), 1 or 3 channels.
#include <algorithm>

#include <opencv2/core.hpp>

#include "server/io/IoSupport.h"

namespace qelt::io::detail {

namespace {

// One run-length row of values of `vs` bytes (1 or 2) into `want` samples.
template <typename T>
bool unRleRow(const uint8_t* s, size_t n, size_t vs, T* out, size_t want) {
  size_t i = 0, o = 0;
  auto val = [&](size_t at) -> uint32_t {
    return vs == 1 ? s[at] : (uint32_t(s[at]) << 8) | s[at + 1];
  };
  for (;;) {
    if (i + vs > n) return o == want;  // tolerate a missing end count
    uint32_t cnt = val(i);
    i += vs;
    uint32_t len = cnt & 0x7f;
    if (len == 0) return o == want;
    if (o + len > want) return false;
    if (cnt & 0x80) {
      if (i + len * vs > n) return false;
      for (uint32_t k = 0; k < len; ++k, i += vs) out[o++] = static_cast<T>(val(i));
    } else {
      if (i + vs > n) return false;
      T v = static_cast<T>(val(i));
      i += vs;
      for (uint32_t k = 0; k < len; ++k) out[o++] = v;
    }
  }
}

// The most bytes unRleRow looks at for `want` values: a count and a value
// for each (runs of one), and the end count. A row table's longer length
// reads the same from its first bytes, so no more of them are read.
uint64_t rleRowBytes(size_t want, size_t vs) { return (2 * uint64_t(want) + 1) * vs; }

}  // namespace

std::optional<Extent> sgiExtent(Bytes head) {
  Cursor c(head);
  c.be16();
  const uint8_t storage = c.u8(), bpc = c.u8();
  const uint16_t dim = c.be16();
  uint64_t xs = c.be16(), ys = c.be16(), zs = c.be16();
  if (c.bad) return std::nullopt;
  if (dim == 1) { ys = 1; zs = 1; }
  if (dim == 2) zs = 1;
  if (storage == 0) return Extent{512 + xs * ys * zs * bpc, false};
  // Run-length rows: the tables of row starts and lengths follow the header.
  const uint64_t tab = ys * zs * 4;
  if (512 + 2 * tab > head.size()) return std::nullopt;
  Cursor starts(head, 512), lengths(head, 512 + tab);
  uint64_t end = 512 + 2 * tab;
  for (uint64_t i = 0; i < ys * zs; ++i) end = std::max<uint64_t>(end, uint64_t(starts.be32()) + lengths.be32());
  return Extent{end, false};
}

std::optional<Image> readSgi(Bytes b) {
  FileBytes bytes(b);
  return readSgiFrom(bytes);
}

std::optional<Image> readSgiFrom(FileBytes& b) {
  Cursor c(b.head());
  const uint16_t magic = c.be16();
  const uint8_t storage = c.u8(), bpc = c.u8();
  const uint16_t dim = c.be16();
  uint32_t xs = c.be16(), ys = c.be16(), zs = c.be16();
  if (c.bad || magic != 474 || storage > 1 || (bpc != 1 && bpc != 2) || dim < 1 || dim > 3 ||
      b.size() < 512)
    return std::nullopt;
  if (dim == 1) { ys = 1; zs = 1; }
  if (dim == 2) zs = 1;
  if (zs < 1 || zs > 4) return std::nullopt;
  const int nb = zs >= 3 ? 3 : 1;
  requireSize(ys, xs, nb, 4);
  const int rows = static_cast<int>(ys), cols = static_cast<int>(xs);
  const uint64_t samples = uint64_t(xs) * ys * nb;
  // 2-byte samples go straight into INTEGER bands (they do not fit SHORT).
  Image im = newImage(nb, rows, cols, bpc == 1 ? CV_8U : CV_32S, IF_IRIS);
  if (storage == 0) {
    const uint64_t plane = uint64_t(xs) * ys * bpc;
    if (512 + plane * zs > b.size()) refuseShort(xs, ys, plane * zs, b.size() - 512);
    // Each band from its bottom row up, a row at a time, in file order.
    for (int k = 0; k < nb; ++k) {
      const uint64_t s = 512 + plane * k;
      for (int y = rows - 1; y >= 0; --y) {
        const uint8_t* row = b.span(s + uint64_t(rows - 1 - y) * xs * bpc, size_t(xs) * bpc).data();
        if (bpc == 1) {
          std::memcpy(im.bands[k].ptr<uint8_t>(y), row, xs);
        } else {
          int32_t* d = im.bands[k].ptr<int32_t>(y);
          for (uint32_t x = 0; x < xs; ++x) d[x] = (row[2 * x] << 8) | row[2 * x + 1];
        }
      }
    }
  } else {
    const uint64_t tab = uint64_t(ys) * zs * 4;
    if (512 + 2 * tab > b.size()) return std::nullopt;
    // a count and a value code at most 127 values
    if (!fileCanHold(samples, b.size(), 64)) return std::nullopt;
    std::vector<uint32_t> st(size_t(ys) * zs), ln(size_t(ys) * zs);
    {
      const Bytes tables = b.span(512, static_cast<size_t>(2 * tab));
      Cursor starts(tables), lengths(tables, static_cast<size_t>(tab));
      for (size_t i = 0; i < st.size(); ++i) { st[i] = starts.be32(); ln[i] = lengths.be32(); }
    }
    for (int k = 0; k < nb; ++k)
      for (int y = 0; y < rows; ++y) {
        const size_t i = size_t(k) * ys + (rows - 1 - y);
        if (st[i] >= b.size() || ln[i] > b.size() - st[i]) return std::nullopt;
        const Bytes row = b.span(st[i], static_cast<size_t>(std::min<uint64_t>(ln[i], rleRowBytes(xs, bpc))));
        bool ok = bpc == 1 ? unRleRow(row.data(), row.size(), 1, im.bands[k].ptr<uint8_t>(y), xs)
                           : unRleRow(row.data(), row.size(), 2, im.bands[k].ptr<int32_t>(y), xs);
        if (!ok) return std::nullopt;
      }
  }
  return im;
}

void writeSgi(const Image& im, Sink& o) {
  StorableRows stored(im, 16);
  const int rows = im.rows(), cols = im.cols();
  if (rows > 65535 || cols > 65535) throw WriteError("SGI holds at most 65535 x 65535 pixels");
  const bool wide = stored.depth() == CV_16U;
  const int nb = static_cast<int>(stored.bands());
  Sink head;
  putBe16(head, 474);
  head.push_back(0);
  head.push_back(wide ? 2 : 1);
  putBe16(head, nb == 1 ? 2 : 3);
  putBe16(head, static_cast<uint32_t>(cols));
  putBe16(head, static_cast<uint32_t>(rows));
  putBe16(head, static_cast<uint32_t>(nb));
  putBe32(head, 0);
  putBe32(head, wide ? 65535 : 255);
  uint8_t* h = grow(o, 512);
  std::memset(h, 0, 512);
  std::memcpy(h, head.data(), head.size());
  std::memcpy(h + 24, "Qeltbench", 9);
  // Band after band, each from its bottom row up, converted a row at a time.
  const size_t rowBytes = size_t(cols) * (wide ? 2 : 1);
  for (int k = 0; k < nb; ++k)
    for (int y = rows - 1; y >= 0; --y) {
      const cv::Mat& m = stored.bandRow(k, y);
      uint8_t* d = grow(o, rowBytes);
      if (!wide) {
        std::memcpy(d, m.ptr<uint8_t>(0), rowBytes);
      } else {
        const uint16_t* s = m.ptr<uint16_t>(0);
        for (int x = 0; x < cols; ++x) {
          d[2 * x] = static_cast<uint8_t>(s[x] >> 8);
          d[2 * x + 1] = static_cast<uint8_t>(s[x]);
        }
      }
    }
}

}  // namespace qelt::io::detail
