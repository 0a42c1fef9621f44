// The restoration dialog's Geometric Transforms tab: mesh entry in the
// viewers, sine and file meshes, and the warps.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTabBar>
#include <QTemporaryDir>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "dialogs/restoration/frmRestoration.h"
#include "mainwindow/FileListTree.h"
#include "server/Store.h"
#include "tests/mainwindow/Harness.h"
#include "viewer/frmViewer.h"

using namespace qelt::test;
using Dialog = forms::frmRestoration;

namespace {

// The dialog's general refusal; Apply shows it here when no mesh point has been entered at all.
const QString kGeneral = "Please check your input parameter(s).";
// Shown with the exclamation icon while fewer points are entered than rows times columns.
const QString kAllPoints = "Please input all the mesh points.";
// The finish label's text once the last point of a mesh is entered.
const QString kDone = "Done with mesh points. Please click 'Apply' to perform the operation.";

// MeshPoints, MeshColumns, MeshRows, MeshPointsEntered and RestorationPanel are globals the dialog
// writes, so each test depends on TearDown putting them back.
class Mesh : public MainWindowTest {
 protected:
  void TearDown() override {
    RestorationPanel.clear();
    // The lone 0 is what Redo Mesh also leaves: no mesh and no point entered.
    MeshPoints.assign(1, 0);
    MeshColumns = MeshRows = MeshPointsEntered = 0;
    MainWindowTest::TearDown();
  }
  static QStringList messages() { return fakes().messageBox->texts(); }
  static void clearMessages() { fakes().messageBox->shown.clear(); }
  // The user chooses the tab's item of the "Restoration" menu (tabs counted
  // from 1): the dialog shows, on that tab.
  static Dialog& dialogOnTab(int tab) {
    // Indexed by tab - 1, so dialogOnTab(4) chooses the Geometric Transforms item.
    static const char* const kItems[] = {"mnuResNoise", "mnuResSpatialFilters", "mnuResFreqFilters",
                                         "mnuResGeometricTransforms"};
    forms::frmMain& m = ::frmMain();
    EXPECT_TRUE(chooseFromMenuBar(m, m.control(kItems[tab - 1]))) << kItems[tab - 1];
    Dialog& d = ::frmRestoration();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.ResotortationTabStrip->currentIndex(), tab - 1);
    return d;
  }
  // The user's click on the dialog's tab `tab` (counted from 1).
  static void clickTab(Dialog& d, int tab) {
    qelt::test::clickTab(d.ResotortationTabStrip, tab - 1);
    EXPECT_EQ(d.ResotortationTabStrip->currentIndex(), tab - 1);
  }
  // Queues `image` under `name` (-1 for a name with a dot, 0 otherwise) and sizes its viewer to
  // cols x rows. The tests that Alt-click raw window points expect those points as the pixel
  // numbers in MeshPoints.
  static forms::frmViewer* queueImage(forms::frmMain& m, int32_t image, const QString& name, int cols, int rows) {
    m.AddImage2Queue(image, name, name.contains('.') ? -1 : 0);
    processEvents();
    forms::frmViewer* v = viewerAt(LastQueueIndex);
    v->SizeToImage(cols, rows);
    processEvents();
    return v;
  }
  // The user's click on the image with Alt held.
  static void altClick(forms::frmViewer* v, QPoint at) { click(v->client(), at, Qt::AltModifier); }
  // The handle at the last queue index, i.e. the output an Apply just queued.
  static int32_t lastQueued() { return ImageQueue[static_cast<size_t>(LastQueueIndex)].Image; }
  // Output names are read from the viewer's title, e.g. "g0_mesh" and the queue index.
  static QString lastName() { return viewerAt(LastQueueIndex)->windowTitle(); }
};

