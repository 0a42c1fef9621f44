// Lossless coders: encode and decode throughput on a 4096x4096 BYTE photograph.
#include <benchmark/benchmark.h>

#include "bench/BenchImages.h"
#include "server/ops/lossless/lossless.h"

using namespace qelt;

namespace {
const Image& grey() {
  static Image im = bench::photo(false);
  return im;
}

template <class Enc, class Dec>
void encodeBench(benchmark::State& st, Enc enc, Dec) {
  size_t size = 0;
  for (auto _ : st) size = enc(grey()).size();
  st.SetBytesProcessed(int64_t(st.iterations()) * grey().bands[0].total());
  st.counters["ratio"] = double(grey().bands[0].total()) / size;
}

template <class Enc, class Dec>
void decodeBench(benchmark::State& st, Enc enc, Dec dec) {
  Bytes file = enc(grey());
  for (auto _ : st) benchmark::DoNotOptimize(dec(file));
  st.SetBytesProcessed(int64_t(st.iterations()) * grey().bands[0].total());
}

auto brlc = [](const Image& im) { return brlcCompress(im, 255); };
auto dpc = [](const Image& im) {
  DpcParams p;
  p.ratio = 0.95;
  return dpcCompress(im, p);
};
}  // namespace

BENCHMARK_CAPTURE(encodeBench, Huffman, huffmanCompress, huffmanDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, Huffman, huffmanCompress, huffmanDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeBench, ZVL, zvlCompress, zvlDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, ZVL, zvlCompress, zvlDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeBench, BRLC, brlc, brlcDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, BRLC, brlc, brlcDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeBench, DPC, dpc, dpcDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeBench, DPC, dpc, dpcDecompress)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
