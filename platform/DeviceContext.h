// Device contexts: integer handles naming either a memory context (an RGB
// picture the server renders into) or a window context (a painter on a
// widget, valid while the widget paints). The server's display methods and
// the viewer use these handles. All calls run on the GUI thread.
#pragma once

#include <cstdint>

#include <QImage>

class QPainter;

namespace platform {

int32_t createMemoryDC(QImage picture);
// The memory context's picture; nullptr for an unknown handle.
const QImage* memoryDC(int32_t handle);
bool deleteMemoryDC(int32_t handle);
size_t liveMemoryDCs();

// Registers a painter for the time of a paint event.
int32_t registerWindowDC(QPainter* painter);
void unregisterWindowDC(int32_t handle);
QPainter* windowDC(int32_t handle);

// Copies a memory context onto a window context, stretching
// memoryWidth x memoryHeight onto windowWidth x windowHeight (nearest pixel).
bool stretchBlt(int32_t windowHandle, int windowWidth, int windowHeight, int32_t memoryHandle,
                int memoryWidth, int memoryHeight);

// Window context that registers a painter for its lifetime.
class ScopedWindowDC {
 public:
  explicit ScopedWindowDC(QPainter* p) : handle_(registerWindowDC(p)) {}
  ~ScopedWindowDC() { unregisterWindowDC(handle_); }
  ScopedWindowDC(const ScopedWindowDC&) = delete;
  ScopedWindowDC& operator=(const ScopedWindowDC&) = delete;
  int32_t handle() const { return handle_; }

 private:
  int32_t handle_;
};

}  // namespace platform
