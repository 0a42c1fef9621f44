// The file commands: Open (folders, refusals, every sample image), Save
// (offered name, formats, data conversion, the remembered filter, the
// overwrite question, failed writes), Print (zoom, cancel, a real PDF), and
// the ways of reaching them.
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <functional>

#include <QAction>
#include <QToolBar>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QProcess>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "dialogs/compression/frmCompression.h"
#include "mainwindow/FileCommands.h"
#include "platform/Twips.h"
#include "server/io/ImageIO.h"
#include "server/io/JpegScans.h"
#include "server/ops/lossless/lossless.h"
#include "tests/mainwindow/Harness.h"
#include "tests/support/hostile_jpeg.h"

using namespace qelt::test;
using platform::FileDialogResult;
using platform::MsgAnswer;
using Kind = platform::FakeFileDialogs::Kind;

namespace {

// The folder of sample images, fixed at build time through QELT_IMAGES_DIR.
const QString kImages = QStringLiteral(QELT_IMAGES_DIR);

// Sets or clears an environment variable for one test.
class ScopedEnv {
 public:
  // Records whether the variable was set and its old value before changing it; a null value unsets
  // it.
  ScopedEnv(const char* name, const QString* value) : name_(name) {
    had_ = qEnvironmentVariableIsSet(name);
    old_ = qgetenv(name);
    if (value) qputenv(name, value->toLocal8Bit());
    else qunsetenv(name);
  }
  // Puts back the old value, or unsets the variable if it had none, so later tests see the
  // environment as it was.
  ~ScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  // Kept as a pointer, so the name must outlive the object; the one use passes a string literal.
  const char* name_;
  bool had_;
  QByteArray old_;
};

// Each test works on a shown main window from the harness and a temporary folder for every file it
// writes.
class FileCommands : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The base fixture first; then the temporary folder must exist.
    ASSERT_TRUE(tmp.isValid());
  }
  QString tmpPath(const QString& name) const { return tmp.filePath(name); }
  // The fake file dialogs: answers are queued before a command, and requests records each dialog
  // shown with its kind; a dialog with no answer left counts as cancelled, which the tests marked
  // "cancelled" rely on.
  static platform::FakeFileDialogs& dialogs() { return *fakes().fileDialogs; }
  // Texts of every message box shown since shown was last cleared.
  static QStringList shownTexts() { return fakes().messageBox->texts(); }
  // Chooses `item` from the menu bar with the mouse; it must be there to
  // choose, shown and enabled.
  static void choose(forms::frmMain& m, QAction* item) {
    // Fails the test, naming the item, when the menu bar does not let it be chosen.
    ASSERT_TRUE(chooseMenuItem(m.menuBar(), item)) << item->text().toStdString();
  }
  // Opens `path` through File > Open.
  static void openFile(forms::frmMain& m, const QString& path) {
    // The answer is queued before the menu item is chosen, since the dialog takes it while the
    // command runs.
    dialogs().answers.push_back(FileDialogResult::chosen(path, 1));
    choose(m, m.mnuFileOpen);
  }
  // Saves the active viewer's image through File > Save... as `path` with
  // the filter index `index`.
  static void saveAs(forms::frmMain& m, const QString& path, int index) {
    // Filter indexes as EverySaveFilterWritesItsFormat maps them: 1 BMP, 2 JPEG, 3 TIFF, 4 GIF, 5
    // ELT, 6 PPM, 7 RAS, 8 IRIS, 9 ITX, 10 EPS.
    dialogs().answers.push_back(FileDialogResult::chosen(path, index));
    choose(m, m.mnuFileSaveAs);
  }
  // A click on the toolbar's button for the command `name`.
  static void clickTool(forms::frmMain& m, const char* name) {
    // control looks the command up by name, and the toolbar answers the button that shows it.
    QWidget* button = m.tbToolBar->widgetForAction(m.control(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name;
    // A mouse click at the button's centre; processEvents lets the command run before the test
    // goes on.
    click(button, button->rect().center());
    processEvents();
  }
  static forms::frmViewer* activeViewer(forms::frmMain& m) {
    // nullptr when the active child is not a viewer, or when none is active.
    return qobject_cast<forms::frmViewer*>(m.Workspace->activeSubWindow());
  }
  // Removed with the fixture, taking every file the test wrote with it.
  QTemporaryDir tmp;
};

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  // An unreadable file and an empty one both give an empty array.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // True only when the file opened and every byte was written.
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A FLOAT image whose values run from -40.5 in steps of 7.25 (row by row).
int32_t floatRamp(int rows, int cols) {
  qelt::Image im;
  if (!qelt::Image::make(im, 1, rows, cols, qelt::FLOAT)) return 0;
  // Pixel k = r·cols + c holds -40.5 + 7.25k; for 6 x 7 the last, k = 41, holds 256.75.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) im.bands[0].at<float>(r, c) = -40.5f + 7.25f * (r * cols + c);
  return storeImage(std::move(im));
}

// ---------------------------------------------------------------- Open

TEST_F(FileCommands, OpensEverySampleImageUnderItsFileName) {
  forms::frmMain& m = shownMain();
  // Every file of the folder, sorted by name, is opened in turn into the same main window.
  const QStringList names = QDir(kImages).entryList(QDir::Files, QDir::Name);
  ASSERT_FALSE(names.isEmpty());
  int queued = 0;
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QString path = QDir(kImages).filePath(name);
    // Snapshots taken before each open, to show that a refused file changes neither the remembered
    // folder nor the file list.
    const QString folderBefore = LastFolder;
    fakes().messageBox->shown.clear();
    const int nodesBefore = m.FileListTreeView->nodeCount();
    openFile(m, path);
    // The request: title, filter in its order, index 1, no name.
    const auto& request = dialogs().requests.back();
    // request.second is the dialog's description: title, filter index and offered name.
    EXPECT_EQ(request.first, Kind::Open);
    EXPECT_EQ(request.second.title, "Open");
    EXPECT_EQ(request.second.filterIndex, 1);
    EXPECT_TRUE(request.second.fileName.isEmpty());
    // Files ending in .md are the only ones taken for non-images; every other file must open.
    const bool image = !name.endsWith(QLatin1String(".md"));
    if (!image) {
      // Not an image: refused with the reason below the message, nothing
      // queued, the folder kept.
      ASSERT_EQ(shownTexts().size(), 1);
      EXPECT_TRUE(shownTexts()[0].startsWith("Could not open the specified file\n"));
      EXPECT_EQ(m.FileListTreeView->nodeCount(), nodesBefore);
      EXPECT_EQ(LastFolder, folderBefore);
      // The status bar's panel 1 shows the message's first line.
      EXPECT_EQ(m.sbPanels.text(1), "Could not open the specified file");
      continue;
    }
    EXPECT_TRUE(shownTexts().isEmpty());
    ASSERT_EQ(m.FileListTreeView->nodeCount(), nodesBefore + 1);
    ++queued;
    // The last queued image's viewer must be titled with the file name alone, and the folder is
    // remembered for the next Open.
    forms::frmViewer* v = viewerAt(LastQueueIndex);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->windowTitle(), name);
    EXPECT_EQ(LastFolder, kImages);
    // The size agrees with Qt's own reader where it knows the format.
    QImageReader reader(path);
    // Qt cannot read every format the program does; for those the size is not compared.
    if (reader.canRead()) {
      EXPECT_EQ(ImageQueue[LastQueueIndex].Width, reader.size().width());
      EXPECT_EQ(ImageQueue[LastQueueIndex].Height, reader.size().height());
    }
  }
  // At least ten of the folder's files must be images, so a nearly empty folder cannot pass.
  EXPECT_GE(queued, 10);
}

TEST_F(FileCommands, SavedCompressedDataOpensInAViewerAndAFailedDecodeSaysSo) {
  forms::frmMain& m = shownMain();
  const int32_t image =
      storeByteImage(13, 10, 1, [](int, int r, int c) { return (r * 37 + c * 5) % 256; });
  // The image Huffman coded as the compression code writes it, saved as a .huf file for Open.
  const qelt::Bytes coded = qelt::huffmanCompress(*stored(image));
  const QByteArray bytes(reinterpret_cast<const char*>(coded.data()), static_cast<qsizetype>(coded.size()));
  ASSERT_TRUE(writeBytes(tmpPath("scene.huf"), bytes));
  openFile(m, tmpPath("scene.huf"));
  EXPECT_TRUE(shownTexts().isEmpty());
  ASSERT_EQ(m.FileListTreeView->nodeCount(), 1);
  const int32_t opened = ImageQueue[LastQueueIndex].Image;
  // A largest difference of 0: every pixel came back as it was.
  EXPECT_EQ(cv::norm(stored(opened)->bands[0], stored(image)->bands[0], cv::NORM_INF), 0);
  EXPECT_NE(viewerAt(LastQueueIndex), nullptr);

  // A file shorter than its header announces is refused before its payload
  // is read; one whose code runs into the last byte's padding fails to
  // decode.
  QByteArray damaged = bytes;
  // The length is unchanged, so this file passes the length check the cut one fails and its
  // failure comes from decoding.
  damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] | 1);
  const struct {
    const char* name;
    QByteArray bytes;
    const char* text;
  } cases[] = {
      {"cut.huf", bytes.left(bytes.size() - 2),
       "Could not open the specified file\nThe file ends 2 bytes before the end of the compressed data its header announces."},
      {"damaged.huf", damaged, "Could not open the specified file\nIts Huffman compressed data cannot be decoded."},
  };
  // Each bad file is refused with its reason under the first line, and the list keeps only the
  // first image.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeBytes(tmpPath(c.name), c.bytes));
    openFile(m, tmpPath(c.name));
    ASSERT_FALSE(shownTexts().isEmpty());
    EXPECT_EQ(shownTexts().last(), c.text);
    EXPECT_EQ(m.FileListTreeView->nodeCount(), 1);
  }
}

