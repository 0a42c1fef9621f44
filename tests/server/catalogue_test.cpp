// The operation catalogue against the operations: every row is run as its
// records describe it. The default (or a value inside the range) of each
// parameter is accepted on a small image of every data type the row admits;
// a value just outside each bound is refused by the operation itself with a
// reason, and by the catalogue's own check before the operation runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/io/ImageIO.h"
#include "server/Store.h"
#include "temp_dir.h"

using namespace qelt;
using qelt::test::TempDir;

namespace {

const int32_t kTypes[] = {BYTE, SHORT, INTEGER, FLOAT, DOUBLE};
const uint8_t kTypeBits[] = {kByte, kShort, kInteger, kFloat, kDouble};
const char* kTypeNames[] = {"BYTE", "SHORT", "INTEGER", "FLOAT", "DOUBLE"};

// 12 rows x 16 columns: whole 4 x 4 and 8 x 8 blocks, not square.
constexpr int kRows = 12, kCols = 16;

// A ramp with some texture, values 0..255 (the real part of COMPLEX data;
// the imaginary part a smaller ramp).
Image fixture(int bands, int32_t type, bool complex) {
  Image im;
  Image::make(im, bands, kRows, kCols, type, complex ? COMPLEX : REAL);
  for (int b = 0; b < bands; ++b) {
    cv::Mat re(kRows, kCols, CV_64F), imag(kRows, kCols, CV_64F);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        re.at<double>(r, c) = (13 * r + 7 * c + 31 * b + (r * c) % 5) % 256;
        imag.at<double>(r, c) = (r + 2 * c) % 9;
      }
    cv::Mat band;
    if (complex) {
      cv::Mat parts[2] = {re, imag};
      cv::merge(parts, 2, band);
    } else {
      band = re;
    }
    band.convertTo(im.bands[b], im.bands[b].type());
  }
  return im;
}

// Arguments the records cannot give (file names, handles, lists) and values
// that reach a parameter only some settings use, by operation and parameter.
//   $dir/NAME  a file in the test's folder     $empty   the empty text
//   $ones      a labelled image: one object    $binary  a two-level image (0, 255)
//   $byte      the BYTE image file             $mesh    a mesh handle
//   $remap     768 levels of a colour map
struct Given {
  const char* op;
  const char* param;
  const char* value;
};
const Given kGiven[] = {
    {"Read_Image", "file_name", "$byte"},
    {"Input_Mesh", "mesh_array", "2,2,0,0,15,0,0,11,15,11"},
    {"Mesh_Warping", "pmesh", "$mesh"},
    {"Mesh_WarpingRI", "pmesh", "$mesh"},
    {"Intensity_Slicing", "lookup_table", "0,50,60,100,110,150,160,200,255,0,0,0,255,0,0,0,255,255,255,0"},
    {"P_Remap", "lData", "$remap"},
    {"Object_Crop", "coordinates", "8,1,1,1,10,8,10,8,1"},
    {"Hough_Filter", "degree_string_in", "0-90"},
    {"Boiecox_Filter", "high_threshold", "2"},
    {"Boiecox_Filter", "low_threshold", "1"},
    {"Alpha_Filter", "p", "1"},
    {"Pseudo_Freq", "Bandpass_color", "1"},
    {"Pseudo_Freq", "Highpass_color", "2"},
    {"Pseudo_Freq", "Highcut", "4"},
    {"Median_Cut_Segment", "is_bg", "0"},
    {"Morpho_com", "image", "$binary"},
    {"Morpho_com", "sur_set", "1,7,12"},
    {"pct_color", "maskP", "0,0,0"},
    {"Histogram_Specification", "bandR", "x"},
    {"Histogram_Specification", "bandG", "x"},
    {"Histogram_Specification", "bandB", "x"},
    {"Spec_Hist_Image", "bandR", "x"},
    {"Spec_Hist_Image", "bandG", "x"},
    {"Spec_Hist_Image", "bandB", "x"},
    {"JPEG_Compression", "quantFile", "$empty"},
    {"JPEG_deCompression", "quantize", "1"},
    {"DPC_Compression", "clipping", "1"},
    {"DPC_Compression", "origin", "3"},
    {"Vq_Compression", "FixedCodebook", "0"},
    {"Vq_Compression", "CodebookInFile", "1"},
    {"Transform_compression", "quant", "0"},
    {"Xform_Sharpening", "filter_kind", "1"},
    {"Xform_Smoothing", "filter_kind", "1"},
    {"Nonfft_Xformfilter", "filtertype", "2"},
    {"Zoom", "quadrant", "6"},
    {"QELThalftone", "halftone", "2"},
    {"MorphClose", "k_type", "3"},
    {"MorphOpen", "k_type", "3"},
    {"MorphErode", "k_type", "3"},
    {"MorphDilate", "k_type", "3"},
    {"Multi_Resolution_Segment", "choice", "4"},
    {"Multi_Resolution_Segment", "param2", "0.5"},
    {"Split_Merge_Segment", "choice", "4"},
    {"Split_Merge_Segment", "parameter1", "0.5"},
    {"Nonfft_Xformfilter", "p1", "2"},
    {"NearestNeighborClassify", "normalization", "5"},
    {"KNearestNeighborClassify", "normalization", "5"},
    {"NearestCentroidClassify", "normalization", "5"},
};

