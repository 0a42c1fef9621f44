// Warping meshes: building them, their file format, and the warp in both
// directions on fixtures worked out by hand and on photographs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Store.h"
#include "server/ops/geometry/geometry.h"
#include "server/ops/geometry/mesh.h"
#include "tests/server/geometry_fixtures.h"

using namespace qelt;
using namespace qelt::testing;

namespace {

// A columns x rows mesh point array with the points given as (x, y) pairs.
std::vector<int32_t> meshArray(int columns, int rows, const std::vector<int32_t>& xy) {
  std::vector<int32_t> a{columns, rows};
  a.insert(a.end(), xy.begin(), xy.end());
  return a;
}

// The regular mesh of a W x H image when (W - 1) and (H - 1) divide evenly.
std::vector<int32_t> identityArray(int columns, int rows, int W, int H) {
  std::vector<int32_t> xy;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      xy.push_back(j * (W - 1) / (columns - 1));
      xy.push_back(i * (H - 1) / (rows - 1));
    }
  return meshArray(columns, rows, xy);
}

Image placeGrid(int rows, int cols, int32_t dtype = FLOAT) {
  return pattern(rows, cols, [](int r, int c) { return r * 10 + c; }, dtype);
}

std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("qelt_mesh_test_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

constexpr auto kToRegular = WarpDirection::IrregularToRegular;
constexpr auto kToIrregular = WarpDirection::RegularToIrregular;

}  // namespace

// ---- Building meshes ---------------------------------------------------------

TEST(MeshArray, ReadsColumnsRowsAndPointsRowByRow) {
  Mesh m = meshFromArray(meshArray(3, 2, {0, 0, 5, 1, 10, 0, 0, 7, 5, 8, 10, 7, 99}));
  EXPECT_EQ(m.columns, 3);
  EXPECT_EQ(m.rows, 2);
  ASSERT_EQ(m.points.size(), 6u);
  EXPECT_EQ(m.points[1], cv::Point2f(5, 1));
  EXPECT_EQ(m.points[4], cv::Point2f(5, 8));
  EXPECT_EQ(m.frameWidth, 0);
}

TEST(MeshArray, RefusesShortArraysAndTooFewPoints) {
  const std::vector<std::vector<int32_t>> bad = {
      {},
      {2},
      meshArray(2, 2, {0, 0, 1, 0, 0, 1}),  // one point short
      meshArray(1, 3, {0, 0, 0, 1, 0, 2}),  // a single column
      meshArray(3, 0, {}),
      {-2, -2, 0, 0},
      {100000, 100000},
  };
  for (const auto& a : bad) EXPECT_THROW(meshFromArray(a), BadInput) << a.size();
}

TEST(SineMesh, KeepsTheBorderAndShiftsInnerPoints) {
  for (auto [rows, cols] : {std::pair{2, 2}, {3, 3}, {5, 8}, {16, 16}}) {
    Mesh m = sineMesh(rows, cols);
    ASSERT_TRUE(m.valid());
    EXPECT_EQ(m.rows, rows);
    EXPECT_EQ(m.columns, cols);
    const double cw = 511.0 / (cols - 1), ch = 511.0 / (rows - 1);
    double moved = 0;
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) {
        const cv::Point2f p = m.points[i * cols + j];
        EXPECT_EQ(p.x, std::round(p.x));
        EXPECT_EQ(p.y, std::round(p.y));
        if (j == 0) { EXPECT_EQ(p.x, 0); }
        if (j == cols - 1) { EXPECT_EQ(p.x, 511); }
        if (i == 0) { EXPECT_EQ(p.y, 0); }
        if (i == rows - 1) { EXPECT_EQ(p.y, 511); }
        EXPECT_LE(std::abs(p.x - j * cw), 0.2 * cw + 0.5);
        EXPECT_LE(std::abs(p.y - i * ch), 0.2 * ch + 0.5);
        moved = std::max(moved, double(std::abs(p.x - j * cw)));
      }
    if (rows > 2 && cols > 2) { EXPECT_GE(moved, 0.1 * cw) << rows << "x" << cols; }
    // Every cell is usable for warping.
    EXPECT_NO_THROW(meshWarp(placeGrid(16, 16), m, kBilinear, kToIrregular, true));
  }
  EXPECT_THROW(sineMesh(1, 4), BadInput);
  EXPECT_THROW(sineMesh(4, 0), BadInput);
}

