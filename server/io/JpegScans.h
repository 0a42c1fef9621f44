// Limits on the scans of a JPEG stream and on the work they ask for, for the
// image reader and the JPEG decoder alike. Every scan of a progressive file
// is a pass over the coefficients of the blocks of its components, so a
// small file that repeats one scan keeps a decoder busy for minutes. Real
// files have a dozen scans or so; a stream with more than kMaxJpegScans is
// refused, and so is one whose passes cost more than its coded data pay for
// (see kMaxJpegWorkPerByte): before decoding when its markers show it, and
// by libjpeg's progress monitor while decoding.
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

// The coefficients a decoder visits in each block of a scan: sequential
// scans decode all 64; a progressive DC scan one; a first AC scan those of
// its band (Ss to Se); an AC refinement scan every one up to Se, since it
// looks for the last coefficient an earlier scan made non-zero before it
// takes its band. So for Huffman and arithmetic coding alike, whatever the
// coded data say (an end-of-band run or an adaptive decision that costs no
// bits still passes over them).
uint64_t jpegCoefficientsPerBlock(bool progressive, int ss, int se, int ah);

// Counts the start-of-scan markers of a JPEG stream fed to it in chunks of
// any size (from the byte after SOI), walking marker segments and the
// entropy-coded data between them, weighs the coded data the scans hold
// (see codedBytes) and prices the work of decoding them from the frame, the
// restart intervals and the scan headers (see JpegStream). It is done at EOI, at a damaged
// segment length, or once the count passes `cap`.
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
  // The segment whose bytes were passed over ends: a frame or scan header
  // read is taken in.
  void endSegment();
  // The blocks of each component (its width and height in blocks, 0 before
  // a frame header), and the blocks a scan of the components `ids` visits.
  uint64_t componentBlocks(int c) const;
  uint64_t scanBlocks(const uint8_t* ids, int n) const;
  // The MCUs of such a scan: a block each in a scan of one component.
  uint64_t scanMcus(const uint8_t* ids, int n) const;
  uint64_t frameHeight() const { return uint64_t(frame_[1]) << 8 | frame_[2]; }
  uint64_t frameWidth() const { return uint64_t(frame_[3]) << 8 | frame_[4]; }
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
  // The first frame header and the scan headers: their bytes as far as a
  // decoder reads them (precision, height, width, components and theirs;
  // the components of a scan and theirs, its band and approximation).
  static constexpr int kMaxComponents = 10;
  uint8_t head_[6 + 3 * kMaxComponents] = {};
  size_t headAt_ = 0, headWant_ = 0;  // of the header being read
  uint8_t frame_[sizeof head_] = {};
  size_t frameAt_ = 0;    // of its bytes read (0: no frame header yet)
  bool progressive_ = false;
  bool sawFrame_ = false;
  int hMax_ = 1, vMax_ = 1;  // the largest sampling factors
  // The work of the scans priced, and of the first alone; whether the
  // first leaves blocks for later ones (as libjpeg reads them: a
  // progressive stream, or one whose first scan does not hold every
  // component). The same for their restarts; the restart interval in force.
  uint64_t work_ = 0, firstWork_ = 0;
  uint64_t restarts_ = 0, firstRestarts_ = 0;
  uint64_t interval_ = 0;
  bool multiScan_ = false;
};

// What a walk over a whole stream from SOI shows: its start-of-scan markers
// (counted up to just past `cap`), its bytes up to the end of its
// end-of-image marker (or to where the walk stopped), whether it reached
// that marker, the coded data of its scans (see codedBytes), the image size
// of its frame header (0 x 0 before one) and the work of decoding it (see
// jpegPrice).
struct JpegStream {
  int scans = 0;
  uint64_t bytes = 0;
  bool endsAtEoi = false;
  uint64_t codedBytes = 0;
  uint32_t width = 0, height = 0;
  // The coefficients a decoder visits in every block of every scan it
  // decodes (see jpegCoefficientsPerBlock).
  uint64_t work = 0;
  // The restarts of the scans it decodes: one before every restart
  // interval's MCUs but the first of each scan, whether the data hold the
  // interval's RST marker or not.
  uint64_t restarts = 0;
  // The blocks of every component of the frame, each of which the output
  // pass turns into samples (inverse transform, upsampling, colour
  // conversion), whether a scan visited it or not.
  uint64_t outputBlocks = 0;
  int components = 0;  // of its frame
};
JpegStream walkJpegStream(std::span<const uint8_t> b, int cap = kMaxJpegScans);
// Its start-of-scan markers alone.
inline int countJpegScans(std::span<const uint8_t> b, int cap = kMaxJpegScans) {
  return walkJpegStream(b, cap).scans;
}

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
// hole of a sparse file, or any other fill, then pay for two disk pages'
// worth of data at most, where they would otherwise pay for the work of a stream
// whose coded data take no room at all (arithmetic-coded scans decode on
// from zeros, and a progressive scan's end-of-band runs cost next to
// nothing). The coded data of photographs have short runs but at the lowest
// qualities, where smooth areas make runs of zeros of a few kilobytes (the
// measure of the bound below counts them so), and images of one value coded
// with optimised Huffman tables longer ones: as our encoder writes them they
// stay within the bound at 4096 x 4096 pixels (a grey one is a single run of
// 64 KB of zeros, which must pay for the visits and the output pass of its
// 262,144 blocks: 6,144 bytes, more than a page).
constexpr uint64_t kMaxJpegRun = 8192;

