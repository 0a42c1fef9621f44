// The main window's life: geometry, the quit question, the View items, the
// console tick, the menus, the dialogs' unload order and the temp clean-up.
#include <csignal>

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/analysis/frmAnalysisPatternClassification.h"
#include "dialogs/analysis/frmIterativeSurrounds.h"
#include "dialogs/compression/frmCompression.h"
#include "dialogs/compression/frmJPEGChrominanceTable.h"
#include "dialogs/compression/frmJPEGLuminanceTable.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "dialogs/enhancement/frmPseudoColor.h"
#include "dialogs/restoration/frmRestoration.h"
#include "dialogs/utilities/frmUtilities.h"
#include "mainwindow/FileListTree.h"
#include "platform/Platform.h"
#include "platform/Twips.h"
#include "tests/mainwindow/Harness.h"

using namespace qelt::test;
using platform::MsgAnswer;

namespace {

using Main = MainWindowTest;

using SettingsMap = std::map<std::pair<QString, QString>, QString>;
// Returns a reference into the map under the ("Settings", key) pair. Reading a missing key through
// it inserts an empty value, so tests that must see a key stay absent use count instead.
QString& stored(SettingsMap& v, const char* key) { return v[{QStringLiteral("Settings"), QString(key)}]; }

// Only visible actions are collected, so the Utilities sub-menus stay out of the list until the
// Utilities item expands them.
QStringList menuBarCaptions(forms::frmMain& m) {
  QStringList out;
  for (QAction* a : m.menuBar()->actions())
    if (a->isVisible()) out << a->text();
  return out;
}

// Separators come out as "-", so the expected lists below show where each separator sits among the
// captions.
QStringList captions(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

// Yields null both when no control has that name and when the control carries no sub-menu; the
// caller asserts on the result.
QMenu* menuNamed(forms::frmMain& m, const QString& name) {
  QAction* a = m.control(name);
  return a ? a->menu() : nullptr;
}

// ------------------------------------------------------------ geometry

struct GeometryCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> stored;
  // Left and top are exact only when both width and height are given; otherwise they are upper
  // bounds, because the window may be moved onto the screen.
  int left, top, width, height;  // twips expected; -1: not stored (see below)
};

// Each case starts from an emptied store, loads a fresh main window, checks its geometry against
// the case and closes it again before the next case.
TEST_F(Main, GeometryComesFromTheSettingsWithDefaultsForMissingOrUnusableValues) {
  const GeometryCase cases[] = {
      {"empty store", {}, 1000, 1000, -1, -1},
      {"all stored",
       {{"MainLeft", "1500"}, {"MainTop", "1500"}, {"MainWidth", "9000"}, {"MainHeight", "7500"}},
       1500, 1500, 9000, 7500},
      // Stored on a larger screen: fitted to this one as at a first start.
      {"stored beyond the screen",
       {{"MainLeft", "1500"}, {"MainTop", "3000"}, {"MainWidth", "16500"}, {"MainHeight", "12000"}},
       1500, 3000, -1, -1},
      {"not a number and sizes of 0 or less",
       {{"MainLeft", "abc"}, {"MainTop", "450"}, {"MainWidth", "0"}, {"MainHeight", "-15"}},
       1000, 450, -1, -1},
      {"empty text", {{"MainLeft", ""}, {"MainWidth", "11000"}}, 1000, 1000, 11000, -1},
      {"tiny stored size", {{"MainWidth", "1500"}, {"MainHeight", "1500"}}, 1000, 1000, 1500, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The store is cleared on every pass because each close writes its own geometry, which would
    // otherwise feed the next case.
    auto& store = *fakes().settings;
    store.values.clear();
    for (auto [k, v] : c.stored) store.values[{"Settings", k}] = v;
    forms::frmMain& m = ::frmMain();
    const QRect screen = m.screen()->availableGeometry();
    // A stored size stands as it is; with none, the window is wide enough
    // for its whole menu bar, toolbar and status bar and at least the
    // design's height, within the screen's available area (the frame
    // included), and moved onto it where the default position would put it
    // beyond.
    const int wanted = std::max({m.menuBar()->sizeHint().width(), m.tbToolBar->sizeHint().width(),
                                 m.sbStatusBar->sizeHint().width()});
    // A stored width is taken as it is, converted from twips to pixels; "tiny stored size" keeps
    // 1500 twips even below the default width.
    if (c.width >= 0) {
      EXPECT_EQ(m.width(), platform::twipsToPixels(c.width));
    } else {
      // With no usable width the window must fit the widest bar, but the bound is capped at the
      // screen width less 16 so a narrow test screen can still pass.
      EXPECT_GE(m.width(), std::min(wanted, screen.width() - 16));
      EXPECT_LE(m.width(), screen.width());
      // The default width never falls below 6500 twips, whatever the bars ask for.
      EXPECT_GE(m.width(), platform::twipsToPixels(6500));
    }
    if (c.height >= 0) {
      EXPECT_EQ(m.height(), platform::twipsToPixels(c.height));
    } else {
      // The default height is at least the 7813-twip design height, capped at the screen height
      // less 40, and never taller than the screen.
      EXPECT_GE(m.height(), std::min(platform::twipsToPixels(7813), screen.height() - 40));
      EXPECT_LE(m.height(), screen.height());
    }
    // Only when both sizes were stored does the window open exactly at the stored or default
    // position; "tiny stored size" therefore lands at 1000, 1000 twips.
    if (c.width >= 0 && c.height >= 0) {
      EXPECT_EQ(m.x(), platform::twipsToPixels(c.left));
      EXPECT_EQ(m.y(), platform::twipsToPixels(c.top));
    } else {
      // Otherwise the window may only move up or left from the expected place, and its whole
      // rectangle must lie on the available area. "stored beyond the screen" keeps 1500, 3000 at
      // most.
      EXPECT_LE(m.x(), platform::twipsToPixels(c.left));
      EXPECT_LE(m.y(), platform::twipsToPixels(c.top));
      EXPECT_TRUE(screen.contains(QRect(m.pos(), m.size()))) << m.x() << "," << m.y();
    }
    // Closing unloads the window, so the next ::frmMain() call builds a new one that reads the
    // store again.
    ASSERT_TRUE(closeMain(true));
  }
}

// The store is cleared first so the window takes its default, first-start size.
TEST_F(Main, AFirstStartShowsEveryMenuEveryReadOutAndEveryStatusPanelWhole) {
  fakes().settings->values.clear();
  forms::frmMain& m = shownMain();
  const QRect screen = m.screen()->availableGeometry();
  const int wanted = std::max({m.menuBar()->sizeHint().width(), m.tbToolBar->sizeHint().width(),
                               m.sbStatusBar->sizeHint().width()});
  // When the bars plus 16 pixels cannot fit on the screen, none of the fit checks could hold, so
  // the test skips rather than fails.
  if (wanted + 16 > screen.width())
    GTEST_SKIP() << "the test screen (" << screen.width() << ") is narrower than the bars (" << wanted << ")";
  // Nothing hides behind the menu bar's or the toolbar's overflow arrow:
  // every visible item lies wholly inside its bar.
  for (QAction* a : m.menuBar()->actions()) {
    if (!a->isVisible()) continue;
    // A visible menu-bar item whose rectangle leaves the bar's rectangle would sit behind the
    // overflow arrow.
    const QRect r = m.menuBar()->actionGeometry(a);
    EXPECT_TRUE(m.menuBar()->rect().contains(r)) << a->text().toStdString();
  }
  for (QLineEdit* box : {m.TextColumn, m.TextRow, m.TextRed, m.TextGreen, m.TextBlue}) {
    EXPECT_TRUE(box->isVisible()) << box->objectName().toStdString();
    // The right edge of each read-out box, mapped into toolbar coordinates, must not pass the
    // toolbar's width.
    EXPECT_LE(box->mapTo(m.tbToolBar, QPoint(box->width(), 0)).x(), m.tbToolBar->width())
        << box->objectName().toStdString();
  }
  // Status panels are numbered from 1 to 10; each must be at least as wide as its size hint, so
  // its text shows whole.
  for (int i = 1; i <= 10; ++i) {
    QLabel* panel = m.sbPanels.Panels(i);
    EXPECT_GE(panel->width(), panel->sizeHint().width())
        << panel->text().toStdString() << " in a window " << m.width() << " wide, status bar "
        << m.sbStatusBar->width() << " wide, wanting " << m.sbStatusBar->sizeHint().width();
  }
}

// The asserted values imply 15 twips per pixel here: 100 px becomes "1500", 640 becomes "9600" and
// 480 becomes "7200".
TEST_F(Main, CloseStoresTheGeometryAndTheNextStartReopensThere) {
  forms::frmMain& m = ::frmMain();
  m.move(100, 100);
  m.resize(640, 480);
  ASSERT_TRUE(closeMain(true));
  auto& v = fakes().settings->values;
  EXPECT_EQ(stored(v, "MainLeft"), "1500");
  EXPECT_EQ(stored(v, "MainTop"), "1500");
  EXPECT_EQ(stored(v, "MainWidth"), "9600");
  EXPECT_EQ(stored(v, "MainHeight"), "7200");
  // The reloaded window converts the stored twips back and must land on the same pixels that were
  // set before the close.
  forms::frmMain& again = ::frmMain();
  EXPECT_EQ(again.pos(), QPoint(100, 100));
  EXPECT_EQ(again.size(), QSize(640, 480));
}

// The preset MainLeft of "300" must survive a close while minimised, and MainWidth must never be
// written at all.
TEST_F(Main, ClosingWhileMinimisedStoresNothing) {
  auto& v = fakes().settings->values;
  stored(v, "MainLeft") = "300";
  forms::frmMain& m = shownMain();
  m.move(400, 400);
  m.setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(m.isMinimized());
  ASSERT_TRUE(closeMain(true));
  EXPECT_EQ(stored(v, "MainLeft"), "300");
  EXPECT_FALSE(v.count(std::make_pair(QString("Settings"), QString("MainWidth"))));
}

// ------------------------------------------------------------ quit question

TEST_F(Main, TheQuitQuestionIsAskedOnlyWithImagesAndOnlyYesCloses) {
  // An empty tree closes without a question.
  ::frmMain();
  // With no image listed, the close needs no answer: no box is shown and the window is unloaded.
  ASSERT_TRUE(closeMain(true));
  EXPECT_TRUE(fakes().messageBox->shown.empty());
  EXPECT_EQ(loadedFrmMain(), nullptr);

  forms::frmMain& m = ::frmMain();
  // Adding one image gives the tree one node, which is the condition for the question to be asked.
  m.AddImage2Queue(storeGray(8, 8, [](int r, int c) { return r + c; }), "a", 0);
  ASSERT_EQ(m.FileListTreeView->nodeCount(), 1);
  // The scripted No makes close() return false; the window stays loaded and its tree keeps the
  // image.
  fakes().messageBox->answers = {MsgAnswer::No};
  EXPECT_FALSE(m.close());
  processEvents();
  ASSERT_EQ(loadedFrmMain(), &m);
  EXPECT_EQ(m.FileListTreeView->nodeCount(), 1);
  ASSERT_EQ(fakes().messageBox->shown.size(), 1u);
  // Exactly one box was shown, and its text, Yes/No buttons, exclamation icon and title are all
  // fixed.
  const auto& box = fakes().messageBox->shown[0];
  EXPECT_EQ(box.text, "Images that have not been saved will be lost. Really Quit?");
  EXPECT_EQ(box.buttons, platform::MsgButtons::YesNo);
  EXPECT_EQ(box.icon, platform::MsgIcon::Exclamation);
  EXPECT_EQ(box.title, "Qeltbench");

  // Asked again at the next attempt; Yes closes.
  fakes().messageBox->answers = {MsgAnswer::Yes};
  // The question is asked again rather than remembered, so the count of shown boxes reaches two,
  // and the Yes answer unloads the window.
  EXPECT_TRUE(m.close());
  processEvents();
  EXPECT_EQ(fakes().messageBox->shown.size(), 2u);
  EXPECT_EQ(loadedFrmMain(), nullptr);
}

TEST_F(Main, AnEndFromOutsideClosesWithoutTheQuestion) {
  forms::frmMain& m = ::frmMain();
  // The image count is taken before the image is added. Coming back to it after the close shows
  // that the listed image was freed.
  const size_t live = liveImages();
  m.AddImage2Queue(storeGray(8, 8, [](int, int) { return 1; }), "a", 0);
  m.CloseWithoutQuestion();
  processEvents();
  EXPECT_TRUE(fakes().messageBox->shown.empty());
  EXPECT_EQ(loadedFrmMain(), nullptr);
  EXPECT_EQ(liveImages(), live);
  // Even without the question, the close still writes the geometry to the settings.
  EXPECT_TRUE(fakes().settings->values.count({QStringLiteral("Settings"), QStringLiteral("MainLeft")}));
}

// SIGTERM with an image listed and its viewer open: the signal's own path
// (handler, socket, event loop) closes the window without the question, the
// close steps run and the event loop ends.
TEST_F(Main, ATerminationSignalClosesWithoutTheQuestionAndEndsTheLoop) {
  forms::frmMain& m = shownMain();
  const size_t live = liveImages();
  m.AddImage2Queue(storeGray(8, 8, [](int r, int c) { return r * c; }), "a", 0);
  ASSERT_EQ(m.FileListTreeView->nodeCount(), 1);
  ASSERT_NE(viewerAt(LastQueueIndex), nullptr);
  // Had the question been asked, this No would keep the window open, so an empty list of shown
  // boxes proves it was skipped.
  fakes().messageBox->answers = {MsgAnswer::No};  // what the question would get
  // The signal handling and the close step must both be installed before the signal is raised, or
  // SIGTERM would take its default action.
  platform::quitOnTerminationSignals();
  platform::setTerminationStep(closeMainWindowOnTermination);
  // A loop the signal does not end would leave the test waiting: a guard
  // ends it and fails.
  bool guardFired = false;
  QTimer guard;
  guard.setSingleShot(true);
  // The guard's exit code 1 tells its end apart from a loop ended by the signal's path, which the
  // test expects to return 0.
  QObject::connect(&guard, &QTimer::timeout, [&] {
    guardFired = true;
    QCoreApplication::exit(1);
  });
  guard.start(30000);
  // The signal is raised from within the running loop, so exec() is already waiting when the
  // handler's socket notification arrives.
  QTimer::singleShot(0, [] { ::raise(SIGTERM); });
  const int status = QCoreApplication::exec();
  guard.stop();
  // The close step is cleared so a later signal in another test does not reach a window it no
  // longer owns.
  platform::setTerminationStep({});
  EXPECT_FALSE(guardFired);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fakes().messageBox->shown.empty());
  EXPECT_EQ(loadedFrmMain(), nullptr);
  // A count back at its starting value means the viewer opened for the image was closed as well.
  EXPECT_EQ(liveImages(), live);  // the viewer closed and freed its images
  EXPECT_TRUE(fakes().settings->values.count({QStringLiteral("Settings"), QStringLiteral("MainLeft")}));
}

// Exit uses the same close request as the window's own close, so a No answer to the question
// leaves it loaded.
TEST_F(Main, ExitGoesThroughTheCloseRequest) {
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(storeGray(8, 8, [](int, int) { return 1; }), "a", 0);
  fakes().messageBox->answers = {MsgAnswer::No};
  ASSERT_TRUE(chooseFromMenuBar(m, m.control("mnuFileExit")));
  processEvents();
  EXPECT_EQ(loadedFrmMain(), &m);
}

// ------------------------------------------------------------ View items

TEST_F(Main, ViewItemsFlipTheirMarksAndTheirPanes) {
  forms::frmMain& m = shownMain();
  struct Item {
    QAction* item;
    QWidget* pane;
    bool markAtStart;
  };
  // Each row pairs a View item with the pane it controls and the check mark it has when the window
  // first shows.
  const Item items[] = {{m.mnuViewToolbar, m.tbToolBar, true},
                        {m.imagequeue, m.fileListtbToolBar, true},
                        {m.mnConsole, m.Picture1, false},
                        {m.mnuViewStatusBar, m.sbStatusBar, true}};
  for (const Item& it : items) {
    SCOPED_TRACE(it.item->objectName().toStdString());
    EXPECT_EQ(it.item->isChecked(), it.markAtStart);
    // isVisibleTo(&m) checks the pane relative to the window, so the result does not depend on the
    // window itself being on screen.
    EXPECT_EQ(it.pane->isVisibleTo(&m), it.markAtStart);
    EXPECT_TRUE(chooseFromMenuBar(m, it.item));
    EXPECT_EQ(it.item->isChecked(), !it.markAtStart);
    EXPECT_EQ(it.pane->isVisibleTo(&m), !it.markAtStart);
    // Choosing each item twice brings it back to its start, so the next row begins from the design
    // state.
    EXPECT_TRUE(chooseFromMenuBar(m, it.item));
    EXPECT_EQ(it.item->isChecked(), it.markAtStart);
    EXPECT_EQ(it.pane->isVisibleTo(&m), it.markAtStart);
  }
}

TEST_F(Main, HidingTheQueuePaneHidesTreeButtonsAndLockInputButKeepsTheCurrentImage) {
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(storeGray(8, 8, [](int, int) { return 1; }), "a", 0);
  // The current image is read before the pane is hidden and compared afterwards, since hiding must
  // not change the selection.
  const int32_t current = m.GetCurrentImage();
  ASSERT_TRUE(chooseFromMenuBar(m, m.imagequeue));
  for (QWidget* w : std::initializer_list<QWidget*>{m.FileListTreeView, m.DeleteImage,
                                                    m.DeleteAllImage, m.CheckLockInput})
    EXPECT_FALSE(w->isVisibleTo(&m));
  EXPECT_EQ(m.GetCurrentImage(), current);
}

TEST_F(Main, TheConsoleItemStartsAndStopsTheServersCollection) {
  forms::frmMain& m = shownMain();
  auto& op = ImagingOp();
  // Draining the server's leftover text first means the check below sees only this operation's
  // output.
  op.QELT_OUTPUT();  // whatever was left
  // Off at start: operations leave no text.
  op.Delete_Image(op.Create_Black(4, 4));
  EXPECT_EQ(op.QELT_OUTPUT(), "");
  ASSERT_TRUE(chooseFromMenuBar(m, m.mnConsole));
  op.Delete_Image(op.Create_Black(4, 4));
  // The tick moves the collected text into the box; it must include a New_Image entry from the
  // created image.
  fakes().timers->tickAll();
  EXPECT_TRUE(m.QELTMessageBox->toPlainText().contains("New_Image"));
  ASSERT_TRUE(chooseFromMenuBar(m, m.mnConsole));
  const QString before = m.QELTMessageBox->toPlainText();
  op.Delete_Image(op.Create_Black(4, 4));
  fakes().timers->tickAll();
  // Once the item is off again, a further operation and tick leave the box exactly as it was.
  EXPECT_EQ(m.QELTMessageBox->toPlainText(), before);
}

// ------------------------------------------------------------ console tick

TEST_F(Main, TheTimerTickAppendsTheServersTextAndEmptiesTheBoxPastTheLimit) {
  struct Case {
    const char* what;
    QString before;
    std::string output;
    QString after;
  };
  // full is exactly 100000 characters, the size the box may keep; over is one character more and
  // must be emptied before anything is appended.
  const QString full(100000, QLatin1Char('x'));
  const QString over(100001, QLatin1Char('x'));
  // Example: "abc\n" with "Mean_Filter 3" becomes "abc\nMean_Filter 3\n", since each appended
  // piece gets a line break; over with "y" becomes just "y\n".
  const Case cases[] = {
      {"append with a line break", "abc\n", "Mean_Filter 3", "abc\nMean_Filter 3\n"},
      {"nothing new changes nothing", "abc\n", "", "abc\n"},
      {"exactly the limit is kept", full, "y", full + "y\n"},
      {"past the limit empties first", over, "y", "y\n"},
      {"past the limit with nothing new still empties", over, "", ""},
  };
  forms::frmMain& m = ::frmMain();
  ASSERT_TRUE(m.Timer1);
  // The console timer must be running at a one-second interval as soon as the window is loaded.
  EXPECT_EQ(m.Timer1->interval(), 1000);
  EXPECT_TRUE(m.Timer1->isActive());
  auto& console = qelt::Console::instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case first drains what the server still holds, so only that case's own output reaches
    // the tick.
    ImagingOp().QELT_OUTPUT();
    m.QELTMessageBox->setPlainText(c.before);
    // The text is collected between start and stop, and stopping before the tick does not drop it;
    // with empty output nothing is appended.
    console.start();
    if (!c.output.empty()) console.append(c.output);
    console.stop();
    fakes().timers->tickAll();
    EXPECT_EQ(m.QELTMessageBox->toPlainText(), c.after);
  }
}

