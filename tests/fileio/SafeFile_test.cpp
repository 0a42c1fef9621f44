// The one write path of every file the program writes, and the opening of a
// file to be read: full disks, special files, owners and set-ID bits.
#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
// mode (set-ID bits too, as the owner is the same). (A file that no one may
// write is not replaced: AnotherUsersReadOnlyFileIsLeftAsItIs.)
TEST(SafeFile, RootKeepsTheOwnerGroupAndModeOfTheFileReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  test::TempDir dir;
  struct Case {
    mode_t mode;
  } cases[] = {{0640}, {0600}, {04755}, {02750}, {0200}};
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

// A user who replaces another user's set-ID file (one the user's group may
// write, in a folder open to all) cannot keep its owner: the new file is the
// user's, without the set-ID bits.
TEST(SafeFile, SetIdBitsNeverGoToAFileWhoseOwnerChanged) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  const std::string file = dir.file("tool");
  putText(file, "old");
  ASSERT_EQ(::chown(file.c_str(), 4000, 3000), 0);
  ASSERT_EQ(::chmod(file.c_str(), 06775), 0);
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
  EXPECT_EQ(st.st_mode & 07777, 0775u);
  EXPECT_EQ(fileText(file), "new");
}

// Runs `fn` in a child process as user and group `id`; its exit status.
int asUser(uid_t id, const std::function<bool()>& fn) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(2);
    ::_exit(fn() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Another user's file is replaced only where its mode lets the writer write
// it; a file no one may write is not replaced even by root. A user's own
// read-only file is the user's to replace.
TEST(SafeFile, AnotherUsersReadOnlyFileIsLeftAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  struct Case {
    const char* name;
    uid_t owner, writer;
    mode_t mode;
    bool replaced;
  } cases[] = {
      {"root, another user's file no one may write", 1234, 0, 0444, false},
      {"root, another user's file its owner may write", 1234, 0, 0644, true},
      {"a user, another user's file only its owner may write", 4000, 3000, 0644, false},
      {"a user, another user's file all may write", 4000, 3000, 0666, true},
      {"a user, the user's own read-only file", 3000, 3000, 0444, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("theirs");
    ::unlink(file.c_str());
    putText(file, "old");
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    std::string why;
    if (c.writer == 0) {
      why = writeReason(file, "new");
    } else {
      ASSERT_EQ(asUser(c.writer, [&] { return writeReason(file, "new").empty(); }), c.replaced ? 0 : 1);
    }
    EXPECT_EQ(fileText(file), c.replaced ? "new" : "old");
    if (c.writer == 0 && !c.replaced) EXPECT_NE(why.find("another user's and read-only"), std::string::npos) << why;
    EXPECT_EQ(statOf(file).st_mode & 07777, c.mode);
  }
}

// The extended attributes of the file replaced (the user's own, access
// control lists, labels) stay with the new one.
TEST(SafeFile, ExtendedAttributesStayWithTheFileReplaced) {
  test::TempDir dir;
  const std::string file = dir.file("tagged");
  putText(file, "old");
  if (::setxattr(file.c_str(), "user.origin", "camera 2", 8, 0) != 0)
    GTEST_SKIP() << "no extended attributes on this file system: " << std::strerror(errno);
  ASSERT_EQ(::setxattr(file.c_str(), "user.empty", "", 0, 0), 0);
  EXPECT_EQ(writeReason(file, "new"), "");
  EXPECT_EQ(fileText(file), "new");
  char value[64] = {};
  EXPECT_EQ(::getxattr(file.c_str(), "user.origin", value, sizeof value), 8);
  EXPECT_EQ(std::string(value), "camera 2");
  EXPECT_EQ(::getxattr(file.c_str(), "user.empty", value, sizeof value), 0);
}

// An attribute's value, or nullopt when the file (a link not followed) has
// none of that name.
std::optional<std::string> attributeOf(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<size_t>(n));
}

// Owner, mode and extended attributes come from the file checked before the
// write. Root saves over a file in another user's folder; should that user
// swap the name for a link to a root-only file while the bytes are written,
// the new file (which is the user's) gets neither that file's attributes nor
// its capability. A file capability never goes to new contents, not even
// the file's own.
TEST(SafeFile, TheNewFileTakesTheAttributesOfTheFileCheckedNotOfWhatTheNameLeadsToLater) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set a file capability and to act for another user";
  test::TempDir dir;
  // cap_dac_override,cap_net_raw=ep as the kernel keeps it: revision 2 with
  // the effective flag, permitted bits 1 and 13, in little-endian words.
  const std::string capability("\x01\x00\x00\x02\x02\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                               20);
  const std::string secret = dir.file("secret"), home = dir.file("home"), file = home + "/photo";
  putText(secret, "root only");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  if (::setxattr(secret.c_str(), "user.secret", "root", 4, 0) != 0)
    GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
  if (::setxattr(secret.c_str(), "security.capability", capability.data(), capability.size(), 0) != 0)
    GTEST_SKIP() << "no file capabilities on this file system: " << std::strerror(errno);
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(::chown(home.c_str(), 1234, 1234), 0);
  struct Case {
    const char* name;
    bool ownCapability, swap;
  } cases[] = {
      {"a plain save", false, false},
      {"a plain save of a file with a capability", true, false},
      {"the name swapped for a link to a root-only file during the write", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(file.c_str());
    putText(file, "old");
    ASSERT_EQ(::chown(file.c_str(), 1234, 1234), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "camera 2", 8, 0), 0);
    if (c.ownCapability)
      ASSERT_EQ(::setxattr(file.c_str(), "security.capability", capability.data(), capability.size(), 0), 0);
    fileio::writeFileAtomically(file, [&](int fd) {
      ASSERT_TRUE(fileio::writeAll(fd, reinterpret_cast<const uint8_t*>("new"), 3));
      if (!c.swap) return;
      ASSERT_EQ(::unlink(file.c_str()), 0);
      ASSERT_EQ(::symlink(secret.c_str(), file.c_str()), 0);
    });
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 1234u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(fileText(file), "new");
    EXPECT_EQ(attributeOf(file, "user.origin"), "camera 2");
    EXPECT_EQ(attributeOf(file, "user.secret"), std::nullopt);
    EXPECT_EQ(attributeOf(file, "security.capability"), std::nullopt);
    // The root-only file is as it was.
    EXPECT_EQ(fileText(secret), "root only");
    EXPECT_EQ(statOf(secret).st_mode & 07777, 0600u);
    EXPECT_EQ(attributeOf(secret, "user.secret"), "root");
    EXPECT_EQ(attributeOf(secret, "security.capability"), capability);
  }
}

// An access control list as the kernel keeps it in "system.posix_acl_access":
// version 2, then each entry's tag, permissions and id (-1 for the entries of
// owner, group, mask and others), sorted by tag and id.
enum : uint16_t { kAclOwner = 1, kAclUser = 2, kAclGroup = 4, kAclNamedGroup = 8, kAclMask = 0x10, kAclOthers = 0x20 };
std::string accessList(const std::vector<std::array<uint32_t, 3>>& entries) {
  std::string acl("\x02\x00\x00\x00", 4);
  for (const auto& [tag, perm, id] : entries) {
    const uint32_t words[2] = {tag | perm << 16, tag == kAclUser || tag == kAclNamedGroup ? id : 0xFFFFFFFFu};
    for (const uint32_t w : words)
      for (int b = 0; b < 4; ++b) acl += char(w >> (8 * b) & 0xFF);
  }
  return acl;
}

// Runs `fn` in a child process in a mount namespace of its own whose /proc is
// an empty tmpfs, as user `uid` of group `gid` (root for 0); its answer, or
// nullopt with the reason in `skip` where such a namespace cannot be had (a
// child that fails otherwise answers how it ended).
std::optional<std::string> withoutProc(uid_t uid, gid_t gid, const std::function<std::string()>& fn,
                                       std::string& skip) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe to the child";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // Private first: the tmpfs must not reach the mount namespace of the tests.
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(10);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(11);
    if (::mount("tmpfs", "/proc", "tmpfs", 0, "size=16k") != 0) ::_exit(12);
    if (::access("/proc/self/fd", F_OK) == 0) ::_exit(13);
    if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(14);
    const std::string answer = fn();
    const bool sent = ::write(out[1], answer.data(), answer.size()) == ssize_t(answer.size());
    ::_exit(sent ? 0 : 15);
  }
  ::close(out[1]);
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) answer.append(buf, size_t(n));
  ::close(out[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return "the child could not be run";
  if (!WIFEXITED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status));
  switch (WEXITSTATUS(status)) {
    case 0:
      return answer;
    case 10:
      skip = "no mount namespace may be made here";
      break;
    case 11:
      skip = "the mount namespace cannot be made private";
      break;
    case 12:
      skip = "no tmpfs may be mounted on /proc";
      break;
    case 13:
      skip = "/proc is still there";
      break;
    default:
      return "the child failed with " + std::to_string(WEXITSTATUS(status));
  }
  return std::nullopt;
}

