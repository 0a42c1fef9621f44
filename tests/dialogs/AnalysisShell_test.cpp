// The analysis dialog as a whole: its dispatcher (checks, working copy,
// failures, queueing), its tabs and the hand-over to the classification
// dialog, its image lists and the block size.
#include <QAction>

#include "common/Globals.h"
#include "common/SetAndNotify.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/analysis/frmAnalysisPatternClassification.h"
#include "mainwindow/FileListTree.h"
#include "platform/WaitCursor.h"
#include "tests/dialogs/AnalysisHarness.h"

using namespace qelt::test;

namespace {

using AnalysisShell = AnalysisTest;

TEST_F(AnalysisShell, NoCurrentImageShowsItsMessageAndMakesNoCopy) {
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(shownMain().menuBar(), shownMain().control("mnuAnalysisGeometry")));  // the user opens the dialog
  bool ran = false;
  // Adds an operation with code 90 that only records whether it ran, and chooses it; no image has
  // been queued yet.
  a.Operations.add({.code = 90, .call = forms::analysisCall(a, [&](forms::AnalysisRun&) { ran = true; })});
  a.Operations.choose(90);
  const size_t live = liveImages();
  clickShown(a.Apply);
  EXPECT_FALSE(ran);
  EXPECT_EQ(shownTexts(), QStringList{"this operation must have a input image"});
  // The refused run created no working copy, and the wait cursor is gone again.
  EXPECT_EQ(liveImages(), live);
  EXPECT_FALSE(platform::WaitCursor::showing());
}

TEST_F(AnalysisShell, FailedRunsQueueNothingAndFreeEverything) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));  // the user opens the dialog
  m.AddImage2Queue(storeGray(20, 30, [](int r, int c) { return r + c; }), "img", 0);
  struct Case {
    const char* what;
    forms::AnalysisOperation body;
    QString message;
  };
  const Case cases[] = {
      {"a text that does not convert",
       [](forms::AnalysisRun& run) {
         // Keeps a copy and then fails on the text "abc"; the copy that was kept must still be
         // freed.
         run.keep(ImagingOp().Duplicate_Image(run.work));
         forms::analysis::whole("abc");
       },
       "please check you input parameter(s)."},
      {"an overflow",
       [](forms::AnalysisRun&) { forms::analysis::whole16("40000"); },
       "please check you input parameter(s)."},
      {"a bridge call that sets a code",
       [](forms::AnalysisRun& run) {
         run.setResult(ImagingOp().Duplicate_Image(run.work));
         // A 500 x 500 crop of the 20 x 30 image fails after a result was already set. The message
         // is the library's text for the error code, followed by the reason on a second line.
         run.setResult(ImagingOp().Crop(run.work, 0, 0, 500, 500));
       },
       QString::fromStdString(ImagingOp().Get_Error_String(1018)) + "\nRectangle outside the image."},
      {"a case that ends itself",
       [](forms::AnalysisRun& run) {
         run.keep(ImagingOp().Duplicate_Image(run.work));
         // An operation that refuses shows only its own message, without the general check line.
         run.refuse("its own message");
       },
       "its own message"},
      {"no result and no code",
       [](forms::AnalysisRun& run) { run.keep(ImagingOp().Duplicate_Image(run.work)); },
       "please check you input parameter(s)."},
      {"a failing server call",
       [](forms::AnalysisRun&) { throw std::runtime_error("server failure"); },
       "please check you input parameter(s)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Adding a row with code 90 again replaces the previous case's row, so each case runs alone.
    a.Operations.add({.code = 90, .call = forms::analysisCall(a, c.body)});
    a.Operations.choose(90);
    const size_t live = liveImages();
    const int nodes = m.FileListTreeView->nodeCount();
    fakes().messageBox->shown.clear();
    clickShown(a.Apply);
    EXPECT_EQ(shownTexts(), QStringList{c.message});
    // A failed run adds no node to the file list and leaves no extra live image: everything it
    // kept or set is freed.
    EXPECT_EQ(m.FileListTreeView->nodeCount(), nodes);
    EXPECT_EQ(liveImages(), live);
    EXPECT_FALSE(platform::WaitCursor::showing());
  }
}