TEST_F(FileCommands, OpenListsTheFormatsInTheirOrder) {
  forms::frmMain& m = shownMain();
  // No answer is queued, so the dialog is cancelled; only its request is looked at.
  choose(m, m.mnuFileOpen);  // cancelled
  ASSERT_EQ(dialogs().requests.size(), 1u);
  // parseFilter splits the dialog's filter string into entries with a description and patterns.
  const QList<platform::FileFilter> filters = platform::parseFilter(dialogs().requests[0].second.filter);
  QStringList patterns;
  // Several patterns of one entry are joined by ';', as in "*.jpg;*.jpeg".
  for (const auto& f : filters) patterns << f.patterns.join(";");
  EXPECT_EQ(patterns, (QStringList{"*.*", "*.gif", "*.elt", "*.irix", "*.itx", "*.eps", "*.ps",
                                   "*.jpg;*.jpeg", "*.pbm", "*.pgm", "*.ppm;*.pnm", "*.ras",
                                   "*.tif;*.tiff", "*.bmp"}));
  // The other common spellings are listed under their format's entry, in
  // any letter case, as the dialog shows the entries.
  const QStringList shown = platform::qtNameFilters(filters);
  struct Listed {
    const char* file;
    const char* entry;
  };
  for (const Listed& l : {Listed{"photo.jpeg", "JPEG"}, Listed{"PHOTO.JPEG", "JPEG"},
                          Listed{"scan.tiff", "Tagged Image File Format"}, Listed{"any.pnm", "Portable Pixelmap"},
                          Listed{"shot.jpg", "JPEG"}}) {
    SCOPED_TRACE(l.file);
    QStringList entries;
    // The first entry, All Files, matches everything and is skipped; each other entry's patterns
    // are taken from between its parentheses and matched with QDir::match, which ignores letter
    // case.
    for (const QString& f : shown.mid(1))
      if (QDir::match(f.mid(f.indexOf('(') + 1).chopped(1).split(' '), l.file)) entries << f.left(f.indexOf(" ("));
    // Each name matches exactly one entry.
    EXPECT_EQ(entries, QStringList{l.entry});
  }
  EXPECT_EQ(filters[0].description, "All Files (*.*)");
  EXPECT_EQ(filters[2].description, "Qeltbench ELT Format (*.elt)");
  // The open filter ends without '|', where the save filter ends with one.
  EXPECT_FALSE(forms::openFilter().endsWith('|'));
  // Cancelled: nothing shown, nothing queued.
  EXPECT_TRUE(shownTexts().isEmpty());
  EXPECT_EQ(m.FileListTreeView->nodeCount(), 0);
}

TEST_F(FileCommands, FirstOpenStartsInTheImagesFolderThenInTheLastFilesFolder) {
  // A folder that is never created; only the path made from it is compared.
  const QString home = tmpPath("install");
  struct Case {
    const char* what;
    const QString* home;
    QString firstFolder;
  };
  // With QeltbenchHOME set, the first Open starts in its images subfolder; unset, the initial
  // folder is empty.
  const Case cases[] = {
      {"installation folder set", &home, QDir(home).filePath("images")},
      {"installation folder unset", nullptr, QString()},  // the dialog's own choice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set or cleared for this iteration only, before the main window is made, and restored when
    // the iteration ends.
    ScopedEnv env("QeltbenchHOME", c.home);
    forms::frmMain& m = shownMain();
    dialogs().requests.clear();
    // The first Open is answered with a sample, so the second, cancelled, shows the folder
    // remembered from it.
    openFile(m, QDir(kImages).filePath("camera.pgm"));
    choose(m, m.mnuFileOpen);  // cancelled
    ASSERT_EQ(dialogs().requests.size(), 2u);
    EXPECT_EQ(dialogs().requests[0].second.initialFolder, c.firstFolder);
    EXPECT_EQ(dialogs().requests[1].second.initialFolder, kImages);
    // Closes the window so the next iteration starts with a fresh one.
    closeMain(true);
  }
}

