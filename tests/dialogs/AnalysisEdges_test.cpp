// The analysis dialog's Edge/Line Detection tab: the values each detector
// passes, the checks of Canny, Shen-Castan, Boie-Cox and Hough, the
// intermediate images, Pratt's figure of merit and the formula boxes.
#include <QAction>

#include "platform/WaitCursor.h"
#include "tests/dialogs/AnalysisHarness.h"

using namespace qelt::test;

namespace {

using AnalysisEdges = AnalysisTest;

const QString kCheck = "please check you input parameter(s).";

// A small image with a bright square: binary-looking edges for the detectors.
int32_t square() {
  return storeGray(32, 40, [](int r, int c) { return (r > 8 && r < 24 && c > 10 && c < 30) ? 200 : 20; });
}

TEST_F(AnalysisEdges, DetectorsPassTheirArguments) {
  auto& m = shownMain();
  auto& a = analysis();
  m.AddImage2Queue(square(), "sq", 0);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisEdgeLineDetection")));
  ConsoleRecorder console;
  const auto lastArgs = [&] {
    const QStringList c = console.after("Edge_Detect_Filter");
    return c.isEmpty() ? QString() : c.last();
  };
  // Post threshold.
  clickOption(a.KirschED);
  for (auto [text, want] : {std::pair{"No post threshold", "9, 0, 0, 0, -1, 0, 0, 0"},
                            {"100", "9, 0, 0, 0, 100, 0, 0, 0"},
                            {"64", "9, 0, 0, 0, 64, 0, 0, 0"}}) {
    type(a.PostThresHoldED, text);
    EXPECT_EQ(clickedApply(a).size(), 1u) << text;
    EXPECT_EQ(lastArgs(), want);
  }
  // A whole-number threshold: a typed fraction is refused, not rounded.
  type(a.PostThresHoldED, "64.5");
  EXPECT_EQ(clickedApply(a).size(), 0u);
  EXPECT_EQ(shownTexts(), QStringList{kCheck + "\nPost Threshold: a whole number."});
  EXPECT_EQ(lastArgs(), "9, 0, 0, 0, 64, 0, 0, 0");
  pick(a.PostThresHoldED, 0);
  pick(a.PreFilterED, 3);
  clickOption(a.RobertsED);
  pick(a.TypeED, 1);
  clickedApply(a);
  EXPECT_EQ(lastArgs(), "6, 3, 2, 0, -1, 0, 0, 0");
  clickOption(a.LaplacianED);
  pick(a.MaskED, 2);
  tick(a.KeepDCED, true);
  clickedApply(a);
  EXPECT_EQ(lastArgs(), "5, 3, 2, 1, -1, 0, 0, 0");
  tick(a.KeepDCED, false);
  pick(a.PreFilterED, 0);

  // Frei-Chen: projection code and angle flag.
  clickOption(a.FreiChenED);
  pick(a.ValueRED, 2);  // 55 degrees
  struct Case {
    int position;
    const char* typed;
    bool box;
    const char* want;
  };
  for (const Case& c : {Case{0, nullptr, true, "12, 0, 0, 0, -1, 1, 1, 55"},
                        Case{0, nullptr, false, "12, 0, 0, 0, -1, 1, 0, 55"},
                        Case{1, nullptr, true, "12, 0, 0, 0, -1, 2, 2, 55"},
                        Case{1, nullptr, false, "12, 0, 0, 0, -1, 2, 0, 55"},
                        Case{2, nullptr, true, "12, 0, 0, 0, -1, 3, 0, 55"},
                        Case{3, nullptr, true, "12, 0, 0, 0, -1, 3, 0, 55"},
                        Case{-1, "my own", true, "12, 0, 0, 0, -1, 2, 2, 55"},
                        Case{-1, "my own", false, "12, 0, 0, 0, -1, 2, 0, 55"}}) {
    SCOPED_TRACE(c.position);
    // The angle box takes a click only while the projection enables it (the
    // edge or the line subspace); a typed projection leaves it as it was.
    if (a.ThresholdAngleED->isChecked() != c.box && !a.ThresholdAngleED->isEnabled()) pick(a.ProjectionED, 1);
    tick(a.ThresholdAngleED, c.box);
    if (c.typed) type(a.ProjectionED, c.typed);
    else pick(a.ProjectionED, c.position);
    clickedApply(a);
    EXPECT_EQ(lastArgs(), c.want);
  }
  EXPECT_TRUE(shownTexts().isEmpty());
}

TEST_F(AnalysisEdges, SobelKeepDcAddsTheInputOnce) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisEdgeLineDetection")));  // the user opens the dialog
  const int32_t in = square();
  m.AddImage2Queue(in, "sq", 0);
  clickOption(a.SobleED);
  tick(a.KeepDCED, false);
  const auto plain = clickedApply(a);
  tick(a.KeepDCED, true);
  const auto withDc = clickedApply(a);
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(withDc.size(), 1u);
  const int32_t sum = ImagingOp().Add_Image(plain[0], ImageQueue[0].Image);
  EXPECT_EQ(maxDifference(withDc[0], sum), 0);
  ImagingOp().Delete_Image(sum);
}

