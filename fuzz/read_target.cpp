// libFuzzer target over one image-file reader, chosen at build time by
// QELT_FUZZ_READER (a function taking the file's bytes).
#include <cstddef>
#include <cstdint>
#include <span>

#include "server/io/IoSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)qelt::io::detail::QELT_FUZZ_READER(std::span<const uint8_t>(data, size));
  return 0;
}
