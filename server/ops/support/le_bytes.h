// Little-endian numbers in byte buffers: the coders' streams and files.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace qelt {

using Bytes = std::vector<uint8_t>;

// Writes the least significant byte first; `p` must have room for two bytes, and nothing here
// checks that.
inline void storeU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeU32(uint8_t* p, uint32_t v) {
  // Shifting by 8*i picks byte i, so 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void storeU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void storeF32(uint8_t* p, float f) {
  uint32_t u;
  // memcpy copies the float's bit pattern rather than converting its value, so 1.0f is stored as
  // the integer 0x3F800000.
  std::memcpy(&u, &f, 4);
  storeU32(p, u);
}
inline uint16_t loadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t loadU32(const uint8_t* p) {
  uint32_t v = 0;
  // Reading from the highest address down leaves the first byte shifted least, so bytes 04 03 02
  // 01 load as 0x01020304.
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline uint64_t loadU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline void putU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void putU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putU64(Bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putF32(Bytes& out, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  putU32(out, u);
}
inline void putF64(Bytes& out, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  putU64(out, u);
}

// The number at `at` of `in`, `at` moved past it; false when `in` ends first.
inline bool getU32(std::span<const uint8_t> in, size_t& at, uint32_t& v) {
  // Testing `at > in.size()` first keeps the unsigned subtraction from wrapping. With size 6 and
  // `at` 3 only three bytes remain, so it fails. On failure neither `at` nor `v` changes.
  if (at > in.size() || in.size() - at < 4) return false;
  v = loadU32(in.data() + at);
  at += 4;
  return true;
}
// Also false for a value that is not finite.
inline bool getF32(std::span<const uint8_t> in, size_t& at, float& f) {
  uint32_t u;
  if (!getU32(in, at, u)) return false;
  std::memcpy(&f, &u, 4);
  // By now `at` has moved past the four bytes and `f` holds the value, even when NaN or an
  // infinity makes this return false.
  return std::isfinite(f);
}

}  // namespace qelt
