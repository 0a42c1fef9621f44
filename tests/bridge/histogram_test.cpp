// QELT_OP histogram, remap and pseudocolour wrappers: family and code of
// each, argument passing, the mapping-file reader and the result-name keys.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/temp_dir.h"
#include "tests/support/hostile_files.h"

#include "bridge/QELT_OP.h"
#include "server/OpSupport.h"
#include "server/Store.h"
#include "tests/server/histogram_fixtures.h"

using namespace qelt;
using namespace qelt::testing;

namespace {

// CopyFirst and ProbeCopy rows stop with code 1 when the input cannot be copied. Direct rows
// report their own code. Neutral rows leave the preset code as it was.
enum class Family { CopyFirst, ProbeCopy, Direct, Clearing, Neutral };

struct Row {
  const char* name;
  Family family;
  int code;  // code on a failed operation
  // Calls the wrapper on `h`; `good` picks parameters the operation accepts.
  std::function<int32_t(QELT_OP&, int32_t h, bool good)> call;
};

// A complex image: the histogram operations refuse it.
int32_t complexImage() {
  // A function-local static, so the complex image is made once and the same handle is returned on
  // every later call.
  static const int32_t h = [] {
    Image im;
    Image::make(im, 1, 8, 8, FLOAT, COMPLEX);
    return putImage(std::move(im));
  }();
  return h;
}

// Twenty-one values for the good slicing call. In kBadSlices only the first two are given; the
// other nineteen are zero by aggregate initialisation.
const int32_t kSlices[21] = {0, 63, 64, 127, 128, 191, 192, 255, 255, 0, 0,
                             0, 255, 0, 0, 0, 255, 255, 255, 255, 0};
const int32_t kBadSlices[21] = {64, 63};

// With good false, some rows fail through parameters, others through a complex image, and others
// through handle h + 1000, which the Store is not expected to hold.
std::vector<Row> rows() {
  return {
      {"Histogram_Equalization", Family::CopyFirst, 1036,
       [](QELT_OP& op, int32_t h, bool g) { return op.Histogram_Equalization(h, g ? 0 : 7); }},
      {"Histogram_Slide", Family::CopyFirst, 1036,
       [](QELT_OP& op, int32_t h, bool g) { return op.Histogram_Slide(g ? h : complexImage(), 20); }},
      {"Histogram_Stretch", Family::CopyFirst, 1036,
       [](QELT_OP& op, int32_t h, bool g) { return op.Histogram_Stretch(h, 0, 255, g ? 0.025 : 0.7, 0.4); }},
      {"Histogram_Shrink", Family::CopyFirst, 1036,
       [](QELT_OP& op, int32_t h, bool g) { return op.Histogram_Shrink(g ? h : complexImage(), 1, 100); }},
      {"Histogram_Local_Equalization", Family::CopyFirst, 1036,
       [](QELT_OP& op, int32_t h, bool g) { return op.Histogram_Local_Equalization(h, g ? 4 : 0, 1); }},
      {"Histogram_ACE2", Family::ProbeCopy, 1036,
       [](QELT_OP& op, int32_t h, bool g) { return op.Histogram_ACE2(h, 0.5, 1.0, g ? 11 : 0); }},
      {"Histogram_logACE", Family::ProbeCopy, 1036,
       [](QELT_OP& op, int32_t h, bool g) { return op.Histogram_logACE(h, 0.5, 1.0, g ? 11.0 : 0.4); }},
      {"Histogram_expACE", Family::ProbeCopy, 1036,
       [](QELT_OP& op, int32_t h, bool g) { return op.Histogram_expACE(h, 0.5, 1.0, g ? 11 : -3); }},
      {"Histogram_Specification", Family::CopyFirst, 1036,
       [](QELT_OP& op, int32_t h, bool g) {
         return op.Histogram_Specification(h, g ? "sin(0.025*x)" : "sin(", "x", "x");
       }},
      {"Linear_Modify_Range", Family::CopyFirst, 1036,
       [](QELT_OP& op, int32_t h, bool g) { return op.Linear_Modify_Range(h, g ? 0 : 300, 255, 0, 1.2, 1, -1); }},
      {"Gray_Level_Multiplication", Family::Direct, 1036,
       [](QELT_OP& op, int32_t h, bool g) { return op.Gray_Level_Multiplication(g ? h : h + 1000, 2.0, 1); }},
      {"Get_Histogram_Image", Family::Direct, 3,
       [](QELT_OP& op, int32_t h, bool g) { return op.Get_Histogram_Image(g ? h : h + 1000); }},
      {"get_hist_real", Family::Direct, 3,
       [](QELT_OP& op, int32_t h, bool g) { return op.get_hist_real(g ? h : h + 1000); }},
      {"Spec_Hist_Image", Family::Direct, 3,
       [](QELT_OP& op, int32_t h, bool g) { return op.Spec_Hist_Image(h, g ? "x" : "y", "x", "x"); }},
      {"Graylevel_Remap", Family::Direct, 3,
       [](QELT_OP& op, int32_t h, bool g) { return op.Graylevel_Remap(h, 0, 1, g ? 2 : 5); }},
      {"Intensity_Slicing", Family::Direct, 1041,
       [](QELT_OP& op, int32_t h, bool g) { return op.Intensity_Slicing(h, g ? kSlices : kBadSlices, 0); }},
      {"Pseudo_Freq", Family::Neutral, 0,
       [](QELT_OP& op, int32_t h, bool g) { return op.Pseudo_Freq(h, 10, 100, 0, g ? 1 : 0, 2); }},
  };
}

// Sets the last-error code to 3 through another family's direct method.
void presetCode(QELT_OP& op) {
  // Extract_Band on handle 0 sets 3. Presetting it shows whether a wrapper clears the code, sets
  // its own, or leaves it alone.
  op.Extract_Band(0, 1);
  ASSERT_EQ(op.Get_Last_Error().number(), 3);
}

int code(QELT_OP& op) { return static_cast<int>(op.Get_Last_Error().number()); }

}  // namespace

