/*
 * Forwards the image basics of QELT_OP to Server, with images named by int32_t handles. Calls that
 * make or change an image pass through direct with a code from codeOf, queries and deletions go
 * through clearing, and the two flips go through copyFirst, which hands the server a dup handle
 * instead of the input. Read_Image and Write_Image set LastError by hand. Write_Image works on a
 * duplicate that it deletes on both the normal and the throwing path.
 */
#include "bridge/families/Basics.h"

#include "bridge/WrapperFamilies.h"

#include "server/ServerError.h"

namespace qelt {

int32_t BridgeBasics::Read_Image(const std::string& file_name) {
  // Clearing the failure reason first drops whatever an earlier call left. A zero handle counts as
  // a failed read, and in that case LastError is not touched.
  Clear_Failure_Reason();
  const int32_t h = Server.Read_Image(file_name);
  if (h != 0) LastError = 0;
  return h;
}

void BridgeBasics::Write_Image(int32_t input_im, const std::string& file_name,
                               int32_t retain_image, int32_t set_up, int32_t new_format,
                               int32_t showmessages) {
  const int32_t dup = Server.Duplicate_Image(input_im);
  // A zero handle from Duplicate_Image is the failure signal; nothing has been written and no copy
  // needs deleting on this path.
  if (dup == 0) {
    LastError = codeOf("Write_Image");
    throw ServerError("cannot write " + file_name + ": the image cannot be copied");
  }
  try {
    Server.Write_Image(dup, file_name, retain_image, set_up, new_format, showmessages);
  } catch (...) {
    Server.Delete_Image(dup);
    LastError = codeOf("Write_Image");
    throw;
  }
  // The server keeps the image it wrote when asked to; it is ours either way.
  Server.Delete_Image(dup);
  // LastError is cleared only on the normal path, after the duplicate is deleted.
  LastError = 0;
}

void BridgeBasics::Delete_Image(int32_t image) { clearing([&] { Server.Delete_Image(image); }); }

int32_t BridgeBasics::Duplicate_Image(int32_t image) {
  return direct(codeOf("Duplicate_Image"), [&] { return Server.Duplicate_Image(image); });
}

int32_t BridgeBasics::CondRemap_Image(int32_t image, int32_t dtype, int32_t dmin, int32_t dmax) {
  return direct(codeOf("CondRemap_Image"),
                [&] { return Server.CondRemap_Image(image, dtype, dmin, dmax); });
}

int32_t BridgeBasics::Remap_Image(int32_t image, int32_t dtype, int32_t dmin, int32_t dmax) {
  return direct(codeOf("Remap_Image"),
                [&] { return Server.Remap_Image(image, dtype, dmin, dmax); });
}

int32_t BridgeBasics::Create_Black(int32_t width, int32_t height) {
  return direct(codeOf("Create_Black"), [&] { return Server.Create_Black(width, height); });
}

// heigth comes before width here, the reverse of Create_Black, and both are forwarded in this
// order.
int32_t BridgeBasics::New_Image(int32_t image_format, int32_t color_space, int32_t Bands, int32_t heigth,
                                int32_t width, int32_t data_type, int32_t data_format) {
  return direct(codeOf("New_Image"), [&] {
    return Server.New_Image(image_format, color_space, Bands, heigth, width, data_type,
                            data_format);
  });
}

void BridgeBasics::Cast_Image(int32_t image, int32_t dtype) {
  clearing([&] { Server.Cast_Image(image, dtype); });
}

int32_t BridgeBasics::Extract_Band(int32_t image, int32_t bandno) {
  return direct(codeOf("Extract_Band"), [&] { return Server.Extract_Band(image, bandno); });
}

// images is a span captured by reference, and its handles are not checked here for zero or
// repeats.
int32_t BridgeBasics::Assemble_Bands(std::span<const int32_t> images) {
  return direct(codeOf("Assemble_Bands"), [&] { return Server.Assemble_Bands(images); });
}

// The shape and type queries return the server's integer as is through clearing, with no codeOf
// code attached.
int32_t BridgeBasics::GetNoOfRows_Image(int32_t image) {
  return clearing([&] { return Server.GetNoOfRows_Image(image); });
}

int32_t BridgeBasics::GetNoOfCols_Image(int32_t image) {
  return clearing([&] { return Server.GetNoOfCols_Image(image); });
}

int32_t BridgeBasics::GetNoOfBands_Image(int32_t image) {
  return clearing([&] { return Server.GetNoOfBands_Image(image); });
}

int32_t BridgeBasics::GetDataType_Image(int32_t image) {
  return clearing([&] { return Server.GetDataType_Image(image); });
}

int32_t BridgeBasics::GetDataFormat_Image(int32_t image) {
  return clearing([&] { return Server.GetDataFormat_Image(image); });
}

Variant BridgeBasics::GetImageInfo(int32_t image) {
  return clearing([&] { return Server.GetImageInfo(image); });
}

Variant BridgeBasics::GetPixel_Image(int32_t image, int32_t row, int32_t col) {
  return clearing([&] { return Server.GetPixel_Image(image, row, col); });
}

int32_t BridgeBasics::Horizontal_Flip(int32_t inputImage) {
  return copyFirst(inputImage, codeOf("Horizontal_Flip"),
                   [&](int32_t dup) { return Server.Horizontal_Flip(dup); });
}

int32_t BridgeBasics::Vertical_Flip(int32_t inputImage) {
  return copyFirst(inputImage, codeOf("Vertical_Flip"),
                   [&](int32_t dup) { return Server.Vertical_Flip(dup); });
}

int32_t BridgeBasics::Render_DisplayImage(int32_t dc, int32_t image) {
  return clearing([&] { return Server.Render_DisplayImage(dc, image); });
}

Variant BridgeBasics::Show_DisplayImage(int32_t windowDC, int32_t MemoryDC, int32_t windowWidth,
                                        int32_t windowHeight, int32_t memoryWidth, int32_t memoryHeight) {
  // Whatever the server returns is dropped. Once clearing returns, an empty Variant is given back,
  // as Delete_DisplayImage does too.
  clearing([&] {
    Server.Show_DisplayImage(windowDC, MemoryDC, windowWidth, windowHeight, memoryWidth,
                             memoryHeight);
  });
  return {};
}

Variant BridgeBasics::Delete_DisplayImage(int32_t MemoryDC) {
  clearing([&] { Server.Delete_DisplayImage(MemoryDC); });
  return {};
}

}  // namespace qelt
