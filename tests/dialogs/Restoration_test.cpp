// The restoration dialog: its tabs, flags, image pickers and Apply frame,
// the noise generators and the spatial filters.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "common/SetAndNotify.h"
#include "dialogs/restoration/frmRestoration.h"
#include "mainwindow/FileListTree.h"
#include "server/Store.h"
#include "tests/mainwindow/Harness.h"
#include "tests/support/ConsoleRecorder.h"
#include "viewer/frmViewer.h"

using namespace qelt::test;
using Dialog = forms::frmRestoration;

namespace {

// Each field refusal in this file starts with this line; the field's name and what it takes follow
// after a newline.
const QString kGeneral = "Please check your input parameter(s).";

// Drives the restoration dialog through the shown main window, the message box and file dialogs of
// fakes(), and the console; TearDown clears the RestorationPanel global the dialog writes.
class Restoration : public MainWindowTest {
 protected:
  void TearDown() override {
    RestorationPanel.clear();
    MainWindowTest::TearDown();
  }
  // The arguments after the image of every console line of `op` since the
  // last read, in order.
  QStringList calls(const QString& op) {
    return ConsoleRecorder::afterImage(ConsoleRecorder::callsIn(console_.take(), op));
  }
  static QStringList messages() { return fakes().messageBox->texts(); }
  static void clearMessages() { fakes().messageBox->shown.clear(); }
  // The user chooses the tab's item of the "Restoration" menu (tabs counted
  // from 1): the dialog shows, on that tab.
  static Dialog& dialogOnTab(int tab) {
    // Indexed by tab - 1: Noise, Spatial Filters, Frequency Filters, Geometric Transforms.
    static const char* const kItems[] = {"mnuResNoise", "mnuResSpatialFilters", "mnuResFreqFilters",
                                         "mnuResGeometricTransforms"};
    forms::frmMain& m = ::frmMain();
    EXPECT_TRUE(chooseFromMenuBar(m, m.control(kItems[tab - 1]))) << kItems[tab - 1];
    Dialog& d = ::frmRestoration();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.ResotortationTabStrip->currentIndex(), tab - 1);
    return d;
  }
  // The user's click on the dialog's tab `tab` (counted from 1).
  static void clickTab(Dialog& d, int tab) {
    qelt::test::clickTab(d.ResotortationTabStrip, tab - 1);
    EXPECT_EQ(d.ResotortationTabStrip->currentIndex(), tab - 1);
  }
  // Pixel (r, c) holds (r * 7 + c * 3) % 200 + 20, so every value lies from 20 to 219 and none is
  // 0; r = 1, c = 2 gives 33. Returns the new queue index.
  static int32_t queueGray(forms::frmMain& m, int rows, int cols, const QString& name = "img") {
    m.AddImage2Queue(storeGray(rows, cols, [](int r, int c) { return (r * 7 + c * 3) % 200 + 20; }), name, 0);
    processEvents();
    return LastQueueIndex;
  }
  // Queued under its file name with -1, which gives output names such as "camera.pgm_GaussNoise1".
  static int32_t queueCamera(forms::frmMain& m) {
    const int32_t h = readPhotograph("camera.pgm");
    m.AddImage2Queue(h, "camera.pgm", -1);
    processEvents();
    return LastQueueIndex;
  }
  static int32_t lastQueued() { return ImageQueue[static_cast<size_t>(LastQueueIndex)].Image; }
  static QString lastName() { return viewerAt(LastQueueIndex)->windowTitle(); }

  // Records the console's lines for calls().
  ConsoleRecorder console_;
};

// Band 0 as doubles, so that differences of two images can go negative.
cv::Mat band0(int32_t h) {
  cv::Mat out;
  stored(h)->bands[0].convertTo(out, CV_64F);
  return out;
}

// Root-mean-square difference of two same-sized images' band 0.
double rms(int32_t a, int32_t b) {
  const cv::Mat d = band0(a) - band0(b);
  return std::sqrt(cv::mean(d.mul(d))[0]);
}

// ---------------------------------------------------------------- the frame

