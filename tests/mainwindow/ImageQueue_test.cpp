// The image queue: slots, names, the tree, "Lock Input", the kinds of
// wParam, the getters, Delete and Delete all, and the rollback of a failed
// queueing.
#include <cmath>

#include <functional>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QMdiArea>
#include <QMouseEvent>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "mainwindow/FileListTree.h"
#include "platform/DeviceContext.h"
#include "tests/mainwindow/Harness.h"

using namespace qelt::test;
using platform::MsgAnswer;

namespace {

using Queue = MainWindowTest;

int32_t smallImage(int seed = 1) {
  return storeGray(6, 8, [seed](int r, int c) { return (r * 8 + c) * seed % 256; });
}

QStringList treeTexts(forms::frmMain& m) {
  QStringList out;
  for (int i = 0; i < m.FileListTreeView->nodeCount(); ++i)
    out << forms::FileListTree::text(m.FileListTreeView->node(i));
  return out;
}

// Every listed node names an open viewer of its slot with the node's text.
void expectTreeMatchesViewers(forms::frmMain& m) {
  for (int i = 0; i < m.FileListTreeView->nodeCount(); ++i) {
    QTreeWidgetItem* n = m.FileListTreeView->node(i);
    const int slot = forms::FileListTree::tag(n);
    forms::frmViewer* v = viewerAt(slot);
    ASSERT_NE(v, nullptr) << "node " << i;
    EXPECT_EQ(v->Tag, QString::number(slot));
    EXPECT_EQ(v->windowTitle(), forms::FileListTree::text(n));
    EXPECT_EQ(forms::FileListTree::key(n), forms::FileListTree::text(n));
    EXPECT_FALSE(ImageQueue[slot].Free);
  }
}

TEST_F(Queue, NamesSlotsAndReuseFollowTheQueueingOrder) {
  forms::frmMain& m = shownMain();
  tick(m.CheckLockInput, false);
  struct Step {
    const char* name;
    int32_t wParam;
    int closeSlot;  // closed before this step, -1 none
    int slot;
    const char* listed;
  };
  const Step steps[] = {
      {"x_hist", 0, -1, 0, "x_hist0"},
      {"/data/images/scene.tif", -1, -1, 1, "scene.tif"},
      {"/c/data/coins.pgm", -1, -1, 2, "coins.pgm"},
      {"plain", -1, -1, 3, "plain"},
      {"x_hist", 0, 1, 1, "x_hist1"},   // the lowest free slot
      {"y", 0, -1, 4, "y4"},            // none free: a new one
      {"z", -7, -1, 5, "z5"},           // another negative counts as 0
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.listed);
    if (s.closeSlot >= 0) m.RemoveFromImageQueue(s.closeSlot);
    const int32_t image = smallImage();
    m.AddImage2Queue(image, s.name, s.wParam);
    EXPECT_TRUE(fakes().messageBox->shown.empty());
    EXPECT_EQ(LastQueueIndex, s.slot);
    ASSERT_NE(viewerAt(s.slot), nullptr);
    EXPECT_EQ(viewerAt(s.slot)->windowTitle(), s.listed);
    EXPECT_EQ(ImageQueue[s.slot].Image, image);
    EXPECT_EQ(ImageQueue[s.slot].Width, 8);
    EXPECT_EQ(ImageQueue[s.slot].Height, 6);
    EXPECT_EQ(ImageQueue[s.slot].DataType, 0);
    EXPECT_EQ(ImageQueue[s.slot].CompressIndex, 0);
    EXPECT_FALSE(ImageQueue[s.slot].LogRemapped);
    EXPECT_EQ(m.GetCurrentImageString(), s.listed);  // "Lock Input" off
    EXPECT_EQ(m.FileListTreeView->Tag, QString::number(s.slot));
    EXPECT_EQ(m.Workspace->activeSubWindow(), viewerAt(s.slot));
  }
  EXPECT_EQ(treeTexts(m), (QStringList{"x_hist0", "coins.pgm", "plain", "x_hist1", "y4", "z5"}));
  EXPECT_EQ(ImageQueue.size(), 6u);
  EXPECT_EQ(Viewers.size(), 6u);
  expectTreeMatchesViewers(m);
}

