// The restoration dialog's Frequency Filters tab: the restoration filters,
// the degradation function and the notch filter.
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "common/SetAndNotify.h"
#include "dialogs/restoration/frmRestoration.h"
#include "dialogs/utilities/frmMaskEditors.h"
#include "dialogs/utilities/frmUtilities.h"
#include "mainwindow/FileListTree.h"
#include "server/Registry.h"
#include "server/Store.h"
#include "tests/mainwindow/Harness.h"
#include "tests/support/ConsoleRecorder.h"
#include "viewer/frmViewer.h"

using namespace qelt::test;
using Dialog = forms::frmRestoration;

namespace {

const QString kGeneral = "Please check your input parameter(s).";
const QString kNoFft = "No FFT Transform found. Can not perform the operation.";

class Frequency : public MainWindowTest {
 public:
  void TearDown() override {
    Dialog::ShowBlurEditor = nullptr;
    RestorationPanel.clear();
    MainWindowTest::TearDown();
  }
  // The full argument lists of every console line of `op` since the last read.
  static QStringList calls(const QString& op, const QString& text) { return ConsoleRecorder::callsIn(text, op); }
  QString console() { return console_.take(); }
  // The last `n` arguments of an argument list.
  static QString tail(const QString& args, int n) { return args.split(", ").mid(args.split(", ").size() - n).join(", "); }
  static QStringList messages() { return fakes().messageBox->texts(); }
  static void clearMessages() { fakes().messageBox->shown.clear(); }
  // The user chooses the tab's item of the "Restoration" menu (tabs counted
  // from 1): the dialog shows, on that tab.
  static Dialog& dialogOnTab(int tab) {
    static const char* const kItems[] = {"mnuResNoise", "mnuResSpatialFilters", "mnuResFreqFilters",
                                         "mnuResGeometricTransforms"};
    forms::frmMain& m = ::frmMain();
    EXPECT_TRUE(chooseFromMenuBar(m, m.control(kItems[tab - 1]))) << kItems[tab - 1];
    Dialog& d = ::frmRestoration();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.ResotortationTabStrip->currentIndex(), tab - 1);
    return d;
  }
  static int32_t queue(forms::frmMain& m, int32_t image, const QString& name) {
    m.AddImage2Queue(image, name, name.contains('.') ? -1 : 0);
    processEvents();
    return LastQueueIndex;
  }
  static int32_t queueGray(forms::frmMain& m, int rows, int cols, const QString& name = "img") {
    return queue(m, storeGray(rows, cols, [](int r, int c) { return (r * 7 + c * 3) % 200 + 20; }), name);
  }
  // The dialog as the menu item shows it, a 32 x 32 image current.
  static Dialog& shownOnTheFrequencyTab() {
    forms::frmMain& m = shownMain();
    queueGray(m, 32, 32, "deg");
    makeCurrent(m, 0);
    EXPECT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuResFreqFilters")));
    processEvents();
    return ::frmRestoration();
  }
  static void makeCurrent(forms::frmMain& m, int index) {
    for (int i = 0; i < m.FileListTreeView->nodeCount(); ++i)
      if (forms::FileListTree::tag(m.FileListTreeView->node(i)) == index)
        m.FileListTreeView->selectNode(m.FileListTreeView->node(i));
    ASSERT_EQ(m.GetCurrentViewerIndex(), index);
  }
  static int32_t lastQueued() { return ImageQueue[static_cast<size_t>(LastQueueIndex)].Image; }
  static QString lastName() { return viewerAt(LastQueueIndex)->windowTitle(); }

  ConsoleRecorder console_;
};

// The window position a viewer maps onto image pixel `p` (image `cols` x `rows`).
QPoint toWindow(forms::frmViewer* v, QPoint p, int cols, int rows) {
  auto one = [](int target, int display, int size) {
    if (display <= 0 || display == size) return target;
    return static_cast<int>(std::lround((target + 0.5) * display / size - 0.5));
  };
  return QPoint(one(p.x(), v->DisplayWidth, cols), one(p.y(), v->DisplayHeight, rows));
}

cv::Mat band0(int32_t h) {
  cv::Mat out;
  stored(h)->bands[0].convertTo(out, CV_64F);
  return out;
}

// Root-mean-square difference over the pixels at least `border` from the edge.
double rms(int32_t a, int32_t b, int border = 0) {
  cv::Mat x = band0(a), y = band0(b);
  const cv::Rect inner(border, border, x.cols - 2 * border, x.rows - 2 * border);
  const cv::Mat d = x(inner) - y(inner);
  return std::sqrt(cv::mean(d.mul(d))[0]);
}

// ---------------------------------------------------------------- layout

TEST_F(Frequency, OptionsLayOutTheirParameters) {
  shownMain();
  Dialog& d = dialogOnTab(3);
  using R = Dialog;
  struct Row {
    QRadioButton* R::*option;
    QString code;
    bool noise, original, alpha, gamma, k;
    QString label44;  // empty: hidden
    bool practical;
  };
  const Row rows[] = {
      {&R::Option2, "22", true, true, true, true, false, "", false},
      {&R::FInverse, "21", false, false, false, false, false, "Alpha = 0, Gamma = 0", false},
      {&R::Option3, "23", true, true, false, false, false, "Alpha = 0.5, Gamma = 1", false},
      {&R::Option4, "24", false, false, false, true, false, "Alpha = 0", false},
      {&R::Option5, "25", true, true, false, false, false, "Alpha = 0, Gamma = 1", false},
      {&R::Option6, "26", false, false, false, false, true, "", true},
      {&R::Option7, "27", true, true, false, true, false, "Alpha = 0", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code.toStdString());
    clickOption(d.*r.option);
    EXPECT_EQ(QString::number(d.Operations.chosen().value), r.code);
    const std::pair<QLabel*, QComboBox*> pairs[] = {{d.lblNoiseImage, d.cmbNoiseImage},
                                                    {d.lblOriginalImage, d.cmbOriginalImage},
                                                    {d.lblAlpha, d.cmbAlpha},
                                                    {d.lblGamma, d.cmbGamma},
                                                    {d.lblK, d.cmbK}};
    const bool on[] = {r.noise, r.original, r.alpha, r.gamma, r.k};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(pairs[i].first->isEnabled(), on[i]) << i;
      EXPECT_EQ(pairs[i].second->isEnabled(), on[i]) << i;
    }
    EXPECT_EQ(d.Label44->isVisibleTo(&d), !r.label44.isEmpty());
    if (!r.label44.isEmpty()) {
      EXPECT_EQ(d.Label44->text(), r.label44);
    }
    EXPECT_EQ(d.Label45->isVisibleTo(&d), r.practical);
    for (QWidget* w : {static_cast<QWidget*>(d.lblCutoffFreq), static_cast<QWidget*>(d.freqfilter_cutoff_freq),
                       static_cast<QWidget*>(d.lblLimitGain1), static_cast<QWidget*>(d.freqfilter_limitgain),
                       static_cast<QWidget*>(d.lblLimitGain2)}) {
      EXPECT_EQ(w->isVisibleTo(&d), !r.practical);
    }
  }
  // Practical Wiener's picture stays until its option loses the focus.
  clickOption(d.Option6);
  EXPECT_TRUE(d.Picture2->isVisibleTo(&d));
  clickOption(d.FInverse);
  EXPECT_TRUE(d.Picture2->isVisibleTo(&d));
  EXPECT_TRUE(d.freqfilter_cutoff_freq->isVisibleTo(&d));
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(d.Option6, &out);
  EXPECT_FALSE(d.Picture2->isVisibleTo(&d));
  // "Use Image" shows the cutoff rows unless Practical Wiener is chosen.
  clickOption(d.Option6);
  clickOption(d.speciafy_a_function);
  clickOption(d.use_Image);
  EXPECT_FALSE(d.freqfilter_cutoff_freq->isVisibleTo(&d));
  clickOption(d.Option5);
  clickOption(d.speciafy_a_function);
  EXPECT_TRUE(d.FreqBlurShap->isVisibleTo(&d));
  clickOption(d.use_Image);
  EXPECT_TRUE(d.freqfilter_cutoff_freq->isVisibleTo(&d));
  EXPECT_FALSE(d.FreqBlurShap->isVisibleTo(&d));
}

