// Image file readers and writers: the sample photographs against each other
// and against ImageMagick, round trips, damaged files and failed writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <opencv2/core.hpp>

#include "tests/server/file_bytes.h"
#include "tests/server/temp_dir.h"
#include "server/io/ImageIO.h"
#include "server/io/IoSupport.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;
using namespace qelt;

namespace {

// Joins the build-time sample directory QELT_IMAGES_DIR with a file name. Nothing here checks that
// the file exists, so a missing sample shows up in whichever reader is given the path.
std::string sample(const std::string& name) { return std::string(QELT_IMAGES_DIR) + "/" + name; }

// Reads a sample through the file reader and throws with the sample's name when it is refused. A
// test then fails with that message instead of dereferencing an empty optional. The image is moved
// out of the optional rather than copied.
Image load(const std::string& name) {
  std::optional<Image> im = io::readImageFile(sample(name));
  if (!im) throw std::runtime_error("cannot read " + name);
  return std::move(*im);
}

using qelt::test::fileBytes;
using qelt::test::putFile;

using qelt::test::maxDifference;
using qelt::test::psnr;

// Exact equality of everything ELT keeps.
void expectIdentical(const Image& a, const Image& b) {
  // ASSERT rather than EXPECT on the band count: the band loop below indexes both images up to a's
  // count, and an ASSERT failure returns from this helper before that can happen.
  ASSERT_EQ(a.nbands(), b.nbands());
  EXPECT_EQ(a.dataType, b.dataType);
  EXPECT_EQ(a.dataFormat, b.dataFormat);
  EXPECT_EQ(a.colorFormat, b.colorFormat);
  // The history lengths must match before the paired loop indexes b.history with a's indices.
  ASSERT_EQ(a.history.size(), b.history.size());
  for (size_t i = 0; i < a.history.size(); ++i) {
    const HistoryRecord &x = a.history[i], &y = b.history[i];
    EXPECT_EQ(x.prog, y.prog);
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(x.twoValues, y.twoValues);
    EXPECT_EQ(x.value1, y.value1);
    EXPECT_EQ(x.value2, y.value2);
    // The float value is compared as its 32 bits copied out with memcpy. EXPECT_EQ on two NaNs
    // would fail, since NaN never equals itself, and it would let -0.0 pass as 0.0. The bit
    // pattern keeps both cases that EltKeepsEverythingExactly puts into the history.
    uint32_t bx, by;
    std::memcpy(&bx, &x.value, 4);
    std::memcpy(&by, &y.value, 4);
    EXPECT_EQ(bx, by);  // bit for bit, NaN included
  }
  for (int k = 0; k < a.nbands(); ++k) {
    // Type and size are asserted first because the row comparison reads cols times elemSize bytes
    // from each row of both matrices, and would run past the end of a smaller one.
    ASSERT_EQ(a.bands[k].type(), b.bands[k].type());
    ASSERT_EQ(a.bands[k].size(), b.bands[k].size());
    // Rows are compared one at a time because a cv::Mat row need not follow the previous one in
    // memory. Comparing raw bytes rather than values also makes a NaN sample equal to the same
    // NaN.
    for (int y = 0; y < a.rows(); ++y)
      ASSERT_EQ(0, std::memcmp(a.bands[k].ptr(y), b.bands[k].ptr(y),
                               a.bands[k].cols * a.bands[k].elemSize()))
          << "band " << k << " row " << y;
  }
}

using qelt::test::TempDir;

// Fills each band with uniform samples in [lo, hi) from a fixed seed, so every run sees the same
// image; the default 0..256 covers every BYTE value. For COMPLEX bands cv::RNG::fill fills both
// channels. EXPECT is used because ASSERT cannot appear in a function that returns a value.
Image makeImage(int bands, int rows, int cols, int32_t type, int32_t format = REAL,
                uint64_t seed = 1, double lo = 0, double hi = 256) {
  Image im;
  EXPECT_TRUE(Image::make(im, bands, rows, cols, type, format));
  cv::RNG rng(seed);
  for (cv::Mat& b : im.bands) rng.fill(b, cv::RNG::UNIFORM, lo, hi);
  return im;
}

// Asks the shell's command -v whether the tool is on the PATH, with its output discarded.
// std::system returns 0 only when the tool is found, and the ImageMagick and Ghostscript tests
// skip otherwise.
bool haveTool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// ImageMagick's decoding of `path` as 8-bit PGM (grey) or PPM, read back.
std::optional<Image> viaImageMagick(const std::string& path, bool grey, const TempDir& dir) {
  // The "[0]" suffix makes convert take only the first image of a multi-image file such as a GIF,
  // and -depth 8 forces 8-bit samples. Each call overwrites the same output file in dir, so its
  // result must be read before the next call.
  std::string out = dir.file(grey ? "im_out.pgm" : "im_out.ppm");
  std::string cmd = "convert '" + path + "[0]' -depth 8 " + (grey ? "pgm:'" : "ppm:'") + out +
                    "' 2>/dev/null";
  // A failing convert gives nullopt, which callers assert on. A success is read back through our
  // own PNM reader, so the reference is ImageMagick's decoding written out as PGM or PPM bytes.
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  return io::readImageFile(out);
}

}  // namespace

// ---- the sample photographs --------------------------------------------------

struct SampleCase {
  // One sample file, with the shape, band count and IF_ format code the reader must report for it.
  const char* file;
  int rows, cols, bands;
  int32_t format;
};

// Every sample is 8-bit, grey with one band or colour with three. Several photographs appear in
// more than one format, so readers can also be checked against each other.
const SampleCase kSamples[] = {
    {"camera.pgm", 512, 512, 1, IF_PGM},    {"camera.tif", 512, 512, 1, IF_TIF},
    {"astronaut.ppm", 512, 512, 3, IF_PPM}, {"astronaut.jpg", 512, 512, 3, IF_JPG},
    {"astronaut.bmp", 512, 512, 3, IF_BMP}, {"coins.pgm", 303, 384, 1, IF_PGM},
    {"coins.gif", 303, 384, 1, IF_GIF},     {"coins.sgi", 303, 384, 1, IF_IRIS},
    {"coffee.tif", 400, 600, 3, IF_TIF},    {"coffee.ras", 400, 600, 3, IF_RAS},
};

TEST(ImageFiles, SamplesOpenWithTheirShapeTypeAndFormat) {
  for (const SampleCase& c : kSamples) {
    SCOPED_TRACE(c.file);
    Image im = load(c.file);
    EXPECT_EQ(im.rows(), c.rows);
    EXPECT_EQ(im.cols(), c.cols);
    EXPECT_EQ(im.nbands(), c.bands);
    // All samples hold 8-bit data, so each must come back as real BYTE data whatever its format.
    EXPECT_EQ(im.dataType, BYTE);
    EXPECT_EQ(im.dataFormat, REAL);
    EXPECT_EQ(im.colorFormat, c.bands == 3 ? CF_RGB : CF_GRAY);
    EXPECT_EQ(im.imageFormat, c.format);
    // Bands are kept planar, one single-channel 8-bit matrix per band, not one interleaved matrix.
    for (const cv::Mat& b : im.bands) EXPECT_EQ(b.type(), CV_8UC1);
  }
}

// ImageMagick wrote each photograph in several formats, so each pair checks
// one of our readers against another.
TEST(ImageFiles, OnePhotographReadsAlikeFromEveryFormat) {
  struct Pair { const char* a; const char* b; };
  // Each pair is one photograph in two lossless codings, so the decoded pixels must agree exactly.
  for (Pair p : {Pair{"camera.tif", "camera.pgm"}, Pair{"astronaut.bmp", "astronaut.ppm"},
                 Pair{"coins.sgi", "coins.pgm"}, Pair{"coffee.ras", "coffee.tif"}}) {
    SCOPED_TRACE(std::string(p.a) + " vs " + p.b);
    EXPECT_EQ(maxDifference(load(p.a), load(p.b)), 0);
  }
  // ImageMagick's GIF of the coins is not the PGM exactly: its palette moved
  // some grey levels by up to 6 (it reads back so in ImageMagick too, see
  // SamplesDecodeAsImageMagickDecodesThem); it is still the same picture.
  Image gif = load("coins.gif"), pgm = load("coins.pgm");
  // Bounds fit a palette that moved some levels by a few steps: at most 6 anywhere and above 40 dB
  // overall, which a different picture would not meet.
  EXPECT_LE(maxDifference(gif, pgm), 6);
  EXPECT_GT(psnr(gif, pgm), 40);
  // JPEG quality 90: close, not equal
  Image jpg = load("astronaut.jpg"), ppm = load("astronaut.ppm");
  // A difference above zero shows the JPEG really was decoded, not compared with the PPM itself.
  // The PSNR bound shows it is still the same picture.
  EXPECT_GT(maxDifference(jpg, ppm), 0);
  EXPECT_GT(psnr(jpg, ppm), 30);
}