// ------------------------------------------------------------ menus

TEST_F(Main, TheMenuBarHoldsTheMenusInOrderAndUtilitiesOpensIntoEightMenus) {
  forms::frmMain& m = ::frmMain();
  // The title and the eight top captions are checked before Utilities is triggered, while its
  // sub-menus are still hidden.
  EXPECT_EQ(m.windowTitle(), "Qeltbench for Windows");
  EXPECT_EQ(menuBarCaptions(m), (QStringList{"&File", "&View", "&Analysis", "&Enhancement",
                                             "&Restoration", "&Compression", "&Utilities", "&Help"}));
  // Triggering Utilities replaces its single caption with the eight sub-menus, which sit between
  // two bar-shaped separators.
  m.mnuUtilities->trigger();
  const QStringList expanded{"&File",     "&View",    "&Analysis", "&Enhancement", "&Restoration",
                             "&Compression", "Utilities    |", "Arith/Logic", "Compare", "Convert",
                             "Create",    "Enhance",  "Filter",    "Size",         "Stats",
                             "|",         "&Help"};
  EXPECT_EQ(menuBarCaptions(m), expanded);
  // The two separator items stay disabled, so they only mark the group and cannot be chosen.
  EXPECT_FALSE(m.mnuSeparator1->isEnabled());
  EXPECT_FALSE(m.mnuSeparator2->isEnabled());
  // A second trigger keeps the expanded bar rather than folding it back.
  m.mnuUtilities->trigger();  // stays expanded
  EXPECT_EQ(menuBarCaptions(m), expanded);
}

