// The one way to give a row function a faster version for processors with
// AVX2: the function comes in versions, and the loader picks the one the
// processor runs when the program starts (no flags tested at each call).
//
// - QELT_CLONES before a plain loop: the compiler writes the AVX2 version
//   (QELT_FMA_CLONES: with fused multiply-adds, where std::fma in the
//   baseline is a library call with the same result).
// - Where the compiler would not find the instructions, the AVX2 version is
//   written by hand with intrinsics as QELT_AVX2 (QELT_AVX2_FMA; QELT_SSSE3
//   for a byte shuffle alone) and the baseline one under the same name as
//   QELT_PLAIN, both inside `#if QELT_VERSIONS`; without versions the plain
//   one alone is compiled (QELT_PLAIN is then empty). The versions give the
//   same results. A kernel that does part of a row answers the first column
//   it did not do, and its plain version answers where it was asked to
//   start. Helpers that only AVX2 versions call carry QELT_AVX2
//   (QELT_AVX2_INLINE) alone.
//
// The instructions every x86-64 processor has (SSE2) need no versions: a
// plain loop may use them under `#ifdef __SSE2__`, with the same results
// after it for the rest of the row. OpenCV's universal intrinsics are not
// used for speed paths.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define QELT_CLONES __attribute__((target_clones("avx2", "default")))
#define QELT_FMA_CLONES __attribute__((target_clones("arch=haswell", "default")))
#else
#define QELT_CLONES
#define QELT_FMA_CLONES
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define QELT_VERSIONS 1
#define QELT_AVX2 __attribute__((target("avx2")))
#define QELT_AVX2_FMA __attribute__((target("avx2,fma")))
#define QELT_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define QELT_SSSE3 __attribute__((target("ssse3")))
#define QELT_PLAIN __attribute__((target("default")))
#if defined(__clang__)
// Clang counts a version of a file's own function that only the loader
// calls as unused (and takes no attribute that says otherwise).
#pragma clang diagnostic ignored "-Wunused-function"
#endif
#else
#define QELT_VERSIONS 0
#define QELT_PLAIN
#endif
