// The server's console as the tests read it: while a recorder lives, every
// operation the server runs leaves one line, "Name(arg, arg, ...)".
#pragma once

#include <QString>
#include <QStringList>

#include "server/Store.h"

namespace qelt::test {

class ConsoleRecorder {
 public:
  // Forgets the lines of earlier runs and starts recording.
  ConsoleRecorder() {
    qelt::Console::instance().take();
    qelt::Console::instance().start();
  }
  ~ConsoleRecorder() { qelt::Console::instance().stop(); }
  ConsoleRecorder(const ConsoleRecorder&) = delete;
  ConsoleRecorder& operator=(const ConsoleRecorder&) = delete;

  // Forgets what was recorded so far.
  void clear() {
    qelt::Console::instance().take();
    text_.clear();
  }
  // The lines recorded since the last take() or clear(); they stay in the
  // record.
  QString take() {
    const QString more = QString::fromStdString(qelt::Console::instance().take());
    // Each take of the server's console starts a new line.
    if (!more.isEmpty()) text_ += (text_.isEmpty() ? "" : "\n") + more;
    return more;
  }
  // Every line recorded, in order.
  QStringList lines() {
    take();
    return text_.split('\n', Qt::SkipEmptyParts);
  }
  // The argument lists of the calls of `name`, in order ("a, b, c").
  QStringList calls(const QString& name) { return callsIn(lines(), name); }
  // The arguments after the first (the image handle), of every call of `name`.
  QStringList after(const QString& name) { return afterImage(calls(name)); }

  // The argument lists of the calls of `name` among `lines`.
  static QStringList callsIn(const QStringList& lines, const QString& name) {
    QStringList out;
    const QString prefix = name + "(";
    for (const QString& line : lines)
      if (line.startsWith(prefix)) out << line.mid(prefix.size()).chopped(1);
    return out;
  }
  static QStringList callsIn(const QString& text, const QString& name) {
    return callsIn(text.split('\n'), name);
  }
  // Each argument list without its first argument.
  static QStringList afterImage(const QStringList& calls) {
    QStringList out;
    for (const QString& a : calls) out << a.section(", ", 1);
    return out;
  }

 private:
  QString text_;
};

}  // namespace qelt::test
