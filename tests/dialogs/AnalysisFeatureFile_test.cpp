// The analysis dialog's Features tab: the feature folder and its list, typed
// names, "Save as ...", the header readers, the storing step (exact bytes),
// the result window, the select toggles, Reset and "View Labeled Image".
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QKeyEvent>

#include <opencv2/imgproc.hpp>

#include "common/SetAndNotify.h"
#include "dialogs/analysis/FeatureFolder.h"
#include "dialogs/analysis/frmFeatureResult.h"
#include "platform/Twips.h"
#include "tests/dialogs/AnalysisHarness.h"
#include "tests/support/hostile_files.h"

using namespace qelt::test;
using Store = forms::AnalysisFeatureControls::StoreForm;

namespace {

// The end line the fixtures write; the readers end a header at the first line that begins with
// three asterisks and a blank, so "***e" without the blank does not count.
const QString kEnd = "*** END OF HEADER; CLASS (optional) SHOWN AT THE END OF DATA ***";

// A run's header with one area line, and one with area and perimeter.
const QString kHeader =
    "Qeltbench feature file for image with 1 band\r\n1. Image name    \r\n"
    "2. Object's row coordinate    \r\n3. Object's column coordinate    \r\n4. Area   \r\n" +
    kEnd + "\r\n\r\n";
// Differs from kHeader only by its perimeter line, which is enough for the storing step to treat a
// run with this header as a changed feature selection.
const QString kOtherHeader =
    "Qeltbench feature file for image with 1 band\r\n1. Image name    \r\n"
    "2. Object's row coordinate    \r\n3. Object's column coordinate    \r\n4. Area   \r\n"
    "5. Perimeter    \r\n" + kEnd + "\r\n\r\n";

// What the user is asked when the feature file cannot be appended to (the
// reason follows, where there is one).
const QString kAskForName = "Please enter feature file name using 'Save as' button.";

// A file that cannot be opened reads as "<missing>", so a case can tell a file never created apart
// from one that exists but is empty.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Truncate lets one path such as f.txt be reused case after case with only the newest bytes. A
// failed ASSERT here returns from this helper only, not from the calling test.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// The dialog with QeltbenchHOME at a folder of the test's own.
class FeatureFile : public FeatureFolderTest {
 protected:
  // The one feature result window; cases set and read its text directly.
  static forms::frmFeatureResult& window() { return ::frmFeatureResult(); }
  // The dialog the user opens at its Features tab from the Analysis menu.
  static forms::frmAnalysis& featuresTab() {
    // Opens the dialog from the menu item so the Features tab is shown as the user sees it, then
    // hands back the dialog.
    openAt("mnuAnalysisFeatures");
    return analysis();
  }
};

TEST_F(FeatureFile, FolderFollowsTheHomeVariableAndIsRelativeWithoutIt) {
  // With the variable naming home_, the folder is home_ with "/bin/feature/" added; a trailing
  // slash on the variable gives the same path, not a doubled slash.
  EXPECT_EQ(forms::FeatureFolder(), home_.path() + "/bin/feature/");
  qputenv("QeltbenchHOME", (home_.path() + "/").toUtf8());
  EXPECT_EQ(forms::FeatureFolder(), home_.path() + "/bin/feature/");
  qunsetenv("QeltbenchHOME");
  // With no variable the folder is relative, and a typed name gains the folder and ".txt".
  EXPECT_EQ(forms::FeatureFolder(), "bin/feature/");
  EXPECT_EQ(forms::TypedFeatureFilePath("test"), "bin/feature/test.txt");
}

TEST_F(FeatureFile, LoadListsThePlainFilesWithTheirPaths) {
  // Two plain files, a hidden one and a subfolder: only the two plain files may be listed.
  writeFile(folder() + "a.txt", "x");
  writeFile(folder() + "b", "");
  writeFile(folder() + ".hidden", "x");
  ASSERT_TRUE(QDir(folder()).mkdir("sub"));
  auto& a = analysis();
  QStringList names;
  for (int i = 0; i < a.cmbFileName->count(); ++i) names << a.cmbFileName->itemText(i);
  // The list order is not fixed, so names are compared sorted, while FeatureFilePaths must still
  // match the combo entries index by index.
  QStringList sorted = names;
  sorted.sort();
  EXPECT_EQ(sorted, QStringList({"a.txt", "b"}));
  ASSERT_EQ(a.FeatureFilePaths.size(), names.size());
  for (int i = 0; i < names.size(); ++i) EXPECT_EQ(a.FeatureFilePaths[i], folder() + names[i]);
  // Loading the list selects nothing and leaves the text empty.
  EXPECT_EQ(common::listIndex(a.cmbFileName), -1);
  EXPECT_EQ(a.cmbFileName->currentText(), "");
}

TEST_F(FeatureFile, HeaderReadersTakeTheLinesUpToTheFirstEndLine) {
  struct Case {
    const char* what;
    QByteArray bytes;
    bool hasLines;
    QString header;
    QString whole;
  };
  // Each case gives the bytes, then hasLines, header and whole. The header runs up to and
  // including the first end line (or every line when there is none), each line ended by "\r\n",
  // plus one blank line. Whole is every line joined by "\r\n" with the last line end dropped. For
  // example "a\n*** e\nrec\n" gives header "a\r\n*** e\r\n\r\n" and whole "a\r\n*** e\r\nrec":
  // lone line feeds come back as "\r\n".
  const Case cases[] = {
      {"a written file", (kHeader + "img 3 4 12 \r\n\r\n").toUtf8(), true, kHeader,
       kHeader + "img 3 4 12 \r\n"},
      {"first line begins with the end mark", "*** x\r\nb\r\n*** y\r\n", true, "*** x\r\n\r\n",
       "*** x\r\nb\r\n*** y"},
      {"no end line", "a\r\nb\r\nc", true, "a\r\nb\r\nc\r\n\r\n", "a\r\nb\r\nc"},
      {"line feeds alone", "a\n*** e\nrec\n", true, "a\r\n*** e\r\n\r\n", "a\r\n*** e\r\nrec"},
      {"a mark without its blank is no end", "a\r\n***e\r\nb\r\n", true, "a\r\n***e\r\nb\r\n\r\n",
       "a\r\n***e\r\nb"},
      {"an empty file", "", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(folder() + "f.txt", c.bytes);
    const forms::FeatureFileText t = forms::readFeatureFile(folder() + "f.txt");
    // An empty file still exists; it just has no lines, and both texts are empty.
    EXPECT_TRUE(t.exists);
    EXPECT_EQ(t.hasLines, c.hasLines);
    EXPECT_EQ(t.header, c.header);
    EXPECT_EQ(t.whole, c.whole);
  }
  // Only a missing file reports exists as false.
  EXPECT_FALSE(forms::readFeatureFile(folder() + "missing.txt").exists);
}

// The storing step from a given state: the file's bytes before (null: no
// file), the window's text and the stored header.
TEST_F(FeatureFile, StoringStepWritesHeadersOnlyIntoNewFiles) {
  const QString data = "img 3 4 12 \r\n";
  // A record on disk is followed by a blank line, hence the extra "\r\n" after data.
  const QByteArray first = (kHeader + data).toUtf8() + "\r\n";
  const QByteArray newFile =
      "Qeltbench feature file for image with 1 band\r\n1. Image name    \r\n"
      "2. Object's row coordinate    \r\n3. Object's column coordinate    \r\n4. Area   \r\n"
      "*** END OF HEADER; CLASS (optional) SHOWN AT THE END OF DATA ***\r\n\r\n"
      "img 3 4 12 \r\n\r\n";
  // Building the same bytes from the constants and from the literal ties kHeader to the exact
  // bytes, so the cases below are not just checked against themselves.
  ASSERT_EQ(first, newFile);
  const QString refused =
      "The features selection has been changed. Please choose another feature file name.";
  // before uses QByteArray() for "no file" and QByteArray("") for an existing empty file; Qt keeps
  // the two apart through isNull.
  struct Case {
    const char* what;
    QByteArray before;  // null: no file
    QString window, storedHeader, runHeader;
    Store form;
    QByteArray after;
    QString windowAfter, headerAfter, message;
  };
  // Traced outcomes: a new or empty file gets header, record and blank line, and the window shows
  // header plus record. AfterErrors adds one "\r\n" in the window only, never in the file. A
  // second run appends the record and a blank line, and adds "\r\n" plus record to the window. A
  // run header unlike the stored one, or an empty window over a non-empty file, is refused with
  // nothing changed. "Text1" in the window counts as empty, but other text blocks creating a new
  // file at all.
  const Case cases[] = {
      {"a new file", QByteArray(), "", "", kHeader, Store::Plain, newFile, kHeader + data, kHeader, ""},
      {"a new file after errors", QByteArray(), "", "", kHeader, Store::AfterErrors, newFile,
       kHeader + "\r\n" + data, kHeader, ""},
      {"a new file with the window's design text", QByteArray(), "Text1", "", kHeader, Store::Plain,
       newFile, kHeader + data, kHeader, ""},
      {"an existing empty file", QByteArray(""), "", "", kHeader, Store::Plain, newFile, kHeader + data,
       kHeader, ""},
      {"a second run", newFile, kHeader + data, kHeader, kHeader, Store::Plain,
       newFile + "img 3 4 12 \r\n\r\n", kHeader + data + "\r\n" + data, kHeader, ""},
      {"a second run after errors", newFile, kHeader + data, kHeader, kHeader, Store::AfterErrors,
       newFile + "img 3 4 12 \r\n\r\n", kHeader + data + "\r\n" + data, kHeader, ""},
      {"a changed selection", newFile, kHeader + data, kHeader, kOtherHeader, Store::Plain, newFile,
       kHeader + data, kHeader, refused},
      {"a cleared window over an existing file", newFile, "", "", kHeader, Store::Plain, newFile, "",
       "", refused},
      {"a new file while the window holds other text", QByteArray(), "classified", "", kHeader,
       Store::Plain, QByteArray("<missing>"), "classified", "", refused},
  };
  auto& a = analysis();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = folder() + "store.txt";
    // Each case starts from its own before-state, not from what the last case wrote.
    QFile::remove(path);
    if (!c.before.isNull()) writeFile(path, c.before);
    a.FeatureFilePath = path;
    a.FeatureFileHeader = c.storedHeader;
    window().setText(c.window);
    // Called for its effect of taking the messages shown so far, so the check below sees only this
    // case's.
    shownTexts();
    a.StoreFeatureRecord(c.runHeader, data, c.form);
    EXPECT_EQ(readAll(path), c.after);
    EXPECT_EQ(window().text(), c.windowAfter);
    EXPECT_EQ(a.FeatureFileHeader, c.headerAfter);
    EXPECT_EQ(shownTexts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
  }
}

TEST_F(FeatureFile, AppendingToANewFileAddsItToTheListAndAFailureSaysWhy) {
  auto& a = featuresTab();
  const int entries = a.cmbFileName->count();
  type(a.cmbFileName, "typed");
  a.FeatureFilePath = folder() + "new.txt";
  // Appending writes the line with "\r\n". A file it creates joins the end of the list and of
  // FeatureFilePaths, while the typed text and the empty selection stay as they were.
  EXPECT_TRUE(a.AppendToFeatureFile("line"));
  EXPECT_EQ(readAll(folder() + "new.txt"), "line\r\n");
  EXPECT_EQ(a.cmbFileName->count(), entries + 1);
  EXPECT_EQ(a.cmbFileName->itemText(entries), "new.txt");
  EXPECT_EQ(a.FeatureFilePaths.last(), folder() + "new.txt");
  EXPECT_EQ(a.cmbFileName->currentText(), "typed");  // the selection and text stay
  EXPECT_EQ(common::listIndex(a.cmbFileName), -1);

  // An empty path asks only for a name; a missing folder or a folder path adds the reason on a
  // second line.
  const std::pair<QString, QString> bad[] = {
      {QString(), kAskForName},
      {folder() + "nofolder/x.txt", kAskForName + "\nNo such file or directory."},
      {folder(), kAskForName + "\nIt is a folder, not a file."}};
  for (const auto& [path, said] : bad) {
    SCOPED_TRACE(path.toStdString());
    a.FeatureFilePath = path;
    fakes().messageBox->shown.clear();
    EXPECT_FALSE(a.AppendToFeatureFile("line"));
    ASSERT_EQ(fakes().messageBox->shown.size(), 1u);
    EXPECT_EQ(fakes().messageBox->shown[0].text, said);
    EXPECT_EQ(fakes().messageBox->shown[0].icon, platform::MsgIcon::Exclamation);
    EXPECT_EQ(fakes().messageBox->shown[0].title, "Qeltbench");
    // A failed append never adds to the list.
    EXPECT_EQ(a.cmbFileName->count(), entries + 1);
  }
}

// A feature file chosen that is a named pipe or a device is refused before
// anything is read (the read would block, or never end); one appended to
// that is not a regular file, or on a full disk, is left as it was.
TEST_F(FeatureFile, SpecialFilesAndAFullDiskLeaveTheFileAsItWas) {
  auto& a = featuresTab();
  const SpecialFiles special(folder().toStdString());
  // Chosen through "Save as", a named pipe and a character device are both refused before any
  // read.
  for (const std::string& path : {special.fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    fakes().messageBox->shown.clear();
    fakes().fileDialogs->answers.push_back(
        platform::FileDialogResult::chosen(QString::fromStdString(path), 1));
    clickShown(a.cmdSaveAs);
    EXPECT_EQ(shownTexts(), QStringList{"Path/File access error\nIt is not a regular file (a named pipe, a "
                                        "device or a socket)."});
  }
  const std::pair<std::string, QString> appended[] = {
      {special.fifo, kAskForName + "\nIt is not a regular file (a named pipe, a device or a socket)."},
      {special.device, kAskForName + "\nIt is not a regular file (a named pipe, a device or a socket)."},
      {special.hardLinked, QString::fromStdString("The feature file " + special.hardLinked +
                                                  " could not be written.\nThe file has other hard links.")}};
  for (const auto& [path, said] : appended) {
    // An entry that SpecialFiles left empty is skipped.
    if (path.empty()) continue;
    SCOPED_TRACE(path);
    // The kind is taken before the append and compared after, so a refused write must not replace
    // the special file with a regular one.
    const char kind = SpecialFiles::kind(path);
    a.FeatureFilePath = QString::fromStdString(path);
    fakes().messageBox->shown.clear();
    EXPECT_FALSE(a.AppendToFeatureFile("line"));
    EXPECT_EQ(shownTexts(), QStringList{said});
    EXPECT_EQ(SpecialFiles::kind(path), kind);
  }
  // Writing to one hard link would change the other too, so the refusal must leave the shared text
  // in the second link.
  EXPECT_EQ(fileText(special.hardLink2), "shared");

  SmallDisk disk(64);
  // Without a mounted small disk the full-disk part cannot run and is skipped.
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  const std::string file = disk.file("features.txt");
  const QByteArray old = (kHeader + "img 1 2 5 \r\n\r\n").toUtf8();
  putText(file, old.toStdString());
  disk.fill();
  a.FeatureFilePath = QString::fromStdString(file);
  fakes().messageBox->shown.clear();
  // 100 KB of text onto a filled disk must fail.
  EXPECT_FALSE(a.AppendToFeatureFile(QString(100 * 1024, 'v')));
  // The name is not at fault: the disk says why.
  EXPECT_EQ(shownTexts(), QStringList{QString::fromStdString("The feature file " + file +
                                                             " could not be written.\nNo space left on device.")});
  // A failed append leaves the old bytes whole, with no partial record.
  EXPECT_EQ(fileText(file), old.toStdString());
}

// A feature file is read whole to be shown: one larger than a feature file
// can be (a sparse 300 MB of zeros here), or with a line longer than a
// record can be, is refused with the reason at once; one of 3.5 MB of
// records is shown whole, its header read right.
TEST_F(FeatureFile, AFileLargerThanAFeatureFileCanBeIsRefusedWithItsReason) {
  auto& a = featuresTab();
  const QString huge = folder() + "huge.txt";
  // 300 << 20 is 314,572,800 bytes, far above the 4 MB (4,194,304 bytes) limit named in the
  // message.
  sparseFile(huge.toStdString(), uint64_t(300) << 20);
  fakes().messageBox->shown.clear();
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(huge, 2));
  clickShown(a.cmdSaveAs);
  EXPECT_EQ(shownTexts(),
            QStringList{"Path/File access error\nThe file is larger than 4 MB, more than a feature file holds."});
  // Appending to it leaves it as it was.
  a.FeatureFilePath = huge;
  EXPECT_FALSE(a.AppendToFeatureFile("img 1 2 5 "));
  EXPECT_EQ(shownTexts(), QStringList{"The feature file " + huge + " could not be written.\nIt is larger "
                                      "than 4 MB, more than a feature file holds."});
  // The refused append leaves the size exactly as it was.
  EXPECT_EQ(QFileInfo(huge).size(), qint64(300) << 20);

  const QString longLine = folder() + "long.txt";
  writeFile(longLine, kHeader.toUtf8() + "img 1 2" + QByteArray(" 7").repeated(150000) + "\r\n");
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(longLine, 2));
  clickShown(a.cmdSaveAs);
  EXPECT_EQ(shownTexts(), QStringList{"Path/File access error\nLine 8 is longer than 256 KB, longer than a "
                                      "feature record can be."});

  const QString big = folder() + "big.txt";
  QByteArray bytes = kHeader.toUtf8();
  // Each record is 7 + 100 x 7 + 5 = 712 bytes, far under the line limit.
  const QByteArray record = "img 1 2" + QByteArray(" 1234.5").repeated(100) + " \r\n\r\n";
  while (bytes.size() < (7 << 19)) bytes += record;
  bytes += "last 9 9 1 \r\n";
  writeFile(big, bytes);
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(big, 2));
  clickShown(a.cmdSaveAs);
  EXPECT_TRUE(shownTexts().isEmpty());
  EXPECT_EQ(a.FeatureFileHeader, kHeader);
  QByteArray whole = bytes;
  // The window shows the file's whole text, which drops the final "\r\n".
  whole.chop(2);  // the last line end opens no line
  EXPECT_EQ(window().text().toUtf8(), whole);
  EXPECT_TRUE(window().isVisible());
}

