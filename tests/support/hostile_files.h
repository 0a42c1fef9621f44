// What a hostile user puts where a program writes or reads: a full disk,
// named pipes, device nodes, loops of links and hard-linked files. For the
// tests of every writer and reader; no Qt.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace qelt::test {

inline std::string fileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void putText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder that is a disk of its own of `kib` KiB (a tmpfs), or, where
// the process may not mount one, just a folder (`mounted` false and `why`
// the reason, for the test to skip with). `fill()` leaves the disk with no
// room for anything more.
struct SmallDisk {
  std::string path;
  bool mounted = false;
  std::string why;

  explicit SmallDisk(int kib = 64) {
    std::string t = (std::filesystem::temp_directory_path() / "qelt_disk_XXXXXX").string();
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    path = buf.data();
    own_ = true;
    mount(kib);
  }
  // The disk mounted over the existing folder `at` (its files hidden until
  // the disk goes).
  SmallDisk(const std::string& at, int kib) : path(at) { mount(kib); }
  ~SmallDisk() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    std::error_code ec;
    if (own_) std::filesystem::remove_all(path, ec);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  std::string file(const std::string& name) const { return path + "/" + name; }
  void mount(int kib) {
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0777";
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0)
      mounted = true;
    else
      why = std::string("mounting a small tmpfs is not permitted here (") + std::strerror(errno) + ")";
  }
  bool own_ = false;

  // Writes a filler file until the disk is full.
  void fill() const {
    const int fd = ::open(file(".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
};

// Special files in `folder`, by kind: a named pipe, a character device
// standing for /dev/null (made only as root: `device` empty otherwise), a
// loop of two symbolic links, and a file with a second hard link ("shared");
// each name ends in `extension` (".jpg") when one is given.
struct SpecialFiles {
  std::string fifo, device, loop, hardLinked, hardLink2;

  explicit SpecialFiles(const std::string& folder, const std::string& extension = "") {
    fifo = folder + "/pipe" + extension;
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    device = folder + "/null" + extension;
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device.clear();
    loop = folder + "/loop1" + extension;
    ::symlink(("loop2" + extension).c_str(), loop.c_str());
    ::symlink(("loop1" + extension).c_str(), (folder + "/loop2" + extension).c_str());
    hardLinked = folder + "/hard" + extension;
    hardLink2 = folder + "/hard2" + extension;
    putText(hardLinked, "shared");
    ::link(hardLinked.c_str(), hardLink2.c_str());
  }
  // The kind of file at `path` without following a link: 'p' pipe, 'c'
  // character device, 'l' link, 'f' regular file, '-' none.
  static char kind(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return '-';
    if (S_ISFIFO(st.st_mode)) return 'p';
    if (S_ISCHR(st.st_mode)) return 'c';
    if (S_ISLNK(st.st_mode)) return 'l';
    if (S_ISREG(st.st_mode)) return 'f';
    return '?';
  }
};

// Bytes this process has read through read() and its kin so far.
inline uint64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A sparse file of `bytes` zero bytes (it takes no room on the disk), with
// `head` at its start, and `tail` after them.
inline void sparseFile(const std::string& path, uint64_t bytes, const std::string& head = "",
                       const std::string& tail = "") {
  putText(path, head);
  if (::truncate(path.c_str(), static_cast<off_t>(bytes)) != 0) throw std::runtime_error("truncate");
  if (tail.empty()) return;
  std::ofstream f(path, std::ios::binary | std::ios::app);
  f << tail;
  if (!f.flush()) throw std::runtime_error("append");
}

}  // namespace qelt::test
