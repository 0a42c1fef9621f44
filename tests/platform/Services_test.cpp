// The Qt implementations of the services that can run without a person:
// settings, temporary folder, program launcher, filters, twips, wait cursor,
// timers, printing to a file.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QThread>
#include <QTimer>

#include "platform/Fakes.h"
#include "platform/HelpPages.h"
#include "platform/HelpSearch.h"
#include "platform/Twips.h"
#include "platform/WaitCursor.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/child_process.h"
#include "tests/support/hostile_files.h"

using namespace platform;

namespace {

mode_t modeOf(const QString& path) {
  struct stat st {};
  if (stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(PrivateTempFolder, IsOnlyTheUsersAndGoesWithEverythingInIt) {
  QTemporaryDir parent;
  ASSERT_TRUE(parent.isValid());
  const QString neighbour = parent.filePath("not-ours.txt");
  {
    QFile f(neighbour);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString outside = parent.filePath("outside");
  ASSERT_TRUE(QDir().mkdir(outside));

  QString path, compression;
  {
    PrivateTempFolder tmp(parent.path());
    ASSERT_TRUE(tmp.valid());
    path = tmp.path();
    compression = tmp.compressionPath();
    EXPECT_EQ(QFileInfo(path).dir().absolutePath(), QDir(parent.path()).absolutePath());
    EXPECT_EQ(modeOf(path), 0700u);
    EXPECT_EQ(modeOf(compression), 0700u);
    EXPECT_EQ(QFileInfo(compression).fileName(), QStringLiteral("compression"));
    QFile data(QDir(compression).filePath("1.tmp__"));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write("compressed");
    data.close();
    ASSERT_TRUE(QDir(path).mkpath("deeper/still"));
    ASSERT_TRUE(QFile::link(outside, QDir(path).filePath("link-out")));

    PrivateTempFolder other(parent.path());
    EXPECT_NE(other.path(), path);
  }
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(QFileInfo::exists(neighbour));
  EXPECT_TRUE(QFileInfo(outside).isDir());  // a link inside was not followed

  PrivateTempFolder early(parent.path());
  const QString earlyPath = early.path();
  early.remove();
  EXPECT_FALSE(QFileInfo::exists(earlyPath));
  EXPECT_TRUE(early.path().isEmpty());
  early.remove();  // twice is harmless
}

TEST(PrivateTempFolder, TheProgramsServicesMakeItAndRemoveItAtTheEnd) {
  installQtPlatform();
  const QString path = tempFolder().path();
  EXPECT_TRUE(QFileInfo(tempFolder().compressionPath()).isDir());
  EXPECT_EQ(modeOf(path), 0700u);
  uninstallAll();
  EXPECT_FALSE(path.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(path));
  installFakePlatform();
}

TEST(TerminationSignals, EndTheEventLoopSoThatTheExitStepsRun) {
  quitOnTerminationSignals();
  QTimer::singleShot(0, [] { raise(SIGTERM); });
  // Should the signal not end the loop, this ends it, and the check fails.
  bool stoppedByHand = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    stoppedByHand = true;
    QCoreApplication::exit(1);
  });
  guard.start(20000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(stoppedByHand);
}

TEST(SettingsStore, ValuesSurviveANewStoreOnTheSameFile) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("settings.ini");
  {
    QtSettingsStore store(ini);
    EXPECT_FALSE(store.contains("Settings", "MainLeft"));
    EXPECT_EQ(store.value("Settings", "MainLeft", "1000"), QStringLiteral("1000"));
    store.setValue("Settings", "MainLeft", "1234");
    store.setValue("Settings", "MainTop", "-15");
    store.setValue("Other", "MainLeft", "7");
  }
  QtSettingsStore again(ini);
  EXPECT_TRUE(again.contains("Settings", "MainLeft"));
  EXPECT_EQ(again.value("Settings", "MainLeft", "1000"), QStringLiteral("1234"));
  EXPECT_EQ(again.value("Settings", "MainTop"), QStringLiteral("-15"));
  EXPECT_EQ(again.value("Other", "MainLeft"), QStringLiteral("7"));
  EXPECT_EQ(again.value("Settings", "MainWidth", "6500"), QStringLiteral("6500"));

  FakeSettingsStore fake;
  fake.setValue("Settings", "MainWidth", "9000");
  EXPECT_EQ(fake.value("Settings", "MainWidth", "6500"), QStringLiteral("9000"));
  EXPECT_EQ(fake.value("Settings", "MainHeight", "6500"), QStringLiteral("6500"));
}

TEST(ProgramLauncher, SplitsCommandLinesAsAShellSplitsWords) {
  struct Case {
    QString line;
    std::optional<QStringList> want;
  };
  const Case cases[] = {
      {"/bin/true", QStringList{"/bin/true"}},
      {"  cam   -d  0 ", QStringList{"cam", "-d", "0"}},
      {"\"/opt/My Camera/cam\" --title \"a b\"", QStringList{"/opt/My Camera/cam", "--title", "a b"}},
      {"cam 'it''s' \"say \\\"hi\\\"\"", QStringList{"cam", "its", "say \"hi\""}},
      {"cam 'a \\ b' a\\ b \"\\n\"", QStringList{"cam", "a \\ b", "a b", "\\n"}},
      {"cam \"\" ''", QStringList{"cam", "", ""}},
      {"cam,with,commas", QStringList{"cam,with,commas"}},
      {"", QStringList{}},
      {"cam 'open", std::nullopt},
      {"cam \"open", std::nullopt},
      {"cam \\", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitCommandLine(c.line), c.want) << c.line.toStdString();
  }
}

TEST(ProgramLauncher, AFailedStartSaysWhy) {
  QtProgramLauncher launcher;
  QTemporaryDir dir;
  const QString plain = dir.filePath("not-a-program");
  {
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just text\n");
  }
  QFile(plain).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  struct Case {
    QString line;
    const char* reason;
  };
  const Case cases[] = {
      {"/nonexistent/qeltbench-camera --now", "/nonexistent/qeltbench-camera does not exist."},
      {"qeltbench-no-such-camera-program", "No program named qeltbench-no-such-camera-program was found"},
      {dir.path(), "is a folder, not a program."},
      {plain, "is not marked executable"},
      {"'/bin/true", "quotation mark that is not closed"},
      {"   ", "names no program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    EXPECT_EQ(launcher.start(c.line), 0);
    EXPECT_TRUE(launcher.failureReason().contains(QLatin1String(c.reason)))
        << launcher.failureReason().toStdString();
  }
  // A start that works leaves no reason behind; a program found in PATH starts.
  EXPECT_GT(launcher.start("true"), 0);
  EXPECT_TRUE(launcher.failureReason().isEmpty());
}

TEST(HelpViewer, AnHtmlPageShowsInTheProgramsOwnWindowAndAFailureSaysWhy) {
  QtHelpViewer viewer;
  QTemporaryDir dir;
  const QString page = dir.filePath("Help.html");
  {
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><head><title>Qeltbench Help</title></head><body><h1>Opening images</h1>"
            "<p>Use File &gt; Open.</p></body></html>");
  }
  QWidget owner;
  EXPECT_EQ(viewer.showHelp(&owner, page), QString());
  QWidget* window = helpWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isWindow());
  auto* browser = window->findChild<QTextBrowser*>();
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->toPlainText().contains("Use File > Open."));
  EXPECT_EQ(browser->source(), QUrl::fromLocalFile(page));
  // A second call reuses the window.
  EXPECT_EQ(viewer.showHelp(&owner, page), QString());
  EXPECT_EQ(helpWindow(), window);