TEST_F(Queue, AFileAlreadyOpenIsRefusedAndGivesItsSlotBack) {
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(smallImage(), "/a/scene.tif", -1);
  const size_t live = liveImages();

  // Grown by the refused file (the same file, its path written otherwise):
  // the arrays shrink back.
  const int32_t again = smallImage();
  m.AddImage2Queue(again, "/a/../a/scene.tif", -1);
  ASSERT_EQ(fakes().messageBox->texts(), QStringList{"File already opened!"});
  EXPECT_EQ(fakes().messageBox->shown[0].buttons, platform::MsgButtons::OK);
  EXPECT_EQ(fakes().messageBox->shown[0].title, "Qeltbench");
  EXPECT_EQ(stored(again), nullptr);  // the caller's image is freed
  EXPECT_EQ(liveImages(), live);
  EXPECT_EQ(ImageQueue.size(), 1u);
  EXPECT_EQ(LastQueueIndex, 0);

  // Another file of a listed name is listed with a number; names compare
  // with their letter case.
  m.AddImage2Queue(smallImage(), "/b/scene.tif", -1);
  m.AddImage2Queue(smallImage(), "/b/Scene.tif", -1);
  EXPECT_EQ(treeTexts(m), (QStringList{"scene.tif", "scene (2).tif", "Scene.tif"}));

  // A refused file that took a free slot leaves it free for the next one.
  m.RemoveFromImageQueue(0);
  m.AddImage2Queue(smallImage(), "/b/Scene.tif", -1);
  EXPECT_TRUE(ImageQueue[0].Free);
  m.AddImage2Queue(smallImage(), "r", 0);
  EXPECT_EQ(treeTexts(m), (QStringList{"scene (2).tif", "Scene.tif", "r0"}));
  expectTreeMatchesViewers(m);
}

TEST_F(Queue, ABackslashIsPartOfAFileName) {
  // Only "/" separates folders: "x\scene.pgm" is a name of its own and does
  // not keep another folder's scene.pgm out.
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(smallImage(), "/a/x\\scene.pgm", -1);
  m.AddImage2Queue(smallImage(), "/b/scene.pgm", -1);
  EXPECT_TRUE(fakes().messageBox->texts().isEmpty());
  EXPECT_EQ(treeTexts(m), (QStringList{"x\\scene.pgm", "scene.pgm"}));
}

TEST_F(Queue, AResultWhoseNameIsAlreadyListedIsRefusedWithoutAViewerLeftBehind) {
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(smallImage(), "/files/r1", -1);  // slot 0, listed as r1
  const int32_t result = smallImage();
  m.AddImage2Queue(result, "r", 0);  // slot 1 would be listed as r1 as well
  EXPECT_EQ(fakes().messageBox->shown.size(), 1u);
  EXPECT_EQ(stored(result), nullptr);
  EXPECT_EQ(treeTexts(m), QStringList{"r1"});
  EXPECT_EQ(ImageQueue.size(), 1u);
  processEvents();
  EXPECT_EQ(m.Workspace->subWindowList().size(), 1);
}

TEST_F(Queue, LockInputKeepsTheCurrentImageButTheFirstIsAlwaysSelected) {
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked);
    forms::frmMain& m = shownMain();
    tick(m.CheckLockInput, locked);
    const int32_t first = smallImage(1), second = smallImage(3);
    m.AddImage2Queue(first, "a", 0);
    EXPECT_EQ(m.GetCurrentImage(), first);
    EXPECT_EQ(m.GetCurrentViewerIndex(), 0);
    m.AddImage2Queue(second, "b", 0);
    EXPECT_EQ(m.Workspace->activeSubWindow(), viewerAt(1));  // opened and active either way
    EXPECT_EQ(m.GetCurrentImage(), locked ? first : second);
    EXPECT_EQ(m.GetCurrentImageString(), locked ? "a0" : "b1");
    EXPECT_EQ(m.FileListTreeView->Tag, locked ? "" : "1");
    ASSERT_TRUE(closeMain(true));
  }
}

