/*
 * Shows one queued image in a sub-window of the workspace: a black pane holds a client widget at
 * its top left, and the client paints the slot's display copy through the imaging bridge, then the
 * outline or rectangle overlay and, on request, the mesh. Sizing runs SizeToImage, then resize,
 * then PlaceClient (also reached through the pane's resize), then FitToWorkspace; before the first
 * showing, the size is kept and applied again in showEvent. Keys typed in the client reach
 * Form_KeyPress, which derives a new display copy from the current one or rebuilds it from the
 * queued image; the entry's DisplayImage and DisplayHandle are swapped only after every new object
 * exists. Tag links the window to its queue slot and is parsed again on every index() or entry()
 * call. Closing asks about unsaved results, then Form_Unload frees the slot's objects and tree
 * node, while Abandon frees nothing.
 */
#include "viewer/frmViewer.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QPointer>
#include <QKeyEvent>
#include <QMdiArea>
#include <QPainter>
#include <QVBoxLayout>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "forms/MainWindowLink.h"
#include "forms/ProgramIcon.h"
#include "platform/DeviceContext.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"
#include "viewer/ImageQueue.h"
#include "viewer/Quietly.h"

namespace forms {

namespace {

// The client area of a viewer: paints, follows resizes and takes keys.
class ViewerClient final : public QWidget {
 public:
  // Strong focus lets a click or Tab give the client the keys; it paints every pixel itself, so Qt
  // need not clear it first.
  ViewerClient(frmViewer* viewer, QWidget* pane) : QWidget(pane), viewer_(viewer) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
  }

 protected:
  // The black fill runs first, so any part of the client that the display copy and overlays leave
  // uncovered stays black.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    viewer_->paintClient(p);
  }
  // Every client resize passes its new size to the viewer's DisplayWidth and DisplayHeight.
  void resizeEvent(QResizeEvent*) override { viewer_->Form_Resize(); }
  // Only a key that produces text reaches the viewer, and only its first character; arrows and
  // bare modifiers go to the default handling.
  void keyPressEvent(QKeyEvent* event) override {
    const QString text = event->text();
    if (text.isEmpty()) {
      QWidget::keyPressEvent(event);
      return;
    }
    viewer_->Form_KeyPress(text.at(0));
  }

 private:
  // Not owned: the client is a child of the pane, which is the viewer's widget.
  frmViewer* viewer_;
};

// The inside of the window, black, holding the client area at its top left
// corner. The client area fills it but where the window is at its least
// size and wider or taller than the picture (see frmViewer::PlaceClient).
class ViewerPane final : public QWidget {
 public:
  // The constructor passes no parent; setWidget in the viewer's constructor gives the pane to the
  // sub-window.
  explicit ViewerPane(frmViewer* viewer) : viewer_(viewer) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
  }
  // At least one pixel of picture below the title bar.
  QSize minimumSizeHint() const override { return QSize(1, 1); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
  // Each pane resize places the client again, which may keep the picture's own extent at the least
  // size.
  void resizeEvent(QResizeEvent*) override { viewer_->PlaceClient(); }

 private:
  frmViewer* viewer_;
};

}  // namespace

// The pane and client must exist before Form_Load, whose SizeToImage uses both. The window is not
// yet visible there, so that size is stored and applied again at the first showing.
frmViewer::frmViewer(QWidget* parent) : QMdiSubWindow(parent) {
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // Once a close is accepted, the window deletes itself.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Qeltbench Viewer"));
  setWindowIcon(programIcon());
  pane_ = new ViewerPane(this);
  client_ = new ViewerClient(this, pane_);
  setWidget(pane_);
  KeepTitleBarUsable();
  Form_Load();
  InstallInput();
}

frmViewer::~frmViewer() = default;

// For example, "3" gives 3, while "-1" or text that is not a number gives -1.
int frmViewer::index() const {
  bool ok = false;
  const int i = Tag.toInt(&ok);
  return ok ? i : -1;
}

ImageQueueEntry* frmViewer::entry() const { return queueEntry(index()); }

