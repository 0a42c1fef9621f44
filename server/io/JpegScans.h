// A limit on the scans of a JPEG stream, for the image reader and the JPEG
// decoder alike. Every scan of a progressive file is a pass over all of the
// image's coefficients, so a small file that repeats one scan thousands of
// times keeps a decoder busy for minutes. Real files have a dozen scans or
// so; a stream with more than kMaxJpegScans is refused: before decoding when
// its markers show it, and by libjpeg's progress monitor while decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include <jpeglib.h>

namespace qelt::io {

constexpr int kMaxJpegScans = 256;

struct JpegStream;

// Counts the start-of-scan markers of a JPEG stream fed to it in chunks of
// any size (from the byte after SOI), walking marker segments and the
// entropy-coded data between them, and weighs the coded data the scans hold
// (see codedBytes). It is done at EOI, at a damaged segment length, or once
// the count passes `cap`.
class JpegScanCounter {
 public:
  explicit JpegScanCounter(int cap = kMaxJpegScans) : cap_(cap) {}
  // Walks the next chunk; false once done (the rest of the stream is not
  // looked at).
  bool feed(const uint8_t* p, size_t n);
  // Walks n zero bytes, as feed would.
  bool feedZeros(uint64_t n);
  int scans() const { return scans_; }
  bool done() const { return state_ == State::Done; }
  // Bytes passed over that belong to no marker segment before the first
  // scan (where a well-formed stream has none).
  uint64_t strayBeforeFirstScan() const { return stray_; }
  // What the walk so far shows of a stream of `total` bytes from SOI: its
  // bytes are SOI's two and those walked (fed before it was done), the
  // end-of-image marker's included, at most `total`.
  JpegStream stream(uint64_t total) const;

 private:
  enum class State { Data, Marker, Length1, Length2, Segment, Done };
  // Weighs n bytes of a scan's entropy-coded data.
  void code(const uint8_t* p, size_t n);
  State state_ = State::Data;
  int cap_;
  int scans_ = 0;
  uint8_t marker_ = 0;
  size_t length_ = 0;    // of the segment being read
  uint64_t skip_ = 0;    // segment bytes still to pass over
  uint64_t stray_ = 0;
  uint64_t walked_ = 0;
  bool eoi_ = false;
  bool inScan_ = false;  // the data walked are a scan's
  uint64_t coded_ = 0;
  int last_ = -1;        // the last coded byte, and how many times in a row
  uint64_t run_ = 0;
  uint8_t frame_[5] = {};  // precision, height and width of the frame header
  size_t frameAt_ = 0;     // of them read (5: the frame is known)
  bool inFrame_ = false;
};

// What a walk over a whole stream from SOI shows: its start-of-scan markers
// (counted up to just past `cap`), its bytes up to the end of its
// end-of-image marker (or to where the walk stopped), whether it reached
// that marker, the coded data of its scans (see codedBytes) and the image
// size of its frame header (0 x 0 before one).
struct JpegStream {
  int scans = 0;
  uint64_t bytes = 0;
  bool endsAtEoi = false;
  uint64_t codedBytes = 0;
  uint32_t width = 0, height = 0;
};
JpegStream walkJpegStream(std::span<const uint8_t> b, int cap = kMaxJpegScans);
// Its start-of-scan markers alone.
inline int countJpegScans(std::span<const uint8_t> b, int cap = kMaxJpegScans) {
  return walkJpegStream(b, cap).scans;
}

// Installs in `cinfo` (made with jpeg_create_decompress) a progress monitor
// that fails the decode through the error manager once more than
// kMaxJpegScans scans were read. `monitor` must outlive the decode.
void limitJpegScans(j_decompress_ptr cinfo, jpeg_progress_mgr& monitor);

// An emit_message for libjpeg's error manager: data that end early (the end
// of the file, or a marker where Huffman-coded data go on) fail the decode at
// once through error_exit, instead of being decoded on as grey or zeros;
// other warnings are counted.
void failWhereDataEndEarly(j_common_ptr cinfo, int level);

// The work a stream may cost is paid for by the coded data of its scans:
// their entropy-coded bytes, up to the end-of-image marker. Marker segments
// (comments, application data, tables) pay for nothing, nor do bytes after
// EOI (never read). A stream without EOI fails where its data end, however
// much was decoded: it is refused first.
//
// A run of one byte value counts for at most kMaxJpegRun bytes. Zeros in a
// hole of a sparse file, or any other fill, then pay for a disk page's worth
// of data at most, where they would otherwise pay for the work of a stream
// whose coded data take no room at all (arithmetic-coded scans decode on
// from zeros, and a progressive scan's end-of-band runs cost next to
// nothing). The coded data of photographs have short runs but at the lowest
// qualities, where smooth areas make runs of zeros of a few kilobytes (the
// measure of the bound below counts them so), and images of one value coded
// with optimised Huffman tables longer ones: as our encoder writes them they
// stay within the bound at 4096 x 4096 pixels.
constexpr uint64_t kMaxJpegRun = 4096;

// The most 8 x 8 blocks (of the image's size, over all its scans) a byte of
// coded data may stand for. The four sample photographs at half, their own,
// two, four and eight times their size, grey and colour, coded at qualities
// 1 to 100, baseline and progressive, Huffman (standard and optimised
// tables) and arithmetic coded (1,440 streams), need 35 at most: progressive
// arithmetic coding at quality 1 of a photograph enlarged eight times (18 at
// their own size). The bound leaves a margin of seven times that. A block of
// one pass costs a decoder some 20 to 50 ns, so a megabyte of coded data may
// keep it busy for 5 to 13 s.
constexpr uint64_t kMaxJpegBlocksPerByte = 256;

// True when `scans` passes over a width x height image are work that the
// coded bytes of `stream` may ask for: scans x blocks of the image at most
// kMaxJpegBlocksPerByte x its coded bytes.
bool jpegWorkFits(uint64_t width, uint64_t height, int scans, const JpegStream& stream);
// Why they are not, for the user ("its JPEG header announces ..."); empty
// when they are.
std::string jpegWorkRefusal(uint64_t width, uint64_t height, int scans, const JpegStream& stream);

}  // namespace qelt::io
