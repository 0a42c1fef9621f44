// The pseudocolour curve editor's model: three transfer curves (red, green,
// blue output level over the input gray level 0..255) given by control
// points, the mouse protocol that picks, moves, adds and deletes points, and
// the interpolation into a lookup table. Levels only: the window converts
// positions.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace enhancement {

class PseudoColorCurves {
 public:
  enum class Interpolation { Linear, Lagrange };
  // 0 all curves, 1 red, 2 green, 3 blue.
  enum BandChoice { All = 0, Red = 1, Green = 2, Blue = 3 };

  PseudoColorCurves() { reset(); }
  // Every curve the identity: points (0, 0) and (255, 255) only.
  void reset();

  // Points of band b (0 red, 1 green, 2 blue): element L is the output level
  // of the point at input level L, -1 where there is none.
  std::array<std::array<int16_t, 256>, 3> points{};
  // Interleaved lookup table: 3 L + b, rebuilt for the shown bands by rebuild().
  std::array<uint8_t, 768> RemapTable{};
  int16_t SelectedX = -1;
  int16_t SelectedY = -1;
  BandChoice band = All;
  Interpolation interpolation = Interpolation::Linear;

  bool shown(int b) const { return band == All || band == b + 1; }

  // The shown point nearest to (x, y) within 5 levels on each axis, or
  // (-1, -1): red before green before blue, lower input level first.
  std::pair<int, int> FindNearestPoint(int x, int y) const;
  // Moves the selected point of the shown curves to (x, y).
  void MovePoint(int x, int y);
  // Removes the point (x, y) from the shown curves (only while one is selected).
  void DeletePoint(int x, int y);
  // Sets the point at input level x to y in every shown curve.
  void Add(int x, int y);

  // The mouse, in levels (already limited to 0..255).
  void press(int x, int y);
  // Answers whether a point moved (the window repaints).
  bool move(int x, int y);
  void release(int x, int y, bool leftButton);

  // The points of band b as (input, output) pairs in input order.
  std::vector<std::pair<int, int>> pointList(int b) const;
  // Fills band b of `table` from `list` with the chosen interpolation.
  void InterpolateBand(int b, const std::vector<std::pair<int, int>>& list,
                       std::array<uint8_t, 768>& table) const;
  // The repaint's step: each shown band of RemapTable from its points.
  void rebuild();
  // The mapping file: red 0..255, green, blue, then one 0; every band built
  // from its own points, shown or not.
  std::array<uint8_t, 769> fileBytes() const;

  static void InterpolateLinear(int b, const std::vector<std::pair<int, int>>& list,
                                std::array<uint8_t, 768>& table);
  static void InterpolateLagrange(int b, const std::vector<std::pair<int, int>>& list,
                                  std::array<uint8_t, 768>& table);
};

}  // namespace enhancement