void frmViewer::KeepTitleBarUsable() {
  // The sub-window's own hint: the title bar's buttons with room for some of
  // the title, the frame, and the client area's one pixel. The style, the
  // font and the workspace decide it, so it is asked again when they change.
  setMinimumSize(QMdiSubWindow::minimumSizeHint());
}

// The base class handles the event first; the hint is then read again for the new style, font or
// parent.
void frmViewer::changeEvent(QEvent* event) {
  QMdiSubWindow::changeEvent(event);
  switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::ParentChange:
      KeepTitleBarUsable();
      break;
    default:
      break;
  }
}

// Example: a 40x30 picture, window at its least width, pane 120 wide: the client is min(120, 40) =
// 40 wide, and its height stays the pane's unless the height is also at its least. expandedTo
// keeps the client at least 1x1 even in an empty pane.
void frmViewer::PlaceClient() {
  const QSize room = pane_->size();
  QSize size = room;
  // At its least width (or height) a window may have more room than the
  // picture it was sized to: the room its title bar needs. The picture keeps
  // its own size there rather than being stretched across that room.
  if (picture_.isValid()) {
    if (width() <= minimumWidth()) size.setWidth(std::min(room.width(), picture_.width()));
    if (height() <= minimumHeight()) size.setHeight(std::min(room.height(), picture_.height()));
  }
  client_->setGeometry(QRect(QPoint(0, 0), size.expandedTo(QSize(1, 1))));
}

bool frmViewer::SizeToImage(int cols, int rows) {
  // Stored first, because PlaceClient, called by the resize below, reads it.
  picture_ = QSize(cols, rows);
  // The frame's margins are known once the window has been shown; until
  // then the size is applied again at the first showing.
  if (!isVisible()) pendingClientSize_ = QSize(cols, rows);
  const QMargins m = contentsMargins();
  // The window is the client size plus the frame: with margins 4, 24, 4, 4, a 200x100 picture
  // gives a 208x128 window, raised to the minimum size where that is larger.
  resize(cols + m.left() + m.right(), rows + m.top() + m.bottom());
  // A window held at its least size does not change with the picture.
  PlaceClient();
  // Short-circuits, so fitting is tried only for a shown window.
  return isVisible() && FitToWorkspace();
}

// Example: viewport 800x600, frame 8x28, so room 792x572; a 1600x400 client gives scale min(0.495,
// 1.43) = 0.495 and a 792x198 client. It returns false with nothing changed when the client
// already fits or any size is below one.
bool frmViewer::FitToWorkspace() {
  QMdiArea* area = mdiArea();
  if (!area || !area->isVisible() || !isVisible()) return false;
  const QSize room = area->viewport()->size();
  // The frame is measured, not assumed: the window minus its pane, whatever the style draws.
  const QSize frame = size() - pane_->size();
  const int roomW = room.width() - frame.width(), roomH = room.height() - frame.height();
  const int w = client_->width(), h = client_->height();
  if (roomW < 1 || roomH < 1 || w < 1 || h < 1 || (w <= roomW && h <= roomH)) return false;
  const double scale = std::min(static_cast<double>(roomW) / w, static_cast<double>(roomH) / h);
  // The clamp keeps a rounded result inside the room and never below one pixel.
  const int fitW = std::clamp(static_cast<int>(std::floor(w * scale)), 1, roomW);
  const int fitH = std::clamp(static_cast<int>(std::floor(h * scale)), 1, roomH);
  resize(fitW + frame.width(), fitH + frame.height());
  return true;
}

namespace {
// QPointer goes null when that viewer is deleted, so the cascade never reads a freed window.
QPointer<frmViewer> gLastPlaced;
}  // namespace

