// Linked into the tests that run inside a real main window: a dialog opened
// before any main window loads it, as in the program.
#include "mainwindow/frmMain.h"

namespace {
const bool kInstalled = (installMainWindowLoader(), true);
}
