// Lists and boxes made from an operation's catalogue record: the entries,
// the text the control starts from and returns to on Reset, and the dialog's
// bound on the number read from a list, as the user meets them.
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include "common/NumberText.h"
#include "forms/DialogControls.h"
#include "forms/OperationRunner.h"
#include "forms/OperationTable.h"
#include "platform/Twips.h"
#include "tests/support/QtTestSupport.h"

namespace {

using forms::ListBound;
using forms::ParamList;
using qelt::test::fakes;

// One list built from a catalogue record, with the entries and starting text it is expected to
// carry; an empty start means no entry is selected, so indexOf("") gives -1 and currentIndex must
// be -1 too.
struct RecordCase {
  const char* what;
  ParamList list;
  QStringList items;
  QString start;
};

TEST(RecordLists, StartOnTheRecordsDefaultAndResetToIt) {
  // The start is the word paired with the record's default, so in the DPC case, where the words
  // pair with values 1 and 0, the expected "horizontal" is the word given value 0.
  const RecordCase cases[] = {
      {"mask sizes", forms::maskSizes("Median_Filter"), {"3", "5", "7", "9", "11"}, "3"},
      {"a window parameter of another name", forms::maskSizes("Gaussian_Blur_Filter", "MaskSize"),
       {"3", "5", "7", "9", "11"}, "3"},
      {"the dialog's own entries", forms::recordList("Mmse_Filter", "noise_var", {"10", "50", "100", "200"}),
       {"10", "50", "100", "200"}, "100"},
      {"a default that is not the first entry",
       forms::recordList("JPEG_Compression", "Quality", {"50", "60", "70", "80", "90", "95"}),
       {"50", "60", "70", "80", "90", "95"}, "70"},
      {"the record's choices, no default", forms::recordList("Xform_Smoothing", "filter_kind"), {"0", "1"}, ""},
      {"the dialog's words for the record's values",
       forms::recordWords("Zonal1_Compression", "choice", {"FFT", "DCT", "Walsh", "Hadamard"}, {1, 2, 3, 4}),
       {"FFT", "DCT", "Walsh", "Hadamard"}, "DCT"},
      {"words for values not in the words' order, from 0",
       forms::recordWords("DPC_Compression", "Direction", {"vertical", "horizontal"}, {1, 0}),
       {"vertical", "horizontal"}, "horizontal"},
  };
  // Each case checks the ParamList itself before the combo built from it, so a failure shows
  // whether the record lookup or the widget building differs.
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.list.items, c.items);
    EXPECT_EQ(c.list.start, c.start);
    QWidget form;
    QComboBox* list = forms::paramListAt(&form, c.list, 0, 0, 900);
    // The form is shown before focusing, since Qt gives keyboard focus only to visible widgets.
    form.show();
    ASSERT_EQ(list->count(), c.items.size());
    for (int i = 0; i < c.items.size(); ++i) EXPECT_EQ(list->itemText(i), c.items[i]);
    EXPECT_EQ(list->currentText(), c.start);
    EXPECT_EQ(list->currentIndex(), c.items.indexOf(c.start));

    // Typing "13", which no list holds, checks that the list is editable; the ASSERT stops the
    // case if the typed text did not land.
    ASSERT_TRUE(qelt::test::focusOn(list));
    qelt::test::typeKeys("13");
    ASSERT_EQ(list->currentText(), "13");
    forms::resetList(list).apply();
    EXPECT_EQ(list->currentText(), c.start);
    // The text is edited again so that resetEntry is also tested from a changed state, not from
    // the state resetList left.
    qelt::test::typeKeys("13");
    forms::resetEntry(list).apply();
    EXPECT_EQ(list->currentText(), c.start);
    EXPECT_EQ(list->currentIndex(), c.items.indexOf(c.start));
  }
}

