/*
 * Forwards the lossy codecs of the imaging server. Each encoder and decoder wraps one Server call
 * in a shared helper keyed by its own error code. Each _Compression_Image method feeds an
 * encoder's result into composite, which skips its decoder when that result is negative. The JPEG
 * encoder also reads a process-wide folder, set by SetTemporaryFolder and guarded by a mutex, to
 * build the path of its quantisation table file.
 */
#include "bridge/families/Lossy.h"

#include "bridge/WrapperFamilies.h"

#include <filesystem>
#include <mutex>

namespace qelt {

namespace {
std::mutex gFolderMutex;
// The folder lives in a function-local static that is built on first call and starts empty;
// QuantTablePath reads an empty folder as not set.
std::string& folder() {
  static std::string f;
  return f;
}
}  // namespace

// Setting an empty string sends QuantTablePath back to the system's temporary folder.
void BridgeLossy::SetTemporaryFolder(const std::string& f) {
  std::lock_guard<std::mutex> lock(gFolderMutex);
  folder() = f;
}

std::string BridgeLossy::QuantTablePath() {
  std::string f;
  {
    // The folder is copied under the lock, and the lock is released before any filesystem call, so
    // a slow temp-directory lookup never holds up SetTemporaryFolder.
    std::lock_guard<std::mutex> lock(gFolderMutex);
    f = folder();
  }
  if (f.empty()) {
    // The error_code overload of temp_directory_path reports failure instead of throwing; when it
    // fails, the path falls back to /tmp.
    std::error_code ec;
    f = std::filesystem::temp_directory_path(ec).string();
    if (ec) f = "/tmp";
  }
  return (std::filesystem::path(f) / "quant.txt").string();
}

// The caller computes `encoded` before composite runs, so the encoder always runs. Only a negative
// value counts as failure, so 0 or a positive result goes on to decode. On failure, failCode
// overwrites whatever LastError the encoder left.
template <class R, class Decode>
R BridgeLossy::composite(int32_t failCode, int32_t encoded, R failValue, Decode decode) {
  if (encoded < 0) {
    LastError = failCode;
    return failValue;
  }
  return decode();
}

int32_t BridgeLossy::BTC_Compression_Image(int32_t inputImage, const std::string& filename,
                                           int32_t Blocksize) {
  // The encoder here calls the Server with no error helper, so only the sign of its result
  // matters. The decoding is reported under this composite's own code. Server.BTC_Compression
  // takes the file name before the image.
  return composite(codeOf("BTC_Compression_Image"),
                   Server.BTC_Compression(filename, inputImage, Blocksize), -1, [&] {
                     return minusOne(codeOf("BTC_Compression_Image"),
                                     [&] { return Server.BTC_deCompression(filename); });
                   });
}

int32_t BridgeLossy::MBTC_Compression(int32_t inputImage, int32_t Blocksize, const std::string& filename) {
  // neutral wraps this encoder, and MBTC_Compression_Image depends on its return value being
  // negative on failure for composite to skip decoding.
  return neutral([&] { return Server.MBTC_Compression(filename, inputImage, Blocksize); });
}

int32_t BridgeLossy::MBTC_deCompression(const std::string& filename) {
  return minusOne(codeOf("MBTC_deCompression"),
                  [&] { return Server.MBTC_deCompression(filename); });
}

int32_t BridgeLossy::MBTC_Compression_Image(int32_t inputImage, const std::string& filename,
                                            int32_t Blocksize) {
  // Both steps go through the public encoder and decoder, so each records its own error before
  // composite may replace it with this method's code.
  return composite(codeOf("MBTC_Compression_Image"),
                   MBTC_Compression(inputImage, Blocksize, filename), -1,
                   [&] { return MBTC_deCompression(filename); });
}

int32_t BridgeLossy::PMBTC_Compression(int32_t inputImage, int32_t Blocksize, const std::string& filename) {
  return clearing([&] { return Server.PMBTC_Compression(filename, inputImage, Blocksize); });
}

int32_t BridgeLossy::PMBTC_deCompression(const std::string& filename) {
  return minusOne(codeOf("PMBTC_deCompression"),
                  [&] { return Server.PMBTC_deCompression(filename); });
}

int32_t BridgeLossy::PMBTC_Compression_Image(int32_t inputImage, const std::string& filename,
                                             int32_t Blocksize) {
  return composite(codeOf("PMBTC_Compression_Image"),
                   PMBTC_Compression(inputImage, Blocksize, filename), -1,
                   [&] { return PMBTC_deCompression(filename); });
}

int32_t BridgeLossy::JPEG_Compression(int32_t inputImage, int32_t Quality, int32_t grayscale,
                                      int32_t optimize, int32_t smooth, const std::string& filename) {
  return clearing([&] {
    // QuantTablePath is evaluated on every call, so a folder set later applies to the next
    // encoding; the 0 before it is passed as it stands.
    return Server.JPEG_Compression(filename, inputImage, Quality, grayscale, optimize, smooth, 0,
                                   QuantTablePath());
  });
}

int32_t BridgeLossy::JPEG_deCompression(const std::string& filename, int32_t smooth, int32_t grayscale) {
  return minusOne(codeOf("JPEG_deCompression"), [&] {
    return Server.JPEG_deCompression(filename, 256, smooth, grayscale, 0, 0);
  });
}

int32_t BridgeLossy::JPEG_Compression_Image(int32_t inputImage, const std::string& filename, int32_t Quality,
                                            int32_t grayscale, int32_t optimize, int32_t smooth) {
  // The decoder gets the same smooth and grayscale as the encoder, so the round trip reads the
  // file with the settings it was written with.
  return composite(codeOf("JPEG_Compression_Image"),
                   JPEG_Compression(inputImage, Quality, grayscale, optimize, smooth, filename),
                   -1, [&] { return JPEG_deCompression(filename, smooth, grayscale); });
}

int32_t BridgeLossy::DynRLC_Compression(int32_t inputImage, const std::string& filename, int32_t WindowSize) {
  return minusOne(codeOf("DynRLC_Compression"),
                  [&] { return Server.DynRLC_Compression(filename, inputImage, WindowSize); });
}

int32_t BridgeLossy::DynRLC_deCompression(const std::string& filename) {
  return minusOne(codeOf("DynRLC_deCompression"),
                  [&] { return Server.DynRLC_deCompression(filename); });
}

Variant BridgeLossy::DynRLC_Compression_Image(int32_t inputImage, const std::string& filename,
                                              int32_t WindowSize) {
  // This composite answers a Variant, so both the failure value and the decoder's integer result
  // are wrapped; a failed encoding gives Variant(-1).
  return composite(codeOf("DynRLC_Compression_Image"),
                   DynRLC_Compression(inputImage, filename, WindowSize), Variant(-1),
                   [&] { return Variant(DynRLC_deCompression(filename)); });
}

int32_t BridgeLossy::Zonal1_Compression(int32_t inputImage, int32_t Blocksize, int32_t choice,
                                        int32_t mask_type, double compress_ratio, const std::string& filename) {
  return clearing([&] {
    // The ratio narrows to float here, so for example 0.1 arrives as the nearest float, about
    // 0.100000001.
    return Server.Zonal1_Compression(filename, inputImage, Blocksize, choice, mask_type,
                                     static_cast<float>(compress_ratio));
  });
}

Variant BridgeLossy::Zonal1_deCompression(const std::string& filename) {
  return direct(codeOf("Zonal1_deCompression"),
                [&] { return Server.Zonal1_deCompression(filename); });
}

int32_t BridgeLossy::Zonal1_Compression_Image(int32_t inputImage, const std::string& filename,
                                              int32_t Blocksize, int32_t choice, int32_t mask_type,
                                              double compress_ratio) {
  // The failure value here is 0, not -1. handleOf turns the decoder's Variant into an int: a
  // number is truncated toward zero and anything else becomes 0. So a non-numeric decoding also
  // yields 0, but without this method's code being set.
  return composite(
      codeOf("Zonal1_Compression_Image"),
      Zonal1_Compression(inputImage, Blocksize, choice, mask_type, compress_ratio, filename), 0,
      [&] { return handleOf(Zonal1_deCompression(filename)); });
}

int32_t BridgeLossy::Zonal2_Compression(int32_t inputImage, int32_t Blocksize, int32_t choice,
                                        int32_t mask_type, double compress_ratio, const std::string& filename) {
  return clearing([&] {
    return Server.Zonal2_Compression(filename, inputImage, Blocksize, choice, mask_type,
                                     static_cast<float>(compress_ratio));
  });
}

Variant BridgeLossy::Zonal2_deCompression(const std::string& filename) {
  return direct(codeOf("Zonal2_deCompression"),
                [&] { return Server.Zonal2_deCompression(filename); });
}

int32_t BridgeLossy::Zonal2_Compression_Image(int32_t inputImage, const std::string& filename,
                                              int32_t Blocksize, int32_t choice, int32_t mask_type,
                                              double compress_ratio) {
  return composite(
      codeOf("Zonal2_Compression_Image"),
      Zonal2_Compression(inputImage, Blocksize, choice, mask_type, compress_ratio, filename), 0,
      [&] { return handleOf(Zonal2_deCompression(filename)); });
}

int32_t BridgeLossy::Fractal_Compression(int32_t inputImage, int32_t Tolerate, int32_t SizeMin,
                                         int32_t SizeMax, int32_t DomainType, int32_t DomainStep,
                                         int32_t SlowEncoding, int32_t ScaleBits, int32_t OffsetBits,
                                         const std::string& filename) {
  // SlowEncoding is reduced to a flag character, 'y' for any nonzero value and 'n' for 0, and the
  // same character fills two Server arguments.
  const uint8_t slow = SlowEncoding != 0 ? 'y' : 'n';
  return minusOne(codeOf("Fractal_Compression"), [&] {
    // Tolerate is widened to double, and the image comes before the file name, unlike in the
    // block-truncation and JPEG encoders.
    return Server.Fractal_Compression(inputImage, filename, static_cast<double>(Tolerate),
                                      SizeMin, SizeMax, DomainType, DomainStep, slow, slow,
                                      ScaleBits, OffsetBits);
  });
}

Variant BridgeLossy::Fractal_deCompression(const std::string& filename) {
  return direct(codeOf("Fractal_deCompression"),
                [&] { return Server.Fractal_deCompression(filename); });
}

int32_t BridgeLossy::Fractal_Compression_Image(int32_t inputImage, const std::string& filename,
                                               int32_t Tolerate, int32_t SizeMin, int32_t SizeMax,
                                               int32_t DomainType, int32_t SlowEncoding) {
  // DomainStep 1, ScaleBits 5 and OffsetBits 7 are fixed here. A caller who needs other values
  // calls Fractal_Compression and Fractal_deCompression separately. Failure answers 0, as in the
  // zonal composites.
  return composite(codeOf("Fractal_Compression_Image"),
                   Fractal_Compression(inputImage, Tolerate, SizeMin, SizeMax, DomainType, 1,
                                       SlowEncoding, 5, 7, filename),
                   0, [&] { return handleOf(Fractal_deCompression(filename)); });
}

int32_t BridgeLossy::Vq_Compression(int32_t inputImage, int32_t VectorHeight, int32_t VectorWidth,
                                    int32_t CodeSize, int32_t ErrorThreshold, const std::string& filename,
                                    const std::string& CodebookName, int32_t CodebookInFile,
                                    int32_t FixedCodebook) {
  return minusOne(codeOf("Vq_Compression"), [&] {
    // The Server takes the arguments in another order: the codebook flags, then the threshold
    // widened to double, then the codebook name, the code size and the vector height and width.
    return Server.Vq_Compression(inputImage, filename, CodebookInFile, FixedCodebook,
                                 static_cast<double>(ErrorThreshold), CodebookName, CodeSize,
                                 VectorHeight, VectorWidth);
  });
}

int32_t BridgeLossy::Vq_deCompression(const std::string& filename) {
  return minusOne(codeOf("Vq_deCompression"), [&] { return Server.Vq_deCompression(filename); });
}

int32_t BridgeLossy::Vq_Compression_Image(int32_t inputImage, const std::string& filename,
                                          int32_t VectorHeight, int32_t VectorWidth, int32_t CodeSize,
                                          int32_t ErrorThreshold, const std::string& CodebookName,
                                          int32_t CodebookInFile, int32_t FixedCodebook) {
  return composite(codeOf("Vq_Compression_Image"),
                   Vq_Compression(inputImage, VectorHeight, VectorWidth, CodeSize, ErrorThreshold,
                                  filename, CodebookName, CodebookInFile, FixedCodebook),
                   -1, [&] { return Vq_deCompression(filename); });
}

int32_t BridgeLossy::Transform_compression(int32_t inputImage, const std::string& filename,
                                           const std::string& quantFileName, int32_t color_space,
                                           int32_t xform, int32_t Blocksize, int32_t quant,
                                           int32_t jpeg_table, int32_t coding, int32_t data_type,
                                           int32_t remap_type, int32_t keep_dc) {
  // Both values depend on xform alone and take its place in the Server call. For example, xform 2
  // gives kind 2 and basis 2, while 0, 3 or -1 give kind 1 and basis 0.
  const int32_t kind = (xform == 1 || xform == 2) ? 2 : 1;
  const int32_t basis = xform == 1 ? 1 : xform == 2 ? 2 : 0;
  // This encoder goes through direct and has no decoder or composite of its own.
  return direct(codeOf("Transform_compression"), [&] {
    return Server.Transform_compression(inputImage, filename, quantFileName, color_space, kind,
                                        basis, Blocksize, quant, jpeg_table, coding, data_type,
                                        remap_type, keep_dc);
  });
}

int32_t BridgeLossy::XVQ_Compression(int32_t inputImage, int32_t xform, int32_t scheme,
                                     const std::string& filename, int32_t FileType, int32_t RemapType,
                                     int32_t KeepDC) {
  return minusOne(codeOf("XVQ_Compression"), [&] {
    // xform reaches the Server unchanged here, not mapped as in Transform_compression.
    return Server.XVQ_Compression(inputImage, xform, scheme, filename, FileType, RemapType,
                                  KeepDC);
  });
}

}  // namespace qelt
