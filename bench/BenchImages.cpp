#include "bench/BenchImages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include "server/LargeBlocks.h"
#include "server/io/ImageIO.h"

namespace qelt::bench {

namespace {
// Every Mat of 4 MiB or more (the 4096x4096 bands, results and OpenCV's
// temporaries) comes from the server's large-block allocator, which keeps
// freed blocks for the next large request and joins freed neighbours
// (server/LargeBlocks.h), so a round's results reuse the previous round's
// pages. This keeps the heap's smaller blocks (strips, the benchmarks' own
// buffers) in the heap as well: malloc maps no block of its own below 1 GiB
// and trims nothing, so their pages too are faulted in once, not every
// round. The allocator is installed first so that these settings are the
// ones that hold. Set QELT_BENCH_FRESH_PAGES to keep the server's own heap
// settings (the large-block cache stays as it is).
const bool kKeepFreedMemory = [] {
  installLargeBlocks();
  if (std::getenv("QELT_BENCH_FRESH_PAGES")) return false;
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();
}  // namespace

std::string imagePath(const std::string& name) { return std::string(QELT_IMAGES_DIR) + "/" + name; }

Image photo(bool colour, int size) {
  auto src = io::readImageFile(imagePath(colour ? "astronaut.ppm" : "camera.pgm"));
  if (!src) throw std::runtime_error("cannot read the benchmark photograph");
  Image out = src->likeZeros();
  for (size_t b = 0; b < src->bands.size(); ++b) {
    cv::Mat tiled;
    cv::repeat(src->bands[b], (size + src->rows() - 1) / src->rows(),
               (size + src->cols() - 1) / src->cols(), tiled);
    out.bands[b] = tiled(cv::Rect(0, 0, size, size)).clone();
  }
  return out;
}

Image photoAs(bool colour, int32_t dataType, int size) {
  Image im = photo(colour, size);
  im.dataType = dataType;
  for (cv::Mat& b : im.bands) b = convertBand(b, dataType);
  return im;
}

namespace {
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double millisecondsOf(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// CPU time of the whole process (every thread) in ms.
double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}
}  // namespace

void pair(const std::string& name, std::function<void()> ours, std::function<void()> peer,
          int threads, int rounds) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) {
    const int before = cv::getNumThreads();
    if (threads > 0) cv::setNumThreads(threads);
    std::vector<double> ratios, a, b, ca, cb;
    for (auto _ : st) {
      // The warm-up calls, timed to choose the calls per round.
      const double first = std::min(millisecondsOf(ours), millisecondsOf(peer));
      const int reps = std::clamp(static_cast<int>(std::ceil(2.0 / std::max(first, 1e-3))), 1, 64);
      // Wall time per call; the process's CPU time per call goes to `cpu`.
      auto repeated = [reps](const std::function<void()>& fn, std::vector<double>& cpu) {
        const double c0 = processCpuMs();
        const double wall = millisecondsOf([&] {
          for (int i = 0; i < reps; ++i) fn();
        }) / reps;
        cpu.push_back((processCpuMs() - c0) / reps);
        return wall;
      };
      for (int r = 0; r < rounds; ++r) {
        double ta, tb;
        if (r % 2 == 0) {
          ta = repeated(ours, ca);
          tb = repeated(peer, cb);
        } else {
          tb = repeated(peer, cb);
          ta = repeated(ours, ca);
        }
        a.push_back(ta);
        b.push_back(tb);
        ratios.push_back(ta / tb);
      }
    }
    st.counters["ratio"] = median(ratios);
    st.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    st.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    st.counters["ours_ms"] = median(a);
    st.counters["peer_ms"] = median(b);
    st.counters["ours_cpu_ms"] = median(ca);
    st.counters["peer_cpu_ms"] = median(cb);
    st.counters["threads"] = cv::getNumThreads();
    cv::setNumThreads(before);
  })->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace qelt::bench
