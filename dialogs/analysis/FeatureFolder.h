// The feature folder: where feature files and classifier files live, and
// what it holds. Shared by the analysis dialog's Features tab and the pattern
// classification dialog.
#pragma once

#include <vector>

#include <QString>

namespace forms {

// "<QeltbenchHOME>/bin/feature/" with a closing slash. With the variable
// unset or empty the folder is "bin/feature/", relative to the current
// folder (never the file-system root).
QString FeatureFolder();

// One plain file of the folder: its name and its full path (folder + name).
struct FeatureFileEntry {
  QString name;
  QString path;
};

// The plain files of `folder` (no folders, no hidden files), in the order in
// which the file system lists them. A missing folder lists nothing. The
// paths are `folder` followed by the name, so give the folder with its
// closing slash.
std::vector<FeatureFileEntry> FeatureFolderFiles(const QString& folder = FeatureFolder());

// The path a name typed into a feature-file box stands for: the feature
// folder and the text, with ".txt" added unless the text ends in ".txt"
// (letter case counts: "TEST.TXT" becomes "TEST.TXT.txt").
QString TypedFeatureFilePath(const QString& typed);

}  // namespace forms