// recordWords must throw when its three words cannot cover the record's values and default;
// Xform_Smoothing's filter_kind is the record the first test shows without a default.
TEST(RecordLists, WordsThatDoNotStandForTheRecordsDefaultAreRefused) {
  const struct {
    const char* what;
    const char* op;
    const char* param;
    std::initializer_list<int> values;
  } cases[] = {
      {"no word for the default", "Zonal1_Compression", "mask_type", {2, 3, 4}},
      {"fewer words than values", "Zonal1_Compression", "mask_type", {1, 2, 3, 4}},
      {"a record without a default", "Xform_Smoothing", "filter_kind", {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(forms::recordWords(c.op, c.param, {"triangle", "square", "circle"}, c.values),
                 std::invalid_argument);
  }
}

// paramBoxAt takes the operation and parameter names directly instead of a ParamList and starts
// the box on the record's default, here "10".
TEST(RecordLists, ABoxStartsOnTheRecordsDefaultAndResetsToIt) {
  QWidget form;
  QLineEdit* box = forms::paramBoxAt(&form, "Projection", "height", 0, 0, 600);
  form.show();
  EXPECT_EQ(box->text(), "10");
  ASSERT_TRUE(qelt::test::focusOn(box));
  qelt::test::typeKeys("25");
  ASSERT_EQ(box->text(), "25");
  forms::resetBox(box).apply();
  EXPECT_EQ(box->text(), "10");
}

// One typed number checked against either the list's own limit or a dialog bound, with the single
// message and final list text the Apply should leave.
struct BoundCase {
  const char* what;
  ParamList list;
  std::optional<ListBound> bound;  // checked in place of the list's limit
  QString typed;
  QString message;  // empty: the Apply runs on
  QString after;    // the list's text after the Apply
};

// Mean_Filter's mask sizes carry a limit of 11, so 13 and 11.5 are pulled back to 11, while 4,
// though not an entry, passes: the entries do not restrict what is typed.
TEST(RecordLists, ANumberPastTheDialogsBoundIsReplacedByItAndRefused) {
  const ParamList sizes = forms::maskSizes("Mean_Filter");
  const QString limit11 = "Currently the maximum mask size is limited to 11.";
  const ListBound atLeast3{ListBound::Side::Lower, 3, "The mask size should not be less than 3."};
  const BoundCase cases[] = {
      {"above the mask-size limit", sizes, {}, "13", limit11, "11"},
      {"a fraction above it", sizes, {}, "11.5", limit11, "11"},
      {"the limit itself", sizes, {}, "11", "", "11"},
      {"a size off the list", sizes, {}, "4", "", "4"},
      {"a list without a limit", forms::recordList("Mmse_Filter", "noise_var", {"10", "100"}), {}, "5000", "",
       "5000"},
      {"below a lower bound", sizes, atLeast3, "2.9", "The mask size should not be less than 3.", "3"},
      {"on a lower bound", sizes, atLeast3, "3", "", "3"},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake message box keeps what earlier cases showed, so it is cleared to let each case see
    // only its own message.
    fakes().messageBox->shown.clear();
    QWidget form;
    QComboBox* list = forms::paramListAt(&form, c.list, 0, 0, 900);
    form.show();
    ASSERT_TRUE(qelt::test::focusOn(list));
    qelt::test::typeKeys(c.typed);
    // Set only after the check returns, so it stays false when a refusal ends the body before this
    // line.
    bool ranOn = false;
    forms::runOperation(&form, {}, [&](forms::OperationRun& run) {
      const double value = common::toDouble(list->currentText());
      // A given bound replaces the list's limit check entirely, so the lower-bound cases never
      // consult sizes.limit.
      if (c.bound) forms::checkBound(run, list, value, *c.bound);
      else forms::checkLimit(run, list, value, c.list.limit);
      ranOn = true;
    });
    EXPECT_EQ(ranOn, c.message.isEmpty());
    const QStringList shown = fakes().messageBox->texts();
    EXPECT_EQ(shown, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    // On refusal the list shows the bound in place of the typed text (13 becomes 11, 2.9 becomes
    // 3); otherwise the typed text stays.
    EXPECT_EQ(list->currentText(), c.after);
  }
}

// A text a field cannot take ends the Apply with the dialog's own line and,
// under it, the field as the user sees it named beside it and what it
// takes: the record's range narrowed by the dialog's bound. The field is
// typed into as the user does; its caption is the label on its left (or,
// for a field without one there, right above it).
struct RefusedCase {
  const char* what;
  const char* caption;
  bool above;  // the caption stands above the field, not on its left
  // make returns a plain QWidget so lists and boxes share one case type; each read function casts
  // it back to the kind it reads.
  std::function<QWidget*(QWidget*)> make;
  std::function<void(QWidget*)> read;
  const char* typed;
  QString message;  // empty: read
};

TEST(NumberFields, ARefusedTextNamesTheFieldAndWhatItTakes) {
  using forms::NumberKind;
  // Lists sit at x 1500 so a caption at x 0 stands to their left; boxes sit at y 300, leaving room
  // for a caption above them at y 0.
  const auto list = [](const ParamList& p) {
    return [p](QWidget* form) -> QWidget* { return forms::paramListAt(form, p, 1500, 0, 900); };
  };
  const auto box = [](const char* op, const char* param) {
    return [op, param](QWidget* form) -> QWidget* { return forms::paramBoxAt(form, op, param, 1500, 300, 900); };
  };
  // A whole-number read with no bound from the row, so the message falls back to the record's
  // range, such as "1 or more" for Median_Filter.
  const auto whole = [](QWidget* w) { forms::wholeOf(qobject_cast<QComboBox*>(w)); };
  // Held to the list's limit by the row.
  const auto size = [](QWidget* w) {
    // Bounding by Mean_Filter's limit gives "from 1 to 11": the record's lowest size and the
    // dialog's limit.
    forms::wholeOf(qobject_cast<QComboBox*>(w), forms::bounded({forms::maskSizes("Mean_Filter").limit}));
  };
  // A 16-bit read with a low of 1 gives "from 1 to 32767", the top being the largest signed 16-bit
  // value.
  const auto whole16 = [](QWidget* w) { forms::whole16Of(qobject_cast<QComboBox*>(w), {.low = 1}); };
  const auto decimal = [](QWidget* w) { forms::numberOf(qobject_cast<QLineEdit*>(w)); };
  // Reads the list as a factor from the values 0.5 and 1, with the Pratt_Merit scale_factor record
  // supplying the field's "above 0" range.
  const auto factor = [](QWidget* w) {
    const double values[] = {0.5, 1};
    forms::listFactor(qobject_cast<QComboBox*>(w), values,
                      forms::fieldOf(w, {.op = "Pratt_Merit", .param = "scale_factor"}));
  };
  // The first line names the failure: "Type mismatch" for unreadable text, "Overflow" for
  // 3000000000, which is past 2147483647, the largest signed 32-bit value.
  const QString mismatch = "Type mismatch\n", overflow = "Overflow\n";
  // The message shows "&Height:" as "Height", without its mnemonic ampersand and colon, and
  // refuses "1,5" because only a point separates the fraction.
  const RefusedCase cases[] = {
      {"a mask size: the record's lowest, the dialog's limit", "Mask size", false, list(forms::maskSizes("Mean_Filter")),
       size, "7px", mismatch + "Mask size: a whole number from 1 to 11."},
      {"a fraction in a whole-number field", "Mask size", false, list(forms::maskSizes("Mean_Filter")), size, "7.5",
       mismatch + "Mask size: a whole number from 1 to 11."},
      {"an empty text", "Mask size", false, list(forms::maskSizes("Mean_Filter")), size, "",
       mismatch + "Mask size: a whole number from 1 to 11."},
      {"a whole number", "Mask size", false, list(forms::maskSizes("Mean_Filter")), size, "7", ""},
      {"a mask size the row holds to no limit", "Mask size", false, list(forms::maskSizes("Median_Filter")), whole,
       "x", mismatch + "Mask size: a whole number of 1 or more."},
      {"a number past the 32 bits", "Quality", false,
       list(forms::recordList("JPEG_Compression", "Quality", {"50", "70"})), whole, "3000000000",
       overflow + "Quality: a whole number from 1 to 100."},
      {"a 16-bit field and the row's own lowest", "&Height:", false, list(ParamList{{"8"}, "8"}), whole16, "8.5",
       mismatch + "Height: a whole number from 1 to 32767."},
      {"a decimal, its caption above it", "Probability of salt", true, box("Speckle_Noise", "psalt"), decimal, "abc",
       mismatch + "Probability of salt: a number from 0 to 1."},
      {"a decimal takes a fraction", "Probability of salt", true, box("Speckle_Noise", "psalt"), decimal, "0.25", ""},
      {"a record without a bound", "Mean", false, box("Gaussian_Noise", "mean"), decimal, "1,5",
       mismatch + "Mean: a number."},
      {"a fraction p/q, the record's open bound", "Scale Factor", false, list(ParamList{{"1/2", "1"}, "1/2"}), factor,
       "1/x", mismatch + "Scale Factor: a number above 0, or a fraction such as 1/4."},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    fakes().messageBox->shown.clear();
    QWidget form;
    // A second label at another height, so the caption must be found by position and not taken
    // from whichever label exists.
    forms::labelAt(&form, "Another field", 0, 600, 1400);
    QWidget* field = c.make(&form);
    // The field's pixel position is turned back into the units labelAt takes; the left caption is
    // dropped 30 to line up with the field.
    if (c.above) forms::labelAt(&form, c.caption, platform::formTwipsX(field->x()), 0, 1800);
    else forms::labelAt(&form, c.caption, 0, platform::formTwipsY(field->y()) + 30, 1400);
    form.show();
    ASSERT_TRUE(qelt::test::focusOn(field));
    qelt::test::typeKeys(c.typed);
    bool read = false;
    // Empty FailureTexts, so the failure kind itself heads each message.
    forms::runOperation(&form, {}, [&](forms::OperationRun&) {
      c.read(field);
      read = true;
    });
    // The read finishes exactly when no message is expected.
    EXPECT_EQ(read, c.message.isEmpty());
    EXPECT_EQ(fakes().messageBox->texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
  }
}

// A dialog whose line stands alone for every failure keeps it first.
TEST(NumberFields, TheDialogsOwnLineComesFirst) {
  fakes().messageBox->shown.clear();
  QWidget form;
  forms::labelAt(&form, "Cutoff frequency", 0, 30, 1400);
  // listAt builds a list with no record behind it, so only the row's low of 1 shapes the range "1
  // or more".
  QComboBox* list = forms::listAt(&form, {"16", "32"}, "32", 1500, 0, 900);
  form.show();
  ASSERT_TRUE(qelt::test::focusOn(list));
  qelt::test::typeKeys("abc");
  forms::FailureTexts texts;
  // Setting runtimeFailure puts this line first where the first test's empty texts put "Type
  // mismatch".
  texts.runtimeFailure = "Please check your input parameter(s).";
  forms::runOperation(&form, texts, [&](forms::OperationRun&) { forms::wholeOf(list, {.low = 1}); });
  EXPECT_EQ(fakes().messageBox->texts(),
            QStringList{"Please check your input parameter(s).\nCutoff frequency: a whole number of 1 or more."});
}

// A number the field does not take is the reason of the refusal that
// follows it: the row's own refusal, or a failed call, says under its line
// what the field takes; a field the row holds to its range before the call
// is refused as the call's failure with the same line under it. The line
// names odd sizes, open ends and a bound set by the next field (the clips of
// a histogram stretch leave part of the pixels between them). A number
// inside the range adds nothing to the row's own refusal.
TEST(NumberFields, ANumberOutsideWhatTheFieldTakesIsTheRefusalsReason) {
  // apply gets the run, the field under test and a second list holding 0.025 that a neighbouring
  // bound reads.
  struct Case {
    const char* what;
    const char* typed;
    std::function<void(forms::OperationRun&, QComboBox* field, QComboBox* other)> apply;
    QString message;
  };
  // Aggregate initialisation by position fills only the second of FailureTexts' four texts.
  const forms::FailureTexts texts{QString(), "please check you input parameter(s).", QString(), QString()};
  // Reads the field with the given NumberField, then refuses with a fixed line, so any range line
  // under it comes from the number alone: "4" is whole but even, and "5" adds nothing.
  const auto refusedByTheRow = [](forms::NumberField f) {
    return [f](forms::OperationRun& run, QComboBox* field, QComboBox*) {
      forms::wholeOf(field, f);
      run.refuse("The row's own line.");
    };
  };
  // With low 0, high 10 and odd set, the ends become 1 and 9.
  const Case cases[] = {
      {"an even size where the record takes odd ones", "4",
       refusedByTheRow({.op = "Gaussian_Blur_Filter", .param = "MaskSize", .high = 7}),
       "The row's own line.\nMask size: an odd whole number from 3 to 7."},
      {"an odd size inside the range", "5", refusedByTheRow({.op = "Gaussian_Blur_Filter", .param = "MaskSize", .high = 7}),
       "The row's own line."},
      {"the row's odd whole numbers, the ends made odd", "10", refusedByTheRow({.low = 0, .high = 10, .odd = true}),
       "The row's own line.\nMask size: an odd whole number from 1 to 9."},
      {"a clip beside the other one's", "0.98",
       [](forms::OperationRun& run, QComboBox* field, QComboBox* other) {
         // The other clip is 0.025, so this clip must be below 1 - 0.025 = 0.975, and 0.98 is not.
         forms::numberOf(field, forms::besideFraction({.op = "Histogram_Stretch", .param = "low_clip"}, other));
         run.refuse("The row's own line.");
       },
       "The row's own line.\nMask size: a number at least 0 and below 0.975."},
      {"a number the row holds to its range before the call", "21",
       [](forms::OperationRun& run, QComboBox* field, QComboBox*) {
         // With a method named, a value past high 20 fails as the call itself, so the expected
         // message opens with the error text instead of the refusal's line.
         forms::numberOf(field, {.op = "Fuzzyc_Segment", .param = "variance", .high = 20, .method = "Fuzzyc_Segment"});
         run.refuse("The call ran.");
       },
       "error #1022: FUZZYC SEGMENT OPERATION ERROR\nMask size: a number from 0 to 20."},
      {"a held number inside the range goes on", "20",
       [](forms::OperationRun& run, QComboBox* field, QComboBox*) {
         forms::numberOf(field, {.op = "Fuzzyc_Segment", .param = "variance", .high = 20, .method = "Fuzzyc_Segment"});
         run.refuse("The call ran.");
       },
       "The call ran."},
      {"a held number of another method: its code's text, the record's open bound", "0",
       [](forms::OperationRun&, QComboBox* field, QComboBox*) {
         // No high is given and the record's range is open at 0, so 0 fails, and Zoom's own error
         // text heads the message.
         forms::numberOf(field, {.op = "Zoom", .param = "temp_factor", .method = "Zoom"});
       },
       "error #1021: ZOOM OPERATION ERROR\nMask size: a number above 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes().messageBox->shown.clear();
    QWidget form;
    // Every case shares this caption on the field's left, which is why each expected range line
    // begins "Mask size".
    forms::labelAt(&form, "Mask size", 0, 30, 1400);
    QComboBox* field = forms::listAt(&form, {"3", "5"}, "3", 1500, 0, 900);
    QComboBox* other = forms::listAt(&form, {"0.025"}, "0.025", 1500, 900, 900);
    form.show();
    ASSERT_TRUE(qelt::test::focusOn(field));
    qelt::test::typeKeys(c.typed);
    forms::runOperation(&form, texts, [&](forms::OperationRun& run) { c.apply(run, field, other); });
    // Every case, including the ones that pass their range, expects exactly one message.
    EXPECT_EQ(fakes().messageBox->texts(), QStringList{c.message});
  }
}

}  // namespace
