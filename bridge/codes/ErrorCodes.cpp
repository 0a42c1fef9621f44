/*
 * Serves the failure-code table in two ways: finding every method row that runs a given server
 * operation, and giving the text for a code. Each row's serverOps field is split on blanks and its
 * words are compared exactly. Texts come from two fixed tables: entries in kWhole are returned as
 * written, and entries in kNumbered are prefixed with "error #" and the code. A code outside 0 to
 * 2000 gives an empty text, and an in-range code with no entry gives a "not set yet" text.
 */
#include "bridge/codes/ErrorCodes.h"

namespace qelt {

namespace {

// Pairs a code with its fixed text; the table is static and the strings are literals.
struct FixedText {
  int code;
  const char* text;
};

// Codes whose text follows "error #<code>: ..."; the rest are given whole.
const FixedText kNumbered[] = {
    {1, ": out of memory."},
    {2, ": read image failed."},
    {3, ": unknown error."},
    {1002, ": NET_EXP_NOISE OPERATION ERROR"},
    {1003, ": RAYLEIGH_NOISE OPERATION ERROR"},
    {1004, ": GAUSSIAN_NOISE OPERATION ERROR"},
    {1006, ": GAMMA_NOISE OPERATION ERROR"},
    {1007, ": MEAN_FILTER OPERATION ERROR"},
    {1008, ": GEOMETRIC_FILTER OPERATION ERROR"},
    {1009, ": HARMONIC_FILTER OPERATION ERROR"},
    {1010, ": CONTRA_FILTER OPERATION ERROR"},
    {1011, ": YPMEAN_FILTER OPERATION ERROR"},
    {1012, ": MEDIAN_FILTER OPERATION ERROR"},
    {1013, ": ADAPT_MEDIAN_FILTER OPERATION ERROR"},
    {1014, ": MINIMUM_FILTER OPERATION ERROR"},
    {1015, ": MIDPOINT_FILTER OPERATION ERROR"},
    {1016, ": MAXIMUM_FILTER OPERATION ERROR"},
    {1017, ": ALPHA_FILTER OPERATION ERROR"},
    {1018, ": CROP OPERATION ERROR"},
    {1019, ": ROTATE OPERATION ERROR"},
    {1020, ": TRANSLATE OPERATION ERROR"},
    {1021, ": ZOOM OPERATION ERROR"},
    {1022, ": FUZZYC SEGMENT OPERATION ERROR"},
    {1023, ": FUZZYC GRAY QUANT SEGMENT OPERATION ERROR"},
    {1024, ":  HIST THRESH SEGMENT OPERATION ERROR"},
    {1025, ": MEDIAN CUT SEGMENT OPERATION ERROR"},
    {1026, ": SCT SPLIT SEGMENT OPERATION ERROR"},
    {1027, ": PCT MEDIAN SEGMENT OPERATION ERROR"},
    {1028, ": MULTI RESOLUTION SEGMENT OPERATION ERROR"},
    {1029, ": SPLIT MERGE SEGMENT OPERATION ERROR"},
    {1030, ": MORPH CLOSE SEGMENT OPERATION ERROR"},
    {1031, ": MORPH OPEN SEGMENT OPERATION ERROR"},
    {1032, ": MORPH ERODE SEGMENT OPERATION ERROR"},
    {1033, ": MORPH DILATE SEGMENT OPERATION ERROR"},
    {1035, ": MORPH DILATE HOUGH FILTER OPERATION ERROR"},
    {1036, ": OBJECT CROP OPERATION ERROR"},
};

// kWhole is searched before kNumbered, so a code present in both would get its whole text.
const FixedText kWhole[] = {
    {0, "Error # 0: No error"},
    {1001,
     "The sum of salt noise probability and pepper noise probability should not be greater "
     "than 1."},
    {1005, "error 1005: UNIFORM_NOISE OPERATION ERROR"},
    {1039, "Please check the mesh points."},
    {1040, "Please check the mesh points."},
    {1041, " Ranges must be in increasing order."},
    {1042, "Perform forward PCT first."},
};

}  // namespace

// For example, "BTC_deCompression" matches the row listing "BTC_Compression BTC_deCompression" on
// its second word. "Gray_Binary" returns the Gray_Binary, Gray2Binary and Binary2Gray rows in
// table order.
std::vector<MethodCode> methodCodesFor(std::string_view serverOp) {
  std::vector<MethodCode> out;
  for (const MethodCode& m : kMethodCodes) {
    std::string_view ops = m.serverOps;
    while (!ops.empty()) {
      const size_t blank = ops.find(' ');
      // An exact word match: "Spatial_Quant" does not match a longer name that begins with it.
      if (ops.substr(0, blank) == serverOp) {
        out.push_back(m);
        // Stops after the first match, so a row is added at most once even if it lists the
        // operation twice.
        break;
      }
      // Once no blank is left, the last word has been tried and the view empties, which ends the
      // loop.
      ops = blank == std::string_view::npos ? std::string_view() : ops.substr(blank + 1);
    }
  }
  return out;
}

std::string errorText(int32_t code) {
  // Negative codes and codes above 2000 get an empty text before either table is searched.
  if (code < 0 || code > 2000) return {};
  for (const FixedText& f : kWhole)
    if (f.code == code) return f.text;
  for (const FixedText& f : kNumbered)
    if (f.code == code) return "error #" + std::to_string(code) + f.text;
  // 1500 gives "Error value1500 not set yet."
  return "Error value" + std::to_string(code) + " not set yet.";
}

}  // namespace qelt
