// Operations of the features family.
#include "server/Registry.h"

namespace qelt {

void registerFeaturesOps(OpTable&) {}

}  // namespace qelt
