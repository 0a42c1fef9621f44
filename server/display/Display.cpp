#include "server/api/Display.h"

#include <QImage>
#include <QPainter>
#include <opencv2/core.hpp>

#include "platform/DeviceContext.h"
#include "server/OpSupport.h"

namespace qelt {

namespace {

// A BYTE image of one band (grey) or three bands (RGB) as a picture; other
// band counts show their first band as grey. The picture holds the samples
// as they are (8 bits a sample), no wider: a 4096 x 4096 photograph's
// picture is 48 MB, not the 64 MB of 32-bit pixels.
QImage toPicture(const Image& im) {
  const int rows = im.rows(), cols = im.cols();
  if (im.nbands() >= 3) {
    QImage pic(cols, rows, QImage::Format_RGB888);
    cv::Mat out(rows, cols, CV_8UC3, pic.bits(), static_cast<size_t>(pic.bytesPerLine()));
    const cv::Mat planes[] = {im.bands[0], im.bands[1], im.bands[2]};
    cv::merge(planes, 3, out);
    return pic;
  }
  QImage pic(cols, rows, QImage::Format_Grayscale8);
  cv::Mat out(rows, cols, CV_8UC1, pic.bits(), static_cast<size_t>(pic.bytesPerLine()));
  im.bands[0].copyTo(out);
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
