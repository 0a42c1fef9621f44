// The operation dialogs as the main window and the viewers meet them: loaded
// on first reference, their tab strips, the flags they set and clear, and the
// menu routing that opens them.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>

#include "common/Globals.h"
#include "common/SetAndNotify.h"
#include "common/SharedRoutines.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/analysis/frmAnalysisPatternClassification.h"
#include "dialogs/analysis/frmIterativeSurrounds.h"
#include "dialogs/compression/frmCompression.h"
#include "dialogs/compression/frmJPEGChrominanceTable.h"
#include "dialogs/compression/frmJPEGLuminanceTable.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "dialogs/enhancement/frmPseudoColor.h"
#include "dialogs/restoration/frmRestoration.h"
#include "mainwindow/FileListTree.h"
#include "tests/mainwindow/Harness.h"

using namespace qelt::test;

namespace {

using Seams = MainWindowTest;

// Checks that the accessor for form F loads it on first use, hidden and inside the main window's
// workspace, and returns the same instance afterwards. It then checks that Unload drops the form
// from the loaded-form registry and that the next call builds a live one. The ASSERT requires that
// F is not loaded yet, so each form can go through this helper only once per test.
template <class F, class Accessor>
void expectLoadsOnceInvisibly(Accessor accessor) {
  ASSERT_EQ(forms::loadedForm<F>(), nullptr);
  F& first = accessor();
  EXPECT_EQ(forms::loadedForm<F>(), &first);
  EXPECT_FALSE(first.isVisible());
  EXPECT_EQ(first.mdiArea(), ::frmMain().Workspace);
  // A second reference must not load again; it returns the very object registered by the first.
  EXPECT_EQ(&accessor(), &first);
  first.Unload();
  EXPECT_EQ(forms::loadedForm<F>(), nullptr);
  // After Unload the accessor has to load anew rather than hand back the unloaded object, which
  // `unloaded()` would report as true.
  F& again = accessor();
  EXPECT_FALSE(again.unloaded());
  EXPECT_EQ(forms::loadedForm<F>(), &again);
}

// Each of the nine accessor functions goes through the helper in turn. The main window is shown
// first, so the workspace that `mdiArea()` is compared against already exists.
TEST_F(Seams, FirstReferenceLoadsEachFormInvisiblyOnceAndUnloadingLetsItLoadAgain) {
  shownMain();
  expectLoadsOnceInvisibly<forms::frmEnhancement>(&frmEnhancement);
  expectLoadsOnceInvisibly<forms::frmRestoration>(&frmRestoration);
  expectLoadsOnceInvisibly<forms::frmAnalysis>(&frmAnalysis);
  expectLoadsOnceInvisibly<forms::frmAnalysisPatternClassification>(&frmAnalysisPatternClassification);
  expectLoadsOnceInvisibly<forms::frmCompression>(&frmCompression);
  expectLoadsOnceInvisibly<forms::frmPseudoColor>(&frmPseudoColor);
  expectLoadsOnceInvisibly<forms::frmIterativeSurrounds>(&frmIterativeSurrounds);
  expectLoadsOnceInvisibly<forms::frmJPEGLuminanceTable>(&frmJPEGLuminanceTable);
  expectLoadsOnceInvisibly<forms::frmJPEGChrominanceTable>(&frmJPEGChrominanceTable);
}

TEST_F(Seams, TabStripsCarryTheirTabTexts) {
  // Collects the tab labels in index order, so a reordered or renamed tab fails the comparison.
  auto texts = [](QTabBar* t) {
    QStringList out;
    for (int i = 0; i < t->count(); ++i) out << t->tabText(i);
    return out;
  };
  EXPECT_EQ(texts(::frmEnhancement().EnhancementTabStrip),
            (QStringList{"Histograms", "Pseudocolor", "Sharpening", "Smoothing"}));
  EXPECT_EQ(texts(::frmRestoration().ResotortationTabStrip),
            (QStringList{"Noise", "Spatial Filter", "Frequency Filters", "Geometric Transforms"}));
  // The analysis and pattern classification dialogs carry the same six labels, which lets their
  // tab strips stand in for each other when they swap places.
  const QStringList six{"Geometry",   "Edge/Line Detection", "Segmentation",
                        "Transforms", "Features",            "Pattern Classification"};
  EXPECT_EQ(texts(::frmAnalysis().AnalysisTabStrip), six);
  EXPECT_EQ(texts(::frmAnalysisPatternClassification().AnalysisTabStrip), six);
  EXPECT_EQ(texts(::frmCompression().CompressionTabStrip),
            (QStringList{"Preprocessing", "Lossless", "Lossy"}));
}

// Only tabs 3 and 4 write RestorationPanel, with their own labels; tabs 1 and 2 leave whatever was
// there. That is why "Notch", which is not a tab label, survives tab 2. `tag` is the operation
// code each tab chooses, e.g. tab 3 gives 21 and tab 4 gives 20.
TEST_F(Seams, RestorationTabsThreeAndFourSetThePanelOneAndTwoKeepIt) {
  struct Case {
    int tab;
    QString before;
    QString after;
    QString tag;
  };
  const Case cases[] = {{3, "", "Frequency Filters", "21"},
                        {4, "Frequency Filters", "Geometric Transforms", "20"},
                        {1, "Geometric Transforms", "Geometric Transforms", "1"},
                        {2, "Notch", "Notch", "12"},
                        {3, "Notch", "Frequency Filters", "21"}};
  forms::frmMain& m = shownMain();
  auto& dialog = ::frmRestoration();
  // Unlike AnalysisLoaded, this flag is already true from the first reference alone, before the
  // dialog is activated.
  EXPECT_TRUE(RestorationLoaded);
  // Opened on its first tab, which it shows already: no tab handling runs.
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuResNoise")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    RestorationPanel = c.before;
    // The case tabs count from 1 and the tab strip indexes from 0.
    clickTab(dialog.ResotortationTabStrip, c.tab - 1);
    EXPECT_EQ(RestorationPanel, c.after);
    EXPECT_EQ(QString::number(dialog.Operations.chosen().value), c.tag);
    // `panel()` counts from 1 here. Exactly the clicked tab's panel must be in view after each
    // click.
    for (int f = 1; f <= 4; ++f) EXPECT_EQ(forms::TabbedDialog::inView(dialog.panel(f)), f == c.tab);
  }
  // Unloading clears both the panel text and the loaded flag, so a reloaded dialog starts from an
  // empty panel.
  dialog.Unload();
  EXPECT_EQ(RestorationPanel, "");
  EXPECT_FALSE(RestorationLoaded);
}

