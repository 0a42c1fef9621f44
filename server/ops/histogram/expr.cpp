// The target-histogram formula parser of histogram matching.
#include "server/ops/histogram/expr.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace qelt::expr {

namespace {

// A function name that formulas may call; a Call node stores its index in kFunctions, and the same
// table is used to evaluate it.
struct Fn {
  const char* name;
  double (*f)(double);
};

// ramp(-2) is 0 and ramp(3) is 3; step(0) is already 1, so the jump belongs to the non-negative
// side.
double ramp(double t) { return t > 0 ? t : 0.0; }
double step(double t) { return t >= 0 ? 1.0 : 0.0; }
// Shared by "log" and "ln" so that both names give the natural logarithm.
double natLog(double t) { return std::log(t); }

const Fn kFunctions[] = {
    {"sin", [](double t) { return std::sin(t); }},   {"cos", [](double t) { return std::cos(t); }},
    {"tan", [](double t) { return std::tan(t); }},   {"sinh", [](double t) { return std::sinh(t); }},
    {"cosh", [](double t) { return std::cosh(t); }}, {"tanh", [](double t) { return std::tanh(t); }},
    {"exp", [](double t) { return std::exp(t); }},   {"log", natLog},
    {"ln", natLog},                                  {"log10", [](double t) { return std::log10(t); }},
    {"sqrt", [](double t) { return std::sqrt(t); }}, {"abs", [](double t) { return std::fabs(t); }},
    {"ramp", ramp},                                  {"step", step},
};

// Checked in the Formula constructor before any parsing.
constexpr size_t kMaxLength = 1000;
// Each parenthesis passes through sum, product, unary, power and primary, five Depth guards, so
// about 80 nested parentheses fit; each leading sign also costs levels.
constexpr int kMaxDepth = 400;  // recursion levels (five per parenthesis)

class Parser {
 public:
  // Keeps references only: the text and node vector must outlive the parser, and nodes are
  // appended and referred to by index.
  Parser(const std::string& s, std::vector<Formula::Node>& nodes) : s_(s), nodes_(nodes) {}

  // The whole text must be consumed, so "x)" fails at position 2 with "unexpected character".
  int parseAll() {
    int n = sum();
    skip();
    if (pos_ != s_.size()) fail("unexpected character");
    return n;
  }

 private:
  // Positions in messages count from 1.
  [[noreturn]] void fail(const char* what) const {
    throw ExprError(std::string(what) + " at position " + std::to_string(pos_ + 1) + " of \"" +
                    s_ + "\"");
  }
  void skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // Skips blanks first; '\0' marks the end of the text.
  char peek() {
    skip();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  // Operands are always added before the node that uses them, so a node's children have lower
  // indexes than the node.
  int add(Formula::Node n) {
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size()) - 1;
  }
  int binary(Formula::Node::Kind k, int a, int b) {
    Formula::Node n{k};
    n.a = a;
    n.b = b;
    return add(n);
  }
  struct Depth {
    Parser& p;
    explicit Depth(Parser& pp) : p(pp) {
      if (++p.depth_ > kMaxDepth) p.fail("formula nested too deeply");
    }
    ~Depth() { --p.depth_; }
  };

  // Left-associative: "8-3-2" becomes Sub(Sub(8,3),2), which is 3.
  int sum() {
    Depth d(*this);
    int left = product();
    for (;;) {
      char c = peek();
      if (c == '+' || c == '-') {
        ++pos_;
        int right = product();
        left = binary(c == '+' ? Formula::Node::Add : Formula::Node::Sub, left, right);
      } else {
        return left;
      }
    }
  }

  // True when the next character starts a factor that may follow another
  // factor without a sign between them.
  bool startsImplicit() {
    char c = peek();
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '(' ||
           std::isalpha(static_cast<unsigned char>(c));
  }

  // Implicit multiplication sits at the same level as '*', and '^' binds tighter, so "2x^2" is
  // 2*(x^2). Because peek skips blanks, "2 x" also multiplies.
  int product() {
    Depth d(*this);
    int left = unary();
    for (;;) {
      char c = peek();
      if (c == '*' || c == '/') {
        ++pos_;
        int right = unary();
        left = binary(c == '*' ? Formula::Node::Mul : Formula::Node::Div, left, right);
      } else if (startsImplicit()) {
        int right = unary();
        left = binary(Formula::Node::Mul, left, right);
      } else {
        return left;
      }
    }
  }

