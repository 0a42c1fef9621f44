// The three small routines that several dialogs share, and the wording of a
// failure's reason for a message box.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>

#include <QComboBox>
#include <QString>
#include <QStringList>

#include "common/NumberText.h"
#include "platform/Files.h"

namespace common {

// An element of any kind as a list entry's text; numbers in their shortest
// decimal form.
inline QString itemText(const QString& s) { return s; }
inline QString itemText(const char* s) { return QString::fromUtf8(s); }
inline QString itemText(const std::string& s) { return QString::fromStdString(s); }
template <std::integral T>
QString itemText(T v) {
  return QString::number(v);
}
inline QString itemText(double v) { return qFormatShortest(v); }
inline QString itemText(float v) { return qFormatShortest(v); }

// Empties the list (its text too) and adds every element as an entry, in
// order. Selects nothing and runs no handler: the caller selects a default
// entry afterwards if it wants one.
void FillComboBox(QComboBox* box, const QStringList& items);

template <typename Range>
  requires(!std::is_convertible_v<const Range&, QStringList>)
void FillComboBox(QComboBox* box, const Range& items) {
  QStringList texts;
  for (const auto& v : items) texts << itemText(v);
  FillComboBox(box, texts);
}

// True when a file (not a folder) exists at the path.
bool PathExists(const QString& path);

// The first value when it is greater than the second, else the second.
inline double MaxOf(double a, double b) { return a > b ? a : b; }

// The wording of a failure's reason for a message (platform/Files.h).
using platform::reasonSentence;

}  // namespace common
