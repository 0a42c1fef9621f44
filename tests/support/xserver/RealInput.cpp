/*
 * Sends pointer motion, button and key events to the application's X server through the XTest
 * extension on a second connection of its own, then waits while Qt handles what they cause. That
 * connection is opened once, lazily, by display(), and every input function returns at once when
 * it is null. Each function queues its fake events, flushes them with send(), and ends with
 * settle().
 */
#include "tests/support/xserver/RealInput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qelt::test {

namespace {

// A connection of our own to the application's X server.
Display* display() {
  // Opened on the first call only: on a platform other than xcb, or when the server lacks XTest,
  // it stays null for good.
  static Display* d = [] {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return static_cast<Display*>(nullptr);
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

void send() {
  // XSync flushes the queued fake events and waits until the server has handled them, so settle()
  // starts after they are delivered.
  XSync(display(), False);
}

}  // namespace

bool realInput() { return display() != nullptr; }

void settle(int ms) {
  QElapsedTimer waited;
  waited.start();
  // A do-while, so even settle(0) runs one pass of event handling.
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Runs the deletions queued by deleteLater, which processEvents alone leaves, so closed popups
    // and dialogs go during the wait too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(5);
  } while (waited.elapsed() < ms);
}

void realMouseMove(QWidget* w, QPoint at) {
  if (!realInput()) return;
  const QPoint g = w->mapToGlobal(at);
  XTestFakeMotionEvent(display(), -1, g.x(), g.y(), CurrentTime);
  send();
  settle();
}

void realClick(QWidget* w, QPoint at, int button) {
  if (!realInput()) return;
  realMouseMove(w, at);
  XTestFakeButtonEvent(display(), static_cast<unsigned>(button), True, CurrentTime);
  send();
  // The pause lets the press be handled on its own before the release comes.
  settle(50);
  XTestFakeButtonEvent(display(), static_cast<unsigned>(button), False, CurrentTime);
  send();
  settle();
}

void realKey(unsigned long keysym, bool control, bool shift, bool alt) {
  if (!realInput()) return;
  Display* d = display();
  // Modifiers go down in the order Control, Shift, Alt before the key and come up after it; a slot
  // holding NoSymbol is skipped both times.
  const KeySym held[] = {control ? XK_Control_L : NoSymbol, shift ? XK_Shift_L : NoSymbol,
                         alt ? XK_Alt_L : NoSymbol};
  for (KeySym k : held)
    if (k != NoSymbol) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
  const KeyCode code = XKeysymToKeycode(d, keysym);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  for (KeySym k : held)
    if (k != NoSymbol) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
  send();
  settle();
}

}  // namespace qelt::test