TEST_F(Queue, CompressionResultsKeepTheirDataFileUntilTheSlotIsReused) {
  forms::frmMain& m = shownMain();
  LastCompressedFile = "/tmp/x/compression/5.tmp__";
  m.AddImage2Queue(smallImage(), "c_huf", 5);
  EXPECT_EQ(m.GetCurrentImage_CompressIndex(), 5);
  EXPECT_EQ(m.GetCurrentImage_CompressedFileName(), LastCompressedFile);
  m.RemoveFromImageQueue(0);
  m.AddImage2Queue(smallImage(), "plain", 0);
  EXPECT_EQ(m.GetCurrentImage_CompressIndex(), 0);
  EXPECT_EQ(m.GetCurrentImage_CompressedFileName(), "");
  LastCompressedFile.clear();
}

TEST_F(Queue, LogRemappedDisplayIsMadeInTheChosenBandAndFreesItsCopies) {
  forms::frmMain& m = shownMain();
  auto value = [](int b, int r, int c) { return b * 60 + r * 5 + c; };
  struct Case {
    int16_t band;
    int bands;
  };
  for (Case c : {Case{1, 3}, Case{2, 3}, Case{-1, 1}}) {
    SCOPED_TRACE(c.band);
    const int32_t image = storeByteImage(4, 5, c.bands, value);
    const size_t live = liveImages();
    LogRemapBand = c.band;
    m.AddImage2Queue(image, "spectrum_log_remap", -2);
    ASSERT_TRUE(fakes().messageBox->shown.empty());
    const ImageQueueEntry& e = ImageQueue[LastQueueIndex];
    EXPECT_TRUE(e.LogRemapped);
    EXPECT_EQ(liveImages(), live + 1);  // the display copy only: the copies are freed
    EXPECT_EQ(LogRemapBand, c.band);
    auto display = stored(e.DisplayImage);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->nbands(), 1);
    // log(1 + v) scaled so that the band's largest value gives 255.
    const int b = std::max<int>(c.band, 0);
    const double top = std::log(1.0 + value(b, 3, 4));
    int off = 0;
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 5; ++col) {
        const double expected = 255.0 * std::log(1.0 + value(b, r, col)) / top;
        off += std::abs(display->bands[0].at<uint8_t>(r, col) - expected) > 0.51;
      }
    EXPECT_EQ(off, 0);
    EXPECT_EQ(stored(e.Image)->nbands(), c.bands);  // the queued image is untouched
    m.RemoveFromImageQueue(LastQueueIndex);  // the unsaved result's question answered Yes
    EXPECT_EQ(liveImages(), live - 1);
    fakes().messageBox->shown.clear();
  }
}

TEST_F(Queue, GettersAndDeleteOnAnEmptyTree) {
  forms::frmMain& m = shownMain();
  EXPECT_EQ(m.GetCurrentImage(), 0);
  EXPECT_EQ(m.GetCurrentViewerIndex(), -1);
  EXPECT_EQ(m.GetCurrentImage_CompressIndex(), 0);
  EXPECT_EQ(m.GetCurrentImage_CompressedFileName(), "");
  EXPECT_EQ(m.GetCurrentImageString(), "");
  EXPECT_TRUE(m.isImageQueueEmpty());
  clickShown(m.DeleteImage);
  clickShown(m.DeleteAllImage);
  // A click in the empty file list.
  ASSERT_TRUE(m.FileListTreeView->isVisible());
  click(m.FileListTreeView->viewport());
  processEvents();
  EXPECT_TRUE(fakes().messageBox->shown.empty());
  EXPECT_EQ(m.RemoveFromImageQueue(3), 0);
}

