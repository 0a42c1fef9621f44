// Every compressed-data decoder as a function of the file's bytes, for the
// fuzz targets and their seed corpus.
#pragma once

#include <span>

#include "server/ops/lossless/lossless.h"
#include "server/ops/lossy/lossy.h"

namespace qelt::fuzzing {

inline std::optional<Image> jpeg(std::span<const uint8_t> f) {
  return jpegDecompress(f, JpegDecodeParams{});
}
inline std::optional<Image> zonal1(std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON); }
inline std::optional<Image> zonal2(std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON2); }

}  // namespace qelt::fuzzing
