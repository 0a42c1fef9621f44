// The ImagingServer methods of the geometry family (the mesh methods
// included) and their registration: thin wrappers around the pure functions
// of geometry.h and mesh.h.
#include "server/ops/geometry/geometry.h"

#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/ops/geometry/mesh.h"

namespace qelt {

// Crop hands the pixel work to cropImage through unaryOp. The registration below requires
// row_offset and col_offset to be 0 or more, and rows and cols to be 1 or more. It describes
// row_offset + rows as no more than the image rows.
int32_t ServerGeometry::Crop(int32_t image, int32_t row_offset, int32_t col_offset, int32_t rows,
                             int32_t cols) {
  return unaryOp(
      "Crop", image,
      [&](const Image& in) { return cropImage(in, row_offset, col_offset, rows, cols); },
      row_offset, col_offset, rows, cols);
}

// The first handle is the destination and the second the source. transparent arrives as an int32
// and becomes a bool by comparison with zero, so any nonzero value, not only the documented 1,
// selects the transparent paste.
int32_t ServerGeometry::Copy_Paste(int32_t dest_image, int32_t src_image, int32_t start_r,
                                   int32_t start_c, int32_t height, int32_t width, int32_t dest_r,
                                   int32_t dest_c, int32_t transparent) {
  return binaryOp(
      "Copy_Paste", dest_image, src_image,
      [&](const Image& dest, const Image& src) {
        return pasteImage(dest, src, start_r, start_c, height, width, dest_r, dest_c,
                          transparent != 0);
      },
      start_r, start_c, height, width, dest_r, dest_c, transparent);
}

// degrees goes to rotateImage unchanged. The registration documents the angle as clockwise as
// displayed, with multiples of 90 as exact turns and 90 as the default.
int32_t ServerGeometry::Rotate(int32_t image, float degrees) {
  return unaryOp(
      "Rotate", image, [&](const Image& in) { return rotateImage(in, degrees); }, degrees);
}

// do_wrap becomes a bool by comparison with zero, as transparent does in Copy_Paste. The flag text
// in the registration says a true value wraps what leaves the region round to its other side, and
// false fills the uncovered part with fill_out.
int32_t ServerGeometry::Translate(int32_t image, int32_t do_wrap, int32_t y_off, int32_t x_off,
                                  int32_t y_mount, int32_t x_mount, int32_t y_slide,
                                  int32_t x_slide, float fill_out) {
  return unaryOp(
      "Translate", image,
      [&](const Image& in) {
        return translateImage(in, do_wrap != 0, y_off, x_off, y_mount, x_mount, y_slide, x_slide,
                              fill_out);
      },
      do_wrap, y_off, x_off, y_mount, x_mount, y_slide, x_slide, fill_out);
}

// X, Y, dx and dy are always passed on, even for quadrants 1 to 4. The registration marks them as
// used only when quadrant is 6.
int32_t ServerGeometry::Zoom(int32_t image, int32_t quadrant, int32_t X, int32_t Y, int32_t dx,
                             int32_t dy, float temp_factor) {
  return unaryOp(
      "Zoom", image,
      [&](const Image& in) { return zoomImage(in, quadrant, X, Y, dx, dy, temp_factor); },
      quadrant, X, Y, dx, dy, temp_factor);
}

// coordinates is a span over the caller's array and is handed to objectCrop as it is. The
// registration gives its layout as a count n, even and at least 2, followed by n/2 row,column
// vertices.
int32_t ServerGeometry::Object_Crop(int32_t image, std::span<const int32_t> coordinates,
                                    int32_t format, int32_t r, int32_t g, int32_t b) {
  return unaryOp(
      "Object_Crop", image,
      [&](const Image& in) { return objectCrop(in, coordinates, format, r, g, b); }, coordinates,
      format, r, g, b);
}

// Enlarge takes the result's size, not a factor. The registration limits each side to 1..65536.
int32_t ServerGeometry::Enlarge(int32_t image, int32_t row, int32_t col) {
  return unaryOp(
      "Enlarge", image, [&](const Image& in) { return enlargeImage(in, row, col); }, row, col);
}

// The registration caps row and col by the input image's own rows and columns, so this method only
// reduces. The default method is 2.
int32_t ServerGeometry::Spatial_Quant(int32_t image, int32_t row, int32_t col, int32_t method) {
  return unaryOp(
      "Spatial_Quant", image, [&](const Image& in) { return spatialQuant(in, row, col, method); },
      row, col, method);
}

int32_t ServerGeometry::Bilinear_Interp(int32_t image, float factor) {
  return unaryOp(
      "Bilinear_Interp", image, [&](const Image& in) { return bilinearResize(in, factor, factor); },
      factor);
}

int32_t ServerGeometry::Bilinear_Interp1(int32_t image, float factor_width, float factor_height) {
  return unaryOp(
      "Bilinear_Interp1", image,
      [&](const Image& in) { return bilinearResize(in, factor_width, factor_height); },
      factor_width, factor_height);
}

// The only argument is the image. The registration says both sizes come out doubled.
int32_t ServerGeometry::Local_Adaptive_Image(int32_t image) {
  return unaryOp("Local_Adaptive_Image", image,
                 [&](const Image& in) { return localAdaptiveDouble(in); });
}

// Each entry binds a name to a member and lists its arguments in the member's parameter order. The
// list ends with registerMeshOps, so this one call registers both the geometry and the mesh
// methods.
void registerGeometryOps(OpTable& t) {
  using S = ImagingServer;
  t.image("Crop", &S::Crop,
          {img("image", "image"),
           arg("row_offset", "top row of the rectangle").from(0).byDefault("0"),
           arg("col_offset", "left column").from(0).byDefault("0"),
           arg("rows", "rows, row_offset + rows <= image rows").from(1),
           arg("cols", "columns, col_offset + cols <= image columns").from(1)});
  // start_r and start_c carry no lower bound here, while height and width must be at least 1. The
  // registration text says the region is clipped to both images, and the destination corner
  // defaults to 128,128.
  t.image("Copy_Paste", &S::Copy_Paste,
          {img("dest_image", "image pasted into (a copy of it is the result)"),
           img("src_image", "image the region comes from"),
           arg("start_r", "top row of the region in the source"),
           arg("start_c", "left column of the region in the source"),
           arg("height", "region rows (clipped to both images)").from(1),
           arg("width", "region columns").from(1),
           arg("dest_r", "row of the region's top left in the destination").byDefault("128"),
           arg("dest_c", "column of the region's top left in the destination").byDefault("128"),
           arg("transparent", "1: source pixels 0 in every band leave the destination, 0: they are pasted")});
  t.image("Rotate", &S::Rotate,
          {img("image", "image"),
           arg("degrees", "angle in degrees, clockwise as displayed; multiples of 90 are exact turns").byDefault("90")});
  // Unlike Crop, the region's sizes y_mount and x_mount have no default. The slides and the fill
  // value each default to 128.
  t.image("Translate", &S::Translate,
          {img("image", "image"),
           arg("do_wrap", "do wrap").flag("wraps what leaves the region round to its other side", "fills with fill_out"),
           arg("y_off", "top row of the region").from(0),
           arg("x_off", "left column of the region").from(0),
           arg("y_mount", "region rows, inside the image").from(1),
           arg("x_mount", "region columns, inside the image").from(1),
           arg("y_slide", "rows moved down (negative: up)").byDefault("128"),
           arg("x_slide", "columns moved right (negative: left)").byDefault("128"),
           arg("fill_out", "value of the uncovered part").byDefault("128")});
  // when("quadrant", {6}) ties X, Y, dx and dy to the area choice. Only X and Y have defaults, and
  // temp_factor must be above 0.
  t.image("Zoom", &S::Zoom,
          {img("image", "image"),
           arg("quadrant", "part zoomed").choose({{1, "upper-left quarter"}, {2, "upper-right quarter"}, {3, "lower-left quarter"}, {4, "lower-right quarter"}, {6, "the area X, Y, dx, dy"}}),
           arg("X", "area's left column (quadrant 6)").from(0).when("quadrant", {6}).byDefault("0"),
           arg("Y", "area's top row (quadrant 6)").from(0).when("quadrant", {6}).byDefault("0"),
           arg("dx", "area columns (quadrant 6), inside the image").from(1).when("quadrant", {6}),
           arg("dy", "area rows (quadrant 6), inside the image").from(1).when("quadrant", {6}),
           arg("temp_factor", "zoom factor (pixel replication)").above(0).byDefault("2.0")});
  // format picks one of three results: the outside filled, a BYTE mask with 255 inside, or the
  // outline drawn. r, g and b apply to the fill and the outline; for a one-band image, r is the
  // value.
  t.image("Object_Crop", &S::Object_Crop,
          {img("image", "image"),
           arg("coordinates", "outline: n (even, at least 2), then n/2 row,column vertices"),
           arg("format", "result").choose({{1, "outside filled with r,g,b"}, {2, "the object's mask (BYTE, 255 inside)"}, {3, "outline drawn in r,g,b"}}),
           arg("r", "red (one band: the value) of the fill or outline"),
           arg("g", "green"),
           arg("b", "blue")});
  t.image("Enlarge", &S::Enlarge,
          {img("image", "image"),
           arg("row", "rows of the result (pixel replication)").range(1, 65536),
           arg("col", "columns of the result").range(1, 65536)});
  t.image("Spatial_Quant", &S::Spatial_Quant,
          {img("image", "image"),
           arg("row", "rows of the result").from(1).upTo(Rule::Rows),
           arg("col", "columns of the result").from(1).upTo(Rule::Cols),
           arg("method", "method").choose({{1, "block average"}, {2, "block median"}, {3, "decimation"}}).byDefault("2")});
  t.image("Bilinear_Interp", &S::Bilinear_Interp,
          {img("image", "image"),
           arg("factor", "factor for both sizes (result at most 65536 a side)").above(0)});
  t.image("Bilinear_Interp1", &S::Bilinear_Interp1,
          {img("image", "image"),
           arg("factor_width", "factor for the columns").above(0),
           arg("factor_height", "factor for the rows").above(0)});
  t.image("Local_Adaptive_Image", &S::Local_Adaptive_Image,
          {img("image", "image; both sizes are doubled by edge-directed interpolation")});
  // Called last, so the mesh entries follow the geometry entries in the table.
  registerMeshOps(t);
}

// Answers 1.0 when writeMeshFile succeeds and 0.0 otherwise, matching failsWith(0) in the
// registration. The handle is checked first so that an unknown or invalid mesh leaves a reason
// that names the handle.
Variant ServerGeometry::Mesh_To_File(const std::string& file_name, int32_t pmesh) {
  logOp("Mesh_To_File", file_name, pmesh);
  // The shared_ptr keeps the mesh alive for the whole write, even if the store drops its own
  // reference meanwhile.
  std::shared_ptr<const Mesh> m = Store::instance().mesh(pmesh);
  if (!m || !m->valid()) {
    lastFailureReason() = "no mesh has the handle " + std::to_string(pmesh);
    return Variant(0.0);
  }
  return guarded<Variant>("Mesh_To_File", Variant(0.0),
                          [&] { return Variant(writeMeshFile(*m, file_name) ? 1.0 : 0.0); });
}

int32_t ServerGeometry::File_To_Mesh(const std::string& file_name) {
  logOp("File_To_Mesh", file_name);
  // 0 is both guarded's fallback and the answer for a failed read, so a caller never receives a
  // handle for a mesh that was not stored.
  return guarded<int32_t>("File_To_Mesh", 0, [&]() -> int32_t {
    std::string why;
    std::optional<Mesh> m = readMeshFile(file_name, &why);
    // why is only filled on readMeshFile's failure paths, so it is copied into the failure reason
    // only when no mesh came back.
    if (!m) lastFailureReason() = why;
    return m ? Store::instance().addMesh(std::move(*m)) : 0;
  });
}

int32_t ServerGeometry::Input_Mesh(std::span<const int32_t> mesh_array) {
  logOp("Input_Mesh", mesh_array);
  return guarded<int32_t>("Input_Mesh", 0, [&] {
    // meshFromArray checks the array with require before anything is stored, so a rejected array
    // never reaches addMesh.
    return Store::instance().addMesh(meshFromArray(mesh_array));
  });
}

// The sizes are int16 here and widen to int in sineMesh. The registration limits each to 2..1024.
int32_t ServerGeometry::Create_Mesh_Sine(int16_t meshrow, int16_t meshcol) {
  logOp("Create_Mesh_Sine", meshrow, meshcol);
  return guarded<int32_t>("Create_Mesh_Sine", 0, [&] {
    return Store::instance().addMesh(sineMesh(meshrow, meshcol));
  });
}

// Unlike Mesh_To_File, this writes no log line and does not check valid(). An unknown handle
// answers an empty Variant rather than 0.
Variant ServerGeometry::Get_Mesh_Points(int32_t pmesh) {
  std::shared_ptr<const Mesh> m = Store::instance().mesh(pmesh);
  if (!m) return Variant();
  return Variant(meshPointArray(*m));
}

namespace {

// The console line shows the method's own arguments: `A...` is the zero-out
// switch of the regular-to-irregular warp, nothing for the other.
template <class... A>
int32_t warpOp(const char* name, int32_t image, int32_t pmesh, int32_t method, WarpDirection dir,
               bool zeroOut, const A&... more) {
  // The handle is resolved before unaryOp so that an unknown mesh never reaches meshWarp. The call
  // is still logged with the method's own arguments, and 0 is the answer.
  std::shared_ptr<const Mesh> m = Store::instance().mesh(pmesh);
  if (!m) {
    logOp(name, image, pmesh, method, more...);
    return 0;
  }
  // The lambda dereferences m, which is non-null at this point and held by this function's
  // shared_ptr while unaryOp runs.
  return unaryOp(name, image, [&](const Image& in) { return meshWarp(in, *m, method, dir, zeroOut); },
                 pmesh, method, more...);
}

}  // namespace

int32_t ServerGeometry::Mesh_Warping(int32_t image, int32_t pmesh, int32_t method) {
  // The irregular-to-regular warp has no zero-out switch, so false is fixed and no extra argument
  // is logged.
  return warpOp("Mesh_Warping", image, pmesh, method, WarpDirection::IrregularToRegular, false);
}

int32_t ServerGeometry::Mesh_WarpingRI(int32_t image, int32_t pmesh, int32_t method,
                                       int32_t zero_out) {
  // zero_out is passed twice: once as the bool the warp uses and once as the raw value, so the log
  // line shows what the caller sent.
  return warpOp("Mesh_WarpingRI", image, pmesh, method, WarpDirection::RegularToIrregular,
                zero_out != 0, zero_out);
}

void registerMeshOps(OpTable& t) {
  using S = ImagingServer;
  // Only Mesh_To_File and File_To_Mesh declare 0 as their failure answer.
  t.value("Mesh_To_File", &S::Mesh_To_File,
          {arg("file_name", "mesh file written (text, QELT-MESH 1)"),
           arg("pmesh", "mesh handle (a number; meshes live within one run)")}).failsWith(0);
  t.value("File_To_Mesh", &S::File_To_Mesh,
          {arg("file_name", "mesh file read; answers a mesh handle")}).failsWith(0);
  // The layout described here matches both meshFromArray's input and the first part of
  // Get_Mesh_Points' answer.
  t.value("Input_Mesh", &S::Input_Mesh,
          {arg("mesh_array", "mesh point array: columns, rows (2..1024 each), then x,y of each point row by row; answers a mesh handle")});
  t.value("Create_Mesh_Sine", &S::Create_Mesh_Sine,
          {arg("meshrow", "rows of points; a sine-shifted grid for a 512 x 512 image").range(2, 1024),
           arg("meshcol", "columns of points").range(2, 1024)});
  t.value("Get_Mesh_Points", &S::Get_Mesh_Points,
          {arg("pmesh", "mesh handle (a number); answers columns, rows, then x,y of each point")});
  t.image("Mesh_Warping", &S::Mesh_Warping,
          {img("image", "image, at least 2 x 2; the mesh's content is moved to the regular grid"),
           arg("pmesh", "mesh handle (a number)"),
           arg("method", "resampling").choose({{1, "nearest"}, {2, "bilinear"}, {3, "3x3 mean"}})});
  t.image("Mesh_WarpingRI", &S::Mesh_WarpingRI,
          {img("image", "image, at least 2 x 2; the regular grid is moved onto the mesh"),
           arg("pmesh", "mesh handle (a number)"),
           arg("method", "resampling").choose({{1, "nearest"}, {2, "bilinear"}, {3, "3x3 mean"}}),
           arg("zero_out", "zero out").flag("makes pixels no cell covers 0", "keeps them")});
}

}  // namespace qelt
