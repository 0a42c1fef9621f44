/*
 * Keeps one provider function; meshPointInput calls it each time it is asked, and answers nullptr
 * while none is set.
 */
#include "forms/MeshPointInput.h"

#include <utility>

namespace forms {

namespace {
std::function<MeshPointInput&()>& provider() {
  static std::function<MeshPointInput&()> p;
  return p;
}
}  // namespace

MeshPointInput* meshPointInput() { return provider() ? &provider()() : nullptr; }

void setMeshPointInput(std::function<MeshPointInput&()> p) { provider() = std::move(p); }

}  // namespace forms
