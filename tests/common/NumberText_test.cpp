/*
 * Checks the number routines against tables of texts and their expected outcomes. The try forms
 * return a result holding a value or a NumberFailure reason, and the to and rounded forms throw
 * NumberTextError carrying the same reason and its text. Whole-number conversions round halves to
 * even before the range check. Fixed formatting rounds the written decimal away from zero, and the
 * shortest form must read back through tryDouble as the same double. The lenient readers, in the
 * second block, read whatever number a text begins with under two rules, yet their whole-number
 * forms still throw on overflow.
 */
#include "common/NumberText.h"

#include <cmath>
#include <functional>
#include <limits>
#include <variant>

#include <gtest/gtest.h>

using common::NumberFailure;

namespace {

// Expected outcome of one conversion: a value or the failure's reason.
using Want = std::variant<long long, NumberFailure>;
constexpr NumberFailure TM = NumberFailure::TypeMismatch;
constexpr NumberFailure OV = NumberFailure::Overflow;

// One text's expected outcome as int16 and as int32, so a single row shows where only the narrower
// type overflows.
struct IntCase {
  const char* text;
  Want int16;
  Want int32;
};

// An expected failure needs an empty value and exactly that reason; an expected value needs the
// value, widened to long long so both widths compare alike, and a None failure.
template <typename T>
void expectOutcome(const common::NumberResult<T>& got, const Want& want, const char* text,
                   const char* type) {
  SCOPED_TRACE(std::string(type) + " of \"" + text + "\"");
  if (std::holds_alternative<NumberFailure>(want)) {
    EXPECT_FALSE(got.value.has_value());
    EXPECT_EQ(got.failure, std::get<NumberFailure>(want));
  } else {
    // The assert ends only this call, and its message names the reason the conversion gave
    // instead.
    ASSERT_TRUE(got.value.has_value()) << common::failureText(got.failure);
    EXPECT_EQ(static_cast<long long>(*got.value), std::get<long long>(want));
    EXPECT_EQ(got.failure, NumberFailure::None);
  }
}

TEST(NumberText, IntegerConversionsRoundHalvesToEvenAndReportWhyTheyFail) {
  // Halves go to the even neighbour before the range check: 32767.5 becomes 32768, too big for
  // int16 but fine for int32, and -32768.5 becomes -32768 and fits. 2147483646.5 stays 2147483646,
  // while 2147483647.5 becomes 2147483648 and overflows int32. Underflow is no failure: 1e-999 and
  // 0e999999 give 0, and 25e-1 is 2.5 and so 2.
  const IntCase cases[] = {
      {"2.5", 2LL, 2LL},
      {"1.5", 2LL, 2LL},
      {"-2.5", -2LL, -2LL},
      {"3.5", 4LL, 4LL},
      {"0.5", 0LL, 0LL},
      {"-0.5", 0LL, 0LL},
      {"2.4999", 2LL, 2LL},
      {"2.5000000000000000000001", 3LL, 3LL},  // above the half, past double precision
      {"32767.5", OV, 32768LL},
      {"32768", OV, 32768LL},
      {"32767", 32767LL, 32767LL},
      {"-32768.5", -32768LL, -32768LL},
      {"-32769", OV, -32769LL},
      {"2147483646.5", OV, 2147483646LL},
      {"2147483647.5", OV, OV},
      {"-2147483648.5", OV, -2147483648LL},
      {"1e10", OV, OV},
      {"1e99999999999999", OV, OV},
      {"", TM, TM},
      {"   ", TM, TM},
      {"abc", TM, TM},
      {"1e3", 1000LL, 1000LL},
      {"1.5E+2", 150LL, 150LL},
      {"25e-1", 2LL, 2LL},
      {"0e999999", 0LL, 0LL},
      {"1e-999", 0LL, 0LL},
      {" 7", 7LL, 7LL},
      {"7 ", 7LL, 7LL},
      {"\t-7\t", -7LL, -7LL},
      {"+5", 5LL, 5LL},
      {".5", 0LL, 0LL},
      {"2.", 2LL, 2LL},
      {"007", 7LL, 7LL},
      {"1,5", TM, TM},  // C locale: the comma is no decimal mark
      {"1 000", TM, TM},
      {"1.2.3", TM, TM},
      {"0x10", TM, TM},
      {"inf", TM, TM},
      {"nan", TM, TM},
      {"1e", TM, TM},
      {"e5", TM, TM},
      {"-", TM, TM},
      {".", TM, TM},
      {"5-", TM, TM},
      {"12abc", TM, TM},
  };
  for (const auto& c : cases) {
    expectOutcome(common::tryInt16(c.text), c.int16, c.text, "int16");
    expectOutcome(common::tryInt32(c.text), c.int32, c.text, "int32");
    expectOutcome(common::tryInt16(QString::fromUtf8(c.text)), c.int16, c.text, "int16 (QString)");
  }
}

TEST(NumberText, ThrowingConversionsCarryTheReasonText) {
  try {
    common::toInt16("abc");
    FAIL() << "no error for abc";
  } catch (const common::NumberTextError& e) {
    EXPECT_STREQ(e.what(), "Type mismatch");
    EXPECT_EQ(e.reason(), NumberFailure::TypeMismatch);
  }
  try {
    common::toInt16(QStringLiteral("32768"));
    FAIL() << "no error for 32768";
  } catch (const common::NumberTextError& e) {
    EXPECT_STREQ(e.what(), "Overflow");
    EXPECT_EQ(e.reason(), NumberFailure::Overflow);
  }
  EXPECT_EQ(common::toInt32("-2.5"), -2);
  EXPECT_DOUBLE_EQ(common::toDouble(" 1e3"), 1000.0);
  EXPECT_THROW(common::toDouble(""), common::NumberTextError);
  // 1e39 lies past the largest single, so the single form throws although a double would hold it.
  EXPECT_THROW(common::toSingle("1e39"), common::NumberTextError);
}

TEST(NumberText, FloatingConversionsTakeTheNumberAsWritten) {
  struct Case {
    const char* text;
    std::variant<double, NumberFailure> want;
  };
  // Hexadecimal floats and inf are refused as type mismatches, and 1e400, beyond the double range,
  // is an overflow rather than infinity.
  const Case doubles[] = {
      {"0.1", 0.1},     {"-2.5", -2.5},   {"1e3", 1000.0}, {" 7", 7.0},  {"2.", 2.0},
      {".25", 0.25},    {"1e308", 1e308}, {"1e400", OV},   {"-1e400", OV}, {"", TM},
      {"abc", TM},      {"1,5", TM},      {"inf", TM},     {"0x1p3", TM},
  };
  for (const auto& c : doubles) {
    SCOPED_TRACE(c.text);
    auto got = common::tryDouble(c.text);
    if (std::holds_alternative<NumberFailure>(c.want)) {
      EXPECT_FALSE(got);
      EXPECT_EQ(got.failure, std::get<NumberFailure>(c.want));
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, std::get<double>(c.want));  // exactly the nearest double
    }
  }
  // 16777217 lies halfway between the singles 16777216 and 16777218, and the tie goes to the even
  // one.
  const Case singles[] = {
      {"0.1", static_cast<double>(0.1f)},
      {"16777217", 16777216.0},  // nearest single
      {"3.4e38", static_cast<double>(3.4e38f)},
      {"1e39", OV},
      {"x", TM},
  };
  for (const auto& c : singles) {
    SCOPED_TRACE(c.text);
    auto got = common::trySingle(c.text);
    if (std::holds_alternative<NumberFailure>(c.want)) {
      EXPECT_FALSE(got);
      EXPECT_EQ(got.failure, std::get<NumberFailure>(c.want));
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(static_cast<double>(*got), std::get<double>(c.want));
    }
  }
}

