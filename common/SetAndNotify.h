// Writing a control's value from code so that its click or change handling
// runs as it does for the user's own action.
//
// Qt does not do this by itself: setChecked never emits `clicked`, and setting
// a value that is already there emits nothing. Forms therefore connect their
// handlers through the on* functions below (or directly to the signals they
// name) and write values through the set* functions:
//
//   control         handler runs on                 written by
//   check box       toggled                          setChecked
//   option button   toggled to checked               selectOption
//   list, click     currentIndexChanged              setListIndex
//   list, change    text typed or written by code    setListText
//   text box        textChanged                      setText
//   tab strip       currentChanged                   setCurrentTab
//
// Notify::IfChanged runs the handling only when the write changes the
// control's state (as a user's action would); Notify::Always runs it also
// when the value is already there, for the places that rely on it.
//
// An editable list whose text the user typed (or code wrote with
// setListText) has no position: listIndex() answers -1 until an entry is
// selected again.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>

#include <QMetaObject>
#include <QString>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QTabBar;
class QTabWidget;

namespace common {

enum class Notify { IfChanged, Always };

void setChecked(QAbstractButton* box, bool on, Notify notify = Notify::IfChanged);
void selectOption(QAbstractButton* option, Notify notify = Notify::IfChanged);
// index -1 clears the selection.
void setListIndex(QComboBox* list, int index, Notify notify = Notify::IfChanged);
void setListText(QComboBox* list, const QString& text, Notify notify = Notify::IfChanged);
void setText(QLineEdit* box, const QString& text, Notify notify = Notify::IfChanged);
void setCurrentTab(QTabWidget* tabs, int index, Notify notify = Notify::IfChanged);
void setCurrentTab(QTabBar* tabs, int index, Notify notify = Notify::IfChanged);

// The list's position: -1 when nothing is selected or when the text of an
// editable list was typed instead of chosen.
int listIndex(const QComboBox* list);
// The position of the first chosen option among `options`; `none` when none
// of them is chosen.
int optionIndex(std::span<const QAbstractButton* const> options, int none);
inline int optionIndex(std::initializer_list<const QAbstractButton*> options, int none) {
  return optionIndex(std::span<const QAbstractButton* const>(options.begin(), options.size()), none);
}
template <class Button, std::size_t N>
int optionIndex(const std::array<Button*, N>& options, int none) {
  std::array<const QAbstractButton*, N> buttons{};
  std::copy(options.begin(), options.end(), buttons.begin());
  return optionIndex(std::span<const QAbstractButton* const>(buttons), none);
}

// Handler connections. The handler's context is the control: it is
// disconnected when the control goes.
QMetaObject::Connection onToggle(QAbstractButton* box, std::function<void()> handler);
QMetaObject::Connection onOptionClick(QAbstractButton* option, std::function<void()> handler);
QMetaObject::Connection onListClick(QComboBox* list, std::function<void()> handler);
// Runs on every key the user releases in an editable list (the list has the
// focus and hands the keys to its text box itself, past any filter of the
// box; both are watched). The handler lives as long as the list.
void onListKeyUp(QComboBox* list, std::function<void()> handler);
// Runs when the user types into an editable list or code writes its text
// with setListText; choosing an entry is the list's click, not its change.
void onListChange(QComboBox* list, std::function<void()> handler);
QMetaObject::Connection onTextChange(QLineEdit* box, std::function<void()> handler);
QMetaObject::Connection onTabClick(QTabWidget* tabs, std::function<void(int)> handler);
QMetaObject::Connection onTabClick(QTabBar* tabs, std::function<void(int)> handler);

// Sets a list up for the helpers: typed text is tracked and never completed
// to an entry of the list, and Enter never adds the typed text as a new
// entry. Called by every helper that takes a list; forms call it at load for
// lists they only read.
void prepareList(QComboBox* list);
// Marks an editable list's text as typed (no position) or not.
void markListTyped(QComboBox* list, bool typed);

}  // namespace common
