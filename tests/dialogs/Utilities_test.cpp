// The Utilities dialog: its menu items, panels, Reset, activation and pickers, the
// Apply frame and its arithmetic, logic, compare and filter rows, the blur
// mask and the mask editors.
#include <cmath>
#include <functional>

#include <QMouseEvent>
#include <QApplication>
#include <QKeyEvent>

#include <opencv2/imgproc.hpp>

#include "common/Globals.h"
#include "common/SetAndNotify.h"
#include "dialogs/utilities/frmMaskEditors.h"
#include "dialogs/utilities/frmUtilities.h"
#include "platform/Twips.h"
#include "platform/WaitCursor.h"
#include "tests/dialogs/UtilitiesHarness.h"
#include "viewer/frmViewer.h"

using namespace qelt::test;

namespace {

// A panel counts as shown only when all three hold: it sits at the dialog's left edge, at
// formY(40) from the top, and is enabled. A panel that was moved back but left disabled fails the
// check.
bool shownPanel(const QWidget* p) { return p->x() == 0 && p->y() == platform::formY(40) && p->isEnabled(); }
// The parked state is the reverse of shownPanel: moved out to formX(-20000) and disabled. A panel
// that was only hidden, or moved away but still enabled, fails both checks. The tests therefore
// catch a panel left half-switched.
bool parked(const QWidget* p) { return p->x() == platform::formX(-20000) && !p->isEnabled(); }

// Item texts are collected in list order, so comparing with a QStringList checks both the order
// and the entries.
QStringList items(const QComboBox* c) {
  QStringList out;
  for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  return out;
}

// Typed over the box's text, selected first, as the user replaces it: the
// box never stands empty between the old number and the new.
void typeOver(QComboBox* box, const QString& text) {
  // An ASSERT inside a void helper returns only from the helper. The focus must be on the box
  // before Ctrl+A, or the select-all lands elsewhere and the typed text is appended to the old
  // number.
  ASSERT_TRUE(focusOn(box));
  pressKey(Qt::Key_A, Qt::ControlModifier);
  typeKeys(text, false);
}

// Only a release is sent, with no press before it, at the widget's centre. The button state after
// the release is NoButton. Tests use this to reach handlers that act on a mouse release, such as
// the editor openers on the filter options.
void release(QWidget* w, Qt::MouseButton button) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent e(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Press and release are delivered straight to the given widget with sendEvent, whatever has the
// focus. The text argument carries the character that a line edit inserts.
void key(QWidget* w, Qt::Key k, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &up);
}

// The fixture adds one step to the harness teardown. It rebuilds the SpecifyFilterPresets
// singleton before the base teardown, because tests write into its PresetMasks. Without this, a
// changed preset would carry into the next test.
class Utilities : public UtilitiesTest {
 protected:
  void TearDown() override {
    SpecifyFilterPresetsReset();
    UtilitiesTest::TearDown();
  }
  // Form_Initialize refills the singleton's presets. The Reset test relies on this too: a value
  // poked into PresetMasks comes back as 1.0 after Reset.
  static void SpecifyFilterPresetsReset() { forms::SpecifyFilterPresets::instance().Form_Initialize(); }

