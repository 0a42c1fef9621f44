// ITX: a simple interchange format of 8- or 16-bit unsigned samples.
//
// Layout: text lines ending in '\n',
//
//   ITX 1
//   ; any number of comment lines starting with ';'
//   columns <C>
//   rows <R>
//   bands <1|3>
//   bits <8|16>
//   end
//
// followed by the samples: band after band (red, green, blue for 3 bands),
// each band row after row from the top, each row left to right; one byte per
// sample for 8 bits, two bytes big-endian for 16 bits. The data are exactly
// B*R*C*(bits/8) bytes. 8-bit files give BYTE images, 16-bit INTEGER.
#include <cstdlib>

#include "server/io/IoSupport.h"

namespace qelt::io::detail {

namespace {

// A "key value" header line; comment lines before it are passed over.
bool field(Cursor& c, const char* key, int64_t lo, int64_t hi, int64_t& v) {
  return keyValueLine(c, key, lo, hi, v, true);
}

struct Header {
  int64_t cols = 0, rows = 0, nb = 0, bits = 0;
};

// The header up to its "end" line, `c` left at the samples; false when it is
// not a whole ITX header.
bool header(Cursor& c, Header& h) {
  std::string l;
  if (!textLine(c, l) || l != "ITX 1") return false;
  if (!field(c, "columns", 1, kMaxSide, h.cols) || !field(c, "rows", 1, kMaxSide, h.rows) ||
      !field(c, "bands", 1, 3, h.nb) || !field(c, "bits", 8, 16, h.bits) || h.nb == 2 ||
      (h.bits != 8 && h.bits != 16))
    return false;
  return textLine(c, l) && l == "end";
}

}  // namespace

std::optional<Extent> itxExtent(Bytes head) {
  Cursor c(head);
  Header h;
  if (!header(c, h)) return std::nullopt;
  return Extent{c.pos + uint64_t(h.rows) * h.cols * h.nb * (h.bits / 8), true};
}

std::optional<Image> readItx(Bytes b) {
  FileBytes bytes(b);
  return readItxFrom(bytes);
}

std::optional<Image> readItxFrom(FileBytes& b) {
  // The header from the first bytes (more of them where its comments run on
  // past the head): nothing when it is no ITX header, an empty header when
  // it runs on past the bytes looked at.
  uint64_t dataAt = 0;
  const std::optional<std::optional<Header>> parsed =
      b.header([&](Bytes first) -> std::optional<std::optional<Header>> {
        Cursor c(first);
        Header h;
        if (header(c, h)) {
          dataAt = c.pos;
          return h;
        }
        if (c.left() == 0 && first.size() < b.size()) return std::nullopt;
        return std::optional<Header>();
      });
  if (!parsed || !*parsed) return std::nullopt;
  const Header& h = **parsed;
  const int64_t cols = h.cols, rows = h.rows, nb = h.nb;
  const bool wide = h.bits == 16;
  requireSize(rows, cols, nb, wide ? 4 : 1);
  const size_t bandSamples = size_t(rows) * cols;
  exactData(cols, rows, bandSamples * nb * (wide ? 2 : 1), b.size() - dataAt, "ITX");
  Image im = newImage(static_cast<int>(nb), static_cast<int>(rows), static_cast<int>(cols),
                      wide ? CV_32S : CV_8U, IF_ITX);
  // Each band's samples straight into it (16-bit samples a piece at a time).
  uint64_t at = dataAt;
  for (cv::Mat& band : im.bands) {
    if (!wide) {
      b.copy(at, band.data, bandSamples);
      at += bandSamples;
      continue;
    }
    int32_t* d = band.ptr<int32_t>();
    b.forEachPiece(at, uint64_t(bandSamples) * 2, 2, [&](Bytes piece) {
      const uint8_t* s = piece.data();
      for (size_t i = 0; i < piece.size() / 2; ++i, s += 2) *d++ = (s[0] << 8) | s[1];
    });
    at += uint64_t(bandSamples) * 2;
  }
  return im;
}

void writeItx(const Image& im, Sink& o) {
  StorableRows stored(im, 16);
  const bool wide = stored.depth() == CV_16U;
  put(o, "ITX 1\n; Qeltbench\ncolumns " + std::to_string(im.cols()) + "\nrows " +
             std::to_string(im.rows()) + "\nbands " + std::to_string(stored.bands()) + "\nbits " +
             (wide ? "16" : "8") + "\nend\n");
  // Band after band, converted a row at a time.
  const size_t rowSamples = im.cols();
  for (size_t k = 0; k < stored.bands(); ++k) {
    for (int y = 0; y < im.rows(); ++y) {
      const cv::Mat& m = stored.bandRow(k, y);
      uint8_t* d = grow(o, rowSamples * (wide ? 2 : 1));
      if (!wide) {
        std::memcpy(d, m.ptr<uint8_t>(0), rowSamples);
      } else {
        const uint16_t* s = m.ptr<uint16_t>(0);
        for (size_t x = 0; x < rowSamples; ++x, d += 2) {
          d[0] = static_cast<uint8_t>(s[x] >> 8);
          d[1] = static_cast<uint8_t>(s[x]);
        }
      }
    }
  }
}

}  // namespace qelt::io::detail