// Prewitt, Robinson and the pyramid masks on a vertical step from 20 to 200
// between columns 7 and 8 of a 13 x 17 picture, chosen and applied as the
// user does; a middle row's responses worked out by hand:
// Prewitt 3 x (200 - 20); Robinson's best compass mask 4 x 180; the pyramid's
// 5 x 5 mask (weights 1 1 / 1 2 across its five rows, 0 in the middle column)
// 2 x 360 + 3 x 540 next to the step and 2 x 180 + 3 x 180 one further.
TEST_F(AnalysisEdges, MaskDetectorsOnAStepGiveTheHandValues) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisEdgeLineDetection")));
  processEvents();
  using F = forms::frmAnalysis;
  struct Case {
    QRadioButton* F::*option;
    std::vector<float> row;  // columns 4 .. 11
  };
  const Case cases[] = {
      {&F::PrewittED, {0, 0, 0, 540, 540, 0, 0, 0}},
      {&F::RobinsonED, {0, 0, 0, 720, 720, 0, 0, 0}},
      {&F::PyramidED, {0, 0, 900, 2340, 2340, 900, 0, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    m.AddImage2Queue(storeGray(13, 17, [](int, int col) { return col < 8 ? 20 : 200; }), QString("step%1").arg(++n),
                     -1);
    processEvents();
    clickOption(a.*c.option);
    SCOPED_TRACE((a.*c.option)->text().toStdString());
    const auto out = clickedApply(a);
    ASSERT_EQ(out.size(), 1u) << shownTexts().join("|").toStdString();
    cv::Mat r;
    stored(out[0])->bands[0].convertTo(r, CV_32F);
    ASSERT_EQ(r.size(), cv::Size(17, 13));
    for (int y : {2, 6, 10})
      for (int x = 4; x <= 11; ++x) EXPECT_NEAR(r.at<float>(y, x), c.row[x - 4], 1e-3) << y << "," << x;
  }
}

// Edge linking joins the two halves of a broken line across its one-pixel
// gap (ends two apart, the default distance) and adds nothing else.
TEST_F(AnalysisEdges, EdgeLinkingClosesAOnePixelGap) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisEdgeLineDetection")));
  processEvents();
  const auto line = [](int gap) {
    return [gap](int r, int c) { return r == 6 && c >= 2 && c <= 14 && c != gap ? 255 : 0; };
  };
  m.AddImage2Queue(storeGray(13, 17, line(8)), "broken", -1);
  processEvents();
  clickOption(a.EdgeLinkED);
  EXPECT_EQ(a.ConnectdistancdELED->currentText(), "2");
  const auto out = clickedApply(a);
  ASSERT_EQ(out.size(), 1u) << shownTexts().join("|").toStdString();
  const int32_t whole = storeGray(13, 17, line(-1));
  EXPECT_EQ(maxDifference(out[0], whole), 0);
  ImagingOp().Delete_Image(whole);
}