TEST_F(Queue, ClosingEveryViewerBringsTheServerBackToWhereItStarted) {
  const size_t liveBefore = liveImages();
  const size_t contextsBefore = platform::liveMemoryDCs();
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(smallImage(1), "a", 0);
  m.AddImage2Queue(storeByteImage(9, 7, 3, [](int b, int r, int c) { return b + r + c; }), "b", 0);
  m.AddImage2Queue(smallImage(5), "/f/c.pgm", -1);
  m.AddImage2Queue(smallImage(7), "d", 0);
  EXPECT_EQ(liveImages(), liveBefore + 8);
  EXPECT_EQ(platform::liveMemoryDCs(), contextsBefore + 4);

  // Delete closes the current image's viewer (the unsaved-result question
  // answered Yes).
  clickShown(m.DeleteImage);
  EXPECT_EQ(treeTexts(m), (QStringList{"b1", "c.pgm", "d3"}));
  fakes().messageBox->shown.clear();
  EXPECT_EQ(m.windowTitle(), "Qeltbench for Windows - b1");

  // Delete all asks first; No keeps everything.
  fakes().messageBox->answers = {MsgAnswer::No};
  clickShown(m.DeleteAllImage);
  ASSERT_EQ(fakes().messageBox->shown.size(), 1u);
  const auto& box = fakes().messageBox->shown[0];
  EXPECT_EQ(box.text, "Images that have not been saved will be lost. Really Delete All?");
  EXPECT_EQ(box.title, "Delete all images...");
  EXPECT_EQ(box.buttons, platform::MsgButtons::YesNo);
  EXPECT_EQ(box.icon, platform::MsgIcon::None);
  EXPECT_EQ(m.FileListTreeView->nodeCount(), 3);

  fakes().messageBox->answers = {MsgAnswer::Yes};
  clickShown(m.DeleteAllImage);
  processEvents();
  EXPECT_TRUE(m.isImageQueueEmpty());
  EXPECT_EQ(m.windowTitle(), "Qeltbench for Windows");
  for (const ImageQueueEntry& e : ImageQueue) {
    EXPECT_TRUE(e.Free);
    EXPECT_EQ(e.Image, -1);
    EXPECT_EQ(e.DisplayImage, -1);
    EXPECT_EQ(e.DisplayHandle, -1);
  }
  EXPECT_EQ(liveImages(), liveBefore);
  EXPECT_EQ(platform::liveMemoryDCs(), contextsBefore);
  EXPECT_TRUE(m.Workspace->subWindowList().isEmpty());
}