TEST_F(FeatureFile, TypedNamesGetTxtUnlessTheyEndInIt) {
  auto& a = featuresTab();
  struct Case {
    const char* typed;
    const char* file;
  };
  // ".txt" is matched case by case: "TEST.TXT" does not end in lowercase ".txt", so it becomes
  // "TEST.TXT.txt".
  for (const Case& c : {Case{"test", "test.txt"}, Case{"test.txt", "test.txt"},
                        Case{"TEST.TXT", "TEST.TXT.txt"}}) {
    SCOPED_TRACE(c.typed);
    // Cleared first so the check below shows that typing sets it.
    a.FeatureFileNameTyped = false;
    ASSERT_TRUE(focusOn(a.cmbFileName));
    // Typed key by key into the focused list, so the path and the tooltip follow each edit.
    typeKeys(c.typed);
    EXPECT_EQ(a.cmbFileName->currentText(), c.typed);
    EXPECT_EQ(a.FeatureFilePath, folder() + c.file);
    EXPECT_EQ(a.cmbFileName->toolTip(), folder() + c.file);
    EXPECT_TRUE(a.FeatureFileNameTyped);
  }
}

TEST_F(FeatureFile, SaveAsProposesTheNameAndReadsTheChosenFile) {
  auto& a = featuresTab();
  struct Proposal {
    const char* text;
    const char* proposed;
  };
  // The proposed name drops a lowercase ".txt" only; "abc.TXT" is proposed as it stands.
  for (const Proposal& p : {Proposal{"", ""}, Proposal{"abc.txt", "abc"}, Proposal{"abc", "abc"},
                            Proposal{"abc.TXT", "abc.TXT"}}) {
    SCOPED_TRACE(p.text);
    type(a.cmbFileName, p.text);
    a.FeatureFilePath = "kept";
    fakes().fileDialogs->requests.clear();
    // No answer is queued, so the fake dialog cancels and path and text must stay.
    clickShown(a.cmdSaveAs);  // cancelled: nothing changes
    ASSERT_EQ(fakes().fileDialogs->requests.size(), 1u);
    const auto& [kind, r] = fakes().fileDialogs->requests[0];
    EXPECT_EQ(kind, platform::FakeFileDialogs::Kind::Save);
    EXPECT_EQ(r.title, "Choose feature file name");
    EXPECT_EQ(r.initialFolder, folder());
    EXPECT_EQ(r.filter, "All Files (*.*)|*.*|Text Documents (*.txt)|*.txt|");
    EXPECT_EQ(r.filterIndex, 2);
    EXPECT_EQ(r.fileName, p.proposed);
    EXPECT_EQ(a.FeatureFilePath, "kept");
    EXPECT_EQ(a.cmbFileName->currentText(), p.text);
  }
  EXPECT_EQ(shownTexts(), QStringList());

  // An existing file: its header is read and the window shows the file.
  writeFile(folder() + "old.txt", (kHeader + "img 1 2 5 \r\n\r\n").toUtf8());
  // An existing file: its header is read, the window shows it and opens, and the list text becomes
  // the file name with the full path as tooltip.
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(folder() + "old.txt", 2));
  clickShown(a.cmdSaveAs);
  EXPECT_EQ(a.FeatureFilePath, folder() + "old.txt");
  EXPECT_EQ(a.FeatureFileHeader, kHeader);
  EXPECT_EQ(window().text(), kHeader + "img 1 2 5 \r\n");
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(a.cmbFileName->currentText(), "old.txt");
  EXPECT_EQ(a.cmbFileName->toolTip(), folder() + "old.txt");

  // A new name: no header, the window hidden and emptied.
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(folder() + "fresh", 1));
  clickShown(a.cmdSaveAs);
  EXPECT_EQ(a.FeatureFilePath, folder() + "fresh");
  EXPECT_EQ(a.FeatureFileHeader, "");
  EXPECT_EQ(window().text(), "");
  EXPECT_FALSE(window().isVisible());
  EXPECT_EQ(a.cmbFileName->currentText(), "fresh");
}

