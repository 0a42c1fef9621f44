// The image queue: slots, the display copy, the viewer and the tree node of
// every queued image; the getters of the current image; Delete, Delete all
// and the click in the tree.
#include "mainwindow/ImageQueue.h"

#include <QMdiArea>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/restoration/frmRestoration.h"
#include "mainwindow/FileListTree.h"
#include "mainwindow/frmMain.h"
#include "platform/MessageBox.h"

std::vector<ImageQueueEntry> ImageQueue;
std::vector<QPointer<forms::frmViewer>> Viewers;
int16_t LastQueueIndex = -1;
int16_t PendingWidth = 0;
int16_t PendingHeight = 0;
int32_t PendingDisplayImage = 0;
int32_t PendingDisplayHandle = 0;

int16_t AllocateQueueSlot() {
  if (LastQueueIndex == -1) {
    ImageQueue.assign(1, ImageQueueEntry{});
    Viewers.assign(1, nullptr);
    return 0;
  }
  for (size_t i = 0; i < ImageQueue.size(); ++i) {
    if (ImageQueue[i].Free) {
      ImageQueue[i].Free = false;
      return static_cast<int16_t>(i);
    }
  }
  if (ImageQueue.size() >= 32767) throw std::overflow_error("Overflow");
  ImageQueue.emplace_back();
  Viewers.emplace_back(nullptr);
  return static_cast<int16_t>(ImageQueue.size() - 1);
}

forms::frmViewer* viewerAt(int index) {
  if (index < 0 || static_cast<size_t>(index) >= Viewers.size()) return nullptr;
  forms::frmViewer* v = Viewers[index];
  return v && !v->unloaded() ? v : nullptr;
}

ImageQueueEntry* queueEntry(int index) {
  if (index < 0 || static_cast<size_t>(index) >= ImageQueue.size()) return nullptr;
  return &ImageQueue[index];
}

