/*
 * Turns numbers and variants into 32-bit integers by rounding to nearest. Text is parsed with
 * strtod, and trailing blanks are allowed; non-finite or out-of-range results raise
 * overflow_error.
 */
#include "bridge/Conversions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

namespace qelt {

int32_t numberToInt32(double v) {
  // Under that mode, 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  const double r = std::nearbyint(v);  // the default rounding: halves to even
  if (!std::isfinite(r) || r < std::numeric_limits<int32_t>::min() ||
      r > std::numeric_limits<int32_t>::max())
    throw std::overflow_error("value does not fit a 32-bit integer");
  return static_cast<int32_t>(r);
}

int32_t variantToInt32(const Variant& v) {
  if (v.isEmpty()) return 0;
  double d = 0;
  if (v.isNumber()) {
    d = v.number();
  } else if (v.isText()) {
    const std::string& s = v.text();
    char* end = nullptr;
    // Reset so that an ERANGE seen below comes from this strtod alone.
    errno = 0;
    d = std::strtod(s.c_str(), &end);
    while (end && *end == ' ') ++end;
    // A text too large for a double, such as "1e400", sets ERANGE and counts as a type mismatch,
    // not an overflow.
    if (s.empty() || end == s.c_str() || *end != '\0' || errno == ERANGE)
      throw std::invalid_argument("type mismatch: \"" + s + "\" is not a number");
  } else {
    throw std::invalid_argument("type mismatch: an array is not a number");
  }
  return numberToInt32(d);
}

}  // namespace qelt
