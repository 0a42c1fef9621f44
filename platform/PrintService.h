// Printing: a print dialog that chooses the printer and its orientation, then
// printing a picture (a window's content) at a zoom in percent.
#pragma once

#include <memory>

#include <QImage>
#include <QPageLayout>
#include <QString>

class QPrinter;
class QWidget;

namespace platform {

struct PrintSetup {
  bool cancelled = true;
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
  // The printable page in twips (1/1440 inch), in the chosen orientation.
  double pageWidthTwips = 0;
  double pageHeightTwips = 0;
};

class PrintService {
 public:
  virtual ~PrintService() = default;
  // Shows the print dialog. Also when it is cancelled, the answer carries the
  // printer's orientation and page as they stand.
  virtual PrintSetup showPrintDialog(const QString& title, QWidget* owner) = 0;
  // Prints a picture on the printer chosen last, one screen pixel at
  // zoomPercent / 100 of a 96-dpi pixel, from the page's top left corner.
  virtual bool printPicture(const QImage& picture, int zoomPercent) = 0;
};

class QtPrintService final : public PrintService {
 public:
  // With a PDF path everything goes to that file instead of a printer and no
  // dialog is shown.
  explicit QtPrintService(const QString& pdfPath = QString());
  ~QtPrintService() override;
  PrintSetup showPrintDialog(const QString& title, QWidget* owner) override;
  bool printPicture(const QImage& picture, int zoomPercent) override;

 private:
  // Made on first use: finding the printers can take a while.
  QPrinter& printer();
  PrintSetup currentSetup(bool cancelled);
  std::unique_ptr<QPrinter> printer_;
  QString pdfPath_;
};

// The client area of a window as a picture, as it paints now.
QImage windowPicture(QWidget* window);
// Prints a window's client area through the installed service.
bool printWindow(QWidget* window, int zoomPercent);

}  // namespace platform
