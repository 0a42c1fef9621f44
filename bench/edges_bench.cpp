// Edge detection next to OpenCV on a 4096x4096 BYTE photograph.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "bench/BenchImages.h"
#include "server/ops/edges/edges.h"

using namespace qelt;

namespace {
// Built on the first call and shared by all four benchmarks; every later call returns the same
// 4096 x 4096 picture.
const Image& grey() {
  static Image im = bench::photo(false);
  return im;
}
}  // namespace

// Only the program is set; every other EdgeParams field keeps its default.
static void BM_SobelMagnitude(benchmark::State& st) {
  EdgeParams p;
  p.program = EDGE_SOBEL;
  for (auto _ : st) benchmark::DoNotOptimize(edgeDetect(grey(), p));
}
BENCHMARK(BM_SobelMagnitude)->Unit(benchmark::kMillisecond);

// Both 3 x 3 derivatives in float with replicated borders, then the per-pixel length sqrt(gx*gx +
// gy*gy).
static void BM_OpenCV_SobelMagnitude(benchmark::State& st) {
  for (auto _ : st) {
    cv::Mat gx, gy, m;
    cv::Sobel(grey().bands[0], gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(grey().bands[0], gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::magnitude(gx, gy, m);
    benchmark::DoNotOptimize(m.data);
  }
}
BENCHMARK(BM_OpenCV_SobelMagnitude)->Unit(benchmark::kMillisecond);

static void BM_Canny(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(canny(grey(), 1, 2, 2));
}
BENCHMARK(BM_Canny)->Unit(benchmark::kMillisecond);

// Size(0, 0) lets OpenCV derive the kernel size from sigma sqrt(2); Canny then uses thresholds 20
// and 40, a 3 x 3 aperture and the L2 gradient norm.
static void BM_OpenCV_GaussianBlurCanny(benchmark::State& st) {
  for (auto _ : st) {
    cv::Mat sm, e;
    cv::GaussianBlur(grey().bands[0], sm, cv::Size(0, 0), std::sqrt(2.0));
    cv::Canny(sm, e, 20, 40, 3, true);
    benchmark::DoNotOptimize(e.data);
  }
}
BENCHMARK(BM_OpenCV_GaussianBlurCanny)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
