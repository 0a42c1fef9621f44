#include "bridge/families/Filters.h"

#include "bridge/Conversions.h"

namespace qelt {

int32_t BridgeFilters::wholeNumber(const Variant& v) { return variantToInt32(v); }

}  // namespace qelt
