// Lists and boxes made from an operation's catalogue record: the entries,
// the text the control starts from and returns to on Reset, and the dialog's
// bound on the number read from a list, as the user meets them.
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
#include "tests/support/QtTestSupport.h"

namespace {

using forms::ListBound;
using forms::ParamList;
using qelt::test::fakes;

struct RecordCase {
  const char* what;
  ParamList list;
  QStringList items;
  QString start;
};

TEST(RecordLists, StartOnTheRecordsDefaultAndResetToIt) {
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
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.list.items, c.items);
    EXPECT_EQ(c.list.start, c.start);
    QWidget form;
    QComboBox* list = forms::paramListAt(&form, c.list, 0, 0, 900);
    form.show();
    ASSERT_EQ(list->count(), c.items.size());
    for (int i = 0; i < c.items.size(); ++i) EXPECT_EQ(list->itemText(i), c.items[i]);
    EXPECT_EQ(list->currentText(), c.start);
    EXPECT_EQ(list->currentIndex(), c.items.indexOf(c.start));

    ASSERT_TRUE(qelt::test::focusOn(list));
    qelt::test::typeKeys("13");
    ASSERT_EQ(list->currentText(), "13");
    forms::resetList(list).apply();
    EXPECT_EQ(list->currentText(), c.start);
    qelt::test::typeKeys("13");
    forms::resetEntry(list).apply();
    EXPECT_EQ(list->currentText(), c.start);
    EXPECT_EQ(list->currentIndex(), c.items.indexOf(c.start));
  }
}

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

struct BoundCase {
  const char* what;
  ParamList list;
  std::optional<ListBound> bound;  // checked in place of the list's limit
  QString typed;
  QString message;  // empty: the Apply runs on
  QString after;    // the list's text after the Apply
};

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
    fakes().messageBox->shown.clear();
    QWidget form;
    QComboBox* list = forms::paramListAt(&form, c.list, 0, 0, 900);
    form.show();
    ASSERT_TRUE(qelt::test::focusOn(list));
    qelt::test::typeKeys(c.typed);
    bool ranOn = false;
    forms::runOperation(&form, {}, [&](forms::OperationRun& run) {
      const double value = common::toDouble(list->currentText());
      if (c.bound) forms::checkBound(run, list, value, *c.bound);
      else forms::checkLimit(run, list, value, c.list.limit);
      ranOn = true;
    });
    EXPECT_EQ(ranOn, c.message.isEmpty());
    const QStringList shown = fakes().messageBox->texts();
    EXPECT_EQ(shown, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    EXPECT_EQ(list->currentText(), c.after);
  }
}

}  // namespace
