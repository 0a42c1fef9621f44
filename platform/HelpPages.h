// The files of the help folder as the help window reads them: only regular
// files (a named pipe or a device is refused before anything is read, so it
// cannot stall the window) and none larger than a help file can be.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

// The largest help page read: a hundred times the largest page of the book.
inline constexpr qint64 kMaxHelpPageBytes = qint64(2) << 20;
// The largest picture or other file a page shows.
inline constexpr qint64 kMaxHelpResourceBytes = qint64(16) << 20;
// The most bytes of pages the search reads from one folder.
inline constexpr qint64 kMaxHelpIndexBytes = qint64(32) << 20;

// The whole of a regular file of at most `limit` bytes; nullopt otherwise,
// with the reason in `why` as a sentence for the user.
std::optional<QByteArray> readHelpFile(const QString& path, qint64 limit, QString* why = nullptr);

}  // namespace platform
