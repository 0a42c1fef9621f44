// libFuzzer target over one compressed-data decoder, chosen at build time by
// QELT_FUZZ_DECODER (a function taking the file's bytes).
#include <cstddef>
#include <cstdint>
#include <span>

#include "server/OpSupport.h"
#include "server/ops/lossless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    (void)qelt::QELT_FUZZ_DECODER(std::span<const uint8_t>(data, size));
  } catch (const qelt::BadInput&) {
    // A refused header is a clean failure.
  }
  return 0;
}