TEST_F(AnalysisEdges, HoughDeltaLength) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisEdgeLineDetection")));  // the user opens the dialog
  m.AddImage2Queue(square(), "sq", 0);
  clickOption(a.HoughED);
  EXPECT_EQ(a.Operations.chosen().value, 24);
  ConsoleRecorder console;
  for (const char* bad : {"0", "-1"}) {
    type(a.ComboDeltaLength, bad);
    EXPECT_TRUE(clickedApply(a).empty());
    EXPECT_EQ(shownTexts(), QStringList{"'Delta Length' must be greater than 0\nDelta Length (Rho): a whole number of 1 or more."});
    EXPECT_FALSE(platform::WaitCursor::showing());
  }
  EXPECT_TRUE(console.calls("Hough_Filter").isEmpty());
  // A whole number: 0.4 passes the check above but is refused, not run as 0.
  type(a.ComboDeltaLength, "0.4");
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{kCheck + "\nDelta Length (Rho): a whole number of 1 or more."});
  EXPECT_TRUE(console.calls("Hough_Filter").isEmpty());
  type(a.ComboDeltaLength, "1");
  type(a.LineAnglesED, "0, 90");
  clickedApply(a);
  shownTexts();
  ASSERT_EQ(console.calls("Hough_Filter").size(), 1);
  EXPECT_EQ(console.after("Hough_Filter")[0], "\"\", \"0, 90\", 20, 2, 0, 1, 10, 5");
  // A typed output choice ends through the failure path.
  type(a.ComboIntermediate, "Hough image");
  type(a.ComboDeltaLength, "1");
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{kCheck});
}