TEST_F(Restoration, TabsSetCodeOptionAndPanelFlag) {
  shownMain();
  // Opened from the "Noise" item the first time: the tab is already the
  // selected one, so no tab handler runs.
  Dialog& d = dialogOnTab(1);
  // Loading the dialog sets the global load flag.
  EXPECT_TRUE(RestorationLoaded);
  // The first opening chooses code 1 yet checks none of the six noise options.
  EXPECT_EQ(d.Operations.chosen().value, 1);
  for (QRadioButton* o : {d.NegativeExponential, d.Rayleigh, d.Gaussian, d.Uniform, d.Gamma, d.SaltAndPepper})
    EXPECT_FALSE(o->isChecked());
  EXPECT_EQ(RestorationPanel, "");

  struct Case {
    int tab;
    QString code;
    QRadioButton* Dialog::*option;
    QString panel;
  };
  // Each row: the tab clicked, the operation code it leaves, the option it checks, and the panel
  // flag afterwards. The rows show only tabs 3 and 4 writing the flag; tabs 1 and 2 keep the last
  // one written.
  const Case cases[] = {{3, "21", &Dialog::FInverse, "Frequency Filters"},
                        {1, "1", &Dialog::NegativeExponential, "Frequency Filters"},
                        {2, "12", &Dialog::MedianSF, "Frequency Filters"},
                        {4, "20", &Dialog::optNewMesh, "Geometric Transforms"},
                        {2, "12", &Dialog::MedianSF, "Geometric Transforms"},
                        {3, "21", &Dialog::FInverse, "Frequency Filters"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    clickTab(d, c.tab);
    EXPECT_EQ(QString::number(d.Operations.chosen().value), c.code);
    EXPECT_TRUE((d.*c.option)->isChecked());
    EXPECT_EQ(RestorationPanel, c.panel);
    // Only the clicked tab's panel is in view.
    for (int t = 1; t <= 4; ++t) EXPECT_EQ(forms::TabbedDialog::inView(d.panel(t)), t == c.tab);
    // Every tab click leaves the image option of the degradation checked.
    EXPECT_TRUE(d.use_Image->isChecked());
  }
  // Tab 3 with the notch option released on: "Inverse" again, the flag back.
  clickOption(d.Freq_Filter_Notch);
  EXPECT_EQ(RestorationPanel, "Notch");
  // The notch option writes code 28 and the "Notch" flag; clicking tab 1 afterwards keeps that
  // flag.
  EXPECT_EQ(d.Operations.chosen().value, 28);
  clickTab(d, 1);
  EXPECT_EQ(RestorationPanel, "Notch");
}

TEST_F(Restoration, CancelUnloadsAndTheNextOpeningStartsFromTheDefaults) {
  shownMain();
  Dialog& d = dialogOnTab(3);
  clickTab(d, 1);
  clickOption(d.UseBlack);
  typeInto(d.Alpha, "3");
  clickOption(d.Gamma);
  // Cancel unloads the form and resets both the load flag and the panel flag.
  click(d.Cancel);
  processEvents();
  EXPECT_FALSE(RestorationLoaded);
  EXPECT_EQ(RestorationPanel, "");
  EXPECT_EQ(forms::loadedForm<Dialog>(), nullptr);

  // A fresh form: the texts and options set before the cancel are gone.
  Dialog& again = ::frmRestoration();
  EXPECT_TRUE(RestorationLoaded);
  EXPECT_EQ(again.Operations.chosen().value, 1);
  EXPECT_EQ(again.Alpha->currentText(), "1");
  EXPECT_TRUE(again.UseCurrent->isChecked());
  EXPECT_FALSE(again.Gamma->isChecked());
  EXPECT_FALSE(again.Height_Noise->isVisibleTo(&again));
}

TEST_F(Restoration, PickersFollowTheQueueAndForgetAClosedImage) {
  forms::frmMain& m = shownMain();
  Dialog& d = dialogOnTab(1);
  queueGray(m, 10, 12, "a");
  queueGray(m, 10, 12, "b");
  // Clicking the caption refills the image pickers from the queue.
  clickCaption(&d);
  for (QComboBox* p : {d.cmbUseImage, d.cmbNoiseImage, d.cmbOriginalImage}) {
    ASSERT_EQ(p->count(), 2);
    // Each item's text is the queue name (name and index); its data is the queue entry's image
    // handle.
    EXPECT_EQ(p->itemText(1), "b1");
    EXPECT_EQ(p->itemData(1).toInt(), ImageQueue[1].Image);
    // A refill selects nothing.
    EXPECT_EQ(common::listIndex(p), -1);
  }
  // The pickers show on the Frequency Filters tab, for a filter that reads
  // the noise and the original and a degradation given by an image.
  clickTab(d, 3);
  clickOption(d.Option5);
  clickOption(d.use_Image);
  ASSERT_TRUE(chooseListEntry(d.cmbNoiseImage, 1));
  ASSERT_TRUE(chooseListEntry(d.cmbUseImage, 0));
  ASSERT_TRUE(chooseListEntry(d.cmbOriginalImage, 0));
  // The noise picker's tooltip follows its choice.
  EXPECT_EQ(d.cmbNoiseImage->toolTip(), "b1");
  // The user clicks image b's viewer (which takes the focus) and closes it,
  // then clicks the dialog.
  ASSERT_TRUE(focusOn(viewerAt(1)->client()));
  click(viewerAt(1)->client());
  processEvents();
  viewerAt(1)->close();
  processEvents();
  clickCaption(&d);
  // The noise picker, which held b, lists one image and selects nothing, while the other two keep
  // a at index 0.
  EXPECT_EQ(d.cmbNoiseImage->count(), 1);
  EXPECT_EQ(common::listIndex(d.cmbNoiseImage), -1);
  EXPECT_EQ(d.cmbNoiseImage->currentText(), "");
  EXPECT_EQ(d.cmbUseImage->currentText(), "a0");
  EXPECT_EQ(common::listIndex(d.cmbUseImage), 0);
  EXPECT_EQ(common::listIndex(d.cmbOriginalImage), 0);
  // The current-image field and its tooltip show the main window's current-image text.
  EXPECT_EQ(d.txtFreqCurImageName->text(), m.GetCurrentImageString());
  EXPECT_EQ(d.txtFreqCurImageName->toolTip(), m.GetCurrentImageString());

  // While the Frequency Filters tab shows, a click in a viewer writes the
  // current image's name again, and not its tooltip (both marked first).
  d.txtFreqCurImageName->setText("marked");
  d.txtFreqCurImageName->setToolTip("kept");
  ASSERT_TRUE(focusOn(viewerAt(0)->client()));
  click(viewerAt(0)->client());
  processEvents();
  EXPECT_EQ(d.txtFreqCurImageName->text(), m.GetCurrentImageString());
  // The viewer click rewrote the text only.
  EXPECT_EQ(d.txtFreqCurImageName->toolTip(), "kept");
}

TEST_F(Restoration, RefreshCopiesTheLastReleaseAndLeavesAnEmptyQueueAlone) {
  forms::frmMain& m = shownMain();
  Dialog& d = dialogOnTab(3);
  // With nothing queued, Refresh leaves a typed column and the row label alone.
  typeInto(d.cmbCol, "5");
  d.lblMeshRow->setText("x");
  d.Refresh();
  EXPECT_EQ(d.cmbCol->currentText(), "5");
  EXPECT_EQ(d.lblMeshRow->text(), "x");

  queueGray(m, 30, 40);
  forms::frmViewer* v = viewerAt(LastQueueIndex);
  v->SizeToImage(40, 30);
  processEvents();
  clickOption(d.Freq_Filter_Notch);
  // With the notch option on, a click at (13, 21) in the 40 x 30 viewer writes the column and row
  // into both lists and both labels.
  click(v->client(), QPoint(13, 21));
  EXPECT_EQ(d.cmbCol->currentText(), "13");
  EXPECT_EQ(d.cmbRow->currentText(), "21");
  EXPECT_EQ(d.lblMeshCol->text(), "13");
  EXPECT_EQ(d.lblMeshRow->text(), "21");
  // A typed column goes at the next refresh; painting alone keeps it.
  typeInto(d.cmbCol, "99");
  d.repaint();
  EXPECT_EQ(d.cmbCol->currentText(), "99");
  d.Refresh();
  EXPECT_EQ(d.cmbCol->currentText(), "13");
}

TEST_F(Restoration, ApplyWithoutAnImageAsksForOne) {
  shownMain();
  // Each tab checks for an input image first; on tab 4 this comes before any mesh check.
  for (int tab : {1, 2, 3, 4}) {
    SCOPED_TRACE(tab);
    clearMessages();
    Dialog& d = dialogOnTab(tab);
    click(d.Apply);
    EXPECT_EQ(messages(), QStringList{"this operation must have a input image"});
  }
}

// ---------------------------------------------------------------- noise

TEST_F(Restoration, NoiseBranchesCallTheirGeneratorWithTheListsInOrder) {
  forms::frmMain& m = shownMain();
  queueGray(m, 12, 10);
  Dialog& d = dialogOnTab(1);
  // Distinct values, so each call's arguments show which lists it read.
  typeInto(d.VarianceN_R, "200");
  typeInto(d.VarianceG_U, "300");
  typeInto(d.VarianceG, "400");
  typeInto(d.Mean, "10");
  typeInto(d.Salt, "0.05");
  typeInto(d.Pepper, "0.02");
  struct Case {
    QRadioButton* Dialog::*option;
    QString code, op, args, word;
  };
  // Each row: option, operation code, console operation, its arguments after the image, and the
  // word in the output name. Exponential and Rayleigh read the first variance list; Gaussian and
  // Uniform the second with the mean; Gamma the third with Alpha (1 by default); salt and pepper
  // the salt, then the pepper probability.
  const Case cases[] = {
      {&Dialog::NegativeExponential, "1", "Neg_Exp_Noise", "200", "NegExpNoise"},
      {&Dialog::Rayleigh, "2", "Rayleigh_Noise", "200", "RayNoise"},
      {&Dialog::Gaussian, "3", "Gaussian_Noise", "300, 10", "GaussNoise"},
      {&Dialog::Uniform, "4", "Uniform_Noise", "300, 10", "UniNoise"},
      {&Dialog::Gamma, "5", "Gamma_Noise", "400, 1", "GammaNoise"},
      {&Dialog::SaltAndPepper, "6", "Speckle_Noise", "0.05, 0.02", "SaltPepNoise"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op.toStdString());
    clickOption(d.*c.option);
    EXPECT_EQ(QString::number(d.Operations.chosen().value), c.code);
    // Empties the console first, so that only this Apply's call is read.
    qelt::Console::instance().take();
    click(d.Apply);
    EXPECT_EQ(calls(c.op), QStringList{c.args});
    // Source name, "_", the word and the new queue index, e.g. "img0_RayNoise2" for the second
    // case.
    EXPECT_EQ(lastName(), "img0_" + c.word + QString::number(LastQueueIndex));
  }
  EXPECT_TRUE(messages().isEmpty());

  // Alpha is a whole number: the list offers whole numbers, a typed one is
  // passed, and a fraction or a text that is no number is refused.
  clickOption(d.Gamma);
  for (int i = 0; i < d.Alpha->count(); ++i) EXPECT_FALSE(d.Alpha->itemText(i).contains('.')) << i;
  // Typed text and the argument it should become; an empty argument means Apply refuses.
  const std::pair<const char*, const char*> alphas[] = {{"1", "1"}, {"3", "3"}, {"1.25", ""}, {"2.6", ""}, {"abc", ""}};
  for (auto [text, passed] : alphas) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(focusOn(d.Alpha));
    typeKeys(text);
    clearMessages();
    qelt::Console::instance().take();
    const int32_t last = LastQueueIndex;
    clickShown(d.Apply);
    if (*passed) {
      EXPECT_EQ(calls("Gamma_Noise"), QStringList{QString("400, ") + passed});
      EXPECT_EQ(LastQueueIndex, last + 1);
    } else {
      // The refusal names Alpha and its rule, and no call is made nor image queued.
      EXPECT_EQ(messages(), QStringList{kGeneral + "\nAlpha: a whole number."});
      EXPECT_TRUE(calls("Gamma_Noise").isEmpty());
      EXPECT_EQ(LastQueueIndex, last);
    }
  }
}

