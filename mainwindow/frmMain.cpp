#include "mainwindow/frmMain.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "dialogs/analysis/frmAnalysisPatternClassification.h"
#include "dialogs/compression/frmCompression.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "dialogs/restoration/frmRestoration.h"
#include "dialogs/utilities/frmUtilities.h"
#include "mainwindow/FileListTree.h"
#include "mainwindow/ToolbarIcons.h"
#include "platform/Platform.h"
#include "platform/Twips.h"
#include "viewer/ImageQueue.h"

namespace forms {

namespace {

frmMain* gMain = nullptr;

const QString kSettings = QStringLiteral("Settings");

// The windows the unload closes, in this order.
const char* const kUnloadOrder[] = {
    "frmAnalysis",     "frmIterativeSurrounds", "frmRestoration",       "frmUtilities",
    "frmEmbossFilter", "frmLaplacianFilter",    "frmSpecifyFilter",     "frmSpecifyBlur",
    "frmEnhancement",  "frmCompression",        "frmLaunchCamera",      "frmPseudoColor",
    "frmJPEGLuminanceTable", "frmJPEGChrominanceTable"};

constexpr int kConsoleLimit = 100000;

// What the window system's frame takes of the screen around the window.
constexpr QSize kFrameAllowance(16, 40);

// The status bar's panels as designed: what they show with no image.
const char* const kPanelCaptions[StatusPanels::kCount] = {
    "File Name",          "Color Format",       "Image Format",    "Data Format", "Data Type",
    "Data Range Minimum", "Data Range Maximum", "Number of Bands", "Image Width", "Image Height"};

// A menu and its menu-bar entry both carry the control's name.
QMenu* namedMenu(QMenu* m, const QString& name) {
  m->setObjectName(name);
  m->menuAction()->setObjectName(name);
  return m;
}

// Runs one unload step; its failure stops nothing.
template <class F>
void ignoringFailure(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

// ---------------------------------------------------------------- panels

QString StatusPanels::text(int n) const { return Panels(n)->text(); }

void StatusPanels::setText(int n, const QString& text) { Panels(n)->setText(text); }

// ---------------------------------------------------------------- window

frmMain::frmMain(LoadKey) {
  setObjectName("frmMain");
  setMainWindow(this);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(kCaption);
  setWindowIcon(programIcon());
  resize(platform::twipsSize(11999, 7813));
  buildControls();
  buildToolbar();
  buildMenus();
  wireQuickViews();
  wireViewerEvents();
}

frmMain::~frmMain() {
  if (gMain == this) gMain = nullptr;
  if (mainWindowIfAny() == this) setMainWindow(nullptr);
}

void frmMain::Form_Initialize() {
  qelt::createImagingInstances();
  // The JPEG coder finds "quant.txt" in the program's own temp folder.
  qelt::BridgeLossy::SetTemporaryFolder(platform::tempFolder().path().toStdString());
}

void frmMain::buildControls() {
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName("consoleSplitter");
  splitter->setChildrenCollapsible(false);
  setCentralWidget(splitter);

  auto* body = new QWidget(splitter);
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // The queue pane.
  fileListtbToolBar = new QWidget(body);
  fileListtbToolBar->setObjectName("fileListtbToolBar");
  fileListtbToolBar->setFixedWidth(platform::formX(1677) + 30);
  DeleteAllImage = new QPushButton("Delete all", fileListtbToolBar);
  DeleteAllImage->setGeometry(platform::formRect(0, 0, 855, 375).adjusted(0, 0, 8, 2));
  DeleteImage = new QPushButton("Delete", fileListtbToolBar);
  DeleteImage->setGeometry(platform::formRect(840, 0, 735, 375).adjusted(8, 0, 8, 2));
  CheckLockInput = new QCheckBox("Lock Input", fileListtbToolBar);
  CheckLockInput->setGeometry(platform::formRect(0, 360, 1575, 375).adjusted(4, 4, 4, 4));
  CheckLockInput->setChecked(true);
  FileListTreeView = new FileListTree(fileListtbToolBar);
  FileListTreeView->setObjectName("FileListTreeView");
  FileListTreeView->move(platform::formPoint(0, 720).x(), platform::formPoint(0, 720).y() + 6);
  fileListtbToolBar->installEventFilter(this);
  connect(DeleteImage, &QPushButton::clicked, this, [this] { DeleteImage_Click(); });
  connect(DeleteAllImage, &QPushButton::clicked, this, [this] { DeleteAllImage_Click(); });
  connect(FileListTreeView, &FileListTree::Click, this, [this] { FileListTreeView_Click(); });
  // When the image the status bar describes goes (Delete, Delete all or its
  // viewer's close box), nothing may go on describing it: the status bar
  // describes the image that is current then, once the workspace has
  // settled on its next window; with no image left, it shows its captions.
  connect(FileListTreeView->model(), &QAbstractItemModel::rowsRemoved, this, [this] {
    if (FileListTreeView->nodeCount() == 0) {
      ClearImageInfo();
      return;
    }
    if (FocusedViewerIndex != -1) return;
    QTimer::singleShot(0, this, [this] {
      if (FocusedViewerIndex != -1 || FileListTreeView->nodeCount() == 0) return;
      if (frmViewer* v = viewerAt(GetCurrentViewerIndex()); v && !v->unloaded()) v->Form_GotFocus();
    });
  });

  Workspace = new QMdiArea(body);
  Workspace->setObjectName("Workspace");
  Workspace->setBackground(palette().brush(QPalette::Dark));
  Workspace->viewport()->setMouseTracking(true);
  Workspace->viewport()->installEventFilter(this);
  // A child window larger than the workspace can be scrolled into view.
  Workspace->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Workspace->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  row->addWidget(fileListtbToolBar);
  row->addWidget(Workspace, 1);

  // The console pane: hidden at start; its top edge is the splitter's handle.
  Picture1 = new QWidget(splitter);
  Picture1->setObjectName("Picture1");
  QELTMessageBox = new QPlainTextEdit(Picture1);
  QELTMessageBox->setObjectName("QELTMessageBox");
  QELTMessageBox->setReadOnly(true);
  QELTMessageBox->setLineWrapMode(QPlainTextEdit::NoWrap);
  QELTMessageBox->setFont(QFont("Monospace", 9));
  Picture1->installEventFilter(this);
  Picture1->hide();
  splitter->addWidget(body);
  splitter->addWidget(Picture1);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);

  // The status bar with its ten panels.
  sbStatusBar = statusBar();
  sbStatusBar->setObjectName("sbStatusBar");
  sbStatusBar->setSizeGripEnabled(true);
  for (int i = 0; i < StatusPanels::kCount; ++i) {
    auto* panel = new QLabel(kPanelCaptions[i], sbStatusBar);
    panel->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setContentsMargins(3, 0, 3, 0);
    // As wide as the caption when there is room; clipped, never overlapping,
    // in a narrow window.
    panel->setMinimumWidth(24);
    sbStatusBar->addWidget(panel, i == 0 ? 1 : 0);
    sbPanels.panels_[i] = panel;
  }
}

void frmMain::buildToolbar() {
  tbToolBar = new QToolBar("Toolbar", this);
  tbToolBar->setObjectName("tbToolBar");
  tbToolBar->setMovable(false);
  tbToolBar->setFloatable(false);
  tbToolBar->setIconSize(QSize(24, 24));
  tbToolBar->setMinimumHeight(platform::twipsToPixels(585));
  addToolBar(Qt::TopToolBarArea, tbToolBar);
  struct Button {
    const char* key;
    const char* tip;
  };
  const Button buttons[] = {{"Open", "Open"},           {"Save", "Save"},
                            {"Print", "Print"},         {nullptr, nullptr},
                            {"Camera", "Launch camera"}, {"Histogram", "Show Histogram"},
                            {"Red", "Show red band"},   {"Green", "Show green band"},
                            {"Blue", "Show blue band"}};
  for (const Button& b : buttons) {
    if (!b.key) {
      tbToolBar->addSeparator();
      continue;
    }
    const QString key = b.key;
    QAction* a = tbToolBar->addAction(toolbarIcon(key), key);
    a->setObjectName("tb" + key);
    a->setToolTip(b.tip);
    a->setProperty("Key", key);
    connect(a, &QAction::triggered, this, [this, key] { tbToolBar_ButtonClick(key); });
  }
  tbToolBar->addSeparator();
  auto* gap = new QWidget(tbToolBar);
  gap->setFixedWidth(12);
  tbToolBar->addWidget(gap);
  struct Box {
    QLineEdit** box;
    const char* name;
    const char* text;
    int widthTwips;
    QColor color;
    const char* widest;  // the longest text the box must show whole
  };
  const Box boxes[] = {{&TextColumn, "TextColumn", "Column:", 1095, QColor(0, 0, 0), "Column: 32767"},
                       {&TextRow, "TextRow", "Row:", 975, QColor(0, 0, 0), "Row: 32767"},
                       {&TextRed, "TextRed", "R:", 1095, QColor(255, 0, 0), "R: -99999.99"},
                       {&TextGreen, "TextGreen", "G:", 1095, QColor(0, 192, 0), "G: -99999.99"},
                       {&TextBlue, "TextBlue", "B:", 1095, QColor(0, 0, 255), "B: -99999.99"}};
  for (const Box& b : boxes) {
    auto* box = new QLineEdit(b.text, tbToolBar);
    box->setObjectName(b.name);
    box->setReadOnly(true);
    box->setFrame(false);
    box->setFocusPolicy(Qt::NoFocus);
    box->setToolTip("Current column");
    // The design width, or wider where the font needs it for the longest
    // text (padding, margins and the box's own inner margins besides).
    box->setFixedWidth(std::max(platform::formX(b.widthTwips) + 12,
                                box->fontMetrics().horizontalAdvance(QLatin1String(b.widest)) + 20));
    box->setStyleSheet(QStringLiteral("QLineEdit { background: #dcdcdc; color: %1; padding: 1px 3px; "
                                      "margin: 0 3px; border-radius: 2px; }")
                           .arg(b.color.name()));
    tbToolBar->addWidget(box);
    *b.box = box;
  }
}

QAction* frmMain::addItem(QMenu* menu, const QString& name, const QString& caption,
                          std::function<void()> handler) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  if (handler) connect(a, &QAction::triggered, this, [handler] { handler(); });
  return a;
}

void frmMain::buildMenus() {
  buildFileMenu();
  buildViewMenu();
  buildOperationMenus();
  buildUtilitiesItem();
  buildHelpMenu();
  buildMeshPopup();
}

// File: the quick views, then the file commands.
void frmMain::buildFileMenu() {
  QMenu* file = namedMenu(menuBar()->addMenu("&File"), "mnuFile");
  addItem(file, "ShowHistogram", "Show Histogram");
  QMenu* spectrum = namedMenu(file->addMenu("Show Spectrum"), "Show_spectrum");
  addItem(spectrum, "fftphase", "FFT Phase");
  addItem(spectrum, "Magnitude", "Magnitude");
  QMenu* logRemap = namedMenu(spectrum->addMenu("Log-remapped"), "Log_remapped");
  addItem(logRemap, "mnuLogRemapAll", "All Bands", [] { LogRemapBand = -1; });
  addItem(logRemap, "mnuLogRemapRed", "Red Band", [] { LogRemapBand = 0; });
  addItem(logRemap, "mnuLogRemapGreen", "Green Band", [] { LogRemapBand = 1; });
  addItem(logRemap, "mnuLogRemapBlue", "Blue Band", [] { LogRemapBand = 2; });
  QMenu* band = namedMenu(file->addMenu("View Band"), "View_Band");
  addItem(band, "Red", "Red");
  addItem(band, "Green", "Green");
  addItem(band, "Blue", "Blue");
  mnuFileOpen = addItem(file, "mnuFileOpen", "&Open...", [this] { mnuFileOpen_Click(); });
  mnuFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  file->addSeparator();
  mnuFileSaveAs = addItem(file, "mnuFileSaveAs", "Save...", [this] { mnuFileSaveAs_Click(); });
  mnuFilePrint = addItem(file, "mnuFilePrint", "&Print...", [this] { mnuFilePrint_Click(); });
  file->addSeparator();
  mnuFileExit = addItem(file, "mnuFileExit", "E&xit", [this] { mnuFileExit_Click(); });
}

// View: four toggles, then a separator.
void frmMain::buildViewMenu() {
  QMenu* view = namedMenu(menuBar()->addMenu("&View"), "mnuView");
  mnuViewToolbar = addItem(view, "mnuViewToolbar", "&Toolbar");
  imagequeue = addItem(view, "imagequeue", "Image Queue");
  mnConsole = addItem(view, "mnConsole", "QELT Function &Information");
  mnuViewStatusBar = addItem(view, "mnuViewStatusBar", "Status &Bar");
  // Each handler flips its own mark: the flip Qt makes before `triggered`
  // is taken back first.
  auto toggle = [this](QAction* a, bool on, void (frmMain::*handler)()) {
    a->setCheckable(true);
    a->setChecked(on);
    connect(a, &QAction::triggered, this, [this, a, handler](bool checked) {
      a->setChecked(!checked);
      (this->*handler)();
    });
  };
  toggle(mnuViewToolbar, true, &frmMain::mnuViewToolbar_Click);
  toggle(imagequeue, true, &frmMain::imagequeue_Click);
  toggle(mnConsole, false, &frmMain::mnConsole_Click);
  toggle(mnuViewStatusBar, true, &frmMain::mnuViewStatusBar_Click);
  view->addSeparator();
}

// Analysis, Enhancement, Restoration and Compression: each item routes to
// its dialog's tab (counted from 1).
void frmMain::buildOperationMenus() {
  struct Item {
    const char* name;
    const char* caption;
  };
  auto routed = [this](const char* caption, const char* name, std::initializer_list<Item> items,
                       void (frmMain::*route)(int)) {
    QMenu* menu = namedMenu(menuBar()->addMenu(caption), name);
    int tab = 0;
    for (const Item& it : items) {
      const int t = ++tab;
      addItem(menu, it.name, it.caption, [this, route, t] { (this->*route)(t); });
    }
    return menu;
  };
  QMenu* analysis = routed("&Analysis", "mnuAnalysis",
                           {{"mnuAnalysisGeometry", "Geometry"},
                            {"mnuAnalysisEdgeLineDetection", "Edge/Line Detection"},
                            {"mnuAnalysisSegmentation", "Segmentation"},
                            {"mnuAnalysisTransforms", "Transforms"},
                            {"mnuAnalysisFeatures", "Features"}},
                           &frmMain::RouteAnalysis);
  addItem(analysis, "mnuAnalysisPatternClassification", "Pattern Classification",
          [this] { RoutePatternClassification(); });
  routed("&Enhancement", "mnuEnhancment",
         {{"mnuEnhanceHistograms", "Histograms"},
          {"mnuEnhancePseudocolor", "Pseudocolor"},
          {"mnuEnhanceSharpening", "Sharpening"},
          {"mnuEnhanceSmoothing", "Smoothing"}},
         &frmMain::RouteEnhancement);
  routed("&Restoration", "mnuRestortation",
         {{"mnuResNoise", "Noise"},
          {"mnuResSpatialFilters", "Spatial Filters"},
          {"mnuResFreqFilters", "Frequency Filters"},
          {"mnuResGeometricTransforms", "Geometric Transforms"}},
         &frmMain::RouteRestoration);
  routed("&Compression", "mnuCompression",
         {{"mnuCompPreprocessing", "Preprocessing"}, {"mnuCompLossless", "Lossless"}, {"mnuCompLossy", "Lossy"}},
         &frmMain::RouteCompression);
}

// "&Utilities" opens into eight menus at its first click, between two bars;
// the same groups make the workspace's popup.
void frmMain::buildUtilitiesItem() {
  QMenuBar* bar = menuBar();
  mnuUtilities = bar->addAction("&Utilities");
  mnuUtilities->setObjectName("mnuUtilities");
  connect(mnuUtilities, &QAction::triggered, this, [this] { mnuUtilities_Click(); });
  mnuSeparator1 = bar->addAction("Utilities    |");
  mnuSeparator1->setObjectName("mnuSeparator1");
  mnuSeparator1->setEnabled(false);
  mnuSeparator1->setVisible(false);
  popmnuUtilities = new QMenu("Utilities", this);
  popmnuUtilities->setObjectName("popmnuUtilities");
  popmnuUtilities->menuAction()->setObjectName("popmnuUtilities");
  buildUtilityMenus(popmnuUtilities);
  mnuSeparator2 = bar->addAction("|");
  mnuSeparator2->setObjectName("mnuSeparator2");
  mnuSeparator2->setEnabled(false);
  mnuSeparator2->setVisible(false);
}

void frmMain::buildHelpMenu() {
  QMenu* help = namedMenu(menuBar()->addMenu("&Help"), "mnuHelp");
  addItem(help, "mnuHelpContents", "Contents");
  help->addSeparator();
  addItem(help, "mnuHelpAbout", "About Qeltbench Windows");
}

// The viewer's right-click menu, never on the menu bar.
void frmMain::buildMeshPopup() {
  mnuShowMesh = namedMenu(new QMenu("Show Mesh", this), "mnuShowMesh");
  mnuMesh = addItem(mnuShowMesh, "mnuMesh", "Draw/Show Mesh");
  mnuMesh->setCheckable(true);
}

void frmMain::buildUtilityMenus(QMenu* popup) {
  QMenuBar* bar = menuBar();
  int popSeparator = 0;
  for (const UtilitiesMenuGroup& g : utilitiesMenuGroups()) {
    auto* menu = new QMenu(g.caption, bar);
    menu->setObjectName(g.name);
    menu->menuAction()->setObjectName(g.name);
    bar->addMenu(menu);
    menu->menuAction()->setVisible(false);
    const QString popName = QStringLiteral("pop") + g.name;
    QMenu* popMenu = popup->addMenu(g.popupCaption);
    popMenu->setObjectName(popName);
    popMenu->menuAction()->setObjectName(popName);
    for (const OperationRow& row : g.rows) {
      const MenuItem& it = row.menu;
      if (it.separated) {
        menu->addSeparator();
        popMenu->addSeparator()->setObjectName(QStringLiteral("popmnuSpace%1").arg(popSeparator++));
      }
      const UtilitiesOp operation = row.code.as<UtilitiesOp>();
      QAction* item = addItem(menu, it.name, it.text, [this, operation] { RouteUtilities(operation); });
      // The popup's items run their menu-bar twins.
      addItem(popMenu, QStringLiteral("pop") + it.name, it.popupText.isNull() ? it.text : it.popupText,
              [item] { item->trigger(); });
    }
  }
}

QAction* frmMain::control(const QString& name) const {
  if (name.isEmpty()) return nullptr;
  return findChild<QAction*>(name);
}

// ---------------------------------------------------------------- load

// The window comes back where it was left; the folders and the queue
// position start afresh; the server's console lines are collected only
// while the Console item is ticked; a timer ticks once a second; the queue
// tree is laid out. (The console pane's top edge is the splitter's.)
void frmMain::Form_Load() {
  RestoreGeometry();
  LastFolder.clear();
  LastSaveFolder.clear();
  LastQueueIndex = -1;
  FocusedViewerIndex = -1;
  if (mnConsole->isChecked()) ImagingOp().Set_Console();
  Timer1 = platform::timers().createTimer();
  Timer1->setInterval(1000);
  Timer1->onTick([this] { Timer1_Timer(); });
  Timer1->start();
  LayoutTree();
  // The first Open starts in the images folder; Save offers the fifth file type.
  FirstOpen = true;
  SaveFilterIndex = 5;
}

void frmMain::RestoreGeometry() {
  struct Measure {
    const char* key;
    int fallback;
    bool size;
  };
  const Measure measures[] = {
      {"MainLeft", 1000, false}, {"MainTop", 1000, false}, {"MainWidth", 6500, true}, {"MainHeight", 6500, true}};
  int value[4];
  bool stored[4];
  auto& store = platform::settings();
  for (int i = 0; i < 4; ++i) {
    value[i] = measures[i].fallback;
    stored[i] = false;
    if (!store.contains(kSettings, measures[i].key)) continue;
    // A text that is no number, or a size of 0 or less, counts as missing.
    const auto read = common::tryInt32(store.value(kSettings, measures[i].key));
    if (!read) continue;
    if (measures[i].size && *read <= 0) continue;
    value[i] = *read;
    stored[i] = true;
  }
  QPoint pos(platform::twipsToPixels(value[0]), platform::twipsToPixels(value[1]));
  QSize size(platform::twipsToPixels(value[2]), platform::twipsToPixels(value[3]));
  const QRect available = screen() ? screen()->availableGeometry() : QRect();
  // A stored geometry that lies on the screen's available area is taken as
  // it stands; one that does not (stored on a larger screen) is fitted to
  // it like a first start's.
  const bool fits = available.isEmpty() || available.contains(QRect(pos, size));
  if (!stored[2] || !stored[3] || !fits) {
    // No stored size (a first start): large enough for the whole menu bar,
    // toolbar and status bar, within the screen's available area.
    const QSize whole = wholeWindowSize();
    QRect room = available.isEmpty() ? QRect(QPoint(0, 0), whole) : available;
    // Room for the window frame the window system adds.
    room.adjust(0, 0, -kFrameAllowance.width(), -kFrameAllowance.height());
    if (!stored[2]) size.setWidth(std::max(size.width(), whole.width()));
    if (!stored[3]) size.setHeight(std::max(size.height(), whole.height()));
    if (!stored[2] || !fits) size.setWidth(std::min(size.width(), room.width()));
    if (!stored[3] || !fits) size.setHeight(std::min(size.height(), room.height()));
    if (!fits || !stored[0]) {
      if (pos.x() + size.width() > room.right() + 1) pos.setX(room.right() + 1 - size.width());
      pos.setX(std::max(pos.x(), room.left()));
    }
    if (!fits || !stored[1]) {
      if (pos.y() + size.height() > room.bottom() + 1) pos.setY(room.bottom() + 1 - size.height());
      pos.setY(std::max(pos.y(), room.top()));
    }
  }
  move(pos);
  resize(size);
}

QSize frmMain::wholeWindowSize() const {
  // The bars' own wishes, as they will be once shown (polished by the
  // style, their layouts measured again); the design size as the least.
  for (QWidget* bar : {static_cast<QWidget*>(menuBar()), static_cast<QWidget*>(tbToolBar),
                       static_cast<QWidget*>(sbStatusBar)}) {
    bar->ensurePolished();
    if (QLayout* layout = bar->layout()) layout->invalidate();
  }
  QSize whole = platform::twipsSize(11999, 7813);
  // The status bar's size grip shows only once the window does: its room is
  // added here.
  const int grip = sbStatusBar->isSizeGripEnabled()
                       ? style()->pixelMetric(QStyle::PM_SizeGripSize, nullptr, sbStatusBar) + 8
                       : 0;
  int width = std::max({menuBar()->sizeHint().width(), tbToolBar->sizeHint().width(),
                        sbStatusBar->sizeHint().width() + grip});
  whole.setWidth(std::max(whole.width(), width + 8));
  return whole;
}

void frmMain::StoreGeometry() {
  if (isMinimized()) return;
  auto& store = platform::settings();
  store.setValue(kSettings, "MainLeft", QString::number(platform::pixelsToTwips(x())));
  store.setValue(kSettings, "MainTop", QString::number(platform::pixelsToTwips(y())));
  store.setValue(kSettings, "MainWidth", QString::number(platform::pixelsToTwips(width())));
  store.setValue(kSettings, "MainHeight", QString::number(platform::pixelsToTwips(height())));
}

// ---------------------------------------------------------------- layout

void frmMain::LayoutTree() {
  const int w = fileListtbToolBar->width() - platform::formX(50);
  const int h = fileListtbToolBar->height() - FileListTreeView->y() - platform::formY(50);
  // A size that cannot be applied is skipped; the other is still set.
  if (w > 0) FileListTreeView->resize(w, FileListTreeView->height());
  if (h > 0) FileListTreeView->resize(FileListTreeView->width(), h);
}

void frmMain::LayoutConsole() {
  const int w = Picture1->width() - platform::formX(10);
  const int h = Picture1->height() - platform::formY(40);
  if (w > 0) QELTMessageBox->resize(w, QELTMessageBox->height());
  if (h > 0) QELTMessageBox->resize(QELTMessageBox->width(), h);
}

void frmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (isMinimized()) return;
  LayoutTree();
  LayoutConsole();
}

void frmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isMinimized()) {
    LayoutTree();
    LayoutConsole();
  }
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fileListtbToolBar && event->type() == QEvent::Resize) {
    LayoutTree();
  } else if (watched == Picture1 && event->type() == QEvent::Resize) {
    LayoutConsole();
  } else if (Workspace && watched == Workspace->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonDblClick:
        Workspace_DblClick();
        return true;
      case QEvent::MouseMove:
        Workspace_MouseMove();
        break;
      case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        Workspace_MouseUp(me->button(), me->globalPosition().toPoint());
        break;
      }
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- console

void frmMain::Timer1_Timer() {
  QTextDocument* doc = QELTMessageBox->document();
  // characterCount counts the closing paragraph mark too.
  if (doc->characterCount() - 1 > kConsoleLimit) QELTMessageBox->clear();
  const QString text = QString::fromStdString(ImagingOp().QELT_OUTPUT());
  if (text.isEmpty()) return;
  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text + QLatin1Char('\n'));
  QELTMessageBox->moveCursor(QTextCursor::End);
  QELTMessageBox->ensureCursorVisible();
}

// ---------------------------------------------------------------- View

void frmMain::mnuViewToolbar_Click() {
  mnuViewToolbar->setChecked(!mnuViewToolbar->isChecked());
  tbToolBar->setVisible(mnuViewToolbar->isChecked());
}

