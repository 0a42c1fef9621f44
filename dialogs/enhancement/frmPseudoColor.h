// frmPseudoColor: the pseudocolour curve editor. Three transfer curves drawn
// with the mouse or typed as points, interpolated into a gray-to-colour
// table and saved as a mapping file (769 bytes: red, green, blue levels for
// the input levels 0..255, then a 0).
#pragma once

#include <array>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "dialogs/enhancement/PseudoColorCurves.h"
#include "forms/Forms.h"

namespace forms {

class frmPseudoColor;

// The window's surface: converts mouse positions to levels and paints the
// plot. Positions are in twips, as the design gives them.
class PseudoColorSurface : public QWidget {
  Q_OBJECT
 public:
  explicit PseudoColorSurface(frmPseudoColor* form);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  frmPseudoColor* form_;
};

class frmPseudoColor : public FormBase {
  Q_OBJECT
 public:
  explicit frmPseudoColor(LoadKey);
  void Form_Load() override;
  void Form_Unload() override;

  // Plot geometry, twips.
  static constexpr int PlotOriginX = 600;
  static constexpr int PlotOriginY = 4200;
  static constexpr int PlotWidth = 3810;
  static constexpr int TwipsPerLevel = 15;

  static int ScreenToLevelX(int xTwips);
  static int ScreenToLevelY(int yTwips);
  static int LevelToScreenX(int level) { return PlotOriginX + TwipsPerLevel * level; }
  static int LevelToScreenY(int level) { return PlotOriginY - TwipsPerLevel * level; }

  enhancement::PseudoColorCurves curves;

  PseudoColorSurface* surface;
  QLabel* LabelX;
  QLabel* LabelY;
  std::array<QLabel*, 18> Label3{};
  std::array<QRadioButton*, 2> InterpolationOption{};
  std::array<QRadioButton*, 4> BandOption{};
  QComboBox* CoordinateX;
  QComboBox* CoordinateY;
  QPushButton* CommandAdd;
  QPushButton* Save;

  // The mouse, with positions in twips of the surface.
  void MouseDown(int xTwips, int yTwips);
  void MouseMove(int xTwips, int yTwips);
  void MouseUp(int xTwips, int yTwips, bool leftButton);
  void CommandAdd_Click();
  void Save_Click();
  // The repaint's work that is not drawing: tick labels placed, table rebuilt.
  void DrawAxes();

 private:
  void showLevels(int x, int y);
};

}  // namespace forms

forms::frmPseudoColor& frmPseudoColor();
