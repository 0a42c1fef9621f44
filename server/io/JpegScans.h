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

#include <jpeglib.h>

namespace qelt::io {

constexpr int kMaxJpegScans = 256;

struct JpegStream;

// Counts the start-of-scan markers of a JPEG stream fed to it in chunks of
// any size (from the byte after SOI), walking marker segments and the
// entropy-coded data between them. It is done at EOI, at a damaged segment
// length, or once the count passes `cap`.
class JpegScanCounter {
 public:
  explicit JpegScanCounter(int cap = kMaxJpegScans) : cap_(cap) {}
  // Walks the next chunk; false once done (the rest of the stream is not
  // looked at).
  bool feed(const uint8_t* p, size_t n);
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
  State state_ = State::Data;
  int cap_;
  int scans_ = 0;
  uint8_t marker_ = 0;
  size_t length_ = 0;    // of the segment being read
  uint64_t skip_ = 0;    // segment bytes still to pass over
  uint64_t stray_ = 0;
  uint64_t walked_ = 0;
  bool eoi_ = false;
};

// What a walk over a whole stream from SOI shows: its start-of-scan markers
// (counted up to just past `cap`), its bytes up to the end of its
// end-of-image marker (or to where the walk stopped), and whether it
// reached that marker.
struct JpegStream {
  int scans = 0;
  uint64_t bytes = 0;
  bool endsAtEoi = false;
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

// The most 8 x 8 blocks one byte of a stream may stand for, counted over all
// its scans. The bytes are those of the stream, from SOI to EOI: zeros after
// it are never read, so they pay for nothing. (A stream without EOI fails
// where its data end, however much was decoded: it is refused first.) Huffman coding of one scan costs at least two bits a block, but
// a progressive scan's end-of-band runs and arithmetic coding can cost next
// to nothing (arithmetic-coded data may even stop before the end of a scan,
// the rest being decoded from zeros), so a small file could keep a decoder
// busy for seconds per scan; a real file stays far below this.
constexpr uint64_t kMaxJpegBlocksPerByte = 256;
// True when `scans` passes over the image whose header `cinfo` has read are
// work that a stream of `streamBytes` may ask for: scans x blocks of the
// image at most kMaxJpegBlocksPerByte x streamBytes.
bool jpegWorkFits(j_decompress_ptr cinfo, int scans, uint64_t streamBytes);

}  // namespace qelt::io
