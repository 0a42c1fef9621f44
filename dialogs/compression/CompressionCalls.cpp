/*
 * Gives every call the compression dialog makes to the imaging server a default that forwards to
 * ImagingOp() with the same arguments. Calls whose server result is a variant pass it through
 * handleOf. A result that is not a number then reaches the dialog as -1, one of the failure values
 * its operation queue refuses. compressionCalls() returns the installed replacement when one is
 * set, otherwise a function-local static default; setCompressionCalls installs or clears the
 * replacement.
 */
#include "dialogs/compression/CompressionCalls.h"

#include "bridge/QELT_OP.h"

namespace compression {

namespace {

// Only a borrowed pointer: the object it names must outlive every compressionCalls() call made
// while it is installed.
CompressionCalls* gCalls = nullptr;

// A handle from a variant result (-1 when it holds none).
int32_t handleOf(const qelt::Variant& v) {
  // Any variant that is not a number maps to -1; a number is converted to int32_t.
  return v.isNumber() ? static_cast<int32_t>(v.number()) : -1;
}

}  // namespace

CompressionCalls& compressionCalls() {
  // The default instance is created once, on the first call, and kept even while a replacement is
  // installed, so clearing the replacement returns to it.
  static CompressionCalls bridge;
  return gCalls ? *gCalls : bridge;
}

// Passing nullptr restores the default. Nothing is deleted here, so replacing one recorder with
// another leaves both to their owner.
void setCompressionCalls(CompressionCalls* calls) { gCalls = calls; }

int32_t CompressionCalls::GetNoOfRows_Image(int32_t image) {
  return ImagingOp().GetNoOfRows_Image(image);
}
int32_t CompressionCalls::GetNoOfCols_Image(int32_t image) {
  return ImagingOp().GetNoOfCols_Image(image);
}
int32_t CompressionCalls::GetNoOfBands_Image(int32_t image) {
  return ImagingOp().GetNoOfBands_Image(image);
}
// Element 1 of the image info is the format code, and an info of fewer than two elements yields
// -1. Save Compressed Data compares this code with 24 to choose a JPEG file over an ELT file.
int32_t CompressionCalls::ImageFormat(int32_t image) {
  const qelt::Variant info = ImagingOp().GetImageInfo(image);
  return info.size() > 1 ? static_cast<int32_t>(info.at(1)) : -1;
}
// The rows call this with a method's op code as tag and the group "compression" to get the word
// each result is queued under.
std::string CompressionCalls::getNameString(int16_t tag, const std::string& Group) {
  return ImagingOp().getNameString(tag, Group);
}

int32_t CompressionCalls::Gray2Binary(int32_t inputImage) {
  return ImagingOp().Gray2Binary(inputImage);
}
int32_t CompressionCalls::Binary2Gray(int32_t inputImage) {
  return ImagingOp().Binary2Gray(inputImage);
}
int32_t CompressionCalls::Spatial_Quantization(int32_t inputImage, int32_t rows, int32_t Columns,
                                               int32_t methods) {
  return ImagingOp().Spatial_Quantization(inputImage, rows, Columns, methods);
}
int32_t CompressionCalls::Graylevel_Quant(int32_t image, int32_t num_bits, int32_t choice) {
  return ImagingOp().Graylevel_Quant(image, num_bits, choice);
}
int32_t CompressionCalls::BRLC_Compression_Image(int32_t inputImage, const std::string& filename,
                                                 int32_t BitMask) {
  // Bit i of BitMask is set when box i of the Retain bits toolbar is checked. The all-planes row
  // passes 255, and the Bit plane RLC panel's default of boxes 3 to 7 gives 8+16+32+64+128 = 248.
  return handleOf(ImagingOp().BRLC_Compression_Image(inputImage, filename, BitMask));
}
int32_t CompressionCalls::Huffman_Compression_Image(int32_t inputImage,
                                                    const std::string& filename) {
  // Unlike the BRLC, ZVL, DPC and DynRLC calls, this result is returned as the server gives it,
  // without the handleOf mapping.
  return ImagingOp().Huffman_Compression_Image(inputImage, filename);
}
int32_t CompressionCalls::ZVL_Compression_Image(int32_t inputImage, const std::string& filename) {
  return handleOf(ImagingOp().ZVL_Compression_Image(inputImage, filename));
}
int32_t CompressionCalls::DPC_Compression_Image(int32_t inputImage, const std::string& filename,
                                                double ratio, int32_t bit_length,
                                                int32_t clipping, int32_t Direction,
                                                int32_t origin, double deviation) {
  // Lossless DPC passes clipping 0, origin 1 and deviation 1.0, with one bit fewer than its list
  // shows. Lossy DPC passes clipping 1 and a deviation of -1 unless the origin is 3.
  return handleOf(ImagingOp().DPC_Compression_Image(inputImage, filename, ratio, bit_length,
                                                    clipping, Direction, origin, deviation));
}
int32_t CompressionCalls::BTC_Compression_Image(int32_t inputImage, const std::string& filename,
                                                int32_t Blocksize) {
  return ImagingOp().BTC_Compression_Image(inputImage, filename, Blocksize);
}
int32_t CompressionCalls::MBTC_Compression_Image(int32_t inputImage, const std::string& filename,
                                                 int32_t Blocksize) {
  return ImagingOp().MBTC_Compression_Image(inputImage, filename, Blocksize);
}
int32_t CompressionCalls::PMBTC_Compression_Image(int32_t inputImage,
                                                  const std::string& filename,
                                                  int32_t Blocksize) {
  return ImagingOp().PMBTC_Compression_Image(inputImage, filename, Blocksize);
}
int32_t CompressionCalls::JPEG_Compression_Image(int32_t inputImage, const std::string& filename,
                                                 int32_t Quality, int32_t grayscale,
                                                 int32_t optimize, int32_t smooth) {
  return ImagingOp().JPEG_Compression_Image(inputImage, filename, Quality, grayscale, optimize,
                                            smooth);
}
int32_t CompressionCalls::DynRLC_Compression_Image(int32_t inputImage,
                                                   const std::string& filename,
                                                   int32_t WindowSize) {
  return handleOf(ImagingOp().DynRLC_Compression_Image(inputImage, filename, WindowSize));
}
int32_t CompressionCalls::Zonal_Compression_Image(int32_t inputImage, const std::string& filename,
                                                  int32_t Blocksize, int32_t choice,
                                                  int32_t mask_type, double compress_ratio,
                                                  int32_t KeepDC) {
  return ImagingOp().Zonal_Compression_Image(inputImage, filename, Blocksize, choice, mask_type,
                                             compress_ratio, KeepDC);
}
int32_t CompressionCalls::Fractal_Compression_Image(int32_t inputImage,
                                                    const std::string& filename,
                                                    int32_t Tolerate, int32_t SizeMin,
                                                    int32_t SizeMax, int32_t DomainType,
                                                    int32_t SlowEncoding) {
  return ImagingOp().Fractal_Compression_Image(inputImage, filename, Tolerate, SizeMin, SizeMax,
                                               DomainType, SlowEncoding);
}
int32_t CompressionCalls::Vq_Compression_Image(int32_t inputImage, const std::string& filename,
                                               int32_t VectorHeight, int32_t VectorWidth,
                                               int32_t CodeSize, int32_t ErrorThreshold,
                                               const std::string& CodebookName,
                                               int32_t CodebookInFile, int32_t FixedCodebook) {
  // The two flags come from the dialog's codebook mode. Modes 0 and 1 give fixed 1 with inFile 0
  // or 1, mode 3 gives 0 and 0, and mode 2 keeps inFile 1 and fixed 0.
  return ImagingOp().Vq_Compression_Image(inputImage, filename, VectorHeight, VectorWidth,
                                          CodeSize, ErrorThreshold, CodebookName,
                                          CodebookInFile, FixedCodebook);
}
int32_t CompressionCalls::XVQ_Compression(int32_t inputImage, int32_t xform, int32_t scheme,
                                          const std::string& filename, int32_t FileType,
                                          int32_t RemapType, int32_t KeepDC) {
  // scheme is 2·(algorithm position) + 1 for the single-band transforms (xform 1 and 3) and + 2
  // for the PCT ones (2 and 4). For example, VQ3 with PCT_WAVELET gives 2·2 + 2 = 6.
  return ImagingOp().XVQ_Compression(inputImage, xform, scheme, filename, FileType, RemapType,
                                     KeepDC);
}
int32_t CompressionCalls::Transform_compression(int32_t inputImage, const std::string& filename,
                                                const std::string& quantFileName,
                                                int32_t color_space, int32_t xform,
                                                int32_t Blocksize, int32_t quant,
                                                int32_t jpeg_table, int32_t coding,
                                                int32_t data_type, int32_t remap_type,
                                                int32_t keep_dc) {
  return ImagingOp().Transform_compression(inputImage, filename, quantFileName, color_space, xform,
                                           Blocksize, quant, jpeg_table, coding, data_type,
                                           remap_type, keep_dc);
}
// Returns nothing. Save Compressed Data clears ImagingOp()'s failure reason before this call and
// learns of a failure from that reason and from whether the file exists afterwards.
void CompressionCalls::Save_Compressed_Data(int32_t image, const std::string& file_name) {
  ImagingOp().Save_Compressed_Data(image, file_name);
}

}  // namespace compression
