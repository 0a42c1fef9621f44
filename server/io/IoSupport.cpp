#include "server/io/IoSupport.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>

#include <opencv2/imgproc.hpp>

namespace qelt::io::detail {

namespace {
// In sanitizer and fuzz builds every buffer comes from malloc, so an overrun
// into the rounding of a mapped block is seen rather than landing in slack.
#if defined(__SANITIZE_ADDRESS__) || defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
#define QELT_PLAIN_ALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define QELT_PLAIN_ALLOC 1
#endif
#endif
#ifdef QELT_PLAIN_ALLOC
constexpr size_t kBig = std::numeric_limits<size_t>::max();
#else
constexpr size_t kBig = size_t(4) << 20;
#endif
constexpr size_t kHuge = size_t(2) << 20;
size_t roundUp(size_t n) { return (n + kHuge - 1) / kHuge * kHuge; }
}  // namespace

void* bigAlloc(size_t bytes) {
  if (bytes < kBig) {
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  // Over-allocate by 2 MiB so the block can start on a huge-page boundary;
  // the slack before and after is returned at once.
  const size_t len = roundUp(bytes);
  void* raw = ::mmap(nullptr, len + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  uintptr_t aligned = (start + kHuge - 1) / kHuge * kHuge;
  if (aligned > start) ::munmap(raw, aligned - start);
  const size_t tail = (start + len + kHuge) - (aligned + len);
  if (tail) ::munmap(reinterpret_cast<void*>(aligned + len), tail);
  ::madvise(reinterpret_cast<void*>(aligned), len, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void bigFree(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kBig) std::free(p);
  else ::munmap(p, roundUp(bytes));
}

namespace {

// OpenCV allocator over bigAlloc, shaped like OpenCV's own standard one.
class BigMatAllocator : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step,
                         cv::AccessFlag, cv::UMatUsageFlags) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; i--) {
      if (step) {
        if (data0 && step[i] != cv::Mat::AUTO_STEP) {
          CV_Assert(total <= step[i]);
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= sizes[i];
    }
    uchar* data = data0 ? static_cast<uchar*>(data0) : static_cast<uchar*>(bigAlloc(total));
    cv::UMatData* u = new cv::UMatData(this);
    u->data = u->origdata = data;
    u->size = total;
    if (data0) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }
  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
    return u != nullptr;
  }
  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0);
    CV_Assert(u->refcount == 0);
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) bigFree(u->origdata, u->size);
    delete u;
  }
};

cv::MatAllocator* bigMatAllocator() {
  static BigMatAllocator* a = new BigMatAllocator;  // lives as long as any Mat
  return a;
}

}  // namespace

cv::Mat bigMat(int rows, int cols, int type) {
  cv::Mat m;
  m.allocator = bigMatAllocator();
  m.create(rows, cols, type);
  return m;
}

bool sizeOk(uint64_t rows, uint64_t cols, uint64_t bands, uint64_t sampleBytes) {
  if (rows == 0 || cols == 0 || bands == 0 || sampleBytes == 0) return false;
  if (rows > kMaxSide || cols > kMaxSide || bands > 4096) return false;
  // rows, cols <= 2^20 and bands <= 2^12: no overflow below 2^64.
  uint64_t total = rows * cols * bands * sampleBytes;
  return total <= maxImageBytes();
}

bool startsWith(Bytes b, const char* magic) {
  size_t n = std::strlen(magic);
  return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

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

bool paletteIsGrey(const uint8_t* r, const uint8_t* g, const uint8_t* b, int entries,
                   const std::vector<uint64_t>& used) {
  for (int i = 0; i < entries && i < static_cast<int>(used.size()); ++i)
    if (used[i] && (r[i] != g[i] || g[i] != b[i])) return false;
  return true;
}

Image fromPalette(const cv::Mat& index, const uint8_t* r, const uint8_t* g, const uint8_t* b,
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
    cv::Mat out;
    cv::LUT(index, lutR, out);
    im.bands = {out};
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

cv::Mat realPart(const cv::Mat& b) {
  if (b.channels() == 1) return b;
  cv::Mat r;
  cv::extractChannel(b, r, 0);
  return r;
}

}  // namespace

std::vector<cv::Mat> storableBands(const Image& im, int maxBits, int channels) {
  if (im.nbands() != 1 && im.nbands() != 3)
    throw WriteError("this format holds 1 or 3 bands, the image has " +
                     std::to_string(im.nbands()));
  std::vector<cv::Mat> bands;
  for (const cv::Mat& b : im.bands) bands.push_back(realPart(b));
  if (im.dataType != BYTE || bands[0].depth() != CV_8U) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const cv::Mat& b : bands) {
      double mn, mx;
      cv::minMaxLoc(b, &mn, &mx);
      lo = std::min(lo, mn);
      hi = std::max(hi, mx);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) { lo = 0; hi = 0; }
    int depth;
    double scale = 1, shift = 0;
    if (lo >= 0 && hi <= 255) {
      depth = CV_8U;
    } else if (maxBits >= 16 && lo >= 0 && hi <= 65535) {
      depth = CV_16U;
    } else {
      depth = maxBits >= 16 ? CV_16U : CV_8U;
      double top = maxBits >= 16 ? 65535.0 : 255.0;
      scale = hi > lo ? top / (hi - lo) : 0;
      shift = -lo * scale;
    }
    for (cv::Mat& b : bands) {
      cv::Mat c;
      b.convertTo(c, depth, scale, shift);  // rounds and saturates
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

cv::Mat interleave(const std::vector<cv::Mat>& bands) {
  if (bands.size() == 1) return bands[0].isContinuous() ? bands[0] : bands[0].clone();
  cv::Mat out;
  cv::merge(bands, out);
  return out;
}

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
