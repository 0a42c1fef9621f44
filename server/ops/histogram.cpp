// Operations of the histogram family.
#include "server/Registry.h"

namespace qelt {

void registerHistogramOps(OpTable&) {}

}  // namespace qelt
