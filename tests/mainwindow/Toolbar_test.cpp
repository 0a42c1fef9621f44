// The toolbar's keys, the band buttons, Help > Contents with its file
// look-up, the about box and the camera launcher with its file.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTimer>

#include "common/Globals.h"
#include "common/HelpFile.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/analysis/frmAnalysisPatternClassification.h"
#include "dialogs/compression/frmCompression.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "dialogs/restoration/frmRestoration.h"
#include "dialogs/utilities/frmUtilities.h"
#include "mainwindow/frmLaunchCamera.h"
#include "mainwindow/frmSplash.h"
#include "platform/Twips.h"
#include "tests/mainwindow/Harness.h"
#include "tests/support/hostile_files.h"
#include "viewer/frmViewer.h"

using namespace qelt::test;

namespace {

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  // Records whether the variable was set and its old bytes before changing it; an empty optional
  // unsets it instead of setting it to an empty string.
  ScopedEnv(const char* name, const std::optional<QString>& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value) qputenv(name, value->toUtf8());
    else qunsetenv(name);
  }
  // Puts back the old value, or unsets the variable if it was unset before, so each scope leaves
  // the environment as it found it.
  ~ScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  bool had_;
  QByteArray old_;
};

// Creates the missing parent folders first, then writes a single byte so the file exists and is
// not empty.
void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // An ASSERT in a void function returns from it on failure; the caller goes on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
}

// The tree's node texts in order, e.g. {"c.ppm", "c.ppm_hist1"}.
QStringList listed(forms::frmMain& m) {
  QStringList out;
  for (int i = 0; i < m.FileListTreeView->nodeCount(); ++i)
    out << forms::FileListTree::text(m.FileListTreeView->node(i));
  return out;
}

// The camera-program file goes to a folder of the test's own.
class Toolbar : public MainWindowTest {
 protected:
  // The launcher's file goes to a "config" folder inside the temporary folder; that folder is not
  // created here, so a test can check that no file was written.
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(config_.isValid());
    forms::frmLaunchCamera::ConfigFolder = config_.path() + "/config";
  }
  // Cleared after the base teardown, so the next test does not see this test's folder.
  void TearDown() override {
    MainWindowTest::TearDown();
    forms::frmLaunchCamera::ConfigFolder.clear();
  }
  QString cameraFile() const { return config_.path() + "/config/CameraProgram.txt"; }
  // A missing or unreadable file gives empty bytes, the same as an empty file.
  QByteArray cameraFileBytes() const {
    QFile f(cameraFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Removed with its contents when the fixture is destroyed.
  QTemporaryDir config_;
};

// ------------------------------------------------------------ keys

TEST_F(Toolbar, EachKeyRunsItsActionAndOtherKeysNothing) {
  // One key: what it must add to the tree, which box it must show, whether the launcher must open
  // and which utilities dialog must appear.
  struct Case {
    const char* key;
    const char* listedAfter;  // the node a view adds, or nullptr
    const char* message;      // the box a view shows, or nullptr
    bool launcher;
    const char* utilities;  // the utilities dialog shown at that operation, or nullptr
  };
  // Only the exact keys act: other letter cases, a trailing blank, a view with no key and the
  // empty string do nothing.
  const Case cases[] = {
      {"Histogram", "c.ppm_hist1", nullptr, false, nullptr},
      {"FFTPhase", nullptr, "This is not a FFT complex image.", false, nullptr},
      {"Camera", nullptr, nullptr, true, nullptr},
      {"Red", "c.ppm_red1", nullptr, false, nullptr},
      {"Green", "c.ppm_green1", nullptr, false, nullptr},
      {"Blue", "c.ppm_blue1", nullptr, false, nullptr},
      {"Compare", nullptr, nullptr, false, "Utilities->Compare->Compare two images"},
      // Exact keys only.
      {"histogram", nullptr, nullptr, false, nullptr},
      {"RED", nullptr, nullptr, false, nullptr},
      {"Blue ", nullptr, nullptr, false, nullptr},
      {"Magnitude", nullptr, nullptr, false, nullptr},
      {"", nullptr, nullptr, false, nullptr},
  };
  // Each key gets its own window, so every added node is slot 1 and the launcher or dialog of one
  // case cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    forms::frmMain& m = shownMain();
    tick(m.CheckLockInput, true);
    // A three-band 4 by 4 image (b × 50 + r + c), so every band key has something to show.
    m.AddImage2Queue(storeByteImage(4, 4, 3, [](int b, int r, int c) { return b * 50 + r + c; }),
                     "/x/c.ppm", -1);
    fakes().messageBox->shown.clear();
    // A key that a button carries is clicked there; the others (no button
    // carries "FFTPhase" or "Compare") reach only the dispatcher.
    if (m.control(QString("tb") + c.key)) clickToolbarButton(m, c.key);
    else m.tbToolBar_ButtonClick(c.key);
    // The source is always listed; a working view adds its one node after it.
    QStringList expected{"c.ppm"};
    if (c.listedAfter) expected << c.listedAfter;
    EXPECT_EQ(listed(m), expected);
    EXPECT_EQ(fakes().messageBox->texts(), c.message ? QStringList{c.message} : QStringList{});
    // Null when no launcher was loaded; loaded but hidden counts as not shown.
    forms::frmLaunchCamera* launcher = forms::loadedForm<forms::frmLaunchCamera>();
    EXPECT_EQ(launcher != nullptr && launcher->isVisible(), c.launcher);
    // Compared by window title, which names the operation the dialog opened on.
    const forms::frmUtilities* utilities = forms::loadedForm<forms::frmUtilities>();
    EXPECT_EQ(utilities && utilities->isVisible() ? utilities->windowTitle() : QString(),
              c.utilities ? QString(c.utilities) : QString());
    closeMain(true);
  }
}

