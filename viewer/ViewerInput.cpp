// A viewer's mouse: the pixel read-out in the main window's toolbar, the
// rectangle dragged with Shift, the outline traced with Ctrl, the middle
// button's clear, the mesh menu on the right button, mesh points entered
// with Alt, and the position of the last release. Every position handed out
// is in image pixels (the display copy's): the pointer is mapped to the
// pixel drawn under it, so a zoomed window gives the same numbers as the
// window at the natural size.
#include <algorithm>
#include <cmath>

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "forms/MainWindowLink.h"
#include "forms/MeshPointInput.h"
#include "forms/ViewerEvents.h"
#include "viewer/ImageQueue.h"
#include "viewer/Quietly.h"
#include "viewer/frmViewer.h"

namespace forms {

namespace {

constexpr Qt::KeyboardModifiers kShiftState = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// The window procedure of a viewer: a click anywhere in the window first
// makes the viewer's image current; the client area's mouse and focus go to
// the viewer's handlers.
class ViewerWindowProc final : public QObject {
 public:
  ViewerWindowProc(frmViewer* viewer) : QObject(viewer), viewer_(viewer) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A closed viewer whose window has not gone yet takes no more input.
    if (viewer_->unloaded()) return false;
    const bool client = watched == viewer_->client();
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        viewer_->MouseActivate();
        if (!client) return false;
        auto* me = static_cast<QMouseEvent*>(event);
        viewer_->Form_MouseDown(me->button(), me->modifiers(), windowPixel(me),
                                me->globalPosition().toPoint());
        return true;
      }
      case QEvent::MouseMove: {
        if (!client) return false;
        auto* me = static_cast<QMouseEvent*>(event);
        viewer_->Form_MouseMove(me->buttons(), me->modifiers(), windowPixel(me));
        return true;
      }
      case QEvent::MouseButtonRelease: {
        if (!client) return false;
        auto* me = static_cast<QMouseEvent*>(event);
        viewer_->Form_MouseUp(me->button(), me->modifiers(), windowPixel(me));
        return true;
      }
      case QEvent::FocusIn:
        if (client) viewer_->Form_GotFocus();
        return false;
      default:
        return false;
    }
  }

 private:
  static QPoint windowPixel(const QMouseEvent* me) {
    const QPointF p = me->position();
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
  }
  frmViewer* viewer_;
};

}  // namespace

void frmViewer::InstallInput() {
  client_->setMouseTracking(true);
  windowProc_ = new ViewerWindowProc(this);
  installEventFilter(windowProc_);
  client_->installEventFilter(windowProc_);
  connect(this, &QMdiSubWindow::aboutToActivate, this, [this] {
    if (!unloaded_) Form_Activate();
  });
}

// ---------------------------------------------------------------- mapping

QPoint frmViewer::toImage(QPoint window) const {
  const ImageQueueEntry* e = entry();
  if (!e || DisplayWidth <= 0 || DisplayHeight <= 0) return window;
  if (DisplayWidth == e->Width && DisplayHeight == e->Height) return window;
  // The pixel whose stretched block holds the pointer's pixel centre.
  const double x = std::floor((window.x() + 0.5) * e->Width / DisplayWidth);
  const double y = std::floor((window.y() + 0.5) * e->Height / DisplayHeight);
  auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
  return QPoint(clampInt(x), clampInt(y));
}

QPoint frmViewer::toWindow(QPoint image) const {
  const ImageQueueEntry* e = entry();
  if (!e || e->Width <= 0 || e->Height <= 0) return image;
  if (DisplayWidth == e->Width && DisplayHeight == e->Height) return image;
  return QPoint(static_cast<int>(std::lround(static_cast<double>(image.x()) * DisplayWidth / e->Width)),
                static_cast<int>(std::lround(static_cast<double>(image.y()) * DisplayHeight / e->Height)));
}

QPoint frmViewer::clampToImage(QPoint p) const {
  const ImageQueueEntry* e = entry();
  if (!e) return p;
  return QPoint(std::clamp<int>(p.x(), 0, std::max<int>(e->Width, 0)),
                std::clamp<int>(p.y(), 0, std::max<int>(e->Height, 0)));
}

