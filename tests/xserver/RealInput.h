// The user's keys and mouse as the X server gives them (XTest): the events
// come to the program through the window system, the window manager if one
// runs, Qt's shortcuts and its routing to an open drop-down or menu, as a
// user's do. For the tests that run under Xvfb (run-under-xvfb.sh).
#pragma once

#include <functional>

#include <QPoint>
#include <Qt>

class QWidget;

namespace qelt::test::x {

// Whether the program runs on a real X server that takes XTest's events;
// the tests fail at once where it does not, instead of passing offscreen.
bool available();

// Runs the program's events until `done` answers true or `ms` have passed
// (a hang guard, generous for a loaded machine); answers `done`'s last
// answer.
bool waitFor(const std::function<bool()>& done, int ms = 15000);
// Runs the program's events for `ms`.
void settle(int ms);

// Waits until `window` is shown on the screen and the user could work in it.
bool waitShown(QWidget* window);

// The pointer moved to `at` in `w` (its top left corner unless said).
void moveTo(QWidget* w, QPoint at);
// The button (the left one unless said) pressed and released there, after
// the pointer came.
void click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton);
// A key pressed and released with `mods` held.
void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);

}  // namespace qelt::test::x
