#include "platform/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform {

namespace {
int g_depth = 0;
}

WaitCursor::WaitCursor() {
  if (qGuiApp) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  active_ = true;
  ++g_depth;
}

WaitCursor::~WaitCursor() { restore(); }

void WaitCursor::restore() {
  if (!active_) return;
  active_ = false;
  --g_depth;
  if (qGuiApp) QGuiApplication::restoreOverrideCursor();
}

bool WaitCursor::showing() { return g_depth > 0; }

}  // namespace platform
