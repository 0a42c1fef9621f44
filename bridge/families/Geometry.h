#pragma once

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeGeometry : public virtual BridgeCore {
 public:
};

}  // namespace qelt
