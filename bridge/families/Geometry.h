// Geometry, size and mesh methods of QELT_OP.
#pragma once

#include <span>
#include <string>

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeGeometry : public virtual BridgeCore {
 public:
  int32_t Crop(int32_t image, int32_t row_offset, int32_t col_offset, int32_t rows, int32_t cols);
  // Two duplicates, of the source first; the server takes the destination's
  // duplicate first. Either duplicate failing sets 1 and pastes nothing.
  int32_t Copy_Paste(int32_t src_image, int32_t dest_image, int32_t start_r, int32_t start_c,
                     int32_t height, int32_t width, int32_t dest_r, int32_t dest_c,
                     int32_t transparent);
  int32_t Rotate(int32_t image, float degrees);
  int32_t Translate(int32_t image, int32_t do_wrap, int32_t y_off, int32_t x_off, int32_t y_mount,
                    int32_t x_mount, int32_t y_slide, int32_t x_slide, float fill_out);
  // The copy-first steps on the caller's own handle: 0 sets 1 and calls nothing.
  int32_t Zoom(int32_t image, int32_t quadrant, int32_t X, int32_t Y, int32_t dx, int32_t dy,
               float temp_factor);
  // `coordinates`: the outline array from its element 1 on (the count, then
  // the row and column pairs).
  int32_t Object_Crop(int32_t image, std::span<const int32_t> coordinates, int32_t format,
                      int32_t r, int32_t g, int32_t b);
  int32_t Enlarge(int32_t image, int32_t row, int32_t col);
  int32_t Spatial_Quant(int32_t image, int32_t row, int32_t col, int32_t method);
  int32_t Bilinear_Interp(int32_t image, float factor);
  int32_t Bilinear_Interp1(int32_t image, float factor_width, float factor_height);
  int32_t Local_Adaptive_Image(int32_t image);

  // A failed write answers 0 and sets 3; a successful one answers an empty
  // variant and sets 0.
  Variant Mesh_To_File(const std::string& file_name, int32_t pmesh);
  // A failed read answers 0 and sets 3.
  int32_t File_To_Mesh(const std::string& file_name);
  // `mesh_array`: the mesh point array from its element 0 on.
  int32_t Input_Mesh(std::span<const int32_t> mesh_array);
  int32_t Create_Mesh_Sine(int16_t meshrow, int16_t meshcol);
  Variant Get_Mesh_Points(int32_t pmesh);
  int32_t Mesh_Warping(int32_t image, int32_t pmesh, int32_t method);
  int32_t Mesh_WarpingRI(int32_t image, int32_t pmesh, int32_t method, int32_t zero_out);
};

}  // namespace qelt
