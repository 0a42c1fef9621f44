// Image files: reading and writing a 4096x4096 RGB photograph as PPM and
// TIFF, next to ImageMagick's convert doing the same conversions (run as a
// separate process on the same files, timed by hand; its figures include
// starting the program, as a user running it would see); writing it as
// JPEG into memory; and Read_Image of it as a JPEG file, grey and colour
// (the file read once, decoded, and its bytes kept with the image).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchImages.h"
#include "server/ImagingServer.h"
#include "server/io/ImageIO.h"

using namespace qelt;
namespace fs = std::filesystem;

namespace {

// Input files written once: the photograph as PPM and as TIFF, and as JPEG
// (quality 75) in colour and in grey.
struct Files {
  fs::path dir;
  std::string ppm, tif, jpg, greyJpg;
  Files() {
    std::string t = (fs::temp_directory_path() / "qelt_io_bench_XXXXXX").string();
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    dir = buf.data();
    Image im = bench::photo(true);
    ppm = (dir / "in.ppm").string();
    tif = (dir / "in.tif").string();
    io::writeImageFile(im, ppm, IF_PPM);
    io::writeImageFile(im, tif, IF_TIF);
    jpg = (dir / "in.jpg").string();
    greyJpg = (dir / "grey.jpg").string();
    io::writeImageFile(im, jpg, IF_JPG);
    io::writeImageFile(bench::photo(false), greyJpg, IF_JPG);
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string out(const char* name) const { return (dir / name).string(); }
};

const Files& files() {
  static Files f;
  return f;
}

bool haveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

void ours(benchmark::State& st, bool fromTiff, int32_t toFormat) {
  const Files& f = files();
  const std::string out = f.out(toFormat == IF_TIF ? "ours.tif" : "ours.ppm");
  for (auto _ : st) {
    std::optional<Image> im = io::readImageFile(fromTiff ? f.tif : f.ppm);
    if (!im) { st.SkipWithError("read failed"); return; }
    io::writeImageFile(*im, out, toFormat);
  }
}

void imageMagick(benchmark::State& st, bool fromTiff, int32_t toFormat) {
  if (!haveConvert()) { st.SkipWithError("ImageMagick's convert is not installed"); return; }
  const Files& f = files();
  const std::string out = f.out(toFormat == IF_TIF ? "im.tif" : "im.ppm");
  const std::string cmd = "convert '" + (fromTiff ? f.tif : f.ppm) + "' '" + out + "'";
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) { st.SkipWithError("convert failed"); return; }
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

void imageMagickReadOnly(benchmark::State& st, bool fromTiff) {
  if (!haveConvert()) { st.SkipWithError("ImageMagick's convert is not installed"); return; }
  const Files& f = files();
  const std::string cmd = "convert '" + (fromTiff ? f.tif : f.ppm) + "' null:";
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(cmd.c_str());
    auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) { st.SkipWithError("convert failed"); return; }
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

}  // namespace

static void BM_ReadPPM(benchmark::State& st) {
  const std::string path = files().ppm;
  for (auto _ : st) benchmark::DoNotOptimize(io::readImageFile(path));
}
static void BM_ReadTIFF(benchmark::State& st) {
  const std::string path = files().tif;
  for (auto _ : st) benchmark::DoNotOptimize(io::readImageFile(path));
}
static void BM_WritePPM(benchmark::State& st) {
  Image im = bench::photo(true);
  const std::string path = files().out("w.ppm");
  for (auto _ : st) io::writeImageFile(im, path, IF_PPM);
}
static void BM_WriteTIFF(benchmark::State& st) {
  Image im = bench::photo(true);
  const std::string path = files().out("w.tif");
  for (auto _ : st) io::writeImageFile(im, path, IF_TIF);
}
// The file writer's JPEG of the photograph into memory, at quality 75:
// lossy_bench's JpegEncodeLibjpeg is libjpeg's own call sequence (cjpeg's)
// on the same photograph and quality, which makes the same file.
static void BM_WriteJPEG(benchmark::State& st) {
  Image im = bench::photo(true);
  io::WriteOptions opt;
  opt.jpegQuality = 75;
  for (auto _ : st) benchmark::DoNotOptimize(io::encodeImage(im, IF_JPG, opt));
}
// Read_Image of a 4096 x 4096 JPEG file through the server, the image
// deleted again: what File > Open costs but the display.
static void BM_ReadImageJPEG(benchmark::State& st, bool colour) {
  const std::string path = colour ? files().jpg : files().greyJpg;
  ImagingServer server;
  for (auto _ : st) {
    const int32_t h = server.Read_Image(path);
    if (h <= 0) { st.SkipWithError("Read_Image failed"); return; }
    server.Delete_Image(h);
  }
}
BENCHMARK_CAPTURE(BM_ReadImageJPEG, grey, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadImageJPEG, colour, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPPM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTIFF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePPM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTIFF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();

// Conversions: read one file, write the other, ours and ImageMagick's.
BENCHMARK_CAPTURE(ours, PPM_to_PPM, false, IF_PPM)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(imageMagick, PPM_to_PPM, false, IF_PPM)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, PPM_to_TIFF, false, IF_TIF)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(imageMagick, PPM_to_TIFF, false, IF_TIF)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, TIFF_to_PPM, true, IF_PPM)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(imageMagick, TIFF_to_PPM, true, IF_PPM)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, TIFF_to_TIFF, true, IF_TIF)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(imageMagick, TIFF_to_TIFF, true, IF_TIF)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(imageMagickReadOnly, PPM, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(imageMagickReadOnly, TIFF, true)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