// A stand-in case: the result (and the spectrum, and intermediates when
// asked) as copies of the working copy.
forms::AnalysisOperation leaving(bool spectrum, QStringList intermediates = {}) {
  // The lambda copies its arguments, so the operation it returns stays valid after `leaving`
  // returns.
  return [=](forms::AnalysisRun& run) {
    auto& op = ImagingOp();
    // The spectrum is kept as well as assigned, so the run frees it if it is not queued.
    if (spectrum) run.spectrum = run.keep(op.Duplicate_Image(run.work));
    run.setResult(op.Duplicate_Image(run.work));
    for (const QString& s : intermediates) run.addIntermediate(op.Duplicate_Image(run.work), s);
  };
}

TEST_F(AnalysisShell, QueueingFollowsTheCode) {
  auto& m = shownMain();
  auto& a = analysis();
  // The user opens the dialog where the transform's direction shows.
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisTransforms")));
  m.AddImage2Queue(storeGray(8, 8, [](int r, int c) { return r * c; }), "img", 0);
  struct Case {
    int code;
    bool forward;
    forms::AnalysisOperation body;
    // Names after "img0_" and whether each is shown log-remapped.
    std::vector<std::pair<QString, bool>> queued;
  };
  // Each case gives the names queued after "img0_" and whether each is log-remapped. With a
  // spectrum (codes 33, 34, 38) the first image queued is remapped and the second is not. Codes 51
  // and 54 add their intermediates under numbered suffixes, and code 53 queues nothing.
  const Case cases[] = {
      {33, true, leaving(true), {{"low_pass1", true}, {"low_pass2", false}}},
      {34, false, leaving(true), {{"high pass1", true}, {"high pass2", false}}},
      {38, true, leaving(true), {{"notch1", true}, {"notch2", false}}},
      {27, true, leaving(false), {{"dct1", true}}},
      {32, true, leaving(false), {{"wavelet1", true}}},
      {28, false, leaving(false), {{"fft1", false}}},
      {44, true, leaving(false), {{"fft phase1", false}}},
      {51, true, leaving(false), {{"canny1", false}}},
      {51, true, leaving(false, {"_mag", "_dir"}), {{"canny1", false}, {"canny_mag2", false}, {"canny_dir3", false}}},
      {54, true, leaving(false, {"_threshold"}), {{"boie_cox1", false}, {"boie_cox_threshold2", false}}},
      {54, true, leaving(false, {"_threshold", "_hyst"}),
       {{"boie_cox1", false}, {"boie_cox_threshold2", false}, {"boie_cox_hyst3", false}}},
      {53, true, leaving(false), {}},
      {1, true, leaving(false), {{"crop1", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The row of the code, its operation replaced by the stand-in.
    forms::OperationRow row = *a.Operations.byCode(c.code);
    row.call = forms::analysisCall(a, c.body);
    a.Operations.add(row);
    a.Operations.choose(static_cast<int16_t>(c.code));
    clickOption(c.forward ? a.Forward : a.Inverse);
    // Set to 2 before each run; it must be -1 afterwards exactly when an image was queued
    // log-remapped.
    LogRemapBand = 2;
    const size_t live = liveImages();
    clickShown(a.Apply);
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join("|").toStdString();
    EXPECT_EQ(a.ForwardSelected, c.forward);
    QStringList names;
    std::vector<bool> remapped;
    // Node 0 is the original image, so the names are read from node 1 on.
    for (int i = 1; i < m.FileListTreeView->nodeCount(); ++i) {
      names << forms::FileListTree::text(m.FileListTreeView->node(i));
      remapped.push_back(ImageQueue[forms::FileListTree::tag(m.FileListTreeView->node(i))].LogRemapped);
    }
    QStringList want;
    std::vector<bool> wantRemapped;
    bool anyRemapped = false;
    for (const auto& [n, r] : c.queued) {
      want << "img0_" + n;
      wantRemapped.push_back(r);
      anyRemapped = anyRemapped || r;
    }
    EXPECT_EQ(names, want);
    EXPECT_EQ(remapped, wantRemapped);
    EXPECT_EQ(LogRemapBand, anyRemapped ? -1 : 2);
    // Only what was queued stays.
    EXPECT_EQ(liveImages(), live + 2 * c.queued.size());  // image and display copy
    // Closes every viewer after slot 0, so each case starts with only the original image.
    closeAllBut(m, 1);
  }
}

TEST_F(AnalysisShell, TabsChooseTheirDefaultOperation) {
  auto& m = shownMain();
  struct Case {
    const char* item;
    int tab;
    int code;
    std::function<QRadioButton*(forms::frmAnalysis&)> option;
  };
  // Each Analysis menu item opens its tab (1 to 5) on that tab's default operation code; the
  // Features tab checks no option here.
  const Case cases[] = {
      {"mnuAnalysisGeometry", 1, 1, [](auto& a) { return a.Crop; }},
      {"mnuAnalysisEdgeLineDetection", 2, 16, [](auto& a) { return a.KirschED; }},
      {"mnuAnalysisSegmentation", 3, 7, [](auto& a) { return a.FuzzyC; }},
      {"mnuAnalysisTransforms", 4, 28, [](auto& a) { return a.FFT; }},
      {"mnuAnalysisFeatures", 5, 39, nullptr},
  };
  auto& a = analysis();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control(c.item)));
    EXPECT_EQ(a.Operations.chosen().value, c.code);
    if (c.option) {
      EXPECT_TRUE(c.option(a)->isChecked());
    }
    QWidget* frames[] = {a.Geometry, a.EdgeDete, a.Segmentation, a.Transform, a.Features};
    for (int k = 1; k <= 5; ++k) {
      // Only the open tab's frame is enabled and placed at a non-negative x; the other frames are
      // disabled and moved to a negative x.
      EXPECT_EQ(frames[k - 1]->isEnabled(), k == c.tab) << k;
      EXPECT_EQ(frames[k - 1]->x() >= 0, k == c.tab) << k;
    }
  }
  // The Transforms tab re-runs FFT's handling even when it is already chosen.
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisTransforms")));
  clickOption(a.LowPass);
  EXPECT_EQ(a.Operations.chosen().value, 33);
  clickOption(a.wavelet);
  // Choosing wavelet disables the block size list, so the check at the end shows that reopening
  // the tab put FFT back with the list enabled.
  EXPECT_FALSE(a.BlackSizeTF->isEnabled());
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisTransforms")));
  EXPECT_TRUE(a.FFT->isChecked());
  EXPECT_EQ(a.Operations.chosen().value, 28);
  EXPECT_TRUE(a.BlackSizeTF->isEnabled());
}

