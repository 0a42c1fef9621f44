// The enhancement dialog's shell (tabs, panels, Reset, the menu items, the
// Apply frame) and its Histograms tab, against the server's console lines
// and real results on the photographs.
#include <functional>
#include <map>
#include <set>

#include <QAction>

#include "common/Globals.h"
#include "common/NumberText.h"
#include "tests/dialogs/EnhancementSupport.h"

using namespace qelt::test;

namespace {

using Histograms = EnhancementTest;

const QString kCheck = "please check you input parameter(s).";
// The names of the controls all rows share inside Frame2. shownShared reports them in this order,
// so each expected list is written in the same order.
const QStringList kShared{"Label1", "Label2", "Label3", "Label4", "Label5", "Label6",
                          "Check1", "Check2", "Option10", "Option11", "Option12", "Option13",
                          "Combo1", "Combo2", "Combo3", "Combo4", "Combo5", "cmdLoadMappingFile"};

// The shared controls not hidden now, by name.
QStringList shownShared(forms::frmEnhancement& d) {
  QStringList out;
  for (const QString& name : kShared) {
    // Controls are looked up by objectName under Frame2. A name with no matching child is skipped.
    auto* w = d.Frame2->findChild<QWidget*>(name);
    if (w && !w->isHidden()) out << name;
  }
  return out;
}

// The text of a shared control (caption, or a list's text).
QString textOf(forms::frmEnhancement& d, const QString& name) {
  QObject* o = d.Frame2->findChild<QObject*>(name);
  if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
  if (auto* c = qobject_cast<QComboBox*>(o)) return c->currentText();
  if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
  return "<none>";
}

// The cases open tabs 3, 1, 4 and 2 in turn, so each opening leaves a different tab. Each tab must
// start on its first row (16, 1, 25 or 13), show only that row's shared controls and bring only
// its own frame into view. The image lists appear only for row 13.
TEST_F(Histograms, EachTabOpensOnItsFirstOperationWithItsPanel) {
  auto& d = dialog();
  EXPECT_EQ(d.windowTitle(), "Enhancement");
  EXPECT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::HistogramEqualization);
  EXPECT_EQ(d.CommandOptions[15]->text(), "Intensity  Slicing");
  struct Case {
    int tab;
    int first;
    QStringList shown;
    std::map<QString, QString> texts;
  };
  const Case cases[] = {
      {3, 16,
       {"Label1", "Label2", "Label3", "Label4", "Check1", "Check2", "Option11", "Option12", "Combo1",
        "Combo2", "Combo3"},
       {{"Label1", "Laplacian"}, {"Option11", "Mask I"}, {"Combo1", "3"}, {"Combo2", "0.005"},
        {"Combo3", "0.005"}, {"Check1", "Intermediate Image Remapping"}}},
      {1, 1,
       {"Label1", "Option10", "Option11", "Option12", "Option13"},
       {{"Label1", "On Band : "}, {"Option10", "Value"}, {"Option13", "Blue"}}},
      {4, 25, {"Label2", "Combo1"}, {{"Label2", "Mask size"}, {"Combo1", "3"}}},
      {2, 13, {"Label4", "Label5", "Label6"}, {{"Label4", "Red"}, {"Label6", "Blue"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    openTab(c.tab);
    EXPECT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp(c.first));
    EXPECT_TRUE(d.CommandOptions[c.first]->isChecked());
    EXPECT_EQ(shownShared(d), c.shown);
    for (const auto& [name, text] : c.texts) EXPECT_EQ(textOf(d, name), text) << name.toStdString();
    // frames[f] is the frame of tab f + 1, which the expectation on the next line relies on.
    QGroupBox* frames[4] = {d.Frame1, d.Frame5, d.Frame3, d.Frame4};
    for (int f = 0; f < 4; ++f) EXPECT_EQ(forms::TabbedDialog::inView(frames[f]), f == c.tab - 1);
    EXPECT_EQ(d.Combo1->toolTip(), "");
    EXPECT_TRUE(d.Frame15->isHidden());
    EXPECT_TRUE(d.Command1->isHidden());
    for (QComboBox* ic : d.ImageCombo) EXPECT_EQ(ic->isHidden(), c.first != 13);
  }
  EXPECT_TRUE(d.Option11->isChecked() || d.Option10->isChecked());
}

// Each row is chosen in turn and checked for the shared controls it shows, their captions and
// defaults, and its selected option button. Combo1 must have entries exactly when the row shows
// it.
TEST_F(Histograms, EveryRowShowsItsControlsCaptionsAndDefaults) {
  auto& d = dialog();
  struct Case {
    int n;
    QStringList shown;
    std::map<QString, QString> texts;
    QString selected = {};  // the option button selected
  };
  const Case cases[] = {
      {2, {"Label2", "Option10", "Option11", "Combo1"},
       {{"Option10", "UP"}, {"Option11", "DOWN"}, {"Label2", "By the amount : "}, {"Combo1", "20"}},
       "Option10"},
      {3, {"Label2", "Label3", "Label4", "Label5", "Combo1", "Combo2", "Combo3", "Combo4"},
       {{"Label4", "Low clip percentage :"}, {"Combo1", "0"}, {"Combo2", "255"}, {"Combo3", "0.025"},
        {"Combo4", "0.025"}}},
      {4, {"Label2", "Label3", "Combo1", "Combo2"}, {{"Combo1", "1"}, {"Combo2", "100"}}},
      {5, {"Label1", "Label2", "Option10", "Option11", "Option12", "Option13", "Combo1"},
       {{"Label2", "Block Size : "}, {"Combo1", "4"}, {"Option11", "Red"}}, "Option11"},
      {6, {"Label2", "Label3", "Label4", "Label5", "Label6", "Combo1", "Combo2", "Combo3", "Combo4", "Combo5"},
       {{"Combo1", "0.5"}, {"Combo2", "1.0"}, {"Combo3", "11"}, {"Combo4", "0.5"}, {"Combo5", "10.0"},
        {"Label6", "Local gain MAX"}}},
      {8, {"Label2", "Label3", "Label4", "Combo1", "Combo2", "Combo3"},
       {{"Label2", "Local mean factor"}, {"Combo3", "11"}}},
      {10, {"Label2", "Label3", "Label4", "Check1", "Combo1", "Combo2", "Combo3"},
       {{"Label3", "Formula for G band"}, {"Combo3", "sin(0.025*x)"},
        {"Check1", "Show intermediate histogram images"}}},
      {11, {"Label2", "Label3", "Label4", "Label5", "Option10", "Option12", "Combo1", "Combo2", "Combo3", "Combo4"},
       {{"Label2", "Start         "}, {"Label5", "Slope         "}, {"Combo2", "255"}, {"Combo4", "1.2"},
        {"Option12", "set out of range data to 0"}},
       "Option10"},
      {12, {"Label2", "Check1", "Combo1"}, {{"Label2", "by a factor :"}, {"Combo1", "2.0"}, {"Check1", "Byte clipping"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    choose(c.n);
    EXPECT_EQ(shownShared(d), c.shown);
    for (const auto& [name, text] : c.texts) EXPECT_EQ(textOf(d, name), text) << name.toStdString();
    if (!c.selected.isEmpty()) {
      EXPECT_TRUE(d.Frame2->findChild<QRadioButton*>(c.selected)->isChecked());
    }
    EXPECT_EQ(d.Combo1->count() > 0, c.shown.contains("Combo1"));
  }
  EXPECT_EQ(d.Label4->text().size(), 14);
  // Check1 is checked by the rows that show it.
  choose(10);
  tick(d.Check1, false);
  choose(12);
  EXPECT_TRUE(d.Check1->isChecked());
}

// Reset on row 3 keeps the row chosen and restores 0 and 255 over a typed value and a picked
// entry. On row 5, Reset brings back Option11 ("Red") after Option13 was clicked.
TEST_F(Histograms, ResetRestoresTheDefaultsAndKeepsTheOperation) {
  auto& d = dialog();
  choose(3);
  typeInto(d.Combo1, "77");
  pick(d.Combo2, 0);
  reset();
  EXPECT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::HistogramStretch);
  EXPECT_TRUE(d.CommandOptions[3]->isChecked());
  EXPECT_EQ(d.Combo1->currentText(), "0");
  EXPECT_EQ(d.Combo2->currentText(), "255");

  choose(5);
  clickOption(d.Option13);
  reset();
  EXPECT_TRUE(d.Option11->isChecked());
}

// What Reset must bring back: the texts of the lists the panel shows (the
// Intensity Slicing frame's while it is up) and which options are selected.
QStringList panelState(forms::frmEnhancement& d) {
  QStringList out;
  // isVisibleTo(&d) judges visibility relative to the dialog. While the slicing frame is up, only
  // its lists are recorded and no option buttons are.
  const bool slicing = d.Frame15->isVisibleTo(&d);
  if (slicing)
    for (QComboBox* c : d.ComboBox) out << c->currentText();
  else
    for (QComboBox* c : {d.Combo1, d.Combo2, d.Combo3, d.Combo4, d.Combo5})
      if (c->isVisibleTo(&d)) out << c->objectName() + "=" + c->currentText();
  for (QRadioButton* o : {d.Option10, d.Option11, d.Option12, d.Option13})
    if (!slicing && o->isVisibleTo(&d)) out << o->objectName() + (o->isChecked() ? " on" : " off");
  return out;
}

// Every row, chosen with a click on its option: the user types into the
// first list and picks another option, then clicks Reset; the panel is back
// as the row laid it out and the row stays chosen.
TEST_F(Histograms, ResetBringsEveryRowsPanelBackAfterTheUsersChanges) {
  chooseItem("mnuEnhanceHistograms");
  auto& d = dialog();
  // Maps each row to its tab. Index 0 is unused, rows 13 to 15 and 33 belong to tab 2, and 25 to
  // 32 belong to tab 4.
  const int tabOf[34] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3,
                         3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 2};
  for (int n = 1; n <= 33; ++n) {
    SCOPED_TRACE(n);
    openTab(tabOf[n]);
    clickOption(d.CommandOptions[n]);
    ASSERT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp(n));
    const QStringList laidOut = panelState(d);

    // The first list typed into is ComboBox[0] while the slicing frame is up, otherwise Combo1 if
    // visible. Rows with neither get no typing.
    QComboBox* first = d.Frame15->isVisibleTo(&d) ? d.ComboBox[0] : d.Combo1->isVisibleTo(&d) ? d.Combo1 : nullptr;
    if (first) {
      ASSERT_TRUE(focusOn(first));
      typeKeys("77");
    }
    // The options are tried from Option13 downward, and the first visible one not yet checked is
    // clicked. This guarantees the selection changes whenever a row has more than one visible
    // option.
    for (QRadioButton* o : {d.Option13, d.Option12, d.Option11, d.Option10})
      if (!d.Frame15->isVisibleTo(&d) && o->isVisibleTo(&d) && !o->isChecked()) {
        clickOption(o);
        break;
      }
    // A difference is asserted only when something was typed, because that is the one change sure
    // to alter panelState.
    if (first) {
      EXPECT_NE(panelState(d), laidOut);
    }

    // Reset is clicked as a user would click it, and processEvents lets queued handling finish
    // before the state is compared.
    click(d.btnReset);
    processEvents();
    EXPECT_EQ(panelState(d), laidOut);
    EXPECT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp(n));
    EXPECT_TRUE(d.CommandOptions[n]->isChecked());
  }
  EXPECT_TRUE(shown().isEmpty());
}

// After Cancel, choosing the same tab's menu item again shows the dialog with row 2 and the typed
// "33" kept. Choosing another tab's item moves to that tab's first row. Coming back to Histograms
// then opens on row 1, not row 2.
TEST_F(Histograms, AMenuItemForTheTabAlreadyChosenKeepsTheTypedValues) {
  chooseItem("mnuEnhanceHistograms");
  auto& d = dialog();
  EXPECT_TRUE(d.isVisible());
  choose(2);
  typeInto(d.Combo1, "33");
  clickButton(d.Cancel);
  EXPECT_FALSE(d.isVisible());
  chooseItem("mnuEnhanceHistograms");
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::HistogramSlide);
  EXPECT_EQ(d.Combo1->currentText(), "33");
  chooseItem("mnuEnhanceSmoothing");
  EXPECT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::MeanFilter);
  chooseItem("mnuEnhanceHistograms");
  EXPECT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::HistogramEqualization);
}

