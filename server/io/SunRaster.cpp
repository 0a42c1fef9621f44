// Sun raster files. Header: eight big-endian 32-bit words (magic 0x59a66a95,
// width, height, depth, length, type, maptype, maplength), then maplength
// bytes of colour map (all reds, all greens, all blues), then the rows, each
// padded to an even number of bytes.
// Read: depth 1, 8, 24 and 32; types old (0), standard (1), byte-encoded
// run lengths (2) and RGB (3); map types none and RGB. Standard 24/32-bit
// pixels are stored B, G, R (32-bit: a pad byte first); type 3 R, G, B.
// 1-bit pixels without a map: 1 is black. 8 bits without a map: grey.
// Written: standard type; 3 bands as 24-bit B, G, R; 1 band as 8 bits with
// a grey colour map.
#include <opencv2/core.hpp>

#include "server/io/IoSupport.h"

namespace qelt::io::detail {

namespace {

constexpr uint32_t kMagic = 0x59a66a95;

// Decodes byte-encoded run lengths: 0x80 0x00 is one 0x80, 0x80 n v is
// n + 1 copies of v, any other byte stands for itself. False when the data
// end before `out` is full.
bool unRle(const uint8_t* s, size_t n, uint8_t* out, size_t want) {
  size_t i = 0, o = 0;
  while (o < want) {
    if (i >= n) return false;
    uint8_t c = s[i++];
    if (c != 0x80) {
      out[o++] = c;
      continue;
    }
    if (i >= n) return false;
    uint8_t count = s[i++];
    if (count == 0) {
      out[o++] = 0x80;
      continue;
    }
    if (i >= n) return false;
    uint8_t v = s[i++];
    size_t k = std::min<size_t>(size_t(count) + 1, want - o);
    std::memset(out + o, v, k);
    o += k;
  }
  return true;
}

}  // namespace

std::optional<Extent> sunRasterExtent(Bytes head) {
  Cursor c(head);
  const uint32_t magic = c.be32(), w = c.be32(), h = c.be32(), depth = c.be32(), length = c.be32();
  const uint32_t type = c.be32();
  c.be32();
  const uint64_t maplength = c.be32();
  if (c.bad || magic != kMagic) return std::nullopt;
  // A size the reader refuses needs nothing past the head.
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || depth > 32) return Extent{head.size(), false};
  if (type == 2) {
    if (length == 0) return std::nullopt;
    return Extent{32 + maplength + length, false};
  }
  uint64_t rowBytes = (uint64_t(w) * depth + 7) / 8;
  rowBytes += rowBytes & 1;
  return Extent{32 + maplength + rowBytes * h, false};
}

std::optional<Image> readSunRaster(Bytes b) {
  FileBytes bytes(b);
  return readSunRasterFrom(bytes);
}

