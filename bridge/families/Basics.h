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
  void Delete_Image(int32_t image) { clearing([&] { Server.Delete_Image(image); }); }
  int32_t Duplicate_Image(int32_t image) {
    return direct(codeOf("Duplicate_Image"), [&] { return Server.Duplicate_Image(image); });
  }
  int32_t CondRemap_Image(int32_t image, int32_t dtype, int32_t dmin, int32_t dmax) {
    return direct(codeOf("CondRemap_Image"),
                  [&] { return Server.CondRemap_Image(image, dtype, dmin, dmax); });
  }
  int32_t Remap_Image(int32_t image, int32_t dtype, int32_t dmin, int32_t dmax) {
    return direct(codeOf("Remap_Image"),
                  [&] { return Server.Remap_Image(image, dtype, dmin, dmax); });
  }
  int32_t Create_Black(int32_t width, int32_t height) {
    return direct(codeOf("Create_Black"), [&] { return Server.Create_Black(width, height); });
  }
  int32_t New_Image(int32_t image_format, int32_t color_space, int32_t Bands, int32_t heigth,
                    int32_t width, int32_t data_type, int32_t data_format) {
    return direct(codeOf("New_Image"), [&] {
      return Server.New_Image(image_format, color_space, Bands, heigth, width, data_type,
                              data_format);
    });
  }
  void Cast_Image(int32_t image, int32_t dtype) {
    clearing([&] { Server.Cast_Image(image, dtype); });
  }
  int32_t Extract_Band(int32_t image, int32_t bandno) {
    return direct(codeOf("Extract_Band"), [&] { return Server.Extract_Band(image, bandno); });
  }
  int32_t Assemble_Bands(std::span<const int32_t> images) {
    return direct(codeOf("Assemble_Bands"), [&] { return Server.Assemble_Bands(images); });
  }
  int32_t GetNoOfRows_Image(int32_t image) {
    return clearing([&] { return Server.GetNoOfRows_Image(image); });
  }
  int32_t GetNoOfCols_Image(int32_t image) {
    return clearing([&] { return Server.GetNoOfCols_Image(image); });
  }
  int32_t GetNoOfBands_Image(int32_t image) {
    return clearing([&] { return Server.GetNoOfBands_Image(image); });
  }
  int32_t GetDataType_Image(int32_t image) {
    return clearing([&] { return Server.GetDataType_Image(image); });
  }
  int32_t GetDataFormat_Image(int32_t image) {
    return clearing([&] { return Server.GetDataFormat_Image(image); });
  }
  Variant GetImageInfo(int32_t image) {
    return clearing([&] { return Server.GetImageInfo(image); });
  }
  Variant GetPixel_Image(int32_t image, int32_t row, int32_t col) {
    return clearing([&] { return Server.GetPixel_Image(image, row, col); });
  }
  int32_t Horizontal_Flip(int32_t inputImage) {
    return copyFirst(inputImage, codeOf("Horizontal_Flip"),
                     [&](int32_t dup) { return Server.Horizontal_Flip(dup); });
  }
  int32_t Vertical_Flip(int32_t inputImage) {
    return copyFirst(inputImage, codeOf("Vertical_Flip"),
                     [&](int32_t dup) { return Server.Vertical_Flip(dup); });
  }
  int32_t Render_DisplayImage(int32_t dc, int32_t image) {
    return clearing([&] { return Server.Render_DisplayImage(dc, image); });
  }
  Variant Show_DisplayImage(int32_t windowDC, int32_t MemoryDC, int32_t windowWidth,
                            int32_t windowHeight, int32_t memoryWidth, int32_t memoryHeight) {
    clearing([&] {
      Server.Show_DisplayImage(windowDC, MemoryDC, windowWidth, windowHeight, memoryWidth,
                               memoryHeight);
    });
    return {};
  }
  Variant Delete_DisplayImage(int32_t MemoryDC) {
    clearing([&] { Server.Delete_DisplayImage(MemoryDC); });
    return {};
  }
  void Show_Image(int32_t dc, int32_t X, int32_t Y, int32_t image) {
    clearing([&] { Server.Show_Image(dc, X, Y, image); });
  }
};

}  // namespace qelt
