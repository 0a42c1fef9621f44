// What viewers tell the dialogs: the viewer emits, and viewer/ never names a
// dialog. The main window relays both signals to the dialogs in one fixed
// order (its RefreshDialogImageLists and RefreshDialogPositions): a dialog
// that must follow a viewer is added there, and does not connect itself, so
// that the order does not depend on which dialog loaded first.
#pragma once

#include <QObject>

#include "forms/ViewerLink.h"

namespace forms {

class ViewerEvents : public QObject {
  Q_OBJECT
 public:
  static ViewerEvents& instance();

 signals:
  // A viewer was activated or clicked, or the tree's selection changed:
  // dialogs that list the queued images refresh them (UpdateImageList).
  void imageListsChanged();
  // A mouse button was released over a viewer, after the viewer stored the
  // position, rectangle, outline or mesh point: dialogs that follow the
  // viewer's position repaint (Refresh).
  void mouseReleased(forms::ViewerLink* viewer);
};

}  // namespace forms
