// The viewer: its size, what it paints at natural and at double size, the
// single-key transforms, the overlays and its close.
#include <cmath>

#include <QFile>
#include <QKeyEvent>
#include <QMdiArea>
#include <QPointer>
#include <QStyleOptionTitleBar>
#include <QTemporaryDir>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "mainwindow/FileListTree.h"
#include "platform/DeviceContext.h"
#include "tests/mainwindow/Harness.h"

using namespace qelt::test;

namespace {

using Viewer = MainWindowTest;
using Matrix = std::vector<std::vector<int>>;

Matrix bandOf(int32_t handle, int band = 0) {
  Matrix out;
  auto im = stored(handle);
  if (!im || im->nbands() <= band) return out;
  const cv::Mat& b = im->bands[band];
  for (int r = 0; r < b.rows; ++r) {
    out.emplace_back();
    for (int c = 0; c < b.cols; ++c) out.back().push_back(b.at<uint8_t>(r, c));
  }
  return out;
}

// 3 rows x 4 columns with distinct values: index i = 4r + c holds 10 + 20 i.
int32_t fixture() {
  return storeGray(3, 4, [](int r, int c) { return 10 + 20 * (4 * r + c); });
}
// The fixture's layout, by index.
Matrix layout(std::initializer_list<std::initializer_list<int>> indexes) {
  Matrix m;
  for (auto row : indexes) {
    m.emplace_back();
    for (int i : row) m.back().push_back(10 + 20 * i);
  }
  return m;
}

forms::frmViewer* queueOne(forms::frmMain& m, int32_t image, const QString& name = "v") {
  m.AddImage2Queue(image, name, 0);
  processEvents();
  return viewerAt(LastQueueIndex);
}

void typeKey(forms::frmViewer* v, QChar ch) {
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
  QCoreApplication::sendEvent(v->client(), &press);
}

QImage grabClient(forms::frmViewer* v) { return v->client()->grab().toImage(); }

TEST_F(Viewer, ANewViewerIsItsImagesSizeAndShowsItsExactPixels) {
  forms::frmMain& m = shownMain();
  auto value = [](int b, int r, int c) { return (b * 70 + r * 7 + c * 3) % 256; };
  forms::frmViewer* v = queueOne(m, storeByteImage(30, 40, 3, value));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->client()->size(), QSize(40, 30));
  EXPECT_EQ(v->DisplayWidth, 40);
  EXPECT_EQ(v->DisplayHeight, 30);
  EXPECT_TRUE(v->DisplayModified);  // every resize sets it, the first showing's too
  const QImage shot = grabClient(v);
  ASSERT_EQ(shot.size(), QSize(40, 30));
  int wrong = 0;
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 40; ++c)
      wrong += shot.pixel(c, r) != qRgb(value(0, r, c), value(1, r, c), value(2, r, c));
  EXPECT_EQ(wrong, 0);
}

TEST_F(Viewer, AnImageLargerThanTheWorkspaceOpensScaledToFitAndReadsOutThePixelsDrawn) {
  forms::frmMain& m = shownMain();
  m.resize(760, 560);
  processEvents();
  const QRect room(QPoint(0, 0), m.Workspace->viewport()->size());
  ASSERT_GT(room.width(), 200);
  struct Case {
    int rows, cols;
  };
  for (const Case& c : {Case{1200, 3001}, Case{2900, 700}, Case{1500, 1500}}) {
    SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
    auto value = [](int r, int col) { return (col * 7 + r * 3) % 256; };
    forms::frmViewer* v = queueOne(m, storeGray(c.rows, c.cols, value), "big");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(room.contains(v->geometry())) << v->geometry().width() << "x" << v->geometry().height();
    const QSize client = v->client()->size();
    EXPECT_LT(client.width(), c.cols);
    // The aspect ratio is kept (to the pixel); the display follows the
    // window; the entry still describes the image.
    EXPECT_LE(std::abs(client.height() - std::lround(double(client.width()) * c.rows / c.cols)), 1);
    EXPECT_EQ(v->DisplayWidth, client.width());
    EXPECT_EQ(v->DisplayHeight, client.height());
    EXPECT_EQ(ImageQueue[LastQueueIndex].Width, c.cols);
    EXPECT_EQ(ImageQueue[LastQueueIndex].Height, c.rows);
    // Bottom-right corner: the read-out names a pixel of the last block and
    // shows the value drawn there.
    const QPoint corner(client.width() - 1, client.height() - 1);
    moveMouse(v->client(), corner);
    const int col = m.TextColumn->text().mid(8).toInt();
    const int row = m.TextRow->text().mid(5).toInt();
    EXPECT_GE(col, c.cols - 1 - c.cols / client.width());
    EXPECT_LT(col, c.cols);
    EXPECT_GE(row, c.rows - 1 - c.rows / client.height());
    EXPECT_LT(row, c.rows);
    EXPECT_EQ(m.TextRed->text(), "R: " + QString::number(value(row, col)));
    const QImage drawn = grabClient(v);
    EXPECT_EQ(qGray(drawn.pixel(corner)), value(row, col));
    // A quarter turn and N size the window to the image again, within the
    // workspace.
    for (QChar key : {QChar('T'), QChar('N')}) {
      typeKey(v, key);
      processEvents();
      EXPECT_TRUE(room.contains(v->geometry())) << key.toLatin1();
      EXPECT_EQ(v->DisplayWidth, v->client()->width()) << key.toLatin1();
      EXPECT_EQ(v->DisplayHeight, v->client()->height()) << key.toLatin1();
    }
    v->close();
    processEvents();
  }
}

