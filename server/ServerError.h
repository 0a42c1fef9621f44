// A failure of the server itself (out of memory, an internal error), as
// opposed to an operation that fails cleanly by returning 0 or -1.
#pragma once

#include <stdexcept>
#include <string>

namespace qelt {

class ServerError : public std::runtime_error {
 public:
  explicit ServerError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace qelt
