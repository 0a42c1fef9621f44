// libFuzzer target over the image-file readers: the bytes go to the entry
// points Read_Image uses, which pick the reader by content: once from memory,
// and once from a file (an in-memory file, named by /proc/self/fd), so the
// readers that read an open file where their format points or in chunks
// (TIFF, JPEG, GIF, PostScript) run on their file sources too. The chunks
// are made small for most inputs, so they end inside markers and fields.
// One executable per format, each with that format's seed corpus, so each
// run works on one reader's code.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "server/io/ImageIO.h"
#include "server/io/IoSupport.h"

namespace {

// The in-memory file the inputs are written to, made once.
int inputFile() {
  static const int fd = [] {
    const int f = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (f < 0) std::abort();
    return f;
  }();
  return fd;
}

bool putInput(int fd, const uint8_t* data, size_t size) {
  if (::ftruncate(fd, 0) != 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t w = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)qelt::io::readImageMemory(std::span<const uint8_t>(data, size));
  const int fd = inputFile();
  if (!putInput(fd, data, size)) std::abort();
  // Chunks of 1 to 509 bytes, or the usual size for every third input.
  qelt::io::detail::setChunkBytes(size % 3 == 0 ? 0 : 1 + size % 509);
  (void)qelt::io::readImageFile("/proc/self/fd/" + std::to_string(fd));
  return 0;
}
