// Files the windows write and read, by the program's one way of each
// (fileio/SafeFile.h), for Qt's paths and bytes.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/Files.h"

namespace common {

// Writes `bytes` as the whole new content of `path`: a temporary file in the
// same folder, flushed and renamed over the old one, so that a failed write
// never leaves a half-written file nor loses the old one. Only a regular
// file is replaced (links are followed by the kernel; loops, folders, pipes,
// devices, hard-linked files and another user's read-only file are refused);
// its mode, extended attributes, owner and group are kept. False
// on failure, nothing changed then, with the reason in `why` (without the
// file's name: "No space left on device", "the file has other hard links").
bool writeFileReplacing(const QString& path, const QByteArray& bytes, QString* why = nullptr);

// The one reader of a regular file (platform/Files.h).
using platform::kFileTooLarge;
using platform::readRegularFile;

}  // namespace common
