// qeltop: runs any imaging-server operation on image files.
//
//   qeltop --list
//   qeltop --help NAME
//   qeltop NAME ARG... [-o FILE]...
//
// An image parameter is a file read with Read_Image; a number is decimal text;
// a text is taken as it is; an array is comma-separated numbers. An image the
// operation fills in an argument (an image-out parameter) takes the word "-" in
// its place, or all of them are left out. The image result goes to the first
// -o FILE (format from the extension), the filled images to the following ones
// in parameter order; any other result is printed on one line. An -o that no
// image of the operation writes is an error. A failure prints the server's
// reason and, for each QELT_OP method that runs the operation, the code that
// method sets and its error text.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bridge/codes/ErrorCodes.h"
#include "server/Image.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/ServerError.h"

using namespace qelt;

namespace {

const char* kUsage =
    "usage: qeltop --list | qeltop --help NAME | qeltop NAME ARG... [-o FILE]...\n"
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
  for (size_t i = 0; i < v.size(); ++i) std::cout << (i ? " " : "") << v.at(i);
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

std::string bareName(std::string n) {
  if (!n.empty() && n[0] == '@') n.erase(0, 1);
  return n;
}

bool isImageOut(const OpInfo& op, size_t i) { return op.paramTypes[i] == "image-out"; }

size_t imageOutCount(const OpInfo& op) {
  size_t n = 0;
  for (size_t i = 0; i < op.paramTypes.size(); ++i) n += isImageOut(op, i);
  return n;
}

const char* roleOf(const std::string& type) {
  if (type == "image") return "image file read as input";
  if (type == "image[]") return "comma-separated image files read as input";
  if (type == "image-out") return "image the operation makes: give -, it goes to an -o FILE";
  if (type == "text") return "text, taken as it is";
  if (type == "float" || type == "double") return "real number";
  if (type == "int") return "whole number";
  return "comma-separated numbers";
}

int help(const OpInfo& op) {
  std::cout << op.name;
  for (const std::string& n : op.paramNames) std::cout << ' ' << bareName(n);
  std::cout << (op.returnsImage ? "  -> image (first -o FILE)" : "  -> value printed") << '\n';
  size_t width = 0;
  for (const std::string& n : op.paramNames) width = std::max(width, bareName(n).size());
  const std::string indent(width + 4, ' ');
  for (size_t i = 0; i < op.paramNames.size(); ++i) {
    std::string n = bareName(op.paramNames[i]);
    std::cout << "  " << n << std::string(width - n.size() + 2, ' ') << op.paramTypes[i] << ": "
              << roleOf(op.paramTypes[i]) << '\n';
    // What it means, the values it takes and its default.
    if (i < op.paramHelp.size() && !op.paramHelp[i].empty())
      std::cout << indent << op.paramHelp[i] << '\n';
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const OpTable& ops = allOps();
  if (argc < 2) return fail(kUsage);
  std::string name = argv[1];
  if (name == "--list") {
    for (const OpInfo& op : ops.ops()) {
      std::cout << op.name;
      for (size_t i = 0; i < op.paramNames.size(); ++i)
        std::cout << ' ' << bareName(op.paramNames[i]) << ':' << op.paramTypes[i];
      std::cout << (op.returnsImage ? " -> image" : "") << '\n';
    }
    std::cout << "(an image-out parameter takes the word -, its image goes to an -o FILE)\n";
    return 0;
  }
  if (name == "--help") {
    if (argc != 3) return fail(kUsage);
    const OpInfo* op = ops.find(argv[2]);
    if (!op) return fail(std::string("unknown operation: ") + argv[2]);
    return help(*op);
  }
  const OpInfo* op = ops.find(name);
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
  const size_t nParams = op->paramNames.size(), nOut = imageOutCount(*op);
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

  ImagingServer server;
  OpCall call{server, args, {}, {}};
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
    printValue(res.value);
    if (!lastFailureReason().empty()) return failed();
  }
  for (int32_t h : call.outputs) images.push_back(h);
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