// Each tab's parameter lists and boxes: the text they start with, and the
// text Reset puts back after the user changed them (most an operation's own
// default; a few the dialog's own).
TEST_F(AnalysisShell, ListsStartAndResetOnTheirDefaults) {
  auto& m = shownMain();
  auto& a = analysis();
  using F = forms::frmAnalysis;
  struct Field {
    QComboBox* F::*list;
    QLineEdit* F::*box;
    QString start, reset;
  };
  // A list may start on one text and reset to another; a box always starts and resets on the same
  // text.
  const auto list = [](QComboBox* F::*l, const char* start, const char* reset) {
    return Field{l, nullptr, start, reset};
  };
  const auto box = [](QLineEdit* F::*b, const char* value) { return Field{nullptr, b, value, value}; };
  struct Tab {
    const char* item;
    std::vector<Field> fields;
  };
  // Among the lists, `HeightZoom` starts at "64" but Reset sets "8", and `pct_color` starts at "3"
  // but resets to "4"; all the others reset to their starting text.
  const Tab tabs[] = {
      {"mnuAnalysisGeometry",
       {list(&F::Row_im, "0", "0"), list(&F::Col_im, "0", "0"), list(&F::Heitht_im, "100", "100"),
        list(&F::Width_im, "100", "100"), list(&F::col_paste, "128", "128"), list(&F::row_paste, "128", "128"),
        list(&F::degree_rotate, "90", "90"), list(&F::Right_translate, "128", "128"),
        list(&F::Down_translate, "128", "128"), list(&F::gray_translate, "128", "128"), list(&F::RowZoom, "0", "0"),
        list(&F::ColZoom, "0", "0"), list(&F::HeightZoom, "64", "8"), list(&F::WidthZoom, "64", "64"),
        list(&F::ZoomFact, "2.0", "2.0")}},
      {"mnuAnalysisEdgeLineDetection",
       {list(&F::ValueRED, "45", "45"), list(&F::LinePixelsED, "20", "20"), list(&F::ConnectDistanceED, "2", "2"),
        list(&F::ComboDeltaLength, "1", "1"), list(&F::ComboSegmentLength, "10", "10"),
        list(&F::ConnectdistancdELED, "2", "2"), box(&F::LineAnglesED, "0"), box(&F::ThresholdvalED, "128"),
        list(&F::PreFilterED, "none", "none"), list(&F::PostThresHoldED, "No post threshold", "No post threshold")}},
      {"mnuAnalysisSegmentation",
       {list(&F::Variance_fuzzyc, "3", "3"), list(&F::num_bits_grayquant, "8", "8"), list(&F::pct_color, "3", "4"),
        list(&F::AAxis, "3", "3"), list(&F::BAxis, "3", "3"), list(&F::EntryLevel, "3", "3"),
        list(&F::KernelSizeMor, "3", "3"), list(&F::WidthMor, "3", "3"), list(&F::HeightMor, "3", "3"),
        list(&F::cmbIteration, "3", "3"), list(&F::cmbSubFields, "1", "1"), list(&F::Combo2, "0.7", "0.7"),
        list(&F::KernalType, "rectangle", "rectangle"), list(&F::BooleanMor, "(!a)b", "(!a)b")}},
      {"mnuAnalysisTransforms",
       {list(&F::BlackSizeTF, "256", "256"), list(&F::low_high_cut_freq, "32", "32"),
        list(&F::high_low_order, "1", "1"), list(&F::pass_reject_low_cutoff, "32", "32"),
        list(&F::pass_reject_cutoff_high, "128", "128"), list(&F::Offset_high_emaphsis, "1.2", "1.2"),
        box(&F::Notch_Col, "10"), box(&F::Notch_row, "8"), list(&F::Notch_size, "1", "1")}},
      {"mnuAnalysisFeatures",
       {box(&F::feature_project_width, "10"), box(&F::feature_project_height, "10"),
        list(&F::text_distance, "2", "2"), box(&F::spect_band, "3"), box(&F::spect_sector, "3")}},
  };
  for (const Tab& t : tabs) {
    SCOPED_TRACE(t.item);
    ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control(t.item)));
    // Exactly one of `list` and `box` is set in each field, and it decides which control and which
    // text are read.
    auto controlOf = [&](const Field& f) { return f.list ? static_cast<QWidget*>(a.*f.list) : a.*f.box; };
    auto textOf = [&](const Field& f) { return f.list ? (a.*f.list)->currentText() : (a.*f.box)->text(); };
    for (const Field& f : t.fields) EXPECT_EQ(textOf(f), f.start) << controlOf(f)->objectName().toStdString();
    // A list or box some operations only show or enable is reached as the
    // user reaches it: through the tab's options, then its check boxes.
    QRadioButton* chosen = nullptr;
    for (QRadioButton* o : a.findChildren<QRadioButton*>())
      if (o->isVisible() && o->isChecked()) chosen = o;
    auto shownAndEnabled = [](QWidget* w) { return w->isVisible() && w->isEnabled(); };
    // Clicks each shown and enabled option in turn and, under each one, ticks unticked check boxes
    // one by one, unticking again any that do not reveal the control, until the control is shown
    // and enabled.
    auto reveal = [&](QWidget* control) {
      for (QRadioButton* o : a.findChildren<QRadioButton*>()) {
        if (shownAndEnabled(control)) return;
        if (!shownAndEnabled(o)) continue;
        clickOption(o);
        for (QCheckBox* c : a.findChildren<QCheckBox*>()) {
          if (shownAndEnabled(control)) return;
          if (!shownAndEnabled(c) || c->isChecked()) continue;
          clickOption(c);
          if (!shownAndEnabled(control)) clickOption(c);
        }
      }
    };
    for (const Field& f : t.fields) {
      QWidget* control = controlOf(f);
      reveal(control);
      // The user clicks into the list or box and types over what it holds.
      ASSERT_TRUE(focusOn(control)) << f.start.toStdString();
      // Types "7" over each field, so that Reset has something to put back.
      typeKeys("7");
    }
    // Back on the operation the tab opened on, where a box ticked on the way
    // left its option enabled.
    if (chosen && chosen->isEnabled()) clickOption(chosen);
    clickShown(a.cmdReset);
    for (const Field& f : t.fields) EXPECT_EQ(textOf(f), f.reset) << f.start.toStdString();
  }
}