TEST_F(FeatureFile, ListClickReadsTheFileOrTakesAGoneOneAsNew) {
  writeFile(folder() + "one.txt", (kHeader + "img 1 2 5 \r\n\r\n").toUtf8());
  writeFile(folder() + "gone.txt", (kOtherHeader + "img 1 2 5 7 \r\n\r\n").toUtf8());
  auto& a = featuresTab();
  const int one = a.cmbFileName->findText("one.txt"), gone = a.cmbFileName->findText("gone.txt");
  ASSERT_GE(one, 0);
  ASSERT_GE(gone, 0);
  // Chosen with the mouse (the arrow keys would read each file passed on
  // the way, whose window takes the focus).
  choose(a.cmbFileName, one);
  EXPECT_EQ(a.FeatureFilePath, folder() + "one.txt");
  EXPECT_EQ(a.cmbFileName->toolTip(), folder() + "one.txt");
  EXPECT_EQ(a.FeatureFileHeader, kHeader);
  EXPECT_EQ(window().text(), kHeader + "img 1 2 5 \r\n");
  EXPECT_TRUE(window().isVisible());

  QFile::remove(folder() + "gone.txt");
  choose(a.cmbFileName, gone);
  EXPECT_EQ(a.FeatureFilePath, folder() + "gone.txt");
  EXPECT_EQ(a.FeatureFileHeader, "");
  EXPECT_EQ(window().text(), "");
  EXPECT_FALSE(window().isVisible());
  EXPECT_EQ(shownTexts(), QStringList());
}