// Repaints the edges of a rectangle given in image pixels (the rubber band).
void frmViewer::updateBand(const QRect& r) {
  const QRect w = QRect(toWindow(r.topLeft()), toWindow(r.bottomRight())).normalized();
  client_->update(QRect(w.left() - 1, w.top() - 1, w.width() + 2, 3));
  client_->update(QRect(w.left() - 1, w.bottom() - 1, w.width() + 2, 3));
  client_->update(QRect(w.left() - 1, w.top() - 1, 3, w.height() + 2));
  client_->update(QRect(w.right() - 1, w.top() - 1, 3, w.height() + 2));
}

// ---------------------------------------------------------------- accessors

std::vector<int32_t> frmViewer::returnregionarray() const {
  return std::vector<int32_t>(RegionArray.begin(), RegionArray.end());
}

void frmViewer::set_regionarray(std::span<const int32_t> newarray) {
  if (newarray.size() < 4) return;
  std::copy_n(newarray.begin(), 4, RegionArray.begin());
  RectX1 = newarray[0];
  RectY1 = newarray[1];
  RectX2 = newarray[2];
  RectY2 = newarray[3];
  Form_Paint();
}

std::vector<int32_t> frmViewer::returncoordinates() const { return OutlineCoordinates; }

int16_t frmViewer::getBeginX() const { return static_cast<int16_t>(BeginX); }

// ---------------------------------------------------------------- read-out

void frmViewer::ReadOut(QPoint at) {
  MainWindowLink* main = mainWindowIfAny();
  const ImageQueueEntry* e = entry();
  if (!main || !e || DisplayWidth <= 0 || DisplayHeight <= 0) return;
  const QPoint p = toImage(at);
  const int column = p.x(), row = p.y();
  auto& op = ImagingOp();
  bool inside = row >= 0 && column >= 0 && row < e->Height && column < e->Width;
  // The pixel is read from the queued image, whose size differs from the
  // display copy's after a rotation.
  if (inside) {
    int32_t rows = 0, cols = 0;
    quietly([&] {
      rows = op.GetNoOfRows_Image(e->Image);
      cols = op.GetNoOfCols_Image(e->Image);
    });
    inside = row < rows && column < cols;
  }
  if (!inside) {
    main->ShowReadOut("Column: ", "Row: ", "R: ", "G: ", "B: ");
    return;
  }
  qelt::Variant values;
  int32_t bands = 0;
  quietly([&] {
    values = op.GetPixel_Image(e->Image, row, column);
    bands = op.GetNoOfBands_Image(e->Image);
  });
  const double r = values.at(0);
  const double g = bands == 1 ? r : values.at(1);
  const double b = bands == 1 ? r : values.at(2);
  const bool real = e->DataType == 3 || e->DataType == 4;
  auto text = [&](double v) { return real ? common::qFormatFixed(v, 2) : common::qFormatShortest(v); };
  main->ShowReadOut("Column: " + QString::number(column), "Row: " + QString::number(row), "R: " + text(r),
                    "G: " + text(g), "B: " + text(b));
}

// ---------------------------------------------------------------- mouse

void frmViewer::Form_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at,
                               QPoint global) {
  const Qt::KeyboardModifiers shift = mods & kShiftState;
  const QPoint p = clampToImage(toImage(at));
  const int x = p.x(), y = p.y();
  if (button == Qt::LeftButton && shift == Qt::ShiftModifier) {
    tracing_ = false;
    OutlineCoordinates = {x, y};
    BeginX = LastMouseX = x;
    BeginY = LastMouseY = y;
    RectX1 = RectX2 = x;
    RectY1 = RectY2 = y;
    Form_Paint();
  } else if (button == Qt::LeftButton && shift == Qt::ControlModifier) {
    BeginX = LastMouseX = x;
    BeginY = LastMouseY = y;
    RectX1 = RectX2 = x;
    RectY1 = RectY2 = y;
    OutlineCoordinates = {y, x, y, x};
    tracing_ = true;
    Form_Paint();
  } else if (button == Qt::MiddleButton) {
    tracing_ = false;
    RegionArray = {0, 0, 0, 0};
    RectX1 = RectY1 = RectX2 = RectY2 = 0;
    OutlineCoordinates.assign(2, 0);
    Form_Paint();
  } else if (button == Qt::RightButton) {
    if (MainWindowLink* main = mainWindowIfAny()) quietly([&] { main->ShowMeshMenu(ShowMesh, global); });
  }
}