// With no image queued, Apply asks for one. It makes no call, allocates nothing and leaves row 1
// chosen.
TEST_F(Histograms, ApplyWithNoImageAsksForOne) {
  auto& d = dialog();
  const size_t before = liveImages();
  const QStringList lines = apply();
  EXPECT_EQ(shown(), QStringList{"this operation must have an input image"});
  EXPECT_TRUE(lines.isEmpty());
  EXPECT_EQ(liveImages(), before);
  EXPECT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::HistogramEqualization);
}

TEST_F(Histograms, ArgumentsReachTheServerAsTheRowsReadThem) {
  queueGray(9, 11);
  auto& d = dialog();
  struct Case {
    int n;
    std::function<void()> set;
    QString function;
    QStringList args;
    // Refused (no args): the line under the message, the field and what it takes.
    QString takes = {};
  };
  auto text = [](QComboBox* c, const char* t) { return [c, t] { typeInto(c, t); }; };
  auto none = [] {};
  // Direction and band turn into arguments. The DOWN option negates the slide to "-20", and
  // Option13 on row 5 makes its second argument "3". Row 4 calls Histogram_Stretch with the range
  // 1 to 100 and zero clip percentages.
  const Case cases[] = {
      // Defaults.
      {1, none, "Histogram_Equalization", {"0"}},
      {2, none, "Histogram_Slide", {"20"}},
      {3, none, "Histogram_Stretch", {"0", "255", "0.025", "0.025"}},
      {4, none, "Histogram_Stretch", {"1", "100", "0", "0"}},
      {5, none, "Histogram_Local_Equalization", {"4", "1"}},
      {6, none, "Adaptive_Contrast_Filter", {"1", "0.5", "11", "0.5", "10"}},
      {7, none, "Histogram_ACE2", {"11", "0.5", "1"}},
      {8, none, "Histogram_logACE", {"11", "0.5", "1"}},
      {9, none, "Histogram_expACE", {"11", "0.5", "1"}},
      {11, none, "Linear_Modify_Range", {"0", "255", "0", "1.2", "1", "-1"}},
      {12, none, "Gray_Level_Multiplication", {"2", "1"}},
      {2, [&] { clickOption(d.Option11); }, "Histogram_Slide", {"-20"}},
      {5, [&] { clickOption(d.Option13); }, "Histogram_Local_Equalization", {"4", "3"}},
      // Decimals pass as typed; a whole-number field takes a whole number only
      // (refused: no call).
      {3, text(d.Combo3, "0.0375"), "Histogram_Stretch", {"0", "255", "0.0375", "0.025"}},
      {3, text(d.Combo1, "2.5"), "Histogram_Stretch", {}, "Low Limit: a whole number from -32768 to 32767."},
      {3, text(d.Combo1, "3.5"), "Histogram_Stretch", {}, "Low Limit: a whole number from -32768 to 32767."},
      {7, text(d.Combo3, "11.5"), "Histogram_ACE2", {}, "Kernel size: a whole number from 1 to 23."},
      {8, text(d.Combo3, "11.5"), "Histogram_logACE", {}, "Kernel size: a whole number from 1 to 23."},
      {9, text(d.Combo3, "11.5"), "Histogram_expACE", {}, "Kernel size: a whole number from 1 to 23."},
      {6, text(d.Combo3, "12.5"), "Adaptive_Contrast_Filter", {}, "Kernel size: a whole number from 1 to 23."},
      {6, text(d.Combo1, "1.5"), "Adaptive_Contrast_Filter", {"1", "1.5", "11", "0.5", "10"}},
      {8, text(d.Combo3, "13"), "Histogram_logACE", {"13", "0.5", "1"}},
      {11, [&] { clickOption(d.Option12); }, "Linear_Modify_Range",
       {"0", "255", "0", "1.2", "0", "-1"}},
      {12, [&] { tick(d.Check1, false); }, "Gray_Level_Multiplication", {"2", "0"}},
      // The band and Check1 are read also when hidden: only the rows that use them change.
      // Red chosen for the local equalization, then the multiplication.
      {12, [&] { choose(5); clickOption(d.Option11); choose(12); }, "Gray_Level_Multiplication", {"2", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("%1 %2").arg(c.n).arg(c.args.join(",")).toStdString());
    choose(c.n);
    reset();
    c.set();
    const auto before = queuedNames().size();
    fakes().messageBox->shown.clear();
    const QStringList lines = apply();
    EXPECT_EQ(arguments(lines, c.function), c.args.isEmpty() ? QStringList{"<no call>"} : c.args)
        << lines.join(" / ").toStdString();
    // The queue grows by one exactly when the call is made. A refused case must leave it unchanged
    // and show only kCheck with the field's rule.
    EXPECT_EQ(queuedNames().size(), before + (c.args.isEmpty() ? 0 : 1));
    EXPECT_EQ(shown(), c.args.isEmpty() ? QStringList{kCheck + "\n" + c.takes} : QStringList{});
  }
}

// The slide amount is a whole number of grey levels: what the user types is
// the slide made, up or down, and a text that is no whole number is refused
// with the dialog's message instead of sliding by another amount.
TEST_F(Histograms, TheSlideTypedIsTheSlideMade) {
  // Each case chooses UP or DOWN, types the amount into the focused Combo1 and applies. A refused
  // amount leaves the queue as it was. An accepted amount must equal the input moved by the signed
  // slide, with results clipped to 0..255.
  const int32_t input = queueGray(9, 11);
  chooseItem("mnuEnhanceHistograms");
  auto& d = dialog();
  clickOption(d.CommandOptions[2]);
  ASSERT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::HistogramSlide);
  const struct {
    const char* typed;
    bool down;
    int slide;  // 0: refused
  } cases[] = {{"12", false, 12}, {"12", true, -12}, {"abc", false, 0}, {"12abc", false, 0},
               {"2.5", true, 0},   {"", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.down ? " down" : " up"));
    clickOption(c.down ? d.Option11 : d.Option10);
    ASSERT_TRUE(focusOn(d.Combo1));
    typeKeys(c.typed);
    fakes().messageBox->shown.clear();
    const auto before = queuedNames();
    apply();
    if (c.slide == 0) {
      EXPECT_EQ(shown(), QStringList{kCheck + "\nBy the amount: a whole number."});
      EXPECT_EQ(queuedNames(), before);
      continue;
    }
    ASSERT_TRUE(shown().isEmpty()) << shown().join("|").toStdString();
    ASSERT_EQ(queuedNames().size(), before.size() + 1);
    cv::Mat in, out, want;
    band(input).convertTo(in, CV_64F);
    band(queuedHandle(queuedNames().back())).convertTo(out, CV_64F);
    // convertTo to CV_8U with an offset of c.slide saturates. For example, a pixel of 250 slid up
    // by 12 becomes 255 and a pixel of 5 slid down by 12 becomes 0.
    in.convertTo(want, CV_8U, 1, c.slide);
    want.convertTo(want, CV_64F);
    EXPECT_EQ(cv::norm(out, want, cv::NORM_INF), 0);
  }
}

