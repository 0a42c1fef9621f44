// The server's shapes cell by cell, for the masks the windows build
// themselves: a mask drawn by these rules holds the cells the server's image
// of the same shape holds.
//
//   shapes::insideCircle(1, 3, 7 / 2.0)  -> true   (10 <= 12.25)
//   shapes::insideCircle(2, 3, 7 / 2.0)  -> false  (13 > 12.25)
#pragma once

#include <cstdint>

namespace qelt::shapes {

// Whether the cell `dCol` columns and `dRow` rows from a circle's centre lies
// in the circle of that radius, as Create_Circle draws it; the circle of
// diameter d has radius d / 2. A radius below 0 holds no cell.
bool insideCircle(int64_t dCol, int64_t dRow, double radius);

}  // namespace qelt::shapes
