// Test pictures for benchmarks: photographs tiled up to a large size.
#pragma once

#include <string>

#include "server/Image.h"

namespace qelt::bench {

// camera.pgm (grey) or astronaut.ppm (colour) tiled to size x size, as BYTE.
Image photo(bool colour, int size = 4096);
// The same converted to `dataType`.
Image photoAs(bool colour, int32_t dataType, int size = 4096);
std::string imagePath(const std::string& name);

}  // namespace qelt::bench