  // Signs bind looser than '^': "-x^2" is Neg(Pow(x,2)). A '+' sign adds no node.
  int unary() {
    Depth d(*this);
    char c = peek();
    if (c == '-' || c == '+') {
      ++pos_;
      int operand = unary();
      if (c == '+') return operand;
      Formula::Node n{Formula::Node::Neg};
      n.a = operand;
      return add(n);
    }
    return power();
  }

  // The exponent is parsed as a unary, so "2^-1" is accepted and "2^3^2" nests to the right as
  // 2^(3^2).
  int power() {
    Depth d(*this);
    int base = primary();
    if (peek() == '^') {
      ++pos_;
      int exponent = unary();
      return binary(Formula::Node::Pow, base, exponent);
    }
    return base;
  }

  // Reads digits with an optional fraction, so "5.", ".5" and "5" are all accepted; only a lone
  // "." is refused.
  int number() {
    size_t start = pos_;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    // The position is moved back so that the message points at the dot.
    if (pos_ - start == 1 && s_[start] == '.') {
      pos_ = start;
      fail("bad number");
    }
    // An exponent only when digits follow ("2e3", "1.5E-2"); "2exp(x)" is 2*exp(x).
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      size_t q = pos_ + 1;
      if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
      if (q < s_.size() && std::isdigit(static_cast<unsigned char>(s_[q]))) {
        pos_ = q;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      }
    }
    // Catches a second point, as in "1.2.3", or a point after an exponent, as in "2e3.5".
    if (pos_ < s_.size() && s_[pos_] == '.') fail("bad number");
    Formula::Node n{Formula::Node::Num};
    n.value = std::strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
    return add(n);
  }

  int primary() {
    Depth d(*this);
    char c = peek();
    if (c == '\0') fail("formula ends too early");
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return number();
    if (c == '(') {
      ++pos_;
      int inner = sum();
      if (peek() != ')') fail("')' expected");
      ++pos_;
      return inner;
    }
    if (std::isalpha(static_cast<unsigned char>(c))) {
      size_t start = pos_;
      std::string name;
      while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])))) {
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(s_[pos_])));
        ++pos_;
      }
      // A name glued to x or digits ("x2") is read from its longest known prefix.
      for (size_t len = name.size(); len > 0; --len) {
        std::string head = name.substr(0, len);
        int fn = -1;
        for (size_t i = 0; i < std::size(kFunctions); ++i)
          if (head == kFunctions[i].name) fn = static_cast<int>(i);
        if (fn >= 0) {
          // Rewinds to just after the matched prefix so that the rest of the word is read again as
          // the next factor.
          pos_ = start + len;
          if (peek() != '(') fail("'(' expected after a function name");
          ++pos_;
          int arg = sum();
          if (peek() != ')') fail("')' expected");
          ++pos_;
          Formula::Node n{Formula::Node::Call};
          n.fn = fn;
          n.a = arg;
          return add(n);
        }
        if (head == "x") {
          pos_ = start + 1;
          return add(Formula::Node{Formula::Node::Var});
        }
        if (head == "pi") {
          pos_ = start + 2;
          Formula::Node n{Formula::Node::Num};
          n.value = std::numbers::pi;
          return add(n);
        }
      }
      // The error points at the start of the unknown name.
      pos_ = start;
      fail("unknown name");
    }
    fail("unexpected character");
  }

  const std::string& s_;
  std::vector<Formula::Node>& nodes_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

// The constructor either builds a complete tree or throws, so root_ is set only after a full
// parse.
Formula::Formula(const std::string& text) {
  if (text.size() > kMaxLength) throw ExprError("formula too long");
  Parser p(text, nodes_);
  root_ = p.parseAll();
}

double Formula::operator()(double x) const { return eval(root_, x); }

// Evaluates the tree recursively from node i. Division by zero and pow follow IEEE double rules,
// giving inf or NaN rather than an error.
double Formula::eval(int i, double x) const {
  const Node& n = nodes_[i];
  switch (n.kind) {
    case Node::Num: return n.value;
    case Node::Var: return x;
    case Node::Neg: return -eval(n.a, x);
    case Node::Add: return eval(n.a, x) + eval(n.b, x);
    case Node::Sub: return eval(n.a, x) - eval(n.b, x);
    case Node::Mul: return eval(n.a, x) * eval(n.b, x);
    case Node::Div: return eval(n.a, x) / eval(n.b, x);
    case Node::Pow: return std::pow(eval(n.a, x), eval(n.b, x));
    case Node::Call: return kFunctions[n.fn].f(eval(n.a, x));
  }
  // Reached only for a kind outside the enum.
  return 0.0;
}

}  // namespace qelt::expr
