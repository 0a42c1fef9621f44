// Row kernels of the float box sums behind the power means, built for the
// plain instruction set and for AVX2 and chosen once for the CPU.
#pragma once

namespace qelt::filters_support {

struct BoxKernels {
  // v[x] = rows[0][x] + ... + rows[n-1][x] for x < w.
  void (*sumRows)(const float* const* rows, int n, int w, float* v);
  // o[x] = inv (c[x] + ... + c[x+n-1]) for x < w.
  void (*sumCols)(const float* c, int n, int w, float inv, float* o);
};

const BoxKernels& boxKernels();

}  // namespace qelt::filters_support
