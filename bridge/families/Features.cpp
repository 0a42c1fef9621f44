#include "bridge/families/Features.h"

namespace qelt {

Variant BridgeFeatures::Rst_invariant(int32_t input_im1, int32_t r, int32_t c) {
  const int32_t dup = Server.Duplicate_Image(input_im1);
  if (dup == 0) {
    LastError = 1;
    return Variant();
  }
  Variant result;
  try {
    result = Server.Rst_invariant(dup, r, c);
  } catch (...) {
    Server.Delete_Image(dup);
    throw;
  }
  Server.Delete_Image(dup);
  LastError = 0;
  return result;
}

}  // namespace qelt
