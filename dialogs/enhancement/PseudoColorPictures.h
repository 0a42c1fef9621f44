// The small pictures of the pseudocolour panel: the five curves of
// "Gray level mapping" and the arrow of "Intensity  Slicing".
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace enhancement {

// Curve number 0 to 4 as a 64 x 24 black line drawing: 0 trapezoid, 1 step
// up, 2 step down, 3 rising line, 4 falling line.
QPixmap curvePicture(int curve);
QIcon curveIcon(int curve);

// A right-pointing arrow filling `size`.
QPixmap arrowPicture(QSize size);

}  // namespace enhancement
