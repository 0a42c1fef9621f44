// Helpers for the Qt tests (they run under QtTestMain.cpp: one QApplication
// on the offscreen platform, a fresh set of platform fakes before each test,
// and a failure for any modal window a test opens or leaves open).
#pragma once

#include <string>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QString>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QWidget>

#include "platform/Fakes.h"

// Texts in a failed expectation print as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qelt::test {

// The fakes installed for the running test.
inline platform::FakePlatform& fakes() { return platform::fakes(); }

// Runs the events that are waiting (posted events, deferred deletes).
void processEvents();

// A click as the user makes it: `button` (the left one unless said) pressed
// and released at `at` in `w` (near its top left corner unless said), with
// the keys `mods` held.
inline void click(QWidget* w, QPoint at = QPoint(2, 2), Qt::KeyboardModifiers mods = Qt::NoModifier,
                  Qt::MouseButton button = Qt::LeftButton) {
  const QPointF p(at);
  QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), button, button, mods);
  QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), button, Qt::NoButton, mods);
  QCoreApplication::sendEvent(w, &press);
  QCoreApplication::sendEvent(w, &release);
}

// A right click as the user makes it: press and release at `at` in `w`,
// then the events they posted (a context menu opens).
inline void rightClick(QWidget* w, QPoint at) {
  click(w, at, Qt::NoModifier, Qt::RightButton);
  processEvents();
}

// Whether `item` is in `menu` or in one of its submenus.
inline bool menuHolds(QMenu* menu, QAction* item) {
  for (QAction* a : menu->actions())
    if (a == item || (a->menu() && menuHolds(a->menu(), item))) return true;
  return false;
}

// Chooses `item` with the mouse in the open menu `menu` or in a submenu of
// it, as the user does: a click on a submenu's title opens that submenu
// (once the menu's short delay has passed), a click on the item chooses it.
// Answers whether the user could reach the item: every menu on the way
// opened and the item shown and enabled.
inline bool chooseMenuItem(QMenu* menu, QAction* item) {
  if (!menu->isVisible()) return false;
  auto clickOn = [menu](QAction* a) {
    const QRect r = menu->actionGeometry(a);
    if (r.isEmpty() || !a->isVisible() || !a->isEnabled()) return false;
    click(menu, r.center());
    return true;
  };
  if (menu->actions().contains(item)) {
    const bool clicked = clickOn(item);
    processEvents();
    return clicked;
  }
  for (QAction* a : menu->actions()) {
    QMenu* sub = a->menu();
    if (!sub || !menuHolds(sub, item)) continue;
    if (!clickOn(a)) return false;
    QElapsedTimer waited;
    waited.start();
    while (!sub->isVisible() && waited.elapsed() < 2000) {
      QThread::msleep(5);
      processEvents();
    }
    return chooseMenuItem(sub, item);
  }
  return false;
}

// A click on `w` as the user gives it, then the events it posted. The user
// cannot click a control that is hidden or disabled: such a click fails the
// test instead of passing for one that did nothing.
inline void clickShown(QWidget* w) {
  EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString() << " is not on the screen";
  EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString() << " is disabled";
  click(w);
  processEvents();
}

// The window the user sees `w` in: the workspace window that holds it, if
// any, else its own window.
inline QWidget* ownWindow(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<QMdiSubWindow*>(p)) return p;
  return w->window();
}

// The control the user's pointer meets at `at` in `w` (`w` itself or one of
// its children when nothing lies over it).
inline QWidget* widgetUnder(QWidget* w, QPoint at) {
  QWidget* top = ownWindow(w);
  QWidget* under = top->childAt(w->mapTo(top, at));
  return under ? under : top;
}

// Why the user cannot click `w` at `at` (in `w`'s coordinates): it is
// hidden or disabled, lies outside the part of its window on the screen, or
// another control lies over it there. Empty when the user can.
inline std::string unreachable(QWidget* w, QPoint at) {
  const std::string name = w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
  if (!w->isVisible()) return name + " is not on the screen";
  if (!w->isEnabled()) return name + " is disabled";
  QWidget* top = ownWindow(w);
  const QPoint p = w->mapTo(top, at);
  if (!top->rect().contains(p)) return name + " lies outside its window";
  QWidget* under = top->childAt(p);
  if (under && under != w && !w->isAncestorOf(under))
    return name + " is covered by " + under->objectName().toStdString();
  if (!under) return name + " lies outside the part of its window on the screen";
  return {};
}

// A click on an option's or a check box's round or square button (halfway
// down the control, near its left edge), as the user chooses it. The user
// cannot click an option that is hidden, disabled or covered by another
// control: such a click fails the test and is not made.
inline void clickOption(QAbstractButton* option) {
  const QPoint at(4, option->height() / 2);
  if (const std::string why = unreachable(option, at); !why.empty()) {
    ADD_FAILURE() << why;
    return;
  }
  click(option, at);
  processEvents();
}

