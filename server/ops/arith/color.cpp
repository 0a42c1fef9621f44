// Colour: luminance and the colour-space transforms (the principal-components
// colour transform is in color_pct.cpp).
//
// Colour-space formulas (RGB normalised by `norm`, taken as linear
// tristimulus values; angles of HSL/HSV in degrees, of SCT/CCT in radians):
//   HSL  H hue 0..360, S = (max-min) / (W - |max+min-W|), L = (max+min)/2,
//        W the white (1 for normalised data)
//   HSV  H hue 0..360, S = (max-min) / max, V = max
//   SCT  spherical coordinates: L = |(R,G,B)|, A = acos(B / L),
//        B = acos(R / (L sin A))
//   CCT  cylindrical coordinates about the grey axis: Z = (R+G+B)/sqrt 3,
//        D = distance from the grey axis, T = angle about it measured from
//        the direction (1,-1,0)/sqrt 2 towards (1,1,-2)/sqrt 6, 0..2 pi
//   XYZ  CIE 1931 XYZ with the ITU-R BT.709 (sRGB) primaries and D65 white:
//        X = .412453 R + .357580 G + .180423 B
//        Y = .212671 R + .715160 G + .072169 B
//        Z = .019334 R + .119193 G + .950227 B
//   LAB  CIE 1976 L*a*b* against the XYZ of the reference white (D65 for
//        RGB white (1,1,1)): L = 116 f(Y/Yn) - 16, a = 500 (f(X/Xn) -
//        f(Y/Yn)), b = 200 (f(Y/Yn) - f(Z/Zn)), f(t) = cbrt t above
//        (6/29)^3, else (kappa t + 16) / 116 with kappa = (29/3)^3
//   LUV  CIE 1976 L*u*v*: L as LAB, u = 13 L (u' - u'n), v = 13 L (v' - v'n),
//        u' = 4X / (X + 15Y + 3Z), v' = 9Y / (X + 15Y + 3Z)
// Band order is the order of the name (H,S,L / H,S,V / L,A,B / Z,D,T /
// X,Y,Z / L,a,b / L,u,v).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include <opencv2/core.hpp>

#include "server/Clones.h"
#include "server/OpSupport.h"
#include "server/ops/arith/arith.h"
#include "server/ops/support/bands.h"