// ---- The file format ---------------------------------------------------------

TEST(MeshFile, ReadsTheDocumentedFormat) {
  Mesh m = meshFromText(
      "QELT-MESH 1\ncolumns 2 rows 2\nframe 0 0\n0 0\n8.5 0\n0 8\n8 8.25\n");
  EXPECT_EQ(m.columns, 2);
  EXPECT_EQ(m.rows, 2);
  EXPECT_EQ(m.points[1], cv::Point2f(8.5f, 0));
  EXPECT_EQ(m.points[3], cv::Point2f(8, 8.25f));
}

TEST(MeshFile, RefusesMalformedText) {
  const char* bad[] = {
      "",
      "QELT-MESH\n",
      "MESH 1\ncolumns 2 rows 2\nframe 0 0\n0 0\n1 0\n0 1\n1 1\n",
      "QELT-MESH 2\ncolumns 2 rows 2\nframe 0 0\n0 0\n1 0\n0 1\n1 1\n",
      "QELT-MESH 1\ncolumns 2 rows 2\nframe 0 0\n0 0\n1 0\n0 1\n",          // a point short
      "QELT-MESH 1\ncolumns 2 rows 2\nframe 0 0\n0 0\n1 0\n0 1\n1 1\n2 2\n",  // a point more
      "QELT-MESH 1\ncolumns 1 rows 2\nframe 0 0\n0 0\n0 1\n",
      "QELT-MESH 1\nrows 2 columns 2\nframe 0 0\n0 0\n1 0\n0 1\n1 1\n",
      "QELT-MESH 1\ncolumns 2 rows 2\n0 0\n1 0\n0 1\n1 1\n",                  // no frame
      "QELT-MESH 1\ncolumns 2 rows 2\nframe 0 0\n0 0\n1 x\n0 1\n1 1\n",
      "QELT-MESH 1\ncolumns 2 rows 2\nframe 0 0\n0 0\n1 nan\n0 1\n1 1\n",
  };
  for (const char* t : bad) EXPECT_THROW(meshFromText(t), BadInput) << t;
}

TEST(MeshFile, ServerWritesAndReadsBackTheSamePoints) {
  ImagingServer s;
  const int32_t sine = s.Create_Mesh_Sine(5, 8);
  ASSERT_NE(sine, 0);
  const std::string path = tempPath("sine.mesh");
  EXPECT_EQ(s.Mesh_To_File(path, sine).number(), 1);
  const int32_t back = s.File_To_Mesh(path);
  ASSERT_NE(back, 0);
  EXPECT_NE(back, sine);
  const Variant a = s.Get_Mesh_Points(sine), b = s.Get_Mesh_Points(back);
  ASSERT_EQ(a.size(), 2u + 2 * 40);
  EXPECT_EQ(a.at(0), 8);  // columns
  EXPECT_EQ(a.at(1), 5);  // rows
  EXPECT_EQ(a, b);
  // The frame travels with the points.
  EXPECT_EQ(Store::instance().mesh(back)->frameWidth, 512);
  std::remove(path.c_str());
}

TEST(MeshFile, FailuresAnswerZero) {
  ImagingServer s;
  const int32_t m = s.Create_Mesh_Sine(3, 3);
  EXPECT_EQ(s.Mesh_To_File("/nonexistent-folder/x.mesh", m).number(), 0);
  EXPECT_EQ(s.Mesh_To_File(tempPath("none.mesh"), 987654321).number(), 0);
  EXPECT_EQ(s.File_To_Mesh("/nonexistent-folder/x.mesh"), 0);
  const std::string path = tempPath("bad.mesh");
  std::ofstream(path) << "QELT-MESH 1\ncolumns 3 rows 3\nframe 0 0\n0 0\n";
  EXPECT_EQ(s.File_To_Mesh(path), 0);
  std::remove(path.c_str());
}

// ---- Server mesh methods ---------------------------------------------------

