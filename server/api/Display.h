// Display rendering into the platform's device contexts.
#pragma once

#include <cstdint>

namespace qelt {

class ServerDisplay {
 public:
  // Renders a BYTE image (1 band grey, 3 bands RGB) into a new memory device
  // context and returns its handle; 0 on failure.
  int32_t Render_DisplayImage(int32_t dc, int32_t image);
  // Stretches a memory context onto a window context.
  void Show_DisplayImage(int32_t windowDC, int32_t memoryDC, int32_t windowWidth,
                         int32_t windowHeight, int32_t memoryWidth, int32_t memoryHeight);
  void Delete_DisplayImage(int32_t memoryDC);
  // Draws `image` on `dc` with its top left corner at x, y.
  void Show_Image(int32_t dc, int32_t x, int32_t y, int32_t image);
};

}  // namespace qelt