namespace qelt {

// ---- Luminance ---------------------------------------------------------------

namespace {

// sum[x] = w * v[x] + sum[x] (v[x] * w alone for the first band), rounded
// once: the weighted sum of the bands in doubles, one band after another.
template <class T>
QELT_FMA_CLONES void addWeighted(const T* __restrict v, double w, double* __restrict sum, int n,
                                 bool first) {
  if (first) {
    for (int x = 0; x < n; ++x) sum[x] = double(v[x]) * w + 0.0;  // -0 becomes +0
  } else {
    for (int x = 0; x < n; ++x) sum[x] = std::fma(double(v[x]), w, sum[x]);
  }
}

void addWeightedRow(const cv::Mat& band, int y, double w, double* sum, bool first) {
  const int n = band.cols;
  switch (band.depth()) {
    case CV_8U: return addWeighted(band.ptr<uint8_t>(y), w, sum, n, first);
    case CV_16S: return addWeighted(band.ptr<int16_t>(y), w, sum, n, first);
    case CV_32S: return addWeighted(band.ptr<int32_t>(y), w, sum, n, first);
    case CV_32F: return addWeighted(band.ptr<float>(y), w, sum, n, first);
    default: return addWeighted(band.ptr<double>(y), w, sum, n, first);
  }
}

// Row y of `out`: the weighted sum of the bands of `in` in doubles, rounded
// and saturated into out's type as convertBand does.
void weightedRow(const Image& in, const double* w, cv::Mat& out, int y) {
  thread_local std::vector<double> sum;
  if (sum.size() < size_t(in.cols())) sum.resize(in.cols());
  for (int b = 0; b < in.nbands(); ++b) addWeightedRow(in.bands[b], y, w[b], sum.data(), b == 0);
  cv::Mat dst = out.row(y);
  cv::Mat(1, in.cols(), CV_64F, sum.data()).convertTo(dst, dst.depth());
}

// Luminance of BYTE pixels in whole numbers. The sum .299 r + .587 g +
// .114 b is t / 1000 for the whole number t = 299 r + 587 g + 114 b, so
// (t + 500) / 1000 rounded down is the nearest whole number, as the sum in
// doubles rounds it, unless t / 1000 lies exactly half-way between two
// (t + 500 a multiple of 1000): those take the sum in doubles, which decides
// them by its own rounding error.
inline uint8_t lumTie(uint8_t r, uint8_t g, uint8_t b, const double* w) {
  return cv::saturate_cast<uint8_t>(std::fma(double(b), w[2], std::fma(double(g), w[1], double(r) * w[0])));
}

inline uint8_t lumByte(uint8_t r, uint8_t g, uint8_t b, const double* w) {
  const int t = 299 * r + 587 * g + 114 * b + 500, q = t / 1000;
  return t == q * 1000 ? lumTie(r, g, b, w) : uint8_t(q);
}

void lumBytesPlain(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d, int n, const double* w) {
  for (int x = 0; x < n; ++x) d[x] = lumByte(r[x], g[x], b[x], w);
}

#if QELT_VERSIONS
// 16 pixels at a time: t + 500 in 32-bit lanes from pairs of 16-bit samples
// ((r, g) times (299, 587), (b, 1) times (114, 500)), divided by 1000 in
// floats: (t + 500) / 1000 + 0.0005 is at least 0.0005 from a whole number
// and the floats (one fused multiply-add) come within 3e-5 of it, so it
// truncates to the quotient. A pixel whose quotient times 1000 gives t + 500
// back is half-way.
QELT_AVX2_FMA void lumBytesRow(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d, int n,
                               const double* w) {
  const __m256i wRG = _mm256_set1_epi32((587 << 16) | 299), wB1 = _mm256_set1_epi32((500 << 16) | 114);
  const __m256i one = _mm256_set1_epi16(1);
  const __m256 halfMilli = _mm256_set1_ps(0.0005f), milli = _mm256_set1_ps(0.001f), kilo = _mm256_set1_ps(1000.0f);
  // The pixel of each bit of the half-way mask: the pairs are made within
  // 128-bit lanes, so the low halves hold pixels 0-3 and 8-11.
  static constexpr uint8_t kPixel[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m256i rw = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)));
    const __m256i gw = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x)));
    const __m256i bw = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
    __m256i q[2];
    int ties = 0;
    for (int k = 0; k < 2; ++k) {
      const __m256i rg = k ? _mm256_unpackhi_epi16(rw, gw) : _mm256_unpacklo_epi16(rw, gw);
      const __m256i b1 = k ? _mm256_unpackhi_epi16(bw, one) : _mm256_unpacklo_epi16(bw, one);
      const __m256 t = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_madd_epi16(rg, wRG), _mm256_madd_epi16(b1, wB1)));
      q[k] = _mm256_cvttps_epi32(_mm256_fmadd_ps(t, milli, halfMilli));
      const __m256 back = _mm256_mul_ps(_mm256_cvtepi32_ps(q[k]), kilo);
      ties |= _mm256_movemask_ps(_mm256_cmp_ps(back, t, _CMP_EQ_OQ)) << (8 * k);
    }
    const __m256i words = _mm256_packs_epi32(q[0], q[1]);  // pixels 0-7 | 8-15
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm256_castsi256_si128(bytes));
    for (; ties; ties &= ties - 1) {
      const int p = x + kPixel[__builtin_ctz(ties)];
      d[p] = lumTie(r[p], g[p], b[p], w);
    }
  }
  lumBytesPlain(r + x, g + x, b + x, d + x, n - x, w);
}

#endif
QELT_PLAIN void lumBytesRow(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d, int n,
                            const double* w) {
  lumBytesPlain(r, g, b, d, n, w);
}

// The weighted sum of the bands, a row at a time, strips of rows in
// parallel; no band is held in doubles.
Image greyFrom(const Image& in, const double* w, bool luminance) {
  require(!in.empty(), "empty image");
  require(!in.complex(), "complex data");
  Image out = imageLike(in, in.dataType, REAL, CF_GRAY);
  out.bands.emplace_back(in.rows(), in.cols(), cvDepth(in.dataType));
  cv::Mat& dst = out.bands[0];
  const bool bytes = luminance && in.dataType == BYTE && in.nbands() == 3;
  byStrips(in.rows(), in.cols(), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      if (!bytes) {
        weightedRow(in, w, dst, y);
        continue;
      }
      lumBytesRow(in.bands[0].ptr<uint8_t>(y), in.bands[1].ptr<uint8_t>(y), in.bands[2].ptr<uint8_t>(y),
                  dst.ptr<uint8_t>(y), in.cols(), w);
    }
  }, kPlainStrip);
  return out;
}

}  // namespace

