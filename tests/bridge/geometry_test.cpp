// The geometry, size and mesh wrappers of QELT_OP: family, code and copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "bridge/QELT_OP.h"
#include "server/Store.h"

using namespace qelt;

namespace {

// Fills one BYTE band with r*10 + c, so each pixel's value shows its position. With the default
// 8x10, every value from 0 to 79 is distinct; for example, (1, 1) holds 11 and (0, 3) holds 3.
int32_t smallImage(int rows = 8, int cols = 10) {
  Image im;
  Image::make(im, 1, rows, cols, BYTE);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) im.bands[0].at<uint8_t>(r, c) = static_cast<uint8_t>(r * 10 + c);
  return Store::instance().addImage(std::move(im));
}

// Narrows the numeric part of the last error for comparison with expected codes.
int32_t code(const QELT_OP& op) { return static_cast<int32_t>(op.Get_Last_Error().number()); }

const std::vector<int32_t> kOutline = {8, 1, 1, 1, 6, 5, 1, 1, 1};
// An outline Object_Crop refuses; it is shorter than kOutline.
const std::vector<int32_t> kBadOutline = {20, 1, 1, 1, 6};
const std::vector<int32_t> kMesh = {2, 2, 0, 0, 9, 0, 0, 7, 9, 7};
// The same numbers as kMesh with the first two coordinate pairs after the leading 2, 2 swapped;
// both warps refuse it.
const std::vector<int32_t> kFoldedMesh = {2, 2, 9, 0, 0, 0, 0, 7, 9, 7};

// A handle the Store is not expected to hold, used to reach the unknown-handle path.
constexpr int32_t kUnknown = 987654321;

}  // namespace

