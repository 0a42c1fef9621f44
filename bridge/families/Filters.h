#pragma once

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeFilters : public virtual BridgeCore {
 public:
};

}  // namespace qelt
