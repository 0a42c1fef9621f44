/*
 * Paints the program's window icon at run time into a 32 by 32 pixmap with a transparent
 * background: a dark-edged blue rounded square, a yellow disc near its upper left and a green hill
 * over its lower part.
 */
#include "forms/ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace forms {

QIcon programIcon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 40, 70), 1.5));
  p.setBrush(QColor(40, 90, 170));
  p.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 210, 80));
  p.drawEllipse(QPointF(11, 11), 4, 4);
  p.setBrush(QColor(120, 200, 120));
  QPainterPath hill;
  hill.moveTo(4, 27);
  hill.lineTo(13, 16);
  hill.lineTo(19, 22);
  hill.lineTo(23, 18);
  hill.lineTo(28, 27);
  hill.closeSubpath();
  p.drawPath(hill);
  return QIcon(pm);
}

}  // namespace forms
