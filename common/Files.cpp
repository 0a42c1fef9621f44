#include "common/Files.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "fileio/SafeFile.h"

namespace common {

bool writeFileReplacing(const QString& path, const QByteArray& bytes, QString* why) {
  const std::string name = QFile::encodeName(path).toStdString();
  try {
    qelt::fileio::writeFileAtomically(
        name,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                 static_cast<size_t>(bytes.size())));
    return true;
  } catch (const qelt::fileio::WriteError& e) {
    // The reason alone: the caller names the file.
    std::string text = e.what();
    const std::string named = "cannot write " + name + ": ";
    if (text.rfind(named, 0) == 0) text.erase(0, named.size());
    if (why) *why = QString::fromLocal8Bit(text.c_str());
    return false;
  }
}

std::optional<QByteArray> readRegularFile(const QString& path, uint64_t limit, bool cut,
                                          QString* why) {
  std::string reason;
  uint64_t size = 0;
  qelt::fileio::FdCloser f{
      qelt::fileio::openRegularFile(QFile::encodeName(path).toStdString(), size, &reason)};
  if (f.fd >= 0 && size > limit && !cut) reason = "the file is too large";
  if (f.fd < 0 || (size > limit && !cut)) {
    if (why) *why = QString::fromLocal8Bit(reason.c_str());
    return std::nullopt;
  }
  // No further than the size the file had when opened, nor the limit.
  QByteArray bytes(static_cast<qsizetype>(std::min(size, limit)), Qt::Uninitialized);
  const int64_t got =
      qelt::fileio::readUpTo(f.fd, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  if (got < 0) {
    if (why) *why = QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
  }
  bytes.truncate(static_cast<qsizetype>(got));
  return bytes;
}

}  // namespace common
