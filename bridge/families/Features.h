// Object feature methods of QELT_OP: labelling and the measures of one object
// of a labelled image (the one holding row r, column c).
#pragma once

#include <cstdint>

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeFeatures : public virtual BridgeCore {
 public:
  int32_t Label(int32_t image);
  // The feature methods clear the code whatever the answer; the callers
  // judge the values.
  int32_t Area(int32_t image, int32_t r, int32_t c);
  // A failure of the server call reaches the caller like any other method's.
  Variant CentroID(int32_t image, int32_t r, int32_t c);
  Variant Orientation(int32_t image, int32_t r, int32_t c);
  Variant Perimeter(int32_t image, int32_t r, int32_t c);
  Variant euler(int32_t image, int32_t r, int32_t c);
  Variant Thinness(int32_t image, int32_t r, int32_t c);
  Variant Aspect(int32_t image, int32_t r, int32_t c);
  // On a duplicate of input_im1: a failed duplicate sets 1 and gives an
  // empty variant; otherwise the code is 0 whatever the answer.
  Variant Rst_invariant(int32_t input_im1, int32_t r, int32_t c);
  Variant Projection(int32_t input_im1, int32_t r, int32_t c, int32_t height, int32_t width);
  Variant Hist_Feature(int32_t orig_im, int32_t labeled_im, int32_t r, int32_t c);
  Variant TextureFeature(int32_t orig_im, int32_t labeled_im, int32_t r, int32_t c,
                         int32_t distance, int32_t hex_equiv);
  Variant Spectral_feature(int32_t input_im1, int32_t input_im2, int32_t no_of_bands,
                           int32_t no_of_sectors, int32_t r, int32_t c);
};

}  // namespace qelt
