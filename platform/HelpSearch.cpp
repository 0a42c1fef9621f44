#include "platform/HelpSearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <algorithm>

namespace platform {

namespace {

QString plain(const QString& html) {
  return QTextDocumentFragment::fromHtml(html).toPlainText().simplified();
}

}  // namespace

void HelpIndex::rebuild(const QString& folder) {
  const QFileInfoList infos = QDir(folder).entryInfoList({QStringLiteral("*.html"), QStringLiteral("*.htm")},
                                                         QDir::Files, QDir::Name | QDir::IgnoreCase);
  QStringList files;
  QVector<QDateTime> stamps;
  for (const QFileInfo& i : infos) {
    files << i.absoluteFilePath();
    stamps << i.lastModified();
  }
  if (folder == folder_ && files == files_ && stamps == stamps_) return;
  folder_ = folder;
  files_ = files;
  stamps_ = stamps;
  parts_.clear();

  static const QRegularExpression titleRx(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression bodyRx(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression headingRx(QStringLiteral("<h([1-3])([^>]*)>(.*?)</h\\1>"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression idRx(QStringLiteral("(?:id|name)\\s*=\\s*\"([^\"]+)\""),
                                       QRegularExpression::CaseInsensitiveOption);
  for (const QString& file : files_) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QString html = QString::fromUtf8(f.readAll());
    const QString pageTitle = plain(titleRx.match(html).captured(1));
    const QRegularExpressionMatch body = bodyRx.match(html);
    static const QRegularExpression navRx(QStringLiteral("<p class=\"nav\">.*?</p>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QString text = QString(body.hasMatch() ? body.captured(1) : html).remove(navRx);
    // The page is cut at its headings; the text before the first heading
    // belongs to the page itself.
    Part part{QString(), QString(), QString(), QString(), pageTitle, file};
    int from = 0;
    bool headed = false;
    auto close = [&](int to) {
      const QString t = plain(text.mid(from, to - from));
      if (!t.isEmpty() || headed) {
        part.text = (part.shownHeading + QLatin1Char(' ') + t).toLower();
        part.heading = part.shownHeading.toLower();
        part.pageTitle = pageTitle;
        parts_.push_back(part);
      }
    };
    for (auto it = headingRx.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      close(static_cast<int>(m.capturedStart()));
      QString anchor = idRx.match(m.captured(2)).captured(1);
      if (anchor.isEmpty()) anchor = idRx.match(m.captured(3)).captured(1);
      part = Part{QString(), QString(), anchor, QString(), plain(m.captured(3)), file};
      from = static_cast<int>(m.capturedEnd());
      headed = true;
    }
    close(static_cast<int>(text.size()));
  }
}

QVector<HelpHit> HelpIndex::search(const QString& folder, const QString& query) {
  const QStringList words = query.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  if (words.isEmpty()) return {};
  rebuild(folder);
  QVector<HelpHit> hits;
  for (const Part& p : parts_) {
    int score = 0;
    bool all = true;
    for (const QString& w : words) {
      const int n = static_cast<int>(p.text.count(w));
      if (n == 0) {
        all = false;
        break;
      }
      score += n + (p.heading.contains(w) ? 100 : 0) + (p.pageTitle.toLower().contains(w) ? 10 : 0);
    }
    if (!all) continue;
    HelpHit h;
    const QString heading = p.shownHeading.isEmpty() ? p.pageTitle : p.shownHeading;
    h.title = heading == p.pageTitle ? heading : QStringLiteral("%1 (%2)").arg(heading, p.pageTitle);
    h.url = QUrl::fromLocalFile(p.file);
    if (!p.anchor.isEmpty()) h.url.setFragment(p.anchor);
    h.score = score;
    hits.push_back(h);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const HelpHit& a, const HelpHit& b) { return a.score > b.score; });
  return hits;
}

}  // namespace platform
