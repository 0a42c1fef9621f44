// Row functions compiled for AVX2 (with fused multiply-adds, for the FMA
// clones) as well as the baseline, where std::fma is a library call with the
// same result; the loader picks one when the program starts.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define QELT_CLONES __attribute__((target_clones("avx2", "default")))
#define QELT_FMA_CLONES __attribute__((target_clones("arch=haswell", "default")))
#else
#define QELT_CLONES
#define QELT_FMA_CLONES
#endif
