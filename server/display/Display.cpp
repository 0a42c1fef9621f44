#include "server/api/Display.h"

#include <QImage>
#include <QPainter>

#include "platform/DeviceContext.h"
#include "server/OpSupport.h"

namespace qelt {

namespace {

// A BYTE image of one band (grey) or three bands (RGB) as a picture; other
// band counts show their first band as grey.
QImage toPicture(const Image& im) {
  const int rows = im.rows(), cols = im.cols();
  QImage pic(cols, rows, QImage::Format_RGB32);
  const bool rgb = im.nbands() >= 3;
  for (int r = 0; r < rows; ++r) {
    auto* out = reinterpret_cast<QRgb*>(pic.scanLine(r));
    const uint8_t* g = im.bands[0].ptr<uint8_t>(r);
    if (rgb) {
      const uint8_t* gg = im.bands[1].ptr<uint8_t>(r);
      const uint8_t* bb = im.bands[2].ptr<uint8_t>(r);
      for (int c = 0; c < cols; ++c) out[c] = qRgb(g[c], gg[c], bb[c]);
    } else {
      for (int c = 0; c < cols; ++c) out[c] = qRgb(g[c], g[c], g[c]);
    }
  }
  return pic;
}

}  // namespace

int32_t ServerDisplay::Render_DisplayImage(int32_t dc, int32_t image) {
  logOp("Render_DisplayImage", dc, image);
  ImagePtr im = getImage(image);
  if (!im || im->empty() || im->dataType != BYTE || im->complex()) return 0;
  return guarded<int32_t>("Render_DisplayImage", 0,
                          [&] { return platform::createMemoryDC(toPicture(*im)); });
}

void ServerDisplay::Show_DisplayImage(int32_t windowDC, int32_t memoryDC, int32_t windowWidth,
                                      int32_t windowHeight, int32_t memoryWidth,
                                      int32_t memoryHeight) {
  platform::stretchBlt(windowDC, windowWidth, windowHeight, memoryDC, memoryWidth, memoryHeight);
}

void ServerDisplay::Delete_DisplayImage(int32_t memoryDC) { platform::deleteMemoryDC(memoryDC); }

void ServerDisplay::Show_Image(int32_t dc, int32_t x, int32_t y, int32_t image) {
  QPainter* p = platform::windowDC(dc);
  ImagePtr im = getImage(image);
  if (!p || !im || im->empty() || im->dataType != BYTE || im->complex()) return;
  p->drawImage(QPoint(x, y), toPicture(*im));
}

}  // namespace qelt
