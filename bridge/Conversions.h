// The calling convention's conversions to 32-bit whole numbers, shared by the
// wrappers that take a number or a variant where the server wants an int32.
#pragma once

#include <cstdint>

#include "types/Variant.h"

namespace qelt {

// Rounded to nearest, a half to the even neighbour. A value that is not
// finite or does not fit 32 bits raises std::overflow_error.
int32_t numberToInt32(double v);

// A variant as a whole number: a number, or a numeric text, rounded as
// numberToInt32 rounds; an empty variant is 0. An array, or a text that is
// no number, raises std::invalid_argument (a type mismatch); a value that
// does not fit 32 bits raises std::overflow_error.
int32_t variantToInt32(const Variant& v);

}  // namespace qelt
