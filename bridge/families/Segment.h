#pragma once

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeSegment : public virtual BridgeCore {
 public:
};

}  // namespace qelt
