#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "server/Variant.h"

namespace qelt {

class ServerFilters {
 public:
};

}  // namespace qelt
