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

QString plain(QString caption) { return caption.remove(QLatin1Char('&')); }

// The user opens `title` on the menu bar and clicks `item` in it.
bool chooseByRealClicks(QMenuBar* bar, const QString& title, const QString& item) {
  QAction* heading = nullptr;
  for (QAction* a : bar->actions())
    if (a->isVisible() && plain(a->text()) == title) heading = a;
  if (!heading || !heading->menu()) return false;
  QMenu* menu = heading->menu();
  // A window manager may still be placing the window at the first click.
  bool open = false;
  for (int attempt = 0; attempt < 3 && !open; ++attempt) {
    x::click(bar, bar->actionGeometry(heading).center());
    open = x::waitFor([menu] { return menu->isVisible(); }, 3000);
  }
  if (!open) return false;
  QAction* entry = nullptr;
  for (QAction* a : menu->actions())
    if (plain(a->text()) == item) entry = a;
  if (!entry) return false;
  x::click(menu, menu->actionGeometry(entry).center());
  return x::waitFor([menu] { return !menu->isVisible(); });
}

void clickOption(QRadioButton* o) { x::click(o, QPoint(6, o->height() / 2)); }

// Whether a line of `lines` is a call of an operation whose name starts so.
bool calls(const QStringList& lines, const QString& name) {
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
  main->AddImage2Queue(storeGray(9, 7, [](int r, int c) { return 20 * r + 3 * c; }), "odd.pgm", -1);
  ConsoleRecorder console;

  {
    SCOPED_TRACE("Enhancement: Mean filter after Homomorphic Sharpening, Shift+Tab, Space, Down");
    using Op = forms::EnhancementOp;
    ASSERT_TRUE(chooseByRealClicks(main->menuBar(), "Enhancement", "Sharpening"));
    auto& d = ::frmEnhancement();
    ASSERT_TRUE(x::waitFor([&d] { return d.isVisible(); }));
    QRadioButton* homomorphic = d.CommandOptions[static_cast<size_t>(Op::HomomorphicSharpening)];
    QRadioButton* mean = d.CommandOptions[static_cast<size_t>(Op::MeanFilter)];
    clickOption(homomorphic);
    ASSERT_TRUE(x::waitFor([homomorphic] { return homomorphic->isChecked(); }));
    ASSERT_TRUE(chooseByRealClicks(main->menuBar(), "Enhancement", "Smoothing"));
    ASSERT_TRUE(x::waitFor([mean] { return mean->isChecked(); }));
    clickOption(mean);
    ASSERT_TRUE(x::waitFor([mean] { return mean->hasFocus(); }));
    x::key(Qt::Key_Tab, Qt::ShiftModifier);
    x::key(Qt::Key_Space);
    x::key(Qt::Key_Down);
    clickOption(mean);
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
    ASSERT_TRUE(chooseByRealClicks(main->menuBar(), "Restoration", "Frequency Filters"));
    auto& d = ::frmRestoration();
    ASSERT_TRUE(x::waitFor([&d] { return d.isVisible() && d.FInverse->isVisible(); }));
    QRadioButton* notch = d.Freq_Filter_Notch;
    x::click(notch, QPoint(6, notch->height() / 2), Qt::RightButton);
    clickOption(d.FInverse);
    // The degradation image: the queued one, chosen from its list's drop-down.
    QComboBox* list = d.cmbUseImage;
    x::click(list, QPoint(list->width() - 5, list->height() / 2));
    ASSERT_TRUE(x::waitFor([list] { return list->view()->isVisible(); }));
    x::settle(QApplication::doubleClickInterval() + 50);
    const QModelIndex entry = list->model()->index(0, list->modelColumn(), list->rootModelIndex());
    x::click(list->view()->viewport(), list->view()->visualRect(entry).center());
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