  // Searches the main window's queue for the entry whose index equals the slot. If no entry has
  // that index the result is 0, not a failure. Slots keep their index after an earlier entry is
  // removed, so handleOf(2) still finds the third image once slot 1 is gone.
  int32_t handleOf(int slot) const {
    for (const auto& q : main->queuedImages())
      if (q.index == slot) return q.handle;
    return 0;
  }
  // The last queued image and its caption.
  forms::QueuedImage lastQueued() const { return main->queuedImages().back(); }
  // The texts of every message box the fake recorded, in the order shown. Tests clear the fake's
  // shown list first when they want only the boxes from one click.
  QStringList boxes() const { return fakes().messageBox->texts(); }

};

// ---------------------------------------------------------------- menu items

TEST_F(Utilities, EveryMenuItemSetsItsCaptionPanelResetAndApply) {
  // Each item chosen by the captions the user reads in the workspace's popup.
  struct Row {
    // The Utilities submenu group that holds the item, as passed to chooseOperation.
    const char* group;
    const char* item;
    const char* caption;
    // A pointer to the dialog member that holds the item's panel. u.*(r.panel) reads it from the
    // live dialog, so one table serves every panel.
    QWidget* forms::frmUtilities::*panel;
    // Whether the Reset button must be enabled for this item.
    bool reset;
    // Whether OK must be visible. It is false only for the three filter items whose editor windows
    // do the applying.
    bool apply;
  };
  using U = forms::frmUtilities;
  // Two items share a panel: Gray to Color and Pseudocolor both show PctEnhancePseudocolor.
  // Captions need not match item texts; the item "Sharping" gives the caption "...->Sharpening",
  // and the case differs in many rows.
  const Row rows[] = {
      {"ArithLogic", "Add", "Utilities->Arith/Logic->Add", &U::pctArithLogic, false, true},
      {"ArithLogic", "Subtract", "Utilities->Arith/Logic->Subtract", &U::pctArithLogic, false, true},
      {"ArithLogic", "Multiply", "Utilities->Arith/Logic->Multiply", &U::pctArithLogic, true, true},
      {"ArithLogic", "Divide", "Utilities->Arith/Logic->Divide", &U::pctArithLogic, false, true},
      {"ArithLogic", "AND", "Utilities->Arith/Logic->And", &U::pctArithLogic, false, true},
      {"ArithLogic", "OR", "Utilities->Arith/Logic->Or", &U::pctArithLogic, false, true},
      {"ArithLogic", "XOR", "Utilities->Arith/Logic->Xor", &U::pctArithLogic, false, true},
      {"ArithLogic", "NOT", "Utilities->Arith/Logic->Not", &U::pctArithLogic, false, true},
      {"Compare", "Compare Two Images", "Utilities->Compare->Compare two images", &U::PctMiscCompareImages, true, true},
      {"Convert", "Binary Threshold", "Utilities->Convert->Binary Threshold", &U::pctThreshold, true, true},
      {"Convert", "Halftone", "Utilities->Convert->Halftone", &U::pctHalftone, true, true},
      {"Convert", "Color Space", "Utilities->Convert->Color Space", &U::pctColorSpace, true, true},
      {"Convert", "Gray Level Quantization", "Utilities->Convert->Gray Level Quantization", &U::pctGrayLevelQuantization, true, true},
      {"Convert", "Gray Code-Natural Binary", "Utilities->Convert->Gray Code-natural Binary", &U::pctGrayCodeNatural, true, true},
      {"Convert", "Color to Gray", "Utilities->Convert->Color To Gray", &U::pctColorToGray, true, true},
      {"Convert", "Data Type", "Utilities->Convert->Data Type", &U::pctDataType, true, true},
      {"Convert", "Label Image", "Utilities->Convert->Label Image", &U::pctLabelImage, false, true},
      {"Convert", "Gray to Color", "Utilities->Convert->Gray To Color", &U::PctEnhancePseudocolor, true, true},
      {"Size", "Crop", "Utilities->Size->Crop", &U::PctSizeCrop, true, true},
      {"Size", "Double Size", "Utilities->Size->Double Size", &U::pctSizeDouble, false, true},
      {"Size", "Resize", "Utilities->Size->Resize", &U::PctSizeResize, true, true},
      {"Size", "Spatial Quant", "Utilities->Size->Spatial Quant", &U::PctSizeSpatialQuant, true, true},
      {"Stats", "Image Data Range", "Utilities->Stats->Image data range", &U::PctMiscImageDataRange, true, true},
      {"Stats", "Image Statistics", "Utilities->Stats->Image Statistics", &U::PctMiscImageStatistics, true, true},
      {"Create", "Checkerboard", "Utilities->Create->Checkerboard", &U::pctCreateCheckerboard, true, true},
      {"Create", "Circle", "Utilities->Create->Circle", &U::pctCreateCircle, true, true},
      {"Create", "Ellipse", "Utilities->Create->Ellipse", &U::pctCreateEllipse, true, true},
      {"Create", "Line", "Utilities->Create->Line", &U::pctCreateLine, true, true},
      {"Create", "Rectangle", "Utilities->Create->Rectangle", &U::pctCreateRectangle, true, true},
      {"Create", "Cosine Wave", "Utilities->Create->Cosine wave", &U::pctCreateCosineWave, true, true},
      {"Create", "Sine Wave", "Utilities->Create->Sine wave", &U::pctCreateSineWave, true, true},
      {"Create", "Square Wave", "Utilities->Create->Square wave", &U::pctCreateSquareWave, true, true},
      {"Create", "Extract Band", "Utilities->Create->Extract band", &U::pctCreateExtractBand, true, true},
      {"Create", "Assemble Bands", "Utilities->Create->Assemble bands", &U::pctCreateAssembleBands, false, true},
      {"Create", "Border Mask", "Utilities->Create->Border mask", &U::pctCreateBorderMask, false, true},
      {"Create", "Border Image", "Utilities->Create->Border image", &U::pctCreateBorderImage, false, true},
      {"Create", "Black Image", "Utilities->Create->Black image", &U::pctCreateBlackImage, true, true},
      {"Create", "Add Noise", "Utilities->Create->Add noise", &U::pctCreateNoise, true, true},
      {"Enhance", "Brighten/Darken", "Utilities->Enhance->Brighten/Darken", &U::PctEnhanceBrightenDarken, true, true},
      {"Enhance", "Edge Enhancement", "Utilities->Enhance->Edge enhancement", &U::PctEnhanceEdgeEnhancement, true, true},
      {"Enhance", "Histogram Equalization", "Utilities->Enhance->Histogram equalization", &U::PctEnhanceHistogramEqualization, true, true},
      {"Enhance", "Histogram Stretch", "Utilities->Enhance->Histogram stretch", &U::PctEnhanceHistogramStretch, true, true},
      {"Enhance", "Pseudocolor", "Utilities->Enhance->Pseudocolor", &U::PctEnhancePseudocolor, true, true},
      {"Enhance", "Sharping", "Utilities->Enhance->Sharpening", &U::PctEnhanceSharpening, true, true},
      {"Filter", "Mean", "Utilities->Filter->Mean", &U::PctFilterMean, true, true},
      {"Filter", "Median", "Utilities->Filter->Median", &U::PctFilterMedian, true, true},
      {"Filter", "Difference Filter", "Utilities->Filter->Difference filter", &U::pctFilterEmbossFilter, true, false},
      {"Filter", "Laplacian filter", "Utilities->Filter->Laplacian filter", &U::pctFilterLaplacianFilter, true, false},
      {"Filter", "Specify a Filter", "Utilities->Filter->Specify a filter", &U::PctFilterSpecifyFilter, true, false},
      {"Filter", "Specify a Blur", "Utilities->Filter->Specify a blur", &U::PctFilterSpecifyBlur, true, true},
  };
  // On first load the title is plain "Utilities" and the empty panel pctNone is shown.
  forms::frmUtilities& u = ::frmUtilities();
  EXPECT_EQ(u.windowTitle(), "Utilities");
  EXPECT_TRUE(shownPanel(u.pctNone));
  // Pratt is chosen first because its panel is not one of the parked panels: it is placed at (0,
  // 0) instead. Each later item must hide it, which is what the check on pctComparePrattMerit
  // below confirms.
  chooseOperation(Op::PrattMerit);  // the Pratt panel first: every later item hides it
  for (const Row& r : rows) {
    SCOPED_TRACE(r.item);
    ASSERT_NO_FATAL_FAILURE(chooseOperation(r.group, r.item));
    EXPECT_EQ(u.windowTitle(), r.caption);
    // Among the parked panels, exactly the row's panel is shown. The next loop checks that every
    // other one is fully parked (moved and disabled), not just not shown.
    for (QWidget* p : u.parkedPanels()) EXPECT_EQ(shownPanel(p), p == u.*(r.panel)) << p->objectName().toStdString();
    for (QWidget* p : u.parkedPanels()) {
      if (p != u.*(r.panel)) {
        EXPECT_TRUE(parked(p)) << p->objectName().toStdString();
      }
    }
    EXPECT_FALSE(u.pctComparePrattMerit->isVisibleTo(&u));
    EXPECT_EQ(u.Reset->isEnabled(), r.reset);
    // isVisibleTo(&u) checks visibility relative to the dialog, so it holds even when the dialog
    // window itself is not shown.
    EXPECT_EQ(u.OK->isVisibleTo(&u), r.apply);
  }
  // The Pratt item is checked on its own. Its panel is at (0, 0) and visible, while all the parked
  // panels are parked, including pctNone.
  chooseOperation(Op::PrattMerit);
  EXPECT_EQ(u.windowTitle(), "Utilities->Compare->Pratt Figure of Merit");
  EXPECT_TRUE(u.pctComparePrattMerit->isVisibleTo(&u));
  EXPECT_EQ(u.pctComparePrattMerit->pos(), QPoint(0, 0));
  for (QWidget* p : u.parkedPanels()) EXPECT_TRUE(parked(p));
  // The scale list starts at position 0 ("1/9"). The factors array is sampled at positions 0, 3, 5
  // and 6, giving 1/9, 1/3, 1 and 0.
  EXPECT_EQ(common::listIndex(u.cmbPrattScaleFactor), 0);
  EXPECT_EQ(u.cmbPrattScaleFactor->currentText(), "1/9");
  EXPECT_DOUBLE_EQ(u.PrattScaleFactors[0], 1.0 / 9.0);
  EXPECT_DOUBLE_EQ(u.PrattScaleFactors[3], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(u.PrattScaleFactors[5], 1.0);
  EXPECT_DOUBLE_EQ(u.PrattScaleFactors[6], 0.0);
  EXPECT_TRUE(u.Reset->isEnabled());
  // No operation besides these (no Gaussian filter, for one).
  EXPECT_EQ(u.Operations.rows().size(), std::size(rows) + 1);
}

TEST_F(Utilities, ArithLogicOperationsShowTheirOwnControls) {
  forms::frmUtilities& u = ::frmUtilities();
  struct Row {
    forms::UtilitiesOp operation;
    const char* label;
    bool second;
    bool multiply;
  };
  // Not is the only unary row, so it hides the second-image picker. Multiply alone shows the
  // image-or-constant choice, the constant list and the clipping options.
  const Row rows[] = {{Op::Not, "Not", false, false},
                      {Op::Add, "Add", true, false},
                      {Op::Multiply, "Multiply", true, true},
                      {Op::Xor, "Xor", true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.operation);
    ASSERT_NO_FATAL_FAILURE(chooseOperation(r.operation));
    EXPECT_EQ(u.LabelOperation->text(), r.label);
    EXPECT_EQ(u.ComboSecondImage->isVisibleTo(&u), r.second);
    EXPECT_EQ(u.LabelSecondImage->isVisibleTo(&u), r.second);
    // Each pointer is cast to QWidget* so the braced list has a single element type for the
    // range-for.
    for (QWidget* w : {static_cast<QWidget*>(u.OptionMultiplyWithImage), static_cast<QWidget*>(u.OptionMultiplyByConstant),
                       static_cast<QWidget*>(u.ComboMiltiplyByConstant), static_cast<QWidget*>(u.optWith),
                       static_cast<QWidget*>(u.optWithout), static_cast<QWidget*>(u.LabelByteClipping)})
      EXPECT_EQ(w->isVisibleTo(&u), r.multiply);
  }
}

// Choosing another operation and coming back leaves the Mean box at the typed 7. Image Statistics,
// though, empties its text each time it is chosen. Cancel hides the dialog but keeps the last
// title.
TEST_F(Utilities, ChoosingAgainKeepsValuesButStatisticsEmptiesItsTextAndHelpOpensTheDialogsFile) {
  forms::frmUtilities& u = dialog(Op::Mean);
  typeInto(u.ComboMean, "7");
  chooseOperation(Op::Add);
  chooseOperation(Op::Mean);
  EXPECT_EQ(u.ComboMean->currentText(), "7");
  chooseOperation(Op::ImageStatistics);
  u.TextStatistics->setPlainText("old");
  chooseOperation(Op::Add);
  chooseOperation(Op::ImageStatistics);
  EXPECT_EQ(u.TextStatistics->toPlainText(), "");
  click(u.cmdUtilitiesHelp);
  ASSERT_EQ(fakes().helpViewer->requests.size(), 1u);
  // The help viewer fake records one request, and its file name is matched case-insensitively at
  // the end only.
  EXPECT_TRUE(fakes().helpViewer->requests[0].helpFile.endsWith("QeltbenchHelp.chm", Qt::CaseInsensitive));
  click(u.Cancel);
  EXPECT_FALSE(u.isVisible());
  EXPECT_EQ(u.windowTitle(), "Utilities->Stats->Image Statistics");
}

// ---------------------------------------------------------------- panels

TEST_F(Utilities, PanelsHoldTheirItemsAndDesignValues) {
  // These are the values set at load, before any Reset; several differ from what Reset writes (see
  // the Reset test).
  forms::frmUtilities& u = ::frmUtilities();
  EXPECT_EQ(items(u.ComboMiltiplyByConstant),
            (QStringList{"0.2", "0.5", "0.8", "1.2", "1.5", "1.8", "2.0", "2.5", "3.0"}));
  EXPECT_EQ(u.ComboMiltiplyByConstant->currentText(), "2.0");
  EXPECT_EQ(u.ComboHalftoneThreshold->currentText(), "0.5");
  // The design text "0.5" is not one of the list's entries, so its list position is -1. Reset
  // later writes "0.50", a different text.
  EXPECT_EQ(common::listIndex(u.ComboHalftoneThreshold), -1);
  EXPECT_EQ(u.ComboColorSpace->currentText(), "PCT");
  // Item data for Color Space position 7 is 7. Other lists carry data that is not their position:
  // Cosine wave's item 1 holds 2 and Spatial Quantization's item 0 holds 1.
  EXPECT_EQ(u.ComboColorSpace->itemData(7).toInt(), 7);
  // Check2 starts checked but disabled. This matches the rule below that it is greyed out while
  // Color Space sits at list position 6.
  EXPECT_FALSE(u.Check2->isEnabled());
  EXPECT_TRUE(u.Check2->isChecked());
  EXPECT_FALSE(u.Check3->isChecked());
  EXPECT_EQ(u.ComboRectangle[2]->currentText(), "96");
  EXPECT_EQ(u.ComboRectangle[4]->currentText(), "64");
  EXPECT_EQ(u.ComboSquareWave[3]->currentText(), "Horizontal");
  EXPECT_EQ(u.ComboCosineWave[3]->itemData(1).toInt(), 2);
  EXPECT_EQ(u.ComboSpatialQuantization[2]->itemData(0).toInt(), 1);
  EXPECT_EQ(u.OptionExtractBand[1]->text(), "Band2");
  EXPECT_TRUE(u.OptionNoise[2]->isChecked());
  EXPECT_TRUE(u.OptionUseCurrentImage->isChecked());
  EXPECT_FALSE(u.ComboNoise[2]->isVisibleTo(&u));
  EXPECT_EQ(u.TextDataRange[3]->text(), "255");
  EXPECT_EQ(u.TextDataRange[6]->text(), "0");
  EXPECT_TRUE(u.OptionEdgeEnhancement[1]->isChecked());
  // Panels other than the shown one are parked and disabled, so isEnabledTo(panel) is used: it
  // reports the option's own state apart from its parent's.
  EXPECT_FALSE(u.OptionHistogramEqualization[2]->isEnabledTo(u.PctEnhanceHistogramEqualization));
  // The pseudocolour lists were set at load, the picture lists too.
  EXPECT_EQ(common::listIndex(u.ComboPseudocolor[0]), 1);
  EXPECT_EQ(common::listIndex(u.ComboPseudocolor[4]), 2);
  // The picture lists hold 5 entries, and picture list 2 starts at position 2.
  EXPECT_EQ(u.ImageCombo[0]->count(), 5);
  EXPECT_EQ(u.ImageCombo[2]->currentIndex(), 2);
  // Boxes 0 to 34 but 25 and 31.
  for (int i = 0; i < 35; ++i) EXPECT_EQ(u.txtCurrentImage[static_cast<size_t>(i)] == nullptr, i == 25 || i == 31) << i;
  // Every list is editable but the edge-image list.
  for (QComboBox* c : u.findChildren<QComboBox*>()) {
    if (c == u.cmbEDImages || std::find(u.ImageCombo.begin(), u.ImageCombo.end(), c) != u.ImageCombo.end())
      EXPECT_FALSE(c->isEditable());
    else
      EXPECT_TRUE(c->isEditable());
  }
}

TEST_F(Utilities, OptionHandlersShowAndHideTheirControls) {
  // Each row k is noise kind OptionNoise[k]; each column c is ComboNoise[c] with its
  // LabelNoise[c]. Reading the table, kind 2 shows variance and mean, and kind 5 shows only pepper
  // and salt.
  forms::frmUtilities& u = dialog(Op::AddNoise);
  // Kinds: Variance, Mean, Alpha, pepper, salt.
  const bool shown[6][5] = {{1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0},
                            {1, 1, 0, 0, 0}, {1, 0, 1, 0, 0}, {0, 0, 0, 1, 1}};
  // OptionNoise[6] switches the source away from the current image. ComboNoise[5] then shows and
  // current-image box 29 hides, and each kind click below must leave that alone.
  clickOption(u.OptionNoise[6]);
  // The kinds are visited out of order, so each one is reached from a different previous kind. The
  // loop ends on kind 2, the default that Reset restores.
  for (int k : {4, 5, 0, 3, 1, 2}) {
    SCOPED_TRACE(k);
    clickOption(u.OptionNoise[static_cast<size_t>(k)]);
    for (int c = 0; c < 5; ++c) {
      EXPECT_EQ(u.ComboNoise[static_cast<size_t>(c)]->isVisibleTo(&u), shown[k][c]);
      EXPECT_EQ(u.LabelNoise[static_cast<size_t>(c)]->isVisibleTo(&u), shown[k][c]);
    }
    // The kinds leave the source's controls alone.
    EXPECT_TRUE(u.ComboNoise[5]->isVisibleTo(&u));
    EXPECT_FALSE(u.txtCurrentImage[29]->isVisibleTo(&u));
    EXPECT_TRUE(u.OptionNoise[6]->isChecked());
  }
  // Going back to the current image shows box 29 and hides ComboNoise[6] and LabelNoise[5], yet
  // kind 2 stays checked. Source and kind are separate option groups.
  clickOption(u.OptionUseCurrentImage);
  EXPECT_TRUE(u.txtCurrentImage[29]->isVisibleTo(&u));
  EXPECT_FALSE(u.ComboNoise[6]->isVisibleTo(&u));
  EXPECT_FALSE(u.LabelNoise[5]->isVisibleTo(&u));
  EXPECT_TRUE(u.OptionNoise[2]->isChecked());

  // Halftone option 1 shows the threshold list and option 3 hides it again.
  chooseOperation(Op::Halftone);
  clickOption(u.OptionHalftone[1]);
  EXPECT_TRUE(u.ComboHalftoneThreshold->isVisibleTo(&u));
  clickOption(u.OptionHalftone[3]);
  EXPECT_FALSE(u.ComboHalftoneThreshold->isVisibleTo(&u));

  // Pseudocolor option 1 swaps the five colour lists for the three picture lists. Option 0 brings
  // back the colour labels, with Label4[1] hidden.
  chooseOperation(Op::Pseudocolor);
  clickOption(u.OptionPseudocolor[1]);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(u.ImageCombo[static_cast<size_t>(i)]->isVisibleTo(&u));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(u.ComboPseudocolor[static_cast<size_t>(i)]->isVisibleTo(&u));
  clickOption(u.OptionPseudocolor[0]);
  EXPECT_FALSE(u.Label4[1]->isVisibleTo(&u));
  EXPECT_TRUE(u.LabelPseudocolor[4]->isVisibleTo(&u));

  // Color Space: enabled unless position 6; a typed text is position -1.
  chooseOperation(Op::ColorSpace);
  QWidget* cs = u.pctColorSpace;
  // CIE L*a*b* is at a position other than 6, so both checks are enabled. The PCT entry then
  // disables Check2 but leaves Check3 ticked.
  pick(u.ComboColorSpace, "CIE L*a*b*");
  EXPECT_TRUE(u.Check2->isEnabledTo(cs));
  EXPECT_TRUE(u.Check3->isEnabledTo(cs));
  tick(u.Check3, true);
  pick(u.ComboColorSpace, "PCT");
  EXPECT_FALSE(u.Check2->isEnabledTo(cs));
  EXPECT_TRUE(u.Check3->isChecked());
  // Lowercase "pct" matches no entry exactly, so its position is -1, which is not 6, and Check2 is
  // enabled again.
  typeInto(u.ComboColorSpace, "pct");  // typed: no position
  EXPECT_EQ(common::listIndex(u.ComboColorSpace), -1);
  EXPECT_TRUE(u.Check2->isEnabledTo(cs));
}

// ---------------------------------------------------------------- Reset

TEST_F(Utilities, ResetRestoresTheShownPanel) {
  // Reset writes its own values, not the load values. ComboRectangle[2] goes from the design 96 to
  // 0 and [4] from 64 to 256, and list [5] is placed on the "256" entry.
  forms::frmUtilities& u = dialog(Op::Rectangle);
  click(u.Reset);
  EXPECT_EQ(u.ComboRectangle[2]->currentText(), "0");
  EXPECT_EQ(u.ComboRectangle[3]->currentText(), "0");
  EXPECT_EQ(u.ComboRectangle[4]->currentText(), "256");
  EXPECT_EQ(common::listIndex(u.ComboRectangle[5]), u.ComboRectangle[5]->findText("256"));

  chooseOperation(Op::Halftone);
  // Option 1 shows the threshold list first, so the test can see Reset hide it again along with
  // selecting option 0.
  clickOption(u.OptionHalftone[1]);
  click(u.Reset);
  EXPECT_TRUE(u.OptionHalftone[0]->isChecked());
  // "0.50" here versus "0.5" at load: the Reset text has two decimals.
  EXPECT_EQ(u.ComboHalftoneThreshold->currentText(), "0.50");
  EXPECT_FALSE(u.ComboHalftoneThreshold->isVisibleTo(&u));

  chooseOperation(Op::ColorSpace);
  // Cylindrical, forward unticked and Check3 ticked are all changed away from what Reset sets.
  pick(u.ComboColorSpace, "Cylindrical");
  tick(u.CheckColorSpaceForward, false);
  tick(u.Check3, true);
  click(u.Reset);
  // Reset sets position 6, so the enable rule greys out Check2 and Check3 while the forward check
  // stays usable.
  EXPECT_EQ(common::listIndex(u.ComboColorSpace), 6);
  EXPECT_TRUE(u.CheckColorSpaceForward->isChecked());
  EXPECT_TRUE(u.Check2->isChecked());
  EXPECT_FALSE(u.Check3->isChecked());
  EXPECT_TRUE(u.CheckColorSpaceForward->isEnabledTo(u.pctColorSpace));
  EXPECT_FALSE(u.Check2->isEnabledTo(u.pctColorSpace));
  EXPECT_FALSE(u.Check3->isEnabledTo(u.pctColorSpace));

  // The noise panel ends alike from either source.
  chooseOperation(Op::AddNoise);
  // 6 means starting from the other-image source (OptionNoise[6]) and -1 from the current image.
  // Both must end the same after Reset.
  for (int source : {6, -1}) {
    SCOPED_TRACE(source);
    clickOption(source == 6 ? u.OptionNoise[6] : u.OptionUseCurrentImage);
    // 999 is typed while kind 0 shows the variance box, then kind 5 hides it. Reset must still put
    // "100" back into the hidden box.
    typeInto(u.ComboNoise[0], "999");  // while the variance shows
    clickOption(u.OptionNoise[5]);
    click(u.Reset);
    // After Reset: kind 2, current image as source, variance and mean shown per row 2 of the
    // table, and alpha back at 1.25.
    EXPECT_TRUE(u.OptionNoise[2]->isChecked());
    EXPECT_TRUE(u.OptionUseCurrentImage->isChecked());
    EXPECT_TRUE(u.txtCurrentImage[29]->isVisibleTo(&u));
    EXPECT_FALSE(u.ComboNoise[5]->isVisibleTo(&u));
    EXPECT_FALSE(u.ComboNoise[6]->isVisibleTo(&u));
    EXPECT_TRUE(u.ComboNoise[0]->isVisibleTo(&u));
    EXPECT_TRUE(u.ComboNoise[1]->isVisibleTo(&u));
    EXPECT_FALSE(u.ComboNoise[3]->isVisibleTo(&u));
    EXPECT_EQ(u.ComboNoise[0]->currentText(), "100");
    EXPECT_EQ(u.ComboNoise[2]->currentText(), "1.25");
  }

  // Specify a filter: no size option left selected, presets rebuilt.
  chooseOperation(Op::SpecifyFilter);
  clickOption(u.OptionSpecifyFilter[2]);
  typeInto(u.ComboSpecifyFilter, "mine");
  // The preset is changed directly in the singleton so the test can see Reset rebuild it to 1.0.
  // TearDown rebuilds it again for later tests.
  forms::SpecifyFilterPresets::instance().PresetMasks[2][0][5] = 2.5;
  click(u.Reset);
  for (QRadioButton* o : u.OptionSpecifyFilter) EXPECT_FALSE(o->isChecked());
  EXPECT_EQ(common::listIndex(u.ComboSpecifyFilter), 0);
  EXPECT_DOUBLE_EQ(forms::SpecifyFilterPresets::instance().PresetMasks[2][0][5], 1.0);
  // After Reset unchecks every option, a click still checks exactly one. The group stays usable.
  clickOption(u.OptionSpecifyFilter[1]);
  EXPECT_TRUE(u.OptionSpecifyFilter[1]->isChecked());  // still an exclusive group

  chooseOperation(Op::DifferenceFilter);
  clickOption(u.OptionEmbossFilter[4]);
  click(u.Reset);
  for (QRadioButton* o : u.OptionEmbossFilter) EXPECT_FALSE(o->isChecked());

  // A merit shown: an edge image with itself.
  queue(storeGray(8, 8, [](int r, int c) { return r == c ? 255 : 0; }), "edges.pgm");
  chooseOperation(Op::PrattMerit);
  activate(u);
  pick(u.cmbEDImages, "edges.pgm");
  pick(u.cmbPrattScaleFactor, "1/2");
  clickShown(u.OK);
  ASSERT_EQ(u.lblPrattResult->text(), "1.0000");
  // Reset puts the scale back on "1/9" and clears the merit text.
  click(u.Reset);
  EXPECT_EQ(u.cmbPrattScaleFactor->currentText(), "1/9");
  EXPECT_EQ(u.lblPrattResult->text(), "");

  // The data range of the edge image: Reset empties the boxes and leaves
  // them shown or hidden as they were.
  chooseOperation(Op::ImageDataRange);
  // Choosing Image Data Range fills its boxes at once for the current image, the edge image just
  // queued: box 1 reads 255.000.
  ASSERT_EQ(u.TextDataRange[1]->text(), "255.000");
  std::vector<bool> shownBefore;
  for (QLineEdit* t : u.TextDataRange) shownBefore.push_back(t->isVisibleTo(&u));
  click(u.Reset);
  for (size_t i = 0; i < u.TextDataRange.size(); ++i) {
    EXPECT_EQ(u.TextDataRange[i]->text(), "") << i;
    EXPECT_EQ(u.TextDataRange[i]->isVisibleTo(&u), shownBefore[i]) << i;
  }
  // For this one-band image boxes 0 and 1 are shown and box 2 is hidden. Reset blanks the text but
  // keeps that layout.
  EXPECT_TRUE(shownBefore[0] && shownBefore[1] && !shownBefore[2]);
}

TEST_F(Utilities, ResetOfTheNoOpCaptionsChangesNothing) {
  forms::frmUtilities& u = ::frmUtilities();
  chooseOperation(Op::Mean);
  typeInto(u.ComboMean, "9");
  chooseOperation(Op::Add);
  typeInto(u.ComboSecondImage, "x");
  chooseOperation(Op::LaplacianFilter);
  // Three values are set on three panels before the loop. The loop then visits operations whose
  // Reset must not touch them.
  clickOption(u.OptionLaplacianFilter[1]);
  // Reset is greyed out for these but the Laplacian filter, whose Reset
  // leaves the values alone too: the user's clicks change nothing.
  const std::pair<Op, bool> rows[] = {
      {Op::Add, false},         {Op::Not, false},       {Op::LabelImage, false},
      {Op::AssembleBands, false}, {Op::BorderMask, false}, {Op::DoubleSize, false},
      {Op::LaplacianFilter, true}};
  // Reset stays visible for every row but is enabled only for the Laplacian filter. Clicking a
  // disabled button does nothing, and the Laplacian Reset leaves its option checked.
  for (const auto& [s, enabled] : rows) {
    SCOPED_TRACE(s);
    ASSERT_NO_FATAL_FAILURE(chooseOperation(s));
    EXPECT_TRUE(u.Reset->isVisible());
    EXPECT_EQ(u.Reset->isEnabled(), enabled);
    click(u.Reset);
  }
  EXPECT_EQ(u.ComboMean->currentText(), "9");
  EXPECT_EQ(u.ComboSecondImage->currentText(), "x");
  EXPECT_TRUE(u.OptionLaplacianFilter[1]->isChecked());
  EXPECT_EQ(u.windowTitle(), "Utilities->Filter->Laplacian filter");
}

// ---------------------------------------------------------------- lifecycle

TEST_F(Utilities, ActivationRebuildsThePickersFromTheQueue) {
  // Three images: a and b are one-band 4 x 5, and c is three-band. They are queued in that order,
  // so queue slots 0, 1 and 2 hold a, b and c.
  const int32_t a = storeGray(4, 5, [](int r, int c) { return r + c; });
  const int32_t b = storeGray(4, 5, [](int, int) { return 7; });
  const int32_t c = storeByteImage(4, 5, 3, [](int k, int, int) { return k; });
  queue(a, "a.pgm");
  queue(b, "b.pgm");
  queue(c, "c.ppm");
  forms::frmUtilities& u = dialog(Op::Add);
  activate(u);
  EXPECT_TRUE(UtilitiesLoaded);
  // Activation fills each picker with the queued captions in queue order.
  EXPECT_EQ(items(u.ComboBand[2]), (QStringList{"a.pgm", "b.pgm", "c.ppm"}));
  // Each picker chosen on its operation's panel.
  pick(u.ComboSecondImage, "b.pgm");
  chooseOperation(Op::CompareTwoImages);
  pick(u.ComboCompareSecondImage, "c.ppm");
  chooseOperation(Op::AssembleBands);
  pick(u.ComboBand[0], "a.pgm");
  // The edge-image picker's tooltip is empty until a choice is made, then shows the chosen
  // caption.
  EXPECT_EQ(u.cmbEDImages->toolTip(), "");
  chooseOperation(Op::PrattMerit);
  pick(u.cmbEDImages, "c.ppm");
  EXPECT_EQ(u.cmbEDImages->toolTip(), "c.ppm");
  // Slot 1 (b) is removed, and the next activation rebuilds every picker from the queue.
  main->RemoveFromImageQueue(1);
  processEvents();
  activate(u);
  for (QComboBox* p : {u.ComboSecondImage, u.ComboCompareSecondImage, u.cmbEDImages, u.ComboBand[0],
                       u.ComboBand[1], u.ComboBand[2]}) {
    EXPECT_EQ(items(p), (QStringList{"a.pgm", "c.ppm"}));
    // Item data holds the image handle, checked against queue slots 0 and 2. The slot numbers do
    // not close up after b is gone.
    EXPECT_EQ(p->itemData(0).toInt(), handleOf(0));
    EXPECT_EQ(p->itemData(1).toInt(), handleOf(2));
  }
  // A picker whose image was removed ends with no choice (-1). The others keep their image, which
  // moves position: c drops from 2 to 1.
  EXPECT_EQ(u.ComboSecondImage->currentIndex(), -1);  // its image was closed
  EXPECT_EQ(u.ComboCompareSecondImage->currentIndex(), 1);
  EXPECT_EQ(u.cmbEDImages->currentIndex(), 1);
  EXPECT_EQ(u.ComboBand[0]->currentIndex(), 0);
  // The data-type label and current-image box 10 follow the current image. The box's tooltip
  // repeats its text.
  EXPECT_EQ(u.LabelDataType->text(), "BYTE");
  EXPECT_EQ(u.txtCurrentImage[10]->text(), main->GetCurrentImageString());
  EXPECT_EQ(u.txtCurrentImage[10]->toolTip(), main->GetCurrentImageString());

  // An empty tree clears the boxes only: from a viewer the user deletes all
  // the images, then clicks into the dialog.
  focusOn(main->viewerAt(main->GetCurrentViewerIndex()));
  ASSERT_NE(main->Workspace->activeSubWindow(), &u);
  ASSERT_TRUE(main->DeleteAllImage->isVisible());
  ASSERT_TRUE(main->DeleteAllImage->isEnabled());
  click(main->DeleteAllImage);
  processEvents();
  // With the tree empty, activation blanks the current-image boxes (0 and 34 checked) but leaves
  // the pickers as they were: ComboBand[1] still lists a and c.
  ASSERT_EQ(main->FileListTreeView->nodeCount(), 0);
  ASSERT_TRUE(focusOn(&u));
  ASSERT_EQ(main->Workspace->activeSubWindow(), &u);
  EXPECT_EQ(u.txtCurrentImage[0]->text(), "");
  EXPECT_EQ(u.txtCurrentImage[34]->text(), "");
  EXPECT_EQ(items(u.ComboBand[1]), (QStringList{"a.pgm", "c.ppm"}));
  // Unload clears the UtilitiesLoaded flag that activation set.
  u.Unload();
  EXPECT_FALSE(UtilitiesLoaded);
}

TEST_F(Utilities, CropFieldsSendTheRectangleToTheCurrentViewer) {
  // The image is 300 x 300, so the crop rectangles typed below fit inside it.
  queue(storeGray(300, 300, [](int r, int c) { return (r * c) % 256; }), "g.pgm");
  forms::frmViewer* v = main->viewerAt(0);
  ASSERT_NE(v, nullptr);
  forms::frmUtilities& u = dialog(Op::Crop);
  std::vector<std::vector<int32_t>> sent;
  typeInto(u.ComboCrop[1], "10");  // column
  typeInto(u.ComboCrop[0], "20");  // row
  // The region array reads [left column, top row, right column, bottom row]. The checks below bear
  // this out: column 10 and width 11 give a right edge of 21... no, a right edge of 10 + 1 = 11.
  const auto before = v->returnregionarray();
  // An empty width is no number, so nothing reaches the viewer and its rectangle is unchanged.
  typeInto(u.ComboCrop[3], "");
  EXPECT_EQ(v->returnregionarray(), before);  // the empty field sends nothing
  // Typing 1 then 2 into the width field: two rectangles.
  ASSERT_TRUE(focusOn(u.ComboCrop[3]));
  // Each keystroke sends a rectangle. With column 10 and row 20, width "1" gives right edge 11 and
  // width "12" gives 22. The bottom edge is row 20 plus the height 100, so 120.
  key(QApplication::focusWidget(), Qt::Key_1, "1");
  sent.push_back(v->returnregionarray());
  key(QApplication::focusWidget(), Qt::Key_2, "2");
  sent.push_back(v->returnregionarray());
  EXPECT_EQ(sent[0][0], 10);
  EXPECT_EQ(sent[0][2], 11);
  EXPECT_EQ(sent[1][2], 22);
  EXPECT_EQ(sent[1][1], 20);
  EXPECT_EQ(sent[1][3], 120);  // height still 100
  // Reset puts the rectangle at (0, 0)-(100, 100).
  click(u.Reset);
  EXPECT_EQ(v->returnregionarray(), (std::vector<int32_t>{0, 0, 100, 100}));
  // A number out of range sends nothing: the key that takes 4000 to 40000
  // leaves the rectangle of 4000.
  typeInto(u.ComboCrop[2], "4000");
  const auto in16Bits = v->returnregionarray();
  typeKeys("0", false);
  EXPECT_EQ(u.ComboCrop[2]->currentText(), "40000");
  EXPECT_EQ(v->returnregionarray(), in16Bits);
}

TEST_F(Utilities, OnPhotographsActivationListsTheImagesAndReadsTheCropRectangle) {
  queuePhoto("camera.pgm");
  forms::frmUtilities& u = dialog(Op::HistogramEqualization);
  activate(u);
  // The current image is the one-band camera.pgm, so only equalization option 0 is enabled. Once
  // the three-band astronaut.ppm is current, all options are enabled.
  EXPECT_EQ(u.LabelDataType->text(), "BYTE");
  QWidget* he = u.PctEnhanceHistogramEqualization;
  EXPECT_TRUE(u.OptionHistogramEqualization[0]->isEnabledTo(he));
  EXPECT_FALSE(u.OptionHistogramEqualization[1]->isEnabledTo(he));
  queuePhoto("astronaut.ppm");
  activate(u);
  for (QComboBox* p : {u.ComboSecondImage, u.ComboCompareSecondImage, u.cmbEDImages, u.ComboBand[0],
                       u.ComboBand[1], u.ComboBand[2]})
    EXPECT_EQ(items(p), (QStringList{"camera.pgm", "astronaut.ppm"}));
  for (QRadioButton* o : u.OptionHistogramEqualization) EXPECT_TRUE(o->isEnabledTo(he));
  // The last queued photograph is now current, and box 14 shows its caption.
  EXPECT_EQ(u.txtCurrentImage[14]->text(), "astronaut.ppm");

  // With the Crop panel shown, the current viewer's rectangle fills the fields.
  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("camera.pgm"));
  forms::frmViewer* v = main->viewerAt(0);
  const std::array<int32_t, 4> r{10, 20, 110, 70};
  // The viewer's region is set directly to [10, 20, 110, 70]. Activation with the Crop panel shown
  // reads it into the fields: row 20, column 10, height 70 - 20 = 50 and width 110 - 10 = 100.
  v->set_regionarray(r);
  chooseOperation(Op::Crop);
  activate(u);
  EXPECT_EQ(u.ComboCrop[0]->currentText(), "20");
  EXPECT_EQ(u.ComboCrop[1]->currentText(), "10");
  EXPECT_EQ(u.ComboCrop[2]->currentText(), "50");
  EXPECT_EQ(u.ComboCrop[3]->currentText(), "100");
  // Reading the rectangle into the fields does not send a new one back to the viewer.
  EXPECT_EQ(v->returnregionarray(), (std::vector<int32_t>{10, 20, 110, 70}));
  click(u.Reset);
  EXPECT_EQ(v->returnregionarray(), (std::vector<int32_t>{0, 0, 100, 100}));
}

// ---------------------------------------------------------------- Apply frame

TEST_F(Utilities, InputChecksShowTheirMessagePerMode) {
  forms::frmUtilities& u = ::frmUtilities();
  // The second argument is a required band count, with 0 meaning any. None always passes. Each
  // refusal adds one box, so the eight refusals below give the eight texts in order.
  EXPECT_TRUE(u.check_Input_Image(forms::InputCheck::None, 0));
  EXPECT_FALSE(u.check_Input_Image(forms::InputCheck::Image, 0));
  // With no image, the second-image check gives a lowercase "this operation must have an input
  // image", unlike the image check's capitalised message.
  EXPECT_FALSE(u.check_Input_Image(forms::InputCheck::SecondImage, 0));
  queue(storeGray(3, 3, [](int, int) { return 1; }), "g.pgm");
  activate(u);
  EXPECT_TRUE(u.check_Input_Image(forms::InputCheck::Image, 0));
  // A one-band image with 3 required bands gives "number of band to be 3".
  EXPECT_FALSE(u.check_Input_Image(forms::InputCheck::Image, 3));
  EXPECT_FALSE(u.check_Input_Image(forms::InputCheck::SecondImage, 0));
  // No edge image chosen yet: the message comes wrapped as an exception captured in
  // check_Input_Image.
  EXPECT_FALSE(u.check_Input_Image(forms::InputCheck::EdgeImage, 0));  // no edge image chosen
  EXPECT_FALSE(u.check_Input_Image(forms::InputCheck::CompareImage, 0));
  chooseOperation(Op::Add);
  pick(u.ComboSecondImage, "g.pgm");
  // The second image g.pgm has one band, so requiring 3 gives "band of the image to be 3", while
  // requiring 1 passes.
  EXPECT_FALSE(u.check_Input_Image(forms::InputCheck::SecondImage, 3));
  EXPECT_TRUE(u.check_Input_Image(forms::InputCheck::SecondImage, 1));
  queue(storeByteImage(3, 3, 3, [](int, int, int) { return 1; }), "c.ppm");
  activate(u);
  chooseOperation(Op::PrattMerit);
  pick(u.cmbEDImages, "g.pgm");
  // c.ppm is now current (three bands) and the edge image g.pgm has one, so the band counts
  // differ.
  EXPECT_FALSE(u.check_Input_Image(forms::InputCheck::EdgeImage, 0));
  EXPECT_EQ(boxes(), (QStringList{"This operation must have an input image",
                                  "this operation must have an input image",
                                  "This operation requires the number of band to be 3",
                                  "this operation must have 2 input images",
                                  "Exception Captured in check_Input_Image\nNo image is chosen in \"Edge Detection Image\".",
                                  "this operation must have 2 input images",
                                  "This operation requires the band of the image to be 3",
                                  "The bands of two images are not equal."}));
  // Every one of these boxes carries the title "Qeltbench".
  for (const auto& r : fakes().messageBox->shown) EXPECT_EQ(r.title, "Qeltbench");
}

TEST_F(Utilities, ApplyEndsEveryWayWithThePointerBackAndNoImageLeftBehind) {
  const int32_t a = storeGray(4, 4, [](int r, int c) { return r * 4 + c; });
  const int32_t small = storeGray(2, 2, [](int, int) { return 1; });
  queue(a, "a.pgm");
  queue(small, "s.pgm");
  // The queue holds a then s, so s (2 x 2) is current when the cases run.
  forms::frmUtilities& u = dialog(Op::Add);
  activate(u);
  struct Case {
    forms::UtilitiesOp operation;
    std::function<void()> prepare;
    // An empty message means the case must succeed and queue a result. Otherwise exactly that one
    // box must appear.
    QString message;  // empty: queued
  };
  const Case cases[] = {
      {Op::Add, [&] { typeInto(u.ComboSecondImage, ""); }, "this operation must have 2 input images"},
      // Sizes differ: the server's refusal comes back as the code's text, with its reason.
      {Op::Add, [&] { pick(u.ComboSecondImage, "a.pgm"); },
       QString::fromStdString(ImagingOp().Get_Error_String(3)) + "\nImage sizes differ."},
      {Op::Multiply,
       [&] {
         clickOption(u.OptionMultiplyByConstant);
         // "two" is no number, so the conversion fails with Type mismatch and the box names the
         // field and what it takes.
         typeInto(u.ComboMiltiplyByConstant, "two");
       },
       "Exception captured with error message: Type mismatch\nBy a constant: a number."},
      {Op::Mean, [&] { typeInto(u.ComboMean, "three"); },
       "Exception captured with error message: Type mismatch\nMean filter mask size: a whole number from 1 to 5."},
      {Op::Median, [&] { typeInto(u.ComboMedian, "1e99"); },
       "Exception captured with error message: Overflow\nMedian filter mask size: a whole number of 3 or more."},
      {Op::Mean, [&] { typeInto(u.ComboMean, "3"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    ASSERT_NO_FATAL_FAILURE(chooseOperation(c.operation));
    c.prepare();
    // Each case counts from a clean slate: boxes cleared, live images and queue length recorded
    // before OK.
    fakes().messageBox->shown.clear();
    const size_t live = liveImages();
    const size_t queuedBefore = main->queuedImages().size();
    clickShown(u.OK);
    // The wait cursor is off after OK whether the operation succeeded or failed.
    EXPECT_FALSE(platform::WaitCursor::showing());
    if (c.message.isEmpty()) {
      EXPECT_TRUE(boxes().isEmpty());
      ASSERT_EQ(main->queuedImages().size(), queuedBefore + 1);
      // The result and its display copy.
      EXPECT_EQ(liveImages(), live + 2);
    } else {
      EXPECT_EQ(boxes(), QStringList{c.message});
      EXPECT_EQ(main->queuedImages().size(), queuedBefore);
      EXPECT_EQ(liveImages(), live);
    }
  }
  // No operation yet: nothing at all.
  u.Unload();
  // A fresh dialog has no operation chosen, and OK on it shows no box at all.
  forms::frmUtilities& fresh = ::frmUtilities();
  fresh.show();
  fakes().messageBox->shown.clear();
  clickShown(fresh.OK);
  EXPECT_TRUE(boxes().isEmpty());
}

// ---------------------------------------------------------------- arithmetic and logic

TEST_F(Utilities, ArithmeticOnFixtures) {
  // a(r, c) = 63 + 10 r + 29 c, from 63 at (0, 0) to 63 + 20 + 116 = 199 at (2, 4). At (2, 4) b is
  // 200 + 2 + 4 = 206, so the FLOAT sum there is 405.
  const int32_t a = storeGray(3, 5, [](int r, int c) { return 63 + 10 * r + 29 * c; });  // 63..207
  const int32_t b = storeGray(3, 5, [](int r, int c) { return 200 + r + c; });
  queue(b, "b.pgm");
  // a is queued last and is therefore the current image, the first operand. b is chosen as the
  // second.
  queue(a, "a.pgm");
  forms::frmUtilities& u = dialog(Op::Add);
  activate(u);
  pick(u.ComboSecondImage, "b.pgm");
  clickShown(u.OK);
  auto out = stored(lastQueued().handle);
  EXPECT_EQ(lastQueued().caption, "a.pgm_Add2");
  EXPECT_EQ(out->dataType, qelt::FLOAT);
  EXPECT_FLOAT_EQ(out->bands[0].at<float>(2, 4), (63 + 20 + 116) + (200 + 6));

  // Multiply by a constant with clipping: x1.0 keeps a BYTE image, x2.0 clips.
  chooseOperation(Op::Multiply);
  clickOption(u.OptionMultiplyByConstant);
  // The node is reselected each pass so both factors run on a, not on the previous result. With
  // clipping, x2.0 maps 63 to 126 and 199 to 255.
  for (const char* factor : {"1.0", "2.0"}) {
    SCOPED_TRACE(factor);
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("a.pgm"));
    typeInto(u.ComboMiltiplyByConstant, factor);
    clickShown(u.OK);
    ASSERT_TRUE(boxes().isEmpty()) << boxes().join("|").toStdString();
    auto m = stored(lastQueued().handle);
    auto in = stored(a);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 5; ++c) {
        const int v = in->bands[0].at<uint8_t>(r, c);
        const int expect = std::string(factor) == "1.0" ? v : std::min(2 * v, 255);
        EXPECT_EQ(cv::saturate_cast<int>(m->bands[0].at<uint8_t>(r, c)), expect) << r << "," << c;
      }
  }

  // Without clipping the product is floating point, neither rounded nor held
  // to 0..255, for BYTE and 16-bit images alike.
  qelt::Image wide;
  ASSERT_TRUE(qelt::Image::make(wide, 1, 2, 3, qelt::SHORT));
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) wide.bands[0].at<int16_t>(r, c) = static_cast<int16_t>(30000 - 7001 * (3 * r + c));
  queue(storeImage(std::move(wide)), "w.elt");
  clickOption(u.optWithout);
  const struct {
    const char* image;
    const char* factor;
  } unclipped[] = {{"a.pgm", "-0.5"}, {"a.pgm", "1.5"}, {"a.pgm", "1.25"}, {"w.elt", "1.5"}};
  for (const auto& c : unclipped) {
    SCOPED_TRACE(std::string(c.image) + " x " + c.factor);
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey(c.image));
    ASSERT_TRUE(focusOn(u.ComboMiltiplyByConstant));
    typeKeys(c.factor);
    clickShown(u.OK);
    ASSERT_TRUE(boxes().isEmpty()) << boxes().join("|").toStdString();
    auto m = stored(lastQueued().handle);
    ASSERT_EQ(m->dataType, qelt::FLOAT);
    cv::Mat in, want;
    // The expected image scales the current input, converted to double, by the factor and stores
    // it as float. The result must then match with a largest difference of exactly 0.
    stored(handleOf(main->GetCurrentViewerIndex()))->bands[0].convertTo(in, CV_64F);
    in.convertTo(want, CV_32F, std::stod(c.factor));
    EXPECT_EQ(cv::norm(m->bands[0], want, cv::NORM_INF), 0);
  }
}

