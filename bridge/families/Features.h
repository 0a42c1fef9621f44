#pragma once

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeFeatures : public virtual BridgeCore {
 public:
};

}  // namespace qelt
