// ELT: the program's own format. It keeps an image exactly: every data type,
// REAL or COMPLEX data, any number of bands, the colour format and the
// processing history.
//
// Layout: a text header of lines ending in '\n', in this order,
//
//   ELT 1
//   rows <R>
//   cols <C>
//   bands <B>
//   datatype <0..4>          BYTE SHORT INTEGER FLOAT DOUBLE
//   dataformat <0|1>         REAL COMPLEX
//   colorformat <code>
//   history <N>
//   record <prog> <type> <two> <value> <value1> <value2>    (N lines)
//   data
//
// where <two> is 1 for a record holding two integers, <value> is the float
// value's IEEE-754 bit pattern as 8 hexadecimal digits (so it comes back
// bit for bit), all other numbers decimal. Right after "data\n" come the
// samples, band after band, each band row after row from the top, each row
// left to right; a COMPLEX sample is its real then its imaginary part. Every
// value is little-endian in its type's size (1, 2, 4, 4 or 8 bytes), so
// the data are exactly B*R*C*(1 or 2)*size bytes and end the file.
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "server/io/IoSupport.h"

namespace qelt::io::detail {

namespace {

[[maybe_unused]] void swapBytes(uint8_t* p, size_t count, size_t size) {
  for (size_t i = 0; i < count; ++i, p += size)
    for (size_t a = 0, b = size - 1; a < b; ++a, --b) std::swap(p[a], p[b]);
}

struct Fields {
  int64_t rows = 0, cols = 0, nb = 0, dtype = 0, dformat = 0, cformat = 0, nhist = 0;
};

// The header's fields up to its history count; false when they are not.
bool fields(Cursor& c, Fields& f) {
  std::string l;
  return textLine(c, l) && l == "ELT 1" && keyValueLine(c, "rows", 1, kMaxSide, f.rows) &&
         keyValueLine(c, "cols", 1, kMaxSide, f.cols) && keyValueLine(c, "bands", 1, 4096, f.nb) &&
         keyValueLine(c, "datatype", 0, 4, f.dtype) && keyValueLine(c, "dataformat", 0, 1, f.dformat) &&
         keyValueLine(c, "colorformat", INT32_MIN, INT32_MAX, f.cformat) &&
         keyValueLine(c, "history", 0, INT32_MAX, f.nhist);
}

// Bytes of one band's samples.
uint64_t bandBytesOf(const Fields& f) {
  return uint64_t(f.rows) * f.cols * (f.dformat == COMPLEX ? 2 : 1) * CV_ELEM_SIZE1(cvDepth(static_cast<int32_t>(f.dtype)));
}

}  // namespace

std::optional<Extent> eltExtent(Bytes head) {
  Cursor c(head);
  Fields f;
  if (!fields(c, f)) return std::nullopt;
  std::string l;
  for (int64_t i = 0; i <= f.nhist; ++i)
    if (!textLine(c, l)) return std::nullopt;  // the history runs past the head
  if (l != "data") return std::nullopt;
  return Extent{c.pos + bandBytesOf(f) * f.nb, true};
}

std::optional<Image> readElt(Bytes b) {
  FileBytes bytes(b);
  return readEltFrom(bytes);
}

namespace {

// An ELT header up to its "data" line.
struct Header {
  bool ok = false;  // false: not an ELT header
  Fields f;
  History hist;
  uint64_t dataAt = 0;  // where the samples start
};

// The header in `first`, the first bytes of a file of `fileBytes` bytes;
// nullopt when `first` ends inside it and the file goes on.
std::optional<Header> parseHeader(Bytes first, uint64_t fileBytes) {
  Cursor c(first);
  Header h;
  // Where a line could not be read: the header runs on past `first`.
  auto failed = [&]() -> std::optional<Header> {
    if (c.left() == 0 && first.size() < fileBytes) return std::nullopt;
    return Header{};
  };
  if (!fields(c, h.f)) return failed();
  // every record line takes at least 20 bytes
  if (static_cast<uint64_t>(h.f.nhist) > (fileBytes - std::min<uint64_t>(c.pos, fileBytes)) / 20) return Header{};
  h.hist.reserve(static_cast<size_t>(h.f.nhist));
  std::string l;
  for (int64_t i = 0; i < h.f.nhist; ++i) {
    if (!textLine(c, l)) return failed();
    HistoryRecord r;
    int two = 0;
    unsigned bits = 0;
    int used = 0;
    if (std::sscanf(l.c_str(), "record %" SCNd32 " %" SCNd32 " %d %8x %" SCNd32 " %" SCNd32 "%n",
                    &r.prog, &r.type, &two, &bits, &r.value1, &r.value2, &used) != 6 ||
        used != static_cast<int>(l.size()) || (two != 0 && two != 1))
      return Header{};
    r.twoValues = two == 1;
    r.value = std::bit_cast<float>(static_cast<uint32_t>(bits));
    h.hist.push_back(r);
  }
  if (!textLine(c, l)) return failed();
  if (l != "data") return Header{};
  h.ok = true;
  h.dataAt = c.pos;
  return h;
}

}  // namespace

std::optional<Image> readEltFrom(FileBytes& b) {
  // The header from the first bytes (more of them where its history runs
  // on past the head); the samples after it, counted in the whole file.
  std::optional<Header> h = b.header([&](Bytes first) { return parseHeader(first, b.size()); });
  if (!h || !h->ok) return std::nullopt;
  const Fields& f = h->f;
  const int64_t rows = f.rows, cols = f.cols, nb = f.nb, dtype = f.dtype, dformat = f.dformat,
                cformat = f.cformat;
  auto left = [&] { return b.size() - std::min<uint64_t>(h->dataAt, b.size()); };
  History hist = std::move(h->hist);
  const int depth = cvDepth(static_cast<int32_t>(dtype));
  const int ch = dformat == COMPLEX ? 2 : 1;
  const size_t size = CV_ELEM_SIZE1(depth);
  requireSize(rows, cols, nb, size * ch);
  const size_t bandBytes = bandBytesOf(f);
  exactData(cols, rows, bandBytes * nb, left(), "ELT");
  Image im;
  im.dataType = static_cast<int32_t>(dtype);
  im.dataFormat = static_cast<int32_t>(dformat);
  im.colorFormat = static_cast<int32_t>(cformat);
  im.imageFormat = IF_ELT;
  im.history = std::move(hist);
  // Each band's samples straight into it.
  uint64_t at = h->dataAt;
  for (int64_t k = 0; k < nb; ++k) {
    cv::Mat m(static_cast<int>(rows), static_cast<int>(cols), CV_MAKETYPE(depth, ch));
    b.copy(at, m.data, bandBytes);
    if constexpr (std::endian::native == std::endian::big)
      swapBytes(m.data, bandBytes / size, size);
    at += bandBytes;
    im.bands.push_back(m);
  }
  return im;
}

void writeElt(const Image& im, Sink& o) {
  const int depth = cvDepth(im.dataType);
  if (depth < 0) throw WriteError("bad data type");
  const int ch = im.complex() ? 2 : 1;
  for (const cv::Mat& m : im.bands)
    if (m.type() != CV_MAKETYPE(depth, ch) || m.size() != im.bands[0].size())
      throw WriteError("bands do not match the image's data type and size");
  std::string h = "ELT 1\nrows " + std::to_string(im.rows()) + "\ncols " +
                  std::to_string(im.cols()) + "\nbands " + std::to_string(im.nbands()) +
                  "\ndatatype " + std::to_string(im.dataType) + "\ndataformat " +
                  std::to_string(im.dataFormat) + "\ncolorformat " +
                  std::to_string(im.colorFormat) + "\nhistory " +
                  std::to_string(im.history.size()) + "\n";
  for (const HistoryRecord& r : im.history) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "record %" PRId32 " %" PRId32 " %d %08x %" PRId32 " %" PRId32 "\n",
                  r.prog, r.type, r.twoValues ? 1 : 0,
                  static_cast<unsigned>(std::bit_cast<uint32_t>(r.value)), r.value1, r.value2);
    h += buf;
  }
  h += "data\n";
  const size_t size = CV_ELEM_SIZE1(depth);
  const size_t rowBytes = size_t(im.cols()) * ch * size;
  put(o, h);
  for (const cv::Mat& m : im.bands) {
    for (int y = 0; y < m.rows; ++y) {
      uint8_t* d = grow(o, rowBytes);
      std::memcpy(d, m.ptr(y), rowBytes);
      if constexpr (std::endian::native == std::endian::big) swapBytes(d, rowBytes / size, size);
    }
  }
}

}  // namespace qelt::io::detail
