#include "platform/ProgramLauncher.h"

#include <QProcess>

namespace platform {

std::optional<QStringList> splitCommandLine(const QString& line) {
  QStringList words;
  QString word;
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
  if (mode != Plain) return std::nullopt;
  if (inWord) words << word;
  return words;
}

qint64 QtProgramLauncher::start(const QString& commandLine) {
  auto words = splitCommandLine(commandLine);
  if (!words || words->isEmpty()) return 0;
  const QString program = words->takeFirst();
  qint64 pid = 0;
  if (!QProcess::startDetached(program, *words, QString(), &pid)) return 0;
  return pid > 0 ? pid : 0;
}

}  // namespace platform
