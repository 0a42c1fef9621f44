// Searching the help pages: a plain text index of the HTML pages of one
// folder, made when first searched and made again when a page changes.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// One place that matches: a headed part of a page.
struct HelpHit {
  QString title;  // the part's heading, then the page's title in brackets (cut to 120 characters)
  QUrl url;       // the page, with the heading's anchor when it has one
  int score = 0;  // more for a word in the heading, then for each time found
};

// The most hits a search gives: the best ones (a help folder may hold
// millions of parts that match a short word); the rest are only counted.
inline constexpr qsizetype kMaxHelpHits = 1000;

class HelpIndex {
 public:
  // The parts of the pages in `folder` that hold every word of `query`
  // (letter case ignored), best first and at most kMaxHelpHits of them; none
  // for a query without words. `found`, when given, is set to how many parts
  // hold them, the hits left out counted.
  QVector<HelpHit> search(const QString& folder, const QString& query, qsizetype* found = nullptr);

 private:
  struct Page {
    QString title, lowerTitle;
    QString shownTitle;  // as a hit with a heading shows it
    QUrl url;
    size_t firstPart;  // in parts_
  };
  // A part's text lies in text_ from where it begins to where the next
  // part's begins (parts_ ends with one more that marks where the last one
  // ends): its heading as a hit shows it, a blank, and its words in lower
  // case. The pages may hold millions of parts of a few letters, kept without
  // a string of their own.
  struct Part {
    uint32_t text;   // in text_
    uint32_t words;  // in text_: where the words begin, after the blank
  };
  void rebuild(const QString& folder);

  QString folder_;
  QStringList files_;
  QVector<QDateTime> stamps_;
  std::vector<Page> pages_;
  std::vector<Part> parts_;
  std::u16string text_, anchors_;
  // The parts whose heading has an anchor, and where it begins in anchors_
  // (it runs to where the next one begins), in the order of the parts.
  std::vector<std::pair<uint32_t, uint32_t>> anchored_;
};

}  // namespace platform
