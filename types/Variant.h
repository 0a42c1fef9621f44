// A tagged value as the server returns it from queries and feature
// operations: nothing, a number, a text or an array of numbers.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace qelt {

class Variant {
 public:
  Variant() = default;
  Variant(double v) : v_(v) {}
  Variant(int v) : v_(static_cast<double>(v)) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(std::vector<double> a) : v_(std::move(a)) {}

  bool isEmpty() const { return std::holds_alternative<std::monostate>(v_); }
  bool isNumber() const { return std::holds_alternative<double>(v_); }
  bool isText() const { return std::holds_alternative<std::string>(v_); }
  bool isArray() const { return std::holds_alternative<std::vector<double>>(v_); }

  double number() const { return isNumber() ? std::get<double>(v_) : 0.0; }
  const std::string& text() const {
    static const std::string none;
    return isText() ? std::get<std::string>(v_) : none;
  }
  const std::vector<double>& array() const {
    static const std::vector<double> none;
    return isArray() ? std::get<std::vector<double>>(v_) : none;
  }
  // Element i of an array, or the number itself for i == 0; 0 otherwise.
  double at(size_t i) const {
    if (isArray()) return i < array().size() ? array()[i] : 0.0;
    return i == 0 ? number() : 0.0;
  }
  size_t size() const { return isArray() ? array().size() : (isEmpty() ? 0 : 1); }

  bool operator==(const Variant&) const = default;

 private:
  std::variant<std::monostate, double, std::string, std::vector<double>> v_;
};

}  // namespace qelt
