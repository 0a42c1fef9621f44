/*
 * Reads a help file whole, never cut, and rewords the too-large reason to name the limit: "The
 * file is larger than 2097152 bytes."
 */
#include "platform/HelpPages.h"

#include "platform/Files.h"

namespace platform {

std::optional<QByteArray> readHelpFile(const QString& path, qint64 limit, QString* why) {
  QString reason;
  std::optional<QByteArray> bytes = readRegularFile(path, static_cast<uint64_t>(limit), false, &reason);
  if (!bytes && why) {
    if (reason == QLatin1String(kFileTooLarge))
      reason = QStringLiteral("the file is larger than %1 bytes").arg(limit);
    *why = reasonSentence(reason);
  }
  return bytes;
}

}  // namespace platform