TEST(HistogramBridge, FamiliesAndCodes) {
  QELT_OP op;
  const int32_t h = putImage(fromMats({texture(24, 24)}, BYTE));
  // Creating the complex image before the loop keeps its one-time addition out of the live-image
  // counts taken inside the loop.
  complexImage();
  Store& store = Store::instance();
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.name);
    // Success.
    presetCode(op);
    size_t live = store.liveImages();
    int32_t res = r.call(op, h, true);
    EXPECT_GT(res, 0);
    // Neutral rows keep the preset 3; every other family clears it to 0 on success.
    EXPECT_EQ(code(op), r.family == Family::Neutral ? 3 : 0);
    EXPECT_EQ(store.liveImages(), live + 1);  // the result only: a duplicate is freed
    op.Delete_Image(res);
    // The operation fails.
    presetCode(op);
    live = store.liveImages();
    EXPECT_EQ(r.call(op, h, false), 0);
    // A failed operation leaves no image, so the count stays at live.
    EXPECT_EQ(code(op), r.family == Family::Neutral ? 3 : r.code);
    EXPECT_EQ(store.liveImages(), live);
    // The input cannot be copied: the copying families stop with code 1.
    if (r.family == Family::CopyFirst || r.family == Family::ProbeCopy) {
      presetCode(op);
      // Handle 0 with good parameters fails at the copy, whatever the row's own code.
      EXPECT_EQ(r.call(op, 0, true), 0);
      EXPECT_EQ(code(op), 1);
    }
  }
}

