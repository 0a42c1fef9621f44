// The one write path of every file the program writes, and the opening of a
// file to be read: full disks, special files, owners and set-ID bits.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fileio/SafeFile.h"
#include "tests/server/temp_dir.h"
#include "tests/support/hostile_files.h"

using namespace qelt;
using qelt::test::fileText;
using qelt::test::putText;

namespace {

// The writer's reason, or "" when the write succeeded.
std::string writeReason(const std::string& path, const std::string& text) {
  try {
    fileio::writeFileAtomically(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  } catch (const fileio::WriteError& e) {
    return e.what();
  }
  return "";
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

}  // namespace

TEST(SafeFile, AFullDiskLeavesTheOldFileAndSaysWhy) {
  test::SmallDisk disk(64);
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const std::string file = disk.file("data.txt");
  putText(file, "old contents");
  disk.fill();
  const std::string why = writeReason(file, std::string(200 * 1024, 'n'));
  EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
  EXPECT_NE(why.find(file), std::string::npos) << why;
  EXPECT_EQ(fileText(file), "old contents");
  // Nothing of the failed write is left beside it.
  for (const auto& e : std::filesystem::directory_iterator(disk.path))
    EXPECT_TRUE(e.path().filename() == "data.txt" || e.path().filename() == ".filler") << e.path();
}

TEST(SafeFile, SpecialFilesAreRefusedWithTheReasonAndLeftAsTheyAre) {
  test::TempDir dir;
  const test::SpecialFiles s(dir.path.string());
  struct Case {
    std::string path, reason;
    char kind;
  } cases[] = {{s.fifo, "not a regular file", 'p'},
               {s.device, "not a regular file", 'c'},
               {s.loop, "symbolic links", 'l'},
               {s.hardLinked, "hard links", 'f'}};
  for (const Case& c : cases) {
    if (c.path.empty()) continue;  // no device node without root
    SCOPED_TRACE(c.path);
    const std::string why = writeReason(c.path, "x");
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(test::SpecialFiles::kind(c.path), c.kind);
  }
  EXPECT_EQ(fileText(s.hardLink2), "shared");
}

// As root, a file of another user stays that user's, with its group and
// mode (set-ID bits too, as the owner is the same).
TEST(SafeFile, RootKeepsTheOwnerGroupAndModeOfTheFileReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  test::TempDir dir;
  struct Case {
    mode_t mode;
  } cases[] = {{0640}, {0444}, {0600}, {04755}, {02750}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string file = dir.file("owned");
    putText(file, "old");
    ASSERT_EQ(::chown(file.c_str(), 1234, 2345), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    EXPECT_EQ(writeReason(file, "new"), "");
    const struct stat st = statOf(file);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(fileText(file), "new");
  }
}

// A user who replaces another user's set-ID file (in a folder open to all)
// cannot keep its owner: the new file is the user's, without the set-ID
// bits.
TEST(SafeFile, SetIdBitsNeverGoToAFileWhoseOwnerChanged) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  const std::string file = dir.file("tool");
  putText(file, "old");
  ASSERT_EQ(::chown(file.c_str(), 4000, 4000), 0);
  ASSERT_EQ(::chmod(file.c_str(), 06755), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(3000) != 0 || ::setuid(3000) != 0) ::_exit(2);
    ::_exit(writeReason(file, "new").empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const struct stat st = statOf(file);
  EXPECT_EQ(st.st_uid, 3000u);
  EXPECT_EQ(st.st_gid, 3000u);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(fileText(file), "new");
}

TEST(SafeFile, ReadersOpenOnlyRegularFilesAndReadNoFurtherThanAsked) {
  test::TempDir dir;
  const test::SpecialFiles s(dir.path.string());
  uint64_t size = 0;
  std::string why;
  for (const std::string& p : {s.fifo, std::string("/dev/zero"), dir.path.string()}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(fileio::openRegularFile(p, size, &why), -1);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(fileio::readRegularFile(p, 1 << 20));
  }
  const std::string file = dir.file("ten");
  putText(file, "0123456789");
  EXPECT_FALSE(fileio::readRegularFile(file, 9, &why));
  EXPECT_NE(why.find("larger than 9 bytes"), std::string::npos) << why;
  const auto whole = fileio::readRegularFile(file, 10);
  ASSERT_TRUE(whole);
  EXPECT_EQ(std::string(whole->begin(), whole->end()), "0123456789");
}