// 40000 is outside the 16-bit signed range of -32768 to 32767 given in the rule. Apply must refuse
// it before any Histogram_Stretch line, leave the queue and live images unchanged, and keep the
// typed text in Combo2.
TEST_F(Histograms, AWholeNumberOutOfRangeEndsApplyWithTheGeneralMessage) {
  queueGray(9, 11);
  auto& d = dialog();
  choose(3);
  typeInto(d.Combo2, "40000");
  const auto before = queuedNames();
  const size_t live = liveImages();
  const QStringList lines = apply();
  EXPECT_EQ(shown(), QStringList{kCheck + "\nHigh Limit: a whole number from -32768 to 32767."});
  EXPECT_EQ(line(lines, "Histogram_Stretch"), "");
  EXPECT_EQ(queuedNames(), before);
  EXPECT_EQ(liveImages(), live);
  EXPECT_EQ(d.Combo2->currentText(), "40000");  // the panel stays as it was

  // Past 32767 the histogram counter fails before the matching runs.
  choose(10);
  // HistogramImageCounter is global state. At 32767, Apply on row 10 ends with the bare kCheck and
  // no Histogram_Specification line. It is set back to 0 so later tests start from a fresh
  // counter.
  HistogramImageCounter = 32767;
  const QStringList spec = apply();
  EXPECT_EQ(shown().back(), kCheck);
  EXPECT_EQ(line(spec, "Histogram_Specification"), "");
  HistogramImageCounter = 0;
}