// Open and Save each ask the file dialogs, and Print the print dialog, so exactly two file
// requests are made.
TEST_F(Toolbar, FileKeysRunTheFileCommands) {
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(storeGray(4, 4, [](int r, int c) { return r + c; }), "/x/g.pgm", -1);
  // Every dialog is cancelled by the fakes.
  clickToolbarButton(m, "Open");
  clickToolbarButton(m, "Save");
  clickToolbarButton(m, "Print");
  const auto& asked = fakes().fileDialogs->requests;
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, platform::FakeFileDialogs::Kind::Open);
  EXPECT_EQ(asked[1].first, platform::FakeFileDialogs::Kind::Save);
  EXPECT_EQ(fakes().printing->dialogTitles, QStringList{"Print"});
}

TEST_F(Toolbar, ButtonsRunTheirKeys) {
  forms::frmMain& m = shownMain();
  tick(m.CheckLockInput, true);
  m.AddImage2Queue(storeByteImage(4, 4, 3, [](int b, int, int) { return b; }), "/x/c.ppm", -1);
  clickToolbarButton(m, "Histogram");
  clickToolbarButton(m, "Green");
  clickToolbarButton(m, "Camera");
  EXPECT_EQ(listed(m), (QStringList{"c.ppm", "c.ppm_hist1", "c.ppm_green2"}));
  ASSERT_NE(forms::loadedForm<forms::frmLaunchCamera>(), nullptr);
}

// Red, green and blue are enabled only at exactly three bands, also after being turned off; the
// other buttons stay enabled for any count, 0 and 4 included.
TEST_F(Toolbar, BandButtonsAreEnabledForThreeBandImagesOnly) {
  forms::frmMain& m = shownMain();
  for (int bands : {3, 1, 2, 3, 0, 4}) {
    m.SetBandButtons(bands);
    for (const char* b : {"tbRed", "tbGreen", "tbBlue"}) EXPECT_EQ(m.control(b)->isEnabled(), bands == 3) << b;
    for (const char* b : {"tbOpen", "tbHistogram", "tbCamera"}) EXPECT_TRUE(m.control(b)->isEnabled()) << b;
  }
}

// ------------------------------------------------------------ help

