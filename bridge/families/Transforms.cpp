#include "bridge/families/Transforms.h"

#include "bridge/Conversions.h"

namespace qelt {

Variant BridgeTransforms::H_image(const Variant& type_, const Variant& height,
                                  const Variant& width) {
  const int32_t t = variantToInt32(type_), h = variantToInt32(height), w = variantToInt32(width);
  return clearing([&] { return Variant(static_cast<double>(Server.H_image(t, h, w))); });
}

}  // namespace qelt