TEST_F(Viewer, NewViewersCascadeInsideTheWorkspace) {
  forms::frmMain& m = shownMain();
  m.resize(760, 560);
  processEvents();
  const QRect room(QPoint(0, 0), m.Workspace->viewport()->size());
  std::vector<QRect> placed;
  for (int i = 0; i < 12; ++i) {
    forms::frmViewer* v = queueOne(m, storeGray(room.height() / 2, room.width() / 2, [](int r, int c) { return r + c; }),
                                   QStringLiteral("v%1_").arg(i));
    ASSERT_NE(v, nullptr);
    placed.push_back(v->geometry());
    EXPECT_TRUE(room.contains(v->geometry())) << i;
  }
  // Each one steps down and right from the one before, or starts again at
  // the top left corner.
  EXPECT_EQ(placed[0].topLeft(), QPoint(0, 0));
  bool wrapped = false;
  for (size_t i = 1; i < placed.size(); ++i) {
    const QPoint d = placed[i].topLeft() - placed[i - 1].topLeft();
    if (placed[i].topLeft() == QPoint(0, 0)) {
      wrapped = true;
      continue;
    }
    EXPECT_GT(d.x(), 0) << i;
    EXPECT_EQ(d.x(), d.y()) << i;
  }
  EXPECT_TRUE(wrapped);
}

