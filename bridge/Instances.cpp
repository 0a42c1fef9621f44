#include <memory>

#include "bridge/QELT_OP.h"

namespace {
std::unique_ptr<qelt::QELT_OP> gImagingOp;
std::unique_ptr<qelt::MainServer> gMainServer;
}  // namespace

namespace qelt {

void createImagingInstances() {
  if (!gImagingOp) gImagingOp = std::make_unique<QELT_OP>();
  if (!gMainServer) gMainServer = std::make_unique<MainServer>();
}

}  // namespace qelt

// Created on first use when the main window has not made them yet (tests,
// tools).
qelt::QELT_OP& ImagingOp() {
  qelt::createImagingInstances();
  return *gImagingOp;
}

qelt::MainServer& MainImagingServer() {
  qelt::createImagingInstances();
  return *gMainServer;
}
