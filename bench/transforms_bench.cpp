// Transforms: the Fourier and cosine transforms of a 4096 x 4096 FLOAT image
// in one block, next to OpenCV's dft and dct of the same data.
#include <benchmark/benchmark.h>

#include <cmath>

#include <opencv2/core.hpp>

#include "bench/BenchImages.h"
#include "server/ops/transforms/transforms.h"

using namespace qelt;

namespace {

constexpr int kSize = 4096;

// The grey photograph tiled to 4096 x 4096 as FLOAT; a synthetic scene of
// the same size when the photograph cannot be read.
const Image& floatImage() {
  // A function-local static: the image is made once, and any std::exception from reading the
  // photograph selects the synthetic scene instead.
  static const Image im = [] {
    try {
      return bench::photoAs(false, FLOAT, kSize);
    } catch (const std::exception&) {
      Image s;
      s.dataType = FLOAT;
      cv::Mat m(kSize, kSize, CV_32F);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
          m.at<float>(y, x) = float(128 + 100 * std::sin(x * 0.013) * std::cos(y * 0.021) +
                                    ((x * 7 + y * 13) % 23));
      // A single band, which is what the OpenCV benchmarks read as bands[0].
      s.bands.push_back(m);
      return s;
    }
  }();
  return im;
}

}  // namespace

static void BM_FftTransform4096(benchmark::State& st) {
  const Image& im = floatImage();
  // The last argument is the block side; kSize makes the whole image one block.
  for (auto _ : st) benchmark::DoNotOptimize(fftTransform(im, kSize));
}
// Wall-clock time, so work spread over threads is not summed as CPU time.
BENCHMARK(BM_FftTransform4096)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_OpenCV_Dft4096(benchmark::State& st) {
  const Image& im = floatImage();
  for (auto _ : st) {
    cv::Mat out;
    // DFT_COMPLEX_OUTPUT gives the full two-channel complex spectrum rather than the packed real
    // layout.
    cv::dft(im.bands[0], out, cv::DFT_COMPLEX_OUTPUT);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_Dft4096)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_IfftTransform4096(benchmark::State& st) {
  // The spectrum is computed once before timing, so only the inverse is measured.
  const Image spectrum = fftTransform(floatImage(), kSize);
  for (auto _ : st) benchmark::DoNotOptimize(ifftTransform(spectrum, kSize));
}
BENCHMARK(BM_IfftTransform4096)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_OpenCV_InverseDft4096(benchmark::State& st) {
  cv::Mat spectrum;
  cv::dft(floatImage().bands[0], spectrum, cv::DFT_COMPLEX_OUTPUT);
  for (auto _ : st) {
    cv::Mat out;
    // DFT_SCALE divides by the element count (4096 × 4096) to return the input's scale, and
    // DFT_REAL_OUTPUT yields a single-channel real result.
    cv::dft(spectrum, out, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_InverseDft4096)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_DctTransform4096(benchmark::State& st) {
  const Image& im = floatImage();
  for (auto _ : st) benchmark::DoNotOptimize(dctTransform(im, kSize));
}
BENCHMARK(BM_DctTransform4096)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_OpenCV_Dct4096(benchmark::State& st) {
  const Image& im = floatImage();
  for (auto _ : st) {
    cv::Mat out;
    cv::dct(im.bands[0], out);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_Dct4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// 8 x 8 blocks, as the block transforms are used for compression.
static void BM_DctTransform4096Blocks8(benchmark::State& st) {
  const Image& im = floatImage();
  // With 8-pixel blocks the image splits into 512 × 512 = 262,144 blocks.
  for (auto _ : st) benchmark::DoNotOptimize(dctTransform(im, 8));
}
BENCHMARK(BM_DctTransform4096Blocks8)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_WalshTransform4096(benchmark::State& st) {
  const Image& im = floatImage();
  for (auto _ : st) benchmark::DoNotOptimize(walhadTransform(im, 1, kSize));
}
BENCHMARK(BM_WalshTransform4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// Daubechies-4 wavelet, 7 levels (smallest band 64), forward; argument: the
// OpenCV thread count (0 all).
static void BM_WaveletDaub4_4096(benchmark::State& st) {
  const Image& im = floatImage();
  // The thread count is saved and restored after the loop so later benchmarks run with OpenCV's
  // setting unchanged.
  const int before = cv::getNumThreads();
  // Argument 0 leaves OpenCV's current thread count; argument 1 forces a single thread.
  if (st.range(0) > 0) cv::setNumThreads(static_cast<int>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(waveletTransform(im, WaveletBasis::Daub4, 1, 64));
  cv::setNumThreads(before);
}
BENCHMARK(BM_WaveletDaub4_4096)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
