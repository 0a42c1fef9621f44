#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "server/Variant.h"

namespace qelt {

class ServerArith {
 public:
};

}  // namespace qelt
