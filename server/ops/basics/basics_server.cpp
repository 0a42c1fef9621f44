// The ImagingServer methods of the image-basics family and their
// registration: reading, writing, making and querying images, the console.
#include "server/ops/basics/basics.h"

#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/io/ImageIO.h"
#include "server/io/IoSupport.h"
#include "server/ops/lossless/entropy.h"

namespace qelt {

// Reads the file through io::readImageFile and stores the result with putImage, whose handle is
// the answer. Any exception inside the guarded body, including BadInput, makes the answer 0.
int32_t ServerBasics::Read_Image(const std::string& file_name) {
  logOp("Read_Image", file_name);
  return guarded<int32_t>("Read_Image", 0, [&]() -> int32_t {
    // A refusal gives 0, its reason kept as lastFailureReason().
    std::string why;
    std::optional<Image> im = io::readImageFile(file_name, &why);
    // A refusal that gives no reason of its own still gets a message, so lastFailureReason() is
    // never left empty for a failed read.
    if (!im) throw BadInput(why.empty() ? "the file cannot be read" : why);
    // An image read from coded data (a JPEG stream, a compression method's
    // container) keeps them from the one read of the file, as a decoder's
    // result does: Save_Compressed_Data writes them out again.
    return putImage(std::move(*im));
  });
}

// set_up and showmessages are only logged. new_format picks the file format.
void ServerBasics::Write_Image(int32_t image, const std::string& file_name, int32_t retain_image,
                               int32_t set_up, int32_t new_format, int32_t showmessages) {
  logOp("Write_Image", image, file_name, retain_image, set_up, new_format, showmessages);
  ImagePtr im = getImage(image);
  if (!im) throw ServerError("Write_Image: no such image");
  // Only io::WriteError is turned into a ServerError with the same message. Because it is
  // rethrown, the removal below is skipped, so a failed write keeps the image even when
  // retain_image is 0.
  try {
    io::writeImageFile(*im, file_name, new_format);
  } catch (const io::WriteError& e) {
    throw ServerError(e.what());
  }
  // Reached only after the write succeeded. Any nonzero retain_image keeps the handle.
  if (retain_image == 0) Store::instance().removeImage(image);
}

void ServerBasics::Delete_Image(int32_t image) {
  logOp("Delete_Image", image);
  Store::instance().removeImage(image);
}

// The operation returns its input as it is. unaryOp looks up the handle and runs it.
int32_t ServerBasics::Duplicate_Image(int32_t image) {
  // The copy shares the pixels until one side is written (see Bands).
  return unaryOp("Duplicate_Image", image, [](const Image& in) { return in; });
}

// dmin and dmax arrive as integers and widen to double, so only whole-number ranges can be asked
// for. condRemapImage hands back the input itself when it is already of dtype, REAL and inside
// dmin..dmax; otherwise it remaps.
int32_t ServerBasics::CondRemap_Image(int32_t image, int32_t dtype, int32_t dmin, int32_t dmax) {
  return unaryOp(
      "CondRemap_Image", image,
      [&](const Image& in) { return condRemapImage(in, dtype, dmin, dmax); }, dtype, dmin, dmax);
}

// Always remaps. For example, values spanning 10..20 mapped onto 0..255 use scale 25.5 and shift
// -255, so a sample of 15 gives 127.5 before rounding and saturation.
int32_t ServerBasics::Remap_Image(int32_t image, int32_t dtype, int32_t dmin, int32_t dmax) {
  return unaryOp(
      "Remap_Image", image, [&](const Image& in) { return remapImage(in, dtype, dmin, dmax); },
      dtype, dmin, dmax);
}

// Refuses by answering 0 and setting lastFailureReason(), without throwing. The size product is
// taken in 64 bits, so 65536 x 65536 cannot wrap round in int arithmetic before the comparison.
int32_t ServerBasics::Create_Black(int32_t width, int32_t height) {
  // A mistyped size would take all memory: refused like the patterns'.
  const bool fits = width >= 1 && height >= 1 && int64_t(width) * height <= kMaxCreatedPixels;
  if (!fits) {
    lastFailureReason() = "the size must be at least 1 x 1 and at most 16384 x 16384 pixels";
    return 0;
  }
  // New_Image takes height before width, hence the swapped order. The result is one grey BYTE band
  // of REAL data with format IF_ELT.
  return New_Image(IF_ELT, CF_GRAY, 1, height, width, BYTE, REAL);
}

int32_t ServerBasics::New_Image(int32_t image_format, int32_t color_space, int32_t bands,
                                int32_t height, int32_t width, int32_t data_type,
                                int32_t data_format) {
  logOp("New_Image", image_format, color_space, bands, height, width, data_type, data_format);
  return guarded<int32_t>("New_Image", 0, [&]() -> int32_t {
    // The band limit of 4096 matches the range the registration declares for bands.
    const bool sane = bands >= 1 && bands <= 4096 && height >= 1 && width >= 1 &&
                      validDataType(data_type) && (data_format == REAL || data_format == COMPLEX);
    require(sane, "bad size, band count, data type or format");
    // A size no one could mean is refused before anything is allocated, with
    // the limit an image read from a file is held to. Sides below 2^31 and
    // up to 4096 bands of 16 bytes: the product takes more than 64 bits.
    const int cvType = CV_MAKETYPE(cvDepth(data_type), data_format == COMPLEX ? 2 : 1);
    // CV_ELEM_SIZE is at most 16 here (DOUBLE COMPLEX: two 8-byte channels), so perPixel is at
    // most 4096 * 16 = 2^16.
    const uint64_t perPixel = uint64_t(bands) * CV_ELEM_SIZE(cvType);
    // Worked bound: 2^30 x 2^30 pixels give 2^60. Times 2^16 that is 2^76 bytes, beyond uint64_t
    // but well inside 128 bits.
    const unsigned __int128 need =
        static_cast<unsigned __int128>(uint64_t(height) * uint64_t(width)) * perPixel;
    const uint64_t limit = io::maxImageBytes();
    if (need > limit) {
      // Past 64 bits the amount is shown in MB rounded up: (need + 2^20 - 1) >> 20. With need
      // below 2^78 that is below 2^58, so the cast to uint64_t keeps it whole.
      const std::string needed =
          need >> 64 ? std::to_string(static_cast<uint64_t>((need + (1u << 20) - 1) >> 20)) + " MB"
                     : io::detail::amount(static_cast<uint64_t>(need), true);
      throw BadInput("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, " + std::to_string(bands) + (bands == 1 ? " band" : " bands") +
                     " of " + dataTypeName(data_type) + (data_format == COMPLEX ? " COMPLEX" : "") +
                     " needs " + needed + ", more than the " + io::detail::amount(limit, false) +
                     " an image may take (QELT_MAX_IMAGE_BYTES)");
    }
    Image im;
    // make can still refuse after the checks above; the same message is used then.
    require(Image::make(im, bands, height, width, data_type, data_format, color_space),
            "bad size, band count, data type or format");
    // The format code is stored as given; nothing here checks it.
    im.imageFormat = image_format;
    return putImage(std::move(im));
  });
}

// Unlike the other operations, this converts the stored image under its own handle through
// updateImage instead of making a new one. The answer is 1 when updateImage reports success, else
// 0. The lambda itself always reports true.
int32_t ServerBasics::Cast_Image(int32_t image, int32_t dtype) {
  logOp("Cast_Image", image, dtype);
  // A bad type answers 0 here, before the guarded body runs.
  if (!validDataType(dtype)) return 0;
  return guarded<int32_t>("Cast_Image", 0, [&]() -> int32_t {
    return Store::instance().updateImage(image, [&](Image& im) {
      im = castImage(im, dtype);
      return true;
    }) ? 1 : 0;
  });
}

// bandno counts from 1. extractBand refuses numbers outside 1..nbands, and the guarded path then
// answers 0.
int32_t ServerBasics::Extract_Band(int32_t image, int32_t bandno) {
  return unaryOp(
      "Extract_Band", image, [&](const Image& in) { return extractBand(in, bandno); }, bandno);
}

int32_t ServerBasics::Assemble_Bands(std::span<const int32_t> images) {
  logOp("Assemble_Bands", images);
  // held keeps every looked-up image owned while assembleBands reads them through the raw pointers
  // in parts.
  std::vector<ImagePtr> held;
  std::vector<const Image*> parts;
  for (int32_t h : images) {
    ImagePtr p = getImage(h);
    // One unknown handle answers 0 at once, before anything is assembled. An empty list gets
    // through to assembleBands, which refuses it.
    if (!p) return 0;
    // The raw pointer is taken before the move below, which leaves p empty.
    parts.push_back(p.get());
    held.push_back(std::move(p));
  }
  return guarded<int32_t>("Assemble_Bands", 0,
                          [&] { return putImage(assembleBands(parts)); });
}

int32_t ServerBasics::GetNoOfRows_Image(int32_t image) {
  ImagePtr p = getImage(image);
  return p ? p->rows() : 0;
}

int32_t ServerBasics::GetNoOfCols_Image(int32_t image) {
  ImagePtr p = getImage(image);
  return p ? p->cols() : 0;
}

int32_t ServerBasics::GetNoOfBands_Image(int32_t image) {
  ImagePtr p = getImage(image);
  return p ? p->nbands() : 0;
}

// An unknown handle answers 0, the same as BYTE, so this answer alone does not show whether the
// handle exists. GetDataFormat_Image's 0 is likewise also REAL.
int32_t ServerBasics::GetDataType_Image(int32_t image) {
  ImagePtr p = getImage(image);
  return p ? p->dataType : 0;
}

int32_t ServerBasics::GetDataFormat_Image(int32_t image) {
  ImagePtr p = getImage(image);
  return p ? p->dataFormat : 0;
}

// Answers seven values in this order; an unknown handle gives seven zeros.
Variant ServerBasics::GetImageInfo(int32_t image) {
  ImagePtr p = getImage(image);
  if (!p) return Variant(std::vector<double>(7, 0.0));
  return Variant(std::vector<double>{double(p->colorFormat), double(p->imageFormat),
                                     double(p->dataFormat), double(p->dataType),
                                     double(p->nbands()), double(p->rows()), double(p->cols())});
}

Variant ServerBasics::GetPixel_Image(int32_t image, int32_t row, int32_t col) {
  ImagePtr p = getImage(image);
  // An unknown handle answers an empty Variant without setting a reason. A position outside the
  // image answers an empty Variant and does set one.
  if (!p) return Variant();
  if (row < 0 || col < 0 || row >= p->rows() || col >= p->cols()) {
    lastFailureReason() = "the pixel lies outside the image";
    return Variant();
  }
  std::vector<double> v;
  for (const cv::Mat& b : p->bands) {
    // cv::Rect takes x (column) before y (row). For a two-channel band the conversion keeps both
    // channels, and element 0 is the real part.
    cv::Mat px = b(cv::Rect(col, row, 1, 1));
    cv::Mat d;
    px.convertTo(d, CV_64F);
    v.push_back(d.ptr<double>(0)[0]);  // real part first for complex data
  }
  return Variant(std::move(v));
}

// The whole span is zeroed first. A band is written only when all four of its slots fit. For
// example, a span of 6 with two bands fills band 1's four values and leaves the last two at 0.
void ServerBasics::GetDataRange_Image(int32_t image, std::span<double> range) {
  std::fill(range.begin(), range.end(), 0.0);
  ImagePtr p = getImage(image);
  if (!p) return;
  for (int b = 0; b < p->nbands() && static_cast<size_t>(b + 1) * 4 <= range.size(); ++b) {
    const cv::Mat& m = p->bands[b];
    cv::Mat parts[2];
    // minMaxLoc takes a single channel, so complex bands are split into their real and imaginary
    // planes. Each plane's minimum and maximum are found on its own.
    if (m.channels() == 2) cv::split(m, parts);
    else parts[0] = m;
    cv::minMaxLoc(parts[0], &range[b * 4], &range[b * 4 + 1]);
    if (m.channels() == 2) cv::minMaxLoc(parts[1], &range[b * 4 + 2], &range[b * 4 + 3]);
  }
}

// Flip code 1 turns the image about its vertical axis, mirroring left to right. Vertical_Flip uses
// 0, mirroring top to bottom.
int32_t ServerBasics::Horizontal_Flip(int32_t image) {
  return unaryOp("Horizontal_Flip", image, [](const Image& in) { return flipImage(in, true); });
}

int32_t ServerBasics::Vertical_Flip(int32_t image) {
  return unaryOp("Vertical_Flip", image, [](const Image& in) { return flipImage(in, false); });
}

// The window handle is ignored; the answer is always 0.
int32_t ServerBasics::Set_Console(int64_t) {
  Console::instance().start();
  return 0;
}

void ServerBasics::Close_Console() { Console::instance().stop(); }

std::string ServerBasics::QELT_OUTPUT() { return Console::instance().take(); }

// Binds each method with its argument descriptions. The data-type choices 0..4 name the same codes
// that validDataType and GetDataType_Image use. Cast_Image is marked changesItsImage because it
// rewrites the image under its own handle.
void registerBasicsOps(OpTable& t) {
  using S = ImagingServer;
  t.image("Read_Image", &S::Read_Image,
          {arg("file_name", "image file (PBM/PGM/PPM, TIFF, GIF, Sun raster, SGI, BMP, JPEG, ITX, ELT, ...); answers the image")});
  t.value("Write_Image", &S::Write_Image,
          {img("image", "image"),
           arg("file_name", "file written"),
           arg("retain_image", "0 frees the image after writing, other values keep it"),
           arg("set_up", "not used"),
           arg("new_format", "file format code: 0 PBM, 1 PGM, 2 PPM, 4 TIFF, 5 GIF, 6 Sun raster, 8 SGI, 11 ELT, 24 JPEG, 31 BMP, ..."),
           arg("showmessages", "not used")});
  t.image("Duplicate_Image", &S::Duplicate_Image,
          {img("image", "image; an exact copy with its history")});
  t.image("CondRemap_Image", &S::CondRemap_Image,
          {img("image", "image"),
           arg("dtype", "data type").choose({{0, "BYTE"}, {1, "SHORT"}, {2, "INTEGER"}, {3, "FLOAT"}, {4, "DOUBLE"}}),
           arg("dmin", "lowest value of the range"),
           arg("dmax", "highest value; an image of that type already inside dmin..dmax is kept as it is, otherwise it is remapped")});
  t.image("Remap_Image", &S::Remap_Image,
          {img("image", "image"),
           arg("dtype", "data type").choose({{0, "BYTE"}, {1, "SHORT"}, {2, "INTEGER"}, {3, "FLOAT"}, {4, "DOUBLE"}}),
           arg("dmin", "value the image's lowest maps to"),
           arg("dmax", "value the highest maps to, >= dmin")});
  t.image("Create_Black", &S::Create_Black,
          {arg("width", "columns").from(1),
           arg("height", "rows; at most 16384 x 16384 pixels; one BYTE band of 0").from(1)});
  t.image("New_Image", &S::New_Image,
          {arg("image_format", "file format code (11 ELT)"),
           arg("color_space", "colour format").choose({{0, "binary"}, {1, "grey"}, {2, "RGB"}, {3, "HSL"}, {4, "HSV"}, {5, "SCT"}, {6, "CCT"}, {7, "Luv"}, {8, "Lab"}, {9, "XYZ"}}),
           arg("bands", "bands").range(1, 4096),
           arg("height", "rows; the whole image within the memory an image may take").from(1),
           arg("width", "columns").from(1),
           arg("data_type", "data type").choose({{0, "BYTE"}, {1, "SHORT"}, {2, "INTEGER"}, {3, "FLOAT"}, {4, "DOUBLE"}}),
           arg("data_format", "data format").choose({{0, "REAL"}, {1, "COMPLEX"}})});
  t.image("Extract_Band", &S::Extract_Band,
          {img("image", "image"),
           arg("bandno", "band number").from(1).upTo(Rule::Bands)});
  t.image("Assemble_Bands", &S::Assemble_Bands,
          {img("images", "one-band images of one size, type and format, comma-separated; band 1 first")});
  t.value("GetNoOfRows_Image", &S::GetNoOfRows_Image,
          {img("image", "image")});
  t.value("GetNoOfCols_Image", &S::GetNoOfCols_Image,
          {img("image", "image")});
  t.value("GetNoOfBands_Image", &S::GetNoOfBands_Image,
          {img("image", "image")});
  t.value("GetDataType_Image", &S::GetDataType_Image,
          {img("image", "image; answers 0 BYTE, 1 SHORT, 2 INTEGER, 3 FLOAT, 4 DOUBLE")});
  t.value("GetDataFormat_Image", &S::GetDataFormat_Image,
          {img("image", "image; answers 0 REAL, 1 COMPLEX")});
  t.value("GetImageInfo", &S::GetImageInfo,
          {img("image", "image; answers colour format, image format, data format, data type, bands, rows, columns")});
  t.value("GetPixel_Image", &S::GetPixel_Image,
          {img("image", "image"),
           arg("row", "row of the pixel").from(0).upTo(Rule::LastRow),
           arg("col", "column; answers one value per band (the real part of COMPLEX data)").from(0).upTo(Rule::LastCol)});
  t.image("Horizontal_Flip", &S::Horizontal_Flip,
          {img("image", "image; mirrored left to right")});
  t.image("Vertical_Flip", &S::Vertical_Flip,
          {img("image", "image; mirrored top to bottom")});
  t.image("Cast_Image", &S::Cast_Image,
          {img("image", "image converted in place (rounded to nearest, saturated)"),
           arg("dtype", "data type").choose({{0, "BYTE"}, {1, "SHORT"}, {2, "INTEGER"}, {3, "FLOAT"},
                                             {4, "DOUBLE"}})})
      .changesItsImage();
  t.value("Delete_Image", &S::Delete_Image, {img("image", "image freed")});
  // The default of 4 slots holds exactly one band's four values.
  t.value("GetDataRange_Image", &S::GetDataRange_Image,
          {img("image", "image"),
           arg("range", "values answered, four per band: real minimum, real maximum, imaginary "
                        "minimum, imaginary maximum (0 for REAL data)")
               .byDefault("4")});
  t.value("Set_Console", &S::Set_Console,
          {arg("window", "window handle of the console (not used); starts collecting one line per "
                         "operation run")});
  t.value("Close_Console", &S::Close_Console, {});
  t.value("QELT_OUTPUT", &S::QELT_OUTPUT, {});
  // Render_DisplayImage, Show_DisplayImage, Delete_DisplayImage and Show_Image
  // draw on a window's device contexts: a command line has none, so they are
  // not run from files.
}

}  // namespace qelt
