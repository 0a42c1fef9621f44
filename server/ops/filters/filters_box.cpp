// The float box sums behind the power means, in versions for the processor
// (server/Clones.h).
#include "server/ops/filters/filters_box.h"

#include "server/Clones.h"

namespace qelt::filters_support {

namespace {

// Sums N rows column by column; with N a compile-time constant the inner loop has a fixed count
// the compiler can unroll.
template <int N>
[[gnu::always_inline]] inline void rowsN(const float* const* r, int w, float* v) {
  for (int x = 0; x < w; ++x) {
    float a = 0;
    for (int i = 0; i < N; ++i) a += r[i][x];
    v[x] = a;
  }
}

// Reads c[x] to c[x+N-1], so c must hold w + N - 1 values; the window sum is scaled once by inv.
template <int N>
[[gnu::always_inline]] inline void colsN(const float* c, int w, float inv, float* o) {
  for (int x = 0; x < w; ++x) {
    float a = 0;
    for (int j = 0; j < N; ++j) a += c[x + j];
    o[x] = a * inv;
  }
}

// Odd counts 3 to 11 take the fixed-count kernels; any other count, 1 and even ones included,
// zeroes v and adds one row at a time.
QELT_CLONES void sumRows(const float* const* r, int n, int w, float* v) {
  switch (n) {
    case 3: return rowsN<3>(r, w, v);
    case 5: return rowsN<5>(r, w, v);
    case 7: return rowsN<7>(r, w, v);
    case 9: return rowsN<9>(r, w, v);
    case 11: return rowsN<11>(r, w, v);
  }
  for (int x = 0; x < w; ++x) v[x] = 0;
  for (int i = 0; i < n; ++i)
    for (int x = 0; x < w; ++x) v[x] += r[i][x];
}

QELT_CLONES void sumCols(const float* c, int n, int w, float inv, float* o) {
  switch (n) {
    case 3: return colsN<3>(c, w, inv, o);
    case 5: return colsN<5>(c, w, inv, o);
    case 7: return colsN<7>(c, w, inv, o);
    case 9: return colsN<9>(c, w, inv, o);
    case 11: return colsN<11>(c, w, inv, o);
  }
  for (int x = 0; x < w; ++x) o[x] = 0;
  for (int j = 0; j < n; ++j)
    for (int x = 0; x < w; ++x) o[x] += c[x + j];
  for (int x = 0; x < w; ++x) o[x] *= inv;
}

}  // namespace

// Built once on first call, as a function-local static, and the same table is returned every time.
const BoxKernels& boxKernels() {
  static const BoxKernels k{sumRows, sumCols};
  return k;
}

}  // namespace qelt::filters_support
