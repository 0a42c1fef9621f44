// The block transforms by the program number under which the transform
// history records them: 39 DCT, 41 FFT, 43 Walsh, 45 Hadamard, 47 Haar. The
// dialogs that transform an image, and undo a recorded transform, call them
// through here.
#pragma once

#include <cstdint>
#include <optional>

namespace forms {

enum class TransformDirection { Forward, Inverse };

// The transform of `image` in blocks of `block`, or its inverse (the
// bridge's answer); none for a program that is not one of the block
// transforms (no call made).
std::optional<int32_t> transformBlocks(int32_t program, TransformDirection direction, int32_t image,
                                       int32_t block);

}  // namespace forms
