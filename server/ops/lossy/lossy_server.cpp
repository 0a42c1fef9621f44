// The ImagingServer methods of the lossy family and their registration:
// thin wrappers around the coders of lossy.h.
#include "server/ops/lossy/lossy.h"

#include <filesystem>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/ops/support/codec_files.h"

namespace qelt {

namespace {

// Upper bound handed to readWholeFile for table files: 1 << 16 = 65536 bytes, far more than the
// 128 or 30 numbers a table holds.
constexpr size_t kMaxTextFile = 1 << 16;

// One step: encode, decode what was made, and only then write the file, so
// that a coder that fails leaves no file (or the old one as it was).
template <class Encode, class Decode>
int32_t codeAndDecode(const char* name, const std::string& filename, int32_t h, int32_t failValue,
                      Encode encode, Decode decode) {
  // The handle is looked up before guarded runs, so an unknown handle returns failValue directly,
  // without the guarded wrapper.
  ImagePtr im = getImage(h);
  if (!im) return failValue;
  return guarded<int32_t>(name, failValue, [&]() -> int32_t {
    // Encoding and decoding run inside guarded, so a BadInput from either, or the one thrown just
    // below, yields failValue under the operation's name instead of escaping to the caller.
    Bytes data = encode(*im);
    // Decoding the fresh bytes checks that they decode at all. It also gives the image returned to
    // the caller, so the result is what a later decompression of the same bytes gives.
    std::optional<Image> out = decode(std::span<const uint8_t>(data));
    if (!out) throw BadInput(std::string("the data ") + name + " made cannot be decoded");
    // A failed write returns failValue; the decoded image is dropped and nothing is stored.
    if (!writeFileIfPossible(filename, data)) return failValue;
    // The coded bytes move into the decoded image as shared, read-only data, so the image carries
    // the bytes it came from; data is not touched after the move.
    out->compressedData = std::make_shared<const Bytes>(std::move(data));
    // putImage stores the decoded image, and its result is the operation's value.
    return putImage(std::move(*out));
  });
}

// A small text file; nullopt when it is missing, too large or unreadable.
std::optional<std::string> readTextFile(const std::string& path) {
  // The error_code overload keeps the filesystem check from throwing; an error reads as "not a
  // regular file".
  std::error_code ec;
  // An empty path and anything but a regular file, such as a directory or a missing path, give
  // nullopt before any read.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  // The read is capped at kMaxTextFile; a nullopt from readWholeFile passes on unchanged.
  auto bytes = readWholeFile(path, kMaxTextFile);
  if (!bytes) return std::nullopt;
  // The bytes are copied into the string as they stand, with no check of their encoding; the
  // parser decides what they mean.
  return std::string(bytes->begin(), bytes->end());
}

// A coder's refusal of the table file `path` (`what`: "quantisation table"),
// with the reason, which also goes to the console.
[[noreturn]] void refuseTableFile(const char* what, const std::string& path, const std::string& why) {
  // Message form: what "quantisation table", path "q.txt" and why "no such file" give
  // "quantisation table file q.txt: no such file".
  const std::string text = std::string(what) + " file " + path + ": " + why;
  // The console gets the text only while it is switched on; the throw below happens either way.
  if (Console::instance().on()) Console::instance().append(text);
  throw BadInput(text);
}

// The tables a named table file gives (`parse`), or the refusal saying why
// it gives none.
template <class Parse>
auto tablesFrom(const char* what, const std::string& path, Parse parse, const char* form) {
  std::error_code ec;
  // Existence is tested apart from readability, so a missing file and an unreadable one get
  // different reasons.
  if (!std::filesystem::exists(path, ec)) refuseTableFile(what, path, "no such file");
  auto text = readTextFile(path);
  if (!text) refuseTableFile(what, path, "not a readable regular file");
  // parse takes the whole text and returns an optional. An empty one is refused with `form`, which
  // describes what the file should hold.
  auto tables = parse(*text);
  if (!tables) refuseTableFile(what, path, form);
  // The return type is deduced from parse's optional: std::array<int, 128> for parseQuantTables.
  return *tables;
}

// The JPEG tables that `path` names; none (the standard tables) for an empty
// name. A named file that cannot give them is refused with the reason.
std::optional<std::array<int, 128>> jpegTablesFrom(const std::string& path) {
  // An empty name selects the coder's standard tables; only a non-empty name is checked and read.
  if (path.empty()) return std::nullopt;
  // Every refusal in tablesFrom throws BadInput rather than returning, so a bad named file never
  // falls back to the standard tables.
  return tablesFrom("quantisation table", path, parseQuantTables, "not 128 whole numbers");
}

}  // namespace

// ---- block truncation ---------------------------------------------------------

int32_t ServerLossy::BTC_Compression(const std::string& filename, int32_t image, int32_t Blocksize) {
  // Each operation logs its name and arguments before any work, so refused calls are logged too.
  logOp("BTC_Compression", filename, image, Blocksize);
  // Blocksize is passed to btcCompress as given; its 2..256 limit is stated in the registration
  // below.
  return encodeToFile("BTC_Compression", filename, image,
                      [&](const Image& im) { return btcCompress(im, Blocksize); });
}
int32_t ServerLossy::BTC_deCompression(const std::string& filename) {
  logOp("BTC_deCompression", filename);
  // -1 is the fail value decodeFromFile returns for this operation.
  return decodeFromFile("BTC_deCompression", filename, -1, btcDecompress);
}
int32_t ServerLossy::MBTC_Compression(const std::string& filename, int32_t image, int32_t Blocksize) {
  logOp("MBTC_Compression", filename, image, Blocksize);
  // Same shape as BTC_Compression; only the coder function differs.
  return encodeToFile("MBTC_Compression", filename, image,
                      [&](const Image& im) { return mbtcCompress(im, Blocksize); });
}
int32_t ServerLossy::MBTC_deCompression(const std::string& filename) {
  logOp("MBTC_deCompression", filename);
  return decodeFromFile("MBTC_deCompression", filename, -1, mbtcDecompress);
}
int32_t ServerLossy::PMBTC_Compression(const std::string& filename, int32_t image,
                                       int32_t Blocksize) {
  logOp("PMBTC_Compression", filename, image, Blocksize);
  return encodeToFile("PMBTC_Compression", filename, image,
                      [&](const Image& im) { return pmbtcCompress(im, Blocksize); });
}
int32_t ServerLossy::PMBTC_deCompression(const std::string& filename) {
  logOp("PMBTC_deCompression", filename);
  return decodeFromFile("PMBTC_deCompression", filename, -1, pmbtcDecompress);
}

// ---- JPEG ---------------------------------------------------------------------

int32_t ServerLossy::JPEG_Compression(const std::string& filename, int32_t image, int32_t Quality,
                                      int32_t grayscale, int32_t optimize, int32_t smooth,
                                      int32_t progressive, const std::string& quantFile) {
  logOp("JPEG_Compression", filename, image, Quality, grayscale, optimize, smooth, progressive,
        quantFile);
  // Flags that arrive as int32_t become bool by != 0, so any non-zero value turns them on. smooth
  // stays an integer, registered as 0..100.
  JpegEncodeParams p;
  p.quality = Quality;
  p.grayscale = grayscale != 0;
  p.optimize = optimize != 0;
  p.smooth = smooth;
  p.progressive = progressive != 0;
  return encodeToFile("JPEG_Compression", filename, image, [&](const Image& im) {
    // The table file is read inside the encoder lambda, so it is read only when encodeToFile calls
    // the encoder. p is captured by reference, so the tables land in the same parameters
    // jpegCompress gets.
    p.tables = jpegTablesFrom(quantFile);
    return jpegCompress(im, p);
  });
}

int32_t ServerLossy::JPEG_deCompression(const std::string& filename, int32_t colors, int32_t smooth,
                                        int32_t grayscale, int32_t quantize, int32_t fast) {
  logOp("JPEG_deCompression", filename, colors, smooth, grayscale, quantize, fast);
  JpegDecodeParams p;
  p.colors = colors;
  p.smooth = smooth != 0;
  p.grayscale = grayscale != 0;
  p.quantize = quantize != 0;
  p.fast = fast != 0;
  // The decoding parameters are captured by reference; colors is passed even when quantize is 0.
  return decodeFromFile("JPEG_deCompression", filename, -1,
                        [&](std::span<const uint8_t> f) { return jpegDecompress(f, p); });
}

// ---- run lengths --------------------------------------------------------------

int32_t ServerLossy::DynRLC_Compression(const std::string& filename, int32_t image,
                                        int32_t WindowSize) {
  logOp("DynRLC_Compression", filename, image, WindowSize);
  // WindowSize is passed as given; the registration describes it as the largest spread of a run in
  // grey levels, 0..255, default 10.
  return encodeToFile("DynRLC_Compression", filename, image,
                      [&](const Image& im) { return dynRlcCompress(im, WindowSize); });
}
int32_t ServerLossy::DynRLC_deCompression(const std::string& filename) {
  logOp("DynRLC_deCompression", filename);
  return decodeFromFile("DynRLC_deCompression", filename, -1, dynRlcDecompress);
}

// ---- zonal --------------------------------------------------------------------

namespace {
// Shared by both zonal variants; keepDC and method are the only arguments that set Zonal1 and
// Zonal2 apart.
int32_t zonalEncode(const char* name, const std::string& filename, int32_t image, int32_t n,
                    int32_t choice, int32_t mask, float ratio, bool keepDC, int32_t method) {
  return encodeToFile(name, filename, image, [&](const Image& im) {
    // Checked before the casts below, so BlockTransform gets only 1..4 and ZoneShape only 1..3.
    // The check runs inside the encoder, so a bad value fails the way a coder's refusal does.
    if (choice < 1 || choice > 4) throw BadInput("transform choice must be 1 to 4");
    if (mask < 1 || mask > 3) throw BadInput("mask type must be 1 to 3");
    // method, IF_ZON or IF_ZON2, is passed to the coder, and the matching decompression passes the
    // same value to zonalDecompress.
    return zonalCompress(im, n, BlockTransform(choice), ZoneShape(mask), ratio, keepDC, method);
  });
}
}  // namespace

int32_t ServerLossy::Zonal1_Compression(const std::string& filename, int32_t image,
                                        int32_t Blocksize, int32_t choice, int32_t mask_type,
                                        float compress_ratio) {
  logOp("Zonal1_Compression", filename, image, Blocksize, choice, mask_type, compress_ratio);
  // Zonal1 passes keepDC false, so the DC coefficient goes through the same zonal coding as the
  // others.
  return zonalEncode("Zonal1_Compression", filename, image, Blocksize, choice, mask_type,
                     compress_ratio, false, IF_ZON);
}
Variant ServerLossy::Zonal1_deCompression(const std::string& filename) {
  logOp("Zonal1_deCompression", filename);
  // Unlike the BTC, JPEG, run-length and VQ decompressions, the fail value here is 0, and the
  // result is wrapped in a Variant.
  return Variant(decodeFromFile("Zonal1_deCompression", filename, 0, [](std::span<const uint8_t> f) {
    return zonalDecompress(f, IF_ZON);
  }));
}
int32_t ServerLossy::Zonal2_Compression(const std::string& filename, int32_t image,
                                        int32_t Blocksize, int32_t choice, int32_t mask_type,
                                        float compress_ratio) {
  logOp("Zonal2_Compression", filename, image, Blocksize, choice, mask_type, compress_ratio);
  // Zonal2 passes keepDC true, which the registration describes as keeping each block's DC
  // exactly, and is tagged IF_ZON2.
  return zonalEncode("Zonal2_Compression", filename, image, Blocksize, choice, mask_type,
                     compress_ratio, true, IF_ZON2);
}
Variant ServerLossy::Zonal2_deCompression(const std::string& filename) {
  logOp("Zonal2_deCompression", filename);
  return Variant(decodeFromFile("Zonal2_deCompression", filename, 0, [](std::span<const uint8_t> f) {
    return zonalDecompress(f, IF_ZON2);
  }));
}

// ---- fractal ------------------------------------------------------------------

int32_t ServerLossy::Fractal_Compression(int32_t image, const std::string& filename,
                                         double Tolerate, int32_t SizeMin, int32_t SizeMax,
                                         int32_t DomainType, int32_t DomainStep, int32_t slow,
                                         uint8_t slowFlag, int32_t ScaleBits, int32_t OffsetBits) {
  logOp("Fractal_Compression", image, filename, Tolerate, SizeMin, SizeMax, DomainType, DomainStep,
        slow, int(slowFlag), ScaleBits, OffsetBits);
  // The fractal parameters go to fractalCompress as given; none are range-checked in this method.
  FractalParams p;
  p.tolerance = Tolerate;
  p.sizeMin = SizeMin;
  p.sizeMax = SizeMax;
  p.domainType = DomainType;
  p.domainStep = DomainStep;
  // Either argument equal to 'y', character code 121, turns on the slow search; any other value,
  // including 1, leaves it off.
  p.slow = slow == 'y' || slowFlag == 'y';
  p.scaleBits = ScaleBits;
  p.offsetBits = OffsetBits;
  return encodeToFile("Fractal_Compression", filename, image,
                      [&](const Image& im) { return fractalCompress(im, p); });
}
Variant ServerLossy::Fractal_deCompression(const std::string& filename) {
  logOp("Fractal_deCompression", filename);
  return Variant(decodeFromFile("Fractal_deCompression", filename, 0, fractalDecompress));
}

// ---- vector quantisation --------------------------------------------------------

int32_t ServerLossy::Vq_Compression(int32_t image, const std::string& filename,
                                    int32_t CodebookInFile, int32_t FixedCodebook,
                                    double ErrorThreshold, const std::string& CodebookName,
                                    int32_t CodeSize, int32_t VectorHeight, int32_t VectorWidth) {
  logOp("Vq_Compression", image, filename, CodebookInFile, FixedCodebook, ErrorThreshold,
        CodebookName, CodeSize, VectorHeight, VectorWidth);
  VqParams p;
  p.vectorHeight = VectorHeight;
  p.vectorWidth = VectorWidth;
  p.codeSize = CodeSize;
  p.errorThreshold = ErrorThreshold;
  // Any non-zero CodebookInFile puts the codebook in the coded file. codebookPath starts as the
  // name given and is made absolute below when the codebook stays outside.
  p.codebookInFile = CodebookInFile != 0;
  p.codebookPath = CodebookName;
  // As in codeAndDecode, an unknown handle returns -1 before guarded runs.
  ImagePtr im = getImage(image);
  if (!im) return -1;
  return guarded<int32_t>("Vq_Compression", -1, [&]() -> int32_t {
    // Three cases: a fixed codebook read from CodebookName; a trained codebook kept in the coded
    // file; or a trained codebook written to CodebookName, which must then be named.
    if (FixedCodebook != 0) {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(CodebookName, ec))
        throw BadInput("codebook file " + CodebookName + ": not a regular file");
      // Codebook files are read up to 1 << 28 bytes (256 MiB).
      auto bytes = readWholeFile(CodebookName, size_t(1) << 28);
      if (!bytes) throw BadInput("codebook file " + CodebookName + ": cannot be read");
      // unpackCodebook yields an optional; nullopt means the bytes are not a codebook, and the
      // call is refused.
      p.fixedCodebook = unpackCodebook(*bytes);
      if (!p.fixedCodebook) throw BadInput("codebook file " + CodebookName + ": not a codebook");
    } else if (!p.codebookInFile && CodebookName.empty()) {
      throw BadInput("no codebook file to keep the codebook in");
    }
    // This also applies to a fixed codebook that is not put in the file: the coded file then
    // refers to the file the codebook was read from.
    if (!p.codebookInFile) {
      // The coded file refers to the codebook by its absolute path.
      std::error_code ec;
      // absolute() with an error_code reports failure through ec instead of throwing, and resolves
      // a relative name against the current directory.
      auto abs = std::filesystem::absolute(CodebookName, ec);
      if (ec) throw BadInput("codebook file " + CodebookName + ": " + ec.message());
      p.codebookPath = abs.string();
    }
    Codebook used;
    // vqCompress fills `used` with the codebook it coded with, whether trained or fixed.
    Bytes data = vqCompress(*im, p, used);
    // The trained codebook is written before the data file, so a failed codebook write returns -1
    // before any data file is written.
    if (!p.fixedCodebook && !p.codebookInFile &&
        !writeFileIfPossible(p.codebookPath, packCodebook(used)))
      return -1;
    if (!writeFileIfPossible(filename, data)) return -1;
    // The value is the coded size in bytes, capped at INT32_MAX so that a larger size cannot wrap
    // the int32_t result.
    return static_cast<int32_t>(std::min<size_t>(data.size(), INT32_MAX));
  });
}
int32_t ServerLossy::Vq_deCompression(const std::string& filename) {
  logOp("Vq_deCompression", filename);
  return decodeFromFile("Vq_deCompression", filename, -1, vqDecompress);
}

