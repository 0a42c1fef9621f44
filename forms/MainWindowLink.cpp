#include "forms/MainWindowLink.h"

#include <cstdlib>

namespace forms {

namespace {
MainWindowLink* g_link = nullptr;
}

MainWindowLink& mainWindow() {
  if (!g_link) std::abort();
  return *g_link;
}

MainWindowLink* mainWindowIfAny() { return g_link; }

void setMainWindow(MainWindowLink* link) { g_link = link; }

}  // namespace forms
