#include "platform/HelpSearch.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <algorithm>
#include <array>

#include "platform/HelpPages.h"

namespace platform {

namespace {

// Every scan below moves forward through the page and never goes back, so
// a page is read in time that grows with its length, whatever it holds
// (a heading or a title that is never closed included).

bool isBlank(QChar c) {
  const char16_t u = c.unicode();
  return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == '\v';
}

// Whether `html` holds `word` (ASCII, lower case) at `at`, letter case ignored.
bool hasAt(QStringView html, qsizetype at, QLatin1StringView word) {
  if (at < 0 || at + word.size() > html.size()) return false;
  for (qsizetype i = 0; i < word.size(); ++i) {
    const char16_t c = html[at + i].unicode();
    const char16_t lower = c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
    if (lower != word[i].unicode()) return false;
  }
  return true;
}

qsizetype findFrom(QStringView html, QLatin1StringView word, qsizetype from) {
  return from > html.size() ? -1 : html.indexOf(word, from, Qt::CaseInsensitive);
}

// The next place of `word` at or after a point that only moves forward: the
// place found is kept while it still lies ahead, so a page is searched for
// the word once in all.
class NextOf {
 public:
  NextOf(QStringView html, QLatin1StringView word) : html_(html), word_(word) {}
  qsizetype at(qsizetype from) {
    if (done_) return -1;
    if (found_ >= from) return found_;
    found_ = findFrom(html_, word_, from);
    if (found_ < 0) done_ = true;
    return found_;
  }