TEST_F(Main, MenusHoldTheirItemsCaptionsSeparatorsAndShortcuts) {
  forms::frmMain& m = ::frmMain();
  struct MenuCase {
    const char* name;
    QStringList items;
  };
  const MenuCase menus[] = {
      {"mnuFile",
       {"Show Histogram", "Show Spectrum", "View Band", "&Open...", "-", "Save...", "&Print...", "-",
        "E&xit"}},
      {"Show_spectrum", {"FFT Phase", "Magnitude", "Log-remapped"}},
      {"Log_remapped", {"All Bands", "Red Band", "Green Band", "Blue Band"}},
      {"View_Band", {"Red", "Green", "Blue"}},
      {"mnuView", {"&Toolbar", "Image Queue", "QELT Function &Information", "Status &Bar", "-"}},
      {"mnuAnalysis",
       {"Geometry", "Edge/Line Detection", "Segmentation", "Transforms", "Features",
        "Pattern Classification"}},
      {"mnuEnhancment", {"Histograms", "Pseudocolor", "Sharpening", "Smoothing"}},
      {"mnuRestortation", {"Noise", "Spatial Filters", "Frequency Filters", "Geometric Transforms"}},
      {"mnuCompression", {"Preprocessing", "Lossless", "Lossy"}},
      {"mnuUtilArithLogic", {"Add", "Subtract", "Multiply", "Divide", "-", "AND", "NOT", "OR", "XOR"}},
      {"mnuUtilCompare", {"Compare Two Images", "Pratt Figure of Merit"}},
      {"mnuUtilConvert",
       {"Binary Threshold", "DataType", "Halftone", "Gray Level Quantization",
        "Gray Code-Natural Binary", "Gray to Color", "Color to Gray", "Color Space", "Label Image"}},
      {"mnuUtilCreate",
       {"Checkerboard", "Circle", "Ellipse", "Line", "Rectangle", "-", "Cosine Wave", "Sine Wave",
        "Square Wave", "-", "Extract Band", "Assemble Bands", "-", "Black Image", "Add Noise", "-",
        "Border Mask", "Border Image"}},
      {"mnuUtilEnhance",
       {"Brighten/Darken", "Edge Enhancement", "Histogram Equalization", "Histogram Stretch",
        "Pseudocolor", "Sharpening"}},
      {"mnuUtilFilter",
       {"Mean", "Median", "Laplacian Filter", "Difference Filter", "-", "Specify a Filter",
        "Specify a Blur"}},
      {"mnuUtilSize", {"Crop", "Double Size", "Resize", "Spatial Quant"}},
      {"mnuUtilMisc", {"Image Data Range", "Image Statistics"}},
      {"popmnuUtilities",
       {"ArithLogic", "Compare", "Convert", "Create", "Enhance", "Filter", "Size", "Stats"}},
      {"mnuHelp", {"Contents", "-", "About Qeltbench Windows"}},
      {"mnuShowMesh", {"Draw/Show Mesh"}},
  };
  // Each named control must own a sub-menu whose captions and separators match the row, in order.
  for (const MenuCase& mc : menus) {
    SCOPED_TRACE(mc.name);
    QMenu* menu = menuNamed(m, mc.name);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(captions(menu), mc.items);
  }
  // Open is the only item whose shortcut is checked here, Ctrl+O.
  EXPECT_EQ(m.mnuFileOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  // The popup's captions that differ from the menu bar's.
  EXPECT_EQ(m.control("popmnuUtilDataType")->text(), "Data Type");
  EXPECT_EQ(m.control("popmnuUtilSharpening")->text(), "Sharping");
  EXPECT_EQ(m.control("popmnuLaplacianFilter")->text(), "Laplacian filter");
  // Spacer items popmnuSpace0 to popmnuSpace5 exist, six in all, and there is no seventh.
  for (int i = 0; i <= 5; ++i) EXPECT_NE(m.control(QStringLiteral("popmnuSpace%1").arg(i)), nullptr);
  EXPECT_EQ(m.control("popmnuSpace6"), nullptr);
}

TEST_F(Main, PopupItemsRunTheirMenuBarTwins) {
  forms::frmMain& m = shownMain();
  // Each item shows the utilities dialog at its operation.
  const std::pair<const char*, const char*> items[] = {
      {"popmnuUtilAdd", "Utilities->Arith/Logic->Add"},
      {"popmnuEmbossFilter", "Utilities->Filter->Difference filter"},
      {"popmnuUtilPrattMerit", "Utilities->Compare->Pratt Figure of Merit"},
      {"mnuUtilGrayCodeNaturalBinary", "Utilities->Convert->Gray Code-natural Binary"}};
  for (const auto& [name, title] : items) {
    SCOPED_TRACE(name);
    // The popup's items from the popup the right button opens on the
    // workspace, the menu bar's from the menu bar.
    QAction* item = m.control(name);
    // An item held by the popup must be reached through the popup itself, so the popup's path is
    // the one that runs.
    if (menuHolds(m.popmnuUtilities, item)) {
      QWidget* area = m.Workspace->viewport();
      // The right click near the viewport's bottom-right corner opens the utilities popup, the
      // same way a user would.
      rightClick(area, QPoint(area->width() - 4, area->height() - 4));
      ASSERT_TRUE(chooseMenuItem(m.popmnuUtilities, item));
    } else {
      ASSERT_TRUE(chooseFromMenuBar(m, item));
    }
    // After either path the utilities dialog must be loaded and visible, and its title names the
    // operation it opened at.
    const forms::frmUtilities* u = forms::loadedForm<forms::frmUtilities>();
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->isVisible());
    EXPECT_EQ(u->windowTitle(), title);
  }
}

