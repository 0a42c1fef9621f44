// Arithmetic, logic, grey-level scaling, comparison and conversion
// algorithms, and the thin ImagingServer methods of the whole family
// (synthetic images, halftoning and colour included).
#include "server/ops/arith/arith.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/ops/basics/basics.h"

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
  Image out;
  out.dataType = type;
  out.dataFormat = format;
  out.colorFormat = src.colorFormat;
  out.imageFormat = src.imageFormat;
  out.history = a.history;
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
    cv::Mat x = asDepth(bandOf(a, i), depth, channels);
    cv::Mat y = asDepth(bandOf(b, i), depth, channels);
    cv::Mat r;
    switch (op) {
      case ArithOp::Add: cv::add(x, y, r); break;
      case ArithOp::Subtract: cv::subtract(x, y, r); break;
      case ArithOp::Multiply:
        if (cplx) cv::mulSpectrums(x, y, r, 0);
        else cv::multiply(x, y, r);
        break;
      case ArithOp::Divide:
        if (cplx) {
          r = complexDivide(x, y, zero2num);
        } else {
          cv::divide(x, y, r);
          r.setTo(zero2num, y == 0);
        }
        break;
    }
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
    cv::Mat x = asDepth(bandOf(a, i), depth, 1);
    cv::Mat y = asDepth(bandOf(b, i), depth, 1);
    cv::Mat r;
    switch (op) {
      case LogicOp::And: cv::bitwise_and(x, y, r); break;
      case LogicOp::Or: cv::bitwise_or(x, y, r); break;
      case LogicOp::Xor: cv::bitwise_xor(x, y, r); break;
    }
    out.bands.push_back(r);
  }
  return out;
}

Image notImage(const Image& in) {
  require(!in.empty(), "empty image");
  require(isIntegerType(in.dataType) && !in.complex(), "logic needs integer data");
  Image out = in;
  for (cv::Mat& b : out.bands) {
    cv::Mat r;
    cv::bitwise_not(b, r);
    b = r;
  }
  return out;
}

Image grayMultiplyClip(const Image& in, double ratio) {
  require(!in.empty(), "empty image");
  require(!in.complex(), "complex data");
  require(std::isfinite(ratio), "bad ratio");
  Image out = in;
  out.dataType = BYTE;
  for (cv::Mat& b : out.bands) {
    cv::Mat r;
    b.convertTo(r, CV_8U, ratio);  // rounds and clips to 0..255
    b = r;
  }
  return out;
}

Image grayMultiplyKeep(const Image& in, double ratio) {
  require(!in.empty(), "empty image");
  require(std::isfinite(ratio), "bad ratio");
  Image out = in;
  for (cv::Mat& b : out.bands) {
    cv::Mat r;
    b.convertTo(r, b.depth(), ratio);  // both parts of complex data
    b = r;
  }
  return out;
}

// ---- Comparison --------------------------------------------------------------