TEST(ImageFiles, SamplesDecodeAsImageMagickDecodesThem) {
  if (!haveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  for (const SampleCase& c : kSamples) {
    SCOPED_TRACE(c.file);
    std::optional<Image> ref = viaImageMagick(sample(c.file), c.bands == 1, dir);
    ASSERT_TRUE(ref);
    // JPEG decoders may round their inverse transforms differently, so one level of difference is
    // allowed there. Every other format must match ImageMagick exactly.
    EXPECT_LE(maxDifference(load(c.file), *ref), std::string(c.file).ends_with(".jpg") ? 1 : 0);
  }
}

// Other codings of the photographs, made by ImageMagick: tiles, planes,
// compressions, 16 bits, interlacing, run lengths.
TEST(ImageFiles, VariantsImageMagickWritesDecodeAlike) {
  if (!haveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  // One ImageMagick coding: the source sample, the convert options, and the output name,
  // optionally with a coder prefix. Then whether our reader must give one band, the depth of the
  // reference decoding, the allowed difference, and the data type our reader must report.
  struct Variant { const char* from; const char* options; const char* file; bool grey; int depth; double tolerance; int32_t type; };
  const Variant variants[] = {
      {"coins.pgm", "-compress zip", "zip.tif", true, 8, 0, BYTE},
      {"coins.pgm", "-define tiff:tile-geometry=64x64", "tiled.tif", true, 8, 0, BYTE},
      {"coffee.tif", "-interlace plane -compress lzw", "planar.tif", false, 8, 0, BYTE},
      {"coffee.tif", "-compress jpeg", "jpeg.tif", false, 8, 2, BYTE},
      {"coffee.tif", "-compress rle", "packbits.tif", false, 8, 0, BYTE},
      {"coins.pgm", "-monochrome", "mono.tif", true, 8, 0, BYTE},
      {"coins.pgm", "-depth 16", "g16.tif", true, 16, 0, INTEGER},
      {"coffee.tif", "-depth 16", "c16.tif", false, 16, 0, INTEGER},
      {"coins.pgm", "-type palette -colors 200", "palette.tif", true, 8, 0, BYTE},
      {"coffee.tif", "-define tiff:endian=msb", "big-endian.tif", false, 8, 0, BYTE},
      {"coins.pgm", "-depth 16 -define tiff:endian=msb", "big-endian16.tif", true, 16, 0, INTEGER},
      {"coins.pgm", "", "TIFF64:bigtiff.tif", true, 8, 0, BYTE},
      {"coffee.tif", "-type palette", "palette-rgb.tif", false, 8, 0, BYTE},
      {"coins.pgm", "-interlace gif", "interlaced.gif", true, 8, 0, BYTE},
      {"coffee.tif", "-interlace jpeg", "progressive.jpg", false, 8, 1, BYTE},
      {"coins.pgm", "", "grey.jpg", true, 8, 1, BYTE},
      {"coffee.tif", "-depth 16", "c16.sgi", false, 16, 0, INTEGER},
      {"coffee.tif", "-compress none", "verbatim.sgi", false, 8, 0, BYTE},
      {"coffee.tif", "-compress rle", "rle.ras", false, 8, 0, BYTE},
      // ImageMagick writes grey as 24-bit colour, and so it reads back
      {"coins.pgm", "", "grey.ras", false, 8, 0, BYTE},
      {"coins.pgm", "-monochrome", "mono.ras", false, 8, 0, BYTE},
      {"coins.pgm", "-type palette", "rle8.bmp", true, 8, 0, BYTE},
      {"coffee.tif", "-type palette", "palette.bmp", false, 8, 0, BYTE},
      {"coffee.tif", "", "bmp32.bmp", false, 8, 0, BYTE},
      {"coins.pgm", "-compress none", "text.pgm", true, 8, 0, BYTE},
      {"coffee.tif", "-compress none", "text.ppm", false, 8, 0, BYTE},
      {"coins.pgm", "-depth 16", "g16.pgm", true, 16, 0, INTEGER},
      {"coins.pgm", "-monochrome", "mono.pbm", true, 8, 0, BYTE},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.file);
    // "CODER:name" asks ImageMagick for a particular coder
    std::string name = v.file, coder;
    // A name such as "TIFF64:bigtiff.tif" splits into the coder "TIFF64:", colon kept so it can be
    // put back in front of the path, and the file name "bigtiff.tif".
    if (size_t c = name.find(':'); c != std::string::npos) {
      coder = name.substr(0, c + 1);
      name = name.substr(c + 1);
    }
    const std::string path = dir.file(name);
    // Only the bmp32 variant gets these extra options, which make ImageMagick write a BMP with an
    // alpha channel in the bmp4 layout. Our reader must still give three bands for it.
    std::string extra = name == "bmp32.bmp" ? " -alpha on -define bmp:format=bmp4" : "";
    std::string cmd = "convert '" + sample(v.from) + "' " + v.options + extra + " '" + coder + path +
                      "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::optional<Image> ours = io::readImageFile(path);
    ASSERT_TRUE(ours);
    // 16-bit codings must come back as INTEGER and 8-bit ones as BYTE, as each variant's type
    // field says.
    EXPECT_EQ(ours->dataType, v.type);
    EXPECT_EQ(ours->nbands(), v.grey ? 1 : 3);
    const std::string out = dir.file(v.grey ? "ref.pgm" : "ref.ppm");
    // The reference is ImageMagick's own decoding of the same file at the variant's depth. So the
    // tolerance measures reader against reader, not the coding against the original; the JPEG
    // codings differ from the source, but from ImageMagick only by rounding.
    cmd = "convert '" + path + "[0]' -depth " + std::to_string(v.depth) + " '" + out + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::optional<Image> ref = io::readImageFile(out);
    ASSERT_TRUE(ref);
    EXPECT_LE(maxDifference(*ours, *ref), v.tolerance);
  }
}

TEST(ImageFiles, BmpRunLengthsDecodeByHand) {
  // 5 x 3 pixels, palette of 4 greys (0, 85, 170, 255); rows from the bottom.
  auto bmp = [](uint32_t compression, uint16_t bits, std::vector<uint8_t> data) {
    // The file header: 'B', 'M', then file size and reserved words left zero, and the pixel data
    // offset at bytes 10 to 13, filled in once the palette's length is known.
    std::vector<uint8_t> b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto le32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k))); };
    auto le16 = [&](uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    // The 40-byte info header, all little-endian: header size 40, width 5, height 3, one plane,
    // the bit depth and the compression code. The height is positive, so rows run from the bottom.
    // The compression code is 1 for RLE8 and 2 for RLE4 in the BMP standard. Then the data size,
    // two zero resolutions, 4 colours used and 0 important.
    le32(40); le32(5); le32(3); le16(1); le16(bits); le32(compression);
    le32(static_cast<uint32_t>(data.size())); le32(0); le32(0); le32(4); le32(0);
    // Palette entries are blue, green, red and a reserved byte. Equal channels make index i the
    // grey 0, 85, 170 or 255.
    for (uint8_t g : {0, 85, 170, 255}) { b.push_back(g); b.push_back(g); b.push_back(g); b.push_back(0); }
    // The offset comes to 14 + 40 + 16 = 70 here, written little-endian over the placeholder.
    const uint32_t offset = static_cast<uint32_t>(b.size());
    for (int k = 0; k < 4; ++k) b[10 + k] = uint8_t(offset >> (8 * k));
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  // RLE8: bottom row: literal (1, 2, 3) and its pad byte, run of 2 x index
  // 0, end of line; then a delta of (2, 1) from the middle row's start to
  // x=2 of the top row: run 2 x index 3; end of bitmap.
  std::optional<Image> im = io::readImageMemory(
      bmp(1, 8, {0, 3, 1, 2, 3, 0, 2, 0, 0, 0, 0, 2, 2, 1, 2, 3, 0, 1}));
  ASSERT_TRUE(im);
  // Traced from the data: the bottom row comes first in the file, so the literal 1, 2, 3 and the
  // run of two index 0 give 85, 170, 255, 0, 0 in image row 2. The delta skips the whole middle
  // row and the top row's first two pixels, which come out 0. The run of index 3 gives 255 at x 2
  // and 3.
  const uint8_t want8[3][5] = {{0, 0, 255, 255, 0}, {0, 0, 0, 0, 0}, {85, 170, 255, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(im->bands[0].at<uint8_t>(y, x), want8[y][x]) << y << "," << x;
  // RLE4: bottom row: run of 5 alternating 1, 2; middle: literal 3, 0, 3;
  // top: run of 2 x (3, 3), end of bitmap.
  im = io::readImageMemory(bmp(2, 4, {5, 0x12, 0, 0, 0, 3, 0x30, 0x30, 0, 0, 2, 0x33, 0, 1}));
  ASSERT_TRUE(im);
  // So image row 2, the file's first, reads 85, 170, 85, 170, 85. The middle row reads 255, 0, 255
  // then zeros, and the top row 255, 255 then zeros.
  const uint8_t want4[3][5] = {{255, 255, 0, 0, 0}, {255, 0, 255, 0, 0}, {85, 170, 85, 170, 85}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(im->bands[0].at<uint8_t>(y, x), want4[y][x]) << y << "," << x;
  // runs past the row or the data refused
  EXPECT_FALSE(io::readImageMemory(bmp(1, 8, {9, 1, 0, 1})));
  // After a run of 3 and an end of line, a lone count byte with nothing after it ends the data in
  // the middle of a command.
  EXPECT_FALSE(io::readImageMemory(bmp(1, 8, {3, 1, 0, 0, 3})));
}

// ---- round trips -------------------------------------------------------------

struct RoundTrip {
  int32_t format;
  const char* ext;
  bool rgb;           // holds colour
  double minPsnr;     // 0: exact
  // Asks for the text variant of PGM or PPM; the table has a binary and a text entry for each.
  bool asciiPnm = false;
};

// GIF appears only for grey because a colour photograph is reduced to a palette and is tested on
// its own. JPEG is the one lossy entry, held to a PSNR above 30 dB.
const RoundTrip kRoundTrips[] = {
    {IF_PGM, "pgm", false, 0},      {IF_PPM, "ppm", true, 0},   {IF_PGM, "pgm", false, 0, true},
    {IF_PPM, "ppm", true, 0, true}, {IF_TIF, "tif", true, 0},   {IF_GIF, "gif", false, 0},
    {IF_RAS, "ras", true, 0},       {IF_IRIS, "sgi", true, 0},  {IF_BMP, "bmp", true, 0},
    {IF_ITX, "itx", true, 0},       {IF_ELT, "elt", true, 0},   {IF_EPS, "eps", true, 0},
    {IF_PS, "ps", true, 0},         {IF_JPG, "jpg", true, 30},
};

TEST(ImageFiles, EveryWritableFormatRoundTrips) {
  TempDir dir;
  const Image grey = load("camera.pgm"), colour = load("coffee.tif");
  for (const RoundTrip& r : kRoundTrips) {
    for (bool rgb : {false, true}) {
      if (rgb && !r.rgb) continue;
      // A grey source is skipped for PPM because PPM always writes three bands, and the band count
      // check below would fail. The repeated grey is checked in ByteFormatsConvertOtherData.
      if (!rgb && r.format == IF_PPM) continue;  // PPM: always three bands
      const Image& src = rgb ? colour : grey;
      SCOPED_TRACE(std::string(r.ext) + (rgb ? " RGB" : " grey") + (r.asciiPnm ? " text" : ""));
      io::WriteOptions opt;
      opt.asciiPnm = r.asciiPnm;
      std::string path = dir.file(std::string("rt.") + r.ext);
      io::writeImageFile(src, path, r.format, opt);
      std::optional<Image> back = io::readImageFile(path);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->imageFormat, r.format == IF_ELT ? IF_ELT : r.format);
      EXPECT_EQ(back->nbands(), src.nbands());
      // Both sources are 8-bit, and each format here must give them back as 8-bit data.
      EXPECT_EQ(back->dataType, BYTE);
      // Lossless formats must give every sample back; JPEG only has to stay above its PSNR bound.
      if (r.minPsnr == 0) EXPECT_EQ(maxDifference(*back, src), 0);
      else EXPECT_GT(psnr(*back, src), r.minPsnr);
    }
  }
}

TEST(ImageFiles, GifOfAColourPhotographIsAPaletteOfIt) {
  // more than 256 colours: reduced, but close; few colours: exact
  TempDir dir;
  // A photograph of more than 256 colours must come back reduced to a palette, but above 25 dB.
  const Image photo = load("coffee.tif");
  io::writeImageFile(photo, dir.file("c.gif"), IF_GIF);
  std::optional<Image> back = io::readImageFile(dir.file("c.gif"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->nbands(), 3);
  EXPECT_GT(psnr(*back, photo), 25);

  Image few = makeImage(3, 37, 53, BYTE);
  cv::Mat levels(1, 256, CV_8U);
  // Maps each value to its quarter's level: 0..63 to 7, 64..127 to 71, 128..191 to 135 and
  // 192..255 to 199. Four levels a channel make at most 64 colours, which fit a GIF palette, so
  // this image must come back exactly.
  for (int i = 0; i < 256; ++i) levels.at<uint8_t>(i) = static_cast<uint8_t>(i / 64 * 64 + 7);
  for (cv::Mat& b : few.bands) cv::LUT(b, levels, b);  // 4 levels per channel: 64 colours
  io::writeImageFile(few, dir.file("few.gif"), IF_GIF);
  back = io::readImageFile(dir.file("few.gif"));
  ASSERT_TRUE(back);
  EXPECT_EQ(maxDifference(*back, few), 0);
}

// The GIF writer converts rows to 8 bits as it writes them: the file of any
// data type is byte for byte the file of the 8-bit image worked out here from
// the stored-range rule (values in 0..255 rounded, others mapped linearly
// from the range of all bands onto 0..255), for grey, for colour of few
// colours (kept exactly) and of many (reduced).
TEST(ImageFiles, GifOfAnyDataTypeIsTheGifOfItsEightBitValues) {
  // One conversion case: band count, data type, the range of the random samples, and whether
  // samples are first reduced to a few levels a channel.
  struct Case {
    const char* what;
    int bands;
    int32_t type;
    double lo, hi;
    bool fewColours;
  };
  const Case cases[] = {{"grey float beyond 255", 1, FLOAT, -40, 1000, false},
                        {"grey 16-bit within 255", 1, INTEGER, 0, 255, false},
                        {"colour double, few colours", 3, DOUBLE, 0, 255, true},
                        {"colour float beyond 255, many colours", 3, FLOAT, 0, 3000, false},
                        {"colour 16-bit within 255, many colours", 3, INTEGER, 0, 255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image im = makeImage(c.bands, 70, 45, c.type, REAL, 9, c.lo, c.hi);
    if (c.fewColours)  // at most 4 levels a channel: 64 colours
      for (cv::Mat& b : im.bands) {
        // For samples in 0..255 the quotient by 86 stays below 2.97 and rounds, on conversion to
        // int, to 0..3. Scaling by 100 and adding 20 gives the levels 20, 120, 220 and 320. A
        // sample that rounds to 3 gives 320, above 255, which sends this case through the linear
        // mapping.
        cv::Mat q = b / 86;
        q.convertTo(q, CV_32S);
        q.convertTo(b, b.type(), 100, 20);
      }
    // The range is taken over all bands together, as the rule maps every band from one shared
    // range.
    double lo = 1e300, hi = -1e300;
    for (const cv::Mat& b : im.bands) {
      double mn, mx;
      cv::minMaxLoc(b, &mn, &mx);
      lo = std::min(lo, mn);
      hi = std::max(hi, mx);
    }
    // Values are only rounded when every sample of every band lies in 0..255. One sample outside
    // sends the whole image through the linear mapping.
    const bool within = lo >= 0 && hi <= 255;
    Image bytes;
    ASSERT_TRUE(Image::make(bytes, c.bands, im.rows(), im.cols(), BYTE));
    for (int k = 0; k < c.bands; ++k)
      for (int y = 0; y < im.rows(); ++y)
        for (int x = 0; x < im.cols(); ++x) {
          cv::Mat one;
          // Each sample is read through a 1 x 1 region converted to double, so one loop serves
          // FLOAT, DOUBLE and INTEGER bands alike.
          im.bands[k](cv::Rect(x, y, 1, 1)).convertTo(one, CV_64F);
          const double v = one.at<double>(0, 0);
          // With lo -40 and hi 1000, for instance, a sample of 220 maps to 260 * 255 / 1040 =
          // 63.75, which rounds to 64.
          const double stored = within ? v : (v - lo) * 255 / (hi - lo);
          // lrint rounds to the nearest integer, ties to even under the default rounding mode. The
          // clamp holds the result in 0..255.
          bytes.bands[k].at<uint8_t>(y, x) = static_cast<uint8_t>(std::clamp(std::lrint(stored), 0L, 255L));
        }
    // The encoded files are compared, not decoded pixels, so the conversion and the palette built
    // from it must both match those of the hand-made 8-bit image.
    EXPECT_EQ(io::encodeImage(im, IF_GIF), io::encodeImage(bytes, IF_GIF));
  }
}

TEST(ImageFiles, PbmKeepsBlackAndWhite) {
  TempDir dir;
  Image bin = makeImage(1, 33, 45, BYTE);  // odd sizes: padding bits
  // Thresholding leaves a band of only 0 and 255, the two values a PBM can hold.
  bin.bands[0] = (bin.bands[0] > 128) & 255;
  for (bool ascii : {false, true}) {
    io::WriteOptions opt;
    opt.asciiPnm = ascii;
    io::writeImageFile(bin, dir.file("b.pbm"), IF_PBM, opt);
    std::optional<Image> back = io::readImageFile(dir.file("b.pbm"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->imageFormat, IF_PBM);
    EXPECT_EQ(maxDifference(*back, bin), 0);
  }
  // 1 is black in the file
  std::vector<uint8_t> b = io::encodeImage(bin, IF_PBM, {true, 90, false});
  // The options ask for text output, so the file starts with the P1 magic, then width 45 before
  // height 33, with no maxval line.
  std::string text(b.begin(), b.end());
  EXPECT_EQ(text.substr(0, 9), "P1\n45 33\n");
  // The first sample's digit is '0' for a white (nonzero) pixel and '1' for black, the reverse of
  // the image's values.
  EXPECT_EQ(text[9], bin.bands[0].at<uint8_t>(0, 0) ? '0' : '1');
}

TEST(ImageFiles, SixteenBitFormatsKeepValuesUpTo65535) {
  TempDir dir;
  for (int bands : {1, 3}) {
    // Samples run up to 65535, and the first is set to 65535 itself so the top of the 16-bit range
    // is always written.
    Image wide = makeImage(bands, 21, 19, INTEGER, REAL, 5, 0, 65536);
    wide.bands[0].at<int32_t>(0, 0) = 65535;
    for (auto [fmt, ext] : {std::pair{IF_PGM, "pgm"}, {IF_PPM, "ppm"}, {IF_IRIS, "sgi"},
                            {IF_ITX, "itx"}, {IF_TIF, "tif"}}) {
      // PGM takes only grey and PPM only colour, so the mismatched pairings are skipped.
      if ((fmt == IF_PGM && bands == 3) || (fmt == IF_PPM && bands == 1)) continue;
      for (bool ascii : {false, true}) {
        // The text variant exists only for the PNM formats.
        if (ascii && fmt != IF_PGM && fmt != IF_PPM) continue;
        SCOPED_TRACE(std::string(ext) + " bands " + std::to_string(bands) + (ascii ? " text" : ""));
        io::WriteOptions opt;
        opt.asciiPnm = ascii;
        io::writeImageFile(wide, dir.file(std::string("w.") + ext), fmt, opt);
        std::optional<Image> back = io::readImageFile(dir.file(std::string("w.") + ext));
        ASSERT_TRUE(back);
        // Values above 255 must make the reader give INTEGER data, not bytes.
        EXPECT_EQ(back->dataType, INTEGER);
        EXPECT_EQ(maxDifference(*back, wide), 0);
      }
    }
  }
}

TEST(ImageFiles, TiffKeepsEveryDataType) {
  TempDir dir;
  struct Case { int32_t type; double lo, hi; };
  // Each data type is filled across a wide signed range. So TIFF must keep negative values, values
  // beyond 16 bits and floating point exactly, with and without LZW.
  for (Case c : {Case{BYTE, 0, 256}, Case{SHORT, -32768, 32768}, Case{INTEGER, -3e9 / 2, 3e9 / 2},
                 Case{FLOAT, -1e6, 1e6}, Case{DOUBLE, -1e100, 1e100}})
    for (int bands : {1, 3})
      for (bool lzw : {false, true}) {
        SCOPED_TRACE(std::string(dataTypeName(c.type)) + " bands " + std::to_string(bands) +
                     (lzw ? " LZW" : ""));
        Image im = makeImage(bands, 300, 17, c.type, REAL, 9, c.lo, c.hi);
        io::WriteOptions opt;
        opt.tiffLzw = lzw;
        io::writeImageFile(im, dir.file("t.tif"), IF_TIF, opt);
        std::optional<Image> back = io::readImageFile(dir.file("t.tif"));
        ASSERT_TRUE(back);
        // The reader must report the data type the file was written with, not a converted one.
        EXPECT_EQ(back->dataType, c.type);
        EXPECT_EQ(back->colorFormat, bands == 3 ? CF_RGB : CF_GRAY);
        EXPECT_EQ(maxDifference(*back, im), 0);
      }
}

TEST(ImageFiles, ByteFormatsConvertOtherData) {
  // values inside 0..255 are rounded and kept; others are mapped linearly
  Image in;
  // One row of four FLOAT samples, all within 0..255, so the byte writer only rounds them.
  ASSERT_TRUE(Image::make(in, 1, 1, 4, FLOAT));
  float v[] = {0.4f, 12.6f, 254.5f, 100.0f};
  std::memcpy(in.bands[0].data, v, sizeof v);
  std::optional<Image> back = io::readImageMemory(io::encodeImage(in, IF_BMP));
  ASSERT_TRUE(back);
  // 0.4 rounds to 0 and 12.6 to 13, while 100 stays 100.
  EXPECT_EQ(back->bands[0].at<uint8_t>(0, 0), 0);
  EXPECT_EQ(back->bands[0].at<uint8_t>(0, 1), 13);
  EXPECT_EQ(back->bands[0].at<uint8_t>(0, 3), 100);

  // The range -100..300 spans 400. So 0 maps to 255 * 100 / 400 = 63.75, stored as 64, and 100
  // maps to 255 * 200 / 400 = 127.5, stored as 128.
  float w[] = {-100.0f, 0.0f, 300.0f, 100.0f};  // range -100..300 onto 0..255
  std::memcpy(in.bands[0].data, w, sizeof w);
  back = io::readImageMemory(io::encodeImage(in, IF_BMP));
  ASSERT_TRUE(back);
  const uint8_t want[] = {0, 64, 255, 128};  // 255 * (v + 100) / 400, rounded
  for (int x = 0; x < 4; ++x) EXPECT_EQ(back->bands[0].at<uint8_t>(0, x), want[x]) << x;

  // COMPLEX: the real part
  Image cx = makeImage(1, 4, 4, FLOAT, COMPLEX, 3, 0, 200);
  // A COMPLEX band is written from its real channel. With samples in 0..200 no mapping applies, so
  // the reference is the real channel converted straight to 8 bits.
  back = io::readImageMemory(io::encodeImage(cx, IF_PGM));
  ASSERT_TRUE(back);
  cv::Mat re;
  cv::extractChannel(cx.bands[0], re, 0);
  re.convertTo(re, CV_8U);
  EXPECT_EQ(cv::norm(re, back->bands[0], cv::NORM_INF), 0);

  // grey formats take the luminance of colour; PPM repeats grey
  Image rgb = makeImage(3, 2, 2, BYTE);
  // A grey format given three bands writes their luminance with the weights below. The value read
  // back may differ from the exact weighted sum by one level of rounding.
  back = io::readImageMemory(io::encodeImage(rgb, IF_PGM));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->nbands(), 1);
  double lum = 0.299 * rgb.bands[0].at<uint8_t>(1, 1) + 0.587 * rgb.bands[1].at<uint8_t>(1, 1) +
               0.114 * rgb.bands[2].at<uint8_t>(1, 1);
  EXPECT_NEAR(back->bands[0].at<uint8_t>(1, 1), lum, 1.0);
  Image grey = makeImage(1, 2, 2, BYTE);
  // PPM given one band repeats it in all three, so each band read back equals the grey band.
  back = io::readImageMemory(io::encodeImage(grey, IF_PPM));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->nbands(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(cv::norm(back->bands[k], grey.bands[0], cv::NORM_INF), 0);

  // a band count no standard format holds
  Image two = makeImage(2, 3, 3, BYTE);
  // Two bands fit none of these formats, so each writer throws WriteError. ELT is not listed
  // because it keeps any band count, as EltKeepsEverythingExactly shows with 2 and 5 bands.
  for (int32_t f : {IF_PGM, IF_PPM, IF_TIF, IF_GIF, IF_RAS, IF_IRIS, IF_BMP, IF_JPG, IF_ITX, IF_EPS})
    EXPECT_THROW(io::encodeImage(two, f), io::WriteError) << f;
  // IF_BTC has no writer at all, which canWrite reports, while ELT has one.
  EXPECT_THROW(io::encodeImage(grey, IF_BTC), io::WriteError);
  EXPECT_FALSE(io::canWrite(IF_BTC));
  EXPECT_TRUE(io::canWrite(IF_ELT));
}

TEST(ImageFiles, EltKeepsEverythingExactly) {
  // Each case gets its own seed, so no two of the 40 combinations of type, real or complex, and
  // band count share samples.
  int seed = 0;
  for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE})
    for (int32_t format : {REAL, COMPLEX})
      for (int bands : {1, 2, 3, 5}) {
        SCOPED_TRACE(std::string(dataTypeName(type)) + (format ? " complex" : " real") +
                     " bands " + std::to_string(bands));
        Image im = makeImage(bands, 13, 29, type, format, ++seed, -1e9, 1e9);
        // Three bands are labelled CF_LAB, not RGB, so the colour format must be kept as given
        // rather than inferred from the band count.
        im.colorFormat = bands == 3 ? CF_LAB : CF_GRAY;
        // A NaN sample in a FLOAT band must survive. expectIdentical compares bytes, so the same
        // NaN passes.
        if (type == FLOAT) im.bands[0].at<float>(0, 0) = std::numeric_limits<float>::quiet_NaN();
        // The history holds a NaN and a negative zero, which only a bit-for-bit comparison tells
        // apart, besides a negative first field and negative and large integers.
        im.history = {HistoryRecord{17, 1, 2.5f, 0, 0, false},
                      HistoryRecord{3, 2, std::numeric_limits<float>::quiet_NaN(), -7, 123456, true},
                      HistoryRecord{-1, 0, -0.0f, 0, 0, false}};
        std::optional<Image> back = io::readImageMemory(io::encodeImage(im, IF_ELT));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->imageFormat, IF_ELT);
        // ELT must keep the pixels, data type, colour format and history exactly.
        expectIdentical(*back, im);
      }
}

// ---- damaged and lying files -------------------------------------------------

namespace {

// One file per format we read: the samples, and ours for the rest.
std::vector<std::pair<std::string, std::vector<uint8_t>>> filesOfEveryFormat() {
  // Each sample as read from disk, plus files from our own writers for what the samples lack.
  // These are ITX, ELT, EPS and PS, PBM, text PGM and LZW TIFF. Also a colour GIF, a grey JPEG,
  // grey BMP and Sun raster, and a 16-bit colour SGI.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const SampleCase& c : kSamples) files.emplace_back(c.file, fileBytes(sample(c.file)));
  Image grey = load("coins.pgm");
  files.emplace_back("ours.itx", io::encodeImage(grey, IF_ITX));
  files.emplace_back("ours.elt", io::encodeImage(grey, IF_ELT));
  files.emplace_back("ours.eps", io::encodeImage(grey, IF_EPS));
  files.emplace_back("ours.ps", io::encodeImage(load("coffee.ras"), IF_PS));
  files.emplace_back("ours.pbm", io::encodeImage(grey, IF_PBM));
  files.emplace_back("ours-text.pgm", io::encodeImage(grey, IF_PGM, {true, 90, false}));
  files.emplace_back("ours-lzw.tif", io::encodeImage(grey, IF_TIF, {false, 90, true}));
  files.emplace_back("ours.gif", io::encodeImage(load("coffee.tif"), IF_GIF));
  files.emplace_back("ours-grey.jpg", io::encodeImage(grey, IF_JPG));
  files.emplace_back("ours-grey.bmp", io::encodeImage(grey, IF_BMP));
  files.emplace_back("ours-grey.ras", io::encodeImage(grey, IF_RAS));
  files.emplace_back("ours16.sgi", io::encodeImage(makeImage(3, 40, 30, INTEGER, REAL, 2, 0, 65535), IF_IRIS));
  return files;
}

// The one path through which the damage tests read, always from memory.
std::optional<Image> readBytes(const std::vector<uint8_t>& b) { return io::readImageMemory(b); }

}  // namespace

TEST(ImageFiles, TruncatedFilesAreRefused) {
  for (auto& [name, bytes] : filesOfEveryFormat()) {
    SCOPED_TRACE(name);
    // The whole file must read first, so a refusal below comes from the cut and not from the file
    // itself.
    ASSERT_TRUE(readBytes(bytes)) << "the whole file reads";
    for (double part : {0.0, 0.4, 0.9}) {
      // Cuts to 8 bytes, little more than the start of a header, and to 40% and 90% of the file;
      // every one must be refused.
      size_t n = part == 0 ? 8 : static_cast<size_t>(bytes.size() * part);
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
      EXPECT_FALSE(readBytes(cut)) << "cut to " << n << " bytes";
    }
  }
}

namespace {

// Big-endian puts the high byte first; the 32-bit form writes its upper half, then its lower half.
void setBe16(std::vector<uint8_t>& b, size_t at, uint32_t v) { b[at] = uint8_t(v >> 8); b[at + 1] = uint8_t(v); }
void setBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) { setBe16(b, at, v >> 16); setBe16(b, at + 2, v & 0xffff); }
// Little-endian puts the low byte first; the 32-bit form writes its lower half first.
void setLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }
void setLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) { setLe16(b, at, v & 0xffff); setLe16(b, at + 2, v >> 16); }