// Images with three bands for these operations.
const char* const kColour[] = {"ColorXform", "Pct_Median_Segment", "Sct_Split_Segment", "pct_color",
                               "Median_Cut_Segment"};

struct Catalogue : ::testing::Test {
  TempDir dir;
  ImagingServer server;
  std::map<std::string, std::string> files;  // data type and bands -> file

  std::string imageFile(int32_t type, bool complex, int bands) {
    const std::string key = std::to_string(type) + (complex ? "c" : "r") + std::to_string(bands);
    auto it = files.find(key);
    if (it != files.end()) return it->second;
    const std::string path = dir.file("in" + key + ".elt");
    io::writeImageFile(fixture(bands, type, complex), path, IF_ELT);
    return files[key] = path;
  }

  static bool colour(const OpInfo& op) {
    for (const char* name : kColour)
      if (op.name == name) return true;
    return false;
  }

  int32_t mesh = 0;

  // An image file of `kind` ("ramp", "ones", "binary") with one band of `type`.
  std::string special(const std::string& kind, int32_t type) {
    const std::string key = kind + std::to_string(type);
    auto it = files.find(key);
    if (it != files.end()) return it->second;
    Image im = fixture(1, type, false);
    for (cv::Mat& b : im.bands) {
      cv::Mat d;
      b.convertTo(d, CV_64F);
      if (kind == "ones") d = 1.0;
      if (kind == "binary") d = (d > 100) / 255 * 255;
      d.convertTo(b, b.type());
    }
    const std::string path = dir.file(key + ".elt");
    io::writeImageFile(im, path, IF_ELT);
    return files[key] = path;
  }

  // The given value of `p` with its tokens replaced; empty when none.
  std::optional<std::string> given(const OpInfo& op, const Param& p, int32_t type) {
    std::string v;
    bool found = false;
    for (const Given& g : kGiven)
      if (op.name == g.op && p.name == g.param) {
        v = g.value;
        found = true;
      }
    // Every labelled image: one object over the whole image.
    if (!found && p.kind == ParamKind::Image && p.help.rfind("labelled image", 0) == 0) {
      v = "$ones";
      found = true;
    }
    // The classifiers read one feature file as test and training records.
    if (!found && (p.name == "test_file" || p.name == "training_file")) {
      v = "$features";
      found = true;
    }
    // The coders write and read one file per method.
    const size_t coded = op.name.find("_Compression") != std::string::npos
                             ? op.name.find("_Compression")
                             : op.name.find("_deCompression");
    if (!found && coded != std::string::npos && p.kind == ParamKind::Text && p.name == "filename") {
      v = "$dir/" + op.name.substr(0, coded) + ".coded";
      found = true;
    }
    if (!found) return std::nullopt;
    if (v == "$empty") return std::string();
    if (v == "$ones" || v == "$binary") return special(v.substr(1), type);
    if (v == "$byte") return imageFile(BYTE, false, 1);
    if (v == "$mesh") {
      if (mesh == 0) {
        const int32_t points[] = {2, 2, 0, 0, kCols - 1, 0, 0, kRows - 1, kCols - 1, kRows - 1};
        mesh = server.Input_Mesh(points);
      }
      return std::to_string(mesh);
    }
    if (v == "$features") {
      const std::string path = dir.file("records.txt");
      std::ofstream(path, std::ios::binary)
          << "Qeltbench feature file for image with 1 band\r\n1. Image name    \r\n"
             "2. Object's row coordinate    \r\n3. Object's column coordinate    \r\n"
             "4. Histo_Mean    \r\n5. Thinness    \r\n"
             "*** END OF HEADER; CLASS (optional) SHOWN AT THE END OF DATA ***\r\n\r\n"
             "a 1 2 100 10 A\r\n\r\nb 1 2 95 8 A\r\n\r\nc 1 2 10 100 B\r\n\r\n"
             "d 1 2 8 95 B\r\n\r\n";
      return path;
    }
    if (v == "$remap") {
      std::string levels;
      for (int i = 0; i < 768; ++i) levels += (i ? "," : "") + std::to_string(i % 256);
      return levels;
    }
    if (v.rfind("$dir/", 0) == 0) return dir.file(v.substr(5));
    return v;
  }

