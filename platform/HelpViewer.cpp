#include "platform/HelpViewer.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/HelpPages.h"
#include "platform/HelpSearch.h"
#include "platform/MessageBox.h"

namespace platform {

namespace {

// The page browser: every file a page brings in (the page itself, a linked
// page, a picture, a style sheet) is read by the help folder's rule, so a
// named pipe or a device cannot stall the window and no file larger than a
// help file can be is read. A page that cannot be read shows why instead.
class HelpBrowser final : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

  QVariant loadResource(int type, const QUrl& name) override {
    QUrl url = name;
    if (url.isRelative()) {
      const QUrl base = document()->baseUrl().isEmpty() ? source() : document()->baseUrl();
      url = base.resolved(name);
    }
    if (!url.isLocalFile()) return QTextBrowser::loadResource(type, name);
    const QString path = url.toLocalFile();
    const bool page = type == QTextDocument::HtmlResource || type == QTextDocument::MarkdownResource;
    QString why;
    if (const std::optional<QByteArray> bytes =
            readHelpFile(path, page ? kMaxHelpPageBytes : kMaxHelpResourceBytes, &why))
      return *bytes;
    // Never nothing: the document would then read the file itself.
    if (!page) return QByteArray();
    return QStringLiteral("<html><body><h2>This page cannot be shown</h2><p>%1</p><p>%2</p></body></html>")
        .arg(path.toHtmlEscaped(), why.toHtmlEscaped());
  }
};

// The help window: the page in a text browser; links within the help folder
// follow in the window, links to the web go to the desktop's browser. Above
// the page stand Contents (the first page shown), Back, and the search box:
// Enter lists the headed parts of the help folder's pages that hold every
// word typed (the best of them, where there are very many, under a line that
// says how many were found), and a click on one shows it with the first word
// marked.
class HelpWindow final : public QWidget {
 public:
  explicit HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("%1 Help").arg(QLatin1String(kAppTitle)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 0);
    auto* contents = new QPushButton(QStringLiteral("Contents"), this);
    contents->setObjectName(QStringLiteral("HelpContents"));
    auto* back = new QPushButton(QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("HelpBack"));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("HelpSearch"));
    search_->setPlaceholderText(QStringLiteral("Search the help (press Enter)"));
    search_->setClearButtonEnabled(true);
    // The window's own way out, for a desktop without a window manager's
    // close box.
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("HelpClose"));
    bar->addWidget(contents);
    bar->addWidget(back);
    bar->addWidget(search_, 1);
    bar->addWidget(close);
    layout->addLayout(bar);
    auto* split = new QSplitter(this);
    results_ = new QListWidget(split);
    results_->setObjectName(QStringLiteral("HelpSearchResults"));
    results_->setUniformItemSizes(true);
    results_->hide();
    browser_ = new HelpBrowser(split);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenExternalLinks(true);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);
    resize(900, 620);
    split->setSizes({240, 660});

    connect(contents, &QPushButton::clicked, browser_, &QTextBrowser::home);
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    back->setEnabled(false);
    connect(search_, &QLineEdit::returnPressed, this, [this] { runSearch(); });
    connect(results_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { showHit(item); });
    connect(results_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { showHit(item); });
  }

  QTextBrowser* browser() const { return browser_; }

 private:
  void runSearch() {
    results_->clear();
    const QString query = search_->text().trimmed();
    if (query.isEmpty()) {
      results_->hide();
      return;
    }
    const QString folder = QFileInfo(browser_->source().toLocalFile()).absolutePath();
    qsizetype found = 0;
    const QVector<HelpHit> hits = index_.search(folder, query, &found);
    // All hits go into the list at once (one insertion, not one a hit).
    QStringList titles;
    titles.reserve(hits.size());
    for (const HelpHit& h : hits) titles << h.title;
    results_->addItems(titles);
    for (int i = 0; i < hits.size(); ++i) results_->item(i)->setData(Qt::UserRole, hits[i].url);
    // A line that only tells, above the hits or in their place.
    const auto tell = [this](const QString& text) {
      auto* line = new QListWidgetItem(text);
      line->setFlags(Qt::NoItemFlags);
      results_->insertItem(0, line);
    };
    if (hits.isEmpty()) tell(QStringLiteral("Nothing found for \"%1\".").arg(query));
    else if (found > hits.size())
      tell(QStringLiteral("Only the first %1 of %2 places found are listed.").arg(hits.size()).arg(found));
    results_->show();
  }

  void showHit(QListWidgetItem* item) {
    const QUrl url = item->data(Qt::UserRole).toUrl();
    if (!url.isValid()) return;
    browser_->setSource(url);
    // Mark the first word searched for, from the part's heading on (the
    // page has been scrolled to it).
    const QStringList words = search_->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return;
    browser_->setTextCursor(browser_->cursorForPosition(QPoint(0, 0)));
    if (!browser_->find(words.first())) {
      browser_->moveCursor(QTextCursor::Start);
      browser_->find(words.first());
    }
  }

  QLineEdit* search_ = nullptr;
  QListWidget* results_ = nullptr;
  QTextBrowser* browser_ = nullptr;
  HelpIndex index_;
};

QPointer<HelpWindow> gHelpWindow;

QTextBrowser* openHelpWindow(QWidget* owner) {
  if (!gHelpWindow) gHelpWindow = new HelpWindow(owner ? owner->window() : nullptr);
  return gHelpWindow->browser();
}

}  // namespace

QWidget* helpWindow() { return gHelpWindow; }

QString QtHelpViewer::showHelp(QWidget* owner, const QString& helpFile) {
  const QFileInfo info(helpFile);
  if (helpFile.isEmpty() || !info.exists()) return QStringLiteral("There is no such file.");
  if (!info.isFile()) return QStringLiteral("It is not a file.");
  const QString suffix = info.suffix().toLower();
  if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) {
    // The page is read by the window's rule before the window opens for it.
    QString why;
    if (!readHelpFile(info.absoluteFilePath(), kMaxHelpPageBytes, &why)) return why;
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
