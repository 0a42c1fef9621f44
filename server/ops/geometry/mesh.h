// Warping meshes: making them, their file format, and the piecewise warp
// between an irregular mesh and the regular mesh over the image.
//
// A mesh is columns x rows control points (x = column, y = row), row by row
// from the top left. The regular mesh of an image of W x H pixels has its
// points evenly spread from (0, 0) to (W - 1, H - 1): point (i, j) at
// (j (W - 1) / (columns - 1), i (H - 1) / (rows - 1)). Each cell of four
// neighbouring points is mapped onto the matching cell of the other mesh by
// the bilinear map of the cell's corners.
//
// Mesh file format (text, one item per line, blanks between numbers):
//
//   QELT-MESH 1                     magic word and format version
//   columns <C> rows <R>            C, R >= 2
//   frame <W> <H>                   the image size the points were laid out
//                                   for, or 0 0 when they are in the pixels
//                                   of the image they warp
//   <x> <y>                         C x R lines, row by row
//
// Numbers are written in the C locale with enough digits to read back the
// same float. A file whose point count differs from C x R, or with anything
// after the last point, is refused.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/Image.h"
#include "server/Mesh.h"

namespace qelt {

class OpTable;

// Largest number of points in each direction a mesh may have.
constexpr int kMaxMeshSide = 1024;

// From a mesh point array: columns, rows, then x and y of each point row by
// row. Refuses fewer than 2 x 2 points and an array shorter than its counts.
Mesh meshFromArray(std::span<const int32_t> a);

// A mesh of rows x cols points laid out for a 512 x 512 image: the regular
// grid with every inner point shifted along the rows by a sine of its row
// index and down the columns by a sine of its column index (a fifth of a cell
// at most), whole pixels; the border points stay on the border.
Mesh sineMesh(int rows, int cols);

// The mesh point array of a mesh (columns, rows, x and y of each point).
std::vector<double> meshPointArray(const Mesh& m);

std::string meshToText(const Mesh& m);
// Throws BadInput for text that is not a well-formed mesh. The stream is
// read word by word up to the points its size line announces.
Mesh meshFromText(std::istream& text);
Mesh meshFromText(const std::string& text);

// Writes by the rules of every file the program writes
// (fileio::writeFileAtomically); false when the file cannot be written (the
// reason goes to the console; an existing file is left as it was).
bool writeMeshFile(const Mesh& m, const std::string& path);
// nullopt for a file that cannot be opened or is no mesh file, the reason
// in `why`.
std::optional<Mesh> readMeshFile(const std::string& path, std::string* why = nullptr);

enum class WarpDirection { IrregularToRegular, RegularToIrregular };
enum WarpResampling { kNearest = 1, kBilinear = 2, kNeighbourhoodAverage = 3 };

// Piecewise bilinear warp by the mesh (scaled to the image when it carries a
// frame). IrregularToRegular moves the image content at the mesh points to
// the regular grid (it straightens what the mesh outlines); RegularToIrregular
// is its inverse, moving the regular grid onto the mesh points. Output pixels
// that no mesh cell covers (RegularToIrregular only) are 0 with `zeroOut`, and
// keep the input's pixel otherwise; content taken from outside the image is 0.
// Resampling: 1 nearest neighbour, 2 bilinear, 3 the mean of the 3 x 3
// neighbourhood of the nearest pixel. Refuses a mesh with a folded or
// non-convex cell.
Image meshWarp(const Image& in, const Mesh& mesh, int method, WarpDirection dir, bool zeroOut);

void registerMeshOps(OpTable& t);

}  // namespace qelt
