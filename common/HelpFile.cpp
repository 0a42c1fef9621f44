/*
 * It locates a help file under the installation's HELP folder and opens it. Folder and file names
 * are matched without regard to case, with a fallback to .html or .htm pages of the same stem.
 * ShowHelp calls helpFilePath, then the platform's help viewer, and turns any exception or
 * non-empty failure text into a single message box.
 */
#include "common/HelpFile.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

#include "common/InstallFolder.h"
#include "platform/Platform.h"

namespace common {

namespace {

// The entry of `folder` named `name` without regard to letter case: the
// exact spelling when it exists, else the first other spelling in name
// order; empty when none.
QString entryIgnoringCase(const QString& folder, const QString& name, QDir::Filters kind) {
  // The exact spelling is tried first, so it wins over other case variants. For a Dirs look-up
  // only a folder counts; otherwise only a file does.
  const QFileInfo exact(QDir(folder).filePath(name));
  if ((kind & QDir::Dirs) ? exact.isDir() : exact.isFile()) return name;
  const QStringList entries =
      QDir(folder).entryList(kind | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& e : entries)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
  return {};
}

}  // namespace

QString helpFilePath(const QString& fileName) {
  // It starts from the case-exact HELP path, which is "/HELP" when QeltbenchHOME is unset.
  QString folder = QDir::cleanPath(installFolder(QStringLiteral("HELP"), WhenUnset::Root));
  const QFileInfo homeInfo(installFolder(QString(), WhenUnset::Root));
  // Only when the installation folder exists is a differently cased help folder, such as "Help",
  // searched for and preferred.
  if (homeInfo.isDir()) {
    const QString helpDir = entryIgnoringCase(homeInfo.absoluteFilePath(), QStringLiteral("HELP"), QDir::Dirs);
    if (!helpDir.isEmpty()) folder = QDir::cleanPath(homeInfo.absoluteFilePath() + QLatin1Char('/') + helpDir);
  }
  const QString named = folder + QLatin1Char('/') + fileName;
  // With no help folder at all, the named path is answered unchanged.
  if (!QFileInfo(folder).isDir()) return named;

  if (const QString f = entryIgnoringCase(folder, fileName, QDir::Files); !f.isEmpty())
    return folder + QLatin1Char('/') + f;
  // completeBaseName drops only the last suffix. "QeltbenchHelp.chm" gives the stem
  // "QeltbenchHelp", which is then tried as ".html" and after that as ".htm".
  const QString stem = QFileInfo(fileName).completeBaseName();
  for (const char* ext : {".html", ".htm"}) {
    if (const QString f = entryIgnoringCase(folder, stem + QLatin1String(ext), QDir::Files); !f.isEmpty())
      return folder + QLatin1Char('/') + f;
  }
  return named;
}

bool ShowHelp(QWidget* owner, const QString& fileName) {
  QString path, failure;
  try {
    path = helpFilePath(fileName);
    failure = platform::helpViewer().showHelp(owner, path);
  } catch (const std::exception& e) {
    failure = QString::fromLocal8Bit(e.what());
  } catch (...) {
    failure = QStringLiteral("The help viewer failed.");
  }
  // An empty failure text from the viewer means success.
  if (failure.isEmpty()) return true;
  // If helpFilePath itself threw, path is still empty, so the message names the requested file
  // instead.
  if (path.isEmpty()) path = fileName;
  platform::msgBox(QStringLiteral("Could not show the help file %1").arg(QDir::toNativeSeparators(path)) +
                       QLatin1Char('\n') + failure,
                   platform::MsgButtons::OK, platform::MsgIcon::None, QString(), owner);
  return false;
}

}  // namespace common