TEST_F(FeatureFile, LoadFeatureFileHeaderNeitherShowsNorHides) {
  auto& a = analysis();
  writeFile(folder() + "h.txt", (kHeader + "r \r\n\r\n").toUtf8());
  a.FeatureFilePath = folder() + "h.txt";
  window().hide();
  // Fills the header and the window but leaves the window hidden.
  a.LoadFeatureFileHeader();
  EXPECT_EQ(a.FeatureFileHeader, kHeader);
  EXPECT_EQ(window().text(), kHeader + "r \r\n");
  EXPECT_FALSE(window().isVisible());
  EXPECT_EQ(a.cmbFileName->toolTip(), folder() + "h.txt");
  a.FeatureFilePath = folder() + "none.txt";
  // A missing file empties both the header and the window.
  a.LoadFeatureFileHeader();
  EXPECT_EQ(a.FeatureFileHeader, "");
  EXPECT_EQ(window().text(), "");
}

TEST_F(FeatureFile, ResultWindowKeepsItsMarginsAndHidesOnOK) {
  auto& a = featuresTab();
  clickShown(a.Command1);
  auto& w = window();
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "Feature Result");
  // The design size of 9630 x 6900 twips, grown to the minimum size hint when that is larger.
  EXPECT_EQ(w.size(), platform::formSize(9630, 6900).expandedTo(w.minimumSizeHint()));
  EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(w.FeatureString->isReadOnly());
  EXPECT_TRUE(w.FeatureString->font().fixedPitch() || w.FeatureString->font().family() == "Courier");
  for (const QSize s : {QSize(500, 400), QSize(321, 207)}) {
    // The margins less the design's frame (405 x 135 twips), inside the frame
    // drawn here.
    w.resize(s);
    processEvents();
    const QSize inside = w.widget()->size();
    // Twips are divided by 15 to get pixels: (765 - 405) / 15 = 24 pixels stay below the text, and
    // the OK button sits (780 - 405) / 15 = 25 pixels above the bottom.
    EXPECT_EQ(w.FeatureString->height(), inside.height() - (765 - 405) / 15);
    EXPECT_EQ(w.FeatureString->width(), inside.width());
    EXPECT_EQ(w.OK->y(), inside.height() - (780 - 405) / 15);
    EXPECT_EQ(w.OK->width(), inside.width());
  }
  typeInto(w.FeatureString, "kept");
  // OK hides the window and keeps what was typed.
  clickShown(w.OK);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.text(), "kept");
  // Unloaded with the analysis dialog.
  a.Unload();
  processEvents();
  EXPECT_EQ(forms::loadedForm<forms::frmFeatureResult>(), nullptr);
}