TEST_F(Frequency, TheBlurShapeShowsTheSizesItHas) {
  shownMain();
  Dialog& d = dialogOnTab(3);
  clickCaption(&d);
  clickOption(d.speciafy_a_function);
  struct Case {
    const char* shape;
    const char* first;  // the first size's caption, empty: no size shown
    bool width;
  };
  const Case cases[] = {{"Circle", "Diameter:", false}, {"Slash", "", false}, {"Rectangle", "Height:", true},
                        {"Horizontal line", "", false}, {"Circle", "Diameter:", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    ASSERT_TRUE(chooseListEntry(d.FreqBlurShap, c.shape));
    const bool first = *c.first != 0;
    EXPECT_EQ(d.Label31->isVisibleTo(&d), first);
    EXPECT_EQ(d.degrade_height->isVisibleTo(&d), first);
    if (first) EXPECT_EQ(d.Label31->text(), c.first);
    EXPECT_EQ(d.Label32->isVisibleTo(&d), c.width);
    EXPECT_EQ(d.degrade_width->isVisibleTo(&d), c.width);
  }
}

// ---------------------------------------------------------------- parameters

TEST_F(Frequency, FiltersGetTheirParametersInOrder) {
  forms::frmMain& m = shownMain();
  queueGray(m, 32, 32, "deg");
  queue(m, storeGray(5, 5, [](int r, int c) { return r == 2 && c == 2 ? 255 : 10; }), "psf");
  queue(m, storeGray(32, 32, [](int r, int c) { return (r + c) % 5; }), "noise");
  queueGray(m, 32, 32, "orig");
  queue(m, storeByteImage(5, 5, 3, [](int, int, int) { return 20; }), "psf3");
  makeCurrent(m, 0);
  Dialog& d = dialogOnTab(3);
  clickCaption(&d);
  struct Case {
    QRadioButton* Dialog::*option;
    const char* psf;
    bool pickNoise;
    QString cutoff, gain, gamma, alpha;
    QString op;        // empty: refused
    int tailCount;     // arguments compared from the end
    QString args;
    QString message;   // when refused
  };
  using R = Dialog;
  const QString cutoffTakes = "\nCutoff frequency: a whole number from 0 to 32767.";
  const Case cases[] = {
      {&R::FInverse, "psf1", false, "12.5", "100", "0.5", "0", "Inverse_Xformfilter", 2, "100, 12.5", ""},
      // Wiener's cutoff is a whole number: a fraction is refused, not rounded.
      {&R::Option5, "psf1", true, "12.5", "100", "0.5", "0", "", 0, "", kGeneral + cutoffTakes},
      {&R::Option5, "psf1", true, "12", "100", "0.5", "0", "Wiener", 2, "100, 12", ""},
      {&R::Option5, "psf1", true, "40000", "100", "0.5", "0", "", 0, "", kGeneral + cutoffTakes},
      {&R::Option2, "psf1", true, "40000", "100", "0.8", "0.25", "Geometric_Mean", 4, "0.8, 0.25, 100, 40000", ""},
      {&R::Option3, "psf1", true, "16", "None", "0.5", "0", "Power_Spect_Eq", 2, "0, 16", ""},
      {&R::Option3, "psf1", true, "16", "none", "0.5", "0", "", 0, "",
       kGeneral + "\nLimit the gain of R(u,v) to: a whole number of 0 or more."},
      {&R::Option4, "psf1", false, "8", "1000", "0.8", "0", "Least_Squares", 3, "0.8, 1000, 8", ""},
      {&R::Option7, "psf1", true, "8", "10", "-1", "0", "Parametric_Wiener", 3, "-1, 10, 8", ""},
      {&R::Option5, "psf1", false, "32", "100", "0.5", "0", "", 0, "", kGeneral},
      {&R::FInverse, "psf34", false, "32", "100", "0.5", "0", "", 0, "", "The bands of images are different."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.op + " " + c.cutoff + " " + c.gain).toStdString());
    click(d.cmdReset);
    clickOption(d.*c.option);
    pickEntry(d.cmbUseImage, QString(c.psf));
    if (c.pickNoise) {
      pickEntry(d.cmbNoiseImage, "noise2");
      pickEntry(d.cmbOriginalImage, "orig3");
    }
    typeInto(d.freqfilter_cutoff_freq, c.cutoff);
    typeInto(d.freqfilter_limitgain, c.gain);
    // Gamma and Alpha take typing only where the filter reads them (the
    // options' layout above): elsewhere they stay disabled.
    if (d.cmbGamma->isEnabled()) typeInto(d.cmbGamma, c.gamma);
    if (d.cmbAlpha->isEnabled()) typeInto(d.cmbAlpha, c.alpha);
    clearMessages();
    console();
    const size_t live = liveImages();
    const int32_t last = LastQueueIndex;
    click(d.Apply);
    const QString text = console();
    if (c.op.isEmpty()) {
      EXPECT_EQ(asExpected(messages(), {c.message}), QStringList{c.message});
      EXPECT_EQ(liveImages(), live);
      EXPECT_EQ(LastQueueIndex, last);
      continue;
    }
    const QStringList made = calls(c.op, text);
    ASSERT_EQ(made.size(), 1) << text.toStdString();
    EXPECT_EQ(tail(made[0], c.tailCount), c.args);
    // Constrained least squares never reads the noise and original pickers.
    if (c.op == "Least_Squares") {
      EXPECT_TRUE(messages().isEmpty() || messages() == QStringList{kNoFft});
    }
  }
}

// Image names typed letter for letter into the degradation, noise and
// original pickers are those images: the Wiener filter restores with them
// to the same pixels as with the entries chosen from the lists. A name no
// image has is refused with the dialog's message and the reason below it,
// and nothing is queued.
TEST_F(Frequency, TypedImageNamesAreThoseImages) {
  forms::frmMain& m = shownMain();
  queueGray(m, 32, 32, "deg");
  queue(m, storeGray(5, 5, [](int r, int c) { return r == 2 && c == 2 ? 255 : 10; }), "psf");
  queue(m, storeGray(32, 32, [](int r, int c) { return (r + c) % 5; }), "noise");
  queue(m, storeGray(32, 32, [](int r, int c) { return (r * 3 + c * 11) % 190 + 30; }), "orig");
  makeCurrent(m, 0);
  Dialog& d = dialogOnTab(3);
  clickCaption(&d);
  click(d.cmdReset);
  clickOption(d.Option5);
  clickOption(d.use_Image);
  typeInto(d.freqfilter_cutoff_freq, "12");
  const std::pair<QComboBox*, QString> images[] = {
      {d.cmbUseImage, "psf1"}, {d.cmbNoiseImage, "noise2"}, {d.cmbOriginalImage, "orig3"}};
  for (const auto& [picker, name] : images) pickEntry(picker, name);
  clearMessages();
  click(d.Apply);
  ASSERT_EQ(messages(), QStringList());
  const int32_t chosen = lastQueued();

  // Other entries chosen first, which the typed names must not leave in force.
  for (const auto& [picker, name] : images) {
    pickEntry(picker, "deg0");
    ASSERT_TRUE(typeInto(picker, name));
    ASSERT_EQ(common::listIndex(picker), -1);
  }
  makeCurrent(m, 0);
  click(d.Apply);
  ASSERT_EQ(messages(), QStringList());
  const int32_t typed = lastQueued();
  ASSERT_NE(typed, chosen);
  ASSERT_EQ(stored(typed)->bands[0].size(), stored(chosen)->bands[0].size());
  EXPECT_EQ(cv::norm(band0(typed), band0(chosen), cv::NORM_INF), 0.0);
  for (const auto& [picker, name] : images) EXPECT_EQ(common::listIndex(picker), picker->findText(name));

  for (const auto& [picker, name] : images) {
    SCOPED_TRACE(name.toStdString());
    for (const auto& [other, itsName] : images) pickEntry(other, itsName);
    const QString unknown = name + "9";
    ASSERT_TRUE(typeInto(picker, unknown));
    makeCurrent(m, 0);
    clearMessages();
    const size_t live = liveImages();
    const int32_t last = LastQueueIndex;
    click(d.Apply);
    EXPECT_EQ(messages(), QStringList{kGeneral + "\nNo image named \"" + unknown + "\" is open."});
    EXPECT_EQ(liveImages(), live);
    EXPECT_EQ(LastQueueIndex, last);
  }
}

// Clicks on the filter options and on the degradation function's two: each
// click chooses its option, also when it is chosen already, and leaves the
// choice in the other frame as it was.
TEST_F(Frequency, EachOptionClickedIsChosenAndTheOtherFrameKeepsItsChoice) {
  Dialog& d = shownOnTheFrequencyTab();
  ASSERT_TRUE(d.FInverse->isChecked() && d.use_Image->isChecked());
  using R = Dialog;
  const std::vector<QRadioButton* R::*> filters = {&R::FInverse, &R::Option2, &R::Option3, &R::Option4,
                                                   &R::Option5, &R::Option6, &R::Option7, &R::Freq_Filter_Notch};
  const struct {
    QRadioButton* R::*clicked;
    QRadioButton* R::*filter;       // the filter chosen after the click
    QRadioButton* R::*degradation;  // the degradation function's choice after it
  } clicks[] = {
      {&R::FInverse, &R::FInverse, &R::use_Image},
      {&R::speciafy_a_function, &R::FInverse, &R::speciafy_a_function},
      {&R::FInverse, &R::FInverse, &R::speciafy_a_function},
      {&R::Option2, &R::Option2, &R::speciafy_a_function},
      {&R::use_Image, &R::Option2, &R::use_Image},
      {&R::FInverse, &R::FInverse, &R::use_Image},
      {&R::Option7, &R::Option7, &R::use_Image},
      {&R::Option7, &R::Option7, &R::use_Image},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE((d.*c.clicked)->text().toStdString());
    clickOption(d.*c.clicked);
    for (QRadioButton* R::*f : filters) EXPECT_EQ((d.*f)->isChecked(), f == c.filter) << (d.*f)->text().toStdString();
    EXPECT_EQ(d.use_Image->isChecked(), c.degradation == &R::use_Image);
    EXPECT_EQ(d.speciafy_a_function->isChecked(), c.degradation == &R::speciafy_a_function);
  }
}

