// qeltop: runs any imaging-server operation on image files.
//
//   qeltop --list
//   qeltop --help NAME
//   qeltop --catalogue
//   qeltop NAME ARG... [-o FILE]...
//
// --catalogue prints the operation catalogue for programs, one line per
// operation and one per parameter, fields separated by tabs:
//   op<TAB>NAME<TAB>image|value<TAB>HELP
//   param<TAB>NAME<TAB>PARAM<TAB>TYPE<TAB>MIN<TAB>MAX<TAB>RULE<TAB>DEFAULT<TAB>CHOICES<TAB>HELP
// TYPE is image, image list, output image, integer, real, text, list, choice
// or output list; a MIN or MAX the value may not reach has > or < before it;
// RULE is the largest value as a formula of the input image; CHOICES are
// value=meaning separated by |. Empty fields are empty.
//
// An image parameter is a file read with Read_Image; a number is decimal text;
// a text is taken as it is; an array is comma-separated numbers, or written as
// the console shows it, "[0*3 255 7]" (blank-separated in brackets, a run of
// one value as value*count), so a console line replays with its arrays as
// they stand. An image the
// operation fills in an argument (an image-out parameter) takes the word "-" in
// its place, or all of them are left out. The image result goes to the first
// -o FILE (format from the extension), the filled images to the following ones
// in parameter order (a filled image no -o FILE takes is not made where the
// operation can leave it out); any other result is printed on one line. An -o that no
// image of the operation writes is an error. A failure prints the server's
// reason and, for each QELT_OP method that runs the operation, the code that
// method sets and its error text. A value outside a parameter's range is
// refused before the operation runs, naming the parameter, the value and the
// range.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bridge/codes/ErrorCodes.h"
#include "server/Image.h"
#include "server/LargeBlocks.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/ServerError.h"
#include "server/io/ImageIO.h"

using namespace qelt;

