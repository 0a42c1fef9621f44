/*
 * Each guard sets Qt's override wait cursor and records itself in a list. restore undoes this once
 * per guard, and restoreAll restores guards newest first until none remain. g_depth counts the
 * guards still showing, for showing().
 */
#include "platform/WaitCursor.h"

#include <algorithm>
#include <vector>

#include <QCursor>
#include <QGuiApplication>

namespace platform {

namespace {
int g_depth = 0;
// The guards that show the wait pointer now, oldest first.
std::vector<WaitCursor*>& activeGuards() {
  static std::vector<WaitCursor*> guards;
  return guards;
}
}  // namespace

WaitCursor::WaitCursor() {
  // Without a GUI application only the count and list change, so showing() still answers.
  if (qGuiApp) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  active_ = true;
  ++g_depth;
  activeGuards().push_back(this);
}

WaitCursor::~WaitCursor() { restore(); }

void WaitCursor::restore() {
  if (!active_) return;
  active_ = false;
  --g_depth;
  std::erase(activeGuards(), this);
  if (qGuiApp) QGuiApplication::restoreOverrideCursor();
}

void WaitCursor::restoreAll() {
  while (!activeGuards().empty()) activeGuards().back()->restore();
}

bool WaitCursor::showing() { return g_depth > 0; }

}  // namespace platform