// Checks the console text each wrapper produces, which shows the server call with its arguments in
// the server's order.
TEST(HistogramBridge, ArgumentsReachTheServerAsGiven) {
  QELT_OP op;
  const int32_t h = putImage(fromMats({texture(24, 24)}, BYTE));
  op.Set_Console();
  op.QELT_OUTPUT();
  // Returns the text QELT_OUTPUT gives at that point; the check below only needs the expected call
  // to appear somewhere in it.
  auto lastLine = [&] {
    std::string out = op.QELT_OUTPUT();
    return out;
  };
  // The handle as text, for building the expected call lines.
  auto hs = std::to_string(h);
  struct Case {
    std::function<void()> call;
    std::string expect;  // appears in the console text
  } cases[] = {
      // The ACE forms work on the caller's image, window size first.
      {[&] { op.Histogram_ACE2(h, 0.5, 1.5, 11); }, "Histogram_ACE2(" + hs + ", 11, 0.5, 1.5)"},
      {[&] { op.Histogram_expACE(h, 0.25, 2, 7); }, "Histogram_expACE(" + hs + ", 7, 0.25, 2)"},
      // MaskSize to the nearest integer, halves to the even neighbour.
      {[&] { op.Histogram_logACE(h, 0.5, 1, 11.5); }, "Histogram_logACE(" + hs + ", 12, 0.5, 1)"},
      {[&] { op.Histogram_logACE(h, 0.5, 1, 12.5); }, "Histogram_logACE(" + hs + ", 12, 0.5, 1)"},
      {[&] { op.Histogram_logACE(h, 0.5, 1, 12.6); }, "Histogram_logACE(" + hs + ", 13, 0.5, 1)"},
      // Shrink is the stretch with both clips 0.
      {[&] { op.Histogram_Shrink(h, 1, 100); }, ", 1, 100, 0, 0)"},
      {[&] { op.Histogram_Stretch(h, 0, 255, 0.025, 0.05); }, ", 0, 255, 0.025, 0.05)"},
  };
  for (const Case& c : cases) {
    c.call();
    // find rather than equality, so surrounding text does not matter.
    EXPECT_NE(lastLine().find(c.expect), std::string::npos) << c.expect;
  }
  op.Close_Console();
}

// Each value is too large for the type the wrapper converts it to, so the wrapper throws
// overflow_error.
TEST(HistogramBridge, ConversionsThatDoNotFitRaise) {
  QELT_OP op;
  const int32_t h = putImage(fromMats({texture(8, 8)}, BYTE));
  EXPECT_THROW(op.Histogram_logACE(h, 0.5, 1, 3e9), std::overflow_error);
  EXPECT_THROW(op.Gray_Level_Multiplication(h, 1e300, 1), std::overflow_error);
  EXPECT_THROW(op.Histogram_Stretch(h, 0, 255, 1e300, 0), std::overflow_error);
}

// ---- PseudoRemap ------------------------------------------------------------------

