/*
 * Draws the pseudocolour panel's small pictures with QPainter onto new pixmaps. curvePicture maps
 * a fixed list of fractional points into a 64 x 24 white picture, and curveIcon wraps that picture
 * in an icon. arrowPicture fills a seven-corner polygon scaled to any size on a transparent
 * background.
 */
#include "dialogs/enhancement/PseudoColorPictures.h"

#include <vector>

#include <QPainter>
#include <QPolygonF>

namespace enhancement {

namespace {

// The curves as fractions of the width (x) and height (y, 0 at the bottom).
std::vector<QPointF> curvePoints(int curve) {
  switch (curve) {
    case 0: return {{0, 0}, {0.25, 1}, {0.75, 1}, {1, 0}};
    case 1: return {{0, 0}, {0.3, 0}, {0.5, 1}, {1, 1}};
    case 2: return {{0, 1}, {0.5, 1}, {0.7, 0}, {1, 0}};
    case 3: return {{0, 0}, {1, 1}};
    case 4: return {{0, 1}, {1, 0}};
    // Any other number gives no points, so the picture stays plain white.
    default: return {};
  }
}

}  // namespace

QPixmap curvePicture(int curve) {
  QPixmap picture(64, 24);
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1.5));
  QPolygonF line;
  // Each fraction maps inside a 1-pixel margin: x runs from 1 to 63, and y from 22 at the bottom
  // up to 2. For example, (0.25, 1) lands at (16.5, 2).
  for (const QPointF& f : curvePoints(curve)) line << QPointF(1 + f.x() * 62, 22 - f.y() * 20);
  p.drawPolyline(line);
  return picture;
}

QIcon curveIcon(int curve) { return QIcon(curvePicture(curve)); }

QPixmap arrowPicture(QSize size) {
  QPixmap picture(size);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  const double w = size.width(), h = size.height();
  // The shaft runs between 40% and 60% of the height up to 55% of the width. The head widens from
  // 20% to 80% of the height and ends in a tip at mid-height on the right edge.
  const QPolygonF arrow{QPointF(0, h * 0.4),  QPointF(w * 0.55, h * 0.4), QPointF(w * 0.55, h * 0.2),
                        QPointF(w, h * 0.5),  QPointF(w * 0.55, h * 0.8), QPointF(w * 0.55, h * 0.6),
                        QPointF(0, h * 0.6)};
  p.drawPolygon(arrow);
  return picture;
}

}  // namespace enhancement