TEST_F(Toolbar, HelpFileIsFoundWithoutRegardToCaseAndTheHtmlPageStandsIn) {
  // Each case puts files under a new installation folder, asks for a help file name and checks
  // which path comes back.
  struct Case {
    const char* what;
    std::vector<const char*> files;  // below the installation folder
    const char* asked;
    const char* opened;  // below the installation folder
  };
  // Folder and file are matched without regard to case; a .html or .htm page is taken when no .chm
  // exists; a folder carrying the file's name is passed over; with no match the path is HELP/ plus
  // the name as asked.
  const Case cases[] = {
      {"the compiled file as named", {"HELP/QeltbenchHELP.chm", "HELP/QeltbenchHelp.html"}, "QeltbenchHELP.chm",
       "HELP/QeltbenchHELP.chm"},
      {"another spelling", {"HELP/QeltbenchHelp.chm"}, "QeltbenchHELP.chm", "HELP/QeltbenchHelp.chm"},
      {"the dialogs' spelling", {"HELP/QeltbenchHELP.chm"}, "QeltbenchHelp.chm", "HELP/QeltbenchHELP.chm"},
      {"the folder in lower case", {"help/qeltbenchhelp.chm"}, "QeltbenchHELP.chm", "help/qeltbenchhelp.chm"},
      {"only the page", {"HELP/QeltbenchHelp.html"}, "QeltbenchHELP.chm", "HELP/QeltbenchHelp.html"},
      {"an .htm page", {"HELP/qeltbenchhelp.htm"}, "QeltbenchHelp.chm", "HELP/qeltbenchhelp.htm"},
      {"a folder of the file's name is no file", {"HELP/QeltbenchHELP.chm/x", "HELP/QeltbenchHelp.html"},
       "QeltbenchHELP.chm", "HELP/QeltbenchHelp.html"},
      {"nothing there", {"HELP/other.html"}, "QeltbenchHELP.chm", "HELP/QeltbenchHELP.chm"},
      {"no HELP folder", {}, "QeltbenchHELP.chm", "HELP/QeltbenchHELP.chm"},
  };
  // A new temporary folder per case, so files from one case never satisfy another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir home;
    for (const char* f : c.files) touch(home.filePath(f));
    // Set for this pass of the loop only; the destructor puts back the outer value before the next
    // case.
    ScopedEnv env("QeltbenchHOME", home.path());
    EXPECT_EQ(common::helpFilePath(c.asked), home.filePath(c.opened));
  }
}

// Help > Contents passes the main window as owner and the found file to the help viewer.
TEST_F(Toolbar, ContentsOpensTheHelpFileForTheMainWindow) {
  forms::frmMain& m = shownMain();
  QTemporaryDir home;
  touch(home.filePath("HELP/QeltbenchHelp.chm"));
  {
    // The scope ends before the next request, so the second one sees the variable unset.
    ScopedEnv env("QeltbenchHOME", home.path());
    ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuHelpContents")));
  }
  {
    // Unset: the path begins with the HELP folder, with nothing before it.
    ScopedEnv env("QeltbenchHOME", std::nullopt);
    ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuHelpContents")));
  }
  const auto& asked = fakes().helpViewer->requests;
  ASSERT_EQ(asked.size(), 2u);
  // The owner is the main window.
  EXPECT_EQ(asked[0].owner, &m);
  EXPECT_EQ(asked[0].helpFile, home.filePath("HELP/QeltbenchHelp.chm"));
  // Checked only when the machine has no /HELP folder, where the look-up cannot find something of
  // its own there.
  if (!QFileInfo::exists("/HELP")) {
    EXPECT_EQ(asked[1].helpFile, "/HELP/QeltbenchHELP.chm");
  }
  // A shown help file raises no box.
  EXPECT_TRUE(fakes().messageBox->shown.empty());
}