TEST_F(FeatureFile, SelectTogglesCheckAndClearTheirBoxes) {
  auto& a = featuresTab();
  struct Group {
    QPushButton* button;
    std::vector<QCheckBox*> boxes;
  };
  const Group groups[] = {
      {a.BselectAll,
       {a.BArea, a.Bcentorid, a.BOrientation, a.SPerimeter, a.SEulernumber, a.sProjections,
        a.SThinness, a.SAspectratio}},
      {a.RSTSelectAll, {a.rst[0], a.rst[1], a.rst[2], a.rst[3], a.rst[4], a.rst[5], a.rst[6]}},
      {a.HistSelectAll, {a.hist_mean, a.hist_stddev, a.hist_skew, a.hist_energy, a.hist_entropy}},
      {a.TextureSelectAll,
       {a.text_energy, a.text_inertia, a.text_correlation, a.text_inverse, a.text_entropy}},
  };
  // Each button acts on its caption: exactly "Select All" ticks every box in its group and shows
  // "Deselect All"; any other caption clears them and shows "Select All". A box ticked by hand
  // never changes the caption.
  for (const Group& g : groups) {
    SCOPED_TRACE(g.button->text().toStdString());
    EXPECT_EQ(g.button->text(), "Select All");
    tick(g.boxes[0], true);
    clickShown(g.button);
    EXPECT_EQ(g.button->text(), "Deselect All");
    for (QCheckBox* b : g.boxes) EXPECT_TRUE(b->isChecked());
    tick(g.boxes[1], false);  // by hand: the caption stays
    EXPECT_EQ(g.button->text(), "Deselect All");
    clickShown(g.button);
    EXPECT_EQ(g.button->text(), "Select All");
    for (QCheckBox* b : g.boxes) EXPECT_FALSE(b->isChecked());
    // Differs from "Select All" only in case, so the button clears instead of ticking.
    g.button->setText("select all");  // not exactly "Select All": clears
    tick(g.boxes[0], true);
    clickShown(g.button);
    EXPECT_EQ(g.button->text(), "Select All");
    EXPECT_FALSE(g.boxes[0]->isChecked());
  }
  // The spectral box and its button always agree.
  clickShown(a.selectspctralfeatures);
  EXPECT_TRUE(a.Spectral_feature->isChecked());
  EXPECT_EQ(a.selectspctralfeatures->text(), "Deselect");
  tick(a.Spectral_feature, false);
  EXPECT_EQ(a.selectspctralfeatures->text(), "Select");
  tick(a.Spectral_feature, true);
  EXPECT_EQ(a.selectspctralfeatures->text(), "Deselect");
  clickShown(a.selectspctralfeatures);
  EXPECT_FALSE(a.Spectral_feature->isChecked());
  EXPECT_EQ(a.selectspctralfeatures->text(), "Select");
}