TEST_F(Viewer, TheLoadReadsThePendingValuesAndDrawsNothingUntilItsTagIsSet) {
  forms::frmMain& m = shownMain();
  const int32_t display = storeGray(12, 16, [](int, int) { return 200; });
  PendingWidth = 16;
  PendingHeight = 12;
  PendingDisplayImage = display;
  PendingDisplayHandle = 0;
  const size_t contexts = platform::liveMemoryDCs();
  auto* v = new forms::frmViewer();
  EXPECT_NE(PendingDisplayHandle, 0);
  EXPECT_EQ(platform::liveMemoryDCs(), contexts + 1);
  EXPECT_EQ(v->Tag, "-1");
  EXPECT_EQ(v->windowTitle(), "Qeltbench Viewer");
  EXPECT_EQ(v->DisplayWidth, 16);
  EXPECT_EQ(v->DisplayHeight, 12);
  EXPECT_EQ(v->OutlineCoordinates, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(v->RegionArray, (std::array<int32_t, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(v->ShowMesh);
  m.Workspace->addSubWindow(v);
  v->show();
  processEvents();
  EXPECT_EQ(v->client()->size(), QSize(16, 12));
  const QImage shot = grabClient(v);
  EXPECT_EQ(shot.pixel(8, 6), qRgb(0, 0, 0));  // no slot: nothing of the image
  v->DisplayModified = false;
  v->SizeToImage(30, 20);
  processEvents();
  EXPECT_EQ(v->DisplayWidth, 16);  // a resize with Tag "-1" only marks the display
  EXPECT_TRUE(v->DisplayModified);
  v->Abandon();
  ImagingOp().Delete_DisplayImage(PendingDisplayHandle);
  ImagingOp().Delete_Image(display);
  processEvents();
}

TEST_F(Viewer, ResizingStretchesEachPixelIntoABlock) {
  forms::frmMain& m = shownMain();
  auto value = [](int r, int c) { return (r * 16 + c * 5) % 256; };
  forms::frmViewer* v = queueOne(m, storeGray(30, 40, value));
  ASSERT_NE(v, nullptr);
  v->SizeToImage(80, 60);
  processEvents();
  EXPECT_EQ(v->DisplayWidth, 80);
  EXPECT_EQ(v->DisplayHeight, 60);
  EXPECT_EQ(ImageQueue[0].Width, 40);  // no image work
  const QImage shot = grabClient(v);
  ASSERT_EQ(shot.size(), QSize(80, 60));
  int wrong = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) wrong += qGray(shot.pixel(x, y)) != value(y / 2, x / 2);
  EXPECT_EQ(wrong, 0);
}

TEST_F(Viewer, EachKeyGivesTheLayoutWorkedOutByHand) {
  const Matrix original = layout({{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}});
  struct Case {
    const char* keys;
    Matrix expected;
    int width, height;     // the entry's
    QSize client;          // the window's client area afterwards
    bool modified;
  };
  const Case cases[] = {
      {"H", layout({{3, 2, 1, 0}, {7, 6, 5, 4}, {11, 10, 9, 8}}), 4, 3, {4, 3}, true},
      {"h", layout({{3, 2, 1, 0}, {7, 6, 5, 4}, {11, 10, 9, 8}}), 4, 3, {4, 3}, true},
      {"V", layout({{8, 9, 10, 11}, {4, 5, 6, 7}, {0, 1, 2, 3}}), 4, 3, {4, 3}, true},
      {"t", layout({{8, 4, 0}, {9, 5, 1}, {10, 6, 2}, {11, 7, 3}}), 3, 4, {3, 4}, true},
      {"T", layout({{3, 7, 11}, {2, 6, 10}, {1, 5, 9}, {0, 4, 8}}), 3, 4, {3, 4}, true},
      {"Tt", original, 4, 3, {4, 3}, true},
      {"HV", layout({{11, 10, 9, 8}, {7, 6, 5, 4}, {3, 2, 1, 0}}), 4, 3, {4, 3}, true},
      {"tN", original, 4, 3, {4, 3}, true},     // N's own resize sets the flag again
      {"tn", original, 4, 3, {3, 4}, true},     // n keeps the window
      {"HN", original, 4, 3, {4, 3}, false},    // no resize: N leaves it clear
      {"x", original, 4, 3, {4, 3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    forms::frmMain& m = shownMain();
    forms::frmViewer* v = queueOne(m, fixture());
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->client()->size(), QSize(4, 3));
    const size_t live = liveImages();
    const size_t contexts = platform::liveMemoryDCs();
    for (const char* k = c.keys; *k; ++k) typeKey(v, QChar(*k));
    processEvents();
    const ImageQueueEntry& e = ImageQueue[0];
    EXPECT_EQ(bandOf(e.DisplayImage), c.expected);
    EXPECT_EQ(bandOf(e.Image), original);  // the queued image never changes
    EXPECT_EQ(e.Width, c.width);
    EXPECT_EQ(e.Height, c.height);
    EXPECT_EQ(v->client()->size(), c.client);
    EXPECT_EQ(v->DisplayWidth, c.client.width());
    EXPECT_EQ(v->DisplayHeight, c.client.height());
    EXPECT_EQ(v->DisplayModified, c.modified);
    // Each command frees what it replaces.
    EXPECT_EQ(liveImages(), live);
    EXPECT_EQ(platform::liveMemoryDCs(), contexts);
    ASSERT_TRUE(closeMain(true));
  }
}

TEST_F(Viewer, EqualiseMapsThroughTheCumulativeHistogram) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueOne(m, fixture());
  typeKey(v, 'e');
  // Twelve distinct levels, one pixel each: level i goes to 255 i / 11.
  Matrix expected(3, std::vector<int>(4));
  for (int i = 0; i < 12; ++i) expected[i / 4][i % 4] = static_cast<int>(std::lround(255.0 * i / 11));
  EXPECT_EQ(bandOf(ImageQueue[0].DisplayImage), expected);
  EXPECT_TRUE(v->DisplayModified);
}

TEST_F(Viewer, QHidesAndRebuildsOnlyAModifiedDisplay) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueOne(m, fixture());
  const Matrix original = bandOf(ImageQueue[0].DisplayImage);
  typeKey(v, 'H');
  typeKey(v, 'Q');
  EXPECT_FALSE(v->isVisible());
  EXPECT_FALSE(v->DisplayModified);
  EXPECT_EQ(bandOf(ImageQueue[0].DisplayImage), original);
  EXPECT_FALSE(ImageQueue[0].Free);  // still loaded and listed
  EXPECT_EQ(m.FileListTreeView->nodeCount(), 1);

  // Unmodified: only hidden, the display copy stays the same image.
  v->show();
  processEvents();
  v->DisplayModified = false;
  const int32_t display = ImageQueue[0].DisplayImage;
  typeKey(v, 'q');
  EXPECT_FALSE(v->isVisible());
  EXPECT_EQ(ImageQueue[0].DisplayImage, display);
}

TEST_F(Viewer, AKeyWhoseOperationFailsKeepsTheOldDisplay) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueOne(m, fixture());
  ImageQueueEntry& e = ImageQueue[0];
  const int32_t goodDisplay = e.DisplayImage;
  const int32_t handle = e.DisplayHandle;
  e.DisplayImage = 987654321;  // names no image: the flip answers 0
  const size_t live = liveImages();
  typeKey(v, 'H');
  EXPECT_EQ(e.DisplayImage, 987654321);
  EXPECT_EQ(e.DisplayHandle, handle);
  EXPECT_EQ(liveImages(), live);
  e.DisplayImage = goodDisplay;
}