 private:
  QStringView html_;
  QLatin1StringView word_;
  qsizetype found_ = -1;
  bool done_ = false;
};

// The element `<NAME ...>CONTENT</NAME>` that begins first, the content
// taken up to the first closing tag: the content's start and end and the
// end of the closing tag; false when there is none.
struct Element {
  qsizetype tagEnd = -1, contentEnd = -1, end = -1;
};
bool firstElement(QStringView html, QLatin1StringView open, QLatin1StringView close, Element& e) {
  const qsizetype start = findFrom(html, open, 0);
  if (start < 0) return false;
  const qsizetype gt = html.indexOf(QLatin1Char('>'), start + open.size());
  if (gt < 0) return false;
  e.tagEnd = gt + 1;
  e.contentEnd = findFrom(html, close, e.tagEnd);
  if (e.contentEnd < 0) return false;
  e.end = e.contentEnd + close.size();
  return true;
}

// The value of the first `id="..."` or `name="..."` (blanks allowed around
// the `=`, letter case ignored, the value not empty); empty when none.
QString idIn(QStringView html) {
  qsizetype quote = -2;  // the next '"' from where it was last looked for
  for (qsizetype i = 0; i < html.size(); ++i) {
    qsizetype j;
    if (hasAt(html, i, QLatin1StringView("id"))) j = i + 2;
    else if (hasAt(html, i, QLatin1StringView("name"))) j = i + 4;
    else continue;
    while (j < html.size() && isBlank(html[j])) ++j;
    if (j >= html.size() || html[j] != QLatin1Char('=')) continue;
    ++j;
    while (j < html.size() && isBlank(html[j])) ++j;
    if (j >= html.size() || html[j] != QLatin1Char('"')) continue;
    if (quote != -1 && quote <= j) quote = html.indexOf(QLatin1Char('"'), j + 1);
    if (quote < 0) return QString();  // no value is ever closed after here
    if (quote > j + 1) return html.mid(j + 1, quote - j - 1).toString();
  }
  return QString();
}

// The character an entity (`&amp;`, `&#62;`, `&#x3E;`) at `at` stands for,
// and the entity's length; 0 when it is none of those.
qsizetype entityAt(QStringView html, qsizetype at, QString& out) {
  const qsizetype semi = html.mid(at, 12).indexOf(QLatin1Char(';'));
  if (semi < 2) return 0;
  const QStringView name = html.mid(at + 1, semi - 1);
  if (name[0] != QLatin1Char('#')) {
    // A named one as Qt's own HTML reader knows it (the entity alone is
    // given to it, so its cost stays that of a few characters).
    static QHash<QString, QString> known;
    const QString key = name.toString();
    auto it = known.constFind(key);
    if (it == known.constEnd()) {
      if (known.size() > 4096) known.clear();
      const QString text = QTextDocumentFragment::fromHtml(QLatin1Char('&') + key + QLatin1Char(';')).toPlainText();
      it = known.insert(key, text.size() <= 2 && text != QLatin1Char('&') + key ? text : QString());
    }
    if (it->isEmpty()) return 0;
    out += *it == QChar(0xA0) ? QStringLiteral(" ") : *it;
    return semi + 1;
  }
  bool ok = false;
  const uint code = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'))
                        ? name.mid(2).toUInt(&ok, 16)
                        : name.mid(1).toUInt(&ok, 10);
  if (!ok || code == 0 || code > 0x10FFFF) return 0;
  out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
  return semi + 1;
}

// Tags that end a line of text: a blank stands for them.
bool breaksText(QStringView tag) {
  static const QLatin1StringView blocks[] = {
      QLatin1StringView("p"),  QLatin1StringView("br"), QLatin1StringView("div"),   QLatin1StringView("li"),
      QLatin1StringView("ul"), QLatin1StringView("ol"), QLatin1StringView("table"), QLatin1StringView("tr"),
      QLatin1StringView("td"), QLatin1StringView("th"), QLatin1StringView("dt"),    QLatin1StringView("dd"),
      QLatin1StringView("dl"), QLatin1StringView("h1"), QLatin1StringView("h2"),    QLatin1StringView("h3"),
      QLatin1StringView("h4"), QLatin1StringView("h5"), QLatin1StringView("h6"),    QLatin1StringView("pre"),
      QLatin1StringView("hr"), QLatin1StringView("blockquote")};
  for (QLatin1StringView b : blocks)
    if (tag.compare(b, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// The text of a piece of HTML as a reader sees it: tags gone (those that
// end a line as a blank), the content of head, title, style and script
// left out, entities as their characters, blanks simplified.
QString plain(QStringView html) {
  QString out;
  out.reserve(html.size());
  qsizetype i = 0;
  while (i < html.size()) {
    const QChar c = html[i];
    if (c == QLatin1Char('&')) {
      if (const qsizetype n = entityAt(html, i, out)) {
        i += n;
        continue;
      }
    }
    if (c != QLatin1Char('<')) {
      out += c;
      ++i;
      continue;
    }
    const qsizetype gt = html.indexOf(QLatin1Char('>'), i + 1);
    if (gt < 0) break;  // an unclosed tag ends the text
    QStringView tag = html.mid(i + 1, gt - i - 1);
    const bool closing = tag.startsWith(QLatin1Char('/'));
    if (closing) tag = tag.mid(1);
    qsizetype nameEnd = 0;
    while (nameEnd < tag.size() && !isBlank(tag[nameEnd]) && tag[nameEnd] != QLatin1Char('/')) ++nameEnd;
    const QStringView name = tag.left(nameEnd);
    i = gt + 1;
    if (breaksText(name)) out += QLatin1Char(' ');
    if (closing) continue;
    static const std::array<std::pair<QLatin1StringView, QLatin1StringView>, 4> skipped = {
        {{QLatin1StringView("head"), QLatin1StringView("</head")},
         {QLatin1StringView("title"), QLatin1StringView("</title")},
         {QLatin1StringView("style"), QLatin1StringView("</style")},
         {QLatin1StringView("script"), QLatin1StringView("</script")}}};
    for (const auto& [open, close] : skipped) {
      if (name.compare(open, Qt::CaseInsensitive) != 0) continue;
      const qsizetype end = findFrom(html, close, i);
      i = end < 0 ? html.size() : end;
      break;
    }
  }
  return out.simplified();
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

  // The pages are read by the help window's own rule (regular files only,
  // each no larger than a help page can be, and so many bytes in all);
  // a page that cannot be read so is left out of the index.
  qint64 budget = kMaxHelpIndexBytes;
  for (const QString& file : files_) {
    const std::optional<QByteArray> bytes = readHelpFile(file, kMaxHelpPageBytes);
    if (!bytes || bytes->size() > budget) continue;
    budget -= bytes->size();
    const QString html = QString::fromUtf8(*bytes);
    const QStringView page(html);
    Element e;
    const QString pageTitle =
        firstElement(page, QLatin1StringView("<title"), QLatin1StringView("</title>"), e)
            ? plain(page.mid(e.tagEnd, e.contentEnd - e.tagEnd))
            : QString();
    // The body: from the first body tag to the last closing one.
    QStringView body = page;
    if (const qsizetype open = findFrom(page, QLatin1StringView("<body"), 0); open >= 0) {
      const qsizetype gt = page.indexOf(QLatin1Char('>'), open + 5);
      const qsizetype close = gt < 0 ? -1 : page.lastIndexOf(QLatin1StringView("</body>"), -1, Qt::CaseInsensitive);
      if (gt >= 0 && close > gt) body = page.mid(gt + 1, close - gt - 1);
    }
    // The navigation bars go.
    QString text;
    text.reserve(body.size());
    for (qsizetype from = 0;;) {
      const qsizetype nav = body.indexOf(QLatin1StringView("<p class=\"nav\">"), from);
      const qsizetype navEnd = nav < 0 ? -1 : body.indexOf(QLatin1StringView("</p>"), nav + 15);
      if (navEnd < 0) {
        text += body.mid(from);
        break;
      }
      text += body.mid(from, nav - from);
      from = navEnd + 4;
    }
    // The page is cut at its headings (h1 to h3, each closed by its own
    // level); the text before the first heading belongs to the page itself.
    const QStringView t(text);
    Part part{QString(), QString(), QString(), QString(), pageTitle, file};
    qsizetype from = 0;
    bool headed = false;
    auto close = [&](qsizetype to) {
      const QString words = plain(t.mid(from, to - from));
      if (!words.isEmpty() || headed) {
        part.text = (part.shownHeading + QLatin1Char(' ') + words).toLower();
        part.heading = part.shownHeading.toLower();
        part.pageTitle = pageTitle;
        parts_.push_back(part);
      }
    };
    NextOf nextGt(t, QLatin1StringView(">"));
    std::array<NextOf, 3> closers = {NextOf(t, QLatin1StringView("</h1>")), NextOf(t, QLatin1StringView("</h2>")),
                                     NextOf(t, QLatin1StringView("</h3>"))};
    for (qsizetype at = from; (at = t.indexOf(QLatin1Char('<'), at)) >= 0; ++at) {
      if (at + 2 >= t.size() || (t[at + 1] != QLatin1Char('h') && t[at + 1] != QLatin1Char('H'))) continue;
      const char16_t level = t[at + 2].unicode();
      if (level < '1' || level > '3') continue;
      const qsizetype gt = nextGt.at(at + 3);
      if (gt < 0) break;  // no tag is closed from here on
      const qsizetype end = closers[level - '1'].at(gt + 1);
      if (end < 0) continue;
      close(at);
      const QStringView attributes = t.mid(at + 3, gt - at - 3), content = t.mid(gt + 1, end - gt - 1);
      QString anchor = idIn(attributes);
      if (anchor.isEmpty()) anchor = idIn(content);
      part = Part{QString(), QString(), anchor, QString(), plain(content), file};
      from = end + 5;
      at = from - 1;
      headed = true;
    }
    close(t.size());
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
