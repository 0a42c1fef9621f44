// Geometry, size and mesh methods of QELT_OP.
#pragma once

#include <span>
#include <string>

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeGeometry : public virtual BridgeCore {
 public:
  int32_t Crop(int32_t image, int32_t row_offset, int32_t col_offset, int32_t rows, int32_t cols) {
    return copyFirst(image, codeOf("Crop"), [&](int32_t dup) {
      return Server.Crop(dup, row_offset, col_offset, rows, cols);
    });
  }
  // Two duplicates, of the source first; the server takes the destination's
  // duplicate first. Either duplicate failing sets 1 and pastes nothing.
  int32_t Copy_Paste(int32_t src_image, int32_t dest_image, int32_t start_r, int32_t start_c,
                     int32_t height, int32_t width, int32_t dest_r, int32_t dest_c,
                     int32_t transparent);
  int32_t Rotate(int32_t image, float degrees) {
    return copyFirst(image, codeOf("Rotate"),
                     [&](int32_t dup) { return Server.Rotate(dup, degrees); });
  }
  int32_t Translate(int32_t image, int32_t do_wrap, int32_t y_off, int32_t x_off, int32_t y_mount,
                    int32_t x_mount, int32_t y_slide, int32_t x_slide, float fill_out) {
    return copyFirst(image, codeOf("Translate"), [&](int32_t dup) {
      return Server.Translate(dup, do_wrap, y_off, x_off, y_mount, x_mount, y_slide, x_slide,
                              fill_out);
    });
  }
  // The copy-first steps on the caller's own handle: 0 sets 1 and calls nothing.
  int32_t Zoom(int32_t image, int32_t quadrant, int32_t X, int32_t Y, int32_t dx, int32_t dy,
               float temp_factor) {
    const int32_t handle = image;
    if (handle == 0) {
      LastError = 1;
      return 0;
    }
    return direct(codeOf("Zoom"),
                  [&] { return Server.Zoom(handle, quadrant, X, Y, dx, dy, temp_factor); });
  }
  // `coordinates`: the outline array from its element 1 on (the count, then
  // the row and column pairs).
  int32_t Object_Crop(int32_t image, std::span<const int32_t> coordinates, int32_t format,
                      int32_t r, int32_t g, int32_t b) {
    return copyFirst(image, codeOf("Object_Crop"), [&](int32_t dup) {
      return Server.Object_Crop(dup, coordinates, format, r, g, b);
    });
  }
  int32_t Enlarge(int32_t image, int32_t row, int32_t col) {
    return direct(codeOf("Enlarge"), [&] { return Server.Enlarge(image, row, col); });
  }
  int32_t Spatial_Quant(int32_t image, int32_t row, int32_t col, int32_t method) {
    return direct(codeOf("Spatial_Quant"),
                  [&] { return Server.Spatial_Quant(image, row, col, method); });
  }
  int32_t Bilinear_Interp(int32_t image, float factor) {
    return direct(codeOf("Bilinear_Interp"), [&] { return Server.Bilinear_Interp(image, factor); });
  }
  int32_t Bilinear_Interp1(int32_t image, float factor_width, float factor_height) {
    return direct(codeOf("Bilinear_Interp1"),
                  [&] { return Server.Bilinear_Interp1(image, factor_width, factor_height); });
  }
  int32_t Local_Adaptive_Image(int32_t image) {
    return direct(codeOf("Local_Adaptive_Image"),
                  [&] { return Server.Local_Adaptive_Image(image); });
  }

  // A failed write answers 0 and sets 3; a successful one answers an empty
  // variant and sets 0.
  Variant Mesh_To_File(const std::string& file_name, int32_t pmesh) {
    const bool ok = Server.Mesh_To_File(file_name, pmesh).number() != 0;
    LastError = ok ? 0 : codeOf("Mesh_To_File");
    return ok ? Variant() : Variant(0.0);
  }
  // A failed read answers 0 and sets 3.
  int32_t File_To_Mesh(const std::string& file_name) {
    return direct(codeOf("File_To_Mesh"), [&] { return Server.File_To_Mesh(file_name); });
  }
  // `mesh_array`: the mesh point array from its element 0 on.
  int32_t Input_Mesh(std::span<const int32_t> mesh_array) {
    return clearing([&] { return Server.Input_Mesh(mesh_array); });
  }
  int32_t Create_Mesh_Sine(int16_t meshrow, int16_t meshcol) {
    return clearing([&] { return Server.Create_Mesh_Sine(meshrow, meshcol); });
  }
  Variant Get_Mesh_Points(int32_t pmesh) {
    return clearing([&] { return Server.Get_Mesh_Points(pmesh); });
  }
  int32_t Mesh_Warping(int32_t image, int32_t pmesh, int32_t method) {
    return copyFirst(image, codeOf("Mesh_Warping"),
                     [&](int32_t dup) { return Server.Mesh_Warping(dup, pmesh, method); });
  }
  int32_t Mesh_WarpingRI(int32_t image, int32_t pmesh, int32_t method, int32_t zero_out) {
    return copyFirst(image, codeOf("Mesh_WarpingRI"), [&](int32_t dup) {
      return Server.Mesh_WarpingRI(dup, pmesh, method, zero_out);
    });
  }
};

}  // namespace qelt
