// The hysteresis on an edge strength that Canny, Shen-Castan and Boie-Cox
// end in.
#include "server/ops/edges/edges.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <type_traits>

#include <opencv2/core.hpp>

#include "server/Clones.h"
#include "server/OpSupport.h"
#include "server/ops/edges/edges_support.h"

namespace qelt::edges_support {

cv::Mat framedMap(int rows, int cols) {
  cv::Mat m(rows + 2, cols + 2, CV_8U);
  m.row(0).setTo(0);
  m.row(rows + 1).setTo(0);
  m.col(0).setTo(0);
  m.col(cols + 1).setTo(0);
  return m;
}

QELT_CLONES void classifyRow(const float* __restrict__ v, int cols, float low, float high,
                             uint8_t* __restrict__ out) {
  for (int c = 0; c < cols; ++c) {
    const int any = v[c] > 0;
    out[c] = static_cast<uint8_t>((any & (v[c] >= low)) | ((any & (v[c] >= high)) * 254));
  }
}

namespace {

void edgeRow(const uint8_t* __restrict__ in, int cols, uint8_t* __restrict__ out) {
  for (int c = 0; c < cols; ++c) out[c] = in[c] == kEdge ? 255 : 0;
}

// Calls fn(p) for the kEdge pixels of a framed map's row (columns c..cols):
// the only value with its top bit set. Eight bytes are read at a time; fn may
// change the row, and a pixel it makes kEdge after the scan has read its
// eight bytes is not met.
template <class F>
void forEachEdge(uint8_t* row, int cols, F&& fn, int c = 1) {
  static_assert(std::endian::native == std::endian::little);
  for (; c + 8 <= cols + 1; c += 8) {
    uint64_t w;
    std::memcpy(&w, row + c, 8);
    for (uint64_t top = w & 0x8080808080808080ull; top; top &= top - 1)
      fn(row + c + (std::countr_zero(top) >> 3));
  }
  for (; c <= cols; ++c)
    if (row[c] == kEdge) fn(row + c);
}

// The kEdge pixels among the 32 from p that have a kWeak neighbour (bit i
// for p[i]), in the row above only `withUp`, in the row below only
// `withDown`.
#if QELT_VERSIONS
QELT_AVX2 uint32_t edgesBesideWeak(uint8_t* p, ptrdiff_t step, bool withUp, bool withDown) {
#define QELT_AT(q) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q))
  const __m256i weak = _mm256_set1_epi8(kWeak);
  __m256i any = _mm256_or_si256(_mm256_cmpeq_epi8(QELT_AT(p - 1), weak), _mm256_cmpeq_epi8(QELT_AT(p + 1), weak));
  for (const ptrdiff_t d : {-step, step}) {
    if (!(d < 0 ? withUp : withDown)) continue;
    any = _mm256_or_si256(any, _mm256_or_si256(_mm256_cmpeq_epi8(QELT_AT(p + d - 1), weak),
                                               _mm256_cmpeq_epi8(QELT_AT(p + d), weak)));
    any = _mm256_or_si256(any, _mm256_cmpeq_epi8(QELT_AT(p + d + 1), weak));
  }
  const __m256i edge = _mm256_cmpeq_epi8(QELT_AT(p), _mm256_set1_epi8(static_cast<char>(kEdge)));
#undef QELT_AT
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(edge, any)));
}
#endif
QELT_PLAIN uint32_t edgesBesideWeak(uint8_t* p, ptrdiff_t step, bool withUp, bool withDown) {
  uint32_t bits = 0;
  forEachEdge(p - 1, 32, [&](const uint8_t* q) {
    bool any = q[-1] == kWeak || q[1] == kWeak;
    for (const ptrdiff_t d : {-step, step})
      if (d < 0 ? withUp : withDown) any = any || q[d - 1] == kWeak || q[d] == kWeak || q[d + 1] == kWeak;
    if (any) bits |= 1u << (q - p);
  });
  return bits;
}