// The user types the cutoff and the gain limit of the inverse filter with a
// specified degradation function, then clicks Apply: the filter gets the
// typed numbers, not the entries they begin ("1" of "16" and "128", "5" of
// "50").
TEST_F(Frequency, TypedCutoffAndGainAreTheOnesFilteredWith) {
  Dialog& d = shownOnTheFrequencyTab();
  clickOption(d.FInverse);
  clickOption(d.speciafy_a_function);
  ASSERT_TRUE(d.FInverse->isChecked() && d.speciafy_a_function->isChecked());
  for (auto [list, text] : {std::pair{d.freqfilter_cutoff_freq, "1"}, {d.freqfilter_limitgain, "5"}}) {
    ASSERT_TRUE(focusOn(list));
    typeKeys(text);
    EXPECT_EQ(list->currentText(), text);
  }
  clearMessages();
  console();
  click(d.Apply);
  processEvents();
  EXPECT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
  const QStringList made = calls("Inverse_Xformfilter", console());
  ASSERT_EQ(made.size(), 1);
  EXPECT_EQ(tail(made[0], 2), "5, 1");
}

TEST_F(Frequency, ParametricWienerChecksOnlyWithASpecifiedFunction) {
  forms::frmMain& m = shownMain();
  queueGray(m, 32, 32, "deg");
  queueGray(m, 32, 32, "noise");
  makeCurrent(m, 0);
  Dialog& d = dialogOnTab(3);
  clickCaption(&d);
  clickOption(d.Option7);
  clickOption(d.speciafy_a_function);
  const std::pair<const char*, const char*> cases[] = {
      {"-1", "Positive integer required for the cutoff frequency and Gamma."},
      {"abc", "Numerical value required for the cutoff frequency and Gamma."}};
  for (auto [gamma, message] : cases) {
    typeInto(d.cmbGamma, gamma);
    clearMessages();
    console();
    const size_t live = liveImages();
    click(d.Apply);
    EXPECT_EQ(messages(), QStringList{message});
    EXPECT_EQ(liveImages(), live);
    EXPECT_TRUE(calls("Create_Rectangle", console()).isEmpty());  // before any image is made
  }
  typeInto(d.cmbGamma, "0.5");
  typeInto(d.freqfilter_cutoff_freq, "-3");
  clearMessages();
  click(d.Apply);
  EXPECT_EQ(messages(), QStringList{"Positive integer required for the cutoff frequency and Gamma."});
}

TEST_F(Frequency, ResultsGoBackToTheImageDomainWithTheirRecordAndNothingLeftOver) {
  forms::frmMain& m = shownMain();
  queueGray(m, 32, 32, "deg");
  queueGray(m, 8, 8, "small");
  makeCurrent(m, 0);
  Dialog& d = dialogOnTab(3);
  clickOption(d.speciafy_a_function);
  typeInto(d.freq_filter_mask_height, "5");
  typeInto(d.freq_filter_mask_width, "5");
  const size_t live = liveImages();
  click(d.Apply);
  ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
  EXPECT_EQ(lastName(), "deg0_InvFltr" + QString::number(LastQueueIndex));
  const int32_t result = lastQueued();
  EXPECT_NE(ImagingOp().History_Check(result, 42), 0);
  EXPECT_EQ(stored(result)->rows(), 32);
  const size_t grown = liveImages() - live;
  const size_t before = liveImages();
  queueGray(m, 4, 4, "cost");
  EXPECT_EQ(liveImages() - before, grown);  // only what the queue keeps of the result

  // A 9 x 9 function on an 8 x 8 image: the server refuses it.
  makeCurrent(m, 1);
  typeInto(d.freq_filter_mask_height, "9");
  typeInto(d.freq_filter_mask_width, "9");
  const size_t live2 = liveImages();
  click(d.Apply);
  EXPECT_EQ(messages(), QStringList{kNoFft + "\nDegradation function larger than the image."});
  EXPECT_EQ(liveImages(), live2);
}

// ---------------------------------------------------------------- degradation function

TEST_F(Frequency, SizeListsFollowEachOther) {
  shownMain();
  Dialog& d = dialogOnTab(3);
  // The size lists show with a specified function.
  clickOption(d.speciafy_a_function);
  ASSERT_TRUE(chooseListEntry(d.freq_filter_mask_height, "5"));
  EXPECT_EQ(d.degrade_height->currentText(), "5");
  ASSERT_TRUE(chooseListEntry(d.degrade_height, "11"));
  EXPECT_EQ(d.freq_filter_mask_height->currentText(), "11");
  EXPECT_EQ(d.degrade_height->currentText(), "11");
  typeInto(d.degrade_height, "7");  // smaller: the mask stays
  EXPECT_EQ(d.freq_filter_mask_height->currentText(), "11");
  typeInto(d.freq_filter_mask_width, "3");
  EXPECT_EQ(d.degrade_width->currentText(), "3");
  // Reset ends with all four at 11.
  click(d.cmdReset);
  for (QComboBox* l : {d.freq_filter_mask_height, d.freq_filter_mask_width, d.degrade_height, d.degrade_width})
    EXPECT_EQ(l->currentText(), "11");
  EXPECT_EQ(d.cmbWeight->currentText(), "1.0");
  EXPECT_EQ(d.FreqBlurShap->currentText(), "Rectangle");
  EXPECT_EQ(d.Freq_buur_method->currentText(), "Center-weighted constant");
  EXPECT_FALSE(d.cmbNoiseImage->currentIndex() >= 0);
}