TEST_F(Restoration, VarianceListsMoveTogetherOnAPickOnly) {
  shownMain();
  Dialog& d = dialogOnTab(1);
  // Picking entry 2 of any variance list sets all three to its "300".
  ASSERT_TRUE(chooseListEntry(d.VarianceG, 2));
  for (QComboBox* v : {d.VarianceN_R, d.VarianceG_U, d.VarianceG}) EXPECT_EQ(v->currentText(), "300");
  // A typed text moves no other list.
  typeInto(d.VarianceG_U, "350");
  EXPECT_EQ(d.VarianceG_U->currentText(), "350");
  EXPECT_EQ(d.VarianceN_R->currentText(), "300");
  EXPECT_EQ(d.VarianceG->currentText(), "300");
  // The text of an entry typed is no pick either, also once the user leaves
  // the list with Tab: the other lists keep their texts.
  typeInto(d.VarianceG, "500");
  pressKey(Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), d.VarianceG);
  EXPECT_EQ(d.VarianceG->currentText(), "500");
  // The typed 500 matches no entry, so the list has no index.
  EXPECT_EQ(common::listIndex(d.VarianceG), -1);
  EXPECT_EQ(d.VarianceG_U->currentText(), "350");
  EXPECT_EQ(d.VarianceN_R->currentText(), "300");
}