// The window position a viewer maps onto image pixel `p` (image `cols` x `rows`).
QPoint toWindow(forms::frmViewer* v, QPoint p, int cols, int rows) {
  // Maps one coordinate by pixel centres: (target + 0.5) scaled by display / size, less 0.5,
  // rounded. For target 256, display 400 and size 513: 256.5 * 400 / 513 = 200, less 0.5 is 199.5,
  // which lround takes to 200.
  auto one = [](int target, int display, int size) {
    // An unset display size, or one equal to the image's, maps each pixel onto itself.
    if (display <= 0 || display == size) return target;
    return static_cast<int>(std::lround((target + 0.5) * display / size - 0.5));
  };
  return QPoint(one(p.x(), v->DisplayWidth, cols), one(p.y(), v->DisplayHeight, rows));
}

// Band 0 as doubles, so that a difference of two images can go negative.
cv::Mat band0(int32_t h) {
  cv::Mat out;
  stored(h)->bands[0].convertTo(out, CV_64F);
  return out;
}

// The root of the mean squared difference of two same-sized images' band 0; at most 1.0 counts as
// the same image here.
double rms(int32_t a, int32_t b) {
  const cv::Mat d = band0(a) - band0(b);
  return std::sqrt(cv::mean(d.mul(d))[0]);
}

TEST_F(Mesh, TheTabStartsANewThreeByThreeEntry) {
  shownMain();
  Dialog& d = dialogOnTab(4);
  // 20 is the new-mesh option's operation code.
  EXPECT_EQ(d.Operations.chosen().value, 20);
  EXPECT_TRUE(d.optNewMesh->isChecked());
  EXPECT_EQ(d.cmbResGeoDirection->currentText(), "Regular -> Irregular");
  EXPECT_EQ(d.cmbResGeoInterpolation->currentText(), "bilinear interpolation (slow)");
  EXPECT_EQ(d.cmbMeshRow->currentText(), "3");
  EXPECT_EQ(d.cmbMeshCol->currentText(), "3");
  EXPECT_EQ(d.lblMeshNumber->text(), "9");
  EXPECT_EQ(MeshRows, 3);
  EXPECT_EQ(MeshColumns, 3);
  EXPECT_FALSE(d.cmdSaveMesh->isEnabled());
  EXPECT_FALSE(d.lblFinishMesh->isVisibleTo(&d));
  EXPECT_FALSE(d.cmbResGeoDirection->isEditable());
  EXPECT_FALSE(d.cmbMeshIndex->isEditable());

  // The option table.
  struct Row {
    // A member pointer, so one row can name any of the three options.
    QRadioButton* Dialog::*option;
    // What the option enables: the column list (sizes), the Open button (file), Redo Mesh and the
    // point list (entry).
    bool sizes, file, entry;
  };
  const Row rows[] = {{&Dialog::optExistMesh, false, true, false},
                      {&Dialog::optSineMesh, true, false, false},
                      {&Dialog::optNewMesh, true, false, true}};
  for (const Row& r : rows) {
    clickOption(d.*r.option);
    EXPECT_EQ(d.cmbMeshCol->isEnabled(), r.sizes);
    EXPECT_EQ(d.cmdMeshOpen->isEnabled(), r.file);
    EXPECT_EQ(d.cmdRedoMesh->isEnabled(), r.entry);
    EXPECT_EQ(d.cmbMeshIndex->isEnabled(), r.entry);
    EXPECT_FALSE(d.cmdSaveMesh->isEnabled());
  }
  // Back to a new mesh: the row list takes the column list's text.
  clickOption(d.optSineMesh);
  typeInto(d.cmbMeshRow, "5");
  // Typing 5 rows with the sine option leaves the columns at 3.
  EXPECT_EQ(d.cmbMeshCol->currentText(), "3");  // independent with the sine option
  clickOption(d.optNewMesh);
  // Choosing the new mesh copies the column text back into the rows, undoing the typed 5.
  EXPECT_EQ(d.cmbMeshRow->currentText(), "3");
  EXPECT_EQ(MeshRows, 3);
}