TEST_F(Frequency, ShapesAreDrawnWhereTheMaskSizeSays) {
  forms::frmMain& m = shownMain();
  queueGray(m, 32, 32, "deg");
  Dialog& d = dialogOnTab(3);
  clickOption(d.speciafy_a_function);
  struct Case {
    const char* shape;
    const char* h;
    const char* w;
    const char* bh;
    const char* bw;
    QString op, args;
  };
  const Case cases[] = {
      // Every shape centred on the mask's middle cell, (n - 1) / 2 for an odd
      // side, n / 2 for an even one.
      {"Horizontal line", "7", "7", "", "", "Create_Line", "7, 7, 0, 3, 6, 3"},
      {"Horizontal line", "9", "9", "", "", "Create_Line", "9, 9, 0, 4, 8, 4"},
      {"Horizontal line", "3", "3", "", "", "Create_Line", "3, 3, 0, 1, 2, 1"},
      {"Horizontal line", "11", "5", "", "", "Create_Line", "5, 11, 0, 5, 4, 5"},
      {"Horizontal line", "4", "6", "", "", "Create_Line", "6, 4, 0, 2, 5, 2"},
      {"Vertical line", "5", "11", "", "", "Create_Line", "11, 5, 5, 0, 5, 4"},
      {"Vertical line", "3", "3", "", "", "Create_Line", "3, 3, 1, 0, 1, 2"},
      {"Vertical line", "4", "6", "", "", "Create_Line", "6, 4, 3, 0, 3, 3"},
      {"Vertical line", "7", "5", "", "", "Create_Line", "5, 7, 2, 0, 2, 6"},
      {"Slash", "7", "7", "", "", "Create_Line", "7, 7, 0, 6, 6, 0"},
      {"Backslash", "9", "9", "", "", "Create_Line", "9, 9, 0, 0, 8, 8"},
      // A circle's radius is half its diameter, unrounded.
      {"Circle", "9", "9", "7", "", "Create_Circle", "9, 9, 4, 4, 3.5"},
      {"Circle", "7", "7", "3", "", "Create_Circle", "7, 7, 3, 3, 1.5"},
      {"Circle", "11", "3", "3", "", "Create_Circle", "3, 11, 1, 5, 1.5"},
      {"Circle", "6", "6", "5", "", "Create_Circle", "6, 6, 3, 3, 2.5"},
      {"Circle", "8", "8", "6", "", "Create_Circle", "8, 8, 4, 4, 3"},
      {"Rectangle", "9", "9", "5", "3", "Create_Rectangle", "9, 9, 3, 2, 3, 5"},
      {"Rectangle", "7", "7", "7", "7", "Create_Rectangle", "7, 7, 0, 0, 7, 7"},
      {"Rectangle", "9", "9", "4", "6", "Create_Rectangle", "9, 9, 1, 2, 6, 4"},
      {"Rectangle", "7", "11", "4", "8", "Create_Rectangle", "11, 7, 1, 1, 8, 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " " + c.h + "x" + c.w);
    typeInto(d.FreqBlurShap, c.shape);
    typeInto(d.freq_filter_mask_height, c.h);
    typeInto(d.freq_filter_mask_width, c.w);
    if (*c.bh) typeInto(d.degrade_height, c.bh);
    if (*c.bw) typeInto(d.degrade_width, c.bw);
    clearMessages();
    console();
    click(d.Apply);
    const QString text = console();
    EXPECT_EQ(calls(c.op, text), QStringList{c.args}) << text.toStdString();
    EXPECT_EQ(calls("H_image", text), QStringList{QString("2, ") + c.h + ", " + c.w});
    EXPECT_EQ(calls("Gray_Multiply2", text).size(), 2);
  }
  // A circle wider than the mask.
  typeInto(d.FreqBlurShap, "Circle");
  typeInto(d.freq_filter_mask_height, "9");
  typeInto(d.freq_filter_mask_width, "5");
  typeInto(d.degrade_height, "7");
  clearMessages();
  const size_t live = liveImages();
  click(d.Apply);
  EXPECT_EQ(messages(), QStringList{"The mask size (7) must be positive and no larger than the mask image size (9x5)."});
  EXPECT_EQ(liveImages(), live);
  // A shape that is none of the six.
  typeInto(d.FreqBlurShap, "Star");
  clearMessages();
  click(d.Apply);
  EXPECT_EQ(messages(), QStringList{kGeneral});
  // Weight "abc": the failure's own description.
  typeInto(d.FreqBlurShap, "Slash");
  typeInto(d.cmbWeight, "abc");
  clearMessages();
  click(d.Apply);
  EXPECT_EQ(messages(), QStringList{"Type mismatch"});
}

TEST_F(Frequency, EditMaskShowsTheBuiltValuesAndTheHandBackIsUsed) {
  forms::frmMain& m = shownMain();
  queueGray(m, 32, 32, "deg");
  Dialog& d = dialogOnTab(3);
  clickOption(d.speciafy_a_function);
  int32_t shownH = 0, shownW = 0;
  std::vector<double> shown;
  Dialog::ShowBlurEditor = [&](int32_t h, int32_t w, std::span<const double> v) {
    shownH = h;
    shownW = w;
    shown.assign(v.begin(), v.end());
  };
  typeInto(d.freq_filter_mask_height, "13");
  clearMessages();
  click(d.cmdEditMask);
  EXPECT_EQ(messages(), QStringList{"The mask size for editing could only be equal or less than 11."});
  EXPECT_EQ(shownH, 0);
  clearMessages();
  console();
  click(d.Apply);  // Apply builds the 13-row function as usual
  EXPECT_EQ(calls("Create_Rectangle", console()).size(), 1);

  typeInto(d.freq_filter_mask_height, "5");
  typeInto(d.freq_filter_mask_width, "9");
  typeInto(d.degrade_width, "3");
  clearMessages();
  click(d.cmdEditMask);
  EXPECT_TRUE(messages().isEmpty());
  ASSERT_EQ(shownH, 5);
  ASSERT_EQ(shownW, 9);
  ASSERT_EQ(shown.size(), 45u);
  // The built function: a 5 x 3 rectangle in the middle columns 3..5.
  EXPECT_GT(shown[0 * 9 + 4], 0);
  EXPECT_EQ(shown[0 * 9 + 0], 0);
  EXPECT_EQ(shown[2 * 9 + 8], 0);
  EXPECT_GT(shown[4 * 9 + 3], 0);

  std::vector<double> edited(45, 0.0);
  edited[0] = -1;  // a first cell of -1 is a value like any other
  edited[22] = 1;
  d.SpecifyFilter(5, 9, edited);
  console();
  clearMessages();
  click(d.Apply);
  QString text = console();
  EXPECT_EQ(calls("Create_Mask", text), QStringList{"9, 5, [-1 0*21 1 0*22]"});
  EXPECT_TRUE(calls("Create_Rectangle", text).isEmpty());
  for (int i = 0; i < 45; ++i) EXPECT_EQ(d.MaskValues[static_cast<size_t>(i)], edited[static_cast<size_t>(i)]);

  // A change of the weight builds from the shape again.
  typeInto(d.cmbWeight, "0.1");
  click(d.Apply);
  text = console();
  EXPECT_TRUE(calls("Create_Mask", text).isEmpty());
  EXPECT_EQ(calls("Create_Rectangle", text).size(), 1);

  // A hand-back of another size than the lists show now is not used.
  d.SpecifyFilter(3, 3, std::vector<double>(9, 1.0));
  click(d.Apply);
  text = console();
  EXPECT_TRUE(calls("Create_Mask", text).isEmpty());
}

TEST_F(Frequency, EditMaskOpensTheBlurEditorWhoseOkHandsTheMaskBack) {
  forms::frmMain& m = shownMain();
  queueGray(m, 32, 32, "deg");
  Dialog& d = dialogOnTab(3);
  clickOption(d.speciafy_a_function);
  typeInto(d.freq_filter_mask_height, "3");
  typeInto(d.freq_filter_mask_width, "4");
  typeInto(d.degrade_width, "2");
  Dialog::ShowBlurEditor = nullptr;
  clearMessages();
  click(d.cmdEditMask);
  EXPECT_TRUE(messages().isEmpty());
  auto& editor = ::frmSpecifyBlur();
  ASSERT_TRUE(editor.isVisible());
  // The editor shows the built 3 x 4 function, cell by cell (four decimals).
  for (int i = 0; i < 12; ++i) {
    EXPECT_TRUE(editor.Cells[static_cast<size_t>(i)]->isVisible()) << i;
    EXPECT_NEAR(editor.Cells[static_cast<size_t>(i)]->text().toDouble(), d.MaskValues[static_cast<size_t>(i)], 5e-5)
        << i;
  }
  EXPECT_FALSE(editor.Cells[12]->isVisible());
  const std::vector<double> built(d.MaskValues.begin(), d.MaskValues.begin() + 12);
  click(editor.OK);
  // Handed back: the next Apply uses the edited mask instead of the shape.
  console();
  click(d.Apply);
  const QString text = console();
  const QStringList masks = calls("Create_Mask", text);
  ASSERT_EQ(masks.size(), 1);
  EXPECT_TRUE(masks[0].startsWith("4, 3, [")) << masks[0].toStdString();
  EXPECT_EQ(qelt::reg::parseList(masks[0].section(", ", 2).toStdString()), built);
  EXPECT_TRUE(calls("Create_Rectangle", text).isEmpty());
  for (int i = 0; i < 12; ++i) EXPECT_EQ(d.MaskValues[static_cast<size_t>(i)], built[static_cast<size_t>(i)]);
}

TEST_F(Frequency, AColourImageGetsThreeEqualBands) {
  forms::frmMain& m = shownMain();
  const int32_t colour = readPhotograph("astronaut.ppm");
  ASSERT_GT(colour, 0);
  queue(m, colour, "astronaut.ppm");
  Dialog& d = dialogOnTab(3);
  clickOption(d.speciafy_a_function);
  typeInto(d.freq_filter_mask_height, "5");
  typeInto(d.freq_filter_mask_width, "5");
  console();
  click(d.Apply);
  ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
  const QString text = console();
  const QStringList assembled = calls("Assemble_Bands", text);
  ASSERT_EQ(assembled.size(), 1);
  EXPECT_EQ(stored(lastQueued())->bands.size(), 3u);
  EXPECT_EQ(lastName(), "astronaut.ppm_InvFltr1");
}

TEST_F(Frequency, PracticalWienerAndGeometricMeanRestoreTheBlurredCamera) {
  forms::frmMain& m = shownMain();
  const int32_t camera = readPhotograph("camera.pgm");
  const int32_t blurred = ImagingOp().Mean_Filter(camera, 5);
  ASSERT_GT(blurred, 0);
  queue(m, camera, "camera.pgm");
  queue(m, blurred, "blurred.pgm");
  queue(m, storeGray(512, 512, [](int r, int c) { return ((r * 31 + c * 17) % 7) - 3 + 10; }), "noise");
  makeCurrent(m, 1);
  Dialog& d = dialogOnTab(3);
  clickCaption(&d);
  clickOption(d.Option6);
  clickOption(d.speciafy_a_function);
  typeInto(d.freq_filter_mask_height, "5");
  typeInto(d.freq_filter_mask_width, "5");
  typeInto(d.FreqBlurShap, "Rectangle");
  typeInto(d.degrade_height, "5");
  typeInto(d.degrade_width, "5");
  ASSERT_TRUE(chooseListEntry(d.Freq_buur_method, "Constant"));
  typeInto(d.cmbWeight, "1");
  typeInto(d.cmbK, "0.01");
  click(d.Apply);
  ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
  EXPECT_EQ(lastName(), "blurred.pgm_PracWienFltr" + QString::number(LastQueueIndex));
  EXPECT_LE(rms(lastQueued(), camera, 32), 0.75 * rms(blurred, camera, 32));

  // The generalized equation: Alpha 0 and Gamma 1 is the Wiener filter.
  makeCurrent(m, 1);
  clickOption(d.Option5);  // which shows the noise and original pickers
  pickEntry(d.cmbNoiseImage, "noise2");
  pickEntry(d.cmbOriginalImage, "camera.pgm");
  click(d.Apply);
  ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
  const int32_t wiener = lastQueued();
  makeCurrent(m, 1);
  clickOption(d.Option2);
  typeInto(d.cmbAlpha, "0");
  typeInto(d.cmbGamma, "1");
  click(d.Apply);
  ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
  EXPECT_LE(rms(lastQueued(), wiener), 0.5);
}


// A blur made in the program (a 1 x 9 horizontal box, as Utilities' Specify a
// blur makes it) and restored with the same blur given as a function: every
// filter comes closer to the original than the blurred image, and keeps its
// brightness.
TEST_F(Frequency, ASpecifiedLineBlurIsUndoneWithoutBrightening) {
  forms::frmMain& m = shownMain();
  const int32_t camera = readPhotograph("camera.pgm");
  std::vector<double> line(81, 0.0);
  for (int c = 0; c < 9; ++c) line[static_cast<size_t>(4 * 9 + c)] = 1;
  const int32_t source = ImagingOp().Duplicate_Image(camera);
  const int32_t blurred = ImagingOp().Specify_Filter(source, 9, 9, line, 1);
  ASSERT_GT(blurred, 0);
  queue(m, camera, "camera.pgm");
  const int blurredSlot = queue(m, blurred, "blurred.pgm");
  queue(m, storeGray(512, 512, [](int r, int c) { return ((r * 31 + c * 17) % 7) - 3 + 10; }), "noise");
  const double blurredError = rms(blurred, camera, 16);
  ASSERT_GT(blurredError, 10);
  const double originalMean = cv::mean(band0(camera))[0];

  makeCurrent(m, blurredSlot);
  Dialog& d = dialogOnTab(3);
  clickCaption(&d);
  clickOption(d.speciafy_a_function);
  auto typeInto = [](QComboBox* box, const QString& text) {
    ASSERT_TRUE(focusOn(box)) << box->objectName().toStdString();
    typeKeys(text);
  };
  typeInto(d.freq_filter_mask_height, "9");
  typeInto(d.freq_filter_mask_width, "9");
  ASSERT_TRUE(chooseListEntry(d.FreqBlurShap, "Horizontal line"));
  ASSERT_TRUE(chooseListEntry(d.Freq_buur_method, "Constant"));
  typeInto(d.cmbWeight, "1");

  using R = Dialog;
  const std::pair<QRadioButton* Dialog::*, const char*> filters[] = {
      {&R::FInverse, "inverse"}, {&R::Option5, "Wiener"}, {&R::Option6, "practical Wiener"},
      {&R::Option4, "constrained least squares"}};
  for (const auto& [option, name] : filters) {
    SCOPED_TRACE(name);
    makeCurrent(m, blurredSlot);
    clickCaption(&d);
    clickOption(d.*option);
    if (option == &R::Option5) {
      ASSERT_TRUE(chooseListEntry(d.cmbNoiseImage, "noise" + QString::number(blurredSlot + 1)));
      ASSERT_TRUE(chooseListEntry(d.cmbOriginalImage, "camera.pgm"));
    }
    // K = 1 would halve every level: a small noise-to-signal ratio.
    if (option == &R::Option6) typeInto(d.cmbK, "0.01");
    clearMessages();
    clickShown(d.Apply);
    ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    ASSERT_NE(lastQueued(), blurred);
    const double mean = cv::mean(band0(lastQueued()))[0];
    EXPECT_NEAR(mean, originalMean, 0.05 * originalMean);
    EXPECT_LT(rms(lastQueued(), camera, 16), blurredError);
  }
}

// Root-mean-square difference between `a` moved by (dy, dx) and `b`, over the
// pixels at least `border` from the edge.
double movedRms(int32_t a, int32_t b, int dy, int dx, int border) {
  const cv::Mat x = band0(a), y = band0(b);
  const cv::Rect inner(border, border, x.cols - 2 * border, x.rows - 2 * border);
  const cv::Mat d = x(inner - cv::Point(dx, dy)) - y(inner);
  return std::sqrt(cv::mean(d.mul(d))[0]);
}

// Waves across, down and aslant whose periods (13, 17, 23) lie clear of the
// zeros of every blur of a mask up to 11 x 11 (periods n / k for a line or a
// box of n cells, n / 1.22 and shorter for a circle of diameter n), faded
// out to a flat margin of kWavesMargin, wider than half a mask, so that a
// blur reads the same whatever lies past the edges: the blur keeps them, the
// restoration gives them back, a move shows. Float data: no rounding of the
// blurred image for the restoration to magnify.
constexpr int kWavesMargin = 12;
int32_t storeFadedWaves() {
  const int rows = 64, cols = 76, margin = kWavesMargin;
  qelt::Image waves;
  EXPECT_TRUE(qelt::Image::make(waves, 1, rows, cols, qelt::FLOAT));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      constexpr double kPi = 3.141592653589793;
      const auto fade = [&](int at, int size) {
        if (at < margin || at >= size - margin) return 0.0;
        const double s = std::sin(kPi * (at - margin) / (size - 2 * margin));
        return s * s;
      };
      const double wave = 45 * std::sin(2 * kPi * r / 13 + 1) + 40 * std::cos(2 * kPi * c / 17) +
                          30 * std::sin(2 * kPi * (r + c) / 23);
      waves.bands[0].at<float>(r, c) = static_cast<float>(128 + fade(r, rows) * fade(c, cols) * wave);
    }
  return storeImage(std::move(waves));
}