TEST_F(Viewer, OutlineRectangleAndMeshAreDrawnOverTheImage) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueOne(m, storeGray(30, 40, [](int, int) { return 0; }));
  const QRgb red = qRgb(255, 0, 0), black = qRgb(0, 0, 0);

  // Outline: start row, count, then row and column pairs.
  v->OutlineCoordinates = {5, 8, 5, 5, 5, 30, 25, 30, 25, 5};
  QImage shot = grabClient(v);
  EXPECT_EQ(shot.pixel(15, 5), red);
  EXPECT_EQ(shot.pixel(30, 15), red);
  EXPECT_EQ(shot.pixel(15, 15), black);

  // Rectangle, XOR'ed onto the image (black gives the pen's colour).
  v->OutlineCoordinates = {0, 0};
  v->RectX1 = 5, v->RectY1 = 5, v->RectX2 = 30, v->RectY2 = 25;
  shot = grabClient(v);
  EXPECT_EQ(shot.pixel(15, 5), qRgb(255, 2, 253));
  EXPECT_EQ(shot.pixel(5, 15), qRgb(255, 2, 253));
  EXPECT_EQ(shot.pixel(15, 15), black);
  v->RectX1 = v->RectX2 = v->RectY1 = v->RectY2 = 0;

  // Mesh: 2 x 2 points making a square, drawn while the restoration dialog
  // is on its geometric transforms and the overlay is on.
  struct MeshCase {
    const char* what;
    QString panel;
    bool show;
    int16_t columns;
    std::vector<int32_t> points;
    bool drawn;
  };
  const std::vector<int32_t> square{2, 2, 5, 5, 30, 5, 5, 25, 30, 25};
  const MeshCase cases[] = {
      {"square", "Geometric Transforms", true, 2, square, true},
      {"overlay off", "Geometric Transforms", false, 2, square, false},
      {"other panel", "Frequency Filters", true, 2, square, false},
      {"no columns", "Geometric Transforms", true, 0, square, false},
      {"negative columns", "Geometric Transforms", true, -3, square, false},
      {"a single point", "Geometric Transforms", true, 2, {2, 2, 5, 5}, false},
      {"only the size", "Geometric Transforms", true, 2, {1}, false},
  };
  for (const MeshCase& c : cases) {
    SCOPED_TRACE(c.what);
    RestorationPanel = c.panel;
    v->ShowMesh = c.show;
    MeshColumns = c.columns;
    MeshPoints = c.points;
    shot = grabClient(v);
    EXPECT_EQ(shot.pixel(15, 5) == red, c.drawn);   // top row
    EXPECT_EQ(shot.pixel(5, 15) == red, c.drawn);   // left column
    EXPECT_EQ(shot.pixel(15, 15), black);
  }
  // More columns than points: one row through the points held, nothing read past them.
  RestorationPanel = "Geometric Transforms";
  v->ShowMesh = true;
  MeshColumns = 7;
  MeshPoints = square;
  shot = grabClient(v);
  EXPECT_EQ(shot.pixel(15, 5), red);
  RestorationPanel.clear();
  MeshColumns = 0;
  MeshPoints.assign(1, 0);
}

