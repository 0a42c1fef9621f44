// The icon of the program's windows, drawn at start so that the program
// needs no picture files.
#pragma once

#include <QIcon>

namespace forms {
QIcon programIcon();
}  // namespace forms