TEST_F(Restoration, FailedNoiseAppliesLeaveNoImageBehind) {
  forms::frmMain& m = shownMain();
  queueGray(m, 12, 10);
  Dialog& d = dialogOnTab(1);
  struct Case {
    QRadioButton* Dialog::*option;
    QComboBox* Dialog::*list;
    QString text;
    QString message;
  };
  // The server's text for code 1001, read from ImagingOp and pinned on the next line.
  const QString text1001 = QString::fromStdString(ImagingOp().Get_Error_String(1001));
  ASSERT_EQ(text1001, "The sum of salt noise probability and pepper noise probability should not be greater than 1.");
  // Each row: option, the list given a bad text, that text, and the message expected; even 1e12 is
  // refused for Alpha as no whole number.
  const Case cases[] = {
      {&Dialog::Gaussian, &Dialog::VarianceG_U, "abc", kGeneral + "\nVariance: a number."},
      {&Dialog::Gaussian, &Dialog::Mean, "", kGeneral + "\nMean: a number."},
      {&Dialog::Gamma, &Dialog::Alpha, "1e12", kGeneral + "\nAlpha: a whole number."},
      // The server's reason under the code's text.
      {&Dialog::SaltAndPepper, &Dialog::Salt, "0.6", text1001 + "\nProbabilities add up to more than 1."},
  };
  // Pepper 0.5 with salt 0.6 adds up to 1.1, past the limit of 1.
  typeInto(d.Pepper, "0.5");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    clickOption(d.*c.option);
    const QString before = (d.*c.list)->currentText();
    typeInto(d.*c.list, c.text);
    clearMessages();
    const size_t live = liveImages();
    const int32_t last = LastQueueIndex;
    click(d.Apply);
    EXPECT_EQ(messages(), QStringList{c.message});
    EXPECT_EQ(liveImages(), live);
    EXPECT_EQ(LastQueueIndex, last);
    // The old text goes back so that each case fails only on its own field.
    typeInto(d.*c.list, before);
  }
  // A black image of a size that is not a number.
  clickOption(d.UseBlack);
  // A width that is no number is refused before any image is made.
  typeInto(d.Width_Noise, "wide");
  clearMessages();
  const size_t live = liveImages();
  click(d.Apply);
  EXPECT_EQ(messages(), QStringList{kGeneral + "\nWidth: a whole number."});
  EXPECT_EQ(liveImages(), live);
}

TEST_F(Restoration, NoiseResetRestoresTheTextsAndHidesTheSizes) {
  shownMain();
  Dialog& d = dialogOnTab(1);
  clickOption(d.SaltAndPepper);
  clickOption(d.UseBlack);
  EXPECT_TRUE(d.Height_Noise->isVisibleTo(&d));
  for (QComboBox* l : {d.VarianceN_R, d.VarianceG_U, d.VarianceG, d.Mean, d.Alpha, d.Pepper, d.Salt,
                       d.Height_Noise, d.Width_Noise})
    typeInto(l, "7");
  // Reset puts every noise list back to its starting text, checks the first noise option and the
  // current-image source, and hides the size lists.
  click(d.cmdReset);
  EXPECT_EQ(d.Operations.chosen().value, 1);
  EXPECT_TRUE(d.NegativeExponential->isChecked());
  EXPECT_TRUE(d.UseCurrent->isChecked());
  EXPECT_FALSE(d.Height_Noise->isVisibleTo(&d));
  EXPECT_FALSE(d.Width_Noise->isVisibleTo(&d));
  const std::pair<QComboBox*, const char*> texts[] = {
      {d.VarianceN_R, "100"}, {d.VarianceG_U, "100"}, {d.VarianceG, "100"},    {d.Mean, "0"},
      {d.Alpha, "1"},         {d.Pepper, "0.03"},     {d.Salt, "0.03"},        {d.Height_Noise, "256"},
      {d.Width_Noise, "256"}};
  for (auto [l, t] : texts) EXPECT_EQ(l->currentText(), t);
}

TEST_F(Restoration, NoiseOnABlackImageOfTheChosenSize) {
  forms::frmMain& m = shownMain();
  Dialog& d = dialogOnTab(1);
  clickOption(d.UseBlack);
  typeInto(d.Width_Noise, "128");
  typeInto(d.Height_Noise, "64");
  clickOption(d.Uniform);
  const size_t live = liveImages();
  click(d.Apply);
  ASSERT_TRUE(messages().isEmpty());
  // With nothing queued, the name is only the word and queue index 0.
  EXPECT_EQ(lastName(), "UniNoise0");
  EXPECT_EQ(stored(lastQueued())->cols(), 128);
  EXPECT_EQ(stored(lastQueued())->rows(), 64);
  // The black input is gone: what is left is what queueing an image costs.
  const size_t grown = liveImages() - live;
  const size_t before = liveImages();
  // Queueing a 4 x 4 image must grow the live count by exactly as much as the Apply did.
  m.AddImage2Queue(storeGray(4, 4, [](int, int) { return 1; }), "x", 0);
  processEvents();
  EXPECT_EQ(liveImages() - before, grown);
  // With images queued, the black image is still used and named by the word alone.
  click(d.Apply);
  // Still no source part, only the word and the new index.
  EXPECT_EQ(lastName(), "UniNoise" + QString::number(LastQueueIndex));
  EXPECT_EQ(stored(lastQueued())->cols(), 128);
}

