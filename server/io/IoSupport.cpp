/*
 * Holds the helpers shared by the image readers and writers. Readers check a header's size with
 * requireSize or sizeRefusal before allocating, build images with newImage and bigMat, and read
 * the open file through readFileAt, FileBytes (the head in memory, the rest with pread) or Chunks
 * (chunk by chunk, held to the memory limit). Writers encode into a Sink, which keeps the output
 * in memory or flushes it to a descriptor, and can patch or read back bytes already written.
 * Before interleaving, writers bring bands to a storable depth and band count, either whole with
 * storableBands or row by row with StorableRows. The read chunk size and the count of bytes Chunks
 * has read are process-wide atomics.
 */
#include "server/io/IoSupport.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>
#include <string>

#include <opencv2/imgproc.hpp>

#include "server/LargeBlocks.h"

namespace qelt::io::detail {

void* bigAlloc(size_t bytes) { return largeAlloc(bytes); }

void bigFree(void* p, size_t bytes) noexcept { largeFree(p, bytes); }

// The allocator is set before create, so the pixel data come from the large-block allocator and
// not from OpenCV's default.
cv::Mat bigMat(int rows, int cols, int type) {
  cv::Mat m;
  m.allocator = largeMatAllocator();
  m.create(rows, cols, type);
  return m;
}

namespace {
// Must be called straight after the failing call, while errno still holds its code.
[[noreturn]] void ioFailure() { throw std::system_error(errno, std::generic_category()); }
}  // namespace

// The buffer holds at least one byte, so a zero size cannot leave a sink with nowhere to write.
Sink::Sink(int fd, size_t bufferBytes) : fd_(fd) { buf_.resize(bufferBytes ? bufferBytes : 1); }

// In memory (fd_ < 0) the buffer is the whole output and grows to the larger of pos_ + n, twice
// its size, or 4096; e.g. size 4096, pos_ 4000, n 200 gives 8192. With a file, the buffer is
// flushed first and grows only when one request is larger than it.
void Sink::room(size_t n) {
  if (fd_ < 0) {
    buf_.resize(std::max(pos_ + n, std::max<size_t>(buf_.size() * 2, 4096)));
    return;
  }
  flush();
  if (buf_.size() < n) buf_.resize(n);
}

void Sink::write(const void* p, size_t n) {
  if (n == 0) return;
  std::memcpy(grow(n), p, n);
}

// After this, bytes before done_ are in the file and bytes from done_ on lie in buf_ from index 0;
// writeAt and readAt rely on this split.
void Sink::flush() {
  if (fd_ < 0 || pos_ == 0) return;
  if (!writeAll(fd_, buf_.data(), pos_)) ioFailure();
  done_ += pos_;
  pos_ = 0;
}

// Overwrites bytes already written, e.g. a length known only later, and may run past the end. For
// example, with done_ 100, pos_ 20, at 90 and n 40: 10 bytes go by pwrite at 90, 20 are copied
// into buf_[0..20) and the last 10 are appended. An offset past the end throws EINVAL.
void Sink::writeAt(uint64_t at, const void* p, size_t n) {
  auto* s = static_cast<const uint8_t*>(p);
  if (at > size()) throw std::system_error(EINVAL, std::generic_category());
  // The part in the file already.
  while (n > 0 && at < done_) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, done_ - at));
    const ssize_t w = ::pwrite(fd_, s, k, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ioFailure();
    at += static_cast<uint64_t>(w);
    s += w;
    n -= static_cast<size_t>(w);
  }
  // The part still buffered, then what lies past the end.
  const size_t inBuf = static_cast<size_t>(std::min<uint64_t>(n, size() - at));
  if (inBuf) std::memcpy(buf_.data() + (at - done_), s, inBuf);
  write(s + inBuf, n - inBuf);
}