TEST_F(AnalysisEdges, FactorChecks) {
  auto& m = shownMain();
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisEdgeLineDetection")));  // the user opens the dialog
  m.AddImage2Queue(square(), "sq", 0);
  const QString factors = "The low threshold or high threshold should be within the range of (0, 10).";
  const QString variance = "The variance value should be within the range of [0.5, 5].";
  struct Case {
    QRadioButton* forms::frmAnalysis::*option;
    std::vector<std::pair<QComboBox* forms::frmAnalysis::*, const char*>> set;
    QString message;  // empty: runs
  };
  using F = forms::frmAnalysis;
  const Case cases[] = {
      {&F::CannyED, {}, {}},
      {&F::CannyED, {{&F::cmbEDLowThreshold, "0"}}, factors},
      {&F::CannyED, {{&F::cmbEDHighThreshold, "10"}}, factors},
      {&F::CannyED, {{&F::cmbEDVar, "5"}}, {}},
      {&F::CannyED, {{&F::cmbEDVar, "5.5"}}, variance},
      {&F::CannyED, {{&F::cmbEDVar, "0.25"}}, variance},
      {&F::ShenCastanED, {{&F::cmbEDSmoothingFactor, "1"}},
       "The smoothing factor for the ISEF function should be within the range of (0, 1)."},
      {&F::ShenCastanED, {{&F::cmbEDSmoothingFactor, "0.9"}}, {}},
      {&F::ShenCastanED, {{&F::cmbEDLowThreshold, "10"}}, factors},
      {&F::BoieCoxED, {{&F::cmbBoieCoxLow, "10"}}, "The range of Threshold Factor is (0, 10). Please input a new value."},
      {&F::BoieCoxED, {{&F::cmbBoieCoxVar, "6"}}, "The range of Var is [0.5, 5]. Please input a new value."},
  };
  // Each case starts from its detector's set-up values: the user chooses
  // another detector, then the case's.
  const auto chooseAfresh = [&a](QRadioButton* detector) {
    clickOption(a.KirschED);
    clickOption(detector);
    ASSERT_TRUE(detector->isChecked());
  };
  for (const Case& c : cases) {
    chooseAfresh(a.*(c.option));
    for (const auto& [list, t] : c.set) type(a.*list, t);
    SCOPED_TRACE(c.message.toStdString());
    const auto out = clickedApply(a);
    EXPECT_EQ(out.size(), c.message.isEmpty() ? 1u : 0u);
    const QStringList expected = c.message.isEmpty() ? QStringList{} : QStringList{c.message};
    EXPECT_EQ(asExpected(shownTexts(), expected), expected);
  }
  // Set-up values: Canny starts at 1, 1, 0.5; Shen-Castan's window is a whole
  // number: 4.5 is refused, 5 reaches the bridge.
  chooseAfresh(a.CannyED);
  EXPECT_EQ(a.cmbEDLowThreshold->currentText(), "1");
  EXPECT_EQ(a.cmbEDHighThreshold->currentText(), "1");
  EXPECT_EQ(a.cmbEDVar->currentText(), "0.5");
  ConsoleRecorder console;
  clickOption(a.ShenCastanED);
  type(a.cmbEDWindowSize, "4.5");
  EXPECT_EQ(clickedApply(a).size(), 0u);
  EXPECT_EQ(shownTexts(), QStringList{kCheck + "\nWindow size: a whole number from 1 to 255."});
  EXPECT_TRUE(console.after("Shen_Castan_Filter").isEmpty());
  type(a.cmbEDWindowSize, "5");
  clickedApply(a);
  EXPECT_EQ(console.after("Shen_Castan_Filter").last().section(", ", 0, 4), "0.9, 5, 1, 1, 1");
  // Boie-Cox: ordinary factor 0.5 as 0.5; hysteresis checks include their ends.
  clickOption(a.BoieCoxED);
  EXPECT_EQ(a.lblBoieCoxLow->text(), "Threshold factor");
  EXPECT_EQ(a.cmbBoieCoxLow->toolTip(), "(0, 10)");
  pick(a.cmbBoieCoxLow, 0);
  clickedApply(a);
  EXPECT_EQ(console.after("Boiecox_Filter").last().section(", ", 0, 5), "1, 1, 0, 0, 0.5, 0");
  clickOption(a.optHysteresisThreshold);
  EXPECT_EQ(a.lblBoieCoxLow->text(), "Low threshold factor");
  EXPECT_EQ(a.cmbBoieCoxLow->toolTip(), "[0, 1]");
  const QString greater = "The High Threshold Factor should be greater than the Low Threshold Factor.";
  for (auto [low, high, message] : {std::tuple{"0", "10", QString()}, {"0.9", "0.5", greater}, {"1", "1", greater},
                                    {"1", "1.0", greater}, {"1.5", "2", QString("The range of Low Threshold Factor is (0, 1). Please input a new value.")},
                                    {"0.5", "11", QString("The range of High Threshold Factor is (0, 10). Please input a new value.")}}) {
    SCOPED_TRACE(std::string(low) + " " + high);
    type(a.cmbBoieCoxLow, low);
    type(a.cmbBoieCoxHigh, high);
    const auto out = clickedApply(a);
    EXPECT_EQ(out.size(), message.isEmpty() ? 1u : 0u);
    const QStringList expected = message.isEmpty() ? QStringList{} : QStringList{message};
    EXPECT_EQ(asExpected(shownTexts(), expected), expected);
  }
}

TEST_F(AnalysisEdges, ThresholdButtonKeepsTheChosenOption) {
  auto& m = shownMain();
  auto& a = analysis();
  m.AddImage2Queue(square(), "sq", 0);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisEdgeLineDetection")));
  clickOption(a.FreiChenED);
  type(a.ThresholdvalED, "100");
  clickShown(a.Command3);
  EXPECT_EQ(forms::FileListTree::text(m.FileListTreeView->node(1)), "sq0_threshold1");
  EXPECT_EQ(a.Operations.chosen().value, 23);
  EXPECT_TRUE(a.FreiChenED->isChecked());
  // Projection reactions.
  pick(a.ProjectionED, 2);
  EXPECT_FALSE(a.ThresholdAngleED->isEnabled());
  EXPECT_FALSE(a.ValueRED->isEnabled());
  pick(a.ProjectionED, 1);
  EXPECT_TRUE(a.ThresholdAngleED->isEnabled());
  EXPECT_TRUE(a.ValueRED->isEnabled());
  tick(a.ThresholdAngleED, false);
  EXPECT_FALSE(a.ValueRED->isEnabled());
}