// An empty installation folder gives the fallback path HELP/QeltbenchHELP.chm; the fake viewer's
// failure text is appended to the message on a new line.
TEST_F(Toolbar, ContentsSaysWhyWhenTheHelpCannotBeShown) {
  forms::frmMain& m = shownMain();
  QTemporaryDir home;
  ScopedEnv env("QeltbenchHOME", home.path());
  fakes().helpViewer->failure = "There is no such file.";
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuHelpContents")));
  const QString path = home.filePath("HELP/QeltbenchHELP.chm");
  ASSERT_EQ(fakes().helpViewer->requests.size(), 1u);
  EXPECT_EQ(fakes().helpViewer->requests[0].helpFile, path);
  EXPECT_EQ(fakes().messageBox->texts(),
            QStringList{"Could not show the help file " + path + "\nThere is no such file."});
}

// Each dialog's own help button asks the viewer with the dialog as owner, and a failure is shown
// in a box owned by the dialog.
TEST_F(Toolbar, EveryDialogsHelpButtonSaysWhyWhenTheHelpCannotBeShown) {
  shownMain();
  struct Case {
    const char* dialog;
    std::function<QWidget*()> form;
    std::function<QPushButton*(QWidget*)> help;
  };
  const Case cases[] = {
      {"Utilities", [] { return &::frmUtilities(); },
       [](QWidget* f) { return static_cast<forms::frmUtilities*>(f)->cmdUtilitiesHelp; }},
      {"Enhancement", [] { return &::frmEnhancement(); },
       [](QWidget* f) { return static_cast<forms::frmEnhancement*>(f)->cmdEnhancementHelp; }},
      {"Restoration", [] { return &::frmRestoration(); },
       [](QWidget* f) { return static_cast<forms::frmRestoration*>(f)->cmdRestorationHelp; }},
      {"Analysis", [] { return &::frmAnalysis(); },
       [](QWidget* f) { return static_cast<forms::frmAnalysis*>(f)->cmdAnalysisHelp; }},
      {"Pattern classification", [] { return &::frmAnalysisPatternClassification(); },
       [](QWidget* f) { return static_cast<forms::frmAnalysisPatternClassification*>(f)->cmdAnalysisHelp; }},
      {"Compression", [] { return &::frmCompression(); },
       [](QWidget* f) { return static_cast<forms::frmCompression*>(f)->cmdCompressionHelp; }},
  };
  QTemporaryDir home;
  ScopedEnv env("QeltbenchHOME", home.path());
  // The dialogs ask for "QeltbenchHelp.chm"; with nothing installed the path keeps that spelling.
  const QString path = home.filePath("HELP/QeltbenchHelp.chm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    fakes().helpViewer->requests.clear();
    fakes().messageBox->shown.clear();
    // Shown, and then not: the message comes only with a failure.
    QWidget* form = c.form();
    form->show();  // on the screen, as its menu item leaves it
    processEvents();
    QPushButton* help = c.help(form);
    ASSERT_NE(help, nullptr);
    // The first click has no failure, so it must raise no box.
    fakes().helpViewer->failure.clear();
    clickShown(help);
    EXPECT_TRUE(fakes().messageBox->shown.empty());
    fakes().helpViewer->failure = "No program opens this kind of file.";
    clickShown(help);
    // Both clicks reached the viewer; the second is the failing one.
    ASSERT_EQ(fakes().helpViewer->requests.size(), 2u);
    EXPECT_EQ(fakes().helpViewer->requests[1].helpFile, path);
    EXPECT_EQ(fakes().helpViewer->requests[1].owner, form);
    ASSERT_EQ(fakes().messageBox->shown.size(), 1u);
    EXPECT_EQ(fakes().messageBox->shown[0].text,
              "Could not show the help file " + path + "\nNo program opens this kind of file.");
    // The box belongs to the dialog, not to the main window.
    EXPECT_EQ(fakes().messageBox->shown[0].owner, form);
  }
}