TEST_F(Utilities, DivideAndTheLogicOperationsOnFixturesByHand) {
  // a: 60 + 37 r + 13 c; b: 17 (5 r + c), with a 0 at the top left; s: a
  // SHORT image of four times 19 (5 r + c) up to 1020, which the logic rows
  // remap to 0..255 first, that is to 19 (5 r + c) (255 at the end).
  const auto a = [](int r, int c) { return 60 + 37 * r + 13 * c; };
  const auto b = [](int r, int c) { return 17 * (5 * r + c); };
  const auto s = [](int r, int c) { return std::min(255, 19 * (5 * r + c)); };
  // Queue order is b, s, a. Each row still selects its first image explicitly, since results
  // become queued too.
  queue(storeGray(3, 5, b), "b.pgm");
  qelt::Image shortImage;
  ASSERT_TRUE(qelt::Image::make(shortImage, 1, 3, 5, qelt::SHORT));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) shortImage.bands[0].at<int16_t>(r, c) = static_cast<int16_t>(4 * s(r, c));
  queue(storeImage(std::move(shortImage)), "s.elt");
  queue(storeGray(3, 5, a), "a.pgm");
  struct Row {
    forms::UtilitiesOp operation;
    const char* first;   // the current image
    const char* second;  // the picker's image; nullptr: none
    const char* name;
    int32_t type;
    std::function<double(int, int)> expected;
  };
  const Row rows[] = {
      // Where b is 0 the quotient is 1.
      {Op::Divide, "a.pgm", "b.pgm", "a.pgm_div", qelt::FLOAT,
       [&](int r, int c) { return b(r, c) == 0 ? 1.0 : static_cast<double>(static_cast<float>(a(r, c)) / static_cast<float>(b(r, c))); }},
      {Op::And, "a.pgm", "b.pgm", "a.pgm_And", qelt::BYTE, [&](int r, int c) { return a(r, c) & b(r, c); }},
      {Op::Or, "a.pgm", "b.pgm", "a.pgm_Or", qelt::BYTE, [&](int r, int c) { return a(r, c) | b(r, c); }},
      {Op::Xor, "a.pgm", "b.pgm", "a.pgm_Xor", qelt::BYTE, [&](int r, int c) { return a(r, c) ^ b(r, c); }},
      {Op::And, "s.elt", "a.pgm", "s.elt_And", qelt::BYTE, [&](int r, int c) { return s(r, c) & a(r, c); }},
      {Op::Xor, "a.pgm", "s.elt", "a.pgm_Xor", qelt::BYTE, [&](int r, int c) { return a(r, c) ^ s(r, c); }},
      {Op::Not, "a.pgm", nullptr, "a.pgm_Not", qelt::BYTE, [&](int r, int c) { return 255 - a(r, c); }},
      {Op::Not, "s.elt", nullptr, "s.elt_Not", qelt::BYTE, [&](int r, int c) { return 255 - s(r, c); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.operation << " " << row.first);
    forms::frmUtilities& u = dialog(row.operation);
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey(row.first));
    activate(u);
    if (row.second) pick(u.ComboSecondImage, row.second);
    const size_t before = main->queuedImages().size();
    clickShown(u.OK);
    processEvents();
    ASSERT_TRUE(boxes().isEmpty()) << boxes().join("|").toStdString();
    ASSERT_EQ(main->queuedImages().size(), before + 1);
    // Captions are matched by prefix because their trailing counter depends on what ran before.
    EXPECT_TRUE(lastQueued().caption.startsWith(row.name)) << lastQueued().caption.toStdString();
    auto out = stored(lastQueued().handle);
    EXPECT_EQ(out->dataType, row.type);
    cv::Mat got;
    out->bands[0].convertTo(got, CV_64F);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 5; ++c) EXPECT_EQ(got.at<double>(r, c), row.expected(r, c)) << r << "," << c;
  }
}

