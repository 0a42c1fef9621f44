// The thinning of Canny's edges on a framed hysteresis map.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "server/Clones.h"
#include "server/ops/edges/edges_support.h"

namespace qelt::edges_support {

namespace {

// Which pixels the thinning of Canny's edges may remove, as a table indexed
// by the eight neighbours (bit k set for the k-th neighbour clockwise from
// north). A pixel goes when it is the corner of a staircase or of a 2x2
// block (two perpendicular 4-neighbours set), has at least two neighbours
// (a line's end stays) and is simple: its set neighbours form one
// 8-connected group and its unset ones one 4-connected group touching it
// from a side, so removing it neither splits a line nor opens a hole.
struct ThinningTable {
  std::array<uint8_t, 256> removes{};
  ThinningTable() {
    static constexpr int dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    static constexpr int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    // Groups among the neighbours of value `set`, joined when `adjacent`;
    // with `sides`, only groups holding a 4-neighbour count.
    auto groups = [](int bits, bool set, bool eight, bool sides) {
      int seen = 0, count = 0;
      for (int k = 0; k < 8; ++k) {
        if (((bits >> k) & 1) != set || (seen >> k & 1)) continue;
        int stack[8], top = 0, members = 1 << k;
        seen |= 1 << k;
        stack[top++] = k;
        while (top) {
          const int i = stack[--top];
          for (int j = 0; j < 8; ++j) {
            if (((bits >> j) & 1) != set || (seen >> j & 1)) continue;
            const int ay = std::abs(dy[i] - dy[j]), ax = std::abs(dx[i] - dx[j]);
            if (eight ? std::max(ay, ax) != 1 : ay + ax != 1) continue;
            seen |= 1 << j;
            members |= 1 << j;
            stack[top++] = j;
          }
        }
        if (!sides || (members & 0x55)) ++count;
      }
      return count;
    };
    for (int bits = 0; bits < 256; ++bits) {
      const bool n = bits & 1, e = bits & 4, s = bits & 16, w = bits & 64;
      const bool corner = (n && e) || (e && s) || (s && w) || (w && n);
      removes[bits] = corner && std::popcount(static_cast<unsigned>(bits)) >= 2 &&
                      groups(bits, true, true, false) == 1 && groups(bits, false, false, true) == 1;
    }
  }
};

const ThinningTable kThinning;

// Whether the edge pixel at p of a hysteresis map may go now.
bool thinningRemoves(const uint8_t* p, ptrdiff_t step) {
  const int bits = (p[-step] == kEdge) | (p[-step + 1] == kEdge) << 1 | (p[1] == kEdge) << 2 |
                   (p[step + 1] == kEdge) << 3 | (p[step] == kEdge) << 4 |
                   (p[step - 1] == kEdge) << 5 | (p[-1] == kEdge) << 6 | (p[-step - 1] == kEdge) << 7;
  return kThinning.removes[bits];
}

// The pixels among the eight from p that are edges with two perpendicular
// 4-neighbours set: the top bits of their bytes (bit 8 i + 7 for p[i]), read
// from the top bits of the bytes of a framed hysteresis map (kEdge is its
// only value with the top bit set).
inline uint64_t cornersOfEight(const uint8_t* p, ptrdiff_t step) {
  static_assert(std::endian::native == std::endian::little);
  uint64_t w, n, so, e, we;
  std::memcpy(&w, p, 8);
  std::memcpy(&n, p - step, 8);
  std::memcpy(&so, p + step, 8);
  std::memcpy(&e, p + 1, 8);
  std::memcpy(&we, p - 1, 8);
  return w & ((n & e) | (e & so) | (so & we) | (we & n)) & 0x8080808080808080ull;
}

// The same for the 32 pixels from p, bit i for p[i].
#if QELT_VERSIONS
QELT_AVX2 uint32_t cornersOfThirtyTwo(const uint8_t* p, ptrdiff_t step) {
#define QELT_AT(q) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q))
  const __m256i n = QELT_AT(p - step), so = QELT_AT(p + step), e = QELT_AT(p + 1), we = QELT_AT(p - 1);
  const __m256i w = QELT_AT(p);
#undef QELT_AT
  const __m256i corner = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(n, e), _mm256_and_si256(e, so)),
                                         _mm256_or_si256(_mm256_and_si256(so, we), _mm256_and_si256(we, n)));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(w, corner)));
}
#endif
QELT_PLAIN uint32_t cornersOfThirtyTwo(const uint8_t* p, ptrdiff_t step) {
  uint32_t bits = 0;
  for (int i = 0; i < 32; i += 8)
    for (uint64_t top = cornersOfEight(p + i, step); top; top &= top - 1)
      bits |= 1u << (i + (std::countr_zero(top) >> 3));
  return bits;
}

}  // namespace