Image luminanceImage(const Image& in) {
  if (in.nbands() == 1 && !in.complex()) {
    Image out = in.clone();
    out.colorFormat = CF_GRAY;
    return out;
  }
  require(in.nbands() == 3, "luminance needs three bands");
  static const double w[3] = {0.299, 0.587, 0.114};
  return greyFrom(in, w, true);
}

Image lumAverage(const Image& in) {
  require(in.nbands() >= 1 && in.nbands() <= 64, "bad band count");
  std::vector<double> w(in.nbands(), 1.0 / in.nbands());
  return greyFrom(in, w.data(), false);
}

// ---- Colour-space transforms -------------------------------------------------

namespace {

// History program of the white a transform was made with (see dataWhite).
constexpr int32_t kDataWhiteProg = 1043;
constexpr float kEps = 216.0f / 24389.0f;    // (6/29)^3
constexpr float kKappa = 24389.0f / 27.0f;   // (29/3)^3
constexpr float kPi = std::numbers::pi_v<float>;

const float kM[9] = {0.412453f, 0.357580f, 0.180423f, 0.212671f, 0.715160f,
                     0.072169f, 0.019334f, 0.119193f, 0.950227f};
// Its inverse.
float kMinv[9];
bool kMinvReady = [] {
  cv::Matx33d m(kM[0], kM[1], kM[2], kM[3], kM[4], kM[5], kM[6], kM[7], kM[8]);
  cv::Matx33d i = m.inv();
  for (int k = 0; k < 9; ++k) kMinv[k] = float(i.val[k]);
  return true;
}();

// The row functions below select between values they have all computed;
// without trapping maths the compiler may do that with vector blends. Nothing
// here reads the floating-point exception flags. (Clang does not trap by
// default and has no such pragma.)
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-trapping-math")
#endif

// Functions of the standard library are compiled with other options and
// would not be inlined here.
inline float maxf(float a, float b) { return a > b ? a : b; }
inline float minf(float a, float b) { return a < b ? a : b; }

// Cube root of x > 0 to float precision: a bit-level first guess refined by
// two Halley steps.
inline float cbrtPos(float x) {
  float y = __builtin_bit_cast(float, __builtin_bit_cast(uint32_t, x) / 3u + 709921077u);
  for (int k = 0; k < 2; ++k) {
    float y3 = y * y * y;
    y = y * (y3 + 2.0f * x) / (2.0f * y3 + x);
  }
  return y;
}

inline float labF(float t) {
  const float c = cbrtPos(maxf(t, 1e-30f)), lin = (kKappa * t + 16.0f) / 116.0f;
  return t > kEps ? c : lin;
}
inline float labFinv(float f) {
  float f3 = f * f * f;
  return f3 > kEps ? f3 : (116.0f * f - 16.0f) / kKappa;
}

// Hue in degrees 0..360 from the largest and smallest of r, g, b. Every
// case is computed and one selected, so that the row loops vectorise; with
// d = 0 all of r, g, b equal the largest and the first case gives 0.
inline float hue(float r, float g, float b, float mx, float d) {
  const float inv = 60.0f / maxf(d, 1e-30f);
  const float hr = (g - b) * inv, hg = (b - r) * inv + 120.0f, hb = (r - g) * inv + 240.0f;
  const float h = mx == r ? hr : (mx == g ? hg : hb);
  return h < 0 ? h + 360.0f : h;
}

// r, g, b from hue (degrees), chroma c and the smallest value m.
inline void fromHue(float h, float c, float m, float& r, float& g, float& b) {
  h = h - 360.0f * std::floor(h / 360.0f);
  float hp = h / 60.0f;
  float x = c * (1.0f - __builtin_fabsf(std::fmod(hp, 2.0f) - 1.0f));
  const int s = int(hp) < 5 ? int(hp) : 5;
  float rr[6] = {c, x, 0, 0, x, c}, gg[6] = {x, c, c, x, 0, 0}, bb[6] = {0, 0, x, c, c, x};
  r = rr[s] + m;
  g = gg[s] + m;
  b = bb[s] + m;
}

struct XformParams {
  int format = 0;
  float scale[3] = {1, 1, 1};  // divide RGB by these (forward)
  float white[3] = {0, 0, 0};  // XYZ of the reference white
  float un = 0, vn = 0;        // its u', v'
  float full = 1;              // white of data that are not normalised
  bool normalised = false;     // a norm was given
};

// A row of any band type to floats times `a`.
QELT_CLONES void loadRowU8(const uint8_t* __restrict src, float* __restrict dst, int n, float a) {
  for (int i = 0; i < n; ++i) dst[i] = float(src[i]) * a;
}
template <class T>
void loadRowAny(const T* src, float* dst, int n, float a) {
  for (int i = 0; i < n; ++i) dst[i] = float(double(src[i]) * a);
}
void loadRow(const cv::Mat& band, int r, float* dst, float a) {
  const int n = band.cols;
  switch (band.depth()) {
    case CV_8U: loadRowU8(band.ptr<uint8_t>(r), dst, n, a); break;
    case CV_16S: loadRowAny(band.ptr<int16_t>(r), dst, n, a); break;
    case CV_32S: loadRowAny(band.ptr<int32_t>(r), dst, n, a); break;
    case CV_32F: loadRowAny(band.ptr<float>(r), dst, n, a); break;
    default: loadRowAny(band.ptr<double>(r), dst, n, a); break;
  }
}

QELT_CLONES void hsvRow(float* __restrict p0, float* __restrict p1, float* __restrict p2, int n) {
  for (int i = 0; i < n; ++i) {
    float r = p0[i], g = p1[i], b = p2[i];
    float mx = maxf(r, maxf(g, b)), mn = minf(r, minf(g, b)), d = mx - mn;
    p0[i] = hue(r, g, b, mx, d);
    p1[i] = d / maxf(mx, 1e-30f);  // d is 0 when mx is
    p2[i] = mx;
  }
}

// `full` is the value of white (1 after normalisation).
QELT_CLONES void hslRow(float* __restrict p0, float* __restrict p1, float* __restrict p2, int n,
                        float full) {
  for (int i = 0; i < n; ++i) {
    float r = p0[i], g = p1[i], b = p2[i];
    float mx = maxf(r, maxf(g, b)), mn = minf(r, minf(g, b)), d = mx - mn;
    float den = full - __builtin_fabsf(mx + mn - full);
    const float sat = d / maxf(den, 1e-30f);
    p0[i] = hue(r, g, b, mx, d);
    p1[i] = den > 0 ? sat : 0.0f;
    p2[i] = 0.5f * (mx + mn);
  }
}

QELT_CLONES void xyzRow(float* __restrict p0, float* __restrict p1, float* __restrict p2, int n) {
  for (int i = 0; i < n; ++i) {
    float r = p0[i], g = p1[i], b = p2[i];
    p0[i] = kM[0] * r + kM[1] * g + kM[2] * b;
    p1[i] = kM[3] * r + kM[4] * g + kM[5] * b;
    p2[i] = kM[6] * r + kM[7] * g + kM[8] * b;
  }
}

QELT_CLONES void labRow(float* __restrict p0, float* __restrict p1, float* __restrict p2, int n,
                        float ix, float iy, float iz) {
  for (int i = 0; i < n; ++i) {
    float r = p0[i], g = p1[i], b = p2[i];
    float fx = labF((kM[0] * r + kM[1] * g + kM[2] * b) * ix);
    float fy = labF((kM[3] * r + kM[4] * g + kM[5] * b) * iy);
    float fz = labF((kM[6] * r + kM[7] * g + kM[8] * b) * iz);
    p0[i] = 116.0f * fy - 16.0f;
    p1[i] = 500.0f * (fx - fy);
    p2[i] = 200.0f * (fy - fz);
  }
}

// One row of the forward transform: p0..p2 hold normalised R, G, B and are
// overwritten with the three result bands.
void forwardRow(float* p0, float* p1, float* p2, int n, const XformParams& P) {
  const float s3 = std::sqrt(3.0f), s2 = std::sqrt(2.0f), s6 = std::sqrt(6.0f);
  switch (P.format) {
    case CF_HSL: hslRow(p0, p1, p2, n, P.full); break;
    case CF_HSV: hsvRow(p0, p1, p2, n); break;
    case CF_SCT:
      for (int i = 0; i < n; ++i) {
        float r = p0[i], g = p1[i], b = p2[i];
        // acos(B / L) and acos(R / (L sin A)) written as atan2, which keeps
        // its precision near the axes.
        float rg = std::sqrt(r * r + g * g);
        p0[i] = std::sqrt(r * r + g * g + b * b);
        p1[i] = std::atan2(rg, b);
        p2[i] = std::atan2(g, r);
      }
      break;
    case CF_CCT:
      for (int i = 0; i < n; ++i) {
        float r = p0[i], g = p1[i], b = p2[i];
        float x = (r - g) / s2, y = (r + g - 2.0f * b) / s6;
        float t = std::atan2(y, x);
        p0[i] = (r + g + b) / s3;
        p1[i] = std::sqrt(x * x + y * y);
        p2[i] = t < 0 ? t + 2.0f * kPi : t;
      }
      break;
    case CF_XYZ: xyzRow(p0, p1, p2, n); break;
    case CF_LAB: labRow(p0, p1, p2, n, 1.0f / P.white[0], 1.0f / P.white[1], 1.0f / P.white[2]); break;
    case CF_LUV: {
      const float iy = 1.0f / P.white[1];
      for (int i = 0; i < n; ++i) {
        float r = p0[i], g = p1[i], b = p2[i];
        float X = kM[0] * r + kM[1] * g + kM[2] * b;
        float Y = kM[3] * r + kM[4] * g + kM[5] * b;
        float Z = kM[6] * r + kM[7] * g + kM[8] * b;
        float l = 116.0f * labF(Y * iy) - 16.0f;
        float den = X + 15.0f * Y + 3.0f * Z;
        float id = den != 0 ? 1.0f / den : 0.0f;
        float up = 4.0f * X * id, vp = 9.0f * Y * id;
        p0[i] = l;
        p1[i] = den != 0 ? 13.0f * l * (up - P.un) : 0.0f;
        p2[i] = den != 0 ? 13.0f * l * (vp - P.vn) : 0.0f;
      }
      break;
    }
  }
}

// One row of the inverse transform: the three bands in, normalised R, G, B out.
void inverseRow(float* p0, float* p1, float* p2, int n, const XformParams& P) {
  const float s3 = std::sqrt(3.0f), s2 = std::sqrt(2.0f), s6 = std::sqrt(6.0f);
  auto fromXYZ = [](float X, float Y, float Z, float* r, float* g, float* b) {
    *r = kMinv[0] * X + kMinv[1] * Y + kMinv[2] * Z;
    *g = kMinv[3] * X + kMinv[4] * Y + kMinv[5] * Z;
    *b = kMinv[6] * X + kMinv[7] * Y + kMinv[8] * Z;
  };
  switch (P.format) {
    case CF_HSV:
      for (int i = 0; i < n; ++i) {
        float v = p2[i], c = v * p1[i];
        fromHue(p0[i], c, v - c, p0[i], p1[i], p2[i]);
      }
      break;
    case CF_HSL:
      for (int i = 0; i < n; ++i) {
        float l = p2[i], c = (P.full - __builtin_fabsf(2.0f * l - P.full)) * p1[i];
        fromHue(p0[i], c, l - 0.5f * c, p0[i], p1[i], p2[i]);
      }
      break;
    case CF_SCT:
      for (int i = 0; i < n; ++i) {
        float l = p0[i], a = p1[i], b = p2[i];
        float sa = std::sin(a);
        p0[i] = l * sa * std::cos(b);
        p1[i] = l * sa * std::sin(b);
        p2[i] = l * std::cos(a);
      }
      break;
    case CF_CCT:
      for (int i = 0; i < n; ++i) {
        float z = p0[i] / s3, x = p1[i] * std::cos(p2[i]) / s2, y = p1[i] * std::sin(p2[i]) / s6;
        p0[i] = z + x + y;
        p1[i] = z - x + y;
        p2[i] = z - 2.0f * y;
      }
      break;
    case CF_XYZ:
      for (int i = 0; i < n; ++i) fromXYZ(p0[i], p1[i], p2[i], &p0[i], &p1[i], &p2[i]);
      break;
    case CF_LAB:
      for (int i = 0; i < n; ++i) {
        float fy = (p0[i] + 16.0f) / 116.0f, fx = fy + p1[i] / 500.0f, fz = fy - p2[i] / 200.0f;
        float X = labFinv(fx) * P.white[0], Y = labFinv(fy) * P.white[1],
              Z = labFinv(fz) * P.white[2];
        fromXYZ(X, Y, Z, &p0[i], &p1[i], &p2[i]);
      }
      break;
    case CF_LUV:
      for (int i = 0; i < n; ++i) {
        float l = p0[i];
        if (l <= 0) {
          p0[i] = p1[i] = p2[i] = 0;
          continue;
        }
        float Y = P.white[1] * labFinv((l + 16.0f) / 116.0f);
        float up = p1[i] / (13.0f * l) + P.un, vp = p2[i] / (13.0f * l) + P.vn;
        float X = vp != 0 ? Y * 9.0f * up / (4.0f * vp) : 0.0f;
        float Z = vp != 0 ? Y * (12.0f - 3.0f * up - 20.0f * vp) / (4.0f * vp) : 0.0f;
        fromXYZ(X, Y, Z, &p0[i], &p1[i], &p2[i]);
      }
      break;
  }
}

#if !defined(__clang__)
#pragma GCC pop_options
#endif

// HSL, LAB and LUV measure colours against white. For normalised data white
// is 1 (times the reference white). Data taken as they stand are measured
// against the white of their data type going forward (255 for BYTE, the
// largest value for SHORT and INTEGER, 1 for floating data), so that
// leaving the normalisation out changes the units of lightness (HSL) but
// not the colour coordinates; the white is recorded in the result's history
// (program kDataWhiteProg) so that the inverse, whose input is FLOAT, uses
// the same.
void dataWhite(XformParams& P, const Image& in, History& h, int dir) {
  std::erase_if(h, [](const HistoryRecord& r) { return r.prog == kDataWhiteProg; });
  if (P.normalised) return;
  if (dir == 1) {
    switch (in.dataType) {
      case BYTE: P.full = 255.0f; break;
      case SHORT: P.full = 32767.0f; break;
      case INTEGER: P.full = 2147483647.0f; break;
      default: P.full = 1.0f; break;
    }
    HistoryRecord r;
    r.prog = kDataWhiteProg;
    r.type = 2;
    r.value = P.full;
    h.push_back(r);
  } else {
    for (const HistoryRecord& r : in.history)
      if (r.prog == kDataWhiteProg && r.value > 0 && std::isfinite(r.value)) P.full = r.value;
  }
}

}  // namespace