TEST_F(Utilities, CompareByXorMarksTheOnePixelThatDiffersAndReportsPerBand) {
  const int32_t a = storeGray(4, 6, [](int r, int c) { return 40 + r * 6 + c; });
  // The two images differ only at (2, 3), where a is 40 + 12 + 3 = 55 and b is 255, so only that
  // pixel of the Xor is nonzero.
  const int32_t b = storeGray(4, 6, [](int r, int c) { return r == 2 && c == 3 ? 255 : 40 + r * 6 + c; });
  queue(b, "b.pgm");
  queue(a, "a.pgm");
  forms::frmUtilities& u = dialog(Op::CompareTwoImages);
  activate(u);
  pick(u.ComboCompareSecondImage, "b.pgm");
  // Compare option 1 is Xor and queues an image. Option 3 (RMS) and option 2 (SNR) report in a box
  // and queue nothing.
  clickOption(u.OptionCompareImages[1]);
  clickShown(u.OK);
  ASSERT_TRUE(boxes().isEmpty()) << boxes().join("|").toStdString();
  EXPECT_EQ(lastQueued().caption, "a.pgm_Xor2");
  auto x = stored(lastQueued().handle);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(x->bands[0].at<uint8_t>(r, c) != 0, r == 2 && c == 3) << r << "," << c;

  // RMS of a three-band image with itself.
  const int32_t rgb = storeByteImage(3, 3, 3, [](int k, int r, int c) { return k * 50 + r + c; });
  queue(rgb, "c.ppm");
  activate(u);
  pick(u.ComboCompareSecondImage, "c.ppm");
  clickOption(u.OptionCompareImages[3]);
  const size_t count = main->queuedImages().size();
  clickShown(u.OK);
  ASSERT_EQ(fakes().messageBox->shown.size(), 1u);
  EXPECT_EQ(fakes().messageBox->shown[0].text,
            "Root-mean-square Error:\r\n==============\r\nBand1: 0.000\r\nBand2: 0.000\r\nBand3: 0.000\r\n");
  EXPECT_EQ(fakes().messageBox->shown[0].title, "Root-mean-square Error");
  EXPECT_EQ(main->queuedImages().size(), count);
  // Sizes differ.
  pick(u.ComboCompareSecondImage, "a.pgm");
  fakes().messageBox->shown.clear();
  clickShown(u.OK);
  EXPECT_EQ(boxes(), QStringList{"The two input images must have the same number of bands"});
}

