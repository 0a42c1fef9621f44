// Our operations paired with their nearest OpenCV or libtiff equivalent on
// 4096 x 4096 photographs: each pair runs alternately in one process, the
// order swapped every round, and reports the median of the per-round ratios
// ours / peer ("ratio"), once with every thread and once on one.
//
//   ./build/bench/pairs_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <opencv2/imgproc.hpp>
#include <tiffio.h>

#include "bench/BenchImages.h"
#include "server/ops/basics/basics.h"
#include "server/ops/edges/edges.h"
#include "server/ops/geometry/geometry.h"
#include "server/ops/lossless/entropy.h"

using namespace qelt;

namespace {

const Image& grey() {
  static const Image im = bench::photo(false);
  return im;
}

const Image& greyFloat() {
  static const Image im = bench::photoAs(false, FLOAT);
  return im;
}

template <class T>
void keep(const T& v) {
  benchmark::DoNotOptimize(&v);
}

// libtiff's LZW on the same bytes: one strip of the whole image, written to
// and read back from a file in the temp folder.
std::string tiffPath() {
  return (std::filesystem::temp_directory_path() / ("pairs_bench_" + std::to_string(::getpid()) + ".tif"))
      .string();
}

void tiffLzwWrite(const cv::Mat& m, const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, m.cols);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, m.rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, m.rows);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(m.ptr<uint8_t>()), static_cast<tmsize_t>(m.total()));
  TIFFClose(t);
}

void tiffLzwRead(const std::string& path, std::vector<uint8_t>& out) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  out.resize(TIFFStripSize(t));
  TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(out.size()));
  TIFFClose(t);
}

std::span<const uint8_t> bytesOf(const cv::Mat& m) { return {m.ptr<uint8_t>(), m.total()}; }

void registerPairs() {
  for (int threads : {0, 1}) {
    const std::string suffix = threads ? "/1thread" : "/allthreads";
    bench::pair(
        "SpatialQuantAverageHalf_vs_ResizeArea" + suffix,
        [] { keep(spatialQuant(grey(), 2048, 2048, 1)); },
        [] {
          cv::Mat out;
          cv::resize(grey().bands[0], out, cv::Size(2048, 2048), 0, 0, cv::INTER_AREA);
          keep(out);
        },
        threads);
    bench::pair(
        "RemapFloatToByte_vs_NormalizeMinMax" + suffix,
        [] { keep(remapImage(greyFloat(), BYTE, 0, 255)); },
        [] {
          cv::Mat out;
          cv::normalize(greyFloat().bands[0], out, 0, 255, cv::NORM_MINMAX, CV_8U);
          keep(out);
        },
        threads);
    bench::pair(
        "Sobel_vs_SobelMagnitude" + suffix,
        [] {
          EdgeParams p;
          p.program = EDGE_SOBEL;
          keep(edgeDetect(grey(), p));
        },
        [] {
          cv::Mat gx, gy, m;
          cv::Sobel(grey().bands[0], gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
          cv::Sobel(grey().bands[0], gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
          cv::magnitude(gx, gy, m);
          keep(m);
        },
        threads);
    bench::pair(
        "Canny_vs_GaussianBlurCanny" + suffix, [] { keep(canny(grey(), 1, 2, 2, false)); },
        [] {
          cv::Mat sm, e;
          cv::GaussianBlur(grey().bands[0], sm, cv::Size(0, 0), std::sqrt(2.0));
          cv::Canny(sm, e, 20, 40, 3, true);
          keep(e);
        },
        threads);
  }
  // The coders run on one core on both sides.
  const std::string path = tiffPath();
  static const struct Remover {
    std::string path;
    ~Remover() { std::remove(path.c_str()); }
  } remover{path};
  bench::pair(
      "LzwEncode_vs_libtiff", [] { keep(lzwEncode(bytesOf(grey().bands[0]))); },
      [path] { tiffLzwWrite(grey().bands[0], path); });
  bench::pair(
      "LzwDecode_vs_libtiff",
      [] {
        static const Bytes coded = lzwEncode(bytesOf(grey().bands[0]));
        keep(lzwDecode(coded, grey().bands[0].total()));
      },
      [path] {
        static const bool written = (tiffLzwWrite(grey().bands[0], path), true);
        (void)written;
        std::vector<uint8_t> out;
        tiffLzwRead(path, out);
        keep(out);
      });
}

const bool kRegistered = (registerPairs(), true);

}  // namespace

BENCHMARK_MAIN();
