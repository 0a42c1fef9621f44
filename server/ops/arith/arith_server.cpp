// The ImagingServer methods of the arithmetic family (synthetic images,
// halftoning and colour included) and their registration: thin wrappers
// around the pure functions of arith.h and basics.h.
#include "server/ops/arith/arith.h"

#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/ops/basics/basics.h"

namespace qelt {

namespace {

// Logs nothing itself, because it receives only the callable, so each Create_ method logs its own
// arguments first. guarded runs the callable, stores the built image with putImage and returns its
// handle, with 0 as the fallback answer when the shape function throws.
template <class F>
int32_t createOp(const char* name, F&& fn) {
  return guarded<int32_t>(name, 0, [&] { return putImage(fn()); });
}

// Unlike binaryOp, this wrapper logs the two handles itself and answers a Variant that holds one
// double per band. The function pointer lets Snr and Rms_Error share the lookup and the error
// handling.
Variant compareOp(const char* name, int32_t h1, int32_t h2,
                  std::vector<double> (*fn)(const Image&, const Image&)) {
  logOp(name, h1, h2);
  ImagePtr a = getImage(h1), b = getImage(h2);
  // A handle that yields no image gives an empty Variant before either comparison runs; an empty
  // Variant is also guarded's fallback, so both kinds of failure look the same to the caller.
  if (!a || !b) return Variant();
  return guarded<Variant>(name, Variant(), [&] { return Variant(fn(*a, *b)); });
}

// Indexes by the halftone method number, so method m reads names[m - 1]: method 4 gives names[3],
// "cluster 3". Any m outside 1..6 gives "unknown" rather than reading past the array.
const char* halftoneName(int m) {
  static const char* names[] = {"Floyd-Steinberg", "threshold", "dither",
                                "cluster 3",       "cluster 4", "cluster 8"};
  return m >= 1 && m <= 6 ? names[m - 1] : "unknown";
}

}  // namespace

// The lambda captures nothing because the operation is fixed. The result's data type comes from
// arithImages, and a one-band second operand is applied to every band of the first.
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

// zero2num arrives as an int32_t and is widened to a double for arithImages, so 7 becomes 7.0. The
// lambda captures it by reference and uses it within the binaryOp call. As in the other wrappers,
// the arguments after the callable repeat the method's parameters that are not handles.
int32_t ServerArith::Divide_Image(int32_t Image1, int32_t image2, int32_t zero2num) {
  return binaryOp(
      "Divide_Image", Image1, image2,
      [&](const Image& a, const Image& b) {
        return arithImages(a, b, ArithOp::Divide, zero2num);
      },
      zero2num);
}

// The registration declares these operands with kIntegerTypes, and logicImages refuses floating
// and complex data. A BYTE operand combined with a SHORT one is widened by value, so the result is
// SHORT.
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

// Keeps the image's own type: a BYTE value of 0 becomes 255, and 200 becomes 55.
int32_t ServerArith::Not_Image(int32_t image) {
  return unaryOp("Not_Image", image, [](const Image& in) { return notImage(in); });
}

// The two ratio methods differ only in the result type. For SHORT data with value 200 and a ratio
// of 1.5, this one clips 300 to 255 and answers BYTE, while Gray_Multiply2 keeps 300 as SHORT. For
// BYTE data both give 255.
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

// radius is a double so that half radii draw odd diameters. With centre (2, 2) and radius 1,
// exactly five pixels satisfy dx^2 + dy^2 <= 1: the centre and its four neighbours.
int32_t ServerArith::Create_Circle(int32_t width, int32_t height, int32_t centerx,
                                   int32_t centery, double radius) {
  logOp("Create_Circle", width, height, centerx, centery, radius);
  return createOp("Create_Circle",
                  [&] { return createCircle(width, height, centerx, centery, radius); });
}

// With radius1 10 and radius2 5, pixels up to distance 10 are 255, the value falls linearly to
// about half of 255 at distance 12.5, and it reaches 0 at distance 15.
int32_t ServerArith::Create_Degenerate_Circle(int32_t width, int32_t height, int32_t centerx,
                                              int32_t centery, int32_t radius1,
                                              int32_t radius2) {
  logOp("Create_Degenerate_Circle", width, height, centerx, centery, radius1, radius2);
  return createOp("Create_Degenerate_Circle", [&] {
    return createDegenerateCircle(width, height, centerx, centery, radius1, radius2);
  });
}

// With tlx 2 and sqwidth 3, the rectangle covers columns 2..4. The registration allows sqwidth and
// sqheight of 0, which give an empty range of columns or rows and so leave the image all
// background.
int32_t ServerArith::Create_Rectangle(int32_t width, int32_t height, int32_t tlx, int32_t tly,
                                      int32_t sqwidth, int32_t sqheight) {
  logOp("Create_Rectangle", width, height, tlx, tly, sqwidth, sqheight);
  return createOp("Create_Rectangle", [&] {
    return createRectangle(width, height, tlx, tly, sqwidth, sqheight);
  });
}

// From (0, 0) to (4, 2) the longer axis is x, so five pixels are set, one in each column 0..4.
// Swapping the two ends gives the same cells.
int32_t ServerArith::Create_Line(int32_t width, int32_t height, int32_t tlx, int32_t tly,
                                 int32_t brx, int32_t bry) {
  logOp("Create_Line", width, height, tlx, tly, brx, bry);
  return createOp("Create_Line",
                  [&] { return createLine(width, height, tlx, tly, brx, bry); });
}

// With firstx 2 and blockx 3, columns 0 and 1 stay black, columns 2..4 start a white cell, columns
// 5..7 a black one, and the cells keep alternating. Rows follow the same pattern from firsty.
int32_t ServerArith::Create_Checkboard(int32_t width, int32_t height, int32_t firstx,
                                       int32_t firsty, int32_t blockx, int32_t blocky) {
  logOp("Create_Checkboard", width, height, firstx, firsty, blockx, blocky);
  return createOp("Create_Checkboard", [&] {
    return createCheckboard(width, height, firstx, firsty, blockx, blocky);
  });
}

// Lengths are full axes: hor_length 10 and ver_length 6 give semi-axes of 5 and 3 pixels about
// (centerx, centery).
int32_t ServerArith::Create_Ellipse(int32_t width, int32_t height, int32_t centerx,
                                    int32_t centery, int32_t hor_length, int32_t ver_length) {
  logOp("Create_Ellipse", width, height, centerx, centery, hor_length, ver_length);
  return createOp("Create_Ellipse", [&] {
    return createEllipse(width, height, centerx, centery, hor_length, ver_length);
  });
}

// With size 8 and freq 1, t = 0 gives 255, t = 2 gives 127.5 rounded up to 128, and t = 4 gives 0.
// With choice 1, t is the column.
int32_t ServerArith::Create_Cosine(int32_t image_size, int32_t freq, int32_t choice) {
  logOp("Create_Cosine", image_size, freq, choice);
  return createOp("Create_Cosine",
                  [&] { return createWave(Wave::Cosine, image_size, freq, choice); });
}

// With size 8 and freq 1, t = 0 gives 127.5 rounded up to 128, and t = 2 gives 255.
int32_t ServerArith::Create_Sine(int32_t image_size, int32_t freq, int32_t choice) {
  logOp("Create_Sine", image_size, freq, choice);
  return createOp("Create_Sine",
                  [&] { return createWave(Wave::Sine, image_size, freq, choice); });
}

// With size 8 and freq 2, each period is 4 samples: t = 0 and 1 are 255, t = 2 and 3 are 0, and
// the pattern repeats.
int32_t ServerArith::Create_Squarewave(int32_t image_size, int32_t freq, int32_t choice) {
  logOp("Create_Squarewave", image_size, freq, choice);
  return createOp("Create_Squarewave",
                  [&] { return createWave(Wave::Square, image_size, freq, choice); });
}

// fthreshval is widened from float to double for halftone. retain_image and verbose reach unaryOp
// only in its trailing arguments, and verbose is also read afterwards for the console note.
int32_t ServerArith::QELThalftone(int32_t image, int32_t method, int32_t maxval,
                                  float fthreshval, int32_t retain_image, int32_t verbose) {
  int32_t r = unaryOp(
      "QELThalftone", image,
      [&](const Image& in) { return halftone(in, method, maxval, fthreshval); }, method,
      maxval, fthreshval, retain_image, verbose);
  // The note is written only after a successful halftone (a nonzero handle) and only when the
  // console is on. A refused maxval or method therefore leaves no console line.
  if (r != 0 && verbose != 0 && Console::instance().on())
    Console::instance().append(std::string("halftone: ") + halftoneName(method));
  return r;
}

// Forwards to remapImage of basics.h. The registration offers data_type 0..4 (BYTE to DOUBLE) and
// asks for dmax >= dmin.
int32_t ServerArith::REMAPP(int32_t image, int32_t data_type, int32_t dmin, int32_t dmax) {
  return unaryOp(
      "REMAPP", image, [&](const Image& in) { return remapImage(in, data_type, dmin, dmax); },
      data_type, dmin, dmax);
}

// maskP is a span captured by reference and read during the call. The inverse (choice 2) depends
// on the kPctHistoryProg records that the forward transform left in the image's history.
int32_t ServerArith::pct_color(int32_t image, int32_t is_mask, std::span<const double> maskP,
                               int32_t choice) {
  return unaryOp(
      "pct_color", image, [&](const Image& in) { return pctColor(in, is_mask, maskP, choice); },
      is_mask, maskP, choice);
}

// norm and refwhite may be shorter than three values: colorXform treats a missing or non-positive
// norm entry as "take the band as it stands", and ignores refwhite unless it holds three positive
// values.
int32_t ServerArith::ColorXform(int32_t image, int32_t color_format,
                                std::span<const double> norm, std::span<const double> refwhite,
                                int32_t dir) {
  return unaryOp(
      "ColorXform", image,
      [&](const Image& in) { return colorXform(in, color_format, norm, refwhite, dir); },
      color_format, norm, refwhite, dir);
}

// With Direction 1, BYTE 6 (binary 110) becomes 6 ^ 3 = 5 (binary 101). Direction 0 maps 5 back to
// 6.
int32_t ServerArith::Gray_Binary(int32_t image, int32_t Direction) {
  return unaryOp(
      "Gray_Binary", image, [&](const Image& in) { return grayBinary(in, Direction); },
      Direction);
}

// A one-band real image comes back as a copy marked CF_GRAY; any other band count except three is
// refused.
int32_t ServerArith::Luminance_Image(int32_t image) {
  return unaryOp("Luminance_Image", image, [](const Image& in) { return luminanceImage(in); });
}

int32_t ServerArith::Lum_Average(int32_t image) {
  return unaryOp("Lum_Average", image, [](const Image& in) { return lumAverage(in); });
}

// num_bits is passed as the number of levels, which is how the registration describes it, with a
// minimum and default of 2.
int32_t ServerArith::Graylevel_Quant(int32_t image, int32_t num_bits, int32_t choice) {
  return unaryOp(
      "Graylevel_Quant", image,
      [&](const Image& in) { return graylevelQuant(in, num_bits, choice); }, num_bits, choice);
}

// The argument order matters: Image1 is the original, whose largest magnitude sets the peak for
// data other than BYTE.
Variant ServerArith::Snr(int32_t Image1, int32_t image2) {
  return compareOp("Snr", Image1, image2, &peakSnr);
}

// The RMS difference is the same whichever image comes first.
Variant ServerArith::Rms_Error(int32_t Image1, int32_t image2) {
  return compareOp("Rms_Error", Image1, image2, &rmsError);
}

// Binds each exposed method name to its member pointer and describes its parameters in call order.
// t.image is used for methods answering an image handle, and t.value for Snr and Rms_Error, which
// answer a Variant. Bounds such as from, range and choose, and type sets such as kIntegerTypes and
// kRealTypes, state the accepted values to callers.
void registerArithOps(OpTable& t) {
  using S = ImagingServer;
  t.image("Add_Image", &S::Add_Image,
          {img("input_im1", "first image"),
           img("input_im2", "second image, same size; same band count or one band")});
  t.image("Subtract_Image", &S::Subtract_Image,
          {img("Image1", "image subtracted from"),
           img("image2", "image subtracted, same size; same band count or one band")});
  t.image("Multiply_Image", &S::Multiply_Image,
          {img("input_im1", "first image"),
           img("input_im2", "second image, same size; same band count or one band")});
  // zero2num is declared with arg rather than img because it is a value, not an image handle.
  t.image("Divide_Image", &S::Divide_Image,
          {img("Image1", "dividend image"),
           img("image2", "divisor image, same size; same band count or one band"),
           arg("zero2num", "result where the divisor is 0")});
  t.image("And_Image", &S::And_Image,
          {img("Image1", "first image", kIntegerTypes),
           img("image2", "second image, same size", kIntegerTypes)});
  t.image("Or_Image", &S::Or_Image,
          {img("Image1", "first image", kIntegerTypes),
           img("image2", "second image, same size", kIntegerTypes)});
  t.image("Xor_Image", &S::Xor_Image,
          {img("Image1", "first image", kIntegerTypes),
           img("image2", "second image, same size", kIntegerTypes)});
  t.image("Not_Image", &S::Not_Image,
          {img("image", "image; bitwise complement in its type", kIntegerTypes)});
  t.image("Gray_Multiply", &S::Gray_Multiply,
          {img("image", "image; result BYTE clipped to 0..255", kRealTypes),
           arg("ratio", "factor, finite")});
  t.image("Gray_Multiply2", &S::Gray_Multiply2,
          {img("image", "image; keeps its data type"),
           arg("ratio", "factor, finite")});
  t.image("Create_Circle", &S::Create_Circle,
          {arg("width", "columns").from(1),
           arg("height", "rows (at most 16384 x 16384 pixels)").from(1),
           arg("centerx", "centre column"),
           arg("centery", "centre row"),
           arg("radius", "the pixels at most this far from the centre; d / 2 draws the circle of diameter d").from(0)});
  t.image("Create_Degenerate_Circle", &S::Create_Degenerate_Circle,
          {arg("width", "columns").from(1),
           arg("height", "rows").from(1),
           arg("centerx", "centre column"),
           arg("centery", "centre row"),
           arg("radius1", "radius of the solid disc").from(0),
           arg("radius2", "width of the edge falling to 0 (0 sharp)").from(0)});
  t.image("Create_Rectangle", &S::Create_Rectangle,
          {arg("width", "columns").from(1),
           arg("height", "rows").from(1),
           arg("tlx", "left column"),
           arg("tly", "top row"),
           arg("sqwidth", "rectangle columns").from(0),
           arg("sqheight", "rectangle rows").from(0)});
  t.image("Create_Line", &S::Create_Line,
          {arg("width", "columns").from(1),
           arg("height", "rows").from(1),
           arg("tlx", "first end's column"),
           arg("tly", "first end's row"),
           arg("brx", "second end's column"),
           arg("bry", "second end's row")});
  t.image("Create_Checkboard", &S::Create_Checkboard,
          {arg("width", "columns").from(1),
           arg("height", "rows").from(1),
           arg("firstx", "first white cell's column").from(0),
           arg("firsty", "first white cell's row").from(0),
           arg("blockx", "cell columns").from(1),
           arg("blocky", "cell rows").from(1)});
  t.image("Create_Ellipse", &S::Create_Ellipse,
          {arg("width", "columns").from(1),
           arg("height", "rows").from(1),
           arg("centerx", "centre column"),
           arg("centery", "centre row"),
           arg("hor_length", "horizontal axis length").from(0),
           arg("ver_length", "vertical axis length").from(0)});
  t.image("Create_Cosine", &S::Create_Cosine,
          {arg("image_size", "side of the square image").from(1),
           arg("freq", "whole periods across the image").from(0),
           arg("choice", "choice").choose({{1, "changes along the rows (x)"}, {2, "down the columns (y)"}})});
  t.image("Create_Sine", &S::Create_Sine,
          {arg("image_size", "side of the square image").from(1),
           arg("freq", "whole periods across the image").from(0),
           arg("choice", "choice").choose({{1, "changes along the rows (x)"}, {2, "down the columns (y)"}})});
  t.image("Create_Squarewave", &S::Create_Squarewave,
          {arg("image_size", "side of the square image").from(1),
           arg("freq", "whole periods across the image").from(0),
           arg("choice", "choice").choose({{1, "changes along the rows (x)"}, {2, "down the columns (y)"}})});
  // The registered parameter names, such as "halftone" here, are the names shown to callers; the
  // C++ parameter names play no part.
  t.image("QELThalftone", &S::QELThalftone,
          {img("image", "image", kRealTypes),
           arg("halftone", "method").choose({{1, "Floyd-Steinberg"}, {2, "fixed threshold"}, {3, "Bayer 4x4"}, {4, "clustered dots 3x3"}, {5, "clustered dots 4x4"}, {6, "clustered dots 8x8"}}),
           arg("maxval", "white value, >= 1 and within the data type (values read relative to it)"),
           arg("fthreshval", "threshold as a fraction of maxval (method 2)").range(0, 1),
           arg("retain_image", "not used"),
           arg("verbose", "1 names the method on the console")});
  t.image("REMAPP", &S::REMAPP,
          {img("image", "image"),
           arg("data_type", "data type").choose({{0, "BYTE"}, {1, "SHORT"}, {2, "INTEGER"}, {3, "FLOAT"}, {4, "DOUBLE"}}),
           arg("dmin", "value the lowest maps to"),
           arg("dmax", "value the highest maps to, >= dmin")});
  // The inverse accepts only an image that still carries the forward transform's history records.
  t.image("pct_color", &S::pct_color,
          {img("image", "image of 2..64 bands (the inverse: a forward result)", kRealTypes),
           arg("is_mask", "is mask").flag("leaves pixels equal to maskP out of the statistics", "not"),
           arg("maskP", "one value per band: the background left out"),
           arg("choice", "choice").choose({{1, "forward"}, {2, "inverse (needs the forward's history)"}})});
  t.image("ColorXform", &S::ColorXform,
          {img("image", "three-band image; result FLOAT", kRealTypes),
           arg("color_format", "color format").choose({{3, "HSL"}, {4, "HSV"}, {5, "SCT"}, {6, "CCT"}, {7, "Luv"}, {8, "Lab"}, {9, "XYZ"}}),
           arg("norm", "three full-scale values of R,G,B (<= 0 or none: as they stand)"),
           arg("refwhite", "three values of the reference white for Lab and Luv (<= 0: 1,1,1)"),
           arg("dir", "direction").choose({{1, "RGB to the format"}, {-1, "back to RGB"}})});
  t.image("Gray_Binary", &S::Gray_Binary,
          {img("image", "image", kIntegerTypes),
           arg("Direction", "Direction").flag("natural binary to Gray code", "Gray code to natural binary")});
  t.image("Luminance_Image", &S::Luminance_Image,
          {img("image", "three-band image; 0.299 R + 0.587 G + 0.114 B", kRealTypes)});
  t.image("Lum_Average", &S::Lum_Average,
          {img("image", "image of 1..64 bands; the mean of the bands", kRealTypes)});
  t.image("Graylevel_Quant", &S::Graylevel_Quant,
          {img("image", "image", kRealTypes),
           arg("num_bits", "number of levels").from(2).byDefault("2"),
           arg("choice", "choice").choose({{0, "standard"}, {1, "improved grey-scale (IGS) quantisation"}})});
  // -1 stands for a band with no error, whose ratio would be infinite.
  t.value("Snr", &S::Snr,
          {img("Image1", "original image"),
           img("image2", "image compared, same size and bands; answers PSNR in dB per band (-1: no error)")});
  t.value("Rms_Error", &S::Rms_Error,
          {img("Image1", "first image"),
           img("image2", "second image, same size and bands; answers the RMS difference per band")});
}

}  // namespace qelt
