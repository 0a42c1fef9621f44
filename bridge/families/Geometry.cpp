/*
 * Passes the server's geometry, resizing and mesh calls through the bridge, each method choosing
 * how the caller's image is treated. Crop, Rotate, Translate, Object_Crop and the warps go through
 * copyFirst, whose lambda runs the server on the handle copyFirst hands in rather than on the
 * caller's image. The resizing calls go through direct with the caller's handle, and the mesh
 * builders go through clearing, which is given no failure code. Copy_Paste makes and frees its two
 * duplicates by hand. Failure codes come from codeOf with the method's own name, and every method
 * records its outcome in LastError.
 */
#include "bridge/families/Geometry.h"

#include "bridge/WrapperFamilies.h"

namespace qelt {

int32_t BridgeGeometry::Copy_Paste(int32_t src_image, int32_t dest_image, int32_t start_r,
                                   int32_t start_c, int32_t height, int32_t width, int32_t dest_r,
                                   int32_t dest_c, int32_t transparent) {
  const int32_t dupSrc = Server.Duplicate_Image(src_image);
  const int32_t dupDest = Server.Duplicate_Image(dest_image);
  // The duplicates are ours to free, unless one is handed back as the result.
  auto freeDuplicates = [&](int32_t result) {
    // A zero handle stands for a duplicate that was never made, so nothing is deleted for it.
    if (dupSrc != 0 && dupSrc != result) Server.Delete_Image(dupSrc);
    if (dupDest != 0 && dupDest != result) Server.Delete_Image(dupDest);
  };
  // Both duplicates are attempted before this check. If only one succeeded, freeDuplicates(0)
  // still deletes that one, because 0 matches neither nonzero handle.
  if (dupSrc == 0 || dupDest == 0) {
    freeDuplicates(0);
    LastError = 1;
    return 0;
  }
  int32_t r = 0;
  try {
    // After the two handles come the source corner, the block's height and width, the destination
    // corner and the transparency flag, in the caller's order.
    r = Server.Copy_Paste(dupDest, dupSrc, start_r, start_c, height, width, dest_r, dest_c,
                          transparent);
  } catch (...) {
    // The result is 0 here, so both duplicates are deleted before the exception passes on
    // unchanged.
    freeDuplicates(0);
    throw;
  }
  // If r equals dupDest, only dupSrc is deleted and the caller now owns dupDest. If r is 0, both
  // are deleted.
  freeDuplicates(r);
  // A 0 from the server is failure and takes Copy_Paste's code; any other handle clears the code.
  LastError = r == 0 ? codeOf("Copy_Paste") : 0;
  return r;
}

int32_t BridgeGeometry::Crop(int32_t image, int32_t row_offset, int32_t col_offset, int32_t rows, int32_t cols) {
  return copyFirst(image, codeOf("Crop"), [&](int32_t dup) {
    return Server.Crop(dup, row_offset, col_offset, rows, cols);
  });
}

int32_t BridgeGeometry::Rotate(int32_t image, float degrees) {
  return copyFirst(image, codeOf("Rotate"),
                   [&](int32_t dup) { return Server.Rotate(dup, degrees); });
}

int32_t BridgeGeometry::Translate(int32_t image, int32_t do_wrap, int32_t y_off, int32_t x_off, int32_t y_mount,
                                  int32_t x_mount, int32_t y_slide, int32_t x_slide, float fill_out) {
  return copyFirst(image, codeOf("Translate"), [&](int32_t dup) {
    return Server.Translate(dup, do_wrap, y_off, x_off, y_mount, x_mount, y_slide, x_slide,
                            fill_out);
  });
}

int32_t BridgeGeometry::Zoom(int32_t image, int32_t quadrant, int32_t X, int32_t Y, int32_t dx, int32_t dy,
                             float temp_factor) {
  const int32_t handle = image;
  if (handle == 0) {
    LastError = 1;
    return 0;
  }
  return direct(codeOf("Zoom"),
                [&] { return Server.Zoom(handle, quadrant, X, Y, dx, dy, temp_factor); });
}

int32_t BridgeGeometry::Object_Crop(int32_t image, std::span<const int32_t> coordinates, int32_t format,
                                    int32_t r, int32_t g, int32_t b) {
  return copyFirst(image, codeOf("Object_Crop"), [&](int32_t dup) {
    return Server.Object_Crop(dup, coordinates, format, r, g, b);
  });
}

int32_t BridgeGeometry::Enlarge(int32_t image, int32_t row, int32_t col) {
  // Enlarge, Spatial_Quant and the two interpolations hand the caller's handle straight to the
  // server with no zero check, unlike Zoom.
  return direct(codeOf("Enlarge"), [&] { return Server.Enlarge(image, row, col); });
}

int32_t BridgeGeometry::Spatial_Quant(int32_t image, int32_t row, int32_t col, int32_t method) {
  return direct(codeOf("Spatial_Quant"),
                [&] { return Server.Spatial_Quant(image, row, col, method); });
}

int32_t BridgeGeometry::Bilinear_Interp(int32_t image, float factor) {
  return direct(codeOf("Bilinear_Interp"), [&] { return Server.Bilinear_Interp(image, factor); });
}

int32_t BridgeGeometry::Bilinear_Interp1(int32_t image, float factor_width, float factor_height) {
  return direct(codeOf("Bilinear_Interp1"),
                [&] { return Server.Bilinear_Interp1(image, factor_width, factor_height); });
}

int32_t BridgeGeometry::Local_Adaptive_Image(int32_t image) {
  return direct(codeOf("Local_Adaptive_Image"),
                [&] { return Server.Local_Adaptive_Image(image); });
}

Variant BridgeGeometry::Mesh_To_File(const std::string& file_name, int32_t pmesh) {
  // The server's answer is read as a number, and any nonzero value counts as a written file.
  const bool ok = Server.Mesh_To_File(file_name, pmesh).number() != 0;
  LastError = ok ? 0 : codeOf("Mesh_To_File");
  // Success answers an empty Variant, and failure answers the number 0.0 inside a Variant.
  return ok ? Variant() : Variant(0.0);
}

int32_t BridgeGeometry::File_To_Mesh(const std::string& file_name) {
  return direct(codeOf("File_To_Mesh"), [&] { return Server.File_To_Mesh(file_name); });
}

int32_t BridgeGeometry::Input_Mesh(std::span<const int32_t> mesh_array) {
  // No codeOf code is passed for Input_Mesh, Create_Mesh_Sine or Get_Mesh_Points, so these three
  // never set a name-based code here.
  return clearing([&] { return Server.Input_Mesh(mesh_array); });
}

int32_t BridgeGeometry::Create_Mesh_Sine(int16_t meshrow, int16_t meshcol) {
  return clearing([&] { return Server.Create_Mesh_Sine(meshrow, meshcol); });
}

Variant BridgeGeometry::Get_Mesh_Points(int32_t pmesh) {
  return clearing([&] { return Server.Get_Mesh_Points(pmesh); });
}

int32_t BridgeGeometry::Mesh_Warping(int32_t image, int32_t pmesh, int32_t method) {
  // The duplicate is warped with the mesh handle exactly as given; this method makes no copy of
  // the mesh.
  return copyFirst(image, codeOf("Mesh_Warping"),
                   [&](int32_t dup) { return Server.Mesh_Warping(dup, pmesh, method); });
}

int32_t BridgeGeometry::Mesh_WarpingRI(int32_t image, int32_t pmesh, int32_t method, int32_t zero_out) {
  return copyFirst(image, codeOf("Mesh_WarpingRI"), [&](int32_t dup) {
    return Server.Mesh_WarpingRI(dup, pmesh, method, zero_out);
  });
}

}  // namespace qelt