std::optional<Image> readSunRasterFrom(FileBytes& b) {
  Cursor c(b.head());
  const uint32_t magic = c.be32(), w = c.be32(), h = c.be32(), depth = c.be32();
  c.be32();  // length: often 0, not relied on
  const uint32_t type = c.be32(), maptype = c.be32(), maplength = c.be32();
  if (c.bad || magic != kMagic) return std::nullopt;
  if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return std::nullopt;
  if (type > 3 || maptype > 1) return std::nullopt;
  requireSize(h, w, depth >= 24 ? 3 : 1, 1);
  requireSize(h, w, 1, depth >= 24 ? 3 : 1);
  // Bytes after the header, in the whole file.
  const uint64_t at = c.pos, left = b.size() - std::min<uint64_t>(at, b.size());
  if (maplength > left) return std::nullopt;
  int entries = 0;
  if (maptype == 1 && maplength > 0) {
    entries = static_cast<int>(std::min<uint32_t>(maplength / 3, 256));
  }
  // The colour map's thirds (red, green, blue), of which the first 256
  // entries are looked at.
  const uint32_t third = maplength / 3;
  const uint32_t kept = std::min<uint32_t>(third, 256);
  std::vector<uint8_t> map(size_t(kept) * 3);
  for (uint32_t k = 0; k < 3 && kept > 0; ++k) b.copy(at + uint64_t(k) * third, map.data() + k * kept, kept);
  uint64_t rowBytes = (uint64_t(w) * depth + 7) / 8;
  rowBytes += rowBytes & 1;
  const uint64_t dataBytes = rowBytes * h;
  const uint64_t dataAt = at + maplength, dataLeft = left - maplength;
  std::vector<uint8_t> decoded;
  if (type == 2) {
    // a run codes at most 256 bytes in 3
    if (!fileCanHold(dataBytes, dataLeft, 86)) return std::nullopt;
    decoded.resize(dataBytes);
    const Bytes coded = b.span(dataAt, static_cast<size_t>(dataLeft));
    if (!unRle(coded.data(), coded.size(), decoded.data(), decoded.size())) return std::nullopt;
  } else if (dataBytes > dataLeft) {
    refuseShort(w, h, dataBytes, dataLeft);
  }
  // Row y's bytes: decoded, or taken from where they lie.
  auto rowAt = [&](int y) {
    return type == 2 ? decoded.data() + y * rowBytes
                     : b.span(dataAt + y * rowBytes, static_cast<size_t>(rowBytes)).data();
  };
  const int rows = static_cast<int>(h), cols = static_cast<int>(w);
  if (depth >= 24) {
    Image im = newImage(3, rows, cols, CV_8U, IF_RAS);
    const int px = depth / 8;
    const bool rgbOrder = type == 3;
    const int off = depth == 32 ? 1 : 0;
    for (int y = 0; y < rows; ++y) {
      cv::Mat src(1, cols, CV_8UC(px), const_cast<uint8_t*>(rowAt(y)));
      cv::Mat dst[3] = {im.bands[0].row(y), im.bands[1].row(y), im.bands[2].row(y)};
      if (px == 3) {
        cv::Mat order[3] = {dst[rgbOrder ? 0 : 2], dst[1], dst[rgbOrder ? 2 : 0]};
        cv::split(src, order);  // into the band rows
      } else {
        int fromTo[] = {off + (rgbOrder ? 0 : 2), 0, off + 1, 1, off + (rgbOrder ? 2 : 0), 2};
        cv::mixChannels(&src, 1, dst, 3, fromTo, 3);
      }
    }
    // A colour map on a true-colour image is a per-channel lookup table.
    if (entries == 256) {
      for (int k = 0; k < 3; ++k) {
        cv::Mat lut(1, 256, CV_8U, map.data() + k * kept);
        cv::LUT(im.bands[k], lut, im.bands[k]);
      }
    }
    return im;
  }
  cv::Mat index(rows, cols, CV_8U);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = rowAt(y);
    uint8_t* d = index.ptr<uint8_t>(y);
    if (depth == 8) std::memcpy(d, s, w);
    else for (int x = 0; x < cols; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
  }
  std::vector<uint8_t>().swap(decoded);
  if (entries > 0) return fromPalette(index, map.data(), map.data() + kept, map.data() + 2 * kept, entries, IF_RAS);
  Image im;
  im.dataType = BYTE;
  im.colorFormat = CF_GRAY;
  im.imageFormat = IF_RAS;
  if (depth == 1) cv::compare(index, 0, index, cv::CMP_EQ);  // 1 is black: 0 -> 255, 1 -> 0
  im.bands = {index};
  return im;
}

void writeSunRaster(const Image& im, Sink& o) {
  StorableRows stored(im, 8);
  const int rows = im.rows(), cols = im.cols();
  const bool rgb = stored.bands() == 3;
  const uint32_t depth = rgb ? 24 : 8;
  uint64_t rowBytes = uint64_t(cols) * depth / 8;
  const size_t pad = rowBytes & 1;
  rowBytes += pad;
  putBe32(o, kMagic);
  putBe32(o, static_cast<uint32_t>(cols));
  putBe32(o, static_cast<uint32_t>(rows));
  putBe32(o, depth);
  putBe32(o, static_cast<uint32_t>(rowBytes * rows));
  putBe32(o, 1);                 // standard
  putBe32(o, rgb ? 0 : 1);       // maptype
  putBe32(o, rgb ? 0 : 768);     // maplength
  if (!rgb)
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 256; ++i) o.push_back(static_cast<uint8_t>(i));
  for (int y = 0; y < rows; ++y) {
    uint8_t* d = grow(o, rowBytes);
    interleaveRow(stored.row(y), 0, d, true);  // B, G, R
    if (pad) d[rowBytes - 1] = 0;
  }
}

}  // namespace qelt::io::detail
