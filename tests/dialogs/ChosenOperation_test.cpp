// Apply runs the operation whose option the dialog shows chosen, whatever
// the user did before: options of other tabs chosen first, the keyboard's
// Tab, Space and arrows, a right click or a click on an option that is
// chosen already. Each case ends with the console line of the operation the
// shown option names, and without the one an option out of sight named.
#include <functional>
#include <string>

#include <QPushButton>
#include <QRadioButton>

#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/compression/frmCompression.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "dialogs/restoration/frmRestoration.h"
#include "tests/mainwindow/Harness.h"
#include "tests/support/ConsoleRecorder.h"

using namespace qelt::test;

namespace {

using ChosenOperation = MainWindowTest;

struct Case {
  const char* what;
  std::function<void(forms::frmMain&)> steps;
  const char* runs;   // the operation the console shows
  const char* never;  // the one it must not show
};

// The user's choice of a menu bar item by its name.
void menu(forms::frmMain& m, const char* item) { ASSERT_TRUE(chooseFromMenuBar(m, m.control(item))) << item; }
// A click on an option, which takes the focus as the user's click does.
void option(QRadioButton* o) {
  clickOption(o);
  focusOn(o);
}

TEST_F(ChosenOperation, ApplyRunsTheOptionShownChosen) {
  forms::frmMain& m = shownMain();
  // Odd sides, one band.
  m.AddImage2Queue(storeGray(9, 7, [](int r, int c) { return 20 * r + 3 * c; }), "odd.pgm", -1);
  auto enh = [] { return &::frmEnhancement(); };
  auto comp = [] { return &::frmCompression(); };
  auto res = [] { return &::frmRestoration(); };
  auto ana = [] { return &::frmAnalysis(); };
  using Op = forms::EnhancementOp;
  auto enhOption = [enh](Op op) { return enh()->CommandOptions[static_cast<size_t>(op)]; };
  // Back out of the first option of the shown tab, Space, one option down:
  // nothing the user can see changes.
  auto backSpaceDown = [] {
    pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
    pressKey(Qt::Key_Space);
    pressKey(Qt::Key_Down);
  };
  const Case cases[] = {
      {"Enhancement: Smoothing's Mean filter after Sharpening's Homomorphic, keys, Mean clicked again",
       [&](forms::frmMain& m) {
         menu(m, "mnuEnhanceSharpening");
         option(enhOption(Op::HomomorphicSharpening));
         menu(m, "mnuEnhanceSmoothing");
         option(enhOption(Op::MeanFilter));
         backSpaceDown();
         option(enhOption(Op::MeanFilter));
         clickShown(enh()->OK);
       },
       "Mean_Filter", "Sharpening_AlgorithmII"},
      {"Enhancement: Smoothing's Mean filter, keys, then Apply",
       [&](forms::frmMain& m) {
         menu(m, "mnuEnhanceSmoothing");
         option(enhOption(Op::MeanFilter));
         backSpaceDown();
         clickShown(enh()->OK);
       },
       "Mean_Filter", "Sharpening_AlgorithmII"},
      {"Compression: Lossy's BTC after Lossless, keys, BTC clicked again",
       [&](forms::frmMain& m) {
         menu(m, "mnuCompLossless");
         menu(m, "mnuCompLossy");
         option(comp()->CommandOptions[9]);
         backSpaceDown();
         option(comp()->CommandOptions[9]);
         clickShown(comp()->OK);
       },
       "BTC_Compression", "Bitplane"},
      {"Restoration: Inverse after a right click on Notch Filter",
       [&](forms::frmMain& m) {
         menu(m, "mnuResFreqFilters");
         QRadioButton* notch = res()->Freq_Filter_Notch;
         click(notch, QPoint(4, notch->height() / 2), Qt::NoModifier, Qt::RightButton);
         processEvents();
         option(res()->FInverse);
         ASSERT_TRUE(chooseListEntry(res()->cmbUseImage, 0));
         clickShown(res()->Apply);
       },
       "Inverse_Xformfilter", "Notch"},
      {"Restoration: Inverse after a press on Notch Filter released beside it",
       [&](forms::frmMain& m) {
         menu(m, "mnuResFreqFilters");
         QRadioButton* notch = res()->Freq_Filter_Notch;
         const QPointF in(4, notch->height() / 2), out(notch->width() + 40, notch->height() / 2);
         QMouseEvent press(QEvent::MouseButtonPress, in, notch->mapToGlobal(in), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
         QMouseEvent release(QEvent::MouseButtonRelease, out, notch->mapToGlobal(out), Qt::LeftButton,
                             Qt::NoButton, Qt::NoModifier);
         QCoreApplication::sendEvent(notch, &press);
         QCoreApplication::sendEvent(notch, &release);
         processEvents();
         ASSERT_TRUE(chooseListEntry(res()->cmbUseImage, 0));
         clickShown(res()->Apply);
       },
       "Inverse_Xformfilter", "Notch"},
      {"Restoration: Notch Filter reached by the arrow keys, then a transform type chosen",
       [&](forms::frmMain& m) {
         menu(m, "mnuResFreqFilters");
         option(res()->Option7);
         pressKey(Qt::Key_Down);
         ASSERT_TRUE(res()->Freq_Filter_Notch->isChecked());
         ASSERT_TRUE(chooseListEntry(res()->cmbFilterType, 0));
       },
       "Fft_Transform", "Parametric_Wiener"},
      {"Analysis: Segmentation's first option, keys",
       [&](forms::frmMain& m) {
         menu(m, "mnuAnalysisEdgeLineDetection");
         menu(m, "mnuAnalysisSegmentation");
         option(ana()->FuzzyC);
         backSpaceDown();
         clickShown(ana()->Apply);
       },
       "Fuzzy", "Kirsch"},
  };
  ConsoleRecorder console;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console.clear();
    fakes().messageBox->shown.clear();
    c.steps(m);
    const QStringList lines = console.lines();
    bool ran = false, wrong = false;
    for (const QString& l : lines) {
      ran = ran || l.startsWith(QString(c.runs));
      wrong = wrong || l.startsWith(QString(c.never));
    }
    EXPECT_TRUE(ran) << lines.join(" | ").toStdString() << " / " << fakes().messageBox->texts().join(" | ").toStdString();
    EXPECT_FALSE(wrong) << lines.join(" | ").toStdString();
  }
}

}  // namespace