// Open refuses a file that is open already, however its path is written
// (a link, ".."), and remembers its folder; another file of the same name
// opens, listed with a number. Once closed, a file opens again.
TEST_F(FileCommands, OnlyAFileAlreadyOpenIsRefusedAndItsFolderIsRemembered) {
  forms::frmMain& m = shownMain();
  const QString other = tmpPath("elsewhere");
  ASSERT_TRUE(QDir().mkpath(other));
  // A second camera.pgm in another folder and a link to that copy; the link and the copy are the
  // same file.
  ASSERT_TRUE(QFile::copy(QDir(kImages).filePath("camera.pgm"), QDir(other).filePath("camera.pgm")));
  ASSERT_TRUE(QFile::link(QDir(other).filePath("camera.pgm"), tmpPath("link.pgm")));
  // Opening adds at least one image to the store; refusals below must then leave the count
  // unchanged.
  const size_t imagesBefore = liveImages();
  openFile(m, QDir(kImages).filePath("camera.pgm"));
  const size_t imagesAfterFirst = liveImages();
  EXPECT_GT(imagesAfterFirst, imagesBefore);
  struct Case {
    QString path;
    bool refused;
    const char* listed;  // the node added
  };
  // The copy opens, listed with "(2)"; after it the sample's own path, a path through ".." and the
  // link all name a file already open; coins.pgm is new.
  const Case cases[] = {
      {QDir(other).filePath("camera.pgm"), false, "camera (2).pgm"},
      {QDir(kImages).filePath("camera.pgm"), true, ""},
      {other + "/../elsewhere/camera.pgm", true, ""},
      {tmpPath("link.pgm"), true, ""},
      {QDir(kImages).filePath("coins.pgm"), false, "coins.pgm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    fakes().messageBox->shown.clear();
    const int nodes = m.FileListTreeView->nodeCount();
    const size_t images = liveImages();
    openFile(m, c.path);
    if (c.refused) {
      EXPECT_EQ(shownTexts(), QStringList{"File already opened!"});
      EXPECT_EQ(m.FileListTreeView->nodeCount(), nodes);
      EXPECT_EQ(liveImages(), images);  // the refused image is freed
    } else {
      EXPECT_TRUE(shownTexts().isEmpty());
      ASSERT_EQ(m.FileListTreeView->nodeCount(), nodes + 1);
      EXPECT_EQ(m.FileListTreeView->node(nodes)->text(0), c.listed);
    }
    choose(m, m.mnuFileOpen);  // cancelled
    // Even after a refusal the next Open starts in that file's folder, with the path as written,
    // ".." included.
    EXPECT_EQ(dialogs().requests.back().second.initialFolder, QFileInfo(c.path).path());
  }
  // Closed, the first file opens again under its own name.
  QTreeWidgetItem* first = m.FileListTreeView->nodeByKey("camera.pgm");
  ASSERT_NE(first, nullptr);
  // Selecting the node and clicking DeleteImage closes that file.
  click(m.FileListTreeView->viewport(), m.FileListTreeView->visualItemRect(first).center());
  processEvents();
  clickShown(m.DeleteImage);
  ASSERT_EQ(m.FileListTreeView->nodeByKey("camera.pgm"), nullptr);
  fakes().messageBox->shown.clear();
  // Once closed, the same path opens again without a box.
  openFile(m, QDir(kImages).filePath("camera.pgm"));
  EXPECT_TRUE(shownTexts().isEmpty());
  EXPECT_NE(m.FileListTreeView->nodeByKey("camera.pgm"), nullptr);
}

// Save Compressed Data writes its file with the format's extension, as
// File > Save does, and File > Open takes it back: a queued result of the
// same name does not stand in its way, and the pixels are the result's.
TEST_F(FileCommands, SavedCompressedDataGetsItsExtensionAndOpensAgain) {
  struct Case {
    const char* item;  // the Compression menu's item for the tab
    int method;
    const char* extension;
  };
  forms::frmMain& m = shownMain();
  openFile(m, QDir(kImages).filePath("camera.pgm"));
  // Unchecks the lock so each compression result becomes the current image.
  clickOption(m.CheckLockInput);  // each result becomes current
  ASSERT_FALSE(m.CheckLockInput->isChecked());
  // The option index of each compression method and the extension its saved file gets.
  for (const Case& c : {Case{"mnuCompLossless", 6, ".elt"}, Case{"mnuCompLossy", 12, ".jpg"}}) {
    SCOPED_TRACE(c.extension);
    // camera.pgm is made current again before each method, so both results come from it.
    QTreeWidgetItem* input = m.FileListTreeView->nodeByKey("camera.pgm");
    ASSERT_NE(input, nullptr);
    click(m.FileListTreeView->viewport(), m.FileListTreeView->visualItemRect(input).center());
    processEvents();
    ASSERT_EQ(m.GetCurrentImageString(), "camera.pgm");
    // control finds the menu item by its name.
    choose(m, m.control(c.item));
    // The compression dialog the menu item opened.
    forms::frmCompression& d = ::frmCompression();
    clickOption(d.CommandOptions[c.method]);
    clickShown(d.OK);
    ASSERT_EQ(shownTexts(), QStringList());
    // The result is named after its input: "camera.pgm_" and a suffix.
    const QString result = m.GetCurrentImageString();
    ASSERT_TRUE(result.startsWith("camera.pgm_")) << result.toStdString();
    // A deep copy of the result's pixels, to compare with the file opened back.
    const cv::Mat pixels = stored(m.GetCurrentImage())->bands[0].clone();
    // The dialog offers the result's name; the user takes it.
    dialogs().answers.push_back(FileDialogResult::chosen(tmpPath(result), 1));
    // Command2 runs Save Compressed Data, which takes the queued dialog answer.
    clickShown(d.Command2);
    ASSERT_TRUE(shownTexts().isEmpty());
    // The dialog offers the result's name without an extension; the file is written with the
    // extension added, and nothing at the bare name.
    EXPECT_EQ(dialogs().requests.back().second.fileName, result);
    EXPECT_FALSE(QFile::exists(tmpPath(result)));
    ASSERT_TRUE(QFile::exists(tmpPath(result + c.extension)));
    openFile(m, tmpPath(result + c.extension));
    EXPECT_TRUE(shownTexts().isEmpty());
    // The reopened file is listed under its file name, which differs from the result's by the
    // extension.
    EXPECT_EQ(m.GetCurrentImageString(), result + c.extension);
    EXPECT_EQ(cv::norm(stored(m.GetCurrentImage())->bands[0], pixels, cv::NORM_INF), 0);
  }
}

TEST_F(FileCommands, AnOpenThatFailsSaysWhyOnASecondLine) {
  forms::frmMain& m = shownMain();
  const QByteArray jpeg = fileBytes(QDir(kImages).filePath("astronaut.jpg"));
  ASSERT_GT(jpeg.size(), 1000);
  // The first half of a JPEG sample.
  ASSERT_TRUE(writeBytes(tmpPath("cut.jpg"), jpeg.left(jpeg.size() / 2)));
  ASSERT_TRUE(writeBytes(tmpPath("empty.pgm"), QByteArray()));
  ASSERT_TRUE(writeBytes(tmpPath("notes.tif"), "These are notes, not a picture.\n"));
  // A header announcing 20000 x 20000 one-byte pixels, 400000000 bytes, with no pixel data after
  // it.
  ASSERT_TRUE(writeBytes(tmpPath("header.pgm"), "P5\n20000 20000\n255\n"));
  // A folder named like a TIFF file.
  ASSERT_TRUE(QDir().mkpath(tmpPath("folder.tif")));
  ASSERT_TRUE(writeBytes(tmpPath("locked.pgm"), fileBytes(QDir(kImages).filePath("camera.pgm"))));
  // No permissions at all, so an ordinary user cannot read it.
  QFile(tmpPath("locked.pgm")).setPermissions(QFileDevice::Permissions());
  // PostScript: another program's EPS (the document comments and an image
  // drawn by the image operator, as such programs write it), and ours, once
  // cut inside its comments and once with a sample that is not hexadecimal.
  ASSERT_TRUE(writeBytes(tmpPath("other.eps"),
                         "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: ImageMagick\n%%BoundingBox: 0 0 2 2\n"
                         "%%EndComments\n/pix 2 string def\ngsave 2 2 scale\n"
                         "2 2 8 [2 0 0 -2 0 2] {currentfile pix readhexstring pop} image\n"
                         "00ff\nff00\ngrestore\nshowpage\n%%EOF\n"));
  {
    qelt::Image small;
    ASSERT_TRUE(qelt::Image::make(small, 1, 3, 5, qelt::BYTE));
    // The program's own EPS for a 3 x 5 image, in which the %QeltImage tag is searched for.
    const std::vector<uint8_t> ours = qelt::io::encodeImage(small, qelt::IF_EPS);
    const QByteArray eps(reinterpret_cast<const char*>(ours.data()), static_cast<qsizetype>(ours.size()));
    const qsizetype tag = eps.indexOf("%QeltImage");
    ASSERT_GT(tag, 0);
    // Cut one byte before the tag, so the file ends inside the comments.
    ASSERT_TRUE(writeBytes(tmpPath("cut.eps"), eps.left(tag - 1)));
    QByteArray bad = eps;
    // A byte 40 from the end replaced by 'z', which no hexadecimal sample can be.
    bad[bad.size() - 40] = 'z';
    ASSERT_TRUE(writeBytes(tmpPath("bad.eps"), bad));
    // The unchanged stream reads back, so both failures come from the changes.
    ASSERT_TRUE(qelt::io::readImageMemory(std::span(ours.data(), ours.size())));
  }
  // Whoever may read any file (root) reads this one all the same.
  const bool lockedIsReadable = QFile(tmpPath("locked.pgm")).open(QIODevice::ReadOnly);
  struct Case {
    const char* file;
    const char* reason;  // the second line
  };
  const Case cases[] = {
      {"missing.pgm", "No such file or directory."},
      {"empty.pgm", "The file is empty."},
      {"notes.tif", "Its contents are not in any image format that Qeltbench reads."},
      {"cut.jpg", "Its JPEG data are damaged or cut short (Premature end of JPEG file)."},
      {"header.pgm",
       "The file ends early: its header announces 20000 x 20000 pixels (400000000 bytes of pixel "
       "data), but only 0 bytes follow."},
      {"folder.tif", "It is a folder, not a file."},
      {"locked.pgm", "Permission denied."},
      {"other.eps",
       "Only EPS and PostScript files written by Qeltbench can be opened, and this one was written by "
       "another program."},
      {"cut.eps", "Its PostScript data are damaged or not as the format describes them."},
      {"bad.eps", "Its PostScript data are damaged or not as the format describes them."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Where the process can still read the locked file, that case is skipped.
    if (QLatin1String(c.file) == QLatin1String("locked.pgm") && lockedIsReadable) continue;
    fakes().messageBox->shown.clear();
    const size_t live = liveImages();
    openFile(m, tmpPath(c.file));
    const QStringList texts = shownTexts();
    // One box of exactly two lines: the fixed first line and the case's reason.
    ASSERT_EQ(texts.size(), 1);
    const QStringList lines = texts[0].split('\n');
    ASSERT_EQ(lines.size(), 2) << texts[0].toStdString();
    EXPECT_EQ(lines[0], "Could not open the specified file");
    EXPECT_EQ(lines[1], QLatin1String(c.reason));
    EXPECT_EQ(m.sbPanels.text(1), "Could not open the specified file");
    EXPECT_EQ(m.FileListTreeView->nodeCount(), 0);
    // A refused open leaves no image behind in the store.
    EXPECT_EQ(liveImages(), live);
  }
  // The owner's read and write permissions are given back after the cases.
  QFile(tmpPath("locked.pgm")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A JPEG stream whose refinement scan is repeated asks for a decision for
// every coefficient of every block in each repeat, far more than its bytes
// pay for: File > Open refuses it at once with the reader's reason, where
// it froze the window for most of a minute.
TEST_F(FileCommands, AJpegAskingMoreWorkThanItsBytesPayForIsRefusedAtOnce) {
  forms::frmMain& m = shownMain();
  // A 4096 x 4096 stream whose refinement scan repeats up to kMaxJpegScans scans; an empty stream
  // means the libjpeg in use does not code arithmetically.
  const std::vector<uint8_t> stream = qelt::test::repeatedRefinementJpeg(4096, qelt::io::kMaxJpegScans);
  if (stream.empty()) GTEST_SKIP() << "this libjpeg does not code arithmetically";
  // The refusal the stream walker itself gives, which the box must carry.
  const std::string reason = qelt::io::jpegWorkRefusal(qelt::io::walkJpegStream(stream));
  // rfind at position 0 tests that the reason starts with this text.
  ASSERT_EQ(reason.rfind("its JPEG header announces 4096 x 4096 pixels", 0), 0u) << reason;
  ASSERT_TRUE(writeBytes(tmpPath("refined.jpg"),
                         QByteArray(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()))));
  const size_t live = liveImages();
  // Processor time spent by the open, which must stay under two seconds.
  const std::clock_t start = std::clock();
  openFile(m, tmpPath("refined.jpg"));
  EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 2.0);
  // The reason begins "its"; the box replaces that first letter with "I" and ends the reason with
  // a full stop under the first line.
  EXPECT_EQ(shownTexts(), QStringList{"Could not open the specified file\nI" + QString::fromStdString(reason).mid(1) +
                                      "."});
  EXPECT_EQ(m.FileListTreeView->nodeCount(), 0);
  EXPECT_EQ(liveImages(), live);
}

TEST_F(FileCommands, AnImageTooWideForTheViewerIsRefusedWithTheReason) {
  forms::frmMain& m = shownMain();
  struct Case {
    int cols, rows;
    const char* second;
  };
  const Case cases[] = {
      {40000, 10, "The image is 40000 pixels wide; a viewer shows images of at most 32767 x 32767 pixels."},
      {10, 32768, "The image is 32768 pixels high; a viewer shows images of at most 32767 x 32767 pixels."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cols);
    const QString path = tmpPath(QStringLiteral("wide%1.pgm").arg(c.cols));
    // A complete PGM with every pixel present, so only the viewer's limit can refuse it.
    QByteArray bytes = QStringLiteral("P5\n%1 %2\n255\n").arg(c.cols).arg(c.rows).toLatin1();
    // 40000 x 10 = 400000 and 10 x 32768 = 327680 bytes of pixel data.
    bytes.append(QByteArray(c.cols * c.rows, '\x40'));
    ASSERT_TRUE(writeBytes(path, bytes));
    fakes().messageBox->shown.clear();
    const size_t live = liveImages();
    openFile(m, path);
    // The first line is "Overflow", the second names the side over 32767.
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("Overflow\n") + c.second});
    EXPECT_EQ(m.FileListTreeView->nodeCount(), 0);
    EXPECT_EQ(liveImages(), live);
  }
}

