#include "fileio/SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

namespace qelt::fileio {

namespace {

std::string errnoText(int e) { return std::strerror(e); }

// Temporary files are named kTempPrefix plus six characters (mkstemp).
constexpr const char* kTempPrefix = ".qelt-write-";

// The file that a name leads to, found by the kernel: the name is opened
// (for nothing but this look-up), so the kernel follows the symbolic links
// and refuses where it refuses (a loop, or a link that fs.protected_symlinks
// forbids in a sticky shared folder); its answer gives the file's own path.
// A link that leads nowhere has its file created by the kernel the same way
// (`created` then set). A plain missing name is `given` itself. The file
// found stays open (`fd`, for no reading or writing): the checks, and the
// owner, mode and extended attributes the new file takes, are those of this
// one file, whatever the name leads to later.
struct Target {
  std::string path;
  bool exists = false;
  bool created = false;
  int fd = -1;
  struct stat st {};
};

// The path the kernel gives an open descriptor ("(deleted)" and the like
// are caught by the caller's check that the path leads to the same file).
bool pathOfDescriptor(int fd, std::string& path) {
  std::vector<char> buf(PATH_MAX + 1);
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size() || buf[0] != '/') return false;
  path.assign(buf.data(), static_cast<size_t>(n));
  return true;
}

Target findTarget(const std::string& given) {
  const auto refuse = [&](int e) { return WriteError("cannot write " + given + ": " + errnoText(e)); };
  Target t;
  // The name itself, a link not followed.
  int fd = ::open(given.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) throw refuse(errno);
  if (fd < 0) {
    // A missing name (a missing folder is found by the write).
    t.path = given;
    return t;
  }
  FdCloser closer(fd);
  if (::fstat(fd, &t.st) != 0) throw refuse(errno);
  if (!S_ISLNK(t.st.st_mode)) {
    t.path = given;
    t.exists = true;
    t.fd = std::exchange(closer.fd, -1);
    return t;
  }
  ::close(std::exchange(closer.fd, -1));
  fd = ::open(given.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // A link to a name that does not exist yet: the kernel creates it,
    // following the link itself; the new empty file is then replaced.
    mode_t um = ::umask(0);
    ::umask(um);
    fd = ::open(given.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666 & ~um);
    t.created = fd >= 0;
  }
  if (fd < 0) throw refuse(errno);
  closer.fd = fd;
  if (::fstat(fd, &t.st) != 0) throw refuse(errno);
  if (!pathOfDescriptor(fd, t.path))
    throw WriteError("cannot write " + given + ": the file the link leads to cannot be found (/proc is not mounted)");
  // The path must still lead to the file opened.
  struct stat now {};
  if (::lstat(t.path.c_str(), &now) != 0 || now.st_dev != t.st.st_dev || now.st_ino != t.st.st_ino)
    throw WriteError("cannot write " + given + ": the file the link leads to changed while it was looked up");
  t.exists = !t.created;
  t.fd = std::exchange(closer.fd, -1);
  return t;
}

// True when a file is read-only to this process: its mode lets no one
// write it (whatever root may do), or the kernel would not let this process
// open it for writing.
bool readOnlyForUs(const std::string& path, const struct stat& st) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// Where the extended attributes of the file checked are read: through the
// descriptor's own entry in /proc, which leads to that file whatever its name
// now leads to and asks for no permission on the file (a descriptor opened
// only to find a file serves no flistxattr); where /proc is not there, through
// the file opened again by its path, for reading or else for writing, and
// found to be the same file. A file that can be read neither way has its
// attributes unknown: the write is refused (an ACL left behind unseen could
// leave the new file open to users the old one refused).
class AttributeSource {
 public:
  AttributeSource(const std::string& given, const std::string& path, int checked, const struct stat& st)
      : proc_("/proc/self/fd/" + std::to_string(checked)) {
    if (::listxattr(proc_.c_str(), nullptr, 0) >= 0 || errno == ENOTSUP) return;
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags);
    if (fd < 0)
      throw WriteError("cannot write " + given + ": its extended attributes cannot be read (/proc is not mounted, " +
                       "and the file cannot be opened: " + errnoText(errno) + ")");
    own_.fd = fd;
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
      throw WriteError("cannot write " + given + ": the file changed while it was looked up");
  }
  ssize_t list(char* names, size_t size) const {
    return own_.fd >= 0 ? ::flistxattr(own_.fd, names, size) : ::listxattr(proc_.c_str(), names, size);
  }
  ssize_t get(const char* name, void* value, size_t size) const {
    return own_.fd >= 0 ? ::fgetxattr(own_.fd, name, value, size) : ::getxattr(proc_.c_str(), name, value, size);
  }

