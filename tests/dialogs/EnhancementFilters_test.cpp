// The enhancement dialog's Sharpening and Smoothing tabs: their panels, the
// arguments that reach the server, the mask-size checks and the results on
// the photographs.
#include <functional>

#include <opencv2/imgproc.hpp>

#include "tests/dialogs/EnhancementSupport.h"

using namespace qelt::test;

namespace {

using Filters = EnhancementTest;

// The general refusal line the dialog shows first. When a refused field takes a whole number, the
// dialog adds a newline and then the field's name and what it takes, so the tests compare against
// kCheck + "\n" + that rule.
const QString kCheck = "please check you input parameter(s).";
// Mask-size messages shown on their own when a readable size falls outside the row's limits.
// SmoothingMaskChecksWriteTheLimitBack also expects Combo1 to be rewritten to the limit the
// message names.
const QString kAtMost11 = "Currently the maximum mask size is limited to 11.";
const QString kAtLeast3 = "The mask size should be equal to or greater than 3.";

TEST_F(Filters, SharpeningPanels) {
  auto& d = dialog();
  openTab(3);
  EXPECT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::SharpeningI);
  EXPECT_TRUE(d.Option11->isChecked());
  EXPECT_EQ(d.Option11->text(), "Mask I");
  EXPECT_EQ(d.Option12->text(), "Mask II");
  EXPECT_TRUE(d.Option10->isHidden());
  EXPECT_TRUE(d.Option13->isHidden());
  EXPECT_EQ(d.Combo1->currentText(), "3");
  EXPECT_EQ(d.Combo2->currentText(), "0.005");
  EXPECT_EQ(d.Combo3->currentText(), "0.005");
  EXPECT_TRUE(d.Check1->isChecked());
  EXPECT_TRUE(d.Check2->isChecked());

  // SCOPED_TRACE adds the row number to every failure inside the loop, so a failing expectation
  // names the row it came from.
  for (int n : {17, 18}) {
    SCOPED_TRACE(n);
    choose(n);
    // These are all the shared controls except Check2. Printing objectName on failure names the
    // control that stayed visible.
    for (QWidget* w : std::initializer_list<QWidget*>{d.Label1, d.Label2, d.Label3, d.Label4, d.Label5,
                                                      d.Label6, d.Check1, d.Option10, d.Option11,
                                                      d.Option12, d.Option13, d.Combo1, d.Combo2,
                                                      d.Combo3, d.Combo4, d.Combo5, d.cmdLoadMappingFile})
      EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_FALSE(d.Check2->isHidden());
    EXPECT_EQ(d.Check2->text(), "Add to Original Image");
    EXPECT_TRUE(d.Check2->isChecked());
  }

  // 21/22 keep Check2 as the block before left it.
  choose(23);
  // Row 23 relabels Check2 "Keep DC" and unchecks it. Its Combo1 becomes a list of transforms that
  // opens on "fft".
  EXPECT_EQ(d.Check2->text(), "Keep DC");
  EXPECT_FALSE(d.Check2->isChecked());
  EXPECT_EQ(d.Combo1->currentText(), "fft");
  // Row 21, chosen right after 23, puts the "Add to Original Image" caption back but keeps Check2
  // unchecked. Combo1 and Combo2 take the row's own defaults, 64 and 3.
  choose(21);
  EXPECT_EQ(d.Check2->text(), "Add to Original Image");
  EXPECT_FALSE(d.Check2->isChecked());
  EXPECT_EQ(d.Combo1->currentText(), "64");
  EXPECT_EQ(d.Combo2->currentText(), "3");
  choose(22);
  EXPECT_FALSE(d.Check2->isChecked());
  // Row 19 checks Check2 again and row 20 hides it. Row 22 then shows it still checked, so the
  // state carried over is the one row 19 left, not a default of row 22.
  choose(19);
  EXPECT_TRUE(d.Check2->isChecked());
  choose(20);
  EXPECT_TRUE(d.Check2->isHidden());
  choose(22);
  EXPECT_TRUE(d.Check2->isChecked());
  // Row 24 is the homomorphic panel, where Combo1 holds the cutoff.
  // HomomorphicCutoffDefaultAndLimit shows that an open image replaces the 64 with a value derived
  // from its size.
  choose(24);
  EXPECT_EQ(d.Combo1->currentText(), "64");  // no image queued
  EXPECT_EQ(d.Combo2->currentText(), "0.90");
  EXPECT_EQ(d.Combo3->currentText(), "1.3");
}

