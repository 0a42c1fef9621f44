// The process-wide handle store shared by every ImagingServer instance.
//
// Images, processing-history records and meshes are kept under positive
// int32 handles drawn from one counter, so a handle names one thing only and
// is never reused while the program runs. 0, -1 and unknown handles find
// nothing. Every method is thread-safe. A stored image is never changed in
// place: an operation that changes an image (Cast_Image, History_Add) stores a
// changed copy under the same handle, so a reader holding the old pointer
// keeps a consistent image.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "server/Image.h"
#include "server/Mesh.h"

namespace qelt {

class Store {
 public:
  static Store& instance();

  int32_t addImage(Image&& im);
  ImagePtr image(int32_t h) const;
  bool removeImage(int32_t h);
  // Replaces the image under `h` with what `change` makes of a copy of it;
  // false when `h` is unknown or `change` answers false.
  bool updateImage(int32_t h, const std::function<bool(Image&)>& change);
  size_t liveImages() const;

  int32_t addHistory(const HistoryRecord& r);
  std::optional<HistoryRecord> history(int32_t h) const;

  int32_t addMesh(Mesh&& m);
  std::shared_ptr<const Mesh> mesh(int32_t h) const;

 private:
  Store() = default;
  int32_t nextHandle();  // caller holds mu_

  mutable std::mutex mu_;
  int32_t last_ = 0;
  std::map<int32_t, ImagePtr> images_;
  std::map<int32_t, HistoryRecord> histories_;
  std::map<int32_t, std::shared_ptr<const Mesh>> meshes_;
};

// The server's console: while it is on, every operation appends one line
// (its name and parameters); QELT_OUTPUT takes what was collected.
class Console {
 public:
  static Console& instance();
  void start();
  void stop();
  bool on() const;
  void append(const std::string& line);
  std::string take();

 private:
  mutable std::mutex mu_;
  bool on_ = false;
  std::string text_;
};

}  // namespace qelt
