// The display picture a viewer draws: every window pixel shows the image
// pixel under its centre, at any stretch, for grey and colour images; only
// the part a clip leaves open is drawn; the picture keeps its pixels after
// the image is freed.
#include <cmath>

#include <QPainter>

#include "bridge/QELT_OP.h"
#include "platform/DeviceContext.h"
#include "tests/mainwindow/Harness.h"

using namespace qelt::test;

namespace {

using DisplayPicture = MainWindowTest;

constexpr QRgb kUntouched = qRgb(1, 2, 3);

// A sample no two pixels or bands share: band b, row r, column c.
int sample(int b, int r, int c) { return (37 * r + 11 * c + 85 * b + 5) % 251; }

// The image pixel window pixel w shows when `image` pixels are stretched
// onto `window` pixels: the one under the window pixel's centre.
int under(int w, int window, int image) {
  return static_cast<int>(std::floor((w + 0.5) * image / window));
}

// Draws the memory context on a window of `window` pixels (a canvas that
// is one pixel larger on each side, cleared to kUntouched), stretching the
// top left `memory` pixels of the picture, with `clip` (empty: none).
QImage drawn(int32_t memoryDC, QSize window, QSize memory, QRect clip = QRect()) {
  QImage canvas(window + QSize(1, 1), QImage::Format_RGB32);
  canvas.fill(kUntouched);
  QPainter p(&canvas);
  if (!clip.isNull()) p.setClipRect(clip);
  platform::ScopedWindowDC dc(&p);
  ImagingOp().Show_DisplayImage(dc.handle(), memoryDC, window.width(), window.height(), memory.width(),
                                memory.height());
  p.end();
  return canvas;
}

TEST_F(DisplayPicture, EveryWindowPixelShowsTheImagePixelUnderItsCentre) {
  struct Case {
    const char* what;
    int bands, rows, cols;
    QSize window;
    QRect clip;  // empty: the whole window
  };
  const Case cases[] = {
      {"grey at its own size", 1, 5, 7, {7, 5}, {}},
      {"colour at its own size", 3, 5, 7, {7, 5}, {}},
      {"colour shrunk, not in step", 3, 37, 23, {9, 14}, {}},
      {"grey shrunk", 1, 37, 23, {5, 6}, {}},
      {"colour enlarged unevenly", 3, 3, 4, {13, 10}, {}},
      {"colour stretched one way, shrunk the other", 3, 6, 40, {81, 4}, {}},
      {"one pixel filling a window", 3, 1, 1, {6, 3}, {}},
      {"one pixel at its size", 1, 1, 1, {1, 1}, {}},
      {"two bands show the first as grey", 2, 4, 5, {7, 9}, {}},
      {"colour, a clipped part", 3, 37, 23, {30, 20}, {7, 3, 11, 9}},
      {"grey, a clip reaching past the window", 1, 8, 8, {12, 12}, {5, 6, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t image = storeByteImage(c.rows, c.cols, c.bands, sample);
    ASSERT_NE(image, 0);
    const int32_t memory = ImagingOp().Render_DisplayImage(0, image);
    ASSERT_NE(memory, 0);
    const QImage out = drawn(memory, c.window, {c.cols, c.rows}, c.clip);
    const QRect open = c.clip.isNull() ? QRect(QPoint(0, 0), c.window) : c.clip;
    for (int y = 0; y < out.height(); ++y) {
      for (int x = 0; x < out.width(); ++x) {
        const bool inWindow = x < c.window.width() && y < c.window.height();
        QRgb want = kUntouched;
        if (inWindow && open.contains(x, y)) {
          const int r = under(y, c.window.height(), c.rows), col = under(x, c.window.width(), c.cols);
          const int grey = sample(0, r, col);
          want = c.bands == 3 ? qRgb(grey, sample(1, r, col), sample(2, r, col)) : qRgb(grey, grey, grey);
        }
        ASSERT_EQ(out.pixel(x, y), want) << "window pixel " << x << ", " << y;
      }
    }
    ImagingOp().Delete_DisplayImage(memory);
    ImagingOp().Delete_Image(image);
  }
}

TEST_F(DisplayPicture, OnlyWhatThePictureHoldsIsDrawnAndItOutlivesItsImage) {
  const int32_t image = storeByteImage(6, 10, 3, sample);
  const int32_t memory = ImagingOp().Render_DisplayImage(0, image);
  ASSERT_NE(memory, 0);
  // The picture keeps the pixels it shows.
  ImagingOp().Delete_Image(image);
  // A stretch of 20 x 12 picture pixels onto 10 x 6: only the window pixels
  // whose centre lies over the 10 x 6 the picture holds are drawn.
  const QImage half = drawn(memory, {10, 6}, {20, 12});
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 11; ++x) {
      const bool shown = x < 5 && y < 3;
      const QRgb want = shown ? qRgb(sample(0, 2 * y + 1, 2 * x + 1), sample(1, 2 * y + 1, 2 * x + 1),
                                     sample(2, 2 * y + 1, 2 * x + 1))
                              : kUntouched;
      ASSERT_EQ(half.pixel(x, y), want) << x << ", " << y;
    }
  }
  // Part of the picture at its size.
  const QImage corner = drawn(memory, {4, 2}, {4, 2});
  EXPECT_EQ(corner.pixel(3, 1), qRgb(sample(0, 1, 3), sample(1, 1, 3), sample(2, 1, 3)));
  EXPECT_EQ(corner.pixel(4, 1), kUntouched);
  ImagingOp().Delete_DisplayImage(memory);
  // A deleted context draws nothing.
  EXPECT_EQ(drawn(memory, {4, 2}, {4, 2}).pixel(0, 0), kUntouched);
}

}  // namespace
