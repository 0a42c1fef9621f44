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
#include "mainwindow/ImageQueue.h"
#include "mainwindow/frmMain.h"
#include "platform/MessageBox.h"

namespace forms {

namespace {

constexpr int32_t kFftProgram = 41;  // history mark of an FFT result
constexpr int32_t kForwardTransforms = 2;

// The text of the bridge's last-error code (code 3's when none is set). Read
// right after the failed call: the next bridge call may clear the code.
QString bridgeErrorText() {
  auto& op = ImagingOp();
  int code = static_cast<int>(op.Get_Last_Error().number());
  if (code == 0) code = 3;
  return QString::fromStdString(op.Get_Error_String(static_cast<int16_t>(code)));
}

// A message that ends a view.
struct Refusal {
  QString text;
};

// The images one view makes. Every one of them is freed when the view ends,
// except the one handed to the queue.
class Made {
 public:
  Made() = default;
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  ~Made() {
    for (int32_t h : images_) {
      try {
        ImagingOp().Delete_Image(h);
      } catch (...) {
      }
    }
  }
  // Keeps `h`; a handle of 0 ends the view with the bridge's error text.
  int32_t operator()(int32_t h) {
    if (h == 0) throw Refusal{bridgeErrorText()};
    images_.push_back(h);
    return h;
  }
  // Takes `h` out of the set: the queue owns it now.
  int32_t handOver(int32_t h) {
    std::erase(images_, h);
    return h;
  }

 private:
  std::vector<int32_t> images_;
};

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

// Runs a view: the empty tree ends it silently; a refusal or a failure shows
// its text; what the view made and did not queue is freed in any case.
template <class View>
static void runQuickView(frmMain& m, View&& view) {
  if (m.GetCurrentViewerIndex() == -1) return;
  QString message;
  try {
    Made made;
    const int32_t copy = made(ImagingOp().Duplicate_Image(m.GetCurrentImage()));
    view(made, copy, m.GetCurrentImageString());
  } catch (const Refusal& r) {
    message = r.text;
  } catch (const std::exception& e) {
    message = QString::fromUtf8(e.what());
  } catch (...) {
    message = bridgeErrorText();
  }
  if (!message.isEmpty()) platform::msgBox(message, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), &m);
}

void frmMain::ShowHistogramImage() {
  runQuickView(*this, [this](Made& made, int32_t copy, const QString& name) {
    const int32_t hist = made(ImagingOp().get_hist_real(copy));
    AddImage2Queue(made.handOver(hist), name + "_hist", 0);
  });
}

void frmMain::ShowFftPhase() {
  runQuickView(*this, [this](Made& made, int32_t copy, const QString& name) {
    auto& op = ImagingOp();
    if (op.History_Check(copy, kFftProgram) != 1) throw Refusal{"This is not a FFT complex image."};
    const int32_t phase = made(op.Fft_Phase(copy, 0, 1.0));
    AddImage2Queue(made.handOver(phase), name + "_fft_phase", 0);
  });
}

void frmMain::ShowMagnitude() {
  // The queue's display copy (a remap to 0..255) is the view.
  runQuickView(*this, [this](Made& made, int32_t copy, const QString& name) {
    AddImage2Queue(made.handOver(copy), name + "_magnitude", 0);
  });
}

void frmMain::ShowLogRemapped() {
  // The queued image is the unchanged copy; only its display is log-remapped,
  // in the band LogRemapBand names.
  runQuickView(*this, [this](Made& made, int32_t copy, const QString& name) {
    auto& op = ImagingOp();
    const int32_t transform = op.Check_xform_history(copy, kForwardTransforms);
    if (op.History_Check(copy, transform) == 0) throw Refusal{"There is no transform history."};
    AddImage2Queue(made.handOver(copy), name + "_log_remap", -2);
  });
}

void frmMain::ViewBand(int16_t band) {
  if (band < 0 || band > 2) return;
  static const char* const kSuffix[] = {"_red", "_green", "_blue"};
  static const char* const kColour[] = {"red", "green", "blue"};
  runQuickView(*this, [this, band](Made& made, int32_t copy, const QString& name) {
    auto& op = ImagingOp();
    const int32_t bands = op.GetNoOfBands_Image(copy);
    if (bands == 1) throw Refusal{"It is a single band image."};
    if (bands < band + 1) throw Refusal{QStringLiteral("The image has no %1 band.").arg(kColour[band])};
    const int32_t rows = op.GetNoOfRows_Image(copy);
    const int32_t cols = op.GetNoOfCols_Image(copy);
    const int32_t type = op.GetDataType_Image(copy);
    // The bridge counts bands from 1.
    const int32_t extracted = made(op.Extract_Band(copy, band + 1));
    // Black one-band images alike in size and type fill the other two bands.
    const int32_t black1 = made(op.New_Image(1, 1, 1, rows, cols, type, 0));
    const int32_t black2 = made(op.New_Image(1, 1, 1, rows, cols, type, 0));
    // The chosen band in its own place: red (x, 0, 0), green (0, x, 0), blue (0, 0, x).
    const int32_t black[] = {black1, black2};
    std::array<int32_t, 3> parts{};
    for (int i = 0, next = 0; i < 3; ++i) parts[i] = i == band ? extracted : black[next++];
    const int32_t result = made(op.Assemble_Bands(parts));
    AddImage2Queue(made.handOver(result), name + kSuffix[band], 0);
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