int32_t ServerLossy::XVQ_Compression(int32_t image, int32_t xform, int32_t scheme,
                                     const std::string& filename, int32_t FileType,
                                     int32_t RemapType, int32_t KeepDC) {
  logOp("XVQ_Compression", image, xform, scheme, filename, FileType, RemapType, KeepDC);
  // XVQ returns the decoded image rather than a size, and codeAndDecode writes the file only after
  // the decoded check passes.
  return codeAndDecode(
      "XVQ_Compression", filename, image, -1,
      [&](const Image& im) { return xvqCompress(im, xform, scheme, KeepDC != 0); },
      [&](std::span<const uint8_t> f) -> std::optional<Image> {
        // Decoding gives the image in the coder's own type. toFileType then converts it using
        // FileType and RemapType exactly as given.
        auto im = xvqDecompress(f);
        if (!im) return std::nullopt;
        return toFileType(std::move(*im), FileType, RemapType);
      });
}

// ---- transform coding -------------------------------------------------------------

int32_t ServerLossy::Transform_compression(int32_t image, const std::string& filename,
                                           const std::string& quantFileName, int32_t color_space,
                                           int32_t kind, int32_t basis, int32_t Blocksize,
                                           int32_t quant, int32_t jpeg_table, int32_t coding,
                                           int32_t data_type, int32_t remap_type, int32_t keep_dc) {
  logOp("Transform_compression", image, filename, quantFileName, color_space, kind, basis,
        Blocksize, quant, jpeg_table, coding, data_type, remap_type, keep_dc);
  TransformCodingParams p;
  p.colorSpace = color_space;
  p.kind = kind;
  p.wavelet = basis;
  p.blockSize = Blocksize;
  p.useTable = quant != 0;
  p.jpegTable = jpeg_table != 0;
  p.coding = coding;
  p.keepDC = keep_dc != 0;
  // A data_type outside 1..3 becomes 0, which the registration describes as keeping the decoded
  // type.
  const int fileType = data_type >= 1 && data_type <= 3 ? data_type : 0;
  // The fail value here is 0, while XVQ uses -1.
  return codeAndDecode(
      "Transform_compression", filename, image, 0,
      [&](const Image& im) {
        // The grid quantises unless the JPEG tables do; with quant 0 nothing does.
        if (p.useTable && !p.jpegTable) {
          // With quant 1 and jpeg_table 0, an empty name is refused before tablesFrom is called,
          // so the message names the missing parameter.
          if (quantFileName.empty())
            throw BadInput("quant 1 with jpeg_table 0 quantises with the grid of a file, and no "
                           "quantisation grid file is named (quantFileName)");
          // The grid file must give 30 numbers, each above 0 and at most 65535, or tablesFrom
          // throws the reason. Like the JPEG tables, it is read each time the encoder runs.
          p.table = tablesFrom("quantisation grid", quantFileName, parseSubbandTable,
                               "not 30 numbers above 0 and at most 65535");
        }
        return transformCompress(im, p);
      },
      [&](std::span<const uint8_t> f) -> std::optional<Image> {
        auto im = transformDecompress(f);
        if (!im) return std::nullopt;
        // remap_type 2 selects 2, logarithmic; every other value becomes 1, linear.
        return toFileType(std::move(*im), fileType, remap_type == 2 ? 2 : 1);
      });
}

