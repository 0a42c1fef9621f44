// frmMain: the program's start-up window and the frame of everything else.
// A multiple-document main window: the workspace holds the viewers and the
// operation dialogs; around it stand the toolbar with the pixel read-out
// boxes, the file-list pane with the image queue's tree, the console pane and
// the status bar.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "forms/Forms.h"
#include "forms/MainWindowLink.h"
#include "viewer/frmViewer.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QToolBar;
class QTreeWidgetItem;

namespace platform {
class Timer;
}

namespace forms {

enum class UtilitiesOp : int16_t;
class FileListTree;
class frmViewer;

// The status bar with its ten panels, numbered from 1 as in the design.
class StatusPanels {
 public:
  static constexpr int kCount = 10;
  QLabel* Panels(int n) const { return panels_.at(n - 1); }
  QString text(int n) const;
  void setText(int n, const QString& text);
  std::array<QLabel*, kCount> panels_{};
};

class frmMain : public QMainWindow, public MainWindowLink {
  Q_OBJECT
 public:
  explicit frmMain(LoadKey);
  ~frmMain() override;

  // Creates the bridge and the raw server, then loads the window.
  void Form_Initialize();
  void Form_Load();

  // ---- controls ----
  QToolBar* tbToolBar = nullptr;
  QLineEdit* TextColumn = nullptr;
  QLineEdit* TextRow = nullptr;
  QLineEdit* TextRed = nullptr;
  QLineEdit* TextGreen = nullptr;
  QLineEdit* TextBlue = nullptr;
  QWidget* fileListtbToolBar = nullptr;  // the queue pane
  QPushButton* DeleteAllImage = nullptr;
  QPushButton* DeleteImage = nullptr;
  QCheckBox* CheckLockInput = nullptr;
  FileListTree* FileListTreeView = nullptr;
  QWidget* Picture1 = nullptr;  // the console pane
  QPlainTextEdit* QELTMessageBox = nullptr;
  QStatusBar* sbStatusBar = nullptr;
  StatusPanels sbPanels;
  QMdiArea* Workspace = nullptr;
  std::unique_ptr<platform::Timer> Timer1;

  // ---- menus ----
  QAction* mnuFileOpen = nullptr;
  QAction* mnuFileSaveAs = nullptr;
  QAction* mnuFilePrint = nullptr;
  QAction* mnuFileExit = nullptr;
  QAction* mnuViewToolbar = nullptr;
  QAction* imagequeue = nullptr;
  QAction* mnConsole = nullptr;
  QAction* mnuViewStatusBar = nullptr;
  QAction* mnuUtilities = nullptr;
  QAction* mnuSeparator1 = nullptr;
  QAction* mnuSeparator2 = nullptr;
  QMenu* popmnuUtilities = nullptr;
  QMenu* mnuShowMesh = nullptr;
  QAction* mnuMesh = nullptr;
  // Any menu item, menu or toolbar button by its control name
  // ("mnuUtilAdd", "popmnuUtilAdd", "mnuAnalysis", "tbOpen"); nullptr when
  // there is none.
  QAction* control(const QString& name) const;

  // ---- window variables ----
  bool FirstOpen = true;
  int16_t SaveFilterIndex = 5;

  // ---- image queue ----
  void AddImage2Queue(int32_t inputImage, const QString& ImageName, int32_t wParam) override;
  int32_t GetCurrentImage() const override;
  int32_t GetCurrentViewerIndex() const override;
  int32_t GetCurrentImage_CompressIndex() const override;
  QString GetCurrentImage_CompressedFileName() const override;
  QString GetCurrentImageString() const override;
  std::vector<QueuedImage> queuedImages() const override;
  frmViewer* viewerAt(int32_t index) const override;
  QMdiArea* workspace() const override { return Workspace; }
  void selectImageNodes(const QString& text) override;
  bool isImageQueueEmpty() const override;
  int32_t RemoveFromImageQueue(int32_t fIndex);
  void DeleteImage_Click();
  void DeleteAllImage_Click();
  void FileListTreeView_Click();
  // The dialogs' image lists follow the current image: the analysis, the
  // utilities and the restoration dialog, in this order, each on its own.
  void RefreshDialogImageLists();
  // The dialogs that follow a viewer's position repaint after a release over
  // it: the restoration dialog on its notch panel, then the analysis dialog.
  void RefreshDialogPositions();
  // Set by the utilities dialog: refreshes its current-image name boxes.
  static inline std::function<void()> UtilitiesImageListUpdater;
  // When set, called with the dialog's name before each of those refreshes
  // (a failure it raises skips that dialog only).
  static inline std::function<void(const QString& form)> DialogRefreshObserver;
  // The caption for the current image ("Qeltbench for Windows - name").
  void ShowCurrentCaption() override;

