// Apply runs the operation whose option the dialog shows chosen, under a
// real X server: the dialogs opened from the menu bar by the mouse, options
// clicked, Shift+Tab, Space and the arrow keys typed on the keyboard, and
// the operation read from Apply's console line.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

#include "dialogs/enhancement/frmEnhancement.h"
#include "dialogs/restoration/frmRestoration.h"
#include "tests/mainwindow/Harness.h"
#include "tests/support/ConsoleRecorder.h"
#include "tests/xserver/RealInput.h"

using namespace qelt::test;

namespace {

using ChosenOperation = MainWindowTest;

// Whether a line of `lines` is a call of an operation whose name starts so.
bool calls(const QStringList& lines, const QString& name) {
  // Checks each line by prefix, so a name ending in "(" matches a call with any arguments; an
  // empty list gives false.
  for (const QString& l : lines)
    if (l.startsWith(name)) return true;
  return false;
}

TEST_F(ChosenOperation, ApplyRunsTheOptionShownChosen) {
  ASSERT_TRUE(x::available()) << "needs a real X server with XTest (run-under-xvfb.sh)";
  forms::frmMain* main = &shownMain();
  main->setGeometry(QRect(40, 40, 1400, 1000));
  main->activateWindow();
  ASSERT_TRUE(x::waitShown(main));
  x::settle(300);
  // The 9 x 7 image (values up to 20*8 + 3*6 = 178) gives both dialogs a current image, and is the
  // entry at index 0 that the restoration case later picks from cmbUseImage.
  main->AddImage2Queue(storeGray(9, 7, [](int r, int c) { return 20 * r + 3 * c; }), "odd.pgm", -1);
  // The recorder is cleared just before each OK or Apply click, so only the lines that click
  // produced are checked.
  ConsoleRecorder console;

  {
    SCOPED_TRACE("Enhancement: Mean filter after Homomorphic Sharpening, Shift+Tab, Space, Down");
    using Op = forms::EnhancementOp;
    ASSERT_TRUE(x::chooseFromMenuBar(main->menuBar(), "Enhancement", "Sharpening"));
    auto& d = ::frmEnhancement();
    ASSERT_TRUE(x::waitFor([&d] { return d.isVisible(); }));
    // CommandOptions is indexed by the EnhancementOp value, cast to size_t.
    QRadioButton* homomorphic = d.CommandOptions[static_cast<size_t>(Op::HomomorphicSharpening)];
    QRadioButton* mean = d.CommandOptions[static_cast<size_t>(Op::MeanFilter)];
    x::clickOption(homomorphic);
    ASSERT_TRUE(x::waitFor([homomorphic] { return homomorphic->isChecked(); }));
    // Choosing Smoothing from the menu must itself check the mean option; the test waits for that
    // before clicking it.
    ASSERT_TRUE(x::chooseFromMenuBar(main->menuBar(), "Enhancement", "Smoothing"));
    ASSERT_TRUE(x::waitFor([mean] { return mean->isChecked(); }));
    x::clickOption(mean);
    ASSERT_TRUE(x::waitFor([mean] { return mean->hasFocus(); }));
    // Shift+Tab, Space and Down are typed after the mean option has the focus, then mean is
    // clicked again; whatever those keys did, the option shown checked is the one OK must run.
    x::key(Qt::Key_Tab, Qt::ShiftModifier);
    x::key(Qt::Key_Space);
    x::key(Qt::Key_Down);
    x::clickOption(mean);
    x::settle(200);
    EXPECT_TRUE(mean->isChecked());
    console.clear();
    x::click(d.OK, d.OK->rect().center());
    const QStringList lines = console.lines();
    EXPECT_TRUE(calls(lines, "Mean_Filter(")) << lines.join(" | ").toStdString();
    EXPECT_FALSE(calls(lines, "Sharpening_Algorithm")) << lines.join(" | ").toStdString();
    d.hide();
  }
  {
    SCOPED_TRACE("Restoration: Inverse after a right click on Notch Filter");
    ASSERT_TRUE(x::chooseFromMenuBar(main->menuBar(), "Restoration", "Frequency Filters"));
    auto& d = ::frmRestoration();
    ASSERT_TRUE(x::waitFor([&d] { return d.isVisible() && d.FInverse->isVisible(); }));
    QRadioButton* notch = d.Freq_Filter_Notch;
    // A right click near the round button, at x = 6, must not leave Notch as the operation Apply
    // runs.
    x::click(notch, QPoint(6, notch->height() / 2), Qt::RightButton);
    x::clickOption(d.FInverse);
    // The degradation image: the queued one, chosen from its list's drop-down.
    QComboBox* list = d.cmbUseImage;
    // The click lands 5 pixels in from the right edge, on the drop-down arrow.
    x::click(list, QPoint(list->width() - 5, list->height() / 2));
    ASSERT_TRUE(x::waitFor([list] { return list->view()->isVisible(); }));
    // Waiting past the double-click interval keeps the click on the entry from pairing with the
    // opening click as a double click.
    x::settle(QApplication::doubleClickInterval() + 50);
    const QModelIndex entry = list->model()->index(0, list->modelColumn(), list->rootModelIndex());
    x::click(list->view()->viewport(), list->view()->visualRect(entry).center());
    // Both conditions are needed: the list closed and the first entry current.
    ASSERT_TRUE(x::waitFor([list] { return !list->view()->isVisible() && list->currentIndex() == 0; }));
    x::settle(200);
    console.clear();
    x::click(d.Apply, d.Apply->rect().center());
    x::settle(200);
    const QStringList lines = console.lines();
    EXPECT_TRUE(calls(lines, "Inverse_Xformfilter(")) << lines.join(" | ").toStdString();
    EXPECT_FALSE(calls(lines, "Notch(")) << lines.join(" | ").toStdString();
  }
}

}  // namespace
