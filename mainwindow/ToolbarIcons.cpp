/*
 * Draws every toolbar picture at run time on a 24-pixel transparent pixmap with antialiasing, so
 * no picture files are needed. toolbarIcon picks one drawing routine by its key and wraps the
 * finished pixmap in an icon. The drawing routines share only the painter they are given and paint
 * in order, so later shapes cover earlier ones. Most one-pixel outlines sit on half-pixel
 * coordinates so that the antialiased strokes fall on pixel centres and stay sharp.
 */
#include "mainwindow/ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace forms {

namespace {

// Every drawing routine assumes this size; their coordinates reach about 22.5, so a smaller canvas
// would clip them.
constexpr int kSize = 24;

QPixmap canvas() {
  QPixmap pm(kSize, kSize);
  // The transparent fill lets any pixel a drawing leaves untouched show the toolbar behind it.
  pm.fill(Qt::transparent);
  return pm;
}

// Back of the folder, then its tab, then the slanted front panel painted over both.
void drawOpen(QPainter& p) {
  p.setPen(QPen(QColor(120, 90, 20), 1));
  p.setBrush(QColor(240, 200, 90));
  p.drawRect(QRectF(2.5, 6.5, 17, 13));
  p.drawRect(QRectF(2.5, 4.5, 7, 3));
  p.setBrush(QColor(255, 224, 130));
  QPainterPath front;
  front.moveTo(5.5, 10.5);
  front.lineTo(22.5, 10.5);
  front.lineTo(19.5, 19.5);
  front.lineTo(2.5, 19.5);
  front.closeSubpath();
  p.drawPath(front);
}

void drawSave(QPainter& p) {
  p.setPen(QPen(QColor(30, 50, 110), 1));
  p.setBrush(QColor(60, 100, 190));
  p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 1.5, 1.5);
  p.setBrush(QColor(235, 235, 235));
  p.drawRect(QRectF(6.5, 3.5, 11, 7));
  p.setBrush(QColor(40, 60, 120));
  p.drawRect(QRectF(7.5, 14.5, 9, 6));
  p.setBrush(QColor(60, 100, 190));
  p.drawRect(QRectF(13.5, 4.5, 2, 4));
}

void drawPrint(QPainter& p) {
  p.setPen(QPen(QColor(70, 70, 70), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(7.5, 2.5, 10, 7));
  p.setBrush(QColor(170, 170, 170));
  p.drawRoundedRect(QRectF(3.5, 9.5, 18, 8), 1.5, 1.5);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(7.5, 14.5, 10, 7));
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.drawLine(QPointF(9, 17.5), QPointF(16, 17.5));
  p.drawLine(QPointF(9, 19.5), QPointF(14, 19.5));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 180, 60));
  p.drawEllipse(QPointF(18.5, 12), 1, 1);
}

void drawCamera(QPainter& p) {
  p.setPen(QPen(QColor(40, 40, 40), 1));
  p.setBrush(QColor(90, 90, 95));
  p.drawRoundedRect(QRectF(2.5, 7.5, 19, 12), 2, 2);
  p.drawRect(QRectF(8.5, 4.5, 7, 3));
  p.setBrush(QColor(200, 220, 240));
  p.drawEllipse(QPointF(12, 13.5), 4.5, 4.5);
  p.setBrush(QColor(40, 70, 110));
  p.drawEllipse(QPointF(12, 13.5), 2.3, 2.3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 200, 60));
  p.drawRect(QRectF(17, 9, 3, 2));
}

void drawHistogram(QPainter& p) {
  p.setPen(QPen(QColor(50, 50, 50), 1));
  p.drawLine(QPointF(2.5, 21.5), QPointF(21.5, 21.5));
  p.drawLine(QPointF(2.5, 2.5), QPointF(2.5, 21.5));
  const int heights[] = {4, 9, 15, 18, 12, 7, 3};
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(50, 110, 200));
  // Bar i starts at x = 4 + 2.5 * i and rests on y = 21. For example, bar 3 has height 18, so it
  // spans x 11.5 to 13.5 and y 3 to 21.
  for (int i = 0; i < 7; ++i) p.drawRect(QRectF(4 + i * 2.5, 21 - heights[i], 2, heights[i]));
}

// The outline is a darker shade of the band colour, and the fill fades from a lighter shade at the
// top to the plain colour at the bottom.
void drawBand(QPainter& p, QColor c) {
  p.setPen(QPen(c.darker(160), 1));
  QLinearGradient g(0, 3, 0, 21);
  g.setColorAt(0, c.lighter(140));
  g.setColorAt(1, c);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
}

}  // namespace

QIcon toolbarIcon(const QString& key) {
  QPixmap pm = canvas();
  {
    // The painter lives in its own block so that it ends painting before the pixmap is turned into
    // an icon.
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Keys compare exactly, letter case included. An unknown key leaves the canvas empty and gives
    // a transparent icon.
    if (key == "Open") drawOpen(p);
    else if (key == "Save") drawSave(p);
    else if (key == "Print") drawPrint(p);
    else if (key == "Camera") drawCamera(p);
    else if (key == "Histogram") drawHistogram(p);
    else if (key == "Red") drawBand(p, QColor(220, 30, 30));
    else if (key == "Green") drawBand(p, QColor(20, 170, 40));
    else if (key == "Blue") drawBand(p, QColor(30, 70, 220));
  }
  return QIcon(pm);
}

}  // namespace forms
