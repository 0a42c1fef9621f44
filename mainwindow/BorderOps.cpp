// Border image and border mask: the object outlined in the current image's
// viewer (Ctrl and the left button trace it) is cut out by the server's
// object crop, with its edge drawn in a chosen colour, or as its mask. Each
// routine checks its inputs, reports failures itself and queues its result.
#include <exception>
#include <optional>
#include <stdexcept>
#include <span>
#include <vector>

#include "bridge/QELT_OP.h"
#include "mainwindow/frmMain.h"
#include "platform/ColorDialog.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/WaitCursor.h"
#include "viewer/ImageQueue.h"

namespace forms {

namespace {

constexpr int32_t kByte = 0;
constexpr int32_t kFormatEdgeLine = 3;
constexpr int32_t kFormatMask = 2;
// The start row, the count and two row and column pairs at least: the
// shortest outline a drawn border leaves.
constexpr size_t kOutlineMinimum = 5;

void restorePointer() { platform::WaitCursor::restoreAll(); }

void message(const QString& text, const QString& title = QString()) {
  platform::msgBox(text, platform::MsgButtons::OK, platform::MsgIcon::None, title);
}

// An image made along the way, freed when the routine ends.
struct Intermediate {
  int32_t handle = 0;
  ~Intermediate() {
    if (handle <= 0) return;
    try {
      ImagingOp().Delete_Image(handle);
    } catch (...) {
    }
  }
};

// What both routines share once the image is chosen: the outline test, the
// crop, its error code, the name and the queue. `prepare` may swap the image
// for a working copy (kept in `work`).
struct BorderRun {
  frmMain& main;
  int32_t index;
  const char* suffix;

  frmViewer* viewer() const { return viewerAt(index); }

  // The outline without its start row, or nothing after the message.
  bool outline(std::vector<int32_t>& out) const {
    const frmViewer* v = viewer();
    out = v ? v->returncoordinates() : std::vector<int32_t>{};
    if (out.size() < kOutlineMinimum) {
      restorePointer();
      message("Draw the border first.");
      return false;
    }
    return true;
  }

  void finish(int32_t result) const {
    auto& op = ImagingOp();
    const int code = static_cast<int>(op.Get_Last_Error().number());
    if (code != 0) {
      restorePointer();
      // The server's reason (an outline that encloses nothing, say) goes
      // under the table's text.
      QString text = QString::fromStdString(op.Get_Error_String(static_cast<int16_t>(code)));
      const QString why = platform::reasonSentence(QString::fromStdString(op.Get_Failure_Reason()));
      if (!why.isEmpty()) text += QLatin1Char('\n') + why;
      message(text);
      return;
    }
    const frmViewer* v = viewer();
    const QString name = (v ? v->windowTitle() : QString()) + suffix;
    restorePointer();
    main.AddImage2Queue(result, name, 0);
  }
};

int32_t imageAt(int32_t index) {
  const ImageQueueEntry* e = queueEntry(index);
  if (!e) throw std::out_of_range("Subscript out of range");
  return e->Image;
}

}  // namespace

void frmMain::BorderImage_Click() {
  try {
    const std::optional<uint32_t> chosen =
        platform::colorDialog().chooseColor("Please select color for the edge line", EdgeLineColor, this);
    // Cancelled: nothing to draw with, nothing made.
    if (!chosen) return;
    EdgeLineColor = *chosen;
    const int32_t q = GetCurrentViewerIndex();
    if (q == -1) {
      restorePointer();
      message("this operation must have a input image");
      return;
    }
    int32_t image = imageAt(q);
    const BorderRun run{*this, q, "_BorderImage"};
    std::vector<int32_t> outline;
    if (!run.outline(outline)) return;
    auto& op = ImagingOp();
    // The edge line is drawn in a BYTE image: other types work on a copy
    // spread over 0 to 255; the queued image stays as it is.
    Intermediate byteCopy;
    if (op.GetDataType_Image(image) != kByte) {
      byteCopy.handle = op.Remap_Image(image, kByte, 0, 255);
      image = byteCopy.handle;
    }
    const int32_t red = static_cast<int32_t>(EdgeLineColor % 256);
    const int32_t green = static_cast<int32_t>((EdgeLineColor / 256) % 256);
    const int32_t blue = static_cast<int32_t>(EdgeLineColor / 65536);
    const int32_t result = op.Object_Crop(image, std::span<const int32_t>(outline).subspan(1), kFormatEdgeLine,
                                          red, green, blue);
    run.finish(result);
  } catch (const std::exception& e) {
    restorePointer();
    message(QString::fromUtf8(e.what()), "Border Image");
  }
}

void frmMain::BorderMask_Click() {
  try {
    const int32_t q = GetCurrentViewerIndex();
    if (q == -1) {
      restorePointer();
      message("this operation must have a input image");
      return;
    }
    const int32_t image = imageAt(q);
    const BorderRun run{*this, q, "_BorderMask"};
    std::vector<int32_t> outline;
    if (!run.outline(outline)) return;
    const int32_t result =
        ImagingOp().Object_Crop(image, std::span<const int32_t>(outline).subspan(1), kFormatMask, 0, 0, 0);
    run.finish(result);
  } catch (const std::exception& e) {
    restorePointer();
    message(QString::fromUtf8(e.what()), "Border Mask");
  }
}

}  // namespace forms