// With no workspace, the window stays where it is and counts as clear.
bool frmViewer::PlaceInWorkspace(const QRect& keepClear) {
  QMdiArea* area = mdiArea();
  if (!area) return true;
  const QRect room(QPoint(0, 0), area->viewport()->size());
  // One title bar's height (the top margin), but never less than 8 pixels.
  const int step = std::max(contentsMargins().top(), 8);
  const auto inRoom = [&](QPoint p) { return room.contains(QRect(p, size())); };
  QPoint at(0, 0);
  // The cascade follows the previous viewer only while it is another window, still alive, not
  // unloaded and shown.
  if (gLastPlaced && gLastPlaced != this && !gLastPlaced->unloaded() && gLastPlaced->isVisible())
    at = gLastPlaced->pos() + QPoint(step, step);
  if (!inRoom(at)) at = QPoint(0, 0);
  // This viewer is the base for the next one wherever it ends up.
  gLastPlaced = this;
  // The covered area is computed in long long, so the product of two large sides cannot overflow
  // int.
  const auto covered = [&](QPoint p) {
    const QRect r = QRect(p, size()).intersected(keepClear);
    return r.isEmpty() ? 0LL : static_cast<long long>(r.width()) * r.height();
  };
  if (keepClear.isEmpty() || covered(at) == 0) {
    move(at);
    return true;
  }
  // The places beside the rectangle, each pulled back inside the area
  // (toward the rectangle where the window is larger than the room left).
  const auto clamp = [&](QPoint p) {
    return QPoint(std::clamp(p.x(), 0, std::max(0, room.width() - width())),
                  std::clamp(p.y(), 0, std::max(0, room.height() - height())));
  };
  // Tried in this order: right, below, left, above, below-right, below-left; each is clamped, so
  // it may still overlap the rectangle.
  const QPoint beside[] = {
      clamp(QPoint(keepClear.right() + 1, keepClear.top())),
      clamp(QPoint(keepClear.left(), keepClear.bottom() + 1)),
      clamp(QPoint(keepClear.left() - width(), keepClear.top())),
      clamp(QPoint(keepClear.left(), keepClear.top() - height())),
      clamp(QPoint(keepClear.right() + 1, keepClear.bottom() + 1)),
      clamp(QPoint(keepClear.left() - width(), keepClear.bottom() + 1)),
  };
  QPoint best = at;
  // The strict comparison keeps the cascaded place, or the earliest candidate, when covered areas
  // tie.
  for (const QPoint p : beside)
    if (covered(p) < covered(best)) best = p;
  move(best);
  return covered(best) == 0;
}

// The frame's margins are known only now, so the least size and any pending size are applied after
// the base class shows the window.
void frmViewer::showEvent(QShowEvent* event) {
  QMdiSubWindow::showEvent(event);
  KeepTitleBarUsable();
  if (pendingClientSize_.isValid()) {
    const QSize s = pendingClientSize_;
    // Cleared before the call; the window is visible now, so SizeToImage does not store it again
    // and the replay happens once.
    pendingClientSize_ = QSize();
    SizeToImage(s.width(), s.height());
  }
}

// Each bridge step runs under quietly, so a failing render still leaves the display size and
// selections reset; PendingDisplayHandle then keeps its earlier value.
void frmViewer::Form_Load() {
  quietly([&] { SizeToImage(PendingWidth, PendingHeight); });
  quietly([&] { PendingDisplayHandle = ImagingOp().Render_DisplayImage(0, PendingDisplayImage); });
  DisplayWidth = PendingWidth;
  DisplayHeight = PendingHeight;
  RegionArray = {0, 0, 0, 0};
  RectX1 = RectY1 = RectX2 = RectY2 = 0;
  // Two zero elements: below the five elements drawOverlay needs, so no outline is drawn.
  OutlineCoordinates.assign(2, 0);
  BeginX = BeginY = 0;
  ShowMesh = false;
}

void frmViewer::Form_Paint() {
  // Synchronous repaint, skipped while the client is hidden.
  if (client_->isVisible()) client_->repaint();
}

// With no slot, only the black fill shows. The server stretches the entry's Width x Height copy to
// DisplayWidth x DisplayHeight; the mesh is drawn only on the geometric-transform panel with
// ShowMesh set.
void frmViewer::paintClient(QPainter& painter) {
  ImageQueueEntry* e = entry();
  if (!e) return;
  platform::ScopedWindowDC dc(&painter);
  quietly([&] {
    ImagingOp().Show_DisplayImage(dc.handle(), e->DisplayHandle, DisplayWidth, DisplayHeight,
                                  e->Width, e->Height);
  });
  drawOverlay(painter);
  if (RestorationPanel == QLatin1String("Geometric Transforms") && ShowMesh) drawMesh(painter);
}

