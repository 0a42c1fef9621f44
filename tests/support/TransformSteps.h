// What transform coding's quantisation allows, worked out apart from the
// coder: the step of each coefficient of a tile (the grid's step of its
// sub-image, or the JPEG example tables stretched over the tile) and the
// error that steps of those sizes leave after an orthonormal transform.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qelt::test {

// Tables K.1 (luminance) and K.2 (chrominance) of the JPEG standard
// (ITU-T T.81, Annex K), row by row.
inline constexpr int kTableK1[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
inline constexpr int kTableK2[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                     24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The frequency band of index i of a tile of side B, coarsest first: 0 the
// lowest eighth, 1 the next eighth (level 3 of the wavelet), 2 the second
// quarter (level 2), 3 the upper half (level 1); and where band k starts.
inline int frequencyBand(int i, int B) { return i < B / 8 ? 0 : i < B / 4 ? 1 : i < B / 2 ? 2 : 3; }
inline int bandStart(int k, int B) { return k == 0 ? 0 : (B / 8) << (k - 1); }

// The sub-image 0..9 of tile position (row u, column v): 0 the lowest band,
// then per level from the coarsest the details across (low rows, high
// columns), down (high rows, low columns) and diagonal.
inline int subImageOf(int u, int v, int B) {
  const int ku = frequencyBand(u, B), kv = frequencyBand(v, B), k = std::max(ku, kv);
  if (k == 0) return 0;
  return 1 + 3 * (k - 1) + (ku < k ? 0 : kv < k ? 1 : 2);
}

// The step of every position of a B x B tile (u * B + v). With `table` (an
// 8 x 8 JPEG table), the DCT's coefficient takes the entry of its own
// frequency, (8u / B, 8v / B); a wavelet's sub-image the mean of the entries
// of the frequencies it holds (the part of the 8 x 8 table its rows and
// columns reach). Without, the grid's step of the position's sub-image.
inline std::vector<double> tileStepsFor(int B, bool dct, const int* table, const double* grid10) {
  std::vector<double> out(size_t(B) * B);
  std::array<double, 10> mean{};
  if (table && !dct)
    for (int s = 0; s < 10; ++s) {
      // The rows and columns of the table sub-image s reaches.
      int r0 = 0, r1 = 1, c0 = 0, c1 = 1;
      if (s > 0) {
        const int k = 1 + (s - 1) / 3, orient = (s - 1) % 3;
        const int lo = bandStart(k, 8), hi = k == 3 ? 8 : bandStart(k + 1, 8);
        r0 = orient == 0 ? 0 : lo;
        r1 = orient == 0 ? lo : hi;
        c0 = orient == 1 ? 0 : lo;
        c1 = orient == 1 ? lo : hi;
      }
      double sum = 0;
      for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) sum += table[8 * r + c];
      mean[size_t(s)] = sum / ((r1 - r0) * (c1 - c0));
    }
  for (int u = 0; u < B; ++u)
    for (int v = 0; v < B; ++v)
      out[size_t(u) * B + v] = !table ? grid10[subImageOf(u, v, B)]
                               : dct  ? table[8 * (8 * u / B) + 8 * v / B]
                                      : mean[size_t(subImageOf(u, v, B))];
  return out;
}

// The most a decoded image may differ from the image over all its samples
// (the square root of the sum of squared differences): each coefficient
// moves by at most half its step (those of the lowest sub-image none when
// kept unquantised), an orthonormal transform keeps the sum of squares of
// every padded tile, the inverse colour transform stretches it by at most
// `stretch`, and rounding to whole levels adds half a level a sample.
// `steps` holds the tile's steps of each component.
inline double quantisationBound(int rows, int cols, int B, const std::vector<std::vector<double>>& steps,
                                bool keepLowest, double stretch = 1) {
  const double tiles = double((rows + B - 1) / B) * ((cols + B - 1) / B);
  double sum = 0;
  for (const std::vector<double>& s : steps)
    for (int u = 0; u < B; ++u)
      for (int v = 0; v < B; ++v)
        if (!(keepLowest && u < B / 8 && v < B / 8)) sum += s[size_t(u) * B + v] * s[size_t(u) * B + v] / 4;
  return stretch * std::sqrt(sum * tiles) * (1 + 1e-6) + 0.5 * std::sqrt(double(rows) * cols * steps.size()) + 1e-3;
}

}  // namespace qelt::test
