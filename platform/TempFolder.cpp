#include "platform/TempFolder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>

namespace platform {

PrivateTempFolder::PrivateTempFolder(const QString& parent) {
  QString base = parent.isEmpty() ? QDir::tempPath() : parent;
  QByteArray pattern = QFile::encodeName(QDir(base).filePath(QStringLiteral("qeltbench-XXXXXX")));
  // mkdtemp makes the folder with mode 0700 and a name nobody else holds.
  if (!mkdtemp(pattern.data())) return;
  path_ = QFile::decodeName(pattern);
  chmod(pattern.constData(), 0700);
  QByteArray sub = QFile::encodeName(compressionPath());
  if (mkdir(sub.constData(), 0700) != 0) {
    QDir(path_).removeRecursively();
    path_.clear();
  }
}

PrivateTempFolder::~PrivateTempFolder() { remove(); }

QString PrivateTempFolder::compressionPath() const {
  return path_.isEmpty() ? QString() : QDir(path_).filePath(QStringLiteral("compression"));
}

void PrivateTempFolder::remove() {
  if (path_.isEmpty()) return;
  // Symbolic links inside are removed, never followed.
  QDir(path_).removeRecursively();
  path_.clear();
}

}  // namespace platform
