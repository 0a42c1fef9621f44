/*
 * Prints through one QPrinter per QtPrintService, made on first use and kept, so the dialog's
 * choices carry over to printPicture. With a PDF path it writes a file and skips the dialog.
 */
#include "platform/PrintService.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>

#include "platform/Platform.h"

namespace platform {

QtPrintService::QtPrintService(const QString& pdfPath) : pdfPath_(pdfPath) {}

QPrinter& QtPrintService::printer() {
  if (!printer_) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!pdfPath_.isEmpty()) {
      printer_->setOutputFormat(QPrinter::PdfFormat);
      printer_->setOutputFileName(pdfPath_);
    }
  }
  return *printer_;
}

QtPrintService::~QtPrintService() = default;

PrintSetup QtPrintService::currentSetup(bool cancelled) {
  PrintSetup s;
  s.cancelled = cancelled;
  QPageLayout layout = printer().pageLayout();
  s.orientation = layout.orientation();
  // For example, a paint rect 595 points wide gives 11900 twips.
  QRectF page = layout.paintRect(QPageLayout::Point);  // 20 twips to a point
  s.pageWidthTwips = page.width() * 20.0;
  s.pageHeightTwips = page.height() * 20.0;
  return s;
}

PrintSetup QtPrintService::showPrintDialog(const QString& title, QWidget* owner) {
  if (!pdfPath_.isEmpty()) return currentSetup(false);
  QPrintDialog dlg(&printer(), owner);
  dlg.setWindowTitle(title);
  // The dialog offers no page range.
  dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
  bool accepted = dlg.exec() == QDialog::Accepted;
  return currentSetup(!accepted);
}

bool QtPrintService::printPicture(const QImage& picture, int zoomPercent) {
  if (picture.isNull() || zoomPercent <= 0) return false;
  QPainter painter;
  if (!painter.begin(&printer())) return false;
  // Screen pixels are 96 to the inch; the printer has its own resolution.
  double scale = zoomPercent / 100.0 * printer().resolution() / 96.0;
  // For example, 150 percent on a 1200-dpi printer gives 1.5 × 1200 / 96 = 18.75 device pixels per
  // picture pixel; without smoothing each pixel scales into a sharp block.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRectF(0, 0, picture.width() * scale, picture.height() * scale), picture);
  // The answer is whether the painter finished its output without error.
  return painter.end();
}

QImage windowPicture(QWidget* window) {
  if (!window) return QImage();
  return window->grab().toImage();
}

// An empty picture, from no window or a failed grab, prints nothing and answers false.
bool printWindow(QWidget* window, int zoomPercent) {
  QImage picture = windowPicture(window);
  if (picture.isNull()) return false;
  return printing().printPicture(picture, zoomPercent);
}

}  // namespace platform
