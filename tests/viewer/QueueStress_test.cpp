// How long opening and closing a viewer takes with 50 viewers of a
// 2048 x 2048 photograph open. Reports the figures; asserts nothing about
// time. Runs when QELT_STRESS is set (it holds about 1.5 GB).
#include <chrono>
#include <cstdio>

#include <QElapsedTimer>
#include <QImage>

#include "tests/mainwindow/Harness.h"

using namespace qelt::test;

namespace {

using Stress = MainWindowTest;

// camera.pgm tiled to 2048 x 2048, as a server image.
int32_t photograph2048() {
  QImage tile(QStringLiteral(QELT_IMAGES_DIR "/camera.pgm"));
  if (tile.isNull()) return 0;
  tile = tile.convertToFormat(QImage::Format_Grayscale8);
  qelt::Image im;
  if (!qelt::Image::make(im, 1, 2048, 2048, qelt::BYTE)) return 0;
  for (int r = 0; r < 2048; ++r) {
    const uchar* src = tile.constScanLine(r % tile.height());
    uint8_t* dst = im.bands[0].ptr<uint8_t>(r);
    for (int c = 0; c < 2048; ++c) dst[c] = src[c % tile.width()];
  }
  return storeImage(std::move(im));
}

TEST_F(Stress, OpeningAndClosingAViewerAmongFifty) {
  if (qEnvironmentVariableIsEmpty("QELT_STRESS")) GTEST_SKIP() << "set QELT_STRESS=1 to run";
  forms::frmMain& m = shownMain();
  const int32_t photo = photograph2048();
  ASSERT_NE(photo, 0);
  auto& op = ImagingOp();
  for (int i = 0; i < 50; ++i) m.AddImage2Queue(op.Duplicate_Image(photo), "photo", 0);
  processEvents();
  ASSERT_EQ(m.FileListTreeView->nodeCount(), 50);

  double openMs = 0, closeMs = 0;
  const int rounds = 5;
  for (int i = 0; i < rounds; ++i) {
    const int32_t copy = op.Duplicate_Image(photo);
    QElapsedTimer t;
    t.start();
    m.AddImage2Queue(copy, "extra", 0);
    processEvents();
    openMs += t.nsecsElapsed() / 1e6;
    t.restart();
    m.RemoveFromImageQueue(LastQueueIndex);
    processEvents();
    closeMs += t.nsecsElapsed() / 1e6;
  }
  std::printf("[ figures  ] with 50 viewers of 2048x2048 open: open %.1f ms, close %.1f ms (mean of %d)\n",
              openMs / rounds, closeMs / rounds, rounds);
  RecordProperty("open_ms", static_cast<int>(openMs / rounds));
  RecordProperty("close_ms", static_cast<int>(closeMs / rounds));
  op.Delete_Image(photo);
}

}  // namespace