TEST(MeshServer, InputMeshAndItsPoints) {
  ImagingServer s;
  const std::vector<int32_t> a = meshArray(2, 2, {1, 2, 30, 4, 5, 60, 70, 80});
  const int32_t m = s.Input_Mesh(a);
  ASSERT_NE(m, 0);
  EXPECT_EQ(s.Get_Mesh_Points(m).array(),
            (std::vector<double>{2, 2, 1, 2, 30, 4, 5, 60, 70, 80}));
  EXPECT_EQ(s.Input_Mesh(std::span(a).first(9)), 0);  // the count runs past the end
  EXPECT_TRUE(s.Get_Mesh_Points(0).isEmpty());
  EXPECT_TRUE(s.Get_Mesh_Points(987654321).isEmpty());
  EXPECT_EQ(s.Create_Mesh_Sine(1, 5), 0);
  EXPECT_EQ(s.Create_Mesh_Sine(-3, 5), 0);
}

TEST(MeshServer, WarpsRefuseBadMeshesAndMethods) {
  ImagingServer s;
  const int32_t im = Store::instance().addImage(placeGrid(9, 9));
  const int32_t good = s.Input_Mesh(identityArray(3, 3, 9, 9));
  // Points 0 and 1 swapped: the first cell folds over.
  std::vector<int32_t> folded = identityArray(3, 3, 9, 9);
  std::swap(folded[2], folded[4]);
  const int32_t bad = s.Input_Mesh(folded);
  ASSERT_NE(bad, 0);
  EXPECT_NE(s.Mesh_Warping(im, good, 2), 0);
  EXPECT_EQ(s.Mesh_Warping(im, bad, 2), 0);
  EXPECT_EQ(s.Mesh_WarpingRI(im, bad, 2, 1), 0);
  EXPECT_EQ(s.Mesh_Warping(im, good, 4), 0);
  EXPECT_EQ(s.Mesh_Warping(im, good, 0), 0);
  EXPECT_EQ(s.Mesh_Warping(im, 987654321, 1), 0);
  EXPECT_EQ(s.Mesh_Warping(0, good, 1), 0);
  EXPECT_EQ(s.Mesh_WarpingRI(im, 0, 1, 1), 0);
  // Points far beyond the image are warped without trouble.
  const int32_t huge = s.Input_Mesh(
      meshArray(2, 2, {-2147483647 - 1, -2147483647 - 1, 2147483647, -2147483647 - 1,
                       -2147483647 - 1, 2147483647, 2147483647, 2147483647}));
  for (int32_t r : {s.Mesh_WarpingRI(im, huge, 2, 0), s.Mesh_WarpingRI(im, huge, 2, 1),
                    s.Mesh_Warping(im, huge, 1), s.Mesh_Warping(im, huge, 2)}) {
    EXPECT_NE(r, 0);
    Store::instance().removeImage(r);
  }
  Store::instance().removeImage(im);
}

// ---- The warp ----------------------------------------------------------------

TEST(MeshWarp, IdentityMeshGivesTheImageBack) {
  const Image in = placeGrid(9, 9, BYTE);
  const Mesh m = meshFromArray(identityArray(3, 3, 9, 9));
  for (int method : {kNearest, kBilinear}) {
    EXPECT_TRUE(sameImage(meshWarp(in, m, method, kToRegular, false), in)) << method;
    EXPECT_TRUE(sameImage(meshWarp(in, m, method, kToIrregular, true), in)) << method;
  }
}