TEST_F(Main, StatusBarToolbarAndPaneHoldTheirDesignTexts) {
  forms::frmMain& m = ::frmMain();
  const QStringList panels{"File Name",          "Color Format",       "Image Format",
                           "Data Format",        "Data Type",          "Data Range Minimum",
                           "Data Range Maximum", "Number of Bands",    "Image Width",
                           "Image Height"};
  // Panels are numbered from 1, while the expected list starts at 0.
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(m.sbPanels.text(i), panels[i - 1]);
  QStringList keys;
  for (QAction* a : m.tbToolBar->actions())
    if (a->property("Key").isValid()) keys << a->property("Key").toString() + "|" + a->toolTip();
  EXPECT_EQ(keys, (QStringList{"Open|Open", "Save|Save", "Print|Print", "Camera|Launch camera",
                               "Histogram|Show Histogram", "Red|Show red band",
                               "Green|Show green band", "Blue|Show blue band"}));
  EXPECT_EQ(m.DeleteAllImage->text(), "Delete all");
  EXPECT_EQ(m.DeleteImage->text(), "Delete");
  EXPECT_TRUE(m.CheckLockInput->isChecked());
  EXPECT_EQ(m.CheckLockInput->text(), "Lock Input");
  // Picture1, the pane behind the console item, starts hidden at design time.
  EXPECT_FALSE(m.Picture1->isVisibleTo(&m));
}

