// The one conversion of numbers and variants to 32-bit whole numbers that the
// wrappers taking a variant or a double use.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/Conversions.h"

namespace qelt {
namespace {

// An empty variant converts to 0; doubles round half to even (2.5 gives 2, 3.5 gives 4, -0.5 gives
// 0); the int32 limits convert exactly; text is parsed as a number, so surrounding spaces and
// exponent form are accepted.
TEST(Conversions, WholeNumbersFromNumbersAndTexts) {
  struct Case {
    const char* what;
    Variant in;
    int32_t out;
  };
  // -2147483648.5 lies halfway between -2147483649 and -2147483648 and rounds to the even one,
  // which fits, whereas 2147483647.5 rounds up to 2147483648, which does not.
  const Case cases[] = {
      {"empty", Variant(), 0},
      {"whole", Variant(7), 7},
      {"half to even, down", Variant(2.5), 2},
      {"half to even, up", Variant(3.5), 4},
      {"negative half to even", Variant(-0.5), 0},
      {"just below a half", Variant(-1.4999), -1},
      {"largest", Variant(2147483647.0), 2147483647},
      {"smallest", Variant(-2147483648.0), std::numeric_limits<int32_t>::min()},
      {"smallest less a half rounds to the even smallest", Variant(-2147483648.5),
       std::numeric_limits<int32_t>::min()},
      {"text", Variant("12"), 12},
      {"text with a fraction", Variant("-6.5"), -6},
      {"text with spaces around", Variant(" 9  "), 9},
      {"text in exponent form", Variant("1e3"), 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(variantToInt32(c.in), c.out) << c.what;
}

// Text that is not wholly a number, an array, or text outside the range of a double throws
// std::invalid_argument; a number whose rounded value falls outside int32, a NaN or an infinity
// throws std::overflow_error.
TEST(Conversions, RefusesWhatIsNoNumberOrDoesNotFit) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    Variant in;
    bool typeMismatch;  // else an overflow
  };
  const Case cases[] = {
      {"word", Variant("yes"), true},
      {"empty text", Variant(""), true},
      {"number and word", Variant("3 apples"), true},
      {"array", Variant(std::vector<double>{1, 2}), true},
      {"text beyond a double", Variant("1e999"), true},
      {"text below the smallest double", Variant("1e-400"), true},
      {"largest plus a half rounds up past it", Variant(2147483647.5), false},
      {"far too large", Variant(3e10), false},
      {"far too small", Variant(-3e10), false},
      {"not a number", Variant(std::nan("")), false},
      {"infinity", Variant(inf), false},
      {"minus infinity", Variant(-inf), false},
  };
  for (const Case& c : cases) {
    // The flag selects which of the two exception types each row must raise.
    if (c.typeMismatch)
      EXPECT_THROW(variantToInt32(c.in), std::invalid_argument) << c.what;
    else
      EXPECT_THROW(variantToInt32(c.in), std::overflow_error) << c.what;
  }
  // Numbers alone follow the same rule.
  EXPECT_EQ(numberToInt32(-2.5), -2);
  // NaN has no rounded value, so it is reported as an overflow rather than a type mismatch.
  EXPECT_THROW(numberToInt32(std::nan("")), std::overflow_error);
  // 4294967296.0 is 2 to the 32nd, well past the int32 maximum of 2147483647.
  EXPECT_THROW(numberToInt32(4294967296.0), std::overflow_error);
}

}  // namespace
}  // namespace qelt
