// The kernels are stamped out twice, once for AVX2. This file includes no
// library header, so no inline library function is compiled for AVX2 (and
// then possibly chosen by the linker for code that runs without it).
#include "server/ops/filters/filters_box.h"

namespace qelt::filters_support {

#define QELT_BOX_KERNELS                                                       \
  template <int N>                                                             \
  void rowsN(const float* const* r, int w, float* v) {                         \
    for (int x = 0; x < w; ++x) {                                              \
      float a = 0;                                                             \
      for (int i = 0; i < N; ++i) a += r[i][x];                                \
      v[x] = a;                                                                \
    }                                                                          \
  }                                                                            \
  template <int N>                                                             \
  void colsN(const float* c, int w, float inv, float* o) {                     \
    for (int x = 0; x < w; ++x) {                                              \
      float a = 0;                                                             \
      for (int j = 0; j < N; ++j) a += c[x + j];                               \
      o[x] = a * inv;                                                          \
    }                                                                          \
  }                                                                            \
  void sumRows(const float* const* r, int n, int w, float* v) {                \
    switch (n) {                                                               \
      case 3: return rowsN<3>(r, w, v);                                        \
      case 5: return rowsN<5>(r, w, v);                                        \
      case 7: return rowsN<7>(r, w, v);                                        \
      case 9: return rowsN<9>(r, w, v);                                        \
      case 11: return rowsN<11>(r, w, v);                                      \
    }                                                                          \
    for (int x = 0; x < w; ++x) v[x] = 0;                                      \
    for (int i = 0; i < n; ++i)                                                \
      for (int x = 0; x < w; ++x) v[x] += r[i][x];                             \
  }                                                                            \
  void sumCols(const float* c, int n, int w, float inv, float* o) {            \
    switch (n) {                                                               \
      case 3: return colsN<3>(c, w, inv, o);                                   \
      case 5: return colsN<5>(c, w, inv, o);                                   \
      case 7: return colsN<7>(c, w, inv, o);                                   \
      case 9: return colsN<9>(c, w, inv, o);                                   \
      case 11: return colsN<11>(c, w, inv, o);                                 \
    }                                                                          \
    for (int x = 0; x < w; ++x) o[x] = 0;                                      \
    for (int j = 0; j < n; ++j)                                                \
      for (int x = 0; x < w; ++x) o[x] += c[x + j];                            \
    for (int x = 0; x < w; ++x) o[x] *= inv;                                   \
  }

namespace {
namespace plain {
QELT_BOX_KERNELS
}  // namespace plain

#if defined(__clang__) && defined(__x86_64__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
namespace avx2 {
QELT_BOX_KERNELS
}  // namespace avx2
#pragma clang attribute pop
#define QELT_HAVE_AVX2_KERNELS 1
#elif defined(__GNUC__) && defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
QELT_BOX_KERNELS
}  // namespace avx2
#pragma GCC pop_options
#define QELT_HAVE_AVX2_KERNELS 1
#endif
}  // namespace

#undef QELT_BOX_KERNELS

const BoxKernels& boxKernels() {
  static const BoxKernels k = [] {
#ifdef QELT_HAVE_AVX2_KERNELS
    if (__builtin_cpu_supports("avx2")) return BoxKernels{avx2::sumRows, avx2::sumCols};
#endif
    return BoxKernels{plain::sumRows, plain::sumCols};
  }();
  return k;
}

}  // namespace qelt::filters_support