TEST(NumberText, ComputedValuesRoundLikeTexts) {
  // Computed doubles round like texts: 2.5000001 is above the half and goes to 3. The int forms
  // round first, so 32767.5 becomes 32768 and overflows int16, and -2147483648.5 becomes the int32
  // minimum; NaN counts as a type mismatch, not an overflow.
  EXPECT_EQ(common::roundHalfEven(2.5), 2.0);
  EXPECT_EQ(common::roundHalfEven(3.5), 4.0);
  EXPECT_EQ(common::roundHalfEven(-2.5), -2.0);
  EXPECT_EQ(common::roundHalfEven(-3.5), -4.0);
  EXPECT_EQ(common::roundHalfEven(2.5000001), 3.0);
  EXPECT_EQ(*common::roundToInt16(32767.4), 32767);
  EXPECT_EQ(common::roundToInt16(32767.5).failure, OV);
  EXPECT_EQ(common::roundToInt32(std::nan("")).failure, TM);
  EXPECT_EQ(common::roundToInt32(1e300).failure, OV);
  EXPECT_EQ(*common::roundToInt32(-2147483648.5), std::numeric_limits<int32_t>::min());
  // The throwing forms fail with the same reasons.
  EXPECT_EQ(common::roundedInt16(-2.5), -2);
  EXPECT_EQ(common::roundedInt32(2147483647.4), std::numeric_limits<int32_t>::max());
  // Gives the reason a call threw, or None when it returned, so an unexpected success fails the
  // comparison.
  const auto reasonOf = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const common::NumberTextError& e) {
      return e.reason();
    }
    return common::NumberFailure::None;
  };
  EXPECT_EQ(reasonOf([] { common::roundedInt16(32767.5); }), OV);
  EXPECT_EQ(reasonOf([] { common::roundedInt32(std::nan("")); }), TM);
}