  // ---- border image and border mask (BorderOps.cpp) ----
  // The current viewer's outlined object cut out, its edge drawn in a colour
  // asked for first; and the object's mask. Each queues its own result.
  void BorderImage_Click() override;
  void BorderMask_Click() override;
  // The colour dialog's colour (red in the low byte): the last one chosen,
  // black at first.
  uint32_t EdgeLineColor = 0;

  // ---- what the viewers ask of the main window (ViewerLink.cpp) ----
  bool LockInput() const override;
  bool SelectImageNode(const QString& text) override;
  void SetTreeTag(const QString& tag) override;
  void RemoveImageNode(const QString& text) override;
  void ShowReadOut(const QString& column, const QString& row, const QString& red, const QString& green,
                   const QString& blue) override;
  void SetStatusPanel(int n, const QString& text) override;
  void ShowMeshMenu(bool checked, const QPoint& globalPos) override;

  // ---- handlers ----
  void Timer1_Timer();
  void mnuViewToolbar_Click();
  void imagequeue_Click();
  void mnConsole_Click();
  void mnuViewStatusBar_Click();
  void mnuFileExit_Click();
  // Closes without the quit question (the program is being ended from
  // outside, by a termination signal); every close step runs.
  void CloseWithoutQuestion();
  void mnuFileOpen_Click();
  void mnuFileSaveAs_Click();
  void mnuFilePrint_Click();
  void mnuUtilities_Click();
  void tbToolBar_ButtonClick(const QString& key);
  void Workspace_DblClick();
  void Workspace_MouseMove();
  // The read-out boxes say nothing: "Column: ", "Row: ", "R: ", "G: ", "B: ".
  void ClearReadOut();
  // With no image left: the status bar shows its panels' captions, the
  // read-out boxes are cleared and the band buttons disabled.
  void ClearImageInfo();
  void Workspace_MouseUp(Qt::MouseButton button, const QPoint& globalPos);

  // Menu routing to the operation dialogs (tabs count from 1).
  void RouteAnalysis(int tab);
  void RoutePatternClassification();
  void RouteEnhancement(int tab);
  void RouteRestoration(int tab);
  void RouteCompression(int tab);
  // Shows the utilities dialog, chooses that operation as its menu item
  // does, and brings the dialog to the top.
  void RouteUtilities(UtilitiesOp operation);

  // ---- quick views, mesh toggle, help (QuickViews.cpp, Toolbar.cpp) ----
  // Each derives a view of the current image and queues it; the current
  // image stays as it was.
  void ShowHistogramImage();
  void ShowFftPhase();
  void ShowMagnitude();
  void ShowLogRemapped();  // in the band LogRemapBand names
  // band: 0 red, 1 green, 2 blue; any other number does nothing.
  void ViewBand(int16_t band);
  // "Draw/Show Mesh": switches the mesh overlay of the viewer whose popup
  // was opened (of the current tree node's viewer when none was).
  void mnuMesh_Click();
  // For the viewer's right click: the item's mark from the viewer's
  // overlay, then the popup at the pointer.
  void PopupMeshMenu(frmViewer* viewer, const QPoint& globalPos);
  // The band buttons of the toolbar: enabled for three-band images only.
  void SetBandButtons(int32_t bands) override;
  void mnuHelpContents_Click();
  void mnuHelpAbout_Click();

  // Layout rules of the tree and the console box.
  void LayoutTree();
  void LayoutConsole();

  static constexpr const char* kCaption = "Qeltbench for Windows";

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  void buildMenus();
  void buildFileMenu();
  void buildViewMenu();
  void buildOperationMenus();
  void buildUtilitiesItem();
  void buildHelpMenu();
  void buildMeshPopup();
  void buildUtilityMenus(QMenu* popup);
  void buildToolbar();
  QAction* addItem(QMenu* menu, const QString& name, const QString& caption,
                   std::function<void()> handler = {});
  void RestoreGeometry();
  // The size that shows the whole menu bar, toolbar and status bar.
  QSize wholeWindowSize() const;
  void StoreGeometry();
  void UnloadDialogs();
  void CleanTemp();
  void CloseAllViewers();
  // Writes the active viewer's image to `path` in image format `format`
  // (FileCommands.cpp).
  void SaveImageAs(const QString& path, int32_t format);

  void wireQuickViews();
  // The viewers' events relayed to the dialogs; the mesh points' dialog.
  void wireViewerEvents();
  QPointer<frmViewer> meshTarget_;
  bool meshTargetGiven_ = false;

  bool askBeforeClose_ = true;
  bool unloaded_ = false;
};

}  // namespace forms

// The main window: made and loaded on first reference.
forms::frmMain& frmMain();
// The main window when it is loaded, else nullptr (never loads it).
forms::frmMain* loadedFrmMain();
// What the program does when it is ended from outside (a termination
// signal): the loaded main window closes without the quit question, every
// close step running (viewers, stored geometry, dialogs, console, temporary
// files). Nothing when no main window is loaded.
void closeMainWindowOnTermination();
// Lets a window below the main window load it on first need (see
// forms::mainWindow()).
void installMainWindowLoader();
