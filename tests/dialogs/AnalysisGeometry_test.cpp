// The analysis dialog's Geometry and Segmentation tabs: checks and messages,
// the values they pass, the crop and zoom fields following the viewer, and
// results on the photographs.
#include <set>

#include <QAction>

#include "common/SetAndNotify.h"
#include "dialogs/analysis/frmIterativeSurrounds.h"
#include "platform/Twips.h"
#include "tests/dialogs/AnalysisHarness.h"

using namespace qelt::test;

namespace {

using AnalysisGeometry = AnalysisTest;

// The first line of every failed parameter check's message; where a single field fails, the dialog
// adds a second line after "\n" that names the field and the rule it broke.
const QString kCheck = "please check you input parameter(s).";

// The user draws a rectangle in the viewer `v` from the image point `from`
// to `to` (column, row): a drag with Shift held.
void drawRectangle(forms::frmViewer* v, QPoint from, QPoint to) {
  // The viewer is activated first, so the drag below reaches a viewer that has focus.
  clickCaption(v);
  QWidget* w = v->client();
  // Each event carries Shift as its modifier, because a drag with Shift held is what draws a
  // rectangle; the global position comes from the client widget's own mapping.
  const auto send = [w](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::ShiftModifier);
    QCoreApplication::sendEvent(w, &e);
  };
  // The press and release name the left button as the one that changed, while the move names no
  // button but lists the left as held, as a real drag does; `toWindow` turns image points (column,
  // row) into client coordinates.
  send(QEvent::MouseButtonPress, v->toWindow(from), Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, v->toWindow(to), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, v->toWindow(to), Qt::LeftButton, Qt::NoButton);
  // Lets the viewer handle the events before the caller reads its region.
  processEvents();
}

TEST_F(AnalysisGeometry, CropChecksTheRectangleAgainstTheImage) {
  auto& m = shownMain();
  auto& a = analysis();
  // The image is 40 rows by 60 columns, so a crop fits only while column + width <= 60 and row +
  // height <= 40.
  m.AddImage2Queue(storeGray(40, 60, [](int r, int c) { return r * 3 + c; }), "img", 0);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));
  struct Case {
    const char *col, *row, *width, *height;
    bool passes;
  };
  // The first case fits exactly. Moving either corner by one (column 1 + width 60 = 61) goes past
  // the edge, a zero size fails, and so does a negative start. The last case, column 10 + width 50
  // = 60 and row 20 + height 20 = 40, again ends on the border.
  for (const Case& c : {Case{"0", "0", "60", "40", true}, Case{"1", "0", "60", "40", false},
                        Case{"0", "1", "60", "40", false}, Case{"0", "0", "0", "40", false},
                        Case{"0", "0", "60", "0", false}, Case{"-1", "0", "10", "10", false},
                        Case{"10", "20", "50", "20", true}}) {
    SCOPED_TRACE(std::string(c.col) + "," + c.row + "," + c.width + "," + c.height);
    // The case's column goes into `Row_im`, its row into `Col_im`, its width into `Heitht_im` and
    // its height into `Width_im`; the result's column count is then compared with the width and
    // its row count with the height.
    type(a.Row_im, c.col);
    type(a.Col_im, c.row);
    type(a.Heitht_im, c.width);
    type(a.Width_im, c.height);
    // `clickedApply` returns only the images the click queued, so an empty vector means the check
    // stopped the run.
    const auto out = clickedApply(a);
    if (c.passes) {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(ImagingOp().GetNoOfCols_Image(out[0]), QString(c.width).toInt());
      EXPECT_EQ(ImagingOp().GetNoOfRows_Image(out[0]), QString(c.height).toInt());
      EXPECT_TRUE(shownTexts().isEmpty());
    } else {
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(asExpected(shownTexts(), {kCheck}), QStringList{kCheck});
    }
  }
  // The text "x" does not convert to a number, so the message gains a second line with the column
  // field's rule.
  type(a.Row_im, "x");
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(),
            QStringList{kCheck + "\nCrop a subimage from the upper left corner at column: a whole number of 0 or more."});
}