TEST_F(AnalysisShell, ClassificationRoundTripEndsAtItsLastPosition) {
  auto& m = shownMain();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisSegmentation")));
  auto& a = analysis();
  a.move(30, 20);
  // Tab 5 hands over to the classification dialog, which opens where the analysis dialog stood
  // while the analysis dialog hides.
  clickTab(a.AnalysisTabStrip, 5);
  auto& pattern = ::frmAnalysisPatternClassification();
  EXPECT_FALSE(a.isVisible());
  EXPECT_TRUE(pattern.isVisible());
  EXPECT_EQ(pattern.pos(), QPoint(30, 20));
  for (QWidget* f : {a.Geometry, a.EdgeDete, a.Segmentation, a.Transform, a.Features}) {
    EXPECT_LT(f->x(), 0);
    EXPECT_FALSE(f->isEnabled());
  }
  pattern.move(90, 60);
  // Going back through tab 2 shows the analysis dialog at the classification dialog's last
  // position, on the Segmentation tab with its default operation 7.
  clickTab(pattern.AnalysisTabStrip, 2);
  EXPECT_TRUE(a.isVisible());
  EXPECT_FALSE(pattern.isVisible());
  EXPECT_EQ(a.pos(), QPoint(90, 60));
  EXPECT_EQ(a.AnalysisTabStrip->currentIndex(), 2);
  EXPECT_EQ(a.Operations.chosen().value, 7);
  EXPECT_EQ(a.Segmentation->pos(), QPoint(0, 0));
  EXPECT_TRUE(a.Segmentation->isEnabled());
}

