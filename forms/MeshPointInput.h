// Where a viewer's mesh points go: Alt-clicks in a viewer while the
// geometric transforms panel is chosen enter the points of a mesh into the
// dialog that collects them. That dialog implements MeshPointInput; the main
// window names it (setMeshPointInput) so that the viewer does not.
#pragma once

#include <functional>

#include <QString>

namespace forms {

class MeshPointInput {
 public:
  virtual ~MeshPointInput() = default;
  // Shows the viewer's last position again.
  virtual void Refresh() = 0;
  // Shows `text` in the line that tells how far the mesh is.
  virtual void ShowMeshMessage(const QString& text) = 0;
  // Lists point `number` (1 for the first) and chooses it, its choice
  // handled as a user's (the point is stored in MeshPoints before).
  virtual void ListMeshPoint(int number) = 0;
};

// The dialog that takes the mesh points, loaded if need be; nullptr when
// none was named.
MeshPointInput* meshPointInput();
void setMeshPointInput(std::function<MeshPointInput&()> provider);

}  // namespace forms
