// The target-histogram formula parser.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "server/ops/histogram/expr.h"

using qelt::expr::ExprError;
using qelt::expr::Formula;

// Each case parses its text once and evaluates it at x. The ramp cases show negatives clipped to
// zero: 2*1-5 = -3 gives 0, while 2*10+5 = 25 passes through. The step cases show that step(0) = 1
// and step(-1) = 0.
TEST(Formula, ValuesAgainstDirectArithmetic) {
  struct Case {
    const char* text;
    double x;
    double expect;
  } cases[] = {
      {"sin(0.025*x)", 40, std::sin(1.0)},
      {"x+25", 10, 35},
      {"x*2.0", 7, 14},
      {"ramp(2.0*x+5)", 10, 25},
      {"ramp(2.0*x-5)", 1, 0},
      {"exp(0.025*x)", 40, std::exp(1.0)},
      {"log(0.5*x+2)", 2, std::log(3.0)},
      {"cos(0.025x)", 40, std::cos(1.0)},  // implicit multiplication
      {"sinh(0.025*x)", 40, std::sinh(1.0)},
      {"tanh(0.025*x)", 40, std::tanh(1.0)},
      {"cosh(0.025*x)", 40, std::cosh(1.0)},
      {"1 + 2 * 3", 0, 7},
      {"(1 + 2) * 3", 0, 9},
      {"2^3^2", 0, 512},  // right-associative
      {"-x^2", 3, -9},    // power before the sign
      {"2(x+1)", 4, 10},
      {"3sin(x)", 0.5, 3 * std::sin(0.5)},
      {"x x", 3, 9},
      {"10 - 4 - 3", 0, 3},
      {"12 / 3 / 2", 0, 2},
      {"1.5e2 + x", 1, 151},
      {"2exp(0)", 0, 2},
      {"SIN(X)", 1, std::sin(1.0)},
      {"sqrt(abs(-x))", 16, 4},
      {"log10(x)", 1000, 3},
      {"ln(x)", 1, 0},
      {"step(x-5)", 5, 1},
      {"step(x-5)", 4, 0},
      {"pi", 0, 3.14159265358979},
      {"  x\t+ 1 ", 1, 2},
      {".5x", 4, 2},
  };
  // The tolerance of 1e-9 also covers pi, whose expected value is written to 15 digits.
  for (const Case& c : cases) EXPECT_NEAR(Formula(c.text)(c.x), c.expect, 1e-9) << c.text;
}

// Every text here must throw ExprError when the Formula is constructed, before any evaluation:
// empty text, dangling or doubled operators, unbalanced parentheses, unknown names (foo, log2,
// system), separators, assignment and malformed numbers.
TEST(Formula, RefusesWhatItCannotRead) {
  for (const char* text : {"", "   ", "sin(", "sin x", "x+", "*x", "x+*2", "(x", "x)", "foo(x)",
                           "system(\"ls\")", "x;1", "x = 1", "2..3", ".", "x,2", "log2(x)",
                           "sin()", "1 2 +"})
    EXPECT_THROW(Formula{text}, ExprError) << text;
}

// Both 5000 parentheses and 5000 signs must end in ExprError, while 30 levels still parse and give
// x back, so any bound on depth lies between 30 and 5000.
TEST(Formula, DeepNestingAndLongTextsRefusedCleanly) {
  std::string deep(5000, '(');
  EXPECT_THROW(Formula{deep + "x" + std::string(5000, ')')}, ExprError);
  std::string signs(5000, '-');
  EXPECT_THROW(Formula{signs + "x"}, ExprError);
  std::string nested;
  for (int i = 0; i < 30; ++i) nested += "(";
  nested += "x";
  for (int i = 0; i < 30; ++i) nested += ")";
  EXPECT_DOUBLE_EQ(Formula(nested)(2), 2);
}
