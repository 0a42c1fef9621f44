// Image handles as the server, the bridge and the windows pass them.
#pragma once

#include <cstdint>

namespace qelt {

// A method that hands back extra images through reference arguments makes an
// image only for an argument that does not hold kImageNotWanted when it is
// called: a caller that will not use an image says so by passing this value,
// and the method hands back 0 in its place (the image is not made at all).
// Any other value on the call (0 as a rule) asks for the image.
inline constexpr int32_t kImageNotWanted = -1;

}  // namespace qelt
