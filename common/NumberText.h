// Number texts: every dialog reads and writes numbers through these helpers.
//
// Reading: a text becomes a signed 16- or 32-bit integer by taking its value to
// the nearest integer, halves to the even one (2.5 -> 2, 1.5 -> 2, -2.5 -> -2).
// An empty text or one that is not a number fails with "Type mismatch"; a
// number outside the type's range fails with "Overflow". Blanks around the
// number are allowed; the decimal mark is always a dot (C locale), an exponent
// is accepted ("1e3"). Singles and doubles take the number as written.
//
// Writing: fixed patterns ("0", "0.00", "0.000", "0.0000") and the shortest
// decimal form that reads back as the same value.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QString>

namespace common {

enum class NumberFailure {
  None = 0,
  TypeMismatch = 13,  // empty text, or not a number
  Overflow = 6,       // a number outside the target type's range
};

// "Type mismatch" or "Overflow" (empty for None).
const char* failureText(NumberFailure f);

// Thrown by the throwing conversions; what() is the failure's text.
class NumberTextError : public std::runtime_error {
 public:
  // `takes`: what the field read takes, the line a message puts under its
  // own ("Mean filter mask size: a whole number from 1 to 11"); empty when
  // the text was read for no field.
  explicit NumberTextError(NumberFailure reason, QString takes = QString());
  NumberFailure reason() const { return reason_; }
  int code() const { return static_cast<int>(reason_); }
  const QString& takes() const { return takes_; }

 private:
  NumberFailure reason_;
  QString takes_;
};

// A conversion's outcome: the value, or the reason it failed.
template <typename T>
struct NumberResult {
  std::optional<T> value;
  NumberFailure failure = NumberFailure::None;
  explicit operator bool() const { return value.has_value(); }
  T operator*() const { return *value; }
};

NumberResult<int16_t> tryInt16(std::string_view text);
NumberResult<int32_t> tryInt32(std::string_view text);
NumberResult<float> trySingle(std::string_view text);
NumberResult<double> tryDouble(std::string_view text);

NumberResult<int16_t> tryInt16(const QString& text);
NumberResult<int32_t> tryInt32(const QString& text);
NumberResult<float> trySingle(const QString& text);
NumberResult<double> tryDouble(const QString& text);

// Plain C strings (would be ambiguous between the two forms above).
inline NumberResult<int16_t> tryInt16(const char* t) { return tryInt16(std::string_view(t)); }
inline NumberResult<int32_t> tryInt32(const char* t) { return tryInt32(std::string_view(t)); }
inline NumberResult<float> trySingle(const char* t) { return trySingle(std::string_view(t)); }
inline NumberResult<double> tryDouble(const char* t) { return tryDouble(std::string_view(t)); }
inline NumberResult<double> tryDouble(const std::string& t) { return tryDouble(std::string_view(t)); }

// Throwing forms (NumberTextError), for commands whose error handler ends them.
int16_t toInt16(std::string_view text);
int32_t toInt32(std::string_view text);
float toSingle(std::string_view text);
double toDouble(std::string_view text);
int16_t toInt16(const QString& text);
int32_t toInt32(const QString& text);
// A text that must be a whole number, for a value that takes no fraction: a
// number with a fraction fails with "Type mismatch" like a text that is no
// number, instead of being taken to its nearest whole number. The dialogs
// read every whole-number field this way, a decimal field with toDouble or
// toSingle.
int32_t toExactInt32(const QString& text);
int16_t toExactInt16(const QString& text);
float toSingle(const QString& text);
double toDouble(const QString& text);
inline int16_t toInt16(const char* t) { return toInt16(std::string_view(t)); }
inline int32_t toInt32(const char* t) { return toInt32(std::string_view(t)); }
inline float toSingle(const char* t) { return toSingle(std::string_view(t)); }
inline double toDouble(const char* t) { return toDouble(std::string_view(t)); }

// Lenient reading, the text-box rule of the dialogs: the number a text
// begins with, the rest ignored; a text that does not begin with a number,
// the empty text included, is 0. Never fails. An optional sign, digits with
// at most one period as the decimal point, and an optional exponent (a sign
// and digits after its mark) are read as far as they go ("12abc" is 12,
// "1.5e2x" is 150); a number beyond a double's range is an infinity (a tiny
// one 0). Two dialogs' rules:
enum class LenientRule {
  // Blanks, tabs and line feeds are skipped wherever they stand ("1 2" is
  // 12); the exponent's mark is E or D; "&H" and "&O" begin a hexadecimal or
  // octal whole number.
  Anywhere,
  // The decimal number at the start: blanks and tabs before it are skipped,
  // any other character ends it ("1 2" is 1); the exponent's mark is E.
  Leading,
};
double lenientNumber(std::string_view text, LenientRule rule = LenientRule::Anywhere);
double lenientNumber(const QString& text, LenientRule rule = LenientRule::Anywhere);
inline double lenientNumber(const char* t, LenientRule rule = LenientRule::Anywhere) {
  return lenientNumber(std::string_view(t), rule);
}
// The whole number of the lenient reading, halves to even; a value outside
// the type's range throws NumberTextError (Overflow).
int16_t lenientInt16(const QString& text, LenientRule rule = LenientRule::Anywhere);
int32_t lenientInt32(const QString& text, LenientRule rule = LenientRule::Anywhere);

// Rounding of a double to the nearest integer, halves to even, with range
// check (the same rule as the text conversions, for computed values).
NumberResult<int16_t> roundToInt16(double v);
NumberResult<int32_t> roundToInt32(double v);
// The same, throwing NumberTextError where those fail (for commands whose
// error handler ends them).
int16_t roundedInt16(double v);
int32_t roundedInt32(double v);
// Nearest integer, halves to even, no range check.
double roundHalfEven(double v);

// Fixed number of decimals, at least one integer digit; halves of the written
// decimal value go away from zero (2.5 -> "3", 0.125 with two decimals ->
// "0.13"). A value that rounds to zero is written without a sign.
std::string formatFixed(double v, int decimals);

// Shortest decimal that reads back as the same value: a whole number has no
// decimals ("3"), 0.1 is "0.1"; very large or small magnitudes use an
// exponent ("1E+16", "1.5E-07").
std::string formatShortest(double v);
std::string formatShortest(float v);

QString qFormatFixed(double v, int decimals);
QString qFormatShortest(double v);
QString qFormatShortest(float v);

}  // namespace common
