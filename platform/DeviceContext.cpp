#include "platform/DeviceContext.h"

#include <map>

#include <QPainter>

namespace platform {

namespace {
// Memory and window contexts draw their handles from one counter, so a handle
// names one context only; handles are never reused.
int32_t lastHandle = 0;
std::map<int32_t, QImage>& memories() {
  static std::map<int32_t, QImage> m;
  return m;
}
std::map<int32_t, QPainter*>& windows() {
  static std::map<int32_t, QPainter*> w;
  return w;
}
}  // namespace

int32_t createMemoryDC(QImage picture) {
  int32_t h = ++lastHandle;
  memories().emplace(h, std::move(picture));
  return h;
}

const QImage* memoryDC(int32_t handle) {
  auto it = memories().find(handle);
  return it == memories().end() ? nullptr : &it->second;
}

bool deleteMemoryDC(int32_t handle) { return memories().erase(handle) > 0; }

size_t liveMemoryDCs() { return memories().size(); }

int32_t registerWindowDC(QPainter* painter) {
  int32_t h = ++lastHandle;
  windows().emplace(h, painter);
  return h;
}

void unregisterWindowDC(int32_t handle) { windows().erase(handle); }

QPainter* windowDC(int32_t handle) {
  auto it = windows().find(handle);
  return it == windows().end() ? nullptr : it->second;
}

bool stretchBlt(int32_t windowHandle, int windowWidth, int windowHeight, int32_t memoryHandle,
                int memoryWidth, int memoryHeight) {
  QPainter* p = windowDC(windowHandle);
  const QImage* src = memoryDC(memoryHandle);
  if (!p || !src || windowWidth <= 0 || windowHeight <= 0 || memoryWidth <= 0 ||
      memoryHeight <= 0)
    return false;
  p->save();
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  p->drawImage(QRect(0, 0, windowWidth, windowHeight), *src,
               QRect(0, 0, memoryWidth, memoryHeight));
  p->restore();
  return true;
}

}  // namespace platform