// Takes the same two parts as writeAt. It returns fewer than n bytes when the end is reached or
// pread fails, and throws nothing.
size_t Sink::readAt(uint64_t at, void* p, size_t n) const {
  auto* d = static_cast<uint8_t*>(p);
  size_t got = 0;
  while (got < n && at < done_) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n - got, done_ - at));
    const ssize_t r = ::pread(fd_, d + got, k, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return got;
    at += static_cast<uint64_t>(r);
    got += static_cast<size_t>(r);
  }
  if (got < n && at < size()) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n - got, size() - at));
    std::memcpy(d + got, buf_.data() + (at - done_), k);
    got += k;
  }
  return got;
}

// Starts threads numbered 1 to n. If a thread cannot be started the loop stops, so fewer than n
// may run.
Helpers::Helpers(int n, const std::function<void(int)>& fn) {
  for (int i = 1; i <= n; ++i) {
    try {
      threads_.emplace_back(fn, i);
    } catch (...) {
      break;
    }
  }
}

// Waits for every started thread, then empties the list, so a second call does nothing.
void Helpers::join() {
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

namespace {
constexpr size_t kReadChunkBytes = 64 * 1024;
std::atomic<size_t> g_chunkBytes{kReadChunkBytes};
std::atomic<uint64_t> g_fileBytesRead{0};
}  // namespace

size_t readChunkBytes() { return g_chunkBytes.load(); }
// Zero restores the 64 KiB default.
void setChunkBytes(size_t n) { g_chunkBytes.store(n ? n : kReadChunkBytes); }
uint64_t fileBytesRead() { return g_fileBytesRead.load(); }

// Reads exactly n bytes or throws ReadError; a zero-byte read means the file shrank after its size
// was taken.
void readFileAt(int fd, uint8_t* dst, size_t n, uint64_t offset) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, dst + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) refuse(std::strerror(errno));
    if (r == 0) refuse("the file became shorter while it was read");
    got += static_cast<size_t>(r);
  }
}

// Example: with a 65536-byte head, at 65500 and n 100, 36 bytes come from the head and 64 from the
// file at offset 65536.
void FileBytes::copy(uint64_t at, void* dst, size_t n) const {
  auto* d = static_cast<uint8_t*>(dst);
  // What lies in the head is taken from it; the rest from the file.
  if (at < head_.size()) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, head_.size() - at));
    std::memcpy(d, head_.data() + at, k);
    d += k;
    at += k;
    n -= k;
  }
  if (n > 0) readFileAt(fd_, d, n, at);
}

// A range wholly in the head is returned in place. Otherwise it is copied into buf_, which is
// reused, so the next call may invalidate the span returned before.
Bytes FileBytes::span(uint64_t at, size_t n) {
  if (fd_ < 0 || at + n <= head_.size()) return head_.subspan(static_cast<size_t>(at), n);
  if (buf_.size() < n) buf_.resize(n);
  copy(at, buf_.data(), n);
  return Bytes(buf_.data(), n);
}

// When keeping, the limit counts the kept bytes; otherwise it counts every byte read. It is the
// smaller of the memory limit and allowance_.
uint64_t Chunks::room() const noexcept {
  const uint64_t limit = std::min(maxImageBytes(), allowance_);
  const uint64_t held = keep_ ? keep_->size() : read_;
  return held < limit ? limit - held : 0;
}

// When bytes are kept, keep_ grows by the skipped amount so its size keeps pace with pos_. A skip
// past the room stops with Limit and leaves pos_ unchanged.
void Chunks::skip(uint64_t n) noexcept {
  n = std::min(n, size_ - pos_);
  if (keep_ && n > 0 && stop_ == Stop::None) {
    if (n > room()) {
      stop_ = Stop::Limit;
      return;
    }
    try {
      keep_->resize(keep_->size() + static_cast<size_t>(n));
    } catch (...) {
      stop_ = Stop::NoMemory;
      return;
    }
  }
  pos_ += n;
}