// The mesh outlines the upper-left quarter [0, 4] x [0, 4] of a 9 x 9 image.
TEST(MeshWarp, QuarterMeshByHand) {
  const Image in = placeGrid(9, 9);
  const Mesh m = meshFromArray(meshArray(2, 2, {0, 0, 4, 0, 0, 4, 4, 4}));

  // Irregular -> regular stretches the quarter over the image: output (x, y)
  // comes from (x / 2, y / 2).
  Image lin = meshWarp(in, m, kBilinear, kToRegular, false);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_NEAR(at(lin, y, x), 5.0 * y + 0.5 * x, 1e-4) << y << "," << x;
  Image near = meshWarp(in, m, kNearest, kToRegular, false);
  EXPECT_EQ(at(near, 2, 6), 13);  // from (x 3, y 1)
  EXPECT_EQ(at(near, 8, 4), 42);  // from (x 2, y 4)

  // Regular -> irregular squeezes the image into the quarter: output (x, y)
  // comes from (2x, 2y); outside the mesh 0, or the input with zero_out off.
  for (bool zeroOut : {true, false}) {
    Image sq = meshWarp(in, m, kNearest, kToIrregular, zeroOut);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) {
        const double expect = (x <= 4 && y <= 4) ? 20.0 * y + 2.0 * x : zeroOut ? 0 : 10.0 * y + x;
        EXPECT_EQ(at(sq, y, x), expect) << y << "," << x << " zeroOut " << zeroOut;
      }
  }

  // The neighbourhood average: the mean of the 3 x 3 pixels around the source
  // (a plane keeps its value inside, the border repeats outward).
  Image avg = meshWarp(in, m, kNeighbourhoodAverage, kToRegular, false);
  EXPECT_NEAR(at(avg, 4, 4), 22, 1e-4);  // around (2, 2): the plane itself
  EXPECT_NEAR(at(avg, 0, 0), (0 + 0 + 1 + 0 + 0 + 1 + 10 + 10 + 11) / 9.0, 1e-4);
}

TEST(MeshWarp, FramedMeshScalesToTheImage) {
  // The 2 x 2 sine mesh is the corners of its 512 x 512 frame: on any image it
  // is the identity.
  const Image in = placeGrid(9, 13, BYTE);
  const Mesh m = sineMesh(2, 2);
  EXPECT_TRUE(sameImage(meshWarp(in, m, kNearest, kToRegular, false), in));
  EXPECT_TRUE(sameImage(meshWarp(in, m, kNearest, kToIrregular, true), in));
}

TEST(MeshWarp, EveryDataTypeKeepsTypeAndFormat) {
  const Mesh m = sineMesh(4, 4);
  for (const TypeCase& t : allTypes()) {
    const Image in = typedPattern(t);
    for (WarpDirection d : {kToRegular, kToIrregular})
      for (int method : {kNearest, kBilinear, kNeighbourhoodAverage}) {
        Image out = meshWarp(in, m, method, d, true);
        EXPECT_EQ(out.dataType, t.dataType) << t.name;
        EXPECT_EQ(out.dataFormat, t.dataFormat) << t.name;
        EXPECT_EQ(out.bands[0].type(), in.bands[0].type()) << t.name;
        EXPECT_EQ(out.rows(), in.rows());
        EXPECT_EQ(out.cols(), in.cols());
      }
  }
}

TEST(MeshWarp, PhotographIdentityMeshGivesItBack) {
  auto p = photo("astronaut.ppm");
  if (!p) FAIL() << "the photograph cannot be read";
  ASSERT_EQ((p->cols() - 1) % 7, 0);
  const Mesh m = meshFromArray(identityArray(8, 8, p->cols(), p->rows()));
  for (int method : {kNearest, kBilinear}) {
    EXPECT_LE(maxDifference(meshWarp(*p, m, method, kToRegular, false), *p), 1) << method;
    EXPECT_LE(maxDifference(meshWarp(*p, m, method, kToIrregular, true), *p), 1) << method;
  }
}

TEST(MeshWarp, PhotographWarpedAndWarpedBackIsClose) {
  auto p = photo("camera.pgm");
  if (!p) FAIL() << "the photograph cannot be read";
  ImagingServer s;
  const int32_t im = Store::instance().addImage(p->clone());
  const int32_t mesh = s.Create_Mesh_Sine(6, 6);
  const int32_t there = s.Mesh_WarpingRI(im, mesh, 2, 1);
  ASSERT_NE(there, 0);
  const int32_t back = s.Mesh_Warping(there, mesh, 2);
  ASSERT_NE(back, 0);
  const Image& warped = *Store::instance().image(there);
  const Image& restored = *Store::instance().image(back);
  // The warp really moved the photograph, and its inverse brings it back.
  EXPECT_GT(rmsDiff(warped.bands[0], p->bands[0]), 15);
  EXPECT_LT(rmsDiff(restored.bands[0], p->bands[0]), 8);
  for (int32_t h : {im, there, back}) Store::instance().removeImage(h);
}