TEST_F(Seams, EnhancementAndCompressionTabsChooseTheirFirstMethod) {
  forms::frmMain& m = shownMain();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuEnhanceHistograms")));
  auto& enh = ::frmEnhancement();
  // The first operation of each enhancement tab, indexed by tab minus one: 1, 13, 16 and 25. The
  // tabs are visited as 3, 1, 4, 2, so every click changes the tab and runs its handling.
  const int enhFirst[] = {1, 13, 16, 25};
  for (int tab : {3, 1, 4, 2}) {
    clickTab(enh.EnhancementTabStrip, tab - 1);
    // For example, tab 3 (Sharpening) must choose EnhancementOp(16) and check option button 16.
    EXPECT_EQ(enh.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp(enhFirst[tab - 1]));
    EXPECT_TRUE(enh.CommandOptions[enhFirst[tab - 1]]->isChecked());
    // `frame()` counts from 0, unlike restoration's `panel()`.
    for (int f = 0; f < 4; ++f) EXPECT_EQ(forms::TabbedDialog::inView(enh.frame(f)), f == tab - 1);
  }
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuCompPreprocessing")));
  auto& comp = ::frmCompression();
  // Compression's first methods are Preprocessing 1, Lossless 6 and Lossy 9.
  const int compFirst[] = {1, 6, 9};
  for (int tab : {2, 1, 3}) {
    clickTab(comp.CompressionTabStrip, tab - 1);
    EXPECT_EQ(comp.method(), compFirst[tab - 1]);
    EXPECT_TRUE(comp.CommandOptions[compFirst[tab - 1]]->isChecked());
    // Command2 is enabled on every compression tab except Preprocessing.
    EXPECT_EQ(comp.Command2->isEnabled(), tab != 1);
  }
}