TEST_F(Mesh, AltClicksEnterPointsAndATenthStartsANewMesh) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueImage(m, storeGray(60, 80, [](int, int) { return 9; }), "g", 80, 60);
  Dialog& d = dialogOnTab(4);
  for (int k = 0; k < 9; ++k) {
    // Point k lands on column 10 * (k % 3), row 20 * (k / 3): k = 0..2 on row 0, 3..5 on row 20,
    // 6..8 on row 40.
    altClick(v, QPoint(10 * (k % 3), 20 * (k / 3)));
    EXPECT_EQ(d.cmbMeshIndex->count(), k + 1);
  }
  // Columns and rows first, then an x, y pair per point: 2 + 2 * 9 = 20 entries; the ninth point
  // (20, 40) fills entries 18 and 19.
  ASSERT_EQ(MeshPoints.size(), 20u);
  EXPECT_EQ(MeshPoints[0], 3);
  EXPECT_EQ(MeshPoints[1], 3);
  EXPECT_EQ(MeshPoints[18], 20);
  EXPECT_EQ(MeshPoints[19], 40);
  EXPECT_EQ(d.lblFinishMesh->text(), kDone);
  // Back to 0 once the mesh is complete, so the next Alt-click begins a new mesh.
  EXPECT_EQ(MeshPointsEntered, 0);
  altClick(v, QPoint(5, 6));
  // The tenth click replaced the whole mesh: sizes 3, 3 and the one point (5, 6).
  EXPECT_EQ(MeshPoints, (std::vector<int32_t>{3, 3, 5, 6}));
  ASSERT_EQ(d.cmbMeshIndex->count(), 10);
  // The list keeps the nine earlier entries and numbers the new mesh's first point "1" again.
  EXPECT_EQ(d.cmbMeshIndex->itemText(9), "1");
  // Choosing a point shows it; one not stored keeps the labels.
  ASSERT_TRUE(chooseListEntry(d.cmbMeshIndex, 9));
  EXPECT_EQ(d.lblMeshCol->text(), "5");
  click(d.cmdRedoMesh);
  EXPECT_EQ(d.cmbMeshIndex->count(), 0);
  EXPECT_EQ(d.lblMeshCol->text(), "");
  EXPECT_EQ(d.lblMeshRow->text(), "");
  EXPECT_EQ(d.lblFinishMesh->text(), "Re-start to get the mesh points ... ");
  EXPECT_EQ(MeshPoints, std::vector<int32_t>{0});
  EXPECT_EQ(MeshPointsEntered, 0);
  // The viewer is drawn again without the mesh.
  const QImage shot = v->client()->grab().toImage();
  EXPECT_NE(shot.pixel(5, 0), qRgb(255, 0, 0));
}

TEST_F(Mesh, SizeListsMoveTogetherAndRestartTheEntry) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueImage(m, storeGray(60, 80, [](int, int) { return 9; }), "g", 80, 60);
  Dialog& d = dialogOnTab(4);
  // Picking 4 columns sets the rows to 4 too, and the count to 4 * 4 = 16.
  ASSERT_TRUE(chooseListEntry(d.cmbMeshCol, "4"));
  EXPECT_EQ(d.cmbMeshRow->currentText(), "4");
  EXPECT_EQ(d.lblMeshNumber->text(), "16");
  EXPECT_EQ(MeshColumns, 4);
  EXPECT_EQ(MeshRows, 4);
  // Typed rows move the columns as well: 5 gives 25 points.
  typeInto(d.cmbMeshRow, "5");  // typed
  EXPECT_EQ(d.cmbMeshCol->currentText(), "5");
  EXPECT_EQ(d.lblMeshNumber->text(), "25");
  for (int k = 0; k < 5; ++k) altClick(v, QPoint(k, k));
  EXPECT_EQ(MeshPointsEntered, 5);
  // The five points entered are thrown away, not kept in a 3 x 3 mesh.
  ASSERT_TRUE(chooseListEntry(d.cmbMeshCol, "3"));  // the entry starts again
  EXPECT_EQ(MeshPointsEntered, 0);
  EXPECT_EQ(d.cmbMeshIndex->count(), 0);
  EXPECT_EQ(MeshPoints, std::vector<int32_t>{0});
  EXPECT_EQ(MeshColumns, 3);
  EXPECT_EQ(MeshRows, 3);
  for (int k = 0; k < 9; ++k) altClick(v, QPoint(k, k));
  EXPECT_EQ(MeshPoints.size(), 20u);
  EXPECT_EQ(MeshPoints[1], 3);
}

