// The window path, offscreen: a 4096 x 4096 colour photograph (JPEG, and a
// TIFF for the red band view) read, queued into a viewer, its status bar
// filled and the window painted, then the red band view of it. Each step is
// also measured alone, so that the figures say where the time goes; the
// memory the program holds while the image is shown is reported as a
// multiple of the image's own pixels (counter "held_x_pixels"). Then the
// help window's search over a folder of millions of headings.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QMdiArea>

#include "bench/BenchImages.h"
#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "viewer/ImageQueue.h"
#include "mainwindow/frmMain.h"
#include "platform/Fakes.h"
#include "platform/HelpPages.h"
#include "platform/HelpSearch.h"
#include "server/io/ImageIO.h"
#include "viewer/ViewerStatus.h"

using namespace qelt;
namespace fs = std::filesystem;

namespace {

constexpr int kSize = 4096;
constexpr double kPixelBytes = 3.0 * kSize * kSize;

struct Files {
  fs::path dir;
  std::string jpg, tif;
  Files() {
    std::string t = (fs::temp_directory_path() / "qelt_window_bench_XXXXXX").string();
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    dir = buf.data();
    Image im = bench::photo(true, kSize);
    jpg = (dir / "photo.jpg").string();
    tif = (dir / "photo.tif").string();
    io::writeImageFile(im, jpg, IF_JPG);
    io::writeImageFile(im, tif, IF_TIF);
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const Files& files() {
  static Files f;
  return f;
}

// The resident memory of the process, in bytes.
double residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

forms::frmMain& shownMain() {
  forms::frmMain& m = ::frmMain();
  m.resize(1600, 1000);
  m.show();
  QApplication::processEvents();
  return m;
}

void closeAll(forms::frmMain& m) {
  for (size_t i = 0; i < Viewers.size(); ++i) m.RemoveFromImageQueue(static_cast<int32_t>(i));
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The CPU time of the whole process so far, in ms.
double processCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Open and show: read, queue (display copy, viewer, tree), status bar,
// paint. The counters split the last round's CPU time into the read
// ("read_ms"), the queueing with the viewer's rendering and the status bar
// ("queue_ms"), and the paint with the events it leaves ("paint_ms").
void BM_OpenAndShow(benchmark::State& state, const std::string& path) {
  forms::frmMain& m = shownMain();
  closeAll(m);
  ::malloc_trim(0);
  const double before = residentBytes();
  double held = 0, readMs = 0, queueMs = 0, paintMs = 0;
  for (auto _ : state) {
    const double t0 = processCpuMs();
    const int32_t h = ImagingOp().Read_Image(path);
    const double t1 = processCpuMs();
    m.AddImage2Queue(h, QString::fromStdString(path), -1);
    const double t2 = processCpuMs();
    forms::frmViewer* v = viewerAt(LastQueueIndex);
    if (!v) {
      state.SkipWithError("not queued");
      break;
    }
    v->Form_Paint();
    QApplication::processEvents();
    const double t3 = processCpuMs();
    readMs = t1 - t0;
    queueMs = t2 - t1;
    paintMs = t3 - t2;
    state.PauseTiming();
    held = residentBytes() - before;
    closeAll(m);
    state.ResumeTiming();
  }
  state.counters["held_x_pixels"] = held / kPixelBytes;
  state.counters["read_ms"] = readMs;
  state.counters["queue_ms"] = queueMs;
  state.counters["paint_ms"] = paintMs;
}

void BM_ReadJpeg(benchmark::State& state) {
  for (auto _ : state) {
    const int32_t h = ImagingOp().Read_Image(files().jpg);
    state.PauseTiming();
    ImagingOp().Delete_Image(h);
    state.ResumeTiming();
  }
}

// Queueing alone (display copy, viewer and its rendering, tree, status).
void BM_Queue(benchmark::State& state) {
  forms::frmMain& m = shownMain();
  closeAll(m);
  for (auto _ : state) {
    state.PauseTiming();
    const int32_t h = ImagingOp().Read_Image(files().jpg);
    state.ResumeTiming();
    m.AddImage2Queue(h, QStringLiteral("photo.jpg"), -1);
    state.PauseTiming();
    closeAll(m);
    state.ResumeTiming();
  }
}

// The status bar's strings (image information and the data range).
void BM_StatusStrings(benchmark::State& state) {
  forms::frmMain& m = shownMain();
  closeAll(m);
  m.AddImage2Queue(ImagingOp().Read_Image(files().jpg), QStringLiteral("photo.jpg"), -1);
  FocusedViewerIndex = LastQueueIndex;
  forms::ImageInfoStrings strings;
  for (auto _ : state) {
    forms::GetImageInfoStrings(QStringLiteral("photo.jpg"), strings);
    benchmark::DoNotOptimize(strings);
  }
  closeAll(m);
}

// One paint of the viewer, fitted to the workspace.
void BM_Paint(benchmark::State& state) {
  forms::frmMain& m = shownMain();
  closeAll(m);
  m.AddImage2Queue(ImagingOp().Read_Image(files().jpg), QStringLiteral("photo.jpg"), -1);
  forms::frmViewer* v = viewerAt(LastQueueIndex);
  for (auto _ : state) v->Form_Paint();
  closeAll(m);
}

// The red band view of an open TIFF photograph.
void BM_RedBandView(benchmark::State& state) {
  forms::frmMain& m = shownMain();
  closeAll(m);
  m.AddImage2Queue(ImagingOp().Read_Image(files().tif), QStringLiteral("photo.tif"), -1);
  const int32_t source = LastQueueIndex;
  for (auto _ : state) {
    m.ViewBand(0);
    if (forms::frmViewer* v = viewerAt(LastQueueIndex)) v->Form_Paint();
    QApplication::processEvents();
    state.PauseTiming();
    if (LastQueueIndex != source) m.RemoveFromImageQueue(LastQueueIndex);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  closeAll(m);
}

// A help folder of 15 pages as large as a help page may be, each of 209,000
// one-letter headings: 3,135,000 places that a search for the letter finds.
struct HelpFolder {
  fs::path dir;
  HelpFolder() {
    std::string t = (fs::temp_directory_path() / "qelt_help_bench_XXXXXX").string();
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    dir = buf.data();
    for (int p = 1; p <= 15; ++p) {
      const std::string number = (p < 10 ? "0" : "") + std::to_string(p);
      std::string page = "<html><head><title>Page " + number + "</title></head><body>";
      for (int h = 0; h < 209000; ++h) page += "<h1>a</h1>";
      page += "</body></html>";
      if (qint64(page.size()) > platform::kMaxHelpPageBytes) throw std::runtime_error("page too large");
      std::FILE* f = std::fopen((dir / ("page" + number + ".html")).c_str(), "wb");
      if (!f || std::fwrite(page.data(), 1, page.size(), f) != page.size()) throw std::runtime_error("write");
      std::fclose(f);
    }
  }
  ~HelpFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// A search for "a" in that folder, as the help window makes it: the first
// one (the index made, a new index each round), or one more.
void BM_HelpSearch(benchmark::State& state, bool first) {
  static const HelpFolder folder;
  const QString path = QString::fromStdString(folder.dir.string());
  platform::HelpIndex made;
  qsizetype found = 0;
  made.search(path, QStringLiteral("a"), &found);
  for (auto _ : state) {
    if (first) {
      platform::HelpIndex index;
      benchmark::DoNotOptimize(index.search(path, QStringLiteral("a"), &found));
    } else {
      benchmark::DoNotOptimize(made.search(path, QStringLiteral("a"), &found));
    }
  }
  state.counters["found"] = static_cast<double>(found);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  platform::installFakePlatform();
  // Answer every question (Delete all, quit) with Yes.
  files();
  // The first open in the process, alone: fresh memory and first-time work
  // are what a user waits for after starting the program.
  benchmark::RegisterBenchmark("OpenAndShow/jpeg4096/first", BM_OpenAndShow, files().jpg)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);
  benchmark::RegisterBenchmark("OpenAndShow/jpeg4096", BM_OpenAndShow, files().jpg)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  benchmark::RegisterBenchmark("OpenAndShow/tiff4096", BM_OpenAndShow, files().tif)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  benchmark::RegisterBenchmark("Step/ReadJpeg4096", BM_ReadJpeg)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  benchmark::RegisterBenchmark("Step/Queue4096", BM_Queue)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  benchmark::RegisterBenchmark("Step/StatusStrings4096", BM_StatusStrings)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  benchmark::RegisterBenchmark("Step/Paint4096", BM_Paint)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  benchmark::RegisterBenchmark("RedBandView/tiff4096", BM_RedBandView)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  benchmark::RegisterBenchmark("HelpSearch/3135000places/first", BM_HelpSearch, true)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  benchmark::RegisterBenchmark("HelpSearch/3135000places/again", BM_HelpSearch, false)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (forms::frmMain* m = loadedFrmMain()) {
    closeAll(*m);
    m->CloseWithoutQuestion();
  }
  QApplication::processEvents();
  platform::uninstallAll();
  return 0;
}
