// The ImagingServer methods of the arithmetic family (synthetic images,
// halftoning and colour included) and their registration: thin wrappers
// around the pure functions of arith.h and basics.h.
#include "server/ops/arith/arith.h"

#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/ops/basics/basics.h"

namespace qelt {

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