TEST_F(AnalysisGeometry, PastePositionIsCheckedAgainstTheCurrentImage) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));  // the user opens the dialog
  // The current image is 40 x 60; the second, 5 x 6, image is the one `Imlist1` entry 1 offers for
  // pasting.
  m.AddImage2Queue(storeGray(40, 60, [](int, int) { return 10; }), "img", 0);
  m.AddImage2Queue(storeGray(5, 6, [](int, int) { return 200; }), "small", 0);
  clickCaption(&a);
  clickOption(a.Paste);
  // Choosing Paste makes operation 2 the dialog's chosen operation.
  EXPECT_EQ(a.Operations.chosen().value, 2);
  pick(a.Imlist1, 1);
  struct Case {
    const char *col, *row;
    bool passes;
  };
  // The position is checked against the current image and not against the pasted one. Column 60
  // and row 40, on the far border, pass; 61 and 41 fail. A negative position such as -8, -8 is
  // also accepted, and the result keeps the current image's 40 x 60 size.
  for (const Case& c : {Case{"60", "0", true}, Case{"61", "0", false}, Case{"0", "40", true},
                        Case{"0", "41", false}, Case{"-8", "-8", true}}) {
    SCOPED_TRACE(std::string(c.col) + "," + c.row);
    type(a.col_paste, c.col);
    type(a.row_paste, c.row);
    const auto out = clickedApply(a);
    EXPECT_EQ(out.size(), c.passes ? 1u : 0u);
    EXPECT_EQ(shownTexts(), c.passes ? QStringList{} : QStringList{kCheck});
    if (c.passes) {
      EXPECT_EQ(ImagingOp().GetNoOfRows_Image(out[0]), 40);
      EXPECT_EQ(ImagingOp().GetNoOfCols_Image(out[0]), 60);
    }
  }
  // No image chosen (the chosen one was closed; the list, read again when
  // the user comes back from the current image's viewer, matches nothing):
  // the failure path.
  fakes().messageBox->answers.push_back(platform::MsgAnswer::Yes);  // "... will be lost. Really close it?"
  // Closes the viewer of the pasted image, so the text `Imlist1` showed no longer matches any
  // queued image.
  viewerAt(1)->close();
  processEvents();
  // Going to a viewer and back to the dialog activates it again, and the activation rebuilds its
  // lists.
  clickCaption(viewerAt(0));
  clickCaption(&a);
  // Discards any messages shown so far, so the check below sees only the Apply's message.
  shownTexts();
  ASSERT_EQ(m.GetCurrentImageString(), "img0");
  EXPECT_EQ(common::listIndex(a.Imlist1), -1);
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{kCheck + "\nNo image is chosen in \"Paste\"."});
}

TEST_F(AnalysisGeometry, ResizeMessagesAndItsTwoSteps) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));  // the user opens the dialog
  // A 256 x 256 image, so 256, 256 is the unchanged size and a zero row count is invalid.
  m.AddImage2Queue(storeGray(256, 256, [](int r, int c) { return (r + c) % 256; }), "img", 0);
  clickOption(a.Resize);
  // The recorder notes the library calls made from here on; `after` lists the argument texts of
  // each call of a name, in order.
  ConsoleRecorder console;
  type(a.resize_col, "256");
  type(a.resize_row, "256");
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{"The new size is the same as before, no action performed"});
  type(a.resize_row, "0");
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{"Invalid new size"});

  type(a.resize_col, "128");
  type(a.resize_row, "128");
  auto out = clickedApply(a);
  ASSERT_EQ(out.size(), 1u);
  // A reduction to 128 x 128 needs no enlarging: only one `Spatial_Quant` call is made, with 128,
  // 128.
  EXPECT_TRUE(console.calls("Enlarge").isEmpty());
  EXPECT_EQ(console.after("Spatial_Quant"), QStringList{"128, 128, 1"});

  type(a.resize_col, "256");
  type(a.resize_row, "512");
  out = clickedApply(a);
  ASSERT_EQ(out.size(), 1u);
  // Growing to 512 rows and 256 columns runs in two steps: an `Enlarge` to 512 x 512, then a
  // `Spatial_Quant` down to 512, 256. The list also still holds the earlier 128 x 128 call.
  EXPECT_EQ(console.after("Enlarge"), QStringList{"512, 512"});
  EXPECT_EQ(console.after("Spatial_Quant"), (QStringList{"128, 128, 1", "512, 256, 1"}));
  EXPECT_EQ(ImagingOp().GetNoOfRows_Image(out[0]), 512);
  EXPECT_EQ(ImagingOp().GetNoOfCols_Image(out[0]), 256);
}

