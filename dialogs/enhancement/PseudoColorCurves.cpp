/*
 * Keeps three curves of control points, one per colour band. Each curve is an array of 256 levels
 * in which -1 means no point, and reset pins the ends at 0 and 255. Mouse input runs press, then
 * any number of moves, then release. press selects the nearest point within 5 levels on the shown
 * bands, move drags it, and release either adds a point, drops the dragged one, or deletes it.
 * rebuild interpolates the shown bands into RemapTable, three interleaved bytes per level.
 * fileBytes interpolates all three bands, lays them out band after band, and ends with one zero
 * byte.
 */
#include "dialogs/enhancement/PseudoColorCurves.h"

#include <cmath>
#include <cstdlib>

namespace enhancement {

namespace {

// Clips to 0–255 and truncates downward, so 12.9 gives 12 and -3 gives 0.
uint8_t clipLevel(double v) {
  if (v > 255) return 255;
  if (v < 0) return 0;
  return static_cast<uint8_t>(std::floor(v));
}

}  // namespace

void PseudoColorCurves::reset() {
  for (auto& curve : points) {
    curve.fill(-1);
    curve[0] = 0;
    curve[255] = 255;
  }
  SelectedX = SelectedY = -1;
}

std::pair<int, int> PseudoColorCurves::FindNearestPoint(int x, int y) const {
  std::pair<int, int> best{-1, -1};
  // The largest possible cost is 10, so any point in the window beats 1000. A tie keeps the first
  // found: lower band, then lower x.
  int bestCost = 1000;
  for (int b = 0; b < 3; ++b) {
    if (!shown(b)) continue;
    for (int j = x - 5; j <= x + 5; ++j) {
      if (j < 0 || j > 255) continue;
      const int v = points[b][j];
      if (v == -1 || std::abs(v - y) > 5) continue;
      const int cost = std::abs(v - y) + std::abs(j - x);
      if (cost < bestCost) {
        bestCost = cost;
        best = {j, v};
      }
    }
  }
  return best;
}

void PseudoColorCurves::MovePoint(int x, int y) {
  if (SelectedX == -1 || SelectedY == -1) return;
  for (int b = 0; b < 3; ++b) {
    // Only bands whose point at SelectedX has the selected level move with the drag; a band whose
    // curve differs there stays put.
    if (!shown(b) || points[b][SelectedX] != SelectedY) continue;
    points[b][SelectedX] = -1;
    points[b][x] = static_cast<int16_t>(y);
  }
}

void PseudoColorCurves::DeletePoint(int x, int y) {
  if (SelectedX == -1 || SelectedY == -1) return;
  for (int b = 0; b < 3; ++b)
    if (shown(b) && points[b][x] == y) points[b][x] = -1;
}

void PseudoColorCurves::Add(int x, int y) {
  // A click outside the 256×256 grid adds nothing.
  if (x < 0 || x > 255 || y < 0 || y > 255) return;
  for (int b = 0; b < 3; ++b)
    if (shown(b)) points[b][x] = static_cast<int16_t>(y);
}

void PseudoColorCurves::press(int x, int y) {
  const auto [px, py] = FindNearestPoint(x, y);
  SelectedX = static_cast<int16_t>(px);
  SelectedY = static_cast<int16_t>(py);
}

bool PseudoColorCurves::move(int x, int y) {
  if (SelectedX == -1 || SelectedY == -1) return false;
  // The end points can move only up and down, never off x 0 or 255.
  if (SelectedX == 0) x = 0;
  if (SelectedX == 255) x = 255;
  MovePoint(x, y);
  SelectedX = static_cast<int16_t>(x);
  SelectedY = static_cast<int16_t>(y);
  return true;
}

void PseudoColorCurves::release(int x, int y, bool leftButton) {
  if (SelectedX == -1 || SelectedY == -1) {
    if (leftButton) Add(x, y);
  } else {
    if (SelectedX == 0) x = 0;
    if (SelectedX == 255) x = 255;
    if (leftButton) MovePoint(x, y);
    else if (x != 0 && x != 255) DeletePoint(SelectedX, SelectedY);
  }
  SelectedX = SelectedY = -1;
}

std::vector<std::pair<int, int>> PseudoColorCurves::pointList(int b) const {
  std::vector<std::pair<int, int>> list;
  for (int L = 0; L < 256; ++L)
    if (points[b][L] != -1) list.emplace_back(L, points[b][L]);
  return list;
}

void PseudoColorCurves::InterpolateLinear(int b, const std::vector<std::pair<int, int>>& list,
                                          std::array<uint8_t, 768>& table) {
  for (size_t k = 1; k < list.size(); ++k) {
    const auto [x0, y0] = list[k - 1];
    const auto [x1, y1] = list[k];
    // pointList gives strictly increasing x, so x1 > x0 and the division is safe. For (0,0) to
    // (255,255) the slope is 1 and each level maps to itself. The shared end of two segments is
    // written twice with the same y0.
    const double slope = static_cast<double>(y1 - y0) / (x1 - x0);
    for (int L = x0; L <= x1; ++L) {
      const double v = y0 + std::floor(slope * (L - x0));
      table[3 * L + b] = clipLevel(v);
    }
  }
}

void PseudoColorCurves::InterpolateLagrange(int b, const std::vector<std::pair<int, int>>& list,
                                            std::array<uint8_t, 768>& table) {
  for (int L = 0; L < 256; ++L) {
    double s = 0;
    for (size_t k = 0; k < list.size(); ++k) {
      double p = 1;
      for (size_t i = 0; i < list.size(); ++i) {
        if (i == k) continue;
        // Each term is the Lagrange basis product for point k at level L. The x values are
        // distinct, so no denominator is zero; values beyond 0–255 are clipped below.
        p = static_cast<double>(L - list[i].first) * p / static_cast<double>(list[k].first - list[i].first);
      }
      s += list[k].second * p;
    }
    table[3 * L + b] = clipLevel(s);
  }
}

void PseudoColorCurves::InterpolateBand(int b, const std::vector<std::pair<int, int>>& list,
                                        std::array<uint8_t, 768>& table) const {
  if (interpolation == Interpolation::Linear) InterpolateLinear(b, list, table);
  else InterpolateLagrange(b, list, table);
}

void PseudoColorCurves::rebuild() {
  for (int b = 0; b < 3; ++b)
    if (shown(b)) InterpolateBand(b, pointList(b), RemapTable);
}

std::array<uint8_t, 769> PseudoColorCurves::fileBytes() const {
  // fileBytes works on a local table, so RemapTable is left unchanged; unlike rebuild, it also
  // includes hidden bands.
  std::array<uint8_t, 768> table{};
  for (int b = 0; b < 3; ++b) InterpolateBand(b, pointList(b), table);
  std::array<uint8_t, 769> bytes{};
  for (int b = 0; b < 3; ++b)
    for (int L = 0; L < 256; ++L) bytes[256 * b + L] = table[3 * L + b];
  bytes[768] = 0;
  return bytes;
}

}  // namespace enhancement