// From memory, the whole rest comes back at once. From a file, a chunk is the smallest of the
// chunk size, the bytes left and the room; e.g. 65536, 10000 and 1000000 read 10000.
Bytes Chunks::next() noexcept {
  if (pos_ >= size_ || stop_ != Stop::None) return {};
  if (fd_ < 0) {
    const Bytes rest = mem_.subspan(static_cast<size_t>(pos_));
    pos_ = size_;
    return rest;
  }
  const uint64_t room = this->room();
  if (room == 0) {
    stop_ = Stop::Limit;
    return {};
  }
  // Into the kept bytes, growing by the chunk (cleared just before it is
  // read over: in the cache), or into the buffer.
  size_t want = static_cast<size_t>(std::min<uint64_t>({readChunkBytes(), size_ - pos_, room}));
  uint8_t* into = nullptr;
  try {
    if (keep_) {
      keep_->resize(keep_->size() + want);
      into = keep_->data() + keep_->size() - want;
    } else {
      // buf_ is sized once, at the first call, so a later change of the chunk size cannot overrun
      // it; want is clipped to it.
      if (buf_.empty()) buf_.resize(static_cast<size_t>(std::min<uint64_t>(readChunkBytes(), size_)));
      want = std::min(want, buf_.size());
      into = buf_.data();
    }
  } catch (...) {
    stop_ = Stop::NoMemory;
    return {};
  }
  for (;;) {
    const ssize_t r = ::pread(fd_, into, want, static_cast<off_t>(pos_));
    if (r < 0 && errno == EINTR) continue;
    // Kept bytes shrink back to what pread actually gave, so keep_ never holds unread space.
    if (keep_) keep_->resize(keep_->size() - want + static_cast<size_t>(std::max<ssize_t>(r, 0)));
    if (r < 0) {
      stop_ = Stop::ReadError;
      errno_ = errno;
      return {};
    }
    // This is not an error: size_ drops to pos_, so later calls return empty and failure() stays
    // empty.
    if (r == 0) {  // the file became shorter: its data end here
      size_ = pos_;
      return {};
    }
    pos_ += static_cast<uint64_t>(r);
    read_ += static_cast<uint64_t>(r);
    g_fileBytesRead += static_cast<uint64_t>(r);
    return Bytes(into, static_cast<size_t>(r));
  }
}

// Gives the length of the unallocated stretch at pos_, found with SEEK_DATA, so a reader can skip
// it unread; e.g. pos_ 4096 with data from 1 MiB gives 1044480. It gives 0 when this cannot be
// told.
uint64_t Chunks::hole() const noexcept {
  if (fd_ < 0 || pos_ >= size_ || stop_ != Stop::None) return 0;
  const off_t data = ::lseek(fd_, static_cast<off_t>(pos_), SEEK_DATA);
  if (data < 0) return errno == ENXIO ? size_ - pos_ : 0;  // ENXIO: no data past pos_
  return std::min<uint64_t>(static_cast<uint64_t>(data), size_) - pos_;
}

// Empty unless a stop was recorded; a file that merely ended early gives no text.
std::string Chunks::failure() const {
  switch (stop_) {
    case Stop::None: return {};
    case Stop::Limit:
      return "its data go on past the " + amount(maxImageBytes(), false) +
             " the reader takes (QELT_MAX_IMAGE_BYTES)";
    case Stop::ReadError: return std::strerror(errno_);
    case Stop::NoMemory: return "there is not enough memory to read it";
  }
  return {};
}

// Example: 1000 x 1000 pixels, 3 bands, 4-byte samples need 12000000 bytes, under the 1 GiB
// default.
bool sizeOk(uint64_t rows, uint64_t cols, uint64_t bands, uint64_t sampleBytes) {
  if (rows == 0 || cols == 0 || bands == 0 || sampleBytes == 0) return false;
  if (rows > kMaxSide || cols > kMaxSide || bands > 4096) return false;
  // rows, cols <= 2^20 and bands <= 2^12: no overflow below 2^64.
  uint64_t total = rows * cols * bands * sampleBytes;
  return total <= maxImageBytes();
}

void refuse(const std::string& why) { throw ReadError(why); }