void frmMain::imagequeue_Click() {
  imagequeue->setChecked(!imagequeue->isChecked());
  fileListtbToolBar->setVisible(imagequeue->isChecked());
}

void frmMain::mnConsole_Click() {
  mnConsole->setChecked(!mnConsole->isChecked());
  const bool on = mnConsole->isChecked();
  Picture1->setVisible(on);
  if (on) {
    auto* splitter = static_cast<QSplitter*>(centralWidget());
    const int pane = platform::formY(1692);
    const int total = splitter->height();
    if (total > pane) splitter->setSizes({total - pane, pane});
    ImagingOp().Set_Console();
  } else {
    ImagingOp().Close_Console();
  }
  LayoutTree();
}

void frmMain::mnuViewStatusBar_Click() {
  mnuViewStatusBar->setChecked(!mnuViewStatusBar->isChecked());
  sbStatusBar->setVisible(mnuViewStatusBar->isChecked());
}

// ---------------------------------------------------------------- workspace

void frmMain::Workspace_DblClick() { mnuFileOpen_Click(); }

void frmMain::Workspace_MouseMove() { ClearReadOut(); }

void frmMain::ClearReadOut() {
  TextColumn->setText("Column: ");
  TextRow->setText("Row: ");
  TextRed->setText("R: ");
  TextGreen->setText("G: ");
  TextBlue->setText("B: ");
}

