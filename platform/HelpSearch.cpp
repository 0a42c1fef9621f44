#include "platform/HelpSearch.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The next place of the sign `c` in `html` at or after `from`, or -1: found
// in place, as most lie a few characters ahead (a page may hold millions of
// tags, each a search).
qsizetype nextSign(QStringView html, char16_t c, qsizetype from) {
  const std::u16string_view text(html.utf16(), size_t(html.size()));
  const size_t at = text.find(c, size_t(from));
  return at == std::u16string_view::npos ? -1 : qsizetype(at);
}

qsizetype findFrom(QStringView html, QLatin1StringView word, qsizetype from) {
  return from > html.size() ? -1 : html.indexOf(word, from, Qt::CaseInsensitive);
}

// The next place of `word` (one that begins with a sign, not a letter) at or
// after a point that only moves forward: the place found is kept while it
// still lies ahead, so a page is searched for the word once in all. The word
// is found by its first sign, then matched there.
class NextOf {
 public:
  NextOf(QStringView html, QLatin1StringView word) : html_(html), word_(word) {}
  qsizetype at(qsizetype from) {
    if (done_) return -1;
    if (found_ >= from) return found_;
    for (found_ = from; (found_ = nextSign(html_, word_[0].unicode(), found_)) >= 0; ++found_)
      if (hasAt(html_, found_, word_)) return found_;
    done_ = true;
    return -1;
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

// The named entities of HTML 4 (with `&apos;`, and `&AMP;`, `&GT;`, `&LT;`
// and `&QUOT;` as Qt's HTML reader also reads them), with the characters they
// stand for, sorted by name for a binary search.
struct NamedEntity {
  const char* name;
  char16_t code;
};
constexpr NamedEntity kNamedEntities[] = {
    {"AElig", 198},    {"AMP", 38},       {"Aacute", 193},   {"Acirc", 194},    {"Agrave", 192},   {"Alpha", 913},
    {"Aring", 197},    {"Atilde", 195},   {"Auml", 196},     {"Beta", 914},     {"Ccedil", 199},   {"Chi", 935},
    {"Dagger", 8225},  {"Delta", 916},    {"ETH", 208},      {"Eacute", 201},   {"Ecirc", 202},    {"Egrave", 200},
    {"Epsilon", 917},  {"Eta", 919},      {"Euml", 203},     {"GT", 62},        {"Gamma", 915},    {"Iacute", 205},
    {"Icirc", 206},    {"Igrave", 204},   {"Iota", 921},     {"Iuml", 207},     {"Kappa", 922},    {"LT", 60},
    {"Lambda", 923},   {"Mu", 924},       {"Ntilde", 209},   {"Nu", 925},       {"OElig", 338},    {"Oacute", 211},
    {"Ocirc", 212},    {"Ograve", 210},   {"Omega", 937},    {"Omicron", 927},  {"Oslash", 216},   {"Otilde", 213},
    {"Ouml", 214},     {"Phi", 934},      {"Pi", 928},       {"Prime", 8243},   {"Psi", 936},      {"QUOT", 34},
    {"Rho", 929},      {"Scaron", 352},   {"Sigma", 931},    {"THORN", 222},    {"Tau", 932},      {"Theta", 920},
    {"Uacute", 218},   {"Ucirc", 219},    {"Ugrave", 217},   {"Upsilon", 933},  {"Uuml", 220},     {"Xi", 926},
    {"Yacute", 221},   {"Yuml", 376},     {"Zeta", 918},     {"aacute", 225},   {"acirc", 226},    {"acute", 180},
    {"aelig", 230},    {"agrave", 224},   {"alefsym", 8501}, {"alpha", 945},    {"amp", 38},       {"and", 8743},
    {"ang", 8736},     {"apos", 39},      {"aring", 229},    {"asymp", 8776},   {"atilde", 227},   {"auml", 228},
    {"bdquo", 8222},   {"beta", 946},     {"brvbar", 166},   {"bull", 8226},    {"cap", 8745},     {"ccedil", 231},
    {"cedil", 184},    {"cent", 162},     {"chi", 967},      {"circ", 710},     {"clubs", 9827},   {"cong", 8773},
    {"copy", 169},     {"crarr", 8629},   {"cup", 8746},     {"curren", 164},   {"dArr", 8659},    {"dagger", 8224},
    {"darr", 8595},    {"deg", 176},      {"delta", 948},    {"diams", 9830},   {"divide", 247},   {"eacute", 233},
    {"ecirc", 234},    {"egrave", 232},   {"empty", 8709},   {"emsp", 8195},    {"ensp", 8194},    {"epsilon", 949},
    {"equiv", 8801},   {"eta", 951},      {"eth", 240},      {"euml", 235},     {"euro", 8364},    {"exist", 8707},
    {"fnof", 402},     {"forall", 8704},  {"frac12", 189},   {"frac14", 188},   {"frac34", 190},   {"frasl", 8260},
    {"gamma", 947},    {"ge", 8805},      {"gt", 62},        {"hArr", 8660},    {"harr", 8596},    {"hearts", 9829},
    {"hellip", 8230},  {"iacute", 237},   {"icirc", 238},    {"iexcl", 161},    {"igrave", 236},   {"image", 8465},
    {"infin", 8734},   {"int", 8747},     {"iota", 953},     {"iquest", 191},   {"isin", 8712},    {"iuml", 239},
    {"kappa", 954},    {"lArr", 8656},    {"lambda", 955},   {"lang", 9001},    {"laquo", 171},    {"larr", 8592},
    {"lceil", 8968},   {"ldquo", 8220},   {"le", 8804},      {"lfloor", 8970},  {"lowast", 8727},  {"loz", 9674},
    {"lrm", 8206},     {"lsaquo", 8249},  {"lsquo", 8216},   {"lt", 60},        {"macr", 175},     {"mdash", 8212},
    {"micro", 181},    {"middot", 183},   {"minus", 8722},   {"mu", 956},       {"nabla", 8711},   {"nbsp", 160},
    {"ndash", 8211},   {"ne", 8800},      {"ni", 8715},      {"not", 172},      {"notin", 8713},   {"nsub", 8836},
    {"ntilde", 241},   {"nu", 957},       {"oacute", 243},   {"ocirc", 244},    {"oelig", 339},    {"ograve", 242},
    {"oline", 8254},   {"omega", 969},    {"omicron", 959},  {"oplus", 8853},   {"or", 8744},      {"ordf", 170},
    {"ordm", 186},     {"oslash", 248},   {"otilde", 245},   {"otimes", 8855},  {"ouml", 246},     {"para", 182},
    {"part", 8706},    {"permil", 8240},  {"perp", 8869},    {"phi", 966},      {"pi", 960},       {"piv", 982},
    {"plusmn", 177},   {"pound", 163},    {"prime", 8242},   {"prod", 8719},    {"prop", 8733},    {"psi", 968},
    {"quot", 34},      {"rArr", 8658},    {"radic", 8730},   {"rang", 9002},    {"raquo", 187},    {"rarr", 8594},
    {"rceil", 8969},   {"rdquo", 8221},   {"real", 8476},    {"reg", 174},      {"rfloor", 8971},  {"rho", 961},
    {"rlm", 8207},     {"rsaquo", 8250},  {"rsquo", 8217},   {"sbquo", 8218},   {"scaron", 353},   {"sdot", 8901},
    {"sect", 167},     {"shy", 173},      {"sigma", 963},    {"sigmaf", 962},   {"sim", 8764},     {"spades", 9824},
    {"sub", 8834},     {"sube", 8838},    {"sum", 8721},     {"sup", 8835},     {"sup1", 185},     {"sup2", 178},
    {"sup3", 179},     {"supe", 8839},    {"szlig", 223},    {"tau", 964},      {"there4", 8756},  {"theta", 952},
    {"thetasym", 977}, {"thinsp", 8201},  {"thorn", 254},    {"tilde", 732},    {"times", 215},    {"trade", 8482},
    {"uArr", 8657},    {"uacute", 250},   {"uarr", 8593},    {"ucirc", 251},    {"ugrave", 249},   {"uml", 168},
    {"upsih", 978},    {"upsilon", 965},  {"uuml", 252},     {"weierp", 8472},  {"xi", 958},       {"yacute", 253},
    {"yen", 165},      {"yuml", 255},     {"zeta", 950},     {"zwj", 8205},     {"zwnj", 8204},
};

// The character a named entity stands for; 0 for a name it does not know.
char16_t namedEntity(QStringView name) {
  const auto less = [](const NamedEntity& e, QStringView n) { return n.compare(QLatin1StringView(e.name)) > 0; };
  const auto* it = std::lower_bound(std::begin(kNamedEntities), std::end(kNamedEntities), name, less);
  return it != std::end(kNamedEntities) && name.compare(QLatin1StringView(it->name)) == 0 ? it->code : 0;
}

// The character an entity (`&amp;`, `&#62;`, `&#x3E;`) at `at` stands for,
// and the entity's length; 0 when it is none of those (it is then read as
// its text).
qsizetype entityAt(QStringView html, qsizetype at, std::u16string& out) {
  const qsizetype semi = html.mid(at, 12).indexOf(QLatin1Char(';'));
  if (semi < 2) return 0;
  const QStringView name = html.mid(at + 1, semi - 1);
  if (name[0] != QLatin1Char('#')) {
    const char16_t code = namedEntity(name);
    if (code == 0) return 0;
    out += code == 0xA0 ? u' ' : code;
    return semi + 1;
  }
  bool ok = false;
  const uint code = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'))
                        ? name.mid(2).toUInt(&ok, 16)
                        : name.mid(1).toUInt(&ok, 10);
  if (!ok || code == 0 || code > 0x10FFFF) return 0;
  const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
  out.append(QStringView(character).utf16(), size_t(character.size()));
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

// Blanks in `s` from `from` on simplified as QString::simplified() does: each
// run of them one space, none at either end.
void simplifyFrom(std::u16string& s, size_t from) {
  size_t to = from;
  bool blank = false;
  for (size_t i = from; i < s.size(); ++i) {
    if (QChar(s[i]).isSpace()) {
      blank = to > from;
      continue;
    }
    if (blank) s[to++] = u' ';
    blank = false;
    s[to++] = s[i];
  }
  s.resize(to);
}

// `s` from `from` on in lower case, as QString::toLower() makes it.
void lowerFrom(std::u16string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 0x80) {
      const QString lower = QStringView(s).mid(qsizetype(i)).toString().toLower();
      s.resize(i);
      s.append(QStringView(lower).utf16(), size_t(lower.size()));
      return;
    }
    if (c >= 'A' && c <= 'Z') s[i] = char16_t(c + 32);
  }
}

// Appends the text of a piece of HTML as a reader sees it: tags gone (those
// that end a line as a blank), the content of head, title, style and script
// left out, entities as their characters, blanks simplified.
void appendPlain(QStringView html, std::u16string& out) {
  const size_t start = out.size();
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
      // The run of text up to the next tag or entity, whole.
      qsizetype end = i + 1;
      while (end < html.size() && html[end] != QLatin1Char('<') && html[end] != QLatin1Char('&')) ++end;
      out.append(html.utf16() + i, size_t(end - i));
      i = end;
      continue;
    }
    const qsizetype gt = nextSign(html, u'>', i + 1);
    if (gt < 0) break;  // an unclosed tag ends the text
    QStringView tag = html.mid(i + 1, gt - i - 1);
    const bool closing = tag.startsWith(QLatin1Char('/'));
    if (closing) tag = tag.mid(1);
    qsizetype nameEnd = 0;
    while (nameEnd < tag.size() && !isBlank(tag[nameEnd]) && tag[nameEnd] != QLatin1Char('/')) ++nameEnd;
    const QStringView name = tag.left(nameEnd);
    i = gt + 1;
    if (breaksText(name)) out += u' ';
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
  simplifyFrom(out, start);
}

