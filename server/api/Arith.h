// Arithmetic, logic, synthetic images, conversions and comparisons.
// The algorithms and the type rules are in server/ops/arith/arith.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "types/Variant.h"

namespace qelt {

class ServerArith {
 public:
  // Pixel-wise arithmetic of two images (type rules in server/ops/arith/arith.h).
  int32_t Add_Image(int32_t input_im1, int32_t input_im2);
  int32_t Subtract_Image(int32_t Image1, int32_t image2);
  int32_t Multiply_Image(int32_t input_im1, int32_t input_im2);
  // `zero2num` is written where the divisor is 0.
  int32_t Divide_Image(int32_t Image1, int32_t image2, int32_t zero2num);
  int32_t And_Image(int32_t Image1, int32_t image2);
  int32_t Or_Image(int32_t Image1, int32_t image2);
  int32_t Xor_Image(int32_t Image1, int32_t image2);
  int32_t Not_Image(int32_t image);
  // Grey levels times `ratio`, clipped to a BYTE result.
  int32_t Gray_Multiply(int32_t image, float ratio);
  // Grey levels times `ratio`, keeping the data type.
  int32_t Gray_Multiply2(int32_t image, float ratio);

  // Synthetic one-band BYTE images.
  int32_t Create_Circle(int32_t width, int32_t height, int32_t centerx, int32_t centery,
                        double radius);
  int32_t Create_Degenerate_Circle(int32_t width, int32_t height, int32_t centerx,
                                   int32_t centery, int32_t radius1, int32_t radius2);
  int32_t Create_Rectangle(int32_t width, int32_t height, int32_t tlx, int32_t tly,
                           int32_t sqwidth, int32_t sqheight);
  int32_t Create_Line(int32_t width, int32_t height, int32_t tlx, int32_t tly, int32_t brx,
                      int32_t bry);
  int32_t Create_Checkboard(int32_t width, int32_t height, int32_t firstx, int32_t firsty,
                            int32_t blockx, int32_t blocky);
  int32_t Create_Ellipse(int32_t width, int32_t height, int32_t centerx, int32_t centery,
                         int32_t hor_length, int32_t ver_length);
  // `choice` 1 horizontal, 2 vertical.
  int32_t Create_Cosine(int32_t image_size, int32_t freq, int32_t choice);
  int32_t Create_Sine(int32_t image_size, int32_t freq, int32_t choice);
  int32_t Create_Squarewave(int32_t image_size, int32_t freq, int32_t choice);

  // Conversions.
  // `halftone` 1 Floyd-Steinberg, 2 threshold, 3 dither, 4..6 clustered dots
  // of 3, 4 and 8. The input is never freed (`retain_image` is accepted for
  // the caller's sake); `verbose` not 0 adds a console line naming the method.
  int32_t QELThalftone(int32_t image, int32_t halftone, int32_t maxval, float fthreshval,
                       int32_t retain_image, int32_t verbose);
  int32_t REMAPP(int32_t image, int32_t data_type, int32_t dmin, int32_t dmax);
  // `choice` 1 forward, 2 inverse (needs a forward result's history).
  int32_t pct_color(int32_t image, int32_t is_mask, std::span<const double> maskP,
                    int32_t choice);
  // `dir` 1 RGB to `color_format`, -1 back to RGB.
  int32_t ColorXform(int32_t image, int32_t color_format, std::span<const double> norm,
                     std::span<const double> refwhite, int32_t dir);
  // `Direction` 1 natural binary to Gray code, 0 Gray code to natural binary.
  int32_t Gray_Binary(int32_t image, int32_t Direction);
  int32_t Luminance_Image(int32_t image);
  int32_t Lum_Average(int32_t image);
  // `num_bits` is the number of grey levels; `choice` 0 standard, 1 IGS.
  int32_t Graylevel_Quant(int32_t image, int32_t num_bits, int32_t choice);

  // Comparisons: one value per band; an empty Variant when the images
  // cannot be compared (unknown handle, different sizes or band counts).
  Variant Snr(int32_t Image1, int32_t image2);
  Variant Rms_Error(int32_t Image1, int32_t image2);
};

}  // namespace qelt