// An image's name typed into a picker letter for letter is that image, as
// the entry chosen from the list is: Compare, Add and Assemble bands run on
// it, and the picker shows it chosen. A name no image has is refused with
// the dialog's message and the reason below it, and nothing runs.
TEST_F(Utilities, ATypedImageNameIsThatImage) {
  const auto fa = [](int r, int c) { return 30 + r * 7 + c; };
  const auto fb = [](int r, int c) { return (r * 13 + c * 5) % 23 + 100; };
  // The second image's caption looks like a generated result name, so exact matching of a typed
  // name is tested on a realistic text.
  const QString second = "b.pgm_Mean7_2";
  queue(storeGray(5, 7, fb), second);
  queue(storeGray(5, 7, fa), "a.pgm");
  forms::frmUtilities& u = dialog(Op::CompareTwoImages);
  activate(u);
  ConsoleRecorder record;

  // Root-mean-square error, worked out here from the two pictures.
  double squares = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 7; ++c) squares += (fa(r, c) - fb(r, c)) * (fa(r, c) - fb(r, c));
  // The RMS over the 35 pixels is computed here from the two formulas, and the box must show it to
  // 3 decimals.
  const double rms = std::sqrt(squares / 35);
  ASSERT_TRUE(typeInto(u.ComboCompareSecondImage, second));
  // A typed name is not a list position (-1) before Apply. After Apply the picker sits on that
  // entry.
  ASSERT_EQ(common::listIndex(u.ComboCompareSecondImage), -1);
  clickOption(u.OptionCompareImages[3]);
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(shown(), QStringList{"Root-mean-square Error:\r\n==============\r\nBand1: " + QString::number(rms, 'f', 3) +
                                 "\r\n"});
  EXPECT_EQ(common::listIndex(u.ComboCompareSecondImage), u.ComboCompareSecondImage->findText(second));

  chooseOperation(Op::Add);
  activate(u);
  ASSERT_TRUE(typeInto(u.ComboSecondImage, second));
  auto made = apply(u);
  EXPECT_EQ(shown(), QStringList{});
  ASSERT_EQ(made.size(), 1u);
  cv::Mat sum;
  stored(made[0].handle)->bands[0].convertTo(sum, CV_64F);
  ASSERT_EQ(sum.size(), cv::Size(7, 5));
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 7; ++c) EXPECT_EQ(sum.at<double>(r, c), fa(r, c) + fb(r, c)) << r << "," << c;

  chooseOperation(Op::AssembleBands);
  activate(u);
  // Bands are filled in the order second, a, second, and the assembled bands must follow that
  // order.
  const QString bands[] = {second, "a.pgm", second};
  for (size_t j = 0; j < 3; ++j) ASSERT_TRUE(typeInto(u.ComboBand[j], bands[j]));
  made = apply(u);
  EXPECT_EQ(shown(), QStringList{});
  ASSERT_EQ(made.size(), 1u);
  const qelt::ImagePtr colour = stored(made[0].handle);
  ASSERT_EQ(colour->nbands(), 3);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 7; ++c) {
      EXPECT_EQ(colour->bands[0].at<uint8_t>(r, c), fb(r, c));
      EXPECT_EQ(colour->bands[1].at<uint8_t>(r, c), fa(r, c));
      EXPECT_EQ(colour->bands[2].at<uint8_t>(r, c), fb(r, c));
    }

  struct Refused {
    forms::UtilitiesOp operation;
    QComboBox* picker;
    QString typed;
    const char* call;  // the operation's server call, which must not run
    QString message;
  };
  const QString twoImages = "this operation must have 2 input images";
  // A name is found only by an exact, case-sensitive match with no trimming. A different case, a
  // missing last letter and a leading space are each refused.
  const Refused refused[] = {
      {Op::CompareTwoImages, u.ComboCompareSecondImage, "xyz", "Rms_Error", twoImages},
      {Op::Add, u.ComboSecondImage, "B.pgm_Mean7_2", "Add_Image", twoImages},
      {Op::Add, u.ComboSecondImage, "b.pgm_Mean7_", "Add_Image", twoImages},
      {Op::Add, u.ComboSecondImage, " a.pgm", "Add_Image", twoImages},
      {Op::AssembleBands, u.ComboBand[1], "c.pgm", "Assemble_Bands", "Could not find the image in band 2"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.typed.toStdString());
    chooseOperation(c.operation);
    activate(u);
    if (c.operation == Op::AssembleBands)
      for (size_t j : {0u, 2u}) ASSERT_TRUE(typeInto(u.ComboBand[j], bands[j]));
    ASSERT_TRUE(typeInto(c.picker, c.typed));
    const size_t live = liveImages();
    record.clear();
    EXPECT_TRUE(apply(u).empty());
    EXPECT_EQ(shown(), QStringList{c.message + "\nNo image named \"" + c.typed + "\" is open."});
    // No server call for the operation is recorded, no image is made, and the typed text stays in
    // the picker.
    EXPECT_EQ(record.calls(c.call), QStringList{});
    EXPECT_EQ(liveImages(), live);
    EXPECT_EQ(c.picker->currentText(), c.typed);
  }
}

TEST_F(Utilities, PrattOfABinaryImageWithItselfIsOneAndAGreyImageIsRefused) {
  // The edge image is a diagonal plus row 3, with only 0 and 255 values. The grey image holds
  // 0..63, so it is not binary and is refused.
  const int32_t edges = storeGray(8, 8, [](int r, int c) { return r == c || r == 3 ? 255 : 0; });
  const int32_t grey = storeGray(8, 8, [](int r, int c) { return r * 8 + c; });
  queue(grey, "grey.pgm");
  queue(edges, "edges.pgm");
  forms::frmUtilities& u = dialog(Op::PrattMerit);
  activate(u);
  pick(u.cmbEDImages, "edges.pgm");
  const size_t live = liveImages();
  clickShown(u.OK);
  EXPECT_TRUE(boxes().isEmpty()) << boxes().join("|").toStdString();
  EXPECT_EQ(u.lblPrattResult->text(), "1.0000");
  EXPECT_EQ(liveImages(), live);
  pick(u.cmbEDImages, "grey.pgm");
  clickShown(u.OK);
  EXPECT_EQ(boxes(), QStringList{"Input image must be a binary image, and you can get a binary image by "
                                 "thresholding an image."});
  // A failed Apply shows no merit.
  EXPECT_EQ(u.lblPrattResult->text(), "");
  EXPECT_EQ(liveImages(), live);
  // A typed scale factor is taken as typed; a text that is no number is
  // refused with the field and what it takes, and no merit is shown.
  pick(u.cmbEDImages, "edges.pgm");
  // "1/4" is not in the list but is read as the fraction it spells, and the merit of an image with
  // itself is still 1.0000.
  typeInto(u.cmbPrattScaleFactor, "1/4");
  fakes().messageBox->shown.clear();
  u.lblPrattResult->clear();
  clickShown(u.OK);
  EXPECT_TRUE(boxes().isEmpty()) << boxes().join("|").toStdString();
  EXPECT_EQ(u.lblPrattResult->text(), "1.0000");
  typeInto(u.cmbPrattScaleFactor, "quarter");
  fakes().messageBox->shown.clear();
  clickShown(u.OK);
  EXPECT_EQ(boxes(), QStringList{"Exception captured with error message: Type mismatch\n"
                                 "Scale Factor: a number above 0, or a fraction such as 1/4."});
  EXPECT_EQ(u.lblPrattResult->text(), "");
}

TEST_F(Utilities, OnPhotographsSubtractAddRmsSnrAndMultiply) {
  queuePhoto("camera.pgm");
  forms::frmUtilities& u = dialog(Op::Subtract);
  activate(u);
  // Subtracting camera.pgm from itself gives a FLOAT 512-row image with no nonzero pixel.
  pick(u.ComboSecondImage, "camera.pgm");
  clickShown(u.OK);
  EXPECT_EQ(lastQueued().caption, "camera.pgm_Sub1");
  auto sub = stored(lastQueued().handle);
  EXPECT_EQ(sub->dataType, qelt::FLOAT);
  EXPECT_EQ(sub->bands[0].rows, 512);
  EXPECT_EQ(cv::countNonZero(sub->bands[0]), 0);

  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("camera.pgm"));
  chooseOperation(Op::Add);
  // The second-image picker still holds camera.pgm, so Add doubles it: each pixel, and the
  // maximum, is twice the camera's.
  clickShown(u.OK);
  auto sum = stored(lastQueued().handle);
  auto cam = stored(handleOf(0));
  EXPECT_FLOAT_EQ(sum->bands[0].at<float>(0, 0), 2.0f * cam->bands[0].at<uint8_t>(0, 0));
  double sumMax = 0, camMax = 0;
  cv::minMaxLoc(sum->bands[0], nullptr, &sumMax);
  cv::minMaxLoc(cam->bands[0], nullptr, &camMax);
  EXPECT_EQ(sumMax, 2 * camMax);

  queuePhoto("astronaut.ppm");
  chooseOperation(Op::CompareTwoImages);
  activate(u);
  pick(u.ComboCompareSecondImage, "astronaut.ppm");
  // RMS (3) and SNR (2) compare the current astronaut.ppm with itself. SNR with no error reads
  // "Infinity (no error)" for each band.
  for (int method : {3, 2}) {
    clickOption(u.OptionCompareImages[static_cast<size_t>(method)]);
    fakes().messageBox->shown.clear();
    clickShown(u.OK);
    ASSERT_EQ(fakes().messageBox->shown.size(), 1u);
    const auto& box = fakes().messageBox->shown[0];
    if (method == 3) {
      EXPECT_EQ(box.text, "Root-mean-square Error:\r\n==============\r\nBand1: 0.000\r\nBand2: 0.000\r\nBand3: 0.000\r\n");
    } else {
      EXPECT_EQ(box.title, "Signal-to-noise Ratio");
      EXPECT_EQ(box.text, "Signal-to-noise Ratio:\r\n==============\r\nBand1: Infinity (no error)\r\n"
                          "Band2: Infinity (no error)\r\nBand3: Infinity (no error)\r\n");
    }
  }

  queuePhoto("coins.pgm");
  chooseOperation(Op::Multiply);
  clickOption(u.OptionMultiplyByConstant);
  typeInto(u.ComboMiltiplyByConstant, "1.0");
  clickOption(u.optWith);
  fakes().messageBox->shown.clear();
  clickShown(u.OK);
  ASSERT_TRUE(boxes().isEmpty()) << boxes().join("|").toStdString();
  // After the result is queued, the coins image sits at slot LastQueueIndex - 1. Times 1.0 with
  // clipping must reproduce it exactly.
  auto coins = stored(handleOf(LastQueueIndex - 1));
  auto times = stored(lastQueued().handle);
  EXPECT_EQ(cv::norm(coins->bands[0], times->bands[0], cv::NORM_INF), 0);
}

