/*
 * Declares BridgeArith, sharing one BridgeCore base through virtual inheritance.
 */
#pragma once

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeArith : public virtual BridgeCore {
 public:
};

}  // namespace qelt