  // A value inside the record's range: the default, the first choice, the
  // lower bound (or one past an open one), the upper bound.
  std::string inside(const OpInfo& op, const Param& p, int32_t type = BYTE) {
    if (std::optional<std::string> g = given(op, p, type)) return *g;
    if (!p.defaultValue.empty()) return p.defaultValue;
    if (!p.choices.empty()) return std::to_string(p.choices.front().value);
    const bool whole = p.kind == ParamKind::Integer;
    if (p.min) {
      if (!p.minOpen) return reg::numberText(*p.min);
      if (p.max) return reg::numberText(whole ? std::floor((*p.min + *p.max) / 2 + 0.5) : (*p.min + *p.max) / 2);
      return reg::numberText(*p.min + 1);
    }
    if (p.max) return reg::numberText(p.maxOpen ? *p.max - 1 : *p.max);
    if (p.kind == ParamKind::Text) return dir.file(op.name + "_" + p.name);
    if (p.kind == ParamKind::OutputImage) return "-";
    return "1";
  }

  struct Run {
    bool ok = false;
    bool refused = false;  // a clean failure with a reason
    bool argError = false;
    std::string why;
  };

  Run run(const OpInfo& op, const std::vector<std::string>& args, bool check) {
    OpCall call{server, args, {}, {}, check};
    Run out;
    lastFailureReason().clear();
    try {
      OpResult r = op.run(call);
      const std::string reason = lastFailureReason();
      bool failed;
      if (op.returnsImage) {
        failed = r.image == 0 || r.image == -1;
        if (r.image > 0 && !op.inPlace) server.Delete_Image(r.image);
      } else {
        failed = !reason.empty() || op.failedWith(r.value);
      }
      out.ok = !failed;
      out.refused = failed && !reason.empty();
      out.why = reason;
    } catch (const ArgError& e) {
      out.argError = true;
      out.why = e.what();
    } catch (const std::exception& e) {
      out.why = std::string("exception: ") + e.what();
    }
    for (int32_t h : call.outputs)
      if (h > 0) server.Delete_Image(h);
    for (int32_t h : call.inputs) server.Delete_Image(h);
    lastFailureReason().clear();
    return out;
  }

  // The first image parameter's data types, as bits.
  static uint8_t typesOf(const OpInfo& op) {
    for (const Param& p : op.params)
      if (p.kind == ParamKind::Image || p.kind == ParamKind::ImageList) return p.types;
    return 0;
  }

  // The arguments of `op` on images of `type` (COMPLEX when `complex`).
  std::vector<std::string> argsFor(const OpInfo& op, int typeIndex, bool complex) {
    std::vector<std::string> args;
    for (const Param& p : op.params) {
      if (p.kind == ParamKind::Image || p.kind == ParamKind::ImageList) {
        if (std::optional<std::string> g = given(op, p, kTypes[typeIndex])) {
          args.push_back(*g);
          continue;
        }
        // Another image parameter takes the same type when it can.
        int t = typeIndex;
        if (!(p.types & kTypeBits[t]))
          for (t = 0; t < 5 && !(p.types & kTypeBits[t]); ++t) {
          }
        const bool c = complex && (p.types & kComplex);
        args.push_back(imageFile(kTypes[t < 5 ? t : 0], c, colour(op) ? 3 : 1));
      } else {
        args.push_back(inside(op, p, kTypes[typeIndex]));
      }
    }
    return args;
  }
};

