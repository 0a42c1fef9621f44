// What a dialog asks of an image's viewer: the rectangle and the outline
// drawn on it, the pixel last under the pointer, and a repaint. The viewer
// implements it; the main-window link answers it for a queue slot
// (MainWindowLink::viewerAt), so no dialog needs the viewer's own header.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace forms {

class ViewerLink {
 public:
  virtual ~ViewerLink() = default;

  // The region (xmin, ymin, xmax, ymax), in image pixels.
  virtual std::vector<int32_t> returnregionarray() const = 0;
  // Takes xmin, ymin, xmax, ymax; fewer than four values are ignored.
  virtual void set_regionarray(std::span<const int32_t> newarray) = 0;
  // The outline: start row, count, then row and column pairs.
  virtual std::vector<int32_t> returncoordinates() const = 0;
  // The image pixel last under the pointer.
  virtual int32_t pointerRow() const = 0;
  virtual int32_t pointerColumn() const = 0;
  // Repaints the window at once.
  virtual void Form_Paint() = 0;
  // The focus handling of an activation (the status bar and the tree follow).
  virtual void Form_GotFocus() = 0;
};

}  // namespace forms