void frmViewer::Form_MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, QPoint at) {
  quietly([&] { ReadOut(at); });
  const Qt::KeyboardModifiers shift = mods & kShiftState;
  const QPoint p = clampToImage(toImage(at));
  const int x = p.x(), y = p.y();
  if (buttons == Qt::LeftButton && shift == Qt::ShiftModifier) {
    const QRect old = QRect(QPoint(BeginX, BeginY), QPoint(LastMouseX, LastMouseY)).normalized();
    RectX2 = x;
    RectY2 = y;
    RegionArray = {std::min(RectX1, RectX2), std::min(RectY1, RectY2), std::max(RectX1, RectX2),
                   std::max(RectY1, RectY2)};
    // Only the old and the new band are drawn again, never the whole image.
    updateBand(old);
    updateBand(QRect(QPoint(BeginX, BeginY), QPoint(x, y)).normalized());
  } else if (buttons == Qt::LeftButton && shift == Qt::ControlModifier && tracing_) {
    OutlineCoordinates.push_back(y);
    OutlineCoordinates.push_back(x);
    const QRect seg = QRect(toWindow(QPoint(LastMouseX, LastMouseY)), toWindow(QPoint(x, y))).normalized();
    client_->update(seg.adjusted(-2, -2, 2, 2));
  }
  LastMouseX = x;
  LastMouseY = y;
}

void frmViewer::Form_MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at) {
  const Qt::KeyboardModifiers shift = mods & kShiftState;
  const QPoint p = clampToImage(toImage(at));
  const int x = p.x(), y = p.y();
  Column = x;
  row = y;
  if (button == Qt::LeftButton) {
    if (tracing_) {
      // An outline started with Ctrl is closed and counted whatever keys
      // are held now: element 1 always holds the count once it is drawn.
      tracing_ = false;
      OutlineCoordinates.push_back(BeginY);
      OutlineCoordinates.push_back(BeginX);
      OutlineCoordinates[1] = static_cast<int32_t>(OutlineCoordinates.size()) - 2;
      Form_Paint();
    } else if (shift == Qt::ShiftModifier) {
      RectX2 = x;
      RectY2 = y;
      RegionArray = {std::min(RectX1, RectX2), std::min(RectY1, RectY2), std::max(RectX1, RectX2),
                     std::max(RectY1, RectY2)};
      Form_Paint();
    } else if (shift == Qt::AltModifier && RestorationPanel == QLatin1String("Geometric Transforms")) {
      quietly([&] { EnterMeshPoint(QPoint(x, y)); });
    }
  }
  // The dialogs that follow the viewer's position repaint.
  emit ViewerEvents::instance().mouseReleased(this);
}

void frmViewer::EnterMeshPoint(QPoint at) {
  MeshPointInput* dialog = meshPointInput();
  if (!dialog) return;
  quietly([&] { dialog->Refresh(); });
  ShowMesh = true;
  MeshPointsEntered = static_cast<int16_t>(MeshPointsEntered + 1);
  const int entered = MeshPointsEntered;
  const int total = static_cast<int>(MeshColumns) * MeshRows;
  if (total >= entered) {
    if (entered == 1) {
      dialog->ShowMeshMessage("Starting get mesh points from viewer ...");
      MeshPoints = {MeshColumns, MeshRows, at.x(), at.y()};
    } else {
      MeshPoints.resize(2 * static_cast<size_t>(entered) + 2, 0);
      MeshPoints[MeshPoints.size() - 2] = at.x();
      MeshPoints[MeshPoints.size() - 1] = at.y();
    }
  }
  // The point list gets the new point's number; choosing it shows the point
  // (stored above, so the labels show this point, not one of an old mesh).
  quietly([&] { dialog->ListMeshPoint(entered); });
  if (total >= entered) {
    if (total == entered) {
      dialog->ShowMeshMessage("Done with mesh points. Please click 'Apply' to perform the operation.");
      MeshPointsEntered = 0;
    }
    Form_Paint();
  }
}

}  // namespace forms