// Every image wrapper: its code for a failed operation, what a failed copy
// (or an unknown handle) sets, and 0 after success; the caller's image stays
// as it was and no copy is left behind.
TEST(BridgeGeometry, FamiliesAndCodes) {
  QELT_OP op;
  // Both meshes are made once, before the table, and the mesh rows capture their handles by
  // reference.
  const int32_t mesh = op.Input_Mesh(kMesh), folded = op.Input_Mesh(kFoldedMesh);
  using Call = std::function<int32_t(QELT_OP&, int32_t)>;
  struct Row {
    const char* name;
    Call good, bad;
    int32_t failCode;     // a failed operation on a good image
    int32_t unknownCode;  // an unknown image handle
  };
  // unknownCode is 1 for wrappers that copy first. Zoom reports its own 1021, and the size and
  // interpolation wrappers report 3.
  const Row rows[] = {
      {"Crop", [](QELT_OP& o, int32_t i) { return o.Crop(i, 1, 1, 3, 3); },
       [](QELT_OP& o, int32_t i) { return o.Crop(i, 1, 1, 30, 3); }, 1018, 1},
      {"Rotate", [](QELT_OP& o, int32_t i) { return o.Rotate(i, 45.0f); },
       [](QELT_OP& o, int32_t i) { return o.Rotate(i, NAN); }, 1019, 1},
      {"Translate",
       [](QELT_OP& o, int32_t i) { return o.Translate(i, 1, 0, 0, 8, 10, 2, 3, 128.0f); },
       [](QELT_OP& o, int32_t i) { return o.Translate(i, 1, 0, 0, 9, 10, 2, 3, 128.0f); }, 1020, 1},
      {"Zoom", [](QELT_OP& o, int32_t i) { return o.Zoom(i, 1, -1, -1, -1, -1, 2.0f); },
       [](QELT_OP& o, int32_t i) { return o.Zoom(i, 5, -1, -1, -1, -1, 2.0f); }, 1021, 1021},
      {"Object_Crop", [](QELT_OP& o, int32_t i) { return o.Object_Crop(i, kOutline, 1, 0, 0, 0); },
       [](QELT_OP& o, int32_t i) { return o.Object_Crop(i, kBadOutline, 1, 0, 0, 0); }, 1036, 1},
      {"Enlarge", [](QELT_OP& o, int32_t i) { return o.Enlarge(i, 16, 20); },
       [](QELT_OP& o, int32_t i) { return o.Enlarge(i, 0, 20); }, 3, 3},
      {"Spatial_Quant", [](QELT_OP& o, int32_t i) { return o.Spatial_Quant(i, 4, 5, 1); },
       [](QELT_OP& o, int32_t i) { return o.Spatial_Quant(i, 4, 5, 9); }, 3, 3},
      {"Bilinear_Interp", [](QELT_OP& o, int32_t i) { return o.Bilinear_Interp(i, 1.5f); },
       [](QELT_OP& o, int32_t i) { return o.Bilinear_Interp(i, -1.0f); }, 3, 3},
      {"Bilinear_Interp1", [](QELT_OP& o, int32_t i) { return o.Bilinear_Interp1(i, 2.0f, 0.5f); },
       [](QELT_OP& o, int32_t i) { return o.Bilinear_Interp1(i, 0.0f, 0.5f); }, 3, 3},
      {"Local_Adaptive_Image", [](QELT_OP& o, int32_t i) { return o.Local_Adaptive_Image(i); },
       nullptr, 3, 3},
      {"Mesh_Warping", [&](QELT_OP& o, int32_t i) { return o.Mesh_Warping(i, mesh, 2); },
       [&](QELT_OP& o, int32_t i) { return o.Mesh_Warping(i, folded, 2); }, 1039, 1},
      {"Mesh_WarpingRI", [&](QELT_OP& o, int32_t i) { return o.Mesh_WarpingRI(i, mesh, 2, 1); },
       [&](QELT_OP& o, int32_t i) { return o.Mesh_WarpingRI(i, folded, 2, 1); }, 1040, 1},
  };
  const int32_t img = smallImage();
  // Snapshot of the whole image, taken before any row runs, so every row is checked against the
  // same original.
  const Image before = Store::instance().image(img)->clone();
  for (const Row& r : rows) {
    const size_t live = Store::instance().liveImages();
    const int32_t out = r.good(op, img);
    EXPECT_NE(out, 0) << r.name;
    EXPECT_EQ(code(op), 0) << r.name;
    EXPECT_EQ(Store::instance().liveImages(), live + 1) << r.name << ": a copy was left behind";
    // Freeing the result brings the count back to live for the failure check below.
    Store::instance().removeImage(out);

    if (r.bad) {
      EXPECT_EQ(r.bad(op, img), 0) << r.name;
      EXPECT_EQ(code(op), r.failCode) << r.name;
      // A failed operation also leaves the count at live, so any copy made for it was released.
      EXPECT_EQ(Store::instance().liveImages(), live) << r.name << ": a copy was left behind";
    }
    // Good parameters on an unknown handle isolate the handle failure from parameter checking.
    EXPECT_EQ(r.good(op, kUnknown), 0) << r.name;
    EXPECT_EQ(code(op), r.unknownCode) << r.name;

    const Image& now = *Store::instance().image(img);
    // After the good, bad and unknown-handle calls, the caller's image is still pixel-for-pixel
    // the original.
    EXPECT_EQ(cv::norm(now.bands[0], before.bands[0], cv::NORM_INF), 0) << r.name;
  }
  // The two warp codes share one message.
  EXPECT_EQ(op.Get_Error_String(1039), "Please check the mesh points.");
  EXPECT_EQ(op.Get_Error_String(1040), "Please check the mesh points.");
  Store::instance().removeImage(img);
}

