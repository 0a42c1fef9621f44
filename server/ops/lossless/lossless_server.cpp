// The ImagingServer methods of the lossless family and their registration:
// thin wrappers around the coders of lossless.h.
#include "server/ops/lossless/lossless.h"

#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/ops/support/codec_files.h"
#include "server/io/ImageIO.h"

namespace qelt {

// BitMask reaches the coder through the lambda, so encodeToFile only ever hands the coder an
// image. Bit k of the mask selects bit plane k, and the registration limits it to 0..255, one bit
// for each plane of a BYTE image.
int32_t ServerLossless::BRLC_Compression(const std::string& filename, int32_t image,
                                         int32_t BitMask) {
  logOp("BRLC_Compression", filename, image, BitMask);
  return encodeToFile("BRLC_Compression", filename, image,
                      [&](const Image& im) { return brlcCompress(im, BitMask); });
}

// Unlike the Huffman and ZVL decoders, whose results go back as int32_t, the BRLC and DPC
// decoders' results are wrapped in a Variant. All four are registered as image operations.
Variant ServerLossless::BRLC_deCompression(const std::string& filename) {
  logOp("BRLC_deCompression", filename);
  return Variant(decodeFromFile("BRLC_deCompression", filename, -1, brlcDecompress));
}

int32_t ServerLossless::Huffman_Compression(const std::string& filename, int32_t image) {
  logOp("Huffman_Compression", filename, image);
  // huffmanCompress takes nothing but the image, so it is passed as it stands, with no lambda.
  return encodeToFile("Huffman_Compression", filename, image, huffmanCompress);
}

int32_t ServerLossless::Huffman_deCompression(const std::string& filename) {
  logOp("Huffman_deCompression", filename);
  return decodeFromFile("Huffman_deCompression", filename, -1, huffmanDecompress);
}

int32_t ServerLossless::ZVL_Compression(const std::string& filename, int32_t image) {
  logOp("ZVL_Compression", filename, image);
  return encodeToFile("ZVL_Compression", filename, image, zvlCompress);
}

int32_t ServerLossless::ZVL_deCompression(const std::string& filename) {
  logOp("ZVL_deCompression", filename);
  return decodeFromFile("ZVL_deCompression", filename, -1, zvlDecompress);
}

int32_t ServerLossless::DPC_Compression(const std::string& filename, int32_t image, float ratio,
                                        int32_t bit_length, int32_t clipping, int32_t Direction,
                                        int32_t origin, float deviation) {
  logOp("DPC_Compression", filename, image, ratio, bit_length, clipping, Direction, origin,
        deviation);
  // Aggregate initialisation fills DpcParams in its declaration order, so this list must follow
  // that order and not the order of the arguments' names.
  DpcParams p{ratio, bit_length, clipping, Direction, origin, deviation};
  return encodeToFile("DPC_Compression", filename, image,
                      [&](const Image& im) { return dpcCompress(im, p); });
}

Variant ServerLossless::DPC_deCompression(const std::string& filename) {
  logOp("DPC_deCompression", filename);
  return Variant(decodeFromFile("DPC_deCompression", filename, -1, dpcDecompress));
}

int32_t ServerLossless::Save_Compressed_Data(int32_t image, const std::string& file_name) {
  logOp("Save_Compressed_Data", image, file_name);
  ImagePtr im = getImage(image);
  if (!im) return 0;
  // An image can exist without compressed data. That case fails with a stored reason and returns
  // before any file is written.
  if (!im->compressedData) {
    lastFailureReason() = "the image holds no compressed data (only a decoder's result and an image read from a JPEG or compressed-data file do)";
    return 0;
  }
  // Answers 1 only when the write succeeds. It answers 0 for a missing image, for an image with no
  // data and for a failed write, which is the value failsWith(0) declares in the registration.
  return writeFileIfPossible(file_name, *im->compressedData) ? 1 : 0;
}

void registerLosslessOps(OpTable& t) {
  using S = ImagingServer;
  // Each encoder is registered as a value operation that fails with -1, and each decoder as an
  // image operation that takes only the file name. Every argument list follows the method's
  // parameter order.
  t.value("BRLC_Compression", &S::BRLC_Compression,
          {arg("filename", "compressed-data file written"),
           img("image", "image", kByte),
           arg("BitMask", "bit planes coded: bit k set codes plane k (0 least significant); the others come back 0").range(0, 255)}).failsWith(-1);
  t.image("BRLC_deCompression", &S::BRLC_deCompression,
          {arg("filename", "compressed-data file read")});
  t.value("Huffman_Compression", &S::Huffman_Compression,
          {arg("filename", "compressed-data file written"),
           img("image", "image (lossless)")}).failsWith(-1);
  t.image("Huffman_deCompression", &S::Huffman_deCompression,
          {arg("filename", "compressed-data file read")});
  t.value("ZVL_Compression", &S::ZVL_Compression,
          {arg("filename", "compressed-data file written"),
           img("image", "image (lossless)")}).failsWith(-1);
  t.image("ZVL_deCompression", &S::ZVL_deCompression,
          {arg("filename", "compressed-data file read")});
  // bit_length and origin apply only with clipping 1, and deviation only with clipping 1 and
  // origin 3. With clipping 0 (lossless), ratio and Direction are the only coding options left.
  t.value("DPC_Compression", &S::DPC_Compression,
          {arg("filename", "compressed-data file written"),
           img("image", "image (lossless: integer types)", kRealTypes),
           arg("ratio", "prediction coefficient: sample = ratio x previous").range(-1, 1).byDefault("0.90"),
           arg("bit_length", "bits of the quantised error (clipping 1)").range(1, 8).when("clipping", {1}).byDefault("4"),
           arg("clipping", "clipping").choose({{0, "lossless"}, {1, "quantised error"}}),
           arg("Direction", "Direction").choose({{0, "along rows"}, {1, "down columns"}}).byDefault("0"),
           arg("origin", "predictor (clipping 1)").choose({{1, "from the original"}, {2, "from the reconstruction"}, {3, "reconstruction with a Lloyd-Max quantiser"}}).when("clipping", {1}).byDefault("3"),
           arg("deviation", "standard deviation of the error for predictor 3").above(0).when("clipping", {1}).when("origin", {3}).byDefault("10")}).failsWith(-1);
  t.image("DPC_deCompression", &S::DPC_deCompression,
          {arg("filename", "compressed-data file read")});
  t.value("Save_Compressed_Data", &S::Save_Compressed_Data,
          {img("image", "image holding compressed data: a decoder's result, or an image read from a JPEG or compressed-data file (an image read from another file holds none)"),
           arg("file_name", "file the compressed data are written to; answers 1, or 0 when there are none")}).failsWith(0);
}

}  // namespace qelt
