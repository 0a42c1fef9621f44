#pragma once

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeLossy : public virtual BridgeCore {
 public:
};

}  // namespace qelt