// The home folder shipped in the source tree has no compiled file, so the look-up falls back to
// its HTML page.
TEST_F(Toolbar, TheInstallationFoldersHelpIsOurPage) {
  // home/ of this source tree.
  const QString home = QStringLiteral(QELT_SOURCE_DIR "/home");
  ScopedEnv env("QeltbenchHOME", home);
  const QString page = common::helpFilePath("QeltbenchHELP.chm");
  EXPECT_TRUE(page.endsWith(".html")) << page.toStdString();
  QFile f(page);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("<title>Qeltbench Help</title>"));
}

// ------------------------------------------------------------ about box

TEST_F(Toolbar, AboutShowsTheModalBoxWithItsTextsUntilOk) {
  forms::frmMain& m = shownMain();
  ModalWindowsAllowed allowed;
  bool seen = false;
  // The box is looked for until it shows (the menu opens first).
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<forms::frmSplash*>(QApplication::activeModalWidget());
    // The menu may still be open and the box not yet shown; the timer simply fires again.
    if (!box) return;
    poll.stop();
    seen = true;
    EXPECT_EQ(box->windowTitle(), "About Qeltbench");
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(box->parentWidget(), &m);
    EXPECT_FALSE(box->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(box->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes mean the box cannot be resized.
    EXPECT_EQ(box->minimumSize(), box->maximumSize());
    EXPECT_EQ(box->size(), platform::twipsSize(6565, 3757));
    EXPECT_EQ(box->lblTitle->text(), "Qeltbench for Windows");
    EXPECT_EQ(box->lblTitle->font().pointSize(), 14);
    EXPECT_EQ(box->lblWebSite->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    for (QLabel* l : {box->Label1, box->lblOwnership, box->lblWebSite, box->lblNotice})
      EXPECT_FALSE(l->text().isEmpty()) << l->objectName().toStdString();
    EXPECT_TRUE(box->lblTitle->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(box->Command1->text(), "OK");
    // Pressing OK closes the box, which ends its loop and lets chooseMenuItem return.
    clickShown(box->Command1);
    // Closed by hand if OK did not close it, so the test fails instead of hanging.
    if (box->isVisible()) {
      ADD_FAILURE() << "OK left the box open";
      box->close();
    }
  });
  poll.start();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuHelpAbout")));
  EXPECT_TRUE(seen);
  // No modal window is left after the box closed.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ------------------------------------------------------------ camera launcher

TEST_F(Toolbar, TheLauncherOpensEmptyWithoutAFileAtItsDesignSize) {
  // With no camera file, the launcher opens with an empty box and writes no file just by opening.
  clickToolbarButton(shownMain(), "Camera");
  forms::frmLaunchCamera* l = forms::loadedForm<forms::frmLaunchCamera>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->windowTitle(), "Launch Camera");
  EXPECT_TRUE(l->TextCameraProgram->text().isEmpty());
  // The design size grown, in each direction, to the layout's minimum hint where that is larger.
  EXPECT_EQ(l->size(), platform::formSize(7410, 1635).expandedTo(l->minimumSizeHint()));
  EXPECT_EQ(l->Label3->text(), "Camera Program: ");
  EXPECT_EQ(l->CommandBrowseCameraProgram->text(), "Browse...");
  EXPECT_EQ(l->CommandLaunchCameraProgram->text(), "Launch");
  EXPECT_FALSE(QFile::exists(cameraFile()));
}

// The user makes the launcher taller, works in a viewer and comes back to it: it keeps the size the user gave it.
TEST_F(Toolbar, TheLauncherKeepsTheUsersSizeWhenActivatedAgain) {
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(storeGray(40, 50, [](int r, int c) { return r + c; }), "/x/g.pgm", -1);
  processEvents();
  forms::frmViewer* viewer = viewerAt(0);
  ASSERT_NE(viewer, nullptr);
  clickToolbarButton(m, "Camera");
  processEvents();
  forms::frmLaunchCamera* l = forms::loadedForm<forms::frmLaunchCamera>();
  ASSERT_NE(l, nullptr);
  // The launcher opens as a window of the workspace and becomes the active one.
  ASSERT_EQ(m.Workspace->activeSubWindow(), l);
  const QSize opened = l->size();
  EXPECT_EQ(opened, platform::formSize(7410, 1635).expandedTo(l->minimumSizeHint()));

  // The user makes it 50 pixels taller (the frame's drag ends in a resize
  // of the window).
  l->resize(opened + QSize(0, 50));
  processEvents();
  const QSize dragged = l->size();
  ASSERT_EQ(dragged, opened + QSize(0, 50));

  // A click into the viewer's picture makes the viewer the active window;
  // a click into the command-line box brings the launcher back.
  ASSERT_TRUE(focusOn(viewer->client()));
  ASSERT_EQ(m.Workspace->activeSubWindow(), viewer);
  ASSERT_TRUE(focusOn(l->TextCameraProgram));
  ASSERT_EQ(m.Workspace->activeSubWindow(), l);
  // Becoming active again keeps the user's size instead of going back to the design size.
  EXPECT_EQ(l->size(), dragged);
  // The toolbar's button brings it to the top again, at the user's size too.
  clickToolbarButton(m, "Camera");
  processEvents();
  EXPECT_EQ(m.Workspace->activeSubWindow(), l);
  EXPECT_EQ(l->size(), dragged);
}

// Lines with quotes, commas and extra blanks go to the program launcher exactly as typed, are
// saved with a CR LF ending and come back unchanged on the next opening.
TEST_F(Toolbar, ALaunchThatStartsWritesTheWholeLineAndTheNextOpeningReadsItBack) {
  const QString lines[] = {
      "/usr/bin/cheese",
      "\"/opt/My Camera/cam\" --title \"a, b\" --size 640,480",
      "cam --name 'x \"y\"'",
      "  cam   --flag  ",
  };
  for (const QString& line : lines) {
    SCOPED_TRACE(line.toStdString());
    forms::frmMain& m = shownMain();
    clickToolbarButton(m, "Camera");
    forms::frmLaunchCamera* l = forms::loadedForm<forms::frmLaunchCamera>();
    ASSERT_NE(l, nullptr);
    typeInto(l->TextCameraProgram, line);
    clickShown(l->CommandLaunchCameraProgram);
    processEvents();
    EXPECT_EQ(fakes().launcher->started.last(), line);
    // The whole line, blanks included, followed by "\r\n".
    EXPECT_EQ(cameraFileBytes(), line.toUtf8() + "\r\n");
    // A launch that starts closes the launcher.
    EXPECT_EQ(forms::loadedForm<forms::frmLaunchCamera>(), nullptr);  // closed

    clickToolbarButton(m, "Camera");
    l = forms::loadedForm<forms::frmLaunchCamera>();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->TextCameraProgram->text(), line);
    // Closed so the next line starts with no launcher open.
    l->close();
    processEvents();
  }
}

TEST_F(Toolbar, ALaunchThatDoesNotStartOrHasNoLineWritesNothingAndStaysOpen) {
  // Saved before the window opens, so the launcher reads it back as its text.
  forms::frmLaunchCamera::SaveCameraProgram("/usr/bin/previous");
  const QByteArray before = cameraFileBytes();
  forms::frmMain& m = shownMain();
  clickToolbarButton(m, "Camera");
  forms::frmLaunchCamera* l = forms::loadedForm<forms::frmLaunchCamera>();
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->TextCameraProgram->text(), "/usr/bin/previous");

  // An empty box starts nothing.
  typeInto(l->TextCameraProgram, "");
  clickShown(l->CommandLaunchCameraProgram);  // empty: nothing is started
  EXPECT_TRUE(fakes().launcher->started.isEmpty());

  // The fake is told to answer 0 for the next start, which the launcher treats as not started: it
  // stays open and leaves the file as it was.
  fakes().launcher->answers = {0};
  typeInto(l->TextCameraProgram, "/no/such/program");
  clickShown(l->CommandLaunchCameraProgram);
  processEvents();
  EXPECT_EQ(fakes().launcher->started, QStringList{"/no/such/program"});
  EXPECT_EQ(forms::loadedForm<forms::frmLaunchCamera>(), l);
  EXPECT_EQ(cameraFileBytes(), before);
  // The launcher's reason is shown below the message, when it gives one.
  struct Case {
    const char* failure;
    const char* shown;
  };
  // The launcher's reason follows on a new line only when it is not empty.
  const Case cases[] = {
      {"/no/such/program does not exist.", "Could not start the camera program\n/no/such/program does not exist."},
      {"", "Could not start the camera program"},
  };
  for (const Case& c : cases) {
    fakes().messageBox->shown.clear();
    fakes().launcher->answers = {0};
    fakes().launcher->failure = c.failure;
    clickShown(l->CommandLaunchCameraProgram);
    processEvents();
    EXPECT_EQ(fakes().messageBox->texts(), QStringList{c.shown});
    EXPECT_EQ(forms::loadedForm<forms::frmLaunchCamera>(), l);
    EXPECT_EQ(cameraFileBytes(), before);
  }
}