// Tab 4 opens on row 25, the mean filter. The meaning of Label2 and Combo1 changes with the row:
// 31 turns Combo1 into a cutoff frequency with default 32, 29 adds Combo2 as the order, and 28
// shortens the mask list from 5 entries to 3 and hides Combo2.
TEST_F(Filters, SmoothingPanels) {
  auto& d = dialog();
  openTab(4);
  EXPECT_EQ(d.Operations.chosen<forms::EnhancementOp>(), forms::EnhancementOp::MeanFilter);
  EXPECT_EQ(d.CommandOptions[25]->text(), "Mean filter");
  EXPECT_EQ(d.Label2->text(), "Mask size");
  EXPECT_EQ(d.Combo1->count(), 5);
  choose(31);
  EXPECT_EQ(d.Label2->text(), "Cutoff frequency");
  EXPECT_EQ(d.Combo1->currentText(), "32");
  choose(29);
  EXPECT_EQ(d.Combo1->currentText(), "3");
  EXPECT_EQ(d.Combo2->currentText(), "1");
  EXPECT_EQ(d.Label3->text(), "Order");
  EXPECT_FALSE(d.Combo2->isHidden());
  choose(28);
  EXPECT_EQ(d.Combo1->count(), 3);
  EXPECT_TRUE(d.Combo2->isHidden());
  // The median panel always selects "standard".
  choose(26);
  // Option11 ("adaptive") is clicked before Reset and again before leaving for row 25. Both Reset
  // and a return to row 26 select Option10 again.
  clickOption(d.Option11);
  reset();
  EXPECT_TRUE(d.Option10->isChecked());
  clickOption(d.Option11);
  choose(25);
  choose(26);
  EXPECT_TRUE(d.Option10->isChecked());
  EXPECT_EQ(d.Label1->text(), "Type");
  EXPECT_EQ(d.Option11->text(), "adaptive");
}

