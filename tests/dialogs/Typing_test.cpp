// Numbers typed into the dialogs' editable lists, as the user types them:
// keys to the list that has the focus, then a click on Apply. What the box
// shows is what runs; a typed number that begins an entry of the list is not
// completed to that entry.
#include <algorithm>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "bridge/QELT_OP.h"
#include "dialogs/analysis/frmAnalysisPatternClassification.h"
#include "dialogs/compression/frmCompression.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "dialogs/utilities/frmUtilities.h"
#include "tests/dialogs/AnalysisHarness.h"

using namespace qelt::test;

namespace {

using Typing = AnalysisTest;

int32_t pattern(int rows, int cols) {
  return storeGray(rows, cols, [](int r, int c) { return (r * 7 + c * 3) % 256; });
}

// Types `text` into `list` as the user does; answers what the list shows.
QString typedInto(QComboBox* list, const QString& text) {
  EXPECT_TRUE(focusOn(list));
  typeKeys(text);
  return list->currentText();
}

// A small picture whose pixels tell where they came from: r * 4 + c.
int32_t place(int rows, int cols) { return storeGray(rows, cols, [](int r, int c) { return r * 4 + c; }); }

// Whether the server image `h` is rows x cols with pixel (r, c) = f(r, c)
// (only the size without f).
::testing::AssertionResult holds(int32_t h, int rows, int cols, const std::function<int(int, int)>& f) {
  const qelt::ImagePtr im = qelt::Store::instance().image(h);
  if (!im) return ::testing::AssertionFailure() << "no image " << h;
  if (im->rows() != rows || im->cols() != cols)
    return ::testing::AssertionFailure() << im->rows() << " x " << im->cols() << " instead of " << rows
                                         << " x " << cols;
  for (int r = 0; f && r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (at(*im, r, c) != f(r, c))
        return ::testing::AssertionFailure() << "(" << r << ", " << c << ") is " << at(*im, r, c)
                                             << " instead of " << f(r, c);
  return ::testing::AssertionSuccess();
}

using AnalysisList = QComboBox* forms::frmAnalysis::*;

// Geometry: each typed number begins an entry of its list ("1" of "16" and
// "128", "6" of "64", "3" of "32", "25" of "256", "12" of "128"); the
// completed entries would crop, resize and move something else.
TEST_F(Typing, GeometryRunsOnTheTypedNumbers) {
  using F = forms::frmAnalysis;
  const auto p = [](int r, int c) { return r * 4 + c; };
  struct Case {
    const char* name;
    QRadioButton* F::*option;
    std::vector<std::pair<AnalysisList, const char*>> typed;
    bool unwrap;  // clicks "Wrap the image around the edge ..." off first
    int rows, cols;
    std::function<int(int, int)> expected;
  };
  const Case cases[] = {
      // Column 1, row 6, 10 wide and 3 high.
      {"crop", &F::Crop, {{&F::Row_im, "1"}, {&F::Col_im, "6"}, {&F::Heitht_im, "10"}, {&F::Width_im, "3"}},
       false, 3, 10, [&](int r, int c) { return p(r + 6, c + 1); }},
      {"resize", &F::Resize, {{&F::resize_col, "25"}, {&F::resize_row, "12"}}, false, 12, 25, nullptr},
      // 6 right and 3 down, the uncovered part filled with 1.
      {"translate", &F::Translate,
       {{&F::Right_translate, "6"}, {&F::Down_translate, "3"}, {&F::gray_translate, "1"}}, true, 40, 50,
       [&](int r, int c) { return r < 3 || c < 6 ? 1 : p(r - 3, c - 6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& m = shownMain();
    m.AddImage2Queue(place(40, 50), "img", 0);
    ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));
    auto& a = analysis();
    clickOption(a.*c.option);
    ASSERT_TRUE((a.*c.option)->isChecked());
    if (c.unwrap) {
      clickOption(a.Wrap_translate);
      ASSERT_FALSE(a.Wrap_translate->isChecked());
    }
    for (auto [list, text] : c.typed) EXPECT_EQ(typedInto(a.*list, text), text);
    const auto out = clickedApply(a);
    EXPECT_EQ(shownTexts(), QStringList{});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(holds(out[0], c.rows, c.cols, c.expected));
    a.Unload();
    closeMain(true);
    shownTexts();  // the question about the unsaved images
  }
}

// Edge/Line Detection: the post threshold "3" (of "32") reaches the
// detector, a low Canny factor "0" (of "0.25") is refused, and the typed
// threshold of "Threshold current image at" is the one applied.
TEST_F(Typing, EdgeDetectionRunsOnTheTypedNumbers) {
  auto& m = shownMain();
  m.AddImage2Queue(place(20, 30), "img", 0);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisEdgeLineDetection")));
  auto& a = analysis();
  ConsoleRecorder console;

  clickOption(a.PrewittED);
  EXPECT_EQ(typedInto(a.PostThresHoldED, "3"), "3");
  ASSERT_EQ(clickedApply(a).size(), 1u);
  EXPECT_EQ(shownTexts(), QStringList{});
  // Program, pre-filter, mask size, keep DC, threshold, projection, angle flag, angle.
  EXPECT_EQ(console.after("Edge_Detect_Filter"), QStringList{"8, 0, 3, 0, 3, 0, 0, 0"});

  clickOption(a.CannyED);
  EXPECT_EQ(typedInto(a.cmbEDLowThreshold, "0"), "0");
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(),
            QStringList{"The low threshold or high threshold should be within the range of (0, 10).\n"
                        "Low threshold factor: a number above 0 and below 10."});
  EXPECT_TRUE(console.calls("Canny_Filter").isEmpty());

  ASSERT_TRUE(focusOn(a.ThresholdvalED));
  typeKeys("100");
  EXPECT_EQ(a.ThresholdvalED->text(), "100");
  const auto out = queuedBy([&a] { click(a.Command3); });
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(holds(out[0], 20, 30, [](int r, int c) { return r * 4 + c > 100 ? 255 : 0; }));
}

// Segmentation: "6" and "3" grey levels (of "64" and "32") quantise a ramp
// of every grey value into six and three values.
TEST_F(Typing, SegmentationRunsOnTheTypedNumbers) {
  auto& m = shownMain();
  m.AddImage2Queue(storeGray(16, 16, [](int r, int c) { return r * 16 + c; }), "ramp", 0);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisSegmentation")));
  auto& a = analysis();
  clickOption(a.GrayQuant);
  for (int levels : {6, 3}) {
    SCOPED_TRACE(levels);
    EXPECT_EQ(typedInto(a.num_bits_grayquant, QString::number(levels)), QString::number(levels));
    const auto out = clickedApply(a);
    EXPECT_EQ(shownTexts(), QStringList{});
    ASSERT_EQ(out.size(), 1u);
    const qelt::ImagePtr im = qelt::Store::instance().image(out[0]);
    ASSERT_TRUE(im);
    std::set<double> values;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) values.insert(at(*im, r, c));
    EXPECT_EQ(values.size(), static_cast<size_t>(levels));
  }
}

// The enhancement dialog opened on a tab by its menu item, with operation
// `n` chosen by a click on its option.
forms::frmEnhancement& enhancementOn(forms::frmMain& m, const char* menu, int n) {
  EXPECT_TRUE(chooseMenuItem(m.menuBar(), m.control(menu)));
  processEvents();
  auto& d = ::frmEnhancement();
  clickOption(d.CommandOptions[n]);
  EXPECT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp(n));
  return d;
}