// Thins the edges (kEdge) of a framed hysteresis map where suppression left
// them two pixels wide (staircase corners, 2x2 blocks): pixels are removed one
// after the other, each judged on the map as it stands, in passes until none
// can go. Lines keep their ends and their 8-connection.
//
// A pass runs in strips of a fixed height in parallel: first the rows inside
// every strip, then the strips' first rows, then their last rows, so no two
// threads touch neighbouring rows and the result is the same for any number
// of threads.
//
// A pass looks again only at pieces of rows (64 columns) next to a pixel
// removed since that piece was last looked at: elsewhere every pixel would be
// judged on the same neighbours as before and stay, so skipping them changes
// nothing.
void thinFramedMap(cv::Mat& map) {
  const int rows = map.rows - 2, cols = map.cols - 2;
  const ptrdiff_t step = static_cast<ptrdiff_t>(map.step);
  constexpr int kStrip = 64, kPiece = 64;
  const int strips = (rows + kStrip - 1) / kStrip;
  const int pieces = (cols + kPiece - 1) / kPiece;
  // Pieces to look at, by row; set from neighbouring strips' first and last
  // rows at the same time, hence atomic.
  std::vector<std::atomic<uint8_t>> dirty(static_cast<size_t>(rows) * pieces);
  for (auto& d : dirty) d.store(1, std::memory_order_relaxed);
  auto removed = [&](int r, int c) {
    const int k0 = std::max(0, c - 1) / kPiece, k1 = std::min(cols - 1, c + 1) / kPiece;
    for (int rr = std::max(0, r - 1); rr <= std::min(rows - 1, r + 1); ++rr)
      for (int k = k0; k <= k1; ++k) dirty[static_cast<size_t>(rr) * pieces + k].store(1, std::memory_order_relaxed);
  };
  auto thinRow = [&](int r) {
    uint8_t* row = map.ptr<uint8_t>(r + 1) + 1;  // column 0
    bool any = false;
    for (int k = 0; k < pieces; ++k) {
      std::atomic<uint8_t>& d = dirty[static_cast<size_t>(r) * pieces + k];
      if (!d.load(std::memory_order_relaxed)) continue;
      d.store(0, std::memory_order_relaxed);
      const int c1 = std::min(cols, (k + 1) * kPiece);
      auto judge = [&](int c) {
        if (!thinningRemoves(row + c, step)) return;
        row[c] = kNone;
        any = true;
        removed(r, c);
      };
      int c = k * kPiece;
      // Only an edge pixel with two perpendicular 4-neighbours set may go
      // (the table's corner condition): eight pixels are screened for it at
      // once, on the top bits of the bytes of their row and of their four
      // neighbours' (the frame gives every one of them). Removals only ever
      // take such conditions away, so a pixel screened out before an earlier
      // one went stays out; those screened in are judged on the map as it
      // stands.
      for (; c + 32 <= c1; c += 32)
        for (uint32_t top = cornersOfThirtyTwo(row + c, step); top; top &= top - 1)
          judge(c + std::countr_zero(top));
      for (; c + 8 <= c1; c += 8)
        for (uint64_t top = cornersOfEight(row + c, step); top; top &= top - 1)
          judge(c + (std::countr_zero(top) >> 3));
      for (; c < c1; ++c)
        if (row[c] == kEdge) judge(c);
    }
    return any;
  };
  std::vector<uint8_t> removedIn(strips);
  bool changed = true;
  while (changed) {
    std::fill(removedIn.begin(), removedIn.end(), 0);
    // part 0: rows inside the strips; 1: first rows; 2: last rows.
    for (int part = 0; part < 3; ++part)
      cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
        for (int s = range.start; s < range.end; ++s) {
          const int a = s * kStrip, b = std::min(rows, a + kStrip);
          bool any = false;
          if (part == 0)
            for (int r = a + 1; r < b - 1; ++r) any |= thinRow(r);
          else if (part == 1)
            any = thinRow(a);
          else if (b - 1 > a)
            any = thinRow(b - 1);
          if (any) removedIn[s] = 1;
        }
      }, strips);
    changed = std::find(removedIn.begin(), removedIn.end(), 1) != removedIn.end();
  }
}

}  // namespace qelt::edges_support