// The user asks for salt and pepper of probability 0 on a black image 6
// high and 12 wide, typing each number: a black 6 x 12 image comes back.
// Each typed number begins an entry of its list ("6" of "64", "12" of
// "128", "0" of "0.02").
TEST_F(Restoration, NoiseTypedAsTheUserDoesIsTheNoiseMade) {
  forms::frmMain& m = shownMain();
  queueGray(m, 4, 5);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuResNoise")));
  processEvents();
  Dialog& d = ::frmRestoration();
  clickOption(d.UseBlack);
  clickOption(d.SaltAndPepper);
  ASSERT_TRUE(d.UseBlack->isChecked() && d.SaltAndPepper->isChecked());
  // Each list takes focus and keystrokes; the text must stay as typed, not become the longer entry
  // it begins.
  for (auto [list, text] : {std::pair{d.Height_Noise, "6"}, {d.Width_Noise, "12"}, {d.Salt, "0"}, {d.Pepper, "0"}}) {
    ASSERT_TRUE(focusOn(list));
    typeKeys(text);
    EXPECT_EQ(list->currentText(), text);
  }
  click(d.Apply);
  processEvents();
  ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
  // Salt, then pepper, both 0.
  EXPECT_EQ(calls("Speckle_Noise"), QStringList{"0, 0"});
  const cv::Mat out = band0(lastQueued());
  EXPECT_EQ(out.rows, 6);
  EXPECT_EQ(out.cols, 12);
  // Probability 0 leaves the black image black.
  EXPECT_EQ(cv::countNonZero(out), 0);
}

TEST_F(Restoration, GaussianAndSaltAndPepperNoiseOnTheCamera) {
  forms::frmMain& m = shownMain();
  queueCamera(m);
  const int32_t camera = ImageQueue[0].Image;
  Dialog& d = dialogOnTab(1);
  clickOption(d.Gaussian);
  // Variance 100 means a standard deviation of 10.
  typeInto(d.VarianceG_U, "100");
  typeInto(d.Mean, "0");
  click(d.Apply);
  ASSERT_TRUE(messages().isEmpty());
  EXPECT_EQ(lastName(), "camera.pgm_GaussNoise1");
  {
    const cv::Mat a = band0(camera), b = band0(lastQueued());
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int r = 0; r < a.rows; ++r)
      for (int c = 0; c < a.cols; ++c) {
        const double o = a.at<double>(r, c);
        // Only originals from 40 to 215 count: at 4 standard deviations from 0 and 255, clipping
        // scarcely biases the sample.
        if (o < 40 || o > 215) continue;
        const double diff = b.at<double>(r, c) - o;
        sum += diff;
        sum2 += diff * diff;
        ++n;
      }
    // The standard deviation from the mean of squares less the squared mean.
    const double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
    EXPECT_NEAR(mean, 0, 0.5);
    EXPECT_NEAR(sd, 10, 0.5);
  }
  // Node 0 is the camera, so salt and pepper go onto it, not onto the Gaussian output.
  m.FileListTreeView->selectNode(m.FileListTreeView->node(0));
  ASSERT_EQ(m.GetCurrentImage(), camera);
  clickOption(d.SaltAndPepper);
  // Salt and pepper from the lists' starting texts, 0.03 each.
  click(d.Apply);
  EXPECT_EQ(lastName(), "camera.pgm_SaltPepNoise2");
  {
    const cv::Mat a = band0(camera), b = band0(lastQueued());
    int salt = 0, pepper = 0, n = 0;
    for (int r = 0; r < a.rows; ++r)
      for (int c = 0; c < a.cols; ++c) {
        const double o = a.at<double>(r, c);
        // Pixels already 0 or 255 are skipped: salt or pepper there cannot be told from the
        // original.
        if (o <= 0 || o >= 255) continue;
        ++n;
        salt += b.at<double>(r, c) == 255;
        pepper += b.at<double>(r, c) == 0;
      }
    EXPECT_NEAR(double(salt) / n, 0.03, 0.005);
    EXPECT_NEAR(double(pepper) / n, 0.03, 0.005);
  }
}


// ---------------------------------------------------------------- spatial filters