// Histograms: Histogram Slide up and down by the amount typed ("1" begins
// "10" and "100", "5" begins "50", "3" begins "30").
TEST_F(Typing, HistogramSlideIsByTheTypedAmount) {
  auto& m = shownMain();
  m.AddImage2Queue(place(7, 9), "img", 0);
  auto& d = enhancementOn(m, "mnuEnhanceHistograms", 2);
  for (auto [down, text, by] : {std::tuple{false, "1", 1}, {false, "5", 5}, {true, "3", -3}}) {
    SCOPED_TRACE(text);
    clickOption(down ? d.Option11 : d.Option10);
    EXPECT_EQ(typedInto(d.Combo1, text), text);
    const auto out = queuedBy([&d] { click(d.OK); });
    EXPECT_EQ(shownTexts(), QStringList{});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(holds(out[0], 7, 9, [by](int r, int c) { return std::max(r * 4 + c + by, 0); }));
  }
}

// Pseudocolor and Sharpening: the cut-off frequencies of the frequency
// domain mapping ("5" begins "50", "20" begins "200") and the high boost's
// centre value ("2" begins "25") reach the server as typed.
TEST_F(Typing, PseudocolorAndSharpeningPassTheTypedNumbers) {
  using E = forms::frmEnhancement;
  const struct {
    const char* menu;
    int operation;
    std::vector<std::pair<QComboBox* E::*, const char*>> typed;
    const char* function;
    const char* arguments;  // how the call's arguments after the image begin
  } cases[] = {
      {"mnuEnhancePseudocolor", 14, {{&E::Combo1, "5"}, {&E::Combo2, "20"}}, "Pseudo_Freq", "5, 20, "},
      {"mnuEnhanceSharpening", 19, {{&E::Combo2, "2"}}, "HighBoost", "3, 2, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    auto& m = shownMain();
    m.AddImage2Queue(place(16, 16), "img", 0);
    auto& d = enhancementOn(m, c.menu, c.operation);
    for (auto [list, text] : c.typed) EXPECT_EQ(typedInto(d.*list, text), text);
    ConsoleRecorder console;
    ASSERT_EQ(queuedBy([&d] { click(d.OK); }).size(), 1u);
    EXPECT_EQ(shownTexts(), QStringList{});
    const QStringList calls = console.after(c.function);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].startsWith(c.arguments)) << calls[0].toStdString();
  }
}

