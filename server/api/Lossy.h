// Lossy compression. Encoders write a compressed-data file and answer its
// size in bytes, -1 on failure. Decoders read one back into a new image and
// answer its handle; their failure value is -1, but for the zonal and fractal
// decoders (0). The transform coder and XVQ write the file and answer the
// reconstructed image in one call (0 and -1 on failure).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "types/Variant.h"

namespace qelt {

class ServerLossy {
 public:
  int32_t BTC_Compression(const std::string& filename, int32_t image, int32_t Blocksize);
  int32_t BTC_deCompression(const std::string& filename);
  int32_t MBTC_Compression(const std::string& filename, int32_t image, int32_t Blocksize);
  int32_t MBTC_deCompression(const std::string& filename);
  int32_t PMBTC_Compression(const std::string& filename, int32_t image, int32_t Blocksize);
  int32_t PMBTC_deCompression(const std::string& filename);

  // `progressive` 1 writes a progressive file; `quantFile` names the file of
  // the two quantisation tables: an empty name means the standard tables; a
  // named file that is missing, unreadable or not 128 whole numbers fails
  // (-1) with its reason.
  int32_t JPEG_Compression(const std::string& filename, int32_t image, int32_t Quality,
                           int32_t grayscale, int32_t optimize, int32_t smooth,
                           int32_t progressive, const std::string& quantFile);
  // `colors` colours when `quantize` is 1; `fast` picks the fast inverse DCT.
  int32_t JPEG_deCompression(const std::string& filename, int32_t colors, int32_t smooth,
                             int32_t grayscale, int32_t quantize, int32_t fast);

  int32_t DynRLC_Compression(const std::string& filename, int32_t image, int32_t WindowSize);
  int32_t DynRLC_deCompression(const std::string& filename);

  // choice 1 FFT, 2 DCT, 3 Walsh, 4 Hadamard; mask_type 1 triangle, 2 square,
  // 3 circle. The first variant quantises the DC coefficient with the others,
  // the second keeps it exactly.
  int32_t Zonal1_Compression(const std::string& filename, int32_t image, int32_t Blocksize,
                             int32_t choice, int32_t mask_type, float compress_ratio);
  Variant Zonal1_deCompression(const std::string& filename);
  int32_t Zonal2_Compression(const std::string& filename, int32_t image, int32_t Blocksize,
                             int32_t choice, int32_t mask_type, float compress_ratio);
  Variant Zonal2_deCompression(const std::string& filename);

  // The slow flag comes as 121 ('y') or 110 ('n'), twice; either being 'y'
  // asks for the slower search.
  int32_t Fractal_Compression(int32_t image, const std::string& filename, double Tolerate,
                              int32_t SizeMin, int32_t SizeMax, int32_t DomainType,
                              int32_t DomainStep, int32_t slow, uint8_t slowFlag,
                              int32_t ScaleBits, int32_t OffsetBits);
  Variant Fractal_deCompression(const std::string& filename);

  // CodebookInFile 1 stores the codebook in the coded file, 0 leaves it in
  // the codebook file `CodebookName`; FixedCodebook 1 reads the codebook from
  // that file, 0 trains one (and, with CodebookInFile 0, writes it there).
  int32_t Vq_Compression(int32_t image, const std::string& filename, int32_t CodebookInFile,
                         int32_t FixedCodebook, double ErrorThreshold,
                         const std::string& CodebookName, int32_t CodeSize, int32_t VectorHeight,
                         int32_t VectorWidth);
  int32_t Vq_deCompression(const std::string& filename);

  int32_t XVQ_Compression(int32_t image, int32_t xform, int32_t scheme, const std::string& filename,
                          int32_t FileType, int32_t RemapType, int32_t KeepDC);

  // kind 1 DCT, 2 wavelet (basis 1 Haar, 2 Daubechies 4); data_type 1 FLOAT,
  // 2 BYTE, 3 SHORT, other values the input's type; remap_type 2 logarithmic,
  // other values linear.
  int32_t Transform_compression(int32_t image, const std::string& filename,
                                const std::string& quantFileName, int32_t color_space,
                                int32_t kind, int32_t basis, int32_t Blocksize, int32_t quant,
                                int32_t jpeg_table, int32_t coding, int32_t data_type,
                                int32_t remap_type, int32_t keep_dc);
};

}  // namespace qelt