// A histogram image of camera.pgm is made and deleted only to learn its size. With Check1 on,
// matching must queue the input's histogram, the specified histogram and the result's histogram,
// then the result. The two histograms checked must be half that size, rounded.
TEST_F(Histograms, MatchingQueuesItsHalvedHistogramsThenTheResult) {
  HistogramImageCounter = 0;  // as after a fresh start
  const int32_t camera = openPhoto("camera.pgm");
  auto& op = ImagingOp();
  const int32_t histogram = op.Get_Histogram_Image(camera);
  ASSERT_GT(histogram, 0);
  const int rows = op.GetNoOfRows_Image(histogram), cols = op.GetNoOfCols_Image(histogram);
  op.Delete_Image(histogram);
  // roundToInt32 returns something that can be dereferenced, and the test dereferences it
  // directly.
  auto half = [](int v) { return *common::roundToInt32(v * 0.5); };

  auto& d = dialog();
  choose(10);
  EXPECT_TRUE(d.Check1->isChecked());
  const size_t live = liveImages();
  apply();
  EXPECT_TRUE(shown().isEmpty()) << shown().join(";").toStdString();
  // The result's number is its place in the queue. camera.pgm holds place 0, the three histograms
  // take 1 to 3, and the result is hist_spec4.
  EXPECT_EQ(queuedNames(), (QStringList{"camera.pgm", "camera.pgm_histogram1", "camera.pgm_spec_histogram1",
                                        "camera.pgm_result_histogram1", "camera.pgm_hist_spec4"}));
  for (const QString name : {"camera.pgm_histogram1", "camera.pgm_result_histogram1"}) {
    const int32_t h = queuedHandle(name);
    EXPECT_EQ(op.GetNoOfRows_Image(h), half(rows)) << name.toStdString();
    EXPECT_EQ(op.GetNoOfCols_Image(h), half(cols)) << name.toStdString();
  }
  // Only the queued images (each with its display copy) stay alive.
  const size_t perQueued = 2;
  // The four queued images each cost two live images, so the count grows by 8. The histogram made
  // for measuring was already deleted.
  EXPECT_EQ(liveImages(), live + 4 * perQueued);
  EXPECT_EQ(main().GetCurrentImageString(), "camera.pgm");

  tick(d.Check1, false);
  apply();
  // With Check1 off, only the result is queued at place 5. The counter still advances to 2, so the
  // next run with histograms names them histogram3 and puts the result at place 9.
  EXPECT_EQ(queuedNames().back(), "camera.pgm_hist_spec5");
  EXPECT_EQ(queuedNames().size(), 6);
  EXPECT_EQ(HistogramImageCounter, 2);

  tick(d.Check1, true);
  apply();
  EXPECT_TRUE(queuedNames().contains("camera.pgm_histogram3"));
  EXPECT_EQ(queuedNames().back(), "camera.pgm_hist_spec9");

  // A formula the server cannot parse: the matching's own error, with the
  // server's reason under it.
  const auto before = queuedNames().size();
  // "((x" cannot be parsed by the server. Histogram_Specification is still called, but the shown
  // message is the text for error 1036 followed by the server's reason, and no hist_spec result is
  // queued.
  ASSERT_TRUE(focusOn(d.Combo1));
  typeKeys("((x");
  const QStringList lines = apply();
  EXPECT_FALSE(line(lines, "Histogram_Specification").isEmpty());
  EXPECT_EQ(shown().back(),
            QString::fromStdString(op.Get_Error_String(1036)) + "\n')' expected at position 4 of \"((x\".");
  for (const QString& name : queuedNames().mid(before)) EXPECT_FALSE(name.contains("hist_spec"));
  HistogramImageCounter = 0;
}

