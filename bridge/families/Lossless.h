#pragma once

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeLossless : public virtual BridgeCore {
 public:
};

}  // namespace qelt
