// libFuzzer target over one compressed-data decoder, chosen at build time by
// QELT_FUZZ_DECODER (a function of the file's bytes).
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/decoders.h"
#include "server/OpSupport.h"

using namespace qelt;
using namespace qelt::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    (void)QELT_FUZZ_DECODER(std::span<const uint8_t>(data, size));
  } catch (const BadInput&) {
    // A refused header: the decoder's method answers its failure value.
  }
  return 0;
}
