// Arithmetic and colour transforms next to OpenCV.
//
// Add_Image of two 4096 x 4096 FLOAT images against cv::add; ColorXform of a
// 4096 x 4096 RGB photograph to HSV and LAB against cv::cvtColor. OpenCV is
// given an interleaved three-channel copy made outside the timing, and is
// measured both on bytes (its fastest path, 8-bit output) and on floats in
// 0..1 (the same precision as ours). For LAB the linear-RGB conversion is the
// one with our formulas (no sRGB gamma).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/BenchImages.h"
#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/ops/arith/arith.h"

using namespace qelt;

namespace {

// The photograph, or a smooth synthetic picture of the same size when the
// photograph cannot be read.
Image picture(bool colour, int32_t type) {
  try {
    return bench::photoAs(colour, type);
  } catch (const std::exception&) {
    Image im;
    Image::make(im, colour ? 3 : 1, 4096, 4096, BYTE);
    for (int b = 0; b < im.nbands(); ++b) {
      cv::Mat noise(4096, 4096, CV_8U);
      cv::randu(noise, 0, 64);
      for (int r = 0; r < 4096; ++r) {
        uint8_t* p = im.bands[b].ptr<uint8_t>(r);
        for (int c = 0; c < 4096; ++c) p[c] = uint8_t((r / 32 + c / (16 + 8 * b)) % 192);
      }
      im.bands[b] += noise;
    }
    for (cv::Mat& band : im.bands) band = convertBand(band, type);
    im.dataType = type;
    return im;
  }
}

const Image& floatGrey() {
  static const Image im = picture(false, FLOAT);
  return im;
}
const Image& floatGrey2() {
  static const Image im = [] {
    Image i = floatGrey().clone();
    cv::flip(i.bands[0], i.bands[0], 1);
    return i;
  }();
  return im;
}
const Image& colourPhoto() {
  static const Image im = picture(true, BYTE);
  return im;
}
// OpenCV's interleaved copies: bytes, and floats in 0..1.
const cv::Mat& interleaved8() {
  static const cv::Mat m = [] {
    cv::Mat out;
    cv::merge(colourPhoto().bands.mats(), out);
    return out;
  }();
  return m;
}
const cv::Mat& interleaved32() {
  static const cv::Mat m = [] {
    cv::Mat out;
    interleaved8().convertTo(out, CV_32F, 1.0 / 255);
    return out;
  }();
  return m;
}

const double kNorm[3] = {255, 255, 255};
const double kWhite[3] = {1, 1, 1};

}  // namespace

static void BM_AddImage_Float(benchmark::State& st) {
  const Image &a = floatGrey(), &b = floatGrey2();
  for (auto _ : st) benchmark::DoNotOptimize(arithImages(a, b, ArithOp::Add));
}
BENCHMARK(BM_AddImage_Float)->Unit(benchmark::kMillisecond);

// The server method by handle: look-ups, the sum, storing and freeing it.
static void BM_AddImage_Float_Server(benchmark::State& st) {
  ImagingServer s;
  int32_t a = putImage(floatGrey().clone()), b = putImage(floatGrey2().clone());
  for (auto _ : st) {
    int32_t r = s.Add_Image(a, b);
    benchmark::DoNotOptimize(r);
    s.Delete_Image(r);
  }
  s.Delete_Image(a);
  s.Delete_Image(b);
}
BENCHMARK(BM_AddImage_Float_Server)->Unit(benchmark::kMillisecond);

static void BM_OpenCV_Add_Float(benchmark::State& st) {
  const cv::Mat &a = floatGrey().bands[0], &b = floatGrey2().bands[0];
  for (auto _ : st) {
    cv::Mat out;
    cv::add(a, b, out);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_OpenCV_Add_Float)->Unit(benchmark::kMillisecond);

static void BM_ColorXform(benchmark::State& st) {
  const int format = int(st.range(0));
  const Image& im = colourPhoto();
  for (auto _ : st) benchmark::DoNotOptimize(colorXform(im, format, kNorm, kWhite, 1));
  st.SetLabel(format == CF_HSV ? "HSV" : "LAB");
}
BENCHMARK(BM_ColorXform)->Arg(CF_HSV)->Arg(CF_LAB)->Unit(benchmark::kMillisecond);

static void BM_OpenCV_CvtColor_Float(benchmark::State& st) {
  const int format = int(st.range(0));
  const cv::Mat& src = interleaved32();
  const int code = format == CF_HSV ? cv::COLOR_RGB2HSV : cv::COLOR_LRGB2Lab;
  for (auto _ : st) {
    cv::Mat out;
    cv::cvtColor(src, out, code);
    benchmark::DoNotOptimize(out.data);
  }
  st.SetLabel(format == CF_HSV ? "HSV" : "LAB");
}
BENCHMARK(BM_OpenCV_CvtColor_Float)->Arg(CF_HSV)->Arg(CF_LAB)->Unit(benchmark::kMillisecond);

static void BM_OpenCV_CvtColor_Byte(benchmark::State& st) {
  const int format = int(st.range(0));
  const cv::Mat& src = interleaved8();
  const int code = format == CF_HSV ? cv::COLOR_RGB2HSV : cv::COLOR_LRGB2Lab;
  for (auto _ : st) {
    cv::Mat out;
    cv::cvtColor(src, out, code);
    benchmark::DoNotOptimize(out.data);
  }
  st.SetLabel(format == CF_HSV ? "HSV" : "LAB");
}
BENCHMARK(BM_OpenCV_CvtColor_Byte)->Arg(CF_HSV)->Arg(CF_LAB)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Keep freed blocks in the heap so that every iteration does not pay for
  // fresh pages of its 64 MB results: on some machines the page faults cost
  // more than the arithmetic, and they would hide the work measured here.
  // Both our functions and OpenCV's benefit alike. --fresh-pages turns it off.
  // --single-thread runs ours and OpenCV's on one thread each, for figures
  // that do not depend on how busy the other cores are.
  auto flag = [&](const char* name) {
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == name) {
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return true;
      }
    return false;
  };
  const bool fresh = flag("--fresh-pages");
  if (flag("--single-thread")) cv::setNumThreads(1);
  if (!fresh) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  // Build the pictures before any timing.
  floatGrey2();
  interleaved32();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
