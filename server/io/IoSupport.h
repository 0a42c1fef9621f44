// Shared chunks of the image file readers and writers: a bounds-checked
// cursor over the file's bytes, the size limits every reader applies before
// it allocates, the conversion of images to what a standard format holds,
// and the per-format entry points that ImageIO.cpp dispatches to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <span>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/Image.h"
#include "server/io/ImageIO.h"

#include "server/io/JpegScans.h"

namespace qelt::io::detail {

using Bytes = std::span<const uint8_t>;

// File buffers (a photograph's file is tens of megabytes) come from the
// server's allocator for large blocks (server/LargeBlocks.h): huge pages,
// freed blocks reused. Throws std::bad_alloc.
void* bigAlloc(size_t bytes);
void bigFree(void* p, size_t bytes) noexcept;

// A Mat whose pixels come from bigAlloc (for the bands of images read).
cv::Mat bigMat(int rows, int cols, int type);

// An allocator that leaves new bytes uninitialised, so growing a file
// buffer that is about to be filled costs no clearing pass.
template <typename T>
struct UninitAllocator {
  using value_type = T;
  template <typename U> struct rebind { using other = UninitAllocator<U>; };
  UninitAllocator() = default;
  template <typename U> UninitAllocator(const UninitAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(bigAlloc(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { bigFree(p, n * sizeof(T)); }
  template <typename U> bool operator==(const UninitAllocator<U>&) const { return true; }
  template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
  template <typename U, typename... A> void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
// A file's bytes in memory.
using Out = std::vector<uint8_t, UninitAllocator<uint8_t>>;

// Where a writer puts the file it encodes: a buffer that goes to an open file
// each time it fills (so no writer holds a whole file), or, without a file,
// that keeps growing in memory. Writers append; a format whose header holds
// what is known only at the end (TIFF's directory offset) goes back with
// writeAt. A failed write to the file throws std::system_error with its
// errno.
class Sink {
 public:
  static constexpr size_t kBuffer = size_t(1) << 20;
  Sink() = default;
  explicit Sink(int fd, size_t bufferBytes = kBuffer);
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void push_back(uint8_t b) {
    if (pos_ == buf_.size()) room(1);
    buf_[pos_++] = b;
  }
  void write(const void* p, size_t n);
  // Room for n more bytes, counted as written; the caller fills them before
  // the next call.
  uint8_t* grow(size_t n) {
    if (buf_.size() - pos_ < n) room(n);
    uint8_t* d = buf_.data() + pos_;
    pos_ += n;
    return d;
  }
  // Takes back the last n bytes of the latest grow.
  void unwrite(size_t n) { pos_ -= n; }
  // The last byte written (there must be one).
  uint8_t& back() { return buf_[pos_ - 1]; }
  uint64_t size() const { return done_ + pos_; }
  // Overwrites, or writes past the end, at byte `at` <= size().
  void writeAt(uint64_t at, const void* p, size_t n);
  // Reads back up to n bytes at `at`; the count read.
  size_t readAt(uint64_t at, void* p, size_t n) const;
  // Sends what is buffered to the file.
  void flush();
  // Without a file: the bytes written.
  const uint8_t* data() const { return buf_.data(); }

 private:
  void room(size_t n);
  int fd_ = -1;
  Out buf_;
  size_t pos_ = 0;     // bytes buffered
  uint64_t done_ = 0;  // bytes already in the file
};

using fileio::writeAll;

// Threads of the readers' and writers' own, beside the caller: OpenCV's
// pool, which the operations use, takes longer to start (about 5 ms) than a
// reader takes to read a photograph's file, and a writer's helpers run
// ahead of its encoder rather than with it. Thread i (1..n) runs fn(i); a
// thread the system refuses is left out, so fn's work must be shared out as
// it is taken, not by thread.
class Helpers {
 public:
  Helpers(int n, const std::function<void(int)>& fn);
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  ~Helpers() { join(); }
  // Waits for every thread to return.
  void join();

 private:
  std::vector<std::thread> threads_;
};

// ---- reading -----------------------------------------------------------------

// Sequential reader over a byte span; every read is checked, a read past the
// end sets `bad` and yields zeros, so a parser checks `bad` once at the end
// of a header instead of after every field.
struct Cursor {
  Bytes data;
  size_t pos = 0;
  bool bad = false;

  explicit Cursor(Bytes d, size_t start = 0) : data(d), pos(start) {}
  size_t left() const { return pos <= data.size() ? data.size() - pos : 0; }
  bool has(size_t n) const { return n <= left(); }
  const uint8_t* here() const { return data.data() + pos; }
  void skip(size_t n) {
    if (!has(n)) { bad = true; pos = data.size(); } else pos += n;
  }
  uint8_t u8() {
    if (!has(1)) { bad = true; return 0; }
    return data[pos++];
  }
  uint16_t be16() { uint16_t a = u8(); return static_cast<uint16_t>((a << 8) | u8()); }
  uint32_t be32() { uint32_t a = be16(); return (a << 16) | be16(); }
  uint16_t le16() { uint16_t a = u8(); return static_cast<uint16_t>(a | (u8() << 8)); }
  uint32_t le32() { uint32_t a = le16(); return a | (static_cast<uint32_t>(le16()) << 16); }
};

// The next text line of a header (without its '\n'); false at the end of the
// data or when the line is longer than any header line we write.
bool textLine(Cursor& c, std::string& out);
// Reads a header line "key value" with a decimal integer value in lo..hi
// into `v`; false when the line is not that. With `skipComments`, lines
// starting with ';' before it are passed over.
bool keyValueLine(Cursor& c, const char* key, int64_t lo, int64_t hi, int64_t& v,
                  bool skipComments = false);

// The bytes of a file handed to a decoder a chunk at a time: from memory
// (the rest of the span as one chunk), or read from an open file through a
// buffer of a fixed size (readChunkBytes()), so that reading a file holds no copy
// of it and reads no further than the decoder asks. What is read from a file
// is held to the memory limit: once more than maxImageBytes() would be read,
// the data end there with that reason. A failure (the limit, a read error)
// ends the data and keeps its reason in failure().
class Chunks {
 public:
  explicit Chunks(Bytes whole) : mem_(whole), size_(whole.size()) {}
  Chunks(int fd, uint64_t size) : fd_(fd), size_(size) {}
  // The file read from `keep.size()` on into `keep` itself, which grows by
  // each chunk (no buffer of its own, no copy): the bytes passed over by
  // skip() are kept as zeros, unread. What `keep` holds is held to the
  // memory limit, or to a lower allowance (see holdTo).
  Chunks(int fd, uint64_t size, std::vector<uint8_t>& keep) : fd_(fd), size_(size), pos_(keep.size()), keep_(&keep) {}
  Chunks(const Chunks&) = delete;
  Chunks& operator=(const Chunks&) = delete;
  // The next chunk; empty at the end of the data or on a failure. It stays
  // valid until the next call. Throws nothing (decoders call it from C).
  Bytes next() noexcept;
  // Passes over n bytes after the last chunk without reading them.
  void skip(uint64_t n) noexcept;
  // Keeping: what `keep` may hold at most, beside what the memory limit
  // takes for other things (the image its bytes decode to).
  void holdTo(uint64_t bytes) noexcept { allowance_ = bytes; }
  // The zero bytes that follow the last chunk as a hole of the file (a
  // sparse file's bytes that take no room on the disk, which the system
  // would fill with zeros one page at a time): a walker counts them as
  // zeros and skips them unread. 0 in memory, where there are no holes.
  uint64_t hole() const noexcept;
  // Bytes the source holds (the file's size).
  uint64_t size() const { return size_; }
  // Bytes handed out or skipped so far.
  uint64_t position() const { return pos_; }
  // True when the data ended early (the limit, a read error, no memory for
  // the buffer); failure() says why.
  bool failed() const { return stop_ != Stop::None; }
  std::string failure() const;
  // True when that was the memory limit (or the allowance).
  bool overLimit() const { return stop_ == Stop::Limit; }

 private:
  enum class Stop { None, Limit, ReadError, NoMemory };
  // The bytes that may still be read (or kept) before the limit.
  uint64_t room() const noexcept;
  Bytes mem_;
  int fd_ = -1;
  uint64_t size_ = 0, pos_ = 0, read_ = 0;
  std::vector<uint8_t>* keep_ = nullptr;
  uint64_t allowance_ = UINT64_MAX;
  Out buf_;
  Stop stop_ = Stop::None;
  int errno_ = 0;
};
// Reads exactly n bytes of the open file `fd` at `offset`; refuses
// (ReadError) with the reason when the file ends before them ("the file
// became shorter while it was read") or cannot be read.
void readFileAt(int fd, uint8_t* dst, size_t n, uint64_t offset);

// The bytes of a file whose header is parsed from its first bytes in memory
// and whose pixel data are taken where they lie: the whole file in memory,
// or its first bytes in memory and the rest read from the open file as the
// reader asks, straight into the image or through a buffer of a row or a
// piece, so that reading a file of pixel data holds no copy of it.
class FileBytes {
 public:
  explicit FileBytes(Bytes whole) : head_(whole), size_(whole.size()) {}
  // The file `fd` of `size` bytes, whose first bytes `head` are read already.
  FileBytes(Bytes head, int fd, uint64_t size) : head_(head), fd_(fd), size_(size) {}
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  // The first bytes (all of them in memory).
  Bytes head() const { return head_; }
  uint64_t size() const { return size_; }
  // Copies the n bytes at `at` (at + n <= size()) into dst.
  void copy(uint64_t at, void* dst, size_t n) const;
  // The n bytes at `at` (at + n <= size()): in memory where they lie, from
  // a file in a buffer of the reader's, valid until the next call.
  Bytes span(uint64_t at, size_t n);
  // What `parse` makes of the file's first bytes: the head, then, while it
  // answers nothing (a header that runs on past them) and they are not the
  // whole file, twice as many each time. The bytes parsed stay valid until
  // the next use of span().
  template <class Parse>
  auto header(Parse&& parse) -> decltype(parse(Bytes())) {
    for (Bytes first = head_;;) {
      auto parsed = parse(first);
      if (parsed || first.size() >= size_) return parsed;
      first = span(0, static_cast<size_t>(std::min<uint64_t>(size_, std::max<uint64_t>(2 * first.size(), 1))));
    }
  }
  // The largest piece forEachPiece hands out from a file (1 MiB).
  static constexpr size_t kPiece = size_t(1) << 20;
  // Hands the n bytes at `at` to fn(bytes) in order: in memory as one piece,
  // from a file in pieces of whole `unit`s of at most kPiece bytes (a unit
  // more when one unit is larger).
  template <class F>
  void forEachPiece(uint64_t at, uint64_t n, size_t unit, F&& fn) {
    const uint64_t most = fd_ < 0 ? n : std::max<uint64_t>(kPiece / unit, 1) * unit;
    for (uint64_t done = 0; done < n;) {
      const size_t len = static_cast<size_t>(std::min(most, n - done));
      fn(span(at + done, len));
      done += len;
    }
  }

 private:
  Bytes head_;
  int fd_ = -1;
  uint64_t size_ = 0;
  Out buf_;
};

// The JPEG stream of the open file `fd` of `size` bytes read once, into
// `bytes` (which holds the file's first bytes already, SOI's among them), as
// its markers are walked, up to the end of the chunk in which its
// end-of-image marker lies: holes of the file are walked and kept as zeros,
// unread. The bytes kept are held to the memory limit less the samples of
// the image the frame header announces (one byte a pixel and component),
// so the file and the image it decodes to fit together. With `stopAtStray`,
// the walk stops as soon as it has seen bytes outside any segment before the
// first scan.
struct KeptJpeg {
  JpegStream stream;    // what the walk showed of the stream
  bool done = false;    // the walk reached EOI, or the scans a decoder takes
  bool stray = false;   // stopped at bytes outside any segment
  std::string failure;  // why the file could not be read or kept, if so
};
KeptJpeg keepJpegStream(int fd, uint64_t size, std::vector<uint8_t>& bytes, bool stopAtStray = false);
// The buffer size of the file chunks (64 KiB); tests and the fuzzer make it
// small so that chunks end inside markers and fields. 0 restores the default.
size_t readChunkBytes();
void setChunkBytes(size_t n);
// Bytes read from files through Chunks so far in this process (tests check
// with it that a reader stops at its format's end).
uint64_t fileBytesRead();

// A reader's refusal, with the reason in words for the user ("the file
// ends early: ..."). readImageFile and readImageMemory turn it into nullopt
// and the reason; a reader that answers nullopt gets a general reason
// naming its format.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void refuse(const std::string& why);
// A byte count for the user: megabytes from 1 MiB on (rounded up or down as
// asked, so a need never reads as equal to the limit it exceeds), bytes below.
std::string amount(uint64_t bytes, bool roundUp);

// True when rows x cols x bands samples of `sampleBytes` bytes each form a
// sensible image: every size positive, each side at most kMaxSide, and the
// whole within maxImageBytes(). Readers call it before any allocation.
constexpr uint64_t kMaxSide = 1u << 20;
bool sizeOk(uint64_t rows, uint64_t cols, uint64_t bands, uint64_t sampleBytes);
// Why sizeOk refuses that size; empty when it does not.
std::string sizeRefusal(uint64_t rows, uint64_t cols, uint64_t bands, uint64_t sampleBytes);
// Throws ReadError with sizeRefusal's reason unless sizeOk.
void requireSize(uint64_t rows, uint64_t cols, uint64_t bands, uint64_t sampleBytes);
// Throws ReadError: the file ends before the `needed` bytes of pixel data of
// the cols x rows image its header announces; `present` bytes follow.
[[noreturn]] void refuseShort(uint64_t cols, uint64_t rows, uint64_t needed, uint64_t present);
// For formats whose pixel data end the file: throws ReadError unless exactly
// `needed` bytes follow the header (`present` do), naming `format`.
void exactData(uint64_t cols, uint64_t rows, uint64_t needed, uint64_t present, const char* format);
// True when a file of `fileBytes` bytes can hold `needed` bytes of pixel data
// coded with at most `maxRatio` bytes of pixels per byte of file.
inline bool fileCanHold(uint64_t needed, uint64_t fileBytes, uint64_t maxRatio) {
  return needed / maxRatio <= fileBytes;
}

bool startsWith(Bytes b, const char* magic);

// An image of `bands` zero bands of the given OpenCV depth, with the
// colour format (grey for 1 band, RGB for 3) and the image format code.
Image newImage(int bands, int rows, int cols, int depth, int32_t imageFormat);

// True when every palette entry used by `index` (counts per index) is grey.
bool paletteIsGrey(const uint8_t* r, const uint8_t* g, const uint8_t* b, int entries,
                   const std::vector<uint64_t>& used);
// Image from an 8-bit index image and a palette: one grey band when every
// used entry is grey (the index's own samples looked up in place: the index
// becomes the band), else three RGB bands.
Image fromPalette(cv::Mat index, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                  int entries, int32_t imageFormat);

// ---- writing -----------------------------------------------------------------

// The bands a standard format stores: 1 (grey) or 3 (RGB) unsigned bands of
// CV_8U, or CV_16U when `maxBits` is 16 and the values need it.
//  - BYTE data is stored as it is.
//  - COMPLEX data: the real part is stored.
//  - Other types: when every value lies in 0..255 the values are rounded and
//    stored in 8 bits; with 16 bits allowed, values in 0..65535 are rounded
//    and stored in 16 bits; otherwise the data range of all bands is mapped
//    linearly onto 0..255 (or 0..65535 with 16 bits allowed).
//  - `channels` 1 asks for grey: a 3-band image becomes its luminance
//    (0.299 R + 0.587 G + 0.114 B). `channels` 3 asks for RGB: a grey band is
//    repeated. 0 keeps 1 or 3 bands as they are.
//  - Any other band count is refused with WriteError.
std::vector<cv::Mat> storableBands(const Image& im, int maxBits, int channels = 0);
// What storableBands gives, made a row at a time, so a writer that goes row
// by row holds no converted copy of the image.
class StorableRows {
 public:
  StorableRows(const Image& im, int maxBits, int channels = 0);
  int depth() const { return depth_; }
  size_t bands() const { return grey_ ? 1 : repeat_ ? 3 : src_.size(); }
  // Row y of every stored band (1 x cols each), valid until the next call.
  const std::vector<cv::Mat>& row(int y);
  // Row y of stored band k alone (1 x cols), valid until the next call; for
  // writers that store band after band (`channels` 0 only).
  const cv::Mat& bandRow(size_t k, int y);

 private:
  std::vector<cv::Mat> src_, conv_, out_;
  cv::Mat rgb_, greyRow_;
  bool convert_ = false, grey_ = false, repeat_ = false;
  int depth_ = CV_8U;
  double scale_ = 1, shift_ = 0;
};
// Interleaves 1 or 3 bands of one depth into a continuous multi-channel Mat.
cv::Mat interleave(const std::vector<cv::Mat>& bands);
// Interleaves row y of 1 or 3 bands of one depth into `dst` (cols x bands
// samples), the bands in reverse order with `reversed` (BGR).
void interleaveRow(const std::vector<cv::Mat>& bands, int y, void* dst, bool reversed = false);
// The interleaved stored rows of an image (1 or 3 bands), one at a time: a
// grey row as it is, RGB rows put together in a buffer (valid until the next
// row), in B, G, R order with `reversed`.
class InterleavedRows {
 public:
  InterleavedRows(StorableRows& rows, int cols, bool reversed = false)
      : rows_(rows), reversed_(reversed) {
    if (rows.bands() > 1) buf_.resize(size_t(cols) * rows.bands() * CV_ELEM_SIZE(rows.depth()));
  }
  template <typename T>
  const T* row(int y) {
    const std::vector<cv::Mat>& r = rows_.row(y);
    if (r.size() == 1) return r[0].ptr<T>(0);
    interleaveRow(r, 0, buf_.data(), reversed_);
    return reinterpret_cast<const T*>(buf_.data());
  }

 private:
  StorableRows& rows_;
  bool reversed_;
  std::vector<uint8_t, UninitAllocator<uint8_t>> buf_;
};

inline void put(Sink& o, const std::string& s) { o.write(s.data(), s.size()); }
inline void putBe16(Sink& o, uint32_t v) { o.push_back(uint8_t(v >> 8)); o.push_back(uint8_t(v)); }
inline void putBe32(Sink& o, uint32_t v) { putBe16(o, v >> 16); putBe16(o, v & 0xffff); }
inline void putLe16(Sink& o, uint32_t v) { o.push_back(uint8_t(v)); o.push_back(uint8_t(v >> 8)); }
inline void putLe32(Sink& o, uint32_t v) { putLe16(o, v & 0xffff); putLe16(o, v >> 16); }
inline uint8_t* grow(Sink& o, size_t n) { return o.grow(n); }

// ---- the formats -------------------------------------------------------------

// Encodes `im` in `format` into `out` (the writers below). Throws WriteError.
void encodeTo(const Image& im, int32_t format, const WriteOptions& opt, Sink& out);

// How much of a file its reader looks at, as the header in the file's first
// bytes (`head`) says: `bytes` of header and pixel data, beyond which the
// reader looks at nothing; `exact` when the data must end the file. The
// extent functions answer nullopt where the head does not tell (compressed
// or text data, a header longer than the head); such a file is read up to
// the memory limit.
struct Extent {
  uint64_t bytes = 0;
  bool exact = false;
};

// Rows of 8-bit samples for a writer that goes row by row, read as they are
// asked for: `reader` makes, for each thread, a function of its own that
// points bands[k] at row y's samples of band k (1 or 3 bands), valid until
// its next call (it throws ReadError when the row cannot be read).
using BandRows = std::function<void(int y, const uint8_t* (&bands)[3])>;
struct RowSource {
  int rows = 0, cols = 0, bands = 0;
  std::function<BandRows()> reader;
};

std::optional<Image> readPnm(Bytes);
// Text PNM (P1, P2, P3) from a file's bytes (see FileBytes): the header from
// the head, the samples through a window of a piece that moves on.
std::optional<Image> readPnmTextFrom(FileBytes&);
// Binary PNM (P4, P5, P6) from an open file of `size` bytes: the header,
// then the pixel rows a chunk at a time straight into the bands, never the
// whole file; bytes after the pixel data are not read.
std::optional<Image> readPnmFile(int fd, uint64_t size);
// The rows of an 8-bit binary PGM or PPM file from an open file of `size`
// bytes, read from it row by row (`fd` must stay open while they are read),
// after its header has been checked as readPnmFile checks it (ReadError
// where it refuses); nullopt for any other file.
std::optional<RowSource> bytePnmRows(int fd, uint64_t size);
void writePnm(const Image&, int32_t format, bool ascii, Sink&);
std::optional<Image> readTiff(Bytes);
// TIFF from an open file of `size` bytes, read where libtiff asks (the
// directory, then each strip or tile), never whole.
std::optional<Image> readTiffFile(int fd, uint64_t size);
void writeTiff(const Image&, const WriteOptions&, Sink&);
std::optional<Image> readGif(Bytes);
// GIF and PostScript from an open file of `size` bytes, read in chunks
// as the decoder asks, up to the end of the first image's data at most.
std::optional<Image> readGifFile(int fd, uint64_t size);
void writeGif(const Image&, Sink&);
std::optional<Image> readSunRaster(Bytes);
// Sun raster and BMP from a file's bytes (see FileBytes), as readSgiFrom.
std::optional<Image> readSunRasterFrom(FileBytes&);
// Uncompressed, or run-length coded with its length given.
std::optional<Extent> sunRasterExtent(Bytes head);
void writeSunRaster(const Image&, Sink&);
std::optional<Image> readSgi(Bytes);
// SGI, ITX and ELT from a file's bytes (see FileBytes): the header from the
// head, the rows from where they lie. readSgi, readItx and readElt read
// bytes in memory with them.
std::optional<Image> readSgiFrom(FileBytes&);
// Uncompressed, or run-length coded with its row tables inside the head.
std::optional<Extent> sgiExtent(Bytes head);
void writeSgi(const Image&, Sink&);
std::optional<Image> readBmp(Bytes);
std::optional<Image> readBmpFrom(FileBytes&);
// Uncompressed or bit fields, or run-length coded with its data size given.
std::optional<Extent> bmpExtent(Bytes head);
void writeBmp(const Image&, Sink&);
std::optional<Image> readJpeg(Bytes);
// JPEG from an open file of `size` bytes whose first bytes, `head`, are read
// already: read once, into memory, up to the end of its stream (see
// keepJpegStream); the image keeps the bytes read as its compressed data.
std::optional<Image> readJpegFile(int fd, uint64_t size, Bytes head);
void writeJpeg(const Image&, int quality, Sink&);
// The JPEG of 1 or 3 bands of rows, as writeJpeg writes an image of them.
void writeJpegRows(const RowSource& rows, int quality, Sink&);
std::optional<Image> readItx(Bytes);
std::optional<Image> readItxFrom(FileBytes&);
std::optional<Extent> itxExtent(Bytes head);
void writeItx(const Image&, Sink&);
std::optional<Image> readElt(Bytes);
std::optional<Image> readEltFrom(FileBytes&);
std::optional<Extent> eltExtent(Bytes head);
void writeElt(const Image&, Sink&);
std::optional<Image> readPostScript(Bytes);
std::optional<Image> readPostScriptFile(int fd, uint64_t size);
void writePostScript(const Image&, bool encapsulated, Sink&);
// The compressed-data files our compression methods write ("QCMP"), decoded
// with the method their header names; defined beside the codecs
// (server/ops/support/compressed_files.cpp). From an open file of `size`
// bytes, the header and the payload's first bytes are checked before the
// rest is read; the image keeps the bytes read as its compressed data.
std::optional<Image> readCompressedData(Bytes);
std::optional<Image> readCompressedDataFile(int fd, uint64_t size);

}  // namespace qelt::io::detail
