// The lossless wrappers of QELT_OP.
#include "bridge/families/Lossless.h"

#include "bridge/WrapperFamilies.h"

namespace qelt {

// Calls decode only when the encode result is nonnegative. A negative result sets failCode and
// returns -1 cast to decode's return type, for example a Variant built from -1 or an int32 -1, and
// decode never runs.
template <class Decode>
auto BridgeLossless::composite(int32_t failCode, int32_t encoded, Decode decode) -> decltype(decode()) {
  // 0 counts as success; only a negative encode result stops the decode.
  if (encoded < 0) {
    LastError = failCode;
    return decltype(decode())(-1);
  }
  return decode();
}

int32_t BridgeLossless::Gray2Binary(int32_t inputImage) {
  // Both conversions use the same server call, mode 0 for gray to binary and 1 for binary to gray,
  // on the caller's handle.
  return probeCopy(inputImage, codeOf("Gray2Binary"),
                   [&] { return Server.Gray_Binary(inputImage, 0); });
}

int32_t BridgeLossless::Binary2Gray(int32_t inputImage) {
  return probeCopy(inputImage, codeOf("Binary2Gray"),
                   [&] { return Server.Gray_Binary(inputImage, 1); });
}

int32_t BridgeLossless::Spatial_Quantization(int32_t inputImage, int32_t rows, int32_t Columns,
                                             int32_t methods) {
  // This is the same server call as BridgeGeometry::Spatial_Quant, but here it runs behind
  // probeCopy and under this method's own code.
  return probeCopy(inputImage, codeOf("Spatial_Quantization"),
                   [&] { return Server.Spatial_Quant(inputImage, rows, Columns, methods); });
}

int32_t BridgeLossless::BRLC_Compression(int32_t inputImage, const std::string& filename, int32_t BitMask) {
  // The server takes the file name first and then the image, and clearing is given no failure
  // code.
  return clearing([&] { return Server.BRLC_Compression(filename, inputImage, BitMask); });
}

Variant BridgeLossless::BRLC_deCompression(const std::string& filename) {
  return minusOne(codeOf("BRLC_deCompression"),
                  [&] { return Server.BRLC_deCompression(filename); });
}

Variant BridgeLossless::BRLC_Compression_Image(int32_t inputImage, const std::string& filename,
                                               int32_t BitMask) {
  // BRLC_Compression runs while the arguments are evaluated, before composite is entered, and the
  // file it writes is then read back by name.
  return composite(codeOf("BRLC_Compression_Image"),
                   BRLC_Compression(inputImage, filename, BitMask),
                   [&] { return BRLC_deCompression(filename); });
}

int32_t BridgeLossless::Huffman_Compression(int32_t inputImage, const std::string& filename) {
  return clearing([&] { return Server.Huffman_Compression(filename, inputImage); });
}

int32_t BridgeLossless::Huffman_deCompression(const std::string& filename) {
  return minusOne(codeOf("Huffman_deCompression"),
                  [&] { return Server.Huffman_deCompression(filename); });
}

int32_t BridgeLossless::Huffman_Compression_Image(int32_t inputImage, const std::string& filename) {
  // Both steps return int32, so this composite returns an int32, and its failure value is -1.
  return composite(codeOf("Huffman_Compression_Image"), Huffman_Compression(inputImage, filename),
                   [&] { return Huffman_deCompression(filename); });
}

int32_t BridgeLossless::ZVL_Compression(int32_t inputImage, const std::string& filename) {
  return clearing([&] { return Server.ZVL_Compression(filename, inputImage); });
}

int32_t BridgeLossless::ZVL_deCompression(const std::string& filename) {
  return minusOne(codeOf("ZVL_deCompression"),
                  [&] { return Server.ZVL_deCompression(filename); });
}

Variant BridgeLossless::ZVL_Compression_Image(int32_t inputImage, const std::string& filename) {
  // ZVL_deCompression returns an int32. Wrapping it in a Variant makes the decode's type Variant,
  // so a failed encode gives a Variant built from -1.
  return composite(codeOf("ZVL_Compression_Image"), ZVL_Compression(inputImage, filename),
                   [&] { return Variant(ZVL_deCompression(filename)); });
}

int32_t BridgeLossless::DPC_Compression(int32_t inputImage, double ratio, int32_t bit_length, int32_t clipping,
                                        int32_t Direction, int32_t origin, double deviation,
                                        const std::string& filename) {
  return clearing([&] {
    // ratio and deviation are narrowed with a plain static_cast to float, with no range test like
    // toSingle's.
    return Server.DPC_Compression(filename, inputImage, static_cast<float>(ratio), bit_length,
                                  clipping, Direction, origin, static_cast<float>(deviation));
  });
}

Variant BridgeLossless::DPC_deCompression(const std::string& filename) {
  return minusOne(codeOf("DPC_deCompression"),
                  [&] { return Server.DPC_deCompression(filename); });
}

Variant BridgeLossless::DPC_Compression_Image(int32_t inputImage, const std::string& filename, double ratio,
                                              int32_t bit_length, int32_t clipping, int32_t Direction,
                                              int32_t origin, double deviation) {
  return composite(codeOf("DPC_Compression_Image"),
                   DPC_Compression(inputImage, ratio, bit_length, clipping, Direction, origin,
                                   deviation, filename),
                   [&] { return DPC_deCompression(filename); });
}

Variant BridgeLossless::Save_Compressed_Data(int32_t image, const std::string& file_name) {
  // The server's answer is dropped, and the caller gets an empty Variant whatever the server
  // returned.
  clearing([&] { return Server.Save_Compressed_Data(image, file_name); });
  return {};
}

}  // namespace qelt