void frmMain::ClearImageInfo() {
  for (int i = 0; i < StatusPanels::kCount; ++i) sbPanels.setText(i + 1, kPanelCaptions[i]);
  ClearReadOut();
  SetBandButtons(0);
}

void frmMain::Workspace_MouseUp(Qt::MouseButton button, const QPoint& globalPos) {
  if (button == Qt::RightButton) popmnuUtilities->popup(globalPos);
}

// ---------------------------------------------------------------- commands

// The file commands are in FileCommands.cpp.

void frmMain::mnuFileExit_Click() { close(); }

void frmMain::CloseWithoutQuestion() {
  askBeforeClose_ = false;
  close();
}

// ---------------------------------------------------------------- routing

// The Enhancement, Restoration and Compression items run a tab's handling
// only when they change the tab: the tab already chosen keeps the user's
// operation and values. The Analysis strip runs its tab handling whenever
// code selects one of its tabs, the chosen one too.
void frmMain::RouteAnalysis(int tab) {
  auto& analysis = ::frmAnalysis();
  common::setCurrentTab(analysis.AnalysisTabStrip, tab - 1, common::Notify::Always);
  analysis.show();
  ::frmAnalysisPatternClassification().hide();
  analysis.BringToTop();
}

void frmMain::RoutePatternClassification() {
  auto& pattern = ::frmAnalysisPatternClassification();
  pattern.show();
  ::frmAnalysis().hide();
  pattern.BringToTop();
  common::setCurrentTab(pattern.AnalysisTabStrip, 5);
}