  // The shipped page shows too.
  const QString shipped = QStringLiteral(QELT_SOURCE_DIR "/home/HELP/QeltbenchHelp.html");
  if (QFileInfo::exists(shipped)) {
    EXPECT_EQ(viewer.showHelp(&owner, shipped), QString());
    EXPECT_FALSE(browser->toPlainText().isEmpty());
  }
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(helpWindow(), nullptr);

  // Failures come back as reasons; no window opens for them.
  EXPECT_FALSE(viewer.showHelp(&owner, dir.filePath("Missing.chm")).isEmpty());
  EXPECT_FALSE(viewer.showHelp(&owner, QString()).isEmpty());
  EXPECT_FALSE(viewer.showHelp(&owner, dir.path()).isEmpty());
  EXPECT_EQ(helpWindow(), nullptr);
}

namespace {

// A left click as the user makes it, through the application.
void clickAt(QWidget* w, QPoint at) {
  qelt::test::click(w, at);
  QCoreApplication::processEvents();
}

// Keys typed into the widget that has the focus in `window`: Ctrl+A first
// (what is there is replaced), then the text, then `finalKey`.
void typeInto(QWidget* window, const QString& text, int finalKey = 0) {
  QWidget* focus = window->focusWidget();
  ASSERT_NE(focus, nullptr);
  QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QCoreApplication::sendEvent(focus, &all);
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(focus, &press);
    QCoreApplication::sendEvent(focus, &release);
  }
  if (finalKey) {
    QKeyEvent press(QEvent::KeyPress, finalKey, Qt::NoModifier);
    QCoreApplication::sendEvent(focus, &press);
  }
  QCoreApplication::processEvents();
}

