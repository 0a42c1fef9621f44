#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "server/Variant.h"

namespace qelt {

class ServerSegment {
 public:
};

}  // namespace qelt
