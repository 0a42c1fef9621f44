// Device contexts: integer handles naming either a memory context (a
// picture the server renders) or a window context (a painter on a widget,
// valid while the widget paints). The server's display methods and the
// viewer use these handles. All calls run on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QRect>
#include <QSize>

class QPainter;

namespace platform {

// What a memory context holds: a picture that gives any part of itself
// stretched to a window's size. It need not keep its pixels as a whole
// picture: only the part a window shows is ever made.
class MemoryPicture {
 public:
  virtual ~MemoryPicture() = default;
  virtual QSize size() const = 0;
  // The part `windowPart` of the picture's top left `memory` pixels
  // stretched onto a window of `window` pixels (windowPart lies within it,
  // `memory` within the picture), nearest pixel: window pixel (x, y) shows
  // picture pixel (floor((x + 0.5) * memory.width / window.width),
  // floor((y + 0.5) * memory.height / window.height)).
  virtual QImage stretched(QRect windowPart, QSize window, QSize memory) const = 0;
};

// The picture pixel that window pixel `w` shows when `memory`
// pixels are stretched onto `window` pixels along one side (the rule above).
inline int stretchedSource(int w, int window, int memory) {
  return static_cast<int>((2 * static_cast<int64_t>(w) + 1) * memory / (2 * static_cast<int64_t>(window)));
}

int32_t createMemoryDC(std::unique_ptr<MemoryPicture> picture);
// The memory context's picture; nullptr for an unknown handle.
const MemoryPicture* memoryDC(int32_t handle);
bool deleteMemoryDC(int32_t handle);
size_t liveMemoryDCs();

// Registers a painter for the time of a paint event.
int32_t registerWindowDC(QPainter* painter);
void unregisterWindowDC(int32_t handle);
QPainter* windowDC(int32_t handle);

// Copies a memory context onto a window context, stretching
// memoryWidth x memoryHeight onto windowWidth x windowHeight (nearest pixel,
// as MemoryPicture::stretched). Only the part the painter's clip leaves
// visible is made.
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
