// The fast Walsh-Hadamard transform of one line, shared by the block
// transforms (Walsh and Hadamard blocks, zonal coding) and the sharpening
// filters' transform domains.
//
// hadamardButterflies: the line of n values (n a power of two) in place
// times the n x n Hadamard matrix of +1 and -1 in natural order, unscaled
// (divide by sqrt(n) for the orthonormal transform); the matrix is its own
// inverse up to that scale.
// naturalOfSequency: the natural (Hadamard) index of the Walsh function of
// sequency s (s sign changes) among n = 2^bits: the bit reversal of s's
// Gray code. Walsh order is the Hadamard rows taken in that order.
#pragma once

#include <vector>

namespace qelt {

template <class T>
void hadamardButterflies(T* p, int n) {
  for (int len = 1; len < n; len <<= 1)
    for (int i = 0; i < n; i += len << 1)
      for (int j = i; j < i + len; ++j) {
        const T a = p[j], b = p[j + len];
        p[j] = a + b;
        p[j + len] = a - b;
      }
}

inline int naturalOfSequency(int s, int bits) {
  const int g = s ^ (s >> 1);
  int r = 0;
  for (int b = 0; b < bits; ++b)
    if (g & (1 << b)) r |= 1 << (bits - 1 - b);
  return r;
}

// naturalOfSequency for every s of a line of n (a power of two).
inline std::vector<int> walshOrder(int n) {
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  std::vector<int> perm(n);
  for (int s = 0; s < n; ++s) perm[s] = naturalOfSequency(s, bits);
  return perm;
}

}  // namespace qelt