// A click on tab `i` of the tab strip `tabs`, as the user makes it. The user
// cannot click a tab of a strip that is hidden, disabled or covered: such a
// click fails the test and is not made.
inline void clickTab(QTabBar* tabs, int i) {
  const QPoint at = tabs->tabRect(i).center();
  if (const std::string why = unreachable(tabs, at); !why.empty()) {
    ADD_FAILURE() << why;
    return;
  }
  click(tabs, at);
  processEvents();
}

// Ticks the check box `box` or clears it with a click, when it is not so yet.
inline void tick(QAbstractButton* box, bool on) {
  if (box->isChecked() != on) clickOption(box);
  EXPECT_EQ(box->isChecked(), on) << box->objectName().toStdString();
}

// Gives `w` the keyboard focus as the user's click would (its window made
// active first); answers whether it has it. A click into a window (a window
// of the workspace, or one of its own) gives the focus to the control that
// had it last in that window: the window has the focus when one of its
// controls has it.
inline bool focusOn(QWidget* w) {
  w->window()->activateWindow();
  w->setFocus(Qt::MouseFocusReason);
  processEvents();
  QWidget* now = QApplication::focusWidget();
  if (now == w) return true;
  const bool window = w->isWindow() || qobject_cast<QMdiSubWindow*>(w);
  return window && now && w->isAncestorOf(now);
}

// The user's click on the caption of a window in the main window's
// workspace: the click gives the window the focus, which brings it to the
// front (and runs what its activation runs).
inline void clickCaption(QWidget* window) {
  focusOn(window);
  click(window, QPoint(window->width() / 2,
                       window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) / 2));
  processEvents();
}

// Keys as the user types them, each a press and a release sent to the widget
// that has the focus. With `replace`, what it holds goes first (Ctrl+A, then
// Backspace).
inline void typeKeys(const QString& text, bool replace = true) {
  auto key = [](int code, Qt::KeyboardModifiers mods, const QString& t) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QWidget* to = QApplication::focusWidget();
      if (!to) return;
      QKeyEvent e(type, code, mods, t);
      QCoreApplication::sendEvent(to, &e);
    }
  };
  if (replace) {
    key(Qt::Key_A, Qt::ControlModifier, QString());
    key(Qt::Key_Backspace, Qt::NoModifier, QString());
  }
  for (QChar c : text) {
    const int code = c.isLetterOrNumber() ? c.toUpper().unicode() : c.unicode();
    key(code, Qt::NoModifier, QString(c));
  }
  processEvents();
}

// A key that types no text (Tab, Space, an arrow), pressed and released
// with `mods` held, sent to the widget that has the focus, then the events
// it posted.
inline void pressKey(Qt::Key code, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QWidget* to = QApplication::focusWidget();
    if (!to) return;
    QKeyEvent e(type, code, mods, code == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QCoreApplication::sendEvent(to, &e);
  }
  processEvents();
}

// What the user types into the text box or editable list `w`: the control
// takes the focus, and `text` replaces all it holds. A control that cannot
// take the focus (hidden or disabled) fails the test and gets nothing.
inline bool typeInto(QWidget* w, const QString& text) {
  if (!focusOn(w)) {
    ADD_FAILURE() << w->objectName().toStdString() << " cannot take the focus";
    return false;
  }
  typeKeys(text);
  return true;
}

// The pointer moved over `w` to `at` (in `w`'s own coordinates) with no
// button held.
inline void moveMouse(QWidget* w, QPoint at) {
  const QPointF p(at);
  QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// The style's description of the title bar of a window of the main
// window's workspace: its buttons, flags, state and title; the caller
// places its rectangle.
inline QStyleOptionTitleBar titleBarOf(QWidget* window) {
  QStyleOptionTitleBar opt;
  opt.initFrom(window);
  opt.subControls = QStyle::SC_All;
  opt.titleBarFlags = window->windowFlags();
  opt.titleBarState = window->windowState();
  opt.text = window->windowTitle();
  return opt;
}

// The user's click on the close box in the title bar of a window of the
// main window's workspace: the pointer moved onto the box, then pressed and
// released there.
inline void clickCloseBox(QWidget* window) {
  QStyleOptionTitleBar opt = titleBarOf(window);
  // The window's frame runs round the title bar.
  const int border = 4;
  const int height = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, window);
  opt.rect = QRect(border, border, window->width() - 2 * border, height - border);
  const QRect box =
      window->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarCloseButton, window);
  focusOn(window);
  moveMouse(window, box.center());
  click(window, box.center());
  processEvents();
}

