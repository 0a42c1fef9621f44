// Operations of the filters family.
#include "server/Registry.h"

namespace qelt {

void registerFiltersOps(OpTable&) {}

}  // namespace qelt
