/*
 * It reads and writes numbers as text. The strict readers accept one decimal grammar: integers are
 * rounded exactly on the written digits, halves to even, and floating values are read in the C
 * locale. Each strict reader has a try form answering a NumberResult with a failure code, and a
 * throwing form that raises NumberTextError. The lenient readers take the longest leading number
 * and never fail. formatFixed rounds the shortest round-trip decimal digits of a double, not its
 * binary value.
 */
#include "common/NumberText.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <type_traits>
#include <utility>

namespace common {

// The empty text is answered for None and for any value outside the enum.
const char* failureText(NumberFailure f) {
  switch (f) {
    case NumberFailure::TypeMismatch: return "Type mismatch";
    case NumberFailure::Overflow: return "Overflow";
    case NumberFailure::None: break;
  }
  return "";
}

// The exception's message is the failure's text, such as "Overflow".
NumberTextError::NumberTextError(NumberFailure reason, QString takes)
    : std::runtime_error(failureText(reason)), reason_(reason), takes_(std::move(takes)) {}

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A number text split into its parts: sign, the significant digits and the
// power of ten of the point: value = 0.DIGITS x 10^pointPos.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading zeros; empty for zero
  long pointPos = 0;   // digits before the decimal point
};

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
  return t;
}

// Accepts [+-] (digits [. [digits]] | . digits) [(e|E) [+-] digits], nothing else.
std::optional<Decimal> parseDecimal(std::string_view text) {
  // Blanks are ignored at both ends only. Any other character outside the grammar rejects the
  // whole text.
  std::string_view t = trimmed(text);
  Decimal d;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    d.negative = t[i] == '-';
    ++i;
  }
  std::string mantissa;
  // This counts the digits before the point, leading zeros included; the count is corrected when
  // those zeros are dropped.
  long intDigits = 0;
  bool anyDigit = false;
  while (i < t.size() && isDigit(t[i])) {
    mantissa += t[i++];
    ++intDigits;
    anyDigit = true;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && isDigit(t[i])) {
      mantissa += t[i++];
      anyDigit = true;
    }
  }
  // A sign or point alone, or an empty text, fails: "-", "." and "" are all rejected.
  if (!anyDigit) return std::nullopt;
  long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
      expNegative = t[i] == '-';
      ++i;
    }
    // An exponent mark needs at least one digit, so "1e" and "1e+" fail.
    if (i >= t.size() || !isDigit(t[i])) return std::nullopt;
    while (i < t.size() && isDigit(t[i])) {
      // Far beyond any representable value; capping keeps the arithmetic safe.
      if (exponent < 100000000) exponent = exponent * 10 + (t[i] - '0');
      ++i;
    }
    if (expNegative) exponent = -exponent;
  }
  // Trailing characters fail here, as in "12abc" or "1.2.3".
  if (i != t.size()) return std::nullopt;

  size_t lead = 0;
  while (lead < mantissa.size() && mantissa[lead] == '0') ++lead;
  size_t tail = mantissa.size();
  while (tail > lead && mantissa[tail - 1] == '0') --tail;
  d.digits = mantissa.substr(lead, tail - lead);
  // Take "00123.4500e1". The mantissa is "001234500" with intDigits 5 and lead 2, so digits become
  // "12345" and pointPos = 5 - 2 + 1 = 4. That is 0.12345 x 10^4 = 1234.5.
  d.pointPos = intDigits - static_cast<long>(lead) + exponent;
  return d;
}

// Nearest integer of a decimal, halves to even, exactly on the written digits.
template <typename T>
NumberResult<T> roundDecimal(const Decimal& d) {
  NumberResult<T> r;
  if (d.digits.empty()) {
    r.value = T(0);
    return r;
  }
  // A pointPos of 19 or more means a magnitude of at least 10^18.
  if (d.pointPos > 18) {  // beyond any 32-bit value; keeps `whole` in range
    r.failure = NumberFailure::Overflow;
    return r;
  }
  long long whole = 0;
  // Positions past the stored digits are zeros, since trailing zeros were dropped. Digits "12"
  // with pointPos 4 give 1200.
  for (long k = 0; k < d.pointPos; ++k) {
    char c = k < static_cast<long>(d.digits.size()) ? d.digits[k] : '0';
    whole = whole * 10 + (c - '0');
  }
  // The fraction compared with one half.
  int vsHalf = -1;  // -1 below, 0 exactly, 1 above
  // Only the first fractional digit, and whether any digit follows it, decide the comparison. A
  // negative pointPos means a fraction below 0.1, which stays below half.
  if (d.pointPos >= 0 && d.pointPos < static_cast<long>(d.digits.size())) {
    char first = d.digits[d.pointPos];
    bool restNonZero = d.pointPos + 1 < static_cast<long>(d.digits.size());  // no trailing zeros kept
    if (first > '5' || (first == '5' && restNonZero)) vsHalf = 1;
    else if (first == '5') vsHalf = 0;
  }
  // "2.5" gives 2, "3.5" gives 4 and "2.51" gives 3. The sign is applied afterwards, so "-3.5"
  // gives -4.
  if (vsHalf > 0 || (vsHalf == 0 && (whole % 2) != 0)) ++whole;
  if (d.negative) whole = -whole;
  // The range check is made in long long before narrowing: "32768" overflows int16_t, while
  // "-32768" fits.
  if (whole < std::numeric_limits<T>::min() || whole > std::numeric_limits<T>::max()) {
    r.failure = NumberFailure::Overflow;
    return r;
  }
  r.value = static_cast<T>(whole);
  return r;
}