// An open launcher keeps what was typed in it; the file is read only when the launcher is made,
// not on each activation.
TEST_F(Toolbar, AnOpenLauncherKeepsItsTextAtTheNextActivation) {
  forms::frmLaunchCamera::SaveCameraProgram("/usr/bin/saved");
  forms::frmMain& m = shownMain();
  clickToolbarButton(m, "Camera");
  forms::frmLaunchCamera* l = forms::loadedForm<forms::frmLaunchCamera>();
  typeInto(l->TextCameraProgram, "typed");
  clickToolbarButton(m, "Camera");
  EXPECT_EQ(l->TextCameraProgram->text(), "typed");
}

// Return in the command box presses Launch, which starts the program and closes the launcher.
TEST_F(Toolbar, EnterPressesLaunch) {
  forms::frmMain& m = shownMain();
  m.activateWindow();
  clickToolbarButton(m, "Camera");
  forms::frmLaunchCamera* l = forms::loadedForm<forms::frmLaunchCamera>();
  ASSERT_NE(l, nullptr);
  typeInto(l->TextCameraProgram, "/usr/bin/cam");
  // Focus is set and handled before the key is sent, so the key reaches the box.
  l->TextCameraProgram->setFocus();
  processEvents();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(l->TextCameraProgram, &press);
  processEvents();
  EXPECT_EQ(fakes().launcher->started, QStringList{"/usr/bin/cam"});
  EXPECT_EQ(forms::loadedForm<forms::frmLaunchCamera>(), nullptr);
}

