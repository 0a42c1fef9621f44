#include "bridge/families/Filters.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace qelt {

int32_t BridgeFilters::wholeNumber(const Variant& v) {
  if (v.isEmpty()) return 0;
  double d = 0;
  if (v.isNumber()) {
    d = v.number();
  } else if (v.isText()) {
    const std::string& s = v.text();
    char* end = nullptr;
    d = std::strtod(s.c_str(), &end);
    while (end && *end == ' ') ++end;
    if (s.empty() || end == s.c_str() || (end && *end != '\0'))
      throw std::invalid_argument("not a number: " + s);
  } else {
    throw std::invalid_argument("an array is not a number");
  }
  const double r = std::nearbyint(d);  // halves to even
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
    throw std::out_of_range("number out of the int32 range");
  return static_cast<int32_t>(r);
}

}  // namespace qelt