TEST_F(FileCommands, AFourThousandPixelPhotographOpensFittedAndReadsOutItsCorner) {
  // The colour photograph tiled to 4096 x 4096 and written as a JPEG.
  const auto tile = qelt::io::readImageFile(QDir(kImages).filePath("astronaut.ppm").toStdString());
  ASSERT_TRUE(tile.has_value());
  ASSERT_EQ(tile->nbands(), 3);
  qelt::Image big = *tile;
  // Each band is tiled 4096 / rows by 4096 / cols times; the checks below confirm the tile divides
  // 4096 exactly.
  for (cv::Mat& b : big.bands) b = cv::repeat(b, 4096 / b.rows, 4096 / b.cols);
  ASSERT_EQ(big.rows(), 4096);
  ASSERT_EQ(big.cols(), 4096);
  const QString path = tmpPath("photo4096.jpg");
  // Written as JPEG into the temporary folder; this is the file Open reads.
  qelt::io::writeImageFile(big, QFile::encodeName(path).toStdString(), qelt::IF_JPG);

  forms::frmMain& m = shownMain();
  // A 1200 x 900 main window leaves the workspace far smaller than 4096 pixels, so the viewer must
  // be fitted.
  m.resize(1200, 900);
  processEvents();
  openFile(m, path);
  ASSERT_TRUE(shownTexts().isEmpty()) << shownTexts().join("|").toStdString();
  forms::frmViewer* v = activeViewer(m);
  ASSERT_NE(v, nullptr);
  processEvents();
  const QRect room(QPoint(0, 0), m.Workspace->viewport()->size());
  // The fitted viewer lies entirely inside the workspace's visible area.
  EXPECT_TRUE(room.contains(v->geometry()));
  const QSize client = v->client()->size();
  // A square image stays square when fitted, to within one pixel of rounding.
  EXPECT_LE(std::abs(client.width() - client.height()), 1);
  EXPECT_EQ(m.sbPanels.text(1), "photo4096.jpg");
  // The bottom-right window pixel reads a pixel of the image's last block,
  // with the values the server holds for it.
  moveMouse(v->client(), QPoint(client.width() - 1, client.height() - 1));
  // The status texts are read past their labels: 8 characters before the column, 5 before the row.
  const int col = m.TextColumn->text().mid(8).toInt();
  const int row = m.TextRow->text().mid(5).toInt();
  // One window pixel spans about 4096 / width image pixels, so the last one reads a column within
  // that span of 4095; with a client 700 wide, 4096 / 700 = 5 and the column is at least 4090.
  EXPECT_GE(col, 4095 - 4096 / client.width());
  EXPECT_GE(row, 4095 - 4096 / client.height());
  EXPECT_LE(col, 4095);
  EXPECT_LE(row, 4095);
  const qelt::ImagePtr im = stored(ImageQueue[LastQueueIndex].Image);
  ASSERT_TRUE(im);
  // The R, G and B readouts give the store's values at that row and column.
  EXPECT_EQ(m.TextRed->text(), "R: " + QString::number(im->bands[0].at<uint8_t>(row, col)));
  EXPECT_EQ(m.TextGreen->text(), "G: " + QString::number(im->bands[1].at<uint8_t>(row, col)));
  EXPECT_EQ(m.TextBlue->text(), "B: " + QString::number(im->bands[2].at<uint8_t>(row, col)));
  const QImage drawn = v->client()->grab().toImage();
  const QRgb corner = drawn.pixel(client.width() - 1, client.height() - 1);
  // The colour drawn in the corner is that same pixel's.
  EXPECT_EQ(qRed(corner), im->bands[0].at<uint8_t>(row, col));
  EXPECT_EQ(qGreen(corner), im->bands[1].at<uint8_t>(row, col));
  EXPECT_EQ(qBlue(corner), im->bands[2].at<uint8_t>(row, col));
}

TEST_F(FileCommands, TheStatusBarDescribesTheImageJustOpened) {
  forms::frmMain& m = shownMain();
  openFile(m, QDir(kImages).filePath("camera.pgm"));
  openFile(m, QDir(kImages).filePath("coffee.tif"));
  ASSERT_EQ(m.FileListTreeView->nodeCount(), 2);
  const ImageQueueEntry& e = ImageQueue[LastQueueIndex];
  // Panel 1 names the last file opened, coffee.tif, and panels 9 and 10 give its width and height
  // from its queue entry.
  EXPECT_EQ(m.sbPanels.text(1), "coffee.tif");
  EXPECT_EQ(m.sbPanels.text(8), "3");
  EXPECT_EQ(m.sbPanels.text(9), QString::number(e.Width));
  EXPECT_EQ(m.sbPanels.text(10), QString::number(e.Height));
  // The viewer of the file just opened has the focus.
  EXPECT_EQ(FocusedViewerIndex, LastQueueIndex);
}

// ---------------------------------------------------------------- Save

