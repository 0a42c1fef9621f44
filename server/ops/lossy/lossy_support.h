// Small pieces the lossy coders share: the working scale of a band, padding,
// bit and varint streams, the container with per-band scales.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/ops/lossless/entropy.h"

namespace qelt::lossy {

// How a band maps onto the 0..255 working scale: working = (v - lo) * 255 / (hi - lo).
struct BandScale {
  double lo = 0, hi = 255;
};

inline void requireCodable(const Image& im) {
  require(!im.empty(), "empty image");
  require(im.dataFormat == REAL, "complex data");
  require(validDataType(im.dataType), "data type");
  requireFiniteSamples(im);
}

// Band b in the working scale, CV_32F.
inline cv::Mat workingBand(const Image& im, int b, BandScale& s) {
  const cv::Mat& band = im.bands[b];
  cv::Mat out;
  if (im.dataType == BYTE) {
    s = {};
    band.convertTo(out, CV_32F);
    return out;
  }
  double lo = 0, hi = 0;
  cv::minMaxLoc(band, &lo, &hi);
  require(std::isfinite(lo) && std::isfinite(hi), "values not finite");
  if (hi <= lo) hi = lo + 1;
  s = {lo, hi};
  band.convertTo(out, CV_32F, 255.0 / (hi - lo), -lo * 255.0 / (hi - lo));
  return out;
}

// A working-scale band back in the scale and data type of the original.
inline cv::Mat fromWorking(const cv::Mat& w, const BandScale& s, int32_t dataType) {
  cv::Mat d;
  w.convertTo(d, CV_64F, (s.hi - s.lo) / 255.0, s.lo);
  return convertBand(d, dataType);
}

// Edge-replicated to whole multiples of (rowStep, colStep).
inline cv::Mat padTo(const cv::Mat& m, int rowStep, int colStep) {
  const int r = (m.rows + rowStep - 1) / rowStep * rowStep;
  const int c = (m.cols + colStep - 1) / colStep * colStep;
  if (r == m.rows && c == m.cols) return m;
  cv::Mat out;
  cv::copyMakeBorder(m, out, 0, r - m.rows, 0, c - m.cols, cv::BORDER_REPLICATE);
  return out;
}

// The header: the method's own parameters first, then lo and hi per band.
inline CodecHeader scaledHeader(const Image& im, int32_t method, std::vector<double> params,
                                const std::vector<BandScale>& scales) {
  CodecHeader h = headerForImage(im, method);
  for (const BandScale& s : scales) {
    params.push_back(s.lo);
    params.push_back(s.hi);
  }
  h.params = std::move(params);
  return h;
}

// The band scales at the end of a header with `own` parameters of its own;
// nullopt when the count does not fit.
inline std::optional<std::vector<BandScale>> headerScales(const CodecHeader& h, size_t own) {
  if (h.params.size() != own + 2 * size_t(h.bands)) return std::nullopt;
  std::vector<BandScale> out;
  for (int b = 0; b < h.bands; ++b) {
    BandScale s{h.params[own + 2 * b], h.params[own + 2 * b + 1]};
    if (!std::isfinite(s.lo) || !std::isfinite(s.hi) || !(s.hi > s.lo)) return std::nullopt;
    if (h.dataType == BYTE && (s.lo != 0 || s.hi != 255)) return std::nullopt;
    out.push_back(s);
  }
  return out;
}

// A whole-number header parameter within [lo, hi].
inline std::optional<int> intParam(const CodecHeader& h, size_t i, int lo, int hi) {
  if (i >= h.params.size()) return std::nullopt;
  const double v = h.params[i];
  if (!(v >= lo && v <= hi) || v != std::floor(v)) return std::nullopt;
  return static_cast<int>(v);
}

class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  void put(uint32_t v, int n) {  // n <= 32, most significant first
    for (int i = n - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((v >> i) & 1));
      if (++bits_ == 8) {
        out_.push_back(acc_);
        bits_ = 0;
        acc_ = 0;
      }
    }
  }
  void flush() {
    if (bits_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - bits_)));
    bits_ = 0;
    acc_ = 0;
  }

 private:
  Bytes& out_;
  uint8_t acc_ = 0;
  int bits_ = 0;
};

class BitReader {
 public:
  BitReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  // False once the stream is exhausted.
  bool get(int n, uint32_t& v) {
    v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= n_ * 8) return false;
      v = (v << 1) | ((p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
      ++pos_;
    }
    return true;
  }
  size_t bytesUsed() const { return (pos_ + 7) / 8; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

// Little-endian u32.
inline void putU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline bool getU32(std::span<const uint8_t> in, size_t& at, uint32_t& v) {
  if (at + 4 > in.size()) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(in[at + i]) << (8 * i);
  at += 4;
  return true;
}

inline void putF32(Bytes& out, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
inline bool getF32(std::span<const uint8_t> in, size_t& at, float& f) {
  if (at + 4 > in.size()) return false;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(in[at + i]) << (8 * i);
  at += 4;
  std::memcpy(&f, &u, 4);
  return std::isfinite(f);
}

// Largest decoded stream a payload may claim.
constexpr size_t kMaxStream = size_t(1) << 31;

}  // namespace qelt::lossy
