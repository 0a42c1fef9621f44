/*
 * Answers the catalogue's questions by looking up an operation's parameter in the server registry
 * and copying its fields into the bridge's own types. The find helper throws std::invalid_argument
 * for an unknown operation or parameter, so every public lookup fails the same way. Range works
 * out a rule-based largest value from the image size and checks a value against both bounds and
 * the oddness rule.
 */
#include "bridge/Catalogue.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "server/Registry.h"
#include "server/RuleValue.h"

namespace qelt::catalogue {

namespace {

// Scans the operation's parameters in order; the first one with that name is returned.
const Param& find(const std::string& op, const std::string& param) {
  const OpInfo* info = allOps().find(op);
  if (!info) throw std::invalid_argument("no operation " + op + " in the catalogue");
  for (const Param& p : info->params)
    if (p.name == param) return p;
  throw std::invalid_argument("operation " + op + " has no parameter " + param);
}

}  // namespace

std::optional<double> Range::maxOn(int rows, int cols, int bands) const {
  // With no rule, the fixed maximum is the answer, and that may be empty.
  if (rule.empty()) return max;
  double v = 0;
  for (Rule r : {Rule::Window, Rule::LastRow, Rule::LastCol, Rule::Rows, Rule::Cols, Rule::Bands})
    if (rule == ruleText(r)) v = ruleValue(r, rows, cols, bands);
  // A fixed maximum caps the rule's value: with a max of 10 and a rule giving 15, the answer is
  // 10.
  return max ? std::min(*max, v) : v;
}

bool Range::holds(double v, int rows, int cols, int bands) const {
  if (std::isnan(v)) return false;
  if (min && (minOpen ? v <= *min : v < *min)) return false;
  const std::optional<double> hi = maxOn(rows, cols, bands);
  // The open upper bound applies only when there is no rule; a rule's value is itself allowed.
  if (hi && (maxOpen && rule.empty() ? v >= *hi : v > *hi)) return false;
  // Odd means whole and not even: 3 and -3 pass (fmod gives 1 and -1), while 4 and 2.5 fail.
  return !odd || (v == std::floor(v) && std::fmod(v, 2) != 0);
}

std::string defaultOf(const std::string& op, const std::string& param) {
  return find(op, param).defaultValue;
}

Range rangeOf(const std::string& op, const std::string& param) {
  const Param& p = find(op, param);
  Range r;
  r.min = p.min;
  r.max = p.max;
  r.minOpen = p.minOpen;
  r.maxOpen = p.maxOpen;
  r.odd = p.odd;
  // The rule is kept as its text so that maxOn can match it back against each Rule's text.
  r.rule = ruleText(p.rule);
  r.text = p.rangeText();
  return r;
}

std::vector<Choice> choicesOf(const std::string& op, const std::string& param) {
  std::vector<Choice> out;
  for (const qelt::Choice& c : find(op, param).choices) out.push_back({c.value, c.meaning});
  return out;
}

}  // namespace qelt::catalogue
