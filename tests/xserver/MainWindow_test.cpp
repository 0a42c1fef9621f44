// The main window under a real X server (run-under-xvfb.sh: without a
// window manager and under openbox), the user's pointer going through
// XTest: what the offscreen platform cannot show (the screen's size, which
// window takes a click, where the focus goes).
#include <utility>
#include <vector>

#include <QAction>
#include <QFile>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionTitleBar>
#include <QTemporaryDir>

#include "dialogs/enhancement/frmEnhancement.h"
#include "platform/Twips.h"
#include "tests/mainwindow/Harness.h"
#include "tests/xserver/RealInput.h"

using namespace qelt::test;

namespace {

class XServer : public MainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x::available()) << "runs on the xcb platform with XTest (run-under-xvfb.sh)";
    MainWindowTest::SetUp();
  }
  // The main window shown on the screen, ready for the user.
  static forms::frmMain& onScreen() {
    forms::frmMain& m = shownMain();
    m.activateWindow();
    EXPECT_TRUE(x::waitShown(&m));
    x::settle(200);
    return m;
  }
  // A real click at `at` in `w`, then what it set off.
  static void realClick(QWidget* w, QPoint at) {
    x::click(w, at);
    x::settle(150);
  }
  // Chooses the menu bar's item `name` with two real clicks: on its menu's
  // title, then on the item.
  static void chooseItem(forms::frmMain& m, const char* name) {
    QAction* item = m.control(name);
    ASSERT_NE(item, nullptr) << name;
    ASSERT_TRUE(x::chooseFromMenuBar(m.menuBar(), item)) << name;
    x::settle(150);
  }
  // A real click in the middle of `w`.
  static void clickOn(QWidget* w) { realClick(w, w->rect().center()); }
  // A real click on an option's round button.
  static void clickOption(QAbstractButton* option) {
    x::clickOption(option);
    x::settle(150);
  }
  // Queues a grey image of the given size as an opened file.
  static void openImage(forms::frmMain& m, int rows, int cols, const QString& name) {
    m.AddImage2Queue(storeGray(rows, cols, [](int r, int c) { return (r * 5 + c * 3) % 256; }), "/data/" + name, -1);
    x::settle(150);
  }
};

// The main window opens wholly on the screen's available area: at a first
// start (nothing stored) and with the geometry a larger screen stored.
TEST_F(XServer, TheMainWindowOpensOnTheScreen) {
  // A screen 100 pixels wider and higher than this one.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  auto twips = [](int pixels) { return QString::number(platform::pixelsToTwips(pixels)); };
  const std::vector<std::pair<const char*, QString>> fromLargerScreen = {
      {"MainLeft", twips(67)}, {"MainTop", twips(67)}, {"MainWidth", twips(screen.width() + 100)},
      {"MainHeight", twips(screen.height() + 100)}};
  for (const auto& stored : {std::vector<std::pair<const char*, QString>>{}, fromLargerScreen}) {
    SCOPED_TRACE(stored.size());
    fakes().settings->values.clear();
    for (const auto& [k, v] : stored) fakes().settings->values[{"Settings", k}] = v;
    forms::frmMain& m = onScreen();
    const QRect frame = m.frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width()
                                        << "x" << frame.height() << " on " << screen.width() << "x"
                                        << screen.height();
    closeMain(true);
  }
}

// Results of Apply open where the dialog stays usable: after each of four
// Applies a click on one of the dialog's options chooses that option (it
// does not land on a viewer and make its image current), and the last Apply
// still runs on the image the user chose. A small image, whose viewers fit
// beside the dialog, and one too large for that.
TEST_F(XServer, ResultViewersLeaveTheDialogUsable) {
  struct Case {
    int rows, cols;
    const char* name;
  };
  for (const Case& c : {Case{90, 120, "small.pgm"}, Case{512, 512, "large.pgm"}}) {
    SCOPED_TRACE(c.name);
    forms::frmMain& m = onScreen();
    openImage(m, c.rows, c.cols, c.name);
    chooseItem(m, "mnuEnhanceHistograms");
    forms::frmEnhancement& d = ::frmEnhancement();
    ASSERT_TRUE(d.isVisible());
    QRadioButton* equalise = d.CommandOptions[1];
    QRadioButton* other = d.CommandOptions[2];
    for (int k = 1; k <= 4; ++k) {
      SCOPED_TRACE(k);
      clickOption(k % 2 ? equalise : other);
      ASSERT_TRUE((k % 2 ? equalise : other)->isChecked());
      clickOption(equalise);
      ASSERT_TRUE(equalise->isChecked());
      EXPECT_EQ(m.GetCurrentImageString(), c.name);
      const int before = m.FileListTreeView->nodeCount();
      clickOn(d.OK);
      ASSERT_EQ(m.FileListTreeView->nodeCount(), before + 1);
      const QString result = m.FileListTreeView->topLevelItem(before)->text(0);
      EXPECT_TRUE(result.startsWith(QString(c.name) + "_")) << result.toStdString();
    }
    closeMain(true);
  }
}

