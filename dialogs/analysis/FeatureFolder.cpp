/*
 * Finds the feature folder under the install folder, lists its plain files as name-and-path pairs,
 * and turns a name typed into a feature-file box into a full path in that folder.
 */
#include "dialogs/analysis/FeatureFolder.h"

#include <QDir>
#include <QFileInfo>

#include "common/InstallFolder.h"

namespace forms {

QString FeatureFolder() {
  return common::installFolder(QStringLiteral("bin/feature/"));
}

std::vector<FeatureFileEntry> FeatureFolderFiles(const QString& folder) {
  std::vector<FeatureFileEntry> out;
  // An empty folder text lists the current folder, and each path is then just the bare name, since
  // folder + name adds nothing.
  const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
  if (!dir.exists()) return out;
  const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QString& name : names) out.push_back({name, folder + name});
  return out;
}

QString TypedFeatureFilePath(const QString& typed) {
  return FeatureFolder() + typed + (typed.endsWith(QStringLiteral(".txt")) ? QString() : QStringLiteral(".txt"));
}

}  // namespace forms
