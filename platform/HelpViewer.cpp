#include "platform/HelpViewer.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform {

void QtHelpViewer::showHelp(QWidget*, const QString& helpFile) {
  QFileInfo info(helpFile);
  if (helpFile.isEmpty() || !info.isFile()) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

}  // namespace platform
