#include "platform/HelpPages.h"

#include <QFile>

#include "fileio/SafeFile.h"

namespace platform {

std::optional<QByteArray> readHelpFile(const QString& path, qint64 limit, QString* why) {
  std::string reason;
  const std::optional<std::vector<uint8_t>> bytes = qelt::fileio::readRegularFile(
      QFile::encodeName(path).toStdString(), static_cast<uint64_t>(limit), &reason);
  if (!bytes) {
    if (why) {
      *why = QString::fromLocal8Bit(reason.c_str());
      if (!why->isEmpty()) (*why)[0] = why->at(0).toUpper();
      *why += QLatin1Char('.');
    }
    return std::nullopt;
  }
  return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

}  // namespace platform