// Each compression except XVQ and transform coding is registered with t.value and fails with -1.
// Those two and each decompression use t.image. Each argument list follows its method's parameter
// order.
void registerLossyOps(OpTable& t) {
  using S = ImagingServer;
  // range() and byDefault() attach limits and defaults to an argument; img() marks an image
  // argument with the types it accepts, kRealTypes here.
  t.value("BTC_Compression", &S::BTC_Compression,
          {arg("filename", "compressed-data file written"),
           img("image", "image (deeper types are mapped to 0..255 and back)", kRealTypes),
           arg("Blocksize", "block side").range(2, 256).byDefault("8")}).failsWith(-1);
  t.image("BTC_deCompression", &S::BTC_deCompression,
          {arg("filename", "compressed-data file read")});
  t.value("MBTC_Compression", &S::MBTC_Compression,
          {arg("filename", "compressed-data file written"),
           img("image", "image", kRealTypes),
           arg("Blocksize", "block side").range(2, 256).byDefault("8")}).failsWith(-1);
  t.image("MBTC_deCompression", &S::MBTC_deCompression,
          {arg("filename", "compressed-data file read")});
  t.value("PMBTC_Compression", &S::PMBTC_Compression,
          {arg("filename", "compressed-data file written"),
           img("image", "image", kRealTypes),
           arg("Blocksize", "block side").range(2, 256).byDefault("8")}).failsWith(-1);
  t.image("PMBTC_deCompression", &S::PMBTC_deCompression,
          {arg("filename", "compressed-data file read")});
  // The quantFile text matches jpegTablesFrom: empty selects the standard tables, and a named file
  // must give 128 whole numbers.
  t.value("JPEG_Compression", &S::JPEG_Compression,
          {arg("filename", "JPEG file written (JFIF)"),
           img("image", "image of 1 or 3 bands (deeper types mapped to 8 bits and back)", kRealTypes),
           arg("Quality", "quality").range(1, 100).byDefault("70"),
           arg("grayscale", "1 codes a colour image as grey"),
           arg("optimize", "1 optimises the Huffman tables"),
           arg("smooth", "input smoothing").range(0, 100),
           arg("progressive", "1 progressive"),
           arg("quantFile", "file of 128 table steps (such as \"quant.txt\"); empty: the standard tables; a named file that cannot be read is an error")}).failsWith(-1);
  t.image("JPEG_deCompression", &S::JPEG_deCompression,
          {arg("filename", "JPEG file read"),
           arg("colors", "colours when quantising").range(2, 256),
           arg("smooth", "1 fancy upsampling and block smoothing"),
           arg("grayscale", "1 decodes as grey"),
           arg("quantize", "1 quantises to `colors` colours"),
           arg("fast", "1 uses the fast integer inverse DCT")});
  t.value("DynRLC_Compression", &S::DynRLC_Compression,
          {arg("filename", "compressed-data file written"),
           img("image", "image", kRealTypes),
           arg("WindowSize", "largest spread of a run in grey levels").range(0, 255).byDefault("10")}).failsWith(-1);
  t.image("DynRLC_deCompression", &S::DynRLC_deCompression,
          {arg("filename", "compressed-data file read")});
  // compress_ratio keeps about side^2 / ratio coefficients: Blocksize 16 with ratio 2 keeps about
  // 128 of the 256 in each block.
  t.value("Zonal1_Compression", &S::Zonal1_Compression,
          {arg("filename", "compressed-data file written"),
           img("image", "image", kRealTypes),
           arg("Blocksize", "block side; even for DCT, a power of two otherwise").range(2, 256).byDefault("16"),
           arg("choice", "transform").choose({{1, "FFT"}, {2, "DCT"}, {3, "Walsh"}, {4, "Hadamard"}}).byDefault("2"),
           arg("mask_type", "zone").choose({{1, "triangle"}, {2, "square"}, {3, "circle"}}).byDefault("1"),
           arg("compress_ratio", "compression ratio: keeps about side^2 / ratio coefficients, 1..side^2").byDefault("2")}).failsWith(-1);
  t.image("Zonal1_deCompression", &S::Zonal1_deCompression,
          {arg("filename", "compressed-data file read")});
  t.value("Zonal2_Compression", &S::Zonal2_Compression,
          {arg("filename", "compressed-data file written"),
           img("image", "image; keeps each block's DC exactly", kRealTypes),
           arg("Blocksize", "block side; even for DCT, a power of two otherwise").range(2, 256).byDefault("16"),
           arg("choice", "transform").choose({{1, "FFT"}, {2, "DCT"}, {3, "Walsh"}, {4, "Hadamard"}}).byDefault("2"),
           arg("mask_type", "zone").choose({{1, "triangle"}, {2, "square"}, {3, "circle"}}).byDefault("1"),
           arg("compress_ratio", "compression ratio, 1..side^2").byDefault("2")}).failsWith(-1);
  t.image("Zonal2_deCompression", &S::Zonal2_deCompression,
          {arg("filename", "compressed-data file read")});
  // SizeMin and SizeMax have no range() call; their limits, 1..SizeMax and SizeMin..9, appear only
  // in the help text.
  t.value("Fractal_Compression", &S::Fractal_Compression,
          {img("image", "image", kRealTypes),
           arg("filename", "compressed-data file written"),
           arg("Tolerate", "RMS error at which a range block is not split").from(0).byDefault("10"),
           arg("SizeMin", "smallest range block 2^SizeMin, 1..SizeMax"),
           arg("SizeMax", "largest range block 2^SizeMax, SizeMin..9"),
           arg("DomainType", "domain lattice").choose({{0, "half"}, {1, "whole"}, {2, "quarter the domain size"}}).byDefault("0"),
           arg("DomainStep", "lattice spacing multiplier").range(1, 64),
           arg("slow", "'y' (121) searches every domain of the class"),
           arg("slowFlag", "the same as slow ('y' = 121 or not)"),
           arg("ScaleBits", "bits of the scale").range(2, 16),
           arg("OffsetBits", "bits of the offset").range(2, 16)}).failsWith(-1);
  t.image("Fractal_deCompression", &S::Fractal_deCompression,
          {arg("filename", "compressed-data file read")});
  t.value("Vq_Compression", &S::Vq_Compression,
          {img("image", "image", kRealTypes),
           arg("filename", "compressed-data file written"),
           arg("CodebookInFile", "CodebookInFile").flag("puts the codebook in the file", "keeps it in CodebookName"),
           arg("FixedCodebook", "1 uses the codebook file CodebookName instead of training one"),
           arg("ErrorThreshold", "Lloyd stopping threshold per mille").from(0).byDefault("20"),
           arg("CodebookName", "codebook file (read when fixed, written when not in the file)"),
           arg("CodeSize", "code vectors trained, at most the training vectors").range(2, 4096),
           arg("VectorHeight", "vector rows").range(1, 64).byDefault("4"),
           arg("VectorWidth", "vector columns").range(1, 64).byDefault("4")}).failsWith(-1);
  t.image("Vq_deCompression", &S::Vq_deCompression,
          {arg("filename", "compressed-data file read")});
  // scheme sets the codebook size 256 >> ((scheme - 1) / 2): schemes 1 and 2 give 256, 3 and 4
  // give 128, and 8 gives 32.
  t.image("XVQ_Compression", &S::XVQ_Compression,
          {img("image", "image; coded and decoded back", kRealTypes),
           arg("xform", "1 DCT, 2 PCT then DCT, 3 wavelet, 4 PCT then wavelet (PCT: three bands)").byDefault("1"),
           arg("scheme", "codebook size 256 >> ((scheme - 1) / 2)").range(1, 8).byDefault("1"),
           arg("filename", "compressed-data file written"),
           arg("FileType", "decoded type: 1 FLOAT, 2 BYTE, 3 SHORT, other values keep it").byDefault("2"),
           arg("RemapType", "RemapType").choose({{1, "linear"}, {2, "logarithmic remap to that type"}}).byDefault("1"),
           arg("KeepDC", "1 keeps the lowest sub-image unquantised")});
  // basis is tied to kind 2 (wavelet) by when(); DCT coding does not pass it as a choice.
  t.image("Transform_compression", &S::Transform_compression,
          {img("image", "image; coded and decoded back", kRealTypes),
           arg("filename", "compressed-data file written"),
           arg("quantFileName", "quantisation grid file of 30 positive steps (read when quant is 1 and jpeg_table 0; a file that cannot be read is an error)"),
           arg("color_space", "color space").choose({{0, "RGB"}, {1, "PCT"}, {2, "YCbCr (three bands)"}}),
           arg("kind", "kind").choose({{1, "DCT"}, {2, "wavelet"}}).byDefault("1"),
           arg("basis", "wavelet").choose({{1, "Haar"}, {2, "Daubechies 4"}}).when("kind", {2}),
           arg("Blocksize", "block side, a power of two").range(8, 512).byDefault("8"),
           arg("quant", "quant").flag("quantises with the table", "with step 1"),
           arg("jpeg_table", "1 quantises with the JPEG example tables instead of the grid (luminance; chrominance for the 2nd and 3rd components of PCT and YCbCr), each coefficient by the entry of its frequency on tiles of other sides; with quant 0 too"),
           arg("coding", "2 Huffman, other values plain bytes").byDefault("2"),
           arg("data_type", "decoded type: 1 FLOAT, 2 BYTE, 3 SHORT, other values keep it"),
           arg("remap_type", "2 logarithmic remap, other values linear"),
           arg("keep_dc", "1 keeps the lowest sub-image unquantised")});
}

}  // namespace qelt