// Example: 1572864 bytes give "2 MB" rounded up and "1 MB" rounded down; below 1 MiB the exact
// byte count is given.
std::string amount(uint64_t bytes, bool roundUp) {
  constexpr uint64_t kMiB = uint64_t(1) << 20;
  if (bytes < kMiB) return std::to_string(bytes) + " bytes";
  return std::to_string(roundUp ? (bytes + kMiB - 1) / kMiB : bytes / kMiB) + " MB";
}

// Empty when sizeOk accepts. The tests run in sizeOk's order, so the text names the first rule
// broken.
std::string sizeRefusal(uint64_t rows, uint64_t cols, uint64_t bands, uint64_t sampleBytes) {
  if (sizeOk(rows, cols, bands, sampleBytes)) return {};
  const std::string dims = std::to_string(cols) + " x " + std::to_string(rows) + " pixels";
  if (rows == 0 || cols == 0 || bands == 0 || sampleBytes == 0)
    return "the header gives an empty image (" + dims + ", " + std::to_string(bands) + " bands)";
  if (rows > kMaxSide || cols > kMaxSide)
    return "the header gives an image of " + dims + ", more than " + std::to_string(kMaxSide) +
           " pixels on a side";
  if (bands > 4096) return "the header gives " + std::to_string(bands) + " bands, more than 4096";
  return "the header asks for an image of " + dims + ", which needs " +
         amount(rows * cols * bands * sampleBytes, true) + " of memory, more than the " +
         amount(maxImageBytes(), false) + " an image may take (QELT_MAX_IMAGE_BYTES)";
}

void requireSize(uint64_t rows, uint64_t cols, uint64_t bands, uint64_t sampleBytes) {
  if (!sizeOk(rows, cols, bands, sampleBytes)) refuse(sizeRefusal(rows, cols, bands, sampleBytes));
}

void refuseShort(uint64_t cols, uint64_t rows, uint64_t needed, uint64_t present) {
  refuse("the file ends early: its header announces " + std::to_string(cols) + " x " +
         std::to_string(rows) + " pixels (" + std::to_string(needed) +
         " bytes of pixel data), but only " + std::to_string(present) + " bytes follow");
}

// Too few and too many bytes are both refused.
void exactData(uint64_t cols, uint64_t rows, uint64_t needed, uint64_t present, const char* format) {
  if (present < needed) refuseShort(cols, rows, needed, present);
  if (present > needed)
    refuse("the file holds " + std::to_string(present - needed) + " bytes after the " +
           std::to_string(needed) + " bytes of pixel data its " + format + " header announces");
}