// The price of the work of decoding, in coefficient visits (see
// JpegStream::work): measured with libjpeg-turbo 2.1 on this project's
// build machines (a virtual x86-64; crafted arithmetic-coded streams, warm
// memory, one core), a visit costs 1 to 6 ns (an arithmetic decision some
// 4 ns, a progressive DC decision up to 15), a restart 21 to 43 ns (it
// reads the next marker, clears the scan's statistics and starts the
// arithmetic decoder again: dearest in an AC scan) and the output pass 30 to
// 112 ns a block (the inverse transform, block smoothing where the scans
// leave low coefficients unknown, upsampling and colour conversion; 4:2:0
// is the dearest per block). So a restart is priced as 16 visits and a
// block of the output pass as 32, each the dearest measure over 4 ns,
// rounded up. Touching the memory the decode writes for the first time
// costs more again on such a machine (some 15 ms a megabyte of page faults),
// but that is bounded by the memory limit (see jpegDecodeMemory) and paid
// alike by every image of the size, however it is coded.
constexpr uint64_t kJpegRestartPrice = 16;
constexpr uint64_t kJpegOutputBlockPrice = 32;
// The work of decoding `stream` in coefficient visits: its visits, its
// restarts and its output pass at the prices above.
uint64_t jpegPrice(const JpegStream& stream);

// The most work (see jpegPrice) a byte of coded data may pay for: 4,096
// visits, some 16 us of a decoder's time at an arithmetic decision's 4 ns,
// so a megabyte of coded data may keep it busy for up to some 17 s. Priced
// by their visits alone, the four sample photographs at their own size,
// grey and colour, coded at qualities 1 to 100 baseline, with optimised
// Huffman tables, progressive, arithmetic and progressive arithmetic (4,000
// streams), asked for 584 at most (progressive arithmetic at quality 1), at
// half their size 432; enlarged two, four and eight times at the lowest
// qualities, 1,120 (eight times). With their restarts and output pass, the
// 800 streams of the photographs at their own size ask for 498 at most
// (camera.pgm, progressive arithmetic at quality 4), enlarged eight times
// at quality 1 1,566 (arithmetic, where the output pass adds half again to
// the visits of a sequential stream that codes its blocks in so few bits):
// the bound leaves a margin of eight times the first, two and a half times
// the last. A grey image of one value coded with optimised Huffman tables
// pays with one run of a byte value (see kMaxJpegRun), enough at 4096 x 4096
// pixels. A progressive arithmetic stream that repeats its refinement scans
// asks for 14,000 a byte and more.
constexpr uint64_t kMaxJpegWorkPerByte = 4096;

// True when the work of decoding `stream` is what its coded bytes may ask
// for: a price of at most kMaxJpegWorkPerByte visits a byte.
bool jpegWorkFits(const JpegStream& stream);
// Why it is not, for the user ("its JPEG header announces ..."); empty when
// it is.
std::string jpegWorkRefusal(const JpegStream& stream);

// The memory a decode holds at its peak: `held` bytes its caller holds
// beside libjpeg (the file's bytes, the planes it decodes into) and what
// libjpeg's own pool holds for the whole image: for a stream of several
// scans (read whole before any row is output) the coefficients of every
// block of every component, two bytes each, in whole MCUs as libjpeg
// allocates them; for two-pass colour quantisation a copy of the output
// and its histogram. The rows libjpeg works in besides (a few MCU rows, a
// few megabytes at most) are left out. `cinfo` has its header read, its
// output settings made and jpeg_calc_output_dimensions called.
uint64_t jpegDecodeMemory(j_decompress_ptr cinfo, uint64_t held);
// Why that memory is refused, for the user ("the header asks for an image
// of ..."), empty when it is within the memory limit. Either way libjpeg's
// pool is held to what the limit leaves it beside `held` (its
// max_memory_to_use, with the rows' few megabytes to spare), so that arrays
// it would make beyond what was weighed fail the decode.
std::string jpegMemoryRefusal(j_decompress_ptr cinfo, uint64_t held);

// libjpeg's progress monitor holding a decode to the work its stream's
// coded bytes pay for, as libjpeg itself sees the scans it decodes, their
// restart intervals and the frame's blocks (where a walk over the markers
// may have priced them otherwise), and to kMaxJpegScans scans. Once a scan would take the work past the budget the
// decode fails through the error manager before the scan is decoded, and
// `overBudget` says so; `stream` is then the stream with the scans and the
// work that passed the budget.
struct JpegWorkMonitor {
  jpeg_progress_mgr pub;
  JpegStream stream;
  int scan = 0;  // the last scan priced
  bool overBudget = false;
};

// Installs `monitor` in `cinfo` (made with jpeg_create_decompress, its
// header read) for the decode of `stream`; `monitor` must outlive the
// decode.
void limitJpegWork(j_decompress_ptr cinfo, JpegWorkMonitor& monitor, const JpegStream& stream);

}  // namespace qelt::io
