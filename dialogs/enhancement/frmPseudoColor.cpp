/*
 * Hosts the pseudocolour curve editor. A PseudoColorSurface turns mouse pixels into twips and
 * passes them to the form, which turns twips into 0..255 levels and drives the PseudoColorCurves
 * model. Each paint rebuilds the model's lookup table and draws the axes, point markers and
 * curves. The option buttons set the shown band and the interpolation and then ask for a repaint.
 * Add puts in a typed point after a range check, and Save writes the model's file bytes, then
 * lists the file in the enhancement dialog when that dialog is visible and enabled.
 */
#include "dialogs/enhancement/frmPseudoColor.h"

#include <QGroupBox>
#include <QMouseEvent>
#include <QPainter>

#include "common/Files.h"
#include "common/InstallFolder.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "common/SharedRoutines.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/Twips.h"
#include "common/Globals.h"
#include "forms/DialogControls.h"
#include "forms/ProgramIcon.h"

namespace forms {

namespace {

// The axis numbers are every 32 levels, and the last is 255 so it stays a valid level.
const QStringList kTicks{"0", "32", "64", "96", "128", "160", "192", "224", "255"};
constexpr int kTickStep = 238;  // 3810 / 16, twips

// Rounds half to even, then clamps to 0..255: 127.5 gives 128, 128.5 gives 128, -3 gives 0 and 300
// gives 255.
int levelOf(double v) {
  const double r = common::roundHalfEven(v);
  return r < 0 ? 0 : r > 255 ? 255 : static_cast<int>(r);
}

const QColor kBandColour[3] = {QColor(128, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255)};

}  // namespace

// ------------------------------------------------------------ surface

PseudoColorSurface::PseudoColorSurface(frmPseudoColor* form) : QWidget(form), form_(form) {
  // Tracking sends move events even with no button down, so the X and Y readouts follow the
  // pointer.
  setMouseTracking(true);
}

void PseudoColorSurface::mousePressEvent(QMouseEvent* e) {
  // Pixels are converted to twips here; the form then converts twips into levels.
  form_->MouseDown(platform::formTwipsX(e->position().toPoint().x()),
                   platform::formTwipsY(e->position().toPoint().y()));
}

void PseudoColorSurface::mouseMoveEvent(QMouseEvent* e) {
  form_->MouseMove(platform::formTwipsX(e->position().toPoint().x()),
                   platform::formTwipsY(e->position().toPoint().y()));
}

void PseudoColorSurface::mouseReleaseEvent(QMouseEvent* e) {
  // Of the released button, only whether it was the left one is passed on.
  form_->MouseUp(platform::formTwipsX(e->position().toPoint().x()),
                 platform::formTwipsY(e->position().toPoint().y()), e->button() == Qt::LeftButton);
}

void PseudoColorSurface::paintEvent(QPaintEvent*) {
  // The axis numbers are placed again on every paint, before anything is drawn.
  form_->DrawAxes();
  auto& c = form_->curves;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // From here on, every coordinate is in twips.
  p.scale(platform::formScale().across / platform::kTwipsPerPixel, platform::formScale().down / platform::kTwipsPerPixel);
  // The plot box.
  p.setPen(QPen(palette().windowText().color(), 15));
  // The plot box is a square of 3810 twips on each side.
  p.drawRect(QRect(QPoint(600, 360), QPoint(4410, 4200)));
  // Ticks.
  for (int i = 0; i < 16; ++i) {
    // There are 16 ticks per axis, 238 twips apart, with every even one twice as long.
    const int len = i % 2 == 0 ? 100 : 50;
    p.drawLine(600 + kTickStep * i, 4200, 600 + kTickStep * i, 4200 - len);
    p.drawLine(600, 4200 - kTickStep * i, 600 + len, 4200 - kTickStep * i);
  }
  // Markers, then the curves over them.
  for (int b = 0; b < 3; ++b) {
    if (!c.shown(b)) continue;
    p.setPen(Qt::NoPen);
    p.setBrush(kBandColour[b]);
    for (const auto& [L, v] : c.pointList(b)) {
      const QPointF at(frmPseudoColor::LevelToScreenX(L), frmPseudoColor::LevelToScreenY(v));
      // Red points are circles, green points tall bars and blue points wide bars, so points of
      // different bands at the same place can still be told apart.
      if (b == 0) p.drawEllipse(at, 80, 80);
      else if (b == 1) p.drawRect(QRectF(at.x() - 20, at.y() - 80, 40, 160));
      else p.drawRect(QRectF(at.x() - 80, at.y() - 20, 160, 40));
    }
  }
  // RemapTable is refilled for the shown bands before the curves below read it.
  c.rebuild();
  // Red is shifted 8 twips up and blue 8 twips down, so curves that coincide still show every
  // colour.
  const int offset[3] = {-8, 0, 8};
  for (int b = 0; b < 3; ++b) {
    if (!c.shown(b)) continue;
    p.setPen(QPen(kBandColour[b], 15));
    // Draws 255 segments between consecutive levels; entry 3L + b is band b's output at input
    // level L.
    for (int L = 1; L < 256; ++L)
      p.drawLine(frmPseudoColor::LevelToScreenX(L - 1),
                 frmPseudoColor::LevelToScreenY(c.RemapTable[3 * (L - 1) + b]) + offset[b],
                 frmPseudoColor::LevelToScreenX(L),
                 frmPseudoColor::LevelToScreenY(c.RemapTable[3 * L + b]) + offset[b]);
  }
}

// ------------------------------------------------------------ the form

frmPseudoColor::frmPseudoColor(LoadKey) : FormBase("frmPseudoColor") {
  setWindowTitle("Pseudo Color");
  setWindowIcon(programIcon());
  setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  auto* body = new QWidget;
  body->setFixedSize(platform::formSize(7446, 4462));
  surface = new PseudoColorSurface(this);
  surface->setParent(body);
  // Tall enough for the x axis's numbers and caption below the plot.
  place(surface, 0, 0, 4560, 4740);

  auto* title = new QLabel("Interpolation Box", surface);
  title->setAlignment(Qt::AlignCenter);
  QPalette blue = title->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  title->setPalette(blue);
  place(title, 1080, 60, 1935, 255);
  LabelX = new QLabel(surface);
  LabelX->setObjectName("LabelX");
  LabelX->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  place(LabelX, 3240, 60, 495, 255);
  LabelY = new QLabel(surface);
  LabelY->setObjectName("LabelY");
  LabelY->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  place(LabelY, 3840, 60, 495, 255);
  auto* xCaption = new QLabel("Original Value X", surface);
  // Below the ticks of the X axis, inside the box.
  place(xCaption, 600, 4545, 2400, 195);
  // Letters separated by spaces, in a label 135 twips wide with word wrap, stack the caption one
  // letter per line.
  auto* yCaption = new QLabel("R e m a p p e d   V a l u e   Y", surface);
  yCaption->setWordWrap(true);
  place(yCaption, 0, 360, 135, 3735);
  // There are 18 number labels: 0..8 for the Y axis and 9..17 for the X axis, both taking their
  // text from kTicks. DrawAxes gives them their final places.
  for (int i = 0; i < 18; ++i) {
    Label3[i] = new QLabel(kTicks[i % 9], surface);
    Label3[i]->setObjectName(QStringLiteral("Label3_%1").arg(i));
    Label3[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (i < 9) place(Label3[i], i == 0 ? 360 : 240, 0, 330, 220);
    else place(Label3[i], 0, 4320, 330, 220);
  }

  auto* method = new QGroupBox("Interpolation Method", body);
  place(method, 4560, 240, 2700, 975);
  InterpolationOption[0] = new QRadioButton("Linear", method);
  place(InterpolationOption[0], 120, 300, 2400, 255);
  InterpolationOption[1] = new QRadioButton("Lagrange Interpolation", method);
  place(InterpolationOption[1], 120, 600, 2400, 255);
  InterpolationOption[0]->setChecked(true);
  auto* bands = new QGroupBox("Band", body);
  place(bands, 4560, 1320, 2700, 1455);
  const char* bandCaption[4] = {"All", "Red", "Green", "Blue"};
  for (int i = 0; i < 4; ++i) {
    BandOption[i] = new QRadioButton(bandCaption[i], bands);
    place(BandOption[i], 120, 300 + 270 * i, 2400, 255);
  }
  BandOption[0]->setChecked(true);
  auto* xLabel = new QLabel("X:", body);
  place(xLabel, 4560, 3000, 240, 255);
  CoordinateX = new QComboBox(body);
  auto* yLabel = new QLabel("Y:", body);
  place(yLabel, 5640, 3000, 240, 255);
  CoordinateY = new QComboBox(body);
  for (QComboBox* c : {CoordinateX, CoordinateY}) {
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    common::prepareList(c);
  }
  CoordinateX->setObjectName("CoordinateX");
  CoordinateY->setObjectName("CoordinateY");
  place(CoordinateX, 4800, 2960, 800, 315);
  place(CoordinateY, 5880, 2960, 800, 315);
  CommandAdd = new QPushButton("Add", body);
  place(CommandAdd, 6720, 2960, 600, 315);
  Save = new QPushButton("Save", body);
  place(Save, 4560, 3600, 1200, 375);
  setWidget(body);

  for (QRadioButton* o : InterpolationOption)
    common::onOptionClick(o, [this] { surface->update(); });
  for (int i = 0; i < 4; ++i)
    common::onOptionClick(BandOption[i], [this, i] {
      // Option indexes 0..3 match the BandChoice values All, Red, Green and Blue.
      curves.band = static_cast<enhancement::PseudoColorCurves::BandChoice>(i);
      surface->update();
    });
  // Each interpolation option has two handlers, one that repaints and one that sets the model's
  // method. update() only schedules the paint, so the method is already set when the paint runs.
  common::onOptionClick(InterpolationOption[0], [this] {
    curves.interpolation = enhancement::PseudoColorCurves::Interpolation::Linear;
  });
  common::onOptionClick(InterpolationOption[1], [this] {
    curves.interpolation = enhancement::PseudoColorCurves::Interpolation::Lagrange;
  });
  connect(CommandAdd, &QPushButton::clicked, this, [this] { CommandAdd_Click(); });
  connect(Save, &QPushButton::clicked, this, [this] { Save_Click(); });
}

void frmPseudoColor::Form_Load() {
  // Every curve returns to the identity; the table is cleared, and the next paint refills it.
  curves.reset();
  curves.RemapTable.fill(0);
  for (QComboBox* c : {CoordinateX, CoordinateY}) {
    common::FillComboBox(c, kTicks);
    // Both entry lists offer the tick levels and start at 128.
    common::setListText(c, "128");
  }
  LabelX->clear();
  LabelY->clear();
}

void frmPseudoColor::Form_Unload() {}

int frmPseudoColor::ScreenToLevelX(int xTwips) {
  // The distance from the plot's left origin is divided by twips per level, then rounded and
  // clamped to 0..255.
  return levelOf(static_cast<double>(xTwips - PlotOriginX) / TwipsPerLevel);
}

int frmPseudoColor::ScreenToLevelY(int yTwips) {
  // Screen y grows downward, so the distance is measured upward from the origin.
  return levelOf(static_cast<double>(PlotOriginY - yTwips) / TwipsPerLevel);
}

void frmPseudoColor::DrawAxes() {
  for (int k = 0; k < 9; ++k) {
    // The numbers are 476 twips apart, which is two tick steps or 32 levels per label. X-axis
    // numbers move sideways and Y-axis numbers move up and down.
    Label3[9 + k]->move(platform::formX(431 + 476 * k), Label3[9 + k]->y());
    Label3[k]->move(Label3[k]->x(), platform::formY(4091 - 476 * k));
  }
}

void frmPseudoColor::showLevels(int x, int y) {
  LabelX->setText(QString::number(x));
  LabelY->setText(QString::number(y));
}

// A press also fills the X and Y entries, so Add can reuse the clicked point.
void frmPseudoColor::MouseDown(int xTwips, int yTwips) {
  const int x = ScreenToLevelX(xTwips), y = ScreenToLevelY(yTwips);
  common::setListText(CoordinateX, QString::number(x));
  common::setListText(CoordinateY, QString::number(y));
  showLevels(x, y);
  curves.press(x, y);
}

void frmPseudoColor::MouseMove(int xTwips, int yTwips) {
  int x = ScreenToLevelX(xTwips);
  const int y = ScreenToLevelY(yTwips);
  // When a point moved, the X readout shows the selected point's input level instead of the
  // pointer's.
  if (curves.move(x, y)) {
    x = curves.SelectedX;
    surface->update();
  }
  showLevels(x, y);
}

void frmPseudoColor::MouseUp(int xTwips, int yTwips, bool leftButton) {
  const int x = ScreenToLevelX(xTwips), y = ScreenToLevelY(yTwips);
  common::setListText(CoordinateX, QString::number(x));
  common::setListText(CoordinateY, QString::number(y));
  // The model receives the button, and the repaint follows whatever it did.
  curves.release(x, y, leftButton);
  surface->update();
}

void frmPseudoColor::CommandAdd_Click() {
  // Text that is missing or not a number gives an empty result. Such input is refused like an
  // out-of-range number, and the model is left unchanged.
  const auto x = common::tryInt32(CoordinateX->currentText());
  const auto y = common::tryInt32(CoordinateY->currentText());
  if (!x || !y || *x < 0 || *x > 255 || *y < 0 || *y > 255) {
    platform::msgBox(QStringLiteral("X and Y must be whole numbers from 0 to 255."),
                     platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
    return;
  }
  curves.Add(*x, *y);
  surface->update();
}

void frmPseudoColor::Save_Click() {
  platform::FileDialogRequest request;
  request.title = QStringLiteral("Save Pseudo Color Map");
  request.filter = QStringLiteral("Color Map File (*.map) |*.map|All Files (*.*)|*.*|");
  request.initialFolder = common::installFolder(QStringLiteral("bin/remap"));
  request.owner = this;
  const platform::FileDialogResult chosen = platform::fileDialogs().save(request);
  // If the dialog is cancelled or returns an empty path, nothing is written.
  if (!chosen.accepted() || chosen.path.isEmpty()) return;
  // A map is listed and loaded by its ".map": a new name typed without an
  // extension gets it; a file chosen as it stands is written as named.
  const QString path = QFileInfo::exists(chosen.path)
                           ? chosen.path
                           : platform::withDefaultExtension(chosen.path, QStringLiteral(".map"));

  // The bytes come from all three bands' points, whichever bands are shown.
  const std::array<uint8_t, 769> bytes = curves.fileBytes();
  // Written the one safe way: a failed write leaves the old file as it was.
  QString why;
  if (!common::writeFileReplacing(
          path,
          QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
          &why)) {
    platform::msgBox(QStringLiteral("Could not save the map file %1: %2").arg(path, why),
                     platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
    return;
  }
  // The new map goes to the enhancement dialog only when that form is loaded, visible and enabled.
  if (frmEnhancement* enhancement = loadedForm<frmEnhancement>();
      enhancement && enhancement->isVisible() && enhancement->isEnabled())
    enhancement->addNewMap(path);
}

}  // namespace forms

forms::frmPseudoColor& frmPseudoColor() { return forms::loadForm<forms::frmPseudoColor>(); }