TEST_F(FileCommands, SaveOffersTheNameWithoutAThreeLetterExtension) {
  forms::frmMain& m = shownMain();
  struct Case {
    const char* listed;
    const char* offered;
  };
  // A dot fourth from the end marks a three-letter extension to drop: "scene.tif" gives "scene"
  // and ".gif" an empty name; "photo.jpeg" has its dot fifth from the end and "a.b" is too short,
  // so both stay whole.
  const Case cases[] = {
      {"/data/scene.tif", "scene"},
      {"/data/scene.tif_hist3", "scene.tif_hist3"},  // the fourth from the end is no dot
      {"/data/photo.jpeg", "photo.jpeg"},
      {"/data/a.b", "a.b"},
      {"/data/.gif", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    // Queued with parameter -1 and listed under the path's file name.
    m.AddImage2Queue(storeGray(4, 5, [](int r, int c) { return r + c; }), c.listed, -1);
    // requests is cleared, so each case's dialog is request 0.
    dialogs().requests.clear();
    choose(m, m.mnuFileSaveAs);  // cancelled
    ASSERT_EQ(dialogs().requests.size(), 1u);
    const auto& r = dialogs().requests[0];
    EXPECT_EQ(r.first, Kind::Save);
    EXPECT_EQ(r.second.title, "Save as");
    EXPECT_EQ(r.second.fileName, c.offered);
    EXPECT_EQ(r.second.filterIndex, 5);  // ELT at start
  }
  EXPECT_TRUE(shownTexts().isEmpty());
}

TEST_F(FileCommands, EverySaveFilterWritesItsFormat) {
  forms::frmMain& m = shownMain();
  // A colour image with a ramp in each band.
  const int32_t image =
      storeByteImage(9, 11, 3, [](int b, int r, int c) { return (r * 23 + c * 7 + b * 60) % 256; });
  // Band b holds (23r + 7c + 60b) mod 256; this deep copy shows both that exact formats read back
  // these values and that saving leaves the queued image alone.
  const qelt::Image original = stored(image)->clone();
  m.AddImage2Queue(image, "/data/colour.ppm", -1);
  struct Case {
    int index;
    const char* file;
    int32_t format;
    bool exact;
  };
  // Filter index to the format read back; JPEG and GIF may change pixel values, so only their
  // format and size are checked.
  const Case cases[] = {
      {1, "c.bmp", qelt::IF_BMP, true},  {2, "c.jpg", qelt::IF_JPG, false},
      {3, "c.tif", qelt::IF_TIF, true},  {4, "c.gif", qelt::IF_GIF, false},
      {5, "c.elt", qelt::IF_ELT, true},  {6, "c.ppm", qelt::IF_PPM, true},
      {7, "c.ras", qelt::IF_RAS, true},  {8, "c.irix", qelt::IF_IRIS, true},
      {9, "c.itx", qelt::IF_ITX, true},  {10, "c.eps", qelt::IF_EPS, true},
  };
  // The save filter has exactly these ten entries.
  ASSERT_EQ(platform::parseFilter(forms::saveFilter()).size(), std::size(cases));
  EXPECT_TRUE(forms::saveFilter().endsWith('|'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = tmpPath(c.file);
    saveAs(m, path, c.index);
    EXPECT_TRUE(shownTexts().isEmpty());
    // Panel 1 reports the file name without its folder.
    EXPECT_EQ(m.sbPanels.text(1), QStringLiteral("Image was saved as ") + c.file);
    // The chosen filter and the folder are remembered for the next Save.
    EXPECT_EQ(m.SaveFilterIndex, c.index);
    EXPECT_EQ(LastSaveFolder, tmp.path());
    // The file name as given: no extension added.
    ASSERT_TRUE(QFile::exists(path));
    const auto back = qelt::io::readImageFile(QFile::encodeName(path).toStdString());
    ASSERT_TRUE(back.has_value());
    // The file is written under the name as given, in the filter's format.
    EXPECT_EQ(back->imageFormat, c.format);
    ASSERT_EQ(back->rows(), 9);
    ASSERT_EQ(back->cols(), 11);
    if (c.exact) {
      ASSERT_EQ(back->nbands(), 3);
      for (int b = 0; b < 3; ++b)
        EXPECT_EQ(cv::norm(back->bands[b], original.bands[b], cv::NORM_INF), 0) << "band " << b;
    }
  }
  // The queued image itself is untouched.
  for (int b = 0; b < 3; ++b) EXPECT_EQ(cv::norm(stored(image)->bands[b], original.bands[b], cv::NORM_INF), 0);
}

TEST_F(FileCommands, TheTypedExtensionNamesTheFormatAndANameWithoutOneGetsTheFilters) {
  forms::frmMain& m = shownMain();
  const int32_t image =
      storeByteImage(5, 7, 3, [](int b, int r, int c) { return (r * 31 + c * 11 + b * 70) % 256; });
  m.AddImage2Queue(image, "/data/scene.tif", -1);
  struct Case {
    const char* typed;
    int index;
    const char* written;
    int32_t format;
    bool asks = false;  // a format of one band: the colour goes, answered Yes
  };
  // A known typed extension, in any letter case, picks the format whatever the filter; a name
  // without one gets the filter's extension; an unknown one such as ".jpe" stays and the filter's
  // is added; a trailing dot takes the extension without a second dot.
  const Case cases[] = {
      {"out.jpg", 5, "out.jpg", qelt::IF_JPG},         // ELT chosen, JPEG typed
      {"OUT.TIF", 1, "OUT.TIF", qelt::IF_TIF},         // any letter case
      {"shot.irix", 3, "shot.irix", qelt::IF_IRIS},
      {"plain", 1, "plain.bmp", qelt::IF_BMP},         // no extension: the filter's
      {"plain", 5, "plain.elt", qelt::IF_ELT},
      {"scene.tif_hist3", 5, "scene.tif_hist3.elt", qelt::IF_ELT},
      {"photo.jpeg", 6, "photo.jpeg", qelt::IF_JPG},   // the common other spellings
      {"scan.TIFF", 1, "scan.TIFF", qelt::IF_TIF},
      {"grey.pgm", 1, "grey.pgm", qelt::IF_PGM, true},
      {"mask.Pbm", 5, "mask.Pbm", qelt::IF_PBM, true},
      {"any.pnm", 1, "any.pnm", qelt::IF_PPM},
      {"shot.JPG", 6, "shot.JPG", qelt::IF_JPG},
      {"photo.jpe", 6, "photo.jpe.ppm", qelt::IF_PPM},  // not an extension it knows
      {"dot.", 7, "dot.ras", qelt::IF_RAS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // saveTarget works out path and format without writing; the save by the menu must then write
    // that same file.
    const forms::SaveTarget t = forms::saveTarget(tmpPath(c.typed), c.index);
    EXPECT_EQ(t.path, tmpPath(c.written));
    EXPECT_EQ(t.format, c.format);
    fakes().messageBox->shown.clear();
    // A colour image saved in a one-band format asks once; Yes lets the save go on.
    if (c.asks) fakes().messageBox->answers = {MsgAnswer::Yes};
    saveAs(m, tmpPath(c.typed), c.index);
    EXPECT_EQ(shownTexts().size(), c.asks ? 1 : 0);
    EXPECT_EQ(m.sbPanels.text(1), QStringLiteral("Image was saved as ") + c.written);
    EXPECT_EQ(m.SaveFilterIndex, c.index);
    const auto back = qelt::io::readImageFile(QFile::encodeName(tmpPath(c.written)).toStdString());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->imageFormat, c.format);
  }
  // Filter index 0 and an empty name both give no path.
  EXPECT_TRUE(forms::saveTarget("x", 0).path.isEmpty());
  EXPECT_TRUE(forms::saveTarget("", 1).path.isEmpty());

  // The overwrite question names the file that would be replaced.
  const QByteArray old("old");
  ASSERT_TRUE(writeBytes(tmpPath("kept.elt"), old));
  // No to overwriting; the dialog that comes back has no answer and is cancelled.
  fakes().messageBox->answers = {MsgAnswer::No};
  // "kept" with filter 5 becomes kept.elt, the file written just before.
  dialogs().answers = {FileDialogResult::chosen(tmpPath("kept"), 5)};
  choose(m, m.mnuFileSaveAs);
  ASSERT_EQ(shownTexts().size(), 1);
  // The question quotes the full path with the extension added.
  EXPECT_TRUE(shownTexts()[0].startsWith("'" + tmpPath("kept.elt") + "' already exist."));
  // The old bytes are still there.
  EXPECT_EQ(fileBytes(tmpPath("kept.elt")), old);
}

TEST_F(FileCommands, AOneBandImageIsSavedAsAGreyMapAndAColourOneAsAPixmap) {
  forms::frmMain& m = shownMain();
  struct Case {
    int bands;
    const char* magic;
  };
  for (const Case& c : {Case{1, "P5\n"}, Case{3, "P6\n"}}) {
    SCOPED_TRACE(c.bands);
    // Pixel values 40b + 9r + col, at most 112, fit a byte.
    const int32_t image = storeByteImage(4, 6, c.bands, [](int b, int r, int col) { return 40 * b + 9 * r + col; });
    m.AddImage2Queue(image, QStringLiteral("/data/bands%1.pgm").arg(c.bands), -1);
    const QString path = tmpPath(QStringLiteral("bands%1.ppm").arg(c.bands));
    // Filter 6 is PPM; the band count chooses P5 or P6 within it.
    saveAs(m, path, 6);
    const QByteArray bytes = fileBytes(path);
    EXPECT_TRUE(bytes.startsWith(c.magic)) << bytes.left(12).toStdString();
    // Header, then the samples exactly (one or three per pixel).
    const QByteArray header = QByteArray(c.magic) + "6 4\n255\n";
    // 24 pixels of one or three bytes each, and nothing after them.
    ASSERT_EQ(bytes.size(), header.size() + 24 * c.bands);
    // Samples are interleaved: band b of pixel (r, col) sits at (6r + col)·bands + b after the
    // header.
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 6; ++col)
        for (int b = 0; b < c.bands; ++b)
          EXPECT_EQ(static_cast<uint8_t>(bytes[header.size() + (r * 6 + col) * c.bands + b]),
                    40 * b + 9 * r + col);
  }
}

TEST_F(FileCommands, AFloatImageIsRemappedToBytesExceptForElt) {
  forms::frmMain& m = shownMain();
  const int rows = 6, cols = 7;
  const int32_t image = floatRamp(rows, cols);
  m.AddImage2Queue(image, "/data/ramp.flt", -1);
  const size_t live = liveImages();

  saveAs(m, tmpPath("ramp.bmp"), 1);  // the stretch question answered Yes
  ASSERT_EQ(shownTexts().size(), 1);
  // One question, the stretch one, starting with its fixed text.
  EXPECT_TRUE(shownTexts()[0].startsWith("This format cannot hold the image's FLOAT data"));
  fakes().messageBox->shown.clear();
  auto bmp = qelt::io::readImageFile(tmpPath("ramp.bmp").toStdString());
  ASSERT_TRUE(bmp.has_value());
  EXPECT_EQ(bmp->dataType, qelt::BYTE);
  // The ramp's least and greatest values, -40.5 and 256.75 for 6 x 7.
  const double lo = -40.5, hi = -40.5 + 7.25 * (rows * cols - 1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const double v = -40.5 + 7.25 * (r * cols + c);
      // A linear stretch of lo..hi onto 0..255: the second pixel, -33.25, gives 7.25 · 255 /
      // 297.25 ≈ 6.2, so 6.
      const int expected = static_cast<int>(std::lround((v - lo) * 255.0 / (hi - lo)));
      EXPECT_NEAR(bmp->bands[0].at<uint8_t>(r, c), expected, 1) << r << "," << c;
    }
  // The ends land exactly on 0 and 255.
  EXPECT_EQ(bmp->bands[0].at<uint8_t>(0, 0), 0);
  EXPECT_EQ(bmp->bands[0].at<uint8_t>(rows - 1, cols - 1), 255);
  EXPECT_EQ(liveImages(), live);  // the byte copy is freed

  // ELT keeps FLOAT data: no question, and the same values come back.
  saveAs(m, tmpPath("ramp.elt"), 5);
  auto elt = qelt::io::readImageFile(tmpPath("ramp.elt").toStdString());
  ASSERT_TRUE(elt.has_value());
  EXPECT_EQ(elt->dataType, qelt::FLOAT);
  EXPECT_EQ(cv::norm(elt->bands[0], stored(image)->bands[0], cv::NORM_INF), 0);
  EXPECT_TRUE(shownTexts().isEmpty());
  EXPECT_EQ(liveImages(), live);
}

// An image of `bands` bands of type `type` with band b, pixel (r, c) =
// f(b, r, c) (the real part of COMPLEX data; the imaginary part 1).
int32_t storeTyped(int bands, int rows, int cols, int32_t type, int32_t format,
                   const std::function<double(int, int, int)>& f) {
  qelt::Image im;
  // format is REAL or COMPLEX; a failed make gives handle 0.
  if (!qelt::Image::make(im, bands, rows, cols, type, format)) return 0;
  for (int b = 0; b < bands; ++b) {
    // The real part is computed in doubles and then converted to the band's type.
    cv::Mat real(rows, cols, CV_64F);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) real.at<double>(r, c) = f(b, r, c);
    if (format == qelt::COMPLEX) {
      // For COMPLEX data the real part and an imaginary part of 1 are merged into two channels
      // before the conversion.
      cv::Mat parts[2] = {real, cv::Mat(rows, cols, CV_64F, cv::Scalar(1))}, both;
      cv::merge(parts, 2, both);
      both.convertTo(im.bands[b], im.bands[b].type());
    } else {
      real.convertTo(im.bands[b], im.bands[b].type());
    }
  }
  return storeImage(std::move(im));
}

