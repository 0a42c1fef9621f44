// A viewer with the rest of the program: activation and focus (the current
// image, the dialogs' refreshes in their order, the status bar and the band
// buttons), and the mouse (read-out, rectangle, outline, clear, mesh points),
// every position in image pixels at any zoom.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>

#include "common/Globals.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/restoration/frmRestoration.h"
#include "tests/mainwindow/Harness.h"
#include "viewer/ViewerStatus.h"

using namespace qelt::test;

namespace {

using ViewerInput = MainWindowTest;

// Queues the image and runs pending events so that its viewer exists before it is looked up; the
// new viewer is the one at the last queue index. The status bar names it as the given name
// followed by that index, as in "a0" or "b1".
forms::frmViewer* queueOne(forms::frmMain& m, int32_t image, const QString& name = "v") {
  m.AddImage2Queue(image, name, 0);
  processEvents();
  return viewerAt(LastQueueIndex);
}

// Builds the event in the picture widget's own coordinates, with the global position mapped from
// that widget. sendEvent delivers it at once, so the viewer's handlers have run before the call
// returns and no event loop is needed.
void mouse(forms::frmViewer* v, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons held, Qt::KeyboardModifiers mods) {
  QMouseEvent e(type, QPointF(at), QPointF(v->client()->mapToGlobal(at)), button, held, mods);
  QCoreApplication::sendEvent(v->client(), &e);
}
// A press reports the button as both the cause and the one held down.
void press(forms::frmViewer* v, QPoint at, Qt::MouseButton b, Qt::KeyboardModifiers mods = {}) {
  mouse(v, QEvent::MouseButtonPress, at, b, b, mods);
}
// A move has no causing button; `held` carries the buttons still down.
void move(forms::frmViewer* v, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers mods = {}) {
  mouse(v, QEvent::MouseMove, at, Qt::NoButton, held, mods);
}
// After a release the button is no longer held, so the held set is empty.
void release(forms::frmViewer* v, QPoint at, Qt::MouseButton b, Qt::KeyboardModifiers mods = {}) {
  mouse(v, QEvent::MouseButtonRelease, at, b, Qt::NoButton, mods);
}

// The user moves the keyboard focus into `v`'s picture, from the file list
// (so that it arrives also where the picture had it before); answers
// whether the picture has it.
bool focusInto(forms::frmMain& m, forms::frmViewer* v) {
  // Focusing the file list first makes the focus really change, so the picture gets a fresh
  // focus-in event even if it held the focus already.
  focusOn(m.FileListTreeView);
  return focusOn(v->client());
}

// Records the dialog refreshes for the time of a test.
struct Refreshes {
  QStringList calls;
  QString failing;
  Refreshes() {
    // The hook is a static of frmMain, so it reaches every refresh the main window runs. Each call
    // records the form's name, and the one named in `failing` then throws. This lets a case check
    // that one failing refresh does not stop the rest.
    forms::frmMain::DialogRefreshObserver = [this](const QString& form) {
      calls << form;
      if (form == failing) throw std::runtime_error("refresh failed");
    };
    // The utilities list update is recorded as a call of its own, so its place in the order can be
    // checked.
    forms::frmMain::UtilitiesImageListUpdater = [this] { calls << "utilities updated"; };
  }
  // The hooks and the loaded flags are globals, so they are reset here; otherwise later tests
  // would inherit them.
  ~Refreshes() {
    forms::frmMain::DialogRefreshObserver = nullptr;
    forms::frmMain::UtilitiesImageListUpdater = nullptr;
    AnalysisLoaded = UtilitiesLoaded = false;
  }
  // Hands back everything recorded so far and empties the list, so each check sees only the calls
  // made since the last take.
  QStringList take() { return std::exchange(calls, {}); }
};

// Text of status bar panel n. Panel 1 holds the image's name and index.
QString panel(forms::frmMain& m, int n) { return m.sbPanels.text(n); }

TEST_F(ViewerInput, DialogsRefreshInTheirOrderEachOnItsOwn) {
  forms::frmMain& m = shownMain();
  Refreshes rec;
  struct Case {
    bool analysis, utilities;
    QString panel, failing;
    QStringList expected;
  };
  // Fields in order: analysis loaded, utilities loaded, restoration panel, failing form, expected
  // calls. With "frmUtilities" failing, "utilities updated" drops out but "frmRestoration" still
  // follows: the throw cuts short only that form's own step. frmRestoration is recorded only in
  // the cases whose panel is "Frequency Filters".
  const Case cases[] = {
      {false, false, "", "", {}},
      {true, true, "Frequency Filters", "", {"frmAnalysis", "frmUtilities", "utilities updated", "frmRestoration"}},
      {true, true, "Frequency Filters", "frmAnalysis", {"frmAnalysis", "frmUtilities", "utilities updated", "frmRestoration"}},
      {true, true, "Frequency Filters", "frmUtilities", {"frmAnalysis", "frmUtilities", "frmRestoration"}},
      {false, true, "Geometric Transforms", "", {"frmUtilities", "utilities updated"}},
      {true, false, "Notch", "", {"frmAnalysis"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.join(",").toStdString());
    AnalysisLoaded = c.analysis;
    UtilitiesLoaded = c.utilities;
    RestorationPanel = c.panel;
    rec.failing = c.failing;
    // Drops anything left over, so the check below sees only this refresh.
    rec.take();
    m.RefreshDialogImageLists();
    EXPECT_EQ(rec.take(), c.expected);
  }
  // RestorationPanel is global; it is cleared so the next test starts without a panel.
  RestorationPanel.clear();
}

TEST_F(ViewerInput, LockInputDecidesWhetherActivationMakesTheImageCurrent) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* a = queueOne(m, storeGray(10, 12, [](int, int) { return 1; }), "a");
  forms::frmViewer* b = queueOne(m, storeGray(10, 12, [](int, int) { return 2; }), "b");
  Refreshes rec;
  AnalysisLoaded = true;
  // Two viewers are queued here; "Lock Input" starts ticked, and that is why queueing b leaves a
  // current.
  ASSERT_EQ(m.GetCurrentImageString(), "a0");  // locked: the first stays current

  // Locked: activating a viewer leaves the tree and the caption; the refresh runs.
  m.setWindowTitle("before");
  // A marker value: if activation wrote the tree's tag, it would no longer be "x".
  m.FileListTreeView->Tag = "x";
  rec.take();
  m.Workspace->setActiveSubWindow(a);
  m.Workspace->setActiveSubWindow(b);
  EXPECT_EQ(m.GetCurrentImageString(), "a0");
  EXPECT_EQ(m.FileListTreeView->Tag, "x");
  EXPECT_EQ(m.windowTitle(), "before");
  EXPECT_TRUE(rec.take().contains("frmAnalysis"));

  // Unlocked: the activated viewer's node becomes current, its index the tree's tag.
  tick(m.CheckLockInput, false);
  // Activating a first makes b's activation a real change. The take below then leaves exactly one
  // refresh, the one b causes.
  m.Workspace->setActiveSubWindow(a);
  EXPECT_EQ(m.GetCurrentImageString(), "a0");
  rec.take();
  m.Workspace->setActiveSubWindow(b);
  EXPECT_EQ(m.GetCurrentImageString(), "b1");
  // The tag holds the current image's queue index as text, "1" for b.
  EXPECT_EQ(m.FileListTreeView->Tag, "1");
  EXPECT_EQ(m.windowTitle(), "before");  // activation alone does not retitle
  EXPECT_EQ(rec.take(), QStringList{"frmAnalysis"});

  // A tree click shows the node's viewer and titles the main window, either way.
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked);
    tick(m.CheckLockInput, locked);
    // Node 0 is already selected, so the click below does not change the selection. Showing and
    // activating a must therefore come from the click itself.
    m.FileListTreeView->selectNode(m.FileListTreeView->node(0));
    rec.take();
    a->hide();
    QWidget* port = m.FileListTreeView->viewport();
    // Clicking a point of a hidden viewport would reach no item, so this guards the click below.
    ASSERT_TRUE(port->isVisible());
    click(port, m.FileListTreeView->visualItemRect(m.FileListTreeView->node(0)).center());
    processEvents();
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(m.Workspace->activeSubWindow(), a);
    // The caption is a fixed title followed by the image's name and index.
    EXPECT_EQ(m.windowTitle(), "Qeltbench for Windows - a0");
    EXPECT_EQ(m.FileListTreeView->Tag, "0");
    EXPECT_TRUE(rec.take().contains("frmAnalysis"));
  }

  // A click in a viewer makes its image current whatever "Lock Input" says.
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked);
    tick(m.CheckLockInput, locked);
    // Node 0 (image a) is made current and the caption reset, so both visibly change when b is
    // clicked.
    m.FileListTreeView->selectNode(m.FileListTreeView->node(0));
    m.setWindowTitle("before");
    rec.take();
    press(b, QPoint(3, 3), Qt::LeftButton);
    release(b, QPoint(3, 3), Qt::LeftButton);
    EXPECT_EQ(m.GetCurrentImageString(), "b1");
    EXPECT_EQ(m.FileListTreeView->Tag, "1");
    EXPECT_EQ(m.windowTitle(), "Qeltbench for Windows - b1");
    EXPECT_TRUE(rec.take().contains("frmAnalysis"));
  }
  // A click on the frame counts too.
  QMouseEvent onFrame(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(a->mapToGlobal(QPoint(2, 2))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // Sent to the subwindow itself, not to its picture widget. A press alone is enough here.
  QCoreApplication::sendEvent(a, &onFrame);
  EXPECT_EQ(m.GetCurrentImageString(), "a0");
  EXPECT_EQ(m.windowTitle(), "Qeltbench for Windows - a0");
}

// Builds an image of the given type and format and fills every band, part by part, with f. For
// complex images f is called with part 0 for the real value and part 1 for the imaginary value.
qelt::Image makeImage(int bands, int rows, int cols, int32_t type, int32_t format,
                      const std::function<double(int b, int r, int c, int part)>& f) {
  qelt::Image im;
  EXPECT_TRUE(qelt::Image::make(im, bands, rows, cols, type, format));
  for (int b = 0; b < bands; ++b) {
    cv::Mat parts[2];
    cv::Mat& m = im.bands[b];
    const int channels = m.channels();
    cv::Mat d;
    // Working on a double copy with the same channel count lets one loop fill every element type.
    m.convertTo(d, CV_MAKETYPE(CV_64F, channels));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        for (int p = 0; p < channels; ++p) d.ptr<double>(r)[c * channels + p] = f(b, r, c, p);
    // Converting back rounds each value and saturates it to the band's type.
    d.convertTo(m, m.type());
  }
  return im;
}

TEST_F(ViewerInput, StatusBarDescribesTheFocusedImage) {
  struct Case {
    const char* what;
    qelt::Image image;
    QStringList panels;  // 2..10 (panel 1 is the name)
  };
  // Values run from 10 at row 0, column 0 to 10 + 5 * 9 + 8 = 63 at the last pixel, which are the
  // expected minimum and maximum.
  qelt::Image gray = makeImage(1, 6, 9, qelt::BYTE, qelt::REAL, [](int, int r, int c, int) { return 10 + r * 9 + c; });
  gray.colorFormat = qelt::CF_GRAY;
  gray.imageFormat = 1;  // PGM
  // COMPLEX FLOAT, all values beyond 100000: real 150000.., imaginary up to 250000.
  qelt::Image complexHigh = makeImage(1, 2, 3, qelt::FLOAT, qelt::COMPLEX, [](int, int r, int c, int p) {
    // The real parts are 150000..150005 and the imaginary parts 200000..250000. The expected range
    // 150000..250000 therefore spans both parts.
    return p == 0 ? 150000.0 + r * 3 + c : 200000.0 + 10000.0 * (r * 3 + c);
  });
  complexHigh.imageFormat = 11;
  qelt::Image complexLow = makeImage(1, 2, 3, qelt::FLOAT, qelt::COMPLEX, [](int, int r, int c, int p) {
    // Real parts are -300000..-299995 and imaginary parts -400000..-399998, so the range is
    // -400000 to -299995, again over both parts.
    return p == 0 ? -300000.0 + r * 3 + c : -400000.0 + c;
  });
  complexLow.imageFormat = 11;
  // The range is -7 (band 0, row 0, column 0) up to -7 + 200 + 3 + 4 = 200 (band 2, last pixel).
  qelt::Image rgb = makeImage(3, 4, 5, qelt::SHORT, qelt::REAL, [](int b, int r, int c, int) { return -7 + b * 100 + r + c; });
  rgb.colorFormat = qelt::CF_RGB;
  rgb.imageFormat = 4;
  // FLOAT and DOUBLE ranges with fractions show them.
  qelt::Image floats = makeImage(1, 3, 4, qelt::FLOAT, qelt::REAL, [](int, int r, int c, int) {
    // Every pixel is -20.25 + r + c except the last, so the range is -20.25 to 362.25.
    return r == 2 && c == 3 ? 362.25 : -20.25 + r + c;
  });
  floats.imageFormat = 4;
  qelt::Image doubles = makeImage(1, 1, 1, qelt::DOUBLE, qelt::REAL, [](int, int, int, int) { return 0.125; });
  doubles.imageFormat = 11;
  std::vector<Case> cases;
  // Panels 2..10 hold: colour format, file format, REAL or COMPLEX, element type, minimum,
  // maximum, bands, columns, rows. The cases pair format 4 with "TIF" and 11 with "ELT".
  cases.push_back({"float", floats, {"GRAY", "TIF", "REAL", "FLOAT", "-20.25", "362.25", "1", "4", "3"}});
  cases.push_back({"one double", doubles, {"GRAY", "ELT", "REAL", "DOUBLE", "0.125", "0.125", "1", "1", "1"}});
  cases.push_back({"grey byte", gray, {"GRAY", "PGM", "REAL", "BYTE", "10", "63", "1", "9", "6"}});
  cases.push_back({"complex high", complexHigh, {"GRAY", "ELT", "COMPLEX", "FLOAT", "150000", "250000", "1", "3", "2"}});
  cases.push_back({"complex low", complexLow, {"GRAY", "ELT", "COMPLEX", "FLOAT", "-400000", "-299995", "1", "3", "2"}});
  cases.push_back({"rgb short", rgb, {"RGB", "TIF", "REAL", "SHORT", "-7", "200", "3", "5", "4"}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new main window, which is closed at its end. Every image is therefore queue
    // index 0, shown as "im0".
    forms::frmMain& m = shownMain();
    forms::frmViewer* v = queueOne(m, storeImage(c.image), "im");
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(focusInto(m, v));
    EXPECT_EQ(FocusedViewerIndex, 0);
    EXPECT_EQ(panel(m, 1), "im0");
    QStringList got;
    for (int n = 2; n <= 10; ++n) got << panel(m, n);
    EXPECT_EQ(got, c.panels);
    ASSERT_TRUE(closeMain(true));
  }
}

TEST_F(ViewerInput, BandButtonsOnlyForThreeBands) {
  forms::frmMain& m = shownMain();
  // Going 3, 1, 2, 3 checks that the buttons turn off and back on again, not only their first
  // state.
  for (int bands : {3, 1, 2, 3}) {
    SCOPED_TRACE(bands);
    forms::frmViewer* v = queueOne(m, storeByteImage(4, 4, bands, [](int, int, int) { return 5; }),
                                   QString("b%1_").arg(bands));
    ASSERT_TRUE(focusInto(m, v));
    for (const char* name : {"tbRed", "tbGreen", "tbBlue"}) EXPECT_EQ(m.control(name)->isEnabled(), bands == 3);
  }
}

TEST_F(ViewerInput, FocusIsTakenOnlyInTheNormalStateAndForgottenAtClose) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* a = queueOne(m, storeGray(4, 6, [](int, int) { return 1; }), "a");
  forms::frmViewer* b = queueOne(m, storeGray(8, 3, [](int, int) { return 1; }), "b");
  ASSERT_TRUE(focusInto(m, a));
  EXPECT_EQ(FocusedViewerIndex, 0);
  EXPECT_EQ(panel(m, 1), "a0");
  // A maximized viewer that gets the focus leaves the focused index and the status bar as they
  // were.
  b->showMaximized();
  processEvents();
  ASSERT_TRUE(focusInto(m, b));
  EXPECT_EQ(FocusedViewerIndex, 0);
  EXPECT_EQ(panel(m, 1), "a0");
  b->showNormal();
  processEvents();
  ASSERT_TRUE(focusInto(m, b));
  EXPECT_EQ(FocusedViewerIndex, 1);
  // b is 8 rows by 3 columns, so the column panel reads 3 and the row panel 8.
  EXPECT_EQ(panel(m, 9), "3");
  EXPECT_EQ(panel(m, 10), "8");
  // Closing another viewer keeps the focused index; it is not renumbered.
  a->close();  // not the focused one
  processEvents();
  EXPECT_EQ(FocusedViewerIndex, 1);
  b->close();
  processEvents();
  EXPECT_EQ(FocusedViewerIndex, -1);
}

TEST_F(ViewerInput, RectangleDragsAreOrderedAndClamped) {
  struct Case {
    const char* what;
    int zoom;
    QPoint from, to;
    std::array<int32_t, 4> region;
    int beginX, column;
  };
  // Region is {x1, y1, x2, y2} in image pixels, ordered and clamped to 0..40 and 0..30. For "twice
  // the size", window (20, 20) to (61, 41) halves to (10, 10) and (30, 20). For "right half", x
  // 100 clamps to 40 and y 59 halves to 29.
  const Case cases[] = {
      {"right and down", 1, {10, 10}, {20, 25}, {10, 10, 20, 25}, 10, 20},
      {"left and up", 1, {10, 10}, {-5, -8}, {0, 0, 10, 10}, 10, 0},
      {"right and up, beyond the edge", 1, {10, 10}, {100, 5}, {10, 5, 40, 10}, 10, 40},
      {"left and down, beyond the edge", 1, {10, 10}, {3, 50}, {3, 10, 10, 30}, 10, 3},
      {"twice the size", 2, {20, 20}, {61, 41}, {10, 10, 30, 20}, 10, 30},
      {"twice the size, right half", 2, {20, 20}, {200, 59}, {10, 10, 40, 29}, 10, 40},
      {"a click only", 1, {7, 8}, {7, 8}, {7, 8, 7, 8}, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forms::frmMain& m = shownMain();
    forms::frmViewer* v = queueOne(m, storeGray(30, 40, [](int, int) { return 0; }));
    // Sizing the window to zoom times the image sets the scale that window positions are divided
    // by.
    v->SizeToImage(40 * c.zoom, 30 * c.zoom);
    processEvents();
    // A stale outline; the Shift press below must cut it back to its cleared form.
    v->OutlineCoordinates = {1, 2, 3, 4, 5, 6};
    press(v, c.from, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(v->OutlineCoordinates.size(), 2u);  // the outline is discarded
    // The drag passes through a midway point before reaching its end.
    move(v, (c.from + c.to) / 2, Qt::LeftButton, Qt::ShiftModifier);
    move(v, c.to, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(v->RegionArray, c.region);  // follows the band during the drag
    release(v, c.to, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(v->returnregionarray(), std::vector<int32_t>(c.region.begin(), c.region.end()));
    EXPECT_EQ(v->getBeginX(), c.beginX);
    EXPECT_EQ(v->Column, c.column);  // the release, clamped
    ASSERT_TRUE(closeMain(true));
  }
}

TEST_F(ViewerInput, ShiftWithCtrlStartsNothing) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueOne(m, storeGray(30, 40, [](int, int) { return 0; }));
  press(v, {5, 5}, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
  move(v, {20, 20}, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
  release(v, {20, 20}, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
  // Both selections keep the values a fresh viewer starts with.
  EXPECT_EQ(v->RegionArray, (std::array<int32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(v->OutlineCoordinates, (std::vector<int32_t>{0, 0}));
}

TEST_F(ViewerInput, OutlinesCloseAtTheLeftReleaseWithTheirCount) {
  struct Case {
    const char* what;
    int zoom;
    Qt::KeyboardModifiers atRelease;
  };
  const Case cases[] = {{"Ctrl held", 1, Qt::ControlModifier},
                        {"Ctrl let go first", 1, Qt::NoModifier},
                        {"Shift at the release", 1, Qt::ShiftModifier},
                        {"twice the size", 2, Qt::ControlModifier}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forms::frmMain& m = shownMain();
    forms::frmViewer* v = queueOne(m, storeGray(30, 40, [](int, int) { return 0; }));
    v->SizeToImage(40 * c.zoom, 30 * c.zoom);
    processEvents();
    const int z = c.zoom;
    // k = 5 vertices: the press, three moves, the closing one.
    press(v, QPoint(5, 6) * z, Qt::LeftButton, Qt::ControlModifier);
    // Past the leading pair, entries are row, column pairs: (6, 5) is the press at x 5, y 6.
    EXPECT_EQ(v->OutlineCoordinates, (std::vector<int32_t>{6, 5, 6, 5}));
    move(v, QPoint(20, 6) * z, Qt::LeftButton, Qt::ControlModifier);
    move(v, QPoint(20, 25) * z, Qt::LeftButton, Qt::ControlModifier);
    move(v, QPoint(99, 25) * z, Qt::LeftButton, Qt::ControlModifier);  // clamped to the width
    release(v, QPoint(99, 25) * z, Qt::LeftButton, c.atRelease);
    // Row, column pairs (6,5), (6,20), (25,20), (25,40) and (6,5) again, so the outline is closed
    // at its start. 10 is twice k = 5, and x 99 has been clamped to 40. The modifiers at the
    // release make no difference.
    EXPECT_EQ(v->returncoordinates(), (std::vector<int32_t>{6, 10, 6, 5, 6, 20, 25, 20, 25, 40, 6, 5}));
    EXPECT_EQ(v->RegionArray, (std::array<int32_t, 4>{0, 0, 0, 0}));
    // Drawn closed, in red, at the window's scale.
    const QImage shot = v->client()->grab().toImage();
    // (12, 6) lies on the top edge from column 5 to 20 at row 6; (20, 15) lies on the edge down
    // column 20. Both are scaled by z.
    EXPECT_EQ(shot.pixel(12 * z, 6 * z), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(20 * z, 15 * z), qRgb(255, 0, 0));
    ASSERT_TRUE(closeMain(true));
  }
}

TEST_F(ViewerInput, MiddleButtonClearsBothSelections) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueOne(m, storeGray(30, 40, [](int, int) { return 0; }));
  const std::vector<int32_t> region{3, 4, 20, 21};
  v->set_regionarray(region);
  v->OutlineCoordinates = {6, 6, 6, 5, 6, 20, 6, 5};
  press(v, {9, 9}, Qt::MiddleButton, Qt::ShiftModifier);
  EXPECT_EQ(v->RegionArray, (std::array<int32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(v->OutlineCoordinates, (std::vector<int32_t>{0, 0}));
  // OR-ing the four rectangle corners gives 0 only when all of them are 0.
  EXPECT_EQ(v->RectX1 | v->RectX2 | v->RectY1 | v->RectY2, 0);
}

TEST_F(ViewerInput, SetRegionArrayTakesImagePixelsAndIgnoresShortArrays) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueOne(m, storeGray(30, 40, [](int, int) { return 0; }));
  v->SizeToImage(80, 60);
  processEvents();
  const std::vector<int32_t> region{5, 5, 30, 25};
  // The values are image pixels; at zoom 2 they are drawn at twice those positions.
  v->set_regionarray(region);
  EXPECT_EQ(v->RegionArray, (std::array<int32_t, 4>{5, 5, 30, 25}));
  EXPECT_EQ(v->RectX2, 30);
  const QImage shot = v->client()->grab().toImage();
  const QRgb pen = qRgb(255, 2, 253);
  EXPECT_EQ(shot.pixel(30, 10), pen);  // top edge at window y 10
  EXPECT_EQ(shot.pixel(60, 30), pen);  // right edge at window x 60
  // Window y 5 is image row 2.5, above the top edge at row 5.
  EXPECT_NE(shot.pixel(30, 5), pen);
  const std::vector<int32_t> shortArray{1, 2, 3};
  // An array of fewer than four entries leaves the region unchanged.
  v->set_regionarray(shortArray);
  EXPECT_EQ(v->RegionArray, (std::array<int32_t, 4>{5, 5, 30, 25}));
}

TEST_F(ViewerInput, ReadOutNamesTheImagePixelUnderThePointer) {
  // At row 5, column 10 the value is 5 * 16 + 10 = 90. At the last pixel it is (29 * 16 + 39) %
  // 256 = 247. A grey image shows the same value in R, G and B.
  auto value = [](int r, int c) { return (r * 16 + c) % 256; };
  struct Case {
    const char* what;
    int zoom;
    QPoint at;
    QStringList boxes;
  };
  const Case cases[] = {
      {"natural size", 1, {10, 5}, {"Column: 10", "Row: 5", "R: 90", "G: 90", "B: 90"}},
      {"twice the size", 2, {20, 10}, {"Column: 10", "Row: 5", "R: 90", "G: 90", "B: 90"}},
      {"twice the size, odd pixel", 2, {21, 11}, {"Column: 10", "Row: 5", "R: 90", "G: 90", "B: 90"}},
      {"twice the size, last pixel", 2, {79, 59}, {"Column: 39", "Row: 29", "R: 247", "G: 247", "B: 247"}},
      {"beyond the last column", 1, {40, 5}, {"Column: ", "Row: ", "R: ", "G: ", "B: "}},
      {"above the first row", 1, {3, -1}, {"Column: ", "Row: ", "R: ", "G: ", "B: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forms::frmMain& m = shownMain();
    forms::frmViewer* v = queueOne(m, storeGray(30, 40, value));
    v->SizeToImage(40 * c.zoom, 30 * c.zoom);
    processEvents();
    // A marker, so that blanking the box can be told apart from leaving it alone.
    m.TextColumn->setText("x");
    move(v, c.at, Qt::NoButton);
    EXPECT_EQ((QStringList{m.TextColumn->text(), m.TextRow->text(), m.TextRed->text(), m.TextGreen->text(),
                           m.TextBlue->text()}),
              c.boxes);
    ASSERT_TRUE(closeMain(true));
  }
}

TEST_F(ViewerInput, ReadOutFormatsAndBands) {
  forms::frmMain& m = shownMain();
  qelt::Image f = makeImage(1, 3, 4, qelt::FLOAT, qelt::REAL, [](int, int r, int c, int) { return r + c / 4.0; });
  forms::frmViewer* v = queueOne(m, storeImage(f), "f");
  move(v, {3, 2}, Qt::NoButton);
  // Column 3 of row 2 holds 2 + 3 / 4 = 2.75; a one-band image shows that value in every box.
  EXPECT_EQ(m.TextRed->text(), "R: 2.75");
  EXPECT_EQ(m.TextBlue->text(), "B: 2.75");
  move(v, {0, 1}, Qt::NoButton);
  // Float values show two decimals, so 1 reads "1.00".
  EXPECT_EQ(m.TextGreen->text(), "G: 1.00");

  forms::frmViewer* rgb = queueOne(m, storeByteImage(3, 4, 3, [](int b, int r, int c) { return b * 100 + r * 4 + c; }), "c");
  // Row 2, column 1 gives 2 * 4 + 1 = 9 in band 0, plus 100 for each further band.
  move(rgb, {1, 2}, Qt::NoButton);
  EXPECT_EQ((QStringList{m.TextRed->text(), m.TextGreen->text(), m.TextBlue->text()}),
            (QStringList{"R: 9", "G: 109", "B: 209"}));

  // Two bands: the missing third reads 0.
  forms::frmViewer* two = queueOne(m, storeByteImage(3, 4, 2, [](int b, int, int) { return 7 + b; }), "d");
  move(two, {1, 1}, Qt::NoButton);
  EXPECT_EQ((QStringList{m.TextRed->text(), m.TextGreen->text(), m.TextBlue->text()}),
            (QStringList{"R: 7", "G: 8", "B: 0"}));

  // After a rotation the display is 3 wide and 4 high; row 3 is beyond the
  // queued image's 3 rows, so nothing is read there.

  QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, "t");
  // The key "t" is what rotates the display in this test.
  QCoreApplication::sendEvent(v->client(), &key);
  processEvents();
  ASSERT_EQ(ImageQueue[0].Height, 4);
  move(v, {1, 3}, Qt::NoButton);
  EXPECT_EQ(m.TextRow->text(), "Row: ");
  move(v, {1, 2}, Qt::NoButton);
  EXPECT_EQ(m.TextRow->text(), "Row: 2");

  // A display size of 0 reads nothing and resets nothing.
  v->DisplayWidth = 0;
  move(v, {1, 1}, Qt::NoButton);
  EXPECT_EQ(m.TextRow->text(), "Row: 2");
}

TEST_F(ViewerInput, ActivatingAViewerGivesItTheFocusAndTheStatusBar) {
  forms::frmMain& m = shownMain();
  m.activateWindow();
  processEvents();
  // Activation is not available on every platform, so the test skips rather than fails there.
  if (!m.isActiveWindow()) GTEST_SKIP() << "the platform activates no window";
  forms::frmViewer* a = queueOne(m, storeGray(4, 6, [](int, int) { return 1; }), "a");
  forms::frmViewer* b = queueOne(m, storeByteImage(8, 3, 3, [](int, int, int) { return 1; }), "b");
  EXPECT_EQ(FocusedViewerIndex, 1);  // the new viewer is active and has the focus
  EXPECT_EQ(m.sbPanels.text(1), "b1");
  // b has three bands, so the band buttons are enabled while it is focused.
  EXPECT_TRUE(m.control("tbRed")->isEnabled());
  m.Workspace->setActiveSubWindow(a);
  processEvents();
  EXPECT_EQ(FocusedViewerIndex, 0);
  EXPECT_EQ(m.sbPanels.text(1), "a0");
  EXPECT_EQ(m.sbPanels.text(2), "GRAY");
  // a has one band, so focusing it turns the band buttons off.
  EXPECT_FALSE(m.control("tbRed")->isEnabled());
  (void)b;
}

TEST_F(ViewerInput, AltClicksEnterAThreeByTwoMesh) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueOne(m, storeGray(30, 40, [](int, int) { return 0; }));
  // Window positions below are doubled image pixels; MeshPoints and the dialog labels must show
  // the halved values.
  v->SizeToImage(80, 60);  // positions are image pixels at any zoom
  processEvents();
  // Outside the geometric transforms panel an Alt-click is only a release position.
  ASSERT_TRUE(chooseFromMenuBar(m, m.control("mnuResFreqFilters")));
  auto& dialog = ::frmRestoration();
  ASSERT_EQ(RestorationPanel, "Frequency Filters");
  MeshPointsEntered = 0;
  press(v, {10, 10}, Qt::LeftButton, Qt::AltModifier);
  release(v, {10, 10}, Qt::LeftButton, Qt::AltModifier);
  EXPECT_EQ(MeshPointsEntered, 0);
  // Window (10, 10) at zoom 2 is column 5. Outside the geometric transforms panel it is only
  // recorded as the release position.
  EXPECT_EQ(v->Column, 5);
  EXPECT_FALSE(v->ShowMesh);

  // The tab starts a new 3 x 3 entry; the test enters a 3 x 2 mesh.
  clickTab(dialog.ResotortationTabStrip, 3);
  ASSERT_EQ(RestorationPanel, "Geometric Transforms");
  MeshColumns = 3;
  MeshRows = 2;
  // A stale mesh; the first point entered must replace it.
  MeshPoints = {9, 9, 1, 1, 2, 2};  // an earlier mesh
  const QPoint points[] = {{2, 2}, {20, 2}, {38, 2}, {2, 28}, {20, 28}, {38, 28}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    press(v, points[i] * 2, Qt::LeftButton, Qt::AltModifier);
    release(v, points[i] * 2, Qt::LeftButton, Qt::AltModifier);
    EXPECT_TRUE(v->ShowMesh);
    EXPECT_EQ(dialog.cmbMeshIndex->count(), i + 1);
    EXPECT_EQ(dialog.lblMeshCol->text(), QString::number(points[i].x()));
    EXPECT_EQ(dialog.lblMeshRow->text(), QString::number(points[i].y()));
    EXPECT_TRUE(dialog.lblFinishMesh->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.lblFinishMesh->text(), i < 5 ? "Starting get mesh points from viewer ..."
                                                  : "Done with mesh points. Please click 'Apply' to perform the operation.");
    // The count rises with each point and returns to 0 at the sixth, the 3 x 2 = 6th point.
    EXPECT_EQ(MeshPointsEntered, i < 5 ? i + 1 : 0);
  }
  // The leading 3, 2 are the columns and rows, followed by an x, y pair for each point in image
  // pixels.
  EXPECT_EQ(MeshPoints, (std::vector<int32_t>{3, 2, 2, 2, 20, 2, 38, 2, 2, 28, 20, 28, 38, 28}));
  // Drawn over the window at its scale: the top row runs along window y 4.
  const QImage shot = v->client()->grab().toImage();
  // The top row lies at image y 2, which is window y 4. Window (20, 4) falls between the first two
  // points.
  EXPECT_EQ(shot.pixel(20, 4), qRgb(255, 0, 0));
  // The middle column at image x 20 lies at window x 40, and window y 30 falls between its two
  // points.
  EXPECT_EQ(shot.pixel(40, 30), qRgb(255, 0, 0));  // middle column

  // The seventh starts a new mesh.
  press(v, {6, 6}, Qt::LeftButton, Qt::AltModifier);
  release(v, {6, 6}, Qt::LeftButton, Qt::AltModifier);
  EXPECT_EQ(MeshPointsEntered, 1);
  EXPECT_EQ(MeshPoints, (std::vector<int32_t>{3, 2, 3, 3}));
  EXPECT_EQ(dialog.lblFinishMesh->text(), "Starting get mesh points from viewer ...");
  EXPECT_EQ(dialog.lblMeshCol->text(), "3");
  // The mesh globals are reset so later tests start without a mesh.
  MeshPoints.assign(1, 0);
  MeshColumns = MeshRows = MeshPointsEntered = 0;
}

TEST_F(ViewerInput, ReleasesRefreshTheDialogsWithTheReleasePosition) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueOne(m, storeGray(30, 40, [](int, int) { return 0; }));
  v->SizeToImage(80, 60);
  processEvents();
  auto& analysis = ::frmAnalysis();
  AnalysisLoaded = true;
  auto& restoration = ::frmRestoration();
  RestorationPanel = "Notch";
  // Window (31, 17) at zoom 2 truncates to column 15, row 8.
  press(v, {31, 17}, Qt::RightButton);
  // The right press shows the mesh menu, as the last test checks; it is hidden before the release.
  m.mnuShowMesh->hide();
  release(v, {31, 17}, Qt::RightButton);
  EXPECT_EQ(v->Column, 15);
  EXPECT_EQ(v->row, 8);
  EXPECT_EQ(analysis.FeatureCol->text(), "15");
  EXPECT_EQ(analysis.FeatureRow->text(), "8");
  EXPECT_EQ(restoration.cmbCol->currentText(), "15");
  EXPECT_EQ(restoration.cmbRow->currentText(), "8");
  // Beyond the image: clamped to its size.
  release(v, {500, -20}, Qt::LeftButton);
  EXPECT_EQ(v->Column, 40);
  EXPECT_EQ(v->row, 0);
  AnalysisLoaded = false;
  RestorationPanel.clear();
}

TEST_F(ViewerInput, RightButtonShowsTheMeshMenuWithTheViewersMark) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueOne(m, storeGray(30, 40, [](int, int) { return 0; }));
  for (bool show : {true, false}) {
    v->ShowMesh = show;
    press(v, {4, 4}, Qt::RightButton);
    EXPECT_TRUE(m.mnuShowMesh->isVisible());
    // The menu's check mark follows the pressed viewer's ShowMesh, for both values.
    EXPECT_EQ(m.mnuMesh->isChecked(), show);
    m.mnuShowMesh->hide();
    release(v, {4, 4}, Qt::RightButton);
  }
}

}  // namespace