// Calls fn(p) for the kEdge pixels of a framed map's row (columns 1..cols)
// that may grow: in blocks of 32 columns an edge with no kWeak neighbour is
// passed over (in the row above only `withUp`, below only `withDown`): weak
// pixels only ever become edges, so it never would grow. The columns after
// the last block go as forEachEdge takes them.
template <class F>
void forEachGrowingEdge(uint8_t* row, int cols, ptrdiff_t step, bool withUp, bool withDown, F&& fn) {
  int c = 1;
  for (; c + 32 <= cols + 1; c += 32)
    for (uint32_t bits = edgesBesideWeak(row + c, step, withUp, withDown); bits; bits &= bits - 1)
      fn(row + c + std::countr_zero(bits));
  forEachEdge(row, cols, fn, c);
}

// Appends the kEdge pixels of a framed map's row to `to`.
void listEdges(uint8_t* row, int cols, std::vector<uint8_t*>& to) {
  forEachEdge(row, cols, [&](uint8_t* p) { to.push_back(p); });
}

// Strips of rows classify their pixels (classify(r) for each row r, when
// given) and grow their edges within themselves in parallel; edges on a
// strip's first or last row then grow across the strips in one last pass
// over the whole map.
template <class Classify>
void growInStrips(cv::Mat& map, Classify&& classify) {
  const int rows = map.rows - 2, cols = map.cols - 2;
  const ptrdiff_t step = static_cast<ptrdiff_t>(map.step);
  // Turns the weak pixels 8-connected to those on the stack into edges,
  // looking only at the rows of [lo, hi). The three neighbours above, the two
  // beside and the three below are read as the bytes of three words; a weak
  // byte (1) is the only value with bit 0 set and bit 7 clear (kEdge has
  // both, kNone neither), so one test tells whether any neighbour is weak.
  auto grow = [step](std::vector<uint8_t*>& stack, const uint8_t* lo, const uint8_t* hi) {
    auto three = [](const uint8_t* q) {
      uint16_t two;
      std::memcpy(&two, q, 2);
      return static_cast<uint32_t>(two) | static_cast<uint32_t>(q[2]) << 16;
    };
    auto weak = [](uint32_t w) { return w & ~(w >> 7) & 0x010101u; };
    while (!stack.empty()) {
      uint8_t* p = stack.back();
      stack.pop_back();
      const uint32_t up = p - step >= lo ? weak(three(p - step - 1)) : 0;
      const uint32_t mid = weak(three(p - 1));  // p itself is kEdge: never weak
      const uint32_t dn = p + step < hi ? weak(three(p + step - 1)) : 0;
      if ((up | mid | dn) == 0) continue;
      const uint32_t sets[3] = {up, mid, dn};
      for (int k = 0; k < 3; ++k)
        for (uint32_t bits = sets[k]; bits; bits &= bits - 1) {
          uint8_t* q = p + (k - 1) * step + (std::countr_zero(bits) >> 3) - 1;
          if (*q == kWeak) {
            *q = kEdge;
            stack.push_back(q);
          }
        }
    }
  };
  const int strips = std::max(1, std::min(rows, 4 * cv::getNumThreads()));
  auto stripRows = [&](int s) {
    return cv::Range(static_cast<int>(static_cast<int64_t>(rows) * s / strips),
                     static_cast<int>(static_cast<int64_t>(rows) * (s + 1) / strips));
  };
  std::vector<std::vector<uint8_t*>> onBorders(strips);
  cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
    std::vector<uint8_t*> stack;
    for (int s = range.start; s < range.end; ++s) {
      const cv::Range own = stripRows(s);
      if (own.empty()) continue;
      // Each edge pixel grows as the scan meets it, so the stack holds the
      // pixels still to grow from rather than every edge of the strip. The
      // edges grown are the same whatever the order: all weak pixels joined
      // to an edge within the strip.
      //
      // Rows are classified one ahead of the scan, so the rows a pixel grows
      // into are mostly still in the cache; growth stops short of the rows
      // not classified yet. A pixel it makes an edge on the last classified
      // row grows on when the scan meets it there.
      constexpr bool classifies = !std::is_same_v<std::decay_t<Classify>, std::nullptr_t>;
      if constexpr (classifies) classify(own.start);
      const uint8_t* lo = map.ptr<uint8_t>(own.start + 1);
      for (int r = own.start; r < own.end; ++r) {
        int classified = own.end;
        if constexpr (classifies) {
          classified = std::min(r + 2, own.end);
          if (r + 1 < own.end) classify(r + 1);
        }
        const uint8_t* hi = map.ptr<uint8_t>(classified + 1);
        forEachGrowingEdge(map.ptr<uint8_t>(r + 1), cols, step, r > own.start, r + 1 < classified, [&](uint8_t* p) {
          stack.push_back(p);
          grow(stack, lo, hi);
        });
      }
      listEdges(map.ptr<uint8_t>(own.start + 1), cols, onBorders[s]);
      if (own.size() > 1) listEdges(map.ptr<uint8_t>(own.end), cols, onBorders[s]);
    }
  }, strips);
  std::vector<uint8_t*> stack;
  for (auto& v : onBorders) stack.insert(stack.end(), v.begin(), v.end());
  grow(stack, map.data, map.dataend);
}

}  // namespace

