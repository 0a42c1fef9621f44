// What viewers tell the dialogs: the viewer emits, the dialogs that care
// subscribe. viewer/ never names a dialog.
#pragma once

#include <QObject>

namespace forms {

class frmViewer;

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
  void mouseReleased(forms::frmViewer* viewer);
};

}  // namespace forms
