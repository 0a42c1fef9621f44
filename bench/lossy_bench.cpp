// Lossy coders: JPEG on a 4096x4096 colour photograph next to libjpeg's own
// call sequence (what cjpeg and djpeg do), every method's encode and decode
// time, ratio and PSNR on the 512x512 photographs, DynRLC's decoding of the
// 2048x2048 grey one, zonal coding of the 1024x1024 grey one in large blocks
// by every transform, and the coders of whole planes and tiles on a scan
// line of 16384 pixels.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdio>
#include <functional>

#include "bench/BenchImages.h"
#include "server/ops/lossy/lossy.h"

using namespace qelt;

namespace {

const Image& bigColour() {
  static Image im = bench::photo(true, 4096);
  return im;
}
const Image& small(bool colour) {
  static Image g = bench::photo(false, 512), c = bench::photo(true, 512);
  return colour ? c : g;
}
// Four rows of the large photograph's first band, end to end, as one row
// (a column when `!row`).
const Image& scanLine(bool row) {
  // Rows 2048 to 2051 of the first band. They are cloned to make them contiguous, then reshaped
  // into one row of 4 x 4096 = 16384 pixels.
  static const cv::Mat line = bigColour().bands[0].rowRange(2048, 2052).clone().reshape(1, 1);
  static Image r, c;
  Image& im = row ? r : c;
  // Built lazily, once for each orientation; later calls return the stored image.
  if (im.empty()) {
    // One BYTE band, 1 x 16384 for the row and 16384 x 1 for the column.
    Image::make(im, 1, row ? 1 : line.cols, row ? line.cols : 1, BYTE);
    // The row gets its own clone and the column a transposed copy, so neither band is the static
    // line's memory.
    im.bands.set(0, row ? line.clone() : cv::Mat(line.t()));
  }
  return im;
}

// ---- JPEG next to libjpeg ------------------------------------------------------

std::vector<uint8_t> interleave(const Image& im) {
  // dst wraps out's memory without copying, so merge writes the interleaved pixels straight into
  // the returned vector.
  std::vector<uint8_t> out(size_t(im.rows()) * im.cols() * im.nbands());
  cv::Mat dst(im.rows(), im.cols(), CV_8UC(im.nbands()), out.data());
  cv::merge(im.bands.mats(), dst);
  return out;
}

// cjpeg's calls: defaults, quality 75, scanlines from an interleaved buffer.
Bytes libjpegEncode(const std::vector<uint8_t>& rgb, int rows, int cols) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager is attached before creation, as libjpeg requires.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows mem itself. It is copied out once the compression finishes, then
  // freed.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = cols;
  c.image_height = rows;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the colour space must be set before it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // The row offset is next_scanline x cols x 3 bytes. const_cast is needed because JSAMPROW is
    // not const.
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(c.next_scanline) * cols * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(mem, mem + size);
  jpeg_destroy_compress(&c);
  free(mem);
  return out;
}