TEST_F(AnalysisGeometry, AreaZoomFactorChecks) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));  // the user opens the dialog
  m.AddImage2Queue(storeGray(64, 64, [](int r, int c) { return r ^ c; }), "img", 0);
  clickOption(a.Zoom);
  // Opening Zoom starts on the area zoom with `AreaBegin` set and tag "6".
  EXPECT_TRUE(a.AreaBegin->isChecked());
  EXPECT_EQ(a.ZoomTag, "6");
  type(a.RowZoom, "0");
  type(a.ColZoom, "0");
  type(a.HeightZoom, "4");
  type(a.WidthZoom, "4");
  ConsoleRecorder console;
  // The area zoom accepts factors from 0.01 to 10.5: 10.4 and 0.5 pass, while 11 and 0.001 fail
  // with the factor's rule.
  for (auto [factor, passes] : {std::pair{"10.4", true}, {"11", false}, {"0.5", true}, {"0.001", false}}) {
    SCOPED_TRACE(factor);
    type(a.ZoomFact, factor);
    EXPECT_EQ(clickedApply(a).size(), passes ? 1u : 0u);
    EXPECT_EQ(shownTexts(), passes ? QStringList{} : QStringList{kCheck + "\nBy: a number from 0.01 to 10.5."});
  }
  // A quarter takes any factor; the linear quarter zoom goes through Zoom at 1.0.
  clickOption(a.LowerRight);
  // Choosing the lower-right quarter changes the tag to "4", and a quarter zoom skips the factor
  // range check, so 11 is accepted.
  EXPECT_EQ(a.ZoomTag, "4");
  type(a.ZoomFact, "11");
  pick(a.Zoom_Method, 1);
  // Reads the `Zoom` calls made so far, before the Apply below.
  console.calls("Zoom");
  EXPECT_EQ(clickedApply(a).size(), 1u);
  // The tag 4 is passed to `Zoom` together with four -1 values and a factor of 1; the typed factor
  // 11 reaches `Bilinear_Interp1` as 11, 11.
  EXPECT_EQ(console.after("Zoom").last(), "4, -1, -1, -1, -1, 1");
  EXPECT_EQ(console.after("Bilinear_Interp1").last(), "11, 11");
  // A field that does not convert still ends a quarter zoom.
  type(a.RowZoom, "abc");
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{kCheck + "\nArea Beginning from Col: a whole number of 0 or more."});
}

TEST_F(AnalysisGeometry, CropFieldsAndTheViewerRectangleFollowEachOther) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));  // the user opens the dialog
  m.AddImage2Queue(storeGray(100, 120, [](int, int) { return 5; }), "img", 0);
  forms::frmViewer* v = viewerAt(0);
  type(a.Row_im, "10");
  type(a.Col_im, "20");
  type(a.Heitht_im, "30");
  type(a.Width_im, "40");
  // The viewer's region is {row, column, row + height, column + width} taken from the crop fields:
  // 10 + 30 = 40 and 20 + 40 = 60.
  EXPECT_EQ(v->returnregionarray(), (std::vector<int32_t>{10, 20, 40, 60}));
  // The region is left as it was when a field does not convert.
  type(a.Row_im, "-");  // does not convert: the viewer keeps its rectangle
  EXPECT_EQ(v->returnregionarray(), (std::vector<int32_t>{10, 20, 40, 60}));
  type(a.RowZoom, "1");
  type(a.ColZoom, "2");
  type(a.HeightZoom, "3");
  type(a.WidthZoom, "4");
  // The zoom fields drive the same region: 1 + 3 = 4 and 2 + 4 = 6.
  EXPECT_EQ(v->returnregionarray(), (std::vector<int32_t>{1, 2, 4, 6}));

  // A rectangle drawn in the viewer shows in both groups at activation.
  const std::vector<int32_t> drawn{5, 7, 25, 17};
  // The drag from image point (5, 7) to (25, 17) sets the region to {5, 7, 25, 17}.
  drawRectangle(v, QPoint(5, 7), QPoint(25, 17));
  ASSERT_EQ(v->returnregionarray(), drawn);
  // Activating the dialog copies the region into both groups: Row 5, Col 7, then 25 - 5 = 20 into
  // `Heitht_im` and 17 - 7 = 10 into `Width_im`. The region itself is left as drawn.
  clickCaption(&a);
  EXPECT_EQ(a.Row_im->currentText(), "5");
  EXPECT_EQ(a.Col_im->currentText(), "7");
  EXPECT_EQ(a.Heitht_im->currentText(), "20");
  EXPECT_EQ(a.Width_im->currentText(), "10");
  EXPECT_EQ(a.RowZoom->currentText(), "5");
  EXPECT_EQ(a.ColZoom->currentText(), "7");
  EXPECT_EQ(a.HeightZoom->currentText(), "20");
  EXPECT_EQ(a.WidthZoom->currentText(), "10");
  EXPECT_EQ(v->returnregionarray(), drawn);
  // A zero-size rectangle (a middle click in the viewer clears it) changes
  // nothing.
  const std::vector<int32_t> none{0, 0, 0, 0};
  clickCaption(v);
  // A middle click in the viewer resets its region to all zeros.
  click(v->client(), v->toWindow(QPoint(8, 8)), Qt::NoModifier, Qt::MiddleButton);
  processEvents();
  ASSERT_EQ(v->returnregionarray(), none);
  // A zero region does not overwrite the fields, which keep the drawn values.
  clickCaption(&a);
  EXPECT_EQ(a.Row_im->currentText(), "5");
  EXPECT_EQ(a.HeightZoom->currentText(), "20");
}