TEST_F(Restoration, SpatialChecksRefuseInTheirOrderAndSizesPassAsWholeNumbers) {
  forms::frmMain& m = shownMain();
  queueGray(m, 12, 10);
  Dialog& d = dialogOnTab(2);
  using R = Dialog;
  // Bound refusals: below 1, below 3, above 11; the Yp order and the trim size have their own.
  const QString lower1 = "The mask size should not be less than 1.";
  const QString lower3 = "The mask size should not be less than 3.";
  const QString upper = "Currently the maximum mask size is limited to 11.";
  const QString yp = "Filter order is not allowed on Yp Mean due to division by 0.";
  const QString trim = "'Trim Size' is beyond the range.";
  // A text the field cannot take: the dialog's line, the field and what it takes.
  const auto refused = [](const QString& takes) { return kGeneral + "\n" + takes; };
  const QString size1 = refused("Mask Size: a whole number from 1 to 11."),
                size3 = refused("Mask Size: a whole number from 3 to 25."),
                order = refused("Filter order: a whole number.");
  struct Case {
    QRadioButton* R::*option;
    QComboBox* R::*list;
    QString text;
    QString trimText;   // TramSize, for the alpha-trimmed mean
    QString message;    // empty: runs
    QString listAfter;  // the list's text afterwards
    QString op, args;   // the call when it runs
  };
  // A size past its bounds is refused and the list set to the bound crossed: 0 and 0.6 become 1,
  // 13 and 11.4 become 11, 1 and 2 become 3 where the bound is 3. Bounds come first: 11.4 is
  // refused as too large, while 10.6, within bounds, is refused as no whole number and kept as
  // typed.
  const Case cases[] = {
      {&R::ArithmeticSF, &R::MaskSizeMF, "0", "", lower1, "1", "", ""},
      {&R::ArithmeticSF, &R::MaskSizeMF, "13", "", upper, "11", "", ""},
      {&R::ArithmeticSF, &R::MaskSizeMF, "11.4", "", upper, "11", "", ""},
      // A mask size is a whole number: a fraction within the bounds is
      // refused, not rounded.
      {&R::ArithmeticSF, &R::MaskSizeMF, "10.6", "", size1, "10.6", "", ""},
      {&R::ArithmeticSF, &R::MaskSizeMF, "0.6", "", lower1, "1", "", ""},
      {&R::ArithmeticSF, &R::MaskSizeMF, "4.5", "", size1, "4.5", "", ""},
      {&R::GeometricSF, &R::MaskSizeMF, "5.5", "", size1, "5.5", "", ""},
      {&R::MedianSF, &R::MaskSizeOF, "4.5", "", size3, "4.5", "", ""},
      {&R::AlphaTrimMeanSF, &R::MaskSizeOF, "3", "1.5", refused("Trim size [0 ~ (N²-1)/2 ]: a whole number."), "3", "", ""},
      {&R::HarmonicSF, &R::MaskSizeMF, "12", "", upper, "11", "", ""},
      {&R::MedianSF, &R::MaskSizeOF, "13", "", "", "13", "Median_Filter", "13"},
      {&R::MedianSF, &R::MaskSizeOF, "2", "", lower3, "3", "", ""},
      {&R::MinimumSF, &R::MaskSizeOF, "1", "", "", "1", "Minimum_Filter", "1"},
      {&R::MidpointSF, &R::MaskSizeOF, "2", "", "", "2", "Midpoint_Filter", "2"},
      {&R::MaxminumSF, &R::MaskSizeOF, "2", "", "", "2", "Maximum_Filter", "2"},
      {&R::MaxminumSF, &R::MaskSizeOF, "12", "", upper, "11", "", ""},
      {&R::AdaptiveMedianSF, &R::cmbAdaptiveMedian, "1", "", lower3, "3", "", ""},
      {&R::AdaptiveMedianSF, &R::cmbAdaptiveMedian, "2", "", lower3, "3", "", ""},
      {&R::AdaptiveMedianSF, &R::cmbAdaptiveMedian, "13", "", upper, "11", "", ""},
      {&R::YPSF, &R::cmbYpFilterOrder, "0", "", yp, "0", "", ""},
      {&R::YPSF, &R::cmbYpFilterOrder, "0.4", "", order, "0.4", "", ""},
      {&R::YPSF, &R::cmbYpFilterOrder, "+2", "", "", "+2", "Ypmean_Filter", "3, 2"},
      {&R::ContraHarmonicSF, &R::FiterOrderMF, "0", "", "", "0", "Contra_Filter", "3, 0"},
      {&R::ContraHarmonicSF, &R::FiterOrderMF, "+1", "", "", "+1", "Contra_Filter", "3, 1"},
      // The order is a whole number: a fraction is refused, not rounded.
      {&R::ContraHarmonicSF, &R::FiterOrderMF, "1.5", "", order, "1.5", "", ""},
      {&R::ContraHarmonicSF, &R::FiterOrderMF, "abc", "", order, "abc", "", ""},
      {&R::AlphaTrimMeanSF, &R::MaskSizeOF, "3", "4", "", "3", "Alpha_Filter", "3, 4"},
      {&R::AlphaTrimMeanSF, &R::MaskSizeOF, "3", "5", trim, "3", "", ""},
      {&R::AlphaTrimMeanSF, &R::MaskSizeOF, "3", "-1", trim, "3", "", ""},
      {&R::AlphaTrimMeanSF, &R::MaskSizeOF, "4", "7", "", "4", "Alpha_Filter", "4, 7"},
      {&R::AlphaTrimMeanSF, &R::MaskSizeOF, "4", "8", trim, "4", "", ""},
      {&R::AlphaTrimMeanSF, &R::MaskSizeOF, "12", "60", upper, "11", "", ""},
      {&R::MedianSF, &R::MaskSizeOF, "abc", "", size3, "abc", "", ""},
      {&R::MMSE, &R::KernelSizeMMSEAF, "", "", refused("Kernel Size: a whole number from 1 to 25."), "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.option == nullptr ? QString() : (d.*c.option)->text() + " " + c.text + " " + c.trimText).toStdString());
    // Reset first, so the lists not under test hold their starting texts.
    click(d.cmdReset);
    clickOption(d.*c.option);
    typeInto(d.*c.list, c.text);
    // Typed only for the alpha-trimmed rows. The bound (N²-1)/2 is 4 for mask 3, so 4 runs and 5
    // fails; for mask 4 it is 15/2 = 7 in whole numbers, so 7 runs and 8 fails.
    if (!c.trimText.isEmpty()) typeInto(d.TramSize, c.trimText);
    clearMessages();
    qelt::Console::instance().take();
    const size_t live = liveImages();
    const int32_t last = LastQueueIndex;
    click(d.Apply);
    // Checked on both outcomes: a bound refusal rewrites the list, other refusals and runs keep
    // the text.
    EXPECT_EQ((d.*c.list)->currentText(), c.listAfter);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
      // A leading plus reaches the call as a plain number; filters with an order or a trim pass
      // the mask size first, 3 after Reset.
      EXPECT_EQ(calls(c.op), QStringList{c.args});
      EXPECT_EQ(LastQueueIndex, last + 1);
    } else {
      EXPECT_EQ(asExpected(messages(), {c.message}), QStringList{c.message});
      // A refusal leaves no image and no queue entry.
      EXPECT_EQ(LastQueueIndex, last);
      EXPECT_EQ(liveImages(), live);
    }
  }
}