TEST_F(FeatureFile, ResetEmptiesTheNameButKeepsTheList) {
  writeFile(folder() + "a.txt", "x\r\n");
  auto& a = featuresTab();
  choose(a.cmbFileName, 0);
  const QString path = a.FeatureFilePath;
  type(a.feature_class, "c1");
  type(a.FeatureRow, "7");
  clickShown(a.BselectAll);
  tick(a.rst[2], true);
  clickShown(a.TextureSelectAll);
  type(a.feature_project_width, "4");
  type(a.text_distance, "5");
  clickShown(a.selectspctralfeatures);
  type(a.spect_band, "1");
  // Reset empties the name but keeps the list, its paths and FeatureFilePath. It puts back row and
  // column 1, a 10 x 10 projection, distance entry 1 ("2"), band and sector 3, and clears every
  // box with its button caption.
  clickShown(a.cmdReset);
  EXPECT_EQ(a.cmbFileName->currentText(), "");
  EXPECT_EQ(a.cmbFileName->count(), 1);
  EXPECT_EQ(a.FeatureFilePaths.size(), 1);
  EXPECT_EQ(a.FeatureFilePath, path);
  EXPECT_EQ(a.feature_class->text(), "");
  EXPECT_EQ(a.FeatureRow->text(), "1");
  EXPECT_EQ(a.FeatureCol->text(), "1");
  for (QPushButton* b : {a.BselectAll, a.RSTSelectAll, a.HistSelectAll, a.TextureSelectAll})
    EXPECT_EQ(b->text(), "Select All");
  EXPECT_FALSE(a.BArea->isChecked());
  EXPECT_FALSE(a.rst[2]->isChecked());
  EXPECT_FALSE(a.text_entropy->isChecked());
  EXPECT_EQ(a.feature_project_width->text(), "10");
  EXPECT_EQ(a.feature_project_height->text(), "10");
  EXPECT_EQ(common::listIndex(a.text_distance), 1);
  EXPECT_EQ(a.text_distance->currentText(), "2");
  EXPECT_FALSE(a.Spectral_feature->isChecked());
  EXPECT_EQ(a.selectspctralfeatures->text(), "Select");
  EXPECT_EQ(a.spect_band->text(), "3");
  EXPECT_EQ(a.spect_sector->text(), "3");
}