void frmViewer::drawOverlay(QPainter& p) {
  p.save();
  if (OutlineCoordinates.size() >= 5) {
    // Vertices: x = element 2k+1, y = element 2k, k = 1 .. n.
    const size_t n = (OutlineCoordinates.size() - 1) / 2;
    QPolygon poly;
    for (size_t k = 1; k <= n; ++k) {
      poly << toWindow(QPoint(OutlineCoordinates[2 * k + 1], OutlineCoordinates[2 * k]));
    }
    // Pen width 0 is a cosmetic one-pixel line.
    p.setPen(QPen(QColor(255, 0, 0), 0));
    // Closed once finished; open while it is being traced.
    if (tracing_) p.drawPolyline(poly);
    else p.drawPolygon(poly);
  } else if (RectX1 != RectX2 && RectY1 != RectY2) {
    // The rectangle is XORed with the pixels under it rather than drawn in a flat colour.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(QColor(255, 2, 253), 0));
    const QPoint a = toWindow(QPoint(RectX1, RectY1)), b = toWindow(QPoint(RectX2, RectY2));
    // Four separate edges between corners a and b, correct whichever corner is larger.
    p.drawLine(a.x(), a.y(), a.x(), b.y());
    p.drawLine(a.x(), b.y(), b.x(), b.y());
    p.drawLine(b.x(), b.y(), b.x(), a.y());
    p.drawLine(b.x(), a.y(), a.x(), a.y());
  }
  p.restore();
}

// Point k of the mesh is at MeshPoints[2k] and [2k+1], from k = 1; the pair at k = 0 is skipped.
// Points fill rows of C, and the last row holds L. Example: C = 3, 16 values: N = 7, L = 1, R = 2;
// rows 1-2-3, 4-5-6, 7; columns 1-4-7, then 2-5 and 3-6.
void frmViewer::drawMesh(QPainter& p) {
  const int C = MeshColumns;
  if (C <= 0) return;
  // Fewer than two points draws nothing.
  const int64_t N = static_cast<int64_t>(MeshPoints.size()) / 2 - 1;
  if (N < 2) return;
  int64_t L = N % C;
  if (L == 0) L = C;
  const int64_t R = (N - L) / C;
  // Point number k = r * C + c at (2k, 2k+1); never read past the array.
  auto point = [&](int64_t r, int64_t c, QPoint& out) {
    const int64_t k = r * C + c;
    if (k < 1 || 2 * k + 1 >= static_cast<int64_t>(MeshPoints.size())) return false;
    out = toWindow(QPoint(MeshPoints[2 * k], MeshPoints[2 * k + 1]));
    return true;
  };
  auto polyline = [&](auto&& pointAt, int64_t count) {
    QPolygon line;
    QPoint q;
    for (int64_t i = 0; i < count; ++i)
      if (pointAt(i, q)) line << q;
    // A line with one point that survives the bounds check is drawn as a dot.
    if (line.size() == 1) p.drawPoint(line[0]);
    else if (line.size() > 1) p.drawPolyline(line);
  };
  p.save();
  p.setPen(QPen(QColor(255, 0, 0), 0));
  for (int64_t r = 0; r <= R; ++r) {
    const int64_t last = r < R ? C : L;
    polyline([&](int64_t i, QPoint& q) { return point(r, i + 1, q); }, last);
  }
  // The first L columns reach down into the last row.
  for (int64_t c = 1; c <= L; ++c) {
    polyline([&](int64_t i, QPoint& q) { return point(i, c, q); }, R + 1);
  }
  // Columns beyond L stop one row short, because the last row has no points there.
  if (L != C && R != 0) {
    for (int64_t c = L + 1; c <= C; ++c) {
      polyline([&](int64_t i, QPoint& q) { return point(i, c, q); }, R);
    }
  }
  p.restore();
}

// A window with no slot keeps its display size. Sizes are capped at the int16_t maximum of the
// fields, and every resize marks the display modified.
void frmViewer::Form_Resize() {
  if (index() != -1) {
    DisplayWidth = static_cast<int16_t>(std::min(client_->width(), 32767));
    DisplayHeight = static_cast<int16_t>(std::min(client_->height(), 32767));
  }
  DisplayModified = true;
}

