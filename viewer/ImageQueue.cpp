// The slots of the image queue and their viewers.
#include "viewer/ImageQueue.h"

#include <stdexcept>

// Holds the queue's two parallel arrays and the values handed to a new viewer, and hands out queue
// slots. While LastQueueIndex is -1 a call restarts both arrays with one slot; otherwise it reuses
// the lowest freed slot or appends to both arrays together, so their indices stay matched.
std::vector<ImageQueueEntry> ImageQueue;
std::vector<QPointer<forms::frmViewer>> Viewers;
int16_t LastQueueIndex = -1;
int16_t PendingWidth = 0;
int16_t PendingHeight = 0;
int32_t PendingDisplayImage = 0;
int32_t PendingDisplayHandle = 0;

int16_t AllocateQueueSlot() {
  if (LastQueueIndex == -1) {
    ImageQueue.assign(1, ImageQueueEntry{});
    Viewers.assign(1, nullptr);
    return 0;
  }
  for (size_t i = 0; i < ImageQueue.size(); ++i) {
    if (ImageQueue[i].Free) {
      ImageQueue[i].Free = false;
      return static_cast<int16_t>(i);
    }
  }
  // The cap keeps every index within int16_t: the last slot this can make is 32766.
  if (ImageQueue.size() >= 32767) throw std::overflow_error("Overflow");
  ImageQueue.emplace_back();
  Viewers.emplace_back(nullptr);
  return static_cast<int16_t>(ImageQueue.size() - 1);
}

forms::frmViewer* viewerAt(int index) {
  if (index < 0 || static_cast<size_t>(index) >= Viewers.size()) return nullptr;
  forms::frmViewer* v = Viewers[index];
  // A viewer that is unloaded but not yet destroyed counts as closed.
  return v && !v->unloaded() ? v : nullptr;
}

ImageQueueEntry* queueEntry(int index) {
  if (index < 0 || static_cast<size_t>(index) >= ImageQueue.size()) return nullptr;
  return &ImageQueue[index];
}

bool anyUnsavedImage() {
  // A freed slot, or an unsaved result whose viewer is closed, does not count.
  for (size_t i = 0; i < ImageQueue.size(); ++i)
    if (!ImageQueue[i].Free && ImageQueue[i].Unsaved && viewerAt(static_cast<int>(i))) return true;
  return false;
}
