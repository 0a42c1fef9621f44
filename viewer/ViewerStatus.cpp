// A viewer's activation and focus: the current image follows the viewer
// (unless "Lock Input" is checked), the dialogs refresh their image lists,
// and the status bar and the band buttons describe the focused image.
#include "viewer/ViewerStatus.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QLabel>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "common/NumberText.h"
#include "forms/MainWindowLink.h"
#include "forms/ViewerEvents.h"
#include "viewer/ImageQueue.h"
#include "viewer/Quietly.h"
#include "viewer/frmViewer.h"

namespace forms {

namespace {

QString nameOf(const std::vector<const char*>& table, int code) {
  return code >= 0 && code < static_cast<int>(table.size()) ? QString::fromLatin1(table[code]) : QString();
}

const std::vector<const char*> kColorFormat = {"BIN", "GRAY", "RGB", "HSL", "HSV",
                                               "SCT", "CCT",  "LUV", "LAB", "XYZ"};
const std::vector<const char*> kImageFormat = {
    "PBM", "PGM", "PPM",  "EPS",  "TIF",  "GIF", "RAS", "ITX", "IRIS", "ccc",  "BIN",
    "ELT", "GLR", "BTC",  "BRC",  "HUF",  "ZVL", "ARITH", "BTC2", "BTC3", "DPC", "ZON",
    "ZON2", "SAFVR", "JPG", "WVQ", "FRA", "VQ",  "XVQ", "TRCM", "PS",  "BMP"};
const std::vector<const char*> kDataFormat = {"REAL", "COMPLEX"};
const std::vector<const char*> kDataType = {"BYTE", "SHORT", "INTEGER", "FLOAT", "DOUBLE"};

}  // namespace

void GetImageInfoStrings(const QString& name, ImageInfoStrings& out) {
  out.fill(QString());
  out[0] = name;
  const ImageQueueEntry* e = queueEntry(FocusedViewerIndex);
  if (!e) throw std::runtime_error("no focused viewer");
  auto& server = MainImagingServer();
  const qelt::Variant info = server.GetImageInfo(e->Image);
  auto element = [&](size_t i) { return static_cast<int16_t>(info.at(i)); };
  out[1] = nameOf(kColorFormat, element(0));
  out[2] = nameOf(kImageFormat, element(1));
  out[3] = nameOf(kDataFormat, element(2));
  out[4] = nameOf(kDataType, element(3));
  const int bands = element(4);
  if (bands > 0) {
    std::vector<double> range(static_cast<size_t>(bands) * 4, 0.0);
    server.GetDataRange_Image(e->Image, range);
    const bool complex = server.GetDataFormat_Image(e->Image) == 1;
    // The range starts from the first value, so that images whose values all
    // lie far from zero show their own minimum and maximum.
    double smallest = range[0], largest = range[1];
    for (int b = 0; b < bands; ++b) {
      const double* r = &range[static_cast<size_t>(b) * 4];
      smallest = std::min(smallest, r[0]);
      largest = std::max(largest, r[1]);
      if (complex) {
        smallest = std::min(smallest, r[2]);
        largest = std::max(largest, r[3]);
      }
    }
    // Whole values as whole numbers; a fraction is shown, not rounded away
    // (a float image's -20.25 is not -20).
    auto rangeText = [](double v) {
      return v == std::floor(v) ? common::qFormatFixed(v, 0) : QString::number(v, 'g', 10);
    };
    out[5] = rangeText(smallest);
    out[6] = rangeText(largest);
  }
  out[7] = common::qFormatFixed(bands, 0);
  out[8] = common::qFormatFixed(element(5), 0);
  out[9] = common::qFormatFixed(element(6), 0);
}

void frmViewer::Form_Activate() {
  MainWindowLink* main = mainWindowIfAny();
  if (!main) return;
  quietly([&] {
    if (main->LockInput()) return;
    main->SetTreeTag(Tag);
    main->SelectImageNode(windowTitle());
  });
  emit ViewerEvents::instance().imageListsChanged();
}

void frmViewer::Form_GotFocus() {
  MainWindowLink* main = mainWindowIfAny();
  if (!main) return;
  if (unloaded_ || isMaximized() || isMinimized() || index() <= -1) return;
  FocusedViewerIndex = static_cast<int16_t>(index());
  ImageInfoStrings strings;
  quietly([&] { GetImageInfoStrings(windowTitle(), strings); });
  // Panels 1..8 take strings 0..7; "Image Width" the columns, "Image Height"
  // the rows.
  for (int i = 0; i < 8; ++i) quietly([&] { main->SetStatusPanel(i + 1, strings[i]); });
  quietly([&] { main->SetStatusPanel(9, strings[9]); });
  quietly([&] { main->SetStatusPanel(10, strings[8]); });
  quietly([&] {
    if (const ImageQueueEntry* e = entry()) main->SetBandButtons(ImagingOp().GetNoOfBands_Image(e->Image));
  });
}

void frmViewer::MouseActivate() {
  MainWindowLink* main = mainWindowIfAny();
  if (!main) return;
  // Acts for the viewer clicked, whatever "Lock Input" says.
  quietly([&] {
    if (index() <= -1) return;
    main->SetTreeTag(Tag);
    if (!main->SelectImageNode(windowTitle())) return;
    main->ShowCurrentCaption();
    emit ViewerEvents::instance().imageListsChanged();
  });
}

}  // namespace forms
