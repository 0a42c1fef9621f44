// The main window's side of the image queue: queueing an image (its slot,
// display copy, viewer and tree node), the getters of the current image,
// Delete, Delete all and the click in the tree.

#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/restoration/frmRestoration.h"
#include "dialogs/utilities/frmUtilities.h"
#include "forms/OperationRunner.h"
#include "mainwindow/FileListTree.h"
#include "mainwindow/frmMain.h"
#include "platform/MessageBox.h"
#include "viewer/ImageQueue.h"

namespace {

struct QueueFailure {
  QString description;
};

// Gives a slot back: one added at the end goes again, a reused one is free.
void giveBackSlot(int16_t index, bool added) {
  if (added && static_cast<size_t>(index) + 1 == ImageQueue.size()) {
    ImageQueue.pop_back();
    Viewers.pop_back();
  } else if (auto* e = queueEntry(index)) {
    *e = ImageQueueEntry{};
    e->Free = true;
    e->Image = e->DisplayImage = e->DisplayHandle = -1;
  }
  LastQueueIndex = static_cast<int16_t>(static_cast<int>(ImageQueue.size()) - 1);
}

// The text after the last "/": on Linux a backslash is part of a name.
QString fileNamePart(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

namespace forms {

namespace {

// Runs a clean-up step; its failure stops nothing.
template <class F>
void quietly(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

void showFailure(frmMain& m, const QString& text) {
  platform::msgBox(text, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), &m);
}

// The description of the failure being handled.
QString currentFailure() {
  try {
    throw;
  } catch (const QueueFailure& f) {
    return f.description;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return forms::bridgeErrorText();
  }
}

// What one queueing has made so far; a failing step undoes all of it.
struct Queueing {
  int32_t input = 0;
  int16_t index = 0;
  bool slotAdded = false;
  int32_t copy = 0, shown = 0, display = 0, handle = 0;
  frmViewer* viewer = nullptr;

  void undo() {
    if (viewer) viewer->Abandon();
    auto& op = ImagingOp();
    quietly([&] { if (handle) op.Delete_DisplayImage(handle); });
    quietly([&] { if (display) op.Delete_Image(display); });
    quietly([&] { if (shown && shown != copy) op.Delete_Image(shown); });
    quietly([&] { if (copy) op.Delete_Image(copy); });
    quietly([&] { op.Delete_Image(input); });
    Viewers[index] = nullptr;
    giveBackSlot(index, slotAdded);
  }
};

// The lowest free slot, else a new one; false (the image freed, the
// failure shown) when the queue is full.
bool takeSlot(frmMain& m, Queueing& q) {
  const size_t slotsBefore = LastQueueIndex == -1 ? 0 : ImageQueue.size();
  try {
    q.index = AllocateQueueSlot();
  } catch (const std::exception& e) {
    ImagingOp().Delete_Image(q.input);
    showFailure(m, QString::fromUtf8(e.what()));
    return false;
  }
  q.slotAdded = ImageQueue.size() > slotsBefore;
  LastQueueIndex = q.index;
  return true;
}

// A reused slot keeps nothing of its former image.
void setCompressedData(ImageQueueEntry& slot, int32_t wParam) {
  slot.CompressIndex = wParam > 0 ? static_cast<int16_t>(std::min(wParam, 32767)) : 0;
  slot.CompressedFileName = wParam > 0 ? LastCompressedFile : QString();
}

// The file an image is read from, the same however the path names it (a
// link, "..", a relative path); the cleaned absolute path of a file that is
// not there.
QString filePathKey(const QString& path) {
  const QFileInfo file(path);
  const QString canonical = file.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(file.absoluteFilePath()) : canonical;
}

// A file is listed under its file name; one whose name is listed already
// (another file of that name, or a result named so) gets the first free
// number before its extension ("camera (2).pgm"). A result is listed under
// its name and slot.
QString displayName(const FileListTree& tree, const QString& ImageName, int32_t wParam, int16_t index) {
  if (wParam != -1) return ImageName + QString::number(index);
  const QString name = fileNamePart(ImageName);
  if (!tree.nodeByKey(name)) return name;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  for (int n = 2;; ++n) {
    const QString numbered = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
    if (!tree.nodeByKey(numbered)) return numbered;
  }
}

// A file that is open already, or a result's name the tree lists already,
// is refused before any server work: the image is freed and the slot given
// back. True when refused.
bool refuseListed(frmMain& m, Queueing& q, const QString& name, const QString& file, int32_t wParam) {
  bool listed = false;
  if (wParam == -1) {
    for (size_t i = 0; i < ImageQueue.size() && !listed; ++i)
      listed = static_cast<int>(i) != q.index && !ImageQueue[i].Free && ImageQueue[i].FilePath == file &&
               viewerAt(static_cast<int>(i));
  } else {
    listed = m.FileListTreeView->nodeByKey(name) != nullptr;
  }
  if (!listed) return false;
  ImagingOp().Delete_Image(q.input);
  giveBackSlot(q.index, q.slotAdded);
  showFailure(m, wParam == -1 ? QStringLiteral("File already opened!")
                              : QStringLiteral("Key is not unique in collection"));
  return true;
}

// The BYTE display copy (from the log remap in LogRemapBand for -2).
// The remap reads its input and leaves it as it is, so an ordinary image is
// remapped straight from the queued one: a copy of it first would only cost
// the time and memory of a whole image more.
void makeDisplayCopy(Queueing& q, int32_t wParam) {
  auto& op = ImagingOp();
  if (wParam != -2) {
    q.display = op.CondRemap_Image(q.input, 0, 0, 255);
    if (q.display == 0) throw QueueFailure{forms::bridgeErrorText()};
    return;
  }
  q.copy = op.Duplicate_Image(q.input);
  if (q.copy == 0) throw QueueFailure{forms::bridgeErrorText()};
  q.shown = op.Log_Remap(q.copy, LogRemapBand);
  if (q.shown == 0) throw QueueFailure{forms::bridgeErrorText()};
  op.Delete_Image(q.copy);
  q.copy = 0;
  q.display = op.CondRemap_Image(q.shown, 0, 0, 255);
  if (q.display == 0) throw QueueFailure{forms::bridgeErrorText()};
  op.Delete_Image(q.shown);
  q.shown = 0;
}

// The hand-over to the viewer. Its sizes are signed 16-bit: a larger
// image overflows, and the user is told which side does.
void setPendingSize(const Queueing& q) {
  auto& op = ImagingOp();
  const int32_t rows = op.GetNoOfRows_Image(q.input);
  const int32_t cols = op.GetNoOfCols_Image(q.input);
  if (rows < 1 || cols < 1) throw QueueFailure{forms::bridgeErrorText()};
  if (rows > 32767 || cols > 32767) {
    const bool wide = cols > 32767;
    throw QueueFailure{
        QStringLiteral("Overflow\nThe image is %1 pixels %2; a viewer shows images of at most "
                       "32767 x 32767 pixels.")
            .arg(wide ? cols : rows)
            .arg(wide ? QStringLiteral("wide") : QStringLiteral("high"))};
  }
  PendingHeight = static_cast<int16_t>(rows);
  PendingWidth = static_cast<int16_t>(cols);
  PendingDisplayImage = q.display;
  PendingDisplayHandle = 0;
}

// The viewer; its load renders the display copy.
void openViewer(frmMain& m, Queueing& q) {
  q.viewer = new frmViewer();
  m.Workspace->addSubWindow(q.viewer);
  q.viewer->hide();
  q.handle = PendingDisplayHandle;
  if (q.handle == 0) throw QueueFailure{forms::bridgeErrorText()};
  q.viewer->Tag = QString::number(q.index);
}

// The queue's entry.
void fillEntry(const Queueing& q, int32_t wParam) {
  ImageQueueEntry& slot = ImageQueue[q.index];
  slot.Image = q.input;
  slot.DisplayImage = q.display;
  slot.DisplayHandle = q.handle;
  slot.Height = PendingHeight;
  slot.Width = PendingWidth;
  slot.DataType = static_cast<int16_t>(ImagingOp().GetDataType_Image(q.input));
  slot.LogRemapped = wParam == -2;
  // An image opened from a file (-1) is kept by its file; a result is not.
  slot.Unsaved = wParam != -1;
  slot.Free = false;
  Viewers[q.index] = q.viewer;
}

// Caption and node; the first image is always made current, a
// later one only with "Lock Input" unchecked.
void listInTree(frmMain& m, frmViewer* viewer, const QString& name, int16_t index) {
  viewer->setWindowTitle(name);
  FileListTree* tree = m.FileListTreeView;
  const bool first = tree->nodeCount() == 0;
  QTreeWidgetItem* node = tree->addNode(name, name);
  FileListTree::setTag(node, index);
  if (first) tree->selectNode(node);
  if (m.CheckLockInput->checkState() == Qt::Unchecked) {
    tree->Tag = QString::number(index);
    for (int i = 0; i < tree->nodeCount(); ++i) {
      if (FileListTree::text(tree->node(i)) == viewer->windowTitle()) tree->selectNode(tree->node(i));
    }
  }
}

// The viewer shows, scaled down to the workspace when its image is
// larger, placed inside it, active and with the focus. The status bar
// describes it at once, also where the window system hands the focus over
// later. The dialog whose Apply made the image (the active window of the
// workspace, when it is no viewer) stays usable for the next Apply: the
// viewer is placed beside it, and where there is no room for that, the
// dialog stays in front of it.
void showViewer(frmMain& m, frmViewer* viewer, QMdiSubWindow* dialog) {
  viewer->show();
  const bool clear = viewer->PlaceInWorkspace(dialog ? dialog->geometry() : QRect());
  m.Workspace->setActiveSubWindow(viewer);
  viewer->client()->setFocus();
  if (FocusedViewerIndex != viewer->index()) viewer->Form_GotFocus();
  if (dialog && !clear) dialog->raise();
}

// The dialog that is queueing an image: the workspace's active window when
// it is a shown dialog, not a viewer.
QMdiSubWindow* queueingDialog(const frmMain& m) {
  QMdiSubWindow* w = m.Workspace->activeSubWindow();
  return w && w->isVisible() && !qobject_cast<frmViewer*>(w) ? w : nullptr;
}

}  // namespace

void frmMain::AddImage2Queue(int32_t inputImage, const QString& ImageName, int32_t wParam) {
  if (wParam < -2) wParam = 0;
  // A handle of 0 or less names no image: refused before a slot is taken.
  if (inputImage <= 0) {
    showFailure(*this, forms::withApplyReason(forms::bridgeErrorText()));
    return;
  }
  QMdiSubWindow* dialog = queueingDialog(*this);
  Queueing q;
  q.input = inputImage;
  if (!takeSlot(*this, q)) return;
  setCompressedData(ImageQueue[q.index], wParam);
  const QString file = wParam == -1 ? filePathKey(ImageName) : QString();
  const QString name = displayName(*FileListTreeView, ImageName, wParam, q.index);
  if (refuseListed(*this, q, name, file, wParam)) return;
  ImageQueue[q.index].FilePath = file;
  try {
    makeDisplayCopy(q, wParam);
    setPendingSize(q);
    openViewer(*this, q);
    fillEntry(q, wParam);
  } catch (...) {
    // Everything done so far is undone; the caller's image goes too.
    const QString description = currentFailure();
    q.undo();
    showFailure(*this, description);
    return;
  }
  listInTree(*this, q.viewer, name, q.index);
  showViewer(*this, q.viewer, dialog);
}

int32_t frmMain::GetCurrentImage() const {
  QTreeWidgetItem* n = FileListTreeView->selectedNode();
  if (!n) return 0;
  const ImageQueueEntry* e = queueEntry(FileListTree::tag(n));
  return e ? e->Image : 0;
}

int32_t frmMain::GetCurrentViewerIndex() const {
  QTreeWidgetItem* n = FileListTreeView->selectedNode();
  return n ? FileListTree::tag(n) : -1;
}

int32_t frmMain::GetCurrentImage_CompressIndex() const {
  QTreeWidgetItem* n = FileListTreeView->selectedNode();
  if (!n) return 0;
  const ImageQueueEntry* e = queueEntry(FileListTree::tag(n));
  return e ? e->CompressIndex : 0;
}

QString frmMain::GetCurrentImage_CompressedFileName() const {
  QTreeWidgetItem* n = FileListTreeView->selectedNode();
  if (!n) return {};
  const ImageQueueEntry* e = queueEntry(FileListTree::tag(n));
  return e ? e->CompressedFileName : QString();
}

QString frmMain::GetCurrentImageString() const {
  QTreeWidgetItem* n = FileListTreeView->selectedNode();
  return n ? FileListTree::text(n) : QString();
}

std::vector<QueuedImage> frmMain::queuedImages() const {
  std::vector<QueuedImage> out;
  for (size_t i = 0; i < ImageQueue.size(); ++i) {
    if (ImageQueue[i].Free) continue;
    frmViewer* v = ::viewerAt(static_cast<int>(i));
    if (!v) continue;
    out.push_back({static_cast<int32_t>(i), v->windowTitle(), ImageQueue[i].Image});
  }
  return out;
}

frmViewer* frmMain::viewerAt(int32_t index) const { return ::viewerAt(index); }

void frmMain::selectImageNodes(const QString& text) {
  const int count = FileListTreeView->nodeCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* n = FileListTreeView->node(i);
    if (n && FileListTree::text(n) == text) FileListTreeView->selectNode(n);
  }
}

bool frmMain::isImageQueueEmpty() const { return FileListTreeView->nodeCount() == 0; }

int32_t frmMain::RemoveFromImageQueue(int32_t fIndex) {
  if (frmViewer* v = viewerAt(fIndex)) v->close();
  return 0;
}

void frmMain::DeleteImage_Click() {
  if (QTreeWidgetItem* n = FileListTreeView->selectedNode()) RemoveFromImageQueue(FileListTree::tag(n));
}

void frmMain::DeleteAllImage_Click() {
  if (FileListTreeView->nodeCount() == 0) return;
  // Asked only when a result would be lost.
  if (anyUnsavedImage()) {
    const auto answer =
        platform::msgBox("Images that have not been saved will be lost. Really Delete All?",
                         platform::MsgButtons::YesNo, platform::MsgIcon::None, "Delete all images...", this);
    if (answer != platform::MsgAnswer::Yes) return;
  }
  for (size_t i = 0; i < Viewers.size(); ++i) {
    if (frmViewer* v = viewerAt(static_cast<int>(i))) v->closeWithoutQuestion();
  }
}

void frmMain::FileListTreeView_Click() {
  QTreeWidgetItem* n = FileListTreeView->selectedNode();
  if (!n) return;
  const int index = FileListTree::tag(n);
  frmViewer* v = viewerAt(index);
  if (v) FileListTreeView->Tag = v->Tag;
  if (v) {
    v->show();
    Workspace->setActiveSubWindow(v);
  }
  ShowCurrentCaption();
  RefreshDialogImageLists();
}

void frmMain::ShowCurrentCaption() {
  if (FileListTreeView->nodeCount() == 0) setWindowTitle(kCaption);
  else setWindowTitle(QString(kCaption) + " - " + GetCurrentImageString());
}

void frmMain::RefreshDialogImageLists() {
  auto observe = [](const char* form) {
    if (DialogRefreshObserver) DialogRefreshObserver(QString::fromLatin1(form));
  };
  if (AnalysisLoaded) quietly([&] {
      observe("frmAnalysis");
      ::frmAnalysis().UpdateImageList();
    });
  if (UtilitiesLoaded) quietly([&] {
      observe("frmUtilities");
      if (UtilitiesImageListUpdater) UtilitiesImageListUpdater();
      else if (auto* utilities = loadedForm<frmUtilities>()) utilities->UpdateImageList();
    });
  if (RestorationPanel == QLatin1String("Frequency Filters")) quietly([&] {
      observe("frmRestoration");
      ::frmRestoration().UpdateImageList();
    });
}

}  // namespace forms