// ---------------------------------------------------------------- blur mask

std::vector<double> maskOf(const forms::frmUtilities& u) {
  // MaskValues is row-major and longer than the mask, so only the first MaskHeight x MaskWidth
  // values are the live mask.
  return std::vector<double>(u.MaskValues.begin(), u.MaskValues.begin() + u.MaskHeight * u.MaskWidth);
}

TEST_F(Utilities, BlurMaskTable) {
  forms::frmUtilities& u = dialog(Op::SpecifyBlur);
  auto near = [](const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 5e-5) << i;
  };
  EXPECT_EQ(common::listIndex(u.ComboSpecifyBlur[2]), 1);  // set at first use
  // The starting 3 x 3 mask is the outer product of (1.5, 3, 1.5): corners 2.25, edges 4.5, centre
  // 9. Its sum is 36, used as the divisor in the photograph test below.
  near(maskOf(u), {2.25, 4.5, 2.25, 4.5, 9, 4.5, 2.25, 4.5, 2.25});

  typeInto(u.ComboSpecifyBlur[0], "3");
  typeInto(u.ComboSpecifyBlur[1], "5");
  // Typing over the shape width sets the shape to 5 wide, so the 3 x 5 mask's middle row (values 5
  // to 9) spans all five columns.
  typeOver(u.ComboSpecifyBlur[6], "5");
  std::vector<double> m = maskOf(u);
  near({m.begin() + 5, m.begin() + 10}, {4.3301, 10.9950, 15.0, 10.9950, 4.3301});

  typeInto(u.ComboSpecifyBlur[0], "1");
  typeInto(u.ComboSpecifyBlur[1], "3");
  near(maskOf(u), {2.5981, 3, 2.5981});

  typeInto(u.ComboSpecifyBlur[0], "5");
  typeInto(u.ComboSpecifyBlur[1], "5");
  pick(u.ComboSpecifyBlur[3], "Constant");
  pick(u.ComboSpecifyBlur[4], "0.100");
  // Constant fills every cell with the chosen value. Center-weighted constant puts the cell count
  // on the centre: 25 for 5 x 5 at index 2 x 5 + 2 = 12, and 1 elsewhere.
  for (double v : maskOf(u)) EXPECT_DOUBLE_EQ(v, 0.1);
  pick(u.ComboSpecifyBlur[3], "Center-weighted constant");
  pick(u.ComboSpecifyBlur[4], "1.000");
  m = maskOf(u);
  for (int i = 0; i < 25; ++i) EXPECT_DOUBLE_EQ(m[static_cast<size_t>(i)], i == 12 ? 25 : 1);

  // Slash and backslash.
  pick(u.ComboSpecifyBlur[3], "Constant");
  auto kept = [&] {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < u.MaskHeight; ++i)
      for (int j = 0; j < u.MaskWidth; ++j)
        if (u.MaskValues[static_cast<size_t>(i * u.MaskWidth + j)] != 0) out.emplace_back(i, j);
    return out;
  };
  using P = std::vector<std::pair<int, int>>;
  typeInto(u.ComboSpecifyBlur[0], "3");
  typeInto(u.ComboSpecifyBlur[1], "5");
  pick(u.ComboSpecifyBlur[2], "Slash");
  // Slash and Backslash hide the shape height list and its label.
  EXPECT_FALSE(u.ComboSpecifyBlur[5]->isVisibleTo(&u));
  EXPECT_FALSE(u.Label1[56]->isVisibleTo(&u));
  // In 3 rows by 5 columns the slash runs from the bottom left up to the top right, and the
  // backslash mirrors it. In 5 x 3 it goes one column per pair of rows.
  EXPECT_EQ(kept(), (P{{0, 4}, {1, 2}, {1, 3}, {2, 0}, {2, 1}}));
  pick(u.ComboSpecifyBlur[2], "Backslash");
  EXPECT_EQ(kept(), (P{{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}));
  typeInto(u.ComboSpecifyBlur[0], "5");
  typeInto(u.ComboSpecifyBlur[1], "3");
  pick(u.ComboSpecifyBlur[2], "Slash");
  EXPECT_EQ(kept(), (P{{0, 2}, {1, 2}, {2, 1}, {3, 1}, {4, 0}}));

  // Rectangle 3 x 5 in 7 x 7.
  typeInto(u.ComboSpecifyBlur[0], "7");
  typeInto(u.ComboSpecifyBlur[1], "7");
  pick(u.ComboSpecifyBlur[2], "Rectangle");
  EXPECT_TRUE(u.Label1[56]->isVisibleTo(&u));
  EXPECT_EQ(u.Label1[55]->text(), "Height:");
  typeOver(u.ComboSpecifyBlur[5], "3");
  typeOver(u.ComboSpecifyBlur[6], "5");
  P rect;
  // The 3 x 5 rectangle in the 7 x 7 mask is centred on cell (3, 3): rows 2 to 4 and columns 1 to
  // 5.
  for (int i = 2; i <= 4; ++i)
    for (int j = 1; j <= 5; ++j) rect.emplace_back(i, j);
  EXPECT_EQ(kept(), rect);

  // Circle of diameter 3 in 5 x 5: the cells whose doubled distance from the
  // centre is 3 or less (0, 2 and 2.83), the 3 x 3 middle.
  typeInto(u.ComboSpecifyBlur[0], "5");
  typeInto(u.ComboSpecifyBlur[1], "5");
  pick(u.ComboSpecifyBlur[2], "Circle");
  // The label reads "Diameter:" for a circle and the width list hides, since a circle has one
  // size.
  EXPECT_EQ(u.Label1[55]->text(), "Diameter:");
  EXPECT_FALSE(u.ComboSpecifyBlur[6]->isVisibleTo(&u));
  typeOver(u.ComboSpecifyBlur[5], "3");
  EXPECT_EQ(kept(), (P{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}}));
  // At diameter 2 the diagonals, at doubled distance 2.83, fall outside, leaving the centre and
  // its four neighbours.
  typeOver(u.ComboSpecifyBlur[5], "2");  // only the centre and its four neighbours
  EXPECT_EQ(kept(), (P{{1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 2}}));

  // A typed shape becomes "Rectangle".
  typeInto(u.ComboSpecifyBlur[2], "blob");
  // An unknown typed shape falls back to the Rectangle entry at position 1, the same position it
  // has at first use.
  EXPECT_EQ(common::listIndex(u.ComboSpecifyBlur[2]), 1);
  EXPECT_EQ(u.ComboSpecifyBlur[2]->currentText(), "Rectangle");
}

// A rectangle of H rows and W columns is exactly that, its own middle cell
// (H / 2, W / 2) on the mask's centre cell: an even side leans up and left.
// The console line of an odd rectangle stays as it was; a circle the mask
// would cut is refused with the reason, and the blur editor's own mask is
// applied as it is.
TEST_F(Utilities, ABlurRectangleIsItsSidesAndACutCircleIsRefused) {
  queue(storeGray(9, 8, [](int r, int c) { return 20 + r * 9 + c * 5; }), "g.pgm");
  forms::frmUtilities& u = dialog(Op::SpecifyBlur);
  pick(u.ComboSpecifyBlur[3], "Constant");
  ConsoleRecorder record;
  // Sets mask and shape sizes, applies once, and returns the Specify_Filter arguments after the
  // image. In the recorded masks "0*7" stands for seven zeros in a row.
  auto blurLine = [&](const char* h, const char* w, const char* sh, const char* sw) {
    activate(u);
    typeInto(u.ComboSpecifyBlur[0], h);
    typeInto(u.ComboSpecifyBlur[1], w);
    typeOver(u.ComboSpecifyBlur[5], sh);
    typeOver(u.ComboSpecifyBlur[6], sw);
    record.take();
    EXPECT_EQ(apply(u).size(), 1u);
    EXPECT_EQ(shown(), QStringList{});
    return ConsoleRecorder::afterImage(ConsoleRecorder::callsIn(record.take(), "Specify_Filter"));
  };
  // 4 x 4 in 6 x 6: rows and columns 1 to 4 (centre 3, two before, one after).
  EXPECT_EQ(blurLine("6", "6", "4", "4"), QStringList{"6, 6, [0*7 1*4 0 0 1*4 0 0 1*4 0 0 1*4 0*7], 1"});
  // 2 rows x 3 columns in 5 x 4: rows 1 and 2, columns 1 to 3.
  EXPECT_EQ(blurLine("5", "4", "2", "3"), QStringList{"5, 4, [0*5 1*3 0 1*3 0*8], 1"});
  // Odd sides as before: 5 x 5 in 7 x 7.
  EXPECT_EQ(blurLine("7", "7", "5", "5"), QStringList{"7, 7, [0*8 1*5 0 0 1*5 0 0 1*5 0 0 1*5 0 0 1*5 0*8], 1"});

  pick(u.ComboSpecifyBlur[2], "Circle");
  activate(u);
  typeInto(u.ComboSpecifyBlur[0], "4");
  typeInto(u.ComboSpecifyBlur[1], "5");
  // The circle's diameter follows the mask height typed into list 0, so it is 4 here.
  ASSERT_EQ(u.ComboSpecifyBlur[5]->currentText(), "4");
  record.take();
  // The refused apply makes no image, shows the reason with the mask size, and records no
  // Specify_Filter call.
  EXPECT_TRUE(apply(u).empty());
  EXPECT_EQ(shown(), QStringList{"The blur shape does not fit in the mask size (4x5).\n"
                                 "A circle of diameter 4 is 5 cells across: the mask's 4 rows would cut it."});
  EXPECT_TRUE(ConsoleRecorder::callsIn(record.take(), "Specify_Filter").isEmpty());
  // Diameter 3 fits.
  typeOver(u.ComboSpecifyBlur[5], "3");
  EXPECT_EQ(apply(u).size(), 1u);
  EXPECT_EQ(shown(), QStringList{});
  // The mask the blur editor hands back is the user's: applied as it is.
  typeOver(u.ComboSpecifyBlur[5], "4");
  clickShown(u.CommandEditMask);
  auto* editor = forms::loadedForm<forms::frmSpecifyBlur>();
  ASSERT_TRUE(editor && editor->isVisible());
  // The editor's OK hands its mask back. Apply then uses that mask even with diameter 4, which was
  // refused when built from the lists.
  clickShown(editor->OK);
  EXPECT_EQ(apply(u).size(), 1u);
  EXPECT_EQ(shown(), QStringList{});
}

