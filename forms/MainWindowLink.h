// What the windows below the main window need of it: the current image, the
// queue and the workspace. frmMain implements it; tests put a stand-in in its
// place. Nothing in forms/, viewer/ or dialogs/ includes the main window.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

class QMdiArea;

namespace forms {

class frmViewer;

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
  virtual int32_t GetCurrentImage_CompressIndex() const = 0;
  virtual QString GetCurrentImage_CompressedFileName() const = 0;
  // True when the tree has no nodes.
  virtual bool isImageQueueEmpty() const = 0;
  // The queued images in queue order (free slots left out).
  virtual std::vector<QueuedImage> queuedImages() const = 0;
  // The viewer of a queue slot, or nullptr.
  virtual frmViewer* viewerAt(int32_t index) const = 0;
  // The workspace that holds the child windows.
  virtual QMdiArea* workspace() const = 0;
  // Selects, first to last, every node of the image tree whose text is
  // `text`, which makes that image the current one.
  virtual void selectImageNodes(const QString& text) { (void)text; }
};

// The main window as the windows below it see it. Set by the main window at
// start (and by tests); asking before that is a programming error.
MainWindowLink& mainWindow();
// Answers nullptr before a main window is set.
MainWindowLink* mainWindowIfAny();
void setMainWindow(MainWindowLink* link);

}  // namespace forms
