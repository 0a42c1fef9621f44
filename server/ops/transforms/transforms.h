// Image transforms and the processing history that marks their results.
//
// Block transforms cut every band into square blocks of `block` x `block`
// pixels (the image is zero-padded on the right and bottom to a multiple of
// the block size; the original size is then kept in the result's history so
// that the inverse crops it off again) and transform each block on its own:
//
//   FFT        2-D discrete Fourier transform, unnormalised forward sum
//              (X(u,v) = sum x(m,n) e^{-2 pi i (um+vn)/B}), inverse scaled by
//              1/B^2; the spectrum of every block is centred (DC at
//              (B/2, B/2), integer division), as numpy.fft.fftshift does.
//   DCT        orthonormal 2-D type-II cosine transform.
//   Walsh      orthonormal Walsh-Hadamard transform, rows in sequency order
//              (row k has k sign changes); Hadamard the same in natural order.
//   Haar       orthonormal Haar transform (the full Haar basis of size B).
//
// The wavelets (Haar and Daubechies-4, orthonormal, periodic extension) are
// the multi-level pyramid decomposition of the whole image.
//
// Every forward transform keeps the input's history and adds its record
// (program, type 2, block size); every inverse removes that record again.
// All transform results are FLOAT (DOUBLE input keeps DOUBLE): REAL for the
// real transforms, COMPLEX for the Fourier spectrum.
#pragma once

#include <cstdint>
#include <optional>

#include <opencv2/core.hpp>

#include "server/Image.h"

namespace qelt {

// Program codes of the processing history.
namespace prog {
constexpr int32_t DCT = 39;
constexpr int32_t FFT = 41;
constexpr int32_t IFFT = 42;
constexpr int32_t WALSH = 43;
constexpr int32_t HADAMARD = 45;
constexpr int32_t HAAR = 47;
constexpr int32_t WAVELET = 49;
// A block transform that padded its input records the original size
// (value1 rows, value2 columns) under its own program plus this offset.
constexpr int32_t PADDED_SIZE_OFFSET = 1000;
}  // namespace prog

// The value kind the transforms record (block size as one float value, or
// wavelet basis and levels as two integers).
constexpr int32_t kHistoryTypeTransform = 2;

// ---- processing history ---------------------------------------------------

// The record of `program`, if the history holds one (the latest).
const HistoryRecord* findRecord(const History& h, int32_t program);
// Attaches `r`: a record of the same program is replaced; the new record
// becomes the latest.
void attachRecord(History& h, const HistoryRecord& r);
// Removes every record of `program`; true when there was one.
bool removeRecords(History& h, int32_t program);
// The program of the latest transform record: `filter` 1 asks for the FFT
// only, 2 for any forward transform (39, 41, 43, 45, 47, 49). 0 when none.
int32_t latestTransform(const History& h, int32_t filter);
// A block-size record (type 2, one float value).
HistoryRecord blockRecord(int32_t program, int block);

// ---- one band -------------------------------------------------------------
// Bands are cv::Mat of one channel (real) or two (complex), of any depth for
// the forward transforms; sizes must be multiples of `block`.

// Centred forward DFT of every block: CV_32FC2 (CV_64FC2 for CV_64F input).
cv::Mat fftBlocks(const cv::Mat& band, int block);
// Inverse of fftBlocks: the real part, CV_32F (CV_64F for double input).
cv::Mat ifftBlocks(const cv::Mat& spectrum, int block);
// Circular shift: dst(y, x) = src((y - dy) mod rows, (x - dx) mod cols).
void circularShift(const cv::Mat& src, cv::Mat& dst, int dy, int dx);
// Orthonormal DCT-II of every block (inverse: DCT-III); `block` even or 1.
cv::Mat dctBlocks(const cv::Mat& band, int block, bool inverse);
// Orthonormal Walsh (sequency order) or Hadamard (natural order) transform of
// every block; it is its own inverse. `block` a power of two.
cv::Mat walshHadamardBlocks(const cv::Mat& band, int block, bool hadamard);
// Orthonormal Haar transform of every block, or its inverse.
cv::Mat haarBlocks(const cv::Mat& band, int block, bool inverse);

enum class WaveletBasis { Haar = 1, Daub4 = 2 };
// `levels` levels of the 2-D pyramid; rows and cols divisible by 2^levels.
cv::Mat waveletBand(const cv::Mat& band, WaveletBasis basis, int levels, bool inverse);

// ---- images ---------------------------------------------------------------
// Bad parameters (block size < 1, not a power of two where one is needed,
// complex input to a real transform, an image too large) throw BadInput.

Image fftTransform(const Image& in, int block);
Image ifftTransform(const Image& in, int block);
Image dctTransform(const Image& in, int block);
Image idctTransform(const Image& in, int block);
// mode: 0 Walsh inverse, 1 Walsh forward, 2 Hadamard inverse, 3 Hadamard forward.
Image walhadTransform(const Image& in, int mode, int block);
// direction: 1 forward, 0 inverse.
Image haarTransform(const Image& in, int direction, int block);
// direction: 1 forward, -1 inverse. `bandSize` is the size of the smallest
// region split, so the levels are 1 + log2(rows / bandSize).
Image waveletTransform(const Image& in, WaveletBasis basis, int direction, int bandSize);
int waveletLevels(int rows, int bandSize);

// The phase of a Fourier spectrum. remapNorm 0: a REAL FLOAT image of the
// phase angle in radians (-pi..pi). Otherwise: a COMPLEX spectrum of the same
// phases with every magnitude set to k (1 when k <= 0), whose inverse is the
// phase-only reconstruction. The history is kept.
Image fftPhase(const Image& in, int remapNorm, double k);
// log(1 + |x|) of band `band` (-1: all bands), remapped linearly to a BYTE
// image 0..255 (magnitude for complex data; one scale for all bands taken).
// A one-band image gives its band for any band number >= 0.
Image logRemap(const Image& in, int band);

}  // namespace qelt
