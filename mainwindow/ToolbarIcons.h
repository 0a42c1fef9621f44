// The pictures of the toolbar buttons (the image list imlToolbarIcons),
// drawn at start so that the program needs no picture files.
#pragma once

#include <QIcon>
#include <QString>

#include "forms/ProgramIcon.h"

namespace forms {
// key: "Open", "Save", "Print", "Camera", "Histogram", "Red", "Green", "Blue".
QIcon toolbarIcon(const QString& key);
}  // namespace forms