// Delete leaves the status bar describing the image that is current then,
// also where the workspace hands the focus to a dialog, and with no image
// left, its panels' captions.
TEST_F(XServer, AfterDeleteTheStatusBarDescribesWhatIsLeft) {
  forms::frmMain& m = onScreen();
  openImage(m, 30, 40, "first.pgm");
  openImage(m, 50, 60, "second.pgm");
  chooseItem(m, "mnuEnhanceHistograms");
  ASSERT_TRUE(::frmEnhancement().isVisible());
  forms::frmViewer* second = viewerAt(LastQueueIndex);
  ASSERT_NE(second, nullptr);
  // Its node brings the viewer forward from behind the dialog; a click in
  // it gives it the focus.
  QTreeWidgetItem* node = m.FileListTreeView->nodeByKey("second.pgm");
  ASSERT_NE(node, nullptr);
  realClick(m.FileListTreeView->viewport(), m.FileListTreeView->visualItemRect(node).center());
  clickOn(second->client());
  EXPECT_EQ(m.sbPanels.text(1), "second.pgm");
  EXPECT_EQ(m.GetCurrentImageString(), "second.pgm");
  clickOn(m.DeleteImage);
  ASSERT_EQ(m.FileListTreeView->nodeCount(), 1);
  EXPECT_EQ(m.GetCurrentImageString(), "first.pgm");
  EXPECT_EQ(m.sbPanels.text(1), "first.pgm");
  EXPECT_EQ(m.sbPanels.text(9), "40");
  EXPECT_EQ(m.sbPanels.text(10), "30");
  clickOn(m.DeleteImage);
  ASSERT_EQ(m.FileListTreeView->nodeCount(), 0);
  EXPECT_EQ(m.sbPanels.text(1), "File Name");
  EXPECT_EQ(m.sbPanels.text(9), "Image Width");
}

// The viewer of a tiny image, opened by File > Open, shows its title bar
// whole, and a real click on its close box closes it: a 3 x 3 image, a row
// and a column.
TEST_F(XServer, ATinyImagesViewerClosesByItsCloseBox) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  forms::frmMain& m = onScreen();
  struct Case {
    int cols, rows;
  };
  for (const Case& c : {Case{3, 3}, Case{512, 1}, Case{1, 512}}) {
    SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
    const QString path = dir.filePath(QStringLiteral("tiny%1x%2.pgm").arg(c.cols).arg(c.rows));
    ASSERT_TRUE(writeFlatPgm(path, c.cols, c.rows, char(90)));
    const int before = m.FileListTreeView->nodeCount();
    fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(path, 1));
    chooseItem(m, "mnuFileOpen");
    ASSERT_EQ(m.FileListTreeView->nodeCount(), before + 1);
    QPointer<forms::frmViewer> v = viewerAt(LastQueueIndex);
    ASSERT_FALSE(v.isNull());
    ASSERT_TRUE(x::waitShown(v));
    // The close box as the style places it in the window's title bar.
    QStyleOptionTitleBar opt = titleBarOf(v);
    const int frame = v->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, v);
    opt.rect = QRect(frame, frame, v->width() - 2 * frame,
                     v->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, v) - frame);
    const QRect box = v->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarCloseButton, v);
    ASSERT_TRUE(v->rect().contains(box)) << box.x() << "," << box.y() << " in " << v->width();
    // A label to the left of the box has room for some of the title.
    const QRect label = v->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, v);
    EXPECT_GE(label.width(), v->fontMetrics().horizontalAdvance(QStringLiteral("Abc")));
    realClick(v, box.center());
    EXPECT_TRUE(x::waitFor([&] { return v.isNull() || !v->isVisible(); })) << "the close box did not close it";
    EXPECT_EQ(m.FileListTreeView->nodeCount(), before);
  }
}

}  // namespace