// The fake's answers are used in order: the first Browse is cancelled and keeps "old", the second
// puts in the chosen path.
TEST_F(Toolbar, BrowsePutsTheChosenPathInTheBoxAndCancelKeepsIt) {
  forms::frmMain& m = shownMain();
  clickToolbarButton(m, "Camera");
  forms::frmLaunchCamera* l = forms::loadedForm<forms::frmLaunchCamera>();
  typeInto(l->TextCameraProgram, "old");
  fakes().fileDialogs->answers = {platform::FileDialogResult::cancel(),
                                  platform::FileDialogResult::chosen("/opt/cam/bin/cam", 1)};
  clickShown(l->CommandBrowseCameraProgram);
  EXPECT_EQ(l->TextCameraProgram->text(), "old");
  clickShown(l->CommandBrowseCameraProgram);
  EXPECT_EQ(l->TextCameraProgram->text(), "/opt/cam/bin/cam");
  const auto& asked = fakes().fileDialogs->requests;
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, platform::FakeFileDialogs::Kind::Open);
  // The file dialog is asked with this title, an all-files filter and no file name.
  EXPECT_EQ(asked[0].second.title, "Find Camera Program");
  EXPECT_EQ(asked[0].second.filter, "All Files (*.*)|*.*");
  EXPECT_TRUE(asked[0].second.fileName.isEmpty());
  // Browsing fills the box but starts nothing.
  EXPECT_TRUE(fakes().launcher->started.isEmpty());
}