// Sets a SHORT or LONG tag's value in the first directory of a little-endian TIFF.
void setTiffTag(std::vector<uint8_t>& b, uint16_t tag, uint32_t value) {
  // The first directory's offset is the little-endian word at bytes 4 to 7. The file must be
  // little-endian, as nothing here reads its byte order mark.
  size_t ifd = b[4] | (b[5] << 8) | (b[6] << 16) | (size_t(b[7]) << 24);
  // A directory holds a 2-byte entry count, then 12-byte entries of tag, type, count and value.
  int n = b[ifd] | (b[ifd + 1] << 8);
  for (int i = 0; i < n; ++i) {
    size_t e = ifd + 2 + 12 * i;
    if ((b[e] | (b[e + 1] << 8)) != tag) continue;
    // The entry is rewritten as one LONG held in the entry itself, whatever type it had before, so
    // any 32-bit value fits.
    setLe16(b, e + 2, 4);  // LONG
    setLe32(b, e + 4, 1);
    setLe32(b, e + 8, value);
    return;
  }
  // A tag missing from the directory throws, so a test never runs on an unedited file.
  throw std::runtime_error("no such tag");
}

// Replaces only the first occurrence. A missing text throws, so a change in the writer's header
// fails the test instead of leaving the file unedited and readable.
std::vector<uint8_t> replaceText(std::vector<uint8_t> b, const std::string& from, const std::string& to) {
  std::string s(b.begin(), b.end());
  size_t at = s.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + from);
  s.replace(at, from.size(), to);
  return {s.begin(), s.end()};
}

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(ImageFiles, LyingHeadersAreRefused) {
  struct Lie { std::string what; std::vector<uint8_t> bytes; };
  std::vector<Lie> lies;
  // Each lie is a sample file edited by the given function, kept under a label that names the edit
  // in the failure message.
  auto edited = [&](const std::string& what, const char* file, auto edit) {
    std::vector<uint8_t> b = fileBytes(sample(file));
    edit(b);
    lies.push_back({what, std::move(b)});
  };
  // For every header field, a side of zero and two sides whose pixel data the edited files cannot
  // hold.
  for (uint32_t side : {0u, 5000u, 60000u}) {
    const std::string s = std::to_string(side);
    // The BMP info header follows the 14-byte file header, so its width sits at 18 and its height
    // at 22.
    edited("BMP height " + s, "astronaut.bmp", [&](auto& b) { setLe32(b, 22, side); });
    edited("BMP width " + s, "astronaut.bmp", [&](auto& b) { setLe32(b, 18, side); });
    // The Sun raster height is the big-endian word at byte 8.
    edited("RAS height " + s, "coffee.ras", [&](auto& b) { setBe32(b, 8, side); });
    // SGI keeps xsize at byte 6 and ysize at byte 8, each 16 bits, big-endian.
    edited("SGI ysize " + s, "coins.sgi", [&](auto& b) { setBe16(b, 8, side); });
    edited("SGI xsize " + s, "coins.sgi", [&](auto& b) { setBe16(b, 6, side); });
    // Tags 257 and 256 are the TIFF image length and width.
    edited("TIFF length " + s, "camera.tif", [&](auto& b) { setTiffTag(b, 257, side); });
    edited("LZW TIFF width " + s, "coffee.tif", [&](auto& b) { setTiffTag(b, 256, side); });
    edited("JPEG height " + s, "astronaut.jpg", [&](auto& b) {
      // Finds the first baseline or progressive start-of-frame marker. Its height follows the two
      // marker bytes, the 2-byte length and the 1-byte precision, hence the offset 5.
      for (size_t i = 2; i + 8 < b.size(); ++i)
        if (b[i] == 0xff && (b[i + 1] == 0xc0 || b[i + 1] == 0xc2)) { setBe16(b, i + 5, side); return; }
    });
    edited("GIF image width " + s, "coins.gif", [&](auto& b) {
      // coins.gif has a global table of 256 three-byte colours after the 13-byte screen
      // descriptor, so the next block starts at 13 + 768.
      size_t at = 13 + 3 * 256;  // after the global colour table
      // An extension is 0x21 and a label, then sub-blocks each led by its length, ended by a zero
      // byte.
      while (b[at] == 0x21) {    // skip extensions
        at += 2;
        while (b[at]) at += b[at] + 1;
        ++at;
      }
      // In the image descriptor, the separator byte and the 2-byte left and top come first, so the
      // width sits at 5 and the height at 7.
      setLe16(b, at + 5, side);
      setLe16(b, at + 7, side);
    });
    Image grey = load("coins.pgm");
    // Built headers: a PGM announcing more pixels than its 1000 bytes, a text PGM with six
    // samples, and a 16-bit PPM of 64 bytes. Also our own ITX, ELT and EPS with the row count
    // edited. With side 0 each announces an empty image instead.
    lies.push_back({"PGM " + s, text("P5\n" + s + " 30000\n255\n" + std::string(1000, 'x'))});
    lies.push_back({"PGM text " + s, text("P2\n" + s + " 3\n255\n1 2 3 4 5 6\n")});
    lies.push_back({"PPM 16-bit " + s, text("P6\n" + s + " " + s + "\n65535\n" + std::string(64, 'x'))});
    lies.push_back({"ITX " + s, replaceText(io::encodeImage(grey, IF_ITX), "rows 303", "rows " + s)});
    lies.push_back({"ELT " + s, replaceText(io::encodeImage(grey, IF_ELT), "rows 303", "rows " + s)});
    lies.push_back({"EPS " + s, replaceText(io::encodeImage(grey, IF_EPS), "384 303 1", "384 " + s + " 1")});
  }
  Image grey = load("coins.pgm");
  // A history count of two billion records in an otherwise intact file must be refused.
  lies.push_back({"ELT history count", replaceText(io::encodeImage(grey, IF_ELT), "history 0", "history 2000000000")});
  // The data type word no longer matches the type the pixel data were written with.
  lies.push_back({"ELT data type", replaceText(io::encodeImage(grey, IF_ELT), "datatype 0", "datatype 4")});
  // A maxval of 0 leaves the samples no range.
  lies.push_back({"PGM maxval 0", text("P5\n2 2\n0\nabcd")});
  // The text sample 256 lies above the maxval 255.
  lies.push_back({"PGM sample above maxval", text("P2\n2 1\n255\n12 256\n")});
  lies.push_back({"unknown format", text("this is no image file at all")});
  lies.push_back({"empty", {}});
  for (const Lie& l : lies) EXPECT_FALSE(readBytes(l.bytes)) << l.what;
}

