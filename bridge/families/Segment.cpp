#include "bridge/families/Segment.h"

#include <array>
#include <vector>

namespace qelt {

namespace {

// Frees the images it holds when it goes out of scope, the kept one aside.
class Intermediates {
 public:
  explicit Intermediates(ImagingServer& s) : s_(s) {}
  ~Intermediates() {
    for (int32_t h : held_)
      if (h != 0 && h != kept_) s_.Delete_Image(h);
  }
  int32_t add(int32_t h) {
    held_.push_back(h);
    return h;
  }
  void keep(int32_t h) { kept_ = h; }

 private:
  ImagingServer& s_;
  std::vector<int32_t> held_;
  int32_t kept_ = 0;
};

}  // namespace

int32_t BridgeSegment::colourSegment(int32_t image, int32_t code, bool pct,
                                     const std::function<int32_t(int32_t)>& segment) {
  const int32_t bands = Server.GetNoOfBands_Image(image);
  bool threeBand = bands == 1;
  if (pct) {
    // No band count (no image) goes on to the copy, which then fails.
    if (bands != 0 && bands != 1 && bands != 3) {
      LastError = code;
      return 0;
    }
  }
  Intermediates tmp(Server);
  if (!threeBand) {
    const int32_t dup = tmp.add(Server.Duplicate_Image(image));
    if (dup == 0) {
      LastError = 1;
      return 0;
    }
    const int32_t result = tmp.add(segment(dup));
    tmp.keep(result);
    LastError = result == 0 ? code : 0;
    return result;
  }
  std::array<int32_t, 3> dups{};
  for (int32_t& d : dups) {
    d = tmp.add(Server.Duplicate_Image(image));
    if (d == 0) {
      LastError = 1;
      return 0;
    }
  }
  const int32_t assembled = tmp.add(Server.Assemble_Bands(dups));
  if (assembled == 0) {
    LastError = 1;
    return 0;
  }
  const int32_t segmented = tmp.add(segment(assembled));
  if (segmented == 0) {
    LastError = code;
    return 0;
  }
  const int32_t result = tmp.add(Server.Extract_Band(segmented, 1));
  tmp.keep(result);
  LastError = result == 0 ? code : 0;
  return result;
}

}  // namespace qelt