TEST_F(AnalysisShell, OperationNamesKeepTheirBlanks) {
  auto& a = analysis();
  // The table has 55 entries, indexed by operation code; codes 0 and 40 have empty names.
  ASSERT_EQ(a.OperationNames.size(), 55);
  EXPECT_EQ(a.OperationNames[0], "");
  EXPECT_EQ(a.OperationNames[34], "high pass");
  EXPECT_EQ(a.OperationNames[44], "fft phase");
  EXPECT_EQ(a.OperationNames[23], "frei-chen");
  EXPECT_EQ(a.OperationNames[43], "label");
  EXPECT_EQ(a.OperationNames[40], "");
  // The dialog starts on code 1, the Crop operation.
  EXPECT_EQ(a.Operations.chosen().value, 1);
}

TEST_F(AnalysisShell, BlockSizeIsTheLargestPowerOfTwoNotAboveTheSmallerSide) {
  struct Case {
    int rows, cols, want;
  };
  // The smaller side decides the block size: 300 x 200 gives 128 (128 <= 200 < 256), and 303 x 384
  // gives 256. A side of 0 or below gives 0.
  for (const Case& c : {Case{300, 200, 128}, Case{256, 1024, 256}, Case{1, 1, 1}, Case{0, 5, 0},
                        Case{-3, 8, 0}, Case{512, 512, 512}, Case{303, 384, 256}, Case{2, 3, 2}}) {
    EXPECT_EQ(forms::frmAnalysis::blockSizeFor(c.rows, c.cols), c.want) << c.rows << "x" << c.cols;
  }
}