void writePage(const QString& path, const QByteArray& html) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(html);
}

// The help window opened at `page`, its search box given the focus as the
// user's click into it gives it; closed at the end.
struct OpenHelp {
  QWidget owner;
  QtHelpViewer viewer;
  QWidget* window = nullptr;
  QLineEdit* search = nullptr;
  QListWidget* results = nullptr;
  explicit OpenHelp(const QString& page) {
    EXPECT_EQ(viewer.showHelp(&owner, page), QString());
    window = helpWindow();
    if (!window) return;
    search = window->findChild<QLineEdit*>("HelpSearch");
    results = window->findChild<QListWidget*>("HelpSearchResults");
    if (search) search->setFocus();
  }
  bool ready() const { return search && results; }
  // Types `words` into the search box and Enter, as the user searches; the
  // milliseconds until the list shows the hits.
  qint64 searchFor(const QString& words) const {
    QElapsedTimer clock;
    clock.start();
    typeInto(window, words, Qt::Key_Return);
    return clock.elapsed();
  }
  ~OpenHelp() {
    if (!helpWindow()) return;
    helpWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

}  // namespace

TEST(HelpViewer, TheSearchBoxListsThePartsOfThePagesThatHoldTheWordsAndShowsOne) {
  QTemporaryDir dir;
  const QString contents = dir.filePath("Help.html");
  writePage(contents,
            "<html><head><title>Help</title></head><body><h1>Help</h1><p>See <a href=\"filters.html\">Filters</a>."
            "</p></body></html>");
  writePage(dir.filePath("filters.html"),
            "<html><head><title>Filters</title></head><body><h1>Filters</h1><p>Filters remove noise.</p>"
            "<h3 id=\"Median\">Median</h3><p>Removes salt and pepper noise.</p>"
            "<h3 id=\"Notch\">Notch Filter</h3><p>Removes periodic noise: each notch is a disc.</p>"
            "</body></html>");
  QWidget owner;
  QtHelpViewer viewer;
  ASSERT_EQ(viewer.showHelp(&owner, contents), QString());
  QWidget* window = helpWindow();
  ASSERT_NE(window, nullptr);
  auto* search = window->findChild<QLineEdit*>("HelpSearch");
  auto* results = window->findChild<QListWidget*>("HelpSearchResults");
  auto* browser = window->findChild<QTextBrowser*>("HelpBrowser");
  ASSERT_TRUE(search && results && browser);
  EXPECT_FALSE(results->isVisible());

  search->setFocus();  // the user's click into the box
  ASSERT_EQ(window->focusWidget(), search);
  typeInto(window, "NOTCH", Qt::Key_Return);
  ASSERT_TRUE(results->isVisible());
  ASSERT_EQ(results->count(), 1);
  EXPECT_EQ(results->item(0)->text(), "Notch Filter (Filters)");

  // Every word must be there; the part whose heading holds one comes first.
  typeInto(window, "removes noise", Qt::Key_Return);
  ASSERT_EQ(results->count(), 2);
  EXPECT_EQ(results->item(0)->text(), "Median (Filters)");
  typeInto(window, "median", Qt::Key_Return);
  ASSERT_EQ(results->count(), 1);

  typeInto(window, "notch", Qt::Key_Return);
  ASSERT_EQ(results->count(), 1);
  clickAt(results->viewport(), results->visualItemRect(results->item(0)).center());
  EXPECT_EQ(browser->source().fileName(), "filters.html");
  EXPECT_EQ(browser->source().fragment(), "Notch");
  EXPECT_EQ(browser->textCursor().selectedText().toLower(), "notch");

  typeInto(window, "wavelet", Qt::Key_Return);
  ASSERT_EQ(results->count(), 1);
  EXPECT_EQ(results->item(0)->text(), "Nothing found for \"wavelet\".");

  // Contents goes back to the page the help was opened at.
  auto* home = window->findChild<QPushButton*>("HelpContents");
  ASSERT_NE(home, nullptr);
  clickAt(home, home->rect().center());
  EXPECT_EQ(browser->source(), QUrl::fromLocalFile(contents));

  // The window's own Close button closes it (no window manager needed).
  auto* close = window->findChild<QPushButton*>("HelpClose");
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->isVisible());
  clickAt(close, close->rect().center());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(helpWindow(), nullptr);
}