 private:
  std::string proc_;
  FdCloser own_{-1};
};

// Reads a list of attribute names or an attribute's value whole, asking
// again while it grows between the two calls; -1 (errno set) on a failure.
template <typename Read>
ssize_t readWhole(std::vector<char>& out, Read read) {
  for (int tries = 0; tries < 8; ++tries) {
    const ssize_t size = read(nullptr, 0);
    if (size <= 0) return size;
    out.resize(static_cast<size_t>(size));
    const ssize_t got = read(out.data(), out.size());
    if (got >= 0 || errno != ERANGE) return got;
  }
  errno = ERANGE;
  return -1;
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Takes off the open file `to` the access control list that it inherited
// from its folder's default list when it was made. A file whose old version
// had no list of its own is then exactly as open as its mode says: with the
// inherited list left on, the mode set afterwards would change only the
// list's mask, and a user the folder's list names would keep reading it.
void dropInheritedAccessList(const std::string& given, int to) {
  if (::fremovexattr(to, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP) return;
  throw WriteError("cannot write " + given + ": the access list the folder gives a new file cannot be taken off (" +
                   errnoText(errno) + ")");
}

// Copies the extended attributes (ACLs, labels, the user's own) of the file
// checked to the open file `to`, as far as the process may set them, and
// answers the mode the new file may have: `mode`, or, where the file's ACL
// could not be given to the new file, no more than the ACL granted. Where
// the file checked has no access ACL, the new file keeps none either (not
// the one its folder's default ACL gave it). An attribute that cannot be
// read refuses the write. A file capability is never copied: it was granted
// to the old contents (the kernel drops one on any write).
mode_t copyExtendedAttributes(const AttributeSource& from, const std::string& given, int to, mode_t mode) {
  const auto unreadable = [&](int e) {
    return WriteError("cannot write " + given + ": its extended attributes cannot be read (" + errnoText(e) + ")");
  };
  std::vector<char> names, value;
  const ssize_t size = readWhole(names, [&](char* p, size_t n) { return from.list(p, n); });
  if (size < 0 && errno == ENOTSUP) {
    dropInheritedAccessList(given, to);
    return mode;
  }
  if (size < 0) throw unreadable(errno);
  bool accessList = false;
  for (size_t at = 0; at < static_cast<size_t>(size);) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (name == "security.capability") continue;
    const ssize_t got = readWhole(value, [&](char* p, size_t n) { return from.get(name.c_str(), p, n); });
    if (got < 0 && errno == ENODATA) continue;  // removed since it was listed
    if (got < 0) throw unreadable(errno);
    const bool copied = ::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(got), 0) == 0;
    if (name != kAccessAcl) continue;
    accessList = true;
    if (!copied) {
      // The list could not be given: the mode keeps out whom it kept out, and
      // the folder's list, if one was inherited, does not stay in its place.
      mode = modeWithinAccessList(std::span(reinterpret_cast<const uint8_t*>(value.data()), size_t(got)), mode);
      dropInheritedAccessList(given, to);
    }
  }
  if (!accessList) dropInheritedAccessList(given, to);
  return mode;
}

// Removes temporary files of our naming that a killed write left in `folder`:
// ours, regular, not locked by a write under way (a write holds a lock on its
// temporary file until it is renamed) and not just made.
void removeStaleTemporaries(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  const size_t prefixLen = std::strlen(kTempPrefix);
  const time_t now = ::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() != prefixLen + 6 || name.compare(0, prefixLen, kTempPrefix) != 0) continue;
    const int fd = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        now - st.st_mtime > 60 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(::dirfd(d), name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(d);
}

}  // namespace