// A result that was never saved is lost only after a question, on every way
// of losing it: its close box, Delete, Delete all and Exit. An image opened
// from a file, or a result once saved, goes without one; Exit asks nothing
// when nothing unsaved would be lost.
TEST_F(Queue, AnUnsavedResultIsLostOnlyAfterAQuestion) {
  forms::frmMain& m = shownMain();
  tick(m.CheckLockInput, false);
  auto asked = [](const QString& name) {
    return QStringList{"'" + name + "' has not been saved and will be lost. Really close it?"};
  };
  auto open = [&](const char* file) {
    fakes().fileDialogs->answers = {platform::FileDialogResult::chosen(QStringLiteral(QELT_IMAGES_DIR "/") + file, 1)};
    ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.mnuFileOpen));
  };
  auto answer = [](MsgAnswer a) {
    fakes().messageBox->shown.clear();
    fakes().messageBox->answers = {a};
  };
  auto node = [&](const QString& text) { return m.FileListTreeView->nodeByKey(text); };
  auto select = [&](const QString& text) {
    QTreeWidgetItem* n = node(text);
    ASSERT_NE(n, nullptr) << text.toStdString();
    click(m.FileListTreeView->viewport(), m.FileListTreeView->visualItemRect(n).center());
    processEvents();
  };

  open("camera.pgm");
  m.AddImage2Queue(smallImage(1), "result", 0);
  ASSERT_EQ(treeTexts(m), (QStringList{"camera.pgm", "result1"}));

  // The close box of the result: No keeps it, Yes closes it.
  answer(MsgAnswer::No);
  clickCloseBox(viewerAt(1));
  EXPECT_EQ(fakes().messageBox->texts(), asked("result1"));
  EXPECT_EQ(fakes().messageBox->shown[0].buttons, platform::MsgButtons::YesNo);
  EXPECT_EQ(treeTexts(m), (QStringList{"camera.pgm", "result1"}));
  ASSERT_NE(viewerAt(1), nullptr);
  EXPECT_EQ(stored(ImageQueue[1].Image)->bands[0].at<uint8_t>(5, 7), 47);
  answer(MsgAnswer::Yes);
  clickCloseBox(viewerAt(1));
  EXPECT_EQ(fakes().messageBox->texts(), asked("result1"));
  EXPECT_EQ(treeTexts(m), QStringList{"camera.pgm"});

  // Delete of the result asks; of the opened file it does not.
  m.AddImage2Queue(smallImage(2), "result", 0);
  select("result1");
  answer(MsgAnswer::No);
  clickShown(m.DeleteImage);
  EXPECT_EQ(fakes().messageBox->texts(), asked("result1"));
  EXPECT_EQ(treeTexts(m), (QStringList{"camera.pgm", "result1"}));
  select("camera.pgm");
  answer(MsgAnswer::No);
  clickShown(m.DeleteImage);
  EXPECT_EQ(fakes().messageBox->texts(), QStringList());
  EXPECT_EQ(treeTexts(m), QStringList{"result1"});

  // Once saved, the result goes without a question: Delete all and Exit
  // ask nothing.
  select("result1");
  fakes().fileDialogs->answers = {platform::FileDialogResult::chosen(QDir::temp().filePath("qelt-unsaved-test.elt"), 5)};
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.mnuFileSaveAs));
  QFile::remove(QDir::temp().filePath("qelt-unsaved-test.elt"));
  open("coins.pgm");
  answer(MsgAnswer::No);
  clickShown(m.DeleteAllImage);
  EXPECT_EQ(fakes().messageBox->texts(), QStringList());
  EXPECT_TRUE(m.isImageQueueEmpty());
  open("camera.pgm");
  answer(MsgAnswer::No);
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.mnuFileExit));
  EXPECT_EQ(fakes().messageBox->texts(), QStringList());
  EXPECT_EQ(loadedFrmMain(), nullptr);

  // With a result unsaved, Delete all and Exit ask once for all.
  forms::frmMain& again = shownMain();
  again.AddImage2Queue(smallImage(3), "result", 0);
  again.AddImage2Queue(smallImage(4), "other", 0);
  answer(MsgAnswer::Yes);
  clickShown(again.DeleteAllImage);
  EXPECT_EQ(fakes().messageBox->texts(),
            QStringList{"Images that have not been saved will be lost. Really Delete All?"});
  EXPECT_TRUE(again.isImageQueueEmpty());
  again.AddImage2Queue(smallImage(3), "result", 0);
  answer(MsgAnswer::Yes);
  ASSERT_TRUE(chooseMenuItem(again.menuBar(), again.mnuFileExit));
  EXPECT_EQ(fakes().messageBox->texts(),
            QStringList{"Images that have not been saved will be lost. Really Quit?"});
  EXPECT_EQ(loadedFrmMain(), nullptr);
}