TEST_F(Catalogue, EveryRowRunsWithItsRecordsOnEveryDataTypeItAdmits) {
  for (const OpInfo& op : allOps().ops()) {
    const uint8_t types = typesOf(op);
    for (int t = 0; t < 5; ++t) {
      for (bool complex : {false, true}) {
        if (types == 0 && (t > 0 || complex)) continue;  // no image: one run
        if (types != 0 && !(types & kTypeBits[t])) continue;
        if (complex && !(types & kComplex)) continue;
        const std::vector<std::string> args = argsFor(op, t, complex);
        const std::string where = op.name + " on " + (types ? kTypeNames[t] : "no image") +
                                  (complex ? " COMPLEX" : "");
        const Run r = run(op, args, true);
        if (op.name == "Save_Compressed_Data") {
          // Only a decoder's result in the same process holds compressed data.
          EXPECT_TRUE(r.refused && r.why.find("no compressed data") != std::string::npos) << r.why;
          continue;
        }
        if (op.name == "Mesh_To_File" || op.name == "File_To_Mesh") {
          // No mesh of that handle, no mesh file of that name: a failure
          // with its reason.
          EXPECT_TRUE(r.refused && !r.why.empty()) << where << ": " << r.why;
          continue;
        }
        EXPECT_TRUE(r.ok) << "@@ " << where << ": " << r.why;
      }
    }
  }
}

// The value just outside a bound: one past it for whole numbers, the next
// double for reals, the bound itself when the record leaves it out.
double justOutside(const Param& p, double bound, bool open, bool below) {
  if (open) return bound;
  if (p.kind != ParamKind::Real) return below ? bound - 1 : bound + 1;
  // A float parameter cannot hold the next double: go one float step.
  const double f = std::nextafter(static_cast<float>(bound), below ? -INFINITY : INFINITY);
  return f;
}

TEST_F(Catalogue, AValueJustOutsideEachBoundIsRefusedWithAReason) {
  for (const OpInfo& op : allOps().ops()) {
    const uint8_t types = typesOf(op);
    int t = 0;
    while (types && t < 5 && !(types & kTypeBits[t])) ++t;
    const std::vector<std::string> base = argsFor(op, t < 5 ? t : 0, false);
    bool bounded = false;
    for (const Param& p : op.params) bounded |= p.min || p.max || p.rule != Rule::None;
    // The arguments inside every range run (and make the files a decoder reads).
    if (bounded) EXPECT_TRUE(run(op, base, true).ok) << "@@ " << op.name << " inside";
    for (size_t i = 0; i < op.params.size(); ++i) {
      const Param& p = op.params[i];
      if (p.kind != ParamKind::Integer && p.kind != ParamKind::Real && p.kind != ParamKind::Choice)
        continue;
      std::vector<double> outside;
      if (p.min) outside.push_back(justOutside(p, *p.min, p.minOpen, true));
      if (p.max) outside.push_back(justOutside(p, *p.max, p.maxOpen, false));
      if (p.rule == Rule::Window) outside.push_back(2.0 * std::max(kRows, kCols) + 2);
      if (p.rule == Rule::LastRow) outside.push_back(kRows);
      if (p.rule == Rule::LastCol) outside.push_back(kCols);
      if (p.rule == Rule::Rows) outside.push_back(kRows + 1);
      if (p.rule == Rule::Cols) outside.push_back(kCols + 1);
      for (double v : outside) {
        std::vector<std::string> args = base;
        args[i] = reg::numberText(v);
        const std::string where = op.name + " " + p.name + " " + args[i] + " (" + p.rangeText() + ")";
        const Run server = run(op, args, false);
        EXPECT_TRUE(server.refused) << "@@ " << where << ": " << (server.ok ? "accepted" : server.why);
        const Run checked = run(op, args, true);
        EXPECT_TRUE(checked.argError && checked.why.find(p.name + " " + args[i]) != std::string::npos)
            << "@@ " << where << ": check " << checked.why;
      }
    }
  }
}

