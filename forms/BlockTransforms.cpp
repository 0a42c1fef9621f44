#include "forms/BlockTransforms.h"

#include "bridge/QELT_OP.h"

namespace forms {

std::optional<int32_t> transformBlocks(int32_t program, TransformDirection direction, int32_t image,
                                       int32_t block) {
  auto& op = ImagingOp();
  const bool forward = direction == TransformDirection::Forward;
  // The Walsh-Hadamard and Haar calls take the direction as their first
  // number: Walsh 1 forward, 0 inverse; Hadamard 3 and 2; Haar 1 and 0.
  switch (program) {
    case 39: return forward ? op.Dct_Transform(image, block) : op.IDct_Transform(image, block);
    case 41: return forward ? op.Fft_Transform(image, block) : op.IFft_Transform(image, block);
    case 43: return op.Walhad_Transform(image, forward ? 1 : 0, block);
    case 45: return op.Walhad_Transform(image, forward ? 3 : 2, block);
    case 47: return op.Haar_Transform(image, forward ? 1 : 0, block);
    default: return std::nullopt;
  }
}

}  // namespace forms
