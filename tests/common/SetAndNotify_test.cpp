/*
 * Checks the helpers that hook a handler to a Qt control and the setters that write a value under
 * a Notify mode. The first test builds each control kind from a table, links a counting handler
 * and two writers, and requires one run per changed write, none for an unchanged value under
 * IfChanged and one under Always. The later tests pin down editable and plain combo boxes, where
 * typed text clears the position, and radio buttons, where only the chosen option's click runs.
 */
#include "common/SetAndNotify.h"

#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

using common::Notify;

namespace {

// One control kind: how to connect its handler and how to write a new value
// and the value it already holds.
struct Kind {
  const char* name;
  // Builds the control under the parent, links the handler and fills the two writers passed by
  // reference.
  std::function<void(QWidget* parent, std::function<void()> handler,
                     std::function<void(Notify)>& writeNew, std::function<void(Notify)>& writeSame)>
      make;
};

TEST(SetAndNotify, EachWriteRunsTheHandlerOnceAndAlwaysRunsItForAnUnchangedValue) {
  const Kind kinds[] = {
      {"check box",
       [](QWidget* p, auto h, auto& writeNew, auto& writeSame) {
         auto* box = new QCheckBox(p);
         common::onToggle(box, h);
         writeNew = [box](Notify n) { common::setChecked(box, !box->isChecked(), n); };
         writeSame = [box](Notify n) { common::setChecked(box, box->isChecked(), n); };
       }},
      {"option button",
       [](QWidget* p, auto h, auto& writeNew, auto& writeSame) {
         // Both radio buttons share a parent, so choosing b unchecks a; a starts checked so the
         // first write is a change, and a's own handler must stay silent.
         auto* a = new QRadioButton(p);
         auto* b = new QRadioButton(p);
         a->setChecked(true);
         common::onOptionClick(b, h);
         common::onOptionClick(a, [] { ADD_FAILURE() << "the option losing the choice ran its click"; });
         writeNew = [b](Notify n) { common::selectOption(b, n); };
         // After the first write b is already chosen, so selecting it again is the unchanged
         // write.
         writeSame = [b](Notify n) { common::selectOption(b, n); };
       }},
      {"list position",
       [](QWidget* p, auto h, auto& writeNew, auto& writeSame) {
         auto* list = new QComboBox(p);
         list->addItems({"3", "5", "7"});
         common::onListClick(list, h);
         // Stepping modulo 3 always lands on a different entry.
         writeNew = [list](Notify n) { common::setListIndex(list, (list->currentIndex() + 1) % 3, n); };
         writeSame = [list](Notify n) { common::setListIndex(list, list->currentIndex(), n); };
       }},
      {"list text",
       [](QWidget* p, auto h, auto& writeNew, auto& writeSame) {
         auto* list = new QComboBox(p);
         list->setEditable(true);
         list->addItems({"3", "5", "7"});
         common::onListChange(list, h);
         // Writing the text must run only the change handler, not the click.
         common::onListClick(list, [] { ADD_FAILURE() << "writing the text ran the list's click"; });
         writeNew = [list](Notify n) { common::setListText(list, list->currentText() + "1", n); };
         writeSame = [list](Notify n) { common::setListText(list, list->currentText(), n); };
       }},
      {"text box",
       [](QWidget* p, auto h, auto& writeNew, auto& writeSame) {
         auto* box = new QLineEdit(p);
         common::onTextChange(box, h);
         writeNew = [box](Notify n) { common::setText(box, box->text() + "x", n); };
         writeSame = [box](Notify n) { common::setText(box, box->text(), n); };
       }},
      {"tab widget",
       [](QWidget* p, auto h, auto& writeNew, auto& writeSame) {
         auto* tabs = new QTabWidget(p);
         for (const char* t : {"Geometry", "Edge", "Transforms"}) tabs->addTab(new QWidget, t);
         // The tab handler receives the index; the wrapper drops it to fit the counting handler.
         common::onTabClick(tabs, [h](int) { h(); });
         writeNew = [tabs](Notify n) { common::setCurrentTab(tabs, (tabs->currentIndex() + 1) % 3, n); };
         writeSame = [tabs](Notify n) { common::setCurrentTab(tabs, tabs->currentIndex(), n); };
       }},
      {"tab bar",
       [](QWidget* p, auto h, auto& writeNew, auto& writeSame) {
         auto* tabs = new QTabBar(p);
         for (const char* t : {"Noise", "Spatial Filter"}) tabs->addTab(t);
         common::onTabClick(tabs, [h](int) { h(); });
         // With two tabs, 1 minus the index always picks the other one.
         writeNew = [tabs](Notify n) { common::setCurrentTab(tabs, 1 - tabs->currentIndex(), n); };
         writeSame = [tabs](Notify n) { common::setCurrentTab(tabs, tabs->currentIndex(), n); };
       }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    // A fresh parent for each kind owns its controls and deletes them at the end of the pass.
    QWidget parent;
    int runs = 0;
    std::function<void(Notify)> writeNew, writeSame;
    k.make(&parent, [&] { ++runs; }, writeNew, writeSame);
    writeNew(Notify::IfChanged);
    EXPECT_EQ(runs, 1) << "a new value";
    writeSame(Notify::IfChanged);
    EXPECT_EQ(runs, 1) << "the same value, only if changed";
    writeSame(Notify::Always);
    EXPECT_EQ(runs, 2) << "the same value, always";
    writeNew(Notify::Always);
    EXPECT_EQ(runs, 3) << "a new value, always: still once";
  }
}

void typeInto(QWidget* w, const QString& text) {
  for (QChar c : text) {
    // Each character goes as a key press with no key code, only its text, which the line edit
    // inserts.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

TEST(SetAndNotify, AListWhoseTextWasTypedHasNoPositionUntilAnEntryIsChosen) {
  QComboBox list;
  list.setEditable(true);
  list.addItems({"3", "5", "7"});
  int clicks = 0, changes = 0;
  common::onListClick(&list, [&] { ++clicks; });
  common::onListChange(&list, [&] { ++changes; });
  common::setListIndex(&list, 1);
  ASSERT_EQ(common::listIndex(&list), 1);
  ASSERT_EQ(clicks, 1);

  // Selecting everything makes the typed 5 replace the entry's 5 instead of appending to it.
  list.lineEdit()->selectAll();
  typeInto(list.lineEdit(), "5");  // the same text as the entry, but typed
  EXPECT_EQ(list.currentText(), QStringLiteral("5"));
  // Though the text equals entry 1, typing cleared the position, and only the change handler ran.
  EXPECT_EQ(common::listIndex(&list), -1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(clicks, 1);
  typeInto(list.lineEdit(), "0");
  EXPECT_EQ(list.currentText(), QStringLiteral("50"));
  EXPECT_EQ(common::listIndex(&list), -1);
  EXPECT_EQ(changes, 2);

  // Choosing the entry again is a change of position: its click runs and the
  // entry's text comes back.
  common::setListIndex(&list, 1);
  EXPECT_EQ(common::listIndex(&list), 1);
  EXPECT_EQ(list.currentText(), QStringLiteral("5"));
  EXPECT_EQ(clicks, 2);

  // Text written by code counts as typed unless it is the chosen entry's.
  common::setListText(&list, QStringLiteral("11"));
  // 11 is not the chosen entry's text, so the position is cleared; writing 7 while entry 2 is
  // chosen keeps it.
  EXPECT_EQ(common::listIndex(&list), -1);
  common::setListIndex(&list, 2);
  common::setListText(&list, QStringLiteral("7"));
  EXPECT_EQ(common::listIndex(&list), 2);
}

TEST(SetAndNotify, AListWithoutEditBoxTakesTextsOnlyOfItsEntries) {
  QComboBox list;
  list.addItems({"Gaussian", "Uniform"});
  int clicks = 0;
  common::onListClick(&list, [&] { ++clicks; });
  // Without an edit box a text selects the entry it names and runs the click, while an unknown
  // text such as Rayleigh changes nothing.
  common::setListText(&list, QStringLiteral("Uniform"));
  EXPECT_EQ(common::listIndex(&list), 1);
  EXPECT_EQ(clicks, 1);
  common::setListText(&list, QStringLiteral("Rayleigh"));
  EXPECT_EQ(common::listIndex(&list), 1);
  EXPECT_EQ(clicks, 1);
  // Clearing the position to -1 is also a change and runs the click.
  common::setListIndex(&list, -1);
  EXPECT_EQ(common::listIndex(&list), -1);
  EXPECT_EQ(clicks, 2);
}

TEST(SetAndNotify, OptionButtonsRunOnlyTheChosenOnesClick) {
  QWidget group;
  QRadioButton a(&group), b(&group), c(&group);
  QString order;
  common::onOptionClick(&a, [&] { order += 'a'; });
  common::onOptionClick(&b, [&] { order += 'b'; });
  common::onOptionClick(&c, [&] { order += 'c'; });
  // Order bcaa: the repeated c under IfChanged runs nothing, each Always run of a counts, and
  // being exclusive, a ends checked and c not.
  common::selectOption(&b);
  common::selectOption(&c);
  common::selectOption(&c);
  common::selectOption(&a, Notify::Always);
  common::selectOption(&a, Notify::Always);
  EXPECT_EQ(order, QStringLiteral("bcaa"));
  EXPECT_TRUE(a.isChecked());
  EXPECT_FALSE(c.isChecked());
}

TEST(SetAndNotify, OptionIndexIsThePositionOfTheChosenOptionAmongThoseAsked) {
  QWidget group;
  QRadioButton a(&group), b(&group), c(&group);
  // Gives the chosen button's place in the list asked, or the fallback when none of them is
  // chosen.
  EXPECT_EQ(common::optionIndex({&a, &b, &c}, -1), -1);  // none chosen yet
  common::selectOption(&c);
  EXPECT_EQ(common::optionIndex({&a, &b, &c}, -1), 2);
  EXPECT_EQ(common::optionIndex({&c, &a}, 7), 0);
  EXPECT_EQ(common::optionIndex({&a, &b}, 7), 7);  // the chosen one not among them
}

}  // namespace
