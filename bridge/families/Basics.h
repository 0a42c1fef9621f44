// Image basics and display methods of QELT_OP.
#pragma once

#include <span>

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeBasics : public virtual BridgeCore {
 public:
  // Own rule: 0 on success, the code unchanged when the read fails.
  int32_t Read_Image(const std::string& file_name);
  // Writes a duplicate of `input_im`. A failed duplicate or write sets 3 and
  // raises ServerError; the caller's image always stays valid.
  void Write_Image(int32_t input_im, const std::string& file_name, int32_t retain_image,
                   int32_t set_up, int32_t new_format, int32_t showmessages);
  void Delete_Image(int32_t image);
  int32_t Duplicate_Image(int32_t image);
  int32_t CondRemap_Image(int32_t image, int32_t dtype, int32_t dmin, int32_t dmax);
  int32_t Remap_Image(int32_t image, int32_t dtype, int32_t dmin, int32_t dmax);
  int32_t Create_Black(int32_t width, int32_t height);
  int32_t New_Image(int32_t image_format, int32_t color_space, int32_t Bands, int32_t heigth,
                    int32_t width, int32_t data_type, int32_t data_format);
  void Cast_Image(int32_t image, int32_t dtype);
  int32_t Extract_Band(int32_t image, int32_t bandno);
  int32_t Assemble_Bands(std::span<const int32_t> images);
  int32_t GetNoOfRows_Image(int32_t image);
  int32_t GetNoOfCols_Image(int32_t image);
  int32_t GetNoOfBands_Image(int32_t image);
  int32_t GetDataType_Image(int32_t image);
  int32_t GetDataFormat_Image(int32_t image);
  Variant GetImageInfo(int32_t image);
  Variant GetPixel_Image(int32_t image, int32_t row, int32_t col);
  int32_t Horizontal_Flip(int32_t inputImage);
  int32_t Vertical_Flip(int32_t inputImage);
  int32_t Render_DisplayImage(int32_t dc, int32_t image);
  Variant Show_DisplayImage(int32_t windowDC, int32_t MemoryDC, int32_t windowWidth,
                            int32_t windowHeight, int32_t memoryWidth, int32_t memoryHeight);
  Variant Delete_DisplayImage(int32_t MemoryDC);
};

}  // namespace qelt