std::vector<uint8_t> libjpegDecode(const Bytes& file) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // The output size is only known after jpeg_start_decompress.
  std::vector<uint8_t> out(size_t(d.output_width) * d.output_height * d.output_components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + size_t(d.output_scanline) * d.output_width * d.output_components;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

void JpegEncodeOurs(benchmark::State& st) {
  JpegEncodeParams p;
  // Builds the photograph before the timed loop.
  bigColour();
  for (auto _ : st) benchmark::DoNotOptimize(jpegCompress(bigColour(), p));
}
void JpegEncodeLibjpeg(benchmark::State& st) {
  // Interleaved once, outside the loop. The 4096 x 4096 size matches bigColour().
  const auto rgb = interleave(bigColour());
  for (auto _ : st) benchmark::DoNotOptimize(libjpegEncode(rgb, 4096, 4096));
}
void JpegDecodeOurs(benchmark::State& st) {
  // Both decoders read the same file, made by our encoder with default parameters.
  const Bytes f = jpegCompress(bigColour(), {});
  for (auto _ : st) benchmark::DoNotOptimize(jpegDecompress(f, {}));
}
void JpegDecodeLibjpeg(benchmark::State& st) {
  const Bytes f = jpegCompress(bigColour(), {});
  for (auto _ : st) benchmark::DoNotOptimize(libjpegDecode(f));
}

// ---- every method on 512 x 512 ---------------------------------------------------

double psnr(const Image& a, const Image& b) {
  // se sums the squared errors over every band and n counts the samples. PSNR is 10 log10(255² n /
  // se): an RMS error of 5 (se/n = 25) gives about 34.15 dB. The 1e-12 floor keeps identical
  // images finite.
  double se = 0, n = 0;
  for (int i = 0; i < a.nbands(); ++i) {
    cv::Mat x, y;
    a.bands[i].convertTo(x, CV_64F);
    b.bands[i].convertTo(y, CV_64F);
    se += cv::norm(x, y, cv::NORM_L2SQR);
    n += double(x.total());
  }
  return 10 * std::log10(255.0 * 255.0 * n / std::max(se, 1e-12));
}

// Pairs one method's encoder with its decoder. decode returns no image when decoding fails.
struct Method {
  std::function<Bytes(const Image&)> encode;
  std::function<std::optional<Image>(std::span<const uint8_t>)> decode;
};

// Names are matched exactly. Any other name, "Transform" included, falls through to transform
// coding at the end.
Method method(const std::string& name) {
  if (name == "BTC") return {[](const Image& im) { return btcCompress(im, 8); }, btcDecompress};
  if (name == "MBTC") return {[](const Image& im) { return mbtcCompress(im, 8); }, mbtcDecompress};
  if (name == "PMBTC") return {[](const Image& im) { return pmbtcCompress(im, 8); }, pmbtcDecompress};
  if (name == "JPEG")
    return {[](const Image& im) {
              JpegEncodeParams p;
              p.quality = 70;
              p.optimize = true;
              p.smooth = 1;
              return jpegCompress(im, p);
            },
            [](std::span<const uint8_t> f) { return jpegDecompress(f, {}); }};
  if (name == "DynRLC") return {[](const Image& im) { return dynRlcCompress(im, 10); }, dynRlcDecompress};
  if (name == "Zonal")
    return {[](const Image& im) {
              return zonalCompress(im, 16, BlockTransform::DCT, ZoneShape::Triangle, 2, true, IF_ZON2);
            },
            [](std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON2); }};
  if (name == "Fractal")
    return {[](const Image& im) { return fractalCompress(im, FractalParams{}); }, fractalDecompress};
  if (name == "FractalSlow")
    return {[](const Image& im) {
              FractalParams p;
              p.slow = true;
              return fractalCompress(im, p);
            },
            fractalDecompress};
  if (name == "VQ")
    return {[](const Image& im) {
              Codebook cb;
              return vqCompress(im, VqParams{}, cb);
            },
            vqDecompress};
  if (name == "XVQ") return {[](const Image& im) { return xvqCompress(im, 1, 1, true); }, xvqDecompress};
  if (name == "XVQWavelet")
    return {[](const Image& im) { return xvqCompress(im, 3, 1, false); }, xvqDecompress};
  TransformCodingParams tc;
  const double grid[10] = {16, 32, 32, 48, 48, 48, 64, 64, 64, 64};
  // Fills 30 entries by repeating grid three times, the first ten as they stand and the rest
  // doubled. For example, i = 0 gives 16 and i = 13 gives grid[3] x 2 = 96.
  for (int i = 0; i < 30; ++i) tc.table[i] = grid[i % 10] * (i < 10 ? 1 : 2);
  // tc is captured by value, so the encoder owns its own table.
  return {[tc](const Image& im) { return transformCompress(im, tc); }, transformDecompress};
}

// Encodes `im` by the method `name`; reports the ratio and the PSNR of its decoding.
void encodeImage(benchmark::State& st, const std::string& name, const Image& im) {
  const Method m = method(name);
  Bytes f;
  // f holds the last iteration's coding, which is decoded once outside the timing.
  for (auto _ : st) f = m.encode(im);
  auto out = m.decode(f);
  // Samples in over bytes out. For example, 512 x 512 x 3 = 786432 samples coded to 49152 bytes
  // gives 16.
  st.counters["ratio"] = double(im.rows()) * im.cols() * im.nbands() / f.size();
  // Reports 0 when decoding fails.
  st.counters["PSNR"] = out ? psnr(im, *out) : 0;
}