QString plain(QStringView html) {
  std::u16string out;
  appendPlain(html, out);
  return QString::fromStdU16String(out);
}

// How many times `word` stands in `text`, places that overlap counted (as
// QStringView::count() counts them). A short text is searched in place: the
// pages may hold millions of parts of a few letters.
qsizetype occurrences(std::u16string_view text, std::u16string_view word) {
  if (text.size() > 256) return QStringView(text).count(QStringView(word));
  if (text.size() < word.size()) return 0;
  qsizetype n = 0;
  for (size_t at = 0, last = text.size() - word.size(); at <= last; ++at)
    if (text[at] == word[0] && text.compare(at, word.size(), word) == 0) ++n;
  return n;
}

// A page's title as a hit with a heading shows it: whole, or its first
// characters and an ellipsis when it is longer than any title shown in a
// list (a page's title is its own to choose, and may be long).
QString shownInHit(const QString& title) {
  constexpr qsizetype kLongest = 120;
  if (title.size() <= kLongest) return title;
  qsizetype cut = kLongest - 1;
  if (title[cut - 1].isHighSurrogate()) --cut;
  return title.left(cut) + QChar(0x2026);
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
  pages_.clear();
  std::vector<Part>().swap(parts_);  // the room set aside for them goes too
  std::u16string().swap(text_);
  anchors_.clear();
  anchored_.clear();

  // The pages are read by the help window's own rule (regular files only,
  // each no larger than a help page can be, and so many bytes in all);
  // a page that cannot be read so is left out of the index.
  qint64 budget = kMaxHelpIndexBytes;
  // The texts take no more places than the pages have bytes, with a blank
  // for each part, and there are no more parts than headings, each of 9
  // bytes at the least: room for that is set aside at once, and only what is
  // written there takes memory, so nothing is copied as it grows. (The
  // places fit 32 bits.)
  static_assert(kMaxHelpIndexBytes < (qint64(1) << 30));
  qint64 bytesInAll = 0;
  for (const QFileInfo& i : infos) bytesInAll += i.size();
  const size_t room = size_t(std::min(bytesInAll, budget)), pages = size_t(infos.size());
  text_.reserve(room + room / 9 + pages);
  parts_.reserve(room / 9 + pages + 1);
  for (const QString& file : files_) {
    QString html;
    {
      const std::optional<QByteArray> bytes = readHelpFile(file, kMaxHelpPageBytes);
      if (!bytes || bytes->size() > budget) continue;
      budget -= bytes->size();
      html = QString::fromUtf8(*bytes);
    }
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
    // The navigation bars go (the body is copied only when it has one).
    const QLatin1StringView navOpen("<p class=\"nav\">");
    QString text;
    QStringView t = body;
    if (body.indexOf(navOpen) >= 0) {
      text.reserve(body.size());
      for (qsizetype from = 0;;) {
        const qsizetype nav = body.indexOf(navOpen, from);
        const qsizetype navEnd = nav < 0 ? -1 : body.indexOf(QLatin1StringView("</p>"), nav + 15);
        if (navEnd < 0) {
          text += body.mid(from);
          break;
        }
        text += body.mid(from, nav - from);
        from = navEnd + 4;
      }
      t = text;
    }
    // The page is cut at its headings (h1 to h3, each closed by its own
    // level); the text before the first heading belongs to the page itself.
    pages_.push_back(
        Page{pageTitle, pageTitle.toLower(), shownInHit(pageTitle), QUrl::fromLocalFile(file), parts_.size()});
    // The heading of the part under way (none before the first heading).
    QStringView heading;
    qsizetype from = 0;
    bool headed = false;
    auto close = [&](qsizetype to) {
      const size_t start = text_.size();
      appendPlain(heading, text_);
      text_ += u' ';
      const size_t words = text_.size();
      appendPlain(t.mid(from, to - from), text_);
      if (text_.size() == words && !headed) {
        text_.resize(start);
        return;
      }
      lowerFrom(text_, words);
      parts_.push_back(Part{uint32_t(start), uint32_t(words)});
    };
    NextOf nextGt(t, QLatin1StringView(">"));
    std::array<NextOf, 3> closers = {NextOf(t, QLatin1StringView("</h1>")), NextOf(t, QLatin1StringView("</h2>")),
                                     NextOf(t, QLatin1StringView("</h3>"))};
    for (qsizetype at = from; (at = nextSign(t, u'<', at)) >= 0; ++at) {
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
      // The part this heading begins is the next one made.
      if (!anchor.isEmpty()) {
        anchored_.push_back({uint32_t(parts_.size()), uint32_t(anchors_.size())});
        anchors_.append(QStringView(anchor).utf16(), size_t(anchor.size()));
      }
      heading = content;
      from = end + 5;
      at = from - 1;
      headed = true;
    }
    close(t.size());
  }
  parts_.push_back(Part{uint32_t(text_.size()), uint32_t(text_.size() + 1)});
}

