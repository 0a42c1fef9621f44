// Which cells a shape of a given size holds. The server's shape images
// (Create_Circle, Create_Rectangle, Create_Line) and the masks the windows
// build themselves (through the bridge, bridge/Shapes.h) draw every shape by
// these rules, so a blur mask and a degradation function of the same shape
// and size hold the same cells whatever the parity of the size and of the
// mask.
//
// The rule for every shape in a mask of m rows and n columns:
//   - the mask's centre is its cell (m / 2, n / 2) (middleCell): the middle
//     cell of an odd side, the lower and right of the two middle cells of an
//     even one, where Specify_Filter anchors a mask and the restoration
//     filters take the centre of a degradation function;
//   - a circle of diameter d is the cells at most d / 2 from the centre
//     (insideCircle); it reaches floor(d / 2) cells each way, so it is
//     2 floor(d / 2) + 1 cells across (circleAcross): d for an odd d, d + 1
//     for an even one, and a mask side below that cuts it;
//   - a rectangle of width W and height H is exactly W columns and H rows,
//     its own middle cell (H / 2, W / 2) on the mask's centre (insideBlock,
//     blockStart): an even side leans up and left, H / 2 rows above the
//     centre row and H / 2 - 1 below, as the mask's own even side does, so
//     a block of the mask's size is the whole mask;
//   - a line from one cell to another takes one cell at each step along its
//     longer axis, walked from the end nearer the top left, and on the other
//     axis the whole part of the exact share, floor(M t / N), for the t-th
//     of N steps across M cells (walkLine): the horizontal and vertical
//     lines through the centre and the two diagonals from corner to corner.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace qelt {

// The centre cell of a side of `n` cells: n / 2.
constexpr int64_t middleCell(int64_t n) { return n / 2; }

// True when the cell `dx` columns and `dy` rows from the centre lies at most
// `radius` from it: dx^2 + dy^2 <= radius^2. A radius below 0 holds no cell.
inline bool insideCircle(int64_t dx, int64_t dy, double radius) {
  const double x = static_cast<double>(dx), y = static_cast<double>(dy);
  return radius >= 0 && x * x + y * y <= radius * radius;
}

// The cells across a circle of that diameter, through its centre:
// 2 floor(d / 2) + 1 (0 for a diameter below 0). A mask side below it cuts
// the circle.
inline int64_t circleAcross(double diameter) {
  if (!(diameter >= 0)) return 0;
  return 2 * static_cast<int64_t>(diameter / 2) + 1;
}

// The first of `side` cells whose own middle cell (side / 2) is the cell
// `centre`: centre - side / 2.
constexpr int64_t blockStart(int64_t centre, int64_t side) { return centre - side / 2; }

// True when the cell `dx` columns and `dy` rows from the centre lies in the
// block of `width` columns and `height` rows about it (blockStart on both
// axes): -W / 2 <= dx < W - W / 2, and likewise dy with H.
constexpr bool insideBlock(int64_t dx, int64_t dy, int64_t width, int64_t height) {
  return dx >= -(width / 2) && dx < width - width / 2 && dy >= -(height / 2) && dy < height - height / 2;
}

// Calls plot(x, y) for every cell of the line from (x0, y0) to (x1, y1), one
// cell per step along the longer axis (the horizontal one when both are
// equal), from the end with the smaller coordinate on that axis; the other
// coordinate moves from that end's by floor(M t / N) at step t, N and M the
// cells the line spans on the longer and the other axis. Both ends are on
// the line, and the ends given either way round draw the same cells.
template <class Plot>
void walkLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Plot&& plot) {
  const bool acrossX = std::llabs(x1 - x0) >= std::llabs(y1 - y0);
  // u: the longer axis, v: the other; the walk starts at the smaller u.
  int64_t u0 = acrossX ? x0 : y0, v0 = acrossX ? y0 : x0;
  int64_t u1 = acrossX ? x1 : y1, v1 = acrossX ? y1 : x1;
  if (u1 < u0) {
    std::swap(u0, u1);
    std::swap(v0, v1);
  }
  const int64_t n = u1 - u0 + 1, m = std::llabs(v1 - v0) + 1;
  const int64_t step = v1 < v0 ? -1 : 1;
  for (int64_t t = 0; t < n; ++t) {
    const int64_t v = v0 + step * (m * t / n);
    if (acrossX)
      plot(u0 + t, v);
    else
      plot(v, u0 + t);
  }
}

}  // namespace qelt