namespace {

// Named pipes that a reader must never wait on. Should one be opened for
// reading and the open wait for a writer (the window then blocked), the
// watch gives that reader an end of file after two seconds and notes it, so
// the test fails instead of hanging.
class PipeWatch {
 public:
  explicit PipeWatch(QStringList pipes) : pipes_(std::move(pipes)) {
    for (const QString& p : pipes_) EXPECT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0) << p.toStdString();
    thread_ = std::thread([this] {
      std::unique_lock lock(m_);
      if (cv_.wait_for(lock, std::chrono::seconds(2), [this] { return done_; })) return;
      for (int round = 0; round < 200 && !done_; ++round) {
        for (const QString& p : pipes_) {
          const int fd = ::open(QFile::encodeName(p).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd < 0) continue;  // no reader waits on it
          blocked_ = true;
          [[maybe_unused]] const ssize_t n = ::write(fd, "PIPE TEXT", 9);
          ::close(fd);
        }
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lock.lock();
      }
    });
  }
  ~PipeWatch() { stop(); }
  // Whether a reader waited on a pipe.
  bool stop() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return blocked_;
  }

 private:
  QStringList pipes_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> blocked_ = false;
};

// The middle of the first place of `text` in the browser's page, in its
// viewport, where the user clicks it.
QPoint placeOf(QTextBrowser* browser, const QString& text) {
  const QTextCursor found = browser->document()->find(text);
  EXPECT_FALSE(found.isNull()) << text.toStdString();
  QTextCursor middle(browser->document());
  middle.setPosition(found.selectionStart() + static_cast<int>(text.size()) / 2);
  return browser->cursorRect(middle).center();
}

}  // namespace

// The help window reads no file but a regular one, and none larger than a
// help file can be: a linked page that is a named pipe, or a page of 40 MB,
// shows why it is not there, and no reader waits on a picture or a page that
// is a pipe; the page the help is opened at is refused with its reason when
// it cannot be read so.
TEST(HelpViewer, PipesAndHugeFilesNeverStallTheWindow) {
  signal(SIGPIPE, SIG_IGN);
  QTemporaryDir dir;
  const QString contents = dir.filePath("Help.html");
  writePage(contents,
            "<html><head><title>Help</title></head><body><h1>Help</h1><p><img src=\"picture.png\"></p>"
            "<p><a href=\"pipe.html\">Piped</a> and <a href=\"big.html\">Enormous</a></p></body></html>");
  qelt::test::sparseFile(dir.filePath("big.html").toStdString(), uint64_t(40) << 20);
  PipeWatch pipes({dir.filePath("picture.png"), dir.filePath("pipe.html")});
  QWidget owner;
  QtHelpViewer viewer;
  ASSERT_EQ(viewer.showHelp(&owner, contents), QString());
  QWidget* window = helpWindow();
  ASSERT_NE(window, nullptr);
  auto* browser = window->findChild<QTextBrowser*>("HelpBrowser");
  ASSERT_NE(browser, nullptr);
  window->resize(900, 620);
  QCoreApplication::processEvents();
  EXPECT_TRUE(browser->toPlainText().contains("Piped and Enormous"));

  struct Link {
    const char* text;
    QString page, reason;
  } links[] = {
      {"Piped", dir.filePath("pipe.html"), "It is not a regular file"},
      {"Enormous", dir.filePath("big.html"), "The file is larger than 2097152 bytes."},
  };
  for (const Link& l : links) {
    SCOPED_TRACE(l.text);
    clickAt(browser->viewport(), placeOf(browser, l.text));
    EXPECT_EQ(browser->source(), QUrl::fromLocalFile(l.page));
    const QString shown = browser->toPlainText();
    EXPECT_TRUE(shown.contains("This page cannot be shown")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(l.reason)) << shown.toStdString();
    EXPECT_FALSE(shown.contains("PIPE TEXT"));
    auto* back = window->findChild<QPushButton*>("HelpBack");
    ASSERT_NE(back, nullptr);
    clickAt(back, back->rect().center());
    EXPECT_EQ(browser->source(), QUrl::fromLocalFile(contents));
  }
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Opened at such a page, the help says why and opens no window.
  EXPECT_EQ(viewer.showHelp(&owner, dir.filePath("big.html")), "The file is larger than 2097152 bytes.");
  EXPECT_FALSE(viewer.showHelp(&owner, dir.filePath("pipe.html")).isEmpty());
  EXPECT_EQ(helpWindow(), nullptr);
  EXPECT_FALSE(pipes.stop()) << "a reader waited on a named pipe";
}