namespace {

// The description of a failed server call: the text of the bridge's code
// (code 3's when none is set).
QString bridgeFailure() {
  auto& op = ImagingOp();
  int code = static_cast<int>(op.Get_Last_Error().number());
  if (code == 0) code = 3;
  return QString::fromStdString(op.Get_Error_String(static_cast<int16_t>(code)));
}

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

QString fileNamePart(const QString& path) {
  const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

namespace forms {

void frmMain::AddImage2Queue(int32_t inputImage, const QString& ImageName, int32_t wParam) {
  auto& op = ImagingOp();
  if (wParam < -2) wParam = 0;
  // A handle of 0 or less names no image: refused before a slot is taken.
  if (inputImage <= 0) {
    platform::msgBox(bridgeFailure(), platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
    return;
  }

  // 1. The slot.
  const size_t slotsBefore = LastQueueIndex == -1 ? 0 : ImageQueue.size();
  int16_t index = 0;
  try {
    index = AllocateQueueSlot();
  } catch (const std::exception& e) {
    op.Delete_Image(inputImage);
    platform::msgBox(QString::fromUtf8(e.what()), platform::MsgButtons::OK,
                     platform::MsgIcon::None, QString(), this);
    return;
  }
  const bool slotAdded = ImageQueue.size() > slotsBefore;
  LastQueueIndex = index;
  ImageQueueEntry& slot = ImageQueue[index];

  // 2. Compressed-data fields (a reused slot keeps nothing of its former image).
  slot.CompressIndex = wParam > 0 ? static_cast<int16_t>(std::min(wParam, 32767)) : 0;
  slot.CompressedFileName = wParam > 0 ? LastCompressedFile : QString();

  // 3. Display name; the tree's keys are checked before any server work.
  const QString name = wParam == -1 ? fileNamePart(ImageName) : ImageName + QString::number(index);
  if (FileListTreeView->nodeByKey(name)) {
    op.Delete_Image(inputImage);
    giveBackSlot(index, slotAdded);
    platform::msgBox(wParam == -1 ? QStringLiteral("File already opened!")
                                  : QStringLiteral("Key is not unique in collection"),
                     platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
    return;
  }

  int32_t copy = 0, shown = 0, display = 0, handle = 0;
  frmViewer* viewer = nullptr;
  try {
    // 4. The display copy.
    copy = op.Duplicate_Image(inputImage);
    if (copy == 0) throw QueueFailure{bridgeFailure()};
    shown = copy;
    if (wParam == -2) {
      shown = op.Log_Remap(copy, LogRemapBand);
      if (shown == 0) throw QueueFailure{bridgeFailure()};
      op.Delete_Image(copy);
      copy = 0;
    }
    display = op.CondRemap_Image(shown, 0, 0, 255);
    if (display == 0) throw QueueFailure{bridgeFailure()};
    op.Delete_Image(shown);
    if (shown == copy) copy = 0;
    shown = 0;

    // 5. The size.
    const int32_t rows = op.GetNoOfRows_Image(inputImage);
    const int32_t cols = op.GetNoOfCols_Image(inputImage);
    if (rows < 1 || cols < 1) throw QueueFailure{bridgeFailure()};
    if (rows > 32767 || cols > 32767) throw QueueFailure{QStringLiteral("Overflow")};
    PendingHeight = static_cast<int16_t>(rows);
    PendingWidth = static_cast<int16_t>(cols);
    PendingDisplayImage = display;
    PendingDisplayHandle = 0;

    // 6. The viewer; its load renders the display copy.
    viewer = new frmViewer();
    Workspace->addSubWindow(viewer);
    viewer->hide();
    handle = PendingDisplayHandle;
    if (handle == 0) throw QueueFailure{bridgeFailure()};
    viewer->Tag = QString::number(index);

    // 7. The entry.
    slot.Image = inputImage;
    slot.DisplayImage = display;
    slot.DisplayHandle = handle;
    slot.Height = PendingHeight;
    slot.Width = PendingWidth;
    slot.DataType = static_cast<int16_t>(op.GetDataType_Image(inputImage));
    slot.LogRemapped = wParam == -2;
    slot.Free = false;
    Viewers[index] = viewer;
  } catch (...) {
    QString description;
    try {
      throw;
    } catch (const QueueFailure& f) {
      description = f.description;
    } catch (const std::exception& e) {
      description = QString::fromUtf8(e.what());
    } catch (...) {
      description = bridgeFailure();
    }
    // Everything done so far is undone; the caller's image goes too.
    if (viewer) viewer->Abandon();
    auto quietly = [](auto&& f) {
      try {
        f();
      } catch (...) {
      }
    };
    quietly([&] { if (handle) op.Delete_DisplayImage(handle); });
    quietly([&] { if (display) op.Delete_Image(display); });
    quietly([&] { if (shown && shown != copy) op.Delete_Image(shown); });
    quietly([&] { if (copy) op.Delete_Image(copy); });
    quietly([&] { op.Delete_Image(inputImage); });
    Viewers[index] = nullptr;
    giveBackSlot(index, slotAdded);
    platform::msgBox(description, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
    return;
  }

  // 8. Caption.
  viewer->setWindowTitle(name);
  // 9, 10. The node; the first image is always made current.
  const bool first = FileListTreeView->nodeCount() == 0;
  QTreeWidgetItem* node = FileListTreeView->addNode(name, name);
  FileListTree::setTag(node, index);
  if (first) FileListTreeView->selectNode(node);
  // 11. With "Lock Input" unchecked the new image becomes current.
  if (CheckLockInput->checkState() == Qt::Unchecked) {
    FileListTreeView->Tag = QString::number(index);
    for (int i = 0; i < FileListTreeView->nodeCount(); ++i) {
      if (FileListTree::text(FileListTreeView->node(i)) == viewer->windowTitle())
        FileListTreeView->selectNode(FileListTreeView->node(i));
    }
  }
  // 12. Show the viewer, active.
  viewer->show();
  Workspace->setActiveSubWindow(viewer);
  viewer->client()->setFocus();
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
  const auto answer =
      platform::msgBox("Images that have not been saved will be lost. Really Delete All?",
                       platform::MsgButtons::YesNo, platform::MsgIcon::None, "Delete all images...", this);
  if (answer != platform::MsgAnswer::Yes) return;
  for (size_t i = 0; i < Viewers.size(); ++i) {
    if (frmViewer* v = viewerAt(static_cast<int>(i))) v->close();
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
  auto quietly = [](auto&& f) {
    try {
      f();
    } catch (...) {
    }
  };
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
    });
  if (RestorationPanel == QLatin1String("Frequency Filters")) quietly([&] {
      observe("frmRestoration");
      ::frmRestoration().UpdateImageList();
    });
}

}  // namespace forms