Image colorXform(const Image& in, int format, std::span<const double> norm,
                 std::span<const double> refwhite, int dir) {
  require(!in.empty(), "empty image");
  require(!in.complex(), "complex data");
  require(in.nbands() == 3, "colour transforms need three bands");
  require(format >= CF_HSL && format <= CF_XYZ, "bad colour format");
  require(dir == 1 || dir == -1, "bad direction");
  XformParams P;
  P.format = format;
  for (int b = 0; b < 3; ++b) {
    if (b < int(norm.size()) && norm[b] > 0) {
      require(std::isfinite(norm[b]), "bad normalisation");
      P.scale[b] = float(norm[b]);
      P.normalised = true;
    }
  }
  History history = in.history;
  if (format == CF_HSL || format == CF_LAB || format == CF_LUV)
    dataWhite(P, in, history, dir);
  float w[3] = {1, 1, 1};
  if (refwhite.size() >= 3 && refwhite[0] > 0 && refwhite[1] > 0 && refwhite[2] > 0)
    for (int b = 0; b < 3; ++b) w[b] = float(refwhite[b]);
  for (int k = 0; k < 3; ++k)
    P.white[k] = (kM[3 * k] * w[0] + kM[3 * k + 1] * w[1] + kM[3 * k + 2] * w[2]) * P.full;
  require(std::isfinite(P.white[0] + P.white[1] + P.white[2]), "bad reference white");
  {
    float den = P.white[0] + 15.0f * P.white[1] + 3.0f * P.white[2];
    P.un = 4.0f * P.white[0] / den;
    P.vn = 9.0f * P.white[1] / den;
  }

  Image out = imageLike(in, FLOAT, REAL, dir == 1 ? format : CF_RGB);
  out.history = std::move(history);
  for (int b = 0; b < 3; ++b) out.bands.emplace_back(in.rows(), in.cols(), CV_32F);

  const int rows = in.rows(), cols = in.cols();
  // Row by row, so that each row's three bands stay in the cache between
  // loading and transforming.
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
    for (int r = range.start; r < range.end; ++r) {
      float* p[3];
      for (int b = 0; b < 3; ++b) {
        p[b] = out.bands[b].ptr<float>(r);
        // Forward: RGB / scale; inverse: the bands as they are.
        loadRow(in.bands[b], r, p[b], dir == 1 ? 1.0f / P.scale[b] : 1.0f);
      }
      if (dir == 1) {
        forwardRow(p[0], p[1], p[2], cols, P);
      } else {
        inverseRow(p[0], p[1], p[2], cols, P);
        for (int b = 0; b < 3; ++b)
          if (P.scale[b] != 1.0f)
            for (int i = 0; i < cols; ++i) p[b][i] *= P.scale[b];
      }
    }
  });
  return out;
}

}  // namespace qelt
