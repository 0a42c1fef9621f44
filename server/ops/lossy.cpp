// Operations of the lossy family.
#include "server/Registry.h"

namespace qelt {

void registerLossyOps(OpTable&) {}

}  // namespace qelt