// A deep image saved as TIFF or as a portable map is written as it is: the
// file read back holds the same values, without a question. Taller images
// take several strips; one pixel and odd sizes too.
TEST_F(FileCommands, DeepImagesAreSavedAsTheyAreWhereTheFormatHoldsThem) {
  forms::frmMain& m = shownMain();
  struct Case {
    const char* file;
    int index;
    int bands, rows, cols;
    int32_t type;
    std::function<double(int, int, int)> f;
    // The type read back: SHORT data come back from PGM as INTEGER, the rest as they went.
    int32_t typeBack;
  };
  // The tall case has 5000 rows; the single-pixel case covers the smallest image.
  const Case cases[] = {
      {"float.tif", 3, 1, 19, 23, qelt::FLOAT, [](int, int r, int c) { return -20.25 + 0.75 * (r * 23 + c); },
       qelt::FLOAT},
      {"tall.tif", 3, 1, 5000, 30, qelt::FLOAT, [](int, int r, int c) { return r * 0.5 - c * 1.25; }, qelt::FLOAT},
      {"double.tif", 3, 3, 7, 5, qelt::DOUBLE, [](int b, int r, int c) { return 1e-3 * b - 1e6 * r + c / 3.0; },
       qelt::DOUBLE},
      {"short.tif", 3, 1, 9, 4, qelt::SHORT, [](int, int r, int c) { return -32768 + 2000 * r + 7 * c; },
       qelt::SHORT},
      {"int.tiff", 1, 1, 3, 8, qelt::INTEGER, [](int, int r, int c) { return -100000 + 99991 * r - c; },
       qelt::INTEGER},
      {"one.tif", 3, 1, 1, 1, qelt::FLOAT, [](int, int, int) { return 362.25; }, qelt::FLOAT},
      {"short.pgm", 6, 1, 5, 7, qelt::SHORT, [](int, int r, int c) { return 30000 - 1500 * r + c; },
       qelt::INTEGER},
      {"colour.ppm", 6, 3, 4, 3, qelt::INTEGER, [](int b, int r, int c) { return 65535 - 9000 * b - 100 * r - c; },
       qelt::INTEGER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fakes().messageBox->shown.clear();
    // Every case stores its image as REAL data of the case's type.
    const int32_t image = storeTyped(c.bands, c.rows, c.cols, c.type, qelt::REAL, c.f);
    ASSERT_GT(image, 0);
    m.AddImage2Queue(image, QStringLiteral("/data/") + c.file, -1);
    const QString path = tmpPath(c.file);
    saveAs(m, path, c.index);
    // These formats hold the data, so no question is asked.
    EXPECT_EQ(shownTexts(), QStringList());
    EXPECT_EQ(m.sbPanels.text(1), QStringLiteral("Image was saved as ") + c.file);
    const auto back = qelt::io::readImageFile(QFile::encodeName(path).toStdString());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->dataType, c.typeBack);
    ASSERT_EQ(back->nbands(), c.bands);
    ASSERT_EQ(back->rows(), c.rows);
    ASSERT_EQ(back->cols(), c.cols);
    for (int b = 0; b < c.bands; ++b) {
      cv::Mat want, got;
      // Both sides are converted to doubles, so SHORT against INTEGER compares the values alone.
      stored(image)->bands[b].convertTo(want, CV_64F);
      back->bands[b].convertTo(got, CV_64F);
      EXPECT_EQ(cv::norm(want, got, cv::NORM_INF), 0) << "band " << b;
    }
  }
  // Other programs read the float TIFF as 32-bit floating point.
  QProcess identify;
  // Checked only when the external identify tool runs and exits normally; "%z" asks it for the
  // depth.
  identify.start("identify", {"-format", "%z", tmpPath("float.tif")});
  if (identify.waitForFinished(20000) && identify.exitStatus() == QProcess::NormalExit)
    EXPECT_EQ(identify.readAllStandardOutput().trimmed(), "32");
}

