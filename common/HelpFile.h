// The help file: where it lies and how it is opened. Every place that opens
// help goes through ShowHelp.
#pragma once

#include <QString>

class QWidget;

namespace common {

// The help file `fileName` in the HELP folder of the installation folder
// (the environment variable QeltbenchHOME; unset, the path begins with
// "/HELP"). Folder and file are looked up without regard to letter case, so
// "QeltbenchHELP.chm" and "QeltbenchHelp.chm" name one file. Where no such
// file exists, the HTML page of the same name beside it (".html", then
// ".htm") is chosen; where neither exists, the path as named.
QString helpFilePath(const QString& fileName);

// Opens the help file through the platform's help viewer, for `owner`.
// When it cannot be shown, a message box over `owner` says "Could not show
// the help file <path>" and, on the line below, the viewer's reason.
// Answers whether the help was shown.
bool ShowHelp(QWidget* owner, const QString& fileName);

// The names the main window and the dialogs ask for.
inline constexpr const char* kMainHelpFile = "QeltbenchHELP.chm";
inline constexpr const char* kDialogHelpFile = "QeltbenchHelp.chm";

}  // namespace common
