// Our operations paired with their nearest OpenCV or libtiff equivalent on
// 4096 x 4096 photographs (QELT_PAIRS_SIZE=n for n x n): each pair runs
// alternately in one process, the order swapped every round, and reports the
// median of the per-round ratios ours / peer ("ratio", with its smallest and
// largest), once with every thread and once on one.
//
//   ./build/bench/pairs_bench --benchmark_counters_tabular=true
//   QELT_PAIRS_SIZE=8192 ./build/bench/pairs_bench --benchmark_filter=Otsu
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include <opencv2/imgproc.hpp>
#include <tiffio.h>
#include <jpeglib.h>

#include "bench/BenchImages.h"
#include "server/ops/arith/arith.h"
#include "server/ops/basics/basics.h"
#include "server/ops/edges/edges.h"
#include "server/ops/filters/filters.h"
#include "server/ops/geometry/geometry.h"
#include "server/ops/histogram/histogram.h"
#include "server/ops/lossless/entropy.h"
#include "server/ops/segment/segment.h"
#include "server/ops/transforms/transforms.h"
#include "server/ops/lossy/lossy.h"
#include "server/io/ImageIO.h"

using namespace qelt;

namespace {

// The side of the photographs, 4096 unless QELT_PAIRS_SIZE says otherwise.
int side() {
  static const int n = [] {
    const char* v = std::getenv("QELT_PAIRS_SIZE");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 4096;
  }();
  return n;
}

const Image& grey() {
  static const Image im = bench::photo(false, side());
  return im;
}

const Image& greyFloat() {
  static const Image im = bench::photoAs(false, FLOAT, side());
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
        [] { keep(spatialQuant(grey(), side() / 2, side() / 2, 1)); },
        [] {
          cv::Mat out;
          cv::resize(grey().bands[0], out, cv::Size(side() / 2, side() / 2), 0, 0, cv::INTER_AREA);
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
    // The edges alone, as OpenCV's Canny gives them (no magnitude plane kept).
    bench::pair(
        "CannyEdges_vs_GaussianBlurCanny" + suffix, [] { keep(canny(grey(), 1, 2, 2, false, false)); },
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

// ---- block transforms, noise, pointwise arithmetic, morphology ----------------

// The grey photograph upside down: a second operand unlike the first.
const Image& greyFlipped() {
  static const Image im = [] {
    Image f = grey().clone();
    cv::flip(grey().bands[0], f.bands[0], 0);
    return f;
  }();
  return im;
}

// OpenCV's transform of every `block` x `block` block of `m`, one after the other.
template <class F>
cv::Mat everyBlock(const cv::Mat& m, int block, int outType, F&& transform) {
  cv::Mat out(m.size(), outType);
  for (int y = 0; y < m.rows; y += block)
    for (int x = 0; x < m.cols; x += block) {
      const cv::Rect r(x, y, block, block);
      cv::Mat dst = out(r);
      transform(m(r), dst);
    }
  return out;
}

void registerBlockAndPointPairs() {
  const cv::Mat square3 = structuringElement(2, 3, 3, 3);
  const cv::Mat square5 = structuringElement(2, 5, 5, 5);
  for (int threads : {0, 1}) {
    const std::string suffix = threads ? "/1thread" : "/allthreads";
    bench::pair(
        "Dct8_vs_DctBlocks" + suffix, [] { keep(dctTransform(greyFloat(), 8)); },
        [] {
          keep(everyBlock(greyFloat().bands[0], 8, CV_32F,
                          [](const cv::Mat& b, cv::Mat& d) { cv::dct(b, d); }));
        },
        threads);
    bench::pair(
        "Fft64_vs_DftBlocks" + suffix, [] { keep(fftTransform(greyFloat(), 64)); },
        [] {
          keep(everyBlock(greyFloat().bands[0], 64, CV_32FC2,
                          [](const cv::Mat& b, cv::Mat& d) { cv::dft(b, d, cv::DFT_COMPLEX_OUTPUT); }));
        },
        threads);
    bench::pair(
        "GaussianNoise_vs_Randn" + suffix, [] { keep(gaussianNoise(grey(), 100, 0, 7)); },
        [] {
          cv::Mat f, n(grey().bands[0].size(), CV_32F);
          grey().bands[0].convertTo(f, CV_32F);
          cv::randn(n, 0, 10);
          keep(cv::Mat(f + n));
        },
        threads);
    bench::pair(
        "UniformNoise_vs_Randu" + suffix, [] { keep(uniformNoise(grey(), 100, 0, 7)); },
        [] {
          const double half = std::sqrt(300.0);
          cv::Mat f, n(grey().bands[0].size(), CV_32F);
          grey().bands[0].convertTo(f, CV_32F);
          cv::randu(n, -half, half);
          keep(cv::Mat(f + n));
        },
        threads);
    bench::pair(
        "Add_vs_Add16S" + suffix, [] { keep(arithImages(grey(), greyFlipped(), ArithOp::Add)); },
        [] {
          cv::Mat r;
          cv::add(grey().bands[0], greyFlipped().bands[0], r, cv::noArray(), CV_16S);
          keep(r);
        },
        threads);
    bench::pair(
        "MultiplyFloat_vs_Multiply" + suffix,
        [] { keep(arithImages(greyFloat(), greyFloat(), ArithOp::Multiply)); },
        [] {
          cv::Mat r;
          cv::multiply(greyFloat().bands[0], greyFloat().bands[0], r);
          keep(r);
        },
        threads);
    bench::pair(
        "Xor_vs_BitwiseXor" + suffix, [] { keep(logicImages(grey(), greyFlipped(), LogicOp::Xor)); },
        [] {
          cv::Mat r;
          cv::bitwise_xor(grey().bands[0], greyFlipped().bands[0], r);
          keep(r);
        },
        threads);
    // The machine's memory bandwidth as the pointwise operations meet it: a
    // plain copy of a 4096 x 4096 BYTE band (16 MiB read, 16 MiB written)
    // into a fresh result, in strips in parallel ("ours") and in one call
    // ("peer"). xor reads twice and writes once what this reads and writes
    // once (48 against 32 MiB), BYTE add reads 32 and writes 32 MiB, FLOAT
    // multiply reads 128 and writes 64 MiB.
    bench::pair(
        "ParallelCopy_vs_Copy" + suffix,
        [] {
          const cv::Mat& a = grey().bands[0];
          cv::Mat r(a.size(), a.type());
          cv::parallel_for_(cv::Range(0, 256), [&](const cv::Range& range) {
            const int rows = (a.rows + 255) / 256;
            for (int i = range.start; i < range.end; ++i) {
              const int y0 = std::min(a.rows, i * rows), y1 = std::min(a.rows, y0 + rows);
              if (y1 > y0) std::memcpy(r.ptr(y0), a.ptr(y0), a.step * (y1 - y0));
            }
          });
          keep(r);
        },
        [] {
          cv::Mat r;
          grey().bands[0].copyTo(r);
          keep(r);
        },
        threads);
    bench::pair(
        "Erode3_vs_Erode" + suffix, [square3] { keep(morphology(grey(), MorphOp::Erode, square3)); },
        [] {
          cv::Mat r;
          cv::erode(grey().bands[0], r, cv::Mat::ones(3, 3, CV_8U));
          keep(r);
        },
        threads);
    bench::pair(
        "Open5_vs_MorphologyExOpen" + suffix,
        [square5] { keep(morphology(grey(), MorphOp::Open, square5)); },
        [] {
          cv::Mat r;
          cv::morphologyEx(grey().bands[0], r, cv::MORPH_OPEN, cv::Mat::ones(5, 5, CV_8U));
          keep(r);
        },
        threads);
    // The matched filter's own work: both derivative filters and the magnitude.
    bench::pair(
        "BoieCox_vs_SepFilterMagnitude" + suffix,
        [] { keep(boieCox(grey(), 2, true, true, true, 1.0, 0.5)); },
        [] {
          const double var = 2, sigma = std::sqrt(var);
          const int half = static_cast<int>(std::ceil(3 * sigma));
          cv::Mat g = cv::getGaussianKernel(2 * half + 1, sigma, CV_32F), dg(g.size(), CV_32F);
          for (int i = -half; i <= half; ++i) dg.at<float>(i + half) = float(-i / var) * g.at<float>(i + half);
          cv::Mat f, gx, gy, m;
          grey().bands[0].convertTo(f, CV_32F);
          cv::sepFilter2D(f, gx, CV_32F, dg, g, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
          cv::sepFilter2D(f, gy, CV_32F, g, dg, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
          cv::magnitude(gx, gy, m);
          keep(m);
        },
        threads);
  }
}

const bool kBlockAndPointRegistered = (registerBlockAndPointPairs(), true);

}  // namespace

// ---- JPEG decode next to libjpeg ------------------------------------------------
// The image reader and the JPEG decoder against libjpeg alone, with the same
// (default) settings, decoding a 4096 x 4096 colour photograph into one
// interleaved buffer, as djpeg does. Neither side pays for fresh pages: ours
// decodes into bands from the large-block cache, which reuses the previous
// call's pages, and libjpeg into one buffer kept from call to call.

namespace {

const Bytes& colourJpeg() {
  static const Bytes f = jpegCompress(bench::photo(true), {});
  return f;
}

// Decodes the stream of `d` (made, with its source set) into one interleaved
// buffer, the same from call to call, and destroys it.
void decodeInterleaved(jpeg_decompress_struct& d) {
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  const size_t stride = size_t(d.output_width) * d.output_components;
  static std::vector<uint8_t> out;
  out.resize(stride * d.output_height);
  std::vector<JSAMPROW> rows(d.output_height);
  for (JDIMENSION y = 0; y < d.output_height; ++y) rows[y] = out.data() + stride * y;
  while (d.output_scanline < d.output_height)
    jpeg_read_scanlines(&d, rows.data() + d.output_scanline, d.output_height - d.output_scanline);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  keep(out);
}

void libjpegDecodeInterleaved(const Bytes& file) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
  decodeInterleaved(d);
}

// The same photograph as a file, read by the image reader from the file in
// chunks and by libjpeg's stdio source.
const std::string& colourJpegFile() {
  static const std::string& path = *new std::string([] {  // kept to the exit handler
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/qelt-pairs-" + std::to_string(::getpid()) + ".jpg";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(colourJpeg().data(), 1, colourJpeg().size(), f) != colourJpeg().size()) std::abort();
    std::fclose(f);
    std::atexit([] { std::remove(colourJpegFile().c_str()); });
    return p;
  }());
  return path;
}

void libjpegDecodeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) std::abort();
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  decodeInterleaved(d);
  std::fclose(f);
}

void registerJpegPairs() {
  bench::pair(
      "JpegReadFile_vs_libjpegStdio", [] { keep(io::readImageFile(colourJpegFile())); },
      [] { libjpegDecodeFile(colourJpegFile()); });
  bench::pair(
      "JpegRead_vs_libjpeg", [] { keep(io::readImageMemory(colourJpeg())); },
      [] { libjpegDecodeInterleaved(colourJpeg()); });
  bench::pair(
      "JpegDecode_vs_libjpeg", [] { keep(jpegDecompress(colourJpeg(), {})); },
      [] { libjpegDecodeInterleaved(colourJpeg()); });
}

const bool kJpegRegistered = (registerJpegPairs(), true);

}  // namespace

// ---- colour transforms, principal components, RMS error ------------------------
// Ours on the colour photograph's three BYTE bands; OpenCV on the same pixels
// interleaved, as it keeps them. Float HSV and Lab from bytes the OpenCV way:
// scaled to 0..1 floats, then cvtColor (its Lab applies the sRGB curve first,
// ours takes the values as linear; the work is alike).

namespace {

const Image& colour() {
  static const Image im = bench::photo(true, side());
  return im;
}

const cv::Mat& colourInterleaved() {
  static const cv::Mat m = [] {
    cv::Mat out;
    cv::merge(colour().bands.mats(), out);
    return out;
  }();
  return m;
}

void cvColour(int code) {
  cv::Mat f, out;
  colourInterleaved().convertTo(f, CV_32FC3, 1.0 / 255);
  cv::cvtColor(f, out, code);
  keep(out);
}

void registerColourPairs() {
  static const std::vector<double> norm = {255, 255, 255};
  for (int threads : {0, 1}) {
    const std::string suffix = threads ? "/1thread" : "/allthreads";
    bench::pair(
        "Hsv_vs_CvtColorFloat" + suffix, [] { keep(colorXform(colour(), CF_HSV, norm, {}, 1)); },
        [] { cvColour(cv::COLOR_RGB2HSV); }, threads);
    bench::pair(
        "Lab_vs_CvtColorFloat" + suffix, [] { keep(colorXform(colour(), CF_LAB, norm, {}, 1)); },
        [] { cvColour(cv::COLOR_RGB2Lab); }, threads);
    // Means, covariance, eigenvectors and the projection of every pixel.
    bench::pair(
        "Pct_vs_PcaProject" + suffix, [] { keep(pctColor(colour(), 0, {}, 1)); },
        [] {
          cv::Mat data;
          colourInterleaved().reshape(1, static_cast<int>(colourInterleaved().total()))
              .convertTo(data, CV_64F);
          cv::PCA pca(data, cv::noArray(), cv::PCA::DATA_AS_ROW);
          cv::Mat out;
          pca.project(data, out);
          keep(out);
        },
        threads);
    bench::pair(
        "RmsError_vs_NormL2" + suffix, [] { keep(rmsError(grey(), greyFlipped())); },
        [] { keep(cv::norm(grey().bands[0], greyFlipped().bands[0], cv::NORM_L2)); }, threads);
  }
}

const bool kColourRegistered = (registerColourPairs(), true);

}  // namespace

// ---- thresholds, luminance, equalisation, rotation, zoom, window filters -------

namespace {

cv::Mat cvEqualizeBrightness(const cv::Mat& rgb) {
  cv::Mat hsv, v, out;
  cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV);
  cv::extractChannel(hsv, v, 2);
  cv::equalizeHist(v, v);
  cv::insertChannel(v, hsv, 2);
  cv::cvtColor(hsv, out, cv::COLOR_HSV2RGB);
  return out;
}

// The inverse map and size of a rotation by `degrees` into the bounding box,
// as the rotation works them out.
cv::Matx23d rotationMap(const cv::Mat& m, double degrees, cv::Size& size) {
  const double t = degrees * CV_PI / 180.0, cs = std::cos(t), sn = std::sin(t);
  const int w = m.cols, h = m.rows;
  size.width = static_cast<int>(std::lround(w * std::abs(cs) + h * std::abs(sn)));
  size.height = static_cast<int>(std::lround(w * std::abs(sn) + h * std::abs(cs)));
  const double cxi = (w - 1) / 2.0, cyi = (h - 1) / 2.0;
  const double cxo = (size.width - 1) / 2.0, cyo = (size.height - 1) / 2.0;
  return cv::Matx23d(cs, sn, cxi - cs * cxo - sn * cyo, -sn, cs, cyi + sn * cxo - cs * cyo);
}

void registerLaggardPairs() {
  for (int threads : {0, 1}) {
    const std::string suffix = threads ? "/1thread" : "/allthreads";
    bench::pair(
        "Luminance_vs_CvtColorGray" + suffix, [] { keep(luminanceImage(colour())); },
        [] {
          cv::Mat out;
          cv::cvtColor(colourInterleaved(), out, cv::COLOR_RGB2GRAY);
          keep(out);
        },
        threads);
    bench::pair(
        "Threshold_vs_Threshold" + suffix, [] { keep(thresholdSegment(grey(), 100, false)); },
        [] {
          cv::Mat out;
          cv::threshold(grey().bands[0], out, 100, 255, cv::THRESH_BINARY);
          keep(out);
        },
        threads);
    bench::pair(
        "Otsu_vs_ThresholdOtsu" + suffix, [] { keep(histThreshSegment(grey())); },
        [] {
          cv::Mat out;
          cv::threshold(grey().bands[0], out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
          keep(out);
        },
        threads);
    bench::pair(
        "EqualizeGrey_vs_EqualizeHist" + suffix, [] { keep(hist::equalize(grey(), 0)); },
        [] {
          cv::Mat out;
          cv::equalizeHist(grey().bands[0], out);
          keep(out);
        },
        threads);
    // The brightness equalised, hue and saturation kept: OpenCV's way is
    // through HSV; each band equalised on its own is the least OpenCV does.
    bench::pair(
        "EqualizeColour_vs_EqualizeHsvValue" + suffix, [] { keep(hist::equalize(colour(), 0)); },
        [] { keep(cvEqualizeBrightness(colourInterleaved())); }, threads);
    bench::pair(
        "EqualizeColour_vs_EqualizeHistBands" + suffix, [] { keep(hist::equalize(colour(), 0)); },
        [] {
          cv::Mat out[3];
          for (int b = 0; b < 3; ++b) cv::equalizeHist(colour().bands[b], out[b]);
          keep(out);
        },
        threads);
    bench::pair(
        "RotateColour_vs_WarpAffine" + suffix, [] { keep(rotateImage(colour(), 30)); },
        [] {
          cv::Size size;
          const cv::Matx23d inv = rotationMap(colourInterleaved(), 30, size);
          cv::Mat out;
          cv::warpAffine(colourInterleaved(), out, inv, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                         cv::BORDER_CONSTANT, cv::Scalar::all(0));
          keep(out);
        },
        threads);
    bench::pair(
        "RotateGrey_vs_WarpAffine" + suffix, [] { keep(rotateImage(grey(), 30)); },
        [] {
          cv::Size size;
          const cv::Matx23d inv = rotationMap(grey().bands[0], 30, size);
          cv::Mat out;
          cv::warpAffine(grey().bands[0], out, inv, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                         cv::BORDER_CONSTANT, cv::Scalar::all(0));
          keep(out);
        },
        threads);
    bench::pair(
        "RotateGreyFloat_vs_WarpAffine" + suffix, [] { keep(rotateImage(greyFloat(), 30)); },
        [] {
          cv::Size size;
          const cv::Matx23d inv = rotationMap(greyFloat().bands[0], 30, size);
          cv::Mat out;
          cv::warpAffine(greyFloat().bands[0], out, inv, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                         cv::BORDER_CONSTANT, cv::Scalar::all(0));
          keep(out);
        },
        threads);
    // The top left quarter enlarged twice, back to the photograph's size.
    bench::pair(
        "ZoomNearest_vs_ResizeNearest" + suffix, [] { keep(zoomImage(grey(), 1, 0, 0, 0, 0, 2.0)); },
        [] {
          const cv::Mat& g = grey().bands[0];
          cv::Mat out;
          cv::resize(g(cv::Rect(0, 0, (g.cols + 1) / 2, (g.rows + 1) / 2)), out, cv::Size(), 2, 2,
                     cv::INTER_NEAREST);
          keep(out);
        },
        threads);
    for (int size : {3, 7}) {
      const std::string n = std::to_string(size);
      bench::pair(
          "Median" + n + "_vs_MedianBlur" + suffix, [size] { keep(medianFilter(grey(), size)); },
          [size] {
            cv::Mat out;
            cv::medianBlur(grey().bands[0], out, size);
            keep(out);
          },
          threads);
      bench::pair(
          "Mean" + n + "_vs_Blur" + suffix, [size] { keep(meanFilter(grey(), size)); },
          [size] {
            cv::Mat out;
            cv::blur(grey().bands[0], out, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_REPLICATE);
            keep(out);
          },
          threads);
      bench::pair(
          "Minimum" + n + "_vs_Erode" + suffix, [size] { keep(minimumFilter(grey(), size)); },
          [size] {
            cv::Mat out;
            cv::erode(grey().bands[0], out, cv::Mat::ones(size, size, CV_8U));
            keep(out);
          },
          threads);
    }
  }
}

const bool kLaggardsRegistered = (registerLaggardPairs(), true);

// Window filters of the colour photograph's three BYTE bands; OpenCV's on the
// same pixels interleaved, one call for the three channels.
void registerColourFilterPairs() {
  const cv::Mat square3 = structuringElement(2, 3, 3, 3);
  const cv::Mat square5 = structuringElement(2, 5, 5, 5);
  auto cv = [](auto&& fn) {
    return [fn] {
      cv::Mat out;
      fn(colourInterleaved(), out);
      keep(out);
    };
  };
  for (int threads : {0, 1}) {
    const std::string suffix = threads ? "/1thread" : "/allthreads";
    bench::pair(
        "Median3Colour_vs_MedianBlur" + suffix, [] { keep(medianFilter(colour(), 3)); },
        cv([](const cv::Mat& s, cv::Mat& o) { cv::medianBlur(s, o, 3); }), threads);
    bench::pair(
        "Mean7Colour_vs_Blur" + suffix, [] { keep(meanFilter(colour(), 7)); },
        cv([](const cv::Mat& s, cv::Mat& o) {
          cv::blur(s, o, cv::Size(7, 7), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        }),
        threads);
    bench::pair(
        "Dilate3Colour_vs_Dilate" + suffix,
        [square3] { keep(morphology(colour(), MorphOp::Dilate, square3)); },
        cv([](const cv::Mat& s, cv::Mat& o) { cv::dilate(s, o, cv::Mat::ones(3, 3, CV_8U)); }), threads);
    bench::pair(
        "Erode3Colour_vs_Erode" + suffix, [square3] { keep(morphology(colour(), MorphOp::Erode, square3)); },
        cv([](const cv::Mat& s, cv::Mat& o) { cv::erode(s, o, cv::Mat::ones(3, 3, CV_8U)); }), threads);
    bench::pair(
        "Open5Colour_vs_MorphologyExOpen" + suffix,
        [square5] { keep(morphology(colour(), MorphOp::Open, square5)); },
        cv([](const cv::Mat& s, cv::Mat& o) {
          cv::morphologyEx(s, o, cv::MORPH_OPEN, cv::Mat::ones(5, 5, CV_8U));
        }),
        threads);
  }
}

const bool kColourFiltersRegistered = (registerColourFilterPairs(), true);

}  // namespace

BENCHMARK_MAIN();
