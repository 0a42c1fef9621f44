// Operations of the edges family.
#include "server/Registry.h"

namespace qelt {

void registerEdgesOps(OpTable&) {}

}  // namespace qelt