TEST(NumberText, FixedFormatsRoundTheWrittenDecimalAwayFromZero) {
  struct Case {
    double v;
    int decimals;
    const char* want;
  };
  // Halves go away from zero: 0.125 gives 0.13 and -2.5 gives -3. A result of zero drops its sign,
  // as -0.0001 at three places shows, but -0.00005 at four places rounds away to -0.0001 and keeps
  // it. 999.9996 carries into 1000.000, and 1e20 is written in full.
  const Case cases[] = {
      {0, 0, "0"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {2.4, 0, "2"},
      {1234567.891, 0, "1234568"},
      {0, 3, "0.000"},
      {1.0 / 3, 3, "0.333"},
      {2.0 / 3, 4, "0.6667"},
      {0.125, 2, "0.13"},
      {1.005, 2, "1.01"},  // as written, not as the binary value 1.00499...
      {-1.2345, 3, "-1.235"},
      {-0.0001, 3, "0.000"},  // no sign on a zero
      {0.0006, 3, "0.001"},
      {0.00006, 3, "0.000"},
      {999.9996, 3, "1000.000"},
      {12.5, 4, "12.5000"},
      {1e20, 0, "100000000000000000000"},
      {std::nan(""), 3, "NaN"},
      {-std::numeric_limits<double>::infinity(), 3, "-Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::formatFixed(c.v, c.decimals), c.want) << c.v << " with " << c.decimals;
  }
  EXPECT_EQ(common::formatFixed(7.5, 0), "8");
  EXPECT_EQ(common::formatFixed(0.005, 2), "0.01");
  EXPECT_EQ(common::formatFixed(3.14159, 3), "3.142");
  EXPECT_EQ(common::formatFixed(-0.00005, 4), "-0.0001");
  EXPECT_EQ(common::qFormatFixed(1.5, 1), QStringLiteral("1.5"));
}

TEST(NumberText, ShortestFormReadsBackAsTheSameValue) {
  // A zero keeps no sign, and very large or small magnitudes switch to an upper-case E with a
  // signed two-digit exponent, as 1E+16 and 1.5E-07 show.
  EXPECT_EQ(common::formatShortest(3.0), "3");
  EXPECT_EQ(common::formatShortest(-0.0), "0");
  EXPECT_EQ(common::formatShortest(0.1), "0.1");
  EXPECT_EQ(common::formatShortest(-2.5), "-2.5");
  EXPECT_EQ(common::formatShortest(123456.75), "123456.75");
  EXPECT_EQ(common::formatShortest(1e16), "1E+16");
  EXPECT_EQ(common::formatShortest(1.5e-7), "1.5E-07");
  EXPECT_EQ(common::formatShortest(1.0 / 3), "0.3333333333333333");
  // The float overloads give the shortest text for the single, so 0.1f is 0.1 rather than its
  // longer double expansion.
  EXPECT_EQ(common::formatShortest(0.1f), "0.1");
  EXPECT_EQ(common::formatShortest(1.0f / 3), "0.33333334");
  // The smallest subnormal 5e-324 and the largest double check that the extremes round-trip too.
  const double values[] = {0.1, 1.0 / 3, -123.456, 6.02214076e23, 1e-300, 5e-324, 65535.0,
                           std::numeric_limits<double>::max(), 2.5e-5, 99999999999999.9};
  for (double v : values) {
    // Reading back through tryDouble also proves the strict reader accepts the E form.
    auto back = common::tryDouble(common::formatShortest(v));
    ASSERT_TRUE(back) << common::formatShortest(v);
    EXPECT_EQ(*back, v) << common::formatShortest(v);
  }
}

}  // namespace

namespace {

TEST(LenientReading, TakesTheNumberATextBeginsWithAndNeverFails) {
  struct Case {
    const char* text;
    double want;
  };
  // The default rule skips blanks anywhere, so " 1 2 " reads 12. It takes D as an exponent mark
  // (2D3 is 2000), &H as hexadecimal and &O as octal (&o9 stops at the 9 and gives 0), ignores a
  // dangling exponent (3e is 3) and turns overflow into HUGE_VAL instead of failing.
  const Case cases[] = {
      {"12abc", 12},       {"abc", 0},         {"", 0},          {"   ", 0},
      {" 1 2 ", 12},       {"\t-3.5\n", -3.5}, {"+7px", 7},      {"1.2.3", 1.2},
      {".5", 0.5},         {"5.", 5},          {"-", 0},         {".", 0},
      {"1.5e2x", 150},     {"2D3", 2000},      {"2d-1", 0.2},    {"3e", 3},
      {"3e+", 3},          {"&H1F", 31},       {"&hff", 255},    {"&O17", 15},
      {"&o9", 0},          {"&Hxyz", 0},       {"0.005", 0.005}, {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL}, {"1e-400", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::lenientNumber(c.text), c.want);
    EXPECT_EQ(common::lenientNumber(QString::fromUtf8(c.text)), c.want);
  }
}

// The leading rule reads the decimal number at the very start: the same
// texts, read as the analysis and compression dialogs read them.
TEST(LenientReading, TheLeadingRuleStopsAtTheFirstBlankAndKnowsNoBasePrefixOrDExponent) {
  struct Case {
    const char* text;
    double want;
  };
  // Under the leading rule a leading tab or space is skipped but a leading newline gives 0, and
  // reading stops at the first inner blank, so " 1 2 " is 1 and "3 e2" is 3; 2D3 reads just 2, and
  // &H1F and "- 5" give 0.
  const Case cases[] = {
      {"12abc", 12},     {"abc", 0},          {"", 0},          {"   ", 0},
      {" 1 2 ", 1},      {"\t-3.5\n", -3.5}, {"\n5", 0},       {"+7px", 7},
      {"1.2.3", 1.2},    {".5", 0.5},         {"5.", 5},        {"-", 0},
      {".", 0},          {"+.", 0},           {"1.5e2x", 150},  {"2D3", 2},
      {"3e", 3},         {"3e+", 3},          {"3 e2", 3},      {"&H1F", 0},
      {"- 5", 0},        {"0.005", 0.005},    {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL},
      {"1e-400", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::lenientNumber(c.text, common::LenientRule::Leading), c.want);
    EXPECT_EQ(common::lenientNumber(QString::fromUtf8(c.text), common::LenientRule::Leading), c.want);
  }
  EXPECT_EQ(common::lenientInt32("62.5 levels", common::LenientRule::Leading), 62);
  EXPECT_EQ(common::lenientInt32("7 7", common::LenientRule::Leading), 7);
  // 3e9 overflows int32, so even the lenient whole-number form throws.
  EXPECT_THROW(common::lenientInt32("3e9", common::LenientRule::Leading), common::NumberTextError);
}

TEST(LenientReading, WholeNumbersRoundHalvesToEvenAndOverflowOutsideTheirType) {
  // Rounding follows the lenient read: 62.5 gives 62 and 63.5 gives 64, and -2.5x reads -2.5 and
  // gives -2.
  EXPECT_EQ(common::lenientInt32("2.5"), 2);
  EXPECT_EQ(common::lenientInt32("3.5"), 4);
  EXPECT_EQ(common::lenientInt32("62.5"), 62);
  EXPECT_EQ(common::lenientInt32("63.5"), 64);
  EXPECT_EQ(common::lenientInt32("-2.5x"), -2);
  EXPECT_EQ(common::lenientInt32("abc"), 0);
  EXPECT_EQ(common::lenientInt16("32767"), 32767);
  EXPECT_EQ(common::lenientInt32("2147483647"), 2147483647);
  // 1e400 reads as HUGE_VAL, which overflows just like the overlong integers.
  for (const char* t : {"2147483648", "123456789012", "1e400"}) {
    SCOPED_TRACE(t);
    try {
      common::lenientInt32(t);
      ADD_FAILURE() << "no failure";
    } catch (const common::NumberTextError& e) {
      EXPECT_STREQ(e.what(), "Overflow");
    }
  }
  EXPECT_THROW(common::lenientInt16("40000"), common::NumberTextError);
  EXPECT_THROW(common::lenientInt16("-32769"), common::NumberTextError);
}

}  // namespace