TEST_F(AnalysisGeometry, GeometryOnTheCamera) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));  // the user opens the dialog
  // Opening the photograph returns its server image, and `openPhotograph` queues it under its file
  // name.
  const int32_t camera = openPhotograph(m, "camera.pgm");
  clickOption(a.Crop);
  type(a.Row_im, "10");
  type(a.Col_im, "20");
  type(a.Heitht_im, "100");
  type(a.Width_im, "50");
  auto out = clickedApply(a);
  ASSERT_EQ(out.size(), 1u);
  // The expected result is made by calling `Crop` directly, with the arguments 20, 10, 50, 100,
  // for the fields typed above.
  const int32_t expected = ImagingOp().Crop(camera, 20, 10, 50, 100);
  EXPECT_EQ(maxDifference(out[0], expected), 0);
  ImagingOp().Delete_Image(expected);
  // After Apply the input image stays current instead of the result.
  EXPECT_EQ(m.GetCurrentImageString(), "camera.pgm");  // "Lock Input"

  // Translate by half the size with wrapping, twice: the camera again.
  clickOption(a.Translate);
  // The camera is 512 x 512 (see the paste test below), so 256 is half of each side.
  type(a.Right_translate, "256");
  type(a.Down_translate, "256");
  tick(a.Wrap_translate, true);
  out = clickedApply(a);
  ASSERT_EQ(out.size(), 1u);
  // A single half shift with wrapping moves the content.
  EXPECT_GT(maxDifference(out[0], camera), 0);
  // A second half shift of the result adds up to 512, a whole turn of the wrap, which gives back
  // the original pixels.
  makeLastCurrent();
  auto twice = clickedApply(a);
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(maxDifference(twice[0], camera), 0);

  // Rotate by 90 four times.
  makeCurrent("camera.pgm");
  clickOption(a.Rotate);
  // Entry 16 of the angle list is the one that reads "90".
  pick(a.degree_rotate, 16);
  EXPECT_EQ(a.degree_rotate->currentText(), "90");
  int32_t last = 0;
  for (int i = 0; i < 4; ++i) {
    out = clickedApply(a);
    ASSERT_EQ(out.size(), 1u);
    last = out[0];
    // Each rotation works on the previous result, so four turns of 90 degrees come back to the
    // camera.
    makeLastCurrent();
  }
  EXPECT_EQ(maxDifference(last, camera), 0);
}

TEST_F(AnalysisGeometry, PastingCoinsIntoTheCamera) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));  // the user opens the dialog
  const int32_t camera = openPhotograph(m, "camera.pgm");
  const int32_t coins = openPhotograph(m, "coins.pgm");
  makeCurrent("camera.pgm");
  clickOption(a.Paste);
  // Entry 1 of the paste list is the coins image, the second image queued.
  pick(a.Imlist1, 1);
  type(a.col_paste, "8");
  type(a.row_paste, "16");
  const auto out = clickedApply(a);
  ASSERT_EQ(out.size(), 1u);
  qelt::ImagePtr r = stored(out[0]), cam = stored(camera), co = stored(coins);
  ASSERT_EQ(r->bands[0].rows, 512);
  ASSERT_EQ(r->bands[0].cols, 512);
  // `cv::Rect` takes x (column 8) and y (row 16) first, then the width and height of the 384 x 303
  // coins image, so the pasted area sits inside the 512 x 512 camera.
  const cv::Rect inside(8, 16, 384, 303);
  EXPECT_EQ(cv::norm(r->bands[0](inside), co->bands[0], cv::NORM_INF), 0);
  // Zeroing the pasted area in copies of both images lets a single comparison check that every
  // pixel outside it is the camera's.
  cv::Mat outside = r->bands[0].clone(), camOutside = cam->bands[0].clone();
  outside(inside).setTo(0);
  camOutside(inside).setTo(0);
  EXPECT_EQ(cv::norm(outside, camOutside, cv::NORM_INF), 0);
  // The result is queued as a copy of the camera and takes the third node of the file list.
  EXPECT_EQ(forms::FileListTree::text(m.FileListTreeView->node(2)), "camera.pgm_copy2");
}