TEST_F(Utilities, BlurMaskLinksAndFailures) {
  forms::frmUtilities& u = dialog(Op::SpecifyBlur);
  typeInto(u.ComboSpecifyBlur[0], "5");
  // Mask height (list 0) and shape height (list 5) follow each other both ways. Shape width (list
  // 6) copies into mask width (list 1) even when it is not a number.
  EXPECT_EQ(u.ComboSpecifyBlur[5]->currentText(), "5");
  typeOver(u.ComboSpecifyBlur[5], "9");
  EXPECT_EQ(u.ComboSpecifyBlur[0]->currentText(), "9");
  typeInto(u.ComboSpecifyBlur[0], "3");
  EXPECT_EQ(u.ComboSpecifyBlur[5]->currentText(), "3");
  // A non-numeric shape size is copied into the mask size anyway.
  typeOver(u.ComboSpecifyBlur[6], "x");
  EXPECT_EQ(u.ComboSpecifyBlur[1]->currentText(), "x");

  // Failures, straight on the builder.
  auto set = [&](std::initializer_list<std::pair<int, const char*>> texts) {
    for (const auto& [i, t] : texts) {
      const QSignalBlocker quiet(u.ComboSpecifyBlur[static_cast<size_t>(i)]);
      u.ComboSpecifyBlur[static_cast<size_t>(i)]->setEditText(t);
    }
  };
  auto fill = [&](double v) {
    // -7 sizes and a fill value act as markers, showing which fields BuildBlurMask actually wrote.
    u.MaskHeight = u.MaskWidth = -7;
    u.MaskValues.fill(v);
  };
  fill(-1);
  set({{0, "a"}, {1, "3"}, {5, "3"}, {6, "3"}, {4, "1.000"}});
  // A height that is no number stops the build before anything is written.
  u.BuildBlurMask();
  EXPECT_EQ(u.MaskHeight, -7);
  EXPECT_EQ(u.MaskValues[0], -1);
  set({{0, "3"}, {1, "b"}});
  u.BuildBlurMask();
  // A bad width still leaves the height written as 3, so the height is stored before the width is
  // read.
  EXPECT_EQ(u.MaskHeight, 3);
  EXPECT_EQ(u.MaskWidth, -7);
  fill(-1);
  set({{0, "1"}, {1, "1"}});
  u.BuildBlurMask();
  EXPECT_EQ(u.MaskHeight, 1);
  EXPECT_EQ(u.MaskWidth, 1);
  // A 1 x 1 mask sets both sizes but leaves the values untouched.
  EXPECT_EQ(u.MaskValues[0], -1);
  fill(-1);
  set({{0, "3"}, {1, "3"}, {4, "w"}});
  u.BuildBlurMask();
  // A weight that is no number leaves the values untouched.
  EXPECT_EQ(u.MaskValues[0], -1);
  fill(-1);
  ASSERT_TRUE(chooseListEntry(u.ComboSpecifyBlur[2], "Rectangle"));
  set({{4, "1.000"}, {5, "h"}, {0, "7"}, {1, "7"}});
  u.BuildBlurMask();
  // A rectangle whose shape height is no number fills the whole 7 x 7 mask with positive values.
  for (int i = 0; i < 49; ++i) EXPECT_GT(u.MaskValues[static_cast<size_t>(i)], 0) << i;
  fill(-1);
  set({{0, "12"}, {1, "11"}, {5, "99"}, {6, "99"}});
  u.BuildBlurMask();
  // The lists do not bound a 12 x 11 mask here: cell 121 (row 11, column 0) is written.
  EXPECT_GT(u.MaskValues[121], 0);
  fill(-1);
  set({{0, "12"}, {1, "1"}});
  u.BuildBlurMask();
  // For 12 x 1 exactly the first 12 values are written, and cell 12 keeps its marker.
  for (int i = 0; i < 12; ++i) EXPECT_GT(u.MaskValues[static_cast<size_t>(i)], 0) << i;
  EXPECT_EQ(u.MaskValues[12], -1);
}

// ---------------------------------------------------------------- filters

TEST_F(Utilities, FilterSizeChecks) {
  queue(storeGray(12, 13, [](int r, int c) { return (r * 13 + c) % 200; }), "g.pgm");
  forms::frmUtilities& u = dialog(Op::Mean);
  activate(u);
  struct Case {
    forms::UtilitiesOp operation;
    std::function<void()> prepare;
    QString message;
    QComboBox* box;
    QString boxAfter;
    QString name;  // queued name (empty: none)
  };
  const Case cases[] = {
      {Op::Mean, [&] { typeInto(u.ComboMean, "13"); }, "Currently the maximum mask size is limited to 11.",
       u.ComboMean, "11", ""},
      {Op::Mean, [] {}, "", u.ComboMean, "11", "g.pgm_Mean11_1"},
      {Op::Mean, [&] { typeInto(u.ComboMean, "4"); }, "", u.ComboMean, "4", "g.pgm_Mean4_2"},
      {Op::Median,
       [&] {
         // Median option 0 allows 15, option 1 caps it at 11, and values below 3 are raised to 3.
         // Each refusal rewrites the box.
         clickOption(u.OptionMedian[0]);
         typeInto(u.ComboMedian, "15");
       },
       "", u.ComboMedian, "15", "g.pgm_Median15_3"},
      {Op::Median, [&] { clickOption(u.OptionMedian[1]); },
       "Currently the maximum mask size is limited to 11.", u.ComboMedian, "11", ""},
      {Op::Median, [&] { typeInto(u.ComboMedian, "1"); }, "The mask size should not be less than 3.",
       u.ComboMedian, "3", ""},
      {Op::SpecifyBlur, [&] { typeInto(u.ComboSpecifyBlur[1], "13"); },
       "The mask size is now limited to equal or less than 11.", u.ComboSpecifyBlur[1], "13", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    ASSERT_NO_FATAL_FAILURE(chooseOperation(c.operation));
    c.prepare();
    fakes().messageBox->shown.clear();
    const size_t count = main->queuedImages().size();
    // The gray image is reselected so each case runs on it and not on the previous result.
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("g.pgm"));
    clickShown(u.OK);
    const QStringList expected = c.message.isEmpty() ? QStringList{} : QStringList{c.message};
    EXPECT_EQ(asExpected(boxes(), expected), expected);
    EXPECT_EQ(c.box->currentText(), c.boxAfter);
    if (c.name.isEmpty()) EXPECT_EQ(main->queuedImages().size(), count);
    else EXPECT_EQ(lastQueued().caption, c.name);
  }
}

TEST_F(Utilities, OnPhotographsMeanAndBlurMatchAnIndependentConvolution) {
  queuePhoto("camera.pgm");
  forms::frmUtilities& u = dialog(Op::Mean);
  activate(u);
  clickShown(u.OK);
  EXPECT_EQ(lastQueued().caption, "camera.pgm_Mean3_1");
  cv::Mat cam;
  stored(handleOf(0))->bands[0].convertTo(cam, CV_64F);
  cv::Mat box;
  cv::blur(cam, box, cv::Size(3, 3));
  cv::Mat mean;
  stored(lastQueued().handle)->bands[0].convertTo(mean, CV_64F);
  // The one-pixel border is left out, where the edge handling may differ. Inside, the results must
  // agree with OpenCV's box filter to within 1.
  const cv::Rect inner(1, 1, 510, 510);
  EXPECT_LE(cv::norm(mean(inner), box(inner), cv::NORM_INF), 1.0);

  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("camera.pgm"));
  chooseOperation(Op::SpecifyBlur);
  clickShown(u.OK);
  ASSERT_TRUE(boxes().isEmpty()) << boxes().join("|").toStdString();
  EXPECT_EQ(lastQueued().caption, "camera.pgm_Blur2");
  // The default blur mask divided by its sum of 36 is the normalised kernel the result is compared
  // with.
  const cv::Mat k = (cv::Mat_<double>(3, 3) << 2.25, 4.5, 2.25, 4.5, 9, 4.5, 2.25, 4.5, 2.25) / 36.0;
  cv::Mat want;
  cv::filter2D(cam, want, CV_64F, k);
  cv::Mat blur;
  stored(lastQueued().handle)->bands[0].convertTo(blur, CV_64F);
  EXPECT_LE(cv::norm(blur(inner), want(inner), cv::NORM_INF), 1.0);
}

TEST_F(Utilities, OnPhotographsMedianRemovesSaltAndPepper) {
  const int32_t coins = readPhotograph("coins.pgm");
  // Speckle_Noise is asked for 0.03 and 0.03. The source image is deleted once the noisy copy
  // exists.
  const int32_t noisy = ImagingOp().Speckle_Noise(coins, 0.03, 0.03);
  ASSERT_NE(noisy, 0);
  ImagingOp().Delete_Image(coins);
  queue(noisy, "noisy.pgm");
  // The share of pixels that are exactly 0 or 255 measures the noise: above 4% before the median
  // and below 0.5% after.
  auto extremes = [](const cv::Mat& m) {
    cv::Mat b;
    m.convertTo(b, CV_8U);
    return (cv::countNonZero(b == 0) + cv::countNonZero(b == 255)) / static_cast<double>(b.total());
  };
  EXPECT_GT(extremes(stored(noisy)->bands[0]), 0.04);
  forms::frmUtilities& u = dialog(Op::Median);
  activate(u);
  clickShown(u.OK);
  ASSERT_TRUE(boxes().isEmpty()) << boxes().join("|").toStdString();
  EXPECT_LT(extremes(stored(lastQueued().handle)->bands[0]), 0.005);
}

// ---------------------------------------------------------------- mask editors

std::vector<double> shownCells(const forms::MaskEditor& e, int n) {
  std::vector<double> out;
  // The cells are read back from their texts, so the values are as displayed to four decimals.
  for (int k = 0; k < n; ++k) out.push_back(e.Cells[static_cast<size_t>(k)]->text().toDouble());
  return out;
}

TEST_F(Utilities, SpecifyFilterPresets) {
  auto& e = ::frmSpecifyFilter();
  e.Show_Matrix(3, 3);
  // Cell texts have four decimals, such as "2.2500".
  EXPECT_EQ(shownCells(e, 9), (std::vector<double>{2.25, 4.5, 2.25, 4.5, 9, 4.5, 2.25, 4.5, 2.25}));
  EXPECT_EQ(e.Cells[0]->text(), "2.2500");
  e.Show_Matrix(3, 5);
  std::vector<double> c = shownCells(e, 25);
  EXPECT_EQ((std::vector<double>{c.begin() + 10, c.begin() + 15}),
            (std::vector<double>{4.1667, 15.9736, 25.0, 15.9736, 4.1667}));
  // The preset centre equals the cell count: 9 for 3 x 3, 25 for 5 x 5 and 121 for 11 x 11, at
  // index 5 x 11 + 5 = 60.
  EXPECT_EQ(c[0], 0.6944);
  e.Show_Matrix(3, 11);
  EXPECT_EQ(e.Cells[0]->text(), "0.0046");
  EXPECT_EQ(e.Cells[60]->text(), "121.0000");
  e.Show_Matrix(1, 5);
  c = shownCells(e, 25);
  // Preset 1 at 5 x 5 is 25 on the centre and -1 elsewhere, a sum of 1. The sixth column's cells
  // and label are hidden.
  for (int k = 0; k < 25; ++k) EXPECT_EQ(c[static_cast<size_t>(k)], k == 12 ? 25.0 : -1.0);
  EXPECT_FALSE(e.Cells[25]->isVisibleTo(&e));
  EXPECT_FALSE(e.ColumnLabels[5]->isVisibleTo(&e));
  e.Unload();
}

TEST_F(Utilities, EditorEditsLastUntilReset) {
  auto& e = ::frmSpecifyFilter();
  e.Show_Matrix(0, 7);
  ASSERT_TRUE(focusOn(e.Cells[10]));
  typeKeys("2.5");
  // Moving the focus away commits the edit, and the value then outlives a Cancel until Default
  // restores 1.0000.
  ASSERT_TRUE(focusOn(e.Cells[11]));  // the edited cell loses the focus
  click(e.Cancel);
  processEvents();
  auto& again = ::frmSpecifyFilter();
  again.Show_Matrix(0, 7);
  EXPECT_EQ(again.Cells[10]->text(), "2.5000");
  click(again.Default);
  EXPECT_EQ(again.Cells[10]->text(), "1.0000");
  again.Unload();
}

TEST_F(Utilities, DifferenceAndLaplacianMasks) {
  auto& d = ::frmEmbossFilter();
  d.Clear_Matrix();
  d.Show_Matrix(5, 0);
  auto& s = forms::EmbossFilterState::instance();
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      EXPECT_EQ(s.MatrixValues[static_cast<size_t>(i * 5 + j)], j == 2 ? (i < 2 ? 1 : (i > 2 ? -1 : 0)) : 0);
  tick(d.CheckEmbossKeep, true);
  // Ticking "keep" adds 1 to the centre cell, and the cell text shows the new value.
  EXPECT_EQ(s.MatrixValues[12], 1);
  EXPECT_EQ(d.Cells[12]->text(), "1");
  d.Clear_Matrix();
  tick(d.CheckEmbossKeep, false);
  d.Show_Matrix(3, 3);
  // The 3 x 3 mask of direction 3 is -1 at index 2, 0 at the centre and 1 at index 6.
  EXPECT_EQ(s.MatrixValues[2], -1);
  EXPECT_EQ(s.MatrixValues[4], 0);
  EXPECT_EQ(s.MatrixValues[6], 1);
  // A lone "-" and the fraction "0.5" both store 0. Only whole numbers are taken, so "-3" stores
  // -3.
  typeInto(d.Cells[0], "-");
  EXPECT_EQ(s.MatrixValues[0], 0);
  typeInto(d.Cells[0], "0.5");
  EXPECT_EQ(s.MatrixValues[0], 0);
  typeInto(d.Cells[0], "-3");
  EXPECT_EQ(s.MatrixValues[0], -3);
  d.Unload();

  auto& l = ::frmLaplacianFilter();
  auto& ls = forms::LaplacianFilterState::instance();
  l.Clear_Matrix();
  l.Show_Matrix(0);
  tick(l.CheckLaplacianKeep, true);
  // Keep makes the centre of mask 0 equal 5.
  EXPECT_EQ(ls.MatrixValues[4], 5);
  // Another mask shown while the editor is open and "keep" ticked.
  l.Clear_Matrix();
  // A new mask shown with keep still ticked gets the extra 1 too: 9. Unticking takes it away,
  // leaving 8.
  l.Show_Matrix(2);
  EXPECT_EQ(ls.MatrixValues[4], 9);
  tick(l.CheckLaplacianKeep, false);
  EXPECT_EQ(ls.MatrixValues[4], 8);
  EXPECT_EQ(l.Cells[4]->text(), "8");
  // A typed centre of 10 is the base that keep adds to, giving 11.
  typeInto(l.Cells[4], "10");
  tick(l.CheckLaplacianKeep, true);
  EXPECT_EQ(ls.MatrixValues[4], 11);
  EXPECT_EQ(l.Cells[4]->text(), "11");
  l.Unload();

  auto& b = ::frmSpecifyBlur();
  const std::array<double, 15> values{};
  b.Show_Matrix(3, 5, values, {});
  // Six columns of cells (the design's 495 twips, wider where the font
  // needs it for "0.0000") and 100 twips beside them.
  EXPECT_GE(b.cellW, 495);
  // The window is six cells wide plus 100 twips, and 2290 twips high. OK is placed 975 + 100 twips
  // in from the right edge.
  EXPECT_EQ(b.windowTwips, QSize(6 * b.cellW + 100, 2290));
  EXPECT_EQ(b.OK->x(), platform::formX(6 * b.cellW + 100 - 975 - 100));
  b.Unload();
}

