// Reading a file by the program's one reader rule (fileio/SafeFile.h), for
// Qt's paths and bytes, and the wording of a failure's reason for the user.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

namespace platform {

// The reason readRegularFile gives for a file longer than its limit.
inline constexpr char kFileTooLarge[] = "the file is too large";

// The bytes of a regular file, at most `limit` of them (a longer file is
// read only that far when `cut`, else refused with kFileTooLarge); nullopt
// for a missing file, a folder, a named pipe, a device or a read that
// fails, with the reason in `why` (the system's text or "it is not a
// regular file ...").
std::optional<QByteArray> readRegularFile(const QString& path, uint64_t limit, bool cut = false,
                                          QString* why = nullptr);

// A reason as the lower layers give it ("no such file or directory") as a
// sentence of a message: trimmed, with a capital and a full stop; empty
// when it is.
QString reasonSentence(const QString& reason);

}  // namespace platform