// Chooses `item` from the menu bar `bar` with the mouse as the user does: a
// click on the title of the menu that holds it (itself or in a submenu)
// opens the menu, and the item is chosen in it as above. Answers whether the
// user could reach the item; a menu left open (the item hidden or disabled)
// is closed with Escape.
inline bool chooseMenuItem(QMenuBar* bar, QAction* item) {
  for (QAction* title : bar->actions()) {
    QMenu* menu = title->menu();
    if (!menu || !menuHolds(menu, item)) continue;
    if (!title->isVisible() || !title->isEnabled()) return false;
    click(bar, bar->actionGeometry(title).center());
    processEvents();
    // The item may close the window that owns the menu (File > Exit): the
    // menu is then gone.
    const QPointer<QMenu> open(menu);
    const bool chosen = chooseMenuItem(menu, item);
    if (open && open->isVisible()) {
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent e(type, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : menu, &e);
      }
      processEvents();
    }
    return chosen;
  }
  return false;
}

// Chooses entry `i` of the list `box` with the mouse, as the user does: a
// click on the list's arrow opens its drop-down (a click on a control lying
// over the arrow goes to that control instead), a click on the entry chooses
// it. Answers whether the user could: the drop-down opened and held the
// entry. A drop-down left open is closed.
inline bool chooseListEntry(QComboBox* box, int i) {
  if (!box->isVisible() || !box->isEnabled()) return false;
  const QPoint arrow(box->width() - 5, box->height() / 2);
  QWidget* top = ownWindow(box);
  QWidget* under = top->childAt(box->mapTo(top, arrow));
  QWidget* target = under ? under : box;
  click(target, target->mapFrom(top, box->mapTo(top, arrow)));
  processEvents();
  QAbstractItemView* view = box->view();
  if (!view->isVisible()) return false;
  if (i < 0 || i >= box->count()) {
    box->hidePopup();
    processEvents();
    return false;
  }
  // The drop-down takes no click for a double-click's time after it opens.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < QApplication::doubleClickInterval() + 50) {
    QThread::msleep(10);
    processEvents();
  }
  const QModelIndex entry = box->model()->index(i, box->modelColumn(), box->rootModelIndex());
  view->scrollTo(entry);
  // The middle of the part of the entry the drop-down shows (an entry may be
  // wider than the drop-down).
  const QPoint at = view->visualRect(entry).intersected(view->viewport()->rect()).center();
  moveMouse(view->viewport(), at);
  click(view->viewport(), at);
  processEvents();
  if (view->isVisible()) {
    box->hidePopup();
    processEvents();
  }
  return box->currentIndex() == i;
}

// The same for the entry that reads `text`.
inline bool chooseListEntry(QComboBox* box, const QString& text) {
  return chooseListEntry(box, box->findText(text));
}

// The messages shown, each cut to as many lines as the message expected in
// its place has: the reason lines a refusal puts under the dialog's own are
// left out where a test checks the dialog's line alone.
inline QStringList asExpected(QStringList shown, const QStringList& expected) {
  for (qsizetype i = 0; i < shown.size(); ++i)
    shown[i] = shown[i].section(QLatin1Char('\n'), 0, static_cast<int>(expected.value(i).count(QLatin1Char('\n'))));
  return shown;
}

// Moves the list `box` to entry `to` with the arrow keys, as the user does
// once the list has the focus. Answers whether the user could: the list took
// the focus and came to the entry.
inline bool chooseListEntryByKeys(QComboBox* box, int to) {
  if (!focusOn(box)) return false;
  for (int guard = 0; box->currentIndex() != to && guard < 2 * box->count() + 2; ++guard) {
    pressKey(box->currentIndex() < to ? Qt::Key_Down : Qt::Key_Up);
  }
  return box->currentIndex() == to;
}

// The same for the entry that reads `text`.
inline bool chooseListEntryByKeys(QComboBox* box, const QString& text) {
  return chooseListEntryByKeys(box, box->findText(text));
}

// The visible modal windows, top one first.
QList<QWidget*> openModalWindows();

// While one of these lives, a modal window is not a failure (for a test that
// shows one on purpose and closes it itself).
class ModalWindowsAllowed {
 public:
  ModalWindowsAllowed();
  ~ModalWindowsAllowed();
  ModalWindowsAllowed(const ModalWindowsAllowed&) = delete;
  ModalWindowsAllowed& operator=(const ModalWindowsAllowed&) = delete;
};

// Writes a grey PGM file of `cols` x `rows` pixels, all of `level`, for a
// test to open as the user does; answers whether it was written whole.
inline bool writeFlatPgm(const QString& path, int cols, int rows, char level) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray head = QStringLiteral("P5\n%1 %2\n255\n").arg(cols).arg(rows).toLatin1();
  const QByteArray pixels(qsizetype(cols) * rows, level);
  return f.write(head) == head.size() && f.write(pixels) == pixels.size();
}

}  // namespace qelt::test
