/*
 * Forwards the object feature measures of QELT_OP to Server. Label goes through direct. Area and
 * the other measures of the object at r, c go through clearing, with scalar server results wrapped
 * in Variant by hand. Only Rst_invariant in this file duplicates its input; it runs the server
 * call on the copy and deletes the copy on both the normal and the throwing path.
 */
#include "bridge/families/Features.h"

#include "bridge/WrapperFamilies.h"

namespace qelt {

Variant BridgeFeatures::Rst_invariant(int32_t input_im1, int32_t r, int32_t c) {
  // Unlike the direct-wrapped methods, a failed duplicate here is reported with the fixed code 1
  // rather than a value from codeOf.
  const int32_t dup = Server.Duplicate_Image(input_im1);
  if (dup == 0) {
    LastError = 1;
    return Variant();
  }
  Variant result;
  // If Server.Rst_invariant throws, the duplicate is deleted and the exception is rethrown, with
  // LastError left as it was.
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

int32_t BridgeFeatures::Label(int32_t image) {
  return direct(codeOf("Label"), [&] { return Server.Label(image); });
}

int32_t BridgeFeatures::Area(int32_t image, int32_t r, int32_t c) {
  return clearing([&] { return Server.Area(image, r, c); });
}

Variant BridgeFeatures::CentroID(int32_t image, int32_t r, int32_t c) {
  return clearing([&] { return Server.CentroID(image, r, c); });
}

Variant BridgeFeatures::Orientation(int32_t image, int32_t r, int32_t c) {
  // Orientation, Perimeter, euler, Thinness and Aspect wrap the server value in Variant
  // explicitly. CentroID, Projection and the other Variant methods return the server's value as
  // is.
  return clearing([&] { return Variant(Server.Orientation(image, r, c)); });
}

Variant BridgeFeatures::Perimeter(int32_t image, int32_t r, int32_t c) {
  return clearing([&] { return Variant(Server.Perimeter(image, r, c)); });
}

Variant BridgeFeatures::euler(int32_t image, int32_t r, int32_t c) {
  return clearing([&] { return Variant(Server.euler(image, r, c)); });
}

Variant BridgeFeatures::Thinness(int32_t image, int32_t r, int32_t c) {
  return clearing([&] { return Variant(Server.Thinness(image, r, c)); });
}

Variant BridgeFeatures::Aspect(int32_t image, int32_t r, int32_t c) {
  return clearing([&] { return Variant(Server.Aspect(image, r, c)); });
}

Variant BridgeFeatures::Projection(int32_t input_im1, int32_t r, int32_t c, int32_t height, int32_t width) {
  return clearing([&] { return Server.Projection(input_im1, r, c, height, width); });
}

Variant BridgeFeatures::Hist_Feature(int32_t orig_im, int32_t labeled_im, int32_t r, int32_t c) {
  return clearing([&] { return Server.Hist_Feature(orig_im, labeled_im, r, c); });
}

Variant BridgeFeatures::TextureFeature(int32_t orig_im, int32_t labeled_im, int32_t r, int32_t c,
                                       int32_t distance, int32_t hex_equiv) {
  return clearing(
      [&] { return Server.TextureFeature(orig_im, labeled_im, r, c, distance, hex_equiv); });
}

Variant BridgeFeatures::Spectral_feature(int32_t input_im1, int32_t input_im2, int32_t no_of_bands,
                                         int32_t no_of_sectors, int32_t r, int32_t c) {
  return clearing([&] {
    return Server.Spectral_feature(input_im1, input_im2, no_of_bands, no_of_sectors, r, c);
  });
}

}  // namespace qelt
