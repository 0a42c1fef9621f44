// Which cells a circle holds. The server's circle images and the masks the
// windows build themselves (through the bridge) draw a circle by this one
// rule, so a mask of diameter d and a circle of radius d / 2 hold the same
// cells whatever the parity of d and of the mask.
#pragma once

#include <cstdint>

namespace qelt {

// True when the cell `dx` columns and `dy` rows from the centre lies at most
// `radius` from it: dx^2 + dy^2 <= radius^2. A radius below 0 holds no cell.
inline bool insideCircle(int64_t dx, int64_t dy, double radius) {
  const double x = static_cast<double>(dx), y = static_cast<double>(dy);
  return radius >= 0 && x * x + y * y <= radius * radius;
}

}  // namespace qelt
