// Lossless coders: encode and decode throughput on a 4096x4096 BYTE photograph,
// and DPC's lossy decoding (the Lloyd-Max quantiser) on a 2048x2048 one.
#include <benchmark/benchmark.h>

#include "bench/BenchImages.h"
#include "server/ops/lossless/lossless.h"

using namespace qelt;

namespace {
// Built once on the first call and then shared by every benchmark in the process. The first call
// here happens inside the timed loop, on the first iteration of whichever benchmark runs first.
const Image& grey() {
  static Image im = bench::photo(false);
  return im;
}
// Same as grey(), at 2048 x 2048. Only the Lloyd-Max decoding uses it.
const Image& grey2048() {
  static Image im = bench::photo(false, 2048);
  return im;
}

// Takes the decoder only so that encoding and decoding captures can pass the same two functions.
template <class Enc, class Dec>
void encodeBench(benchmark::State& st, Enc enc, Dec) {
  size_t size = 0;
  // Keeps only the last iteration's coded size. The ratio is the band's byte count over that size:
  // a 16777216-byte band coded to 8388608 bytes gives 2.
  for (auto _ : st) size = enc(grey()).size();
  st.SetBytesProcessed(int64_t(st.iterations()) * grey().bands[0].total());
  st.counters["ratio"] = double(grey().bands[0].total()) / size;
}

template <class Enc, class Dec>
void decodeImage(benchmark::State& st, const Image& im, Enc enc, Dec dec) {
  // Encoded once, before the loop, so only decoding is timed.
  Bytes file = enc(im);
  for (auto _ : st) benchmark::DoNotOptimize(dec(file));
  st.SetBytesProcessed(int64_t(st.iterations()) * im.bands[0].total());
}

template <class Enc, class Dec>
void decodeBench(benchmark::State& st, Enc enc, Dec dec) {
  decodeImage(st, grey(), enc, dec);
}

template <class Enc, class Dec>
void decode2048(benchmark::State& st, Enc enc, Dec dec) {
  decodeImage(st, grey2048(), enc, dec);
}

// Binds the second argument so the coder fits Enc's one-argument call.
auto brlc = [](const Image& im) { return brlcCompress(im, 255); };
auto dpc = [](const Image& im) {
  DpcParams p;
  p.ratio = 0.95;
  return dpcCompress(im, p);
};
// Predicted from the reconstruction, the error quantised to 4 bits by the
// Lloyd-Max quantiser.
auto dpcLloydMax = [](const Image& im) {
  DpcParams p;
  p.ratio = 0.95;
  p.clipping = 1;
  p.bitLength = 4;
  p.origin = 3;
  p.deviation = 10;
  return dpcCompress(im, p);
};
}  // namespace

// Each line registers one benchmark under the capture's name, reported in milliseconds.
BENCHMARK_CAPTURE(encodeBench, Huffman, huffmanCompress, huffmanDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, Huffman, huffmanCompress, huffmanDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeBench, ZVL, zvlCompress, zvlDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, ZVL, zvlCompress, zvlDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeBench, BRLC, brlc, brlcDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, BRLC, brlc, brlcDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeBench, DPC, dpc, dpcDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, DPC, dpc, dpcDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode2048, DPC_LloydMax, dpcLloydMax, dpcDecompress)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