TEST(ImageFiles, MemoryLimitRefusesLargeImages) {
  const uint64_t old = io::maxImageBytes();
  // The colour JPEG is over this limit too, and so is coins.gif at 303 x 384 = 116352 bytes.
  io::setMaxImageBytes(100000);  // camera is 262144 bytes
  EXPECT_FALSE(io::readImageFile(sample("camera.pgm")));
  EXPECT_FALSE(io::readImageFile(sample("camera.tif")));
  EXPECT_FALSE(io::readImageFile(sample("astronaut.jpg")));
  EXPECT_TRUE(io::readImageFile(sample("coins.gif")) == std::nullopt);  // 116352 bytes
  // The limit stays set for every later read until it is put back.
  io::setMaxImageBytes(old);
  EXPECT_TRUE(io::readImageFile(sample("camera.pgm")));
}

// The TIFF reader holds an image to the limit by the bytes it allocates for
// it: one sample of its type per pixel and band. So an image of just the
// limit reads and one byte less is refused; and, scaled down, an 8192 x 8192
// RGB TIFF (192 MB) reads under the default 1 GB.
TEST(ImageFiles, TiffMemoryLimitCountsTheSamplesItHolds) {
  // The limit stays set for every later read, so the old one is kept to restore.
  const uint64_t old = io::maxImageBytes();
  struct Case {
    int32_t type;
    int bands;
    // The bytes a pixel takes over all its bands, e.g. 3 FLOAT bands take 3 x 4 = 12.
    uint64_t bytesPerPixel;
  };
  for (const Case& c : {Case{BYTE, 1, 1}, Case{BYTE, 3, 3}, Case{SHORT, 1, 2}, Case{FLOAT, 3, 12},
                        Case{DOUBLE, 1, 8}}) {
    SCOPED_TRACE(std::string(dataTypeName(c.type)) + " bands " + std::to_string(c.bands));
    // Each case starts from the old limit, as the previous one left it at one byte below its need.
    io::setMaxImageBytes(old);
    // Samples in 0..200 fit every type here, so the TIFF must keep them exactly.
    const Image im = makeImage(c.bands, 48, 64, c.type, REAL, 3, 0, 200);
    const std::vector<uint8_t> file = io::encodeImage(im, IF_TIF, {});
    // For FLOAT with 3 bands, 48 x 64 x 12 = 36864 bytes: exactly this reads, one byte less does
    // not.
    const uint64_t need = 48 * 64 * c.bytesPerPixel;
    io::setMaxImageBytes(need);
    std::string why;
    const std::optional<Image> back = io::readImageMemory(file, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(maxDifference(*back, im), 0);
    io::setMaxImageBytes(need - 1);
    EXPECT_FALSE(io::readImageMemory(file, &why));
    // The reason gives width before height, and both byte counts in full.
    EXPECT_EQ(why, "the header asks for an image of 64 x 48 pixels, which needs " + std::to_string(need) +
                       " bytes of memory, more than the " + std::to_string(need - 1) +
                       " bytes an image may take (QELT_MAX_IMAGE_BYTES)");
  }
  // 8192 x 8192 RGB against 1 GB is 64 x 48 RGB against 1 GB * 3072 / 8192^2.
  io::setMaxImageBytes(old);
  const std::vector<uint8_t> rgb = io::encodeImage(makeImage(3, 48, 64, BYTE, REAL, 4, 0, 256), IF_TIF, {});
  // 2^30 x 3072 / 2^26 = 49152 bytes. The 9216 bytes of this 64 x 48 RGB image lie under it just
  // as the 192 MiB of an 8192 x 8192 RGB image lie under 1 GiB.
  io::setMaxImageBytes((uint64_t(1) << 30) * 3072 / (uint64_t(8192) * 8192));
  EXPECT_TRUE(io::readImageMemory(rgb));
  io::setMaxImageBytes(old);
}

TEST(ImageFiles, DamagedBytesNeverCrashAReader) {
  // A fixed seed makes the damage the same on every run, so a crash found here repeats.
  std::mt19937 rng(42);
  for (auto& [name, bytes] : filesOfEveryFormat()) {
    SCOPED_TRACE(name);
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<uint8_t> b = bytes;
      // damage the header region most of the time, anywhere sometimes
      const size_t span = trial % 3 ? std::min<size_t>(b.size(), 1024) : b.size();
      // One to eight bytes are overwritten per trial, at random positions with random values.
      for (int k = 0; k < 1 + trial % 8; ++k) b[rng() % span] = static_cast<uint8_t>(rng());
      std::optional<Image> im = readBytes(b);
      // A damaged file may still decode, but then it must be a non-empty image of one or three
      // bands.
      if (im) {
        EXPECT_FALSE(im->empty());
        EXPECT_TRUE(im->nbands() == 1 || im->nbands() == 3);
      }
    }
  }
}