// AnalysisLoaded tracks activation, not construction: merely loading the dialog leaves it false.
// Hiding the dialog keeps the flag set, and only Unload clears it.
TEST_F(Seams, AnalysisFlagFollowsActivationAndUnload) {
  forms::frmMain& m = shownMain();
  auto& analysis = ::frmAnalysis();
  EXPECT_FALSE(AnalysisLoaded);  // loaded, never activated
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisSegmentation")));
  EXPECT_TRUE(AnalysisLoaded);
  // The Segmentation item chooses operation 7 when it opens that tab.
  EXPECT_EQ(analysis.Operations.chosen().value, 7);  // Fuzzy C Mean
  analysis.hide();
  EXPECT_TRUE(AnalysisLoaded);  // hidden, still loaded
  analysis.Unload();
  EXPECT_FALSE(AnalysisLoaded);
}

// Compression appears twice with different tabs, so the second item has to switch tabs on a dialog
// that is already open. The dialog itself is compared with `activeSubWindow()`, so each dialog is
// its own MDI subwindow.
TEST_F(Seams, RoutingShowsTheDialogOnTheItemsTabOnTop) {
  forms::frmMain& m = shownMain();
  struct Case {
    const char* item;
    std::function<forms::TabbedDialog*()> dialog;
    int tab;
  };
  const Case cases[] = {
      {"mnuEnhanceSharpening", [] { return &::frmEnhancement(); }, 3},
      {"mnuResFreqFilters", [] { return &::frmRestoration(); }, 3},
      {"mnuCompLossless", [] { return &::frmCompression(); }, 2},
      {"mnuCompLossy", [] { return &::frmCompression(); }, 3},
      {"mnuAnalysisTransforms", [] { return &::frmAnalysis(); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control(c.item)));
    forms::TabbedDialog* d = c.dialog();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->tabStrip()->currentIndex(), c.tab - 1);
    EXPECT_EQ(m.Workspace->activeSubWindow(), d);
  }
  // The restoration panel keeps the Frequency Filters label after other dialogs have been brought
  // on top.
  EXPECT_EQ(RestorationPanel, "Frequency Filters");
}

TEST_F(Seams, EveryTabItemShowsItsDialogOnItsTabActive) {
  forms::frmMain& m = shownMain();
  struct Case {
    const char* item;
    std::function<forms::TabbedDialog*()> dialog;
    int tab;
  };
  // Each lambda casts to TabbedDialog so that all four fit the one std::function type in Case.
  // Each one also calls the accessor on every use instead of caching a pointer.
  auto enh = [] { return static_cast<forms::TabbedDialog*>(&::frmEnhancement()); };
  auto res = [] { return static_cast<forms::TabbedDialog*>(&::frmRestoration()); };
  auto comp = [] { return static_cast<forms::TabbedDialog*>(&::frmCompression()); };
  auto ana = [] { return static_cast<forms::TabbedDialog*>(&::frmAnalysis()); };
  // Covers every tab item except pattern classification, whose swap with the analysis dialog is
  // tested separately.
  const Case cases[] = {
      {"mnuEnhanceHistograms", enh, 1},       {"mnuEnhancePseudocolor", enh, 2},
      {"mnuEnhanceSharpening", enh, 3},       {"mnuEnhanceSmoothing", enh, 4},
      {"mnuResNoise", res, 1},                {"mnuResSpatialFilters", res, 2},
      {"mnuResFreqFilters", res, 3},          {"mnuResGeometricTransforms", res, 4},
      {"mnuCompPreprocessing", comp, 1},      {"mnuCompLossless", comp, 2},
      {"mnuCompLossy", comp, 3},              {"mnuAnalysisGeometry", ana, 1},
      {"mnuAnalysisEdgeLineDetection", ana, 2}, {"mnuAnalysisSegmentation", ana, 3},
      {"mnuAnalysisTransforms", ana, 4},      {"mnuAnalysisFeatures", ana, 5},
  };
  // Twice round: on first loads and on dialogs already open on another tab.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.item);
      ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control(c.item)));
      forms::TabbedDialog* d = c.dialog();
      EXPECT_TRUE(d->isVisible());
      EXPECT_EQ(d->tabStrip()->currentIndex(), c.tab - 1);
      EXPECT_EQ(m.Workspace->activeSubWindow(), d);
    }
  }
}

