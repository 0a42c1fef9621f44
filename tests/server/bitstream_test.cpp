// The coders' bit streams and little-endian numbers: byte layouts worked out
// by hand, codes of every width read back, and streams that end too soon.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "server/ops/support/bits.h"
#include "server/ops/support/le_bytes.h"

namespace qelt {
namespace {

TEST(BitStream, CodesGoOutMostSignificantBitFirst) {
  struct Code {
    uint32_t v;
    int n;
  };
  struct Case {
    const char* what;
    std::vector<Code> codes;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"one bit, padded with zeros", {{1, 1}}, {0x80}},
      // 101 1111 1 -> 1011 1111
      {"three codes fill a byte", {{5, 3}, {15, 4}, {1, 1}}, {0xBF}},
      // Only the low bits of a value count.
      {"high bits dropped", {{0xFF, 2}, {0, 6}}, {0xC0}},
      {"nine bits over two bytes", {{0x1FF, 9}}, {0xFF, 0x80}},
      {"a whole word", {{0x12345678, 32}}, {0x12, 0x34, 0x56, 0x78}},
      // 1 then 0x80000001 in 32 bits: 1100 0000 0000 ... 0000 1 -> five bytes.
      {"a word across a word boundary", {{1, 1}, {0x80000001u, 32}}, {0xC0, 0x00, 0x00, 0x00, 0x80}},
      {"zero-width codes write nothing", {{7, 0}, {3, 2}, {9, 0}}, {0xC0}},
  };
  for (const Case& c : cases) {
    Bytes out;
    BitWriter w(out);
    for (const Code& k : c.codes) w.put(k.v, k.n);
    w.flush();
    EXPECT_EQ(out, c.bytes) << c.what;
  }
}

TEST(BitStream, EveryWidthReadsBackAndTheEndIsTold) {
  // Codes of every width 1..32 (and 0), twice, with values using their top bit.
  Bytes out;
  BitWriter w(out);
  uint64_t total = 0;
  for (int round = 0; round < 2; ++round)
    for (int n = 0; n <= 32; ++n) {
      const uint32_t v = n ? static_cast<uint32_t>((0x9E3779B97F4A7C15ull >> (n + round)) | (1ull << (n - 1))) : 0;
      w.put(v, n);
      total += n;
    }
  w.flush();
  ASSERT_EQ(out.size(), (total + 7) / 8);
  BitReader r(out.data(), out.size());
  for (int round = 0; round < 2; ++round)
    for (int n = 0; n <= 32; ++n) {
      const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
      const uint32_t want =
          n ? static_cast<uint32_t>((0x9E3779B97F4A7C15ull >> (n + round)) | (1ull << (n - 1))) & mask : 0;
      uint32_t got = 12345;
      ASSERT_TRUE(r.get(n, got)) << n;
      EXPECT_EQ(got, want) << "width " << n << " round " << round;
    }
  EXPECT_EQ(r.bytesUsed(), out.size());
  // What is left is the padding of the last byte: fewer bits than asked for.
  const int padding = static_cast<int>(out.size() * 8 - total);
  uint32_t v = 0;
  EXPECT_FALSE(r.get(padding + 1, v));
  EXPECT_TRUE(r.get(padding, v));
  EXPECT_EQ(v, 0u);
  EXPECT_FALSE(r.get(1, v));
  EXPECT_TRUE(r.get(0, v));
}

TEST(BitStream, PeekAndUncheckedReadsSeeZerosPastTheEnd) {
  const Bytes in = {0xA5, 0xFF, 0x01};
  BitReader r(in.data(), in.size());
  EXPECT_EQ(r.peek(4), 0xAu);
  EXPECT_EQ(r.get(12), 0xA5Fu);
  EXPECT_EQ(r.bytesUsed(), 2u);
  EXPECT_EQ(r.peek(20), 0xF0100u);  // F 01, then zeros
  r.skip(12);
  EXPECT_EQ(r.bytesUsed(), 3u);
  EXPECT_EQ(r.get(8), 0u);
  uint32_t v = 0;
  EXPECT_FALSE(r.get(1, v));
  // A one-byte stream, read by a code wider than it.
  const Bytes one = {0x80};
  BitReader s(one.data(), one.size());
  EXPECT_FALSE(s.get(9, v));
  EXPECT_TRUE(s.get(8, v));
  EXPECT_EQ(v, 0x80u);
}

TEST(LittleEndian, LayoutsAndReadsThatEndTooSoon) {
  Bytes b;
  putU16(b, 0x0201);
  putU32(b, 0x06050403);
  putU64(b, 0x0E0D0C0B0A090807ull);
  const Bytes want = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  EXPECT_EQ(b, want);
  EXPECT_EQ(loadU16(b.data()), 0x0201);
  EXPECT_EQ(loadU32(b.data() + 2), 0x06050403u);
  EXPECT_EQ(loadU64(b.data() + 6), 0x0E0D0C0B0A090807ull);
  uint8_t raw[4];
  storeU32(raw, 0xDEADBEEF);
  EXPECT_EQ(raw[0], 0xEF);
  EXPECT_EQ(raw[3], 0xDE);

  // Floats keep their bits: 1.0f is 0x3F800000, -2.0 is 0xC000000000000000.
  Bytes f;
  putF32(f, 1.0f);
  putF64(f, -2.0);
  EXPECT_EQ(f, (Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0}));

  size_t at = 0;
  uint32_t u = 0;
  EXPECT_TRUE(getU32(b, at, u));
  EXPECT_EQ(u, 0x04030201u);
  EXPECT_EQ(at, 4u);
  at = b.size() - 3;
  EXPECT_FALSE(getU32(b, at, u));
  EXPECT_EQ(at, b.size() - 3);  // left where it was
  at = b.size() + 5;            // beyond the end: refused, not wrapped round
  EXPECT_FALSE(getU32(b, at, u));

  // getF32 refuses a value that is not finite, and short input.
  Bytes g;
  putF32(g, 2.5f);
  putF32(g, std::numeric_limits<float>::quiet_NaN());
  putF32(g, std::numeric_limits<float>::infinity());
  float x = 0;
  at = 0;
  EXPECT_TRUE(getF32(g, at, x));
  EXPECT_EQ(x, 2.5f);
  EXPECT_FALSE(getF32(g, at, x));
  EXPECT_FALSE(getF32(g, at, x));
  EXPECT_EQ(at, 12u);
  EXPECT_FALSE(getF32(g, at, x));
}

}  // namespace
}  // namespace qelt
