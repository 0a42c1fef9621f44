// The JPEG writer's speed kernels (see JpegBlocks.h).
#include "server/io/JpegBlocks.h"

#include <cstring>

#include "server/Clones.h"

namespace qelt::io::detail::blocks {

constexpr int32_t kHalf = 1 << 15;
constexpr int32_t kChroma = (128 << 16) + kHalf - 1;

// Y, Cb and Cr of n pixels. Compiled for AVX2 as well: it multiplies eight
// 32-bit sums at once (the baseline's SSE2 has no 32-bit multiply and takes
// three times as long); the same whole-number arithmetic, so the same samples.
QELT_CLONES void convertRow(const uint8_t* __restrict r, const uint8_t* __restrict g,
                            const uint8_t* __restrict b, int n, uint8_t* __restrict y,
                            uint8_t* __restrict cb, uint8_t* __restrict cr) {
  for (int x = 0; x < n; ++x) {
    const int32_t R = r[x], G = g[x], B = b[x];
    y[x] = static_cast<uint8_t>((19595 * R + 38470 * G + 7471 * B + kHalf) >> 16);
    cb[x] = static_cast<uint8_t>((-11059 * R - 21709 * G + 32768 * B + kChroma) >> 16);
    cr[x] = static_cast<uint8_t>((32768 * R - 27439 * G - 5329 * B + kChroma) >> 16);
  }
}

// Row `a` over row `b` halved both ways into `cols` samples.
QELT_CLONES void halveRows(const uint8_t* __restrict a, const uint8_t* __restrict b, int cols,
                           uint8_t* __restrict d) {
  for (int x = 0; x < cols; ++x)
    d[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 1 + (x & 1)) >> 2);
}

// Fills row `p` from sample `from` to `to` with its sample from - 1.
void fillRight(uint8_t* p, int from, int to) {
  if (to > from) std::memset(p + from, p[from - 1], static_cast<size_t>(to - from));
}

// The Loeffler-Ligtenberg-Moschytz factorisation of the 8-point DCT in
// integers, as libjpeg's accurate transform does it: constants of 13
// fractional bits, two more bits kept between the passes than in the
// result, each product sum rounded half up once.
constexpr int kConstBits = 13, kPassBits = 2;
constexpr int32_t k0298 = 2446, k0390 = 3196, k0541 = 4433, k0765 = 6270, k0899 = 7373, k1175 = 9633,
                  k1501 = 12299, k1847 = 15137, k1961 = 16069, k2053 = 16819, k2562 = 20995, k3072 = 25172;

// One pass: the 1-D transform in every lane at once, m[i] holding sample i
// of each lane's eight before and its coefficient i after.
template <bool kFirst>
[[gnu::always_inline]] inline void transform(V8 (&m)[8]) {
  constexpr int shift = kFirst ? kConstBits - kPassBits : kConstBits + kPassBits;
  constexpr int32_t round = 1 << (shift - 1);
  const V8 t0 = m[0] + m[7], t7 = m[0] - m[7], t1 = m[1] + m[6], t6 = m[1] - m[6];
  const V8 t2 = m[2] + m[5], t5 = m[2] - m[5], t3 = m[3] + m[4], t4 = m[3] - m[4];
  const V8 t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
  if (kFirst) {
    m[0] = (t10 + t11) * (1 << kPassBits);
    m[4] = (t10 - t11) * (1 << kPassBits);
  } else {
    m[0] = (t10 + t11 + (1 << (kPassBits - 1))) >> kPassBits;
    m[4] = (t10 - t11 + (1 << (kPassBits - 1))) >> kPassBits;
  }
  const V8 e = (t12 + t13) * k0541;
  m[2] = (e + t13 * k0765 + round) >> shift;
  m[6] = (e - t12 * k1847 + round) >> shift;
  const V8 z5 = (t4 + t5 + t6 + t7) * k1175;
  const V8 z1 = -(t4 + t7) * k0899, z2 = -(t5 + t6) * k2562;
  const V8 z3 = z5 - (t4 + t6) * k1961, z4 = z5 - (t5 + t7) * k0390;
  m[7] = (t4 * k0298 + z1 + z3 + round) >> shift;
  m[5] = (t5 * k2053 + z2 + z4 + round) >> shift;
  m[3] = (t6 * k3072 + z2 + z3 + round) >> shift;
  m[1] = (t7 * k1501 + z1 + z4 + round) >> shift;
}

// m[i][j] becomes m[j][i]: pairs of lanes, pairs of pairs, then halves.
[[gnu::always_inline]] inline void transpose(V8 (&m)[8]) {
  V8 t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = __builtin_shufflevector(m[k], m[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[k + 1] = __builtin_shufflevector(m[k], m[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int k = 0; k < 8; k += 4)
    for (int h = 0; h < 2; ++h) {
      u[k + h] = __builtin_shufflevector(t[k + h], t[k + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      u[k + h + 2] = __builtin_shufflevector(t[k + h], t[k + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  // u[0..3] hold columns 0, 2, 1, 3 (and 4, 6, 5, 7) of rows 0-3; u[4..7] of rows 4-7.
  constexpr int kColumn[4] = {0, 2, 1, 3};
  for (int k = 0; k < 4; ++k) {
    m[kColumn[k]] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    m[kColumn[k] + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// The quantised coefficients, in natural order, of the 8 x 8 samples from
// column x of rows[0..7]: the rows transformed, then the columns, then each
// coefficient divided by its divisor, rounded half away from zero.
[[gnu::always_inline]] inline void codeBlock(const uint8_t* const* rows, int x, const Divisors& q, JCOEF* out) {
  V8 m[8];
  for (int r = 0; r < 8; ++r) {
    Samples8 s;
    std::memcpy(&s, rows[r] + x, sizeof s);
    m[r] = __builtin_convertvector(s, V8) - CENTERJSAMPLE;
  }
  transpose(m);
  transform<true>(m);  // m[u]: each row's horizontal frequency u
  transpose(m);
  transform<false>(m);  // m[v][u]: natural order
  for (int v = 0; v < 8; ++v) {
    // n = |c| + d/2 is below 2^15, so n times the float reciprocal is off
    // n / d by less than 2^-22 of it: it never reaches the next whole
    // number when n / d falls short of it by 1 / d or more, but may fall
    // just short of a whole n / d, which the step mends (a true comparison
    // is -1).
    const V8 c = m[v], sign = c >> 31, d = q.d[v];
    const V8 n = ((c ^ sign) - sign) + (d >> 1);
    V8 t = __builtin_convertvector(__builtin_convertvector(n, F8) * q.inverse[v], V8);
    t -= (t + 1) * d <= n;
    const Coefs8 o = __builtin_convertvector((t ^ sign) - sign, Coefs8);
    std::memcpy(out + 8 * v, &o, sizeof o);
  }
}

// The blocks of one row of blocks: 8 plane rows, `count` blocks wide.
QELT_CLONES void codeRow(const uint8_t* const* rows, int count, const Divisors& q, JBLOCKROW out) {
  for (int i = 0; i < count; ++i) codeBlock(rows, 8 * i, q, out[i]);
}

}  // namespace qelt::io::detail::blocks