TEST_F(Utilities, EditorOpenersAndHandBack) {
  forms::frmUtilities& u = dialog(Op::DifferenceFilter);
  // No image: the release shows the input message and opens nothing.
  release(u.OptionEmbossFilter[1], Qt::LeftButton);
  processEvents();
  EXPECT_EQ(boxes(), QStringList{"This operation must have an input image"});
  EXPECT_EQ(forms::loadedForm<forms::frmEmbossFilter>(), nullptr);

  queuePhoto("camera.pgm");
  activate(u);
  // The keyboard chooses without opening.
  ASSERT_TRUE(focusOn(u.OptionEmbossFilter[0]));
  // Space checks the option without opening the editor, since only a mouse release opens it.
  key(u.OptionEmbossFilter[0], Qt::Key_Space, " ");
  processEvents();
  EXPECT_EQ(forms::loadedForm<forms::frmEmbossFilter>(), nullptr);

  // Specify a filter, "Low pass" 3 x 3: equal to the mean filter inside.
  chooseOperation(Op::SpecifyFilter);
  typeInto(u.ComboSpecifyFilter, "typed");
  // A right-button release also opens the editor. It puts the typed preset text back on list
  // position 0.
  release(u.OptionSpecifyFilter[0], Qt::RightButton);
  processEvents();
  EXPECT_EQ(common::listIndex(u.ComboSpecifyFilter), 0);
  auto* sf = forms::loadedForm<forms::frmSpecifyFilter>();
  ASSERT_NE(sf, nullptr);
  click(sf->OK);
  processEvents();
  // The low-pass 3 x 3 preset matches a box filter inside the border.
  EXPECT_EQ(lastQueued().caption, "camera.pgm_filter1");
  cv::Mat cam, got, box;
  stored(handleOf(0))->bands[0].convertTo(cam, CV_64F);
  cv::blur(cam, box, cv::Size(3, 3));
  stored(lastQueued().handle)->bands[0].convertTo(got, CV_64F);
  const cv::Rect inner(1, 1, 510, 510);
  EXPECT_LE(cv::norm(got(inner), box(inner), cv::NORM_INF), 1.0);

  // Laplacian type 1: 0 where the image is flat, not 0 along edges.
  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("camera.pgm"));
  chooseOperation(Op::LaplacianFilter);
  release(u.OptionLaplacianFilter[0], Qt::LeftButton);
  processEvents();
  auto* lf = forms::loadedForm<forms::frmLaplacianFilter>();
  ASSERT_NE(lf, nullptr);
  click(lf->OK);
  processEvents();
  EXPECT_TRUE(lastQueued().caption.startsWith("camera.pgm_Lapl"));
  cv::Mat lap;
  stored(lastQueued().handle)->bands[0].convertTo(lap, CV_64F);
  int flat = 0, edges = 0;
  for (int r = 1; r < 511; ++r)
    for (int c = 1; c < 511; ++c) {
      double mn, mx;
      cv::minMaxLoc(cam(cv::Rect(c - 1, r - 1, 3, 3)), &mn, &mx);
      // Where the 3 x 3 neighbourhood is flat the Laplacian must be 0. Strong edges, with a range
      // above 100, are counted when nonzero.
      if (mn == mx) {
        ++flat;
        EXPECT_EQ(lap.at<double>(r, c), 0) << r << "," << c;
      } else if (mx - mn > 100 && lap.at<double>(r, c) != 0) {
        ++edges;
      }
    }
  EXPECT_GT(flat, 0);
  EXPECT_GT(edges, 100);

  // Difference filter, 3 x 3 downwards: 1 above the centre, -1 below it,
  // convolve to in(r + 1, c) - in(r - 1, c); on 5 r^2 + 3 c that is 20 r
  // inside (the first and last rows meet the border).
  queue(storeGray(5, 7, [](int r, int c) { return 5 * r * r + 3 * c; }), "bowl.pgm");
  fakes().messageBox->shown.clear();
  chooseOperation(Op::DifferenceFilter);
  release(u.OptionEmbossFilter[0], Qt::LeftButton);
  processEvents();
  auto* df = forms::loadedForm<forms::frmEmbossFilter>();
  ASSERT_NE(df, nullptr);
  click(df->OK);
  processEvents();
  EXPECT_TRUE(boxes().isEmpty()) << boxes().join("|").toStdString();
  EXPECT_TRUE(lastQueued().caption.startsWith("bowl.pgm_Diff"));
  cv::Mat diff;
  stored(lastQueued().handle)->bands[0].convertTo(diff, CV_64F);
  ASSERT_EQ(diff.size(), cv::Size(7, 5));
  for (int r = 1; r < 4; ++r)
    for (int c = 0; c < 7; ++c) EXPECT_EQ(diff.at<double>(r, c), 20 * r) << r << "," << c;

  // Switching the dialog to "Add" before OK queues nothing.
  main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("camera.pgm"));
  chooseOperation(Op::DifferenceFilter);
  release(u.OptionEmbossFilter[1], Qt::LeftButton);
  processEvents();
  auto* ef = forms::loadedForm<forms::frmEmbossFilter>();
  ASSERT_NE(ef, nullptr);
  // Changing the dialog's operation before the editor's OK stops the filter from running. The mask
  // size of 5 is still handed back.
  chooseOperation(Op::Add);
  const size_t count = main->queuedImages().size();
  click(ef->OK);
  processEvents();
  EXPECT_EQ(main->queuedImages().size(), count);
  EXPECT_EQ(u.MaskHeight, 5);

  // The blur editor hands back to the utilities dialog only.
  chooseOperation(Op::SpecifyBlur);
  click(u.CommandEditMask);
  auto* bf = forms::loadedForm<forms::frmSpecifyBlur>();
  ASSERT_NE(bf, nullptr);
  ASSERT_TRUE(focusOn(bf->Cells[4]));
  typeKeys("7");
  click(bf->OK);
  processEvents();
  // The blur editor writes into the dialog's mask: cell 4 becomes 7 and the height stays 3.
  EXPECT_EQ(u.MaskValues[4], 7);
  EXPECT_EQ(u.MaskHeight, 3);
  // 12 rows: refused.
  typeInto(u.ComboSpecifyBlur[0], "12");
  fakes().messageBox->shown.clear();
  click(u.CommandEditMask);
  // The editor does not open for masks taller than 11.
  EXPECT_EQ(boxes(), QStringList{"The mask size for editing could only be equal or less than 11."});
}

// The user opens the Difference Filter editor on the downward line, types
// over the 1 above the centre and clicks OK: the image is convolved with the
// mask the cells show, (t in(r + 1, c) - in(r - 1, c)) / (t - 1) for the
// number t the cell reads (the mask divided by its sum). The mask is applied
// in whole numbers: a cell keeps a typed point, and OK refuses a fraction or
// a text that is no number with the dialog's message and, under it, the
// cell (row 1, column 2) and what it takes, the editor left open on the cell
// and nothing run.
TEST_F(Utilities, AValueTypedIntoAMaskCellIsTheOneFilteredWith) {
  queue(storeGray(5, 7, [](int r, int c) { return 5 * r * r + 3 * c; }), "bowl.pgm");
  // Every refusal names the cell at row 1, column 2 and the 16-bit whole-number range.
  const QString kTakes = "\nRow 1, column 2: a whole number from -32768 to 32767.";
  const QString kTypeMismatch = "Exception captured with error message: Type mismatch" + kTakes;
  const struct {
    const char* typed;
    QString refusal;  // empty: filtered with the typed number
  } cases[] = {{"2", ""},
               {"1.5", kTypeMismatch},
               {"0.5", kTypeMismatch},
               {"2.6", kTypeMismatch},
               {"abc", kTypeMismatch},
               {"40000", "Exception captured with error message: Overflow" + kTakes},
               {"-3", ""}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.typed);
    main->FileListTreeView->selectNode(main->FileListTreeView->nodeByKey("bowl.pgm"));
    chooseOperation(Op::DifferenceFilter);
    forms::frmUtilities& u = ::frmUtilities();
    ASSERT_TRUE(u.isVisible());
    click(u.OptionEmbossFilter[0]);
    processEvents();
    auto* df = forms::loadedForm<forms::frmEmbossFilter>();
    ASSERT_NE(df, nullptr);
    QLineEdit* above = nullptr;
    // All visible cells must hold whole numbers, and the one reading 1 is the cell above the
    // centre.
    for (QLineEdit* cell : df->Cells)
      if (cell && cell->isVisible()) {
        bool whole = false;
        const int v = cell->text().toInt(&whole);
        EXPECT_TRUE(whole) << cell->text().toStdString();
        if (v == 1) above = cell;
      }
    ASSERT_NE(above, nullptr);
    ASSERT_TRUE(focusOn(above));
    typeKeys(t.typed);
    ASSERT_EQ(above->text(), t.typed);
    const double factor = above->text().toDouble();  // OK closes the editor
    const size_t queued = main->queuedImages().size();
    fakes().messageBox->shown.clear();
    click(df->OK);
    processEvents();
    if (!t.refusal.isEmpty()) {
      EXPECT_EQ(boxes(), QStringList{t.refusal});
      EXPECT_EQ(main->queuedImages().size(), queued);
      // After a refusal the editor stays loaded with the focus back on the bad cell. Cancel closes
      // it before the next case.
      EXPECT_EQ(forms::loadedForm<forms::frmEmbossFilter>(), df);
      EXPECT_EQ(QApplication::focusWidget(), above);
      click(df->Cancel);
      processEvents();
      continue;
    }
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join("|").toStdString();
    ASSERT_TRUE(lastQueued().caption.startsWith("bowl.pgm_Diff"));
    cv::Mat diff;
    stored(lastQueued().handle)->bands[0].convertTo(diff, CV_64F);
    ASSERT_EQ(diff.size(), cv::Size(7, 5));
    // A mask whose sum is not 0 is divided by its sum.
    const double sum = factor == 1 ? 1 : factor - 1;
    for (int r = 1; r < 4; ++r)
      for (int c = 0; c < 7; ++c)
        EXPECT_NEAR(diff.at<double>(r, c),
                    (factor * (5 * (r + 1) * (r + 1) + 3 * c) - (5 * (r - 1) * (r - 1) + 3 * c)) / sum, 1e-3)
            << r << "," << c;
  }
}

// ---------------------------------------------------------------- routing

// Escape closes an open drop-down list and nothing more: the dialog stays,
// with the list's text as it was; a second Escape is the dialog's Cancel.
TEST_F(Utilities, EscapeInAnOpenListClosesTheListOnly) {
  queue(storeGray(4, 4, [](int r, int c) { return r + c; }), "a.pgm");
  forms::frmUtilities& u = dialog(Op::Mean);
  ASSERT_TRUE(u.isVisible());
  const QString before = u.ComboMean->currentText();
  // The click lands 5 pixels inside the right edge, on the arrow, which opens the drop-down list.
  const QPoint arrow(u.ComboMean->width() - 5, u.ComboMean->height() / 2);
  click(u.ComboMean, arrow);
  processEvents();
  ASSERT_TRUE(u.ComboMean->view()->isVisible());
  auto escape = [] {
    // Escape goes to the open popup if there is one, otherwise to the focused widget. The ASSERT
    // returns only from this lambda.
    QWidget* to = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    key(to, Qt::Key_Escape, QString());
    processEvents();
  };
  escape();
  EXPECT_FALSE(u.ComboMean->view()->isVisible());
  EXPECT_TRUE(u.isVisible());
  EXPECT_EQ(u.ComboMean->currentText(), before);
  ASSERT_TRUE(focusOn(u.ComboMean));
  // With no list open, Escape acts as Cancel and hides the dialog.
  escape();
  EXPECT_FALSE(u.isVisible());
}

TEST_F(Utilities, MenuItemsShowTheDialogOnTheirOperationOnTop) {
  // "&Utilities" clicked opens into its groups. The Filter group lies past
  // the width of the bar here, in the bar's extension menu, which opens in
  // a loop of its own: its Median item is triggered.
  QMenuBar* bar = main->menuBar();
  click(bar, bar->actionGeometry(main->mnuUtilities).center());
  processEvents();
  // The Filter group is in the bar's extension menu, so mnuUtilities itself is not shown. The
  // Median action is triggered directly.
  ASSERT_FALSE(main->mnuUtilities->isVisible());
  main->control("mnuUtilMedian")->trigger();
  processEvents();
  auto* u = forms::loadedForm<forms::frmUtilities>();
  ASSERT_NE(u, nullptr);
  EXPECT_TRUE(u->isVisible());
  EXPECT_EQ(main->Workspace->activeSubWindow(), u);
  EXPECT_EQ(u->windowTitle(), "Utilities->Filter->Median");
  chooseOperation(Op::Xor);
  EXPECT_EQ(u->windowTitle(), "Utilities->Arith/Logic->Xor");
  chooseOperation(Op::PrattMerit);
  EXPECT_EQ(u->windowTitle(), "Utilities->Compare->Pratt Figure of Merit");
  click(u->Cancel);
  // Compare matches no toolbar button, yet it shows the dialog again, on top, at Compare two
  // images.
  main->tbToolBar_ButtonClick("Compare");  // a key no toolbar button carries
  EXPECT_TRUE(u->isVisible());
  EXPECT_EQ(u->windowTitle(), "Utilities->Compare->Compare two images");
}

}  // namespace