bool startsWith(Bytes b, const char* magic) {
  size_t n = std::strlen(magic);
  return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

// Each band is its own single-channel Mat from the large allocator, left unfilled. Only exactly 3
// bands are marked CF_RGB.
Image newImage(int bands, int rows, int cols, int depth, int32_t imageFormat) {
  Image im;
  im.dataType = dataTypeOfDepth(depth);
  im.dataFormat = REAL;
  im.colorFormat = bands == 3 ? CF_RGB : CF_GRAY;
  im.imageFormat = imageFormat;
  im.bands.reserve(bands);
  for (int i = 0; i < bands; ++i) im.bands.push_back(bigMat(rows, cols, CV_MAKETYPE(depth, 1)));
  return im;
}

// Only used entries count, so an unused coloured entry still leaves the palette grey.
bool paletteIsGrey(const uint8_t* r, const uint8_t* g, const uint8_t* b, int entries,
                   const std::vector<uint64_t>& used) {
  for (int i = 0; i < entries && i < static_cast<int>(used.size()); ++i)
    if (used[i] && (r[i] != g[i] || g[i] != b[i])) return false;
  return true;
}

// index must be 8-bit single-channel. In the grey case the lookup writes over index's data, which
// the caller's Mat shares.
Image fromPalette(cv::Mat index, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                  int entries, int32_t imageFormat) {
  std::vector<uint64_t> used(256, 0);
  for (int y = 0; y < index.rows; ++y) {
    const uint8_t* p = index.ptr<uint8_t>(y);
    for (int x = 0; x < index.cols; ++x) ++used[p[x]];
  }
  // Indices past the palette read as black.
  uint8_t lr[256] = {}, lg[256] = {}, lb[256] = {};
  for (int i = 0; i < entries && i < 256; ++i) { lr[i] = r[i]; lg[i] = g[i]; lb[i] = b[i]; }
  cv::Mat lutR(1, 256, CV_8U, lr), lutG(1, 256, CV_8U, lg), lutB(1, 256, CV_8U, lb);
  Image im;
  im.dataType = BYTE;
  im.imageFormat = imageFormat;
  if (paletteIsGrey(lr, lg, lb, 256, used)) {
    im.colorFormat = CF_GRAY;
    cv::LUT(index, lutR, index);
    im.bands = {index};
  } else {
    im.colorFormat = CF_RGB;
    cv::Mat o0, o1, o2;
    cv::LUT(index, lutR, o0);
    cv::LUT(index, lutG, o1);
    cv::LUT(index, lutB, o2);
    im.bands = {o0, o1, o2};
  }
  return im;
}

namespace {

// A band with more than one channel gives channel 0, the real part.
cv::Mat realPart(const cv::Mat& b) {
  if (b.channels() == 1) return b;
  cv::Mat r;
  cv::extractChannel(b, r, 0);
  return r;
}

// How the real parts `bands` of an image's bands are stored (see
// storableBands): the depth, and whether and how they are converted.
struct StoredRange {
  bool convert = false;
  int depth = CV_8U;
  double scale = 1, shift = 0;
};

// A BYTE image with 8-bit data is stored untouched. Otherwise one range over all bands is chosen;
// e.g. float -10..10 with maxBits 8 gives scale 12.75 and shift 127.5. A non-finite extreme makes
// the range 0..0, so values go to CV_8U unscaled and saturate.
StoredRange storedRange(const Image& im, const std::vector<cv::Mat>& bands, int maxBits) {
  StoredRange r;
  if (im.dataType == BYTE && bands[0].depth() == CV_8U) return r;
  r.convert = true;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const cv::Mat& b : bands) {
    double mn, mx;
    cv::minMaxLoc(b, &mn, &mx);
    lo = std::min(lo, mn);
    hi = std::max(hi, mx);
  }
  if (!std::isfinite(lo) || !std::isfinite(hi)) { lo = 0; hi = 0; }
  if (lo >= 0 && hi <= 255) {
    r.depth = CV_8U;
  } else if (maxBits >= 16 && lo >= 0 && hi <= 65535) {
    r.depth = CV_16U;
  } else {
    r.depth = maxBits >= 16 ? CV_16U : CV_8U;
    double top = maxBits >= 16 ? 65535.0 : 255.0;
    r.scale = hi > lo ? top / (hi - lo) : 0;
    r.shift = -lo * r.scale;
  }
  return r;
}

std::vector<cv::Mat> realParts(const Image& im) {
  if (im.nbands() != 1 && im.nbands() != 3)
    throw WriteError("this format holds 1 or 3 bands, the image has " +
                     std::to_string(im.nbands()));
  std::vector<cv::Mat> bands;
  for (const cv::Mat& b : im.bands) bands.push_back(realPart(b));
  return bands;
}

}  // namespace

// Conversion comes before the grey mix. Repeated grey bands share one Mat, not three copies.
std::vector<cv::Mat> storableBands(const Image& im, int maxBits, int channels) {
  std::vector<cv::Mat> bands = realParts(im);
  const StoredRange r = storedRange(im, bands, maxBits);
  if (r.convert) {
    for (cv::Mat& b : bands) {
      cv::Mat c;
      b.convertTo(c, r.depth, r.scale, r.shift);  // rounds and saturates
      b = c;
    }
  }
  if (channels == 1 && bands.size() == 3) {
    cv::Mat rgb = interleave(bands), grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    bands = {grey};
  } else if (channels == 3 && bands.size() == 1) {
    bands = {bands[0], bands[0], bands[0]};
  }
  return bands;
}

