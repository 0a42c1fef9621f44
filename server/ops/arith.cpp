// Operations of the arith family.
#include "server/Registry.h"

namespace qelt {

void registerArithOps(OpTable&) {}

}  // namespace qelt