void frmMain::RouteEnhancement(int tab) {
  auto& dialog = ::frmEnhancement();
  // The tab already chosen runs no tab handler: the typed values stay.
  common::setCurrentTab(dialog.EnhancementTabStrip, tab - 1, common::Notify::IfChanged);
  dialog.BringToTop();
}

void frmMain::RouteRestoration(int tab) {
  auto& dialog = ::frmRestoration();
  common::setCurrentTab(dialog.ResotortationTabStrip, tab - 1);
  dialog.BringToTop();
}

void frmMain::RouteCompression(int tab) {
  auto& dialog = ::frmCompression();
  common::setCurrentTab(dialog.CompressionTabStrip, tab - 1);
  dialog.BringToTop();
}

void frmMain::RouteUtilities(UtilitiesOp operation) {
  auto& dialog = ::frmUtilities();
  dialog.show();
  dialog.choose(operation);
  dialog.BringToTop();
}

void frmMain::mnuUtilities_Click() {
  mnuUtilities->setVisible(false);
  mnuSeparator1->setVisible(true);
  mnuSeparator2->setVisible(true);
  for (const UtilitiesMenuGroup& g : utilitiesMenuGroups()) {
    if (QAction* a = control(g.name)) a->setVisible(true);
  }
}

// ---------------------------------------------------------------- close