TEST_F(Main, WorkspaceMouseResetsTheReadOutsAndTheRightButtonOpensTheUtilitiesPopup) {
  forms::frmMain& m = shownMain();
  m.TextColumn->setText("Column: 12");
  m.TextRed->setText("R: 200");
  QWidget* viewport = m.Workspace->viewport();
  QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), viewport->mapToGlobal(QPointF(20, 20)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // Any mouse move over the workspace viewport sets every read-out back to its bare label.
  QCoreApplication::sendEvent(viewport, &move);
  EXPECT_EQ(m.TextColumn->text(), "Column: ");
  EXPECT_EQ(m.TextRow->text(), "Row: ");
  EXPECT_EQ(m.TextRed->text(), "R: ");
  EXPECT_EQ(m.TextGreen->text(), "G: ");
  EXPECT_EQ(m.TextBlue->text(), "B: ");

  QMouseEvent left(QEvent::MouseButtonRelease, QPointF(20, 20), viewport->mapToGlobal(QPointF(20, 20)),
                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &left);
  // A left-button release leaves the popup closed; only the right button opens it.
  EXPECT_FALSE(m.popmnuUtilities->isVisible());
  QMouseEvent right(QEvent::MouseButtonRelease, QPointF(20, 20), viewport->mapToGlobal(QPointF(20, 20)),
                    Qt::RightButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &right);
  EXPECT_TRUE(m.popmnuUtilities->isVisible());
  // The popup is hidden again so it does not stay open into later tests.
  m.popmnuUtilities->hide();
}