// ---- failed writes -----------------------------------------------------------

TEST(ImageFiles, FailedWritesReportAndKeepTheOldFile) {
  TempDir dir;
  const Image im = load("coins.pgm");
  // a folder that does not exist
  EXPECT_THROW(io::writeImageFile(im, dir.file("no/such/folder/x.pgm"), IF_PGM), io::WriteError);

  const std::string path = dir.file("old.pgm");
  const std::vector<uint8_t> old = text("old content");
  // After each failed write the old content must be unchanged, and the folder must hold just that
  // file, so no temporary file was left behind.
  auto expectOldIntact = [&] {
    EXPECT_EQ(fileBytes(path), old);
    EXPECT_EQ(dir.entries(), 1u) << "no temporary file left behind";
  };
  putFile(path, old);
  // a format we cannot write, an image no format holds
  EXPECT_THROW(io::writeImageFile(im, path, IF_HUF), io::WriteError);
  expectOldIntact();
  EXPECT_THROW(io::writeImageFile(makeImage(2, 4, 4, BYTE), path, IF_PGM), io::WriteError);
  expectOldIntact();

  // the disk fills up: a file size limit makes write() fail half-way
  {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past the file size limit the kernel sends SIGXFSZ, which by default ends the process.
    // Ignoring it makes write() fail with an error instead, which the writer must report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 50000;  // coins needs 116 kB
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(io::writeImageFile(im, path, IF_PGM), io::WriteError);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the handler are put back before the old file is checked, so the rest of the
    // test runs without them.
    std::signal(SIGXFSZ, oldHandler);
    expectOldIntact();
  }

  // the target is a folder: nothing may replace it
  const std::string folder = dir.file("folder.pgm");
  // A folder with a file inside stands at the target path; the write must throw and leave both as
  // they were.
  fs::create_directory(folder);
  fs::path inside = fs::path(folder) / "keep";
  putFile(inside.string(), old);
  EXPECT_THROW(io::writeImageFile(im, folder, IF_PGM), io::WriteError);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(fileBytes(inside.string()), old);
  // The folder now holds old.pgm and folder.pgm only.
  EXPECT_EQ(dir.entries(), 2u);

  // the longest name the folder takes
  {
    TempDir other;
    // 250 characters and ".pgm" make a 254-byte name, which must be written and read back, leaving
    // one entry.
    const std::string longName = other.file(std::string(250, 'n') + ".pgm");
    io::writeImageFile(im, longName, IF_PGM);
    EXPECT_TRUE(io::readImageFile(longName));
    EXPECT_EQ(other.entries(), 1u);
  }

  // a pipe is never replaced by a file
  const std::string fifo = dir.file("pipe.pgm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Writing to a named pipe must throw and leave the pipe in place. It is then removed, so later
  // entry counts see only the two entries.
  EXPECT_THROW(io::writeImageFile(im, fifo, IF_PGM), io::WriteError);
  EXPECT_TRUE(fs::is_fifo(fifo));
  fs::remove(fifo);

  // a link keeps pointing at the file, which gets the new content
  {
    TempDir other;
    const std::string target = other.file("target.pgm"), link = other.file("link.pgm");
    putFile(target, old);
    fs::create_symlink(target, link);
    // Writing through a symbolic link must leave the link a link and put the new image into its
    // target.
    io::writeImageFile(im, link, IF_PGM);
    EXPECT_TRUE(fs::is_symlink(link));
    std::optional<Image> viaLink = io::readImageFile(target);
    ASSERT_TRUE(viaLink);
    EXPECT_EQ(maxDifference(*viaLink, im), 0);
  }

  // a write that works replaces the file and keeps its permissions
  ::chmod(path.c_str(), 0640);
  // After the mode is set to 0640, a successful write must keep it on the replaced file and leave
  // no extra entry.
  io::writeImageFile(im, path, IF_PGM);
  std::optional<Image> back = io::readImageFile(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(maxDifference(*back, im), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.entries(), 2u);
}

namespace {

// The reason readImageFile gives for `path`, read with the rights of `uid`
// when it is not ours (in a child process, so the test keeps its own).
std::string reasonAs(uid_t uid, const std::string& path) {
  // For our own uid the file is read in this process.
  if (uid == ::geteuid()) {
    std::string why;
    if (io::readImageFile(path, &why)) return "read";
    return why;
  }
  // Another uid needs a child process, since a changed user cannot be changed back in the test
  // process. The group is changed first, while the process may still change it. The reason starts
  // as "cannot change user", so a failed change is reported as that.
  return test::inChild([&] {
    std::string why = "cannot change user";
    if (::setgid(uid) == 0 && ::setuid(uid) == 0 && io::readImageFile(path, &why)) why = "read";
    return why;
  });
}

}  // namespace

// Each refusal names its reason, for the user who opened the file.
TEST(ImageFiles, RefusalsSayWhy) {
  TempDir dir;
  const std::vector<uint8_t> jpeg = fileBytes(sample("astronaut.jpg"));
  const std::vector<uint8_t> tiff = fileBytes(sample("camera.tif"));
  const std::vector<uint8_t> gif = fileBytes(sample("coins.gif"));
  std::vector<uint8_t> elt = io::encodeImage(load("coins.pgm"), IF_ELT);
  // The size is taken before three bytes are appended, as the reason must quote the size the
  // header announces.
  const size_t eltSize = elt.size();
  elt.insert(elt.end(), {1, 2, 3});
  putFile(dir.file("cut.jpg"), {jpeg.begin(), jpeg.begin() + jpeg.size() / 2});
  putFile(dir.file("notes.tif"), text("These are notes, not a picture.\n"));
  putFile(dir.file("empty.pgm"), {});
  putFile(dir.file("header.pgm"), text("P5\n20000 20000\n255\n"));
  putFile(dir.file("short.pgm"), text("P5\n4 3\n255\nabcde"));
  putFile(dir.file("sample.pgm"), text("P2\n2 1\n255\n12 256\n"));
  putFile(dir.file("few.ppm"), text("P3\n2 2\n255\n1 2 3 4 5 6\n"));
  putFile(dir.file("cut.tif"), {tiff.begin(), tiff.begin() + tiff.size() / 2});
  putFile(dir.file("cut.gif"), {gif.begin(), gif.begin() + gif.size() / 2});
  putFile(dir.file("tail.elt"), elt);
  putFile(dir.file("locked.pgm"), fileBytes(sample("camera.pgm")));
  // Mode 0 leaves the file unreadable to any user but root. The folder is opened to 0755 so
  // another user can reach the file and is stopped only by the file's own mode.
  ASSERT_EQ(::chmod(dir.file("locked.pgm").c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.file("folder.tif").c_str(), 0700), 0);
  // Root's rights pass over the mode, so as root the locked file is read under another uid;
  // otherwise it is read as ourselves.
  const uid_t nobody = ::geteuid() == 0 ? 65534 : ::geteuid();
  struct Case {
    const char* file;
    std::string reason;  // the whole reason, or its start when `prefix`
    bool prefix = false;
    // The uid under which the file is read.
    uid_t as = ::geteuid();
  };
  // Reasons for damaged and cut data, wrong headers and samples, and for paths that are missing,
  // not regular files, or unreadable.
  const Case cases[] = {
      {"cut.jpg", "its JPEG data are damaged or cut short (Premature end of JPEG file)"},
      {"notes.tif", "its contents are not in any image format that Qeltbench reads"},
      {"empty.pgm", "the file is empty"},
      {"header.pgm",
       "the file ends early: its header announces 20000 x 20000 pixels (400000000 bytes of pixel "
       "data), but only 0 bytes follow"},
      {"short.pgm",
       "the file ends early: its header announces 4 x 3 pixels (12 bytes of pixel data), but only 5 "
       "bytes follow"},
      {"sample.pgm", "the text sample at column 1, row 0 is not a number from 0 to 255"},
      {"few.ppm", "the file ends early: its header announces 2 x 2 pixels (12 samples), but the text holds fewer"},
      // camera.tif keeps its directory after the pixels
      {"cut.tif", "its TIFF data are damaged or cut short (Failed to read directory at offset 262152)"},
      {"cut.gif", "its GIF data are damaged or cut short (", true},
      {"tail.elt",
       "the file holds 3 bytes after the " + std::to_string(eltSize) + " bytes its ELT header announces"},
      {"missing.pgm", "No such file or directory"},
      {"folder.tif", "it is a folder, not a file"},
      {"pipe", "it is not a regular file (a named pipe, a device or a socket)"},
      {"locked.pgm", "Permission denied", false, nobody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string why = reasonAs(c.as, dir.file(c.file));
    // Only the GIF reason is checked by its start, as the rest of it is not fixed here.
    if (c.prefix) EXPECT_EQ(why.substr(0, c.reason.size()), c.reason) << why;
    else EXPECT_EQ(why, c.reason);
  }

  // A header asking for more memory than the limit, in each way of saying it.
  const uint64_t old = io::maxImageBytes();
  // The need of 400000000 bytes shows as 382 MB and the limit of 100000000 as 95 MB, both in units
  // of 1048576 bytes.
  io::setMaxImageBytes(100000000);
  std::string why;
  EXPECT_FALSE(io::readImageFile(dir.file("header.pgm"), &why));
  EXPECT_EQ(why,
            "the header asks for an image of 20000 x 20000 pixels, which needs 382 MB of memory, more "
            "than the 95 MB an image may take (QELT_MAX_IMAGE_BYTES)");
  // astronaut.jpg needs its 512 x 512 x 3 = 786432 samples plus the 65536 bytes read to tell the
  // format, 851968 in all, above 500000.
  io::setMaxImageBytes(500000);
  EXPECT_FALSE(io::readImageFile(sample("astronaut.jpg"), &why));
  // Its samples and the 64 KiB of the file read to tell its format.
  EXPECT_EQ(why,
            "the header asks for an image of 512 x 512 pixels, which needs at least 851968 bytes of memory to "
            "decode, more than the 500000 bytes an image may take (QELT_MAX_IMAGE_BYTES)");
  io::setMaxImageBytes(old);
  // A width of two million lies beyond the 1048576 the PNM reader accepts, and is refused whatever
  // the memory limit.
  putFile(dir.file("wide.pgm"), text("P5\n2000000 1\n255\n"));
  EXPECT_FALSE(io::readImageFile(dir.file("wide.pgm"), &why));
  EXPECT_EQ(why, "its PNM header gives no width and height of at most 1048576");
  // A file that reads keeps no reason of an earlier one.
  why = "unchanged";
  // A read that succeeds must leave the reason string untouched.
  EXPECT_TRUE(io::readImageFile(sample("camera.pgm"), &why));
  EXPECT_EQ(why, "unchanged");
}

// A file is read no further than its header says it holds: with a 64 MiB
// tail (a hole, so the test writes nothing) and a memory limit of 4 MiB,
// every format whose header tells its extent still reads, pixel for pixel
// as without the tail, and so do those whose readers read the file in
// chunks up to their format's end (TIFF, JPEG, GIF, PostScript); ITX and
// ELT, whose data end the file, refuse the tail from the header alone.
TEST(ImageFiles, ReadsNoFurtherThanTheHeaderSays) {
  TempDir dir;
  const Image grey = load("coins.pgm"), rgb = load("astronaut.ppm");
  Image corner = rgb;  // 100 x 77, within the limit below as TIFF
  for (cv::Mat& b : corner.bands) b = b(cv::Rect(0, 0, 100, 77)).clone();
  io::WriteOptions lzw;
  lzw.tiffLzw = true;
  struct File {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  auto enc = [](const Image& im, int32_t f, const io::WriteOptions& o = {}) {
    return io::encodeImage(im, f, o);
  };
  // Formats whose headers tell their extent, and those whose readers stop at their format's end.
  const File readable[] = {
      {"camera.pgm", fileBytes(sample("camera.pgm"))},
      {"astronaut.ppm", fileBytes(sample("astronaut.ppm"))},
      {"camera.tif", fileBytes(sample("camera.tif"))},
      {"lzw.tif", enc(corner, IF_TIF, lzw)},
      {"astronaut.bmp", fileBytes(sample("astronaut.bmp"))},
      {"grey.bmp", enc(grey, IF_BMP)},
      {"coffee.ras", fileBytes(sample("coffee.ras"))},
      {"grey.ras", enc(grey, IF_RAS)},
      {"coins.sgi", fileBytes(sample("coins.sgi"))},  // run-length rows
      {"rgb.irix", enc(rgb, IF_IRIS)},
      {"astronaut.jpg", fileBytes(sample("astronaut.jpg"))},
      {"coins.gif", fileBytes(sample("coins.gif"))},
      {"grey.eps", enc(grey, IF_EPS)},
  };
  // The tail is 64 MiB, sixteen times the 4 MiB limit set below, so a reader that took the tail
  // into memory would be refused.
  const uint64_t tail = uint64_t(64) << 20;
  const uint64_t old = io::maxImageBytes();
  io::setMaxImageBytes(uint64_t(4) << 20);
  auto withTail = [&](const File& f) {
    const std::string path = dir.file(f.name);
    putFile(path, f.bytes);
    // truncate lengthens the file by a hole that reads as zeros and takes no disk space.
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(f.bytes.size() + tail)), 0);
    return path;
  };
  for (const File& f : readable) {
    SCOPED_TRACE(f.name);
    // The reference is the same bytes read from memory, without the tail.
    const std::optional<Image> whole = io::readImageMemory(f.bytes);
    ASSERT_TRUE(whole);
    std::string why;
    const std::optional<Image> read = io::readImageFile(withTail(f), &why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->dataType, whole->dataType);
    EXPECT_EQ(maxDifference(*read, *whole), 0);
  }
  struct Refused {
    File file;
    std::string reason;
  };
  const std::vector<uint8_t> elt = enc(grey, IF_ELT), itx = enc(rgb, IF_ITX);
  // ELT and ITX data run to the end of the file, so the tail is refused, with its exact size given
  // in the reason.
  const Refused refused[] = {
      {{"grey.elt", elt},
       "the file holds " + std::to_string(tail) + " bytes after the " + std::to_string(elt.size()) +
           " bytes its ELT header announces"},
      {{"rgb.itx", itx},
       "the file holds " + std::to_string(tail) + " bytes after the " + std::to_string(itx.size()) +
           " bytes its ITX header announces"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.file.name);
    std::string why;
    EXPECT_FALSE(io::readImageFile(withTail(r.file), &why));
    EXPECT_EQ(why, r.reason);
  }
  io::setMaxImageBytes(old);
}

TEST(ImageFiles, ReadingOddPathsFailsCleanly) {
  TempDir dir;
  EXPECT_FALSE(io::readImageFile(dir.file("missing.pgm")));
  EXPECT_FALSE(io::readImageFile(dir.path.string()));  // a folder
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for reading blocks until a writer appears. None ever does here, so a reader
  // that opened it that way would hang the test.
  EXPECT_FALSE(io::readImageFile(fifo));  // must not block
}

// ---- interoperation ----------------------------------------------------------

TEST(ImageFiles, ImageMagickReadsWhatWeWrite) {
  if (!haveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  const Image grey = load("camera.pgm"), colour = load("coffee.tif");
  struct Case { int32_t format; const char* ext; bool ascii; };
  for (Case c : {Case{IF_PGM, "pgm", false}, Case{IF_PPM, "ppm", false}, Case{IF_PGM, "pgm", true},
                 Case{IF_PPM, "ppm", true}, Case{IF_TIF, "tif", false}, Case{IF_GIF, "gif", false},
                 Case{IF_RAS, "ras", false}, Case{IF_IRIS, "sgi", false}, Case{IF_BMP, "bmp", false},
                 Case{IF_JPG, "jpg", false}, Case{IF_PBM, "pbm", false}, Case{IF_PBM, "pbm", true}}) {
    for (bool rgb : {false, true}) {
      // Each PNM kind only with the band count it holds: PGM and PBM grey, PPM colour.
      if (c.format == IF_PGM && rgb) continue;
      if (c.format == IF_PPM && !rgb) continue;
      if (c.format == IF_PBM && rgb) continue;
      SCOPED_TRACE(std::string(c.ext) + (rgb ? " RGB" : " grey") + (c.ascii ? " text" : ""));
      const Image& src = rgb ? colour : grey;
      io::WriteOptions opt;
      opt.asciiPnm = c.ascii;
      // ImageMagick insists on the extension for SGI and Sun raster
      const std::string path = dir.file(std::string("ours.") + c.ext);
      io::writeImageFile(src, path, c.format, opt);
      std::optional<Image> theirs = viaImageMagick(path, !rgb, dir);
      ASSERT_TRUE(theirs) << "ImageMagick could not read it";
      std::optional<Image> ours = io::readImageFile(path);
      ASSERT_TRUE(ours);
      // the same pixels as we decode (lossy formats: as we decode our file)
      EXPECT_LE(maxDifference(*theirs, *ours), c.format == IF_JPG ? 1 : 0);
      // Also exact against the source, except where our file itself loses data: JPEG, GIF's
      // palette for the colour photograph, and PBM's black and white.
      if (c.format != IF_JPG && c.format != IF_GIF && c.format != IF_PBM) {
        EXPECT_EQ(maxDifference(*theirs, src), 0);
      }
    }
  }
}

TEST(ImageFiles, ImageMagickReadsOurSixteenBitFiles) {
  if (!haveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  // 16-bit PGM, PPM, and SGI in grey and colour.
  for (auto [fmt, ext, bands] : {std::tuple{IF_PGM, "pgm", 1}, {IF_PPM, "ppm", 3}, {IF_IRIS, "sgi", 1},
                                 {IF_IRIS, "sgi", 3}}) {
    SCOPED_TRACE(std::string(ext) + " bands " + std::to_string(bands));
    Image wide = makeImage(bands, 23, 31, INTEGER, REAL, 11, 0, 65536);
    const std::string path = dir.file(std::string("w.") + ext);
    io::writeImageFile(wide, path, fmt);
    const std::string out = dir.file(bands == 1 ? "ref.pgm" : "ref.ppm");
    // -depth 16 keeps ImageMagick's reference at 16 bits, so every value up to 65535 must match.
    std::string cmd = "convert '" + path + "' -depth 16 '" + out + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::optional<Image> theirs = io::readImageFile(out);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(maxDifference(*theirs, wide), 0);
  }
}

TEST(ImageFiles, GhostscriptShowsOurEpsPixelForPixel) {
  if (!haveTool("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  TempDir dir;
  for (const char* name : {"coins.pgm", "coffee.ras"}) {
    SCOPED_TRACE(name);
    const Image src = load(name);
    io::writeImageFile(src, dir.file("x.eps"), IF_EPS);
    // (Ghostscript's grey device rounds some levels differently from the
    // grey image it is given; its colour device shows them exactly.)
    const std::string out = dir.file("gs.ppm");
    // ppmraw always writes three bands. -dEPSCrop sizes the page to the EPS bounding box, and the
    // exact comparison needs one device pixel per image sample at -r72.
    std::string cmd = "gs -q -dSAFER -dNOPAUSE -dBATCH -dEPSCrop -r72 -sDEVICE=ppmraw -sOutputFile='" +
                      out + "' '" + dir.file("x.eps") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::optional<Image> shown = io::readImageFile(out);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->nbands(), 3);
    // A grey source is compared with each of the three bands shown.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(cv::norm(shown->bands[k], src.bands[src.nbands() == 3 ? k : 0], cv::NORM_INF), 0);
  }
}

TEST(ImageFiles, WritersStreamTheSameBytesThroughAnyBuffer) {
  // The writers stream into the file through a buffer: whatever its size
  // (here down to 7 bytes, so every header field and row crosses a flush,
  // and TIFF's directory offset is patched in bytes already on disk), the
  // file holds the bytes the writer makes in memory.
  TempDir dir;
  struct Case {
    const char* name;
    Image im;
  };
  // Images covering 8-bit colour, 16-bit values, floats that need mapping, and complex doubles.
  const Case images[] = {
      {"RGB bytes 23 x 37", makeImage(3, 23, 37, BYTE)},
      {"grey 16-bit values 31 x 19", makeImage(1, 31, 19, INTEGER, REAL, 3, 0, 65535)},
      {"RGB float -5..900 17 x 29", makeImage(3, 17, 29, FLOAT, REAL, 4, -5, 900)},
      {"complex double 8 x 5", makeImage(1, 8, 5, DOUBLE, COMPLEX, 5, -1, 1)},
  };
  const int32_t formats[] = {IF_PBM, IF_PGM, IF_PPM, IF_EPS, IF_PS, IF_TIF, IF_GIF,
                             IF_RAS, IF_ITX, IF_IRIS, IF_ELT, IF_JPG, IF_BMP};
  for (const Case& c : images)
    for (int32_t f : formats)
      for (bool ascii : {false, true}) {
        // The text variant exists only for the PNM formats, and LZW only for TIFF.
        if (ascii && f != IF_PGM && f != IF_PPM && f != IF_PBM) continue;
        for (bool lzw : {false, true}) {
          if (lzw && f != IF_TIF) continue;
          SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(f) + (ascii ? " text" : "") +
                       (lzw ? " LZW" : ""));
          // The options are built as the file's other tests build them, text PNM first and LZW
          // TIFF last.
          const io::WriteOptions opt{ascii, 75, lzw};
          const std::vector<uint8_t> inMemory = io::encodeImage(c.im, f, opt);
          ASSERT_GT(inMemory.size(), 0u);
          const std::string path = dir.file("streamed");
          // Truncated on open, so no bytes of a previous case remain past the new end.
          const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
          ASSERT_GE(fd, 0);
          {
            // The sink writes to fd through a 7-byte buffer. flush pushes out what is left, and
            // size counts every byte the sink was given.
            io::detail::Sink sink(fd, 7);
            io::detail::encodeTo(c.im, f, opt, sink);
            sink.flush();
            EXPECT_EQ(sink.size(), inMemory.size());
          }
          ::close(fd);
          // Both the streamed file and writeImageFile's file must equal the bytes made in memory.
          EXPECT_EQ(fileBytes(path), inMemory);
          io::writeImageFile(c.im, path, f, opt);
          EXPECT_EQ(fileBytes(path), inMemory);
        }
      }
  // A file larger than the writers' buffer, through writeImageFile.
  const Image large = makeImage(3, 700, 900, BYTE);
  // 700 x 900 RGB is 1890000 bytes of samples, more than one buffer's worth.
  for (int32_t f : {IF_PPM, IF_TIF, IF_BMP, IF_ELT, IF_JPG, IF_EPS}) {
    const std::string path = dir.file("large");
    io::writeImageFile(large, path, f);
    EXPECT_EQ(fileBytes(path), io::encodeImage(large, f)) << f;
  }
}

TEST(ImageFiles, SgiAndItxStoreEachBandAsItsWholeConversion) {
  // SGI and ITX store band after band (SGI each from its bottom row up, ITX
  // from the top), converting a row at a time: the data must be the bytes of
  // the whole bands converted at once (8 bits, 16 bits when the values need
  // them, other ranges mapped onto 0..65535), big-endian when 16 bits wide.
  struct Case {
    const char* name;
    Image im;
    int bits;
  };
  const Case cases[] = {
      {"RGB bytes 23 x 37", makeImage(3, 23, 37, BYTE), 8},
      {"grey bytes 1 x 1", makeImage(1, 1, 1, BYTE, REAL, 2), 8},
      {"grey 16-bit values 31 x 19", makeImage(1, 31, 19, INTEGER, REAL, 3, 0, 65535), 16},
      {"RGB 16-bit values 1 x 1", makeImage(3, 1, 1, INTEGER, REAL, 6, 300, 65535), 16},
      {"RGB float 0..255 29 x 17", makeImage(3, 29, 17, FLOAT, REAL, 7, 0, 255), 8},
      {"RGB float -5..900 17 x 29", makeImage(3, 17, 29, FLOAT, REAL, 4, -5, 900), 16},
      {"grey double -1..1 1 x 1", makeImage(1, 1, 1, DOUBLE, REAL, 8, -1, 1), 16},
      {"grey short 5 x 131", makeImage(1, 5, 131, SHORT, REAL, 9, -300, 300), 16},
      {"complex float 8 x 5", makeImage(1, 8, 5, FLOAT, COMPLEX, 5, -1, 1), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bands as stored, at most 16 bits wide. Each case's bits say which width it must get:
    // floats in 0..255 stay 8-bit, while -5..900 takes 16.
    const std::vector<cv::Mat> stored = io::detail::storableBands(c.im, 16);
    ASSERT_EQ(stored[0].depth(), c.bits == 8 ? CV_8U : CV_16U);
    const int rows = c.im.rows(), cols = c.im.cols();
    // Appends one row: a byte per sample at 8 bits, or two, high byte first.
    auto rowBytes = [&](const cv::Mat& band, int y, std::vector<uint8_t>& out) {
      for (int x = 0; x < cols; ++x) {
        if (c.bits == 8) {
          out.push_back(band.at<uint8_t>(y, x));
        } else {
          const uint16_t v = band.at<uint16_t>(y, x);
          out.push_back(uint8_t(v >> 8));
          out.push_back(uint8_t(v & 0xff));
        }
      }
    };
    // The expected data for both formats, built band after band: SGI from the bottom row up, ITX
    // from the top.
    std::vector<uint8_t> sgiData, itxData;
    for (const cv::Mat& band : stored) {
      for (int y = rows - 1; y >= 0; --y) rowBytes(band, y, sgiData);
      for (int y = 0; y < rows; ++y) rowBytes(band, y, itxData);
    }

    const std::vector<uint8_t> sgi = io::encodeImage(c.im, IF_IRIS);
    // SGI's header is 512 bytes, and the uncompressed data must follow it with nothing else. Byte
    // 3 holds the bytes per sample, and bytes 10 and 11 the channel count.
    ASSERT_EQ(sgi.size(), 512 + sgiData.size());
    EXPECT_EQ(sgi[3], c.bits / 8);  // bytes per sample
    EXPECT_EQ((sgi[10] << 8) | sgi[11], int(stored.size()));  // channels
    EXPECT_TRUE(std::equal(sgiData.begin(), sgiData.end(), sgi.begin() + 512));

    const std::vector<uint8_t> itx = io::encodeImage(c.im, IF_ITX);
    // The ITX header is fixed text naming columns, rows, bands and bits, ending at "end", and the
    // data follow it at once.
    const std::string head = "ITX 1\n; Qeltbench\ncolumns " + std::to_string(cols) + "\nrows " +
                             std::to_string(rows) + "\nbands " + std::to_string(stored.size()) +
                             "\nbits " + std::to_string(c.bits) + "\nend\n";
    ASSERT_EQ(itx.size(), head.size() + itxData.size());
    EXPECT_EQ(std::string(itx.begin(), itx.begin() + head.size()), head);
    EXPECT_TRUE(std::equal(itxData.begin(), itxData.end(), itx.begin() + head.size()));
  }
}
