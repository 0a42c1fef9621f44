/*
 * Forwards the server's shape geometry so that masks built by the windows hold the same cells as
 * the server's images. Two pieces are its own: circleCut, which explains why a mask cannot hold a
 * circle, and lineEnds, which gives the endpoints of the four line shapes. lineCells collects
 * walkLine's callback cells into a vector.
 */
#include "bridge/Shapes.h"

#include <sstream>

#include "server/Shapes.h"

namespace qelt::shapes {

int64_t middleCell(int64_t n) { return qelt::middleCell(n); }

bool insideCircle(int64_t dCol, int64_t dRow, double radius) { return qelt::insideCircle(dCol, dRow, radius); }

std::string circleCut(double diameter, int64_t rows, int64_t cols) {
  // The circle reaches as far below and right of the centre cell as above
  // and left of it; an even side has one cell fewer there (n - 1 - n / 2).
  const int64_t across = circleAcross(diameter);
  const bool rowsCut = across > rows, colsCut = across > cols;
  // An empty text means the circle fits; callers can test it with empty().
  if (!rowsCut && !colsCut) return {};
  std::ostringstream text;
  text << "A circle of diameter " << diameter << " is " << across << " cells across: the mask's ";
  // Only the cut sides are named, and when both are cut they are joined with " and ".
  if (rowsCut) text << rows << " rows";
  if (rowsCut && colsCut) text << " and ";
  if (colsCut) text << cols << " columns";
  text << " would cut it.";
  return text.str();
}

bool insideBlock(int64_t dCol, int64_t dRow, int64_t width, int64_t height) {
  return qelt::insideBlock(dCol, dRow, width, height);
}

// The mask side is turned into its centre cell first, because the server's blockStart takes that
// cell, not the side.
int64_t blockStart(int64_t maskSide, int64_t side) { return qelt::blockStart(qelt::middleCell(maskSide), side); }

LineEnds lineEnds(MaskShape shape, int32_t rows, int32_t cols) {
  const auto midRow = static_cast<int32_t>(qelt::middleCell(rows));
  const auto midCol = static_cast<int32_t>(qelt::middleCell(cols));
  switch (shape) {
    // On 5 rows by 7 columns, midRow is 2, giving the line (0,2) to (6,2).
    case MaskShape::HorizontalLine: return {0, midRow, cols - 1, midRow};
    case MaskShape::VerticalLine: return {midCol, 0, midCol, rows - 1};
    // The slash runs from the bottom-left corner to the top-right corner; the backslash runs
    // top-left to bottom-right.
    case MaskShape::Slash: return {0, rows - 1, cols - 1, 0};
    case MaskShape::Backslash: return {0, 0, cols - 1, rows - 1};
    // Circle and Rectangle have no ends and get all zeros.
    default: return {0, 0, 0, 0};
  }
}

std::vector<std::pair<int64_t, int64_t>> lineCells(const LineEnds& ends) {
  std::vector<std::pair<int64_t, int64_t>> cells;
  // The cells come in the order walkLine visits them, from the start end.
  walkLine(ends.x0, ends.y0, ends.x1, ends.y1, [&](int64_t x, int64_t y) { cells.emplace_back(x, y); });
  return cells;
}

}  // namespace qelt::shapes