// Where the format cannot hold the data, the user is told before anything is
// written: Yes saves the image stretched to 0..255, No goes back to the
// dialog with ELT chosen, and the ELT file keeps the data.
TEST_F(FileCommands, AFormatThatCannotHoldTheDataSaysSoAndOffersElt) {
  forms::frmMain& m = shownMain();
  // The stretch question with the type's name; its lines are separated by "\r\n".
  auto question = [](const char* type) {
    return QStringLiteral("This format cannot hold the image's ") + type +
           " data: they will be stretched to 8 bits (0 to 255).\r\nSave the stretched image? Choose No to "
           "save in another format; the ELT format keeps the data.";
  };
  // 15 values from -20.25 in steps of 25.5, up to 336.75.
  const int32_t ramp = storeTyped(1, 3, 5, qelt::FLOAT, qelt::REAL,
                                  [](int, int r, int c) { return -20.25 + 25.5 * (r * 5 + c); });
  m.AddImage2Queue(ramp, "/data/ramp.flt", -1);

  // No: nothing is written, the dialog comes back offering ELT.
  fakes().messageBox->answers = {MsgAnswer::No};
  // The first dialog answer picks JPEG; the second, after No, picks ELT.
  dialogs().answers = {FileDialogResult::chosen(tmpPath("ramp.jpg"), 2),
                       FileDialogResult::chosen(tmpPath("ramp.elt"), 5)};
  const size_t before = dialogs().requests.size();
  choose(m, m.mnuFileSaveAs);
  EXPECT_EQ(shownTexts(), QStringList{question("FLOAT")});
  // The question offers Yes and No.
  EXPECT_EQ(fakes().messageBox->shown[0].buttons, platform::MsgButtons::YesNo);
  EXPECT_FALSE(QFile::exists(tmpPath("ramp.jpg")));
  ASSERT_EQ(dialogs().requests.size(), before + 2);
  // The dialog comes back offering the typed name with the ELT extension and filter 5.
  EXPECT_EQ(dialogs().requests.back().second.fileName, tmpPath("ramp.elt"));
  EXPECT_EQ(dialogs().requests.back().second.filterIndex, 5);
  const auto elt = qelt::io::readImageFile(QFile::encodeName(tmpPath("ramp.elt")).toStdString());
  ASSERT_TRUE(elt.has_value());
  EXPECT_EQ(elt->dataType, qelt::FLOAT);
  // The ELT file holds the FLOAT values unchanged.
  EXPECT_EQ(cv::norm(elt->bands[0], stored(ramp)->bands[0], cv::NORM_INF), 0);

  // Yes: the stretched bytes (values 0, 25.5, ..., 357 of -20.25..336.75).
  struct Case {
    const char* file;
    int index;
    int32_t type, format;
    const char* named;
    std::function<double(int, int, int)> f;
  };
  // Data that each need the stretch: FLOAT, negative SHORT, fractional FLOAT, COMPLEX and DOUBLE.
  const Case cases[] = {
      {"float.ras", 7, qelt::FLOAT, qelt::REAL, "FLOAT", [](int, int r, int c) { return -20.25 + 25.5 * (r * 5 + c); }},
      {"negative.pgm", 6, qelt::SHORT, qelt::REAL, "SHORT", [](int, int r, int c) { return -20 + 25 * (r * 5 + c) + 0.0; }},
      {"fraction.ppm", 6, qelt::FLOAT, qelt::REAL, "FLOAT", [](int, int r, int c) { return 0.5 + 25 * (r * 5 + c); }},
      {"complex.tif", 3, qelt::FLOAT, qelt::COMPLEX, "COMPLEX", [](int, int r, int c) { return 7.0 * (r * 5 + c); }},
      {"double.bmp", 1, qelt::DOUBLE, qelt::REAL, "DOUBLE", [](int, int r, int c) { return 1e5 * (r * 5 + c); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const int32_t image = storeTyped(1, 3, 5, c.type, c.format, c.f);
    m.AddImage2Queue(image, QStringLiteral("/data/") + c.file, -1);
    fakes().messageBox->shown.clear();
    // Yes to the stretch question.
    fakes().messageBox->answers = {MsgAnswer::Yes};
    saveAs(m, tmpPath(c.file), c.index);
    EXPECT_EQ(shownTexts(), QStringList{question(c.named)});
    const auto back = qelt::io::readImageFile(QFile::encodeName(tmpPath(c.file)).toStdString());
    ASSERT_TRUE(back.has_value());
    // Every stretched file holds BYTE data.
    EXPECT_EQ(back->dataType, qelt::BYTE);
    // 15 evenly spaced values stretched over 0..255 (complex data by
    // their magnitude, not evenly spaced).
    if (c.format == qelt::COMPLEX) continue;
    // Value k of 15 is expected at 255k / 14 within 1: k = 7 gives 127.5.
    for (int k = 0; k < 15; ++k)
      EXPECT_NEAR(back->bands[0].at<uint8_t>(k / 5, k % 5), 255.0 * k / 14, 1) << k;
  }
}

// A colour image typed with a format of one band (PGM, PBM) would lose its
// colour: the user is asked first, in the same way as for deep data. No
// writes nothing and goes back to the dialog with PPM chosen (ELT for data
// PPM cannot hold); Yes writes the grey or black and white image.
TEST_F(FileCommands, AColourImageAsksBeforeAFormatOfOneBand) {
  forms::frmMain& m = shownMain();
  auto question = [](int bands, const QString& as) {
    return QStringLiteral("This format holds one band: the image's %1 colour bands will be written as %2.\r\n"
                          "Save the %2 image? Choose No to save in another format; the PPM format keeps the "
                          "colour.")
        .arg(bands)
        .arg(as);
  };
  struct Case {
    const char* typed;
    int bands;
    int32_t type;
    const char* as;
    const char* offered;  // after No
    int offeredIndex;
    int32_t format;       // after Yes
  };
  // After No the offer is PPM, filter 6, for BYTE data and ELT, filter 5, for FLOAT data PPM
  // cannot hold; after Yes the file is PGM or PBM.
  const Case cases[] = {
      {"colour.pgm", 3, qelt::BYTE, "grey", "colour.ppm", 6, qelt::IF_PGM},
      {"colour.PBM", 3, qelt::BYTE, "black and white", "colour.ppm", 6, qelt::IF_PBM},
      {"deep.pgm", 3, qelt::FLOAT, "grey", "deep.elt", 5, qelt::IF_PGM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Three bands of values 60b + 20r + col, so the bands differ.
    const int32_t image = storeTyped(c.bands, 3, 4, c.type, qelt::REAL,
                                     [](int b, int r, int col) { return 60 * b + 20 * r + col; });
    // Listed with ".src" added, so the offered name comes from the typed name, not the listed one.
    m.AddImage2Queue(image, QStringLiteral("/data/") + c.typed + ".src", -1);
    // No: nothing written, the dialog again with a format that keeps it.
    fakes().messageBox->shown.clear();
    fakes().messageBox->answers = {MsgAnswer::No};
    dialogs().requests.clear();
    // Filter 1 is BMP, but the typed extension picks the format.
    saveAs(m, tmpPath(c.typed), 1);
    ASSERT_GE(shownTexts().size(), 1);
    EXPECT_EQ(shownTexts()[0], question(c.bands, c.as));
    EXPECT_EQ(fakes().messageBox->shown[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_FALSE(QFile::exists(tmpPath(c.typed)));
    // The second dialog is the offer; with no answer left it is cancelled.
    ASSERT_EQ(dialogs().requests.size(), 2u);
    EXPECT_EQ(dialogs().requests[1].second.fileName, tmpPath(c.offered));
    EXPECT_EQ(dialogs().requests[1].second.filterIndex, c.offeredIndex);
    // Yes (to every question): the one-band file.
    fakes().messageBox->shown.clear();
    // Two Yes answers: the colour question, then for FLOAT data the stretch question.
    fakes().messageBox->answers = {MsgAnswer::Yes, MsgAnswer::Yes};
    saveAs(m, tmpPath(c.typed), 1);
    ASSERT_GE(shownTexts().size(), 1);
    EXPECT_EQ(shownTexts()[0], question(c.bands, c.as));
    // Deep data are asked about too.
    EXPECT_EQ(shownTexts().size(), c.type == qelt::BYTE ? 1 : 2) << shownTexts().join("|").toStdString();
    const auto back = qelt::io::readImageFile(QFile::encodeName(tmpPath(c.typed)).toStdString());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->imageFormat, c.format);
    // A single band, where the source had three.
    EXPECT_EQ(back->nbands(), 1);
  }
  // A grey image goes into them without a question.
  m.AddImage2Queue(storeGray(3, 4, [](int r, int c) { return 40 * r + c; }), "/data/grey.src", -1);
  fakes().messageBox->shown.clear();
  saveAs(m, tmpPath("grey.pgm"), 1);
  EXPECT_TRUE(shownTexts().isEmpty());
  EXPECT_TRUE(QFile::exists(tmpPath("grey.pgm")));
}

TEST_F(FileCommands, TheChosenFilterIsOfferedNextTime) {
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(storeGray(4, 4, [](int r, int c) { return r * c; }), "/data/a.pgm", -1);
  // Filter 1, BMP, chosen for this save.
  saveAs(m, tmpPath("a.bmp"), 1);
  choose(m, m.mnuFileSaveAs);  // cancelled
  // The next Save dialog offers filter 1 and the temporary folder.
  EXPECT_EQ(dialogs().requests.back().second.filterIndex, 1);
  EXPECT_EQ(dialogs().requests.back().second.initialFolder, tmp.path());
  // A cancelled dialog changes nothing.
  choose(m, m.mnuFileSaveAs);
  EXPECT_EQ(dialogs().requests.back().second.filterIndex, 1);
  // The remembered index is still 1.
  EXPECT_EQ(m.SaveFilterIndex, 1);
}

TEST_F(FileCommands, OverwriteNoAsksAgainAndYesReplaces) {
  forms::frmMain& m = shownMain();
  const int32_t image = storeGray(5, 6, [](int r, int c) { return 10 * r + c; });
  m.AddImage2Queue(image, "/data/b.pgm", -1);
  const QString taken = tmpPath("taken.bmp");
  const QByteArray old("not an image");
  ASSERT_TRUE(writeBytes(taken, old));

  // No: the dialog comes back with the chosen name; the second choice is new.
  dialogs().answers = {FileDialogResult::chosen(taken, 1), FileDialogResult::chosen(tmpPath("new.bmp"), 1)};
  // Two dialog answers, the taken name and then a new one, and a single No for the overwrite
  // question.
  fakes().messageBox->answers = {MsgAnswer::No};
  choose(m, m.mnuFileSaveAs);
  ASSERT_EQ(dialogs().requests.size(), 2u);
  // The returned dialog offers the name chosen before.
  EXPECT_EQ(dialogs().requests[1].second.fileName, taken);
  ASSERT_EQ(fakes().messageBox->shown.size(), 1u);
  const auto& question = fakes().messageBox->shown[0];
  // The question's exact text, its lines separated by "\r\n".
  EXPECT_EQ(question.text, "'" + taken + "' already exist.\r\nDo you want to overwrite it?");
  EXPECT_EQ(question.buttons, platform::MsgButtons::YesNo);
  EXPECT_EQ(question.icon, platform::MsgIcon::Exclamation);
  // Answering No left the old bytes.
  EXPECT_EQ(fileBytes(taken), old);
  EXPECT_TRUE(QFile::exists(tmpPath("new.bmp")));
  EXPECT_EQ(m.sbPanels.text(1), "Image was saved as new.bmp");

  // Yes: replaced.
  fakes().messageBox->shown.clear();
  fakes().messageBox->answers = {MsgAnswer::Yes};
  saveAs(m, taken, 1);
  EXPECT_EQ(fakes().messageBox->shown.size(), 1u);
  const auto back = qelt::io::readImageFile(taken.toStdString());
  ASSERT_TRUE(back.has_value());
  // The replaced file reads back as the image.
  EXPECT_EQ(cv::norm(back->bands[0], stored(image)->bands[0], cv::NORM_INF), 0);
  EXPECT_EQ(m.sbPanels.text(1), "Image was saved as taken.bmp");

  // No, then cancel: nothing written.
  fakes().messageBox->answers = {MsgAnswer::No};
  // The file is given the old text again before the last save.
  ASSERT_TRUE(writeBytes(taken, old));
  saveAs(m, taken, 1);
  // No, and the returned dialog has no answer: nothing is written.
  EXPECT_EQ(fileBytes(taken), old);
}

TEST_F(FileCommands, AFailedWriteShowsItsReasonAndKeepsTheOldFile) {
  forms::frmMain& m = shownMain();
  const QString notAFolder = tmpPath("plain-file");
  // A plain file whose path is then used as a folder.
  ASSERT_TRUE(writeBytes(notAFolder, "x"));
  const QString existing = tmpPath("kept.bmp");
  const QByteArray old("the old contents");
  ASSERT_TRUE(writeBytes(existing, old));
  struct Case {
    const char* what;
    int bands;
    QString path;
    bool askOverwrite;
    const char* reason;
  };
  const Case cases[] = {
      // The folder cannot be written: it is a file.
      {"folder is a file", 1, notAFolder + "/x.bmp", false, "Not a directory"},
      // The format cannot hold two bands: the old file stays as it was.
      {"write fails over an existing file", 2, existing, true, "band"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes().messageBox->shown.clear();
    // Band b, row r holds 50b + r; the two-band image is the one BMP cannot hold.
    m.AddImage2Queue(storeByteImage(4, 4, c.bands, [](int b, int r, int) { return b * 50 + r; }),
                     QStringLiteral("/data/%1.pgm").arg(c.bands), -1);
    // After queueing the new viewer's focus fills the status bar with its
    // name, and again when the focus comes back to it from the menu.
    const QString name = m.sbPanels.text(1);
    m.sbPanels.setText(1, "File Name");
    const size_t live = liveImages();
    // Only the case over an existing file asks to overwrite; Yes lets the write go ahead and fail.
    if (c.askOverwrite) fakes().messageBox->answers = {MsgAnswer::Yes};
    saveAs(m, c.path, 1);
    const QStringList texts = shownTexts();
    // The overwrite question, if any, then one box with the reason.
    ASSERT_EQ(texts.size(), c.askOverwrite ? 2 : 1);
    // The reason is matched as a substring, in any letter case.
    EXPECT_TRUE(texts.last().contains(c.reason, Qt::CaseInsensitive)) << texts.last().toStdString();
    // The failure box has only OK.
    EXPECT_EQ(fakes().messageBox->shown.back().buttons, platform::MsgButtons::OK);
    EXPECT_EQ(m.sbPanels.text(1), name);  // never "saved"
    // The store holds no more images than before the save.
    EXPECT_EQ(liveImages(), live);
  }
  // Both files written at the start keep their bytes.
  EXPECT_EQ(fileBytes(existing), old);
  EXPECT_EQ(fileBytes(notAFolder), "x");
  // No temporary file is left behind.
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"kept.bmp", "plain-file"}));
}

// ---------------------------------------------------------------- no viewer

// Save and Print need an image; while another window (an operation dialog)
// is active, Save writes the current image (the menu item and the toolbar's
// button alike), Print prints nothing.
TEST_F(FileCommands, SaveAndPrintNeedAnActiveViewer) {
  forms::frmMain& m = shownMain();
  // With nothing queued, neither command opens a dialog.
  choose(m, m.mnuFileSaveAs);
  choose(m, m.mnuFilePrint);
  EXPECT_TRUE(dialogs().requests.empty());
  EXPECT_TRUE(fakes().printing->dialogTitles.isEmpty());

  // Another child window made active with no image queued: nothing.
  auto* other = new QMdiSubWindow;
  other->setWidget(new QLabel("a dialog"));
  // Deleted when closed, as it is at the end of the test.
  other->setAttribute(Qt::WA_DeleteOnClose);
  m.Workspace->addSubWindow(other);
  other->show();
  m.Workspace->setActiveSubWindow(other);
  processEvents();
  choose(m, m.mnuFileSaveAs);
  EXPECT_TRUE(dialogs().requests.empty());

  // Two viewers, the first current, then the other window made active.
  m.AddImage2Queue(storeGray(4, 4, [](int r, int c) { return r + c; }), "/data/c.pgm", -1);
  m.AddImage2Queue(storeGray(3, 5, [](int r, int c) { return 9 * r + c; }), "/data/d.pgm", -1);
  ASSERT_EQ(m.GetCurrentImageString(), "c.pgm");
  // Clicking its caption makes the other window active again.
  clickCaption(other);
  ASSERT_EQ(m.Workspace->activeSubWindow(), other);
  // Print with the other window active shows no print dialog.
  choose(m, m.mnuFilePrint);
  EXPECT_TRUE(fakes().printing->dialogTitles.isEmpty());
  // Save by the menu still writes the current image, c.
  saveAs(m, tmpPath("c.elt"), 5);
  clickCaption(other);
  // The next answer, for the toolbar's Save: a .pgm name with filter 6.
  dialogs().answers.push_back(FileDialogResult::chosen(tmpPath("c.pgm"), 6));
  clickTool(m, "tbSave");
  ASSERT_EQ(dialogs().requests.size(), 2u);
  // Both dialogs offered the current image's name, "c".
  EXPECT_EQ(dialogs().requests[0].second.fileName, "c");
  EXPECT_EQ(dialogs().requests[1].second.fileName, "c");
  for (const char* file : {"c.elt", "c.pgm"}) {
    SCOPED_TRACE(file);
    const auto back = qelt::io::readImageFile(QFile::encodeName(tmpPath(file)).toStdString());
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->rows(), 4);
    // Four rows and 3 + 2 = 5 at (3, 2) are c's data, not those of d's 3 x 5 image.
    EXPECT_EQ(back->bands[0].at<uint8_t>(3, 2), 5);
  }
  EXPECT_TRUE(shownTexts().isEmpty());
  other->close();
}

// ---------------------------------------------------------------- Print

TEST_F(FileCommands, PrintScalesTheViewerDownToThePageNeverUp) {
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(storeGray(40, 60, [](int r, int c) { return (r * 5 + c * 3) % 256; }), "/data/p.pgm", -1);
  forms::frmViewer* v = activeViewer(m);
  ASSERT_NE(v, nullptr);
  processEvents();
  // The viewer's outer size in twips, the unit the fake page sizes are given in.
  const double w = platform::pixelsToTwips(v->width());
  const double h = platform::pixelsToTwips(v->height());
  struct Case {
    const char* what;
    double pageWidth, pageHeight;
    bool cancelled;
    int zoom;  // -1: nothing printed
  };
  // The zoom is the smaller of page over viewer for width and height, never above 100: w/2 gives
  // 50, h/4 beats w/2 with 25, and w/8 gives 12.5, printed as 12.
  const Case cases[] = {
      {"page larger", 10 * w, 10 * h, false, 100},
      {"twice as wide as the page", w / 2, 10 * h, false, 50},
      {"height limits more", w / 2, h / 4, false, 25},
      {"a half percent rounds to even", w * 0.125, 10 * h, false, 12},
      {"cancelled", w / 2, h / 2, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& printing = *fakes().printing;
    printing.printed.clear();
    platform::PrintSetup s;
    s.cancelled = c.cancelled;
    s.pageWidthTwips = c.pageWidth;
    s.pageHeightTwips = c.pageHeight;
    // The fake print dialog takes this setup for the next Print.
    printing.setups.push_back(s);
    choose(m, m.mnuFilePrint);
    // The print dialog is titled "Print", cancelled or not.
    EXPECT_EQ(printing.dialogTitles.back(), "Print");
    if (c.zoom < 0) {
      EXPECT_TRUE(printing.printed.empty());
      continue;
    }
    ASSERT_EQ(printing.printed.size(), 1u);
    EXPECT_EQ(printing.printed[0].zoomPercent, c.zoom);
    // The picture is the viewer's client area: the image, pixel for pixel.
    const QImage& picture = printing.printed[0].picture;
    // The printed picture is the client area at the device pixel ratio.
    ASSERT_EQ(picture.size(), v->client()->size() * picture.devicePixelRatio());
    EXPECT_EQ(qGray(picture.pixel(0, 0)), 0);
    // Pixel x = 10, y = 20 is row 20, column 10: (100 + 30) mod 256 = 130.
    EXPECT_EQ(qGray(picture.pixel(10, 20)), (20 * 5 + 10 * 3) % 256);
  }
  EXPECT_EQ(forms::printZoomPercent(1000, 1000, 1e9, 1e9), 1);
}

// The streams of a PDF file, each with the dictionary before it.
struct PdfStream {
  QByteArray dictionary;
  QByteArray data;
};

// Each "stream" keyword starts a stream unless "end" comes just before it; the dictionary runs
// back to the last "obj", and the data start after an optional CR and LF and end at the next
// "endstream".
QList<PdfStream> pdfStreams(const QByteArray& pdf) {
  QList<PdfStream> out;
  qsizetype from = 0;
  for (;;) {
    const qsizetype s = pdf.indexOf("stream", from);
    if (s < 0) break;
    if (s >= 3 && pdf.mid(s - 3, 3) == "end") {
      from = s + 6;
      continue;
    }
    const qsizetype dictStart = pdf.lastIndexOf("obj", s);
    PdfStream st;
    st.dictionary = pdf.mid(dictStart, s - dictStart);
    qsizetype dataStart = s + 6;
    if (pdf.at(dataStart) == '\r') ++dataStart;
    if (pdf.at(dataStart) == '\n') ++dataStart;
    const qsizetype end = pdf.indexOf("endstream", dataStart);
    // A stream without its end stops the scan.
    if (end < 0) break;
    st.data = pdf.mid(dataStart, end - dataStart);
    out << st;
    // The scan goes on after the 9 letters of "endstream".
    from = end + 9;
  }
  return out;
}

int dictNumber(const QByteArray& dict, const char* key) {
  // The key followed by whitespace and digits; -1 when the key has no number after it.
  const QRegularExpression re(QStringLiteral("/%1\\s+(\\d+)").arg(key));
  const auto match = re.match(QString::fromLatin1(dict));
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

TEST_F(FileCommands, PrintingToAPdfFilePutsThePictureOnOnePage) {
  const QString pdf = tmpPath("page.pdf");
  // A Qt printing service writing to the PDF file takes the fake's place before the window is
  // made.
  platform::install(std::make_unique<platform::QtPrintService>(pdf));
  forms::frmMain& m = shownMain();
  openFile(m, QDir(kImages).filePath("camera.pgm"));
  forms::frmViewer* v = activeViewer(m);
  ASSERT_NE(v, nullptr);
  processEvents();
  // What the viewer draws, taken before printing and made RGB888 for comparing.
  const QImage expected = v->client()->grab().toImage().convertToFormat(QImage::Format_RGB888);
  choose(m, m.mnuFilePrint);

  const QByteArray bytes = fileBytes(pdf);
  ASSERT_TRUE(bytes.startsWith("%PDF"));
  // "/Type /Page" followed by a line end or a space, so "/Type /Pages" is not counted: exactly one
  // page.
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "),
            1);
  // One image XObject of the client area's size, holding the photograph.
  QList<PdfStream> images;
  // Only image XObjects, picked by their subtype.
  for (const PdfStream& s : pdfStreams(bytes))
    if (s.dictionary.contains("/Subtype /Image")) images << s;
  ASSERT_EQ(images.size(), 1);
  const PdfStream& im = images[0];
  ASSERT_EQ(dictNumber(im.dictionary, "Width"), expected.width());
  ASSERT_EQ(dictNumber(im.dictionary, "Height"), expected.height());
  QImage decoded;
  // A DCT stream is a JPEG file of its own.
  if (im.dictionary.contains("/DCTDecode")) {
    decoded = QImage::fromData(im.data, "JPG");
  } else {
    // Otherwise a Flate stream: qUncompress wants the uncompressed size as four big-endian bytes
    // before the zlib data, built here from the expected size.
    ASSERT_TRUE(im.dictionary.contains("/FlateDecode")) << im.dictionary.toStdString();
    const bool gray = im.dictionary.contains("/DeviceGray");
    // One byte a pixel for DeviceGray, three otherwise.
    const qsizetype size = qsizetype(expected.width()) * expected.height() * (gray ? 1 : 3);
    QByteArray framed(4, 0);
    framed[0] = char((size >> 24) & 0xff);
    framed[1] = char((size >> 16) & 0xff);
    framed[2] = char((size >> 8) & 0xff);
    framed[3] = char(size & 0xff);
    const QByteArray raw = qUncompress(framed + im.data);
    ASSERT_EQ(raw.size(), size);
    // Rows are packed with no padding; copy gives the image its own data before raw goes.
    decoded = QImage(reinterpret_cast<const uchar*>(raw.constData()), expected.width(), expected.height(),
                     expected.width() * (gray ? 1 : 3), gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888)
                  .copy();
  }
  ASSERT_FALSE(decoded.isNull());
  decoded = decoded.convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(decoded.size(), expected.size());
  double sum = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      sum += std::abs(qGray(decoded.pixel(x, y)) - qGray(expected.pixel(x, y)));
  // A mean grey difference under 2 allows JPEG's loss but not a different picture.
  EXPECT_LT(sum / (expected.width() * expected.height()), 2.0);
  // And the photograph is no flat picture.
  EXPECT_GT(cv::norm(cv::Mat(expected.height(), expected.width(), CV_8UC3,
                             const_cast<uchar*>(expected.constBits()), expected.bytesPerLine())),
            0);
}

// ---------------------------------------------------------------- routes

TEST_F(FileCommands, MenuToolbarAndWorkspaceDoubleClickRunTheCommands) {
  forms::frmMain& m = shownMain();
  // Ctrl+O is the Open shortcut.
  EXPECT_EQ(m.mnuFileOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  choose(m, m.mnuFileOpen);
  clickTool(m, "tbOpen");
  // A double-click on the empty workspace asks for Open as the menu and toolbar do; all three
  // dialogs are cancelled.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(m.Workspace->viewport(), &dbl);
  ASSERT_EQ(dialogs().requests.size(), 3u);
  for (const auto& r : dialogs().requests) EXPECT_EQ(r.first, Kind::Open);

  m.AddImage2Queue(storeGray(4, 4, [](int r, int c) { return r + c; }), "/data/d.pgm", -1);
  dialogs().requests.clear();
  // With an image queued, Save by the menu and by the toolbar each show a Save dialog.
  choose(m, m.mnuFileSaveAs);
  clickTool(m, "tbSave");
  ASSERT_EQ(dialogs().requests.size(), 2u);
  for (const auto& r : dialogs().requests) EXPECT_EQ(r.first, Kind::Save);
  choose(m, m.mnuFilePrint);
  clickTool(m, "tbPrint");
  // Print by the menu and by the toolbar each show the print dialog.
  EXPECT_EQ(fakes().printing->dialogTitles, (QStringList{"Print", "Print"}));
}

}  // namespace