// Rows 1 to 12 each queue one result, except row 10, which also queues its three histograms
// because Check1 starts checked. Every queued image costs two live images, and camera.pgm must
// stay both unchanged and current.
TEST_F(Histograms, EveryOperationLeavesTheImageAndFreesWhatItDoesNotQueue) {
  const int32_t camera = openPhoto("camera.pgm");
  const cv::Mat original = band(camera);
  auto& d = dialog();
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    choose(n);
    const auto before = queuedNames().size();
    const size_t live = liveImages();
    apply();
    EXPECT_TRUE(shown().isEmpty()) << shown().join(";").toStdString();
    const auto queued = queuedNames().size() - before;
    EXPECT_EQ(queued, n == 10 ? 4u : 1u);
    EXPECT_EQ(liveImages(), live + 2 * queued);
    EXPECT_EQ(cv::norm(band(camera), original, cv::NORM_INF), 0);
    EXPECT_EQ(main().GetCurrentImage(), camera);
  }
  (void)d;
  HistogramImageCounter = 0;
}

TEST_F(Histograms, ResultsOnThePhotograph) {
  const int32_t camera = openPhoto("camera.pgm");
  const cv::Mat v = band(camera);
  auto& d = dialog();

  // The expected result is computed in CV_32S so that doubled values above 255 exist before
  // cv::min clips them. A pixel of 200 thus expects 255.
  choose(12);  // 2.0, byte clipping
  apply();
  EXPECT_EQ(queuedNames().back(), "camera.pgm_graylevel1");
  cv::Mat want;
  v.convertTo(want, CV_32S, 2.0);
  want = cv::min(want, 255);
  cv::Mat got;
  band(queuedHandle("camera.pgm_graylevel1")).convertTo(got, CV_32S);
  EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0);

  // The shrink to 1..100 must reach both ends exactly. The result sits at queue place 2.
  choose(4);  // 1 to 100
  apply();
  double lo = 0, hi = 0;
  cv::minMaxLoc(band(queuedHandle("camera.pgm_hist_shrink2")), &lo, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 100);

  // A histogram proportional to x + 25 on 0..255 has its mean at
  // sum x(x+25) / sum (x+25).
  choose(10);
  tick(d.Check1, false);
  // Entry 1 of each formula list is picked, which puts "x+25" in Combo2.
  for (QComboBox* c : {d.Combo1, d.Combo2, d.Combo3}) pick(c, 1);
  EXPECT_EQ(d.Combo2->currentText(), "x+25");
  apply();
  double num = 0, den = 0;
  // Sum x(x+25) = 5,559,680 + 25 x 32,640 = 6,375,680, and sum (x+25) = 32,640 + 6,400 = 39,040.
  // The ratio is about 163.3, which the first expectation checks within 8.
  for (int x = 0; x < 256; ++x) {
    num += x * (x + 25.0);
    den += x + 25.0;
  }
  // Check1 is off, so no histograms are queued and the result sits at place 3, after graylevel1
  // and hist_shrink2.
  ASSERT_EQ(queuedNames().back(), "camera.pgm_hist_spec3");
  const double mean = cv::mean(band(queuedHandle("camera.pgm_hist_spec3")))[0];
  EXPECT_NEAR(num / den, 163, 8);
  EXPECT_NEAR(mean, num / den, 8);
  HistogramImageCounter = 0;
}

}  // namespace

