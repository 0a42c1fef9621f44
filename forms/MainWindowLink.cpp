/*
 * Keeps the set main window and its loader in two pointers: mainWindow answers the set one, else
 * the loader's, else aborts the program.
 */
#include "forms/MainWindowLink.h"

#include <cstdlib>

namespace forms {

namespace {
MainWindowLink* g_link = nullptr;
MainWindowLoader g_loader = nullptr;
}

MainWindowLink& mainWindow() {
  if (g_link) return *g_link;
  if (g_loader) return g_loader();
  std::abort();
}

MainWindowLink* mainWindowIfAny() { return g_link; }

void setMainWindow(MainWindowLink* link) { g_link = link; }

void setMainWindowLoader(MainWindowLoader loader) { g_loader = loader; }

}  // namespace forms