// Whether user `uid` of group `gid` may open `path` with `flags`.
bool mayOpen(uid_t uid, gid_t gid, const std::string& path, int flags) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Without /proc, a save still keeps the extended attributes of the file
// replaced, its access control list among them, reading them from the file
// itself (opened for reading, or else for writing); where they cannot be read
// the save is refused with the reason and the old file stays as it was. A
// root:staff file whose list keeps staff out (the group's bits then read the
// list's mask, rw-) would otherwise come out open to staff.
TEST(SafeFile, WithoutProcASaveKeepsTheAttributesAndAccessListOrIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a mount namespace and to act as other users";
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  constexpr uid_t kUser = 3000, kReader = 3001, kMember = 3002;
  constexpr gid_t kStaff = 2345;
  // The owner's permissions as given; a user who may read it, the group
  // kept out, others too.
  const auto listFor = [&](uint32_t owner) {
    return accessList(
        {{kAclOwner, owner, 0}, {kAclUser, 4, kReader}, {kAclGroup, 0, 0}, {kAclMask, 6, 0}, {kAclOthers, 0, 0}});
  };
  {
    const std::string probe = dir.file("probe"), acl = listFor(6);
    putText(probe, "");
    if (::setxattr(probe.c_str(), "user.note", "x", 1, 0) != 0)
      GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
    if (::setxattr(probe.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
      GTEST_SKIP() << "no access control lists on this file system: " << std::strerror(errno);
    ::unlink(probe.c_str());
  }
  const std::string target = dir.file("target"), link = dir.file("link");
  putText(target, "linked");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    int listOwner;  // the owner's permissions in the file's list; -1 for no list
    bool note;      // with an attribute "user.note"
    uid_t writer;
    const char* refusal;  // nullptr when the save goes through
  } cases[] = {
      {"root, a root:staff file whose list keeps staff out", 0, kStaff, 0640, 6, true, 0, nullptr},
      {"a user, the user's own file", kUser, kUser, 0600, -1, true, kUser, nullptr},
      {"a user, the user's own file with a list, which it may only write", kUser, kUser, 0200, 2, false, kUser,
       nullptr},
      {"a user, the user's own file with a note, which it may only write", kUser, kUser, 0200, -1, true, kUser,
       "its extended attributes cannot be read (Permission denied)"},
      {"a user, the user's own file it may neither read nor write", kUser, kUser, 0, -1, true, kUser,
       "its extended attributes cannot be read (/proc is not mounted, and the file cannot be opened: Permission "
       "denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("noted");
    ::unlink(file.c_str());
    putText(file, "old");
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.note) {
      ASSERT_EQ(::setxattr(file.c_str(), "user.note", "kept", 4, 0), 0);
    }
    const std::string acl = c.listOwner < 0 ? std::string() : listFor(uint32_t(c.listOwner));
    if (!acl.empty()) {
      ASSERT_EQ(::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    }
    const mode_t mode = statOf(file).st_mode & 07777;
    std::string skip;
    const std::optional<std::string> why = withoutProc(
        c.writer, c.writer, [&] { return writeReason(file, "new"); }, skip);
    if (!why) GTEST_SKIP() << skip;
    if (c.refusal) {
      EXPECT_EQ(*why, "cannot write " + file + ": " + c.refusal);
      EXPECT_EQ(fileText(file), "old");
    } else {
      EXPECT_EQ(*why, "");
      EXPECT_EQ(fileText(file), "new");
    }
    const struct stat st = statOf(file);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(attributeOf(file, "user.note"), c.note ? std::optional<std::string>("kept") : std::nullopt);
    EXPECT_EQ(attributeOf(file, "system.posix_acl_access"), acl.empty() ? std::nullopt : std::optional(acl));
    if (!acl.empty()) {
      EXPECT_FALSE(mayOpen(kMember, kStaff, file, O_RDONLY)) << "a member of staff reads the file";
      EXPECT_FALSE(mayOpen(kMember, kStaff, file, O_WRONLY)) << "a member of staff writes the file";
      EXPECT_TRUE(mayOpen(kReader, kReader, file, O_RDONLY)) << "the user the list lets read it cannot";
      EXPECT_FALSE(mayOpen(kReader, kReader, file, O_WRONLY));
    }
  }
  // Through a link, the file the link leads to cannot be found without /proc.
  std::string skip;
  const std::optional<std::string> why = withoutProc(
      0, 0, [&] { return writeReason(link, "new"); }, skip);
  if (!why) GTEST_SKIP() << skip;
  EXPECT_NE(why->find("/proc is not mounted"), std::string::npos) << *why;
  EXPECT_EQ(fileText(target), "linked");
  EXPECT_EQ(test::SpecialFiles::kind(link), 'l');
}

// A folder whose default access list lets user 65534 in gives that list to
// every file made in it, the save's temporary file too. A save over a
// root:root file of mode 640 with no list of its own, which that user cannot
// read, leaves the file as closed as it was: no list, the same mode, the user
// kept out; a file with a list of its own keeps that list; a new file keeps
// what the folder gives. With /proc and without it.
TEST(SafeFile, AFoldersDefaultListDoesNotOpenASavedFileThatHadNone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a mount namespace and to act as another user";
  constexpr const char* kAccess = "system.posix_acl_access";
  constexpr uid_t kNobody = 65534, kReader = 3001;
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  const std::string folder = dir.file("a");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // user::rwx user:65534:rwx group::r-x mask::rwx other::---
  const std::string folderList =
      accessList({{kAclOwner, 7, 0}, {kAclUser, 7, kNobody}, {kAclGroup, 5, 0}, {kAclMask, 7, 0}, {kAclOthers, 0, 0}});
  if (::setxattr(folder.c_str(), "system.posix_acl_default", folderList.data(), folderList.size(), 0) != 0)
    GTEST_SKIP() << "no default access lists on this file system: " << std::strerror(errno);
  // A list of the file's own: a reader named, the group and others kept out.
  const std::string ownList =
      accessList({{kAclOwner, 6, 0}, {kAclUser, 4, kReader}, {kAclGroup, 0, 0}, {kAclMask, 4, 0}, {kAclOthers, 0, 0}});
  enum Old { kNone, kPlain, kListed };
  struct Case {
    const char* name;
    bool proc;
    Old old;
  } cases[] = {
      {"with /proc, a file without a list", true, kPlain},
      {"with /proc, a file with a list of its own", true, kListed},
      {"with /proc, a new file", true, kNone},
      {"without /proc, a file without a list", false, kPlain},
      {"without /proc, a file with a list of its own", false, kListed},
      {"without /proc, a new file", false, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder + "/plain.ppm";
    ::unlink(file.c_str());
    if (c.old != kNone) {
      // Made as a plain file, then its inherited list taken off: the old file
      // had none.
      putText(file, "old");
      ASSERT_EQ(::removexattr(file.c_str(), kAccess), 0) << std::strerror(errno);
      ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
      if (c.old == kListed) {
        ASSERT_EQ(::setxattr(file.c_str(), kAccess, ownList.data(), ownList.size(), 0), 0);
      }
      ASSERT_FALSE(mayOpen(kNobody, kNobody, file, O_RDONLY)) << "the old file is open to user 65534";
    }
    const auto save = [&] { return writeReason(file, "new"); };
    std::string skip;
    const std::optional<std::string> why = c.proc ? std::optional(save()) : withoutProc(0, 0, save, skip);
    if (!why) GTEST_SKIP() << skip;
    EXPECT_EQ(*why, "");
    EXPECT_EQ(fileText(file), "new");
    if (c.old == kNone) {
      // Any program's new file in this folder takes the folder's list.
      EXPECT_NE(attributeOf(file, kAccess), std::nullopt);
      continue;
    }
    const struct stat st = statOf(file);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(attributeOf(file, kAccess), c.old == kListed ? std::optional(ownList) : std::nullopt);
    EXPECT_FALSE(mayOpen(kNobody, kNobody, file, O_RDONLY)) << "user 65534 reads the saved file";
    EXPECT_EQ(mayOpen(kReader, kReader, file, O_RDONLY), c.old == kListed);
  }
}

// A file whose list could not be given to the new file takes a mode that
// lets no one in whom the list kept out: each class of the mode gets the
// least the list gave anyone in it.
TEST(SafeFile, AModeInPlaceOfAnAccessListLetsNoOneInTheListKeptOut) {
  struct Case {
    const char* name;
    std::string acl;
    mode_t mode, expected;
  } cases[] = {
      {"the group kept out, the mask rw-",
       accessList({{kAclOwner, 6, 0}, {kAclGroup, 0, 0}, {kAclMask, 6, 0}, {kAclOthers, 0, 0}}), 0660, 0600},
      {"set-ID bits stay", accessList({{kAclOwner, 7, 0}, {kAclGroup, 0, 0}, {kAclMask, 7, 0}, {kAclOthers, 5, 0}}),
       06775, 06705},
      {"the group within the mask",
       accessList({{kAclOwner, 6, 0}, {kAclGroup, 6, 0}, {kAclMask, 4, 0}, {kAclOthers, 4, 0}}), 0644, 0644},
      {"a named user kept out, in the group or not",
       accessList({{kAclOwner, 6, 0}, {kAclUser, 0, 1234}, {kAclGroup, 6, 0}, {kAclMask, 6, 0}, {kAclOthers, 4, 0}}),
       0664, 0600},
      {"a named group given less than others",
       accessList(
           {{kAclOwner, 7, 0}, {kAclGroup, 6, 0}, {kAclNamedGroup, 4, 50}, {kAclMask, 7, 0}, {kAclOthers, 5, 0}}),
       0775, 0764},
      {"a named user given more than the mask",
       accessList({{kAclOwner, 7, 0}, {kAclUser, 7, 1234}, {kAclGroup, 4, 0}, {kAclMask, 4, 0}, {kAclOthers, 0, 0}}),
       0740, 0740},
      {"a list of another version", std::string("\x01\x00\x00\x00", 4) + std::string(8, '\0'), 0664, 0600},
      {"a list cut short", accessList({{kAclOwner, 6, 0}, {kAclGroup, 6, 0}, {kAclOthers, 4, 0}}).substr(0, 10), 0664,
       0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::span<const uint8_t> acl(reinterpret_cast<const uint8_t*>(c.acl.data()), c.acl.size());
    EXPECT_EQ(fileio::modeWithinAccessList(acl, c.mode), c.expected);
  }
}

// fs.protected_symlinks on for the life of the object (and as it was after):
// in a sticky folder that all may write, a link is followed only by its own
// user or the folder's owner. `why` says why it cannot be had.
struct ProtectedLinks {
  static constexpr const char* kSetting = "/proc/sys/fs/protected_symlinks";
  std::string before, why;
  bool on = false;
  ProtectedLinks() {
    before = fileText(kSetting);
    if (before.rfind("1", 0) == 0 || before.rfind("2", 0) == 0) {
      on = true;
      return;
    }
    std::ofstream(kSetting) << "1\n";
    on = fileText(kSetting).rfind("1", 0) == 0;
    if (!on) why = "fs.protected_symlinks is off and cannot be turned on here";
    else restore_ = true;
  }
  ~ProtectedLinks() {
    if (restore_) std::ofstream(kSetting) << before;
  }
  bool restore_ = false;
};

// The kernel resolves a link to the file written, and refuses where it
// refuses: root's save through a link that another user planted in a shared
// sticky folder leaves the root-only file it leads to alone. The same link
// of the folder's owner is followed.
TEST(SafeFile, LinksAreFollowedByTheKernelAndItsRefusalsHold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const ProtectedLinks protectedLinks;
  if (!protectedLinks.on) GTEST_SKIP() << protectedLinks.why;
  test::TempDir dir;
  const std::string shared = dir.file("shared"), secret = dir.file("secret");
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  putText(secret, "root only");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string planted = shared + "/planted", own = shared + "/own";
  ASSERT_EQ(::symlink(secret.c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), 1234, 1234), 0);
  const std::string why = writeReason(planted, "replaced");
  EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
  EXPECT_EQ(fileText(secret), "root only");
  EXPECT_EQ(test::SpecialFiles::kind(planted), 'l');
  // Nothing is left in either folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);

  ASSERT_EQ(::symlink(secret.c_str(), own.c_str()), 0);
  EXPECT_EQ(writeReason(own, "replaced"), "");
  EXPECT_EQ(fileText(secret), "replaced");
  EXPECT_EQ(statOf(secret).st_mode & 07777, 0600u);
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
