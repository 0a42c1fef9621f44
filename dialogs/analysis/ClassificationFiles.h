// What the pattern classification dialog uses of the feature files: the
// feature folder, its listing, reading a file's text and showing a text in
// the feature result window.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

namespace forms {

// The feature folder with a closing separator: bin/feature/ under
// QeltbenchHOME, or under the current folder when the variable is unset.
QString featureFolder();
// The same folder without the closing separator, for the file dialogs.
QString featureFolderForDialogs();
// Names of the plain files of the feature folder (no folders, no hidden
// files), in name order.
QStringList featureFolderFiles();
// The whole text of a file; throws std::runtime_error with the failure's
// description when it cannot be read.
QString readWholeText(const QString& path);
// Puts a text into the feature result window and shows it.
void showFeatureResult(const QString& text);
// Replaces the window's showing (tests); nullptr restores it.
void setFeatureResultSink(std::function<void(const QString&)> sink);

}  // namespace forms
