/*
 * Shows a fixed reference picture of fourteen hexagonal surround patterns, with an OK button that
 * unloads the form. The static kPatterns table holds a 0 or 1 for each of the six ring cells of
 * each pattern. The private picture widget reads that table on every paint and draws each ring
 * around a blank centre hexagon. Each ring cell shows its digit inside, and the pattern's 1-based
 * number goes below the figure.
 */
#include "dialogs/analysis/frmIterativeSurrounds.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "platform/Twips.h"
#include "common/Globals.h"
#include "forms/ProgramIcon.h"

namespace forms {

// Row i is pattern i+1, and the column order follows the angles array in paintEvent, so column 0
// is the top cell.
const std::array<std::array<int, 6>, 14> frmIterativeSurrounds::kPatterns = {{
    {0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 1},
    {1, 1, 0, 0, 1, 1}, {1, 1, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 0, 1},
    {1, 1, 0, 0, 1, 0}, {1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 0, 1}, {0, 1, 0, 0, 0, 1},
    {0, 1, 0, 0, 1, 0}, {1, 1, 0, 1, 1, 0},
}};

namespace {

// Draws the patterns in four rows of four, the number under each.
class SurroundsPicture : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    const double cellW = width() / 4.0, cellH = height() / 4.0;
    // Seven radii per cell leave room for the whole ring: a 200-by-200 cell gives r ≈ 28.6,
    // centres ≈ 49.5 apart, and a figure about 143 wide and 156 tall.
    const double r = std::min(cellW, cellH) / 7.0;  // hexagon radius (centre to corner)
    // Corners sit at 0, 60, 120 degrees and so on, so flat sides face up and down; two centres
    // sqrt(3)·r apart along one of the six angles below share an edge.
    const double dx = std::sqrt(3.0) * r;           // distance between neighbouring centres
    // Neighbour directions: top, upper right, lower right, bottom, lower left, upper left.
    const double angles[] = {-90, -30, 30, 90, 150, 210};
    const auto hexagon = [&](QPointF c, const QString& mark) {
      QPainterPath path;
      for (int k = 0; k < 6; ++k) {
        const double a = (60.0 * k) * M_PI / 180.0;
        const QPointF corner(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (k == 0) path.moveTo(corner);
        else path.lineTo(corner);
      }
      path.closeSubpath();
      p.drawPath(path);
      if (!mark.isEmpty()) p.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter, mark);
    };
    for (int i = 0; i < 14; ++i) {
      // Each pattern goes in column i % 4 and row i / 4, so the last row holds only i = 12 and 13.
      // The centre sits at 42% of the cell height, leaving room for the number drawn near the
      // cell's bottom.
      const QPointF centre((i % 4 + 0.5) * cellW, (i / 4) * cellH + cellH * 0.42);
      hexagon(centre, QString());
      for (int k = 0; k < 6; ++k) {
        const double a = angles[k] * M_PI / 180.0;
        hexagon(QPointF(centre.x() + dx * std::cos(a), centre.y() + dx * std::sin(a)),
                QString::number(frmIterativeSurrounds::kPatterns[i][k]));
      }
      p.drawText(QRectF(centre.x() - cellW / 2, (i / 4 + 1) * cellH - 18, cellW, 16), Qt::AlignCenter,
                 QString::number(i + 1));
    }
  }
};

}  // namespace

frmIterativeSurrounds::frmIterativeSurrounds(LoadKey) : FormBase("frmIterativeSurrounds") {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Picture1 = new SurroundsPicture(body);
  cmdOK = new QPushButton("OK", body);
  layout->addWidget(Picture1, 1);
  layout->addWidget(cmdOK);
  setWidget(body);
  setWindowTitle("Surrounds for Iterative Morphological Filtering");
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowIcon(programIcon());
  // OK only unloads the form; nothing is read back from it.
  connect(cmdOK, &QPushButton::clicked, this, [this] { Unload(); });
}

void frmIterativeSurrounds::Form_Load() { resize(platform::formSize(3375, 4965)); }

}  // namespace forms

forms::frmIterativeSurrounds& frmIterativeSurrounds() {
  return forms::loadForm<forms::frmIterativeSurrounds>();
}
