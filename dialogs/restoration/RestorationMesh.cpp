// The Geometric Transforms tab: mesh warping with a mesh entered in the
// viewers, read from a file or made as a sine pattern.
#include <cmath>
#include <limits>

#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QFileInfo>

#include "bridge/QELT_OP.h"
#include "common/InstallFolder.h"
#include "common/Globals.h"
#include "common/NumberText.h"
#include "forms/DialogControls.h"
#include "dialogs/restoration/frmRestoration.h"
#include "forms/MainWindowLink.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "forms/ViewerLink.h"

namespace forms {

namespace {

const char* const kMeshFilter = "All Files (*.*)|*.*|";

// Makes the texts 2 through 16 for the column and row lists, fifteen entries in all, so list
// position 0 is size 2 and position 1 is size 3.
QStringList meshSizes() {
  QStringList s;
  for (int i = 2; i <= 16; ++i) s << QString::number(i);
  return s;
}

// A 3 x 3 mesh numbered in the order its points are entered.
QPixmap exampleMesh(QSize size) {
  QPixmap pm(size);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const int w = size.width(), h = size.height();
  // Point k sits in row k / 3 and column k % 3, at 20%, 50% or 80% of the width and height. For
  // example, k = 5 gives row 1, column 2, which is the point (0.8 w, 0.5 h).
  auto at = [&](int k) {
    const int r = k / 3, c = k % 3;
    return QPointF(w * (0.2 + 0.3 * c), h * (0.2 + 0.3 * r));
  };
  p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
  // The dashed gray path joins the points in entry order, 1 to 9. It includes the diagonal jumps
  // from the end of one row to the start of the next, so the picture shows the order in which
  // points are clicked.
  for (int k = 0; k < 8; ++k) p.drawLine(at(k), at(k + 1));
  p.setPen(QPen(Qt::black, 1));
  // Solid lines draw the grid itself: each row runs from its first point (3r) to its third (3r +
  // 2), and each column runs from its top point (c) to the point six later (c + 6).
  for (int r = 0; r < 3; ++r) p.drawLine(at(3 * r), at(3 * r + 2));
  for (int c = 0; c < 3; ++c) p.drawLine(at(c), at(c + 6));
  for (int k = 0; k < 9; ++k) {
    p.setBrush(Qt::red);
    p.drawEllipse(at(k), 3, 3);
    // The labels are 1-based (k + 1) and sit a little up and to the right of each dot, matching
    // the numbering the note beside the picture refers to.
    p.drawText(at(k) + QPointF(4, -4), QString::number(k + 1));
  }
  return pm;
}

}  // namespace

// Builds the Geometric Transforms controls on fraGeometricTransforms, wires each control to its
// handler, and registers the single mesh-warping operation with its reset steps.
void frmRestoration::buildMeshPanel() {
  QWidget* g = fraGeometricTransforms;
  auto* left = new QGroupBox(g);
  place(left, 120, 120, 2895, 6855);
  optNewMesh = named(optionAt(left, nullptr, "Enter a new mesh file", 120, 360, 2600), "optNewMesh");
  optExistMesh = named(optionAt(left, nullptr, "Use an existing mesh file", 120, 840, 2600), "optExistMesh");
  optSineMesh = named(optionAt(left, nullptr, "Create a sine mesh", 120, 1320, 2600), "optSineMesh");
  Label47 = labelAt(left, "Notes:", 120, 2040, 2600);
  Label60 = labelAt(left, "1) Right click on the image to show select box to turn on/off the mesh display, then left-click to do it.", 120, 2400, 2640, 1500);
  Label25 = labelAt(left, "2) Only NxN meshes are supported.", 120, 4000, 2640, 500);
  for (QLabel* l : {Label47, Label60, Label25}) {
    l->setStyleSheet("color: red;");
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

  labelAt(g, "Direction", 3240, 120, 2000);
  // Direction position 1 (Irregular -> Regular) makes meshWarping call Mesh_Warping; position 0
  // makes it call Mesh_WarpingRI.
  cmbResGeoDirection = named(listAt(g, {"Regular -> Irregular", "Irregular -> Regular"}, "", 3240, 400, 2400, false, ListStart::Typed), "cmbResGeoDirection");
  labelAt(g, "Gray value interpolation method", 5880, 120, 3000);
  // The list position plus one is the interpolation method that meshWarping passes on, so
  // bilinear, at position 1, is method 2.
  cmbResGeoInterpolation = named(listAt(g, {"nearest neighbor (quick)", "bilinear interpolation (slow)",
                                 "neighborhood average (medium)"}, "", 5880, 400, 3000, false, ListStart::Typed), "cmbResGeoInterpolation");

  fraMeshFile = new QGroupBox("Mesh File", g);
  place(fraMeshFile, 3240, 840, 5655, 735);
  lblMeshFile = labelAt(fraMeshFile, "", 120, 300, 4080, 315);
  lblMeshFile->setFrameShape(QFrame::Panel);
  lblMeshFile->setFrameShadow(QFrame::Sunken);
  cmdMeshOpen = named(buttonAt(fraMeshFile, "Select", 4320, 270, 1215, 375), "cmdMeshOpen");

  fraNewMesh = new QGroupBox("New Mesh", g);
  place(fraNewMesh, 3240, 1680, 5655, 5295);
  lblMeshSize1 = labelAt(fraNewMesh, "Select number of columns", 120, 330, 1900);
  // The column and row lists share meshSizes, so equal positions always mean equal sizes.
  // meshSizeChanged relies on this when it copies a picked position from one list to the other.
  cmbMeshCol = named(listAt(fraNewMesh, meshSizes(), "", 2040, 300, 735, true, ListStart::Typed), "cmbMeshCol");
  lblMeshSize2 = labelAt(fraNewMesh, "and rows", 2880, 330, 700);
  cmbMeshRow = named(listAt(fraNewMesh, meshSizes(), "", 3600, 300, 735, true, ListStart::Typed), "cmbMeshRow");
  lblMeshSize3 = labelAt(fraNewMesh, "of mesh points.", 4440, 330, 1150);
  lblMeshNumber1 = labelAt(fraNewMesh, "This mesh requires ", 120, 780, 1500);
  lblMeshNumber = labelAt(fraNewMesh, "", 1680, 780, 600);
  lblMeshNumber2 = labelAt(fraNewMesh, "points.", 2340, 780, 700);
  lblPoint1 = labelAt(fraNewMesh, "For point", 120, 1230, 800);
  // The point list starts empty and cmdRedoMesh_Click empties it again. meshWarping requires its
  // item count to equal MeshColumns × MeshRows before it builds a mesh from MeshPoints.
  cmbMeshIndex = named(listAt(fraNewMesh, {}, "", 960, 1200, 855, false, ListStart::Typed), "cmbMeshIndex");
  lblPoint2 = labelAt(fraNewMesh, "column", 1920, 1230, 600);
  lblMeshCol = labelAt(fraNewMesh, "", 2580, 1230, 600);
  lblPoint3 = labelAt(fraNewMesh, "and row", 3240, 1230, 650);
  lblMeshRow = labelAt(fraNewMesh, "", 3960, 1230, 600);
  cmdRedoMesh = named(buttonAt(fraNewMesh, "Redo", 120, 1680, 1215, 375), "cmdRedoMesh");
  lblFinishMesh = labelAt(fraNewMesh, "", 1440, 1680, 4095, 600);
  lblFinishMesh->setStyleSheet("color: red;");
  lblFinishMesh->setWordWrap(true);
  lblFinishMesh->hide();
  cmdSaveMesh = named(buttonAt(fraNewMesh, "Save Mesh", 120, 2280, 1215, 375), "cmdSaveMesh");
  // Saving starts disabled. meshOptionClick and cmdRedoMesh_Click disable it again, and only a
  // mesh-warping run enables it.
  cmdSaveMesh->setEnabled(false);
  Label58 = labelAt(fraNewMesh, "Example: ", 120, 2880, 900);
  Picture3 = new QLabel(fraNewMesh);
  place(Picture3, 1080, 2760, 1800, 1800);
  // The pixmap is drawn at the label's size, so place must size Picture3 before exampleMesh is
  // called.
  Picture3->setPixmap(exampleMesh(Picture3->size()));
  Label59 = labelAt(fraNewMesh, "Press' Alt-key + Left-mouse-button' to enter the 3x3 mesh points in order shown", 3000, 2880, 2535, 1200);
  Label59->setStyleSheet("color: red;");
  Label59->setWordWrap(true);

  // The numbers passed here are what meshOptionClick tests: 0 is a new mesh entered by hand, 1 is
  // a mesh file, and 2 is a sine mesh.
  common::onOptionClick(optNewMesh, [this] { meshOptionClick(0); });
  common::onOptionClick(optExistMesh, [this] { meshOptionClick(1); });
  common::onOptionClick(optSineMesh, [this] { meshOptionClick(2); });
  // A pick from the list copies the list position to the other list; a change of text copies the
  // text itself. Each list gets both handlers.
  common::onListClick(cmbMeshCol, [this] { meshSizeChanged(cmbMeshCol, true); });
  common::onListChange(cmbMeshCol, [this] { meshSizeChanged(cmbMeshCol, false); });
  common::onListClick(cmbMeshRow, [this] { meshSizeChanged(cmbMeshRow, true); });
  common::onListChange(cmbMeshRow, [this] { meshSizeChanged(cmbMeshRow, false); });
  common::onListClick(cmbMeshIndex, [this] { cmbMeshIndex_Click(); });
  connect(cmdRedoMesh, &QPushButton::clicked, this, [this] { cmdRedoMesh_Click(); });
  connect(cmdMeshOpen, &QPushButton::clicked, this, [this] { cmdMeshOpen_Click(); });
  connect(cmdSaveMesh, &QPushButton::clicked, this, [this] { cmdSaveMesh_Click(); });

  // The tab's one operation, chosen with the tab. Reset lays the panel out
  // again and starts the point entry over.
  Operations.add({.code = RestorationOp::MeshWarping, .result = "mesh", .panel = 4,
                  .resets = {resetStep([this] { InitMeshPanel(); }), resetStep([this] { cmdRedoMesh_Click(); })},
                  .call = restorationCall([this](RestorationRun& r) { return meshWarping(r); })});
}

// Puts the panel back to its starting state: new-mesh entry, the first direction, bilinear
// interpolation, and a 3 × 3 size (position 1 of meshSizes).
void frmRestoration::InitMeshPanel() {
  common::selectOption(optNewMesh);
  common::setListIndex(cmbResGeoDirection, 0);
  common::setListIndex(cmbResGeoInterpolation, 1);
  common::setListIndex(cmbMeshRow, 1);
  common::setListIndex(cmbMeshCol, 1);
  // With the 3 × 3 start, the point-count label shows 9. If either text fails to parse, the label
  // and the size fields keep their old values.
  const auto rows = common::tryDouble(cmbMeshRow->currentText());
  const auto cols = common::tryDouble(cmbMeshCol->currentText());
  if (rows && cols) lblMeshNumber->setText(common::qFormatShortest(*rows * *cols));
  if (const auto r = common::tryInt16(cmbMeshRow->currentText())) MeshRows = *r;
  if (const auto c = common::tryInt16(cmbMeshCol->currentText())) MeshColumns = *c;
}

void frmRestoration::meshOptionClick(int option) {
  // The size lists serve both hand entry and the sine mesh. The file controls serve option 1 only,
  // and the point-entry controls serve option 0 only.
  const bool sizes = option != 1;
  const bool file = option == 1;
  const bool entry = option == 0;
  fraNewMesh->setEnabled(sizes);
  enableControls({cmbMeshCol, cmbMeshRow, lblMeshSize1, lblMeshSize2, lblMeshSize3}, sizes);
  enableControls({fraMeshFile, cmdMeshOpen, lblMeshFile}, file);
  enableControls({Label47, Label60, Label25, lblMeshNumber1, lblMeshNumber, lblMeshNumber2, lblPoint1, cmbMeshIndex,
                  lblPoint2, lblMeshCol, lblPoint3, lblMeshRow, Label58, Picture3, Label59, cmdRedoMesh}, entry);
  // Any switch of option disables saving until the next mesh-warping run.
  cmdSaveMesh->setEnabled(false);
  if (entry) {
    // Hand entry accepts only square meshes, so the rows are set to the column text before entry
    // starts over.
    if (cmbMeshRow->currentText() != cmbMeshCol->currentText())
      common::setListText(cmbMeshRow, cmbMeshCol->currentText());
    cmdRedoMesh_Click();
  }
}

// Keeps the column and row lists equal while a new mesh is entered by hand, updates the
// point-count label and the size field, and restarts point entry.
void frmRestoration::meshSizeChanged(QComboBox* list, bool picked) {
  // This only applies to hand entry. With the sine option the two sizes may differ, because this
  // method returns at once.
  if (!optNewMesh->isChecked()) return;
  // Setting the other list can call back into this method through that list's handler.
  // meshSizeBusy_ marks the nested call, so only the outermost call restarts entry and clears the
  // flag.
  const bool outermost = !meshSizeBusy_;
  meshSizeBusy_ = true;
  QComboBox* other = list == cmbMeshCol ? cmbMeshRow : cmbMeshCol;
  if (picked) {
    // A pick copies the position: picking 5 in the columns (position 3) picks 5 in the rows. Typed
    // text is copied as text instead. A pick with no position (-1) copies nothing.
    const int pos = common::listIndex(list);
    if (pos >= 0) common::setListIndex(other, pos);
  } else {
    common::setListText(other, list->currentText());
  }
  const auto a = common::tryDouble(cmbMeshCol->currentText());
  const auto b = common::tryDouble(cmbMeshRow->currentText());
  // The label shows the product of the two sizes, so 4 and 4 show 16. If either text is not a
  // number, the label keeps its old value.
  if (a && b) lblMeshNumber->setText(common::qFormatShortest(*a * *b));
  // Only the field of the list that changed is set here. cmdRedoMesh_Click below reads both lists
  // again anyway.
  if (const auto v = common::tryInt16(list->currentText())) (list == cmbMeshCol ? MeshColumns : MeshRows) = *v;
  if (outermost) {
    // A new size starts the entry again: points of the old size would not fit.
    cmdRedoMesh_Click();
    meshSizeBusy_ = false;
  }
}

// Shows the stored column and row of the picked point: item text k selects MeshPoints[2k] and
// MeshPoints[2k + 1], so item 3 reads entries 6 and 7.
void frmRestoration::cmbMeshIndex_Click() {
  const int pos = common::listIndex(cmbMeshIndex);
  if (pos < 0) return;
  const auto k = common::tryInt32(cmbMeshIndex->itemText(pos));
  // Items whose text is not a whole number, or is negative, are ignored.
  if (!k || *k < 0) return;
  const size_t i = static_cast<size_t>(*k);
  // Indices past the end of MeshPoints leave the labels as they were, so a point not yet stored
  // shows nothing new.
  if (2 * i < MeshPoints.size()) lblMeshCol->setText(QString::number(MeshPoints[2 * i]));
  if (2 * i + 1 < MeshPoints.size()) lblMeshRow->setText(QString::number(MeshPoints[2 * i + 1]));
}

// Starts point entry over. The reset steps and every size or option change call it.
void frmRestoration::cmdRedoMesh_Click() {
  lblFinishMesh->setText("Re-start to get the mesh points ... ");
  lblMeshRow->clear();
  lblMeshCol->clear();
  {
    // The blocker keeps the clear from firing cmbMeshIndex_Click on a list that is being emptied.
    QSignalBlocker quiet(cmbMeshIndex);
    cmbMeshIndex->clear();
  }
  cmdSaveMesh->setEnabled(false);
  MeshPointsEntered = 0;
  // MeshPoints shrinks to a single zero entry. MeshPointsEntered goes back to zero, so entry
  // counts from the first point again.
  MeshPoints.assign(1, 0);
  if (const auto r = common::tryInt16(cmbMeshRow->currentText())) MeshRows = *r;
  if (const auto c = common::tryInt16(cmbMeshCol->currentText())) MeshColumns = *c;
  // Repaints the current viewer, if there is one, after the points are cleared.
  repaintCurrentViewer();
}

// Reads the points of CurrentMesh from the imaging library into MeshPoints, takes the mesh size
// from its first two values, and repaints the viewer.
void frmRestoration::takeMeshPoints() {
  const qelt::Variant p = ImagingOp().Get_Mesh_Points(CurrentMesh);
  // Points are drawn in whole pixels; one far outside any image (a mesh file
  // may hold 1e38) is held at the edge of the 32-bit range.
  const auto whole = [](double v) -> int32_t {
    const double r = common::roundHalfEven(v);
    // The negated test also catches NaN, which becomes 0. Minus infinity and anything below the
    // range become the int32 minimum.
    if (!(r >= std::numeric_limits<int32_t>::min())) return std::isnan(r) ? 0 : std::numeric_limits<int32_t>::min();
    if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
  };
  // The first two values of p are taken as the column and row counts. The loop below copies them
  // back as the first two entries of MeshPoints.
  const int32_t cols = whole(p.at(0)), rows = whole(p.at(1));
  // A count of zero or less leaves MeshPoints and the size fields as they were.
  if (cols <= 0 || rows <= 0) return;
  // Two leading size entries plus two values per point: a 3 × 3 mesh gives 2 · 3 · 3 + 2 = 20
  // entries.
  const size_t n = 2 * static_cast<size_t>(cols) * static_cast<size_t>(rows) + 2;
  MeshPoints.assign(n, 0);
  for (size_t i = 0; i < n; ++i) MeshPoints[i] = whole(p.at(i));
  MeshColumns = static_cast<int16_t>(cols);
  MeshRows = static_cast<int16_t>(rows);
  repaintCurrentViewer();
}

// The open and save dialogs share this request: they start in the install folder's bin/mesh, list
// every file, and are owned by the dialog.
platform::FileDialogRequest frmRestoration::meshFileRequest(const QString& title) {
  platform::FileDialogRequest request;
  request.title = title;
  request.initialFolder = common::installFolder(QStringLiteral("bin/mesh"));
  request.filter = kMeshFilter;
  request.owner = this;
  return request;
}

// Does nothing when there is no main window or no current viewer.
void frmRestoration::repaintCurrentViewer() {
  if (MainWindowLink* main = mainWindowIfAny())
    if (ViewerLink* v = main->currentViewer()) v->Form_Paint();
}

void frmRestoration::cmdMeshOpen_Click() {
  try {
      const platform::FileDialogResult chosen = platform::fileDialogs().open(meshFileRequest(QStringLiteral("Open")));
    if (!chosen.accepted()) return;
    // The name and label are set before loading, so they show the chosen file even when loading
    // yields no mesh.
    MeshFileName = chosen.path;
    lblMeshFile->setText(QFileInfo(MeshFileName).completeBaseName());
    lblMeshFile->setToolTip(MeshFileName);
    CurrentMesh = ImagingOp().File_To_Mesh(MeshFileName.toStdString());
    // A zero mesh handle means nothing was loaded. MeshPoints and the size fields then keep their
    // earlier values.
    if (CurrentMesh == 0) return;
    // Any exception from the dialog or from loading ends the handler without a message.
    takeMeshPoints();
  } catch (...) {
  }
}

void frmRestoration::cmdSaveMesh_Click() {
  // A zero CurrentMesh means no mesh has been made, loaded or entered yet.
  if (CurrentMesh == 0) {
    platform::msgBox("Create mesh first please.", platform::MsgButtons::OK, platform::MsgIcon::None,
                     QString(), this);
    return;
  }
  const platform::FileDialogResult chosen = platform::fileDialogs().save(meshFileRequest(QStringLiteral("Save")));
  if (!chosen.accepted()) return;
  ImagingOp().Mesh_To_File(chosen.path.toStdString(), CurrentMesh);
  // Success or failure of the write is read from bridgeErrorCode, not from a return value. Any
  // nonzero code is shown with its text.
  if (bridgeErrorCode() != 0)
    platform::msgBox(bridgeErrorText(), platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
}

// Gets a mesh for the chosen option, enables saving, and warps the run's input image with that
// mesh in the chosen direction and interpolation.
int32_t frmRestoration::meshWarping(RestorationRun& r) {
  auto& op = ImagingOp();
  OperationRun& run = r.run;
  const int32_t input = r.input;
  if (optNewMesh->isChecked()) {
    if (cmbMeshRow->currentText().isEmpty() || cmbMeshCol->currentText().isEmpty())
      run.refuse("Please input the mesh row number and column number.");
    if (MeshRows != MeshColumns)
      run.refuse(
          "Only square meshes are supported for non-sine meshes at this time.\r\n"
          "Please set the number of rows of mesh points equal to the number of columns of mesh points.");
    // Every point must be entered first: for a 3 × 3 mesh, cmbMeshIndex must hold exactly 9 items.
    if (numberOf(cmbMeshIndex) != static_cast<double>(MeshColumns) * MeshRows)
      run.refuse("Please input all the mesh points.", platform::MsgIcon::Exclamation);
    CurrentMesh = op.Input_Mesh(MeshPoints);
  } else if (optSineMesh->isChecked()) {
    const int16_t rows = whole16Of(cmbMeshRow);
    CurrentMesh = op.Create_Mesh_Sine(rows, whole16Of(cmbMeshCol));
  }
  // With a mesh file chosen, no mesh is built here: CurrentMesh is the one cmdMeshOpen_Click
  // loaded, and it is zero if none was loaded.
  if (CurrentMesh == 0) run.refuse("input mesh data first");
  cmdSaveMesh->setEnabled(true);
  // The method is the list position plus one. No selection (-1) is treated as position 0, so it
  // gives method 1.
  const int method = std::max(0, cmbResGeoInterpolation->currentIndex()) + 1;
  // Direction position 1 calls Mesh_Warping. Any other position calls Mesh_WarpingRI, which takes
  // an extra argument of 1.
  if (cmbResGeoDirection->currentIndex() == 1) return op.Mesh_Warping(input, CurrentMesh, method);
  return op.Mesh_WarpingRI(input, CurrentMesh, method, 1);
}

}  // namespace forms
