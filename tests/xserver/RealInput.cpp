/*
 * Drives the program under test with real X input sent through XTest on its own lazily opened
 * connection to the server. Each pointer and key helper sends its events and then calls flush(),
 * so the server has handled them and Qt has run the events that follow before the helper returns.
 * waitFor and settle pump Qt's events in 5 ms steps. The menu helpers find a visible action by its
 * caption with '&' removed, click its title on the bar, wait for the menu to show, then click the
 * item and wait for the menu to close. available() checks that the shared display() connection
 * exists before the tests use it.
 */
#include "tests/xserver/RealInput.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "tests/support/QtTestSupport.h"

// Last: X11's macros would rename Qt's and gtest's words.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qelt::test::x {

namespace {

// Our own connection to the program's X server, for XTest's events.
Display* display() {
  // Opened on the first call only. When XTest is missing, the connection is closed and nullptr is
  // kept for every later call, so available() answers false.
  static Display* d = [] {
    Display* opened = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (opened && !XTestQueryExtension(opened, &event, &error, &major, &minor)) {
      XCloseDisplay(opened);
      opened = nullptr;
    }
    return opened;
  }();
  return d;
}

// Sent, and seen by the server, before the program's events run.
void flush() {
  // XSync returns once the server has processed every request sent so far; settle then lets Qt
  // read and dispatch the events those requests caused.
  XSync(display(), False);
  settle(20);
}

KeySym symOf(Qt::Key key) {
  switch (key) {
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_F4: return XK_F4;
    case Qt::Key_Alt: return XK_Alt_L;
    case Qt::Key_Control: return XK_Control_L;
    case Qt::Key_Shift: return XK_Shift_L;
    default: break;
  }
  // Qt's codes for 0-9 and A-Z equal their ASCII codes. Lowered, they are X's keysyms for the
  // unshifted keys: Qt::Key_A (0x41) becomes 0x61, which is XK_a.
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
    return static_cast<KeySym>(QChar(static_cast<char16_t>(key)).toLower().unicode());
  return NoSymbol;
}

void sendKey(Qt::Key key, bool down) {
  // NoSymbol, or a keysym with no key on the keyboard, gives keycode 0, and that key is skipped
  // without a failure.
  const KeyCode code = XKeysymToKeycode(display(), symOf(key));
  if (code == 0) return;
  XTestFakeKeyEvent(display(), code, down ? True : False, CurrentTime);
}

}  // namespace

bool available() {
  return QGuiApplication::platformName() == QLatin1String("xcb") && display() != nullptr;
}

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    // Once the time is up, done is asked one last time, so a condition met during the final sleep
    // still counts as met.
    if (waited.elapsed() > ms) return done();
    QThread::msleep(5);
    processEvents();
  }
  return true;
}

void settle(int ms) {
  QElapsedTimer waited;
  waited.start();
  // The do-while runs the events at least once, even when ms is 0.
  do {
    QThread::msleep(5);
    processEvents();
  } while (waited.elapsed() < ms);
}

bool waitShown(QWidget* window) {
  QWidget* top = window->window();
  // Waits for exposure first, then for activation, since a window manager may activate the window
  // some time after it is mapped.
  return waitFor([top] { return top->isVisible() && top->windowHandle() && top->windowHandle()->isExposed(); }) &&
         waitFor([top] { return top->isActiveWindow(); });
}

void moveTo(QWidget* w, QPoint at) {
  const QPoint to = w->mapToGlobal(at);
  XTestFakeMotionEvent(display(), -1, to.x(), to.y(), CurrentTime);
  flush();
}

void click(QWidget* w, QPoint at, Qt::MouseButton button) {
  moveTo(w, at);
  // X numbers the buttons 1 left, 2 middle, 3 right; any other Qt button is sent as the left one.
  const unsigned int number = button == Qt::RightButton ? 3 : button == Qt::MiddleButton ? 2 : 1;
  XTestFakeButtonEvent(display(), number, True, CurrentTime);
  XTestFakeButtonEvent(display(), number, False, CurrentTime);
  flush();
}

