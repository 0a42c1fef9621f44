/*
 * Implements copy-on-write bands, data type mapping and image construction. A copy of Bands marks
 * every band shared and flags the source as copied from, so both copy a band on first non-const
 * access while another holder remains. detach makes that copy and counts it. make, clone and
 * likeZeros build images on top of Bands.
 */
#include "server/Image.h"

#include "server/LargeBlocks.h"

#include <atomic>

namespace qelt {

namespace {
// Every Mat's pixels (bands, results, OpenCV's temporaries) come from the
// allocator for large blocks, so a band is backed by huge pages and a freed
// band's memory serves the next one without new page faults.
[[maybe_unused]] const bool kLargeMats = [] {
  installLargeBlocks();
  return true;
}();
}  // namespace

Bands& Bands::operator=(const Bands& o) {
  if (this != &o) {
    m_ = o.m_;
    // Both images now hold the same pixels, so the copy marks all its bands shared and the source
    // records that it was copied from.
    shared_.assign(m_.size(), 1);
    copiedFrom_.store(false);
    o.copiedFrom_.store(true);
  }
  return *this;
}

Bands& Bands::operator=(Bands&& o) noexcept {
  m_ = std::move(o.m_);
  shared_ = std::move(o.shared_);
  // A move adds no holder, so the flags carry over unchanged.
  copiedFrom_.store(o.copiedFrom_.load());
  return *this;
}

namespace {
std::atomic<uint64_t> gCopiesOnWrite{0};
}  // namespace

void Bands::detach(size_t b) {
  // The reference count decides: a band whose other holders have gone is kept rather than copied.
  if (heldElsewhere(m_[b])) {
    m_[b] = m_[b].clone();
    gCopiesOnWrite.fetch_add(1, std::memory_order_relaxed);
  }
  // After these bands were copied from, the flag stays set and own() keeps calling detach, which
  // copies only while another holder shows.
  if (!copiedFrom_.load(std::memory_order_relaxed)) shared_[b] = 0;
}

uint64_t Bands::copiesOnWrite() { return gCopiesOnWrite.load(std::memory_order_relaxed); }

bool validDataType(int32_t t) { return t >= BYTE && t <= DOUBLE; }

int cvDepth(int32_t dataType) {
  switch (dataType) {
    case BYTE: return CV_8U;
    case SHORT: return CV_16S;
    case INTEGER: return CV_32S;
    case FLOAT: return CV_32F;
    case DOUBLE: return CV_64F;
    default: return -1;
  }
}

int32_t dataTypeOfDepth(int depth) {
  switch (depth) {
    case CV_8U: return BYTE;
    case CV_16S: return SHORT;
    case CV_32S: return INTEGER;
    case CV_32F: return FLOAT;
    case CV_64F: return DOUBLE;
    default: return -1;
  }
}

const char* dataTypeName(int32_t dataType) {
  static const char* names[] = {"BYTE", "SHORT", "INTEGER", "FLOAT", "DOUBLE"};
  // Indexing by code works because the codes run 0 to 4 in this order.
  return validDataType(dataType) ? names[dataType] : "UNKNOWN";
}

int Image::cvType() const { return CV_MAKETYPE(cvDepth(dataType), complex() ? 2 : 1); }

int32_t defaultColorFormat(int bands) { return bands == 3 ? CF_RGB : CF_GRAY; }

bool Image::make(Image& out, int nb, int rows, int cols, int32_t dataType, int32_t dataFormat,
                 int32_t colorFormat) {
  if (nb <= 0 || nb > 4096 || rows <= 0 || cols <= 0 || !validDataType(dataType) ||
      (dataFormat != REAL && dataFormat != COMPLEX))
    return false;
  Image im;
  im.dataType = dataType;
  im.dataFormat = dataFormat;
  // A negative colour format means none was given: 3 bands become RGB, any other count gray.
  im.colorFormat = colorFormat >= 0 ? colorFormat : defaultColorFormat(nb);
  im.bands.reserve(nb);
  for (int b = 0; b < nb; ++b) im.bands.emplace_back(rows, cols, im.cvType(), cv::Scalar::all(0));
  out = std::move(im);
  return true;
}

Image Image::clone() const {
  Image c = *this;  // formats and history; the bands, shared, are replaced by copies
  // The clones are held by nothing else, so set marks them unshared.
  c.bands.replaceEach([](const cv::Mat& m) { return m.clone(); });
  return c;
}

Image Image::likeZeros() const {
  Image c;
  c.dataType = dataType;
  c.dataFormat = dataFormat;
  c.colorFormat = colorFormat;
  c.imageFormat = imageFormat;
  c.history = history;
  c.compressedData = compressedData;
  for (const cv::Mat& m : bands) c.bands.emplace_back(m.rows, m.cols, m.type(), cv::Scalar::all(0));
  return c;
}

cv::Mat convertBand(const cv::Mat& src, int32_t dataType) {
  cv::Mat out;
  // convertTo rounds to nearest and saturates for integer targets.
  src.convertTo(out, cvDepth(dataType));
  return out;
}

}  // namespace qelt
