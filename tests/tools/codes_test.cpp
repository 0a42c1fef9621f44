// The bridge's table of failure codes against its wrappers: a wrapper made to
// fail sets the code of its own row and runs the server operation its row
// names (seen on the console), so the table qeltop prints from says what the
// bridge does.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "bridge/QELT_OP.h"
#include "bridge/codes/ErrorCodes.h"
#include "server/Registry.h"

using namespace qelt;
namespace fs = std::filesystem;

namespace {

// Linear search of the table by method name; it answers the first matching row, or nullptr when no
// row has that name.
const MethodCode* rowOf(std::string_view method) {
  for (const MethodCode& m : kMethodCodes)
    if (m.method == method) return &m;
  return nullptr;
}

// Splits the row's serverOps at each single space, e.g. "A B" gives {"A", "B"}; an empty string
// gives one empty name.
std::vector<std::string> opsOf(const MethodCode& m) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : m.serverOps) {
    if (c == ' ') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// Checks that each method has one row, a positive code with a non-empty text, and only operations
// the registry knows.
TEST(BridgeCodes, RowsNameRegisteredOperationsOncePerMethod) {
  std::set<std::string_view> methods;
  for (const MethodCode& m : kMethodCodes) {
    SCOPED_TRACE(std::string(m.method));
    EXPECT_TRUE(methods.insert(m.method).second) << "two rows";
    EXPECT_GT(m.code, 0);
    EXPECT_FALSE(errorText(m.code).empty());
    for (const std::string& op : opsOf(m)) EXPECT_NE(allOps().find(op), nullptr) << op;
  }
  // An operation reached through two methods lists both.
  std::vector<MethodCode> contra = methodCodesFor("Contra_Filter");
  // An operation shared by two methods gets one row per method, in the order these checks expect.
  ASSERT_EQ(contra.size(), 2u);
  EXPECT_EQ(contra[0].method, "Contra_Filter");
  EXPECT_EQ(contra[1].method, "Contra_Harmonic_Filter");
  EXPECT_TRUE(methodCodesFor("GetNoOfRows_Image").empty());   // a clearing query sets nothing
  EXPECT_EQ(methodCodesFor("BTC_deCompression").size(), 1u);  // the second of two operations
}

TEST(BridgeCodes, TheErrorTableIsBuiltFromTheTexts) {
  QELT_OP op;
  // The bridge's error strings must equal errorText for codes from 0 up to 2000, including codes
  // with no text of their own.
  for (int16_t i : {0, 1, 3, 1001, 1005, 1012, 1024, 1034, 1036, 1041, 2000})
    EXPECT_EQ(op.Get_Error_String(i), errorText(i)) << i;
  EXPECT_EQ(errorText(1012), "error #1012: MEDIAN_FILTER OPERATION ERROR");
  EXPECT_EQ(errorText(1034), "Error value1034 not set yet.");
  // A code past the table has an empty text.
  EXPECT_EQ(errorText(2001), "");
}

// One wrapper call made to fail, keyed by the name of its row. The image handle and the folder are
// passed when it runs.
struct FailingCall {
  const char* method;
  std::function<void(QELT_OP&, int32_t image, const std::string& dir)> call;
};

TEST(BridgeCodes, EachWrapperSetsItsRowsCodeForTheOperationItsRowNames) {
  // The process id keeps the folders of concurrent runs apart.
  const std::string dir =
      (fs::temp_directory_path() / ("codes_test_" + std::to_string(::getpid()))).string();
  fs::create_directories(dir);
  const std::string missing = dir + "/missing.bin";
  const std::string unwritable = dir + "/no/such/folder/out.bin";
  // Handle 0 stands for an image that does not exist.
  const int32_t none = 0;
  QELT_OP op;
  const int32_t image = op.Create_Black(16, 12);
  ASSERT_GT(image, 0);
  // The transform's complex result is the input that Histogram_Shrink and Gray2Binary get below.
  const int32_t spectrum = op.Fft_Transform(image, 4);  // complex data
  ASSERT_GT(spectrum, 0);
  const FailingCall cases[] = {
      // copy-first, a code of its own; two methods over one operation
      {"Median_Filter", [](QELT_OP& o, int32_t h, auto&) { o.Median_Filter(h, 0); }},
      {"Contra_Filter", [](QELT_OP& o, int32_t h, auto&) { o.Contra_Filter(h, 0, 1); }},
      {"Contra_Harmonic_Filter",
       [](QELT_OP& o, int32_t h, auto&) { o.Contra_Harmonic_Filter(h, 0, 1); }},
      {"Speckle_Noise", [](QELT_OP& o, int32_t h, auto&) { o.Speckle_Noise(h, 0.7, 0.6); }},
      {"Crop", [](QELT_OP& o, int32_t h, auto&) { o.Crop(h, 0, 0, 0, 0); }},
      {"MorphErode", [](QELT_OP& o, int32_t h, auto&) { o.MorphErode(h, 0, 0, 0, 0); }},
      {"Dct_Transform", [](QELT_OP& o, int32_t h, auto&) { o.Dct_Transform(h, 3); }},
      {"Fft_Transform", [](QELT_OP& o, int32_t h, auto&) { o.Fft_Transform(h, 0); }},
      // direct, under another name than the operation's
      {"FFTSmoothing", [](QELT_OP& o, int32_t h, auto&) { o.FFTSmoothing(h, -3, 1); }},
      {"DCTSharpening", [](QELT_OP& o, int32_t h, auto&) { o.DCTSharpening(h, -3, 1, 0); }},
      {"Histogram_Shrink",
       [spectrum](QELT_OP& o, int32_t, auto&) { o.Histogram_Shrink(spectrum, 100, 200); }},
      // direct, code 3, 1, 1041
      {"Add_Image", [none](QELT_OP& o, int32_t h, auto&) { o.Add_Image(h, none); }},
      {"Extract_Band", [](QELT_OP& o, int32_t h, auto&) { o.Extract_Band(h, 9); }},
      {"Ideal_Low", [](QELT_OP& o, int32_t h, auto&) { o.Ideal_Low(h, 3, 0, -1); }},
      {"Duplicate_Image", [none](QELT_OP& o, int32_t, auto&) { o.Duplicate_Image(none); }},
      {"Intensity_Slicing",
       [](QELT_OP& o, int32_t h, auto&) {
         const int32_t table[] = {1, 200, 100, 50, 0, 0, 0, 0, 0};
         o.Intensity_Slicing(h, table, 0);
       }},
      // probe-copy; the colour segmentations' own path
      {"Gray2Binary", [spectrum](QELT_OP& o, int32_t, auto&) { o.Gray2Binary(spectrum); }},
      {"Fuzzyc_Segment", [](QELT_OP& o, int32_t h, auto&) { o.Fuzzyc_Segment(h, -1.0); }},
      // written inline: two duplicates, a mesh file
      {"Copy_Paste", [](QELT_OP& o, int32_t h, auto&) { o.Copy_Paste(h, h, 0, 0, 0, 0, 0, 0, 0); }},
      {"Mesh_To_File",
       [none](QELT_OP& o, int32_t, auto& d) { o.Mesh_To_File(d + "/m.txt", none); }},
      // minus-one and the encode-decode composites
      {"BRLC_deCompression",
       [missing](QELT_OP& o, int32_t, auto&) { o.BRLC_deCompression(missing); }},
      {"Vq_deCompression", [missing](QELT_OP& o, int32_t, auto&) { o.Vq_deCompression(missing); }},
      {"Zonal1_deCompression",
       [missing](QELT_OP& o, int32_t, auto&) { o.Zonal1_deCompression(missing); }},
      {"Huffman_Compression_Image",
       [unwritable](QELT_OP& o, int32_t h, auto&) { o.Huffman_Compression_Image(h, unwritable); }},
      {"BTC_Compression_Image",
       [unwritable](QELT_OP& o, int32_t h, auto&) { o.BTC_Compression_Image(h, unwritable, 4); }},
  };
  // The console must be on for the calls to show their server operations.
  op.Set_Console();
  for (const FailingCall& c : cases) {
    SCOPED_TRACE(c.method);
    const MethodCode* row = rowOf(c.method);
    ASSERT_NE(row, nullptr);
    // Reading the output empties it, so the text read after the call holds only that call's lines.
    op.QELT_OUTPUT();
    c.call(op, image, dir);
    // The wrapper's last error must carry its row's code.
    EXPECT_EQ(op.Get_Last_Error().number(), row->code);
    const std::string console = op.QELT_OUTPUT();
    // The row's first operation must appear followed by "(", e.g. "Median_Filter(", as a call the
    // console logged.
    EXPECT_NE(console.find(opsOf(*row).front() + "("), std::string::npos) << console;
  }
  // The console is closed before the images and the folder go.
  op.Close_Console();
  op.Delete_Image(spectrum);
  op.Delete_Image(image);
  fs::remove_all(dir);
}

}  // namespace
