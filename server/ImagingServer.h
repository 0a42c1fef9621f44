// The imaging server: every image operation, by handle.
//
// Each family of operations is declared in its own header under server/api/
// and defined beside its algorithms under server/ops/. The methods are thin:
// they look up handles in the process-wide Store, call the pure function and
// store the result. An instance holds no state of its own, so any number of
// instances share the same images.
#pragma once

#include "server/api/Arith.h"
#include "server/api/Basics.h"
#include "server/api/Display.h"
#include "server/api/Edges.h"
#include "server/api/Features.h"
#include "server/api/Filters.h"
#include "server/api/Geometry.h"
#include "server/api/Histogram.h"
#include "server/api/Lossless.h"
#include "server/api/Lossy.h"
#include "server/api/Segment.h"
#include "server/api/Transforms.h"

namespace qelt {

class ImagingServer : public ServerBasics,
                      public ServerDisplay,
                      public ServerFilters,
                      public ServerTransforms,
                      public ServerGeometry,
                      public ServerHistogram,
                      public ServerArith,
                      public ServerSegment,
                      public ServerEdges,
                      public ServerFeatures,
                      public ServerLossless,
                      public ServerLossy {};

}  // namespace qelt
