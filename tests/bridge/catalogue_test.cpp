// The windows' door to the operation catalogue: defaults, ranges, rules
// evaluated on an image's size, and choices, by operation and parameter name.
#include <gtest/gtest.h>

#include <stdexcept>

#include "bridge/Catalogue.h"

using namespace qelt;

// defaultOf answers text, and a parameter with no default (here the image) gives an empty string;
// rangeOf gives display text, a size rule and optional numeric bounds; choicesOf lists
// value-meaning pairs, or nothing.
TEST(Catalogue, AnswersDefaultsRangesAndChoices) {
  EXPECT_EQ(catalogue::defaultOf("Median_Filter", "mask_size"), "3");
  EXPECT_EQ(catalogue::defaultOf("Median_Filter", "image"), "");

  // mask_size has a fixed minimum of 1 but no fixed maximum, because its upper bound is the rule
  // that depends on the image size.
  const catalogue::Range window = catalogue::rangeOf("Median_Filter", "mask_size");
  EXPECT_EQ(window.text, "1 .. 2 max(rows, cols) + 1");
  EXPECT_EQ(window.rule, "2 max(rows, cols) + 1");
  ASSERT_TRUE(window.min);
  EXPECT_EQ(*window.min, 1);
  EXPECT_FALSE(window.max);

  // Quality has fixed bounds only, so its rule is empty.
  const catalogue::Range quality = catalogue::rangeOf("JPEG_Compression", "Quality");
  EXPECT_EQ(quality.text, "1 .. 100");
  EXPECT_EQ(quality.rule, "");
  EXPECT_EQ(*quality.max, 100);

  const std::vector<catalogue::Choice> kinds = catalogue::choicesOf("Xform_Smoothing", "filter_kind");
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds[0].value, 0);
  EXPECT_EQ(kinds[0].meaning, "ideal");
  EXPECT_EQ(kinds[1].value, 1);
  EXPECT_EQ(kinds[1].meaning, "Butterworth");
  // A parameter without enumerated choices gives an empty list, not an error.
  EXPECT_TRUE(catalogue::choicesOf("Median_Filter", "mask_size").empty());
}

// A rule is evaluated on the size given: tall, wide and one-pixel images.
TEST(Catalogue, RangesHoldOnTheImageGiven) {
  // One probe: operation and parameter name, an image of rows x cols x bands, the value tried and
  // whether it should fall inside the range.
  struct Case {
    const char* op;
    const char* param;
    int rows, cols, bands;
    double value;
    bool inside;
  };
  // Worked bounds: for 12 x 16 the rule gives 2 x 16 + 1 = 33, for 40 x 3 it gives 2 x 40 + 1 =
  // 81, and for 1 x 1 it gives 3; row and col are valid from 0 to size - 1; bandno accepts 3 on a
  // three-band image; psalt accepts exactly 1 but not the next double above it.
  const Case cases[] = {
      {"Median_Filter", "mask_size", 12, 16, 1, 33, true},   // 2 x 16 + 1
      {"Median_Filter", "mask_size", 12, 16, 1, 34, false},
      {"Median_Filter", "mask_size", 40, 3, 1, 81, true},    // tall: rows decide
      {"Median_Filter", "mask_size", 40, 3, 1, 82, false},
      {"Median_Filter", "mask_size", 1, 1, 1, 3, true},      // one pixel
      {"Median_Filter", "mask_size", 1, 1, 1, 4, false},
      {"Median_Filter", "mask_size", 12, 16, 1, 0, false},
      {"GetPixel_Image", "row", 12, 16, 1, 11, true},
      {"GetPixel_Image", "row", 12, 16, 1, 12, false},
      {"GetPixel_Image", "col", 12, 16, 1, 15, true},
      {"GetPixel_Image", "col", 12, 16, 1, -1, false},
      {"Extract_Band", "bandno", 5, 5, 3, 3, true},
      {"Extract_Band", "bandno", 5, 5, 3, 4, false},
      {"Xform_Smoothing", "cutoff", 5, 5, 1, 0, false},      // above 0
      {"Xform_Smoothing", "cutoff", 5, 5, 1, 1, true},
      {"Speckle_Noise", "psalt", 5, 5, 1, 1, true},
      {"Speckle_Noise", "psalt", 5, 5, 1, 1.0000000000000002, false},
  };
  for (const Case& c : cases) {
    // std::to_string prints six decimals, so both psalt probes are labelled 1.000000 and must be
    // told apart by their position in the table.
    SCOPED_TRACE(std::string(c.op) + " " + c.param + " " + std::to_string(c.value));
    EXPECT_EQ(catalogue::rangeOf(c.op, c.param).holds(c.value, c.rows, c.cols, c.bands), c.inside);
  }
}

// Names are checked: an unknown operation, or a parameter name that is not exact ("size" rather
// than "mask_size"), throws std::invalid_argument instead of answering a default.
TEST(Catalogue, AnUnknownOperationOrParameterIsAProgrammingError) {
  EXPECT_THROW(catalogue::defaultOf("No_Such_Operation", "x"), std::invalid_argument);
  EXPECT_THROW(catalogue::rangeOf("Median_Filter", "size"), std::invalid_argument);
}
