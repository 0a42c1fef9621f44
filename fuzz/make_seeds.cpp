// Writes a seed corpus for every fuzz target:
//   make_seeds IMAGES_DIR OUT_DIR
// OUT_DIR/read_<format>/ gets the sample files of that format and the files
// our writer makes of small crops of them; OUT_DIR/decode_<codec>/ gets what
// each encoder makes of small crops.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "server/io/ImageIO.h"
#include "fuzz/decoders.h"

using namespace qelt;
namespace fs = std::filesystem;

namespace {

// Makes the target's directory first, so the first seed of a target can be written; a file of the
// same name already there is replaced, since the stream truncates it.
void save(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A small piece of an image keeps seeds small, so each run is fast.
Image crop(const Image& im, int size) {
  // Keeps the top-left corner, at most size by size pixels: the rectangle is clipped to the
  // image's columns and rows, so a 10 by 30 image gives a 10 by 24 crop. Each band is cloned so
  // the crop holds its own pixels.
  Image out = im.likeZeros();
  const cv::Rect r(0, 0, std::min(size, im.cols()), std::min(size, im.rows()));
  for (size_t b = 0; b < im.bands.size(); ++b) out.bands[b] = im.bands[b](r).clone();
  return out;
}

}  // namespace

// Exits with 2 unless exactly the two directories are given.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_seeds IMAGES_DIR OUT_DIR\n";
    return 2;
  }
  const fs::path images = argv[1], out = argv[2];
  // A sample file is copied to read_<target> only when its extension equals one listed here
  // exactly; the comparison is case-sensitive, so a file ending in .PGM is not copied.
  const std::vector<std::pair<std::string, std::vector<std::string>>> byFormat = {
      {"pnm", {".pgm", ".ppm", ".pbm"}}, {"tiff", {".tif"}}, {"gif", {".gif"}},
      {"ras", {".ras"}}, {"sgi", {".sgi"}}, {"bmp", {".bmp"}}, {"jpeg", {".jpg"}}};
  std::vector<Image> crops;
  for (const auto& entry : fs::directory_iterator(images)) {
    const std::string ext = entry.path().extension().string();
    for (const auto& [target, exts] : byFormat)
      for (const std::string& e : exts)
        if (e == ext) {
          fs::create_directories(out / ("read_" + target));
          fs::copy_file(entry.path(), out / ("read_" + target) / entry.path().filename(),
                        fs::copy_options::overwrite_existing);
        }
    // Every file the reader accepts, whatever its extension, gives one crop of at most 24 by 24
    // pixels; a file it refuses adds none.
    if (auto im = io::readImageFile(entry.path().string())) crops.push_back(crop(*im, 24));
  }
  // Several writers share a target folder: pnm gets PGM, PPM and PBM files and ps gets both
  // PostScript and EPS. itx and elt have no sample extension above, so their folders hold only
  // files our writer makes.
  const std::vector<std::pair<std::string, int32_t>> writers = {
      {"pnm", IF_PGM}, {"pnm", IF_PPM}, {"pnm", IF_PBM}, {"tiff", IF_TIF}, {"gif", IF_GIF},
      {"ras", IF_RAS}, {"sgi", IF_IRIS}, {"bmp", IF_BMP}, {"jpeg", IF_JPG}, {"itx", IF_ITX},
      {"elt", IF_ELT}, {"ps", IF_PS}, {"ps", IF_EPS}};
  // The two dpc entries write into the same folder; their names stay apart through the running
  // encoder index k.
  const std::vector<std::pair<std::string, std::function<Bytes(const Image&)>>> encoders = {
      {"huffman", huffmanCompress},
      {"zvl", zvlCompress},
      {"brlc", [](const Image& im) { return brlcCompress(im, 255); }},
      {"dpc", [](const Image& im) { return dpcCompress(im, DpcParams{}); }},
      {"dpc", [](const Image& im) {
         DpcParams p;
         p.clipping = 1;
         p.origin = 3;
         p.bitLength = 3;
         p.deviation = 10;
         return dpcCompress(im, p);
       }},
      {"btc", [](const Image& im) { return btcCompress(im, 4); }},
      {"mbtc", [](const Image& im) { return mbtcCompress(im, 4); }},
      {"pmbtc", [](const Image& im) { return pmbtcCompress(im, 4); }},
      {"dynrlc", [](const Image& im) { return dynRlcCompress(im, 10); }},
      {"jpeg", [](const Image& im) { return jpegCompress(im, JpegEncodeParams{}); }},
      {"zonal1", [](const Image& im) {
         return zonalCompress(im, 8, BlockTransform::DCT, ZoneShape::Triangle, 2, true, IF_ZON);
       }},
      {"zonal2", [](const Image& im) {
         return zonalCompress(im, 8, BlockTransform::Walsh, ZoneShape::Circle, 4, false, IF_ZON2);
       }},
      {"fractal", [](const Image& im) {
         FractalParams p;
         p.sizeMax = 4;
         return fractalCompress(im, p);
       }},
      {"vq", [](const Image& im) {
         VqParams p;
         p.codeSize = 8;
         Codebook used;
         return vqCompress(im, p, used);
       }},
      {"xvq", [](const Image& im) { return xvqCompress(im, 1, 1, false); }},
      {"transform", [](const Image& im) {
         TransformCodingParams p;
         p.table.fill(4);
         return transformCompress(im, p);
       }}};
  // n numbers the crops from 1. A reader seed is named ours<n>_<format code> and an encoder seed
  // ours<n>_<k>, k counting encoders from 0, so the third crop's zvl output is decode_zvl/ours3_1.
  int n = 0;
  for (const Image& im : crops) {
    ++n;
    for (const auto& [target, format] : writers) {
      // A writer or encoder that throws on a crop is reported with its target and skipped; the
      // remaining seeds of that crop are still written.
      try {
        save(out / ("read_" + target), "ours" + std::to_string(n) + "_" + std::to_string(format),
             io::encodeImage(im, format));
      } catch (const std::exception& e) {
        std::cerr << target << ": " << e.what() << "\n";
      }
    }
    int k = 0;
    for (const auto& [target, encode] : encoders) {
      try {
        save(out / ("decode_" + target), "ours" + std::to_string(n) + "_" + std::to_string(k++),
             encode(im));
      } catch (const std::exception& e) {
        std::cerr << target << ": " << e.what() << "\n";
      }
    }
  }
  // Reports the number of crops made, not the number of seed files written.
  std::cout << "seeds from " << crops.size() << " images in " << out << "\n";
  return 0;
}