TEST_F(Seams, AnItemOfTheTabAlreadyChosenKeepsTheUsersOperation) {
  forms::frmMain& m = shownMain();
  // The restoration dialog opens on Noise, which is already its tab: no
  // tab handling runs, so no noise option is chosen yet.
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuResNoise")));
  auto& res = ::frmRestoration();
  EXPECT_EQ(res.ResotortationTabStrip->currentIndex(), 0);
  // Negative exponential stays unchecked, which shows that opening on the current tab ran no tab
  // handling.
  EXPECT_FALSE(res.NegativeExponential->isChecked());
  clickOption(res.Gamma);
  // Records the user's Gamma choice so the repeated menu item can be checked against it.
  const forms::OperationCode gammaCode = res.Operations.chosen();
  // Choosing the item of the tab already in view must keep both the check mark and the chosen
  // code.
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuResNoise")));
  EXPECT_TRUE(res.Gamma->isChecked());
  EXPECT_EQ(res.Operations.chosen(), gammaCode);
  // Another tab and back runs the tab's handling: its first option.
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuResSpatialFilters")));
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuResNoise")));
  EXPECT_TRUE(res.NegativeExponential->isChecked());

  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuEnhanceSharpening")));
  auto& enh = ::frmEnhancement();
  clickOption(enh.CommandOptions[18]);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuEnhanceSharpening")));
  EXPECT_EQ(enh.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::HighPassSpatial);
  EXPECT_TRUE(enh.CommandOptions[18]->isChecked());

  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuCompLossy")));
  auto& comp = ::frmCompression();
  // Button 12 lies within the Lossy tab, whose first method is 9. Repeating Lossy keeps 12, while
  // moving to Lossless resets to that tab's first method, 6.
  clickOption(comp.CommandOptions[12]);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuCompLossy")));
  EXPECT_EQ(comp.method(), 12);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuCompLossless")));
  EXPECT_EQ(comp.method(), 6);
}

TEST_F(Seams, AnalysisAndPatternClassificationSwapPlaces) {
  forms::frmMain& m = shownMain();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));
  auto& analysis = ::frmAnalysis();
  auto& pattern = ::frmAnalysisPatternClassification();  // loaded by the item, hidden
  EXPECT_TRUE(analysis.isVisible());
  EXPECT_FALSE(pattern.isVisible());
  // Moves the analysis dialog to a known position so that the handover position can be checked.
  analysis.move(40, 30);

  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisPatternClassification")));
  EXPECT_TRUE(pattern.isVisible());
  EXPECT_FALSE(analysis.isVisible());
  // Index 5 is the sixth tab, "Pattern Classification", the only tab this dialog opens on.
  EXPECT_EQ(pattern.AnalysisTabStrip->currentIndex(), 5);
  EXPECT_EQ(m.Workspace->activeSubWindow(), &pattern);

  // The classification dialog's tab 2 hands back to the analysis dialog.
  pattern.move(70, 50);
  // Index 1 is Edge/Line Detection. The dialog that takes over is placed where the one handing
  // over stood, so the analysis dialog lands at (70, 50).
  clickTab(pattern.AnalysisTabStrip, 1);
  EXPECT_FALSE(pattern.isVisible());
  EXPECT_TRUE(analysis.isVisible());
  EXPECT_EQ(analysis.pos(), QPoint(70, 50));
  EXPECT_EQ(analysis.AnalysisTabStrip->currentIndex(), 1);
  EXPECT_EQ(analysis.Operations.chosen().value, 16);  // Kirsch

  // The analysis dialog's tab 6 hands over to the classification dialog.
  clickTab(analysis.AnalysisTabStrip, 5);
  EXPECT_FALSE(analysis.isVisible());
  EXPECT_TRUE(pattern.isVisible());
  // Handing back carries the analysis dialog's position, (70, 50), to the classification dialog
  // again.
  EXPECT_EQ(pattern.pos(), QPoint(70, 50));
  EXPECT_EQ(pattern.AnalysisTabStrip->currentIndex(), 5);
}