// Every shape at every odd mask side, so both parities of (n - 1) / 2: a fine
// texture blurred by the shape centred in its n x n mask (the cell the
// restoration takes as centre, (n - 1) / 2) comes back in place. A shape drawn
// a row or a column off restores an image moved by one pixel.
TEST_F(Frequency, EverySpecifiedShapeRestoresItsOwnBlurInPlace) {
  forms::frmMain& m = shownMain();
  const int margin = kWavesMargin;
  const int32_t sharp = storeFadedWaves();
  queue(m, sharp, "sharp");
  struct Case {
    const char* shape;
    int n;
    int bh = 0, bw = 0;  // a circle's diameter, a rectangle's height and width
  };
  std::vector<Case> cases;
  for (int n : {3, 5, 7, 9, 11}) {
    for (const char* line : {"Horizontal line", "Vertical line", "Slash", "Backslash"}) cases.push_back({line, n});
    cases.push_back({"Circle", n, n});
  }
  // An even side in an odd mask: the box's own middle cell (side / 2) on the
  // mask's centre.
  for (Case c : {Case{"Rectangle", 3, 3, 2}, Case{"Rectangle", 5, 2, 5}, Case{"Rectangle", 7, 4, 3},
                 Case{"Rectangle", 9, 6, 9}, Case{"Rectangle", 11, 8, 4}})
    cases.push_back(c);

  Dialog* d = nullptr;
  auto typeInto = [](QComboBox* box, const QString& text) {
    ASSERT_TRUE(focusOn(box)) << box->objectName().toStdString();
    typeKeys(text);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " in " + std::to_string(c.n) + " x " + std::to_string(c.n));
    const int n = c.n, mid = (n - 1) / 2;
    std::vector<double> kernel(static_cast<size_t>(n * n), 0.0);
    const std::string shape = c.shape;
    for (int r = 0; r < n; ++r)
      for (int k = 0; k < n; ++k) {
        bool on = false;
        if (shape == "Horizontal line") on = r == mid;
        if (shape == "Vertical line") on = k == mid;
        if (shape == "Slash") on = r + k == n - 1;
        if (shape == "Backslash") on = r == k;
        if (shape == "Circle") on = 4 * ((r - mid) * (r - mid) + (k - mid) * (k - mid)) <= c.bh * c.bh;
        if (shape == "Rectangle")
          on = r - mid >= -c.bh / 2 && r - mid < c.bh - c.bh / 2 && k - mid >= -c.bw / 2 && k - mid < c.bw - c.bw / 2;
        kernel[static_cast<size_t>(r * n + k)] = on ? 1 : 0;
      }
    const int32_t blurred = ImagingOp().Specify_Filter(ImagingOp().Duplicate_Image(sharp), n, n, kernel, 1);
    ASSERT_GT(blurred, 0);
    const int slot = queue(m, blurred, "blurred");
    makeCurrent(m, slot);
    if (!d) {
      d = &dialogOnTab(3);
      clickCaption(d);
      clickOption(d->Option6);
      clickOption(d->speciafy_a_function);
      ASSERT_TRUE(chooseListEntry(d->Freq_buur_method, "Constant"));
      typeInto(d->cmbWeight, "1");
      typeInto(d->cmbK, "0.0001");
    }
    clickCaption(d);
    typeInto(d->freq_filter_mask_height, QString::number(n));
    typeInto(d->freq_filter_mask_width, QString::number(n));
    ASSERT_TRUE(chooseListEntry(d->FreqBlurShap, c.shape));
    if (c.bh) typeInto(d->degrade_height, QString::number(c.bh));
    if (c.bw) typeInto(d->degrade_width, QString::number(c.bw));
    clearMessages();
    clickShown(d->Apply);
    ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    const int32_t restored = lastQueued();
    ASSERT_NE(restored, blurred);
    const int border = margin;
    const double here = movedRms(restored, sharp, 0, 0, border);
    EXPECT_LT(here, 0.5 * movedRms(blurred, sharp, 0, 0, border));
    for (auto [dy, dx] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
      EXPECT_LT(here, 0.5 * movedRms(restored, sharp, dy, dx, border)) << "moved by " << dy << ", " << dx;
  }
}