mode_t modeWithinAccessList(std::span<const uint8_t> acl, mode_t mode) {
  // The kernel's form: a little-endian version 2, then entries of a 16-bit
  // tag, 16-bit permissions and a 32-bit id.
  const auto u16 = [&](size_t at) { return unsigned(acl[at]) | unsigned(acl[at + 1]) << 8; };
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || u16(0) != 2 || acl[2] != 0 || acl[3] != 0)
    return mode & ~mode_t(077);
  enum : unsigned { kUserObj = 1, kUser = 2, kGroupObj = 4, kGroup = 8, kMask = 0x10, kOther = 0x20 };
  unsigned owner = 7, group = 7, mask = 7, other = 7, namedUsers = 7, namedGroups = 7;
  for (size_t at = 4; at < acl.size(); at += 8) {
    const unsigned perm = u16(at + 2) & 7;
    switch (u16(at)) {
      case kUserObj: owner = perm; break;
      case kUser: namedUsers &= perm; break;
      case kGroupObj: group = perm; break;
      case kGroup: namedGroups &= perm; break;
      case kMask: mask = perm; break;
      case kOther: other = perm; break;
      default: return mode & ~mode_t(077);
    }
  }
  // What each class of the mode reaches, the least the list gave anyone in
  // it: the owner its own entry; a member of the file's group its group's
  // entry or a named user's, within the mask; anyone else the entry for
  // others, a named user's or a named group's, within the mask.
  const unsigned groupClass = group & mask & (namedUsers & mask);
  const unsigned otherClass = other & (namedUsers & mask) & (namedGroups & mask);
  const mode_t allowed = mode_t(owner << 6 | groupClass << 3 | otherClass);
  return (mode & ~mode_t(0777)) | (mode & allowed);
}

FdCloser::~FdCloser() {
  if (fd >= 0) ::close(fd);
}

bool writeAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n > (size_t(1) << 30) ? (size_t(1) << 30) : n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void writeFileAtomically(const std::string& given, std::span<const uint8_t> data) {
  writeFileAtomically(given, [&](int fd) {
    if (!writeAll(fd, data.data(), data.size())) throw std::system_error(errno, std::generic_category());
  });
}