// The search finds its words in a page of 40000 headings that are never
// closed in a few seconds, titles a hit by its page and heading and marks
// the heading's anchor, matches letters beyond ASCII in either case, and
// leaves out pages that are pipes or larger than a help page (no reader
// waits on a pipe).
TEST(HelpViewer, TheSearchGetsPastUnclosedHeadingsAndSkipsWhatIsNoPage) {
  signal(SIGPIPE, SIG_IGN);
  QTemporaryDir dir;
  QByteArray deep = "<html><head><title>Deep</title></head><body>";
  for (int i = 0; i < 40000; ++i) deep += "<h1>";
  deep += "<p>a needle &middot; in the &lt;hay&gt;</p><title>";
  writePage(dir.filePath("deep.html"), deep);
  writePage(dir.filePath("fine.htm"),
            "<html><head><title>Fine</title></head><body><h2 id=\"top\">Top <b>part</b></h2>"
            "<p>Another needle</p><h3 name = \"low\">Low</h3><p>hay</p></body></html>");
  qelt::test::sparseFile(dir.filePath("huge.html").toStdString(), uint64_t(40) << 20);
  PipeWatch pipes({dir.filePath("piped.html")});
  HelpIndex index;
  QElapsedTimer clock;
  clock.start();
  const QVector<HelpHit> hits = index.search(dir.path(), "needle");
  // Matched heading by heading from each place on, the page takes minutes.
  EXPECT_LT(clock.elapsed(), 5000);
  ASSERT_EQ(hits.size(), 2);
  EXPECT_EQ(hits[0].title, "Deep");
  EXPECT_EQ(hits[0].url.fileName(), "deep.html");
  EXPECT_EQ(hits[1].title, "Top part (Fine)");
  EXPECT_EQ(hits[1].url.fileName(), "fine.htm");
  EXPECT_EQ(hits[1].url.fragment(), "top");
  const QVector<HelpHit> marks = index.search(dir.path(), "<hay> needle ·");
  ASSERT_EQ(marks.size(), 1);
  EXPECT_EQ(marks[0].title, "Deep");
  const QVector<HelpHit> low = index.search(dir.path(), "hay");
  ASSERT_EQ(low.size(), 2);
  EXPECT_EQ(low[1].url.fragment(), "low");
  // Letters beyond ASCII match in either case, in the heading and after it.
  writePage(dir.filePath("words.html"),
            "<html><head><title>Wörter</title></head><body><h2 id=\"uber\">ÜBER Maß</h2><p>Straße</p></body></html>");
  const QVector<HelpHit> wide = index.search(dir.path(), "über STRAßE");
  ASSERT_EQ(wide.size(), 1);
  EXPECT_EQ(wide[0].title, "ÜBER Maß (Wörter)");
  EXPECT_EQ(wide[0].url.fragment(), "uber");
  EXPECT_EQ(wide[0].score, 102);
  EXPECT_FALSE(pipes.stop()) << "a reader waited on a named pipe";
}