// Smoothing: a median mask of "1" (which begins "11") is refused with the
// message, and the list then shows the least size.
TEST_F(Typing, MedianMaskBelowThreeIsRefused) {
  auto& m = shownMain();
  m.AddImage2Queue(place(8, 8), "img", 0);
  auto& d = enhancementOn(m, "mnuEnhanceSmoothing", 26);
  EXPECT_EQ(typedInto(d.Combo1, "1"), "1");
  EXPECT_TRUE(queuedBy([&d] { click(d.OK); }).empty());
  EXPECT_EQ(shownTexts(), QStringList{"The mask size should be equal to or greater than 3.\nMask size: a whole number from 3 to 17."});
  EXPECT_EQ(d.Combo1->currentText(), "3");
}

// Utilities: each operation chosen from its menu item, its numbers typed
// ("6" begins "64", "12" "128", "25" "256", "1" "1.2", "5" "50").
TEST_F(Typing, UtilitiesRunOnTheTypedNumbers) {
  using U = forms::frmUtilities;
  const auto p = [](int r, int c) { return r * 4 + c; };
  struct Case {
    const char* menu;
    QAbstractButton* (*option)(U&);  // clicked first, when given
    std::vector<std::pair<QComboBox* (*)(U&), const char*>> typed;
    int rows, cols;
    std::function<int(int, int)> expected;
  };
  const Case cases[] = {
      {"mnuUtilBlackImage", nullptr,
       {{[](U& u) { return u.ComboBlackImage[0]; }, "6"}, {[](U& u) { return u.ComboBlackImage[1]; }, "12"}}, 6, 12,
       [](int, int) { return 0; }},
      {"mnuUtilBrightenDarken", nullptr, {{[](U& u) { return u.ComboBrightenFactor; }, "1"}}, 40, 50, p},
      {"mnuUtilBinaryThreshold", [](U& u) -> QAbstractButton* { return u.OptionInByte1; },
       {{[](U& u) { return u.ComboThreshold; }, "5"}}, 40, 50, [&](int r, int c) { return p(r, c) > 5 ? 255 : 0; }},
      {"mnuUtilResize", nullptr,
       {{[](U& u) { return u.ComboResize[1]; }, "25"}, {[](U& u) { return u.ComboResize[0]; }, "12"}}, 12, 25, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    auto& m = shownMain();
    m.AddImage2Queue(place(40, 50), "img", 0);
    m.control(c.menu)->trigger();
    processEvents();
    auto* u = forms::loadedForm<U>();
    ASSERT_NE(u, nullptr);
    ASSERT_TRUE(u->isVisible());
    if (c.option) {
      clickOption(c.option(*u));
      ASSERT_TRUE(c.option(*u)->isChecked());
    }
    for (auto [list, text] : c.typed) EXPECT_EQ(typedInto(list(*u), text), text);
    const auto out = queuedBy([u] { click(u->OK); });
    EXPECT_EQ(shownTexts(), QStringList{});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(holds(out[0], c.rows, c.cols, c.expected));
    u->Unload();
    closeMain(true);
    shownTexts();  // the question about the unsaved images
  }
}

TEST_F(Typing, TransformBlockSizeIsWhatWasTyped) {
  auto& m = shownMain();
  m.AddImage2Queue(pattern(64, 80), "img", 0);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisTransforms")));
  auto& a = analysis();
  click(a.DCT);
  ASSERT_TRUE(a.DCT->isChecked());
  // "6" begins the list's "64"; "1" begins "16" and "128".
  for (auto [text, message] : {std::pair{"6", QString("Block size should be the power of 2.")},
                               {"12", QString("Block size should be the power of 2.")},
                               {"1", QString()}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(typedInto(a.BlackSizeTF, text), text);
    const size_t queued = ImageQueue.size();
    click(a.Apply);
    processEvents();
    EXPECT_EQ(shownTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
    // A refused size stays as typed; an accepted one made an image.
    if (!message.isEmpty()) {
      EXPECT_EQ(a.BlackSizeTF->currentText(), text);
      EXPECT_EQ(ImageQueue.size(), queued);
    } else {
      EXPECT_GT(ImageQueue.size(), queued);
    }
  }
}

TEST_F(Typing, GreyLevelCountIsWhatWasTyped) {
  auto& m = shownMain();
  m.AddImage2Queue(pattern(32, 32), "img", 0);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuCompPreprocessing")));
  auto& d = ::frmCompression();
  click(d.CommandOptions[4]);
  ASSERT_TRUE(d.CommandOptions[4]->isChecked());
  // "12" begins the list's "128".
  EXPECT_EQ(typedInto(d.ComboBox[0], "12"), "12");
  click(d.OK);
  processEvents();
  EXPECT_EQ(shownTexts(), QStringList{"Number of gray levels should be the power of 2."});
  EXPECT_EQ(d.ComboBox[0]->currentText(), "12");
  d.Unload();
}

TEST_F(Typing, MinkowskiOrderIsWhatWasTyped) {
  auto& m = shownMain();
  m.AddImage2Queue(pattern(16, 16), "img", 0);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisPatternClassification")));
  processEvents();
  auto* p = forms::loadedForm<forms::frmAnalysisPatternClassification>();
  ASSERT_NE(p, nullptr);
  // Minkowski distance shows its r.
  clickOption(p->Option10);
  ASSERT_TRUE(p->Option10->isChecked());
  // "1" begins the list's "10".
  EXPECT_EQ(typedInto(p->Combo1, "1"), "1");
  EXPECT_EQ(p->Combo1->lineEdit()->selectedText(), "");
  p->Unload();
}

}  // namespace
