// The bridge calls of the compression dialog, in one place: the dialog reaches
// the imaging server only through compressionCalls(), which is the bridge
// unless a test puts a recorder in its place.
#pragma once

#include <cstdint>
#include <string>

namespace compression {

// Every method is virtual with a forwarding default, so a test subclass overrides only the calls
// it records and the rest still reach the server.
class CompressionCalls {
 public:
  // Virtual so that a replacement is destroyed correctly through a CompressionCalls pointer.
  virtual ~CompressionCalls() = default;

  // Fractal coding takes the larger of rows and columns to bound its recursion sizes. For 512 by
  // 300, doubling from 1 reaches 512 after 9 steps, so the limit is 9 - 2 = 7.
  virtual int32_t GetNoOfRows_Image(int32_t image);
  virtual int32_t GetNoOfCols_Image(int32_t image);
  // The XVQ row refuses a PCT transform unless this returns 3.
  virtual int32_t GetNoOfBands_Image(int32_t image);
  // The image's format code (24 for JPG); -1 when it cannot be told.
  virtual int32_t ImageFormat(int32_t image);
  virtual std::string getNameString(int16_t tag, const std::string& Group);

  // The preprocessing rows (these two, Spatial_Quantization and Graylevel_Quant) queue their
  // results with no compressed-data file kept.
  virtual int32_t Gray2Binary(int32_t inputImage);
  virtual int32_t Binary2Gray(int32_t inputImage);
  virtual int32_t Spatial_Quantization(int32_t inputImage, int32_t rows, int32_t Columns,
                                       int32_t methods);
  // num_bits receives the chosen number of gray levels itself, which the dialog requires to be a
  // power of 2 such as 16. choice is 1 for IGS and 0 for Standard.
  virtual int32_t Graylevel_Quant(int32_t image, int32_t num_bits, int32_t choice);
  virtual int32_t BRLC_Compression_Image(int32_t inputImage, const std::string& filename,
                                         int32_t BitMask);
  virtual int32_t Huffman_Compression_Image(int32_t inputImage, const std::string& filename);
  virtual int32_t ZVL_Compression_Image(int32_t inputImage, const std::string& filename);
  virtual int32_t DPC_Compression_Image(int32_t inputImage, const std::string& filename,
                                        double ratio, int32_t bit_length, int32_t clipping,
                                        int32_t Direction, int32_t origin, double deviation);
  virtual int32_t BTC_Compression_Image(int32_t inputImage, const std::string& filename,
                                        int32_t Blocksize);
  virtual int32_t MBTC_Compression_Image(int32_t inputImage, const std::string& filename,
                                         int32_t Blocksize);
  virtual int32_t PMBTC_Compression_Image(int32_t inputImage, const std::string& filename,
                                          int32_t Blocksize);
  virtual int32_t JPEG_Compression_Image(int32_t inputImage, const std::string& filename,
                                         int32_t Quality, int32_t grayscale, int32_t optimize,
                                         int32_t smooth);
  virtual int32_t DynRLC_Compression_Image(int32_t inputImage, const std::string& filename,
                                           int32_t WindowSize);
  // choice and mask_type are list positions plus 1. compress_ratio is held between 1 and the block
  // side squared, so 8-by-8 blocks allow at most 64.
  virtual int32_t Zonal_Compression_Image(int32_t inputImage, const std::string& filename,
                                          int32_t Blocksize, int32_t choice, int32_t mask_type,
                                          double compress_ratio, int32_t KeepDC);
  // The dialog holds SizeMin and SizeMax within 1 to the limit derived from the image size, each
  // bounded by the other where that is a size.
  virtual int32_t Fractal_Compression_Image(int32_t inputImage, const std::string& filename,
                                            int32_t Tolerate, int32_t SizeMin, int32_t SizeMax,
                                            int32_t DomainType, int32_t SlowEncoding);
  virtual int32_t Vq_Compression_Image(int32_t inputImage, const std::string& filename,
                                       int32_t VectorHeight, int32_t VectorWidth,
                                       int32_t CodeSize, int32_t ErrorThreshold,
                                       const std::string& CodebookName, int32_t CodebookInFile,
                                       int32_t FixedCodebook);
  virtual int32_t XVQ_Compression(int32_t inputImage, int32_t xform, int32_t scheme,
                                  const std::string& filename, int32_t FileType,
                                  int32_t RemapType, int32_t KeepDC);
  // color_space is the Color Space option minus 1 (RGB 0, PCT 1, YCbCr 2), and quantFileName names
  // the quattable.txt grid written just before the call.
  virtual int32_t Transform_compression(int32_t inputImage, const std::string& filename,
                                        const std::string& quantFileName, int32_t color_space,
                                        int32_t xform, int32_t Blocksize, int32_t quant,
                                        int32_t jpeg_table, int32_t coding, int32_t data_type,
                                        int32_t remap_type, int32_t keep_dc);
  virtual void Save_Compressed_Data(int32_t image, const std::string& file_name);
};

// The calls in use: the bridge's unless replaced.
CompressionCalls& compressionCalls();
// Replaces them (nullptr: the bridge again). The caller keeps ownership.
void setCompressionCalls(CompressionCalls* calls);

}  // namespace compression
