#include "server/api/Display.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <QImage>
#include <QPainter>
#include <opencv2/core.hpp>
#include <opencv2/core/hal/hal.hpp>

#include "platform/DeviceContext.h"
#include "server/OpSupport.h"

namespace qelt {

namespace {

// A BYTE image of one band (grey) or three bands (RGB) as a picture; other
// band counts show their first band as grey. The picture holds the samples
// as they are (8 bits a sample), no wider.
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

// The display picture of a BYTE image: the bands toPicture would
// interleave, shared with the image (stored images are never written in
// place), and drawn straight from them. Only the part a window shows is
// ever interleaved, so showing an image costs no second copy of its pixels.
class BandPicture final : public platform::MemoryPicture {
 public:
  explicit BandPicture(const Image& im) {
    const int shown = im.nbands() >= 3 ? 3 : 1;
    planes_.assign(im.bands.begin(), im.bands.begin() + shown);
  }
  QSize size() const override { return {planes_[0].cols, planes_[0].rows}; }

  QImage stretched(QRect part, QSize window, QSize memory) const override {
    const bool colour = planes_.size() == 3;
    QImage out(part.size(), colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    if (out.isNull()) return out;
    const int lastCol = planes_[0].cols - 1, lastRow = planes_[0].rows - 1;
    std::vector<int> xs(static_cast<size_t>(part.width()));
    for (int j = 0; j < part.width(); ++j)
      xs[j] = std::min(platform::stretchedSource(part.x() + j, window.width(), memory.width()), lastCol);
    // Side by side when nothing is stretched across.
    const bool oneToOne = xs.back() - xs.front() == part.width() - 1;
    for (int i = 0; i < part.height(); ++i) {
      const int y = std::min(platform::stretchedSource(part.y() + i, window.height(), memory.height()), lastRow);
      uchar* o = out.scanLine(i);
      if (!colour) {
        const uchar* g = planes_[0].ptr<uchar>(y);
        if (oneToOne) {
          std::memcpy(o, g + xs.front(), xs.size());
        } else {
          for (size_t j = 0; j < xs.size(); ++j) o[j] = g[xs[j]];
        }
        continue;
      }
      const uchar* r = planes_[0].ptr<uchar>(y);
      const uchar* g = planes_[1].ptr<uchar>(y);
      const uchar* b = planes_[2].ptr<uchar>(y);
      if (oneToOne) {
        const uchar* src[] = {r + xs.front(), g + xs.front(), b + xs.front()};
        cv::hal::merge8u(src, o, part.width(), 3);
        continue;
      }
      for (size_t j = 0; j < xs.size(); ++j, o += 3) {
        const int x = xs[j];
        o[0] = r[x];
        o[1] = g[x];
        o[2] = b[x];
      }
    }
    return out;
  }

 private:
  std::vector<cv::Mat> planes_;
};

}  // namespace

int32_t ServerDisplay::Render_DisplayImage(int32_t dc, int32_t image) {
  logOp("Render_DisplayImage", dc, image);
  ImagePtr im = getImage(image);
  if (!im || im->empty() || im->dataType != BYTE || im->complex()) return 0;
  return guarded<int32_t>("Render_DisplayImage", 0,
                          [&] { return platform::createMemoryDC(std::make_unique<BandPicture>(*im)); });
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
