// Windows bitmaps. A 14-byte file header ("BM", file size, 2 reserved
// words, offset of the pixels; little-endian), then an information header
// whose first 32-bit word is its size: 12 (OS/2: 16-bit width and height,
// planes, bits) or 40 and more (32-bit width and height, planes, bits,
// compression, image size, resolutions, colours used, colours important;
// later versions add masks and colour-space data), then the colour table
// (4 bytes B, G, R, 0 per entry; 3 bytes for OS/2), then the rows from the
// BOTTOM (from the top when the height is negative), each padded to a
// multiple of 4 bytes.
// Read: 1, 4 and 8 bits with a colour table (grey when every colour used is
// grey, else RGB), also run-length coded (RLE8, RLE4); 16 and 32 bits with
// masks (default 5-5-5 and 8-8-8); 24 bits B, G, R.
// Written: 3 bands as 24 bits, 1 band as 8 bits with a grey colour table.
#include <bit>
#include <cstdlib>

#include <opencv2/core.hpp>

#include "server/io/IoSupport.h"

namespace qelt::io::detail {

namespace {

// Extracts a field given by `mask` from a pixel word and scales it to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Field(uint32_t m = 0) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    bits = std::popcount(m >> shift);
  }
  uint8_t operator()(uint32_t px) const {
    if (!mask) return 0;
    uint32_t v = (px & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// Decodes RLE8 or RLE4 (bits 8 or 4) into `index`, rows from the bottom.
// Pixels the data skip stay 0. False on data that end early or point outside.
bool unRle(Bytes d, uint32_t bits, cv::Mat& index) {
  index.setTo(0);
  const int rows = index.rows, cols = index.cols;
  size_t i = 0;
  int x = 0, y = 0;  // y counts from the bottom row
  auto put = [&](uint8_t v) {
    if (x < cols && y < rows) index.at<uint8_t>(rows - 1 - y, x) = v;
    ++x;
  };
  for (;;) {
    if (i + 2 > d.size()) return false;
    const uint8_t n = d[i], v = d[i + 1];
    i += 2;
    if (n > 0) {  // a run
      if (x + n > cols + 1) return false;
      for (int k = 0; k < n; ++k) put(bits == 8 ? v : static_cast<uint8_t>(k & 1 ? v & 15 : v >> 4));
      continue;
    }
    if (v == 0) {         // end of line
      x = 0;
      if (++y > rows) return false;
    } else if (v == 1) {  // end of bitmap
      return true;
    } else if (v == 2) {  // delta
      if (i + 2 > d.size()) return false;
      x += d[i];
      y += d[i + 1];
      i += 2;
      if (x > cols || y > rows) return false;
    } else {              // v literal pixels, padded to a 16-bit boundary
      const size_t bytes = bits == 8 ? v : (v + 1) / 2;
      if (i + bytes > d.size() || x + v > cols + 1) return false;
      for (int k = 0; k < v; ++k)
        put(bits == 8 ? d[i + k] : static_cast<uint8_t>(k & 1 ? d[i + k / 2] & 15 : d[i + k / 2] >> 4));
      i += bytes + (bytes & 1);
    }
  }
}

}  // namespace

std::optional<Extent> bmpExtent(Bytes head) {
  Cursor c(head, 10);
  const uint32_t offset = c.le32();
  const uint32_t hsize = c.le32();
  uint64_t w, h;
  uint32_t bits, compression = 0, dataSize = 0;
  if (hsize == 12) {
    w = c.le16();
    h = static_cast<uint64_t>(std::abs(static_cast<int16_t>(c.le16())));
    c.le16();
    bits = c.le16();
  } else if (hsize >= 40 && hsize <= 1024) {
    w = static_cast<uint64_t>(std::abs(int64_t(static_cast<int32_t>(c.le32()))));
    h = static_cast<uint64_t>(std::abs(int64_t(static_cast<int32_t>(c.le32()))));
    c.le16();
    bits = c.le16();
    compression = c.le32();
    dataSize = c.le32();
  } else {
    return std::nullopt;
  }
  if (c.bad) return std::nullopt;
  // A size the reader refuses needs nothing past the head.
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || bits > 32) return Extent{head.size(), false};
  if (compression == 1 || compression == 2) {
    if (dataSize == 0) return std::nullopt;
    return Extent{uint64_t(offset) + dataSize, false};
  }
  return Extent{uint64_t(offset) + (w * bits + 31) / 32 * 4 * h, false};
}

std::optional<Image> readBmp(Bytes b) {
  FileBytes bytes(b);
  return readBmpFrom(bytes);
}

std::optional<Image> readBmpFrom(FileBytes& b) {
  // The headers, masks and palette lie in the head; the rows are taken
  // from where they lie, one at a time.
  Cursor c(b.head(), 10);
  const uint32_t offset = c.le32();
  const uint32_t hsize = c.le32();
  int64_t w, h;
  uint32_t bits, compression = 0, used = 0;
  if (hsize == 12) {
    w = c.le16();
    h = static_cast<int16_t>(c.le16());
    c.le16();
    bits = c.le16();
  } else if (hsize >= 40 && hsize <= 1024) {
    w = static_cast<int32_t>(c.le32());
    h = static_cast<int32_t>(c.le32());
    c.le16();
    bits = c.le16();
    compression = c.le32();
    c.skip(12);
    used = c.le32();
    c.le32();
  } else {
    return std::nullopt;
  }
  if (c.bad) return std::nullopt;
  const bool topDown = h < 0;
  if (topDown) h = -h;
  if (w <= 0 || h <= 0) return std::nullopt;
  uint32_t masks[3] = {0, 0, 0};
  if (compression == 3 || compression == 6) {  // bit fields
    if (bits != 16 && bits != 32) return std::nullopt;
    Cursor m(b.head(), 14 + (hsize >= 52 ? 40 : hsize));  // masks follow a 40-byte header
    masks[0] = m.le32();
    masks[1] = m.le32();
    masks[2] = m.le32();
    if (m.bad) return std::nullopt;
  } else if (compression == 1 || compression == 2) {
    if (bits != (compression == 1 ? 8u : 4u) || topDown) return std::nullopt;
  } else if (compression != 0) {
    return std::nullopt;  // embedded JPEG/PNG are not read
  } else if (bits == 16) {
    masks[0] = 0x7c00; masks[1] = 0x03e0; masks[2] = 0x001f;
  } else if (bits == 32) {
    masks[0] = 0xff0000; masks[1] = 0xff00; masks[2] = 0xff;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return std::nullopt;
  const bool paletted = bits <= 8;
  // The palette, from the head (checked below).
  uint8_t r[256] = {}, g[256] = {}, bl[256] = {};
  const int entrySize = hsize == 12 ? 3 : 4;
  // The entries a palette of `bits` holds (none past 8 bits).
  const int entries = !paletted ? 0
                      : used    ? std::min(static_cast<int>(std::min<uint32_t>(used, 256u)), 1 << bits)
                                : 1 << bits;
  Cursor p(b.head(), 14 + hsize);
  bool grey = true;
  for (int i = 0; paletted && i < entries; ++i) {
    bl[i] = p.u8();
    g[i] = p.u8();
    r[i] = p.u8();
    if (entrySize == 4) p.u8();
    grey = grey && r[i] == g[i] && g[i] == bl[i];
  }
  // The image, whose samples are read into it a row at a time; indices
  // into a grey palette become its band in place, others are held beside
  // the three bands they give.
  requireSize(h, w, paletted ? 1 : 3, paletted && !grey ? 2 : 1);
  const uint64_t rowBytes = (uint64_t(w) * bits + 31) / 32 * 4;
  const bool rle = compression == 1 || compression == 2;
  if (offset > b.size()) return std::nullopt;
  // a run of two bytes codes at most 255 pixels
  if (!rle && rowBytes * h > b.size() - offset) refuseShort(w, h, rowBytes * h, b.size() - offset);
  if (rle && !fileCanHold(uint64_t(w) * h, b.size() - offset, 128))
    refuse("its BMP header announces " + std::to_string(w) + " x " + std::to_string(h) +
           " pixels, more than its " + std::to_string(b.size() - offset) +
           " bytes of run-length data can hold");
  const int rows = static_cast<int>(h), cols = static_cast<int>(w);
  auto srcRow = [&](int y) {
    return b.span(offset + rowBytes * static_cast<uint64_t>(topDown ? y : rows - 1 - y), static_cast<size_t>(rowBytes))
        .data();
  };
  if (paletted) {
    if (p.bad) return std::nullopt;
    cv::Mat index(rows, cols, CV_8U);
    if (rle) {
      if (!unRle(b.span(offset, static_cast<size_t>(b.size() - offset)), bits, index)) return std::nullopt;
      return fromPalette(index, r, g, bl, entries, IF_BMP);
    }
    for (int y = 0; y < rows; ++y) {
      const uint8_t* s = srcRow(y);
      uint8_t* d = index.ptr<uint8_t>(y);
      if (bits == 8) std::memcpy(d, s, cols);
      else if (bits == 4) for (int x = 0; x < cols; ++x) d[x] = (s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
      else for (int x = 0; x < cols; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return fromPalette(index, r, g, bl, entries, IF_BMP);
  }
  Image im = newImage(3, rows, cols, CV_8U, IF_BMP);
  if (bits == 24) {
    for (int y = 0; y < rows; ++y) {
      cv::Mat src(1, cols, CV_8UC3, const_cast<uint8_t*>(srcRow(y)));
      cv::Mat dst[3] = {im.bands[2].row(y), im.bands[1].row(y), im.bands[0].row(y)};
      cv::split(src, dst);  // B, G, R into the band rows
    }
    return im;
  }
  const Field fr(masks[0]), fg(masks[1]), fb(masks[2]);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = srcRow(y);
    uint8_t *r = im.bands[0].ptr<uint8_t>(y), *g = im.bands[1].ptr<uint8_t>(y),
            *bl = im.bands[2].ptr<uint8_t>(y);
    for (int x = 0; x < cols; ++x) {
      uint32_t px = bits == 16 ? uint32_t(s[2 * x]) | (uint32_t(s[2 * x + 1]) << 8)
                               : uint32_t(s[4 * x]) | (uint32_t(s[4 * x + 1]) << 8) |
                                     (uint32_t(s[4 * x + 2]) << 16) | (uint32_t(s[4 * x + 3]) << 24);
      r[x] = fr(px);
      g[x] = fg(px);
      bl[x] = fb(px);
    }
  }
  return im;
}

void writeBmp(const Image& im, Sink& o) {
  StorableRows stored(im, 8);
  const int rows = im.rows(), cols = im.cols();
  const bool rgb = stored.bands() == 3;
  const uint32_t bits = rgb ? 24 : 8;
  const uint64_t rowBytes = (uint64_t(cols) * bits + 31) / 32 * 4;
  const uint32_t paletteBytes = rgb ? 0 : 1024;
  const uint64_t offset = 14 + 40 + paletteBytes;
  const uint64_t total = offset + rowBytes * rows;
  if (total > 0xffffffffull) throw WriteError("BMP holds at most 4 GiB");
  o.push_back('B');
  o.push_back('M');
  putLe32(o, static_cast<uint32_t>(total));
  putLe32(o, 0);
  putLe32(o, static_cast<uint32_t>(offset));
  putLe32(o, 40);
  putLe32(o, static_cast<uint32_t>(cols));
  putLe32(o, static_cast<uint32_t>(rows));
  putLe16(o, 1);
  putLe16(o, bits);
  putLe32(o, 0);
  putLe32(o, static_cast<uint32_t>(rowBytes * rows));
  putLe32(o, 2835);  // 72 dpi
  putLe32(o, 2835);
  putLe32(o, rgb ? 0 : 256);
  putLe32(o, 0);
  if (!rgb)
    for (int i = 0; i < 256; ++i) {
      o.push_back(static_cast<uint8_t>(i));
      o.push_back(static_cast<uint8_t>(i));
      o.push_back(static_cast<uint8_t>(i));
      o.push_back(0);
    }
  // Bottom row first; B, G, R; each row padded with zeros to 4 bytes.
  const size_t pixelBytes = size_t(cols) * (rgb ? 3 : 1);
  for (int y = rows - 1; y >= 0; --y) {
    uint8_t* row = grow(o, rowBytes);
    interleaveRow(stored.row(y), 0, row, true);
    std::memset(row + pixelBytes, 0, rowBytes - pixelBytes);
  }
}

}  // namespace qelt::io::detail