TEST_F(Mesh, ApplyRefusesAnIncompleteOrMissingMesh) {
  forms::frmMain& m = shownMain();
  forms::frmViewer* v = queueImage(m, storeGray(60, 80, [](int, int) { return 9; }), "g", 80, 60);
  Dialog& d = dialogOnTab(4);
  // Clears earlier messages, clicks Apply and requires the single message `text` with `icon`, with
  // no new live image and no new queue entry.
  auto applyGives = [&](const QString& text, platform::MsgIcon icon = platform::MsgIcon::None) {
    clearMessages();
    const size_t live = liveImages();
    const int32_t last = LastQueueIndex;
    click(d.Apply);
    ASSERT_EQ(messages(), QStringList{text});
    EXPECT_EQ(fakes().messageBox->shown[0].icon, icon);
    EXPECT_EQ(liveImages(), live);
    EXPECT_EQ(LastQueueIndex, last);
  };
  applyGives(kGeneral);  // no point entered
  for (int k = 0; k < 5; ++k) altClick(v, QPoint(10 * (k % 3), 20 * (k / 3)));
  applyGives(kAllPoints, platform::MsgIcon::Exclamation);
  for (int k = 5; k < 9; ++k) altClick(v, QPoint(10 * (k % 3), 20 * (k / 3)));
  // With all nine points in and a point picked in the list, Apply still gives the same refusal.
  ASSERT_TRUE(chooseListEntry(d.cmbMeshIndex, 2));
  applyGives(kAllPoints, platform::MsgIcon::Exclamation);
  // Rows set apart from the columns, past the lists, to reach the square-mesh check.
  MeshRows = 2;
  applyGives(
      "Only square meshes are supported for non-sine meshes at this time.\r\n"
      "Please set the number of rows of mesh points equal to the number of columns of mesh points.");
  typeInto(d.cmbMeshRow, "");
  applyGives("Please input the mesh row number and column number.");
  // With an existing mesh chosen and no file opened, Apply asks for mesh data.
  clickOption(d.optExistMesh);
  applyGives("input mesh data first");
  // With no mesh, Save Mesh is disabled: the user's click saves nothing.
  clearMessages();
  EXPECT_FALSE(d.cmdSaveMesh->isEnabled());
  click(d.cmdSaveMesh);
  EXPECT_TRUE(messages().isEmpty());
  EXPECT_TRUE(fakes().fileDialogs->requests.empty());
}

