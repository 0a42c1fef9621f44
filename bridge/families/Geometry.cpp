#include "bridge/families/Geometry.h"

namespace qelt {

int32_t BridgeGeometry::Copy_Paste(int32_t src_image, int32_t dest_image, int32_t start_r,
                                   int32_t start_c, int32_t height, int32_t width, int32_t dest_r,
                                   int32_t dest_c, int32_t transparent) {
  const int32_t dupSrc = Server.Duplicate_Image(src_image);
  const int32_t dupDest = Server.Duplicate_Image(dest_image);
  // The duplicates are ours to free, unless one is handed back as the result.
  auto freeDuplicates = [&](int32_t result) {
    if (dupSrc != 0 && dupSrc != result) Server.Delete_Image(dupSrc);
    if (dupDest != 0 && dupDest != result) Server.Delete_Image(dupDest);
  };
  if (dupSrc == 0 || dupDest == 0) {
    freeDuplicates(0);
    LastError = 1;
    return 0;
  }
  int32_t r = 0;
  try {
    r = Server.Copy_Paste(dupDest, dupSrc, start_r, start_c, height, width, dest_r, dest_c,
                          transparent);
  } catch (...) {
    freeDuplicates(0);
    throw;
  }
  freeDuplicates(r);
  LastError = r == 0 ? codeOf("Copy_Paste") : 0;
  return r;
}

}  // namespace qelt