// ----------------------------------------------------------- segmentation

using AnalysisSegmentation = AnalysisTest;

TEST_F(AnalysisSegmentation, IterationsAndSurrounds) {
  auto& m = shownMain();
  auto& a = analysis();
  // A 16 x 16 binary image whose rows and columns 5..10 are 255 and the rest 0, as the iterative
  // filter requires.
  m.AddImage2Queue(storeGray(16, 16, [](int r, int c) { return (r > 4 && c > 4 && r < 11 && c < 11) ? 255 : 0; }),
                   "bin", 0);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisSegmentation")));
  clickOption(a.Morphologicalfilters);
  clickOption(a.InterativeMor);
  EXPECT_TRUE(a.fraIterativeMod->isVisibleTo(a.fraMorphological));
  EXPECT_FALSE(a.fraMorphoSE->isVisibleTo(a.fraMorphological));
  // Surrounds 1 and 7 are the ones ticked when the dialog opens.
  EXPECT_EQ(forms::surroundList(a), "1,7");
  // Ticks every one of the 14 surround check boxes; `Check1` is read from index 1.
  for (int i = 1; i <= 14; ++i) tick(a.Check1[i], true);
  EXPECT_EQ(forms::surroundList(a), "1,2,3,4,5,6,7,8,9,10,11,12,13,14");
  ConsoleRecorder console;
  // "Infinite" is accepted as an iteration count; the lowercase "infinite" below is refused, so
  // the text is compared case by case.
  type(a.cmbIteration, "Infinite");
  EXPECT_EQ(clickedApply(a).size(), 1u);
  EXPECT_EQ(console.after("Morpho_com").last(), "\"1,2,3,4,5,6,7,8,9,10,11,12,13,14\", 1, 6, 0, 1, 0");
  type(a.cmbIteration, "infinite");
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{kCheck + "\nIteration: a whole number of 0 or more."});
  type(a.cmbIteration, "3");
  // With no surround ticked the run stops with its own message instead of the parameter check.
  for (int i = 1; i <= 14; ++i) tick(a.Check1[i], false);
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{"Please select surrounding pattern(s)."});
}

TEST_F(AnalysisSegmentation, MultiResolutionCriteria) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisSegmentation")));  // the user opens the dialog
  m.AddImage2Queue(storeGray(32, 32, [](int r, int c) { return r < 16 ? 20 : 200 + (c % 3); }), "img", 0);
  // PCT and the criteria's values are read while hidden: the user sets them
  // where Split and Merge shows them all, then chooses Multi_Resolution.
  clickOption(a.SplitMerge);
  // These fields are read even while Multi_Resolution hides them, so they are set while Split and
  // Merge shows them.
  tick(a.PCTMultRes, true);
  type(a.ThresholdMultiRes, "30");
  type(a.Percentagemultires, "0.4");
  type(a.SimilarityMultiRes, "20");
  type(a.PixelDistanceMultiRes, "3");
  clickOption(a.MultiResolution);
  EXPECT_EQ(a.Operations.chosen().value, 13);
  EXPECT_FALSE(a.PCTMultRes->isVisible());
  // The criterion number (entry + 1) is passed first. Entry 3 also passes threshold 30 and
  // percentage 0.4, entry 4 the threshold alone, and entry 5 the similarity 20 and distance 3; the
  // other values stay 0.
  const char* want[] = {"1, 0, 0, 1", "2, 0, 0, 1", "3, 0, 0, 1", "4, 30, 0.4, 1", "5, 30, 0, 1", "6, 20, 3, 1"};
  ConsoleRecorder console;
  for (int p = 0; p < 6; ++p) {
    SCOPED_TRACE(p);
    pick(a.ListMultiRes, p);
    // The result and any message are not checked here; the loop looks only at the arguments of the
    // library call.
    clickedApply(a);
    // Clears the messages so that each pick starts with none.
    shownTexts();
    ASSERT_FALSE(console.after("Multi_Resolution_Segment").isEmpty());
    EXPECT_EQ(console.after("Multi_Resolution_Segment").last(), want[p]);
  }
  // Typed criterion: nothing called, the failure path.
  const int calls = console.calls("Multi_Resolution_Segment").size();
  // A criterion typed over the list, instead of picked from it, fails the check before the library
  // is called.
  type(a.ListMultiRes, "Variance");
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{kCheck});
  EXPECT_EQ(console.calls("Multi_Resolution_Segment").size(), calls);
  // List rules: variance shows threshold and percentage.
  pick(a.ListMultiRes, 3);
  EXPECT_TRUE(a.ThresholdMultiRes->isVisibleTo(a.Segmentation));
  EXPECT_TRUE(a.Percentagemultires->isVisibleTo(a.Segmentation));
  EXPECT_FALSE(a.SimilarityMultiRes->isVisibleTo(a.Segmentation));
}