void growEdges(cv::Mat& map) { growInStrips(map, nullptr); }

void classifyAndGrow(cv::Mat& map, const std::function<void(int)>& classify) {
  growInStrips(map, classify);
}

cv::Mat hysteresisMap(const cv::Mat& nms, float low, float high) {
  cv::Mat map = framedMap(nms.rows, nms.cols);
  growInStrips(map, [&](int r) {
    classifyRow(nms.ptr<float>(r), nms.cols, low, high, map.ptr<uint8_t>(r + 1) + 1);
  });
  return map;
}

cv::Mat edgesOfMap(cv::Mat&& map) {
  CV_Assert(map.isContinuous());
  const int rows = map.rows - 2, cols = map.cols - 2;
  // Row r moves from (r + 1) * step + 1 to r * cols: down, by step + 1 + 2r
  // bytes, onto the places of rows above it only, never onto a row not yet
  // moved when the rows go in order. Strips of rows go in order each, in
  // parallel: a strip's first rows land on the places of the last `reach`
  // rows of the strip above, which are copied aside before any strip moves
  // and moved from there.
  const int reach = static_cast<int>((2 * int64_t(rows) + 3) / std::max(cols, 1)) + 2;
  const int strips = std::min(4 * cv::getNumThreads(), rows / std::max(1, 4 * reach));
  uint8_t* const to = map.data;
  if (strips < 2) {
    for (int r = 0; r < rows; ++r) edgeRow(map.ptr<uint8_t>(r + 1) + 1, cols, to + static_cast<size_t>(r) * cols);
  } else {
    auto stripEnd = [&](int s) { return static_cast<int>(static_cast<int64_t>(rows) * (s + 1) / strips); };
    std::vector<uint8_t> aside(static_cast<size_t>(strips - 1) * reach * cols);
    auto asideRow = [&](int s, int k) { return aside.data() + (static_cast<size_t>(s) * reach + k) * cols; };
    for (int s = 0; s + 1 < strips; ++s)
      for (int k = 0; k < reach; ++k)
        std::memcpy(asideRow(s, k), map.ptr<uint8_t>(stripEnd(s) - reach + k + 1) + 1, static_cast<size_t>(cols));
    cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
      for (int s = range.start; s < range.end; ++s) {
        const int a = s ? stripEnd(s - 1) : 0, b = stripEnd(s);
        for (int r = a; r < b; ++r) {
          const bool moved = s + 1 < strips && r >= b - reach;
          const uint8_t* from = moved ? asideRow(s, r - (b - reach)) : map.ptr<uint8_t>(r + 1) + 1;
          edgeRow(from, cols, to + static_cast<size_t>(r) * cols);
        }
      }
    }, strips);
  }
  // The first rows * cols bytes as an image of its own (no view into a larger
  // one, whose rows filters would read as neighbours) that shares the map's
  // memory and keeps it alive.
  cv::Mat out(rows, cols, CV_8U, map.data);
  out.u = map.u;
  CV_XADD(&out.u->refcount, 1);
  return out;
}

}  // namespace qelt::edges_support
