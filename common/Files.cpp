/*
 * It bridges Qt paths and byte arrays to the program's atomic file writer, and turns that writer's
 * WriteError into a short reason for the caller. Any other exception passes through.
 */
#include "common/Files.h"

#include <QFile>

#include <span>

#include "fileio/SafeFile.h"

namespace common {

bool writeFileReplacing(const QString& path, const QByteArray& bytes, QString* why) {
  // QFile::encodeName gives the path in the file system's encoding, not necessarily UTF-8.
  const std::string name = QFile::encodeName(path).toStdString();
  try {
    // The span views the QByteArray's bytes in place for the length of the call.
    qelt::fileio::writeFileAtomically(
        name,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                 static_cast<size_t>(bytes.size())));
    return true;
  } catch (const qelt::fileio::WriteError& e) {
    // The reason alone: the caller names the file.
    std::string text = e.what();
    const std::string named = "cannot write " + name + ": ";
    // It strips the prefix only when the message starts with it. For "cannot write /a/b: No space
    // left on device" the reason left is "No space left on device".
    if (text.rfind(named, 0) == 0) text.erase(0, named.size());
    if (why) *why = QString::fromLocal8Bit(text.c_str());
    return false;
  }
}

}  // namespace common