// A parameter that the other arguments leave unused (a wavelet basis for the
// DCT, a rectangle's height for a circle) is not checked: any value runs, as
// the operation ignores it. Once the other arguments use it, the check holds.
TEST_F(Catalogue, AParameterTheOtherArgumentsLeaveUnusedIsNotChecked) {
  int conditional = 0;
  for (const OpInfo& op : allOps().ops()) {
    const uint8_t types = typesOf(op);
    int t = 0;
    while (types && t < 5 && !(types & kTypeBits[t])) ++t;
    const std::vector<std::string> base = argsFor(op, t < 5 ? t : 0, false);
    auto indexOf = [&](const std::string& name) {
      for (size_t i = 0; i < op.params.size(); ++i)
        if (op.params[i].name == name) return i;
      return op.params.size();
    };
    for (size_t i = 0; i < op.params.size(); ++i) {
      const Param& p = op.params[i];
      if (p.usedWhen.empty()) continue;
      ++conditional;
      // A value outside the parameter's range or choices.
      double bad = 0;
      if (p.min) bad = p.minOpen ? *p.min : *p.min - 1;
      else if (p.max) bad = p.maxOpen ? *p.max : *p.max + 1;
      else if (!p.choices.empty()) bad = p.choices.front().value - 1;
      // Every condition met: the value is refused.
      std::vector<std::string> used = base;
      for (const Param::Use& use : p.usedWhen) used[indexOf(use.param)] = std::to_string(use.values.front());
      used[i] = reg::numberText(bad);
      const std::string where = op.name + " " + p.name + " " + used[i] + " (" + p.whenText() + ")";
      const Run refused = run(op, used, true);
      EXPECT_TRUE(refused.argError && refused.why.find(p.name + " " + used[i]) != std::string::npos)
          << "@@ " << where << ": " << refused.why;
      // Each condition broken in turn: the value is not checked, and the
      // operation does with it what it does with a value inside the range.
      for (const Param::Use& use : p.usedWhen) {
        const Param& kind = op.params[indexOf(use.param)];
        for (const Choice& c : kind.choices) {
          if (std::find(use.values.begin(), use.values.end(), c.value) != use.values.end()) continue;
          std::vector<std::string> unused = used;
          unused[indexOf(use.param)] = std::to_string(c.value);
          const Run r = run(op, unused, true);
          std::vector<std::string> inRange = unused;
          inRange[i] = base[i];
          const Run same = run(op, inRange, true);
          const std::string with = where + " with " + use.param + " " + std::to_string(c.value);
          EXPECT_FALSE(r.argError) << "@@ " << with << ": " << r.why;
          EXPECT_EQ(r.ok, same.ok) << "@@ " << with << ": " << r.why << " / " << same.why;
        }
      }
    }
  }
  EXPECT_GT(conditional, 0);
}

// One operation looked up alone (families registered only until one holds
// it) has the record the whole table has; a record found stays intact while
// later searches register the other families; a name no family holds has none.
TEST(FindOp, GivesTheRecordTheWholeTableHas) {
  const OpTable& all = allOps();
  ASSERT_FALSE(all.ops().empty());
  // The first family's first operation, found before any other family is made.
  const OpInfo* first = findOp(all.ops().front().name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(findOp("No_Such_Operation"), nullptr);  // registers every family
  for (const OpInfo& op : all.ops()) {
    SCOPED_TRACE(op.name);
    const OpInfo* found = findOp(op.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, op.name);
    EXPECT_EQ(found->returnsImage, op.returnsImage);
    EXPECT_EQ(found->paramTypes, op.paramTypes);
    ASSERT_EQ(found->params.size(), op.params.size());
    for (size_t i = 0; i < op.params.size(); ++i) {
      EXPECT_EQ(found->params[i].name, op.params[i].name);
      EXPECT_EQ(found->params[i].kind, op.params[i].kind);
      EXPECT_EQ(found->params[i].rangeText(), op.params[i].rangeText());
      EXPECT_EQ(found->params[i].defaultValue, op.params[i].defaultValue);
    }
    EXPECT_EQ(findOp(op.name), found);  // the same record every time
  }
  EXPECT_EQ(findOp(all.ops().front().name), first);
  EXPECT_EQ(first->name, all.ops().front().name);
  EXPECT_EQ(first->params.size(), all.ops().front().params.size());
}

}  // namespace