TEST(BridgeGeometry, CopyPastePastesTheSourceIntoTheDestination) {
  QELT_OP op;
  const int32_t src = smallImage(2, 2), dest = smallImage(4, 4);
  const size_t live = Store::instance().liveImages();
  // Pastes the 2x2 source region starting at (0, 0) into the 4x4 destination at row 2, column 1.
  // For example, source (1, 1), value 11, lands at (3, 2).
  const int32_t out = op.Copy_Paste(src, dest, 0, 0, 2, 2, 2, 1, 0);
  ASSERT_NE(out, 0);
  EXPECT_EQ(code(op), 0);
  EXPECT_EQ(Store::instance().liveImages(), live + 1);
  const Image& r = *Store::instance().image(out);
  ASSERT_EQ(r.rows(), 4);
  EXPECT_EQ(r.bands[0].at<uint8_t>(2, 1), 0);   // source (0, 0)
  EXPECT_EQ(r.bands[0].at<uint8_t>(3, 2), 11);  // source (1, 1)
  // Outside the pasted region the destination value 0*10 + 3 = 3 remains.
  EXPECT_EQ(r.bands[0].at<uint8_t>(0, 3), 3);   // destination kept
  Store::instance().removeImage(out);

  // Either copy failing sets 1, pastes nothing and leaves no copy behind.
  for (auto [s, d] : {std::pair{kUnknown, dest}, std::pair{src, kUnknown}, std::pair{0, 0}}) {
    EXPECT_EQ(op.Copy_Paste(s, d, 0, 0, 2, 2, 0, 0, 0), 0);
    EXPECT_EQ(code(op), 1);
    EXPECT_EQ(Store::instance().liveImages(), live);
  }
  // A zero in the region size fails the operation itself, reported with 1018, the code Crop gives
  // for a failed operation.
  EXPECT_EQ(op.Copy_Paste(src, dest, 0, 0, 0, 2, 0, 0, 0), 0);
  EXPECT_EQ(code(op), 1018);
  EXPECT_EQ(Store::instance().liveImages(), live);
  Store::instance().removeImage(src);
  Store::instance().removeImage(dest);
}

// Confirms that Zoom on handle 0 stops before reaching the server, so its name never shows in the
// console text.
TEST(BridgeGeometry, ZoomOfNoImageSetsOneAndCallsNothing) {
  QELT_OP op;
  op.Set_Console();
  // Reads the console once before the calls under test.
  op.QELT_OUTPUT();
  op.Crop(kUnknown, 0, 0, 1, 1);  // leaves 1
  EXPECT_EQ(op.Bilinear_Interp(kUnknown, 2.0f), 0);
  // Code 3 is in place before Zoom, so a 1 afterwards comes from Zoom itself and not from the
  // earlier Crop.
  ASSERT_EQ(code(op), 3);
  EXPECT_EQ(op.Zoom(0, 1, -1, -1, -1, -1, 2.0f), 0);
  EXPECT_EQ(code(op), 1);
  EXPECT_EQ(op.QELT_OUTPUT().find("Zoom"), std::string::npos);
  op.Close_Console();
}

TEST(BridgeGeometry, MeshMethods) {
  QELT_OP op;
  // The process id in the name keeps concurrent runs from sharing one file.
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("qelt_bridge_mesh_" + std::to_string(::getpid()) + ".mesh"))
          .string();

  // Clearing: 0 after the call, made or not.
  op.Enlarge(kUnknown, 2, 2);
  // A preset 3 makes the following 0 show that the mesh call cleared the code.
  ASSERT_EQ(code(op), 3);
  // Only five values: no mesh is made (result 0), yet the code is still cleared.
  EXPECT_EQ(op.Input_Mesh(std::span(kMesh).first(5)), 0);
  EXPECT_EQ(code(op), 0);
  op.Enlarge(kUnknown, 2, 2);
  const int32_t sine = op.Create_Mesh_Sine(int16_t{4}, int16_t{6});
  EXPECT_NE(sine, 0);
  EXPECT_EQ(code(op), 0);
  op.Enlarge(kUnknown, 2, 2);
  // The first value of the sine mesh's points equals its second argument, 6.
  EXPECT_EQ(op.Get_Mesh_Points(sine).at(0), 6);
  EXPECT_EQ(code(op), 0);

  // Writing and reading report their failures.
  EXPECT_TRUE(op.Mesh_To_File(path, sine).isEmpty());
  EXPECT_EQ(code(op), 0);
  const int32_t back = op.File_To_Mesh(path);
  EXPECT_NE(back, 0);
  EXPECT_EQ(code(op), 0);
  // Writing and reading back gives the same point list.
  EXPECT_EQ(op.Get_Mesh_Points(back), op.Get_Mesh_Points(sine));

  const Variant failed = op.Mesh_To_File("/nonexistent-folder/x.mesh", sine);
  // Failure is a numeric 0, distinct from the empty Variant of success.
  EXPECT_TRUE(failed.isNumber());
  EXPECT_EQ(failed.number(), 0);
  EXPECT_EQ(code(op), 3);
  EXPECT_EQ(op.File_To_Mesh("/nonexistent-folder/x.mesh"), 0);
  EXPECT_EQ(code(op), 3);
  // Removes the temporary mesh file; the failed paths never created one.
  std::remove(path.c_str());
}
