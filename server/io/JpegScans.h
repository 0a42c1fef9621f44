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

 private:
  enum class State { Data, Marker, Length1, Length2, Segment, Done };
  State state_ = State::Data;
  int cap_;
  int scans_ = 0;
  uint8_t marker_ = 0;
  size_t length_ = 0;    // of the segment being read
  uint64_t skip_ = 0;    // segment bytes still to pass over
};

// The number of start-of-scan markers in `b` (a whole stream from SOI);
// counting stops past `cap`.
int countJpegScans(std::span<const uint8_t> b, int cap = kMaxJpegScans);

// Installs in `cinfo` (made with jpeg_create_decompress) a progress monitor
// that fails the decode through the error manager once more than
// kMaxJpegScans scans were read. `monitor` must outlive the decode.
void limitJpegScans(j_decompress_ptr cinfo, jpeg_progress_mgr& monitor);

}  // namespace qelt::io