// op takes the current display copy; its result is remapped to 0..255 and rendered. A zero from
// any step counts as a failure, and the throw joins bridge exceptions in the cleanup below.
template <class Op>
void frmViewer::DeriveDisplay(Op&& op, bool rotated) {
  // Set before anything, so even a failed transform counts as a modification.
  DisplayModified = true;
  ImageQueueEntry* e = entry();
  if (!e) return;
  auto& bridge = ImagingOp();
  int32_t intermediate = 0, display = 0, handle = 0;
  try {
    intermediate = op(e->DisplayImage);
    if (intermediate == 0) return;
    display = bridge.CondRemap_Image(intermediate, 0, 0, 255);
    if (display == 0) throw 0;
    handle = bridge.Render_DisplayImage(0, display);
    if (handle == 0) throw 0;
  } catch (...) {
    // The old display copy and context stay; what was made goes.
    quietly([&] { if (handle) bridge.Delete_DisplayImage(handle); });
    quietly([&] { if (display) bridge.Delete_Image(display); });
    quietly([&] { if (intermediate) bridge.Delete_Image(intermediate); });
    return;
  }
  // Old objects go only after the entry points at the new ones: the display image, then the old
  // context, then the intermediate.
  const int32_t oldHandle = e->DisplayHandle;
  quietly([&] { bridge.Delete_Image(e->DisplayImage); });
  e->DisplayImage = display;
  e->DisplayHandle = handle;
  if (rotated) {
    quietly([&] {
      e->Width = static_cast<int16_t>(bridge.GetNoOfCols_Image(display));
      e->Height = static_cast<int16_t>(bridge.GetNoOfRows_Image(display));
    });
    // The display takes the new natural size, or the window's where the
    // window had to be made smaller to fit the workspace.
    if (SizeToImage(e->Width, e->Height)) {
      Form_Resize();
    } else {
      DisplayWidth = e->Width;
      DisplayHeight = e->Height;
    }
  }
  quietly([&] { bridge.Delete_DisplayImage(oldHandle); });
  quietly([&] { bridge.Delete_Image(intermediate); });
  Form_Paint();
}

// Starts from the queued image, not the display copy, so all transforms are undone. 'N' also
// clears the modified flag, 'n' keeps the window's size, and 'Q' skips painting because the window
// has just been hidden.
void frmViewer::RebuildDisplay(QChar key) {
  if (key == QLatin1Char('N')) DisplayModified = false;
  ImageQueueEntry* e = entry();
  if (!e) return;
  auto& bridge = ImagingOp();
  int32_t display = 0, handle = 0;
  try {
    display = bridge.CondRemap_Image(e->Image, 0, 0, 255);
    if (display == 0) return;
    handle = bridge.Render_DisplayImage(0, display);
    if (handle == 0) throw 0;
  } catch (...) {
    quietly([&] { if (handle) bridge.Delete_DisplayImage(handle); });
    quietly([&] { if (display) bridge.Delete_Image(display); });
    return;
  }
  const int32_t oldHandle = e->DisplayHandle;
  quietly([&] { bridge.Delete_Image(e->DisplayImage); });
  e->DisplayImage = display;
  e->DisplayHandle = handle;
  quietly([&] {
    e->Width = static_cast<int16_t>(bridge.GetNoOfCols_Image(display));
    e->Height = static_cast<int16_t>(bridge.GetNoOfRows_Image(display));
  });
  if (key != QLatin1Char('n')) SizeToImage(e->Width, e->Height);
  quietly([&] { bridge.Delete_DisplayImage(oldHandle); });
  if (key != QLatin1Char('Q')) Form_Paint();
}

