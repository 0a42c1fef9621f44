// Test pictures for benchmarks: photographs tiled up to a large size.
#pragma once

#include <functional>
#include <string>

#include "server/Image.h"

namespace qelt::bench {

// camera.pgm (grey) or astronaut.ppm (colour) tiled to size x size, as BYTE.
Image photo(bool colour, int size = 4096);
// The same converted to `dataType`.
Image photoAs(bool colour, int32_t dataType, int size = 4096);
std::string imagePath(const std::string& name);

// Registers benchmark `name` measuring `ours` against `peer` paired: after one
// warm-up call of each, `rounds` rounds call both, the order swapped every
// round, and the benchmark reports the median of the per-round time ratios
// ours / peer ("ratio", with the smallest and largest as "ratio_min" and
// "ratio_max"), each side's median time in ms, each side's median CPU time
// of the whole process per call in ms ("ours_cpu_ms", "peer_cpu_ms": every
// thread's work, to set against the same call on one thread) and the thread
// count. A pair
// whose calls take well under a millisecond (where the timer and the wake-up
// of the threads would be most of a single call) repeats each side's call in
// a round, the same number of times for both, so that a round times at least
// about 2 ms of each; the times reported stay per call.
// A loaded machine slows both calls of a round alike, so the ratio holds
// where separate figures drift. `threads` > 0 runs with that many OpenCV
// threads (ours and the peer alike); 0 keeps the default.
void pair(const std::string& name, std::function<void()> ours, std::function<void()> peer,
          int threads = 0, int rounds = 11);

}  // namespace qelt::bench
