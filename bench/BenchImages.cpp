#include "bench/BenchImages.h"

#include <cstdlib>
#include <stdexcept>

#include <malloc.h>

#include "server/io/ImageIO.h"

namespace qelt::bench {

namespace {
// Keep freed memory in the heap instead of returning large blocks to the
// system: otherwise every 64 MB result of a 4096x4096 run is fresh pages,
// whose faults cost more than the operation itself on some machines and
// drown what is measured. Ours and OpenCV's calls benefit alike. Set
// QELT_BENCH_FRESH_PAGES to measure with fresh pages.
const bool kKeepFreedMemory = [] {
  if (std::getenv("QELT_BENCH_FRESH_PAGES")) return false;
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();
}  // namespace

std::string imagePath(const std::string& name) { return std::string(QELT_IMAGES_DIR) + "/" + name; }

Image photo(bool colour, int size) {
  auto src = io::readImageFile(imagePath(colour ? "astronaut.ppm" : "camera.pgm"));
  if (!src) throw std::runtime_error("cannot read the benchmark photograph");
  Image out = src->likeZeros();
  for (size_t b = 0; b < src->bands.size(); ++b) {
    cv::Mat tiled;
    cv::repeat(src->bands[b], (size + src->rows() - 1) / src->rows(),
               (size + src->cols() - 1) / src->cols(), tiled);
    out.bands[b] = tiled(cv::Rect(0, 0, size, size)).clone();
  }
  return out;
}

Image photoAs(bool colour, int32_t dataType, int size) {
  Image im = photo(colour, size);
  im.dataType = dataType;
  for (cv::Mat& b : im.bands) b = convertBand(b, dataType);
  return im;
}

}  // namespace qelt::bench
