// Small makers for the restoration dialog's controls, placed in twips.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStringList>

#include "common/SetAndNotify.h"
#include "platform/Twips.h"

namespace forms::restoration {

inline void place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(platform::twipsRect(left, top, width, height));
}

inline QLabel* label(QWidget* parent, const QString& text, int left, int top, int width = 1200,
                     int height = 255) {
  auto* l = new QLabel(text, parent);
  place(l, left, top, width, height);
  return l;
}

inline QRadioButton* option(QWidget* parent, const QString& name, const QString& caption, int left,
                            int top, int width = 2200) {
  auto* o = new QRadioButton(caption, parent);
  o->setObjectName(name);
  place(o, left, top, width, 255);
  return o;
}

inline QPushButton* button(QWidget* parent, const QString& name, const QString& caption, int left,
                           int top, int width = 1200, int height = 375) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  place(b, left, top, width, height);
  return b;
}

// A drop-down list with its entries; an editable one shows `text` with no
// entry chosen, a fixed one shows nothing chosen.
inline QComboBox* list(QWidget* parent, const QString& name, const QStringList& items,
                       const QString& text, int left, int top, bool editable = true,
                       int width = 975) {
  auto* l = new QComboBox(parent);
  l->setObjectName(name);
  l->setEditable(editable);
  place(l, left, top, width, 315);
  common::prepareList(l);
  {
    QSignalBlocker quiet(l);
    l->addItems(items);
    l->setCurrentIndex(-1);
    if (editable) l->setEditText(text);
  }
  common::markListTyped(l, editable);
  return l;
}

// Writes a list's text as a user's typing would (no entry chosen).
inline void typeText(QComboBox* l, const QString& text) {
  common::setListText(l, text);
  common::markListTyped(l, true);
}

}  // namespace forms::restoration
