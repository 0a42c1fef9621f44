#include "bridge/families/Transforms.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace qelt {

namespace {

// A variant as a whole number the way the program converts one: a number or
// a numeric text rounded to nearest, halves to the even neighbour; nothing
// is 0. Anything else (an array, a text that is no number, a value outside
// 32 bits) is a run-time error for the caller.
int32_t variantToInt32(const Variant& v) {
  double d = 0;
  if (v.isEmpty()) return 0;
  if (v.isNumber()) {
    d = v.number();
  } else if (v.isText()) {
    const std::string& s = v.text();
    char* end = nullptr;
    errno = 0;
    d = std::strtod(s.c_str(), &end);
    while (end && *end == ' ') ++end;
    if (s.empty() || end == s.c_str() || *end != '\0' || errno == ERANGE)
      throw std::invalid_argument("type mismatch: \"" + s + "\" is not a number");
  } else {
    throw std::invalid_argument("type mismatch: an array is not a number");
  }
  const double r = std::nearbyint(d);  // the default rounding: halves to even
  if (!std::isfinite(r) || r < std::numeric_limits<int32_t>::min() ||
      r > std::numeric_limits<int32_t>::max())
    throw std::overflow_error("overflow converting a variant to a 32-bit integer");
  return static_cast<int32_t>(r);
}

}  // namespace

Variant BridgeTransforms::H_image(const Variant& type_, const Variant& height,
                                  const Variant& width) {
  const int32_t t = variantToInt32(type_), h = variantToInt32(height), w = variantToInt32(width);
  return clearing([&] { return Variant(static_cast<double>(Server.H_image(t, h, w))); });
}

}  // namespace qelt
