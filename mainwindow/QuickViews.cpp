// The quick views of the File menu's head: the histogram, the spectrum views
// (phase, magnitude, log-remapped) and the single-band colour views of the
// current image, each queued under the current image's name and a suffix;
// and the mesh overlay toggle of the viewers' right-click menu.
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QCoreApplication>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "forms/OperationRunner.h"
#include "mainwindow/frmMain.h"
#include "viewer/ImageQueue.h"

namespace forms {

namespace {

constexpr int32_t kFftProgram = 41;  // history mark of an FFT result
constexpr int32_t kForwardTransforms = 2;

// Notes the viewer that takes a right-button press, before the viewer's own
// handling opens the mesh popup.
class RightPressWatch final : public QObject {
 public:
  RightPressWatch(QObject* parent, std::function<void(frmViewer*)> seen)
      : QObject(parent), seen_(std::move(seen)) {}

 protected:
  bool eventFilter(QObject* obj, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && obj->isWidgetType() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
      for (QWidget* w = static_cast<QWidget*>(obj); w; w = w->parentWidget()) {
        if (auto* v = qobject_cast<frmViewer*>(w)) {
          seen_(v);
          break;
        }
      }
    }
    return false;
  }

 private:
  std::function<void(frmViewer*)> seen_;
};

}  // namespace

// Runs a view on the operation runner: the empty tree ends it silently; a
// refusal or a failure shows its text (a failed call the bridge's text, an
// exception its own description); what the view made and did not queue is
// freed in any case. The pointer is left as it is.
template <class View>
static void runQuickView(frmMain& m, View&& view) {
  if (m.GetCurrentViewerIndex() == -1) return;
  runOperation(
      &m, FailureTexts{},
      [&](OperationRun& run) {
        const int32_t copy = run.copy(m.GetCurrentImage());
        view(run, copy, m.GetCurrentImageString());
      },
      Cursor::Unchanged);
}

void frmMain::ShowHistogramImage() {
  runQuickView(*this, [](OperationRun& run, int32_t copy, const QString& name) {
    const int32_t hist = run.made(ImagingOp().get_hist_real(copy));
    run.queue(hist, name + "_hist", 0);
  });
}

void frmMain::ShowFftPhase() {
  runQuickView(*this, [](OperationRun& run, int32_t copy, const QString& name) {
    auto& op = ImagingOp();
    if (op.History_Check(copy, kFftProgram) != 1) run.refuse("This is not a FFT complex image.");
    const int32_t phase = run.made(op.Fft_Phase(copy, 0, 1.0));
    run.queue(phase, name + "_fft_phase", 0);
  });
}

void frmMain::ShowMagnitude() {
  // The queue's display copy (a remap to 0..255) is the view.
  runQuickView(*this, [](OperationRun& run, int32_t copy, const QString& name) {
    run.queue(copy, name + "_magnitude", 0);
  });
}

void frmMain::ShowLogRemapped() {
  // The queued image is the unchanged copy; only its display is log-remapped,
  // in the band LogRemapBand names.
  runQuickView(*this, [](OperationRun& run, int32_t copy, const QString& name) {
    auto& op = ImagingOp();
    const int32_t transform = op.Check_xform_history(copy, kForwardTransforms);
    if (op.History_Check(copy, transform) == 0) run.refuse("There is no transform history.");
    run.queue(copy, name + "_log_remap", -2);
  });
}