QVector<HelpHit> HelpIndex::search(const QString& folder, const QString& query, qsizetype* found) {
  if (found) *found = 0;
  const QStringList words = query.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  if (words.isEmpty()) return {};
  rebuild(folder);
  // The best hits are kept as they are found, the worst of them on top of
  // a heap: the lower score, then the later part (parts are met in order,
  // so hits of one score stay in the order of the pages).
  struct Kept {
    int score;
    size_t part, page;
  };
  const auto better = [](const Kept& a, const Kept& b) {
    return a.score != b.score ? a.score > b.score : a.part < b.part;
  };
  std::vector<Kept> kept;
  qsizetype count = 0;
  std::vector<std::u16string> needles;
  for (const QString& w : words) needles.push_back(w.toStdU16String());
  const std::u16string_view all(text_);
  std::u16string heading;  // the part's heading in lower case
  for (size_t pg = 0; pg < pages_.size(); ++pg) {
    // Each page's title is matched once, not once for each of its parts.
    int titleScore = 0;
    for (const QString& w : words) titleScore += pages_[pg].lowerTitle.contains(w) ? 10 : 0;
    const size_t last = pg + 1 < pages_.size() ? pages_[pg + 1].firstPart : parts_.size() - 1;
    for (size_t i = pages_[pg].firstPart; i < last; ++i) {
      const Part& p = parts_[i];
      const std::u16string_view shown = all.substr(p.text, p.words - 1 - p.text);
      const std::u16string_view text = all.substr(p.words, parts_[i + 1].text - p.words);
      heading.assign(shown);
      lowerFrom(heading, 0);
      // (No word holds the blank between the heading and the words.)
      int score = 0;
      bool every = true;
      for (const std::u16string& w : needles) {
        const qsizetype inHeading = occurrences(heading, w);
        const int n = static_cast<int>(inHeading + occurrences(text, w));
        if (n == 0) {
          every = false;
          break;
        }
        score += n + (inHeading > 0 ? 100 : 0);
      }
      if (!every) continue;
      ++count;
      const Kept hit{score + titleScore, i, pg};
      if (kept.size() < size_t(kMaxHelpHits)) {
        kept.push_back(hit);
        std::push_heap(kept.begin(), kept.end(), better);
      } else if (better(hit, kept.front())) {
        std::pop_heap(kept.begin(), kept.end(), better);
        kept.back() = hit;
        std::push_heap(kept.begin(), kept.end(), better);
      }
    }
  }
  std::sort(kept.begin(), kept.end(), better);
  if (found) *found = count;
  QVector<HelpHit> hits;
  hits.reserve(qsizetype(kept.size()));
  for (const Kept& k : kept) {
    const Page& page = pages_[k.page];
    const Part& p = parts_[k.part];
    const QStringView shown = QStringView(text_).mid(p.text, p.words - 1 - p.text);
    HelpHit h;
    // The page's title alone is shared by its hits; with a heading, it is
    // cut where it is too long to show.
    if (shown.isEmpty()) h.title = page.title;
    else if (shown == page.title) h.title = shown.toString();
    else {
      h.title.reserve(shown.size() + page.shownTitle.size() + 3);
      h.title.append(shown).append(QLatin1StringView(" (")).append(page.shownTitle).append(QLatin1Char(')'));
    }
    h.url = page.url;
    const auto anchored = std::lower_bound(anchored_.begin(), anchored_.end(), std::pair(uint32_t(k.part), 0u));
    if (anchored != anchored_.end() && anchored->first == k.part) {
      const size_t end = anchored + 1 == anchored_.end() ? anchors_.size() : (anchored + 1)->second;
      h.url.setFragment(QString::fromStdU16String(anchors_.substr(anchored->second, end - anchored->second)));
    }
    h.score = k.score;
    hits.push_back(std::move(h));
  }
  return hits;
}

}  // namespace platform
