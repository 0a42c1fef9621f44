// Small helpers that make the analysis dialog's controls at their places in
// twips (left, top, width; height from the kind of control).
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>

#include "common/SetAndNotify.h"
#include "platform/Twips.h"

namespace forms::analysis {

// Every helper below places through here, so all positions and sizes they take are in twips,
// converted by platform::twipsRect.
inline void place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(platform::twipsRect(left, top, width, height));
}

// A frame without border.
inline QWidget* frameAt(QWidget* parent, int left, int top, int width, int height) {
  auto* w = new QWidget(parent);
  place(w, left, top, width, height);
  return w;
}

// The label is drawn 30 twips below the given top, 255 high: with a list at top 240 and its label
// given 270, the label spans 300 to 555 twips and the list 240 to 555.
inline QLabel* labelAt(QWidget* parent, const QString& caption, int left, int top, int width) {
  auto* l = new QLabel(caption, parent);
  place(l, left, top + 30, width, 255);
  return l;
}

// A list; `designText` selects the entry of that text, or stands as typed
// text when no entry has it.
inline QComboBox* listAt(QWidget* parent, const QStringList& items, const QString& designText,
                         int left, int top, int width, bool editable = true) {
  auto* c = new QComboBox(parent);
  c->setEditable(editable);
  // Typed text is never added as a new entry; it only stands in the edit field.
  c->setInsertPolicy(QComboBox::NoInsert);
  c->addItems(items);
  common::prepareList(c);
  // An empty designText selects nothing; otherwise the entry with that exact text is chosen, or -1
  // when none matches. For entries "4" to "512" and design text "3" the index is -1, so an
  // editable list shows "3" as typed text and is marked typed, while a non-editable one keeps no
  // selection.
  const int at = designText.isEmpty() ? -1 : items.indexOf(designText);
  c->setCurrentIndex(at);
  if (at < 0 && editable) {
    c->setEditText(designText);
    if (!designText.isEmpty()) common::markListTyped(c, true);
  }
  place(c, left, top, width, 315);
  return c;
}

inline QLineEdit* boxAt(QWidget* parent, const QString& text, int left, int top, int width) {
  auto* b = new QLineEdit(text, parent);
  place(b, left, top, width, 285);
  return b;
}

inline QRadioButton* optionAt(QWidget* parent, QButtonGroup* group, const QString& caption,
                              int left, int top, int width) {
  auto* o = new QRadioButton(caption, parent);
  place(o, left, top, width, 255);
  if (group) group->addButton(o);
  return o;
}

inline QCheckBox* checkAt(QWidget* parent, const QString& caption, int left, int top, int width,
                          bool checked = false) {
  auto* c = new QCheckBox(caption, parent);
  c->setChecked(checked);
  place(c, left, top, width, 255);
  return c;
}

inline QPushButton* buttonAt(QWidget* parent, const QString& caption, int left, int top,
                             int width, int height = 375) {
  auto* b = new QPushButton(caption, parent);
  place(b, left, top, width, height);
  return b;
}

// Inclusive at both ends: numbers(0, 5) gives "0" to "5", six entries; a from above to gives an
// empty list.
inline QStringList numbers(int from, int to) {
  QStringList out;
  for (int i = from; i <= to; ++i) out << QString::number(i);
  return out;
}

}  // namespace forms::analysis