locale_t cLocale() {
  // The locale is created once and never freed. A C numeric locale makes the point the decimal
  // separator whatever the process locale is.
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

template <typename T>
NumberResult<T> readFloating(std::string_view text) {
  NumberResult<T> r;
  // The strict grammar is checked first, so texts that strtod alone would accept, such as "inf",
  // "nan" or "0x1p3", count as a type mismatch.
  if (!parseDecimal(text)) {
    r.failure = NumberFailure::TypeMismatch;
    return r;
  }
  // The trimmed copy gives the C functions a NUL-terminated string.
  std::string s(trimmed(text));
  errno = 0;
  char* end = nullptr;
  T v;
  // A float is read directly with strtof_l, not through double, so the text is rounded only once.
  if constexpr (std::is_same_v<T, float>) v = strtof_l(s.c_str(), &end, cLocale());
  else v = strtod_l(s.c_str(), &end, cLocale());
  // Only an infinite result counts as overflow, such as "1e39" as float or "1e309" as double.
  if (std::isinf(v)) {
    r.failure = NumberFailure::Overflow;
    return r;
  }
  r.value = v;  // an underflow reads as the nearest representable value
  return r;
}

template <typename T>
NumberResult<T> readInteger(std::string_view text) {
  auto d = parseDecimal(text);
  if (!d) {
    NumberResult<T> r;
    r.failure = NumberFailure::TypeMismatch;
    return r;
  }
  return roundDecimal<T>(*d);
}

template <typename T>
T orThrow(const NumberResult<T>& r) {
  // A result without a value throws its own failure code.
  if (!r.value) throw NumberTextError(r.failure);
  return *r.value;
}

template <typename T>
NumberResult<T> roundChecked(double v) {
  NumberResult<T> r;
  // NaN is a type mismatch; infinities then fail the range test as overflow.
  if (std::isnan(v)) {
    r.failure = NumberFailure::TypeMismatch;
    return r;
  }
  double n = roundHalfEven(v);
  if (!(n >= static_cast<double>(std::numeric_limits<T>::min()) &&
        n <= static_cast<double>(std::numeric_limits<T>::max()))) {
    r.failure = NumberFailure::Overflow;
    return r;
  }
  r.value = static_cast<T>(n);
  return r;
}

// QString::toStdString yields UTF-8, so any non-ASCII character fails the grammar.
std::string toUtf8(const QString& s) { return s.toStdString(); }

}  // namespace

// The try forms answer a result with either a value or a failure, and never throw.
NumberResult<int16_t> tryInt16(std::string_view text) { return readInteger<int16_t>(text); }
NumberResult<int32_t> tryInt32(std::string_view text) { return readInteger<int32_t>(text); }
NumberResult<float> trySingle(std::string_view text) { return readFloating<float>(text); }
NumberResult<double> tryDouble(std::string_view text) { return readFloating<double>(text); }

NumberResult<int16_t> tryInt16(const QString& text) { return tryInt16(toUtf8(text)); }
NumberResult<int32_t> tryInt32(const QString& text) { return tryInt32(toUtf8(text)); }
NumberResult<float> trySingle(const QString& text) { return trySingle(toUtf8(text)); }
NumberResult<double> tryDouble(const QString& text) { return tryDouble(toUtf8(text)); }

