// Shared pieces of the image file readers and writers: a bounds-checked
// cursor over the file's bytes, the size limits every reader applies before
// it allocates, the conversion of images to what a standard format holds,
// and the per-format entry points that ImageIO.cpp dispatches to.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/Image.h"
#include "server/io/ImageIO.h"

namespace qelt::io::detail {

using Bytes = std::span<const uint8_t>;

// Large file buffers (a photograph's file is tens of megabytes) come straight
// from the system in 2 MiB-aligned blocks marked for huge pages: touching
// fresh memory a 4 KiB page at a time costs more than the copying itself.
// Small ones come from malloc. Throws std::bad_alloc.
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
// The encoded file as the writers build it.
using Out = std::vector<uint8_t, UninitAllocator<uint8_t>>;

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

// True when rows x cols x bands samples of `sampleBytes` bytes each form a
// sensible image: every size positive, each side at most kMaxSide, and the
// whole within maxImageBytes(). Readers call it before any allocation.
constexpr uint64_t kMaxSide = 1u << 20;
bool sizeOk(uint64_t rows, uint64_t cols, uint64_t bands, uint64_t sampleBytes);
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
// used entry is grey, else three RGB bands.
Image fromPalette(const cv::Mat& index, const uint8_t* r, const uint8_t* g, const uint8_t* b,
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
// Interleaves 1 or 3 bands of one depth into a continuous multi-channel Mat.
cv::Mat interleave(const std::vector<cv::Mat>& bands);

inline void put(Out& o, const std::string& s) { o.insert(o.end(), s.begin(), s.end()); }
inline void putBe16(Out& o, uint32_t v) { o.push_back(uint8_t(v >> 8)); o.push_back(uint8_t(v)); }
inline void putBe32(Out& o, uint32_t v) { putBe16(o, v >> 16); putBe16(o, v & 0xffff); }
inline void putLe16(Out& o, uint32_t v) { o.push_back(uint8_t(v)); o.push_back(uint8_t(v >> 8)); }
inline void putLe32(Out& o, uint32_t v) { putLe16(o, v & 0xffff); putLe16(o, v >> 16); }
// Grows `o` by n bytes and returns a pointer to them.
inline uint8_t* grow(Out& o, size_t n) {
  size_t at = o.size();
  o.resize(at + n);
  return o.data() + at;
}

// ---- the formats -------------------------------------------------------------

std::optional<Image> readPnm(Bytes);
// For a binary PNM (P4, P5, P6) whose header lies within `head`: the bytes
// of header and samples, beyond which the reader looks at nothing. nullopt
// for other formats and headers it cannot tell.
std::optional<uint64_t> pnmExtent(Bytes head);
void writePnm(const Image&, int32_t format, bool ascii, Out&);
std::optional<Image> readTiff(Bytes);
void writeTiff(const Image&, const WriteOptions&, Out&);
std::optional<Image> readGif(Bytes);
void writeGif(const Image&, Out&);
std::optional<Image> readSunRaster(Bytes);
void writeSunRaster(const Image&, Out&);
std::optional<Image> readSgi(Bytes);
void writeSgi(const Image&, Out&);
std::optional<Image> readBmp(Bytes);
void writeBmp(const Image&, Out&);
std::optional<Image> readJpeg(Bytes);
void writeJpeg(const Image&, int quality, Out&);
std::optional<Image> readItx(Bytes);
void writeItx(const Image&, Out&);
std::optional<Image> readElt(Bytes);
void writeElt(const Image&, Out&);
std::optional<Image> readPostScript(Bytes);
void writePostScript(const Image&, bool encapsulated, Out&);

}  // namespace qelt::io::detail
