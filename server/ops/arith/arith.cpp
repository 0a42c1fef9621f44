// Arithmetic, logic, grey-level scaling, comparison and conversion
// algorithms. The family's ImagingServer methods are in arith_server.cpp.
#include "server/ops/arith/arith.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/basics/basics.h"
#include "server/ops/support/bands.h"

namespace qelt {

namespace {

bool isIntegerType(int32_t t) { return t == BYTE || t == SHORT || t == INTEGER; }

struct Range {
  double lo, hi;
};

Range typeRange(int32_t t) {
  switch (t) {
    case BYTE: return {0.0, 255.0};
    case SHORT: return {-32768.0, 32767.0};
    default: return {-2147483648.0, 2147483647.0};
  }
}

// The narrowest integer type holding r, or DOUBLE.
int32_t integerTypeFor(Range r) {
  for (int32_t t : {BYTE, SHORT, INTEGER}) {
    Range tr = typeRange(t);
    if (r.lo >= tr.lo && r.hi <= tr.hi) return t;
  }
  return DOUBLE;
}

// FLOAT holds BYTE, SHORT and FLOAT values exactly; INTEGER and DOUBLE need DOUBLE.
int32_t floatingTypeFor(int32_t a, int32_t b) {
  auto fitsFloat = [](int32_t t) { return t == BYTE || t == SHORT || t == FLOAT; };
  return fitsFloat(a) && fitsFloat(b) ? FLOAT : DOUBLE;
}

// `band` as depth `depth` with `channels` channels (a one-channel band
// widened to two gets a zero imaginary part). No copy when it already fits.
cv::Mat asDepth(const cv::Mat& band, int depth, int channels) {
  cv::Mat m = band;
  if (m.depth() != depth) m.convertTo(m, depth);
  if (channels == 2 && m.channels() == 1) {
    cv::Mat parts[2] = {m, cv::Mat::zeros(m.size(), m.type())};
    cv::Mat z;
    cv::merge(parts, 2, z);
    m = z;
  }
  return m;
}

void requireSameShape(const Image& a, const Image& b) {
  require(!a.empty() && !b.empty(), "empty image");
  require(a.rows() == b.rows() && a.cols() == b.cols(), "image sizes differ");
  require(a.nbands() == b.nbands() || a.nbands() == 1 || b.nbands() == 1,
          "band counts differ");
}

// Band i of an operand, the single band of a one-band operand applying to all.
const cv::Mat& bandOf(const Image& im, int i) { return im.bands[im.nbands() == 1 ? 0 : i]; }

// Metadata of a result taken from the operand with more bands (the first on a tie).
Image resultShell(const Image& a, const Image& b, int32_t type, int32_t format) {
  const Image& src = b.nbands() > a.nbands() ? b : a;
  Image out = imageLike(src, type, format);
  out.history = a.history;
  return out;
}

// A band of the same size as `band` and of type `type`, each strip of rows
// of it written by fn(source rows, result rows).
template <class F>
cv::Mat mapStrips(const cv::Mat& band, int type, F&& fn) {
  cv::Mat out(band.size(), type);
  byStrips(band.rows, band.cols, [&](const cv::Range& rows) {
    cv::Mat dst = out.rowRange(rows);
    fn(band.rowRange(rows), dst);
  });
  return out;
}

// Complex division a / b; `zero2num` where b is 0 (imaginary part 0).
cv::Mat complexDivide(const cv::Mat& a, const cv::Mat& b, double zero2num) {
  cv::Mat num;
  cv::mulSpectrums(a, b, num, 0, true);  // a * conj(b)
  cv::Mat bp[2];
  cv::split(b, bp);
  cv::Mat den = bp[0].mul(bp[0]) + bp[1].mul(bp[1]);
  cv::Mat np[2];
  cv::split(num, np);
  cv::Mat zero = den == 0;
  cv::divide(np[0], den, np[0]);
  cv::divide(np[1], den, np[1]);
  np[0].setTo(zero2num, zero);
  np[1].setTo(0, zero);
  cv::Mat out;
  cv::merge(np, 2, out);
  return out;
}

}  // namespace

int32_t arithResultType(ArithOp op, int32_t ta, int32_t tb) {
  if (op == ArithOp::Divide || !isIntegerType(ta) || !isIntegerType(tb))
    return floatingTypeFor(ta, tb);
  Range a = typeRange(ta), b = typeRange(tb);
  switch (op) {
    case ArithOp::Add: return integerTypeFor({a.lo + b.lo, a.hi + b.hi});
    case ArithOp::Subtract: return integerTypeFor({a.lo - b.hi, a.hi - b.lo});
    default: {
      double p[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
      return integerTypeFor({*std::min_element(p, p + 4), *std::max_element(p, p + 4)});
    }
  }
}

Image arithImages(const Image& a, const Image& b, ArithOp op, double zero2num) {
  requireSameShape(a, b);
  const bool cplx = a.complex() || b.complex();
  int32_t type = arithResultType(op, a.dataType, b.dataType);
  if (cplx) type = floatingTypeFor(a.dataType, b.dataType);
  const int depth = cvDepth(type);
  const int channels = cplx ? 2 : 1;
  Image out = resultShell(a, b, type, cplx ? COMPLEX : REAL);
  const int n = std::max(a.nbands(), b.nbands());
  for (int i = 0; i < n; ++i) {
    const cv::Mat& bx = bandOf(a, i);
    const cv::Mat& by = bandOf(b, i);
    cv::Mat r(bx.size(), CV_MAKETYPE(depth, channels));
    // Operands already of the result's type, added, subtracted or multiplied
    // in place: no temporaries.
    const bool plain = !cplx && op != ArithOp::Divide && bx.type() == r.type() && by.type() == r.type();
    byStrips(bx.rows, bx.cols, [&](const cv::Range& rows) {
      const cv::Mat x = asDepth(bx.rowRange(rows), depth, channels);
      const cv::Mat y = asDepth(by.rowRange(rows), depth, channels);
      cv::Mat dst = r.rowRange(rows);
      switch (op) {
        case ArithOp::Add: cv::add(x, y, dst); break;
        case ArithOp::Subtract: cv::subtract(x, y, dst); break;
        case ArithOp::Multiply:
          if (cplx) cv::mulSpectrums(x, y, dst, 0);
          else cv::multiply(x, y, dst);
          break;
        case ArithOp::Divide:
          if (cplx) {
            complexDivide(x, y, zero2num).copyTo(dst);
          } else {
            cv::divide(x, y, dst);
            dst.setTo(zero2num, y == 0);
          }
          break;
      }
    }, plain ? kPlainStrip : 1 << 16);
    out.bands.push_back(r);
  }
  return out;
}

Image logicImages(const Image& a, const Image& b, LogicOp op) {
  requireSameShape(a, b);
  require(isIntegerType(a.dataType) && isIntegerType(b.dataType) && !a.complex() &&
              !b.complex(),
          "logic needs integer data");
  const int32_t type = std::max(a.dataType, b.dataType);  // BYTE < SHORT < INTEGER
  const int depth = cvDepth(type);
  Image out = resultShell(a, b, type, REAL);
  const int n = std::max(a.nbands(), b.nbands());
  for (int i = 0; i < n; ++i) {
    const cv::Mat& bx = bandOf(a, i);
    const cv::Mat& by = bandOf(b, i);
    cv::Mat r(bx.size(), depth);
    byStrips(bx.rows, bx.cols, [&](const cv::Range& rows) {
      const cv::Mat x = asDepth(bx.rowRange(rows), depth, 1);
      const cv::Mat y = asDepth(by.rowRange(rows), depth, 1);
      cv::Mat dst = r.rowRange(rows);
      switch (op) {
        case LogicOp::And: cv::bitwise_and(x, y, dst); break;
        case LogicOp::Or: cv::bitwise_or(x, y, dst); break;
        case LogicOp::Xor: cv::bitwise_xor(x, y, dst); break;
      }
    }, bx.type() == r.type() && by.type() == r.type() ? kPlainStrip : 1 << 16);
    out.bands.push_back(r);
  }
  return out;
}

Image notImage(const Image& in) {
  require(!in.empty(), "empty image");
  require(isIntegerType(in.dataType) && !in.complex(), "logic needs integer data");
  Image out = in;
  out.bands.replaceEach([](const cv::Mat& b) {
    return mapStrips(b, b.type(),
                     [](const cv::Mat& src, cv::Mat& dst) { cv::bitwise_not(src, dst); });
  });
  return out;
}

namespace {

// A single-precision factor as the decimal it was typed as: its shortest
// digits that read back as the same float, digits x 10^exp10 (1.3f, which
// is 1.2999999523..., is 13 x 10^-1), and that decimal as a double.
struct TypedDecimal {
  int64_t digits = 0;
  int exp10 = 0;
  double value = 0;
};

TypedDecimal typedDecimal(float f) {
  char buf[48];
  const auto res = std::to_chars(buf, buf + sizeof buf - 1, f, std::chars_format::scientific);
  *res.ptr = '\0';
  TypedDecimal d;
  d.value = std::strtod(buf, nullptr);
  // "-1.3e+00": the digits without the point, the exponent less the digits
  // after the point.
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  int after = -1;
  for (; *p != 'e'; ++p) {
    if (*p == '.') {
      after = 0;
      continue;
    }
    d.digits = d.digits * 10 + (*p - '0');
    if (after >= 0) ++after;
  }
  d.exp10 = std::atoi(p + 1) - std::max(after, 0);
  if (negative) d.digits = -d.digits;
  return d;
}

// v x the decimal, rounded half to even, worked out exactly in integers
// (|v| < 2^33 and at most nine digits keep the product within int64).
double exactProduct(int64_t v, const TypedDecimal& d) {
  if (d.exp10 >= 0) return double(v) * d.value;  // a whole number
  if (d.exp10 < -18) return 0.0;                 // |product| < 2^63 / 10^19 < 1/2
  int64_t pow10 = 1;
  for (int k = d.exp10; k < 0; ++k) pow10 *= 10;
  const int64_t p = v * d.digits;
  int64_t q = p / pow10;
  const int64_t twiceRest = 2 * (p % pow10 < 0 ? -(p % pow10) : p % pow10);
  if (twiceRest > pow10 || (twiceRest == pow10 && (q & 1))) q += p < 0 ? -1 : 1;
  return double(q);
}

// Every product a BYTE or SHORT source can give, in the result's integer
// depth (whole numbers: converting only saturates); empty for other sources
// and for floating results.
cv::Mat productTable(int srcDepth, int depth, const TypedDecimal& d) {
  const bool integerResult = depth == CV_8U || depth == CV_16S || depth == CV_32S;
  if (!integerResult || (srcDepth != CV_8U && srcDepth != CV_16S)) return {};
  const int lo = srcDepth == CV_8U ? 0 : -32768, n = srcDepth == CV_8U ? 256 : 65536;
  cv::Mat table(1, n, CV_64F), lut;
  for (int i = 0; i < n; ++i) table.at<double>(i) = exactProduct(lo + i, d);
  table.convertTo(lut, depth);
  return lut;
}

template <class S, class D>
void lookUpRows(const cv::Mat& src, cv::Mat& dst, const cv::Mat& lut, int lo) {
  const D* l = lut.ptr<D>();
  for (int y = 0; y < src.rows; ++y) {
    const S* s = src.ptr<S>(y);
    D* o = dst.ptr<D>(y);
    for (int x = 0; x < src.cols; ++x) o[x] = l[int(s[x]) - lo];
  }
}

// `src` (one channel) times the decimal into `dst` (one channel of the
// result's depth), rounded half to even and saturated; `lut` from
// productTable.
void scaleRows(const cv::Mat& src, cv::Mat& dst, const TypedDecimal& d, const cv::Mat& lut) {
  const int depth = dst.depth();
  if (!lut.empty()) {
    if (src.depth() == CV_8U && depth == CV_8U) return cv::LUT(src, lut, dst);
    const int lo = src.depth() == CV_8U ? 0 : -32768;
    auto run = [&]<class S>(S) {
      switch (depth) {
        case CV_8U: lookUpRows<S, uint8_t>(src, dst, lut, lo); break;
        case CV_16S: lookUpRows<S, int16_t>(src, dst, lut, lo); break;
        default: lookUpRows<S, int32_t>(src, dst, lut, lo); break;
      }
    };
    if (src.depth() == CV_8U) run(uint8_t{});
    else run(int16_t{});
    return;
  }
  const bool exact = src.depth() == CV_32S && depth != CV_32F && depth != CV_64F;
  cv::Mat v;
  for (int y = 0; y < src.rows; ++y) {
    src.row(y).convertTo(v, CV_64F);
    double* p = v.ptr<double>();
    if (exact)
      for (int x = 0; x < v.cols; ++x) p[x] = exactProduct(int64_t(p[x]), d);
    else
      for (int x = 0; x < v.cols; ++x) p[x] *= d.value;
    cv::Mat o = dst.row(y);
    v.convertTo(o, depth);  // rounds half to even and saturates
  }
}

}  // namespace

Image scaleByTypedFactor(const Image& in, float factor, int32_t dataType) {
  require(!in.empty(), "empty image");
  require(std::isfinite(factor), "bad factor");
  require(validDataType(dataType), "bad data type");
  const TypedDecimal d = typedDecimal(factor);
  const int depth = cvDepth(dataType);
  Image out = in;
  out.dataType = dataType;
  out.bands.replaceEach([&](const cv::Mat& b) {
    const int ch = b.channels();  // both parts of complex data alike
    const cv::Mat flat = b.reshape(1);
    const cv::Mat lut = productTable(flat.depth(), depth, d);
    return mapStrips(flat, CV_MAKETYPE(depth, 1),
                     [&](const cv::Mat& src, cv::Mat& dst) { scaleRows(src, dst, d, lut); })
        .reshape(ch);
  });
  return out;
}

Image grayMultiplyClip(const Image& in, float ratio) {
  require(!in.complex(), "complex data");
  return scaleByTypedFactor(in, ratio, BYTE);
}

Image grayMultiplyKeep(const Image& in, float ratio) {
  return scaleByTypedFactor(in, ratio, in.dataType);
}

// ---- Comparison --------------------------------------------------------------

namespace {

// Sum of squared differences of band i (of the complex values' parts for
// complex data), strip by strip in fixed strips added in order: the same for
// any thread count, and no band converted whole. Bytes and shorts are summed
// exactly as they are; other data as doubles.
double sumSquaredDiff(const Image& a, const Image& b, int i) {
  const int ch = (a.complex() || b.complex()) ? 2 : 1;
  const cv::Mat &x = a.bands[i], &y = b.bands[i];
  const bool exact = x.type() == y.type() && (x.depth() == CV_8U || x.depth() == CV_16S);
  double sum = 0;
  for (double part : overFixedStrips<double>(x.rows, x.cols, [&](const cv::Range& r, StripScratch& s) {
         if (exact) return cv::norm(x.rowRange(r), y.rowRange(r), cv::NORM_L2SQR);
         if (ch == 1) {
           cv::Mat xd = s.doubles(0, r.size(), x.cols), yd = s.doubles(1, r.size(), x.cols);
           x.rowRange(r).convertTo(xd, CV_64F);
           y.rowRange(r).convertTo(yd, CV_64F);
           return cv::norm(xd, yd, cv::NORM_L2SQR);
         }
         return cv::norm(asDepth(x.rowRange(r), CV_64F, ch), asDepth(y.rowRange(r), CV_64F, ch),
                         cv::NORM_L2SQR);
       }))
    sum += part;
  return sum;
}

void requireComparable(const Image& a, const Image& b) {
  require(!a.empty() && !b.empty(), "empty image");
  require(a.rows() == b.rows() && a.cols() == b.cols(), "image sizes differ");
  require(a.nbands() == b.nbands(), "band counts differ");
}

}  // namespace

std::vector<double> rmsError(const Image& a, const Image& b) {
  requireComparable(a, b);
  const double count = double(a.rows()) * a.cols();
  std::vector<double> out;
  for (int i = 0; i < a.nbands(); ++i) out.push_back(std::sqrt(sumSquaredDiff(a, b, i) / count));
  return out;
}

std::vector<double> peakSnr(const Image& a, const Image& b) {
  requireComparable(a, b);
  double peak = 255.0;
  if (a.dataType != BYTE || a.complex()) {
    peak = 0;
    for (const cv::Mat& band : a.bands)  // a largest value, found in any order
      for (double m : overFixedStrips<double>(band.rows, band.cols, [&](const cv::Range& r, StripScratch&) {
             double mn, mx;
             cv::minMaxLoc(realMagnitude(band.rowRange(r)), &mn, &mx);
             return std::max(-mn, mx);
           }))
        peak = std::max(peak, m);
    if (peak == 0) peak = 1;
  }
  const double count = double(a.rows()) * a.cols();
  std::vector<double> out;
  for (int i = 0; i < a.nbands(); ++i) {
    double mse = sumSquaredDiff(a, b, i) / count;
    out.push_back(mse == 0 ? -1.0 : 10.0 * std::log10(peak * peak / mse));
  }
  return out;
}

// ---- Conversions -------------------------------------------------------------

namespace {

template <class U>
void grayCodeRows(cv::Mat& m, bool toGray) {
  constexpr int bits = int(sizeof(U) * 8);
  for (int r = 0; r < m.rows; ++r) {
    U* p = reinterpret_cast<U*>(m.ptr(r));
    if (toGray) {
      for (int c = 0; c < m.cols; ++c) p[c] = U(p[c] ^ (p[c] >> 1));
    } else {
      for (int c = 0; c < m.cols; ++c) {
        U v = p[c];
        for (int s = 1; s < bits; s <<= 1) v = U(v ^ (v >> s));
        p[c] = v;
      }
    }
  }
}

}  // namespace

Image grayBinary(const Image& in, int direction) {
  require(!in.empty(), "empty image");
  require(direction == 0 || direction == 1, "bad direction");
  require(isIntegerType(in.dataType) && !in.complex(), "Gray code needs integer data");
  Image out = in;
  out.bands.replaceEach([&](const cv::Mat& b) {
    return mapStrips(b, b.type(), [&](const cv::Mat& src, cv::Mat& dst) {
      src.copyTo(dst);
      switch (in.dataType) {
        case BYTE: grayCodeRows<uint8_t>(dst, direction == 1); break;
        case SHORT: grayCodeRows<uint16_t>(dst, direction == 1); break;
        default: grayCodeRows<uint32_t>(dst, direction == 1); break;
      }
    });
  });
  return out;
}

Image graylevelQuant(const Image& in, int levels, int choice) {
  require(!in.empty(), "empty image");
  require(!in.complex(), "complex data");
  require(levels >= 2, "at least two levels");
  require(choice == 0 || choice == 1, "bad method");
  double lo = 0, span = 256;
  if (in.dataType != BYTE) {
    double hi;
    valueRange(in, lo, hi);
    span = hi - lo + (isIntegerType(in.dataType) ? 1.0 : 0.0);
    if (span <= 0) return in.clone();
  }
  const double step = span / levels;
  const int top = levels - 1;
  // Integer data are counted in 1/levels of a grey level: a value v is
  // (v - lo) * levels, a level span units wide, so every sum and remainder is
  // a whole number and a sum on a level's boundary falls in the level above
  // it exactly (a step of 256 / 5 = 51.2 has no exact binary fraction).
  const bool exact = isIntegerType(in.dataType) && span * levels < 0x1p62;
  const int64_t unit = exact ? int64_t(span) : 0;
  Image out = in;
  out.bands.replaceEach([&](const cv::Mat& band) {
    // Rows on their own: the IGS remainder is carried along a row only.
    return mapStrips(band, band.type(), [&](const cv::Mat& src, cv::Mat& dst) {
      cv::Mat d;
      src.convertTo(d, CV_64F);
      for (int r = 0; r < d.rows; ++r) {
        double* p = d.ptr<double>(r);
        if (exact) {
          int64_t carry = 0;
          for (int c = 0; c < d.cols; ++c) {
            const int64_t v = int64_t(p[c] - lo) * levels;
            int64_t q = std::min<int64_t>(v / unit, top);
            if (choice == 1) {
              // IGS: add the previous remainder unless the value is in the top level.
              const int64_t sum = q == top ? v : v + carry;
              q = std::min<int64_t>(sum / unit, top);
              carry = sum - q * unit;
            }
            p[c] = lo + double(q) * step;
          }
          continue;
        }
        double carry = 0;
        for (int c = 0; c < d.cols; ++c) {
          double v = p[c] - lo;
          int q = std::min(int(std::floor(v / step)), top);
          if (choice == 1) {
            // IGS: add the previous remainder unless the value is in the top level.
            double sum = q == top ? v : v + carry;
            q = std::min(int(std::floor(sum / step)), top);
            carry = sum - q * step;
          }
          p[c] = lo + q * step;
        }
      }
      convertBand(d, in.dataType).copyTo(dst);
    });
  });
  return out;
}

}  // namespace qelt