// The cells "Edit mask" shows in the blur editor, row by row; the editor is
// closed again with Cancel.
std::vector<double> shownCells(QPushButton* editMask, int count) {
  std::vector<double> cells;
  clickShown(editMask);
  auto* editor = forms::loadedForm<forms::frmSpecifyBlur>();
  if (!editor || !editor->isVisible()) {
    ADD_FAILURE() << "no editor";
    return cells;
  }
  for (int k = 0; k < count; ++k) cells.push_back(editor->Cells[static_cast<size_t>(k)]->text().toDouble());
  clickShown(editor->Cancel);
  return cells;
}

// Typed over the list's selected text, as the user replaces a number (the
// text is never empty on the way, which a blur size list would copy into
// its mask size).
void typeOver(QComboBox* box, const QString& text) {
  ASSERT_TRUE(focusOn(box)) << box->objectName().toStdString();
  pressKey(Qt::Key_A, Qt::ControlModifier);
  typeKeys(text, false);
}

// A shape of the blur panels: the list item, the mask's rows and columns, a
// circle's diameter (sh) or a rectangle's rows and columns (sh, sw).
struct ShapeCase {
  QString shape;
  int h, w;
  int sh = 0, sw = 0;
};

// Whether the cell (i, j) of the case's mask lies in its shape, counted
// apart from the dialogs: a circle of diameter d keeps the cells at most
// d / 2 from the centre cell (h / 2, w / 2); a rectangle of H rows and W
// columns is exactly those rows and columns, its own middle cell (H / 2,
// W / 2) on the centre; the lines are the centre row and column and, from
// corner to corner, one cell per column of a wide mask (per row of a tall
// one) at the whole part of its share of the rows (columns).
bool insideShape(const ShapeCase& c, int i, int j) {
  const int di = i - c.h / 2, dj = j - c.w / 2;
  const double b = c.h, f = c.w;
  if (c.shape == "Circle") return 4 * (di * di + dj * dj) <= c.sh * c.sh;
  if (c.shape == "Rectangle") {
    const int top = c.h / 2 - c.sh / 2, left = c.w / 2 - c.sw / 2;
    return i >= top && i < top + c.sh && j >= left && j < left + c.sw;
  }
  if (c.shape == "Horizontal line") return i == c.h / 2;
  if (c.shape == "Vertical line") return j == c.w / 2;
  if (c.shape == "Slash")
    return c.w > c.h ? i == c.h - 1 - static_cast<int>(std::floor(b / f * j))
                     : j == c.w - 1 - static_cast<int>(std::floor(f / b * i));
  return c.w > c.h ? i == static_cast<int>(std::floor(b / f * j)) : j == static_cast<int>(std::floor(f / b * i));
}

// How far `a` lies moved from `b`, in rows and columns, over the pixels at
// least `border` from the edge: the least-squares fit of a - b by the
// gradients of b (central differences), a(r, c) ~ b(r - dy, c - dx). On a
// smooth image it reads a move of a fraction of a pixel.
std::pair<double, double> offsetOf(int32_t a, int32_t b, int border) {
  const cv::Mat x = band0(a), y = band0(b);
  double yy = 0, xx = 0, xy = 0, ty = 0, tx = 0;
  for (int r = border; r < y.rows - border; ++r)
    for (int c = border; c < y.cols - border; ++c) {
      const double gy = (y.at<double>(r + 1, c) - y.at<double>(r - 1, c)) / 2;
      const double gx = (y.at<double>(r, c + 1) - y.at<double>(r, c - 1)) / 2;
      const double d = x.at<double>(r, c) - y.at<double>(r, c);
      yy += gy * gy, xx += gx * gx, xy += gx * gy, ty -= d * gy, tx -= d * gx;
    }
  const double det = yy * xx - xy * xy;
  return {(ty * xx - tx * xy) / det, (tx * yy - ty * xy) / det};
}

// Each case as the user makes it: the sharp waves blurred by Utilities' Specify
// a blur (Filter > Specify a Blur from the workspace's popup, constant weight
// 1), restored by the Restoration dialog's Practical Wiener (K 0.0001) with
// Specify a function of the same shape, size and mask. Both editors show the
// cells of insideShape, the blur's each 1, the function's each an equal
// share of the weight; the restoration gives the waves back well below the
// blurred image's error and in place, moved by no more than a twentieth of a
// pixel. Answers the worst ratio of the errors and the worst move.
std::pair<double, double> blurAndRestoreEach(forms::frmMain& m, const std::vector<ShapeCase>& cases) {
  const int32_t sharp = storeFadedWaves();
  const int sharpSlot = Frequency::queue(m, sharp, "sharp");
  using Dialog = forms::frmRestoration;
  Dialog::ShowBlurEditor = nullptr;
  forms::frmUtilities* u = nullptr;
  Dialog* r = nullptr;
  QString blurShape, functionShape;
  double worstRatio = 0, worstMove = 0;
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.shape.toStdString() + " " + std::to_string(c.sh) + " x " + std::to_string(c.sw) + " in " +
                 std::to_string(c.h) + " x " + std::to_string(c.w));
    const int cells = c.h * c.w;
    int kept = 0;
    for (int k = 0; k < cells; ++k) kept += insideShape(c, k / c.w, k % c.w);
    const bool circle = c.shape == "Circle", rectangle = c.shape == "Rectangle";

    // Utilities > Filter > Specify a Blur.
    Frequency::makeCurrent(m, sharpSlot);
    if (!u) {
      QWidget* area = m.Workspace->viewport();
      rightClick(area, QPoint(area->width() - 4, area->height() - 4));
      EXPECT_TRUE(chooseMenuItem(m.popmnuUtilities, m.control("popmnuUtilSpecifyBlur")));
      u = &::frmUtilities();
      EXPECT_TRUE(chooseListEntryByKeys(u->ComboSpecifyBlur[3], "Constant"));
      EXPECT_TRUE(chooseListEntryByKeys(u->ComboSpecifyBlur[4], "1.000"));
    }
    clickCaption(u);
    if (blurShape != c.shape) {
      EXPECT_TRUE(chooseListEntryByKeys(u->ComboSpecifyBlur[2], c.shape));
      blurShape = c.shape;
    }
    typeInto(u->ComboSpecifyBlur[0], QString::number(c.h));
    typeInto(u->ComboSpecifyBlur[1], QString::number(c.w));
    if (circle || rectangle) typeOver(u->ComboSpecifyBlur[5], QString::number(c.sh));
    if (rectangle) typeOver(u->ComboSpecifyBlur[6], QString::number(c.sw));
    EXPECT_EQ(u->ComboSpecifyBlur[0]->currentText(), QString::number(c.h));
    EXPECT_EQ(u->ComboSpecifyBlur[1]->currentText(), QString::number(c.w));
    const std::vector<double> blurCells = shownCells(u->CommandEditMask, cells);
    EXPECT_EQ(blurCells.size(), static_cast<size_t>(cells));
    for (size_t k = 0; k < blurCells.size(); ++k)
      EXPECT_EQ(blurCells[k], insideShape(c, int(k) / c.w, int(k) % c.w) ? 1.0 : 0.0)
          << "blur cell " << int(k) / c.w << ", " << int(k) % c.w;
    fakes().messageBox->shown.clear();
    clickShown(u->OK);
    EXPECT_TRUE(fakes().messageBox->texts().isEmpty()) << fakes().messageBox->texts().join("|").toStdString();
    const int32_t blurred = Frequency::lastQueued();
    if (blurred == sharp) {
      ADD_FAILURE() << "nothing blurred";
      continue;
    }
    const int blurredSlot = LastQueueIndex;

    // Restoration > Frequency Filters.
    Frequency::makeCurrent(m, blurredSlot);
    if (!r) {
      r = &Frequency::dialogOnTab(3);
      clickCaption(r);
      clickOption(r->Option6);
      clickOption(r->speciafy_a_function);
      EXPECT_TRUE(chooseListEntryByKeys(r->Freq_buur_method, "Constant"));
      typeInto(r->cmbWeight, "1");
      typeInto(r->cmbK, "0.0001");
    }
    clickCaption(r);
    if (functionShape != c.shape) {
      EXPECT_TRUE(chooseListEntryByKeys(r->FreqBlurShap, c.shape));
      functionShape = c.shape;
    }
    typeInto(r->freq_filter_mask_height, QString::number(c.h));
    typeInto(r->freq_filter_mask_width, QString::number(c.w));
    if (circle || rectangle) typeInto(r->degrade_height, QString::number(c.sh));
    if (rectangle) typeInto(r->degrade_width, QString::number(c.sw));
    EXPECT_EQ(r->freq_filter_mask_height->currentText(), QString::number(c.h));
    EXPECT_EQ(r->freq_filter_mask_width->currentText(), QString::number(c.w));
    // The editor shows four decimals.
    const std::vector<double> functionCells = shownCells(r->cmdEditMask, cells);
    EXPECT_EQ(functionCells.size(), static_cast<size_t>(cells));
    for (size_t k = 0; k < functionCells.size(); ++k)
      EXPECT_NEAR(functionCells[k], insideShape(c, int(k) / c.w, int(k) % c.w) ? 1.0 / kept : 0.0, 5.01e-5)
          << "function cell " << int(k) / c.w << ", " << int(k) % c.w;
    Frequency::makeCurrent(m, blurredSlot);
    clickCaption(r);
    fakes().messageBox->shown.clear();
    clickShown(r->Apply);
    EXPECT_TRUE(fakes().messageBox->texts().isEmpty()) << fakes().messageBox->texts().join("|").toStdString();
    const int32_t restored = Frequency::lastQueued();
    if (restored == blurred) {
      ADD_FAILURE() << "nothing restored";
      continue;
    }
    const int border = kWavesMargin;
    const double here = movedRms(restored, sharp, 0, 0, border), before = movedRms(blurred, sharp, 0, 0, border);
    // A one-cell shape blurs nothing and leaves nothing to undo.
    EXPECT_LT(here, std::max(0.25 * before, 0.1)) << "blurred " << before;
    // In place: the move fitted to a fraction of a pixel (a move by one
    // pixel, or the half pixel of an even block drawn a cell off, reads as
    // such).
    const auto [dy, dx] = offsetOf(restored, sharp, border);
    EXPECT_LT(std::hypot(dy, dx), 0.05) << "moved by " << dy << ", " << dx;
    worstMove = std::max(worstMove, std::hypot(dy, dx));
    if (kept > 1) worstRatio = std::max(worstRatio, here / before);
  }
  return {worstRatio, worstMove};
}