void frmViewer::Form_KeyPress(QChar key) {
  // The wait cursor lasts through the whole key's work.
  platform::WaitCursor wait;
  auto& bridge = ImagingOp();
  switch (key.unicode()) {
    case 'E':
    case 'e':
      DeriveDisplay([&](int32_t im) { return bridge.Histogram_Equalization(im, 0); }, false);
      break;
    case 'H':
    case 'h':
      DeriveDisplay([&](int32_t im) { return bridge.Horizontal_Flip(im); }, false);
      break;
    case 'V':
    case 'v':
      DeriveDisplay([&](int32_t im) { return bridge.Vertical_Flip(im); }, false);
      break;
    case 'T':
      // Upper case T turns by -90 degrees, lower case t by +90.
      DeriveDisplay([&](int32_t im) { return bridge.Rotate(im, -90.0f); }, true);
      break;
    case 't':
      DeriveDisplay([&](int32_t im) { return bridge.Rotate(im, 90.0f); }, true);
      break;
    case 'N':
      RebuildDisplay(QChar('N'));
      break;
    case 'n':
      RebuildDisplay(QChar('n'));
      break;
    case 'Q':
    case 'q':
      // Q hides the window without closing it, rebuilding the display copy only if something
      // changed it.
      hide();
      if (DisplayModified) RebuildDisplay(QChar('Q'));
      DisplayModified = false;
      break;
    default:
      break;
  }
}

// Tag "-1" cuts the window off from the slot, and unloaded_ makes closeEvent skip the question and
// Form_Unload; deletion waits for the event loop.
void frmViewer::Abandon() {
  unloaded_ = true;
  Tag = QStringLiteral("-1");
  hide();
  deleteLater();
}

bool frmViewer::Form_Unload() {
  bool ok = true;
  auto& bridge = ImagingOp();
  ImageQueueEntry* e = entry();
  if (e) {
    // Each id is set to -1 before its delete, so the entry never holds a freed object even when
    // the delete fails; the slot is freed after all three steps.
    ok &= quietly([&] {
      if (e->Image != -1) {
        const int32_t im = e->Image;
        e->Image = -1;
        bridge.Delete_Image(im);
      }
    });
    ok &= quietly([&] {
      if (e->DisplayImage != -1) {
        const int32_t im = e->DisplayImage;
        e->DisplayImage = -1;
        bridge.Delete_Image(im);
      }
    });
    ok &= quietly([&] {
      if (e->DisplayHandle != -1) {
        const int32_t dh = e->DisplayHandle;
        e->DisplayHandle = -1;
        bridge.Delete_DisplayImage(dh);
      }
    });
    e->Free = true;
  } else {
    ok = false;
  }
  if (MainWindowLink* main = mainWindowIfAny()) {
    ok &= quietly([&] { main->RemoveImageNode(windowTitle()); });
    ok &= quietly([&] { main->ShowCurrentCaption(); });
  }
  return ok;
}

void frmViewer::closeWithoutQuestion() {
  // Restored after close, so a later close asks again.
  askIfUnsaved_ = false;
  close();
  askIfUnsaved_ = true;
}

void frmViewer::closeEvent(QCloseEvent* event) {
  // A result that was never saved is lost with its window: the user says so
  // first (the close box, Delete).
  const ImageQueueEntry* e = entry();
  // Asks only when the window is not yet unloaded, asking is on, and the slot is in use and
  // unsaved; any answer but Yes ignores the event and the window stays.
  if (!unloaded_ && askIfUnsaved_ && e && !e->Free && e->Unsaved) {
    const auto answer = platform::msgBox(
        QStringLiteral("'") + windowTitle() +
            QStringLiteral("' has not been saved and will be lost. Really close it?"),
        platform::MsgButtons::YesNo, platform::MsgIcon::Exclamation, QString(), this);
    if (answer != platform::MsgAnswer::Yes) {
      event->ignore();
      return;
    }
  }
  if (!unloaded_) {
    // Set first, so a second close event neither asks nor frees again. Focus is released, so the
    // status code no longer takes this slot as focused.
    unloaded_ = true;
    if (FocusedViewerIndex >= 0 && FocusedViewerIndex == index()) FocusedViewerIndex = -1;
    if (!Form_Unload()) platform::msgBox(QStringLiteral("Viewer unload wrong!"));
  }
  QMdiSubWindow::closeEvent(event);
  // Accepted even when unloading failed; the window then deletes itself.
  event->accept();
}

}  // namespace forms
