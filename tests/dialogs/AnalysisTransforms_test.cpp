// The analysis dialog's Transforms tab: block-size checks, the history
// record, round trips on the camera, the transform-domain filters and the
// FFT phase.
#include <cmath>

#include <QAction>

#include "tests/dialogs/AnalysisHarness.h"

using namespace qelt::test;

namespace {

using AnalysisTransforms = AnalysisTest;

const QString kNoHistory = "Transform history information not found. Can not perform the operation.";

double rms(int32_t a, int32_t b) {
  qelt::ImagePtr x = stored(a), y = stored(b);
  cv::Mat p, q;
  x->bands[0].convertTo(p, CV_64F);
  y->bands[0].convertTo(q, CV_64F);
  if (p.size() != q.size()) return 1e9;
  return cv::norm(p, q, cv::NORM_L2) / std::sqrt(static_cast<double>(p.total()));
}

TEST_F(AnalysisTransforms, BlockSizeChecks) {
  auto& m = shownMain();
  auto& a = analysis();
  m.AddImage2Queue(storeGray(64, 80, [](int r, int c) { return (r * 7 + c * 3) % 256; }), "img", 0);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisTransforms")));
  clickCaption(&a);
  EXPECT_EQ(a.MaxBlockSize, 64);
  clickOption(a.DCT);
  const QString exceed = "Block size should not exceed 64.";
  const QString power = "Block size should be the power of 2.";
  const QString notWhole = "please check you input parameter(s).\nBlock size: a whole number of 1 or more.";
  for (auto [text, message] : {std::pair{"64", QString()}, {"128", exceed}, {"100", exceed}, {"0", power},
                               {"3", power}, {"6", power}, {"-4", power}, {"2.5", notWhole},
                               {"1", QString()}}) {
    SCOPED_TRACE(text);
    type(a.BlackSizeTF, text);
    const auto out = clickedApply(a);
    EXPECT_EQ(out.size(), message.isEmpty() ? 1u : 0u);
    const QStringList expected = message.isEmpty() ? QStringList{} : QStringList{message};
    EXPECT_EQ(asExpected(shownTexts(), expected), expected);
  }
  type(a.BlackSizeTF, "eight");
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{notWhole});
  // FFT is not checked.
  clickOption(a.FFT);
  for (const char* text : {"100", "4096"}) {
    type(a.BlackSizeTF, text);
    clickedApply(a);
    for (const QString& t : shownTexts()) EXPECT_FALSE(t.startsWith("Block size")) << text;
  }
  EXPECT_TRUE(forms::IsPowerOfTwo(1));
  EXPECT_TRUE(forms::IsPowerOfTwo(1 << 30));
  EXPECT_FALSE(forms::IsPowerOfTwo(0));
  EXPECT_FALSE(forms::IsPowerOfTwo(-4));
  EXPECT_THROW(forms::IsPowerOfTwo((1 << 30) + 1), std::exception);
  EXPECT_EQ(forms::waveletBandSize(256, 3), 64);
  EXPECT_EQ(forms::waveletBandSize(256, 1), 256);
  EXPECT_THROW(forms::waveletBandSize(256, 0), std::exception);
  EXPECT_THROW(forms::waveletBandSize(256, 16), std::exception);
}

TEST_F(AnalysisTransforms, HistoryIsRequired) {
  auto& m = shownMain();
  auto& a = analysis();
  m.AddImage2Queue(storeGray(16, 16, [](int r, int c) { return r * c; }), "img", 0);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisTransforms")));
  // Never transformed: inverse, filter and phase refuse.
  clickOption(a.Inverse);
  for (QRadioButton* o : {a.DCT, a.LowPass, a.Notch, a.FFTPhase}) {
    clickOption(o);
    EXPECT_TRUE(clickedApply(a).empty());
    EXPECT_EQ(shownTexts(), QStringList{kNoHistory});
  }
  // An inverse DCT of an FFT spectrum.
  clickOption(a.Forward);
  clickOption(a.FFT);
  type(a.BlackSizeTF, "16");
  const auto spectrum = clickedApply(a);
  ASSERT_EQ(spectrum.size(), 1u);
  makeLastCurrent();
  clickOption(a.Inverse);
  clickOption(a.DCT);
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{kNoHistory});
}