void frmMain::ViewBand(int16_t band) {
  if (band < 0 || band > 2) return;
  static const char* const kSuffix[] = {"_red", "_green", "_blue"};
  static const char* const kColour[] = {"red", "green", "blue"};
  runQuickView(*this, [band](OperationRun& run, int32_t copy, const QString& name) {
    auto& op = ImagingOp();
    const int32_t bands = op.GetNoOfBands_Image(copy);
    if (bands == 1) run.refuse("It is a single band image.");
    if (bands < band + 1) run.refuse(QStringLiteral("The image has no %1 band.").arg(kColour[band]));
    const int32_t rows = op.GetNoOfRows_Image(copy);
    const int32_t cols = op.GetNoOfCols_Image(copy);
    const int32_t type = op.GetDataType_Image(copy);
    // The bridge counts bands from 1.
    const int32_t extracted = run.made(op.Extract_Band(copy, band + 1));
    // Black one-band images alike in size and type fill the other two bands.
    const int32_t black1 = run.made(op.New_Image(1, 1, 1, rows, cols, type, 0));
    const int32_t black2 = run.made(op.New_Image(1, 1, 1, rows, cols, type, 0));
    // The chosen band in its own place: red (x, 0, 0), green (0, x, 0), blue (0, 0, x).
    const int32_t black[] = {black1, black2};
    std::array<int32_t, 3> parts{};
    for (int i = 0, next = 0; i < 3; ++i) parts[i] = i == band ? extracted : black[next++];
    const int32_t result = run.made(op.Assemble_Bands(parts));
    run.queue(result, name + kSuffix[band], 0);
  });
}

// ---------------------------------------------------------------- mesh

void frmMain::PopupMeshMenu(frmViewer* viewer, const QPoint& globalPos) {
  meshTarget_ = viewer;
  meshTargetGiven_ = true;
  if (viewer) mnuMesh->setChecked(viewer->ShowMesh);
  mnuShowMesh->popup(globalPos);
}

void frmMain::mnuMesh_Click() {
  const bool on = !mnuMesh->isChecked();
  mnuMesh->setChecked(on);
  frmViewer* v = meshTarget_ ? meshTarget_.data() : viewerAt(GetCurrentViewerIndex());
  meshTarget_ = nullptr;
  if (!v || v->unloaded()) return;
  v->ShowMesh = on;
  v->Form_Paint();
}

// ---------------------------------------------------------------- wiring

void frmMain::wireQuickViews() {
  auto on = [this](const char* name, auto handler) {
    if (QAction* a = control(QString::fromLatin1(name)))
      connect(a, &QAction::triggered, this, [this, handler] { handler(); });
  };
  on("ShowHistogram", [this] { ShowHistogramImage(); });
  on("fftphase", [this] { ShowFftPhase(); });
  on("Magnitude", [this] { ShowMagnitude(); });
  // The items set LogRemapBand in their own handler first.
  for (const char* item : {"mnuLogRemapAll", "mnuLogRemapRed", "mnuLogRemapGreen", "mnuLogRemapBlue"})
    on(item, [this] { ShowLogRemapped(); });
  on("Red", [this] { ViewBand(0); });
  on("Green", [this] { ViewBand(1); });
  on("Blue", [this] { ViewBand(2); });
  on("mnuHelpContents", [this] { mnuHelpContents_Click(); });
  on("mnuHelpAbout", [this] { mnuHelpAbout_Click(); });

  // The mark is flipped by the handler itself: Qt's flip is taken back first.
  connect(mnuMesh, &QAction::triggered, this, [this](bool checked) {
    mnuMesh->setChecked(!checked);
    mnuMesh_Click();
  });
  // A popup opened other than through PopupMeshMenu belongs to the viewer
  // that took the right-button press that opened it.
  auto pressed = std::make_shared<QPointer<frmViewer>>();
  QCoreApplication::instance()->installEventFilter(
      new RightPressWatch(this, [pressed](frmViewer* v) { *pressed = v; }));
  connect(mnuShowMesh, &QMenu::aboutToShow, this, [this, pressed] {
    if (!meshTargetGiven_) {
      meshTarget_ = *pressed;
      if (meshTarget_) mnuMesh->setChecked(meshTarget_->ShowMesh);
    }
    *pressed = nullptr;
    meshTargetGiven_ = false;
  });
}

}  // namespace forms
