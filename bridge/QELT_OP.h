// QELT_OP: the one class through which the program asks the imaging server
// for image work. Each family of wrapper methods is declared in its own
// header under bridge/families/.
#pragma once

#include "bridge/MainServer.h"
#include "bridge/families/Arith.h"
#include "bridge/families/Basics.h"
#include "bridge/families/Edges.h"
#include "bridge/families/Features.h"
#include "bridge/families/Filters.h"
#include "bridge/families/Geometry.h"
#include "bridge/families/Histogram.h"
#include "bridge/families/Lossless.h"
#include "bridge/families/Lossy.h"
#include "bridge/families/Segment.h"
#include "bridge/families/Transforms.h"

namespace qelt {

class QELT_OP final : public BridgeBasics,
                      public BridgeFilters,
                      public BridgeTransforms,
                      public BridgeGeometry,
                      public BridgeHistogram,
                      public BridgeArith,
                      public BridgeSegment,
                      public BridgeEdges,
                      public BridgeFeatures,
                      public BridgeLossless,
                      public BridgeLossy {};

}  // namespace qelt

// The program-wide instances: ImagingOp, the one bridge, and MainImagingServer,
// the second, raw server instance whose few calls the windows make directly
// (bridge/MainServer.h). Both share the server's handles. Created by the main
// window at start.
namespace qelt {
void createImagingInstances();
}  // namespace qelt
qelt::QELT_OP& ImagingOp();
qelt::MainServer& MainImagingServer();
