// qeltop run as a process: every decoder writes its image, an -o nothing
// writes is an error, a failure says why, --help describes the parameters.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Registry.h"

namespace fs = std::filesystem;
using namespace qelt;

namespace {

struct Outcome {
  int status;
  std::string out;  // stdout and stderr together
};

Outcome qeltop(const std::string& args) {
  std::string cmd = std::string("'") + QELTOP_PATH + "' " + args + " 2>&1";
  Outcome r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 512> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class Qeltop : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qeltop_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A 32 x 24 ramp with some texture: every coder takes it (sides of whole 8 x 8 blocks).
    Image im;
    ASSERT_TRUE(Image::make(im, 1, 24, 32, BYTE));
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 32; ++c)
        im.bands[0].at<uint8_t>(r, c) = static_cast<uint8_t>(6 * r + 3 * c + (r * c) % 7);
    input = (dir / "in.pgm").string();
    ImagingServer s;
    s.Write_Image(putImage(std::move(im)), input, 0, 0, IF_PGM, 0);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
  std::string input;
};

TEST_F(Qeltop, EveryDecoderWritesItsImageToTheOutputFile) {
  struct Case {
    const char* coder;
    std::string encodeArgs;  // after "CODER_Compression"
    bool lossless;
  };
  const std::string f = path("data.bin");
  const Case cases[] = {
      {"BRLC", f + " " + input + " 255", true},
      {"DPC", f + " " + input + " 0.95 8 0 0 1 1", true},
      {"Huffman", f + " " + input, true},
      {"Zonal1", f + " " + input + " 8 1 3 2", false},
      {"Zonal2", f + " " + input + " 8 4 2 2", false},
      {"Fractal", input + " " + f + " 10 2 4 0 1 121 121 5 7", false},
  };
  ImagingServer s;
  int32_t original = s.Read_Image(input);
  ASSERT_GT(original, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coder);
    fs::remove(f);
    Outcome enc = qeltop(std::string(c.coder) + "_Compression " + c.encodeArgs);
    ASSERT_EQ(enc.status, 0) << enc.out;
    const std::string out = path(std::string(c.coder) + ".pgm");
    Outcome dec = qeltop(std::string(c.coder) + "_deCompression " + f + " -o " + out);
    ASSERT_EQ(dec.status, 0) << dec.out;
    ASSERT_TRUE(fs::exists(out));
    int32_t back = s.Read_Image(out);
    ASSERT_GT(back, 0);
    EXPECT_EQ(s.GetNoOfRows_Image(back), 24);
    EXPECT_EQ(s.GetNoOfCols_Image(back), 32);
    if (c.lossless) {
      const Image& a = *getImage(original);
      const Image& b = *getImage(back);
      EXPECT_EQ(cv::norm(a.bands[0], b.bands[0], cv::NORM_INF), 0.0);
    }
    s.Delete_Image(back);
  }
  s.Delete_Image(original);
}

TEST_F(Qeltop, AnOutputFileNothingWritesIsAnError) {
  // A value operation makes no image; an image operation makes one.
  Outcome value = qeltop("GetNoOfRows_Image " + input + " -o " + path("x.pgm"));
  EXPECT_NE(value.status, 0);
  EXPECT_NE(value.out.find("nothing writes " + path("x.pgm")), std::string::npos) << value.out;
  Outcome extra = qeltop("Mean_Filter " + input + " 3 -o " + path("a.pgm") + " -o " + path("b.pgm"));
  EXPECT_NE(extra.status, 0);
  EXPECT_NE(extra.out.find("nothing writes " + path("b.pgm")), std::string::npos) << extra.out;
  EXPECT_FALSE(fs::exists(path("a.pgm")));  // refused before running
  Outcome ok = qeltop("Mean_Filter " + input + " 3 -o " + path("a.pgm"));
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_TRUE(fs::exists(path("a.pgm")));
}

TEST_F(Qeltop, ImageOutParametersTakeADashOrAreLeftOut) {
  for (const std::string& words : {std::string(" - -"), std::string()}) {
    fs::remove(path("edges.pgm"));
    fs::remove(path("mag.elt"));
    fs::remove(path("dir.elt"));
    Outcome r = qeltop("Canny_Filter " + input + " 1 2.5 2" + words + " -o " + path("edges.pgm") + " -o " +
                   path("mag.elt") + " -o " + path("dir.elt"));
    EXPECT_EQ(r.status, 0) << words << ": " << r.out;
    EXPECT_TRUE(fs::exists(path("edges.pgm")));
    EXPECT_TRUE(fs::exists(path("mag.elt")));
    EXPECT_TRUE(fs::exists(path("dir.elt")));
  }
}

