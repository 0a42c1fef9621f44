#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "server/Variant.h"

namespace qelt {

class ServerLossy {
 public:
};

}  // namespace qelt
