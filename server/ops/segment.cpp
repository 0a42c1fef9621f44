// Operations of the segment family.
#include "server/Registry.h"

namespace qelt {

void registerSegmentOps(OpTable&) {}

}  // namespace qelt
