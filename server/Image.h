// The server's image model: bands x rows x columns of one data type.
//
// Every band is a cv::Mat of the same size and depth: one channel for REAL
// data, two channels (real, imaginary) for COMPLEX data, so OpenCV's routines
// apply band by band. The colour format, the image format code the image was
// read from (or is meant for) and the processing history travel with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace qelt {

// Data type codes as the program uses them.
enum DataType : int32_t { BYTE = 0, SHORT = 1, INTEGER = 2, FLOAT = 3, DOUBLE = 4 };
// Data format codes.
enum DataFormat : int32_t { REAL = 0, COMPLEX = 1 };
// Colour format codes.
enum ColorFormat : int32_t {
  CF_BIN = 0, CF_GRAY = 1, CF_RGB = 2, CF_HSL = 3, CF_HSV = 4,
  CF_SCT = 5, CF_CCT = 6, CF_LUV = 7, CF_LAB = 8, CF_XYZ = 9
};
// Image format codes.
enum ImageFormat : int32_t {
  IF_PBM = 0, IF_PGM = 1, IF_PPM = 2, IF_EPS = 3, IF_TIF = 4, IF_GIF = 5,
  IF_RAS = 6, IF_ITX = 7, IF_IRIS = 8, IF_CCC = 9, IF_BIN = 10, IF_ELT = 11,
  IF_GLR = 12, IF_BTC = 13, IF_BRC = 14, IF_HUF = 15, IF_ZVL = 16,
  IF_ARITH = 17, IF_BTC2 = 18, IF_BTC3 = 19, IF_DPC = 20, IF_ZON = 21,
  IF_ZON2 = 22, IF_SAFVR = 23, IF_JPG = 24, IF_WVQ = 25, IF_FRA = 26,
  IF_VQ = 27, IF_XVQ = 28, IF_TRCM = 29, IF_PS = 30, IF_BMP = 31
};

bool validDataType(int32_t t);
// OpenCV depth (CV_8U, CV_16S, CV_32S, CV_32F, CV_64F) of a data type.
int cvDepth(int32_t dataType);
// Data type of an OpenCV depth; -1 when the depth has no data type here.
int32_t dataTypeOfDepth(int depth);
const char* dataTypeName(int32_t dataType);

// One record of the processing history: the program (operation code) that
// made it, the kind of value it holds, and its values. Records made with one
// float value keep it in `value`; records with two integers in value1/value2.
struct HistoryRecord {
  int32_t prog = 0;
  int32_t type = 0;
  float value = 0.0f;
  int32_t value1 = 0;
  int32_t value2 = 0;
  bool twoValues = false;
  bool operator==(const HistoryRecord&) const = default;
};
using History = std::vector<HistoryRecord>;

// The bands of an image, each a cv::Mat, all of one size and type.
//
// Copying an image copies only the band headers: the copy shares every
// band's pixels with the original, so a duplicate costs no pixel memory. A
// shared band is copied the first time it is reached through non-const
// access (`bands[b]`, `at`, `front`, `back`, iteration, `data`) while another
// image or Mat still holds its pixels, so a write through one image never
// shows in another. A band whose pixels another Mat still holds as it is put
// in counts as shared too.
//
// Const access never copies: read through a const Image (or `std::as_const`)
// where nothing is written, and replace a band with `set` or `replaceEach`
// rather than by assigning to `bands[b]`, which copies a shared band first
// only to drop the copy. A Mat header taken through const access shares the
// pixels: never write through one.
//
// Threads: pixels held by more than one image are only ever read (a stored
// image is const), so any number of threads may read them, and copy them,
// while another image that shares them copies its band before writing it.
// The first non-const access of a shared band must not race with other
// access to the same image, as with any container: a parallel loop reaches
// its result's bands once before it starts, or makes them fresh.
class Bands {
 public:
  using value_type = cv::Mat;
  using iterator = std::vector<cv::Mat>::iterator;
  using const_iterator = std::vector<cv::Mat>::const_iterator;

  Bands() = default;
  Bands(std::initializer_list<cv::Mat> l) : m_(l), shared_(l.size(), 1) {}
  Bands(const std::vector<cv::Mat>& v) : m_(v), shared_(v.size(), 1) {}
  Bands(std::vector<cv::Mat>&& v) : m_(std::move(v)) {
    for (const cv::Mat& m : m_) shared_.push_back(heldElsewhere(m));
  }
  Bands(const Bands& o) : m_(o.m_), shared_(o.m_.size(), 1) { o.copiedFrom_.store(true); }
  Bands(Bands&& o) noexcept
      : m_(std::move(o.m_)), shared_(std::move(o.shared_)), copiedFrom_(o.copiedFrom_.load()) {}
  Bands& operator=(const Bands& o);
  Bands& operator=(Bands&& o) noexcept;
  Bands& operator=(std::initializer_list<cv::Mat> l) { return *this = Bands(l); }
  Bands& operator=(const std::vector<cv::Mat>& v) { return *this = Bands(v); }
  Bands& operator=(std::vector<cv::Mat>&& v) { return *this = Bands(std::move(v)); }