// A page as large as a help page may be, of a long title and 40000
// headings each holding an entity the reader does not know, beside the
// page the help shows: the user's search lists its first hits at once (the
// title is matched once, not once a heading, and a hit shows it cut to what
// a list shows). Entities read as Qt's own HTML reader shows them; one it
// does not know stays as its text. (The page of entities comes first by
// name, so that its hits, of the same score, are listed.)
TEST(HelpViewer, ASearchOverAPageOfLongTitleAndManyHeadingsListsItsHitsAtOnce) {
  QTemporaryDir dir;
  constexpr int kHeadings = 40000;
  QByteArray page = "<html><head><title>" + QByteArray("Long title ").repeated(30000) + "</title></head><body>";
  for (int i = 0; i < kHeadings; ++i)
    page += "<h2 id=\"s" + QByteArray::number(i) + "\">&u" + QByteArray::number(i) + "; needle</h2>";
  page += "</body></html>";
  ASSERT_LE(page.size(), 2 << 20);
  writePage(dir.filePath("huge.html"), page);
  // Each entity in a heading of its own: as Qt's reader reads it, or as
  // `text` (a name it does not know keeps its text; a wide blank alone is
  // nothing to Qt's reader, a blank here).
  struct Sign {
    const char* entity;
    const char* text = nullptr;
  } signs[] = {{"&amp;"},   {"&lt;"},      {"&gt;"},     {"&quot;"},    {"&apos;"},   {"&nbsp;"},    {"&middot;"},
               {"&copy;"},  {"&deg;"},     {"&plusmn;"}, {"&times;"},   {"&divide;"}, {"&micro;"},   {"&sup2;"},
               {"&frac12;"}, {"&eacute;"}, {"&Auml;"},   {"&szlig;"},   {"&yuml;"},   {"&mdash;"},   {"&ndash;"},
               {"&hellip;"}, {"&lsquo;"},  {"&rdquo;"},  {"&bull;"},    {"&trade;"},  {"&euro;"},    {"&larr;"},
               {"&rArr;"},  {"&le;"},      {"&ne;"},     {"&minus;"},   {"&infin;"},  {"&sum;"},     {"&radic;"},
               {"&alpha;"}, {"&sigma;"},   {"&Omega;"},  {"&thetasym;"}, {"&#62;"},   {"&#x3E;"},    {"&#x1D70E;"},
               {"&AMP;"},   {"&LT;"},      {"&ensp;", " "}, {"&qelt;", "&qelt;"}, {"&COPY;", "&COPY;"}, {"&;", "&;"},
               {"&#0;", "&#0;"}, {"&amp", "&amp"}};
  QByteArray small = "<html><head><title>Signs</title></head><body>";
  for (const Sign& e : signs) small += QByteArray("<h3>[") + e.entity + "] needle</h3>";
  small += "</body></html>";
  writePage(dir.filePath("entities.html"), small);
  const QString contents = dir.filePath("Help.html");
  writePage(contents, "<html><head><title>Help</title></head><body><h1>Help</h1></body></html>");

  const OpenHelp help(contents);
  ASSERT_TRUE(help.ready());
  QListWidget* results = help.results;
  // Well under a second on a machine of its own; a hang guard against
  // minutes (the title lower-cased and copied for each heading took hours
  // and gigabytes).
  EXPECT_LT(help.searchFor("NEEDLE"), 30000);
  const int count = static_cast<int>(std::size(signs));
  // The line that says how many were found, then the first hits.
  ASSERT_EQ(results->count(), kMaxHelpHits + 1);
  EXPECT_EQ(results->item(0)->text(),
            QString("Only the first %1 of %2 places found are listed.").arg(kMaxHelpHits).arg(kHeadings + count));
  for (int i = 0; i < count; ++i) {
    const Sign& e = signs[i];
    SCOPED_TRACE(e.entity);
    const QString read = e.text ? QString(e.text) : QTextDocumentFragment::fromHtml(e.entity).toPlainText();
    EXPECT_EQ(results->item(1 + i)->text(), QString("[%1] needle (Signs)").arg(read).simplified());
  }
  // 119 characters of the title ("Long title " is 11 of them) and an ellipsis.
  const QString shown = QString("Long title ").repeated(10) + "Long titl" + QChar(0x2026);
  for (const int i : {0, 1, int(kMaxHelpHits) - count - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results->item(1 + count + i)->text(), QString("&u%1; needle (%2)").arg(i).arg(shown));
  }
}

// Fifteen pages as large as a help page may be (within what the search reads
// of a folder), each of 209,000 one-letter headings: the user's search for
// that letter lists the first of its 3,135,000 places under a line that says
// how many were found, and its memory stays small (listed whole, the places
// took 30 s and 1.9 GB). A search of few hits lists them all, without that line.
TEST(HelpViewer, ASearchOfMillionsOfPlacesListsTheFirstAndSaysHowManyWereFound) {
  QTemporaryDir dir;
  const QString contents = dir.filePath("Help.html");
  writePage(contents, "<html><head><title>Help</title></head><body><h1>Help</h1><p>Contents</p></body></html>");
  constexpr int kPages = 15, kHeadings = 209000;
  for (int p = 1; p <= kPages; ++p) {
    const QByteArray number = QByteArray::number(p).rightJustified(2, '0');
    const QByteArray page = "<html><head><title>Page " + number + "</title></head><body>" +
                            QByteArray("<h1>a</h1>").repeated(kHeadings) + "</body></html>";
    ASSERT_LE(page.size(), kMaxHelpPageBytes);
    writePage(dir.filePath("page" + number + ".html"), page);
  }
  const qsizetype places = qsizetype(kPages) * kHeadings;

#if !defined(__SANITIZE_ADDRESS__)
  // The search alone, in a child process whose peak memory is its own.
  const std::string answer = qelt::test::inChild([&] {
    const long before = qelt::test::peakKiB();
    HelpIndex index;
    qsizetype found = 0;
    const qsizetype hits = index.search(dir.path(), "a", &found).size();
    return std::to_string(hits) + ' ' + std::to_string(found) + ' ' +
           std::to_string(qelt::test::peakKiB() - before);
  });
  long result[3] = {0, 0, 0};
  std::istringstream in(answer);
  EXPECT_TRUE(in >> result[0] >> result[1] >> result[2]) << "the child gave no answer";
  EXPECT_EQ(result[0], kMaxHelpHits);
  EXPECT_EQ(result[1], places);
  EXPECT_LT(result[2], 200 * 1024) << "peak KiB";
#endif

  const OpenHelp help(contents);
  ASSERT_TRUE(help.ready());
  QListWidget* results = help.results;
  // A hang guard: the search takes well under a second.
  EXPECT_LT(help.searchFor("a"), 20000);
  ASSERT_EQ(results->count(), kMaxHelpHits + 1);
  EXPECT_EQ(results->item(0)->text(),
            QString("Only the first %1 of %2 places found are listed.").arg(kMaxHelpHits).arg(places));
  EXPECT_EQ(results->item(0)->flags(), Qt::NoItemFlags);
  for (const int i : {1, int(kMaxHelpHits)}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results->item(i)->text(), "a (Page 01)");
    EXPECT_EQ(results->item(i)->data(Qt::UserRole).toUrl().fileName(), "page01.html");
  }
  help.searchFor("contents");
  ASSERT_EQ(results->count(), 1);
  EXPECT_EQ(results->item(0)->text(), "Help");
}

