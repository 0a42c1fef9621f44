// Labelling next to OpenCV: Label of a 4096 x 4096 binary image (the tiled
// photograph thresholded at its middle grey) against cv::connectedComponents
// on the same mask; the texture and spectral features of a large object are
// reported beside them.
#include <benchmark/benchmark.h>


#include <opencv2/imgproc.hpp>

#include "bench/BenchImages.h"
#include "server/ops/features/features.h"

using namespace qelt;

namespace {

// The tiled photograph.
const Image& grey4096() {
  static const Image im = bench::photo(false);
  return im;
}

const Image& binary4096() {
  static const Image im = [] {
    Image b;
    b.bands = {grey4096().bands[0] > 128};
    return b;
  }();
  return im;
}

}  // namespace

static void BM_Label(benchmark::State& st) {
  const Image& im = binary4096();
  for (auto _ : st) benchmark::DoNotOptimize(features::label(im));
}
BENCHMARK(BM_Label)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_OpenCV_ConnectedComponents(benchmark::State& st) {
  const cv::Mat& m = binary4096().bands[0];
  for (auto _ : st) {
    cv::Mat labels;
    benchmark::DoNotOptimize(cv::connectedComponents(m, labels, 8, CV_32S));
  }
}
BENCHMARK(BM_OpenCV_ConnectedComponents)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_TextureFeature1024(benchmark::State& st) {
  const Image& g = grey4096();
  Image one;
  one.bands = {cv::Mat::ones(1024, 1024, CV_8U)};
  Image part;
  part.bands = {g.bands[0](cv::Rect(0, 0, 1024, 1024)).clone()};
  const features::Object o = features::objectAt(one, 0, 0);
  for (auto _ : st) benchmark::DoNotOptimize(features::textureFeature(part, o, 2, 4));
}
BENCHMARK(BM_TextureFeature1024)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_SpectralFeature1024(benchmark::State& st) {
  const Image& g = grey4096();
  Image one;
  one.bands = {cv::Mat::ones(1024, 1024, CV_8U)};
  Image part;
  part.bands = {g.bands[0](cv::Rect(0, 0, 1024, 1024)).clone()};
  const features::Object o = features::objectAt(one, 0, 0);
  for (auto _ : st) benchmark::DoNotOptimize(features::spectralFeatures(part, o, 6, 8));
}
BENCHMARK(BM_SpectralFeature1024)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
