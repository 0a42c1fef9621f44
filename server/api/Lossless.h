// Lossless (and bit-plane) compression: encoders write a compressed-data file
// and answer its size in bytes (-1 on failure); decoders read one back into a
// new image (-1 on failure).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "types/Variant.h"

namespace qelt {

class ServerLossless {
 public:
  int32_t BRLC_Compression(const std::string& filename, int32_t image, int32_t BitMask);
  Variant BRLC_deCompression(const std::string& filename);
  int32_t Huffman_Compression(const std::string& filename, int32_t image);
  int32_t Huffman_deCompression(const std::string& filename);
  int32_t ZVL_Compression(const std::string& filename, int32_t image);
  int32_t ZVL_deCompression(const std::string& filename);
  int32_t DPC_Compression(const std::string& filename, int32_t image, float ratio,
                          int32_t bit_length, int32_t clipping, int32_t Direction, int32_t origin,
                          float deviation);
  Variant DPC_deCompression(const std::string& filename);
  // Writes the compressed data the image was decoded from; 1, or 0 when the
  // image has none or the file cannot be written.
  int32_t Save_Compressed_Data(int32_t image, const std::string& file_name);
};

}  // namespace qelt
