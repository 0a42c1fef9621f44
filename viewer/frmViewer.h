// frmViewer: the window that shows one queued image. It shows the slot's
// BYTE display copy, rendered by the server into a memory display context
// and stretched onto the window's client area, whose size is the zoom.
// Single keys replace the display copy by an equalised, flipped or rotated
// one, or rebuild it from the queued image. Closing the viewer frees its
// slot's images and display context, frees the slot and removes the image's
// node from the main window's tree.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <QMdiSubWindow>
#include <QString>

#include "forms/ViewerLink.h"

class QPainter;

struct ImageQueueEntry;

namespace forms {

class frmViewer final : public QMdiSubWindow, public ViewerLink {
  Q_OBJECT
 public:
  // Creates the window and runs its load, which reads PendingWidth,
  // PendingHeight and PendingDisplayImage and writes PendingDisplayHandle.
  explicit frmViewer(QWidget* parent = nullptr);
  ~frmViewer() override;

  // The queue index as text; "-1" until the queue sets it after the load.
  QString Tag = QStringLiteral("-1");

  // The size to which the display copy is stretched.
  int16_t DisplayWidth = 0;
  int16_t DisplayHeight = 0;
  // Set by the transform keys and every resize; cleared by N and Q.
  bool DisplayModified = false;
  // Draw the mesh overlay.
  bool ShowMesh = false;

  // Selections, in image pixels (window pixels at the natural size; scaled
  // for drawing when the window is zoomed): the outline (start row, count,
  // then row and column pairs), the rectangle being drawn, the region last
  // selected, the press position, the last release position.
  std::vector<int32_t> OutlineCoordinates;
  int32_t RectX1 = 0, RectY1 = 0, RectX2 = 0, RectY2 = 0;
  std::array<int32_t, 4> RegionArray{};
  int32_t BeginX = 0, BeginY = 0;
  int32_t row = 0, Column = 0;

  // The client area: the image is drawn there, keys are typed there.
  QWidget* client() const { return client_; }
  // Tag as a number; -1 when it names no slot.
  int index() const;
  // The slot's entry, or nullptr while Tag names none.
  ImageQueueEntry* entry() const;

  // Repaints the window at once.
  void Form_Paint() override;
  // A typed character.
  void Form_KeyPress(QChar key);
  // Activation and focus (the status bar and the tree follow the viewer).
  void Form_Activate();
  void Form_GotFocus() override;

  // ---- input: mouse selections, read-out, activation by a click ----
  // The region (xmin, ymin, xmax, ymax); the outline; the last Shift- or
  // Ctrl-press point.
  std::vector<int32_t> returnregionarray() const override;
  // Takes xmin, ymin, xmax, ymax; fewer than four values are ignored.
  void set_regionarray(std::span<const int32_t> newarray) override;
  std::vector<int32_t> returncoordinates() const override;
  int32_t pointerRow() const override { return row; }
  int32_t pointerColumn() const override { return Column; }
  int16_t getBeginX() const;
  // Mouse handlers: button (one of them, or the set held in a move),
  // modifiers, and the pointer in client-area pixels.
  void Form_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at, QPoint global);
  void Form_MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, QPoint at);
  void Form_MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at);
  // A click somewhere in the window, before the window handles it: the
  // viewer's node becomes current and the main window is titled with it.
  void MouseActivate();
  // Client-area pixel -> image pixel (the one drawn there), and back.
  QPoint toImage(QPoint window) const;
  QPoint toWindow(QPoint image) const;

  // Sizes the window so that its client area is cols x rows pixels, scaled
  // down to fit the workspace when it is larger (see FitToWorkspace); true
  // when it was scaled. The window is never narrower than its title bar
  // needs (see KeepTitleBarUsable): a narrower picture keeps its own width
  // beside black (see PlaceClient).
  bool SizeToImage(int cols, int rows);
  // A window larger than the workspace's visible area is made smaller to fit
  // it, its client area keeping the aspect ratio, just as if the user had
  // resized it: the display follows the client size and the read-out keeps
  // reading image pixels. True when it was made smaller. Nothing happens
  // while the workspace is not shown.
  bool FitToWorkspace();
  // Places the window wholly inside the workspace's visible area: cascaded
  // one title bar down and right from the viewer placed before it, back at
  // the top left corner where that would reach beyond the area. With
  // `keepClear` (the frame of the dialog that made the image, in the
  // workspace's coordinates) the window goes where it leaves that rectangle
  // clear: at the cascaded place when it does, else beside the rectangle
  // (right of it, below, left, above), else where it covers the least of
  // it. False when it covers some of it.
  bool PlaceInWorkspace(const QRect& keepClear = QRect());

  // True once the close handling ran (the window is going).
  bool unloaded() const { return unloaded_; }
  // Drops the window without freeing anything: the queue's rollback frees
  // what the viewer was given.
  void Abandon();
  // Closes the window without the unsaved-result question, for callers that
  // asked about every image at once (Delete all, Exit).
  void closeWithoutQuestion();

  // Called by the client area.
  void paintClient(QPainter& painter);
  void Form_Resize();
  // Places the client area in the window's inside: all of it, but where the
  // window is at its least width or height and the picture it was last
  // sized to is smaller there: the client keeps the picture's extent.
  void PlaceClient();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The least size of the window: wide enough for its title bar's buttons
  // and some of its title, tall enough for the title bar and one pixel of
  // picture, so that a tiny image's viewer can be seen, moved and closed.
  void KeepTitleBarUsable();
  void Form_Load();
  // Runs every step; false when any failed.
  bool Form_Unload();
  // E, H, V, T, t: a new display copy made by `op` from the current one.
  template <class Op>
  void DeriveDisplay(Op&& op, bool rotated);
  // N, n, Q: the display copy rebuilt from the queued image.
  void RebuildDisplay(QChar key);
  void drawOverlay(QPainter& p);
  void drawMesh(QPainter& p);
  // Input wiring (at load): activation, focus and mouse events.
  void InstallInput();
  void ReadOut(QPoint at);
  QPoint clampToImage(QPoint image) const;
  void updateBand(const QRect& imageRect);
  void EnterMeshPoint(QPoint image);
  QObject* windowProc_ = nullptr;
  bool tracing_ = false;  // an outline started with Ctrl is being traced
  int32_t LastMouseX = 0, LastMouseY = 0;

  QWidget* pane_ = nullptr;
  QWidget* client_ = nullptr;
  QSize picture_;  // the client size the window was last sized to
  QSize pendingClientSize_;
  bool unloaded_ = false;
  bool askIfUnsaved_ = true;
};

}  // namespace forms