TEST_F(Mesh, SineMeshIsTakenAfterEveryApplyAndSurvivesAFile) {
  forms::frmMain& m = shownMain();
  queueImage(m, storeGray(64, 64, [](int r, int c) { return (r * 3 + c) % 256; }), "g", 64, 64);
  Dialog& d = dialogOnTab(4);
  clickOption(d.optSineMesh);
  typeInto(d.cmbMeshRow, "5");
  typeInto(d.cmbMeshCol, "8");
  click(d.Apply);
  ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
  EXPECT_EQ(lastName(), "g0_mesh" + QString::number(LastQueueIndex));
  // Sine sizes of 8 columns by 5 rows: 2 + 2 * 40 = 82 entries, columns first.
  ASSERT_EQ(MeshPoints.size(), 82u);
  EXPECT_EQ(MeshPoints[0], 8);
  EXPECT_EQ(MeshPoints[1], 5);
  EXPECT_EQ(MeshColumns, 8);
  EXPECT_EQ(MeshRows, 5);
  EXPECT_TRUE(d.cmdSaveMesh->isEnabled());
  const std::vector<int32_t> sine = MeshPoints;

  // Saved (on this tab, where Save Mesh is) ...
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath("sine.msh");
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(path, 1));
  click(d.cmdSaveMesh);
  ASSERT_EQ(fakes().fileDialogs->requests.size(), 1u);
  EXPECT_EQ(fakes().fileDialogs->requests[0].second.title, "Save");
  EXPECT_EQ(fakes().fileDialogs->requests[0].second.filter, "All Files (*.*)|*.*|");
  EXPECT_TRUE(QFile::exists(path));

  // A spatial filter's Apply takes the sine mesh's points again.
  MeshPoints.assign(1, 0);
  clickTab(d, 2);
  click(d.Apply);
  // Apply on tab 2 refills MeshPoints with the sine mesh last made.
  EXPECT_EQ(MeshPoints, sine);

  // ... and read back.
  MeshPoints.assign(1, 0);
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(path, 1));
  clickTab(d, 4);
  clickOption(d.optExistMesh);
  click(d.cmdMeshOpen);
  EXPECT_EQ(fakes().fileDialogs->requests[1].second.title, "Open");
  // The label shows the file's base name and keeps the full path as its tooltip.
  EXPECT_EQ(d.lblMeshFile->text(), "sine");
  EXPECT_EQ(d.lblMeshFile->toolTip(), path);
  EXPECT_EQ(d.MeshFileName, path);
  EXPECT_EQ(MeshPoints, sine);
  // A cancelled Select changes nothing; a file that is no mesh ends quietly.
  const int32_t held = d.CurrentMesh;
  click(d.cmdMeshOpen);
  EXPECT_EQ(d.CurrentMesh, held);
  const QString junk = QDir(dir.path()).filePath("junk.txt");
  {
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a mesh");
  }
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(junk, 1));
  clearMessages();
  click(d.cmdMeshOpen);
  EXPECT_TRUE(messages().isEmpty());
  // A file read as no mesh leaves CurrentMesh at 0 and shows no message.
  EXPECT_EQ(d.CurrentMesh, 0);
  // A file that cannot be written is reported.
  clickOption(d.optSineMesh);
  // Apply remakes the sine mesh so that Save Mesh is enabled again.
  click(d.Apply);
  fakes().fileDialogs->answers.push_back(
      platform::FileDialogResult::chosen(QDir(dir.path()).filePath("no/such/folder/x.msh"), 1));
  ASSERT_TRUE(d.cmdSaveMesh->isEnabled());
  clearMessages();
  click(d.cmdSaveMesh);
  // The path lies in folders that do not exist, so the write fails and one message reports it.
  EXPECT_EQ(messages().size(), 1);
}

// A mesh file may hold points far outside any image (1e38 is a float):
// their whole-pixel places are held at the ends of the 32-bit range.
TEST_F(Mesh, PointsBeyondThe32BitRangeAreHeldAtItsEnds) {
  forms::frmMain& m = shownMain();
  queueImage(m, storeGray(16, 16, [](int r, int c) { return (r + c) % 256; }), "g", 16, 16);
  Dialog& d = dialogOnTab(4);
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath("far.msh");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A 2 x 2 mesh: header, sizes, a frame line, then four x y points, three of them with a
    // coordinate beyond the int32 range.
    f.write("QELT-MESH 1\ncolumns 2 rows 2\nframe 0 0\n0 0\n1e38 0\n-1e38 8\n8 3e9\n");
  }
  clickOption(d.optExistMesh);
  fakes().fileDialogs->answers.push_back(platform::FileDialogResult::chosen(path, 1));
  click(d.cmdMeshOpen);
  ASSERT_NE(d.CurrentMesh, 0);
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  // After the sizes 2, 2: 1e38 and 3e9 become kMax, -1e38 becomes kMin, the in-range values pass
  // unchanged.
  EXPECT_EQ(MeshPoints, (std::vector<int32_t>{2, 2, 0, 0, kMax, 0, kMin, 8, 8, kMax}));
}

