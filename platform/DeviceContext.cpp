#include "platform/DeviceContext.h"

#include <map>

#include <QPainter>

namespace platform {

namespace {
// Memory and window contexts draw their handles from one counter, so a handle
// names one context only; handles are never reused.
int32_t lastHandle = 0;
std::map<int32_t, std::unique_ptr<MemoryPicture>>& memories() {
  static std::map<int32_t, std::unique_ptr<MemoryPicture>> m;
  return m;
}
std::map<int32_t, QPainter*>& windows() {
  static std::map<int32_t, QPainter*> w;
  return w;
}
// The number of window pixels along a side of `window` pixels that show
// one of the first `picture` of `memory` stretched pixels.
int shownExtent(int window, int memory, int picture) {
  if (picture >= memory) return window;
  if (picture <= 0) return 0;
  // Pixel x shows a pixel before `picture` while (2x + 1) memory < 2 picture window.
  const int64_t over = 2 * int64_t(picture) * window - memory;
  return over <= 0 ? 0 : static_cast<int>((over + 2 * int64_t(memory) - 1) / (2 * int64_t(memory)));
}

}  // namespace

int32_t createMemoryDC(std::unique_ptr<MemoryPicture> picture) {
  if (!picture) return 0;
  int32_t h = ++lastHandle;
  memories().emplace(h, std::move(picture));
  return h;
}

const MemoryPicture* memoryDC(int32_t handle) {
  auto it = memories().find(handle);
  return it == memories().end() ? nullptr : it->second.get();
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
  const MemoryPicture* src = memoryDC(memoryHandle);
  if (!p || !src || windowWidth <= 0 || windowHeight <= 0 || memoryWidth <= 0 ||
      memoryHeight <= 0)
    return false;
  const QSize window(windowWidth, windowHeight), memory(memoryWidth, memoryHeight);
  // Window pixels that would show a pixel past the picture's edge are left
  // as they are.
  QRect part(0, 0, shownExtent(windowWidth, memoryWidth, src->size().width()),
             shownExtent(windowHeight, memoryHeight, src->size().height()));
  if (p->hasClipping()) part &= p->clipBoundingRect().toAlignedRect();
  if (part.isEmpty()) return true;
  p->drawImage(part.topLeft(), src->stretched(part, window, memory));
  return true;
}

}  // namespace platform
