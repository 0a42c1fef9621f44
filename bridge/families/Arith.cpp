// The arith wrappers of QELT_OP.
#include "bridge/families/Arith.h"

#include "bridge/WrapperFamilies.h"

namespace qelt {

// Add_Image and the other direct-wrapped methods pass the caller's handles straight to the server.
// In every wrapper the string given to codeOf matches the method's own name, so a renamed or
// copied wrapper needs its string changed too.
int32_t BridgeArith::Add_Image(int32_t input_im1, int32_t input_im2) {
  return direct(codeOf("Add_Image"), [&] { return Server.Add_Image(input_im1, input_im2); });
}

int32_t BridgeArith::Subtract_Image(int32_t Image1, int32_t image2) {
  return direct(codeOf("Subtract_Image"), [&] { return Server.Subtract_Image(Image1, image2); });
}

int32_t BridgeArith::Multiply_Image(int32_t input_im1, int32_t input_im2) {
  return direct(codeOf("Multiply_Image"),
                [&] { return Server.Multiply_Image(input_im1, input_im2); });
}

// zero2num is forwarded untouched as the third server argument, and the bridge itself does not
// inspect image2's pixels.
int32_t BridgeArith::Divide_Image(int32_t Image1, int32_t image2, int32_t zero2num) {
  return direct(codeOf("Divide_Image"),
                [&] { return Server.Divide_Image(Image1, image2, zero2num); });
}

// And_Image, Or_Image, Xor_Image and Not_Image all use direct on the caller's handles, unlike
// Graylevel_Quant below, which routes through copyFirst.
int32_t BridgeArith::And_Image(int32_t Image1, int32_t image2) {
  return direct(codeOf("And_Image"), [&] { return Server.And_Image(Image1, image2); });
}

int32_t BridgeArith::Or_Image(int32_t Image1, int32_t image2) {
  return direct(codeOf("Or_Image"), [&] { return Server.Or_Image(Image1, image2); });
}

int32_t BridgeArith::Xor_Image(int32_t Image1, int32_t image2) {
  return direct(codeOf("Xor_Image"), [&] { return Server.Xor_Image(Image1, image2); });
}

int32_t BridgeArith::Not_Image(int32_t image) {
  return direct(codeOf("Not_Image"), [&] { return Server.Not_Image(image); });
}

// Gray_Multiply and Gray_Multiply2 take the same image and float ratio and differ only in the
// server method they reach.
int32_t BridgeArith::Gray_Multiply(int32_t image, float ratio) {
  return direct(codeOf("Gray_Multiply"), [&] { return Server.Gray_Multiply(image, ratio); });
}

int32_t BridgeArith::Gray_Multiply2(int32_t image, float ratio) {
  return direct(codeOf("Gray_Multiply2"), [&] { return Server.Gray_Multiply2(image, ratio); });
}

// Create_Circle builds an image from sizes alone, with no input handle. Its radius is the only
// double among the shape creators, whose other extents are int32_t.
int32_t BridgeArith::Create_Circle(int32_t width, int32_t height, int32_t centerx, int32_t centery,
                                   double radius) {
  return direct(codeOf("Create_Circle"),
                [&] { return Server.Create_Circle(width, height, centerx, centery, radius); });
}

// The last four values are forwarded as given, and nothing here checks that the rectangle lies
// inside the width by height canvas.
int32_t BridgeArith::Create_Rectangle(int32_t width, int32_t height, int32_t tlx, int32_t tly,
                                      int32_t sqwidth, int32_t sqheight) {
  return direct(codeOf("Create_Rectangle"), [&] {
    return Server.Create_Rectangle(width, height, tlx, tly, sqwidth, sqheight);
  });
}

// Same six-integer layout as Create_Rectangle, but the last pair is brx, bry instead of a size.
int32_t BridgeArith::Create_Line(int32_t width, int32_t height, int32_t tlx, int32_t tly, int32_t brx,
                                 int32_t bry) {
  return direct(codeOf("Create_Line"),
                [&] { return Server.Create_Line(width, height, tlx, tly, brx, bry); });
}

int32_t BridgeArith::Create_Checkboard(int32_t width, int32_t height, int32_t firstx, int32_t firsty,
                                       int32_t blockx, int32_t blocky) {
  return direct(codeOf("Create_Checkboard"), [&] {
    return Server.Create_Checkboard(width, height, firstx, firsty, blockx, blocky);
  });
}

int32_t BridgeArith::Create_Degenerate_Circle(int32_t width, int32_t height, int32_t centerx,
                                              int32_t centery, int32_t radius1, int32_t radius2) {
  return direct(codeOf("Create_Degenerate_Circle"), [&] {
    return Server.Create_Degenerate_Circle(width, height, centerx, centery, radius1, radius2);
  });
}

int32_t BridgeArith::Create_Ellipse(int32_t width, int32_t height, int32_t centerx, int32_t centery,
                                    int32_t hor_length, int32_t ver_length) {
  return direct(codeOf("Create_Ellipse"), [&] {
    return Server.Create_Ellipse(width, height, centerx, centery, hor_length, ver_length);
  });
}

// Create_Cosine, Create_Sine and Create_Squarewave share one shape: a single image_size, a freq
// and a choice, all forwarded unchanged.
int32_t BridgeArith::Create_Cosine(int32_t image_size, int32_t freq, int32_t choice) {
  return direct(codeOf("Create_Cosine"),
                [&] { return Server.Create_Cosine(image_size, freq, choice); });
}

int32_t BridgeArith::Create_Sine(int32_t image_size, int32_t freq, int32_t choice) {
  return direct(codeOf("Create_Sine"),
                [&] { return Server.Create_Sine(image_size, freq, choice); });
}

int32_t BridgeArith::Create_Squarewave(int32_t image_size, int32_t freq, int32_t choice) {
  return direct(codeOf("Create_Squarewave"),
                [&] { return Server.Create_Squarewave(image_size, freq, choice); });
}

// fthreshval is the only float argument. retain_image and verbose are plain int32_t flags that the
// bridge passes on without reading.
int32_t BridgeArith::QELThalftone(int32_t image, int32_t halftone, int32_t maxval, float fthreshval,
                                  int32_t retain_image, int32_t verbose) {
  return direct(codeOf("QELThalftone"), [&] {
    return Server.QELThalftone(image, halftone, maxval, fthreshval, retain_image, verbose);
  });
}

int32_t BridgeArith::REMAPP(int32_t image, int32_t data_type, int32_t dmin, int32_t dmax) {
  return direct(codeOf("REMAPP"), [&] { return Server.REMAPP(image, data_type, dmin, dmax); });
}

// maskP is a non-owning span captured by reference, so the caller's buffer must stay alive until
// this call returns. Its length is not checked against is_mask or choice here.
int32_t BridgeArith::pct_color(int32_t image, int32_t is_mask, std::span<const double> maskP,
                               int32_t choice) {
  return direct(codeOf("pct_color"),
                [&] { return Server.pct_color(image, is_mask, maskP, choice); });
}

// norm and refwhite are spans handled like pct_color's maskP, and dir and color_format are
// forwarded unchanged.
int32_t BridgeArith::ColorXform(int32_t image, int32_t color_format, std::span<const double> norm,
                                std::span<const double> refwhite, int32_t dir) {
  return direct(codeOf("ColorXform"),
                [&] { return Server.ColorXform(image, color_format, norm, refwhite, dir); });
}

int32_t BridgeArith::Gray_Binary(int32_t image, int32_t Direction) {
  return direct(codeOf("Gray_Binary"), [&] { return Server.Gray_Binary(image, Direction); });
}

int32_t BridgeArith::Luminance_Image(int32_t image) {
  return direct(codeOf("Luminance_Image"), [&] { return Server.Luminance_Image(image); });
}

int32_t BridgeArith::Lum_Average(int32_t image) {
  return direct(codeOf("Lum_Average"), [&] { return Server.Lum_Average(image); });
}

// Graylevel_Quant goes through copyFirst, so the server call receives the handle copyFirst passes
// in as dup, never image itself.
int32_t BridgeArith::Graylevel_Quant(int32_t image, int32_t num_bits, int32_t choice) {
  return copyFirst(image, codeOf("Graylevel_Quant"),
                   [&](int32_t dup) { return Server.Graylevel_Quant(dup, num_bits, choice); });
}

// Snr and Rms_Error use clearing instead of direct, so no codeOf code is attached, and the
// server's measure comes back as a Variant.
Variant BridgeArith::Snr(int32_t Image1, int32_t image2) {
  return clearing([&] { return Server.Snr(Image1, image2); });
}

Variant BridgeArith::Rms_Error(int32_t Image1, int32_t image2) {
  return clearing([&] { return Server.Rms_Error(Image1, image2); });
}

}  // namespace qelt
