// QELT_OP's error table, last-error families and image-basics wrappers.
#include <gtest/gtest.h>

#include <functional>

#include <opencv2/core.hpp>

#include "bridge/QELT_OP.h"
#include "bridge/WrapperFamilies.h"
#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/ServerError.h"

using namespace qelt;

namespace {

// Exposes the family helpers so each can be driven with a scripted operation.
class FamilyProbe : public BridgeBasics {
 public:
  using BridgeCore::clearing;
  using BridgeCore::copyFirst;
  using BridgeCore::direct;
  using BridgeCore::minusOne;
  using BridgeCore::neutral;
  using BridgeCore::probeCopy;
  // Writes the inherited LastError member directly, so each family case can start from a known
  // leftover code.
  void setCode(int32_t c) { LastError = c; }
  int32_t code() const { return static_cast<int32_t>(Get_Last_Error().number()); }
};

// Creates a 4 x 4 black image through a temporary ImagingServer; the handle is later read and
// deleted through other server instances.
int32_t blackImage() { return ImagingServer().Create_Black(4, 4); }

}  // namespace

// Codes with their own text answer it; some codes in range (1034, 1037, 2000) answer a "not set
// yet" text; codes above 2000 and negative codes answer an empty string; asking for texts leaves
// the code at 0.
TEST(ErrorTable, FixedAndDefaultTexts) {
  QELT_OP op;
  const std::pair<int, const char*> cases[] = {
      {0, "Error # 0: No error"},
      {2, "error #2: read image failed."},
      {3, "error #3: unknown error."},
      {1001,
       "The sum of salt noise probability and pepper noise probability should not be greater "
       "than 1."},
      {1005, "error 1005: UNIFORM_NOISE OPERATION ERROR"},
      {1024, "error #1024:  HIST THRESH SEGMENT OPERATION ERROR"},
      {1034, "Error value1034 not set yet."},
      {1037, "Error value1037 not set yet."},
      {1039, "Please check the mesh points."},
      {1040, "Please check the mesh points."},
      {1041, " Ranges must be in increasing order."},
      {1042, "Perform forward PCT first."},
      {2000, "Error value2000 not set yet."},
      {2001, ""},
      {-1, ""},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(op.Get_Error_String(code), text) << code;
  EXPECT_EQ(op.Get_Last_Error().number(), 0);
}

// One row per family and outcome: what the scripted operation does, the code
// before, and the code, result and call count expected after.
enum class Outcome { DupFails, Zero, MinusOne, Success, Throws };

// One table row: the family helper to drive, what the scripted operation does, the code expected
// afterwards and whether the operation must run at all.
struct FamilyCase {
  const char* family;
  Outcome outcome;
  int32_t codeAfter;
  bool called;
};

class FamilyTest : public ::testing::TestWithParam<FamilyCase> {};

// Code 77 stands for a code left by an earlier method, so each row shows whether its family sets,
// clears or keeps that code.
TEST_P(FamilyTest, SetsTheCodeItsFamilySays) {
  const FamilyCase& c = GetParam();
  const std::string fam = c.family;
  FamilyProbe op;
  op.setCode(77);  // a previous method's code
  const size_t live = Store::instance().liveImages();
  // Handle 0 makes the copying families fail to duplicate before the operation can run; every
  // other outcome gets a real image.
  int32_t input = c.outcome == Outcome::DupFails ? 0 : blackImage();
  int calls = 0;
  // Counts its calls and answers according to the row; Success falls to the default and answers 5,
  // a non-zero handle-like value.
  auto result = [&]() -> int32_t {
    ++calls;
    switch (c.outcome) {
      case Outcome::Zero: return 0;
      case Outcome::MinusOne: return -1;
      case Outcome::Throws: throw ServerError("boom");
      default: return 5;
    }
  };
  // copy-first passes code 1007, while probe-copy and minus-one pass 1036 and direct passes 3; any
  // family name not matched earlier falls through to minusOne.
  auto run = [&] {
    // copy-first must hand the operation a duplicate with a handle different from the input, and
    // that duplicate must be a readable image.
    if (fam == "copy-first") return op.copyFirst(input, 1007, [&](int32_t dup) {
      EXPECT_NE(dup, input);
      EXPECT_GT(ImagingServer().GetNoOfRows_Image(dup), 0);
      return result();
    });
    if (fam == "probe-copy") return op.probeCopy(input, 1036, result);
    if (fam == "direct") return op.direct(3, result);
    if (fam == "clearing") return op.clearing(result);
    if (fam == "neutral") return op.neutral(result);
    return op.minusOne(1036, result);
  };
  // For Throws rows the ServerError must escape the helper, and the table expects code 77 to
  // survive it.
  if (c.outcome == Outcome::Throws) {
    EXPECT_THROW(run(), ServerError);
  } else {
    run();
  }
  EXPECT_EQ(op.code(), c.codeAfter);
  EXPECT_EQ(calls, c.called ? 1 : 0);
  // Deleting the input and then comparing live counts proves that the copying families freed their
  // duplicate on every outcome, including a throw.
  if (input) ImagingServer().Delete_Image(input);
  // No duplicate outlives the call.
  EXPECT_EQ(Store::instance().liveImages(), live);
}

// The table reads: copy-first and probe-copy set 1 when duplication fails, without running the
// operation, their own code on 0, 0 on success and keep 77 on a throw; direct sets 3 on 0;
// clearing always gives 0; neutral always keeps 77; minus-one sets its code only on -1.
INSTANTIATE_TEST_SUITE_P(
    Table, FamilyTest,
    ::testing::Values(FamilyCase{"copy-first", Outcome::DupFails, 1, false},
                      FamilyCase{"copy-first", Outcome::Zero, 1007, true},
                      FamilyCase{"copy-first", Outcome::Success, 0, true},
                      FamilyCase{"copy-first", Outcome::Throws, 77, true},
                      FamilyCase{"probe-copy", Outcome::DupFails, 1, false},
                      FamilyCase{"probe-copy", Outcome::Zero, 1036, true},
                      FamilyCase{"probe-copy", Outcome::Success, 0, true},
                      FamilyCase{"probe-copy", Outcome::Throws, 77, true},
                      FamilyCase{"direct", Outcome::Zero, 3, true},
                      FamilyCase{"direct", Outcome::Success, 0, true},
                      FamilyCase{"direct", Outcome::Throws, 77, true},
                      FamilyCase{"clearing", Outcome::Zero, 0, true},
                      FamilyCase{"clearing", Outcome::Success, 0, true},
                      FamilyCase{"neutral", Outcome::Zero, 77, true},
                      FamilyCase{"neutral", Outcome::Success, 77, true},
                      FamilyCase{"minus-one", Outcome::MinusOne, 1036, true},
                      FamilyCase{"minus-one", Outcome::Success, 0, true},
                      FamilyCase{"minus-one", Outcome::Zero, 0, true}),
    [](const auto& info) {
      // Test names combine family and index, with hyphens replaced because googletest parameter
      // names may contain only letters, digits and underscores.
      std::string n = std::string(info.param.family) + "_" + std::to_string(info.index);
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

// When the operation answers the duplicate's own handle, copyFirst must keep that duplicate
// instead of freeing it; the row query shows it is still in the store.
TEST(Families, CopyFirstKeepsTheDuplicateWhenItIsTheResult) {
  FamilyProbe op;
  int32_t input = blackImage();
  int32_t kept = op.copyFirst(input, 1036, [](int32_t dup) { return dup; });
  EXPECT_GT(ImagingServer().GetNoOfRows_Image(kept), 0);
  op.Delete_Image(kept);
  op.Delete_Image(input);
}

// Read_Image has its own rule: a failed read leaves the earlier code 3 in place, and so do the
// console and text methods, while a successful read clears it to 0.
TEST(ReadImage, OwnRule) {
  QELT_OP op;
  int32_t h = op.Create_Black(3, 3);
  // A band number of 9 on a one-band image fails with 3, giving a known code for the read to keep.
  EXPECT_EQ(op.Extract_Band(h, 9), 0);
  ASSERT_EQ(op.Get_Last_Error().number(), 3);
  EXPECT_EQ(op.Read_Image("/nonexistent/none.pgm"), 0);
  EXPECT_EQ(op.Get_Last_Error().number(), 3);  // a failed read keeps the code
  // Neutral methods keep it too.
  op.Get_Error_String(3);
  op.QELT_OUTPUT();
  op.Set_Console();
  op.Close_Console();
  EXPECT_EQ(op.Get_Last_Error().number(), 3);
  int32_t photo = op.Read_Image(std::string(QELT_IMAGES_DIR) + "/camera.pgm");
  // QELT_IMAGES_DIR is a path supplied by the build; without the sample the rest of the test
  // cannot run.
  if (photo == 0) FAIL() << "the sample PGM cannot be read";
  EXPECT_EQ(op.Get_Last_Error().number(), 0);
  op.Delete_Image(photo);
  op.Delete_Image(h);
}

// The reader's reason reaches the caller through the bridge; each read
// starts without the reason of an earlier failure.
TEST(ReadImage, TheReadersReasonReachesTheCaller) {
  // Get_Failure_Reason names why the last read failed (missing path, a folder, unknown contents),
  // and a successful read resets it to an empty string.
  QELT_OP op;
  EXPECT_EQ(op.Extract_Band(op.Create_Black(3, 3), 9), 0);  // some other failure first
  EXPECT_EQ(op.Read_Image("/nonexistent/none.pgm"), 0);
  EXPECT_EQ(op.Get_Failure_Reason(), "No such file or directory");
  EXPECT_EQ(op.Read_Image(QELT_IMAGES_DIR), 0);
  EXPECT_EQ(op.Get_Failure_Reason(), "it is a folder, not a file");
  EXPECT_EQ(op.Read_Image(std::string(QELT_IMAGES_DIR) + "/README.md"), 0);
  EXPECT_EQ(op.Get_Failure_Reason(), "its contents are not in any image format that Qeltbench reads");
  const int32_t photo = op.Read_Image(std::string(QELT_IMAGES_DIR) + "/camera.pgm");
  EXPECT_NE(photo, 0);
  EXPECT_EQ(op.Get_Failure_Reason(), "");
  op.Delete_Image(photo);
}

// Every image-basics wrapper: the code after a failure (bad handle or
// parameter) and after success.
struct MethodCase {
  // Wrapper name, a call that takes a handle, and the code expected when that handle is 0.
  const char* name;
  std::function<int32_t(QELT_OP&, int32_t)> call;  // answers a handle or a value
  int32_t failCode;
};

TEST(BasicsWrappers, CodesByTable) {
  // Copy, remap and flip wrappers fail with 1, while band extraction and assembly fail with 3.
  const MethodCase cases[] = {
      {"Duplicate_Image", [](QELT_OP& o, int32_t h) { return o.Duplicate_Image(h); }, 1},
      {"CondRemap_Image", [](QELT_OP& o, int32_t h) { return o.CondRemap_Image(h, 0, 0, 255); }, 1},
      {"Remap_Image", [](QELT_OP& o, int32_t h) { return o.Remap_Image(h, 3, 0, 1); }, 1},
      {"Extract_Band", [](QELT_OP& o, int32_t h) { return o.Extract_Band(h, 1); }, 3},
      {"Assemble_Bands",
       [](QELT_OP& o, int32_t h) {
         // The same one-band handle three times, so assembly gets three matching bands.
         int32_t three[3] = {h, h, h};
         return o.Assemble_Bands(three);
       },
       3},
      {"Horizontal_Flip", [](QELT_OP& o, int32_t h) { return o.Horizontal_Flip(h); }, 1},
      {"Vertical_Flip", [](QELT_OP& o, int32_t h) { return o.Vertical_Flip(h); }, 1},
  };
  QELT_OP op;
  // Create_Black takes columns first: (4, 2) gives 2 rows, as the write test below checks.
  int32_t good = op.Create_Black(4, 2);
  // Counted after good exists, so deleting each result r must bring the count back to this value.
  const size_t live = Store::instance().liveImages();
  for (const MethodCase& c : cases) {
    EXPECT_EQ(c.call(op, 0), 0) << c.name;
    EXPECT_EQ(op.Get_Last_Error().number(), c.failCode) << c.name;
    int32_t r = c.call(op, good);
    EXPECT_GT(r, 0) << c.name;
    EXPECT_EQ(op.Get_Last_Error().number(), 0) << c.name;
    op.Delete_Image(r);
  }
  EXPECT_EQ(Store::instance().liveImages(), live);
  // Creation: code 1 for Create_Black, 3 for New_Image.
  EXPECT_EQ(op.Create_Black(0, 5), 0);
  EXPECT_EQ(op.Get_Last_Error().number(), 1);
  EXPECT_EQ(op.New_Image(11, 1, 1, 5, 0, 0, 0), 0);
  EXPECT_EQ(op.Get_Last_Error().number(), 3);
  // Queries clear the code even for a bad handle.
  EXPECT_EQ(op.GetNoOfRows_Image(0), 0);
  EXPECT_EQ(op.Get_Last_Error().number(), 0);
  op.Delete_Image(good);
}

// A write into a folder that does not exist throws ServerError and sets 3, yet leaves the caller's
// image with its 2 rows and leaves no extra image in the store.
TEST(BasicsWrappers, WriteImageKeepsTheCallersImageAndReportsFailure) {
  QELT_OP op;
  int32_t h = op.Create_Black(4, 2);
  const size_t live = Store::instance().liveImages();
  EXPECT_THROW(op.Write_Image(h, "/nonexistent-folder/x.elt", 0, 0, 11, 0), ServerError);
  EXPECT_EQ(op.Get_Last_Error().number(), 3);
  EXPECT_EQ(op.GetNoOfRows_Image(h), 2);
  EXPECT_EQ(Store::instance().liveImages(), live);
  op.Delete_Image(h);
}

// Compares bridge results with OpenCV on a real three-band photo: NORM_INF of 0 means every pixel
// is equal, and flip code 1 mirrors left to right.
TEST(BasicsWrappers, PhotographsThroughTheBridge) {
  QELT_OP op;
  int32_t rgb = op.Read_Image(std::string(QELT_IMAGES_DIR) + "/astronaut.ppm");
  if (rgb == 0) FAIL() << "the sample PPM cannot be read";
  // Counted after the photo is read, so every image made below must be deleted to match at the
  // end.
  const size_t live = Store::instance().liveImages();
  // Flip against OpenCV's flip.
  int32_t flipped = op.Horizontal_Flip(rgb);
  ImagePtr a = getImage(rgb), f = getImage(flipped);
  for (int b = 0; b < 3; ++b) {
    cv::Mat ref;
    cv::flip(a->bands[b], ref, 1);
    EXPECT_EQ(cv::norm(ref, f->bands[b], cv::NORM_INF), 0);
  }
  // Bands out and back in.
  int32_t parts[3];
  // Bands are numbered from 1, so parts holds bands 1 to 3, and reassembling them must reproduce
  // the photo exactly.
  for (int b = 0; b < 3; ++b) parts[b] = op.Extract_Band(rgb, b + 1);
  int32_t back = op.Assemble_Bands(parts);
  ImagePtr r = getImage(back);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(cv::norm(a->bands[b], r->bands[b], cv::NORM_INF), 0);
  // A FLOAT image remapped to BYTE spans 0..255.
  int32_t grey = parts[0];
  op.Cast_Image(grey, FLOAT);
  int32_t bytes = op.Remap_Image(grey, BYTE, 0, 255);
  double mn, mx;
  cv::minMaxLoc(getImage(bytes)->bands[0], &mn, &mx);
  EXPECT_EQ(mn, 0);
  // Remapping into 0 to 255 must reach both ends exactly, not merely stay within them.
  EXPECT_EQ(mx, 255);
  for (int32_t x : {flipped, parts[0], parts[1], parts[2], back, bytes}) op.Delete_Image(x);
  EXPECT_EQ(Store::instance().liveImages(), live);
  op.Delete_Image(rgb);
}

// Handles made through ImagingOp can be read and processed through MainImagingServer and back
// again; once deleted, a handle answers 0 rows.
TEST(Instances, ImagingOpAndMainServerShareHandles) {
  const int32_t h = ImagingOp().Create_Black(6, 5);
  EXPECT_EQ(static_cast<int>(MainImagingServer().GetImageInfo(h).at(5)), 5);  // rows
  const int32_t e = MainImagingServer().Histogram_Equalization(h, 1);
  ASSERT_NE(e, 0);
  EXPECT_EQ(ImagingOp().GetNoOfRows_Image(e), 5);
  for (int32_t x : {e, h}) ImagingOp().Delete_Image(x);
  EXPECT_EQ(ImagingOp().GetNoOfRows_Image(h), 0);
}