void frmMain::closeEvent(QCloseEvent* event) {
  if (unloaded_) {
    event->accept();
    return;
  }
  // Asked only when a result would be lost.
  if (askBeforeClose_ && FileListTreeView->nodeCount() > 0 && anyUnsavedImage()) {
    const auto answer = platform::msgBox("Images that have not been saved will be lost. Really Quit?",
                                         platform::MsgButtons::YesNo,
                                         platform::MsgIcon::Exclamation, QString(), this);
    if (answer != platform::MsgAnswer::Yes) {
      event->ignore();
      return;
    }
  }
  // The child windows close first, each with its own close handling.
  CloseAllViewers();
  // Then the window's own unload; no step stops the next.
  ignoringFailure([&] { StoreGeometry(); });
  ignoringFailure([&] { UnloadDialogs(); });
  ignoringFailure([&] { ImagingOp().Close_Console(); });
  ignoringFailure([&] { CleanTemp(); });
  if (Timer1) Timer1->stop();
  unloaded_ = true;
  if (gMain == this) gMain = nullptr;
  event->accept();
}

void frmMain::CloseAllViewers() {
  for (size_t i = 0; i < Viewers.size(); ++i) {
    if (frmViewer* v = viewerAt(static_cast<int>(i))) v->closeWithoutQuestion();
  }
}

