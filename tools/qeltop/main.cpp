// qeltop: runs any imaging-server operation on image files.
//
//   qeltop --list
//   qeltop NAME ARG... [-o FILE]...
//
// An image parameter is a file read with Read_Image; a number is decimal text;
// a text is taken as it is; an array is comma-separated numbers. An image
// result goes to the first -o FILE (format from the extension), images the
// operation fills in its arguments to the following ones; any other result is
// printed on one line.
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "server/Image.h"
#include "server/Registry.h"
#include "server/ServerError.h"

using namespace qelt;

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  const OpTable& ops = allOps();
  if (argc < 2) return fail("usage: qeltop --list | qeltop NAME ARG... [-o FILE]...");
  std::string name = argv[1];
  if (name == "--list") {
    for (const OpInfo& op : ops.ops()) {
      std::cout << op.name;
      for (size_t i = 0; i < op.paramNames.size(); ++i) {
        std::string n = op.paramNames[i];
        if (!n.empty() && n[0] == '@') n.erase(0, 1);
        std::cout << ' ' << n << ':' << op.paramTypes[i];
      }
      std::cout << (op.returnsImage ? " -> image" : "") << '\n';
    }
    return 0;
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
  if (args.size() != op->paramNames.size())
    return fail(name + " takes " + std::to_string(op->paramNames.size()) + " arguments");

  ImagingServer server;
  OpCall call{server, args, {}, {}};
  OpResult res;
  try {
    res = op->run(call);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::vector<int32_t> images;
  if (op->returnsImage) {
    if (res.image == 0 || res.image == -1) return fail(name + " failed");
    images.push_back(res.image);
  } else {
    printValue(res.value);
  }
  for (int32_t h : call.outputs) images.push_back(h);
  for (size_t i = 0; i < outFiles.size() && i < images.size(); ++i) {
    int fmt = formatForPath(outFiles[i]);
    if (fmt < 0) return fail("unknown file extension: " + outFiles[i]);
    if (images[i] <= 0) return fail("no image for " + outFiles[i]);
    try {
      server.Write_Image(images[i], outFiles[i], 1, 0, fmt, 0);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }
  return 0;
}
