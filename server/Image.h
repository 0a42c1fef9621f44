// The server's image model: bands x rows x columns of one data type.
//
// Every band is a cv::Mat of the same size and depth: one channel for REAL
// data, two channels (real, imaginary) for COMPLEX data, so OpenCV's routines
// apply band by band. The colour format, the image format code the image was
// read from (or is meant for) and the processing history travel with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace qelt {

// Data type codes as the program uses them.
enum DataType : int32_t { BYTE = 0, SHORT = 1, INTEGER = 2, FLOAT = 3, DOUBLE = 4 };
// Data format codes.
enum DataFormat : int32_t { REAL = 0, COMPLEX = 1 };
// Colour format codes.
enum ColorFormat : int32_t {
  CF_BIN = 0, CF_GRAY = 1, CF_RGB = 2, CF_HSL = 3, CF_HSV = 4,
  CF_SCT = 5, CF_CCT = 6, CF_LUV = 7, CF_LAB = 8, CF_XYZ = 9
};
// Image format codes.
enum ImageFormat : int32_t {
  IF_PBM = 0, IF_PGM = 1, IF_PPM = 2, IF_EPS = 3, IF_TIF = 4, IF_GIF = 5,
  IF_RAS = 6, IF_ITX = 7, IF_IRIS = 8, IF_CCC = 9, IF_BIN = 10, IF_ELT = 11,
  IF_GLR = 12, IF_BTC = 13, IF_BRC = 14, IF_HUF = 15, IF_ZVL = 16,
  IF_ARITH = 17, IF_BTC2 = 18, IF_BTC3 = 19, IF_DPC = 20, IF_ZON = 21,
  IF_ZON2 = 22, IF_SAFVR = 23, IF_JPG = 24, IF_WVQ = 25, IF_FRA = 26,
  IF_VQ = 27, IF_XVQ = 28, IF_TRCM = 29, IF_PS = 30, IF_BMP = 31
};

bool validDataType(int32_t t);
// OpenCV depth (CV_8U, CV_16S, CV_32S, CV_32F, CV_64F) of a data type.
int cvDepth(int32_t dataType);
// Data type of an OpenCV depth; -1 when the depth has no data type here.
int32_t dataTypeOfDepth(int depth);
const char* dataTypeName(int32_t dataType);

// One record of the processing history: the program (operation code) that
// made it, the kind of value it holds, and its values. Records made with one
// float value keep it in `value`; records with two integers in value1/value2.
struct HistoryRecord {
  int32_t prog = 0;
  int32_t type = 0;
  float value = 0.0f;
  int32_t value1 = 0;
  int32_t value2 = 0;
  bool twoValues = false;
  bool operator==(const HistoryRecord&) const = default;
};
using History = std::vector<HistoryRecord>;

// Non-finite samples (NaN, +Inf, -Inf) in FLOAT and DOUBLE images. An
// operation that bins, indexes, quantises or clusters sample values (the
// histogram thresholds, the quantisers, the colour segmentations, the
// compressed-data encoders) refuses such an image with a clean failure
// ("image holds NaN or infinite samples") instead of computing a bin from
// them. Pointwise arithmetic keeps them as IEEE arithmetic gives (NaN stays
// NaN). Every other operation answers a result in which the pixels they
// reach hold some value, or a clean failure; none is undefined behaviour.
struct Image {
  std::vector<cv::Mat> bands;  // all of one size and type
  int32_t dataType = BYTE;
  int32_t dataFormat = REAL;
  int32_t colorFormat = CF_GRAY;
  int32_t imageFormat = IF_ELT;
  History history;
  // The compressed data an image was decoded from, kept so it can be saved
  // as it was written; shared between copies, never written to image files.
  std::shared_ptr<const std::vector<uint8_t>> compressedData;

  int rows() const { return bands.empty() ? 0 : bands[0].rows; }
  int cols() const { return bands.empty() ? 0 : bands[0].cols; }
  int nbands() const { return static_cast<int>(bands.size()); }
  bool complex() const { return dataFormat == COMPLEX; }
  bool empty() const { return bands.empty() || rows() == 0 || cols() == 0; }

  // OpenCV type of every band (depth and 1 or 2 channels).
  int cvType() const;

  // A new zero-filled image. Returns false (and leaves `out` untouched) for
  // a bad size, band count, data type or format.
  static bool make(Image& out, int bands, int rows, int cols, int32_t dataType,
                   int32_t dataFormat = REAL, int32_t colorFormat = -1);
  // Deep copy: pixels, formats and history.
  Image clone() const;
  // Same shape and formats, with the history copied, but new zero pixels.
  Image likeZeros() const;
};

using ImagePtr = std::shared_ptr<Image>;

// Colour format that fits a band count when nothing else is known.
int32_t defaultColorFormat(int bands);

// Converts `src` (any depth) to data type `dataType`, rounding to nearest
// and saturating for the integer types. Keeps the channel count.
cv::Mat convertBand(const cv::Mat& src, int32_t dataType);

}  // namespace qelt
