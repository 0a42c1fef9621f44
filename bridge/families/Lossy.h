// Lossy compression methods of QELT_OP: per codec an encoder, a decoder and
// their composite, and the one-step transform coders.
#pragma once

#include <string>

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeLossy : public virtual BridgeCore {
 public:
  // The folder where the JPEG quantisation tables "quant.txt" are looked
  // for: the program's temporary folder once set, else the system's.
  static void SetTemporaryFolder(const std::string& folder);
  static std::string QuantTablePath();

  // Block truncation: only the composite. A failed decoding (-1) sets 1036.
  int32_t BTC_Compression_Image(int32_t inputImage, const std::string& filename,
                                int32_t Blocksize);

  int32_t MBTC_Compression(int32_t inputImage, int32_t Blocksize, const std::string& filename);
  // A failed decoding (-1) sets 1036.
  int32_t MBTC_deCompression(const std::string& filename);
  int32_t MBTC_Compression_Image(int32_t inputImage, const std::string& filename,
                                 int32_t Blocksize);

  int32_t PMBTC_Compression(int32_t inputImage, int32_t Blocksize, const std::string& filename);
  int32_t PMBTC_deCompression(const std::string& filename);
  int32_t PMBTC_Compression_Image(int32_t inputImage, const std::string& filename,
                                  int32_t Blocksize);

  // Baseline JPEG with the tables of "quant.txt".
  int32_t JPEG_Compression(int32_t inputImage, int32_t Quality, int32_t grayscale,
                           int32_t optimize, int32_t smooth, const std::string& filename);
  int32_t JPEG_deCompression(const std::string& filename, int32_t smooth, int32_t grayscale);
  int32_t JPEG_Compression_Image(int32_t inputImage, const std::string& filename, int32_t Quality,
                                 int32_t grayscale, int32_t optimize, int32_t smooth);

  int32_t DynRLC_Compression(int32_t inputImage, const std::string& filename, int32_t WindowSize);
  // A failed decoding (-1) sets 1036.
  int32_t DynRLC_deCompression(const std::string& filename);
  Variant DynRLC_Compression_Image(int32_t inputImage, const std::string& filename,
                                   int32_t WindowSize);

  // `compress_ratio` reaches the server in single precision.
  int32_t Zonal1_Compression(int32_t inputImage, int32_t Blocksize, int32_t choice,
                             int32_t mask_type, double compress_ratio, const std::string& filename);
  Variant Zonal1_deCompression(const std::string& filename);
  int32_t Zonal1_Compression_Image(int32_t inputImage, const std::string& filename,
                                   int32_t Blocksize, int32_t choice, int32_t mask_type,
                                   double compress_ratio);
  int32_t Zonal2_Compression(int32_t inputImage, int32_t Blocksize, int32_t choice,
                             int32_t mask_type, double compress_ratio, const std::string& filename);
  Variant Zonal2_deCompression(const std::string& filename);
  int32_t Zonal2_Compression_Image(int32_t inputImage, const std::string& filename,
                                   int32_t Blocksize, int32_t choice, int32_t mask_type,
                                   double compress_ratio);
  // The first variant (the DC coefficient quantised with the others) when
  // KeepDC is exactly 1, the second otherwise.
  int32_t Zonal_Compression_Image(int32_t inputImage, const std::string& filename,
                                  int32_t Blocksize, int32_t choice, int32_t mask_type,
                                  double compress_ratio, int32_t KeepDC) {
    if (KeepDC == 1)
      return Zonal1_Compression_Image(inputImage, filename, Blocksize, choice, mask_type,
                                      compress_ratio);
    return Zonal2_Compression_Image(inputImage, filename, Blocksize, choice, mask_type,
                                    compress_ratio);
  }

  int32_t Fractal_Compression(int32_t inputImage, int32_t Tolerate, int32_t SizeMin,
                              int32_t SizeMax, int32_t DomainType, int32_t DomainStep,
                              int32_t SlowEncoding, int32_t ScaleBits, int32_t OffsetBits,
                              const std::string& filename);
  Variant Fractal_deCompression(const std::string& filename);
  int32_t Fractal_Compression_Image(int32_t inputImage, const std::string& filename,
                                    int32_t Tolerate, int32_t SizeMin, int32_t SizeMax,
                                    int32_t DomainType, int32_t SlowEncoding);

  int32_t Vq_Compression(int32_t inputImage, int32_t VectorHeight, int32_t VectorWidth,
                         int32_t CodeSize, int32_t ErrorThreshold, const std::string& filename,
                         const std::string& CodebookName, int32_t CodebookInFile,
                         int32_t FixedCodebook);
  // A failed decoding (-1) sets 1036.
  int32_t Vq_deCompression(const std::string& filename);
  int32_t Vq_Compression_Image(int32_t inputImage, const std::string& filename,
                               int32_t VectorHeight, int32_t VectorWidth, int32_t CodeSize,
                               int32_t ErrorThreshold, const std::string& CodebookName,
                               int32_t CodebookInFile, int32_t FixedCodebook);

  // xform 1 gives the pair (2, 1), 2 gives (2, 2), any other value (1, 0).
  int32_t Transform_compression(int32_t inputImage, const std::string& filename,
                                const std::string& quantFileName, int32_t color_space,
                                int32_t xform, int32_t Blocksize, int32_t quant,
                                int32_t jpeg_table, int32_t coding, int32_t data_type,
                                int32_t remap_type, int32_t keep_dc);
  int32_t XVQ_Compression(int32_t inputImage, int32_t xform, int32_t scheme,
                          const std::string& filename, int32_t FileType, int32_t RemapType,
                          int32_t KeepDC);

 private:
  // An encode-decode composite: the decoder runs only on what the encoder
  // wrote. An encoder that failed (-1) leaves the file alone and the
  // composite answers the decoder's failure value with `failCode`.
  template <class R, class Decode>
  R composite(int32_t failCode, int32_t encoded, R failValue, Decode decode);
  static int32_t handleOf(const Variant& v) {
    return v.isNumber() ? static_cast<int32_t>(v.number()) : 0;
  }
};

}  // namespace qelt