TEST_F(FeatureFile, ViewLabeledImageQueuesOneLabelPerComponent) {
  auto& m = shownMain();
  const int32_t coins = openPhotograph(m, "coins.pgm");
  cv::Mat bin;
  // Pixels above 107 become 255 and the rest 0, giving a binary image for labelling.
  cv::threshold(stored(coins)->bands[0], bin, 107, 255, cv::THRESH_BINARY);
  qelt::Image t;
  ASSERT_TRUE(qelt::Image::make(t, 1, bin.rows, bin.cols, qelt::BYTE));
  bin.copyTo(t.bands[0]);
  m.AddImage2Queue(storeImage(std::move(t)), "coins.pgm_threshold", 0);
  processEvents();
  auto& a = featuresTab();
  clickCaption(&a);
  pick(a.ImList3, "coins.pgm");
  ASSERT_EQ(m.GetCurrentImageString(), "coins.pgm");
  const int thresholdEntry = a.ImList2->findText("coins.pgm_threshold", Qt::MatchStartsWith);
  ASSERT_GE(thresholdEntry, 0);
  pick(a.ImList2, thresholdEntry);
  a.Operations.choose(7);
  const size_t live = liveImages();
  clickShown(a.Command2);
  processEvents();
  EXPECT_EQ(shownTexts(), QStringList());
  EXPECT_EQ(a.Operations.chosen().value, 39);
  // The label image is queued last, titled with the image name and its queue index.
  EXPECT_EQ(Viewers[LastQueueIndex]->windowTitle(), QString("coins.pgm_label%1").arg(LastQueueIndex));
  // The queue holds the label and its display copy; nothing else is left.
  EXPECT_EQ(liveImages(), live + 2);

  cv::Mat expected;
  // OpenCV counts the background as label 0, hence minus one; both sides use 8-connectivity.
  const int components = cv::connectedComponents(bin, expected, 8, CV_32S) - 1;
  // More than five components, so a wrong one-to-one mapping cannot pass by chance.
  ASSERT_GT(components, 5);
  const cv::Mat labels = stored(ImageQueue[LastQueueIndex].Image)->bands[0];
  ASSERT_EQ(labels.size(), bin.size());
  // One label per component: the pairs (ours, OpenCV's) map one to one.
  std::map<int, int> ours, theirs;
  // Background must match background pixel for pixel; each of our labels must always meet the same
  // OpenCV label and the reverse, so the labels map one to one.
  for (int r = 0; r < labels.rows; ++r)
    for (int c = 0; c < labels.cols; ++c) {
      const int l = labels.at<int32_t>(r, c), e = expected.at<int32_t>(r, c);
      ASSERT_EQ(l == 0, e == 0) << r << "," << c;
      if (l == 0) continue;
      EXPECT_EQ(ours.emplace(l, e).first->second, e);
      EXPECT_EQ(theirs.emplace(e, l).first->second, l);
    }
  // One label for each component, with none left over.
  EXPECT_EQ(static_cast<int>(ours.size()), components);
}

}  // namespace
