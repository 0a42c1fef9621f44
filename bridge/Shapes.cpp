#include "bridge/Shapes.h"

#include "server/Circle.h"

namespace qelt::shapes {

bool insideCircle(int64_t dCol, int64_t dRow, double radius) { return qelt::insideCircle(dCol, dRow, radius); }

}  // namespace qelt::shapes
