// Geometry, size and mesh methods: crop, paste, rotate, translate, zoom, the
// resizing methods, and warping meshes (made, read, written and applied).
// The algorithms are in server/ops/geometry/geometry.h and server/ops/geometry/mesh.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "types/Variant.h"

namespace qelt {

class ServerGeometry {
 public:
  int32_t Crop(int32_t image, int32_t row_offset, int32_t col_offset, int32_t rows, int32_t cols);
  // Pastes the region of `src_image` into a copy of `dest_image` (the first
  // image argument is the destination).
  int32_t Copy_Paste(int32_t dest_image, int32_t src_image, int32_t start_r, int32_t start_c,
                     int32_t height, int32_t width, int32_t dest_r, int32_t dest_c,
                     int32_t transparent);
  int32_t Rotate(int32_t image, float degrees);
  int32_t Translate(int32_t image, int32_t do_wrap, int32_t y_off, int32_t x_off, int32_t y_mount,
                    int32_t x_mount, int32_t y_slide, int32_t x_slide, float fill_out);
  // quadrant: 1 to 4 a quarter (X, Y, dx, dy unused), 6 the area.
  int32_t Zoom(int32_t image, int32_t quadrant, int32_t X, int32_t Y, int32_t dx, int32_t dy,
               float temp_factor);
  // `coordinates`: the count, then row and column pairs of a closed outline.
  int32_t Object_Crop(int32_t image, std::span<const int32_t> coordinates, int32_t format,
                      int32_t r, int32_t g, int32_t b);
  int32_t Enlarge(int32_t image, int32_t row, int32_t col);
  int32_t Spatial_Quant(int32_t image, int32_t row, int32_t col, int32_t method);
  int32_t Bilinear_Interp(int32_t image, float factor);
  int32_t Bilinear_Interp1(int32_t image, float factor_width, float factor_height);
  int32_t Local_Adaptive_Image(int32_t image);

  // 1 when the mesh was written, 0 when it was not.
  Variant Mesh_To_File(const std::string& file_name, int32_t pmesh);
  // A mesh handle, 0 when the file is missing or not a well-formed mesh.
  int32_t File_To_Mesh(const std::string& file_name);
  // From a mesh point array: columns, rows, then x and y of each point.
  int32_t Input_Mesh(std::span<const int32_t> mesh_array);
  int32_t Create_Mesh_Sine(int16_t meshrow, int16_t meshcol);
  // The mesh point array of a mesh; empty for an unknown handle.
  Variant Get_Mesh_Points(int32_t pmesh);
  // Irregular mesh -> regular grid; method 1 nearest, 2 bilinear, 3 average.
  int32_t Mesh_Warping(int32_t image, int32_t pmesh, int32_t method);
  // Regular grid -> irregular mesh; zero_out: 0 outside the mesh.
  int32_t Mesh_WarpingRI(int32_t image, int32_t pmesh, int32_t method, int32_t zero_out);
};

}  // namespace qelt
