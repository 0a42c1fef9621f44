/*
 * Builds the enhancement dialog in code and routes its clicks. One table of operations places an
 * option button for each operation on its tab frame, inside group boxes taken from a second table.
 * The rows added by addHistogramRows and the others decide which Parameters controls each
 * operation shows. A choice made by a button or by a tab click goes through CommandOptions_Click,
 * which records it, lays out the panel again and checks the matching button. Apply runs the chosen
 * row through Operations.apply, and Command1 brings the pseudocolour curve editor forward.
 */
#include "dialogs/enhancement/frmEnhancement.h"

#include <algorithm>
#include <vector>

#include <QButtonGroup>
#include <QVBoxLayout>

#include "bridge/QELT_OP.h"
#include "common/HelpFile.h"
#include "common/SetAndNotify.h"
#include "dialogs/enhancement/EnhancementRun.h"
#include "dialogs/enhancement/PseudoColorPictures.h"
#include "dialogs/enhancement/frmPseudoColor.h"
#include "forms/DialogControls.h"
#include "forms/MainWindowLink.h"
#include "platform/MessageBox.h"
#include "platform/Twips.h"

namespace forms {

namespace {

// Every run-time failure of an Apply, and a call that made no image without
// an error code, end with the same request to check the parameters.
const FailureTexts kTexts{QString(), kCheckParameters, kCheckParameters, QString()};

// ------------------------------------------------------------ the operations

struct OperationInfo {
  // The operation's code is also the button's id in its tab's group and its index in
  // CommandOptions.
  EnhancementOp code;
  const char* caption;
  int tab;    // 1 Histograms, 2 Pseudocolor, 3 Sharpening, 4 Smoothing
  int group;  // group box within the tab (0: none)
};

// In the order the buttons stand on their tabs.
const OperationInfo kOperations[] = {
    {EnhancementOp::HistogramEqualization, "Histogram Equalization", 1, 1},
    {EnhancementOp::HistogramSlide, "Histogram Slide", 1, 1},
    {EnhancementOp::HistogramStretch, "Histogram Stretch", 1, 1},
    {EnhancementOp::HistogramShrink, "Histogram Shrink", 1, 1},
    {EnhancementOp::LocalEqualization, "Local Equalization", 1, 2},
    {EnhancementOp::AdaptiveContrast, "Adaptive Contrast Enh(ACE)", 1, 2},
    {EnhancementOp::AceII, "ACE II", 1, 2},
    {EnhancementOp::LogAce, "log(ACE)", 1, 2},
    {EnhancementOp::ExpAce, "exp(ACE)", 1, 2},
    {EnhancementOp::HistogramMatching, "Histogram Specification", 1, 3},
    {EnhancementOp::LinearModification, "Linear Modification", 1, 3},
    {EnhancementOp::GrayLevelMultiplication, "Gray Level Multiplication", 1, 3},
    {EnhancementOp::GrayLevelMapping, "Gray level mapping", 2, 0},
    {EnhancementOp::FrequencyDomainMapping, "Frequency domain mapping", 2, 0},
    {EnhancementOp::IntensitySlicing, "Intensity  Slicing", 2, 0},
    {EnhancementOp::GrayLevelMappingII, "Gray level mapping II", 2, 0},
    {EnhancementOp::SharpeningI, "Sharpening Algorithm I", 3, 1},
    {EnhancementOp::SharpeningII, "Sharpening Algorithm II", 3, 1},
    {EnhancementOp::HighPassSpatial, "High pass spatial filter", 3, 1},
    {EnhancementOp::HighBoost, "High boost", 3, 1},
    {EnhancementOp::UnsharpMasking, "Unsharp masking", 3, 1},
    {EnhancementOp::FftSharpening, "FFT Sharpening", 3, 2},
    {EnhancementOp::DctSharpening, "DCT Sharpening", 3, 2},
    {EnhancementOp::HighFrequencyEmphasis, "High Frequency emphasis", 3, 2},
    {EnhancementOp::HomomorphicSharpening, "Homomorphic Sharpening", 3, 2},
    {EnhancementOp::MeanFilter, "Mean filter", 4, 1},
    {EnhancementOp::MedianFilter, "Median filter", 4, 1},
    {EnhancementOp::MidpointFilter, "Midpoint filter", 4, 1},
    {EnhancementOp::GaussianFilter, "Gaussian filter", 4, 1},
    {EnhancementOp::ContraHarmonicFilter, "Contra-harmonic filter", 4, 1},
    {EnhancementOp::YpmeanFilter, "Ypmean filter", 4, 1},
    {EnhancementOp::FftSmoothing, "FFT Smoothing", 4, 2},
    {EnhancementOp::DctSmoothing, "DCT Smoothing", 4, 2},
};

// A box on a tab, matched to operations by tab and group. An empty caption gives an untitled box
// that only frames its buttons.
struct GroupBoxInfo {
  int tab;
  int group;
  const char* caption;
};
// Tab 2 has no entry here, so its operations (group 0) sit directly on the tab frame.
const GroupBoxInfo kGroupBoxes[] = {
    {1, 1, ""},
    {1, 2, ""},
    {1, 3, ""},
    {3, 1, "Spatial Domain Sharpening"},
    {3, 2, "Frequency Domain Sharpen"},
    {4, 1, "Spatial Domain Smoothing"},
    {4, 2, "Frequency Domain Smooth"},
};

}  // namespace

// ------------------------------------------------------------ the form

frmEnhancement::frmEnhancement(LoadKey)
    : TabbedDialog("frmEnhancement", "Enhancement",
                   {"Histograms", "Pseudocolor", "Sharpening", "Smoothing"}),
      EnhancementTabStrip(tabStrip()),
      HistogramBox(page()) {
  setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  HistogramBox->setFixedSize(platform::formSize(8565, 3732));

  // The tab frames, each made with its first option button.
  for (int t = 1; t <= 4; ++t)
    addFrame(QString(), std::find_if(std::begin(kOperations), std::end(kOperations), [t](const OperationInfo& op) {
                          // Each of tabs 1 to 4 has at least one operation, so this search always
                          // finds a row. That row's caption becomes the frame's first option
                          // button.
                          return op.tab == t;
                        })->caption);
  // addFrame made the frames in tab order, so index 1 is the Pseudocolor frame even though it is
  // named Frame5.
  Frame1 = frame(0);
  Frame5 = frame(1);
  Frame3 = frame(2);
  Frame4 = frame(3);
  Frame1->setObjectName("Frame1");
  Frame5->setObjectName("Frame5");
  Frame3->setObjectName("Frame3");
  Frame4->setObjectName("Frame4");
  // All four frames start far off-screen. A tab click moves its own frame to (30, 0) and sends the
  // others back out.
  place(Frame1, -10000, -10000, 2520, 3675);
  place(Frame5, -10000, -10000, 2500, 3700);
  place(Frame3, -10000, -10000, 2480, 3675);
  place(Frame4, -10000, -10000, 2480, 3675);
  QGroupBox* tabFrame[4] = {Frame1, Frame5, Frame3, Frame4};

  // Group boxes inside the tab frames; the buttons of one tab exclude each
  // other across its boxes.
  std::array<QButtonGroup*, 4> exclusive{};
  // There is one exclusive group per tab, spanning all of that tab's boxes. Checking a button in
  // one box therefore clears the checked button in another box on the same tab.
  for (int t = 0; t < 4; ++t) {
    exclusive[t] = new QButtonGroup(tabFrame[t]);
    exclusive[t]->setExclusive(true);
  }
  // Places in twips, down each tab frame.
  const int rowHeight = 255;
  // y holds the top of the next row for each tab, in twips, starting 60 below the frame's top.
  std::array<int, 4> y{};
  y.fill(60);
  std::array<int, 4> boxTop{};
  int lastGroup[4] = {-1, -1, -1, -1};
  std::vector<std::pair<const GroupBoxInfo*, QGroupBox*>> boxes;
  QGroupBox* currentBox[4] = {};
  // The layout depends on kOperations keeping each tab's groups together. A group that appeared
  // again later in the list would open a second box.
  for (const OperationInfo& op : kOperations) {
    const int t = op.tab - 1;
    QWidget* parent = tabFrame[t];
    // Group 0 on tab 2 matches no kGroupBoxes entry, so currentBox stays null and those buttons go
    // on the frame itself.
    if (op.group != lastGroup[t]) {
      lastGroup[t] = op.group;
      currentBox[t] = nullptr;
      for (const GroupBoxInfo& g : kGroupBoxes) {
        if (g.tab == op.tab && g.group == op.group) {
          auto* box = new QGroupBox(QString::fromUtf8(g.caption), tabFrame[t]);
          place(box, 30, y[t]);
          boxTop[t] = y[t];
          currentBox[t] = box;
          // A titled box leaves 240 twips for its caption before the first button; an untitled one
          // leaves 90.
          y[t] += *g.caption ? 240 : 90;
        }
      }
    }
    if (currentBox[t]) parent = currentBox[t];
    const int n = static_cast<int>(op.code);
    // The tab's first button is the one addFrame already made, and every later one is new.
    QRadioButton* button = exclusive[t]->buttons().isEmpty() ? firstOption(t) : new QRadioButton(parent);
    button->setParent(parent);
    button->setText(QString::fromUtf8(op.caption));
    button->setObjectName(QStringLiteral("CommandOptions%1").arg(n));
    // Inside a box the position is relative to the box's top. For example, a titled box at y 60
    // puts its first button at y 300, which becomes 240 within the box.
    const QPoint at = parent == tabFrame[t] ? QPoint(120, y[t]) : QPoint(90, y[t] - boxTop[t]);
    place(button, at.x(), at.y(), 2250, rowHeight - 15);
    button->show();
    // The code doubles as the button id, so code 33 (Gray level mapping II) is found by its
    // number, not by its place in the list.
    exclusive[t]->addButton(button, n);
    CommandOptions[n] = button;
    y[t] += rowHeight;
    if (currentBox[t]) {
      // The box is resized after every button so it ends 60 twips below its last row. Example: a
      // titled box at 60 with five rows starting at 300 leaves y at 1575, giving a height of 1575
      // twips.
      currentBox[t]->resize(tabFrame[t]->width() - platform::formX(60),
                            platform::formY(y[t] - boxTop[t] + 60));
      y[t] += 0;
    }
    // After a box's last operation comes a 120-twip gap before the next box; an unboxed tab gets
    // no gap.
    if (std::next(&op) == std::end(kOperations) || std::next(&op)->tab != op.tab ||
        std::next(&op)->group != op.group)
      y[t] += currentBox[t] ? 120 : 0;
  }
  // Histogram Equalization is checked to match the operation chosen further down.
  CommandOptions[1]->setChecked(true);

  // The shared Parameters frame.
  Frame2 = new QGroupBox("Parameters", HistogramBox);
  Frame2->setObjectName("Frame2");
  place(Frame2, 2580, 0, 6000, 3700);
  Label1 = named(labelAt(Frame2, "Band :", 120, 240, 2052, 252), "Label1");
  Option10 = named(optionAt(Frame2, nullptr, "Value", 840, 240, 2460), "Option10");
  Option11 = named(optionAt(Frame2, nullptr, "Red", 2160, 240, 1140), "Option11");
  Option12 = named(optionAt(Frame2, nullptr, "Green", 3360, 240, 2580), "Option12");
  Option13 = named(optionAt(Frame2, nullptr, "Blue", 4800, 240, 1140), "Option13");
  // Red starts as the chosen band.
  Option11->setChecked(true);
  Label2 = named(labelAt(Frame2, "By the amount", 120, 600, 2490), "Label2");
  Combo1 = named(listAt(Frame2, {}, {}, 1800, 600, 1500), "Combo1");
  Label3 = named(labelAt(Frame2, "Upper limit", 120, 960, 1644, 252), "Label3");
  Combo2 = named(listAt(Frame2, {}, {}, 1800, 960, 1500), "Combo2");
  Label4 = named(labelAt(Frame2, "Kernel Size", 120, 1320, 1890), "Label4");
  Combo3 = named(listAt(Frame2, {}, {}, 1800, 1320, 1500), "Combo3");
  Label5 = named(labelAt(Frame2, "Slope", 120, 1680, 1650), "Label5");
  Combo4 = named(listAt(Frame2, {}, {}, 1800, 1680, 1500), "Combo4");
  Label6 = named(labelAt(Frame2, "Local gain MAX", 120, 2040, 1650), "Label6");
  Combo5 = named(listAt(Frame2, {}, {}, 1800, 2040, 1500), "Combo5");
  Check1 = new QCheckBox("Byte Clipping", Frame2);
  Check1->setObjectName("Check1");
  place(Check1, 120, 2400, 3060, 375);
  Check2 = new QCheckBox("Add to original image", Frame2);
  Check2->setObjectName("Check2");
  place(Check2, 120, 2760, 3255, 375);
  cmdLoadMappingFile = named(buttonAt(Frame2, "Load Mapping File", 3720, 600, 1455), "cmdLoadMappingFile");
  cmbRemapFileName = new QComboBox(Frame2);
  cmbRemapFileName->setObjectName("cmbRemapFileName");
  cmbRemapFileName->addItem("Remap File Name");
  place(cmbRemapFileName, 3720, 1320, 1575, 315);
  // These tops are within a few twips of the Kernel Size, Slope and Local gain rows, at nearly the
  // left of those lists. The icon size matches curvePicture's 64 x 24.
  const int imageComboTop[3] = {1326, 1677, 2041};
  for (int i = 0; i < 3; ++i) {
    ImageCombo[i] = new QComboBox(Frame2);
    ImageCombo[i]->setObjectName(QStringLiteral("ImageCombo%1").arg(i));
    ImageCombo[i]->setIconSize(QSize(64, 24));
    place(ImageCombo[i], 1794, imageComboTop[i], 1495, 299);
    ImageCombo[i]->hide();
  }

  // The Intensity Slicing frame, over the Parameters frame.
  Frame15 = new QGroupBox(HistogramBox);
  Frame15->setObjectName("Frame15");
  place(Frame15, 2580, 0, 6000, 3700);
  Label7 = named(labelAt(Frame15, "Map all gray values in this range to corresponding color values", 120, 340, 5652, 252),
                 "Label7");
  const int rowTop[4] = {600, 960, 1320, 1680};
  // Each slicing list is 700 twips wide and is named ComboBox plus its index.
  auto sliceList = [this](int i, int left, int top) {
    ComboBox[i] = named(listAt(Frame15, {}, {}, left, top, 700), QStringLiteral("ComboBox%1").arg(i));
  };
  const QColor swatch[3] = {QColor(255, 0, 0), QColor(0, 192, 0), QColor(0, 0, 255)};
  // In row r, From is ComboBox[2r] and To is ComboBox[2r+1]. Each colour c gets swatch
  // ColorShape[4c+r] and level list ComboBox[8+3r+c]; for example, row 1 blue gives ColorShape[9]
  // and ComboBox[13]. Row labels go to LabelBox[r] and LabelBox[r+4].
  for (int r = 0; r < 4; ++r) {
    const int top = rowTop[r];
    LabelBox[r] = labelAt(Frame15, "From", 120, top, 396, 252);
    LabelBox[r + 4] = labelAt(Frame15, "To", 1320, top, 300, 252);
    sliceList(2 * r, 600, top);
    sliceList(2 * r + 1, 1560, top);
    const int levelLeft[3] = {3036, 4116, r == 3 ? 5160 : 5184};
    const int swatchLeft[3] = {2760, 3840, 4920};
    for (int c = 0; c < 3; ++c) {
      auto* s = new QFrame(Frame15);
      s->setObjectName(QStringLiteral("ColorShape%1").arg(4 * c + r));
      s->setFrameShape(QFrame::Box);
      s->setAutoFillBackground(true);
      QPalette p = s->palette();
      p.setColor(QPalette::Window, swatch[c]);
      s->setPalette(p);
      place(s, swatchLeft[c], top, 252, 252);
      ColorShape[4 * c + r] = s;
      sliceList(8 + 3 * r + c, levelLeft[c], top);
    }
  }
  auto* arrow = new QLabel(Frame15);
  arrow->setObjectName("Arrow");
  // Between the "To" lists and the colour swatches.
  arrow->setPixmap(enhancement::arrowPicture(platform::formSize(440, 735)));
  place(arrow, 2300, 960, 440, 735);
  Check3 = new QCheckBox("Set Out of Range Data to 0", Frame15);
  Check3->setObjectName("Check3");
  place(Check3, 120, 2040, 3012, 252);
  Frame15->hide();

  // The buttons below the tab strip.
  auto* buttons = new QWidget;
  buttons->setFixedSize(platform::formSize(8820, 420));
  auto button = [buttons](const char* name, const char* text, int left, int width) {
    return named(buttonAt(buttons, text, left, 0, width), name);
  };
  cmdEnhancementHelp = button("cmdEnhancementHelp", "Help", 120, 1200);
  Command1 = button("Command1", "Custom Remap Curve ...", 1560, 2052);
  Cancel = button("Cancel", "Cancel", 4680, 1200);
  btnReset = button("btnReset", "Reset", 6000, 1200);
  OK = button("OK", "Apply", 7320, 1200);
  if (auto* layout = qobject_cast<QVBoxLayout*>(page()->parentWidget()->layout()))
    layout->addWidget(buttons);

  // Handlers.
  addHistogramRows(*this);
  addPseudocolorRows(*this);
  addSharpeningRows(*this);
  addSmoothingRows(*this);
  // Every choice made through the table routes back to CommandOptions_Click.
  Operations.onChosen([this](const OperationRow& row) { CommandOptions_Click(row.code.as<EnhancementOp>()); });
  Operations.choose(EnhancementOp::HistogramEqualization);
  Operations.setNoInputText("this operation must have an input image");
  // QTabBar counts tabs from 0, while the handler counts from 1.
  common::onTabClick(EnhancementTabStrip, [this](int index) { EnhancementTabStrip_Click(index + 1); });
  connect(btnReset, &QPushButton::clicked, this, [this] { btnReset_Click(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { Cancel_Click(); });
  connect(cmdEnhancementHelp, &QPushButton::clicked, this, [this] { cmdEnhancementHelp_Click(); });
  connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
  connect(OK, &QPushButton::clicked, this, [this] { OK_Click(); });
  connect(cmdLoadMappingFile, &QPushButton::clicked, this, [this] { cmdLoadMappingFile_Click(); });
  common::onListClick(Combo1, [this] { Combo1_Click(); });

  // The bridge's own message boxes (an unreadable mapping file) show here.
  ImagingOp().setMessageHook([](const std::string& text) {
    platform::msgBox(QString::fromStdString(text), platform::MsgButtons::OK);
  });
}

// Sets the opening state: Histograms tab in view, Equalization chosen with its panel laid out, and
// the remap path list hidden.
void frmEnhancement::Form_Load() {
  Operations.choose(EnhancementOp::HistogramEqualization);
  placeFrame(Frame1, 30, 0);
  placeFrame(Frame5, -10000, -10000);
  placeFrame(Frame3, -10000, -10000);
  placeFrame(Frame4, -10000, -10000);
  // The Pseudocolor frame is lowered here, as a tab click does whenever that frame is hidden.
  Frame5->lower();
  ShowOperationPanel();
  cmbRemapFileName->hide();
}

void frmEnhancement::EnhancementTabStrip_Click(int tab) {
  // Numbers outside 1..4 are ignored.
  if (tab < 1 || tab > 4) return;
  QGroupBox* frames[4] = {Frame1, Frame5, Frame3, Frame4};
  for (int j = 1; j <= 4; ++j) {
    if (j == tab) {
      placeFrame(frames[j - 1], 30, 0);
      // The Pseudocolor frame is raised when shown and lowered when hidden, so it stands above the
      // others only while in view.
      if (j == 2) Frame5->raise();
      // The tab's first row.
      if (const OperationRow* row = Operations.firstOn(tab)) CommandOptions_Click(row->code.as<EnhancementOp>());
    } else {
      placeFrame(frames[j - 1], -10000, -10000);
      if (j == 2) Frame5->lower();
    }
  }
}

// The choice is made first so ShowOperationPanel reads the new row. Checking the button afterwards
// covers choices that did not come from the button itself.
void frmEnhancement::CommandOptions_Click(EnhancementOp op) {
  Operations.choose(op);
  ShowOperationPanel();
  // Indexed by the code itself; index 0 is never filled.
  common::selectOption(CommandOptions[static_cast<size_t>(op)]);
}

// Laying out the chosen operation's panel again is what brings back its parameters.
void frmEnhancement::btnReset_Click() { ShowOperationPanel(); }

void frmEnhancement::Cancel_Click() { hide(); }

void frmEnhancement::cmdEnhancementHelp_Click() { common::ShowHelp(this, common::kDialogHelpFile); }

// Gets the curve editor through its global accessor, brings it forward and gives it focus.
void frmEnhancement::Command1_Click() {
  auto& editor = ::frmPseudoColor();
  editor.BringToTop();
  editor.setFocus();
}

// The chosen row's controls show and its panel is laid out again.
void frmEnhancement::ShowOperationPanel() {
  // row may be null. showControlsOf still runs, but reset is skipped.
  const OperationRow* row = Operations.chosenRow();
  // The tooltip is cleared first so one operation's tooltip does not carry over to the next.
  Combo1->setToolTip(QString());
  Operations.showControlsOf(row);
  if (row) OperationTable::reset(*row);
}

// Runs the chosen row's call.
void frmEnhancement::OK_Click() { Operations.apply(this, kTexts); }

}  // namespace forms

forms::frmEnhancement& frmEnhancement() { return forms::loadForm<forms::frmEnhancement>(); }