// ------------------------------------------------------------ close

TEST_F(Main, TheUnloadClosesTheDialogsInTheFixedOrder) {
  ::frmMain();
  // Loaded in another order than they close.
  ::frmJPEGChrominanceTable();
  ::frmCompression();
  ::frmPseudoColor();
  ::frmAnalysisPatternClassification();
  ::frmRestoration();
  ::frmEnhancement();
  ::frmJPEGLuminanceTable();
  ::frmIterativeSurrounds();
  ::frmAnalysis();
  QStringList order;
  // The observer records each dialog's name as it unloads; it is removed right after the close
  // because it captures the local list by reference.
  forms::setUnloadObserver([&](const QString& name) { order << name; });
  ASSERT_TRUE(closeMain(true));
  forms::setUnloadObserver(nullptr);
  EXPECT_EQ(order, (QStringList{"frmAnalysis", "frmIterativeSurrounds", "frmRestoration",
                                "frmEnhancement", "frmCompression", "frmPseudoColor",
                                "frmJPEGLuminanceTable", "frmJPEGChrominanceTable",
                                "frmAnalysisPatternClassification"}));
  // The close also clears the flags for the restoration dialog and the two JPEG tables, and leaves
  // no form loaded.
  EXPECT_FALSE(RestorationLoaded);
  EXPECT_FALSE(LuminanceTableOpen);
  EXPECT_FALSE(ChrominanceTableOpen);
  EXPECT_EQ(forms::loadedForms().size(), 0u);
}