// With "Lock Input" on, the image the user works on stays the input of the
// next Apply when a result is closed, by its close box or by Delete: a click
// on the result (its close box, its node) made it current for a moment, and
// its going must not hand the selection to the last image of the queue.
TEST_F(Histograms, ClosingAResultKeepsTheLockedImageTheInput) {
  forms::frmMain& m = main();
  ASSERT_TRUE(m.CheckLockInput->isChecked());
  for (const char* file : {"camera.pgm", "coins.pgm"}) {
    // The fake file dialog answers each File Open with one photograph from the images directory.
    fakes().fileDialogs->answers = {platform::FileDialogResult::chosen(QStringLiteral(QELT_IMAGES_DIR "/") + file, 1)};
    ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.mnuFileOpen)) << file;
  }
  ASSERT_EQ(queuedNames(), (QStringList{"camera.pgm", "coins.pgm"}));
  // The slide up by 20 (the default) of the camera, found independently.
  cv::Mat want;
  // The expected slide by the default 20 is computed before any Apply, from the camera's own
  // pixels.
  band(queuedHandle("camera.pgm")).convertTo(want, CV_8U, 1, 20);
  chooseItem("mnuEnhanceHistograms");
  auto& d = dialog();
  clickOption(d.CommandOptions[2]);
  ASSERT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::HistogramSlide);

  // Apply; answers the new result's name after checking it is the camera's
  // slide.
  auto applyToCamera = [&]() -> QString {
    const QStringList before = queuedNames();
    apply();
    const QStringList after = queuedNames();
    EXPECT_TRUE(shown().isEmpty()) << shown().join("|").toStdString();
    // A missing result is reported with ADD_FAILURE, and an empty name is returned, which the
    // caller asserts against.
    if (after.size() != before.size() + 1) {
      ADD_FAILURE() << "no result queued";
      return QString();
    }
    const QString name = after.back();
    EXPECT_TRUE(name.startsWith("camera.pgm_")) << name.toStdString();
    const cv::Mat got = band(queuedHandle(name));
    EXPECT_TRUE(got.size() == want.size() && cv::norm(got, want, cv::NORM_INF) == 0) << name.toStdString();
    return name;
  };
  const struct {
    const char* way;
    std::function<void(const QString&)> close;
  } ways[] = {
      {"close box", [&](const QString& name) { clickCloseBox(m.viewerAt(queuedSlot(name))); }},
      {"Delete",
       [&](const QString& name) {
         // Clicking the result's node in the tree makes the result current, which the next
         // assertion checks. DeleteImage then acts on the result, not on the camera.
         QTreeWidgetItem* n = m.FileListTreeView->nodeByKey(name);
         ASSERT_NE(n, nullptr);
         click(m.FileListTreeView->viewport(), m.FileListTreeView->visualItemRect(n).center());
         processEvents();
         ASSERT_EQ(m.GetCurrentImageString(), name);
         clickShown(m.DeleteImage);
       }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    const QString result = applyToCamera();
    ASSERT_FALSE(result.isEmpty());
    const QStringList kept = queuedNames().mid(0, queuedNames().size() - 1);
    fakes().messageBox->shown.clear();
    // The prompt about the unsaved result is answered Yes, so the close goes ahead and the queue
    // returns to the images kept.
    fakes().messageBox->answers = {platform::MsgAnswer::Yes};
    w.close(result);
    EXPECT_EQ(shown(), QStringList{"'" + result + "' has not been saved and will be lost. Really close it?"});
    EXPECT_EQ(queuedNames(), kept);
    fakes().messageBox->shown.clear();
    // Applying again checks the lock. applyToCamera fails unless the new result is named after
    // camera.pgm and equals the camera's slide, so the input must not have moved to coins.pgm, the
    // last image left in the queue.
    applyToCamera();
  }
}
