// Entropy coders (entropy.cpp) and the compressed-data file container
// (codec_container.cpp) shared by the compression methods.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/Image.h"
#include "server/ops/support/bits.h"
#include "server/ops/support/le_bytes.h"

namespace qelt {

// Canonical Huffman coding of a byte stream, code lengths at most 15.
// Layout: u64 symbol count, 256 code lengths (one byte each), the bits
// (most significant first), padded to a byte.
Bytes huffmanEncode(std::span<const uint8_t> in);
// The same for a stream given in pieces, in two passes over the same
// pieces: count() every piece, then start() writes the count and the code
// lengths to `out`, write() each piece's codes after them and finish() the
// last byte. bytes() is the stream's exact size once every piece is
// counted, so that a coder can weigh it and reserve it before it writes.
class HuffmanEncoder {
 public:
  void count(std::span<const uint8_t> in);
  uint64_t bytes();
  void start(Bytes& out);
  void write(std::span<const uint8_t> in);
  void finish();

 private:
  std::array<uint64_t, 256> freq_{};
  uint64_t symbols_ = 0;
  bool made_ = false;
  std::array<uint8_t, 256> len_{};
  std::array<uint32_t, 256> code_{};
  std::optional<BitWriter> writer_;
};
// nullopt for a stream that is not a valid Huffman stream: among others one
// whose code does not end in the last byte of `in`, with the bits after it
// zero, as the encoder leaves it.
std::optional<Bytes> huffmanDecode(std::span<const uint8_t> in, size_t maxOutput);
// The same straight into `out`, pieces of memory filled one after another,
// which the stream's symbols must fill exactly; false for a stream that is
// not a valid one.
bool huffmanDecodeInto(std::span<const uint8_t> in, std::span<const std::span<uint8_t>> out);
// The symbols of a Huffman stream a piece at a time, for a decoder that
// need not hold them all: open() checks the head as huffmanDecode does,
// read() gives the next symbols, finish() whether the code ended as the
// encoder leaves it once all were read.
class HuffmanReader {
 public:
  bool open(std::span<const uint8_t> in, uint64_t maxSymbols);
  uint64_t count() const { return count_; }
  uint64_t left() const { return count_ - done_; }
  // Up to n next symbols into out; how many (0 at the end), or -1 for bits
  // that are no code, or once the bits left can no longer hold the symbols
  // left (at the shortest and the longest code) and end in the last byte:
  // a stream that cannot end as the encoder ends it stops there, not after
  // its last symbol.
  int64_t read(uint8_t* out, size_t n);
  bool finish();

 private:
  std::vector<uint16_t> table_;  // (symbol, length) of every 15-bit prefix
  BitReader bits_{nullptr, 0};
  uint64_t count_ = 0, done_ = 0, totalBits_ = 0;
  int shortest_ = 0, longest_ = 0;
};
// Whether the head of a Huffman stream of `streamBytes` bytes (its first
// bytes: the count and the code lengths) can start a valid stream of
// `minSymbols` to `maxSymbols` symbols: lengths that make a code, and as many
// bytes after them as the count's codes take at the shortest and the longest
// length. Told before the rest of the stream is read; a head too short to
// hold the lengths of a longer stream cannot be told yet (true).
bool huffmanHeadFits(std::span<const uint8_t> head, uint64_t streamBytes, uint64_t minSymbols,
                     uint64_t maxSymbols);
// The most bytes huffmanEncode makes of `symbols` symbols.
uint64_t huffmanMaxBytes(uint64_t symbols);

// Lempel-Ziv-Welch coding with codes of 9 to 16 bits; the dictionary is
// cleared (code 256) when it is full. Layout: u64 symbol count, the codes
// (most significant bit first), padded to a byte.
Bytes lzwEncode(std::span<const uint8_t> in);
// The same for a stream of `symbols` bytes given in pieces: the count goes
// to `out` at once, each write() appends the codes its piece completes, and
// finish() the last code. Its dictionary is the thread's own: one encoder
// at a time on a thread.
class LzwTable;
class LzwEncoder {
 public:
  LzwEncoder(Bytes& out, uint64_t symbols);
  void write(std::span<const uint8_t> in);
  void finish();

 private:
  static LzwTable& table();
  BitWriter writer_;
  LzwTable& table_;
  bool empty_, started_ = false;
  uint32_t prefix_ = 0, next_ = 257;  // the first code after the bytes and the clear code
  int width_ = 9;
};
// What an LzwEncoder holds (its dictionary).
constexpr uint64_t kLzwEncoderBytes = (uint64_t(1) << 17) * 4 + (uint64_t(1) << 16) * 3;
// nullopt for a stream that is not a valid one, or whose codes do not end in
// its last byte with the bits after them zero.
std::optional<Bytes> lzwDecode(std::span<const uint8_t> in, size_t maxOutput);
// The same straight into `out`, as huffmanDecodeInto.
bool lzwDecodeInto(std::span<const uint8_t> in, std::span<const std::span<uint8_t>> out);
// The same for the head of an LZW stream (its count): the count within
// `minSymbols` to `maxSymbols` and no more than the codes of `streamBytes`
// bytes can make.
bool lzwHeadFits(std::span<const uint8_t> head, uint64_t streamBytes, uint64_t minSymbols,
                 uint64_t maxSymbols);
// The most bytes lzwEncode makes of `symbols` bytes.
uint64_t lzwMaxBytes(uint64_t symbols);

// Unsigned LEB128 varints; getVarint is false at the end of the stream or
// past 64 bits.
inline void putVarint(Bytes& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}
inline bool getVarint(std::span<const uint8_t> in, size_t& at, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= in.size()) return false;
    const uint8_t b = in[at++];
    v |= uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}