TEST_F(AnalysisShell, ActivationRefillsTheListsKeepingTheirChoiceByText) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));  // the user opens the dialog
  m.AddImage2Queue(storeGray(10, 12, [](int, int) { return 1; }), "a", 0);
  m.AddImage2Queue(storeGray(10, 12, [](int, int) { return 2; }), "b", 0);
  // The flag is cleared by hand so the test can see the activation set it again.
  AnalysisLoaded = false;  // set again by the activation
  clickCaption(&a);
  EXPECT_TRUE(AnalysisLoaded);
  for (QComboBox* list : {a.Imlist1, a.ImList2, a.ImList4, a.ImList5}) {
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1), "b1");
    // Each entry's data holds the server image of its queue slot.
    EXPECT_EQ(list->itemData(1).toInt(), ImageQueue[1].Image);
    // After a refill no entry is chosen in these four lists.
    EXPECT_EQ(common::listIndex(list), -1);
  }
  // The original image list shows the current image.
  EXPECT_EQ(a.ImList3->currentText(), "a0");  // the current image
  // Each list is chosen on its own tab: the segmented image on Features,
  // the image to paste on Geometry, Pratt's ideal edges on Edge/Line
  // Detection.
  clickTab(a.AnalysisTabStrip, 4);
  pick(a.ImList2, 1);
  // The tooltip shows the chosen entry's text.
  EXPECT_EQ(a.ImList2->toolTip(), "b1");
  clickTab(a.AnalysisTabStrip, 0);
  pick(a.Imlist1, 0);
  clickTab(a.AnalysisTabStrip, 1);
  clickOption(a.PrattMerit);
  pick(a.ImList4, 1);
  m.AddImage2Queue(storeGray(10, 12, [](int, int) { return 3; }), "c", 0);
  // Activating the dialog again refills the lists, now with three images, and chooses the same
  // text again in each one.
  clickCaption(&a);
  EXPECT_EQ(a.ImList2->count(), 3);
  EXPECT_EQ(a.ImList2->currentText(), "b1");
  EXPECT_EQ(a.Imlist1->currentText(), "a0");
  // A closed image's text matches nothing.
  viewerAt(1)->close();
  processEvents();
  clickCaption(viewerAt(0));  // the user goes to a viewer and back to the dialog
  clickCaption(&a);
  EXPECT_EQ(a.ImList2->count(), 2);
  // Closing image "b1" leaves its text matching no entry, so both lists that had chosen it now
  // choose nothing.
  EXPECT_EQ(common::listIndex(a.ImList2), -1);
  EXPECT_EQ(common::listIndex(a.ImList4), -1);
  EXPECT_EQ(a.Imlist1->currentText(), "a0");
  // The Features tab's original-file field shows the current image's name.
  EXPECT_EQ(a.Feature_Org_File->text(), m.GetCurrentImageString());
}