namespace {

// Sum of squared differences of band i, as doubles.
double sumSquaredDiff(const Image& a, const Image& b, int i) {
  const int ch = (a.complex() || b.complex()) ? 2 : 1;
  cv::Mat x = asDepth(a.bands[i], CV_64F, ch), y = asDepth(b.bands[i], CV_64F, ch);
  double n = cv::norm(x, y, cv::NORM_L2);
  return n * n;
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
    for (const cv::Mat& band : a.bands) {
      cv::Mat d = asDepth(band, CV_64F, band.channels());
      cv::Mat mag;
      if (d.channels() == 2) {
        cv::Mat p[2];
        cv::split(d, p);
        cv::magnitude(p[0], p[1], mag);
      } else {
        mag = cv::abs(d);
      }
      double mx;
      cv::minMaxLoc(mag, nullptr, &mx);
      peak = std::max(peak, mx);
    }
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
  Image out = in.clone();
  for (cv::Mat& b : out.bands) {
    switch (in.dataType) {
      case BYTE: grayCodeRows<uint8_t>(b, direction == 1); break;
      case SHORT: grayCodeRows<uint16_t>(b, direction == 1); break;
      default: grayCodeRows<uint32_t>(b, direction == 1); break;
    }
  }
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
  Image out = in;
  for (cv::Mat& band : out.bands) {
    cv::Mat d;
    band.convertTo(d, CV_64F);
    for (int r = 0; r < d.rows; ++r) {
      double* p = d.ptr<double>(r);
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
    band = convertBand(d, in.dataType);
  }
  return out;
}

// ---- ImagingServer methods -------------------------------------------------

namespace {

template <class F>
int32_t createOp(const char* name, F&& fn) {
  return guarded<int32_t>(name, 0, [&] { return putImage(fn()); });
}

Variant compareOp(const char* name, int32_t h1, int32_t h2,
                  std::vector<double> (*fn)(const Image&, const Image&)) {
  logOp(name, h1, h2);
  ImagePtr a = getImage(h1), b = getImage(h2);
  if (!a || !b) return Variant();
  return guarded<Variant>(name, Variant(), [&] { return Variant(fn(*a, *b)); });
}

const char* halftoneName(int m) {
  static const char* names[] = {"Floyd-Steinberg", "threshold", "dither",
                                "cluster 3",       "cluster 4", "cluster 8"};
  return m >= 1 && m <= 6 ? names[m - 1] : "unknown";
}

}  // namespace

int32_t ServerArith::Add_Image(int32_t input_im1, int32_t input_im2) {
  return binaryOp("Add_Image", input_im1, input_im2, [](const Image& a, const Image& b) {
    return arithImages(a, b, ArithOp::Add);
  });
}

int32_t ServerArith::Subtract_Image(int32_t Image1, int32_t image2) {
  return binaryOp("Subtract_Image", Image1, image2, [](const Image& a, const Image& b) {
    return arithImages(a, b, ArithOp::Subtract);
  });
}

int32_t ServerArith::Multiply_Image(int32_t input_im1, int32_t input_im2) {
  return binaryOp("Multiply_Image", input_im1, input_im2, [](const Image& a, const Image& b) {
    return arithImages(a, b, ArithOp::Multiply);
  });
}

int32_t ServerArith::Divide_Image(int32_t Image1, int32_t image2, int32_t zero2num) {
  return binaryOp(
      "Divide_Image", Image1, image2,
      [&](const Image& a, const Image& b) {
        return arithImages(a, b, ArithOp::Divide, zero2num);
      },
      zero2num);
}

int32_t ServerArith::And_Image(int32_t Image1, int32_t image2) {
  return binaryOp("And_Image", Image1, image2, [](const Image& a, const Image& b) {
    return logicImages(a, b, LogicOp::And);
  });
}

int32_t ServerArith::Or_Image(int32_t Image1, int32_t image2) {
  return binaryOp("Or_Image", Image1, image2, [](const Image& a, const Image& b) {
    return logicImages(a, b, LogicOp::Or);
  });
}

int32_t ServerArith::Xor_Image(int32_t Image1, int32_t image2) {
  return binaryOp("Xor_Image", Image1, image2, [](const Image& a, const Image& b) {
    return logicImages(a, b, LogicOp::Xor);
  });
}

int32_t ServerArith::Not_Image(int32_t image) {
  return unaryOp("Not_Image", image, [](const Image& in) { return notImage(in); });
}

int32_t ServerArith::Gray_Multiply(int32_t image, float ratio) {
  return unaryOp(
      "Gray_Multiply", image, [&](const Image& in) { return grayMultiplyClip(in, ratio); },
      ratio);
}

int32_t ServerArith::Gray_Multiply2(int32_t image, float ratio) {
  return unaryOp(
      "Gray_Multiply2", image, [&](const Image& in) { return grayMultiplyKeep(in, ratio); },
      ratio);
}

int32_t ServerArith::Create_Circle(int32_t width, int32_t height, int32_t centerx,
                                   int32_t centery, int32_t radius) {
  logOp("Create_Circle", width, height, centerx, centery, radius);
  return createOp("Create_Circle",
                  [&] { return createCircle(width, height, centerx, centery, radius); });
}

int32_t ServerArith::Create_Degenerate_Circle(int32_t width, int32_t height, int32_t centerx,
                                              int32_t centery, int32_t radius1,
                                              int32_t radius2) {
  logOp("Create_Degenerate_Circle", width, height, centerx, centery, radius1, radius2);
  return createOp("Create_Degenerate_Circle", [&] {
    return createDegenerateCircle(width, height, centerx, centery, radius1, radius2);
  });
}

int32_t ServerArith::Create_Rectangle(int32_t width, int32_t height, int32_t tlx, int32_t tly,
                                      int32_t sqwidth, int32_t sqheight) {
  logOp("Create_Rectangle", width, height, tlx, tly, sqwidth, sqheight);
  return createOp("Create_Rectangle", [&] {
    return createRectangle(width, height, tlx, tly, sqwidth, sqheight);
  });
}

int32_t ServerArith::Create_Line(int32_t width, int32_t height, int32_t tlx, int32_t tly,
                                 int32_t brx, int32_t bry) {
  logOp("Create_Line", width, height, tlx, tly, brx, bry);
  return createOp("Create_Line",
                  [&] { return createLine(width, height, tlx, tly, brx, bry); });
}

int32_t ServerArith::Create_Checkboard(int32_t width, int32_t height, int32_t firstx,
                                       int32_t firsty, int32_t blockx, int32_t blocky) {
  logOp("Create_Checkboard", width, height, firstx, firsty, blockx, blocky);
  return createOp("Create_Checkboard", [&] {
    return createCheckboard(width, height, firstx, firsty, blockx, blocky);
  });
}

int32_t ServerArith::Create_Ellipse(int32_t width, int32_t height, int32_t centerx,
                                    int32_t centery, int32_t hor_length, int32_t ver_length) {
  logOp("Create_Ellipse", width, height, centerx, centery, hor_length, ver_length);
  return createOp("Create_Ellipse", [&] {
    return createEllipse(width, height, centerx, centery, hor_length, ver_length);
  });
}

int32_t ServerArith::Create_Cosine(int32_t image_size, int32_t freq, int32_t choice) {
  logOp("Create_Cosine", image_size, freq, choice);
  return createOp("Create_Cosine",
                  [&] { return createWave(Wave::Cosine, image_size, freq, choice); });
}

int32_t ServerArith::Create_Sine(int32_t image_size, int32_t freq, int32_t choice) {
  logOp("Create_Sine", image_size, freq, choice);
  return createOp("Create_Sine",
                  [&] { return createWave(Wave::Sine, image_size, freq, choice); });
}

int32_t ServerArith::Create_Squarewave(int32_t image_size, int32_t freq, int32_t choice) {
  logOp("Create_Squarewave", image_size, freq, choice);
  return createOp("Create_Squarewave",
                  [&] { return createWave(Wave::Square, image_size, freq, choice); });
}

int32_t ServerArith::QELThalftone(int32_t image, int32_t method, int32_t maxval,
                                  float fthreshval, int32_t retain_image, int32_t verbose) {
  int32_t r = unaryOp(
      "QELThalftone", image,
      [&](const Image& in) { return halftone(in, method, maxval, fthreshval); }, method,
      maxval, fthreshval, retain_image, verbose);
  if (r != 0 && verbose != 0 && Console::instance().on())
    Console::instance().append(std::string("halftone: ") + halftoneName(method));
  return r;
}

int32_t ServerArith::REMAPP(int32_t image, int32_t data_type, int32_t dmin, int32_t dmax) {
  return unaryOp(
      "REMAPP", image, [&](const Image& in) { return remapImage(in, data_type, dmin, dmax); },
      data_type, dmin, dmax);
}

int32_t ServerArith::pct_color(int32_t image, int32_t is_mask, std::span<const double> maskP,
                               int32_t choice) {
  return unaryOp(
      "pct_color", image, [&](const Image& in) { return pctColor(in, is_mask, maskP, choice); },
      is_mask, maskP, choice);
}

int32_t ServerArith::ColorXform(int32_t image, int32_t color_format,
                                std::span<const double> norm, std::span<const double> refwhite,
                                int32_t dir) {
  return unaryOp(
      "ColorXform", image,
      [&](const Image& in) { return colorXform(in, color_format, norm, refwhite, dir); },
      color_format, norm, refwhite, dir);
}

int32_t ServerArith::Gray_Binary(int32_t image, int32_t Direction) {
  return unaryOp(
      "Gray_Binary", image, [&](const Image& in) { return grayBinary(in, Direction); },
      Direction);
}

int32_t ServerArith::Luminance_Image(int32_t image) {
  return unaryOp("Luminance_Image", image, [](const Image& in) { return luminanceImage(in); });
}

int32_t ServerArith::Lum_Average(int32_t image) {
  return unaryOp("Lum_Average", image, [](const Image& in) { return lumAverage(in); });
}

int32_t ServerArith::Graylevel_Quant(int32_t image, int32_t num_bits, int32_t choice) {
  return unaryOp(
      "Graylevel_Quant", image,
      [&](const Image& in) { return graylevelQuant(in, num_bits, choice); }, num_bits, choice);
}

Variant ServerArith::Snr(int32_t Image1, int32_t image2) {
  return compareOp("Snr", Image1, image2, &peakSnr);
}

Variant ServerArith::Rms_Error(int32_t Image1, int32_t image2) {
  return compareOp("Rms_Error", Image1, image2, &rmsError);
}

void registerArithOps(OpTable& t) {
  using S = ImagingServer;
  t.image("Add_Image", &S::Add_Image, "@input_im1 @input_im2");
  t.image("Subtract_Image", &S::Subtract_Image, "@Image1 @image2");
  t.image("Multiply_Image", &S::Multiply_Image, "@input_im1 @input_im2");
  t.image("Divide_Image", &S::Divide_Image, "@Image1 @image2 zero2num");
  t.image("And_Image", &S::And_Image, "@Image1 @image2");
  t.image("Or_Image", &S::Or_Image, "@Image1 @image2");
  t.image("Xor_Image", &S::Xor_Image, "@Image1 @image2");
  t.image("Not_Image", &S::Not_Image, "@image");
  t.image("Gray_Multiply", &S::Gray_Multiply, "@image ratio");
  t.image("Gray_Multiply2", &S::Gray_Multiply2, "@image ratio");
  t.image("Create_Circle", &S::Create_Circle, "width height centerx centery radius");
  t.image("Create_Degenerate_Circle", &S::Create_Degenerate_Circle,
          "width height centerx centery radius1 radius2");
  t.image("Create_Rectangle", &S::Create_Rectangle, "width height tlx tly sqwidth sqheight");
  t.image("Create_Line", &S::Create_Line, "width height tlx tly brx bry");
  t.image("Create_Checkboard", &S::Create_Checkboard,
          "width height firstx firsty blockx blocky");
  t.image("Create_Ellipse", &S::Create_Ellipse,
          "width height centerx centery hor_length ver_length");
  t.image("Create_Cosine", &S::Create_Cosine, "image_size freq choice");
  t.image("Create_Sine", &S::Create_Sine, "image_size freq choice");
  t.image("Create_Squarewave", &S::Create_Squarewave, "image_size freq choice");
  t.image("QELThalftone", &S::QELThalftone,
          "@image halftone maxval fthreshval retain_image verbose");
  t.image("REMAPP", &S::REMAPP, "@image data_type dmin dmax");
  t.image("pct_color", &S::pct_color, "@image is_mask maskP choice");
  t.image("ColorXform", &S::ColorXform, "@image color_format norm refwhite dir");
  t.image("Gray_Binary", &S::Gray_Binary, "@image Direction");
  t.image("Luminance_Image", &S::Luminance_Image, "@image");
  t.image("Lum_Average", &S::Lum_Average, "@image");
  t.image("Graylevel_Quant", &S::Graylevel_Quant, "@image num_bits choice");
  t.value("Snr", &S::Snr, "@Image1 @image2");
  t.value("Rms_Error", &S::Rms_Error, "@Image1 @image2");
}

}  // namespace qelt
