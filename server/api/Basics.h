// Image basics: files, copies, conversions, bands, queries, flips, console.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "types/Variant.h"

namespace qelt {

class ServerBasics {
 public:
  // Files. Read_Image decides the format by content; 0 when it cannot, with
  // the reader's reason kept as lastFailureReason() (server/OpSupport.h).
  int32_t Read_Image(const std::string& file_name);
  // Writes `image` in format `new_format` (image format code). Frees the
  // image afterwards unless `retain_image` is not 0. Throws ServerError when
  // the file cannot be written; an existing file is then left as it was.
  void Write_Image(int32_t image, const std::string& file_name, int32_t retain_image,
                   int32_t set_up, int32_t new_format, int32_t showmessages);

  void Delete_Image(int32_t image);
  int32_t Duplicate_Image(int32_t image);
  int32_t CondRemap_Image(int32_t image, int32_t dtype, int32_t dmin, int32_t dmax);
  int32_t Remap_Image(int32_t image, int32_t dtype, int32_t dmin, int32_t dmax);
  int32_t Create_Black(int32_t width, int32_t height);
  int32_t New_Image(int32_t image_format, int32_t color_space, int32_t bands, int32_t height,
                    int32_t width, int32_t data_type, int32_t data_format);
  // Converts in place; 1 on success, 0 for a bad handle or type.
  int32_t Cast_Image(int32_t image, int32_t dtype);
  int32_t Extract_Band(int32_t image, int32_t bandno);
  int32_t Assemble_Bands(std::span<const int32_t> images);

  int32_t GetNoOfRows_Image(int32_t image);
  int32_t GetNoOfCols_Image(int32_t image);
  int32_t GetNoOfBands_Image(int32_t image);
  int32_t GetDataType_Image(int32_t image);
  int32_t GetDataFormat_Image(int32_t image);
  // [colour format, image format, data format, data type, bands, rows, cols]
  Variant GetImageInfo(int32_t image);
  // One value per band (the real part of complex data).
  Variant GetPixel_Image(int32_t image, int32_t row, int32_t col);
  // Per band four values: real minimum, real maximum, imaginary minimum,
  // imaginary maximum (0 for REAL data). Fills as many bands as fit.
  void GetDataRange_Image(int32_t image, std::span<double> range);

  int32_t Horizontal_Flip(int32_t image);
  int32_t Vertical_Flip(int32_t image);

  // Console: collect one line per operation run.
  int32_t Set_Console(int64_t window);
  void Close_Console();
  std::string QELT_OUTPUT();
};

}  // namespace qelt
