// Object feature methods of QELT_OP: labelling and the measures of one object
// of a labelled image (the one holding row r, column c).
#pragma once

#include <cstdint>

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeFeatures : public virtual BridgeCore {
 public:
  int32_t Label(int32_t image) {
    return direct(codeOf("Label"), [&] { return Server.Label(image); });
  }
  // The feature methods clear the code whatever the answer; the callers
  // judge the values.
  int32_t Area(int32_t image, int32_t r, int32_t c) {
    return clearing([&] { return Server.Area(image, r, c); });
  }
  // A failure of the server call reaches the caller like any other method's.
  Variant CentroID(int32_t image, int32_t r, int32_t c) {
    return clearing([&] { return Server.CentroID(image, r, c); });
  }
  Variant Orientation(int32_t image, int32_t r, int32_t c) {
    return clearing([&] { return Variant(Server.Orientation(image, r, c)); });
  }
  Variant Perimeter(int32_t image, int32_t r, int32_t c) {
    return clearing([&] { return Variant(Server.Perimeter(image, r, c)); });
  }
  Variant euler(int32_t image, int32_t r, int32_t c) {
    return clearing([&] { return Variant(Server.euler(image, r, c)); });
  }
  Variant Thinness(int32_t image, int32_t r, int32_t c) {
    return clearing([&] { return Variant(Server.Thinness(image, r, c)); });
  }
  Variant Aspect(int32_t image, int32_t r, int32_t c) {
    return clearing([&] { return Variant(Server.Aspect(image, r, c)); });
  }
  // On a duplicate of input_im1: a failed duplicate sets 1 and gives an
  // empty variant; otherwise the code is 0 whatever the answer.
  Variant Rst_invariant(int32_t input_im1, int32_t r, int32_t c);
  Variant Projection(int32_t input_im1, int32_t r, int32_t c, int32_t height, int32_t width) {
    return clearing([&] { return Server.Projection(input_im1, r, c, height, width); });
  }
  Variant Hist_Feature(int32_t orig_im, int32_t labeled_im, int32_t r, int32_t c) {
    return clearing([&] { return Server.Hist_Feature(orig_im, labeled_im, r, c); });
  }
  Variant TextureFeature(int32_t orig_im, int32_t labeled_im, int32_t r, int32_t c,
                         int32_t distance, int32_t hex_equiv) {
    return clearing(
        [&] { return Server.TextureFeature(orig_im, labeled_im, r, c, distance, hex_equiv); });
  }
  Variant Spectral_feature(int32_t input_im1, int32_t input_im2, int32_t no_of_bands,
                           int32_t no_of_sectors, int32_t r, int32_t c) {
    return clearing([&] {
      return Server.Spectral_feature(input_im1, input_im2, no_of_bands, no_of_sectors, r, c);
    });
  }
};

}  // namespace qelt
