// The operation catalogue as the windows read it: each server operation
// parameter's default, range and choices, described once in the server's
// registration and answered here by operation and parameter name.
//
//   catalogue::defaultOf("Median_Filter", "mask_size")   -> "3"
//   catalogue::rangeOf("Median_Filter", "mask_size").text -> "1 .. 2 max(rows, cols) + 1"
//   catalogue::choicesOf("Xform_Smoothing", "filter_kind") -> {0 "ideal"}, {1 "Butterworth"}
//
// An operation or parameter the catalogue does not hold is a programming
// error: std::invalid_argument naming it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qelt::catalogue {

struct Choice {
  int value = 0;
  std::string meaning;
};

struct Range {
  std::optional<double> min, max;  // fixed bounds
  bool minOpen = false;            // the bound itself is outside
  bool maxOpen = false;
  bool odd = false;                // only odd whole numbers
  std::string rule;  // the largest value as a formula of the input image; empty when none
  std::string text;  // the whole range as --help prints it: "1 .. 2 max(rows, cols) + 1"

  // The largest value on an image of that size: the rule's, or the fixed one.
  std::optional<double> maxOn(int rows, int cols, int bands) const;
  // True when `v` lies inside the range (and the rule, and is odd where it
  // must be) on an image of that size.
  bool holds(double v, int rows, int cols, int bands) const;
};

// The parameter's default as text; empty when the operation has none.
std::string defaultOf(const std::string& op, const std::string& param);
Range rangeOf(const std::string& op, const std::string& param);
// The choices of a choice parameter, in the catalogue's order; empty otherwise.
std::vector<Choice> choicesOf(const std::string& op, const std::string& param);

}  // namespace qelt::catalogue
