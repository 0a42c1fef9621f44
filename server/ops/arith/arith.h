// Pure functions behind the arithmetic, logic, synthetic-image, conversion
// and comparison methods. They throw BadInput for parameters they cannot work
// with; the server methods then answer 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "server/Image.h"

namespace qelt {

// ---- Arithmetic and logic (arith.cpp) --------------------------------------
//
// Result types of the pixel-wise arithmetic. One rule for all four
// operations: the result takes the narrowest data type that holds every
// exact result the operation can give on the operands' data types.
//   * Both operands integer (BYTE, SHORT, INTEGER): the range of results is
//     worked out from the two types' ranges (sum, difference or product of
//     their extremes) and the narrowest of BYTE, SHORT, INTEGER holding it is
//     taken; a range beyond INTEGER gives DOUBLE. So BYTE+BYTE is SHORT
//     (0..510), BYTE-BYTE is SHORT (-255..255), BYTE*BYTE is INTEGER
//     (0..65025), SHORT+SHORT is INTEGER, INTEGER+INTEGER is DOUBLE.
//   * Division always has a fractional result: it is treated as an operation
//     with a floating operand.
//   * A floating operand (FLOAT, DOUBLE), or division: FLOAT when every
//     operand is exactly representable in FLOAT (BYTE, SHORT, FLOAT), else
//     DOUBLE (INTEGER or DOUBLE involved). Floating results are rounded as
//     the IEEE arithmetic of that type rounds them.
//   * A COMPLEX operand makes the result COMPLEX (complex arithmetic; a REAL
//     operand counts as having a zero imaginary part); complex data are
//     FLOAT or DOUBLE by the floating rule.
// Operands must have the same size. Band counts must agree, or one operand
// has one band, which then applies to every band of the other.
enum class ArithOp { Add, Subtract, Multiply, Divide };
int32_t arithResultType(ArithOp op, int32_t typeA, int32_t typeB);
Image arithImages(const Image& a, const Image& b, ArithOp op, double zero2num = 0.0);

// Bitwise logic on integer data (BYTE, SHORT, INTEGER). The result has the
// wider of the two types; a narrower operand is widened by value first, so
// no bit of either operand is lost. Floating or complex data are refused.
enum class LogicOp { And, Or, Xor };
Image logicImages(const Image& a, const Image& b, LogicOp op);
// Bitwise complement in the image's own type (255 - v for BYTE).
Image notImage(const Image& in);

// Every sample times `factor` taken as the decimal it was typed as (the
// shortest digits that read back as the same float: 1.3f is 1.3), in
// `dataType`: rounded half to even and saturated for the integer types, the
// product of integer data worked out exactly (95 x 1.3 = 123.5 gives 124);
// both parts of complex data.
Image scaleByTypedFactor(const Image& in, float factor, int32_t dataType);
// Grey levels times `ratio`: rounded and clipped to 0..255, result BYTE.
Image grayMultiplyClip(const Image& in, float ratio);
// Grey levels times `ratio` in the image's own data type (rounded and
// saturated for integer types; both parts of complex data).
Image grayMultiplyKeep(const Image& in, float ratio);

// ---- Comparison --------------------------------------------------------------
// Root-mean-square difference per band (magnitude of the difference for
// complex data). Throws BadInput for different sizes or band counts.
std::vector<double> rmsError(const Image& a, const Image& b);
// Peak signal-to-noise ratio per band in decibels, 10 log10(peak^2 / MSE),
// with `a` taken as the original: peak is 255 for BYTE data, else the largest
// magnitude in `a` (1 when `a` is all zero). A band with no error has an
// infinite ratio, reported as -1.
std::vector<double> peakSnr(const Image& a, const Image& b);

// ---- Conversions -------------------------------------------------------------
// Gray code: direction 1 natural binary to Gray code (g = b ^ (b >> 1)),
// direction 0 Gray code back to natural binary. Integer data only; the bit
// pattern of the type's width is converted.
Image grayBinary(const Image& in, int direction);
// Grey-level quantisation to `levels` levels (2 and up) of equal width over
// the data's span (0..255 for BYTE, the image's own range for other types):
// each value goes to the bottom of its level. `choice` 0 is standard
// quantisation, 1 improved grey-scale (IGS) quantisation, which adds the
// remainder of the previous pixel's sum along each row before quantising so
// the false contours of coarse levels break up. Keeps the data type.
Image graylevelQuant(const Image& in, int levels, int choice);
// ---- Synthetic images (synth.cpp) ------------------------------------------
// All are one-band BYTE images, 0 background and 255 objects, `width`
// columns by `height` rows; shapes are clipped to the image.
// Disc of all pixels with (x-cx)^2 + (y-cy)^2 <= r^2 (insideCircle); a
// radius of d / 2 is the circle of diameter d.
Image createCircle(int width, int height, int cx, int cy, double radius);
// Disc of radius `radius1` whose edge is blurred: 255 up to radius1, falling
// linearly with the distance to 0 at radius1 + radius2 (radius2 0: sharp).
Image createDegenerateCircle(int width, int height, int cx, int cy, int radius1, int radius2);
// Columns tlx .. tlx+sqwidth-1, rows tly .. tly+sqheight-1; a block of
// sqwidth x sqheight about a centre cell starts at blockStart (Shapes.h).
Image createRectangle(int width, int height, int tlx, int tly, int sqwidth, int sqheight);
// Eight-connected line from (tlx, tly) to (brx, bry), x being the column:
// one pixel per step along the longer axis, the cells walkLine (Shapes.h)
// gives, the same either way round; the parts outside the image are dropped.
Image createLine(int width, int height, int tlx, int tly, int brx, int bry);
// Cells of blockx x blocky from column firstx and row firsty on, the cell
// at the start white and alternating from there; left of firstx and above
// firsty the image stays black.
Image createCheckboard(int width, int height, int firstx, int firsty, int blockx, int blocky);
// Filled ellipse centred at (cx, cy) whose horizontal and vertical axes are
// hor_length and ver_length pixels long (semi-axes half of that).
Image createEllipse(int width, int height, int cx, int cy, int horLength, int verLength);
// Waves on a size x size image with `freq` whole periods across it.
// choice 1 (horizontal): the value changes along the row (x); choice 2
// (vertical): along the column (y). Cosine and sine are
// 127.5 (1 + cos) and 127.5 (1 + sin) of 2 pi freq t / size, halves
// rounded up;
// the square wave is 255 in the first half of each period, 0 in the second.
enum class Wave { Cosine, Sine, Square };
Image createWave(Wave kind, int size, int freq, int choice);

// ---- Halftoning (halftone.cpp) ---------------------------------------------
// Halftones every band to the two values 0 and maxval (BYTE when maxval
// fits, else SHORT, else INTEGER). Values are read relative to maxval (0
// black, maxval white), so maxval is the input's white level: a BYTE image
// takes at most 255, a SHORT one 32767 (a larger maxval could only give an
// all-black result and is refused); FLOAT and DOUBLE take any. Methods: 1 Floyd-Steinberg error diffusion (threshold maxval/2,
// serpentine scan), 2 fixed threshold at fthresh * maxval (fthresh 0..1),
// 3 ordered dither with the 4x4 Bayer matrix, 4, 5, 6 clustered-dot
// ordered dither with 3x3, 4x4 and 8x8 cells.
Image halftone(const Image& in, int method, int maxval, double fthresh);

// ---- Colour (color.cpp) ------------------------------------------------------
// Luminance Y = 0.299 R + 0.587 G + 0.114 B (ITU-R BT.601 weights) of a
// three-band image, in the image's data type (rounded for integer types); a
// one-band image is its own luminance.
Image luminanceImage(const Image& in);
// Plain average of the bands, in the image's data type (rounded).
Image lumAverage(const Image& in);

// Colour-space transforms between RGB and colour format `format` (CF_HSL ..
// CF_XYZ); dir 1 forward (RGB to `format`), -1 inverse. See color.cpp for
// the formulas and units. `norm` (three values, or none) gives each band's
// full-scale value: RGB is divided by it before the forward transform and
// multiplied by it after the inverse; a value <= 0 means the band is taken
// as it stands (HSL, LAB and LUV then measure against the white of the data
// type, 255 for BYTE, and record it for the inverse). `refwhite` (three values) is the RGB of the reference white
// for LAB and LUV in normalised units; values <= 0 mean (1, 1, 1). The
// result is FLOAT.
Image colorXform(const Image& in, int format, std::span<const double> norm,
                 std::span<const double> refwhite, int dir);

// Principal-components (Hotelling) transform of the bands. Forward (choice
// 1): each pixel's band vector minus the band means is projected on the
// eigenvectors of the band covariance, largest eigenvalue first; result
// FLOAT (DOUBLE for INTEGER and DOUBLE data, which FLOAT cannot hold). With
// isMask not 0, pixels whose bands all equal maskP (one value per band) are
// left out of the statistics (a background colour), but are transformed
// like the rest. The basis (means, eigenvectors, the source's data type)
// travels in the result's history as records of program kPctHistoryProg, so
// duplicates of the result, and the result written to a file that keeps the
// history, find it again. Inverse (choice 2): projects back with the basis
// in the image's history, drops those records and returns the source's data
// type; an image without them is refused.
constexpr int32_t kPctHistoryProg = 1042;
Image pctColor(const Image& in, int isMask, std::span<const double> maskP, int choice);

}  // namespace qelt
