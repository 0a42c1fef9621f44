// What the windows below the main window need of it: the current image, the
// queue and the workspace. frmMain implements it; tests put a stand-in in its
// place. Nothing in forms/, viewer/ or dialogs/ includes the main window.
#pragma once

#include <cstdint>
#include <vector>

#include <QPoint>
#include <QString>

class QMdiArea;

namespace forms {

class ViewerLink;

// One queued image, as the image pickers list it.
struct QueuedImage {
  int32_t index = -1;  // queue slot
  QString caption;     // its viewer's caption
  int32_t handle = 0;  // the server image
};

class MainWindowLink {
 public:
  virtual ~MainWindowLink() = default;

  virtual int32_t GetCurrentImage() const = 0;
  virtual QString GetCurrentImageString() const = 0;
  // -1 when the tree is empty.
  virtual int32_t GetCurrentViewerIndex() const = 0;
  // Queues `inputImage` under `ImageName`; `wParam` is the queueing kind
  // (0 an ordinary result, -1 an opened file's name kept, -2 log-remapped).
  virtual void AddImage2Queue(int32_t inputImage, const QString& ImageName, int32_t wParam) = 0;
  // The current entry's compressed-data file number (0 when it has none or
  // the tree is empty) and that file's path ("" then).
  virtual int32_t GetCurrentImage_CompressIndex() const { return 0; }
  virtual QString GetCurrentImage_CompressedFileName() const { return QString(); }
  // True when the tree has no nodes.
  virtual bool isImageQueueEmpty() const { return queuedImages().empty(); }
  // The queued images in queue order (free slots left out).
  virtual std::vector<QueuedImage> queuedImages() const = 0;
  // The viewer of a queue slot, or nullptr.
  virtual ViewerLink* viewerAt(int32_t index) const = 0;
  // The current image's viewer; nullptr when the tree is empty.
  ViewerLink* currentViewer() const {
    const int32_t index = GetCurrentViewerIndex();
    return index < 0 ? nullptr : viewerAt(index);
  }
  // The workspace that holds the child windows.
  virtual QMdiArea* workspace() const = 0;
  // Selects, first to last, every node of the image tree whose text is
  // `text`, which makes that image the current one.
  virtual void selectImageNodes(const QString& text) { (void)text; }
  // The border operations on the current viewer's outline: the object cut
  // out with its edge drawn in a chosen colour, and the object's mask. Each
  // checks its inputs, reports its failures and queues its own result.
  virtual void BorderImage_Click() {}
  virtual void BorderMask_Click() {}

  // ---- the file-list tree, the read-outs and the status bar ----
  // What the viewers (and a dialog's image list) change in the main window.
  // A stand-in may leave them as they are: they do nothing.

  // "Lock Input" is checked: activating a viewer leaves the current image.
  virtual bool LockInput() const { return false; }
  // Selects the tree's node of that text, which makes its image the current
  // one; false when no node has that text.
  virtual bool SelectImageNode(const QString& /*text*/) { return false; }
  // The tree's Tag: the queue index last made current, as text.
  virtual void SetTreeTag(const QString& /*tag*/) {}
  // Removes the tree's node of that text (a closed viewer's).
  virtual void RemoveImageNode(const QString& /*text*/) {}
  // Titles the main window with the current image's name.
  virtual void ShowCurrentCaption() {}
  // The pixel read-out boxes of the toolbar, each text whole ("Column: 4").
  virtual void ShowReadOut(const QString& /*column*/, const QString& /*row*/, const QString& /*red*/,
                           const QString& /*green*/, const QString& /*blue*/) {}
  // Panel n (1 to 10) of the status bar.
  virtual void SetStatusPanel(int /*n*/, const QString& /*text*/) {}
  // The toolbar's band buttons: enabled for three-band images only.
  virtual void SetBandButtons(int32_t /*bands*/) {}
  // The viewers' right-click menu at `globalPos`, its mesh item checked or not.
  virtual void ShowMeshMenu(bool /*checked*/, const QPoint& /*globalPos*/) {}
};

// The main window as the windows below it see it. Set by the main window at
// start (and by tests). A window that needs it before then loads it through
// the loader the main window's layer installs, as a child window's first
// reference loads its parent; with neither, asking is a programming error.
MainWindowLink& mainWindow();
// Answers nullptr before a main window is set (never loads one).
MainWindowLink* mainWindowIfAny();
void setMainWindow(MainWindowLink* link);
using MainWindowLoader = MainWindowLink& (*)();
void setMainWindowLoader(MainWindowLoader loader);

}  // namespace forms
