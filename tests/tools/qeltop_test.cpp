// qeltop run as a process: every decoder writes its image, an -o nothing
// writes is an error, a failure says why, --help describes the parameters.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "server/ImagingServer.h"
#include "server/io/ImageIO.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/Store.h"
#include "tests/support/ConsoleLine.h"
#include "tests/support/TransformSteps.h"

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
    // A COMPLEX image, which the order-statistic and frequency filters refuse.
    complexInput = (dir / "complex.elt").string();
    s.Write_Image(s.New_Image(IF_ELT, CF_GRAY, 1, 6, 5, FLOAT, COMPLEX), complexInput, 0, 0, IF_ELT, 0);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
  std::string input;
  std::string complexInput;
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

// An image read from coded data keeps them: Save_Compressed_Data given a
// coded file (a JPEG file written by the program or by another, a method's
// container) writes it again byte for byte. An image read from any other
// file holds none, and the save fails with the reason.
TEST_F(Qeltop, SaveCompressedDataOfACodedFileWritesItAgain) {
  const std::string f = path("coded.bin");
  const std::string pgmJpeg = path("in.jpg");
  ImagingServer s;
  const int32_t original = s.Read_Image(input);
  ASSERT_GT(original, 0);
  s.Write_Image(original, pgmJpeg, 1, 0, IF_JPG, 0);
  struct Case {
    const char* what;
    std::string encode;  // empty: `coded` is written already
    std::string coded;
  };
  const Case cases[] = {
      {"Huffman", "Huffman_Compression " + f + " " + input, f},
      {"DPC", "DPC_Compression " + f + " " + input + " 0.95 8 0 0 1 1", f},
      {"JPEG", "JPEG_Compression " + f + " " + input + " 75 0 1 0 0 ''", f},
      {"JPEG file", "", pgmJpeg},
  };
  const auto bytes = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path("saved"));
    if (!c.encode.empty()) {
      const Outcome enc = qeltop(c.encode);
      ASSERT_EQ(enc.status, 0) << enc.out;
    }
    const Outcome saved = qeltop("Save_Compressed_Data " + c.coded + " " + path("saved"));
    EXPECT_EQ(saved.status, 0) << saved.out;
    EXPECT_EQ(bytes(path("saved")), bytes(c.coded));
  }
  fs::remove(path("saved"));
  const Outcome plain = qeltop("Save_Compressed_Data " + input + " " + path("saved"));
  EXPECT_NE(plain.status, 0);
  EXPECT_NE(plain.out.find("holds no compressed data"), std::string::npos) << plain.out;
  EXPECT_FALSE(fs::exists(path("saved")));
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
      {"Median_Filter " + complexInput + " 3 -o " + path("m.pgm"),
       {"Median_Filter failed: ", "complex data",
        "bridge code 1012 (QELT_OP::Median_Filter): error #1012: MEDIAN_FILTER OPERATION ERROR"},
       {"1036"}},
      // One operation behind two bridge methods: both codes.
      {"Contra_Filter " + complexInput + " 3 1 -o " + path("m.pgm"),
       {"Contra_Filter failed: ", "bridge code 1010 (QELT_OP::Contra_Filter)",
        "bridge code 1036 (QELT_OP::Contra_Harmonic_Filter): error #1036: OBJECT CROP OPERATION "
        "ERROR"},
       {}},
      // Reached only under other names.
      {"Xform_Smoothing " + complexInput + " 0 3 1 1 1 -o " + path("m.pgm"),
       {"Xform_Smoothing failed: ", "bridge code 1036 (QELT_OP::FFTSmoothing)",
        "bridge code 1036 (QELT_OP::DCTSmoothing)"},
       {}},
      // A decoder that fails with -1: the file it could not read, and the
      // code that says so.
      {"Huffman_deCompression " + path("missing.huf") + " -o " + path("m.pgm"),
       {"Huffman_deCompression failed: No such file or directory",
        "bridge code 2 (QELT_OP::Huffman_deCompression): error #2: read image failed."},
       {"1036"}},
      // No bridge method sets a code for a clearing operation.
      {"Create_Mesh_Sine 0 0", {"meshrow 0 is outside 2 .. 1024"}, {"bridge code"}},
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

