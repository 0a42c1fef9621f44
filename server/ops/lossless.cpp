// Operations of the lossless family.
#include "server/Registry.h"

namespace qelt {

void registerLosslessOps(OpTable&) {}

}  // namespace qelt