// Signed integers as unsigned ones, small magnitudes small: 0, -1, 1, -2, ...
inline uint64_t zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
inline int64_t unzigzag(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

// What a SymbolReader or a HuffmanReader holds (its table of codes and its
// buffer), and what lzwDecodeInto holds (its table of strings).
constexpr uint64_t kSymbolReaderBytes = (uint64_t(2) << 15) + (uint64_t(1) << 16);
constexpr uint64_t kLzwDecoderBytes = uint64_t(65536) * (8 + 4);
// The symbol bytes of a stream, plain or Huffman coded, and the varints they
// hold, read a piece at a time (a Huffman stream's symbols are never all
// held).
class SymbolReader {
 public:
  // false for a Huffman stream whose head is not one of at most
  // `maxSymbols` symbols.
  bool open(std::span<const uint8_t> stream, bool huffman, uint64_t maxSymbols);
  uint64_t count() const { return huffman_ ? reader_.count() : in_.size(); }
  bool varint(uint64_t& z) {
    if (in_.size() - at_ < 10 && huffman_ && reader_.left() > 0 && !refill()) return false;
    // Most symbols take one byte.
    if (at_ < in_.size() && in_[at_] < 0x80) {
      z = in_[at_++];
      return true;
    }
    return getVarint(in_, at_, z);
  }
  bool byte(uint8_t& b) {
    if (at_ == in_.size() && (!huffman_ || reader_.left() == 0 || !refill())) return false;
    b = in_[at_++];
    return true;
  }
  // The next n symbol bytes into out; false when the stream holds fewer.
  bool bytes(uint8_t* out, size_t n);
  // Every symbol read, and the stream ended as the encoder ends it.
  bool finished() { return at_ == in_.size() && (!huffman_ || (reader_.left() == 0 && reader_.finish())); }

 private:
  bool refill();
  bool huffman_ = false;
  HuffmanReader reader_;
  Bytes buffer_;
  std::span<const uint8_t> in_;
  size_t at_ = 0;
};

// Zero-order entropy of a byte stream in bits per byte.
double byteEntropy(std::span<const uint8_t> in);

// Every band's raw elements, row by row, little-endian (a complex band
// interleaves real and imaginary parts), bands one after another.
Bytes imageBytes(const Image& im);
// The same a piece of at most kImagePiece bytes at a time, to `f`, without
// a copy.
constexpr size_t kImagePiece = size_t(1) << 20;
void forImageBytes(const Image& im, const std::function<void(std::span<const uint8_t>)>& f);
// The memory of every band of an image made with Image::make, in the order
// of imageBytes: what a decoder writes those bytes into.
std::vector<std::span<uint8_t>> imageByteSpans(Image& im);

// The container every compressed-data file of ours uses:
//   "QCMP" magic, u8 version (1), u8 method (image format code),
//   u16 bands, u32 rows, u32 cols, u8 data type, u8 data format,
//   u8 colour format, u8 count of parameters, that many f64 parameters,
//   u64 payload size, the payload. Integers are little-endian.
struct CodecHeader {
  int32_t method = 0;
  int bands = 0, rows = 0, cols = 0;
  int32_t dataType = BYTE, dataFormat = REAL, colorFormat = CF_GRAY;
  std::vector<double> params;
};

// Where a container's method code lies, and how long its header is up to
// and with the count of parameters.
constexpr size_t kCodecMethodAt = 5, kCodecFixedHeader = 20;

Bytes packCodecFile(const CodecHeader& h, std::span<const uint8_t> payload);
// A container's header announcing `payloadBytes` bytes of payload: a coder
// appends its payload to it in place. settleCodecPayloadSize sets the
// announced size to what follows the header, for a coder that knows it only
// once it is written.
Bytes codecFileHead(const CodecHeader& h, uint64_t payloadBytes);
void settleCodecPayloadSize(Bytes& file);
// The length of a container's header up to and with the payload size, from
// its first bytes (`head`); nullopt when they are too few to tell
// (kCodecFixedHeader).
std::optional<uint64_t> codecHeaderLength(std::span<const uint8_t> head);
// The header at the start of a container, from its first bytes (`head`,
// which must reach the payload size), checked as far as it can be without
// the payload: the image's shape and types, the memory limit, and the
// payload size against the most the method writes for that image
// (payloadLimit). `payloadAt` gets where the payload starts and
// `payloadBytes` its announced size. nullopt with the reason in `why`.
std::optional<CodecHeader> readCodecHeader(std::span<const uint8_t> head, size_t& payloadAt,
                                           uint64_t& payloadBytes, std::string* why = nullptr);
// Reads a container of method `method`; nullopt for another method's file,
// a truncated or inconsistent one, or a payload larger than the method
// writes for its image; throws BadInput with the reason when the memory
// its decoder holds at once (decodingMemory) passes the memory limit for
// images. `payload` is pointed at the payload inside `file` (no copy).
std::optional<CodecHeader> unpackCodecFile(std::span<const uint8_t> file, int32_t method,
                                           std::span<const uint8_t>& payload);
// The most payload bytes the method the header names writes for the image
// the header describes, from its shape and the method's parameters; nullopt
// for a method Qeltbench does not decode or parameters it does not write
// (server/ops/support/compressed_files.cpp, beside the methods' table).
std::optional<uint64_t> payloadLimit(const CodecHeader& h);
// Whether the first bytes of a payload of `payloadBytes` bytes (`head`, as
// many as were read) can begin what the header's method writes for its
// image: the counts of symbols and the code lengths its streams start with,
// checked against the bytes the payload has for them. What lies beyond
// `head` is not told (true). Beside payloadLimit.
bool payloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t payloadBytes);
// The most memory the header's method holds at once to decode its image,
// from the header and the payload's size alone: the payload, what it works
// in and the result. Beside payloadLimit.
uint64_t decodingMemory(const CodecHeader& h, uint64_t payloadBytes);
// The reason the header's method refuses to decode a file for the work it
// would cost (beyond what its encoder writes within the memory limit for
// images), or nullopt. Beside payloadLimit.
std::optional<std::string> decodingWorkRefusal(const CodecHeader& h);
// The reason a decoding that needs `bytes` of memory is refused, or nullopt
// when the memory limit for images allows them.
std::optional<std::string> decodingMemoryRefusal(const CodecHeader& h, uint64_t bytes);
// What an encoder works in (its planes, the symbols it makes, the file it
// writes) is weighed against the memory limit for images before it is
// taken: the reason an image that needs `bytes` is refused, naming the
// method and the bytes, or nullopt when the limit allows them.
std::optional<std::string> encodingMemoryRefusal(const char* method, uint64_t bytes, int cols, int rows,
                                                 int bands);