namespace {

std::string bytesOf(const std::string& file) {
  std::ifstream f(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

// A PGM or PPM of bytes read, or duplicated, and written as JPEG goes from
// file to file row by row: the file is the one the server writes of the
// image it reads. A file the reader refuses is refused with the reader's
// reason, and a file that cannot be written says so; neither leaves a file.
TEST_F(Qeltop, PnmWrittenAsJpegIsTheServersFile) {
  ImagingServer s;
  Image rgb;
  ASSERT_TRUE(Image::make(rgb, 3, 29, 37, BYTE));
  for (int k = 0; k < 3; ++k)
    for (int r = 0; r < 29; ++r)
      for (int c = 0; c < 37; ++c) rgb.bands[k].at<uint8_t>(r, c) = static_cast<uint8_t>((r * 9 + c * (k + 3) + r * c) % 256);
  const std::string ppm = path("in.ppm");
  s.Write_Image(putImage(std::move(rgb)), ppm, 0, 0, IF_PPM, 0);
  for (const std::string& file : {input, ppm}) {
    const int32_t h = s.Read_Image(file);
    ASSERT_GT(h, 0);
    s.Write_Image(h, path("ref.jpg"), 0, 0, IF_JPG, 0);
    for (const char* op : {"Read_Image", "Duplicate_Image"}) {
      SCOPED_TRACE(file + " " + op);
      fs::remove(path("q.jpg"));
      Outcome r = qeltop(std::string(op) + " " + file + " -o " + path("q.jpg"));
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(bytesOf(path("q.jpg")) == bytesOf(path("ref.jpg")));
    }
  }
  { std::ofstream(path("short.ppm"), std::ios::binary) << "P6 4 4 255\n" << std::string(10, 'x'); }
  std::string why;
  ASSERT_FALSE(io::readImageFile(path("short.ppm"), &why));
  Outcome cut = qeltop("Duplicate_Image " + path("short.ppm") + " -o " + path("s.jpg"));
  EXPECT_NE(cut.status, 0);
  EXPECT_NE(cut.out.find(why), std::string::npos) << cut.out;
  EXPECT_FALSE(fs::exists(path("s.jpg")));
  const std::string nowhere = path("no/such/folder.jpg");
  Outcome unwritable = qeltop("Read_Image " + ppm + " -o " + nowhere);
  EXPECT_NE(unwritable.status, 0);
  EXPECT_NE(unwritable.out.find("cannot write " + nowhere), std::string::npos) << unwritable.out;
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
    for (const Param& p : op.params) {
      EXPECT_GE(p.help.size(), 4u) << p.name;
      EXPECT_EQ(p.help.find('\n'), std::string::npos) << p.name;
    }
  }
}

// The ranges the help gives are the ones qeltop holds: a value just inside
// passes, one just outside is refused before the operation runs, naming the
// parameter, the value and the range (the operations' own checks against the
// same ranges: tests/server/catalogue_test.cpp).
TEST_F(Qeltop, HelpGivesTheRangesTheChecksHold) {
  struct Case {
    const char* op;
    const char* helpText;  // printed by --help
    std::string inside;    // arguments that pass
    std::string outside;   // arguments just outside the range
    const char* reason;
  };
  const Case cases[] = {
      {"Median_Filter", "range: 1 .. 2 max(rows, cols) + 1", input + " 4", input + " 0",
       "mask_size 0 is outside 1 .. 2 max(rows, cols) + 1 (65 for this image)"},
      {"Median_Filter", "range: 1 .. 2 max(rows, cols) + 1", input + " 65", input + " 66",
       "mask_size 66 is outside 1 .. 2 max(rows, cols) + 1 (65 for this image)"},
      {"HighBoost", "range: odd, 3 .. 31", input + " 31 9 0", input + " 33 9 0", "MaskSize 33 is outside odd, 3 .. 31"},
      {"Adapt_Median_Filter", "3 .. 2 max(rows, cols) + 1", input + " 4", input + " 2",
       "mask_size 2 is outside 3 .. 2 max(rows, cols) + 1"},
      {"Gamma_Noise", "range: >= 1", input + " 4 1", input + " 4 0", "alpha 0 is outside >= 1"},
      {"Graylevel_Quant", "range: >= 2", input + " 2 0", input + " 1 0", "num_bits 1 is outside >= 2"},
      {"Speckle_Noise", "range: 0 .. 1", input + " 1 0", input + " 1.0000000000000002 0",
       "psalt 1.0000000000000002 is outside 0 .. 1"},
      {"Xform_Smoothing", "range: > 0", input + " 0 3 1 1 1", input + " 0 0 1 1 1", "cutoff 0 is outside > 0"},
      {"Xform_Smoothing", "1  Butterworth", input + " 0 3 1 1 1", input + " 0 3 2 1 1",
       "filter_kind 2 is outside 0 or 1"},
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
    fs::remove(path("r2.elt"));
    Outcome out = qeltop(std::string(c.op) + " " + c.outside + " -o " + path("r2.elt"));
    EXPECT_NE(out.status, 0);
    EXPECT_NE(out.out.find(std::string("qeltop: ") + c.op + ": " + c.reason), std::string::npos) << out.out;
    // Refused before the operation ran: no reason of its own, no bridge code.
    EXPECT_EQ(out.out.find("failed"), std::string::npos) << out.out;
    EXPECT_EQ(out.out.find("bridge code"), std::string::npos) << out.out;
    EXPECT_FALSE(fs::exists(path("r2.elt")));
  }
}

// A method that answers its failure code fails at the command line too: a
// compressed-data writer refused by the file system says why and exits non-zero.
TEST_F(Qeltop, AFailureCodeFailsWithTheReason) {
  struct Case {
    std::string args;
    std::string reason;
  };
  const std::string nowhere = path("no_such_folder/data.bin");
  const Case cases[] = {
      {"Huffman_Compression " + nowhere + " " + input, "no_such_folder"},
      {"BTC_Compression " + nowhere + " " + input + " 4", "no_such_folder"},
      {"JPEG_Compression " + nowhere + " " + input + " 75 0 0 0 0 ''", "no_such_folder"},
      {"JPEG_Compression " + path("q.jpg") + " " + input + " 75 0 0 0 0 " + path("missing.txt"),
       "quantisation table file"},
      // Refused before anything is written: a fixed codebook that is missing.
      {"Vq_Compression " + input + " " + path("v.bin") + " 0 1 20 " + path("none.cb") + " 16 4 4",
       "codebook file"},
      {"NearestNeighborClassify " + path("none.txt") + " " + path("none.txt") + " " + path("o.txt") +
           " 0 0 0 1 1 3",
       "the training file " + path("none.txt") + ": No such file or directory"},
      // Meshes: a file that is missing or no mesh, a handle no mesh has.
      {"File_To_Mesh " + path("no_such.mesh"), "File_To_Mesh failed: No such file or directory"},
      {"File_To_Mesh " + input, "File_To_Mesh failed: it is not a mesh file"},
      {"Mesh_To_File " + path("x.mesh") + " 1", "Mesh_To_File failed: no mesh has the handle 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = qeltop(c.args);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("failed: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
  }
}

// Numbers print so that they read back to the same double.
TEST_F(Qeltop, NumbersPrintAsTheyReadBack) {
  const double values[] = {0.1, 1.0 / 3.0, 123456789.125, -2.5e-300, 1e20, 0.0};
  Image im;
  ASSERT_TRUE(Image::make(im, 1, 1, 6, DOUBLE));
  for (int c = 0; c < 6; ++c) im.bands[0].at<double>(0, c) = values[c];
  const std::string file = path("values.elt");
  ImagingServer s;
  s.Write_Image(putImage(std::move(im)), file, 0, 0, IF_ELT, 0);
  for (int c = 0; c < 6; ++c) {
    Outcome r = qeltop("GetPixel_Image " + file + " 0 " + std::to_string(c));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(std::strtod(r.out.c_str(), nullptr), values[c]) << r.out;
  }
}

// Every operation's console line is its own call as qeltop takes it: one
// argument a parameter in the record's order, each number as it reads back
// (a real with more digits than six), each array with all its values, each
// text as given. Run from that line (its images as files), the operation
// reads it and logs the same line again.
TEST_F(Qeltop, EveryOperationsConsoleLineReplaysAsItStands) {
  Console& console = Console::instance();
  console.take();
  console.start();
  struct Stop {
    ~Stop() { Console::instance().stop(); }
  } stop;
  // Arguments of the record's kinds; a real gets digits beyond six.
  auto argsOf = [&](const OpInfo& op) {
    std::vector<std::string> args;
    for (size_t i = 0; i < op.params.size(); ++i) {
      const Param& p = op.params[i];
      const double base = p.min ? *p.min + (p.minOpen ? 1 : 0) : 1;
      switch (p.kind) {
        case ParamKind::Image: args.push_back(input); break;
        case ParamKind::ImageList: args.push_back(input + "," + input + "," + input); break;
        case ParamKind::OutputImage: args.push_back("-"); break;
        case ParamKind::Text:
          args.push_back(!p.defaultValue.empty() ? p.defaultValue : path("file" + std::to_string(i)));
          break;
        case ParamKind::List: args.push_back("1,2,2,2,2,3,1,1,7,0,0,0"); break;
        case ParamKind::OutputList: args.push_back(p.defaultValue.empty() ? "2" : p.defaultValue); break;
        case ParamKind::Real:
          args.push_back(reg::numberText((p.defaultValue.empty() ? base : reg::parseReal(p.defaultValue)) +
                                         0.01234567));
          break;
        case ParamKind::Integer:
        case ParamKind::Choice:
          args.push_back(!p.defaultValue.empty() ? p.defaultValue
                         : !p.choices.empty()    ? std::to_string(p.choices.front().value)
                                                 : reg::numberText(std::ceil(base)));
          break;
      }
    }
    return args;
  };
  // The line the operation leaves when run with `args`.
  ImagingServer server;
  auto lineOf = [&](const OpInfo& op, const std::vector<std::string>& args) {
    OpCall call{server, args, {}, {}, false};
    std::string read;
    try {
      op.run(call);
    } catch (const ArgError& e) {
      read = std::string("not read: ") + e.what();
    } catch (const std::exception&) {
    }
    for (int32_t h : call.outputs)
      if (h > 0) server.Delete_Image(h);
    lastFailureReason().clear();
    std::string line;
    std::istringstream lines(console.take());
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind(op.name + "(", 0) == 0) line = l;
      // A call it makes on the way is one qeltop knows too.
      const std::string name = test::ConsoleLine::parse(l).name;
      EXPECT_TRUE(name.empty() || findOp(name)) << op.name << " logs " << l;
    }
    return std::make_pair(read, line);
  };
  // Handles differ from run to run: the comparison reads "#" for each.
  auto withoutHandles = [](const OpInfo& op, const test::ConsoleLine& l) {
    test::ConsoleLine out = l;
    for (size_t i = 0, k = 0; i < op.params.size() && k < out.args.size(); ++i) {
      if (op.params[i].kind == ParamKind::OutputImage) continue;
      if (op.params[i].image) out.args[k] = "#";
      ++k;
    }
    return out.args;
  };
  int replayed = 0;
  for (const OpInfo& op : allOps().ops()) {
    if (op.name == "Set_Console" || op.name == "Close_Console" || op.name == "QELT_OUTPUT") continue;
    SCOPED_TRACE(op.name);
    const std::vector<std::string> args = argsOf(op);
    const auto [read, text] = lineOf(op, args);
    ASSERT_EQ(read, "");
    if (text.empty()) continue;  // a query: it shows no line
    const test::ConsoleLine line = test::ConsoleLine::parse(text);
    std::vector<std::string> back;
    if (!line.qeltopArgs(op, [&](int32_t, size_t) { return input; }, back)) {
      ADD_FAILURE() << "the line does not fit the record: " << text;
      continue;
    }
    // What the line shows is what was given.
    for (size_t i = 0; i < op.params.size(); ++i) try {
      const ParamKind kind = op.params[i].kind;
      // A float parameter holds the float nearest the text.
      const bool single = op.paramTypes[i].rfind("float", 0) == 0;
      if (kind == ParamKind::Real && single)
        EXPECT_EQ(reg::parseFloat(back[i]), reg::parseFloat(args[i])) << text;
      else if (kind == ParamKind::Real || kind == ParamKind::Integer || kind == ParamKind::Choice)
        EXPECT_EQ(reg::parseReal(back[i]), reg::parseReal(args[i])) << text;
      else if (kind == ParamKind::List && single)
        EXPECT_EQ(reg::parseFloatList(back[i]), reg::parseFloatList(args[i])) << text;
      else if (kind == ParamKind::List)
        EXPECT_EQ(reg::parseList(back[i]), reg::parseList(args[i])) << text;
      else if (kind == ParamKind::Text)
        EXPECT_EQ(back[i], args[i]) << text;
    } catch (const ArgError& e) {
      ADD_FAILURE() << text << ": " << e.what();
    }
    const auto [readAgain, again] = lineOf(op, back);
    EXPECT_EQ(readAgain, "") << text;
    EXPECT_EQ(withoutHandles(op, test::ConsoleLine::parse(again)), withoutHandles(op, line)) << text;
    ++replayed;
  }
  EXPECT_GT(replayed, 200);
}

// A list argument holds numbers its elements can take: NaN, infinities,
// fractions and values beyond a whole-number element's range are refused
// before the operation runs, instead of being cast.
TEST_F(Qeltop, ListArgumentsOutsideTheirElementTypeAreRefused) {
  std::string remap;
  for (int i = 0; i < 767; ++i) remap += std::to_string(i % 256) + ",";
  const std::string slicing = "0,50,60,100,110,150,160,200,255,0,0,0,255,0,0,0,255,255,255,";
  struct Case {
    std::string prefix, suffix;  // around the list element under test
  };
  const Case cases[] = {
      {"P_Remap " + input + " " + remap, ""},
      {"Intensity_Slicing " + input + " " + slicing, " 1"},
      {"Object_Crop " + input + " 8,1,1,1,10,8,10,8,", " 1 0 0 0"},
      {"Input_Mesh 2,2,0,0,15,0,0,11,15,", ""},
      {"Notch x ", ",3 4,5 1 " + input + " 2 0"},
  };
  for (const Case& c : cases) {
    for (const char* bad : {"nan", "inf", "-inf", "1e308", "2147483648", "1.5"}) {
      const std::string args = c.prefix + bad + c.suffix;
      SCOPED_TRACE(args.substr(0, 40) + " ... " + bad);
      fs::remove(path("l.pgm"));
      Outcome r = qeltop(args + (c.prefix.rfind("Input_Mesh", 0) == 0 ? "" : " -o " + path("l.pgm")));
      EXPECT_NE(r.status, 0) << r.out;
      EXPECT_NE(r.out.find(std::string("in the list: ") + bad), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("failed"), std::string::npos) << r.out;
      EXPECT_FALSE(fs::exists(path("l.pgm")));
    }
  }
}

// qeltop is linked its own way (OpenCV and the format libraries from their
// archives where they are there): run as a process it gives the results the
// server gives in this program, byte for byte, for the operations whose work
// is OpenCV's (interpolation tables, filters, transforms, colour tables) on
// colour, 16-bit and float images, one not square, one taller than several
// parallel strips, one of a single pixel.
TEST_F(Qeltop, ResultsAreTheServersOwn) {
  struct Fixture {
    const char* name;
    int bands, rows, cols, type;
  };
  const Fixture fixtures[] = {{"colour.elt", 3, 133, 97, BYTE},
                              {"short.elt", 1, 700, 7, SHORT},
                              {"float.elt", 3, 41, 37, FLOAT},
                              {"pixel.elt", 3, 1, 1, BYTE}};
  ImagingServer s;
  std::vector<std::string> files;
  for (const Fixture& f : fixtures) {
    Image im;
    ASSERT_TRUE(Image::make(im, f.bands, f.rows, f.cols, f.type));
    for (int b = 0; b < f.bands; ++b)
      for (int r = 0; r < f.rows; ++r)
        for (int c = 0; c < f.cols; ++c) {
          const int v = 7 * r + 13 * c + 29 * b + (r * c) % 11;
          if (f.type == BYTE) im.bands[b].at<uint8_t>(r, c) = static_cast<uint8_t>(v);
          if (f.type == SHORT) im.bands[b].at<int16_t>(r, c) = static_cast<int16_t>(3 * v - 900);
          if (f.type == FLOAT) im.bands[b].at<float>(r, c) = static_cast<float>(v % 251) / 3.0f;
        }
    files.push_back(path(f.name));
    s.Write_Image(putImage(std::move(im)), files.back(), 0, 0, IF_ELT, 0);
  }
  // Each operation's words after the input file (an image-out parameter as -).
  const std::vector<std::string> ops[] = {
      {"Bilinear_Interp", "0.5"},
      {"Bilinear_Interp", "1.7"},
      {"Rotate", "30"},
      {"Median_Filter", "7"},
      {"Gaussian_Blur_Filter", "5"},
      {"Canny_Filter", "1", "2", "2", "-", "-"},
      {"Edge_Detect_Filter", "7", "0", "3", "0", "-1", "2", "0", "45"},
      {"Fft_Transform", "16"},
      {"ColorXform", "8", "0", "0", "1"},
      {"MorphErode", "1", "3", "3", "3"},
      {"Histogram_Equalization", "0"},
  };
  for (const auto& op : ops) {
    const OpInfo* info = allOps().find(op[0]);
    ASSERT_NE(info, nullptr) << op[0];
    const size_t nOut = std::count(op.begin(), op.end(), "-");
    int done = 0;
    for (const std::string& file : files) {
      std::vector<std::string> args{file};
      args.insert(args.end(), op.begin() + 1, op.end());
      std::string words = op[0];
      for (const std::string& a : args) words += " " + a;
      SCOPED_TRACE(words);
      // In this program.
      OpCall call{s, args, {}, {}, true};
      call.wantedOutputs = nOut;
      std::vector<int32_t> here;
      try {
        OpResult res = info->run(call);
        if (res.image > 0) here.push_back(res.image);
      } catch (const std::exception&) {
      }
      if (!here.empty()) here.insert(here.end(), call.outputs.begin(), call.outputs.end());
      // As a process.
      std::vector<std::string> outs;
      for (size_t i = 0; i <= nOut; ++i) outs.push_back(path("out" + std::to_string(i) + ".elt"));
      for (const std::string& o : outs) {
        fs::remove(o);
        words += " -o " + o;
      }
      Outcome r = qeltop(words);
      for (int32_t h : call.inputs) s.Delete_Image(h);
      ASSERT_EQ(r.status == 0, !here.empty()) << r.out;
      if (here.empty()) continue;
      ASSERT_EQ(here.size(), outs.size());
      for (size_t i = 0; i < outs.size(); ++i) {
        const int32_t back = s.Read_Image(outs[i]);
        ASSERT_GT(back, 0) << outs[i];
        const Image& a = *getImage(here[i]);
        const Image& b = *getImage(back);
        ASSERT_EQ(a.bands.size(), b.bands.size()) << i;
        for (size_t k = 0; k < a.bands.size(); ++k) {
          const cv::Mat& x = a.bands[k];
          const cv::Mat& y = b.bands[k];
          ASSERT_EQ(x.type(), y.type()) << i << " band " << k;
          ASSERT_EQ(x.size(), y.size()) << i << " band " << k;
          for (int row = 0; row < x.rows; ++row)
            ASSERT_EQ(std::memcmp(x.ptr(row), y.ptr(row), x.cols * x.elemSize()), 0)
                << i << " band " << k << " row " << row;
        }
        s.Delete_Image(back);
        s.Delete_Image(here[i]);
      }
      ++done;
    }
    EXPECT_GT(done, 0) << op[0] << " ran on none of the images";
  }
}

// The machine-readable catalogue: one line per operation in registry order,
// one per parameter, ten tab-separated fields.
TEST_F(Qeltop, CatalogueListsEveryOperationAndParameter) {
  Outcome r = qeltop("--catalogue");
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> ops;
  size_t params = 0;
  size_t start = 0;
  while (start < r.out.size()) {
    const size_t end = r.out.find('\n', start);
    const std::string line = r.out.substr(start, end - start);
    start = end + 1;
    const size_t fields = std::count(line.begin(), line.end(), '\t') + 1;
    if (line.rfind("op\t", 0) == 0) {
      EXPECT_EQ(fields, 4u) << line;
      ops.push_back(line.substr(3, line.find('\t', 3) - 3));
    } else {
      EXPECT_EQ(line.rfind("param\t", 0), 0u) << line;
      EXPECT_EQ(fields, 10u) << line;
      ++params;
    }
  }
  size_t expectedParams = 0;
  std::vector<std::string> names;
  for (const OpInfo& op : allOps().ops()) {
    names.push_back(op.name);
    expectedParams += op.params.size();
  }
  EXPECT_EQ(ops, names);
  EXPECT_EQ(params, expectedParams);
  for (const char* line :
       {"op\tMedian_Filter\timage\t",
        "param\tMedian_Filter\tmask_size\tinteger\t1\t\t2 max(rows, cols) + 1\t3\t\twindow side",
        "param\tMedian_Filter\timage\timage\t\t\t\t\t\timage\n",
        "param\tSpeckle_Noise\tpsalt\treal\t0\t1\t\t\t\t",
        "param\tXform_Smoothing\tcutoff\tinteger\t>0\t\t\t\t\t",
        "param\tXform_Smoothing\tfilter_kind\tchoice\t\t\t\t\t0=ideal|1=Butterworth\t",
        "param\tCanny_Filter\tnonmax_magImage\toutput image\t"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

// Transform coding of every quantisation, kind and tile side, as the
// console lines run it: the file decodes (Read_Image) to the image the
// method wrote, which differs from the input by no more than its steps
// allow (step 1, the grid's steps per sub-image, or the JPEG luminance
// table stretched over the tile). A failure says why and writes no file,
// or leaves the old one as it was.
TEST_F(Qeltop, TransformCodingOfEveryQuantisationDecodesWithinItsSteps) {
  Image im;
  ASSERT_TRUE(Image::make(im, 1, 21, 29, BYTE));
  for (int r = 0; r < 21; ++r)
    for (int c = 0; c < 29; ++c) im.bands[0].at<uint8_t>(r, c) = uint8_t((r * 37 + c * 11 + (r * c) % 23) % 256);
  const std::string odd = path("odd.pgm");
  {
    ImagingServer s;
    s.Write_Image(putImage(im.clone()), odd, 0, 0, IF_PGM, 0);
  }
  const double grid[30] = {16, 32, 32, 48, 48, 48, 64, 64, 64, 64, 32, 48, 48, 64, 64,
                           64, 128, 128, 128, 128, 32, 48, 48, 64, 64, 64, 128, 128, 128, 128};
  const std::string table = path("quattable.txt");
  {
    std::ofstream t(table, std::ios::binary);
    for (double g : grid) t << g << ' ';
  }
  const double ones[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (const auto& [kind, basis] : {std::pair{1, 0}, {2, 1}, {2, 2}})
    for (const int block : {8, 16, 32, 64, 128, 256})
      for (const int quant : {0, 1})
        for (const int jpeg : {0, 1}) {
          const std::string args = std::to_string(kind) + " " + std::to_string(basis) + " " + std::to_string(block) +
                                   " " + std::to_string(quant) + " " + std::to_string(jpeg);
          SCOPED_TRACE(args);
          fs::remove(path("t.q"));
          const Outcome coded = qeltop("Transform_compression " + odd + " " + path("t.q") + " " + table + " 0 " +
                                       args + " 2 0 1 0 -o " + path("out.pgm"));
          ASSERT_EQ(coded.status, 0) << coded.out;
          const Outcome read = qeltop("Read_Image " + path("t.q") + " -o " + path("back.pgm"));
          ASSERT_EQ(read.status, 0) << read.out;
          const std::optional<Image> out = io::readImageFile(path("out.pgm")), back = io::readImageFile(path("back.pgm"));
          ASSERT_TRUE(out && back);
          EXPECT_EQ(cv::norm(out->bands[0], back->bands[0], cv::NORM_INF), 0);
          const std::vector<double> steps = test::tileStepsFor(
              block, kind == 1, jpeg ? test::kTableK1 : nullptr, quant ? grid : ones);
          cv::Mat a, b;
          im.bands[0].convertTo(a, CV_64F);
          out->bands[0].convertTo(b, CV_64F);
          EXPECT_LE(cv::norm(a, b, cv::NORM_L2), test::quantisationBound(21, 29, block, {steps}, false));
        }
  // Failures: the reason, and no file written.
  std::ofstream(path("short.txt")) << "16 16 ";
  const struct {
    std::string grid, args, why;
  } failures[] = {
      {path("absent.txt"), "1 0 8 1 0", "quantisation grid file " + path("absent.txt") + ": no such file"},
      {path("short.txt"), "2 2 16 1 0",
       "quantisation grid file " + path("short.txt") + ": not 30 numbers above 0 and at most 65535"},
      {"''", "1 0 24 1 1", "block size 24 is not a power of two from 8 to 512"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.why);
    for (const bool old : {false, true}) {
      fs::remove(path("t.q"));
      if (old) std::ofstream(path("t.q")) << "old";
      const Outcome r = qeltop("Transform_compression " + odd + " " + path("t.q") + " " + f.grid + " 0 " + f.args +
                               " 2 0 1 0 -o " + path("out.pgm"));
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.out.find("qeltop: Transform_compression failed: " + f.why + "\n"), std::string::npos) << r.out;
      if (old) {
        std::ifstream in(path("t.q"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
      } else {
        EXPECT_FALSE(fs::exists(path("t.q")));
      }
    }
  }
}

// The calls the dialogs make run as the console shows them: a value that the
// chosen kind ignores is not checked (the DCT's wavelet basis, a circle's
// height, a quarter's area, the Frei-Chen projection of another detector,
// the Lloyd-Max deviation of another predictor). Once the kind uses it, the
// check holds; --help says when a parameter is used.
TEST_F(Qeltop, AValueTheChosenKindIgnoresIsNotChecked) {
  const std::string table = path("quattable.txt");
  {
    std::ofstream t(table, std::ios::binary);
    for (int i = 0; i < 30; ++i) t << "16\r\n";
  }
  const std::string data = path("data.bin");
  struct Case {
    const char* op;
    std::string ignored;  // runs
    std::string used;     // the same value, used: refused
    const char* reason;
    const char* help;
  };
  const Case cases[] = {
      {"Transform_compression", input + " " + data + " " + table + " 0 1 0 8 1 0 2 0 4 0",
       input + " " + data + " " + table + " 0 2 0 8 1 0 2 0 4 0", "basis 0 is outside 1 or 2",
       "used when kind is 2"},
      {"MorphErode", input + " 1 5 0 0", input + " 3 5 0 3", "height 0 is outside 1 .. 255",
       "used when k_type is 3 or 4"},
      {"MorphClose", input + " 1 5 0 0", input + " 2 5 3 0", "width 0 is outside 1 .. 255",
       "used when k_type is 2, 3 or 4"},
      {"Zoom", input + " 1 -1 -1 -1 -1 2", input + " 6 -1 0 4 4 2", "X -1 is outside >= 0",
       "used when quadrant is 6"},
      {"Edge_Detect_Filter", input + " 9 0 0 0 -1 0 0 0", input + " 12 0 0 0 -1 0 0 0",
       "threshold1 0 is outside 1, 2 or 3", "used when program is 12"},
      // A pre-filter typed into the dialog's list has no position: none.
      {"Edge_Detect_Filter", input + " 9 -1 0 0 -1 0 0 0", input + " 9 5 0 0 -1 0 0 0",
       "mask_choice 5 is outside 0, 1, 2, 3, 4 or -1", "-1  none (a pre-filter typed in)"},
      {"DPC_Compression", data + " " + input + " 0.9 4 1 0 1 -1", data + " " + input + " 0.9 4 1 0 3 -1",
       "deviation -1 is outside > 0", "used when clipping is 1 and origin is 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const bool image = std::string(c.op) != "DPC_Compression";
    fs::remove(path("r.elt"));
    Outcome ran = qeltop(std::string(c.op) + " " + c.ignored + (image ? " -o " + path("r.elt") : ""));
    EXPECT_EQ(ran.status, 0) << ran.out;
    if (image) EXPECT_TRUE(fs::exists(path("r.elt")));
    Outcome refused = qeltop(std::string(c.op) + " " + c.used);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.out.find(std::string("qeltop: ") + c.op + ": " + c.reason), std::string::npos) << refused.out;
    Outcome help = qeltop(std::string("--help ") + c.op);
    EXPECT_NE(help.out.find(c.help), std::string::npos) << help.out;
  }
}

// --help prints each parameter's type, range and default from the records; a
// missing quantisation table file is not the standard tables.
TEST_F(Qeltop, HelpPrintsTypeRangeAndDefault) {
  Outcome median = qeltop("--help Median_Filter");
  for (const char* line : {"mask_size  int: whole number", "range: 1 .. 2 max(rows, cols) + 1",
                           "default: 3", "data types: not COMPLEX"})
    EXPECT_NE(median.out.find(line), std::string::npos) << line << "\n" << median.out;
  Outcome jpeg = qeltop("--help JPEG_Compression");
  EXPECT_NE(jpeg.out.find("empty: the standard tables"), std::string::npos) << jpeg.out;
  EXPECT_NE(jpeg.out.find("a named file that cannot be read is an error"), std::string::npos) << jpeg.out;
  EXPECT_EQ(jpeg.out.find("does not exist"), std::string::npos) << jpeg.out;
  Outcome list = qeltop("--list");
  EXPECT_NE(list.out.find("Median_Filter image:image mask_size:int[1 .. 2 max(rows, cols) + 1]=3 -> image"),
            std::string::npos);
}

}  // namespace
