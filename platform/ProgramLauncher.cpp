/*
 * Starts a program from a command line without a shell. splitCommandLine breaks the line into
 * words by POSIX quoting rules. QtProgramLauncher::start takes the first word as the program and
 * looks it up in PATH when it has no slash. It checks that the program exists, is not a folder and
 * is executable, then starts it detached with the other words as arguments. Each failure stores a
 * one-sentence reason in failure_ and answers 0; start clears the reason first, so it always
 * describes the latest call.
 */
#include "platform/ProgramLauncher.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

std::optional<QStringList> splitCommandLine(const QString& line) {
  QStringList words;
  QString word;
  // inWord is tracked apart from the word's text so that an empty quoted word still counts: a '' b
  // yields three words, the middle one empty.
  bool inWord = false;
  enum { Plain, Single, Double } mode = Plain;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    switch (mode) {
      case Plain:
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r')) {
          if (inWord) words << word;
          word.clear();
          inWord = false;
        } else if (c == QLatin1Char('\'')) {
          mode = Single;
          inWord = true;
        } else if (c == QLatin1Char('"')) {
          mode = Double;
          inWord = true;
        } else if (c == QLatin1Char('\\')) {
          // A backslash as the last character has nothing to escape, so the whole line is refused.
          if (i + 1 >= line.size()) return std::nullopt;
          ++i;
          if (line[i] != QLatin1Char('\n')) word += line[i];  // backslash-newline joins lines
          inWord = true;
        } else {
          word += c;
          inWord = true;
        }
        break;
      case Single:
        // Inside single quotes every character, backslashes included, is kept as written until the
        // closing quote.
        if (c == QLatin1Char('\'')) mode = Plain;
        else word += c;
        break;
      case Double:
        if (c == QLatin1Char('"')) {
          mode = Plain;
        } else if (c == QLatin1Char('\\') && i + 1 < line.size() &&
                   QStringLiteral("\"\\$`\n").contains(line[i + 1])) {
          ++i;
          if (line[i] != QLatin1Char('\n')) word += line[i];
        } else {
          word += c;
        }
        break;
    }
  }
  // Ending still inside a quote means it was never closed: 'abc yields nothing rather than a
  // partial word.
  if (mode != Plain) return std::nullopt;
  if (inWord) words << word;
  return words;
}

qint64 QtProgramLauncher::start(const QString& commandLine) {
  failure_.clear();
  auto words = splitCommandLine(commandLine);
  if (!words) {
    failure_ = QStringLiteral("The command line has a quotation mark that is not closed, or ends in a "
                              "lone backslash.");
    return 0;
  }
  if (words->isEmpty()) {
    failure_ = QStringLiteral("The command line names no program.");
    return 0;
  }
  const QString program = words->takeFirst();
  // The program named by a path, or found in the folders of PATH.
  QString path = program;
  // A name with a slash, such as ./tool or /bin/ls, is used as given and not searched for.
  if (!program.contains(QLatin1Char('/'))) {
    path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
      failure_ = QStringLiteral("No program named %1 was found in the folders of PATH.").arg(program);
      return 0;
    }
  }
  const QFileInfo info(path);
  if (!info.exists()) {
    failure_ = QStringLiteral("%1 does not exist.").arg(program);
    return 0;
  }
  if (info.isDir()) {
    failure_ = QStringLiteral("%1 is a folder, not a program.").arg(program);
    return 0;
  }
  if (!info.isExecutable()) {
    failure_ = QStringLiteral("%1 may not be run (it is not marked executable).").arg(program);
    return 0;
  }
  QProcess process;
  process.setProgram(path);
  process.setArguments(*words);
  qint64 pid = 0;
  // The new process id comes back through pid; a start reporting success without a positive id is
  // still treated as failure, since callers read 0 as failure.
  if (!process.startDetached(&pid) || pid <= 0) {
    const QString why = process.errorString();
    failure_ = QStringLiteral("The system could not start %1").arg(program) +
               (why.isEmpty() || why == QLatin1String("Unknown error") ? QStringLiteral(".")
                                                                       : QStringLiteral(": ") + why + '.');
    return 0;
  }
  return pid;
}

}  // namespace platform