// The circle of every diameter 1 to 11, in masks of odd, even and mixed
// sides that hold it whole (the centre cell (n - 1) / 2 of an odd side, n / 2
// of an even one): both dialogs draw the cells at most d / 2 from the centre
// cell, and the restoration gives the sharp image back in place.
TEST_F(Frequency, ACircleBlurOfEveryDiameterIsUndoneByTheCircleOfThatDiameter) {
  std::vector<ShapeCase> cases;
  for (int d = 1; d <= 11; ++d) {
    // A 1 x 1 mask makes no blur mask: the smallest odd side is 3. A circle
    // of an even diameter is d + 1 cells across: a mask side of d cuts it
    // (refused, below), so its smallest even side is d + 2.
    const int odd = std::max(3, d % 2 ? d : d + 1), even = d % 2 ? d + 1 : d + 2;
    for (auto [h, w] : {std::pair{odd, odd}, {even, even}, {odd, even}, {even, odd}})
      if (h <= 11 && w <= 11) cases.push_back({"Circle", h, w, d});
  }
  blurAndRestoreEach(shownMain(), cases);
}

// Every other shape both dialogs offer, every size 1 to 11 in masks of odd,
// even and mixed sides: rectangles square and oblong, the other side running
// 11 down to 1, and the four lines in square, wide and tall masks.
TEST_F(Frequency, EveryShapeOfEverySizeIsRestoredInPlaceByTheShapeThatBlurredIt) {
  // The smallest odd and even mask sides that hold `side` cells (a mask of
  // 1 x 1 makes no blur mask).
  const auto oddFor = [](int side) { return std::max(3, side % 2 ? side : side + 1); };
  const auto evenFor = [](int side) { return side % 2 ? side + 1 : side; };
  std::vector<ShapeCase> cases;
  auto add = [&](const ShapeCase& c) {
    if (c.h <= 11 && c.w <= 11) cases.push_back(c);
  };
  for (int s = 1; s <= 11; ++s) {
    const int t = 12 - s;
    add({"Rectangle", oddFor(s), oddFor(s), s, s});
    add({"Rectangle", evenFor(s), evenFor(s), s, s});
    add({"Rectangle", oddFor(s), evenFor(t), s, t});
    add({"Rectangle", evenFor(s), oddFor(t), s, t});
  }
  for (int n = 2; n <= 11; ++n)
    for (const char* line : {"Horizontal line", "Vertical line", "Slash", "Backslash"}) {
      add({line, n, n});
      add({line, n, 13 - n});
    }
  const auto [ratio, move] = blurAndRestoreEach(shownMain(), cases);
  std::cout << cases.size() << " shapes: restored error at most " << ratio << " of the blurred, moved at most "
            << move << " pixel\n";
}

// A circle the mask would cut (an even diameter is a cell wider than itself:
// diameter 4 reaches 2 cells each way, 5 across, and a side of 4 cells holds
// 2 before its centre cell and 1 after it) is refused by both dialogs' Apply
// with the reason under the dialog's own line; nothing is queued.
TEST_F(Frequency, ACircleTheMaskWouldCutIsRefusedWithTheReason) {
  forms::frmMain& m = shownMain();
  const int slot = queueGray(m, 24, 24, "img");
  struct Case {
    int d, h, w;
    const char* reason;
  };
  const Case cases[] = {
      {2, 2, 2, "A circle of diameter 2 is 3 cells across: the mask's 2 rows and 2 columns would cut it."},
      {4, 4, 4, "A circle of diameter 4 is 5 cells across: the mask's 4 rows and 4 columns would cut it."},
      {4, 4, 5, "A circle of diameter 4 is 5 cells across: the mask's 4 rows would cut it."},
      {6, 7, 6, "A circle of diameter 6 is 7 cells across: the mask's 6 columns would cut it."},
      {10, 10, 11, "A circle of diameter 10 is 11 cells across: the mask's 10 rows would cut it."},
  };
  Dialog::ShowBlurEditor = nullptr;
  forms::frmUtilities* u = nullptr;
  Dialog* r = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE("diameter " + std::to_string(c.d) + " in " + std::to_string(c.h) + " x " + std::to_string(c.w));
    const QString size = QString::number(c.h) + "x" + QString::number(c.w);
    makeCurrent(m, slot);
    if (!u) {
      QWidget* area = m.Workspace->viewport();
      rightClick(area, QPoint(area->width() - 4, area->height() - 4));
      ASSERT_TRUE(chooseMenuItem(m.popmnuUtilities, m.control("popmnuUtilSpecifyBlur")));
      u = &::frmUtilities();
      ASSERT_TRUE(chooseListEntryByKeys(u->ComboSpecifyBlur[2], "Circle"));
    }
    clickCaption(u);
    typeInto(u->ComboSpecifyBlur[0], QString::number(c.h));
    typeInto(u->ComboSpecifyBlur[1], QString::number(c.w));
    typeOver(u->ComboSpecifyBlur[5], QString::number(c.d));
    const int before = LastQueueIndex;
    clearMessages();
    clickShown(u->OK);
    EXPECT_EQ(messages(), QStringList{"The blur shape does not fit in the mask size (" + size + ").\n" + c.reason});
    EXPECT_EQ(LastQueueIndex, before);

    makeCurrent(m, slot);
    if (!r) {
      r = &dialogOnTab(3);
      clickCaption(r);
      clickOption(r->Option6);
      clickOption(r->speciafy_a_function);
      ASSERT_TRUE(chooseListEntryByKeys(r->FreqBlurShap, "Circle"));
    }
    clickCaption(r);
    typeInto(r->freq_filter_mask_height, QString::number(c.h));
    typeInto(r->freq_filter_mask_width, QString::number(c.w));
    typeInto(r->degrade_height, QString::number(c.d));
    clearMessages();
    clickShown(r->Apply);
    EXPECT_EQ(messages(), QStringList{"The mask size (" + QString::number(c.d) +
                                      ") must be positive and no larger than the mask image size (" + size + ").\n" +
                                      c.reason});
    EXPECT_EQ(LastQueueIndex, before);
  }
}

// ---------------------------------------------------------------- notch filter

TEST_F(Frequency, NotchTransformsTakeTheLargestPowerOfTwoBlock) {
  forms::frmMain& m = shownMain();
  Dialog& d = dialogOnTab(3);
  struct Case {
    int rows, cols, block;
  };
  const Case cases[] = {{512, 512, 512}, {300, 300, 256}, {384, 256, 256}, {50, 100, 32}, {200, 512, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows * 1000 + c.cols);
    const int32_t index = queueGray(m, c.rows, c.cols, "g");
    makeCurrent(m, index);
    // Reset empties the transform list, so that choosing FFT again transforms.
    clickShown(d.cmdReset);
    ASSERT_EQ(d.cmbFilterType->currentIndex(), -1);
    clickOption(d.Freq_Filter_Notch);
    EXPECT_EQ(d.Operations.chosen().value, 28);
    console();
    ASSERT_TRUE(chooseListEntry(d.cmbFilterType, "FFT"));
    const QStringList made = calls("Fft_Transform", console());
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(tail(made[0], 1), QString::number(c.block));
    EXPECT_EQ(d.BlockSize, c.block);
    EXPECT_EQ(d.Operations.chosen().value, 28);
    EXPECT_EQ(lastName(), "g" + QString::number(index) + "_notch_tmp_file" + QString::number(LastQueueIndex));
    EXPECT_TRUE(ImageQueue[static_cast<size_t>(LastQueueIndex)].LogRemapped);
    EXPECT_NE(ImagingOp().History_Check(lastQueued(), 41), 0);
  }
  EXPECT_TRUE(messages().isEmpty());
}