TEST_F(Queue, WhenTheLastImageGoesNothingDescribesItAnyMore) {
  forms::frmMain& m = shownMain();
  const QStringList captions = {"File Name",          "Color Format",       "Image Format",
                                "Data Format",        "Data Type",          "Data Range Minimum",
                                "Data Range Maximum", "Number of Bands",    "Image Width",
                                "Image Height"};
  auto panels = [&] {
    QStringList out;
    for (int i = 1; i <= 10; ++i) out << m.sbPanels.text(i);
    return out;
  };
  struct Case {
    const char* what;
    std::function<void()> removeAll;
  };
  const Case cases[] = {
      {"Delete all",
       [&] {
         fakes().messageBox->answers = {MsgAnswer::Yes};
         clickShown(m.DeleteAllImage);
       }},
      {"Delete, one by one", [&] {
         while (m.FileListTreeView->nodeCount() > 0) clickShown(m.DeleteImage);
       }},
      {"the viewers' own close", [&] {
         for (QMdiSubWindow* w : m.Workspace->subWindowList()) w->close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.AddImage2Queue(smallImage(3), "grey", 0);
    m.AddImage2Queue(storeByteImage(5, 4, 3, [](int b, int r, int c) { return 60 * b + r + c; }), "colour", 0);
    processEvents();
    forms::frmViewer* v = viewerAt(LastQueueIndex);
    ASSERT_NE(v, nullptr);
    // The colour image describes itself: status bar, read-out, band buttons.
    moveMouse(v->client(), QPoint(1, 1));
    ASSERT_EQ(m.sbPanels.text(1), v->windowTitle());
    ASSERT_EQ(m.TextColumn->text(), "Column: 1");
    ASSERT_TRUE(m.control("tbRed")->isEnabled());
    c.removeAll();
    processEvents();
    ASSERT_TRUE(m.isImageQueueEmpty());
    EXPECT_EQ(panels(), captions);
    EXPECT_EQ(m.TextColumn->text(), "Column: ");
    EXPECT_EQ(m.TextRow->text(), "Row: ");
    EXPECT_EQ(m.TextRed->text(), "R: ");
    EXPECT_EQ(m.TextGreen->text(), "G: ");
    EXPECT_EQ(m.TextBlue->text(), "B: ");
    for (const char* b : {"tbRed", "tbGreen", "tbBlue"}) EXPECT_FALSE(m.control(b)->isEnabled()) << b;
  }
}

TEST_F(Queue, ATreeNodeTellsItsWholeNameAndTheReadOutShowsWholeNumbers) {
  forms::frmMain& m = shownMain();
  const QString name = "a rather long file name that the pane cuts off somewhere.tif";
  m.AddImage2Queue(smallImage(), "/data/" + name, -1);
  QTreeWidgetItem* n = m.FileListTreeView->node(0);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->toolTip(0), name);
  // The read-out boxes show their longest texts whole.
  struct Box {
    QLineEdit* box;
    const char* text;
  };
  for (const Box& b : {Box{m.TextColumn, "Column: 32767"}, Box{m.TextRow, "Row: 32767"},
                       Box{m.TextRed, "R: -99999.99"}, Box{m.TextGreen, "G: -99999.99"},
                       Box{m.TextBlue, "B: -99999.99"}}) {
    SCOPED_TRACE(b.text);
    // The room the box draws its text in, as its paint takes it: the
    // style's contents rectangle less the text margins and the two pixels
    // the box keeps free on either side.
    QStyleOptionFrame opt;
    opt.initFrom(b.box);
    opt.rect = b.box->rect();
    opt.lineWidth = 0;
    const QRect contents = b.box->style()->subElementRect(QStyle::SE_LineEditContents, &opt, b.box);
    const QMargins tm = b.box->textMargins();
    EXPECT_GE(contents.width() - tm.left() - tm.right() - 4, b.box->fontMetrics().horizontalAdvance(b.text));
  }
}

TEST_F(Queue, ClosingAViewerThatIsNotCurrentRemovesItsOwnNode) {
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(smallImage(), "a", 0);
  m.AddImage2Queue(smallImage(), "b", 0);
  m.AddImage2Queue(smallImage(), "c", 0);
  ASSERT_EQ(m.GetCurrentImageString(), "a0");
  viewerAt(1)->close();
  EXPECT_EQ(treeTexts(m), (QStringList{"a0", "c2"}));
  EXPECT_EQ(m.GetCurrentImageString(), "a0");
  EXPECT_EQ(m.windowTitle(), "Qeltbench for Windows - a0");
  EXPECT_TRUE(ImageQueue[1].Free);
}

TEST_F(Queue, HandlesThatNameNoImageAreRefusedBeforeASlotIsTaken) {
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(smallImage(), "a", 0);
  for (int32_t bad : {0, -1}) {
    fakes().messageBox->shown.clear();
    ImagingOp().GetNoOfRows_Image(1);  // leaves the bridge's code at 0
    m.AddImage2Queue(bad, "bad", 0);
    EXPECT_EQ(fakes().messageBox->texts(), QStringList{"error #3: unknown error."});
    EXPECT_EQ(ImageQueue.size(), 1u);
    EXPECT_EQ(LastQueueIndex, 0);
  }
}

TEST_F(Queue, AFailedStepRollsEverythingBack) {
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(smallImage(), "a", 0);
  const size_t live = liveImages();
  const size_t contexts = platform::liveMemoryDCs();
  // A handle that names no image: the copy fails.
  m.AddImage2Queue(987654321, "ghost", 0);
  EXPECT_EQ(fakes().messageBox->texts(), QStringList{"error #1: out of memory."});
  processEvents();
  EXPECT_EQ(ImageQueue.size(), 1u);
  EXPECT_EQ(treeTexts(m), QStringList{"a0"});
  EXPECT_EQ(m.Workspace->subWindowList().size(), 1);
  EXPECT_EQ(liveImages(), live);
  EXPECT_EQ(platform::liveMemoryDCs(), contexts);
  // The slot is free again for the next image.
  m.AddImage2Queue(smallImage(), "b", 0);
  EXPECT_EQ(treeTexts(m), (QStringList{"a0", "b1"}));
}

TEST_F(Queue, AClickInTheTreeBringsTheViewerForwardAndRetitles) {
  forms::frmMain& m = shownMain();
  m.AddImage2Queue(smallImage(), "a", 0);
  m.AddImage2Queue(smallImage(), "b", 0);
  viewerAt(0)->hide();  // as the Q key leaves it
  // A click of the mouse on the first node.
  QWidget* port = m.FileListTreeView->viewport();
  ASSERT_TRUE(port->isVisible());
  click(port, m.FileListTreeView->visualItemRect(m.FileListTreeView->node(0)).center());
  processEvents();
  EXPECT_TRUE(viewerAt(0)->isVisible());
  EXPECT_EQ(m.Workspace->activeSubWindow(), viewerAt(0));
  EXPECT_EQ(m.windowTitle(), "Qeltbench for Windows - a0");
  EXPECT_EQ(m.FileListTreeView->Tag, "0");
  // A click of the mouse on the second node.
  const QPoint at = m.FileListTreeView->visualItemRect(m.FileListTreeView->node(1)).center();
  click(port, at);
  EXPECT_EQ(m.GetCurrentImageString(), "b1");
  EXPECT_EQ(m.Workspace->activeSubWindow(), viewerAt(1));
  EXPECT_EQ(m.windowTitle(), "Qeltbench for Windows - b1");
  // A click beside the nodes runs the click for the node selected then.
  m.setWindowTitle("other");
  click(port, QPoint(at.x(), port->height() - 3));
  EXPECT_EQ(m.GetCurrentImageString(), "b1");
  EXPECT_EQ(m.windowTitle(), "Qeltbench for Windows - b1");
}

}  // namespace
