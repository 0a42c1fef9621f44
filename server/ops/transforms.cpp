// Operations of the transforms family.
#include "server/Registry.h"

namespace qelt {

void registerTransformsOps(OpTable&) {}

}  // namespace qelt