namespace {

const char* kUsage =
    "usage: qeltop --list | qeltop --help NAME | qeltop --catalogue | qeltop NAME ARG... [-o FILE]...\n"
    "  an image-out parameter takes the word - (or leave them all out); the image result\n"
    "  goes to the first -o FILE, image-out parameters to the following ones";

int formatForPath(const std::string& path) {
  static const std::map<std::string, int> byExt = {
      {".pbm", IF_PBM}, {".pgm", IF_PGM}, {".ppm", IF_PPM}, {".tif", IF_TIF},
      {".tiff", IF_TIF}, {".gif", IF_GIF}, {".ras", IF_RAS}, {".sgi", IF_IRIS},
      {".rgb", IF_IRIS}, {".bmp", IF_BMP}, {".jpg", IF_JPG}, {".jpeg", IF_JPG},
      {".itx", IF_ITX}, {".elt", IF_ELT}, {".eps", IF_EPS}, {".ps", IF_PS}};
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return -1;
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = byExt.find(ext);
  return it == byExt.end() ? -1 : it->second;
}

void printValue(const Variant& v) {
  if (v.isEmpty()) return;
  if (v.isText()) {
    std::cout << v.text() << '\n';
    return;
  }
  for (size_t i = 0; i < v.size(); ++i) std::cout << (i ? " " : "") << reg::numberText(v.at(i));
  std::cout << '\n';
}

int fail(const std::string& why) {
  std::cerr << "qeltop: " << why << '\n';
  return 1;
}

// The failure of `op`, with the codes the bridge methods running it set for
// this kind of failure.
int failWithCodes(const std::string& op, const std::string& why, bool raised) {
  std::cerr << "qeltop: " << op << " failed" << (why.empty() ? "" : ": " + why) << '\n';
  for (const MethodCode& m : methodCodesFor(op)) {
    if ((m.on == FailsOn::Raised) != raised) continue;
    std::cerr << "qeltop: bridge code " << m.code << " (QELT_OP::" << m.method
              << "): " << errorText(m.code) << '\n';
  }
  return 1;
}

bool isImageOut(const OpInfo& op, size_t i) { return op.params[i].kind == ParamKind::OutputImage; }

size_t imageOutCount(const OpInfo& op) {
  size_t n = 0;
  for (size_t i = 0; i < op.params.size(); ++i) n += isImageOut(op, i);
  return n;
}

const char* roleOf(ParamKind kind) {
  switch (kind) {
    case ParamKind::Image: return "image file read as input";
    case ParamKind::ImageList: return "comma-separated image files read as input";
    case ParamKind::OutputImage: return "image the operation makes: give -, it goes to an -o FILE";
    case ParamKind::Text: return "text, taken as it is";
    case ParamKind::Real: return "real number";
    case ParamKind::Integer: return "whole number";
    case ParamKind::Choice: return "one of the numbers listed";
    case ParamKind::List: return "comma-separated numbers";
    case ParamKind::OutputList: return "how many numbers the operation fills (printed)";
  }
  return "";
}

// The data types an image parameter admits, when not all.
std::string typesText(uint8_t types) {
  if (types == kAnyType) return "";
  if (types == kRealTypes) return "not COMPLEX";
  static const char* names[] = {"BYTE", "SHORT", "INTEGER", "FLOAT", "DOUBLE", "COMPLEX"};
  std::string s;
  for (int b = 0; b < 6; ++b)
    if (types & (1 << b)) s += (s.empty() ? "" : ", ") + std::string(names[b]);
  return s;
}

int help(const OpInfo& op) {
  std::cout << op.name;
  for (const Param& p : op.params) std::cout << ' ' << p.name;
  std::cout << (op.returnsImage ? "  -> image (first -o FILE)" : "  -> value printed") << '\n';
  if (!op.help.empty()) std::cout << "  " << op.help << '\n';
  size_t width = 0;
  for (const Param& p : op.params) width = std::max(width, p.name.size());
  const std::string indent(width + 4, ' ');
  for (size_t i = 0; i < op.params.size(); ++i) {
    const Param& p = op.params[i];
    std::cout << "  " << p.name << std::string(width - p.name.size() + 2, ' ') << op.paramTypes[i]
              << ": " << roleOf(p.kind) << '\n';
    // What it means, the values it takes and its default.
    if (!p.help.empty()) std::cout << indent << p.help << '\n';
    if (!p.usedWhen.empty()) std::cout << indent << p.whenText() << '\n';
    if (p.kind == ParamKind::Image || p.kind == ParamKind::ImageList) {
      const std::string t = typesText(p.types);
      if (!t.empty()) std::cout << indent << "data types: " << t << '\n';
    }
    for (const Choice& c : p.choices) std::cout << indent << c.value << "  " << c.meaning << '\n';
    if (p.choices.empty() && p.hasRange()) std::cout << indent << "range: " << p.rangeText() << '\n';
    if (!p.defaultValue.empty()) std::cout << indent << "default: " << p.defaultValue << '\n';
  }
  if (op.failure) std::cout << "  answers " << reg::numberText(*op.failure) << " when it fails\n";
  if (op.success) std::cout << "  answers " << reg::numberText(*op.success) << " when it succeeds\n";
  return 0;
}

int list(const OpTable& ops) {
  for (const OpInfo& op : ops.ops()) {
    std::cout << op.name;
    for (size_t i = 0; i < op.params.size(); ++i) {
      const Param& p = op.params[i];
      std::cout << ' ' << p.name << ':' << op.paramTypes[i];
      if (p.hasRange()) std::cout << '[' << p.rangeText() << ']';
      if (!p.defaultValue.empty()) std::cout << '=' << p.defaultValue;
    }
    std::cout << (op.returnsImage ? " -> image" : "") << '\n';
  }
  std::cout << "(an image-out parameter takes the word -, its image goes to an -o FILE;\n"
               " [range] the values it takes, =value its default)\n";
  return 0;
}

// One field of the catalogue dump: no tabs or line breaks inside.
std::string field(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

std::string bound(const std::optional<double>& v, bool open, const char* sign) {
  if (!v) return "";
  return (open ? std::string(sign) : std::string()) + reg::numberText(*v);
}

int catalogue(const OpTable& ops) {
  for (const OpInfo& op : ops.ops()) {
    std::cout << "op\t" << field(op.name) << '\t' << (op.returnsImage ? "image" : "value") << '\t'
              << field(op.help) << '\n';
    for (const Param& p : op.params) {
      std::string choices;
      for (const Choice& c : p.choices)
        choices += (choices.empty() ? "" : "|") + std::to_string(c.value) + "=" + c.meaning;
      std::cout << "param\t" << field(op.name) << '\t' << field(p.name) << '\t'
                << kindName(p.kind) << '\t' << bound(p.min, p.minOpen, ">") << '\t'
                << bound(p.max, p.maxOpen, "<") << '\t' << ruleText(p.rule) << '\t'
                << field(p.defaultValue) << '\t' << field(choices) << '\t' << field(p.help) << '\n';
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail(kUsage);
  std::string name = argv[1];
  if (name == "--list") return list(allOps());
  if (name == "--catalogue") return catalogue(allOps());
  if (name == "--help") {
    if (argc != 3) return fail(kUsage);
    const OpInfo* op = findOp(argv[2]);
    if (!op) return fail(std::string("unknown operation: ") + argv[2]);
    return help(*op);
  }
  // Only the records of the families up to the one that holds the operation
  // are made.
  const OpInfo* op = findOp(name);
  if (!op) return fail("unknown operation: " + name);

  std::vector<std::string> args, outFiles;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o") {
      if (i + 1 >= argc) return fail("-o needs a file name");
      outFiles.push_back(argv[++i]);
    } else {
      args.push_back(a);
    }
  }
  const size_t nParams = op->params.size(), nOut = imageOutCount(*op);
  if (nOut > 0 && args.size() == nParams - nOut) {
    // The image-out words left out: put their places back.
    std::vector<std::string> full;
    for (size_t i = 0, k = 0; i < nParams; ++i) full.push_back(isImageOut(*op, i) ? "-" : args[k++]);
    args = std::move(full);
  }
  if (args.size() != nParams)
    return fail(name + " takes " + std::to_string(nParams) + " arguments (see qeltop --help " + name + ")");
  const size_t nImages = (op->returnsImage ? 1 : 0) + nOut;
  if (outFiles.size() > nImages)
    return fail(name + " makes " + std::to_string(nImages) + " image" + (nImages == 1 ? "" : "s") +
                "; nothing writes " + outFiles[nImages]);
  for (const std::string& f : outFiles)
    if (formatForPath(f) < 0) return fail("unknown file extension: " + f);

  // An 8-bit binary PGM or PPM read (and copied) to be written as JPEG goes
  // from file to file row by row, the image never held whole; a file that
  // cannot go so is read whole below, which tells why where it fails.
  if ((name == "Read_Image" || name == "Duplicate_Image") && outFiles.size() == 1 &&
      formatForPath(outFiles[0]) == IF_JPG) {
    try {
      if (io::writePnmAsJpeg(args[0], outFiles[0])) return 0;
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }

  ImagingServer server;
  OpCall call{server, args, {}, {}, true};
  // The image-out parameters without an -o FILE are not made where the
  // operation can leave them out.
  call.wantedOutputs = outFiles.size() - std::min(outFiles.size(), size_t(op->returnsImage ? 1 : 0));
  OpResult res;
  lastFailureReason().clear();
  try {
    res = op->run(call);
  } catch (const ArgError& e) {
    return fail(name + ": " + e.what());
  } catch (const std::exception& e) {
    return failWithCodes(name, e.what(), true);
  }
  auto failed = [&] { return failWithCodes(name, lastFailureReason(), false); };
  std::vector<int32_t> images;
  if (op->returnsImage) {
    if (res.image == 0 || res.image == -1) return failed();
    images.push_back(res.image);
  } else {
    if (op->failedWith(res.value)) {
      if (lastFailureReason().empty())
        lastFailureReason() = "answered " + reg::numberText(res.value.number());
      return failed();
    }
    printValue(res.value);
    if (!lastFailureReason().empty()) return failed();
  }
  for (int32_t h : call.outputs) images.push_back(h);
  // The images read for the operation are not needed any more: freed before
  // the results are written, and their memory given back to the system (the
  // allocator would keep it for images this process no longer makes), so
  // they are not held beside a writer's buffers.
  for (int32_t h : call.inputs)
    if (std::find(images.begin(), images.end(), h) == images.end()) server.Delete_Image(h);
  releaseLargeBlocks();
  for (size_t i = 0; i < outFiles.size(); ++i) {
    if (images[i] <= 0) return fail("no image for " + outFiles[i]);
    try {
      server.Write_Image(images[i], outFiles[i], 1, 0, formatForPath(outFiles[i]), 0);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }
  return 0;
}
