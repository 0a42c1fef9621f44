// The user's keys and mouse as the X server gives them (XTest): the events
// come to the program through the window system, the window manager if one
// runs, Qt's shortcuts and its routing to an open drop-down or menu, as a
// user's do. For the tests that run under Xvfb (run-under-xvfb.sh).
#pragma once

#include <functional>

#include <QPoint>
#include <QString>
#include <Qt>

class QAbstractButton;
class QAction;
class QMenu;
class QMenuBar;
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
// `text` typed letter by letter on the keyboard, Shift held for the
// characters on a key's upper level ("A", "_"); printable ASCII only.
void type(const QString& text);

// The user opens the menu titled `title` (its caption without "&") on
// `bar` with a click on its title, once the title shows on the bar; the
// click is made again, up to three times, while a window manager may still
// be placing the window. Answers the open menu, or nullptr.
QMenu* openMenu(QMenuBar* bar, const QString& title);
// The user opens `title` on `bar` and clicks `item` in it; answers whether
// the item was there and the menu closed after the click.
bool chooseFromMenuBar(QMenuBar* bar, const QString& title, const QString& item);
// The same for an item given as its action, on whichever menu of `bar`
// holds it.
bool chooseFromMenuBar(QMenuBar* bar, QAction* item);
// A click on an option's round button (or a check box's square).
void clickOption(QAbstractButton* option);

// The user opens the Utilities menus on the menu bar (a click on
// "Utilities" puts them on the bar), then `group`, and clicks `item` in it.
bool chooseUtility(QMenuBar* bar, const QString& group, const QString& item);

}  // namespace qelt::test::x