TEST(HelpViewer, SearchingTheShippedBookForNotchFindsTheNotchFilter) {
  const QString book = QStringLiteral(QELT_SOURCE_DIR "/home/HELP");
  if (!QFileInfo::exists(book + "/QeltbenchHelp.html")) GTEST_SKIP() << "the help book is not built";
  HelpIndex index;
  const QVector<HelpHit> hits = index.search(book, "notch");
  ASSERT_FALSE(hits.isEmpty());
  EXPECT_EQ(hits[0].url.fileName(), "restoration-frequency.html");
  EXPECT_EQ(hits[0].url.fragment(), "Notch");
  EXPECT_EQ(hits[0].title, "Notch Filter (Frequency Filters)");
  // A word in no page finds nothing; blanks are no words.
  EXPECT_TRUE(index.search(book, "zzqqxx").isEmpty());
  EXPECT_TRUE(index.search(book, "   ").isEmpty());
}

TEST(ProgramLauncher, StartsAProgramWithoutAShellAndFailsOnAMissingOne) {
  QtProgramLauncher launcher;
  EXPECT_GT(launcher.start("/bin/true"), 0);
  EXPECT_EQ(launcher.start("/nonexistent/qeltbench-camera"), 0);
  EXPECT_EQ(launcher.start(""), 0);
  EXPECT_EQ(launcher.start("   "), 0);
  EXPECT_EQ(launcher.start("'/bin/true"), 0);

  // The words reach the program as they were split, with no shell between:
  // the `;` below is an argument, not a second command.
  QTemporaryDir dir;
  const QString out = dir.filePath("args.txt");
  const QString line = QStringLiteral("/bin/sh -c 'printf \"%s|\" \"$@\" > \"$0\"' '%1' 'a b' ';' '$HOME'").arg(out);
  ASSERT_GT(launcher.start(line), 0);
  QElapsedTimer wait;
  wait.start();
  QByteArray got;
  while (wait.elapsed() < 20000) {
    QFile f(out);
    if (f.open(QIODevice::ReadOnly)) {
      got = f.readAll();
      if (got.endsWith("$HOME|")) break;
    }
    QThread::msleep(20);
  }
  EXPECT_EQ(got, QByteArray("a b|;|$HOME|"));
}

TEST(FileDialogs, FilterTextsBecomeNameFiltersInOrder) {
  const QList<FileFilter> open = parseFilter(
      "All Files (*.*)|*.*|Compuserve Graphic Interchange (*.gif)|*.gif|Two (*.a;*.b)|*.a;*.b|");
  ASSERT_EQ(open.size(), 3);
  EXPECT_EQ(open[1].description, QStringLiteral("Compuserve Graphic Interchange (*.gif)"));
  EXPECT_EQ(open[2].patterns, QStringList({"*.a", "*.b"}));
  EXPECT_EQ(qtNameFilters(open),
            QStringList({"All Files (*)", "Compuserve Graphic Interchange (*.gif *.GIF)",
                         "Two (*.a *.A *.b *.B)"}));
  // The save list ends with a bar too; the open list's last pair may not.
  EXPECT_EQ(parseFilter("Windows Bitmap (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|").size(), 2);
  EXPECT_EQ(parseFilter("Windows Bitmap (*.bmp)|*.bmp").size(), 1);
  EXPECT_EQ(parseFilter("Odd").value(0).patterns, QStringList({"*.*"}));
  EXPECT_TRUE(parseFilter("").isEmpty());
}