TEST_F(AnalysisTransforms, RoundTripsOnTheCamera) {
  auto& m = shownMain();
  auto& a = analysis();
  const int32_t camera = openPhotograph(m, "camera.pgm");
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisTransforms")));
  struct Case {
    QRadioButton* forms::frmAnalysis::*option;
    const char* block;
    int basis;  // wavelet only
  };
  using F = forms::frmAnalysis;
  std::vector<Case> cases;
  for (auto o : {&F::DCT, &F::FFT, &F::WALSH, &F::HADAMARD, &F::HAAR})
    for (const char* b : {"8", "512"}) cases.push_back({o, b, 0});
  cases.push_back({&F::wavelet, nullptr, 0});
  cases.push_back({&F::wavelet, nullptr, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE((a.*(c.option))->text().toStdString() + " " + (c.block ? c.block : std::to_string(c.basis)));
    makeCurrent("camera.pgm");
    // Forward shows the transform's lists again (and, with the wavelet
    // chosen, enables its basis and levels).
    clickOption(a.Forward);
    clickOption(a.*(c.option));
    if (c.block) type(a.BlackSizeTF, c.block);
    else {
      pick(a.Combo1, c.basis);
      type(a.Decomposition_wavelet, "3");
    }
    const auto forward = clickedApply(a);
    ASSERT_EQ(forward.size(), 1u) << shownTexts().join("|").toStdString();
    const size_t slot = static_cast<size_t>(m.GetCurrentViewerIndex());
    (void)slot;
    EXPECT_TRUE(ImageQueue[static_cast<size_t>(m.FileListTreeView->nodeCount() - 1)].LogRemapped);
    makeLastCurrent();
    // The record's block size is used, whatever the list says (typed while
    // Forward shows it).
    if (c.block) type(a.BlackSizeTF, "2");
    clickOption(a.Inverse);
    const auto inverse = clickedApply(a);
    ASSERT_EQ(inverse.size(), 1u) << shownTexts().join("|").toStdString();
    EXPECT_FALSE(ImageQueue[static_cast<size_t>(m.FileListTreeView->nodeCount() - 1)].LogRemapped);
    EXPECT_LT(rms(inverse[0], camera), 0.5);
    closeAllBut(m, 1);
  }
}

TEST_F(AnalysisTransforms, FiltersOnTheCameraSpectrum) {
  auto& m = shownMain();
  auto& a = analysis();
  const int32_t camera = openPhotograph(m, "camera.pgm");
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisTransforms")));
  type(a.BlackSizeTF, "512");
  const auto spectrum = clickedApply(a);
  ASSERT_EQ(spectrum.size(), 1u);
  makeLastCurrent();

  clickOption(a.LowPass);
  EXPECT_TRUE(a.keepdc_low_high_pass->isChecked());
  type(a.low_high_cut_freq, "512");
  auto out = clickedApply(a);
  ASSERT_EQ(out.size(), 2u) << shownTexts().join("|").toStdString();
  EXPECT_TRUE(ImageQueue[2].LogRemapped);
  EXPECT_FALSE(ImageQueue[3].LogRemapped);
  EXPECT_EQ(forms::FileListTree::text(m.FileListTreeView->node(2)), "camera.pgm_fft1_low_pass2");
  EXPECT_LT(rms(out[1], camera), 0.5);

  clickOption(a.Highpass);
  EXPECT_FALSE(a.keepdc_low_high_pass->isChecked());
  out = clickedApply(a);
  ASSERT_EQ(out.size(), 2u);
  {
    cv::Mat v;
    stored(out[1])->bands[0].convertTo(v, CV_64F);
    EXPECT_LT(std::abs(cv::mean(v)[0]), 1.0);
  }
  // Filtering the camera itself.
  makeCurrent("camera.pgm");
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{kNoHistory});
}

