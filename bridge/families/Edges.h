/*
 * Declares BridgeEdges, sharing one BridgeCore base through virtual inheritance.
 */
#pragma once

#include "bridge/BridgeCore.h"

namespace qelt {

class BridgeEdges : public virtual BridgeCore {
 public:
};

}  // namespace qelt
