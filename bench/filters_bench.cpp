// Spatial filters on a 4096 x 4096 BYTE photograph with a 7 x 7 window, each
// next to OpenCV's nearest equivalent (blur, medianBlur, erode, dilate).
// QELT_BENCH_THREADS=n limits OpenCV's (and so our strip-wise filters')
// worker threads, for a comparison of work rather than of parallelism.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "bench/BenchImages.h"
#include "server/ops/filters/filters.h"

using namespace qelt;

namespace {

// Side of the square test picture: 4096 * 4096 = 16,777,216 pixels, 16 MiB as one BYTE band.
constexpr int kSize = 4096;
// Side of every window here, ours and OpenCV's alike: blur's Size, medianBlur's ksize and kRect.
constexpr int kWindow = 7;

// The tiled photograph; a synthetic picture of the same size (smooth
// shading plus fine texture) when the photograph cannot be read.
const Image& gray() {
  static const Image im = [] {
    // The variable is read inside the one-time build, so the thread limit is set at the first
    // gray() call, which runOurs and runCv make before their timed loops.
    if (const char* n = std::getenv("QELT_BENCH_THREADS")) cv::setNumThreads(std::atoi(n));
    try {
      return bench::photo(false, kSize);
    } catch (const std::exception&) {
      std::fprintf(stderr, "camera.pgm unreadable: using a synthetic picture\n");
      Image s;
      Image::make(s, 1, kSize, kSize, BYTE);
      cv::Mat f(kSize, kSize, CV_32F);
      // Smooth shading of 128 plus or minus at most 60, so values from 68 to 188 before the noise.
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
          f.at<float>(y, x) = 128 + 60 * std::sin(x * 0.01f) * std::cos(y * 0.013f);
      cv::Mat noise(kSize, kSize, CV_32F);
      cv::randn(noise, 0, 25);
      // The float sum saturates on conversion to 8 bits: 188 + 80 = 268 becomes 255, and 68 - 80 =
      // -12 becomes 0.
      cv::Mat sum = f + noise;
      sum.convertTo(s.bands[0], CV_8U);
      return s;
    }
  }();
  return im;
}

// The result is a local destroyed at the end of each iteration, so allocating and freeing it is
// timed with the filter, as in runCv.
template <class F>
void runOurs(benchmark::State& st, F fn) {
  const Image& im = gray();
  for (auto _ : st) {
    Image out = fn(im);
    benchmark::DoNotOptimize(out.bands[0].data);
  }
}

// out is declared inside the loop, so each iteration allocates a fresh result rather than reusing
// the previous buffer.
template <class F>
void runCv(benchmark::State& st, F fn) {
  const cv::Mat& src = gray().bands[0];
  for (auto _ : st) {
    cv::Mat out;
    fn(src, out);
    benchmark::DoNotOptimize(out.data);
  }
}

// A 7 x 7 rectangle, so erode and dilate take the minimum and maximum over the kWindow square,
// with OpenCV's default border rather than blur's replicated one.
const cv::Mat kRect = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kWindow, kWindow));

}  // namespace

// Box mean over the 7 x 7 window, anchored at its centre (-1, -1), with the edges replicated.
static void BM_OpenCV_Blur(benchmark::State& st) {
  runCv(st, [](const cv::Mat& s, cv::Mat& o) {
    cv::blur(s, o, cv::Size(kWindow, kWindow), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  });
}
static void BM_Mean(benchmark::State& st) { runOurs(st, [](const Image& i) { return meanFilter(i, kWindow); }); }
static void BM_Geometric(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return geometricFilter(i, kWindow); });
}
static void BM_Harmonic(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return harmonicFilter(i, kWindow); });
}
// The sign of the exponent is the only difference between the two contra-harmonic runs.
static void BM_ContraHarmonic_p2(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return contraHarmonicFilter(i, kWindow, 2); });
}
static void BM_ContraHarmonic_pm2(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return contraHarmonicFilter(i, kWindow, -2); });
}
static void BM_YpMean_p2(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return ypMeanFilter(i, kWindow, 2); });
}
static void BM_OpenCV_MedianBlur(benchmark::State& st) {
  runCv(st, [](const cv::Mat& s, cv::Mat& o) { cv::medianBlur(s, o, kWindow); });
}
static void BM_Median(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return medianFilter(i, kWindow); });
}
static void BM_OpenCV_Erode(benchmark::State& st) {
  runCv(st, [](const cv::Mat& s, cv::Mat& o) { cv::erode(s, o, kRect); });
}
static void BM_Minimum(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return minimumFilter(i, kWindow); });
}
static void BM_OpenCV_Dilate(benchmark::State& st) {
  runCv(st, [](const cv::Mat& s, cv::Mat& o) { cv::dilate(s, o, kRect); });
}
static void BM_Maximum(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return maximumFilter(i, kWindow); });
}
static void BM_Midpoint(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return midpointFilter(i, kWindow); });
}
static void BM_AdaptiveMedian(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return adaptiveMedianFilter(i, kWindow); });
}
static void BM_Mmse(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return mmseFilter(i, 100, kWindow); });
}
static void BM_AlphaTrimmed(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return alphaTrimmedFilter(i, kWindow, 5); });
}

// Noise and the transform-domain filters, with OpenCV's forward and
// inverse Fourier transform of the same picture for scale.
static void BM_GaussianNoise(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return gaussianNoise(i, 100, 0, 1); });
}
static void BM_SaltPepperNoise(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return saltPepperNoise(i, 0.05, 0.05, 1); });
}
// A forward complex transform of the picture in double, then the inverse with DFT_SCALE, which
// divides by 16,777,216, and real output, so o holds the picture again as CV_64F.
static void BM_OpenCV_DftRoundTrip(benchmark::State& st) {
  runCv(st, [](const cv::Mat& s, cv::Mat& o) {
    cv::Mat f, spectrum;
    s.convertTo(f, CV_64F);
    cv::dft(f, spectrum, cv::DFT_COMPLEX_OUTPUT);
    cv::idft(spectrum, o, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
  });
}
// The two smoothing benchmarks differ only in xformSmoothing's first argument, 0 here and 1 below.
static void BM_FFTSmoothing(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return xformSmoothing(i, 0, 64, 1, 2, true); });
}
static void BM_DCTSmoothing(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return xformSmoothing(i, 1, 64, 1, 2, true); });
}
static void BM_HighFreqEmphasisWalsh(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return highFreqEmphasize(i, 3, 32, 2, 0.5, true); });
}
static void BM_Homomorphic(benchmark::State& st) {
  runOurs(st, [](const Image& i) { return homomorphicSharpen(i, 1.3, 0.9, 64, true); });
}

// Google Benchmark runs these in registration order, so each OpenCV benchmark runs just before the
// one of ours it is set against.
BENCHMARK(BM_OpenCV_Blur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Geometric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Harmonic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContraHarmonic_p2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContraHarmonic_pm2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YpMean_p2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_MedianBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_Erode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Minimum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_Dilate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Maximum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Midpoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdaptiveMedian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mmse)->Unit(benchmark::kMillisecond);
// Fixed at a single iteration, so the framework does not repeat this one to reach its minimum run
// time.
BENCHMARK(BM_AlphaTrimmed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GaussianNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaltPepperNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCV_DftRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFTSmoothing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DCTSmoothing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighFreqEmphasisWalsh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Homomorphic)->Unit(benchmark::kMillisecond);

// BENCHMARK_MAIN supplies main, so --benchmark_filter and the framework's other flags select and
// shape the runs.
BENCHMARK_MAIN();