TEST_F(Restoration, AdaptiveFiltersPassTheirNumbersInOrder) {
  forms::frmMain& m = shownMain();
  queueGray(m, 12, 10);
  Dialog& d = dialogOnTab(2);
  clickOption(d.MMSE);
  // MMSE is operation 18; its call passes the noise variance, then the kernel size.
  EXPECT_EQ(d.Operations.chosen().value, 18);
  typeInto(d.NoiseVarianceAF, "250.5");
  // "+5" reaches the call as 5.
  typeInto(d.KernelSizeMMSEAF, "+5");
  qelt::Console::instance().take();
  click(d.Apply);
  EXPECT_EQ(calls("Mmse_Filter"), QStringList{"250.5, 5"});
  EXPECT_EQ(lastName(), "img0_MmseFltr" + QString::number(LastQueueIndex));

  clickOption(d.AdpativeFilter);
  EXPECT_EQ(d.Operations.chosen().value, 19);
  typeInto(d.LocalGainAF, "0.9");
  typeInto(d.LocalMeanAF, "0.7");
  typeInto(d.KernelSizeAC, "7");
  typeInto(d.LocalGainMinAF, "20");
  // A minimum gain above the maximum.
  typeInto(d.LocalGainMaxAF, "5");
  qelt::Console::instance().take();
  click(d.Apply);
  const QStringList shown = messages();
  const QStringList c = calls("Adaptive_Contrast_Filter");
  // Passed in the order gain, mean, kernel, minimum, maximum.
  EXPECT_EQ(c, QStringList{"0.9, 0.7, 7, 20, 5"});
  // The call is made either way; the test takes either a queued output or the refusal giving the
  // server's text for 1037 and the reason.
  if (shown.isEmpty()) {
    EXPECT_EQ(lastName(), "img0_AdapContFltr" + QString::number(LastQueueIndex));
  } else {
    EXPECT_EQ(shown, QStringList{"Error value1037 not set yet.\nGain limits out of order."});
  }
}

TEST_F(Restoration, OrderAndTrimControlsFollowTheOptions) {
  shownMain();
  Dialog& d = dialogOnTab(2);
  using R = Dialog;
  struct Step {
    QRadioButton* R::*option;
    // Whether the option leaves visible Label5, the contra-harmonic order list, the Yp order list,
    // and the trim size with its label.
    bool label5, contra, yp, trim;
  };
  // Contra-harmonic shows its order list; Yp shows its own and hides the contra one; alpha-trimmed
  // shows the trim size; arithmetic and geometric hide all of them. Median keeps whatever order
  // control shows, and MMSE does too but hides the trim size.
  const Step steps[] = {
      {&R::MedianSF, false, false, false, false},      {&R::ContraHarmonicSF, true, true, false, false},
      {&R::MedianSF, true, true, false, false},        {&R::YPSF, true, false, true, false},
      {&R::AlphaTrimMeanSF, true, false, true, true},  {&R::MMSE, true, false, true, false},
      {&R::ArithmeticSF, false, false, false, false},  {&R::AlphaTrimMeanSF, false, false, false, true},
      {&R::GeometricSF, false, false, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE((d.*s.option)->text().toStdString());
    clickOption(d.*s.option);
    EXPECT_EQ(d.Label5->isVisibleTo(&d), s.label5);
    EXPECT_EQ(d.FiterOrderMF->isVisibleTo(&d), s.contra);
    EXPECT_EQ(d.cmbYpFilterOrder->isVisibleTo(&d), s.yp);
    EXPECT_EQ(d.TramSize->isVisibleTo(&d), s.trim);
    EXPECT_EQ(d.Label3->isVisibleTo(&d), s.trim);
    if (s.trim) {
      // The label holds a superscript two.
      EXPECT_EQ(d.Label3->text(), QString::fromUtf8("Trim size [0 ~ (N\u00b2-1)/2 ]"));
    }
  }
  // Nothing on the tab is ever disabled; creation put both order lists at "-5".
  for (QWidget* w : d.SpatialFilter->findChildren<QWidget*>()) {
    EXPECT_TRUE(w->isEnabled());
  }
  EXPECT_EQ(d.FiterOrderMF->currentText(), "-5");
  EXPECT_EQ(d.cmbYpFilterOrder->currentText(), "-5");
}

// The harmonic mean n / sum(1/x) of the window around (r, c), the window
// reaching size/2 up and left and the rest down and right, pixels beyond the
// edge repeating the nearest edge pixel; 0 where the window holds a zero.
double harmonicMean(const cv::Mat& x, int r, int c, int size) {
  double sum = 0;
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j) {
      const double v = x.at<double>(std::clamp(r - size / 2 + i, 0, x.rows - 1),
                                    std::clamp(c - size / 2 + j, 0, x.cols - 1));
      // A zero gives 0 at once, before any division by it.
      if (v == 0) return 0;
      sum += 1 / v;
    }
  return size * size / sum;
}

