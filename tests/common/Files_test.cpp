// The windows' file writer and reader: Qt paths and bytes over the one
// write path and the regular-file reader.
#include "common/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QString>

#include "tests/server/temp_dir.h"
#include "tests/support/hostile_files.h"

using qelt::test::fileText;
using qelt::test::putText;
using qelt::test::SpecialFiles;

namespace {

// Turns the std::string paths into the QString the file routines take.
QString q(const std::string& s) { return QString::fromStdString(s); }

TEST(WindowFiles, AFullDiskLeavesTheOldFileAndSaysWhy) {
  qelt::test::SmallDisk disk(64);
  // Without the small disk the test is skipped with its reason, not failed.
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const std::string file = disk.file("quant.txt");
  putText(file, "old tables");
  disk.fill();
  QString why;
  EXPECT_FALSE(common::writeFileReplacing(q(file), QByteArray(100 * 1024, 'n'), &why));
  EXPECT_EQ(why, "No space left on device");
  // The failed replace leaves the earlier text in place.
  EXPECT_EQ(fileText(file), "old tables");
}

TEST(WindowFiles, SpecialFilesAreNeitherReplacedNorRead) {
  qelt::test::TempDir dir;
  const SpecialFiles s(dir.path.string());
  struct Case {
    std::string path;
    const char* why;
    char kind;
  } cases[] = {{s.fifo, "not a regular file", 'p'},
               {s.device, "not a regular file", 'c'},
               {s.loop, "Too many levels of symbolic links", 'l'},
               {s.hardLinked, "the file has other hard links", 'f'},
               {dir.path.string(), "not a regular file", '?'}};
  for (const Case& c : cases) {
    // A case with an empty path is skipped.
    if (c.path.empty()) continue;
    SCOPED_TRACE(c.path);
    QString why;
    EXPECT_FALSE(common::writeFileReplacing(q(c.path), "x", &why));
    EXPECT_EQ(why, c.why);
    // The kind letter must be unchanged, so the refused write left no regular file in its place.
    EXPECT_EQ(SpecialFiles::kind(c.path), c.kind);
    // The hard-linked case is a regular file, so only the other kinds are also checked to be
    // unreadable.
    if (c.kind != 'f') EXPECT_FALSE(common::readRegularFile(q(c.path), 1 << 20));
  }
  EXPECT_EQ(fileText(s.hardLink2), "shared");
  QString why;
  // Even with cutting allowed, the endless device is refused rather than read up to the limit.
  EXPECT_FALSE(common::readRegularFile("/dev/zero", 1 << 20, true, &why));
  EXPECT_EQ(why, "it is not a regular file (a named pipe, a device or a socket)");
}

TEST(WindowFiles, AReplacedFileKeepsItsModeAndAReadStopsAtItsLimit) {
  qelt::test::TempDir dir;
  const std::string file = dir.file("map");
  putText(file, "0123456789");
  ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
  EXPECT_TRUE(common::writeFileReplacing(q(file), "abcdefghij"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Masking with 07777 drops the file-type bits, leaving the permission bits set to 0604 above.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // With cut false a file longer than the limit gives no value; with cut true it gives its first
  // limit bytes, so on the 10-byte file limit 9 fails and limit 4 gives abcd.
  struct Case {
    uint64_t limit;
    bool cut;
    std::optional<QByteArray> want;
  } cases[] = {{10, false, QByteArray("abcdefghij")},
               {100, false, QByteArray("abcdefghij")},
               {9, false, std::nullopt},
               {4, true, QByteArray("abcd")},
               {0, true, QByteArray()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(common::readRegularFile(q(file), c.limit, c.cut), c.want);
  }
}

}  // namespace
