// libFuzzer target over the image-file readers: the bytes go to the entry
// point Read_Image uses, which picks the reader by content. One executable
// per format, each with that format's seed corpus, so each run works on one
// reader's code.
#include <cstddef>
#include <cstdint>
#include <span>

#include "server/io/ImageIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)qelt::io::readImageMemory(std::span<const uint8_t>(data, size));
  return 0;
}