namespace {

// Writes raw bytes to a temporary file named with the process id and name. The stream flushes and
// closes when f leaves scope, before the caller opens the path.
std::string writeMap(const std::string& name, const std::vector<uint8_t>& bytes) {
  auto path = std::filesystem::temp_directory_path() /
              ("qelt_histogram_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path.string();
}

std::vector<uint8_t> identityMap(size_t size) {
  std::vector<uint8_t> b(size, 0);
  // The first up to 768 bytes run 0..255 three times, and any later bytes stay 0. For size 769,
  // byte 768 is 0.
  for (size_t i = 0; i < std::min<size_t>(size, 768); ++i) b[i] = static_cast<uint8_t>(i % 256);
  return b;
}

}  // namespace

TEST(PseudoRemapBridge, IdentityFileGivesTheGreyInThreeBands) {
  QELT_OP op;
  std::vector<std::string> messages;
  op.setMessageHook([&](const std::string& t) { messages.push_back(t); });
  cv::Mat t = texture(20, 20);
  const int32_t h = putImage(fromMats({t}, BYTE));
  // A whole file, one whose unused last byte is set, and one without it.
  std::vector<uint8_t> lastSet = identityMap(769);
  // Only the unused last byte differs; an identical result shows it is ignored.
  lastSet[768] = 200;
  for (const std::string& path : {writeMap("full.map", identityMap(769)), writeMap("last.map", lastSet),
                                  writeMap("short768.map", identityMap(768))}) {
    presetCode(op);
    const int32_t r = op.PseudoRemap(h, path);
    ASSERT_GT(r, 0) << path;
    EXPECT_EQ(code(op), 0);
    ImagePtr im = getImage(r);
    ASSERT_EQ(im->nbands(), 3);
    // Every band equals the grey input, as the identity map requires.
    for (int b = 0; b < 3; ++b) EXPECT_EQ(cv::norm(im->bands[b], t, cv::NORM_INF), 0);
    std::remove(path.c_str());
  }
  // Successful loads send nothing to the hook.
  EXPECT_TRUE(messages.empty());
}

TEST(PseudoRemapBridge, UnreadableFilesShowTheMessageAndKeepTheCode) {
  QELT_OP op;
  std::vector<std::string> messages;
  op.setMessageHook([&](const std::string& t) { messages.push_back(t); });
  const int32_t h = putImage(fromMats({texture(8, 8)}, BYTE));
  const std::string missing = "/nonexistent/folder/curve.map";
  // A 100-byte file is too short, and the temp folder is a directory rather than a file.
  const std::string shortFile = writeMap("short.map", identityMap(100));
  const std::string folder = std::filesystem::temp_directory_path().string();
  for (const std::string& path : {missing, shortFile, folder}) {
    presetCode(op);
    // Load failures return -1, not 0, and the preset 3 is left as it was.
    EXPECT_EQ(op.PseudoRemap(h, path), -1);
    EXPECT_EQ(code(op), 3);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Could not load mapping file " + path);
  }
  // Exactly one message per failed path.
  EXPECT_EQ(messages.size(), 3u);
  std::remove(shortFile.c_str());
  // Without a hook the message is dropped; the result is the same.
  QELT_OP quiet;
  // With no hook installed, the failure is still reported as -1.
  EXPECT_EQ(quiet.PseudoRemap(h, missing), -1);
}

// A named pipe would block the read for ever and /dev/zero would pass for an
// all-black map: neither is a map file, nor any file that is not a regular
// one.
TEST(PseudoRemapBridge, WhatIsNotARegularFileIsRefusedWithoutBeingRead) {
  QELT_OP op;
  std::vector<std::string> messages;
  op.setMessageHook([&](const std::string& t) { messages.push_back(t); });
  const int32_t h = putImage(fromMats({texture(8, 8)}, BYTE));
  qelt::test::TempDir dir;
  const qelt::test::SpecialFiles special(dir.path.string());
  for (const std::string& path : {special.fifo, std::string("/dev/zero"), special.device}) {
    // Entries left empty are skipped.
    if (path.empty()) continue;
    SCOPED_TRACE(path);
    presetCode(op);
    EXPECT_EQ(op.PseudoRemap(h, path), -1);
    EXPECT_EQ(code(op), 3);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Could not load mapping file " + path);
  }
}

TEST(PseudoRemapBridge, RemapFailureSetsTheCodeWithoutMessage) {
  QELT_OP op;
  int messages = 0;
  op.setMessageHook([&](const std::string&) { ++messages; });
  cv::Mat t = texture(8, 8);
  const int32_t colour = putImage(fromMats({t, t, t}, BYTE));
  const std::string path = writeMap("ok.map", identityMap(769));
  presetCode(op);
  // A three-band input loads the map but the remap fails, giving code 1036 and -1.
  EXPECT_EQ(op.PseudoRemap(colour, path), -1);
  EXPECT_EQ(code(op), 1036);
  // Only file-loading failures go to the hook.
  EXPECT_EQ(messages, 0);
  std::remove(path.c_str());
}

TEST(PseudoRemapBridge, PRemapClearsTheCode) {
  QELT_OP op;
  const int32_t h = putImage(fromMats({texture(8, 8)}, BYTE));
  std::vector<int32_t> table(769, 0);
  presetCode(op);
  EXPECT_GT(op.P_Remap(h, table), 0);
  EXPECT_EQ(code(op), 0);
  presetCode(op);
  // Both success and the -1 failure leave the code at 0.
  EXPECT_EQ(op.P_Remap(0, table), -1);
  EXPECT_EQ(code(op), 0);
}

// ---- getNameString -----------------------------------------------------------------

TEST(NameKeys, ListsExactly) {
  const std::vector<std::string> enhancement = {
      "histeq",      "histslide",   "hist_stretch",  "hist_shrink", "localeq",
      "ace",         "aceII",       "logace",        "expace",      "hist_spec",
      "linear_mod",  "graylevel",   "pseudo_freq",   "minimum_filter", "pseudo_remap",
      "sharp1",      "sharp2",      "highpass",      "highboost",   "unsharp",
      "fftsharp",    "dctsharp",    "highfreq_emph", "homomorphic", "mean",
      "median",      "midpoint",    "gaussian",      "contral_harmonic", "ypmean",
      "fftsmooth",   "dctsmooth",   "pseudo_remap2"};
  const std::vector<std::string> compression = {
      "gray2bin", "bin2gray", "spatial", "gray_quant", "BRLClossy", "huffman", "ziv_lempel",
      "dpc",      "btc",      "mbtc",    "pmbtc",      "jpeg",      "dwRLC",   "dpclossy",
      "zonal",    "fractal",  "vq",      "xvq",        "transform_compress", "bitplane"};
  QELT_OP op;
  presetCode(op);
  // Covers tags below 1 and tags past both lists. The tag >= 1 test guards i, which wraps to a
  // huge value for 0 and -1. For example, tag 1 gives histeq, tag 33 gives pseudo_remap2, and tag
  // 34 gives an empty string.
  for (int tag = -1; tag <= 60; ++tag) {
    const size_t i = static_cast<size_t>(tag - 1);
    EXPECT_EQ(op.getNameString(tag, "enhancement"), tag >= 1 && i < enhancement.size() ? enhancement[i] : "")
        << tag;
    EXPECT_EQ(op.getNameString(tag, "compression"), tag >= 1 && i < compression.size() ? compression[i] : "")
        << tag;
    // The category is matched exactly: a capitalised or empty category gives an empty string.
    EXPECT_EQ(op.getNameString(tag, "Enhancement"), "");
    EXPECT_EQ(op.getNameString(tag, ""), "");
  }
  EXPECT_EQ(op.getNameString(29, "enhancement"), "contral_harmonic");
  // The compression list holds 20 keys, so tag 21 is already past its end.
  EXPECT_EQ(op.getNameString(21, "compression"), "");
  // The preset 3 survives every lookup.
  EXPECT_EQ(code(op), 3);  // neutral
}

TEST(HistogramWrappers, AdaptiveContrastReachesTheFilter) {
  QELT_OP op;
  Image im;
  ASSERT_TRUE(Image::make(im, 1, 16, 16, BYTE));
  // Fills the band with uniform values in [0, 256).
  cv::randu(im.bands[0], 0, 256);
  const int32_t h = putImage(std::move(im));
  const size_t live = Store::instance().liveImages();
  const int32_t r = op.Histogram_Adaptive_Contrast(h, 0.9, 0.1, 3, 0.5, 5.0);
  EXPECT_GT(r, 0);
  EXPECT_EQ(op.Get_Last_Error().number(), 0);
  op.Delete_Image(r);
  // A fourth argument of 0 fails with 1036 and gives handle 0.
  EXPECT_EQ(op.Histogram_Adaptive_Contrast(h, 0.9, 0.1, 0, 0.5, 5.0), 0);
  EXPECT_EQ(op.Get_Last_Error().number(), 1036);
  // After the result is deleted and the failure leaves nothing, the count is back at live.
  EXPECT_EQ(Store::instance().liveImages(), live);
  op.Delete_Image(h);
}
