#pragma once

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeHistogram : public virtual BridgeCore {
 public:
};

}  // namespace qelt
