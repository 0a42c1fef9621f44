// Segmentation and morphology next to OpenCV's equivalents.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "bench/BenchImages.h"
#include "server/io/ImageIO.h"
#include "server/ops/segment/segment.h"

using namespace qelt;

namespace {

// A function-local static, so the photograph is built on the first call and every benchmark after
// it reuses it, keeping the load out of the timed loops.
const Image& photo4096() {
  static const Image im = bench::photo(false);
  return im;
}

const Image& camera() {
  // If the read fails the exception leaves the first benchmark that asks; since the static was not
  // initialised, the next call tries the read again.
  static const Image im = [] {
    auto r = io::readImageFile(bench::imagePath("camera.pgm"));
    if (!r) throw std::runtime_error("cannot read camera.pgm");
    return *r;
  }();
  return im;
}

}  // namespace

static void BM_MorphErode_7x7Square(benchmark::State& st) {
  const Image& im = photo4096();
  // Built once outside the loop so only the morphology itself is timed; the OpenCV counterpart
  // uses a 7 x 7 rectangular kernel.
  const cv::Mat se = structuringElement(2, 7, 7, 7);
  // DoNotOptimize on the returned image keeps the call from being dropped, so building and freeing
  // the result count in each round.
  for (auto _ : st) benchmark::DoNotOptimize(morphology(im, MorphOp::Erode, se));
}
BENCHMARK(BM_MorphErode_7x7Square)->Unit(benchmark::kMillisecond);

static void BM_OpenCV_Erode_7x7(benchmark::State& st) {
  const Image& im = photo4096();
  const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7));
  for (auto _ : st) {
    // Declared inside the loop so each round pays for a fresh output, as the morphology call above
    // does.
    cv::Mat out;
    // Only the first band is given to OpenCV.
    cv::erode(im.bands[0], out, k);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_Erode_7x7)->Unit(benchmark::kMillisecond);

static void BM_MorphDilate_7x7Square(benchmark::State& st) {
  const Image& im = photo4096();
  const cv::Mat se = structuringElement(2, 7, 7, 7);
  for (auto _ : st) benchmark::DoNotOptimize(morphology(im, MorphOp::Dilate, se));
}
BENCHMARK(BM_MorphDilate_7x7Square)->Unit(benchmark::kMillisecond);

static void BM_OpenCV_Dilate_7x7(benchmark::State& st) {
  const Image& im = photo4096();
  const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7));
  for (auto _ : st) {
    cv::Mat out;
    cv::dilate(im.bands[0], out, k);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_Dilate_7x7)->Unit(benchmark::kMillisecond);

// The whole segmentation: gradient, regional minima, flooding, region means.
static void BM_WatershedSegment_Camera(benchmark::State& st) {
  const Image& im = camera();
  // Times the whole pipeline in each round, while the two flooding benchmarks below compute their
  // markers before timing.
  for (auto _ : st) benchmark::DoNotOptimize(watershedSegment(im, false, 0));
}
BENCHMARK(BM_WatershedSegment_Camera)->Unit(benchmark::kMillisecond);

// OpenCV's flooding alone, from the same markers (the gradient's regional
// minima), on the photograph as three channels.
static void BM_OpenCV_Watershed_Camera(benchmark::State& st) {
  const Image& im = camera();
  cv::Mat markers;
  // Markers are computed once, untimed; only the flooding is measured.
  regionalMinima(watershedGradient(im), markers);
  cv::Mat colour;
  // cv::watershed takes an 8-bit three-channel image, so the grey band is converted once before
  // the loop.
  cv::cvtColor(im.bands[0], colour, cv::COLOR_GRAY2BGR);
  for (auto _ : st) {
    // Watershed rewrites the markers in place, so each round floods a fresh clone; the clone is
    // timed here and in the benchmark below alike.
    cv::Mat m = markers.clone();
    cv::watershed(colour, m);
    benchmark::DoNotOptimize(m.data);
  }
}
BENCHMARK(BM_OpenCV_Watershed_Camera)->Unit(benchmark::kMillisecond);

// Our flooding alone from the same markers, for comparison.
static void BM_FloodFromMarkers_Camera(benchmark::State& st) {
  const Image& im = camera();
  // Our flooding reads the gradient, while the OpenCV benchmark hands watershed the converted
  // photograph; both start from the same markers.
  const cv::Mat grad = watershedGradient(im);
  cv::Mat markers;
  regionalMinima(grad, markers);
  for (auto _ : st) {
    cv::Mat m = markers.clone();
    floodFromMarkers(grad, m);
    benchmark::DoNotOptimize(m.data);
  }
}
BENCHMARK(BM_FloodFromMarkers_Camera)->Unit(benchmark::kMillisecond);

// Supplies main, which reads the benchmark command-line flags and runs every registered benchmark.
BENCHMARK_MAIN();
