// Bit streams, most significant bit first: what the coders write their codes
// with and read them back.
#pragma once

#include <cstdint>

#include "server/ops/support/le_bytes.h"

namespace qelt {

// Appends codes of up to 32 bits, most significant bit first, four bytes at
// a time. A caller that reserves room for every byte that can come keeps the
// buffer from moving as it grows.
class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {}
  // Appends the low `n` bits of `v` (n <= 32).
  void put(uint32_t v, int n) {
    acc_ = (acc_ << n) | (v & ((uint64_t(1) << n) - 1));
    bits_ += n;
    if (bits_ >= 32) {
      bits_ -= 32;
      const uint32_t w = static_cast<uint32_t>(acc_ >> bits_);
      const uint8_t b[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                            static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
      out_.insert(out_.end(), b, b + 4);
    }
  }
  // Writes out the bits still held, the last byte filled up with zeros.
  void flush() {
    while (bits_ >= 8) {
      bits_ -= 8;
      out_.push_back(static_cast<uint8_t>(acc_ >> bits_));
    }
    if (bits_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - bits_)));
    bits_ = 0;
    acc_ = 0;
  }

 private:
  Bytes& out_;
  uint64_t acc_ = 0;  // the low bits_ bits are still to go out
  int bits_ = 0;
};

// Reads codes of up to 32 bits, most significant bit first, refilled four
// bytes at a time. Past the end it reads zeros; the checked get tells a
// stream that ends too soon.
class BitReader {
 public:
  BitReader(const uint8_t* p, size_t n) : begin_(p), p_(p), end_(p + n) {}
  // The next `n` bits (n <= 32) without consuming them.
  uint32_t peek(int n) {
    if (bits_ < n) refill(n);
    return static_cast<uint32_t>((acc_ >> (bits_ - n)) & ((uint64_t(1) << n) - 1));
  }
  void skip(int n) { bits_ -= n; }
  uint32_t get(int n) {
    const uint32_t v = peek(n);
    skip(n);
    return v;
  }
  // The next `n` bits into `v`; false when the stream holds fewer.
  bool get(int n, uint32_t& v) {
    if (bitsUsed() + static_cast<uint64_t>(n) > 8 * static_cast<uint64_t>(end_ - begin_)) return false;
    v = get(n);
    return true;
  }
  // The bits consumed so far, and the bytes they touch.
  uint64_t bitsUsed() const { return 8 * (static_cast<uint64_t>(p_ - begin_) + zeros_) - bits_; }
  size_t bytesUsed() const { return static_cast<size_t>((bitsUsed() + 7) / 8); }
  // True when the bits consumed so far end in the stream's last byte and the
  // rest of that byte, read here, is zeros: how a coder's flush leaves it.
  // Bytes after the code, or a code that ran past the end, give false.
  bool endsInZeroPadding() {
    const uint64_t total = 8 * static_cast<uint64_t>(end_ - begin_), used = bitsUsed();
    if (used > total || total - used >= 8) return false;
    const int pad = static_cast<int>(total - used);
    return pad == 0 || get(pad) == 0;
  }

 private:
  void refill(int n) {
    if (end_ - p_ >= 4) {
      acc_ = (acc_ << 32) | (uint64_t(p_[0]) << 24) | (uint64_t(p_[1]) << 16) |
             (uint64_t(p_[2]) << 8) | p_[3];
      p_ += 4;
      bits_ += 32;
      return;
    }
    while (bits_ < n) {
      if (p_ < end_) acc_ = (acc_ << 8) | *p_++;
      else {
        acc_ <<= 8;
        ++zeros_;
      }
      bits_ += 8;
    }
  }

  const uint8_t* begin_;
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t zeros_ = 0;  // zero bytes read past the end
  uint64_t acc_ = 0;    // the low bits_ bits are still to be read
  int bits_ = 0;
};

}  // namespace qelt