// The compressed-data file of header `h` (a method that codes its symbols
// by Huffman) whose payload is `before` and then the Huffman stream of the
// symbol bytes `make` makes: make(emit) hands emit its symbols a piece at a
// time, the same pieces each time it is called, and may fill `before` as it
// goes. The symbols are made once to count them and, with `keep`, kept for
// their coding while they fit within the memory limit for images beside the
// file; past that (or without `keep`) they are made again. `work` is what
// making them holds besides (its strips, `before`). When the file and the
// work pass the limit, the image is refused (BadInput, encodingMemoryRefusal
// with the method's name and the bytes); the file is the same however it
// was made.
using SymbolSink = std::function<void(std::span<const uint8_t>)>;
Bytes huffmanSymbolFile(const CodecHeader& h, const Bytes& before, const std::function<void(const SymbolSink&)>& make,
                        uint64_t work, bool keep);
// The method's name for messages ("Huffman"), or nullptr for a code no
// decoder has.
const char* codecMethodName(int32_t method);
// Bytes the image a header describes takes in memory.
uint64_t imageBytesForHeader(const CodecHeader& h);
// An image shaped as the header says (zero pixels); throws BadInput when the
// header's sizes are implausible or exceed the readers' memory limit.
Image imageForHeader(const CodecHeader& h);
// The header of a file of the image; throws BadInput for an image whose
// file could not be read back (requireCodecSides).
CodecHeader headerForImage(const Image& im, int32_t method);
// A compressed-data file holds at most kMaxCodecSide rows and columns, what
// its readers take; an encoder refuses a longer image before it works.
constexpr uint32_t kMaxCodecSide = 1u << 20;
void requireCodecSides(const Image& im);

// Files: the whole regular file (opened without blocking, at most `limit`
// and the memory limit for images), or nullopt. Writing follows the image
// writer's rules (io::writeFileAtomically) and throws ServerError with the
// reason on failure.
std::optional<Bytes> readWholeFile(const std::string& path, size_t limit = size_t(1) << 31);
void writeWholeFile(const std::string& path, std::span<const uint8_t> data);
// A compressed-data file (one of our containers, or a JPEG stream), read a
// piece at a time and no further than it says it goes: the container's
// header gives its length, which must be the file's, and is refused before
// the payload is read when the payload is larger than its method writes for
// the image; a JPEG stream ends at its end-of-image marker. nullopt for a
// file that is neither, not regular, or beyond the memory limit, with the
// reason in `why`.
std::optional<Bytes> readCodedFile(const std::string& path, std::string* why = nullptr);
// A container from the open file `fd` of `size` bytes, as readCodedFile
// reads one (from its start, whatever the file's offset): its header
// checked, the payload's size against the file's, then the payload's first
// bytes (payloadHeadFits), before the rest is read, once.
std::optional<Bytes> readCodecContainer(int fd, uint64_t size, std::string* why = nullptr);

}  // namespace qelt