void frmMain::UnloadDialogs() {
  for (const char* name : kUnloadOrder) {
    if (FormBase* f = loadedFormNamed(name)) ignoringFailure([&] { f->Unload(); });
  }
  // Windows outside the fixed order (the classification dialog, result
  // windows) close after them.
  for (FormBase* f : loadedForms()) ignoringFailure([&] { f->Unload(); });
}

void frmMain::CleanTemp() {
  // Only the program's own private temporary folder: its compressed-data
  // files, then the folder with whatever it still holds.
  auto& temp = platform::tempFolder();
  const QString compression = temp.compressionPath();
  if (!compression.isEmpty()) {
    QDir dir(compression);
    for (const QString& f : dir.entryList({"*.tmp__"}, QDir::Files | QDir::Hidden | QDir::System))
      dir.remove(f);
  }
  if (auto* own = dynamic_cast<platform::PrivateTempFolder*>(&temp)) {
    own->remove();
  } else if (!compression.isEmpty()) {
    QDir(compression).removeRecursively();
  }
}

}  // namespace forms

// ---------------------------------------------------------------- accessors

forms::frmMain& frmMain() {
  if (!forms::gMain) {
    auto* w = new forms::frmMain(forms::LoadKey{});
    forms::gMain = w;
    w->Form_Initialize();
    w->Form_Load();
  }
  return *forms::gMain;
}

forms::frmMain* loadedFrmMain() { return forms::gMain; }

void closeMainWindowOnTermination() {
  if (forms::frmMain* main = loadedFrmMain()) main->CloseWithoutQuestion();
}

void installMainWindowLoader() {
  forms::setMainWindowLoader([]() -> forms::MainWindowLink& { return frmMain(); });
}