TEST_F(AnalysisSegmentation, SegmentationOnThePhotographs) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisSegmentation")));  // the user opens the dialog
  openPhotograph(m, "astronaut.ppm");
  clickOption(a.MedianCut);
  type(a.newcolor, "16");
  auto out = clickedApply(a);
  // On failure the shown messages are printed, joined by "|".
  ASSERT_EQ(out.size(), 1u) << shownTexts().join("|").toStdString();
  {
    qelt::ImagePtr r = stored(out[0]);
    // Each pixel's values in all bands form one colour, and the set counts the distinct colours; a
    // median cut to 16 colours must leave 16 or fewer.
    std::set<std::vector<double>> colours;
    for (int y = 0; y < r->bands[0].rows; ++y)
      for (int x = 0; x < r->bands[0].cols; ++x) {
        std::vector<double> c;
        for (const cv::Mat& b : r->bands) {
          cv::Mat v;
          // A 1 x 1 region converted to double reads one band's value whatever the band's depth.
          b(cv::Rect(x, y, 1, 1)).convertTo(v, CV_64F);
          c.push_back(v.at<double>(0, 0));
        }
        colours.insert(c);
      }
    EXPECT_LE(colours.size(), 16u);
  }

  openPhotograph(m, "coins.pgm");
  makeCurrent("coins.pgm");
  clickOption(a.HistThreshold);
  out = clickedApply(a);
  ASSERT_EQ(out.size(), 1u);
  {
    cv::Mat v;
    stored(out[0])->bands[0].convertTo(v, CV_64F);
    // A histogram threshold leaves exactly two distinct values.
    std::set<double> values(v.begin<double>(), v.end<double>());
    EXPECT_EQ(values.size(), 2u);
  }

  // Closing twice changes nothing the second time.
  const int32_t camera = openPhotograph(m, "camera.pgm");
  (void)camera;
  makeCurrent("camera.pgm");
  clickOption(a.Morphologicalfilters);
  clickOption(a.ClosingMor);
  out = clickedApply(a);
  ASSERT_EQ(out.size(), 1u);
  // Closing the closed result again must give the same image.
  makeLastCurrent();
  auto again = clickedApply(a);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(maxDifference(out[0], again[0]), 0);

  // The iterative filter wants a binary image.
  makeCurrent("camera.pgm");
  clickOption(a.InterativeMor);
  // The count of live server images is taken, so that the refused run can be shown to leave no
  // working copy behind.
  const size_t live = liveImages();
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(),
            QStringList{"input image must be a binary image, and you can get a binary image by threshold a image"});
  EXPECT_EQ(liveImages(), live);
}

// A picture of two flat regions, 13 x 17 (neither square nor a power of
// two): columns 0..7 one colour, 8..16 another, every band a multiple of 32
// so that quantisation keeps each value exactly (and IGS carries nothing).
int32_t twoRegions(int bands) {
  // The image has 13 rows and 17 columns, with band `b` taking its value from `left` or `right` by
  // column.
  return storeByteImage(13, 17, bands, [](int b, int, int c) {
    const int left[] = {32, 96, 224}, right[] = {192, 160, 64};
    return c < 8 ? left[b] : right[b];
  });
}

// The pixel's values in every band.
std::vector<double> pixel(const qelt::Image& im, int r, int c) {
  // Returns one double per band, read through a 1 x 1 region at column `c`, row `r`; `cv::Rect`
  // takes x first.
  std::vector<double> v;
  for (const cv::Mat& b : im.bands) {
    cv::Mat d;
    b(cv::Rect(c, r, 1, 1)).convertTo(d, CV_64F);
    v.push_back(d.at<double>(0, 0));
  }
  return v;
}