// Applies the same rules as storableBands, one row at a time, so no converted copy of the whole
// image is held.
StorableRows::StorableRows(const Image& im, int maxBits, int channels) : src_(realParts(im)) {
  const StoredRange r = storedRange(im, src_, maxBits);
  convert_ = r.convert;
  depth_ = r.depth;
  scale_ = r.scale;
  shift_ = r.shift;
  grey_ = channels == 1 && src_.size() == 3;
  repeat_ = channels == 3 && src_.size() == 1;
  conv_.resize(src_.size());
}

// The returned vector and its Mats are reused, so they stay valid only until the next call.
const std::vector<cv::Mat>& StorableRows::row(int y) {
  for (size_t k = 0; k < src_.size(); ++k) {
    if (convert_) src_[k].row(y).convertTo(conv_[k], depth_, scale_, shift_);  // rounds and saturates
    else conv_[k] = src_[k].row(y);
  }
  if (grey_) {
    cv::merge(conv_, rgb_);
    cv::cvtColor(rgb_, greyRow_, cv::COLOR_RGB2GRAY);
    out_ = {greyRow_};
  } else if (repeat_) {
    out_ = {conv_[0], conv_[0], conv_[0]};
  } else {
    out_ = conv_;
  }
  return out_;
}

// Only for images that need no grey mix and no repeating; anything else fails the assertion.
const cv::Mat& StorableRows::bandRow(size_t k, int y) {
  CV_Assert(!grey_ && !repeat_ && k < src_.size());
  if (convert_) src_[k].row(y).convertTo(conv_[k], depth_, scale_, shift_);  // rounds and saturates
  else conv_[k] = src_[k].row(y);
  return conv_[k];
}

// A single band comes back as itself when continuous, or as a continuous copy.
cv::Mat interleave(const std::vector<cv::Mat>& bands) {
  if (bands.size() == 1) return bands[0].isContinuous() ? bands[0] : bands[0].clone();
  cv::Mat out;
  cv::merge(bands, out);
  return out;
}

// reversed stores the bands last to first. dst must hold cols times element size times the band
// count.
void interleaveRow(const std::vector<cv::Mat>& bands, int y, void* dst, bool reversed) {
  const int n = static_cast<int>(bands.size());
  CV_Assert(n >= 1 && n <= 3);
  if (n == 1) {
    std::memcpy(dst, bands[0].ptr(y), bands[0].cols * bands[0].elemSize());
    return;
  }
  cv::Mat src[3];
  for (int k = 0; k < n; ++k) src[k] = bands[reversed ? n - 1 - k : k].row(y);
  cv::Mat d(1, bands[0].cols, CV_MAKETYPE(bands[0].depth(), n), dst);
  cv::merge(src, static_cast<size_t>(n), d);
}

// Returns false for a line of more than 201 characters, or for one with no newline before the data
// end.
bool textLine(Cursor& c, std::string& out) {
  out.clear();
  while (c.left() > 0) {
    uint8_t ch = c.u8();
    if (ch == '\n') return true;
    if (out.size() > 200) return false;
    out.push_back(static_cast<char>(ch));
  }
  return false;
}

// Example: key "cols" with the line "cols 512" and range 1..65535 sets v to 512. "cols 512x",
// "cols" and out-of-range values give false and leave v unchanged, though the lines read stay
// consumed. With skipComments, lines starting with ';' are passed over.
bool keyValueLine(Cursor& c, const char* key, int64_t lo, int64_t hi, int64_t& v,
                  bool skipComments) {
  std::string l;
  do {
    if (!textLine(c, l)) return false;
  } while (skipComments && !l.empty() && l[0] == ';');
  const size_t n = std::strlen(key);
  if (l.size() <= n + 1 || l.compare(0, n, key) != 0 || l[n] != ' ') return false;
  const char* s = l.c_str() + n + 1;
  char* end = nullptr;
  const long long x = std::strtoll(s, &end, 10);
  if (end == s || *end != '\0' || x < lo || x > hi) return false;
  v = x;
  return true;
}

}  // namespace qelt::io::detail
