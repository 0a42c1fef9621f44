// The server's shapes cell by cell, for the masks the windows build
// themselves: a mask drawn by these rules holds the cells the server's image
// of the same shape holds (the rules are the server's, server/Shapes.h). In a
// mask of m rows and n columns every shape is centred on the cell
// (m / 2, n / 2); a circle of diameter d keeps the cells at most d / 2 from
// it; a W x H rectangle is exactly W columns and H rows with its own middle
// cell (H / 2, W / 2) there, an even side leaning up and left; the lines run
// through the centre or from corner to corner, one cell per step along the
// longer axis.
//
//   shapes::insideCircle(1, 3, 7 / 2.0)  -> true   (10 <= 12.25)
//   shapes::insideCircle(2, 3, 7 / 2.0)  -> false  (13 > 12.25)
//   shapes::insideBlock(-2, 1, 4, 4)     -> true   (columns -2 .. 1)
//   shapes::insideBlock(2, 0, 4, 4)      -> false
//   shapes::blockStart(6, 4)             -> 1      (6 / 2 - 4 / 2)
//   shapes::circleCut(4, 4, 4)           -> "A circle of diameter 4 is 5 cells
//                                            across: the mask's 4 rows and 4
//                                            columns would cut it."
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qelt::shapes {

// The blur shapes of the two mask panels, in their lists' order.
enum class MaskShape { Circle, Rectangle, HorizontalLine, VerticalLine, Slash, Backslash };

// The centre cell of a mask side of `n` cells: n / 2.
int64_t middleCell(int64_t n);

// Whether the cell `dCol` columns and `dRow` rows from a circle's centre lies
// in the circle of that radius, as Create_Circle draws it; the circle of
// diameter d has radius d / 2. A radius below 0 holds no cell.
bool insideCircle(int64_t dCol, int64_t dRow, double radius);

// Why a mask of `rows` x `cols` cannot hold the circle of that diameter about
// its centre cell (the mask would cut it), or an empty text when it can.
std::string circleCut(double diameter, int64_t rows, int64_t cols);

// Whether the cell `dCol` columns and `dRow` rows from the centre lies in the
// rectangle of `width` columns and `height` rows about it.
bool insideBlock(int64_t dCol, int64_t dRow, int64_t width, int64_t height);

// The first column (row) of a rectangle `side` cells wide (high) about the
// centre cell of a mask side of `maskSide` cells: Create_Rectangle's top-left.
int64_t blockStart(int64_t maskSide, int64_t side);

// The ends of a line shape in a mask of `rows` x `cols`, as Create_Line
// takes them: start column and row, end column and row. Only the four
// lines have ends.
struct LineEnds {
  int32_t x0, y0, x1, y1;
};
LineEnds lineEnds(MaskShape shape, int32_t rows, int32_t cols);

// The cells (column, row) of the line between those ends, as Create_Line
// draws it.
std::vector<std::pair<int64_t, int64_t>> lineCells(const LineEnds& ends);

}  // namespace qelt::shapes