// Each case chooses row n, resets it to its defaults, runs its setter and applies. It then checks
// the argument list recorded for the server function. An empty list means Apply must make no call
// and must show kCheck followed by the rule in takes.
TEST_F(Filters, ArgumentsReachTheServer) {
  queueGray(40, 36);
  auto& d = dialog();
  struct Case {
    int n;
    std::function<void()> set;
    QString function;
    QStringList args;
    QString takes = {};  // no call: what the refused field takes, under the dialog's line
  };
  // text(c, t) returns a setter that types t into list c, so a case can carry it as its
  // std::function.
  auto text = [](QComboBox* c, const char* t) { return [c, t] { typeInto(c, t); }; };
  const QString sobel = "Kernel size of Sobel: an odd whole number from 1 to 7.", mask = "Mask size: a whole number from 1 to 11.",
                cutoff = "Cutoff frequency: a whole number.";
  // A setter that leaves the row's reset defaults untouched.
  auto none = [] {};
  // The cases show which controls feed which arguments. On row 16, unchecking Check1 and picking
  // Mask II turn the leading "1", "1" into "0", "2". On row 22, Check2 is the last argument. On
  // row 23, picking entry 3 or typing "walsh" changes the first argument to "3" or "-1".
  const Case cases[] = {
      {16, none, "Sharpening_AlgorithmI", {"1", "1", "3", "0.005", "0.005", "1"}},
      {16, text(d.Combo1, "4.5"), "Sharpening_AlgorithmI", {}, sobel},  // a whole number: refused
      {16, text(d.Combo1, "5.5"), "Sharpening_AlgorithmI", {}, sobel},
      {16, text(d.Combo1, "abc"), "Sharpening_AlgorithmI", {}, sobel},
      {16, [&] { clickOption(d.Option12); tick(d.Check1, false); },
       "Sharpening_AlgorithmI", {"0", "2", "3", "0.005", "0.005", "1"}},
      {16, text(d.Combo2, "0.0125"), "Sharpening_AlgorithmI", {"1", "1", "3", "0.0125", "0.005", "1"}},
      {17, [&] { tick(d.Check2, false); }, "Sharpening_AlgorithmII", {"0"}},
      {18, none, "Highpass_Spatial_Filter", {"1"}},
      {19, none, "HighBoost", {"3", "9", "1"}},
      {20, none, "Unsharp_Masking", {"0", "100", "0.01", "0.01"}},
      // 20 reads neither box: both cleared where Sharpening I shows them.
      {20, [&] { choose(16); tick(d.Check1, false); tick(d.Check2, false); choose(20); },
       "Unsharp_Masking", {"0", "100", "0.01", "0.01"}},
      {21, [&] { tick(d.Check2, true); }, "Xform_Sharpening", {"0", "64", "1", "3", "1", "1"}},
      {22, [&] { tick(d.Check2, false); typeInto(d.Combo2, "7"); },
       "Xform_Sharpening", {"1", "64", "1", "7", "1", "0"}},
      {22, text(d.Combo2, "7px"), "Xform_Sharpening", {}, "Butterworth order: a whole number."},
      {23, none, "HighFreq_Emphasize", {"0", "32", "3", "0.5", "0"}},
      {23, [&] { pick(d.Combo1, 3); }, "HighFreq_Emphasize", {"3", "32", "3", "0.5", "0"}},
      {23, text(d.Combo1, "walsh"), "HighFreq_Emphasize", {"-1", "32", "3", "0.5", "0"}},  // typed
      {24, none, "Homomorphic_Sharpen", {"1.3", "0.9", "9", "1"}},
      {25, none, "Mean_Filter", {"3"}},
      {25, text(d.Combo1, "1"), "Mean_Filter", {"1"}},
      {25, text(d.Combo1, "4.5"), "Mean_Filter", {}, mask},
      {26, text(d.Combo1, "15"), "Median_Filter", {"15"}},
      {26, [&] { clickOption(d.Option11); }, "Adapt_Median_Filter", {"3"}},
      {27, text(d.Combo1, "5.5"), "Midpoint_Filter", {}, mask},
      {28, text(d.Combo1, "7"), "Gaussian_Blur_Filter", {"7"}},
      {29, text(d.Combo2, "2"), "Contra_Filter", {"3", "2"}},
      {31, none, "Xform_Smoothing", {"0", "32", "1", "1", "1"}},
      {31, text(d.Combo1, "abc"), "Xform_Smoothing", {}, cutoff},
      {31, text(d.Combo1, "2.6"), "Xform_Smoothing", {}, cutoff},
      {31, text(d.Combo1, "5"), "Xform_Smoothing", {"0", "5", "1", "1", "1"}},
      {32, none, "Xform_Smoothing", {"1", "32", "1", "1", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("%1 %2").arg(c.n).arg(c.args.join(",")).toStdString());
    choose(c.n);
    // reset() puts every field back at the row's default, so each case starts from the panel as
    // the row lays it out and not from the previous case's edits.
    reset();
    c.set();
    // Clearing the recorded message boxes makes shown() return only what this Apply displayed.
    fakes().messageBox->shown.clear();
    const QStringList lines = apply();
    // arguments() returns "<no call>" when no console line calls the function, so a refused case
    // is compared against that text.
    EXPECT_EQ(arguments(lines, c.function), c.args.isEmpty() ? QStringList{"<no call>"} : c.args)
        << lines.join(" / ").toStdString();
    // No call: a text that is no whole number where one is taken is refused,
    // the field named under the dialog's line with what it takes.
    if (c.args.isEmpty()) EXPECT_EQ(shown(), QStringList{kCheck + "\n" + c.takes});
  }
}

// Twelve digits are far beyond the range of a 32-bit int. The dialog must refuse the text with the
// Sobel rule before writing any console line. The live-image count must stay the same, so nothing
// is allocated for the attempted call.
TEST_F(Filters, ATwelveDigitKernelEndsBeforeAnyServerCall) {
  queueGray(20, 20);
  auto& d = dialog();
  choose(16);
  typeInto(d.Combo1, "123456789012");
  const size_t live = liveImages();
  const QStringList lines = apply();
  EXPECT_EQ(shown(), QStringList{kCheck + "\nKernel size of Sobel: an odd whole number from 1 to 7."});
  EXPECT_TRUE(lines.isEmpty()) << lines.join(" / ").toStdString();
  EXPECT_EQ(liveImages(), live);
}

// The contra-harmonic and Yp orders are whole numbers: a typed fraction or a
// text that is no number is refused with the dialog's message, not rounded
// or read as 0; a typed whole number is the order filtered with.
TEST_F(Filters, AnOrderThatIsNoWholeNumberIsRefused) {
  queueGray(20, 20);
  // The dialog is opened through the Smoothing menu item, and rows 29 and 30 are then reached by
  // clicking their options directly.
  chooseItem("mnuEnhanceSmoothing");
  auto& d = dialog();
  const struct {
    int n;
    const char* typed;
    const char* function;  // empty: refused
  } cases[] = {{29, "1.5", ""}, {29, "abc", ""}, {29, "3", "Contra_Filter"},
               {30, "0.5", ""}, {30, "abc", ""}, {30, "-2", "Ypmean_Filter"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(c.n));
    clickOption(d.CommandOptions[c.n]);
    // The order is typed key by key into the focused Combo2, as a user would type it, rather than
    // set with typeInto.
    ASSERT_TRUE(focusOn(d.Combo2));
    typeKeys(c.typed);
    fakes().messageBox->shown.clear();
    const size_t live = liveImages();
    const QStringList lines = apply();
    // An empty function name marks a refused case, which *c.function detects by its first
    // character. An accepted case passes the default mask 3 and the typed order unchanged, so "-2"
    // reaches Ypmean_Filter as "-2".
    if (*c.function) {
      EXPECT_TRUE(shown().isEmpty()) << shown().join("|").toStdString();
      EXPECT_EQ(arguments(lines, c.function), (QStringList{"3", c.typed}));
    } else {
      EXPECT_EQ(shown(), QStringList{kCheck + "\nOrder: a whole number."});
      EXPECT_TRUE(lines.isEmpty()) << lines.join(" / ").toStdString();
      EXPECT_EQ(liveImages(), live);
    }
  }
}

// A refusal of the server comes with its reason under the dialog's line.
TEST_F(Filters, ACutoffTheServerRefusesSaysWhy) {
  // The cutoff -5 is a whole number, so the dialog passes it on and the server refuses it. The
  // single message shown must end with the server's reason after a newline, and no image may stay
  // allocated.
  queueGray(20, 20);
  chooseItem("mnuEnhanceSmoothing");
  auto& d = dialog();
  clickOption(d.CommandOptions[31]);
  ASSERT_TRUE(focusOn(d.Combo1));
  typeKeys("-5");
  fakes().messageBox->shown.clear();
  const size_t live = liveImages();
  apply();
  ASSERT_EQ(shown().size(), 1);
  EXPECT_TRUE(shown()[0].endsWith("\nCutoff must be positive.")) << shown()[0].toStdString();
  EXPECT_EQ(liveImages(), live);
}

// The cutoff default is 64 with no image. Once coins.pgm (303 x 384) is open, Reset gives 75.75,
// which equals 303 / 4. The value survives a trip to row 23 and back, and Apply sends it rounded
// to "76". The cases then probe the accepted range of 0 to 152.
TEST_F(Filters, HomomorphicCutoffDefaultAndLimit) {
  auto& d = dialog();
  choose(24);
  EXPECT_EQ(d.Combo1->currentText(), "64");
  const int32_t coins = openPhoto("coins.pgm");
  ASSERT_EQ(ImagingOp().GetNoOfRows_Image(coins), 303);
  ASSERT_EQ(ImagingOp().GetNoOfCols_Image(coins), 384);
  reset();
  EXPECT_EQ(d.Combo1->currentText(), "75.75");
  choose(23);
  choose(24);
  EXPECT_EQ(d.Combo1->currentText(), "75.75");

  QStringList lines = apply();
  EXPECT_EQ(arguments(lines, "Homomorphic_Sharpen"), (QStringList{"1.3", "0.9", "76", "1"}));

  struct Case {
    const char* cutoff;
    const char* gain;
    QString message;  // empty: runs
  };
  // This range message is shown alone, without kCheck. A text that is no number gets kCheck
  // followed by the field's rule instead.
  const QString outside = "The Cutoff Frequency should be within [0, 152.";
  const Case cases[] = {{"152", "0.9", ""}, {"0", "0.9", ""},       {"153", "0.9", outside},
                        {"-1", "0.9", outside}, {"abc", "0.9", kCheck + "\nCutoff frequency: a number."},
                        {"153", "abc", kCheck + "\nLower frequency gain: a number."},
                        {"152.5", "0.9", ""},  // 152 after rounding
                        {"", "0.9", kCheck + "\nCutoff frequency: a number."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutoff + std::string(" ") + c.gain);
    fakes().messageBox->shown.clear();
    typeInto(d.Combo1, c.cutoff);
    typeInto(d.Combo2, c.gain);
    lines = apply();
    // line() returns empty text when no console line names the function, so a refused case expects
    // "".
    if (c.message.isEmpty()) {
      EXPECT_TRUE(shown().isEmpty()) << shown().join(";").toStdString();
      EXPECT_FALSE(line(lines, "Homomorphic_Sharpen").isEmpty());
    } else {
      EXPECT_EQ(shown(), QStringList{c.message});
      EXPECT_EQ(line(lines, "Homomorphic_Sharpen"), "");
    }
  }
}

// Each case selects a row, optionally clicks "adaptive", types a mask size and applies. A readable
// size outside the limits shows the limit message and rewrites Combo1 to that limit (13 becomes
// 11, 2 becomes 3) without running. Unreadable text gets kCheck with the row's rule and is left as
// typed.
TEST_F(Filters, SmoothingMaskChecksWriteTheLimitBack) {
  queueGray(30, 31);
  auto& d = dialog();
  struct Case {
    int n;
    bool adaptive;
    const char* typed;
    QString message;      // empty: runs
    const char* after;    // Combo1's text afterwards
    QString function;     // called when it runs
  };
  // The limits differ by row. The mean filter takes 1 to 11, the standard median 3 to 63, the
  // adaptive median at most 11, and the Gaussian 3 to 7.
  const Case cases[] = {
      {25, false, "13", kAtMost11, "11", ""},
      {25, false, "1", "", "1", "Mean_Filter"},
      {26, false, "15", "", "15", "Median_Filter"},
      {26, true, "15", kAtMost11, "11", ""},
      {26, true, "1", kAtLeast3, "3", ""},
      {26, false, "2", kAtLeast3, "3", ""},
      {27, false, "12", kAtMost11, "11", ""},
      {28, false, "9", "Currently the maximum mask size is limited to 7.", "7", ""},
      {28, false, "1", kAtLeast3, "3", ""},
      {29, false, "12", kAtMost11, "11", ""},
      {30, false, "12", kAtMost11, "11", ""},
      {25, false, "abc", kCheck + "\nMask size: a whole number from 1 to 11.", "abc", ""},
      {26, false, "", kCheck + "\nMask size: a whole number from 3 to 63.", "", ""},
      {28, false, "abc", kCheck + "\nMask size: an odd whole number from 3 to 7.", "abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("%1 %2").arg(c.n).arg(c.typed).toStdString());
    fakes().messageBox->shown.clear();
    choose(c.n);
    if (c.adaptive) clickOption(d.Option11);
    typeInto(d.Combo1, c.typed);
    // A run adds exactly one queued result, and a refusal adds none.
    const auto before = queuedNames().size();
    const QStringList lines = apply();
    EXPECT_EQ(d.Combo1->currentText(), c.after);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(shown().isEmpty()) << shown().join(";").toStdString();
      EXPECT_FALSE(line(lines, c.function).isEmpty());
      EXPECT_EQ(queuedNames().size(), before + 1);
    } else {
      EXPECT_EQ(asExpected(shown(), {c.message}), QStringList{c.message});
      EXPECT_TRUE(lines.isEmpty()) << lines.join(" / ").toStdString();
      EXPECT_EQ(queuedNames().size(), before);
    }
  }
  // A second Apply runs with the limit written back.
  choose(25);
  // The first Apply refuses 13 and writes 11 into Combo1. The second Apply therefore runs and
  // passes "11".
  typeInto(d.Combo1, "13");
  apply();
  const QStringList lines = apply();
  EXPECT_EQ(arguments(lines, "Mean_Filter"), QStringList{"11"});
}

TEST_F(Filters, YpMeanOfOrderZeroIsTheGeometricMean) {
  // Each pixel is 1 + (a value mod 250), which lies between 1 and 250. Every pixel is positive,
  // which a geometric mean needs.
  const int32_t image = storeGray(23, 17, [](int r, int c) { return 1 + (r * 37 + c * 11) % 250; });
  main().AddImage2Queue(image, "g", 0);
  auto& d = dialog();
  choose(30);
  typeInto(d.Combo2, "0");
  const QStringList lines = apply();
  EXPECT_TRUE(shown().isEmpty()) << shown().join(";").toStdString() << lines.join(" / ").toStdString()
                                 << queuedNames().join(",").toStdString();
  // The result is queued under the name "g", then the queue slot 0, then the operation word and
  // the result number 1.
  const int32_t yp = queuedHandle("g0_ypmean1");
  ASSERT_GT(yp, 0);
  // The Yp mean of order 0 with the default mask 3 must match Geometric_Filter with mask 3
  // exactly, since the NORM_INF difference must be 0. The reference image is not queued, so it is
  // deleted afterwards.
  const int32_t geometric = ImagingOp().Geometric_Filter(image, 3);
  ASSERT_GT(geometric, 0);
  EXPECT_EQ(cv::norm(band(yp), band(geometric), cv::NORM_INF), 0);
  ImagingOp().Delete_Image(geometric);
}

// Sum of squares of the 3 x 3 Laplacian over the interior pixels.
double laplacianEnergy(const cv::Mat& m) {
  // The image is converted to double first, so negative Laplacian responses and their squares are
  // neither clipped nor saturated.
  cv::Mat f, lap;
  m.convertTo(f, CV_64F);
  cv::Laplacian(f, lap, CV_64F);
  // The one-pixel border is dropped because the Laplacian there depends on border extrapolation.
  // The rectangle needs an image of at least 3 x 3.
  const cv::Mat inner = lap(cv::Rect(1, 1, lap.cols - 2, lap.rows - 2));
  // The dot product of the interior with itself is the sum of its squared values.
  return inner.dot(inner);
}

// Every row from 16 to 32 runs on camera.pgm. Each result must be queued as "camera.pgm_" + the
// operation's word + a running slot, and the input must stay unchanged. Smoothing rows 25, 28
// (with mask 5) and 31 must lower the Laplacian energy, and high boost (row 19) must raise it.
TEST_F(Filters, EveryOperationOnThePhotographAndWhatItDoesToDetail) {
  const int32_t camera = openPhoto("camera.pgm");
  const cv::Mat original = band(camera);
  const double energy = laplacianEnergy(original);
  auto& d = dialog();
  int slot = 1;
  for (int n = 16; n <= 32; ++n) {
    SCOPED_TRACE(n);
    choose(n);
    if (n == 25 || n == 28) typeInto(d.Combo1, "5");
    apply();
    EXPECT_TRUE(shown().isEmpty()) << shown().join(";").toStdString();
    // getNameString gives the word used in result names for operation n of the "enhancement"
    // group.
    const QString word = QString::fromStdString(ImagingOp().getNameString(static_cast<int16_t>(n), "enhancement"));
    const QString name = QString("camera.pgm_%1%2").arg(word).arg(slot++);
    ASSERT_EQ(queuedNames().back(), name);
    EXPECT_EQ(cv::norm(band(camera), original, cv::NORM_INF), 0);
    const double after = laplacianEnergy(band(queuedHandle(name)));
    if (n == 25 || n == 28 || n == 31) {
      EXPECT_LT(after, energy);
    }
    if (n == 19) {
      EXPECT_GT(after, energy);
    }
  }
}

}  // namespace