void key(Qt::Key key, Qt::KeyboardModifiers mods) {
  // The held modifiers go down in the order Shift, Control, Alt before the key, and come up after
  // it.
  const std::pair<Qt::KeyboardModifier, Qt::Key> held[] = {
      {Qt::ShiftModifier, Qt::Key_Shift}, {Qt::ControlModifier, Qt::Key_Control}, {Qt::AltModifier, Qt::Key_Alt}};
  for (const auto& [mod, k] : held)
    if (mods & mod) sendKey(k, true);
  sendKey(key, true);
  sendKey(key, false);
  for (const auto& [mod, k] : held)
    if (mods & mod) sendKey(k, false);
  flush();
}

void type(const QString& text) {
  const KeyCode shift = XKeysymToKeycode(display(), XK_Shift_L);
  for (const QChar ch : text) {
    // A printable ASCII character's keysym is its code.
    const auto sym = static_cast<KeySym>(ch.unicode());
    // A non-printable or non-ASCII character gets code 0, which records a test failure and moves
    // on to the next character.
    const KeyCode code = ch.unicode() >= 0x20 && ch.unicode() < 0x7f ? XKeysymToKeycode(display(), sym) : 0;
    if (code == 0) {
      ADD_FAILURE() << "no key types '" << ch.toLatin1() << "'";
      continue;
    }
    // The key's level-0 keysym differs from the wanted one when the character sits on the shifted
    // level. For 'A', the key's level 0 is 'a', so Shift is held.
    const bool upper = XkbKeycodeToKeysym(display(), code, 0, 0) != sym;
    if (upper) XTestFakeKeyEvent(display(), shift, True, CurrentTime);
    XTestFakeKeyEvent(display(), code, True, CurrentTime);
    XTestFakeKeyEvent(display(), code, False, CurrentTime);
    if (upper) XTestFakeKeyEvent(display(), shift, False, CurrentTime);
    flush();
  }
}

namespace {

// "&File" becomes "File".
QString plain(QString caption) { return caption.remove(QLatin1Char('&')); }

QAction* titled(const QList<QAction*>& actions, const QString& caption) {
  for (QAction* a : actions)
    if (a->isVisible() && plain(a->text()) == caption) return a;
  return nullptr;
}

QMenu* openTitle(QMenuBar* bar, QAction* title) {
  QMenu* menu = title->menu();
  // At most three clicks on the title, each followed by a wait of up to 3 s for the menu to show.
  for (int attempt = 0; attempt < 3; ++attempt) {
    click(bar, bar->actionGeometry(title).center());
    if (waitFor([menu] { return menu->isVisible(); }, 3000)) return menu;
  }
  return nullptr;
}

bool chooseIn(QMenu* menu, QAction* item) {
  if (!menu || !item) return false;
  click(menu, menu->actionGeometry(item).center());
  // The menu closing after the click is taken as the item having been chosen.
  return waitFor([menu] { return !menu->isVisible(); });
}

}  // namespace

QMenu* openMenu(QMenuBar* bar, const QString& caption) {
  QAction* title = nullptr;
  if (!waitFor([&] {
        title = titled(bar->actions(), caption);
        // The title must have a non-empty geometry, that is, be laid out on the bar, before it can
        // be clicked.
        return title && title->menu() && !bar->actionGeometry(title).isEmpty();
      }))
    return nullptr;
  return openTitle(bar, title);
}

bool chooseFromMenuBar(QMenuBar* bar, const QString& title, const QString& item) {
  QMenu* menu = openMenu(bar, title);
  return menu && chooseIn(menu, titled(menu->actions(), item));
}

bool chooseFromMenuBar(QMenuBar* bar, QAction* item) {
  for (QAction* title : bar->actions())
    if (title->isVisible() && title->menu() && title->menu()->actions().contains(item))
      return chooseIn(openTitle(bar, title), item);
  return false;
}

void clickOption(QAbstractButton* option) { click(option, QPoint(6, option->height() / 2)); }

bool chooseUtility(QMenuBar* bar, const QString& group, const QString& item) {
  for (QAction* a : bar->actions())
    if (a->isVisible() && plain(a->text()) == QLatin1String("Utilities")) click(bar, bar->actionGeometry(a).center());
  return chooseFromMenuBar(bar, group, item);
}

}  // namespace qelt::test::x