// Every segmenter of the tab, chosen and applied as the user does, finds the
// two regions: one value all over the left one, another all over the right.
TEST_F(AnalysisSegmentation, EverySegmenterFindsTheTwoRegionsOfATwoColourPicture) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisSegmentation")));
  processEvents();
  using F = forms::frmAnalysis;
  struct Case {
    // A pointer to the dialog member that holds the option button, so that each case can name its
    // option.
    QRadioButton* F::*option;
    int bands;
    std::function<void(F&)> set;  // parameters besides the defaults
  };
  const Case cases[] = {
      {&F::FuzzyC, 3, nullptr},
      {&F::GrayQuant, 1, nullptr},  // 8 levels
      {&F::GrayQuant, 3, [](F& f) { pick(f.Graylevel_method, 1); }},  // IGS
      {&F::HistThreshold, 1, nullptr},
      {&F::MedianCut, 3, nullptr},
      {&F::PCTMedian, 3, nullptr},
      {&F::SctCenter, 3, nullptr},
      {&F::MultiResolution, 1, [](F& f) { pick(f.ListMultiRes, 0); }},
      {&F::SplitMerge, 1, [](F& f) { pick(f.ListMultiRes, 0); }},
      {&F::SplitMerge, 3, [](F& f) { pick(f.ListMultiRes, 1); }},
      {&F::WatershedOption, 1, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case works on its own new image, queued under "two1", "two2" and so on, which becomes
    // the current one.
    m.AddImage2Queue(twoRegions(c.bands), QString("two%1").arg(++n), -1);
    processEvents();
    clickOption(a.*c.option);
    ASSERT_TRUE((a.*c.option)->isChecked());
    const QString caption = (a.*c.option)->text();
    SCOPED_TRACE(caption.toStdString() + " bands " + std::to_string(c.bands));
    // Only some cases change a parameter; the others use the defaults that the Reset below
    // restored.
    if (c.set) c.set(a);
    const auto out = clickedApply(a);
    ASSERT_EQ(out.size(), 1u) << shownTexts().join("|").toStdString();
    const qelt::ImagePtr r = stored(out[0]);
    ASSERT_TRUE(r);
    // `cv::Size` is (width, height), so this asserts 13 rows and 17 columns.
    ASSERT_EQ(r->bands[0].size(), cv::Size(17, 13));
    // The top-left pixel stands for the left region and the bottom-right pixel, at row 12 and
    // column 16, for the right.
    const auto left = pixel(*r, 0, 0), right = pixel(*r, 12, 16);
    EXPECT_NE(left, right);
    int wrong = 0;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 17; ++x) wrong += pixel(*r, y, x) != (x < 8 ? left : right);
    EXPECT_EQ(wrong, 0);
    // Reset puts every parameter back on its default, so one case's settings do not carry into the
    // next.
    click(a.cmdReset);
    processEvents();
  }
  // No case showed a message.
  EXPECT_TRUE(shownTexts().isEmpty());
}

// The morphology of a 5 x 7 block in a 13 x 17 picture with the 3 x 3
// rectangle: erosion leaves the 3 x 5 inside, dilation the 7 x 9 around it,
// opening and closing give the block back.
TEST_F(AnalysisSegmentation, MorphologyOfABlockWithTheThreeByThreeRectangle) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisSegmentation")));
  processEvents();
  // Builds the 13 x 17 picture expected for a case: zeros with the rectangle `r` set to 255.
  const auto block = [](cv::Rect r) {
    cv::Mat im(13, 17, CV_8U, cv::Scalar(0));
    im(r).setTo(255);
    return im;
  };
  const cv::Rect inner(6, 4, 7, 5);  // columns 6..12, rows 4..8
  struct Case {
    QRadioButton* forms::frmAnalysis::*option;
    cv::Rect expected;
  };
  using F = forms::frmAnalysis;
  // Eroding with a 3 x 3 rectangle removes one pixel from every side: x 7, y 5, 5 x 3. Dilating
  // adds one: x 5, y 3, 9 x 7. Opening and closing an unbroken rectangle leave it as it was.
  const Case cases[] = {{&F::ErosionMor, cv::Rect(7, 5, 5, 3)},
                        {&F::DilationMor, cv::Rect(5, 3, 9, 7)},
                        {&F::OpeningMor, inner},
                        {&F::ClosingMor, inner}};
  int n = 0;
  for (const Case& c : cases) {
    m.AddImage2Queue(storeGray(13, 17, [&](int r, int col) { return inner.contains({col, r}) ? 255 : 0; }),
                     QString("block%1").arg(++n), -1);
    processEvents();
    clickOption(a.Morphologicalfilters);
    clickOption(a.*c.option);
    SCOPED_TRACE((a.*c.option)->text().toStdString());
    // Entry 2 of the kernel list is the 3 x 3 rectangle that the expected rectangles above assume.
    ASSERT_EQ(common::listIndex(a.KernalType), 2);  // rectangle, 3 x 3
    const auto out = clickedApply(a);
    ASSERT_EQ(out.size(), 1u) << shownTexts().join("|").toStdString();
    EXPECT_EQ(maxDifference(stored(out[0])->bands[0], block(c.expected)), 0);
  }
}