  size_t size() const { return m_.size(); }
  bool empty() const { return m_.empty(); }
  void reserve(size_t n) { m_.reserve(n); shared_.reserve(n); }
  void resize(size_t n) { m_.resize(n); shared_.resize(n, 0); }
  void clear() { m_.clear(); shared_.clear(); }
  void pop_back() { m_.pop_back(); shared_.pop_back(); }
  void push_back(cv::Mat m) { emplace_back(std::move(m)); }
  template <class... A>
  cv::Mat& emplace_back(A&&... a) {
    m_.emplace_back(std::forward<A>(a)...);
    shared_.push_back(heldElsewhere(m_.back()));
    return m_.back();
  }
  void assign(size_t n, const cv::Mat& m) { m_.assign(n, m); shared_.assign(n, 1); }
  // Puts `m` in place of band `b` without first copying the band it
  // replaces; `m` counts as shared when something else still holds it.
  void set(size_t b, cv::Mat m) {
    m_.at(b) = std::move(m);
    shared_[b] = heldElsewhere(m_[b]);
  }
  // Replaces every band by what `f` makes of it, read only (`f` takes a
  // const cv::Mat&), without first copying shared pixels.
  template <class F>
  void replaceEach(F&& f) {
    for (size_t b = 0; b < m_.size(); ++b) set(b, f(std::as_const(m_[b])));
  }

  const cv::Mat& operator[](size_t b) const { return m_[b]; }
  const cv::Mat& at(size_t b) const { return m_.at(b); }
  const cv::Mat& front() const { return m_.front(); }
  const cv::Mat& back() const { return m_.back(); }
  const_iterator begin() const { return m_.begin(); }
  const_iterator end() const { return m_.end(); }
  const cv::Mat* data() const { return m_.data(); }

  // Non-const access: the band is first made the image's own.
  cv::Mat& operator[](size_t b) { return own(b); }
  cv::Mat& at(size_t b) { return own(checked(b)); }
  cv::Mat& front() { return own(0); }
  cv::Mat& back() { return own(m_.size() - 1); }
  iterator begin() { ownAll(); return m_.begin(); }
  iterator end() { ownAll(); return m_.end(); }
  cv::Mat* data() { ownAll(); return m_.data(); }

  // The bands as a vector, for the routines that take one to read.
  const std::vector<cv::Mat>& mats() const { return m_; }
  operator const std::vector<cv::Mat>&() const { return m_; }

  // Number of shared bands copied on a write since the program started.
  static uint64_t copiesOnWrite();

 private:
  cv::Mat& own(size_t b) {
    if (shared_[b] || copiedFrom_.load(std::memory_order_relaxed)) detach(b);
    return m_[b];
  }
  void ownAll() {
    for (size_t b = 0; b < m_.size(); ++b) own(b);
  }
  size_t checked(size_t b) const { return (void)m_.at(b), b; }
  void detach(size_t b);
  static bool heldElsewhere(const cv::Mat& m) {
    // Pixels a band does not own (a Mat over outside memory) count as shared.
    if (!m.u) return m.data != nullptr;
    // Acquire pairs with the release of the last other holder: whatever it
    // read (another thread copying the band, say) is done before this image
    // writes the pixels it now holds alone.
    return __atomic_load_n(&m.u->refcount, __ATOMIC_ACQUIRE) > 1;
  }

  std::vector<cv::Mat> m_;
  // 1 for a band that may be shared: copied from another image or put in
  // from a Mat held elsewhere. Cleared once the band is the image's own.
  std::vector<char> shared_;
  // Set once these bands have been copied: from then on every band may be
  // held by a copy too. (Set through const access, hence atomic.)
  mutable std::atomic<bool> copiedFrom_{false};
};

// Non-finite samples (NaN, +Inf, -Inf) in FLOAT and DOUBLE images. An
// operation that bins, indexes, quantises or clusters sample values (the
// histogram thresholds, the quantisers, the colour segmentations, the
// compressed-data encoders) refuses such an image with a clean failure
// ("image holds NaN or infinite samples") instead of computing a bin from
// them. Pointwise arithmetic keeps them as IEEE arithmetic gives (NaN stays
// NaN). Every other operation answers a result in which the pixels they
// reach hold some value, or a clean failure; none is undefined behaviour.
struct Image {
  Bands bands;
  int32_t dataType = BYTE;
  int32_t dataFormat = REAL;
  int32_t colorFormat = CF_GRAY;
  int32_t imageFormat = IF_ELT;
  History history;
  // The compressed data an image was decoded from, kept so it can be saved
  // as it was written; shared between copies, never written to image files.
  std::shared_ptr<const std::vector<uint8_t>> compressedData;

  int rows() const { return bands.empty() ? 0 : bands[0].rows; }
  int cols() const { return bands.empty() ? 0 : bands[0].cols; }
  int nbands() const { return static_cast<int>(bands.size()); }
  bool complex() const { return dataFormat == COMPLEX; }
  bool empty() const { return bands.empty() || rows() == 0 || cols() == 0; }

  // OpenCV type of every band (depth and 1 or 2 channels).
  int cvType() const;

  // A new zero-filled image. Returns false (and leaves `out` untouched) for
  // a bad size, band count, data type or format.
  static bool make(Image& out, int bands, int rows, int cols, int32_t dataType,
                   int32_t dataFormat = REAL, int32_t colorFormat = -1);
  // Deep copy: pixels, formats and history.
  Image clone() const;
  // Same shape and formats, with the history copied, but new zero pixels.
  Image likeZeros() const;
};

// Stored images are never written in place (see Store), so they are reached as const.
using ImagePtr = std::shared_ptr<const Image>;

// Colour format that fits a band count when nothing else is known.
int32_t defaultColorFormat(int bands);

// Converts `src` (any depth) to data type `dataType`, rounding to nearest
// and saturating for the integer types. Keeps the channel count.
cv::Mat convertBand(const cv::Mat& src, int32_t dataType);

}  // namespace qelt