TEST_F(Seams, RestorationPublicMethods) {
  forms::frmMain& m = shownMain();
  auto& dialog = ::frmRestoration();
  // With an empty queue the current image name is empty.
  dialog.UpdateImageList();
  EXPECT_EQ(dialog.txtFreqCurImageName->text(), "");
  m.AddImage2Queue(storeGray(10, 12, [](int r, int c) { return r * c; }), "scene", 0);
  dialog.UpdateImageList();
  // The list name is the given name followed by the image's queue index, which is 0 here.
  EXPECT_EQ(dialog.txtFreqCurImageName->text(), "scene0");

  // Refresh writes the current viewer's position.
  forms::frmViewer* v = viewerAt(0);
  ASSERT_NE(v, nullptr);
  // Refresh copies the current viewer's `row` and `Column` into both the mesh labels and the row
  // and column combo boxes.
  v->row = 7;
  v->Column = 9;
  dialog.Refresh();
  EXPECT_EQ(dialog.lblMeshRow->text(), "7");
  EXPECT_EQ(dialog.lblMeshCol->text(), "9");
  EXPECT_EQ(dialog.cmbRow->currentText(), "7");
  EXPECT_EQ(dialog.cmbCol->currentText(), "9");

  // SpecifyFilter takes height x width values and marks the mask edited.
  const std::vector<double> mask{1, 2, 3, 4, 5, 6, 99};
  // Filling with -1 first makes any slot that SpecifyFilter did not write visible.
  dialog.MaskValues.fill(-1);
  // 2 × 3 takes the first six values, so the trailing 99 is ignored and slot 6 keeps its -1.
  dialog.SpecifyFilter(2, 3, mask);
  EXPECT_TRUE(dialog.MaskEdited);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dialog.MaskValues[i], mask[i]);
  EXPECT_EQ(dialog.MaskValues[6], -1);

  // The point list shows a stored point and keeps the labels for one not
  // yet stored, as the user chooses them on the Geometric Transforms tab.
  ASSERT_TRUE(chooseFromMenuBar(m, m.control("mnuResGeometricTransforms")));
  MeshPoints = {2, 1, 0, 0, 11, 12, 21, 22};  // points 1..3 at (2k, 2k+1)
  common::FillComboBox(dialog.cmbMeshIndex, QStringList{"1", "2", "3", "4"});
  // Entry index 2 is point 3, whose values sit at MeshPoints[6] and [7], giving column 21 and row
  // 22.
  ASSERT_TRUE(chooseListEntry(dialog.cmbMeshIndex, 2));
  EXPECT_EQ(dialog.lblMeshCol->text(), "21");
  EXPECT_EQ(dialog.lblMeshRow->text(), "22");
  // Point 4 would need indices 8 and 9, past the eight stored values, so the labels keep 21.
  ASSERT_TRUE(chooseListEntry(dialog.cmbMeshIndex, 3));
  EXPECT_EQ(dialog.lblMeshCol->text(), "21");
  MeshPoints.assign(1, 0);
  // The label's visibility is checked relative to the dialog, so whether the main window is
  // showing does not affect the result.
  EXPECT_FALSE(dialog.lblFinishMesh->isVisibleTo(&dialog));  // until the first mesh point
}

TEST_F(Seams, AnalysisImageListFollowsTheQueue) {
  forms::frmMain& m = shownMain();
  auto& analysis = ::frmAnalysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisTransforms")));
  // Typing a marker value first shows whether UpdateImageList touches the size box.
  ASSERT_TRUE(typeInto(analysis.BlackSizeTF, "keep"));
  analysis.UpdateImageList();
  EXPECT_EQ(analysis.ImList3->count(), 0);
  EXPECT_EQ(analysis.BlackSizeTF->currentText(), "keep");  // an empty queue has no size

  m.AddImage2Queue(storeGray(40, 100, [](int, int) { return 3; }), "a", 0);
  m.AddImage2Queue(storeGray(70, 90, [](int, int) { return 4; }), "b", 0);
  analysis.UpdateImageList();
  ASSERT_EQ(analysis.ImList3->count(), 2);
  EXPECT_EQ(analysis.ImList3->itemText(0), "a0");
  EXPECT_EQ(analysis.ImList3->itemText(1), "b1");
  // Each list entry's item data holds the queue entry's Image value.
  EXPECT_EQ(analysis.ImList3->itemData(1).toInt(), ImageQueue[1].Image);
  EXPECT_EQ(analysis.ImList3->currentText(), "a0");  // "Lock Input" kept the first current
  // The size follows the current image: 32 while "a" (40 × 100) is current, and 64 once "b" (70 ×
  // 90) is current.
  EXPECT_EQ(analysis.BlackSizeTF->currentText(), "32");

  // Choosing an image in the list makes it current.
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisFeatures")));
  // Choosing the second entry makes "b1" the main window's current image, and the next
  // UpdateImageList recomputes the size from it.
  ASSERT_TRUE(chooseListEntry(analysis.ImList3, 1));
  EXPECT_EQ(m.GetCurrentImageString(), "b1");
  analysis.UpdateImageList();
  EXPECT_EQ(analysis.BlackSizeTF->currentText(), "64");
}

}  // namespace
