// Searching the help pages: a plain text index of the HTML pages of one
// folder, made when first searched and made again when a page changes.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <vector>

namespace platform {

// One place that matches: a headed part of a page.
struct HelpHit {
  QString title;  // the part's heading, then the page's title in brackets (cut to 120 characters)
  QUrl url;       // the page, with the heading's anchor when it has one
  int score = 0;  // more for a word in the heading, then for each time found
};

class HelpIndex {
 public:
  // The parts of the pages in `folder` that hold every word of `query`
  // (letter case ignored), best first; none for a query without words.
  QVector<HelpHit> search(const QString& folder, const QString& query);

 private:
  struct Page {
    QString title, lowerTitle;
    QString shownTitle;  // as a hit with a heading shows it
  };
  struct Part {
    QString heading, text;  // in lower case for matching
    QString shownHeading;
    QUrl url;
    qsizetype page;  // in pages_
  };
  void rebuild(const QString& folder);

  QString folder_;
  QStringList files_;
  QVector<QDateTime> stamps_;
  std::vector<Page> pages_;
  std::vector<Part> parts_;
};

}  // namespace platform