TEST_F(AnalysisSegmentation, KernelLabelsAndTheSurroundsWindow) {
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(shownMain().menuBar(), shownMain().control("mnuAnalysisSegmentation")));
  // The structuring element shows with the morphological filters.
  clickOption(a.Morphologicalfilters);
  // Entry 3 of the kernel list relabels the two size fields "Thickness" and "Cross size".
  pick(a.KernalType, 3);
  EXPECT_EQ(a.Label1[49]->text(), "Thickness");
  EXPECT_EQ(a.Label1[50]->text(), "Cross size");
  // Entry 0 hides both size fields; entry 1 shows only the width field, labelled "Side".
  pick(a.KernalType, 0);
  EXPECT_FALSE(a.WidthMor->isVisibleTo(a.fraMorphoSE));
  EXPECT_FALSE(a.HeightMor->isVisibleTo(a.fraMorphoSE));
  pick(a.KernalType, 1);
  EXPECT_EQ(a.Label1[49]->text(), "Side");
  EXPECT_TRUE(a.WidthMor->isVisibleTo(a.fraMorphoSE));
  EXPECT_FALSE(a.HeightMor->isVisibleTo(a.fraMorphoSE));

  // The surrounds button shows with the iterative modification, chosen first.
  clickOption(a.Morphologicalfilters);
  clickOption(a.InterativeMor);
  ASSERT_TRUE(a.InterativeMor->isChecked());
  // The surrounds window opens only after the iterative filter is chosen, hence the assertion just
  // above.
  clickShown(a.ViewSourrounds);
  auto* s = forms::loadedForm<forms::frmIterativeSurrounds>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->windowTitle(), "Surrounds for Iterative Morphological Filtering");
  // The window size is 3375 x 4965 twips turned into a size on screen, grown where needed to the
  // window's minimum size hint.
  EXPECT_EQ(s->size(), platform::formSize(3375, 4965).expandedTo(s->minimumSizeHint()));
  // A second click shows the same loaded window rather than a new one.
  clickShown(a.ViewSourrounds);
  EXPECT_EQ(forms::loadedForm<forms::frmIterativeSurrounds>(), s);
  EXPECT_EQ(forms::frmIterativeSurrounds::kPatterns[6], (std::array<int, 6>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(forms::frmIterativeSurrounds::kPatterns[13], (std::array<int, 6>{1, 1, 0, 1, 1, 0}));
  // OK closes and unloads the window, so no such form stays loaded.
  clickShown(s->cmdOK);
  processEvents();
  EXPECT_EQ(forms::loadedForm<forms::frmIterativeSurrounds>(), nullptr);
}

}  // namespace

namespace {

// A list's drop-down, opened by a click on its arrow, is as tall as its
// entries (up to the list's most visible entries) and lies on the screen.
TEST_F(AnalysisGeometry, AListsDropDownIsAsTallAsItsEntries) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisGeometry")));
  for (QComboBox* list : {a.resize_method, a.Row_im, a.degree_rotate}) {
    SCOPED_TRACE(list->itemText(0).toStdString());
    ASSERT_TRUE(list->isVisible());
    // The click lands 5 pixels from the right edge, on the list's arrow, which opens the
    // drop-down.
    click(list, QPoint(list->width() - 5, list->height() / 2));
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(view->isVisible());
    // The drop-down shows at most `maxVisibleItems` rows; shorter lists show all their entries.
    const int shown = std::min(list->count(), list->maxVisibleItems());
    int rowsHeight = 0;
    for (int i = 0; i < shown; ++i) rowsHeight += view->sizeHintForRow(i);
    QWidget* dropDown = view->window();
    // The viewport must be tall enough for all the shown rows, so none of them is cut off.
    EXPECT_GE(view->viewport()->height(), rowsHeight);
    // A frame and a margin of a few pixels around the rows, no more.
    EXPECT_LE(dropDown->height(), rowsHeight + 12) << list->count() << " entries";
    EXPECT_TRUE(list->screen()->availableGeometry().contains(dropDown->geometry()));
    // Closes the drop-down before the next list is opened.
    list->hidePopup();
    processEvents();
  }
}

}  // namespace
