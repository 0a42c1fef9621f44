#include "forms/BlockTransforms.h"

#include "bridge/QELT_OP.h"

namespace forms {

std::optional<int32_t> forwardTransform(int32_t program, int32_t image, int32_t block) {
  auto& op = ImagingOp();
  switch (program) {
    case 39: return op.Dct_Transform(image, block);
    case 41: return op.Fft_Transform(image, block);
    case 43: return op.Walhad_Transform(image, 1, block);
    case 45: return op.Walhad_Transform(image, 3, block);
    case 47: return op.Haar_Transform(image, 1, block);
    default: return std::nullopt;
  }
}

std::optional<int32_t> inverseTransform(int32_t program, int32_t image, int32_t block) {
  auto& op = ImagingOp();
  switch (program) {
    case 39: return op.IDct_Transform(image, block);
    case 41: return op.IFft_Transform(image, block);
    case 43: return op.Walhad_Transform(image, 0, block);
    case 45: return op.Walhad_Transform(image, 2, block);
    case 47: return op.Haar_Transform(image, 0, block);
    default: return std::nullopt;
  }
}

}  // namespace forms
