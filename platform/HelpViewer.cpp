#include "platform/HelpViewer.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/MessageBox.h"

namespace platform {

namespace {

QPointer<QWidget> gHelpWindow;

// The help window: the page in a text browser; links within the help folder
// follow in the window, links to the web go to the desktop's browser.
QTextBrowser* openHelpWindow(QWidget* owner) {
  if (!gHelpWindow) {
    QWidget* parent = owner ? owner->window() : nullptr;
    auto* window = new QWidget(parent, Qt::Window);
    window->setObjectName(QStringLiteral("HelpWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("%1 Help").arg(QLatin1String(kAppTitle)));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("HelpBrowser"));
    browser->setOpenExternalLinks(true);
    layout->addWidget(browser);
    window->resize(720, 560);
    gHelpWindow = window;
  }
  return gHelpWindow->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
}

}  // namespace

QWidget* helpWindow() { return gHelpWindow; }

QString QtHelpViewer::showHelp(QWidget* owner, const QString& helpFile) {
  const QFileInfo info(helpFile);
  if (helpFile.isEmpty() || !info.exists()) return QStringLiteral("There is no such file.");
  if (!info.isFile()) return QStringLiteral("It is not a file.");
  const QString suffix = info.suffix().toLower();
  if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) {
    QFile page(info.absoluteFilePath());
    if (!page.open(QIODevice::ReadOnly)) return page.errorString() + QLatin1Char('.');
    page.close();
    QTextBrowser* browser = openHelpWindow(owner);
    browser->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    if (browser->document()->isEmpty()) return QStringLiteral("The page is empty.");
    gHelpWindow->show();
    gHelpWindow->raise();
    gHelpWindow->activateWindow();
    return {};
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
    return QStringLiteral("No program on this desktop shows files of this kind (.%1).").arg(suffix);
  return {};
}

}  // namespace platform