TEST_F(Restoration, HarmonicMeanAppliedAsTheUserDoesIsNOverTheSumOfReciprocals) {
  forms::frmMain& m = shownMain();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuResSpatialFilters")));
  processEvents();
  Dialog& d = ::frmRestoration();
  // A plain click, as the user makes it.
  click(d.HarmonicSF);
  ASSERT_TRUE(d.HarmonicSF->isChecked());
  struct Case {
    const char* what;
    int rows, cols;
    int32_t type;
    const char* mask;
    std::function<double(int, int)> value;
  };
  const Case cases[] = {
      {"BYTE 5 x 7 holding a zero", 5, 7, qelt::BYTE, "3",
       [](int r, int c) { return r == 2 && c == 3 ? 0 : (r * 37 + c * 11) % 240 + 10; }},
      {"BYTE taller than several strips", 200, 3, qelt::BYTE, "5",
       [](int r, int c) { return (r * 13 + c * 29) % 250 + 5; }},
      {"SHORT with an even window", 6, 4, qelt::SHORT, "4",
       [](int r, int c) { return 1000 + (r * 211 + c * 97) % 3000; }},
      {"FLOAT 4 x 9", 4, 9, qelt::FLOAT, "3", [](int r, int c) { return 0.5 + (r * 5 + c * 3) % 17 * 1.75; }},
      {"one pixel", 1, 1, qelt::BYTE, "3", [](int, int) { return 77; }},
      {"a window larger than the image", 3, 2, qelt::BYTE, "7",
       [](int r, int c) { return 40 + 30 * r + 100 * c; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qelt::Image im;
    // A one-band image of the case's size and data type.
    ASSERT_TRUE(qelt::Image::make(im, 1, c.rows, c.cols, c.type));
    cv::Mat x(c.rows, c.cols, CV_64F);
    for (int r = 0; r < c.rows; ++r)
      for (int k = 0; k < c.cols; ++k) x.at<double>(r, k) = c.value(r, k);
    // The values cast to the band's type, whole numbers for BYTE and SHORT.
    x.convertTo(im.bands[0], im.bands[0].type());
    const int32_t image = storeImage(std::move(im));
    m.AddImage2Queue(image, "img", 0);
    processEvents();
    const QString name = lastName();
    // Selects the node tagged with the new queue index, so Apply reads this case's image.
    for (int i = 0; i < m.FileListTreeView->nodeCount(); ++i)
      if (forms::FileListTree::tag(m.FileListTreeView->node(i)) == LastQueueIndex)
        m.FileListTreeView->selectNode(m.FileListTreeView->node(i));
    ASSERT_EQ(m.GetCurrentImage(), image);
    ASSERT_TRUE(focusOn(d.MaskSizeMF));
    typeKeys(c.mask);
    click(d.Apply);
    processEvents();
    ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    EXPECT_EQ(lastName(), name + "_HarmonFltr" + QString::number(LastQueueIndex));
    // The output keeps the input's data type.
    ASSERT_EQ(stored(lastQueued())->dataType, c.type);
    const cv::Mat out = band0(lastQueued());
    ASSERT_EQ(out.size(), x.size());
    const int size = QString(c.mask).toInt();
    for (int r = 0; r < c.rows; ++r)
      for (int k = 0; k < c.cols; ++k) {
        const double want = harmonicMean(x, r, k, size);
        // Whole-number data holds the nearest whole number.
        const double within = c.type == qelt::FLOAT ? 1e-4 * want + 1e-6 : 0.5 + 1e-9;
        EXPECT_NEAR(out.at<double>(r, k), want, within) << r << ", " << k;
      }
  }
}

TEST_F(Restoration, SpatialFiltersCleanSaltAndPepperFromTheCamera) {
  forms::frmMain& m = shownMain();
  queueCamera(m);
  const int32_t camera = ImageQueue[0].Image;
  Dialog& d = dialogOnTab(1);
  clickOption(d.SaltAndPepper);
  typeInto(d.Salt, "0.05");
  typeInto(d.Pepper, "0.05");
  // Salt and pepper of 0.05 each, about 46 rms from the camera.
  click(d.Apply);
  const int32_t noisy = lastQueued();
  const QString noisyName = lastName();
  const double before = rms(noisy, camera);
  EXPECT_NEAR(before, 46, 4);
  clickTab(d, 2);
  struct Case {
    QRadioButton* Dialog::*option;
    QComboBox* Dialog::*list;
    const char* size;
    const char* word;
  };
  const Case cases[] = {{&Dialog::MedianSF, &Dialog::MaskSizeOF, "3", "MedFltr"},
                        {&Dialog::AdaptiveMedianSF, &Dialog::cmbAdaptiveMedian, "7", "AdapMedFltr"}};
  for (const Case& c : cases) {
    // Node 1 is the noisy image every time, since each output is queued after it.
    m.FileListTreeView->selectNode(m.FileListTreeView->node(1));
    ASSERT_EQ(m.GetCurrentImage(), noisy);
    clickOption(d.*c.option);
    typeInto(d.*c.list, c.size);
    click(d.Apply);
    ASSERT_TRUE(messages().isEmpty());
    EXPECT_EQ(lastName(), noisyName + "_" + c.word + QString::number(LastQueueIndex));
    // Each filter must bring the error below a third of the noise's.
    EXPECT_LT(rms(lastQueued(), camera), before / 3) << c.word;
  }
  // MMSE with no noise gives its input back; contra-harmonic of order 0 is the mean.
  m.FileListTreeView->selectNode(m.FileListTreeView->node(0));
  clickOption(d.MMSE);
  // With noise variance 0, MMSE must give back its input within 1 rms.
  typeInto(d.NoiseVarianceAF, "0");
  click(d.Apply);
  EXPECT_LE(rms(lastQueued(), camera), 1.0);
  m.FileListTreeView->selectNode(m.FileListTreeView->node(0));
  clickOption(d.ContraHarmonicSF);
  // Order 0 makes the contra-harmonic sum(x) / count, the arithmetic mean; the mask size 5 is
  // shared with the arithmetic filter below, so both average the same 5 x 5 window.
  typeInto(d.MaskSizeMF, "5");
  typeInto(d.FiterOrderMF, "0");
  click(d.Apply);
  const int32_t contra = lastQueued();
  // Node 0 again, so the arithmetic mean reads the camera, not the contra-harmonic output.
  m.FileListTreeView->selectNode(m.FileListTreeView->node(0));
  clickOption(d.ArithmeticSF);
  click(d.Apply);
  EXPECT_LE(rms(lastQueued(), contra), 1.0);
  EXPECT_TRUE(messages().isEmpty());
}

}  // namespace
