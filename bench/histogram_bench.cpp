// Histogram operations next to OpenCV: global equalisation against
// cv::equalizeHist, and local (15 x 15 sliding-window) equalisation reported
// beside it, on a 4096 x 4096 BYTE photograph.
#include <benchmark/benchmark.h>


#include <opencv2/imgproc.hpp>

#include "bench/BenchImages.h"
#include "server/ops/histogram/histogram.h"

using namespace qelt;

namespace {

// The tiled photograph.
const Image& grey4096() {
  // Built on the first call and shared by every benchmark in this file.
  static const Image im = bench::photo(false);
  return im;
}

}  // namespace

static void BM_HistogramEqualization(benchmark::State& st) {
  const Image& im = grey4096();
  for (auto _ : st) benchmark::DoNotOptimize(hist::equalize(im, 0));
}
// UseRealTime reports wall-clock time, so work done on other threads is counted; the calling
// thread's CPU time alone would miss it.
BENCHMARK(BM_HistogramEqualization)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_OpenCV_EqualizeHist(benchmark::State& st) {
  const Image& im = grey4096();
  for (auto _ : st) {
    cv::Mat out;
    cv::equalizeHist(im.bands[0], out);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_EqualizeHist)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_LocalEqualization15(benchmark::State& st) {
  const Image& im = grey4096();
  // No OpenCV counterpart is timed for local equalisation or for the specification below.
  for (auto _ : st) benchmark::DoNotOptimize(hist::localEqualize(im, 15, 1));
}
BENCHMARK(BM_LocalEqualization15)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_HistogramSpecification(benchmark::State& st) {
  const Image& im = grey4096();
  for (auto _ : st) benchmark::DoNotOptimize(hist::specify(im, "sin(0.025*x)", "1", "1"));
}
BENCHMARK(BM_HistogramSpecification)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_HistogramStretch(benchmark::State& st) {
  const Image& im = grey4096();
  // hist::stretch with 0.025 at both ends, timed beside OpenCV's min-max normalisation below.
  for (auto _ : st) benchmark::DoNotOptimize(hist::stretch(im, 0, 255, 0.025, 0.025));
}
BENCHMARK(BM_HistogramStretch)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_OpenCV_NormalizeMinMax(benchmark::State& st) {
  const Image& im = grey4096();
  for (auto _ : st) {
    cv::Mat out;
    // Without a type argument the result keeps the source's 8-bit type; min-max maps the smallest
    // value to 0 and the largest to 255.
    cv::normalize(im.bands[0], out, 0, 255, cv::NORM_MINMAX);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_NormalizeMinMax)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