TEST_F(AnalysisShell, PhotographsInTheOriginalImageList) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));  // the user opens the dialog
  for (const char* f : {"camera.pgm", "coins.pgm", "coffee.tif"}) openPhotograph(m, f);
  ASSERT_EQ(a.ImList3->count(), 3);
  EXPECT_EQ(a.ImList3->itemText(0), "camera.pgm");
  EXPECT_EQ(a.ImList3->itemText(1), "coins.pgm");
  EXPECT_EQ(a.ImList3->itemText(2), "coffee.tif");
  // The block size list follows the current image: 512 for the 512 x 512 camera.
  EXPECT_EQ(a.BlackSizeTF->currentText(), "512");

  // The user chooses the original image on the Features tab.
  clickTab(a.AnalysisTabStrip, 4);
  // Choosing an entry in the original image list makes that image current and selects its node in
  // the file list.
  pick(a.ImList3, 1);
  EXPECT_EQ(m.GetCurrentImageString(), "coins.pgm");
  EXPECT_EQ(forms::FileListTree::text(m.FileListTreeView->selectedNode()), "coins.pgm");
  // The next Apply works on it.
  int32_t rows = 0, cols = 0;
  a.Operations.add({.code = 90, .call = forms::analysisCall(a, [&](forms::AnalysisRun& run) {
                      rows = ImagingOp().GetNoOfRows_Image(run.work);
                      cols = ImagingOp().GetNoOfCols_Image(run.work);
                      run.setResult(ImagingOp().Duplicate_Image(run.work));
                    })});
  a.Operations.choose(90);
  clickShown(a.Apply);
  // The working copy handed to the operation is a copy of coins, 303 rows by 384 columns.
  EXPECT_EQ(rows, 303);
  EXPECT_EQ(cols, 384);
  // After the run the block size follows the 303 x 384 image: 256.
  EXPECT_EQ(a.BlackSizeTF->currentText(), "256");
  pick(a.ImList3, 0);
  // Picking the camera and activating the dialog again brings the block size list and
  // `MaxBlockSize` back to 512.
  clickCaption(&a);
  EXPECT_EQ(a.BlackSizeTF->currentText(), "512");
  EXPECT_EQ(a.MaxBlockSize, 512);
}

TEST_F(AnalysisShell, PaintFillsThePointBoxesFromTheCurrentViewer) {
  auto& m = shownMain();
  openAt("mnuAnalysisFeatures");
  auto& a = analysis();
  type(a.FeatureRow, "typed");
  // With no viewer open, refreshing keeps what the user typed.
  a.Refresh();
  EXPECT_EQ(a.FeatureRow->text(), "typed");  // no viewer
  m.AddImage2Queue(storeGray(10, 12, [](int, int) { return 1; }), "a", 0);
  forms::frmViewer* v = viewerAt(0);
  // The user clicks the pixel at row 4, column 7.
  click(v->client(), v->toWindow(QPoint(7, 4)));
  processEvents();
  EXPECT_EQ(a.FeatureRow->text(), "4");
  EXPECT_EQ(a.FeatureCol->text(), "7");
  EXPECT_EQ(a.Notch_row->text(), "4");
  EXPECT_EQ(a.Notch_Col->text(), "7");
}

TEST_F(AnalysisShell, CancelHidesKeepingTheOperationAndUnloadClearsTheFlag) {
  auto& m = shownMain();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisEdgeLineDetection")));
  auto& a = analysis();
  EXPECT_TRUE(AnalysisLoaded);
  // Cancel only hides the dialog: it stays loaded and keeps operation 16 chosen.
  clickShown(a.Cancel);
  EXPECT_FALSE(a.isVisible());
  EXPECT_TRUE(AnalysisLoaded);
  EXPECT_EQ(a.Operations.chosen().value, 16);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisEdgeLineDetection")));  // the user opens it again
  // Help sends a single request, owned by the dialog, for the application's help file.
  clickShown(a.cmdAnalysisHelp);
  ASSERT_EQ(fakes().helpViewer->requests.size(), 1u);
  EXPECT_EQ(fakes().helpViewer->requests[0].owner, &a);
  EXPECT_TRUE(fakes().helpViewer->requests[0].helpFile.contains("QeltbenchHelp"));
  // Unloading the dialog clears the loaded flag.
  a.Unload();
  EXPECT_FALSE(AnalysisLoaded);
}

}  // namespace
