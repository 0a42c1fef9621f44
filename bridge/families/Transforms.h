#pragma once

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeTransforms : public virtual BridgeCore {
 public:
};

}  // namespace qelt