TEST_F(Qeltop, AFailureSaysWhyAndGivesTheBridgeCodes) {
  struct Case {
    std::string args;
    std::vector<std::string> lines;  // each must appear
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"Median_Filter " + input + " 0 -o " + path("m.pgm"),
       {"Median_Filter failed: ", "at least 1",
        "bridge code 1012 (QELT_OP::Median_Filter): error #1012: MEDIAN_FILTER OPERATION ERROR"},
       {"1036"}},
      // One operation behind two bridge methods: both codes.
      {"Contra_Filter " + input + " 0 1 -o " + path("m.pgm"),
       {"Contra_Filter failed: ", "bridge code 1010 (QELT_OP::Contra_Filter)",
        "bridge code 1036 (QELT_OP::Contra_Harmonic_Filter): error #1036: OBJECT CROP OPERATION "
        "ERROR"},
       {}},
      // Reached only under other names.
      {"Xform_Smoothing " + input + " 0 -3 1 1 1 -o " + path("m.pgm"),
       {"Xform_Smoothing failed: ", "bridge code 1036 (QELT_OP::FFTSmoothing)",
        "bridge code 1036 (QELT_OP::DCTSmoothing)"},
       {}},
      // A decoder that fails with -1.
      {"Huffman_deCompression " + path("missing.huf") + " -o " + path("m.pgm"),
       {"Huffman_deCompression failed", "bridge code 1036 (QELT_OP::Huffman_deCompression)"},
       {}},
      // No bridge method sets a code for a clearing operation.
      {"Create_Mesh_Sine 0 0", {"Create_Mesh_Sine failed: ", "2 x 2"}, {"bridge code"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = qeltop(c.args);
    EXPECT_NE(r.status, 0);
    for (const std::string& line : c.lines)
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    for (const std::string& text : c.absent)
      EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    EXPECT_FALSE(fs::exists(path("m.pgm")));
  }
}

TEST_F(Qeltop, AnImageThatCannotBeReadSaysWhy) {
  { std::ofstream(path("empty.pgm")); }
  Outcome r = qeltop("Median_Filter " + path("empty.pgm") + " 3 -o " + path("m.pgm"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("cannot read image: " + path("empty.pgm") + ": the file is empty"), std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(path("m.pgm")));
}

TEST_F(Qeltop, HelpDescribesEachParameter) {
  Outcome r = qeltop("--help Canny_Filter");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* line : {"image  ", "low_threshold", "high_threshold", "var", "nonmax_magImage",
                           "image-out", "image file read as input", "-> image"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_NE(qeltop("--help No_Such_Operation").status, 0);
}

// Every registered operation says, for each of its parameters, what it means
// and which values it takes.
TEST(QeltopHelp, EveryParameterOfEveryOperationHasHelp) {
  for (const OpInfo& op : allOps().ops()) {
    SCOPED_TRACE(op.name);
    ASSERT_EQ(op.paramHelp.size(), op.paramNames.size());
    for (size_t i = 0; i < op.paramHelp.size(); ++i) {
      EXPECT_GE(op.paramHelp[i].size(), 4u) << op.paramNames[i];
      EXPECT_EQ(op.paramHelp[i].find('\n'), std::string::npos) << op.paramNames[i];
    }
  }
}

// The ranges the help gives are the ones the operation's checks hold: a value
// just inside passes, one just outside fails with the reason.
TEST_F(Qeltop, HelpGivesTheRangesTheChecksHold) {
  struct Case {
    const char* op;
    const char* helpText;  // printed by --help
    std::string inside;    // arguments that pass
    std::string outside;   // arguments just outside the range
    const char* reason;
  };
  const Case cases[] = {
      {"Median_Filter", "window side, 1..2 max(rows, cols) + 1", input + " 4", input + " 0",
       "at least 1"},
      {"Median_Filter", "window side, 1..2 max(rows, cols) + 1", input + " 65", input + " 67",
       "larger than twice"},
      {"HighBoost", "mask side, odd, 3..31", input + " 31 9 0", input + " 33 9 0", "odd, 3 to 31"},
      {"Adapt_Median_Filter", "3..2 max(rows, cols) + 1", input + " 4", input + " 2",
       "at least 3"},
      {"Gamma_Noise", "shape of the gamma distribution, >= 1", input + " 4 1", input + " 4 0",
       "shape"},
      {"Graylevel_Quant", "number of levels, >= 2", input + " 2 0", input + " 1 0", "two levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.outside);
    Outcome help = qeltop(std::string("--help ") + c.op);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(c.helpText), std::string::npos) << help.out;
    fs::remove(path("r.elt"));
    Outcome in = qeltop(std::string(c.op) + " " + c.inside + " -o " + path("r.elt"));
    EXPECT_EQ(in.status, 0) << in.out;
    EXPECT_TRUE(fs::exists(path("r.elt")));
    Outcome out = qeltop(std::string(c.op) + " " + c.outside + " -o " + path("r2.elt"));
    EXPECT_NE(out.status, 0);
    EXPECT_NE(out.out.find(c.reason), std::string::npos) << out.out;
  }
}

}  // namespace
