// Lossy coders on Image values. Each encoder makes the bytes of a
// compressed-data file and each decoder reads them back; nullopt (or BadInput
// from an encoder) for what it cannot work with. Unless said otherwise the
// files use the container of entropy.h with the image format code as method
// byte; the payloads are documented beside each coder.
//
// Every coder works on REAL images of any data type, band by band. A BYTE
// band is coded as it is; a band of another type is first mapped linearly
// from its own [min, max] onto [0, 255] (the two numbers travel in the
// header) and mapped back when decoded, so the reconstruction keeps the
// input's data type and range.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "server/ops/lossless/entropy.h"

namespace qelt {

// ---- block truncation -------------------------------------------------------

// Block truncation coding (Delp and Mitchell): each block of blockSize x
// blockSize pixels keeps its mean and standard deviation (8 bits each, the
// deviation in half steps) and one bit per pixel (pixel >= mean); the two
// reconstruction levels are chosen so that the block's mean and variance are
// kept.
Bytes btcCompress(const Image& im, int blockSize);
std::optional<Image> btcDecompress(std::span<const uint8_t> file);

// Multilevel block truncation: four levels per block. The mean splits the
// block in two; the means of the two halves split each again; each of the four
// groups is rebuilt as its own mean (8 bits), and each pixel carries 2 bits.
Bytes mbtcCompress(const Image& im, int blockSize);
std::optional<Image> mbtcDecompress(std::span<const uint8_t> file);

// Predictive multilevel block truncation: the four levels of a block are
// predicted from those of the block before it in raster order; the
// differences and the 2-bit maps are Huffman coded.
Bytes pmbtcCompress(const Image& im, int blockSize);
std::optional<Image> pmbtcDecompress(std::span<const uint8_t> file);

// ---- run lengths ------------------------------------------------------------

// Dynamic window-based run-length coding: along the raster, a run grows while
// the spread (maximum minus minimum) of its pixels stays within windowSize
// grey levels; it is rebuilt as the middle of that spread, so no pixel moves
// by more than windowSize / 2. Runs (value, length) are Huffman coded.
Bytes dynRlcCompress(const Image& im, int windowSize);
std::optional<Image> dynRlcDecompress(std::span<const uint8_t> file);

// ---- JPEG -------------------------------------------------------------------

// Baseline JPEG through libjpeg. The file is a plain JFIF file.
struct JpegEncodeParams {
  int quality = 75;     // 1..100, scales the tables as libjpeg does
  bool grayscale = false;
  bool optimize = false;  // optimised Huffman tables
  int smooth = 0;       // libjpeg's input smoothing factor, 0..100
  bool progressive = false;
  // Luminance and chrominance tables (row by row); nullopt: the standard ones.
  std::optional<std::array<int, 128>> tables;
};
struct JpegDecodeParams {
  bool smooth = true;     // fancy upsampling and block smoothing
  bool grayscale = false;
  bool quantize = false;  // colour quantisation to `colors` colours
  int colors = 256;
  bool fast = false;      // the fast integer inverse DCT
};
// Images of 1 or 3 bands. BYTE data is coded as it is; deeper data is
// mapped from its own range (lowest to highest over all bands) onto 0..255,
// and a comment marker in the file records the type and range, so that the
// decoder gives back the same type over the same range (other readers see
// the 8-bit picture).
Bytes jpegCompress(const Image& im, const JpegEncodeParams& p);
std::optional<Image> jpegDecompress(std::span<const uint8_t> file, const JpegDecodeParams& p);
// JPEG_Compression takes its tables from the file it is given: an empty name
// means the standard tables; a named file that is missing, not a readable
// regular file or not such tables fails (-1) with its reason, rather than
// coding with other tables than the ones asked for.
// The tables of a "quant.txt": exactly 128 whole 32-bit numbers separated
// by white space, luminance first; steps below 1 become 1 and steps above
// 32767 become 32767. nullopt for anything else.
std::optional<std::array<int, 128>> parseQuantTables(const std::string& text);

// ---- zonal and transform coding ---------------------------------------------

enum class BlockTransform { FFT = 1, DCT = 2, Walsh = 3, Hadamard = 4 };
enum class ZoneShape { Triangle = 1, Square = 2, Circle = 3 };

// Orthonormal forward and inverse transforms of a square CV_64F block whose
// side is a power of two (any even side for the DCT). FFT blocks come back as
// two channels.
cv::Mat forwardBlock(const cv::Mat& block, BlockTransform t);
cv::Mat inverseBlock(const cv::Mat& coeffs, BlockTransform t);

// The zone mask of an n x n block that keeps about n*n / ratio coefficients;
// frequencies as the transform orders them (FFT: wrapped around the corners).
cv::Mat zoneMask(int n, ZoneShape shape, double ratio, BlockTransform t);

// Zonal coding: the coefficients inside the zone are quantised (step 4 on the
// orthonormal scale) and Huffman coded; the others are dropped. keepDC keeps
// the DC coefficient of every block exactly (the second variant).
Bytes zonalCompress(const Image& im, int blockSize, BlockTransform t, ZoneShape shape,
                    double ratio, bool keepDC, int32_t method);
std::optional<Image> zonalDecompress(std::span<const uint8_t> file, int32_t method);

// ---- fractal ----------------------------------------------------------------

// Quadtree partitioned iterated function systems (Jacquin, Fisher).
struct FractalParams {
  double tolerance = 10;  // rms error at which a range block is not split
  int sizeMin = 2;        // range blocks from 2^sizeMax down to 2^sizeMin
  int sizeMax = 6;
  int domainType = 0;     // domain lattice: 0 half, 1 whole, 2 quarter the domain size
  int domainStep = 1;     // multiplies the lattice spacing
  bool slow = false;      // search every domain of the range's class family
  int scaleBits = 5;
  int offsetBits = 7;
};
Bytes fractalCompress(const Image& im, const FractalParams& p);
std::optional<Image> fractalDecompress(std::span<const uint8_t> file);

// ---- vector quantisation ----------------------------------------------------

// A codebook of `size` code vectors of height x width x bands values.
struct Codebook {
  int height = 0, width = 0, bands = 0;
  cv::Mat vectors;  // size x (height*width*bands), CV_32F, 0..255 scale
  int size() const { return vectors.rows; }
  int dim() const { return vectors.cols; }
};
// Codebook files: "QVQB", u8 version 1, u16 height, u16 width, u16 bands,
// u32 size, then size*dim f32 values (little-endian).
Bytes packCodebook(const Codebook& cb);
std::optional<Codebook> unpackCodebook(std::span<const uint8_t> bytes);

// The generalised Lloyd algorithm on the rows of `samples` (CV_32F): `size`
// code vectors, iterating until the mean distortion falls by less than
// `epsilon` (relative) or 60 passes.
cv::Mat trainCodebook(const cv::Mat& samples, int size, double epsilon);
// Index of the nearest code vector of every row.
std::vector<int> nearestCodes(const cv::Mat& samples, const cv::Mat& codebook);

struct VqParams {
  int vectorHeight = 4, vectorWidth = 4, codeSize = 128;
  double errorThreshold = 20;  // epsilon of the Lloyd iteration, per mille
  // The codebook to use instead of training one; codebookPath names the file
  // that holds it (or where a trained one is saved).
  std::optional<Codebook> fixedCodebook;
  bool codebookInFile = true;  // the codebook travels inside the coded file
  std::string codebookPath;
};
// The trained or fixed codebook comes back in `used`. A codebook to train
// may not have more vectors than the image has blocks (its training vectors).
Bytes vqCompress(const Image& im, const VqParams& p, Codebook& used);
std::optional<Image> vqDecompress(std::span<const uint8_t> file);

// Vector quantisation of transform coefficients: xform 1 DCT, 2 PCT then
// DCT, 3 wavelet, 4 PCT then wavelet; scheme 1..8 picks the codebook size
// 256 >> ((scheme - 1) / 2).
Bytes xvqCompress(const Image& im, int xform, int scheme, bool keepDC);
std::optional<Image> xvqDecompress(std::span<const uint8_t> file);

// ---- transform coding -------------------------------------------------------

struct TransformCodingParams {
  int colorSpace = 0;   // 0 RGB, 1 PCT, 2 YCbCr (three-band images; others stay as they are)
  int kind = 1;         // 1 DCT, 2 wavelet
  int wavelet = 1;      // 1 Haar, 2 Daubechies 4
  int blockSize = 8;
  bool useTable = true;   // quantised by `table`, else with step 1
  // The JPEG example tables quantise instead of `table` or step 1
  // (luminance; chrominance for the 2nd and 3rd components of PCT and
  // YCbCr), stretched over tiles of other sides by frequency: a DCT
  // coefficient (u, v) takes entry (8u / B, 8v / B), a wavelet sub-image the
  // mean of the entries its positions reach so.
  bool jpegTable = false;
  int coding = 2;         // 2 Huffman, else the plain symbol bytes
  bool keepDC = false;    // the lowest sub-image unquantised
  std::array<double, 30> table{};  // band row b, sub-image s at 10 b + s
};
// The quantisation grid text: exactly 30 numbers above 0 and at most 65535.
std::optional<std::array<double, 30>> parseSubbandTable(const std::string& text);
Bytes transformCompress(const Image& im, const TransformCodingParams& p);
std::optional<Image> transformDecompress(std::span<const uint8_t> file);

// ---- payload limits -----------------------------------------------------------

// Blocks of side `step` in the padded bands of the header's image (what the
// block coders and their payload limits count by).
size_t blockCount(const CodecHeader& h, int step);

// The most payload bytes each coder writes for the image a header describes
// (see payloadLimit in entropy.h); nullopt for parameters it does not write.
std::optional<uint64_t> btcPayloadLimit(const CodecHeader& h);
std::optional<uint64_t> mbtcPayloadLimit(const CodecHeader& h);
std::optional<uint64_t> pmbtcPayloadLimit(const CodecHeader& h);
std::optional<uint64_t> dynRlcPayloadLimit(const CodecHeader& h);
std::optional<uint64_t> zonalPayloadLimit(const CodecHeader& h);
std::optional<uint64_t> fractalPayloadLimit(const CodecHeader& h);
std::optional<uint64_t> vqPayloadLimit(const CodecHeader& h);
std::optional<uint64_t> xvqPayloadLimit(const CodecHeader& h);
std::optional<uint64_t> transformPayloadLimit(const CodecHeader& h);
// Whether a payload's first bytes fit the header (see payloadHeadFits in
// entropy.h).
bool zonalPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes);
bool fractalPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes);
bool transformPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes);
// The memory each decoder holds at once (see decodingMemory in entropy.h).
uint64_t zonalDecodingMemory(const CodecHeader& h, uint64_t payloadBytes);
// BTC and multi-level BTC alike.
uint64_t btcDecodingMemory(const CodecHeader& h, uint64_t payloadBytes);
uint64_t pmbtcDecodingMemory(const CodecHeader& h, uint64_t payloadBytes);
uint64_t dynRlcDecodingMemory(const CodecHeader& h, uint64_t payloadBytes);
uint64_t vqDecodingMemory(const CodecHeader& h, uint64_t payloadBytes);
uint64_t fractalDecodingMemory(const CodecHeader& h, uint64_t payloadBytes);
uint64_t transformDecodingMemory(const CodecHeader& h, uint64_t payloadBytes);
// The reason a transform file is refused for the coefficients it codes
// (more than its encoder works on within the memory limit for images), or
// nullopt; beside decodingMemory.
std::optional<std::string> transformDecodingRefusal(const CodecHeader& h);
uint64_t xvqDecodingMemory(const CodecHeader& h, uint64_t payloadBytes);

// Converts a decoded image to FileType 1 FLOAT, 2 BYTE or 3 SHORT (any other
// value keeps it), remapping 1 linearly (rounding and saturating) or 2
// logarithmically onto the type's range.
Image toFileType(Image im, int fileType, int remapType);

}  // namespace qelt
