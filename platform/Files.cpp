/*
 * Opens a path through the fileio layer's regular-file opener and reads no more than the opened
 * size or the limit. Failures are reported as local-8-bit Qt text, and reasonSentence shapes such
 * text into a sentence for a message.
 */
#include "platform/Files.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fileio/SafeFile.h"

namespace platform {

std::optional<QByteArray> readRegularFile(const QString& path, uint64_t limit, bool cut,
                                          QString* why) {
  std::string reason;
  uint64_t size = 0;
  qelt::fileio::FdCloser f{
      qelt::fileio::openRegularFile(QFile::encodeName(path).toStdString(), size, &reason)};
  // The fixed reason replaces any other so callers can recognise it, as readHelpFile does.
  if (f.fd >= 0 && size > limit && !cut) reason = kFileTooLarge;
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
  // The file may have shrunk since it was opened, so only the bytes read are kept.
  bytes.truncate(static_cast<qsizetype>(got));
  return bytes;
}

QString reasonSentence(const QString& reason) {
  QString text = reason.trimmed();
  if (text.isEmpty()) return text;
  text[0] = text[0].toUpper();
  if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')) && !text.endsWith(QLatin1Char('?')))
    text += QLatin1Char('.');
  return text;
}

}  // namespace platform