// A camera file that is a named pipe would block the launcher's opening for
// ever; one that is a pipe or hard-linked is not replaced by a launch.
TEST_F(Toolbar, ACameraFileThatIsNoRegularFileIsNeitherReadNorReplaced) {
  // SetUp does not create the config folder, so it is made before the special files are placed in
  // it.
  QDir().mkpath(QFileInfo(cameraFile()).absolutePath());
  const std::string path = cameraFile().toStdString();
  // `kind` is what SpecialFiles::kind reports for the file: 'p' for a pipe, 'f' for a plain file;
  // it must be the same after the launch.
  struct Case {
    const char* what;
    std::function<void()> make;
    char kind;
    QString reason;  // why the launch could not save the line
  } cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, 'p', "Not a regular file."},
      {"a hard link",
       [&] {
         // A plain file with a saved line that also has a second name, "<path>.2".
         qelt::test::putText(path, "/usr/bin/shared\r\n");
         ASSERT_EQ(::link(path.c_str(), (path + ".2").c_str()), 0);
       },
       'f', "The file has other hard links."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    forms::frmMain& m = shownMain();
    clickToolbarButton(m, "Camera");
    forms::frmLaunchCamera* l = forms::loadedForm<forms::frmLaunchCamera>();
    ASSERT_NE(l, nullptr);
    // The pipe is not read, so the box stays empty; the hard-linked file is read as usual.
    EXPECT_EQ(l->TextCameraProgram->text(), c.kind == 'p' ? "" : "/usr/bin/shared");
    typeInto(l->TextCameraProgram, "/usr/bin/cam");
    fakes().messageBox->shown.clear();
    clickShown(l->CommandLaunchCameraProgram);
    processEvents();
    // The program still starts; only saving its line is refused.
    EXPECT_EQ(fakes().launcher->started.last(), "/usr/bin/cam");
    EXPECT_EQ(fakes().messageBox->texts(),
              QStringList{"The camera program was started, but its command line could not be saved in " +
                          cameraFile() + "\n" + c.reason});
    // Still the same kind of file: the launch did not replace the pipe or the link.
    EXPECT_EQ(qelt::test::SpecialFiles::kind(path), c.kind);
    // The other name still holds the old line, so the shared file was not written through.
    if (c.kind == 'f') EXPECT_EQ(qelt::test::fileText(path + ".2"), "/usr/bin/shared\r\n");
    // Both names are removed so the next case makes its file on a clean folder.
    QFile::remove(cameraFile());
    QFile::remove(cameraFile() + ".2");
  }
}

// Only the first line is taken, without its CR LF or LF ending; blanks are kept; an empty file
// gives an empty string, and a missing file gives no value at all.
TEST_F(Toolbar, TheCameraFileIsReadAsItsWholeFirstLine) {
  struct Case {
    QByteArray content;
    QString box;
  };
  const Case cases[] = {
      {"a, b ,c\r\nsecond\r\n", "a, b ,c"},
      {"\"quoted path\" x\n", "\"quoted path\" x"},
      {"  leading blanks kept\r\n", "  leading blanks kept"},
      {"no line end", "no line end"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Made again each pass; mkpath is harmless when the folder already exists.
    QDir().mkpath(QFileInfo(cameraFile()).absolutePath());
    QFile f(cameraFile());
    // Truncated, so a shorter content never keeps the tail of the one before.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.content);
    f.close();
    const auto read = forms::frmLaunchCamera::LoadCameraProgram();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, c.box);
  }
  QFile::remove(cameraFile());
  // After removal there is no file, so there is no value, unlike the empty file above.
  EXPECT_FALSE(forms::frmLaunchCamera::LoadCameraProgram().has_value());
}

// Closing the main window unloads the launcher with it.
TEST_F(Toolbar, TheMainWindowsCloseClosesTheLauncher) {
  forms::frmMain& m = shownMain();
  clickToolbarButton(m, "Camera");
  ASSERT_NE(forms::loadedForm<forms::frmLaunchCamera>(), nullptr);
  closeMain(true);
  EXPECT_EQ(forms::loadedForm<forms::frmLaunchCamera>(), nullptr);
}

}  // namespace
