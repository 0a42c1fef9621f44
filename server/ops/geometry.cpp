// Operations of the geometry family.
#include "server/Registry.h"

namespace qelt {

void registerGeometryOps(OpTable&) {}

}  // namespace qelt
