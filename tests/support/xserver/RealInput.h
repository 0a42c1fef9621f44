// Input as a real X server gets it: the pointer moved, buttons and keys
// pressed and released through the XTest extension, so that the events take
// the window system's whole way (grabs, popups, window stacking) before Qt
// sees them. For the tests that run under Xvfb on the xcb platform (see
// tests/CMakeLists.txt); elsewhere realInput() is false and they skip.
#pragma once

#include <QPoint>
#include <QString>

class QWidget;

namespace qelt::test {

// Whether the application runs on an X server that takes XTest input.
bool realInput();

// Waits `ms` milliseconds while the application handles its events.
void settle(int ms = 150);

// The pointer moved to `at` in `w`'s coordinates; then `settle()`.
void realMouseMove(QWidget* w, QPoint at);
// A click with `button` (1 left, 2 middle, 3 right) at `at` in `w`'s
// coordinates: the pointer moved there, the button pressed and released;
// then `settle()`.
void realClick(QWidget* w, QPoint at, int button = 1);
// The key named by the X key symbol `keysym` (e.g. XK_Escape, 0xff1b)
// pressed and released, with Control, Shift or Alt held when asked; then
// `settle()`.
void realKey(unsigned long keysym, bool control = false, bool shift = false, bool alt = false);

}  // namespace qelt::test
