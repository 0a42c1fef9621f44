// A small parser for the target-histogram formulas of histogram
// specification: f(x) for grey level x, e.g. "sin(0.025*x)", "ramp(2.0*x+5)",
// "cos(0.025x)".
//
// Grammar (blanks ignored, names case-insensitive):
//   sum     := product { ('+' | '-') product }
//   product := unary { ('*' | '/') unary | implicit unary }
//   unary   := ('-' | '+') unary | power
//   power   := primary [ '^' unary ]            (right-associative)
//   primary := number | 'x' | 'pi' | name '(' sum ')' | '(' sum ')'
// `implicit` multiplication applies when a factor is followed directly by a
// number, x, a name or '(' ("0.025x", "2(x+1)", "3sin(x)").
// Functions: sin cos tan sinh cosh tanh exp log (natural) ln log10 sqrt abs
// ramp (max(0, t)) step (1 for t >= 0, else 0).
//
// The text is only parsed into a tree of nodes and evaluated by this code;
// nothing is ever run as code. A text that does not parse throws ExprError.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qelt::expr {

class ExprError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Formula {
 public:
  // Parses `text`; throws ExprError with the position of the first fault.
  explicit Formula(const std::string& text);
  double operator()(double x) const;

  struct Node {
    enum Kind { Num, Var, Neg, Add, Sub, Mul, Div, Pow, Call } kind;
    double value = 0;      // Num
    int fn = 0;            // Call: index into the function table
    int a = -1, b = -1;    // operand node indexes
  };

 private:
  double eval(int n, double x) const;
  std::vector<Node> nodes_;
  int root_ = -1;
};

}  // namespace qelt::expr