TEST_F(AnalysisEdges, IntermediateImagesAndPrattOnTheCamera) {
  auto& m = shownMain();
  auto& a = analysis();
  openPhotograph(m, "camera.pgm");
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisEdgeLineDetection")));
  clickOption(a.CannyED);
  tick(a.chkEDShowImages, true);
  auto out = clickedApply(a);
  ASSERT_EQ(out.size(), 3u) << shownTexts().join("|").toStdString();
  QStringList names;
  for (int i = 1; i < m.FileListTreeView->nodeCount(); ++i)
    names << forms::FileListTree::text(m.FileListTreeView->node(i));
  EXPECT_EQ(names, (QStringList{"camera.pgm_canny1", "camera.pgm_canny_mag2", "camera.pgm_canny_dir3"}));
  const int32_t cannyResult = out[0];
  tick(a.chkEDShowImages, false);
  const size_t live = liveImages();
  out = clickedApply(a);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(liveImages(), live + 2);  // the result and its display copy

  clickOption(a.BoieCoxED);
  clickOption(a.optHysteresisThreshold);
  tick(a.chkEDShowImages, true);
  out = clickedApply(a);
  ASSERT_EQ(out.size(), 3u) << shownTexts().join("|").toStdString();
  EXPECT_TRUE(forms::FileListTree::text(m.FileListTreeView->node(m.FileListTreeView->nodeCount() - 2))
                  .startsWith("camera.pgm_boie_cox_threshold"));
  EXPECT_TRUE(forms::FileListTree::text(m.FileListTreeView->node(m.FileListTreeView->nodeCount() - 1))
                  .startsWith("camera.pgm_boie_cox_hyst"));

  // Pratt: the Canny result against itself is 1 at every scale.
  clickCaption(&a);
  clickOption(a.PrattMerit);
  EXPECT_EQ(a.Operations.chosen().value, 53);
  const int canny = a.ImList4->findText("camera.pgm_canny1");
  ASSERT_GE(canny, 0);
  EXPECT_EQ(a.ImList4->itemData(canny).toInt(), cannyResult);
  pick(a.ImList4, canny);
  pick(a.ImList5, canny);
  for (int s = 0; s < 6; ++s) {
    pick(a.cmbPrattScaleFactor, s);
    a.lblPrattResult->clear();
    const size_t before = liveImages();
    EXPECT_TRUE(clickedApply(a).empty());
    EXPECT_TRUE(shownTexts().isEmpty());
    EXPECT_EQ(a.lblPrattResult->text(), "1.0000") << s;
    EXPECT_EQ(liveImages(), before);
  }
  // A grey image in either list: the message, and the box no longer shows
  // the last merit.
  pick(a.ImList5, 0);
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{"Input image must be a binary image, and you can get a binary image by "
                                      "thresholding an image."});
  EXPECT_EQ(a.lblPrattResult->text(), "");
}

TEST_F(AnalysisEdges, FormulaBoxes) {
  auto& a = analysis();
  ASSERT_TRUE(chooseMenuItem(shownMain().menuBar(), shownMain().control("mnuAnalysisEdgeLineDetection")));
  clickOption(a.RobertsED);
  clickShown(a.ShowFilter);
  clickOption(a.LaplacianED);
  clickShown(a.ShowMask);
  const auto& shown = fakes().messageBox->shown;
  ASSERT_EQ(shown.size(), 2u);
  const QStringList roberts = shown[0].text.split("\r\n");
  ASSERT_EQ(roberts.size(), 10);  // nine lines, each ended
  EXPECT_EQ(roberts[0], "Analysis: Edge/Line Detection: Roberts");
  EXPECT_EQ(roberts[4], "      {[I(r,c)-I(r+1,c+1)]^2 + [I(r+1,c)-I(r,c+1)]^2}^1/2");
  EXPECT_EQ(roberts[9], "");
  EXPECT_EQ(shown[1].title, "Analysis: Edge/Line Detection: Laplacian");
  const QStringList masks = shown[1].text.split("\r\n");
  ASSERT_EQ(masks.size(), 10);
  EXPECT_EQ(masks[2], " -1  4 -1    -1  8 -1     1  4  1");
  EXPECT_EQ(masks[7], " -1  5 -1    -1  9 -1     1  5  1");
  fakes().messageBox->shown.clear();
}

}  // namespace
