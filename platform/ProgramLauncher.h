// Starting another program by its command line, without a shell: the line is
// split into words as a POSIX shell splits them (blanks separate words;
// '...' is literal; "..." keeps blanks, a backslash in it escapes " \ $ `;
// outside quotes a backslash escapes the next character) and the first word
// is the program. Nothing is expanded or redirected.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace platform {

// The words of a command line; nothing for an unterminated quote or a
// trailing lone backslash.
std::optional<QStringList> splitCommandLine(const QString& commandLine);

class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // Starts the program detached; answers its task identifier (> 0), or 0
  // when it could not be started.
  virtual qint64 start(const QString& commandLine) = 0;
  // Why the last start that answered 0 failed, in one sentence for the
  // user; empty when the launcher cannot tell.
  virtual QString failureReason() const = 0;
};

class QtProgramLauncher final : public ProgramLauncher {
 public:
  qint64 start(const QString& commandLine) override;
  QString failureReason() const override { return failure_; }

 private:
  QString failure_;
};

}  // namespace platform
