#include "server/io/ImageIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "server/io/IoSupport.h"

namespace qelt::io {

namespace {

std::atomic<uint64_t> g_maxBytes{0};
std::once_flag g_limitInit;

void initLimit() {
  std::call_once(g_limitInit, [] {
    uint64_t v = uint64_t(1) << 30;
    if (const char* env = std::getenv("QELT_MAX_IMAGE_BYTES")) {
      char* end = nullptr;
      unsigned long long n = std::strtoull(env, &end, 10);
      if (end != env && *end == '\0' && n > 0) v = n;
    }
    uint64_t expected = 0;
    g_maxBytes.compare_exchange_strong(expected, v);
  });
}

std::string errnoText(int e) { return std::strerror(e); }

// Writes all of `data` to `fd`; false (errno set) on failure.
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

// Writes `data` to a temporary file beside `path`, flushes it to the disk and
// renames it over `path`. On any failure the temporary file is removed and an
// existing `path` is left untouched.
void writeFileAtomically(const std::string& given, const detail::Out& data) {
  if (given.empty()) throw WriteError("cannot write: empty file name");
  // A symbolic link stays a link: the file it names is replaced.
  std::string path = given;
  struct stat old {};
  if (::lstat(path.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  // Only a regular file is ever replaced: renaming over a folder fails
  // anyway, and over a device or pipe (say /dev/null) it must not happen.
  if (::stat(path.c_str(), &old) == 0 && !S_ISREG(old.st_mode))
    throw WriteError("cannot write " + given + ": not a regular file");
  // The temporary file lives in the same folder (so the rename is atomic),
  // under a short hidden name (so a long file name cannot make it too long).
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string tmpl = (slash == std::string::npos ? "./" : folder) + ".qelt-write-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) throw WriteError("cannot write " + path + ": " + errnoText(errno));
  std::string tmp(name.data());
  auto failWith = [&](int e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw WriteError("cannot write " + path + ": " + errnoText(e));
  };
  // Permissions: those of the file replaced, else the usual 0666 less umask.
  struct stat st {};
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    mode_t um = ::umask(0);
    ::umask(um);
    mode = 0666 & ~um;
  }
  if (::fchmod(fd, mode) != 0) failWith(errno);
  if (!writeAll(fd, data.data(), data.size())) failWith(errno);
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) failWith(errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    throw WriteError("cannot write " + path + ": " + errnoText(e));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    throw WriteError("cannot write " + path + ": " + errnoText(e));
  }
}

}  // namespace

uint64_t maxImageBytes() {
  initLimit();
  return g_maxBytes.load();
}

void setMaxImageBytes(uint64_t bytes) {
  initLimit();
  g_maxBytes.store(bytes > 0 ? bytes : 1);
}

std::optional<Image> readImageMemory(std::span<const uint8_t> b) {
  using namespace detail;
  if (b.size() < 4) return std::nullopt;
  if (b[0] == 'P' && b[1] >= '1' && b[1] <= '6') return readPnm(b);
  // TIFF and BigTIFF, little- or big-endian
  if ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
      (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)))
    return readTiff(b);
  if (startsWith(b, "GIF8")) return readGif(b);
  if (b[0] == 0x59 && b[1] == 0xa6 && b[2] == 0x6a && b[3] == 0x95) return readSunRaster(b);
  if (b[0] == 0x01 && b[1] == 0xda) return readSgi(b);
  if (startsWith(b, "BM")) return readBmp(b);
  if (b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return readJpeg(b);
  if (startsWith(b, "ITX ")) return readItx(b);
  if (startsWith(b, "ELT ")) return readElt(b);
  if (startsWith(b, "%!PS")) return readPostScript(b);
  return std::nullopt;
}

std::optional<Image> readImageFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  uint64_t limit = maxImageBytes();
  if (static_cast<uint64_t>(st.st_size) / 4 > limit) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const size_t size = static_cast<size_t>(st.st_size);
  detail::Out data;
  try {
    data.resize(size);  // uninitialised
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return std::nullopt;
  }
  size_t got = 0;
  while (got < size) {
    ssize_t r = ::read(fd, data.data() + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  try {
    return readImageMemory(std::span<const uint8_t>(data.data(), got));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

bool canWrite(int32_t f) {
  switch (f) {
    case IF_PBM: case IF_PGM: case IF_PPM: case IF_EPS: case IF_TIF: case IF_GIF:
    case IF_RAS: case IF_ITX: case IF_IRIS: case IF_ELT: case IF_JPG: case IF_PS:
    case IF_BMP:
      return true;
    default:
      return false;
  }
}

namespace {

detail::Out encode(const Image& im, int32_t format, const WriteOptions& opt) {
  using namespace detail;
  if (im.empty()) throw WriteError("cannot write an empty image");
  Out out;
  switch (format) {
    case IF_PBM: case IF_PGM: case IF_PPM: writePnm(im, format, opt.asciiPnm, out); break;
    case IF_EPS: writePostScript(im, true, out); break;
    case IF_PS: writePostScript(im, false, out); break;
    case IF_TIF: writeTiff(im, opt, out); break;
    case IF_GIF: writeGif(im, out); break;
    case IF_RAS: writeSunRaster(im, out); break;
    case IF_ITX: writeItx(im, out); break;
    case IF_IRIS: writeSgi(im, out); break;
    case IF_ELT: writeElt(im, out); break;
    case IF_JPG: writeJpeg(im, opt.jpegQuality, out); break;
    case IF_BMP: writeBmp(im, out); break;
    default: throw WriteError("no writer for image format " + std::to_string(format));
  }
  return out;
}

}  // namespace

std::vector<uint8_t> encodeImage(const Image& im, int32_t format, const WriteOptions& opt) {
  detail::Out out = encode(im, format, opt);
  return {out.begin(), out.end()};
}

void writeImageFile(const Image& im, const std::string& path, int32_t format,
                    const WriteOptions& options) {
  detail::Out data;
  try {
    data = encode(im, format, options);
  } catch (const WriteError& e) {
    throw WriteError("cannot write " + path + ": " + e.what());
  } catch (const std::bad_alloc&) {
    throw WriteError("cannot write " + path + ": out of memory");
  } catch (const cv::Exception& e) {
    throw WriteError("cannot write " + path + ": " + e.what());
  }
  writeFileAtomically(path, data);
}

void writeImageFile(const Image& im, const std::string& path, int32_t format) {
  writeImageFile(im, path, format, WriteOptions{});
}

}  // namespace qelt::io
