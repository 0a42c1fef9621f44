// The one way files are written, and the one way a file is opened to be read.
//
// Writing: the bytes go to a temporary file beside the file that the name
// leads to, are flushed to the disk, and the temporary file is renamed over
// the old one, so a failed or killed write leaves an existing file as it was.
// Only a regular file is replaced: symbolic links are followed by the kernel
// (the name is opened to find the file), so what the kernel refuses is
// refused (a loop, a link that fs.protected_symlinks forbids in a sticky
// shared folder); a folder, a named pipe, a device, a socket, a file with
// other hard links and another user's file that is read-only to us (or to
// everyone) are refused. The file replaced keeps its mode, its extended
// attributes, and its owner and group where the process may give them (as
// root, a file of another user stays that user's); all of them are taken
// from the file that was checked, held open from the check on, never from
// the name again (which another user may point elsewhere meanwhile). The new
// file is no more open than the old one: an access control list it inherits
// from its folder's default list is taken off where the old file had none (a
// new file, with no old one, keeps what the folder gives it). A file
// whose attributes cannot be read is not replaced; where its access control
// list cannot be given to the new file, the new file's mode lets no one in
// whom the list kept out. A file whose owner or group could not be kept loses
// its set-user-ID and set-group-ID bits; a file capability, granted to the
// old contents, never goes to the new ones. Temporary files that a killed
// write left in the folder are removed. Every refusal and failure throws
// WriteError, whose text names the file and the reason.
//
// Reading: a file is opened only when it is a regular one (opened without
// blocking, so a named pipe or a device cannot stall the open, and checked on
// the open descriptor); readers then read no further than they need.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qelt::fileio {

// Why a write failed: "cannot write NAME: REASON".
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `data` as the whole new content of `path`.
void writeFileAtomically(const std::string& path, std::span<const uint8_t> data);
// The same with the bytes written by `fill` into the open temporary file; an
// exception from `fill` removes it and is passed on (std::system_error as
// WriteError with its reason).
void writeFileAtomically(const std::string& path, const std::function<void(int fd)>& fill);

// The mode a file may take in place of its access control list `acl` (as
// the system keeps it in "system.posix_acl_access") that could not be given
// to it: `mode` within what the list granted to every user of each class
// (owner, group, others), so the mode lets no one in whom the list kept out.
// A list that cannot be read leaves only the owner's bits.
mode_t modeWithinAccessList(std::span<const uint8_t> acl, mode_t mode);

// Writes all n bytes to `fd` at its offset; false (errno set) on failure.
bool writeAll(int fd, const uint8_t* data, size_t n);

// Opens `path` for reading only when it is a regular file. Returns the
// descriptor and sets `size`, or -1 (and the reason in `why`: the system's
// text, "it is a folder, not a file", or "it is not a regular file (a named
// pipe, a device or a socket)").
int openRegularFile(const std::string& path, uint64_t& size, std::string* why = nullptr);
// Reads exactly `n` bytes from `fd`; false on an early end (errno 0) or an
// error (errno set).
bool readFully(int fd, uint8_t* dst, size_t n);
// Reads up to `n` bytes, fewer only at the end of the file; the count read,
// or -1 (errno set) on an error.
int64_t readUpTo(int fd, uint8_t* dst, size_t n);
// The whole of a regular file of at most `limit` bytes; nullopt otherwise
// (the reason in `why`).
std::optional<std::vector<uint8_t>> readRegularFile(const std::string& path, uint64_t limit,
                                                    std::string* why = nullptr);

// An open file read as a stream, 64 KiB at a time, so that a reader holds
// no copy of the file and reads no further than it parses. The descriptor
// stays the caller's.
class FileStreamBuf : public std::streambuf {
 public:
  explicit FileStreamBuf(int fd) : fd_(fd) {}
  // True when a read failed (the stream then ended there), and its errno.
  bool failed() const { return failed_; }
  int error() const { return error_; }

 protected:
  int_type underflow() override;

 private:
  int fd_;
  bool failed_ = false;
  int error_ = 0;
  char buf_[1 << 16];
};

// Closes a descriptor when it goes out of scope.
struct FdCloser {
  int fd;
  explicit FdCloser(int f) : fd(f) {}
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  ~FdCloser();
};

}  // namespace qelt::fileio
