// Image basics: file reading and writing, remapping, flips.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "bench/BenchImages.h"
#include "server/ops/basics/basics.h"

using namespace qelt;

// The grey photograph is converted to FLOAT once, outside the loop, so each iteration times only
// remapImage's conversion back to BYTE over 0..255 and the allocation of its result.
static void BM_RemapFloatToByte(benchmark::State& st) {
  Image im = bench::photoAs(false, FLOAT);
  for (auto _ : st) benchmark::DoNotOptimize(remapImage(im, BYTE, 0, 255));
}
BENCHMARK(BM_RemapFloatToByte)->Unit(benchmark::kMillisecond);

// OpenCV's min-max normalisation of the same FLOAT band to 8 bits, timed beside the remap above.
static void BM_OpenCV_NormalizeFloatToByte(benchmark::State& st) {
  Image im = bench::photoAs(false, FLOAT);
  for (auto _ : st) {
    cv::Mat out;
    cv::normalize(im.bands[0], out, 0, 255, cv::NORM_MINMAX, CV_8U);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_NormalizeFloatToByte)->Unit(benchmark::kMillisecond);

// The colour photograph, three 4096 x 4096 bands; no OpenCV counterpart is timed for the flip.
static void BM_HorizontalFlip(benchmark::State& st) {
  Image im = bench::photo(true);
  for (auto _ : st) benchmark::DoNotOptimize(flipImage(im, true));
}
BENCHMARK(BM_HorizontalFlip)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