// The throwing forms raise NumberTextError: "70000" to toInt16 throws Overflow, and "1,5" throws
// "Type mismatch".
int16_t toInt16(std::string_view text) { return orThrow(tryInt16(text)); }
int32_t toInt32(std::string_view text) { return orThrow(tryInt32(text)); }
float toSingle(std::string_view text) { return orThrow(trySingle(text)); }
double toDouble(std::string_view text) { return orThrow(tryDouble(text)); }
int16_t toInt16(const QString& text) { return orThrow(tryInt16(text)); }
int32_t toInt32(const QString& text) { return orThrow(tryInt32(text)); }
float toSingle(const QString& text) { return orThrow(trySingle(text)); }
// A written fraction is rejected while exponent forms pass: "3.0" and "3e0" give 3, and "3.5"
// throws a type mismatch. Reading as a double decides whether the value is whole; the integer read
// then works on the exact digits.
int32_t toExactInt32(const QString& text) {
  const double v = toDouble(text);
  if (v != std::floor(v)) throw NumberTextError(NumberFailure::TypeMismatch);
  return toInt32(text);
}
// It reads as 32-bit first, then narrows with a range check, so "40000" throws Overflow.
int16_t toExactInt16(const QString& text) { return roundedInt16(toExactInt32(text)); }
double toDouble(const QString& text) { return orThrow(tryDouble(text)); }

// Ties go to the even neighbour. 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3, diff is
// 0.5, and -3 is odd, so the answer is -2. Infinities and NaN are answered unchanged.
double roundHalfEven(double v) {
  if (!std::isfinite(v)) return v;
  double f = std::floor(v);
  double diff = v - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Rounding comes before the range check: 32767.5 rounds to 32768 and fails as Overflow.
NumberResult<int16_t> roundToInt16(double v) { return roundChecked<int16_t>(v); }
NumberResult<int32_t> roundToInt32(double v) { return roundChecked<int32_t>(v); }
int16_t roundedInt16(double v) { return orThrow(roundToInt16(v)); }
int32_t roundedInt32(double v) { return orThrow(roundToInt32(v)); }

namespace {

// The shortest round-trip digits of v (no sign) and the position of the
// decimal point: |v| = 0.DIGITS x 10^pointPos.
template <typename T>
Decimal shortestDecimal(T v) {
  // Scientific format without a precision gives the shortest digits that read back to v. For 0.1
  // that is "1e-01", parsed as digits "1" with pointPos 0.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  auto d = parseDecimal(s);
  return d ? *d : Decimal{};
}

std::string nonFinite(double v) {
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-Infinity" : "Infinity";
}

template <typename T>
std::string shortest(T v) {
  if (!std::isfinite(v)) return nonFinite(v);
  // Both 0.0 and -0.0 give "0".
  if (v == 0) return "0";
  T mag = std::fabs(v);
  char buf[128];
  // Plain notation is used from 1e-5 up to 1e15; outside that range scientific notation with an
  // upper-case E is used, so 1e20 gives "1E+20".
  if (mag >= T(1e-5) && mag < T(1e15)) {
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, res.ptr);
  }
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  auto e = s.find('e');
  if (e != std::string::npos) s[e] = 'E';
  return s;
}

}  // namespace

std::string formatFixed(double v, int decimals) {
  if (!std::isfinite(v)) return nonFinite(v);
  if (decimals < 0) decimals = 0;
  Decimal d = shortestDecimal(v);
  // signbit keeps the sign of -0.0 here; a result that shows only zeros drops it below.
  d.negative = std::signbit(v);
  // Digits of the integer part and of `decimals` places, then the next digit.
  std::string out;  // integer and fraction digits without the point
  // For 3.14159 with 2 decimals, the digits are "314159" with pointPos 1, so total is 3 and out is
  // "314". The next digit is '1', so there is no round-up and the result is "3.14".
  long total = d.pointPos + decimals;
  for (long k = 0; k < total; ++k) {
    long idx = k;
    char c = (idx >= 0 && idx < static_cast<long>(d.digits.size())) ? d.digits[idx] : '0';
    out += c;
  }
  // Leading zeros when the point lies before the digits.
  bool roundUp = false;
  // Rounding is half up on the decimal digits. 2.675 has the shortest digits "2675", so 2 decimals
  // give "2.68" although its binary value lies below 2.675.
  if (total >= 0 && total < static_cast<long>(d.digits.size())) roundUp = d.digits[total] >= '5';
  // The value lies below a tenth of the last place shown, so it rounds to zero.
  if (total < 0) {
    out.clear();
    roundUp = false;
  }
  if (roundUp) {
    int k = static_cast<int>(out.size()) - 1;
    while (k >= 0 && out[k] == '9') out[k--] = '0';
    if (k >= 0) ++out[k];
    else out.insert(out.begin(), '1');
  }
  // The digits string holds pointPos integer digits when pointPos > 0; pad so
  // that there are at least decimals+1 digits.
  long intCount = static_cast<long>(out.size()) - decimals;
  // Zeros are padded in front so that the integer part has at least one digit.
  if (intCount < 1) {
    out.insert(0, static_cast<size_t>(1 - intCount), '0');
    intCount = 1;
  }
  std::string intPart = out.substr(0, intCount);
  size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  std::string frac = out.substr(intCount);
  // A result that shows only zeros loses the minus sign, so -0.004 with 2 decimals gives "0.00".
  bool zero = intPart == "0" && frac.find_first_not_of('0') == std::string::npos;
  std::string s = (d.negative && !zero) ? "-" : "";
  s += intPart;
  if (decimals > 0) s += "." + frac;
  return s;
}

