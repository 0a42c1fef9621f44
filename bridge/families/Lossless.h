// Lossless compression methods of QELT_OP: per codec an encoder, a decoder
// and their composite (encode to the file, then decode it back).
#pragma once

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeLossless : public virtual BridgeCore {
 public:
  // Preprocessing: a probe copy proves the input can be copied, then the
  // operation runs on the caller's image. Direction 0 turns Gray code into
  // natural binary, 1 natural binary into Gray code.
  int32_t Gray2Binary(int32_t inputImage);
  int32_t Binary2Gray(int32_t inputImage);
  int32_t Spatial_Quantization(int32_t inputImage, int32_t rows, int32_t Columns,
                               int32_t methods);

  int32_t BRLC_Compression(int32_t inputImage, const std::string& filename, int32_t BitMask);
  Variant BRLC_deCompression(const std::string& filename);
  Variant BRLC_Compression_Image(int32_t inputImage, const std::string& filename,
                                 int32_t BitMask);

  int32_t Huffman_Compression(int32_t inputImage, const std::string& filename);
  int32_t Huffman_deCompression(const std::string& filename);
  int32_t Huffman_Compression_Image(int32_t inputImage, const std::string& filename);

  int32_t ZVL_Compression(int32_t inputImage, const std::string& filename);
  int32_t ZVL_deCompression(const std::string& filename);
  Variant ZVL_Compression_Image(int32_t inputImage, const std::string& filename);

  // `ratio` and `deviation` reach the server in single precision.
  int32_t DPC_Compression(int32_t inputImage, double ratio, int32_t bit_length, int32_t clipping,
                          int32_t Direction, int32_t origin, double deviation,
                          const std::string& filename);
  Variant DPC_deCompression(const std::string& filename);
  Variant DPC_Compression_Image(int32_t inputImage, const std::string& filename, double ratio,
                                int32_t bit_length, int32_t clipping, int32_t Direction,
                                int32_t origin, double deviation);

  Variant Save_Compressed_Data(int32_t image, const std::string& file_name);

 protected:
  // A composite decodes only what its encoder wrote: when the encoder failed
  // (-1) it answers -1 with `failCode` and leaves the file alone.
  template <class Decode>
  auto composite(int32_t failCode, int32_t encoded, Decode decode) -> decltype(decode());
};

}  // namespace qelt