TEST_F(AnalysisTransforms, FilterArguments) {
  auto& m = shownMain();
  auto& a = analysis();
  m.AddImage2Queue(storeGray(32, 32, [](int r, int c) { return (r * 5 + c * 9) % 256; }), "img", 0);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisTransforms")));
  clickCaption(&a);
  clickOption(a.DCT);
  type(a.BlackSizeTF, "8");
  ASSERT_EQ(clickedApply(a).size(), 1u);
  makeLastCurrent();
  // Each value is typed where an option enables its list: the cutoff with
  // Low Pass, the band's two with Band Pass, the order and the offset with
  // High freq emphasis.
  clickOption(a.LowPass);
  type(a.low_high_cut_freq, "16");
  clickOption(a.BandPass);
  type(a.pass_reject_low_cutoff, "4");
  type(a.pass_reject_cutoff_high, "12");
  clickOption(a.Highfreqemphasis);
  type(a.high_low_order, "3");
  type(a.Offset_high_emaphsis, "1.5");
  ConsoleRecorder console;
  struct Case {
    QRadioButton* forms::frmAnalysis::*option;
    int type;
    const char* want;  // block, dc, filtertype, p1, p2, order
  };
  using F = forms::frmAnalysis;
  for (const Case& c : {Case{&F::LowPass, 0, "8, 1, 1, 16, 0, 0"}, Case{&F::LowPass, 1, "8, 1, 2, 16, 0, 3"},
                        Case{&F::Highpass, 0, "8, 0, 3, 16, 0, 3"}, Case{&F::Highpass, 1, "8, 0, 4, 16, 0, 3"},
                        Case{&F::BandPass, 0, "8, 0, 5, 4, 12, 0"}, Case{&F::BandPass, 1, "8, 0, 6, 4, 12, 3"},
                        Case{&F::BandReject, 0, "8, 1, 7, 4, 12, 3"}, Case{&F::BandReject, 1, "8, 1, 8, 4, 12, 3"},
                        Case{&F::Highfreqemphasis, 1, "8, 1, 9, 12, 1.5, 3"}}) {
    clickOption(a.*(c.option));
    // High freq emphasis reads no filter type: its list is disabled there
    // and keeps the type chosen before.
    if (a.filtertype_low_high_pass->isEnabled()) pick(a.filtertype_low_high_pass, c.type);
    EXPECT_EQ(common::listIndex(a.filtertype_low_high_pass), c.type);
    const auto out = clickedApply(a);
    EXPECT_EQ(out.size(), 2u) << shownTexts().join("|").toStdString();
    ASSERT_FALSE(console.after("Nonfft_Xformfilter").isEmpty());
    EXPECT_EQ(console.after("Nonfft_Xformfilter").last(), c.want);
  }
  // The notch reads row, column and size.
  clickOption(a.Notch);
  type(a.Notch_row, "8");
  type(a.Notch_Col, "10");
  pick(a.Notch_size, 0);
  EXPECT_EQ(clickedApply(a).size(), 2u);
  ASSERT_FALSE(console.calls("Notch").isEmpty());
  // Panel: Low Pass after Notch with Butterworth keeps the order list
  // disabled (the type list, disabled with Notch, still shows Butterworth).
  EXPECT_EQ(common::listIndex(a.filtertype_low_high_pass), 1);
  EXPECT_FALSE(a.high_low_order->isEnabled());
  clickOption(a.LowPass);
  EXPECT_FALSE(a.high_low_order->isEnabled());
  EXPECT_TRUE(a.low_high_cut_freq->isEnabled());
  pick(a.filtertype_low_high_pass, 0);
  pick(a.filtertype_low_high_pass, 1);
  EXPECT_TRUE(a.high_low_order->isEnabled());
}

TEST_F(AnalysisTransforms, FftPhaseUsesTheRecordedBlockSize) {
  auto& m = shownMain();
  auto& a = analysis();
  openPhotograph(m, "camera.pgm");
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuAnalysisTransforms")));
  type(a.BlackSizeTF, "8");
  const auto spectrum = clickedApply(a);
  ASSERT_EQ(spectrum.size(), 1u);
  makeLastCurrent();
  EXPECT_EQ(a.BlackSizeTF->currentText(), "512");
  clickOption(a.FFTPhase);
  const auto out = clickedApply(a);
  ASSERT_EQ(out.size(), 1u) << shownTexts().join("|").toStdString();
  auto& op = ImagingOp();
  const int32_t phase = op.Fft_Phase(spectrum[0], 1, -1.0);
  const int32_t back = op.IFft_Transform(phase, 8);
  const int32_t want = op.Remap_Image(back, 0, 0, 255);
  EXPECT_EQ(maxDifference(out[0], want), 0);
  for (int32_t h : {phase, back, want}) op.Delete_Image(h);
}

}  // namespace

namespace {

// The original image chosen on the Features tab becomes current, and the
// Transforms tab's block size follows it as it follows a click in the file
// list: the largest power of two not above the smaller side, and the check
// against it.
TEST_F(AnalysisTransforms, BlockSizeFollowsTheOriginalImageChosen) {
  auto& m = shownMain();
  auto& a = analysis();
  openPhotograph(m, "camera.pgm");  // 512 x 512
  openPhotograph(m, "coins.pgm");   // 303 x 384
  openAt("mnuAnalysisFeatures");
  pick(a.ImList3, "camera.pgm");
  ASSERT_EQ(m.GetCurrentImageString(), "camera.pgm");
  clickTab(a.AnalysisTabStrip, 3);
  EXPECT_EQ(a.BlackSizeTF->currentText(), "512");
  clickTab(a.AnalysisTabStrip, 4);
  pick(a.ImList3, "coins.pgm");
  ASSERT_EQ(m.GetCurrentImageString(), "coins.pgm");
  clickTab(a.AnalysisTabStrip, 3);
  EXPECT_EQ(a.BlackSizeTF->currentText(), "256");
  EXPECT_EQ(a.MaxBlockSize, 256);
  clickOption(a.DCT);
  type(a.BlackSizeTF, "512");
  EXPECT_TRUE(clickedApply(a).empty());
  EXPECT_EQ(shownTexts(), QStringList{"Block size should not exceed 256."});
}

}  // namespace