// Drives the real dialog: chooses a filter and a file, then accepts it.
TEST(FileDialogs, TheQtDialogAnswersThePathAndTheFilterIndexChosen) {
  QTemporaryDir dir;
  const QString file = dir.filePath("scene.PGM");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString filter =
      "All Files (*.*)|*.*|Portable Graymap (*.pgm)|*.pgm|Tagged Image File Format (*.tif)|*.tif";
  const QStringList names = qtNameFilters(parseFilter(filter));
  QString shownTitle, shownFilter;
  qelt::test::ModalWindowsAllowed allowed;
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    shownTitle = dlg->windowTitle();
    shownFilter = dlg->selectedNameFilter();
    dlg->selectNameFilter(names[1]);
    dlg->selectFile(file);
    static_cast<QDialog*>(dlg)->accept();
  });
  FileDialogRequest r;
  r.title = "Open";
  r.initialFolder = dir.path();
  r.filter = filter;
  r.filterIndex = 3;
  QtFileDialogs dialogs;
  FileDialogResult got = dialogs.open(r);
  EXPECT_EQ(shownTitle, QStringLiteral("Open"));
  EXPECT_EQ(shownFilter, names[2]);
  ASSERT_TRUE(got.accepted());
  EXPECT_EQ(QFileInfo(got.path).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
  EXPECT_EQ(got.filterIndex, 2);

  QTimer::singleShot(0, [] {
    if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->reject();
  });
  EXPECT_FALSE(dialogs.save(r).accepted());
}

TEST(Twips, FifteenToAPixel) {
  struct Case {
    double twips;
    int pixels;
  };
  const Case cases[] = {{0, 0}, {7, 0}, {8, 1}, {15, 1}, {585, 39}, {1092, 73}, {1635, 109},
                        {7410, 494}, {-8, -1}, {-15, -1}};
  for (const auto& c : cases) EXPECT_EQ(twipsToPixels(c.twips), c.pixels) << c.twips;
  EXPECT_EQ(pixelsToTwips(109), 1635);
  EXPECT_EQ(twipsRect(1560, 0, 4335, 375), QRect(104, 0, 289, 25));
  EXPECT_EQ(twipsSize(6565, 3757), QSize(438, 250));
  static_assert(twipsToPixels(1500) == 100);
}

TEST(WaitCursor, EveryWayOutRestoresThePointer) {
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  {
    WaitCursor wait;
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(WaitCursor::showing());
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(WaitCursor::showing());

  auto failing = [] {
    WaitCursor wait;
    throw std::runtime_error("Overflow");
  };
  EXPECT_THROW(failing(), std::runtime_error);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  {
    WaitCursor outer;
    {
      WaitCursor inner;
      inner.restore();
      EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);  // the outer one still shows
      inner.restore();
    }
    outer.restore();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Timers, TheQtTimerRunsItsHandlerFromTheEventLoop) {
  QtTimerSource source;
  auto timer = source.createTimer();
  int ticks = 0;
  timer->onTick([&] { ++ticks; });
  timer->setInterval(0);
  EXPECT_FALSE(timer->isActive());
  timer->start();
  EXPECT_TRUE(timer->isActive());
  QElapsedTimer wait;
  wait.start();
  while (ticks == 0 && wait.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_GT(ticks, 0);
  timer->stop();
  EXPECT_FALSE(timer->isActive());
}

TEST(Printing, APictureGoesToThePrinterAtItsZoom) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath("out.pdf");
  QtPrintService service(pdf);
  PrintSetup setup = service.showPrintDialog("Print", nullptr);
  EXPECT_FALSE(setup.cancelled);
  EXPECT_GT(setup.pageWidthTwips, 0);
  EXPECT_GT(setup.pageHeightTwips, setup.pageWidthTwips);  // portrait
  QImage picture(64, 32, QImage::Format_RGB32);
  picture.fill(Qt::red);
  EXPECT_TRUE(service.printPicture(picture, 50));
  EXPECT_FALSE(service.printPicture(QImage(), 50));
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5).startsWith("%PDF"));
}

TEST(ColorValues, RedIsInTheLowestByte) {
  EXPECT_EQ(toColorValue(QColor(255, 0, 0)), 255u);
  EXPECT_EQ(toColorValue(QColor(0, 192, 0)), 192u << 8);
  EXPECT_EQ(toColorValue(QColor(0, 0, 255)), 255u << 16);
  EXPECT_EQ(fromColorValue(0x123456), QColor(0x56, 0x34, 0x12));
}

// The harness: a modal window is closed at once and fails the test that
// opened it, so no test ever waits on one.
TEST(Harness, AModalWindowFailsTheTestInsteadOfWaiting) {
  QtMessageBox real;
  MessageBoxRequest r;
  r.text = "Really Quit?";
  r.buttons = MsgButtons::YesNo;
  MsgAnswer answer = MsgAnswer::Yes;
  EXPECT_NONFATAL_FAILURE(answer = real.show(r), "modal window");
  EXPECT_NE(answer, MsgAnswer::Yes);  // closed without a button

  QDialog dlg;
  dlg.setModal(true);
  EXPECT_NONFATAL_FAILURE(dlg.show(), "modal window");
  qelt::test::processEvents();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(qelt::test::openModalWindows().isEmpty());
}

}  // namespace
