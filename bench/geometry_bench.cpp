// Geometry and size operations next to OpenCV's equivalents, on 4096 x 4096
// photographs.
#include <benchmark/benchmark.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "bench/BenchImages.h"
#include "server/ops/geometry/geometry.h"
#include "server/ops/geometry/mesh.h"

using namespace qelt;

namespace {

// The photograph, or a textured stand-in when no reader is available.
const Image& gray() {
  // Built once on the first call; when bench::photo throws, uniform noise over 0..255 blurred by a
  // 5 x 5 Gaussian with sigma 1.5 fills the picture instead.
  static const Image im = [] {
    try {
      return bench::photo(false);
    } catch (const std::exception&) {
      Image s;
      Image::make(s, 1, 4096, 4096, BYTE);
      cv::randu(s.bands[0], 0, 256);
      cv::GaussianBlur(s.bands[0], s.bands[0], cv::Size(5, 5), 1.5);
      return s;
    }
  }();
  return im;
}

// The same rotation as rotateImage: clockwise about the centres into the
// bounding box.
void rotationOf(const cv::Mat& src, double deg, cv::Matx23d& inv, cv::Size& size) {
  // For 4096 x 4096 at 30 degrees, cs = 0.866 and sn = 0.5, so each side is round(4096 * 0.866 +
  // 4096 * 0.5) = round(5595.2) = 5595.
  const double t = deg * CV_PI / 180, cs = std::cos(t), sn = std::sin(t);
  const int w = src.cols, h = src.rows;
  size = cv::Size(static_cast<int>(std::lround(w * std::abs(cs) + h * std::abs(sn))),
                  static_cast<int>(std::lround(w * std::abs(sn) + h * std::abs(cs))));
  // The centres lie on pixel centres: (4096 - 1) / 2 = 2047.5 for the source and (5595 - 1) / 2 =
  // 2797 for the output.
  const double cxi = (w - 1) / 2.0, cyi = (h - 1) / 2.0;
  const double cxo = (size.width - 1) / 2.0, cyo = (size.height - 1) / 2.0;
  // The matrix maps an output pixel to its source, xs = cs*(x - cxo) + sn*(y - cyo) + cxi and ys =
  // -sn*(x - cxo) + cs*(y - cyo) + cyi, so the output centre lands on the input centre.
  inv = cv::Matx23d(cs, sn, cxi - cs * cxo - sn * cyo, -sn, cs, cyi + sn * cxo - cs * cyo);
}

}  // namespace

static void BM_Rotate30(benchmark::State& st) {
  const Image& im = gray();
  for (auto _ : st) benchmark::DoNotOptimize(rotateImage(im, 30));
}
BENCHMARK(BM_Rotate30)->Unit(benchmark::kMillisecond);

static void BM_OpenCV_WarpAffine30(benchmark::State& st) {
  const cv::Mat& src = gray().bands[0];
  cv::Matx23d inv;
  cv::Size size;
  rotationOf(src, 30, inv, size);
  for (auto _ : st) {
    cv::Mat out;
    // WARP_INVERSE_MAP makes warpAffine use inv as given, from destination to source; without it
    // OpenCV would invert the matrix and turn the picture the other way. Uncovered corners are
    // filled with 0.
    cv::warpAffine(src, out, inv, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_WarpAffine30)->Unit(benchmark::kMillisecond);

static void BM_BilinearResize(benchmark::State& st) {
  const Image& im = gray();
  // The argument is a percentage: 50 and 137 give the factors 0.5 and 1.37.
  const double f = st.range(0) / 100.0;
  for (auto _ : st) benchmark::DoNotOptimize(bilinearResize(im, f, f));
}
BENCHMARK(BM_BilinearResize)->Arg(50)->Arg(137)->Unit(benchmark::kMillisecond);

static void BM_OpenCV_ResizeLinear(benchmark::State& st) {
  const cv::Mat& src = gray().bands[0];
  const double f = st.range(0) / 100.0;
  // OpenCV needs an explicit size: 4096 * 1.37 = 5611.52 rounds to 5612, and 4096 * 0.5 to 2048.
  const cv::Size size(static_cast<int>(std::round(src.cols * f)),
                      static_cast<int>(std::round(src.rows * f)));
  for (auto _ : st) {
    cv::Mat out;
    cv::resize(src, out, size, 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_ResizeLinear)->Arg(50)->Arg(137)->Unit(benchmark::kMillisecond);

static void BM_SpatialQuantAverageHalf(benchmark::State& st) {
  const Image& im = gray();
  for (auto _ : st) benchmark::DoNotOptimize(spatialQuant(im, 2048, 2048, 1));
}
BENCHMARK(BM_SpatialQuantAverageHalf)->Unit(benchmark::kMillisecond);

// INTER_AREA at exactly half averages each 2 x 2 block; it is the counterpart set against
// spatialQuant above.
static void BM_OpenCV_ResizeAreaHalf(benchmark::State& st) {
  const cv::Mat& src = gray().bands[0];
  for (auto _ : st) {
    cv::Mat out;
    cv::resize(src, out, cv::Size(2048, 2048), 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_ResizeAreaHalf)->Unit(benchmark::kMillisecond);

static void BM_EnlargeDouble(benchmark::State& st) {
  const Image& im = gray();
  for (auto _ : st) benchmark::DoNotOptimize(enlargeImage(im, 8192, 8192));
}
BENCHMARK(BM_EnlargeDouble)->Unit(benchmark::kMillisecond);

// Nearest-neighbour doubling to 8192 x 8192, 67,108,864 bytes per result, set against enlargeImage
// above.
static void BM_OpenCV_ResizeNearestDouble(benchmark::State& st) {
  const cv::Mat& src = gray().bands[0];
  for (auto _ : st) {
    cv::Mat out;
    cv::resize(src, out, cv::Size(8192, 8192), 0, 0, cv::INTER_NEAREST);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_ResizeNearestDouble)->Unit(benchmark::kMillisecond);

static void BM_LocalAdaptiveDouble(benchmark::State& st) {
  const Image& im = gray();
  for (auto _ : st) benchmark::DoNotOptimize(localAdaptiveDouble(im));
}
BENCHMARK(BM_LocalAdaptiveDouble)->Unit(benchmark::kMillisecond);

// The 8 x 8 sine mesh is built once, outside the loop; the two mesh benchmarks differ only in
// direction and in meshWarp's last flag.
static void BM_MeshWarpSineToIrregular(benchmark::State& st) {
  const Image& im = gray();
  const Mesh m = sineMesh(8, 8);
  for (auto _ : st)
    benchmark::DoNotOptimize(meshWarp(im, m, kBilinear, WarpDirection::RegularToIrregular, true));
}
BENCHMARK(BM_MeshWarpSineToIrregular)->Unit(benchmark::kMillisecond);

static void BM_MeshWarpSineToRegular(benchmark::State& st) {
  const Image& im = gray();
  const Mesh m = sineMesh(8, 8);
  for (auto _ : st)
    benchmark::DoNotOptimize(meshWarp(im, m, kBilinear, WarpDirection::IrregularToRegular, false));
}
BENCHMARK(BM_MeshWarpSineToRegular)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
