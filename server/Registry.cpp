/*
 * Turns argument text into numbers and lists, checks those values against each parameter's
 * declared range, and builds the operation records that the op families register. A family fills
 * an OpTable through begin() and the chained Param builders. settleKinds then fixes each
 * parameter's kind from its C++ type and appends any mismatch to registrationFaults. allOps and
 * findOp throw all the collected faults at once, after registering. checkRanges takes rule-based
 * upper bounds from the first input image, which readImageArg records in call.inputs.
 */
#include "server/Registry.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "server/OpSupport.h"
#include "server/RuleValue.h"

namespace qelt {
namespace reg {

// Tries a plain base-10 integer first; on trailing text or overflow it falls back to parseReal, so
// "3.0" gives 3 while "3.5", "nan" (NaN never equals its floor) and "inf" are refused.
int64_t parseInteger(const std::string& s) {
  if (s.empty()) throw ArgError("empty number");
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // The whole text must be consumed, and errno is ERANGE when the value overflows long long, so
  // "99999999999999999999" goes on to the real path and is then refused by the size test.
  if (*end == '\0' && errno == 0) return v;
  // Accept a whole number written as a real ("3.0").
  double d = parseReal(s);
  // 9.2e18 lies just under 2^63, so the cast below stays inside int64_t.
  if (d != std::floor(d) || std::fabs(d) > 9.2e18) throw ArgError("not a whole number: " + s);
  return static_cast<int64_t>(d);
}

// Trailing text ("3x") and values out of double range are refused; strtod itself accepts forms
// such as "1e3" and "inf".
double parseReal(const std::string& s) {
  if (s.empty()) throw ArgError("empty number");
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (*end != '\0' || errno == ERANGE) throw ArgError("not a number: " + s);
  return v;
}

// Accepts two forms: the bracketed console form written by logArg ("[0*3 5]" gives
// "0","0","0","5"), or comma-separated text ("1,2" gives "1","2"). An empty string gives no items,
// while "1,,2" gives an empty middle item that parseReal later refuses.
std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    // The console's form: blank-separated, a run of one value as
    // "value*count".
    constexpr int64_t kMostRepeats = int64_t(1) << 20;
    std::istringstream in(s.substr(1, s.size() - 2));
    std::string item;
    while (in >> item) {
      // The count follows the last '*'.
      const size_t star = item.rfind('*');
      if (star == std::string::npos) {
        out.push_back(item);
        continue;
      }
      const int64_t n = parseInteger(item.substr(star + 1));
      // The total is capped at 2^20 items, checked before inserting, so a mistyped count cannot
      // allocate without bound; "5*0" is refused.
      if (n < 1 || n > kMostRepeats || static_cast<int64_t>(out.size()) + n > kMostRepeats)
        throw ArgError("repeat count out of range: " + item);
      out.insert(out.end(), static_cast<size_t>(n), item.substr(0, star));
    }
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t comma = s.find(',', start);
    // With no comma left, substr(start, npos) takes the rest of the text.
    out.push_back(s.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::vector<double> parseList(const std::string& s) {
  std::vector<double> out;
  for (const std::string& item : splitList(s)) out.push_back(parseReal(item));
  return out;
}

// The reason is cleared first, so the reason read after a failed read comes from this read only.
// Handle 0 means failure, and a good handle joins call.inputs, where checkRanges finds it.
int32_t readImageArg(const std::string& path, OpCall& call) {
  lastFailureReason().clear();
  int32_t h = call.server.Read_Image(path);
  if (h == 0) {
    const std::string why = lastFailureReason();
    lastFailureReason().clear();  // the operation's own failure is told apart
    throw ArgError("cannot read image: " + path + (why.empty() ? "" : ": " + why));
  }
  call.inputs.push_back(h);
  return h;
}

// Each item goes through parseReal, so "4.0" counts as 4. Finiteness is tested before the
// whole-number test, the bounds lo..hi are inclusive, and the cast runs only after the range
// check.
std::vector<int64_t> parseWholeList(const std::string& s, int64_t lo, int64_t hi) {
  std::vector<int64_t> out;
  for (const std::string& item : splitList(s)) {
    const double d = parseReal(item);
    if (!std::isfinite(d) || d != std::floor(d))
      throw ArgError("not a whole number in the list: " + item);
    if (d < static_cast<double>(lo) || d > static_cast<double>(hi))
      throw ArgError("number out of range in the list: " + item);
    out.push_back(static_cast<int64_t>(d));
  }
  return out;
}

// Finite values beyond float's largest magnitude are refused, while infinities and NaN pass
// through and convert as they are.
float parseFloat(const std::string& s) {
  const double d = parseReal(s);
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
    throw ArgError("number out of range: " + s);
  return static_cast<float>(d);
}

std::vector<float> parseFloatList(const std::string& s) {
  std::vector<float> out;
  for (const std::string& item : splitList(s)) out.push_back(parseFloat(item));
  return out;
}

// For this argument the text gives only a length: "4" makes a list of four zeros, and lengths from
// 0 to 2^20 are accepted.
void Arg<std::span<double>>::read(const std::string& s, bool, OpCall&) {
  const int64_t n = parseInteger(s);
  if (n < 0 || n > (1 << 20)) throw ArgError("list length out of range: " + s);
  v.assign(static_cast<size_t>(n), 0.0);
}

OpResult toResult(const Variant& v) {
  OpResult out;
  out.value = v;
  return out;
}
OpResult toResult(const std::string& s) { return toResult(Variant(s)); }
OpResult toResult(const std::vector<double>& v) { return toResult(Variant(v)); }
OpResult toResult(double v) { return toResult(Variant(v)); }

// Uses the console's shortest round-trip text, so range messages show numbers exactly as they were
// logged.
std::string numberText(double v) {
  std::ostringstream os;
  detail::logNumber(os, v);
  return os.str();
}

namespace {

// The bounds of `p` on the input image; nullopt where there is none.
struct Bounds {
  std::optional<double> lo, hi;
};

// A rule adds an upper bound taken from the image, kept only when it is smaller than the static
// max. Example: Window on a 100 x 60 image gives 201, so with max 99 the bound stays 99. With no
// image the rule is ignored.
Bounds boundsOn(const Param& p, const Image* im) {
  Bounds b{p.min, p.max};
  if (p.rule != Rule::None && im) {
    const double v = ruleValue(p.rule, im->rows(), im->cols(), im->nbands());
    b.hi = b.hi ? std::min(*b.hi, v) : v;
  }
  return b;
}

}  // namespace

// With no input image the rules are skipped and only the static bounds apply.
void checkRanges(const OpInfo& op, const OpCall& call) {
  // The rules read the first image the operation was given.
  ImagePtr first = call.inputs.empty() ? nullptr : getImage(call.inputs.front());
  checkRanges(op, call.args, first.get());
}

namespace {

// Whether the arguments leave `p` used: the parameter it depends on holds
// one of the values that use it.
bool usedBy(const OpInfo& op, const Param& p, const std::vector<std::string>& args) {
  // Every condition must hold. Example: when("mode", {1, 2}) with mode "3" leaves the parameter
  // unused, so its range goes unchecked. A condition whose parameter has no argument does not
  // count against it, and a non-numeric controlling argument throws from parseReal.
  for (const Param::Use& use : p.usedWhen)
    for (size_t i = 0; i < op.params.size() && i < args.size(); ++i) {
      if (op.params[i].name != use.param) continue;
      const double v = parseReal(args[i]);
      bool listed = false;
      for (int used : use.values) listed |= v == used;
      if (!listed) return false;
    }
  return true;
}

}  // namespace

// Checks only parameters that have a range and are in use. Each list item is checked on its own,
// and text and image kinds are skipped. NaN is always outside.
void checkRanges(const OpInfo& op, const std::vector<std::string>& args, const Image* first) {
  for (size_t i = 0; i < op.params.size() && i < args.size(); ++i) {
    const Param& p = op.params[i];
    if (!p.hasRange() || !usedBy(op, p, args)) continue;
    std::vector<double> values;
    if (p.kind == ParamKind::List) values = parseList(args[i]);
    else if (p.kind == ParamKind::Integer || p.kind == ParamKind::Real || p.kind == ParamKind::Choice)
      values.push_back(parseReal(args[i]));
    else
      continue;
    const Bounds b = boundsOn(p, first);
    for (double v : values) {
      bool inside = !std::isnan(v);
      if (!p.choices.empty()) {
        bool listed = false;
        for (const Choice& c : p.choices) listed |= v == c.value;
        inside = inside && listed;
      }
      if (b.lo) inside = inside && (p.minOpen ? v > *b.lo : v >= *b.lo);
      if (b.hi) inside = inside && (p.maxOpen ? v < *b.hi : v <= *b.hi);
      // For odd-only values, 3 and -3 pass (fmod gives 1 and -1), while 4 and 3.5 fail.
      if (p.odd) inside = inside && std::fmod(v, 2) != 0 && v == std::floor(v);
      if (inside) continue;
      std::string range = p.rangeText();
      // Adds the bound worked out for this image, for example "(201 for this image)", after the
      // rule's formula.
      if (p.rule != Rule::None && b.hi)
        range += " (" + numberText(*b.hi) + " for this image)";
      throw ArgError(p.name + " " + args[i] + " is outside " + range);
    }
  }
}

// Shared across the process; each fault is one line ending in a newline.
std::string& registrationFaults() {
  static std::string faults;
  return faults;
}

// cppTypes must have one entry per parameter, in order. A type not recognised below becomes List.
// Faults are appended rather than thrown, so every mismatch of every family is reported together,
// and help shorter than four characters counts as none.
void settleKinds(OpInfo& op, const char* const* cppTypes) {
  for (size_t i = 0; i < op.params.size(); ++i) {
    Param& p = op.params[i];
    const std::string t = cppTypes[i];
    op.paramTypes.push_back(t);
    auto wrong = [&](const char* why) {
      registrationFaults() += op.name + ": parameter " + p.name + " " + why + "\n";
    };
    if (p.kind == ParamKind::OutputImage) {
      if (t != "image-out") wrong("is not an output image of the method");
      continue;
    }
    if (p.help.size() < 4) wrong("has no help");
    if (t == "image-out") wrong("is an output image of the method");
    if (p.image) {
      if (t == "image") p.kind = ParamKind::Image;
      else if (t == "image[]") p.kind = ParamKind::ImageList;
      else wrong("cannot hold an image");
      continue;
    }
    if (t == "int") p.kind = p.choices.empty() ? ParamKind::Integer : ParamKind::Choice;
    else if (t == "float" || t == "double") p.kind = ParamKind::Real;
    else if (t == "text") p.kind = ParamKind::Text;
    else if (t == "double[]-out") p.kind = ParamKind::OutputList;
    else p.kind = ParamKind::List;
    if (!p.choices.empty() && p.kind != ParamKind::Choice) wrong("has choices but is not a whole number");
    if (p.hasRange() && (p.kind == ParamKind::Text || p.kind == ParamKind::OutputList))
      wrong("has a range but is not a number");
  }
  // Runs as a second pass because it needs every parameter's kind already settled: a condition
  // must name another parameter of the op, and that parameter must be a Choice.
  for (const Param& p : op.params)
    for (const Param::Use& use : p.usedWhen) {
      bool named = false;
      for (const Param& q : op.params) named |= &q != &p && q.name == use.param && q.kind == ParamKind::Choice;
      if (!named)
        registrationFaults() += op.name + ": parameter " + p.name + " is used with no choice " + use.param + "\n";
    }
}

}  // namespace reg

const char* kindName(ParamKind k) {
  switch (k) {
    case ParamKind::Image: return "image";
    case ParamKind::ImageList: return "image list";
    case ParamKind::OutputImage: return "output image";
    case ParamKind::Integer: return "integer";
    case ParamKind::Real: return "real";
    case ParamKind::Text: return "text";
    case ParamKind::List: return "list";
    case ParamKind::Choice: return "choice";
    case ParamKind::OutputList: return "output list";
  }
  return "";
}

// Example: Window on 100 x 60 gives 2 * 100 + 1 = 201. With no rule the result is infinity, which
// bounds nothing.
double ruleValue(Rule r, int rows, int cols, int bands) {
  switch (r) {
    case Rule::Window: return 2.0 * std::max(rows, cols) + 1;
    case Rule::LastRow: return rows - 1;
    case Rule::LastCol: return cols - 1;
    case Rule::Rows: return rows;
    case Rule::Cols: return cols;
    case Rule::Bands: return bands;
    case Rule::None: break;
  }
  return std::numeric_limits<double>::infinity();
}

const char* ruleText(Rule r) {
  switch (r) {
    case Rule::None: return "";
    case Rule::Window: return "2 max(rows, cols) + 1";
    case Rule::LastRow: return "rows - 1";
    case Rule::LastCol: return "cols - 1";
    case Rule::Rows: return "rows";
    case Rule::Cols: return "cols";
    case Rule::Bands: return "bands";
  }
  return "";
}

// The builders chain: from/to set closed ends and above/below set open ends, and a later call on
// the same end replaces the earlier one.
Param& Param::from(double v) {
  min = v;
  minOpen = false;
  return *this;
}
Param& Param::to(double v) {
  max = v;
  maxOpen = false;
  return *this;
}
Param& Param::range(double lo, double hi) { return from(lo).to(hi); }
Param& Param::above(double v) {
  min = v;
  minOpen = true;
  return *this;
}
Param& Param::below(double v) {
  max = v;
  maxOpen = true;
  return *this;
}
Param& Param::upTo(Rule r) {
  rule = r;
  return *this;
}
Param& Param::oddOnly() {
  odd = true;
  return *this;
}
Param& Param::byDefault(const char* text) {
  defaultValue = text;
  return *this;
}
Param& Param::choose(std::initializer_list<Choice> c) {
  choices.assign(c.begin(), c.end());
  return *this;
}
// The on text takes value 1 and the off text takes value 0.
Param& Param::flag(const char* on, const char* off) { return choose({{1, on}, {0, off}}); }
Param& Param::when(const char* other, std::initializer_list<int> values) {
  usedWhen.push_back({other, std::vector<int>(values)});
  return *this;
}

// Example: mode with values {1, 2, 3} reads "used when mode is 1, 2 or 3"; further conditions are
// joined with " and ".
std::string Param::whenText() const {
  std::string s;
  for (const Use& use : usedWhen) {
    s += (s.empty() ? "used when " : " and ") + use.param + " is ";
    for (size_t i = 0; i < use.values.size(); ++i)
      s += (i == 0 ? "" : i + 1 == use.values.size() ? " or " : ", ") + std::to_string(use.values[i]);
  }
  return s;
}

// Examples: "1 .. 9" when both ends are closed, "> 0, < 1" when they are open, "0, 1 or 2" for
// choices, and "odd, 1 .. rows" for an odd-only parameter with a rule.
std::string Param::rangeText() const {
  if (odd) {
    Param bounds = *this;
    bounds.odd = false;
    const std::string rest = bounds.rangeText();
    return rest.empty() ? "odd" : "odd, " + rest;
  }
  if (!choices.empty()) {
    std::string s;
    for (size_t i = 0; i < choices.size(); ++i)
      s += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + std::to_string(choices[i].value);
    return s;
  }
  // In the text a rule replaces the static max, although boundsOn enforces whichever is smaller.
  const std::string hi = rule != Rule::None ? ruleText(rule) : max ? reg::numberText(*max) : "";
  if (min && !minOpen && (rule != Rule::None || (max && !maxOpen)))
    return reg::numberText(*min) + " .. " + hi;
  std::string s;
  if (min) s = (minOpen ? "> " : ">= ") + reg::numberText(*min);
  if (!hi.empty()) s += (s.empty() ? "" : ", ") + std::string(maxOpen ? "< " : "<= ") + hi;
  return s;
}

// The kind set here is provisional; settleKinds resets it from the C++ type ("image" or
// "image[]").
Param img(const char* name, const char* help, uint8_t types) {
  Param p;
  p.name = name;
  p.help = help;
  p.image = true;
  p.kind = ParamKind::Image;
  p.types = types;
  return p;
}

Param out(const char* name, const char* help) {
  Param p;
  p.name = name;
  p.help = help;
  p.kind = ParamKind::OutputImage;
  return p;
}

// The kind is left at its default until settleKinds sets it from the method's C++ type.
Param arg(const char* name, const char* help) {
  Param p;
  p.name = name;
  p.help = help;
  return p;
}

// arity is the method's parameter count. A mismatch or a name already in the table throws
// logic_error at once, unlike the faults settleKinds collects.
OpInfo& OpTable::begin(const char* name, std::initializer_list<Param> params, size_t arity,
                       bool returnsImage) {
  if (params.size() != arity) throw std::logic_error(std::string("parameters do not match: ") + name);
  if (find(name)) throw std::logic_error(std::string("registered twice: ") + name);
  OpInfo info;
  info.name = name;
  info.params.assign(params.begin(), params.end());
  info.returnsImage = returnsImage;
  ops_.push_back(std::move(info));
  return ops_.back();
}

const OpInfo* OpTable::find(const std::string& name) const {
  for (const OpInfo& op : ops_)
    if (op.name == name) return &op;
  return nullptr;
}

namespace {
// The families, in the order the catalogue lists them.
constexpr void (*kFamilies[])(OpTable&) = {
    registerBasicsOps,    registerFiltersOps,  registerTransformsOps, registerGeometryOps,
    registerHistogramOps, registerArithOps,    registerSegmentOps,    registerEdgesOps,
    registerFeaturesOps,  registerLosslessOps, registerLossyOps,
};
constexpr size_t kFamilyCount = std::size(kFamilies);

// Every record that does not fit its method, all at once.
void refuseFaults() {
  if (!reg::registrationFaults().empty()) throw std::logic_error(reg::registrationFaults());
}
}  // namespace

// Registers every family once, in catalogue order, and throws the collected faults only after all
// of them are in.
const OpTable& allOps() {
  static OpTable table;
  static std::once_flag once;
  std::call_once(once, [] {
    for (auto family : kFamilies) family(table);
    refuseFaults();
  });
  return table;
}

// Builds family tables in catalogue order only until the name is found, so an unknown name builds
// them all. The mutex serialises both building and searching, and the tables are never freed, so
// the returned record stays valid.
const OpInfo* findOp(const std::string& name) {
  // One table per family, each made once, the first time a search reaches it
  // (a table never grows after, so the records found stay where they are).
  static std::mutex m;
  static std::unique_ptr<OpTable> tables[kFamilyCount];
  std::lock_guard<std::mutex> lock(m);
  for (size_t f = 0; f < kFamilyCount; ++f) {
    if (!tables[f]) {
      auto t = std::make_unique<OpTable>();
      kFamilies[f](*t);
      refuseFaults();
      tables[f] = std::move(t);
    }
    if (const OpInfo* op = tables[f]->find(name)) return op;
  }
  return nullptr;
}

}  // namespace qelt