std::string formatShortest(double v) { return shortest(v); }
std::string formatShortest(float v) { return shortest(v); }

QString qFormatFixed(double v, int decimals) { return QString::fromStdString(formatFixed(v, decimals)); }
QString qFormatShortest(double v) { return QString::fromStdString(formatShortest(v)); }
QString qFormatShortest(float v) { return QString::fromStdString(formatShortest(v)); }

// ------------------------------------------------------------ lenient reading

double lenientNumber(std::string_view text, LenientRule rule) {
  // Lenient reading never fails on bad text: text without leading digits reads as 0.
  std::string t;
  t.reserve(text.size());
  size_t i = 0;
  // Anywhere removes spaces, tabs and line breaks throughout, so "1 2 3" reads 123. The other rule
  // only skips leading spaces and tabs.
  if (rule == LenientRule::Anywhere) {
    for (char c : text)
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') t += c;
  } else {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    t = text.substr(i);
    i = 0;
  }
  // Under Anywhere only, the &H and &O prefixes read hex or octal digits up to the first invalid
  // one. "&H1F" gives 31 and "&O79" gives 7; no sign is read.
  if (rule == LenientRule::Anywhere && t.size() >= 2 && t[0] == '&' &&
      (t[1] == 'H' || t[1] == 'h' || t[1] == 'O' || t[1] == 'o')) {
    const int base = (t[1] == 'H' || t[1] == 'h') ? 16 : 8;
    double v = 0;
    for (i = 2; i < t.size(); ++i) {
      const char c = t[i];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0 || d >= base) break;
      v = v * base + d;
    }
    return v;
  }
  std::string number;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) number += t[i++];
  bool anyDigit = false, point = false;
  // A second point ends the number, so "1.2.3" reads 1.2.
  for (; i < t.size(); ++i) {
    if (isDigit(t[i])) {
      number += t[i];
      anyDigit = true;
    } else if (t[i] == '.' && !point) {
      number += '.';
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return 0.0;
  // Under Anywhere a D exponent mark is read like E, so "1.5D2" gives 150.
  const bool exponentMark = i < t.size() && (t[i] == 'e' || t[i] == 'E' ||
                                             (rule == LenientRule::Anywhere && (t[i] == 'd' || t[i] == 'D')));
  if (exponentMark) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) exponent += t[j++];
    bool expDigit = false;
    while (j < t.size() && isDigit(t[j])) {
      exponent += t[j++];
      expDigit = true;
    }
    // An exponent mark without digits is ignored, so "12e" reads 12.
    if (expDigit) number += exponent;
  }
  double v = 0;
  const char* first = number.data();
  // std::from_chars accepts no leading plus, so the plus is skipped.
  if (*first == '+') ++first;
  const auto r = std::from_chars(first, number.data() + number.size(), v);
  // Out of range, an "e-" exponent means underflow to 0; otherwise the result is infinity with the
  // number's sign. "1e999" gives infinity and "1e-999" gives 0.
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: the size of the exponent decides.
    const bool negative = number[0] == '-';
    const bool tiny = number.find("e-") != std::string::npos;
    return tiny ? 0.0 : (negative ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity());
  }
  return v;
}

double lenientNumber(const QString& text, LenientRule rule) {
  return lenientNumber(text.toStdString(), rule);
}

int16_t lenientInt16(const QString& text, LenientRule rule) {
  // Halves round to even, so "2.5" gives 2. Any rounding failure, infinity included, is raised as
  // Overflow.
  const auto r = roundToInt16(lenientNumber(text, rule));
  if (!r) throw NumberTextError(NumberFailure::Overflow);
  return *r;
}

int32_t lenientInt32(const QString& text, LenientRule rule) {
  const auto r = roundToInt32(lenientNumber(text, rule));
  if (!r) throw NumberTextError(NumberFailure::Overflow);
  return *r;
}

}  // namespace common