TEST_F(Mesh, ARegularMeshWarpsTheCameraOntoItself) {
  forms::frmMain& m = shownMain();
  // The camera grown to 513 x 513 by repeating its last row and column, so
  // that the regular 3 x 3 grid lies on whole pixels (0, 256, 512).
  const int32_t photo = readPhotograph("camera.pgm");
  ASSERT_GT(photo, 0);
  const cv::Mat cam = band0(photo);
  // Rows and columns past 511 repeat pixel 511.
  const int32_t camera = storeGray(513, 513, [&](int r, int c) {
    return static_cast<int>(cam.at<double>(std::min(r, 511), std::min(c, 511)));
  });
  forms::frmViewer* v = queueImage(m, camera, "camera", 513, 513);
  Dialog& d = dialogOnTab(4);
  // Both entries of the direction list are applied, 1 first, each to a fresh mesh.
  for (int direction : {1, 0}) {
    SCOPED_TRACE(direction);
    click(d.cmdRedoMesh);
    const int grid[] = {0, 256, 512};
    // toWindow finds the viewer position that maps back onto each grid pixel, whatever the display
    // size.
    for (int k = 0; k < 9; ++k) altClick(v, toWindow(v, QPoint(grid[k % 3], grid[k / 3]), 513, 513));
    ASSERT_EQ(MeshPoints, (std::vector<int32_t>{3, 3, 0, 0, 256, 0, 512, 0, 0, 256, 256, 256, 512, 256,
                                                0, 512, 256, 512, 512, 512}));
    ASSERT_TRUE(chooseListEntry(d.cmbResGeoDirection, direction));
    ASSERT_TRUE(chooseListEntry(d.cmbResGeoInterpolation, 1));
    // Node 0 is the camera, so the second pass warps it and not the first pass's output.
    m.FileListTreeView->selectNode(m.FileListTreeView->node(0));
    click(d.Apply);
    ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
    EXPECT_EQ(lastName(), "camera0_mesh" + QString::number(LastQueueIndex));
    // Regular onto regular is the identity warp, so the output stays within 1 rms of the camera.
    EXPECT_LE(rms(lastQueued(), camera), 1.0);
  }
}

// A mesh size typed into the rows list, as the user types it, is the size
// both lists, the point count and Apply go by: "4" needs 16 points; a regular
// 4 x 4 grid over a 61 x 61 image (points on 0, 20, 40, 60) warps the image
// onto itself.
TEST_F(Mesh, ATypedSizeIsTheSizeApplyWaitsFor) {
  forms::frmMain& m = shownMain();
  const int32_t ramp = storeGray(61, 61, [](int r, int c) { return (2 * r + 3 * c) % 256; });
  forms::frmViewer* v = queueImage(m, ramp, "ramp", 61, 61);
  Dialog& d = dialogOnTab(4);
  ASSERT_TRUE(focusOn(d.cmbMeshRow));
  typeKeys("4");
  EXPECT_EQ(d.cmbMeshRow->currentText(), "4");
  EXPECT_EQ(d.cmbMeshCol->currentText(), "4");
  EXPECT_EQ(d.lblMeshNumber->text(), "16");
  // Fifteen of sixteen points on columns and rows 0, 20, 40, 60; (60, 60) is left out.
  for (int k = 0; k < 15; ++k) altClick(v, toWindow(v, QPoint(20 * (k % 4), 20 * (k / 4)), 61, 61));
  const int32_t before = LastQueueIndex;
  click(d.Apply);
  processEvents();
  // Apply waits for the 16th point and queues nothing.
  EXPECT_EQ(messages(), QStringList{kAllPoints});
  EXPECT_EQ(LastQueueIndex, before);
  clearMessages();
  altClick(v, toWindow(v, QPoint(60, 60), 61, 61));
  // The 2 sizes plus 16 x, y pairs.
  EXPECT_EQ(MeshPoints.size(), 2u + 2 * 16);
  m.FileListTreeView->selectNode(m.FileListTreeView->node(0));
  click(d.Apply);
  processEvents();
  ASSERT_TRUE(messages().isEmpty()) << messages().join("|").toStdString();
  EXPECT_NE(LastQueueIndex, before);
  EXPECT_LE(rms(lastQueued(), ramp), 1.0);
}

}  // namespace