TEST_F(Viewer, AFailedUnloadStepIsReportedAndTheWindowClosesAllTheSame) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueOne(m, fixture());
  QPointer<forms::frmViewer> guard(v);
  v->Tag = "77";  // names no slot
  v->close();
  processEvents();
  EXPECT_EQ(fakes().messageBox->texts(), QStringList{"Viewer unload wrong!"});
  EXPECT_TRUE(guard.isNull());
}

TEST_F(Viewer, ClosingTheLastViewerRetitlesTheMainWindow) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueOne(m, fixture(), "only");
  m.setWindowTitle("Qeltbench for Windows - only0");
  v->close();  // the unsaved-result question answered Yes
  EXPECT_EQ(m.windowTitle(), "Qeltbench for Windows");
  EXPECT_EQ(fakes().messageBox->texts(),
            QStringList{"'only0' has not been saved and will be lost. Really close it?"});
}

// What a viewer's title bar needs across: the style's title-bar buttons that
// the window has (its icon's menu and the close box), room for a few
// characters of the title, and the frame on both sides.
int titleBarNeeds(QWidget* window) {
  QStyleOptionTitleBar opt = titleBarOf(window);
  QStyle* style = window->style();
  opt.rect = QRect(0, 0, 1000, style->pixelMetric(QStyle::PM_TitleBarHeight, &opt, window));
  int needs = 2 * style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window) +
              window->fontMetrics().horizontalAdvance(QStringLiteral("Abc"));
  for (QStyle::SubControl button : {QStyle::SC_TitleBarSysMenu, QStyle::SC_TitleBarCloseButton})
    needs += style->subControlRect(QStyle::CC_TitleBar, &opt, button, window).width();
  return needs;
}

// The viewer of a tiny image, opened as the user does (File > Open), shows
// its title bar whole: it is as wide as the bar's buttons and some of the
// title need, and tall enough for the bar and a pixel of picture; the
// picture is shown at its own size; the close box, clicked, closes it.
TEST_F(Viewer, ATinyImagesViewerHasItsTitleBarAndClosesByItsCloseBox) {
  forms::frmMain& m = shownMain();
  // Room for a 512-pixel column at its own size.
  m.resize(900, 760);
  processEvents();
  ASSERT_GT(m.Workspace->viewport()->height(), 600);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    int cols, rows;
  };
  for (const Case& c : {Case{3, 3}, Case{512, 1}, Case{1, 512}, Case{1, 1}, Case{2, 5}}) {
    SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
    const QString path = dir.filePath(QStringLiteral("tiny%1x%2.pgm").arg(c.cols).arg(c.rows));
    ASSERT_TRUE(writeFlatPgm(path, c.cols, c.rows, char(200)));
    const int before = m.FileListTreeView->nodeCount();
    fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(path, 1));
    ASSERT_TRUE(chooseFromMenuBar(m, m.mnuFileOpen));
    processEvents();
    ASSERT_EQ(m.FileListTreeView->nodeCount(), before + 1);
    QPointer<forms::frmViewer> v = viewerAt(LastQueueIndex);
    ASSERT_FALSE(v.isNull());
    ASSERT_TRUE(v->isVisible());
    EXPECT_GE(v->width(), titleBarNeeds(v)) << v->width();
    // The picture lies below the title bar, at least a pixel of it.
    const QRect client(v->client()->mapTo(v.data(), QPoint(0, 0)), v->client()->size());
    EXPECT_GE(client.top(), v->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, v));
    EXPECT_GE(client.height(), 1);
    EXPECT_TRUE(v->rect().contains(client)) << client.width() << "x" << client.height();
    // The picture keeps its own size beside the room the title bar takes;
    // the display is that size.
    EXPECT_EQ(client.size(), QSize(c.cols, c.rows));
    EXPECT_EQ(v->DisplayWidth, c.cols);
    EXPECT_EQ(v->DisplayHeight, c.rows);
    clickCloseBox(v);
    EXPECT_TRUE(v.isNull() || !v->isVisible());
    EXPECT_EQ(m.FileListTreeView->nodeCount(), before);
  }
}

}  // namespace