TEST_F(Main, CloseRemovesTheOwnTempFolderAndNothingBesideIt) {
  QTemporaryDir parent;
  ASSERT_TRUE(parent.isValid());
  // The fake platform puts the window's own temp folder under the throwaway parent folder, so the
  // test can see what lies beside it.
  platform::installFakePlatform(parent.path());
  const QString own = platform::tempFolder().path();
  ASSERT_FALSE(own.isEmpty());
  // A file inside the own compression folder means the close has to remove a folder that is not
  // empty.
  const QString compression = platform::tempFolder().compressionPath();
  QFile data(QDir(compression).filePath("1.tmp__"));
  ASSERT_TRUE(data.open(QIODevice::WriteOnly));
  data.close();
  // A folder named "compression" directly under the parent, with a file in it, shares a name with
  // the own subfolder but must survive the close.
  const QString beside = QDir(parent.path()).filePath("compression");
  ASSERT_TRUE(QDir().mkpath(beside));
  QFile planted(QDir(beside).filePath("2.tmp__"));
  ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
  planted.close();

  ::frmMain();
  ASSERT_TRUE(closeMain(true));
  // The own folder must be gone while the planted file still exists.
  EXPECT_FALSE(QFileInfo::exists(own));
  EXPECT_TRUE(QFileInfo::exists(planted.fileName()));
}

TEST_F(Main, CloseClosesTheConsoleAndStopsTheTimer) {
  forms::frmMain& m = shownMain();
  // Turning the console on first means the close has something to turn off.
  ASSERT_TRUE(chooseFromMenuBar(m, m.mnConsole));
  EXPECT_TRUE(qelt::Console::instance().on());
  ASSERT_TRUE(closeMain(true));
  EXPECT_FALSE(qelt::Console::instance().on());
  // The fake timers must report 0 after the close, so Timer1 no longer ticks.
  EXPECT_EQ(fakes().timers->tickAll(), 0);
}

}  // namespace
