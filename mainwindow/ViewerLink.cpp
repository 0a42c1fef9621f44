// The main window as the viewers and the dialogs see it (MainWindowLink):
// the file-list tree, the read-out boxes, the status bar, the mesh menu; and
// the relay of the viewers' events to the dialogs, in their fixed order.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>

#include "common/Globals.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/restoration/frmRestoration.h"
#include "forms/MeshPointInput.h"
#include "forms/ViewerEvents.h"
#include "mainwindow/FileListTree.h"
#include "mainwindow/frmMain.h"
#include "viewer/frmViewer.h"

namespace forms {

bool frmMain::LockInput() const { return CheckLockInput->checkState() != Qt::Unchecked; }

bool frmMain::SelectImageNode(const QString& text) {
  bool found = false;
  for (int i = 0; i < FileListTreeView->nodeCount(); ++i) {
    if (FileListTree::text(FileListTreeView->node(i)) != text) continue;
    FileListTreeView->selectNode(FileListTreeView->node(i));
    found = true;
  }
  return found;
}

void frmMain::SetTreeTag(const QString& tag) { FileListTreeView->Tag = tag; }

void frmMain::RemoveImageNode(const QString& text) {
  for (int i = 0; i < FileListTreeView->nodeCount(); ++i) {
    if (FileListTree::text(FileListTreeView->node(i)) == text) {
      // With "Lock Input" on, closing the image just pointed at (a click on
      // its close box or its node selects it first) gives the selection back
      // to the image the user worked on before.
      FileListTreeView->removeNode(FileListTreeView->node(i), LockInput());
      return;
    }
  }
}

void frmMain::ShowReadOut(const QString& column, const QString& row, const QString& red,
                          const QString& green, const QString& blue) {
  TextColumn->setText(column);
  TextRow->setText(row);
  TextRed->setText(red);
  TextGreen->setText(green);
  TextBlue->setText(blue);
}

void frmMain::SetStatusPanel(int n, const QString& text) { sbPanels.setText(n, text); }

void frmMain::ShowMeshMenu(bool checked, const QPoint& globalPos) {
  mnuMesh->setChecked(checked);
  mnuShowMesh->popup(globalPos);
}

void frmMain::RefreshDialogPositions() {
  auto quietly = [](auto&& f) {
    try {
      f();
    } catch (...) {
    }
  };
  if (RestorationPanel == QLatin1String("Notch")) quietly([] { ::frmRestoration().Refresh(); });
  if (AnalysisLoaded) quietly([] { ::frmAnalysis().Refresh(); });
}

void frmMain::wireViewerEvents() {
  auto& events = ViewerEvents::instance();
  connect(&events, &ViewerEvents::imageListsChanged, this, [this] { RefreshDialogImageLists(); });
  connect(&events, &ViewerEvents::mouseReleased, this, [this] { RefreshDialogPositions(); });
  setMeshPointInput([]() -> MeshPointInput& { return ::frmRestoration(); });
}

}  // namespace forms