void Encode(benchmark::State& st, std::string name, bool colour) { encodeImage(st, name, small(colour)); }

void EncodeLine(benchmark::State& st, std::string name, bool row) { encodeImage(st, name, scanLine(row)); }

void Decode(benchmark::State& st, std::string name, bool colour) {
  const Method m = method(name);
  // Encoded once; only decoding is timed.
  const Bytes f = m.encode(small(colour));
  for (auto _ : st) benchmark::DoNotOptimize(m.decode(f));
}

// The decoding of the 2048 x 2048 grey photograph.
void Decode2048(benchmark::State& st, std::string name) {
  // Built on the first call and kept for later ones.
  static const Image grey = bench::photo(false, 2048);
  const Method m = method(name);
  const Bytes f = m.encode(grey);
  for (auto _ : st) benchmark::DoNotOptimize(m.decode(f));
}

// Zonal coding and decoding (Zonal2, triangle zone, ratio 2) of the
// 1024 x 1024 grey photograph in blocks of range(0) by one transform:
// Walsh and Hadamard by their fast transform, the DCT and FFT by OpenCV's.
void ZonalBlocks(benchmark::State& st, BlockTransform t) {
  static const Image grey = bench::photo(false, 1024);
  const int n = int(st.range(0));
  // Coding and decoding are both timed on each iteration. A block side of 64 makes 16 x 16 blocks
  // and a side of 256 makes 4 x 4.
  for (auto _ : st) {
    const Bytes f = zonalCompress(grey, n, t, ZoneShape::Triangle, 2, true, IF_ZON2);
    benchmark::DoNotOptimize(zonalDecompress(f, IF_ZON2));
  }
}

}  // namespace

// Our coder and libjpeg, each on the same 4096 x 4096 colour photograph.
BENCHMARK(JpegEncodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegEncodeLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegDecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegDecodeLibjpeg)->Unit(benchmark::kMillisecond);

// Registers four benchmarks per method: Encode and Decode on the grey and colour 512 x 512
// photographs. The label is pasted from name and the string #name is passed to method().
#define LOSSY_METHOD(name)                                                                      \
  BENCHMARK_CAPTURE(Encode, name##_grey, #name, false)->Unit(benchmark::kMillisecond);          \
  BENCHMARK_CAPTURE(Decode, name##_grey, #name, false)->Unit(benchmark::kMillisecond);          \
  BENCHMARK_CAPTURE(Encode, name##_colour, #name, true)->Unit(benchmark::kMillisecond);         \
  BENCHMARK_CAPTURE(Decode, name##_colour, #name, true)->Unit(benchmark::kMillisecond);

LOSSY_METHOD(BTC)
LOSSY_METHOD(MBTC)
LOSSY_METHOD(PMBTC)
LOSSY_METHOD(JPEG)
LOSSY_METHOD(DynRLC)
LOSSY_METHOD(Zonal)
LOSSY_METHOD(Fractal)
LOSSY_METHOD(FractalSlow)
LOSSY_METHOD(VQ)
LOSSY_METHOD(XVQ)
LOSSY_METHOD(XVQWavelet)
LOSSY_METHOD(Transform)

BENCHMARK_CAPTURE(Decode2048, DynRLC_grey, "DynRLC")->Unit(benchmark::kMillisecond);

// Each transform at block sides 64 and 256.
BENCHMARK_CAPTURE(ZonalBlocks, Walsh, BlockTransform::Walsh)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZonalBlocks, Hadamard, BlockTransform::Hadamard)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZonalBlocks, DCT, BlockTransform::DCT)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZonalBlocks, FFT, BlockTransform::FFT)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// Each coder on the 16384-pixel line laid out as one row and as one column.
BENCHMARK_CAPTURE(EncodeLine, XVQWavelet_row, "XVQWavelet", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeLine, XVQWavelet_column, "XVQWavelet", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeLine, Fractal_row, "Fractal", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeLine, Fractal_column, "Fractal", false)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