TEST_F(Frequency, TheTransformListActsOnlyForTheNotchOption) {
  forms::frmMain& m = shownMain();
  queueGray(m, 64, 64, "g");
  Dialog& d = dialogOnTab(3);
  clickOption(d.Option5);
  int32_t last = LastQueueIndex;
  ASSERT_TRUE(chooseListEntry(d.cmbFilterType, "DCT"));
  EXPECT_EQ(d.Operations.chosen().value, 25);
  EXPECT_EQ(LastQueueIndex, last);

  clickOption(d.Freq_Filter_Notch);
  makeCurrent(m, 0);
  console();
  ASSERT_TRUE(chooseListEntry(d.cmbFilterType, "HAAR"));
  EXPECT_EQ(calls("Haar_Transform", console()).size(), 1);
  EXPECT_EQ(LastQueueIndex, last + 1);
  makeCurrent(m, 0);
  ASSERT_TRUE(chooseListEntry(d.cmbFilterType, "DCT"));  // a second transform
  EXPECT_EQ(calls("Dct_Transform", console()).size(), 1);
  EXPECT_EQ(LastQueueIndex, last + 2);
  EXPECT_EQ(d.Operations.chosen().value, 28);

  // Apply with the untransformed image current.
  makeCurrent(m, 0);
  click(d.cmdResNotchAdd);
  clearMessages();
  const size_t live = liveImages();
  click(d.Apply);
  EXPECT_EQ(messages(), QStringList{"Transform information not found. Can not perform the operation."});
  EXPECT_EQ(liveImages(), live);
  // An empty notch list.
  makeCurrent(m, LastQueueIndex);
  click(d.cmdResNotchRedo);
  clearMessages();
  click(d.Apply);
  EXPECT_EQ(messages(), QStringList{kGeneral});
  EXPECT_EQ(liveImages(), live);
}

TEST_F(Frequency, NotchListsAddRedoAndShowOneNotchTogether) {
  shownMain();
  Dialog& d = dialogOnTab(3);
  EXPECT_EQ(d.cmbCol->currentText(), "0");
  EXPECT_EQ(d.cmbRow->currentText(), "0");
  EXPECT_EQ(d.cmbSize->currentText(), "10");
  EXPECT_EQ(d.cmbFilterType->currentIndex(), -1);
  EXPECT_FALSE(d.cmbFilterType->isEditable());
  const char* notches[][3] = {{"12", "40", "10"}, {"7", "8", "9"}, {"100", "200", "5"}};
  for (auto& n : notches) {
    typeInto(d.cmbCol, n[0]);
    typeInto(d.cmbRow, n[1]);
    typeInto(d.cmbSize, n[2]);
    click(d.cmdResNotchAdd);
    EXPECT_EQ(d.cmbCol->currentText(), n[0]);  // the boxes keep their texts
  }
  typeInto(d.cmbCol, "1");
  ASSERT_EQ(d.cmbCol->count(), 3);
  EXPECT_EQ(d.cmbCol->itemText(0), "12");
  EXPECT_EQ(d.cmbRow->itemText(0), "40");
  EXPECT_EQ(d.cmbSize->itemText(0), "10");
  ASSERT_TRUE(chooseListEntry(d.cmbRow, 2));
  EXPECT_EQ(d.cmbCol->currentText(), "100");
  EXPECT_EQ(d.cmbRow->currentText(), "200");
  EXPECT_EQ(d.cmbSize->currentText(), "5");
  ASSERT_TRUE(chooseListEntry(d.cmbCol, 1));
  EXPECT_EQ(d.cmbRow->currentText(), "8");
  click(d.cmdResNotchRedo);
  for (QComboBox* l : {d.cmbCol, d.cmbRow, d.cmbSize}) EXPECT_EQ(l->count(), 0);
  EXPECT_EQ(d.cmbCol->currentText(), "0");
  EXPECT_EQ(d.cmbRow->currentText(), "0");
  EXPECT_EQ(d.cmbSize->currentText(), "10");

  // Reset clears the option and the lists and leaves the code and flag.
  click(d.cmdResNotchAdd);
  // A transform chosen before the notch option (nothing to transform yet).
  ASSERT_TRUE(chooseListEntry(d.cmbFilterType, "FFT"));
  clickOption(d.Freq_Filter_Notch);
  click(d.cmdReset);
  EXPECT_FALSE(d.Freq_Filter_Notch->isChecked());
  EXPECT_EQ(d.cmbCol->count(), 0);
  EXPECT_EQ(d.cmbFilterType->currentIndex(), -1);
  EXPECT_EQ(RestorationPanel, "Notch");
  EXPECT_EQ(d.Operations.chosen().value, 21);
}

TEST_F(Frequency, EveryTransformFiltersAndTransformsBack) {
  forms::frmMain& m = shownMain();
  queue(m, readPhotograph("camera.pgm"), "camera.pgm");
  Dialog& d = dialogOnTab(3);
  clickOption(d.Freq_Filter_Notch);
  for (int type = 0; type < 5; ++type) {
    SCOPED_TRACE(type);
    makeCurrent(m, 0);
    // Each pass chooses another entry, whose choice transforms.
    ASSERT_TRUE(chooseListEntry(d.cmbFilterType, type));
    ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    const int32_t spectrumIndex = LastQueueIndex;
    makeCurrent(m, spectrumIndex);
    click(d.cmdResNotchRedo);
    typeInto(d.cmbCol, "20");
    typeInto(d.cmbRow, "30");
    typeInto(d.cmbSize, "3");
    click(d.cmdResNotchAdd);
    click(d.Apply);
    ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    const QString base = viewerAt(spectrumIndex)->windowTitle() + "_notch";
    EXPECT_EQ(viewerAt(LastQueueIndex - 1)->windowTitle(), base + QString::number(LastQueueIndex - 1));
    EXPECT_EQ(lastName(), base + QString::number(LastQueueIndex));
    EXPECT_TRUE(ImageQueue[static_cast<size_t>(LastQueueIndex - 1)].LogRemapped);
    EXPECT_FALSE(ImageQueue[static_cast<size_t>(LastQueueIndex)].LogRemapped);
    EXPECT_EQ(stored(lastQueued())->rows(), 512);
    EXPECT_EQ(stored(lastQueued())->cols(), 512);
  }
}

TEST_F(Frequency, NotchesOnTheSpectrumRemoveAGrating) {
  forms::frmMain& m = shownMain();
  const int32_t camera = readPhotograph("camera.pgm");
  qelt::Image striped;
  ASSERT_TRUE(qelt::Image::make(striped, 1, 512, 512, qelt::FLOAT));
  const cv::Mat cam = band0(camera);
  for (int r = 0; r < 512; ++r)
    for (int c = 0; c < 512; ++c)
      striped.bands[0].at<float>(r, c) =
          static_cast<float>(cam.at<double>(r, c) + 20 * std::sin(2 * M_PI * c / 8.0));
  const int32_t input = storeImage(std::move(striped));
  EXPECT_NEAR(rms(input, camera), 14.1, 0.1);
  queue(m, input, "striped");
  Dialog& d = dialogOnTab(3);
  clickOption(d.Freq_Filter_Notch);
  ASSERT_TRUE(chooseListEntry(d.cmbFilterType, "FFT"));
  ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
  const int32_t spectrum = lastQueued();
  makeCurrent(m, LastQueueIndex);
  // The grating's two peaks: the largest magnitudes after the mean's.
  const qelt::ImagePtr sp = stored(spectrum);
  const cv::Mat& z = sp->bands[0];
  ASSERT_EQ(z.channels(), 2);
  std::vector<std::pair<double, QPoint>> peaks;
  for (int r = 0; r < z.rows; ++r)
    for (int c = 0; c < z.cols; ++c) {
      cv::Vec2d v;
      if (z.depth() == CV_32F) {
        const cv::Vec2f f = z.at<cv::Vec2f>(r, c);
        v = cv::Vec2d(f[0], f[1]);
      } else {
        v = z.at<cv::Vec2d>(r, c);
      }
      peaks.push_back({std::hypot(v[0], v[1]), QPoint(c, r)});
    }
  // Away from the mean's spot, whose neighbours hold the photograph's own low frequencies.
  std::sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const QPoint dc = peaks[0].second;
  std::erase_if(peaks, [&](const auto& p) { return (p.second - dc).manhattanLength() < 16; });
  peaks.insert(peaks.begin(), {0.0, dc});
  EXPECT_EQ(std::abs(peaks[1].second.x() - dc.x()), 64);
  EXPECT_EQ(std::abs(peaks[2].second.x() - dc.x()), 64);
  forms::frmViewer* v = viewerAt(LastQueueIndex);
  // The main window made large enough to show the spectrum at its natural
  // size, where every pixel can be clicked.
  m.resize(1000, 800);
  processEvents();
  v->SizeToImage(512, 512);
  processEvents();
  for (int k = 1; k <= 2; ++k) {
    click(v->client(), toWindow(v, peaks[static_cast<size_t>(k)].second, 512, 512));
    EXPECT_EQ(d.cmbCol->currentText(), QString::number(peaks[static_cast<size_t>(k)].second.x()));
    typeInto(d.cmbSize, "5");
    click(d.cmdResNotchAdd);
  }
  click(d.Apply);
  ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
  EXPECT_LT(rms(lastQueued(), camera), 3.5);
}

}  // namespace