void writeFileAtomically(const std::string& given, const std::function<void(int fd)>& fill) {
  if (given.empty()) throw WriteError("cannot write: empty file name");
  // A symbolic link stays a link: the file it leads to is replaced.
  Target target = findTarget(given);
  const FdCloser checked(target.fd);
  const std::string& path = target.path;
  const struct stat& old = target.st;
  const bool exists = target.exists;
  // A file made through a link for this write goes again when it fails.
  bool done = false;
  struct Unmade {
    const Target& t;
    const bool& done;
    ~Unmade() {
      struct stat st {};
      if (t.created && !done && ::lstat(t.path.c_str(), &st) == 0 && st.st_ino == t.st.st_ino &&
          st.st_dev == t.st.st_dev && st.st_size == 0)
        ::unlink(t.path.c_str());
    }
  } unmade{target, done};
  // Only a regular file is ever replaced: renaming over a folder fails
  // anyway, and over a device or pipe (say /dev/null) it must not happen.
  // Nor is a file with other hard links: the new file would split them.
  if (exists && !S_ISREG(old.st_mode)) throw WriteError("cannot write " + given + ": not a regular file");
  if (exists && old.st_nlink > 1)
    throw WriteError("cannot write " + given + ": the file has other hard links");
  // Another user's file is replaced only where its mode lets us write it.
  if (exists && old.st_uid != ::geteuid() && readOnlyForUs(path, old))
    throw WriteError("cannot write " + given + ": the file is another user's and read-only");
  // The temporary file lives in the same folder (so the rename is atomic),
  // under a short hidden name (so a long file name cannot make it too long).
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  removeStaleTemporaries(folder);
  std::string tmpl = (slash == std::string::npos ? "./" : folder) + kTempPrefix + "XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) throw WriteError("cannot write " + given + ": " + errnoText(errno));
  ::flock(fd, LOCK_EX);  // marks the write as under way until the file is closed
  std::string tmp(name.data());
  const auto discard = [&] {
    ::close(fd);
    ::unlink(tmp.c_str());
  };
  auto failWith = [&](int e) {
    discard();
    throw WriteError("cannot write " + given + ": " + errnoText(e));
  };
  try {
    fill(fd);
  } catch (const std::system_error& e) {
    failWith(e.code().value());
  } catch (...) {
    discard();
    throw;
  }
  // Owner, extended attributes and mode come after the bytes: a write
  // clears the set-ID bits and file capabilities of a file.
  mode_t mode;
  if (exists) {
    // The owner and group of the file replaced, where the process may give
    // them (root may; a user may give a group of its own). The mode is set
    // after this, as changing the owner clears the set-ID bits.
    struct stat made {};
    if (::fstat(fd, &made) != 0) failWith(errno);
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Neither the owner nor the group could be kept: the set-ID bits go.
    }
    if (::fstat(fd, &made) != 0) failWith(errno);
    const bool sameOwner = made.st_uid == old.st_uid && made.st_gid == old.st_gid;
    mode = old.st_mode & 07777;
    // Set-ID bits go only to a file of the same owner and group: anything
    // else would hand another user's privileges to the new owner.
    if (!sameOwner) mode &= ~mode_t(S_ISUID | S_ISGID);
    try {
      mode = copyExtendedAttributes(AttributeSource(given, path, target.fd, old), given, fd, mode);
    } catch (...) {
      discard();
      throw;
    }
  } else {
    mode_t um = ::umask(0);
    ::umask(um);
    mode = 0666 & ~um;
  }
  if (::fchmod(fd, mode) != 0) failWith(errno);
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) failWith(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) failWith(errno);
  done = true;
  if (::close(fd) != 0) throw WriteError("cannot write " + given + ": " + errnoText(errno));
}

int openRegularFile(const std::string& path, uint64_t& size, std::string* why) {
  auto setReason = [&](std::string text) {
    if (why) *why = std::move(text);
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    setReason(errnoText(errno));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    setReason(errnoText(errno));
  } else if (S_ISDIR(st.st_mode)) {
    setReason("it is a folder, not a file");
  } else if (!S_ISREG(st.st_mode) || st.st_size < 0) {
    setReason("it is not a regular file (a named pipe, a device or a socket)");
  } else {
    size = static_cast<uint64_t>(st.st_size);
    return fd;
  }
  ::close(fd);
  return -1;
}

bool readFully(int fd, uint8_t* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, dst + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) errno = 0;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

int64_t readUpTo(int fd, uint8_t* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, dst + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(got);
}

FileStreamBuf::int_type FileStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const int64_t n = readUpTo(fd_, reinterpret_cast<uint8_t*>(buf_), sizeof buf_);
  if (n <= 0) {
    if (n < 0 && !failed_) error_ = errno;
    failed_ = failed_ || n < 0;
    return traits_type::eof();
  }
  setg(buf_, buf_, buf_ + n);
  return traits_type::to_int_type(*gptr());
}

std::optional<std::vector<uint8_t>> readRegularFile(const std::string& path, uint64_t limit,
                                                    std::string* why) {
  uint64_t size = 0;
  FdCloser f{openRegularFile(path, size, why)};
  if (f.fd < 0) return std::nullopt;
  if (size > limit || size > SIZE_MAX) {
    if (why) *why = "the file is larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  std::vector<uint8_t> data;
  try {
    data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    if (why) *why = "there is not enough memory to read it";
    return std::nullopt;
  }
  if (!readFully(f.fd, data.data(), data.size())) {
    if (why) *why = errno ? errnoText(errno) : "the file became shorter while it was read";
    return std::nullopt;
  }
  // A file that grew while it was read is read as it was when opened.
  return data;
}

}  // namespace qelt::fileio
