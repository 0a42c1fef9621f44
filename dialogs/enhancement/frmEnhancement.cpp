#include "dialogs/enhancement/frmEnhancement.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "bridge/QELT_OP.h"
#include "common/InstallFolder.h"
#include "common/Globals.h"
#include "common/HelpFile.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "common/SharedRoutines.h"
#include "dialogs/enhancement/PseudoColorPictures.h"
#include "dialogs/enhancement/frmPseudoColor.h"
#include "forms/DialogControls.h"
#include "forms/MainWindowLink.h"
#include "forms/OperationRunner.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"
#include "platform/Twips.h"

namespace forms {

namespace {

const QString kCheckParameters = QStringLiteral("please check you input parameter(s).");

// Every run-time failure of an Apply, and a call that made no image without
// an error code, end with the same request to check the parameters.
const FailureTexts kTexts{QString(), kCheckParameters, kCheckParameters, QString()};

// ------------------------------------------------------------ the operations

struct OperationInfo {
  int n;
  const char* caption;
  int tab;    // 1 Histograms, 2 Pseudocolor, 3 Sharpening, 4 Smoothing
  int group;  // group box within the tab (0: none)
};

// In the order the buttons stand on their tabs.
const OperationInfo kOperations[] = {
    {1, "Histogram Equalization", 1, 1},
    {2, "Histogram Slide", 1, 1},
    {3, "Histogram Stretch", 1, 1},
    {4, "Histogram Shrink", 1, 1},
    {5, "Local Equalization", 1, 2},
    {6, "Adaptive Contrast Enh(ACE)", 1, 2},
    {7, "ACE II", 1, 2},
    {8, "log(ACE)", 1, 2},
    {9, "exp(ACE)", 1, 2},
    {10, "Histogram Specification", 1, 3},
    {11, "Linear Modification", 1, 3},
    {12, "Gray Level Multiplication", 1, 3},
    {13, "Gray level mapping", 2, 0},
    {14, "Frequency domain mapping", 2, 0},
    {15, "Intensity  Slicing", 2, 0},
    {33, "Gray level mapping II", 2, 0},
    {16, "Sharpening Algorithm I", 3, 1},
    {17, "Sharpening Algorithm II", 3, 1},
    {18, "High pass spatial filter", 3, 1},
    {19, "High boost", 3, 1},
    {20, "Unsharp masking", 3, 1},
    {21, "FFT Sharpening", 3, 2},
    {22, "DCT Sharpening", 3, 2},
    {23, "High Frequency emphasis", 3, 2},
    {24, "Homomorphic Sharpening", 3, 2},
    {25, "Mean filter", 4, 1},
    {26, "Median filter", 4, 1},
    {27, "Midpoint filter", 4, 1},
    {28, "Gaussian filter", 4, 1},
    {29, "Contra-harmonic filter", 4, 1},
    {30, "Ypmean filter", 4, 1},
    {31, "FFT Smoothing", 4, 2},
    {32, "DCT Smoothing", 4, 2},
};

constexpr int kFirstOperation[] = {1, 13, 16, 25};

struct GroupBoxInfo {
  int tab;
  int group;
  const char* caption;
};
const GroupBoxInfo kGroupBoxes[] = {
    {1, 1, ""},
    {1, 2, ""},
    {1, 3, ""},
    {3, 1, "Spatial Domain Sharpening"},
    {3, 2, "Frequency Domain Sharpen"},
    {4, 1, "Spatial Domain Smoothing"},
    {4, 2, "Frequency Domain Smooth"},
};

// ------------------------------------------------------------ panel rows

// The eighteen shared controls whose visibility every row sets.
enum Ctl {
  L1, L2, L3, L4, L5, L6,
  Chk1, Chk2,
  O10, O11, O12, O13,
  C1, C2, C3, C4, C5,
  LoadMap,
  kCtlCount
};

struct Preset {
  Ctl list;
  QStringList items;
  int def;  // position selected after filling
};

struct PanelRow {
  std::vector<int> operations = {};
  // The controls shown, with their captions (lists have none).
  std::vector<std::pair<Ctl, QString>> shown = {};
  std::vector<Preset> lists = {};
  std::vector<Ctl> select = {};                   // option buttons selected
  std::vector<std::pair<Ctl, bool>> checks = {};  // check box states set
  std::vector<Ctl> untouched = {};                // visibility left as it was
};

const QStringList kStretchLow{"0", "1", "10", "20", "30", "40", "50", "75", "100"};
const QStringList kStretchHigh{"10", "20", "30", "40", "50", "75", "100", "200", "254", "255"};
const QStringList kClips{"0.01", "0.02", "0.025", "0.03", "0.04", "0.05", "0.075", "0.10", "0.15"};
const QStringList kMeanFactor{"0.1", "0.2", "0.3", "0.4", "0.5"};
const QStringList kGainFactor{"0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0"};
const QStringList kAceKernel{"7", "9", "11", "13", "21"};
const QStringList kFormulas{"sin(0.025*x)",  "x+25",          "x*2.0",        "ramp(2.0*x+5)",
                            "exp(0.025*x)",  "log(0.5*x+2)",  "cos(0.025x)",  "sinh(0.025*x)",
                            "tanh(0.025*x)", "cosh(0.025*x)"};
const QStringList kColours{"Red", "Green", "Blue"};
const QStringList kSharpClips{"0.000", "0.005", "0.010", "0.015", "0.020"};
const QStringList kUnsharpClips{"0.01", "0.02", "0.03", "0.04", "0.05", "0.075", "0.10", "0.15"};
const QStringList kCutoffs{"16", "24", "32", "40", "48", "56", "64"};
const QStringList kOrders{"1", "2", "3", "4", "5", "6", "7", "8"};
const QStringList kMasks{"3", "5", "7", "9", "11"};

const std::vector<PanelRow>& panelRows() {
  static const std::vector<PanelRow> rows = {
      // ---- Histograms
      {{1},
       {{L1, "On Band : "}, {O10, "Value"}, {O11, "Red"}, {O12, "Green"}, {O13, "Blue"}},
       {},
       {O10}},
      {{2},
       {{O10, "UP"}, {O11, "DOWN"}, {L2, "By the amount : "}, {C1, ""}},
       {{C1, {"10", "20", "30", "40", "50", "75", "100"}, 1}},
       {O10}},
      {{3},
       {{L2, "Low Limit"},
        {C1, ""},
        {L3, "High Limit"},
        {C2, ""},
        {L4, "Low clip percentage :"},
        {C3, ""},
        {L5, "High clip percentage :"},
        {C4, ""}},
       {{C1, kStretchLow, 0}, {C2, kStretchHigh, 9}, {C3, kClips, 2}, {C4, kClips, 2}}},
      {{4},
       {{L2, "Low Limit"}, {C1, ""}, {L3, "High Limit"}, {C2, ""}},
       {{C1, kStretchLow, 1}, {C2, kStretchHigh, 6}}},
      {{5},
       {{L1, "On Band : "},
        {O10, "Value"},
        {O11, "Red"},
        {O12, "Green"},
        {O13, "Blue"},
        {L2, "Block Size : "},
        {C1, ""}},
       {{C1, {"4", "8", "16", "32", "64", "128"}, 0}},
       {O11}},
      {{6},
       {{L2, "Local mean factor"},
        {C1, ""},
        {L3, "Local gain factor"},
        {C2, ""},
        {L4, "Kernel size"},
        {C3, ""},
        {L5, "Local gain MIN"},
        {C4, ""},
        {L6, "Local gain MAX"},
        {C5, ""}},
       {{C1, kMeanFactor, 4},
        {C2, kGainFactor, 6},
        {C3, kAceKernel, 2},
        {C4, {"0.5", "1.0", "2.0", "5.0", "10.0", "15.0", "20.0"}, 0},
        {C5, {"5.0", "10.0", "15.0", "20.0", "30.0", "100.0"}, 1}}},
      {{7, 8, 9},
       {{L2, "Local mean factor"},
        {C1, ""},
        {L3, "Local gain factor"},
        {C2, ""},
        {L4, "Kernel size"},
        {C3, ""}},
       {{C1, kMeanFactor, 4}, {C2, kGainFactor, 6}, {C3, kAceKernel, 2}}},
      {{10},
       {{L2, "Formula for R band"},
        {C1, ""},
        {L3, "Formula for G band"},
        {C2, ""},
        {L4, "Formula for B band"},
        {C3, ""},
        {Chk1, "Show intermediate histogram images"}},
       {{C1, kFormulas, 0}, {C2, kFormulas, 0}, {C3, kFormulas, 0}},
       {},
       {{Chk1, true}}},
      {{11},
       {{O10, "keep out of range data"},
        {O12, "set out of range data to 0"},
        {L2, "Start         "},
        {C1, ""},
        {L3, "End           "},
        {C2, ""},
        {L4, "Initial value "},
        {C3, ""},
        {L5, "Slope         "},
        {C4, ""}},
       {{C1, {"0", "32", "64", "96", "128", "160", "224", "254"}, 0},
        {C2, {"32", "64", "96", "128", "160", "192", "224", "255"}, 7},
        {C3, {"0", "32", "64", "96", "128"}, 0},
        {C4, {"-4.0", "-3.0", "-1.0", "-0.5", "0", "0.5", "1.0", "1.2", "2.0", "3.0", "4.0"}, 7}},
       {O10}},
      {{12},
       {{L2, "by a factor :"}, {C1, ""}, {Chk1, "Byte clipping"}},
       {{C1, {"0.2", "0.5", "0.8", "1.2", "1.5", "1.8", "2.0", "2.5", "3.0"}, 6}},
       {},
       {{Chk1, true}},
       {Chk2}},
      // ---- Pseudocolor (15 lays out its own frame, 33 lists the map files)
      {{13}, {{L4, "Red"}, {L5, "Green"}, {L6, "Blue"}}},
      {{14},
       {{L2, "Low cut-off Frequency"},
        {C1, ""},
        {L3, "High cut-off Frequency"},
        {C2, ""},
        {L4, "Low-pass color"},
        {C3, ""},
        {L5, "Band-pass color"},
        {C4, ""},
        {L6, "High-pass color"},
        {C5, ""}},
       {{C1, {"0", "10", "30", "50", "100", "200", "500"}, 1},
        {C2, {"100", "200", "300", "400", "500", "1000", "2000"}, 0},
        {C3, kColours, 0},
        {C4, kColours, 1},
        {C5, kColours, 2}}},
      {{33}, {{L2, "Mapping File"}, {C1, ""}, {LoadMap, ""}}},
      // ---- Sharpening
      {{16},
       {{L1, "Laplacian"},
        {O11, "Mask I"},
        {O12, "Mask II"},
        {L2, "Kernel size of Sobel"},
        {L3, "Low clip percentage"},
        {L4, "High clip percentage"},
        {C1, ""},
        {C2, ""},
        {C3, ""},
        {Chk1, "Intermediate Image Remapping"},
        {Chk2, "Add to Original Image"}},
       {{C1, {"3", "5", "7"}, 0}, {C2, kSharpClips, 1}, {C3, kSharpClips, 1}},
       {O11},
       {{Chk1, true}, {Chk2, true}}},
      {{17, 18}, {{Chk2, "Add to Original Image"}}, {}, {}, {{Chk2, true}}},
      {{19},
       {{L2, "Mask size"}, {L3, "Center value"}, {C1, ""}, {C2, ""}, {Chk2, "Add to Original Image"}},
       {{C1, {"3", "5", "7", "9"}, 0}, {C2, {"5", "7", "8", "9", "25", "49", "81"}, 3}},
       {},
       {{Chk2, true}}},
      {{20},
       {{L2, "Lower Limit"},
        {L3, "Upper Limit"},
        {L4, "Low clip percentage"},
        {L5, "High clip percentage"},
        {C1, ""},
        {C2, ""},
        {C3, ""},
        {C4, ""}},
       {{C1, {"0", "10", "30", "50", "70", "80", "100"}, 0},
        {C2, {"100", "120", "150", "170", "200", "220", "255"}, 0},
        {C3, kUnsharpClips, 0},
        {C4, kUnsharpClips, 0}}},
      {{21, 22},
       {{L2, "Cutoff frequency"},
        {L3, "Butterworth order"},
        {C1, ""},
        {C2, ""},
        {Chk2, "Add to Original Image"}},
       {{C1, kCutoffs, 6}, {C2, kOrders, 2}}},
      {{23},
       {{L2, "Transform"},
        {L3, "Cutoff frequency"},
        {L4, "Filter order"},
        {L5, "Emphasis offset"},
        {C1, ""},
        {C2, ""},
        {C3, ""},
        {C4, ""},
        {Chk2, "Keep DC"}},
       {{C1, {"fft", "dct", "haar", "walsh", "hadamard"}, 0},
        {C2, kCutoffs, 2},
        {C3, kOrders, 2},
        {C4, {"0.5", "1.2", "1.3", "1.5", "1.7", "1.9", "2.0", "2.5"}, 0}},
       {},
       {{Chk2, false}}},
      {{24},
       {{L2, "Cutoff frequency"},
        {L3, "Lower frequency gain"},
        {L4, "Higher frequency gain"},
        {C1, ""},
        {C2, ""},
        {C3, ""},
        {Chk2, "Add to Original Image"}},
       {{C1, {"0", "16", "24", "32", "40", "48", "56", "64", "80", "128"}, 7},
        {C2, {"0.20", "0.40", "0.60", "0.70", "0.80", "0.85", "0.90", "0.95"}, 6},
        {C3, {"1.1", "1.2", "1.3", "1.4", "1.5", "1.8", "2.0", "2.5"}, 2}},
       {},
       {{Chk2, true}}},
      // ---- Smoothing
      {{25, 27}, {{L2, "Mask size"}, {C1, ""}}, {{C1, kMasks, 0}}},
      {{28}, {{L2, "Mask size"}, {C1, ""}}, {{C1, {"3", "5", "7"}, 0}}},
      {{26},
       {{L1, "Type"}, {O10, "standard"}, {O11, "adaptive"}, {L2, "Mask size"}, {C1, ""}},
       {{C1, kMasks, 0}},
       {O10}},
      {{29, 30},
       {{L2, "Mask size"}, {C1, ""}, {L3, "Order"}, {C2, ""}},
       {{C1, kMasks, 0}, {C2, {"1", "2", "3", "4", "5"}, 0}}},
      {{31, 32}, {{L2, "Cutoff frequency"}, {C1, ""}}, {{C1, kCutoffs, 2}}},
  };
  return rows;
}

const PanelRow* panelRowFor(int n) {
  for (const PanelRow& row : panelRows())
    if (std::find(row.operations.begin(), row.operations.end(), n) != row.operations.end())
      return &row;
  return nullptr;
}

// The intensity-slicing frame's lists and defaults, row by row.
const QStringList kSliceFrom{"0", "64", "85", "128", "170", "192"};
const QStringList kSliceTo{"0", "63", "84", "127", "169", "191", "255"};
const QStringList kSliceLevels{"0", "64", "128", "192", "255"};
struct SliceRow {
  const char* from;
  const char* to;
  const char* red;
  const char* green;
  const char* blue;
};
const SliceRow kSliceDefaults[4] = {{"0", "63", "255", "0", "0"},
                                    {"64", "127", "0", "255", "0"},
                                    {"128", "191", "0", "0", "255"},
                                    {"192", "255", "255", "255", "255"}};

// The folder of the mapping files, with or without its closing slash.
QString remapFolder(bool closingSlash) {
  return common::installFolder(closingSlash ? QStringLiteral("bin/remap/") : QStringLiteral("bin/remap"));
}

QString fileNamePart(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

}  // namespace

// What Apply reads before the branch, whether or not the panel shows it.
struct frmEnhancement::ApplyValues {
  int32_t image = 0;
  QString name;
  int32_t band = 0;
  int32_t check1 = 0;
  int32_t check2 = 0;
  // A code the branch judged itself, read in place of the bridge's code.
  std::optional<int> errorCode;
};

// ------------------------------------------------------------ the form

frmEnhancement::frmEnhancement(LoadKey)
    : TabbedDialog("frmEnhancement", "Enhancement",
                   {"Histograms", "Pseudocolor", "Sharpening", "Smoothing"}),
      EnhancementTabStrip(tabStrip()),
      HistogramBox(page()) {
  setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  HistogramBox->setFixedSize(platform::formSize(8565, 3732));

  // The tab frames with their option buttons.
  const char* firstCaption[4] = {"Histogram Equalization", "Gray level mapping",
                                 "Sharpening Algorithm I", "Mean filter"};
  for (int t = 0; t < 4; ++t) addFrame(QString(), firstCaption[t]);
  Frame1 = frame(0);
  Frame5 = frame(1);
  Frame3 = frame(2);
  Frame4 = frame(3);
  Frame1->setObjectName("Frame1");
  Frame5->setObjectName("Frame5");
  Frame3->setObjectName("Frame3");
  Frame4->setObjectName("Frame4");
  place(Frame1, -10000, -10000, 2520, 3675);
  place(Frame5, -10000, -10000, 2500, 3700);
  place(Frame3, -10000, -10000, 2480, 3675);
  place(Frame4, -10000, -10000, 2480, 3675);
  QGroupBox* tabFrame[4] = {Frame1, Frame5, Frame3, Frame4};

  // Group boxes inside the tab frames; the buttons of one tab exclude each
  // other across its boxes.
  std::array<QButtonGroup*, 4> exclusive{};
  for (int t = 0; t < 4; ++t) {
    exclusive[t] = new QButtonGroup(tabFrame[t]);
    exclusive[t]->setExclusive(true);
  }
  // Places in twips, down each tab frame.
  const int rowHeight = 255;
  std::array<int, 4> y{};
  y.fill(60);
  std::array<int, 4> boxTop{};
  int lastGroup[4] = {-1, -1, -1, -1};
  std::vector<std::pair<const GroupBoxInfo*, QGroupBox*>> boxes;
  QGroupBox* currentBox[4] = {};
  for (const OperationInfo& op : kOperations) {
    const int t = op.tab - 1;
    QWidget* parent = tabFrame[t];
    if (op.group != lastGroup[t]) {
      lastGroup[t] = op.group;
      currentBox[t] = nullptr;
      for (const GroupBoxInfo& g : kGroupBoxes) {
        if (g.tab == op.tab && g.group == op.group) {
          auto* box = new QGroupBox(QString::fromUtf8(g.caption), tabFrame[t]);
          place(box, 30, y[t]);
          boxTop[t] = y[t];
          currentBox[t] = box;
          y[t] += *g.caption ? 240 : 90;
        }
      }
    }
    if (currentBox[t]) parent = currentBox[t];
    QRadioButton* button = op.n == kFirstOperation[t] ? firstOption(t) : new QRadioButton(parent);
    button->setParent(parent);
    button->setText(QString::fromUtf8(op.caption));
    button->setObjectName(QStringLiteral("CommandOptions%1").arg(op.n));
    const QPoint at = parent == tabFrame[t] ? QPoint(120, y[t]) : QPoint(90, y[t] - boxTop[t]);
    place(button, at.x(), at.y(), 2250, rowHeight - 15);
    button->show();
    exclusive[t]->addButton(button, op.n);
    CommandOptions[op.n] = button;
    y[t] += rowHeight;
    if (currentBox[t]) {
      currentBox[t]->resize(tabFrame[t]->width() - platform::formPixels(60),
                            platform::formPixels(y[t] - boxTop[t] + 60));
      y[t] += 0;
    }
    if (std::next(&op) == std::end(kOperations) || std::next(&op)->tab != op.tab ||
        std::next(&op)->group != op.group)
      y[t] += currentBox[t] ? 120 : 0;
  }
  CommandOptions[1]->setChecked(true);

  // The shared Parameters frame.
  Frame2 = new QGroupBox("Parameters", HistogramBox);
  Frame2->setObjectName("Frame2");
  place(Frame2, 2580, 0, 6000, 3700);
  auto label = [this](const char* name, const char* text, int l, int t, int w, int h) {
    auto* c = new QLabel(QString::fromUtf8(text), Frame2);
    c->setObjectName(name);
    place(c, l, t, w, h);
    return c;
  };
  auto option = [this](const char* name, const char* text, int l, int t, int w, int h) {
    auto* c = new QRadioButton(QString::fromUtf8(text), Frame2);
    c->setObjectName(name);
    place(c, l, t, w, h);
    return c;
  };
  auto list = [this](const char* name, int l, int t, int w, int h) {
    auto* c = new QComboBox(Frame2);
    c->setObjectName(name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    common::prepareList(c);
    place(c, l, t, w, h);
    return c;
  };
  Label1 = label("Label1", "Band :", 120, 240, 2052, 252);
  Option10 = option("Option10", "Value", 840, 240, 2460, 255);
  Option11 = option("Option11", "Red", 2160, 240, 1140, 255);
  Option12 = option("Option12", "Green", 3360, 240, 2580, 255);
  Option13 = option("Option13", "Blue", 4800, 240, 1140, 255);
  Option11->setChecked(true);
  Label2 = label("Label2", "By the amount", 120, 600, 2490, 255);
  Combo1 = list("Combo1", 1800, 600, 1500, 315);
  Label3 = label("Label3", "Upper limit", 120, 960, 1644, 252);
  Combo2 = list("Combo2", 1800, 960, 1500, 315);
  Label4 = label("Label4", "Kernel Size", 120, 1320, 1890, 255);
  Combo3 = list("Combo3", 1800, 1320, 1500, 315);
  Label5 = label("Label5", "Slope", 120, 1680, 1400, 255);
  Combo4 = list("Combo4", 1800, 1680, 1500, 315);
  Label6 = label("Label6", "Local gain MAX", 120, 2040, 1400, 255);
  Combo5 = list("Combo5", 1800, 2040, 1500, 315);
  Check1 = new QCheckBox("Byte Clipping", Frame2);
  Check1->setObjectName("Check1");
  place(Check1, 120, 2400, 3060, 375);
  Check2 = new QCheckBox("Add to original image", Frame2);
  Check2->setObjectName("Check2");
  place(Check2, 120, 2760, 3255, 375);
  cmdLoadMappingFile = new QPushButton("Load Mapping File", Frame2);
  cmdLoadMappingFile->setObjectName("cmdLoadMappingFile");
  place(cmdLoadMappingFile, 3720, 600, 1455, 375);
  cmbRemapFileName = new QComboBox(Frame2);
  cmbRemapFileName->setObjectName("cmbRemapFileName");
  cmbRemapFileName->addItem("Remap File Name");
  place(cmbRemapFileName, 3720, 1320, 1575, 315);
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
  Label7 = new QLabel("Map all gray values in this range to corresponding color values", Frame15);
  Label7->setObjectName("Label7");
  place(Label7, 120, 340, 5652, 252);
  const int rowTop[4] = {600, 960, 1320, 1680};
  auto sliceList = [this](int i, int left, int top) {
    auto* c = new QComboBox(Frame15);
    c->setObjectName(QStringLiteral("ComboBox%1").arg(i));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    common::prepareList(c);
    place(c, left, top, 700, 315);
    ComboBox[i] = c;
  };
  const QColor swatch[3] = {QColor(255, 0, 0), QColor(0, 192, 0), QColor(0, 0, 255)};
  for (int r = 0; r < 4; ++r) {
    const int top = rowTop[r];
    LabelBox[r] = new QLabel("From", Frame15);
    place(LabelBox[r], 120, top, 396, 252);
    LabelBox[r + 4] = new QLabel("To", Frame15);
    place(LabelBox[r + 4], 1320, top, 300, 252);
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
  arrow->setPixmap(enhancement::arrowPicture(platform::formSize(615, 735)));
  place(arrow, 2160, 960, 615, 735);
  Check3 = new QCheckBox("Set Out of Range Data to 0", Frame15);
  Check3->setObjectName("Check3");
  place(Check3, 120, 2040, 3012, 252);
  Frame15->hide();

  // The buttons below the tab strip.
  auto* buttons = new QWidget;
  buttons->setFixedSize(platform::formSize(8820, 420));
  auto button = [buttons](const char* name, const char* text, int left, int width) {
    auto* b = new QPushButton(QString::fromUtf8(text), buttons);
    b->setObjectName(name);
    place(b, left, 0, width, 375);
    return b;
  };
  cmdEnhancementHelp = button("cmdEnhancementHelp", "Help", 120, 1200);
  Command1 = button("Command1", "Custom Remap Curve ...", 1560, 2052);
  Cancel = button("Cancel", "Cancel", 4680, 1200);
  btnReset = button("btnReset", "Reset", 6000, 1200);
  OK = button("OK", "Apply", 7320, 1200);
  if (auto* layout = qobject_cast<QVBoxLayout*>(page()->parentWidget()->layout()))
    layout->addWidget(buttons);

  // Handlers.
  for (const OperationInfo& op : kOperations) {
    const int n = op.n;
    common::onOptionClick(CommandOptions[n], [this, n] { CommandOptions_Click(n); });
  }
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

int frmEnhancement::operation() const { return Tag.toInt(); }

void frmEnhancement::Form_Load() {
  Tag = "1";
  placeFrame(Frame1, 30, 0);
  placeFrame(Frame5, -10000, -10000);
  placeFrame(Frame3, -10000, -10000);
  placeFrame(Frame4, -10000, -10000);
  Frame5->lower();
  ShowOperationPanel();
  cmbRemapFileName->hide();
}

void frmEnhancement::EnhancementTabStrip_Click(int tab) {
  if (tab < 1 || tab > 4) return;
  QGroupBox* frames[4] = {Frame1, Frame5, Frame3, Frame4};
  for (int j = 1; j <= 4; ++j) {
    if (j == tab) {
      placeFrame(frames[j - 1], 30, 0);
      if (j == 2) Frame5->raise();
      CommandOptions_Click(kFirstOperation[j - 1]);
    } else {
      placeFrame(frames[j - 1], -10000, -10000);
      if (j == 2) Frame5->lower();
    }
  }
}

void frmEnhancement::CommandOptions_Click(int n) {
  Tag = QString::number(n);
  ShowOperationPanel();
  common::selectOption(CommandOptions[n]);
  if (n == 24) {
    const QString cutoff = cutoffDefault();
    if (!cutoff.isEmpty()) common::setListText(Combo1, cutoff);
  }
}

void frmEnhancement::btnReset_Click() { ShowOperationPanel(); }

void frmEnhancement::Cancel_Click() { hide(); }

void frmEnhancement::cmdEnhancementHelp_Click() { common::ShowHelp(this, common::kDialogHelpFile); }

void frmEnhancement::Command1_Click() {
  auto& editor = ::frmPseudoColor();
  editor.BringToTop();
  editor.setFocus();
}

// The smaller side of the current image over 4, its fraction kept; empty
// without a current image.
QString frmEnhancement::cutoffDefault() const {
  MainWindowLink* main = mainWindowIfAny();
  const int32_t image = main ? main->GetCurrentImage() : 0;
  if (image == 0) return QString();
  auto& op = ImagingOp();
  const int32_t rows = op.GetNoOfRows_Image(image);
  const int32_t cols = op.GetNoOfCols_Image(image);
  const int32_t side = rows < cols ? rows : cols;
  return common::qFormatShortest(side / 4.0);
}

// ------------------------------------------------------------ panel layout

void frmEnhancement::ShowOperationPanel() {
  const int n = operation();
  Combo1->setToolTip(QString());
  layoutRow(n);
  Frame15->setVisible(n == 15);
  if (n == 15) Frame15->raise();
  Command1->setVisible(n == 33);
  for (QComboBox* c : ImageCombo) c->setVisible(n == 13);
  if (n == 13) {
    Combo3->hide();
    Combo4->hide();
    Combo5->hide();
  }
}

void frmEnhancement::layoutRow(int n) {
  if (n == 15) {
    // Intensity Slicing lays out its own frame; the Parameters frame stays
    // as it was behind it.
    for (int r = 0; r < 4; ++r) {
      const SliceRow& d = kSliceDefaults[r];
      const std::pair<int, std::pair<const QStringList*, const char*>> lists[5] = {
          {2 * r, {&kSliceFrom, d.from}},
          {2 * r + 1, {&kSliceTo, d.to}},
          {8 + 3 * r, {&kSliceLevels, d.red}},
          {9 + 3 * r, {&kSliceLevels, d.green}},
          {10 + 3 * r, {&kSliceLevels, d.blue}}};
      for (const auto& [i, items] : lists) {
        common::FillComboBox(ComboBox[i], *items.first);
        common::setListIndex(ComboBox[i], static_cast<int>(items.first->indexOf(items.second)));
      }
    }
    common::setChecked(Check3, false);
    return;
  }
  const PanelRow* row = panelRowFor(n);
  if (!row) return;
  QWidget* controls[kCtlCount] = {Label1,  Label2,  Label3,  Label4,   Label5, Label6,
                                  Check1,  Check2,  Option10, Option11, Option12, Option13,
                                  Combo1,  Combo2,  Combo3,  Combo4,   Combo5, cmdLoadMappingFile};
  for (int c = 0; c < kCtlCount; ++c) {
    const Ctl ctl = static_cast<Ctl>(c);
    if (std::find(row->untouched.begin(), row->untouched.end(), ctl) != row->untouched.end()) continue;
    const bool shown = std::any_of(row->shown.begin(), row->shown.end(),
                                   [ctl](const auto& s) { return s.first == ctl; });
    controls[c]->setVisible(shown);
  }
  for (const auto& [ctl, caption] : row->shown) {
    if (auto* l = qobject_cast<QLabel*>(controls[ctl])) l->setText(caption);
    else if (auto* b = qobject_cast<QAbstractButton*>(controls[ctl]); b && ctl != LoadMap)
      b->setText(caption);
  }
  for (Ctl o : row->select) common::selectOption(static_cast<QAbstractButton*>(controls[o]));
  for (const auto& [ctl, on] : row->checks) common::setChecked(static_cast<QCheckBox*>(controls[ctl]), on);
  for (const Preset& p : row->lists) {
    auto* list = static_cast<QComboBox*>(controls[p.list]);
    list->clear();
    common::FillComboBox(list, p.items);
    common::setListIndex(list, p.def);
  }
  if (n == 13) {
    for (int i = 0; i < 3; ++i) {
      QComboBox* c = ImageCombo[i];
      c->clear();
      for (int item = 1; item <= 5; ++item)
        c->addItem(enhancement::curveIcon(item - 1), QString(), item);
      c->setCurrentIndex(i);
    }
  }
  if (n == 24) {
    const QString cutoff = cutoffDefault();
    if (!cutoff.isEmpty()) common::setListText(Combo1, cutoff);
  }
  if (n == 33) listMappingFiles();
}

// ------------------------------------------------------------ mapping files

void frmEnhancement::listMappingFiles() {
  common::FillComboBox(Combo1, QStringList{});
  cmbRemapFileName->clear();
  const QString folder = remapFolder(true);
  const QFileInfoList files =
      QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  QStringList names;
  for (const QFileInfo& f : files) {
    names << f.fileName();
    cmbRemapFileName->addItem(folder + f.fileName());
  }
  common::FillComboBox(Combo1, names);
  if (names.isEmpty()) return;
  common::setListIndex(Combo1, 0);
  Combo1->setToolTip(cmbRemapFileName->itemText(common::listIndex(Combo1)));
}

void frmEnhancement::Combo1_Click() {
  if (operation() != 33) return;
  const int i = common::listIndex(Combo1);
  if (i >= 0 && i < cmbRemapFileName->count()) Combo1->setToolTip(cmbRemapFileName->itemText(i));
}

void frmEnhancement::addOrSelectMap(const QString& path) {
  const int count = Combo1->count();
  for (int i = 0; i < count && i < cmbRemapFileName->count(); ++i) {
    if (cmbRemapFileName->itemText(i) == path) {
      common::setListIndex(Combo1, i);
      Combo1->setToolTip(cmbRemapFileName->itemText(common::listIndex(Combo1)));
      return;
    }
  }
  Combo1->addItem(fileNamePart(path));
  cmbRemapFileName->addItem(path);
  common::setListIndex(Combo1, Combo1->count() - 1);
  Combo1->setToolTip(path);
}

void frmEnhancement::addNewMap(const QString& mapFile) {
  // The list exists only while "Gray level mapping II" is laid out; at any
  // other time the map is listed with the folder at its next layout.
  if (operation() != 33) return;
  try {
    addOrSelectMap(mapFile);
  } catch (const std::exception& e) {
    platform::msgBox(QString::fromUtf8(e.what()), platform::MsgButtons::OK, platform::MsgIcon::None,
                     QString(), this);
  }
}

void frmEnhancement::cmdLoadMappingFile_Click() {
  if (operation() != 33) return;
  platform::FileDialogRequest request;
  request.initialFolder = remapFolder(false);
  request.title = QStringLiteral("Load Pseudo Color Map");
  request.filter = QStringLiteral("Color Map File (*.map) |*.map|All Files (*.*)|*.*|");
  request.owner = this;
  const platform::FileDialogResult chosen = platform::fileDialogs().open(request);
  if (!chosen.accepted() || chosen.path.isEmpty()) return;
  addOrSelectMap(chosen.path);
}

// ------------------------------------------------------------ Apply

void frmEnhancement::OK_Click() {
  MainWindowLink& main = mainWindow();
  ApplyValues v;
  v.name = main.GetCurrentImageString();
  v.image = main.GetCurrentImage();
  if (v.image == 0) {
    platform::msgBox(QStringLiteral("this operation must have an input image"),
                     platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
    return;
  }
  const int n = operation();
  runOperation(this, kTexts, [&](OperationRun& run) {
    v.band = Option10->isChecked() ? 0 : Option11->isChecked() ? 1 : Option12->isChecked() ? 2
             : Option13->isChecked() ? 3 : 0;
    v.check1 = Check1->isChecked() ? 1 : 0;
    v.check2 = Check2->isChecked() ? 1 : 0;
    const int32_t result = run.keep(applyBranch(n, run, v));
    auto& op = ImagingOp();
    const int code = v.errorCode ? *v.errorCode : bridgeErrorCode();
    if (code != 0) run.refuse(QString::fromStdString(op.Get_Error_String(static_cast<int16_t>(code))));
    if (result <= 0) run.refuse(kCheckParameters);
    const QString word = QString::fromStdString(op.getNameString(static_cast<int16_t>(n), "enhancement"));
    run.queue(result, v.name + "_" + word, 0);
  });
}

namespace {

using common::lenientInt16;
using common::lenientInt32;
using common::lenientNumber;

void needGray(OperationRun& run, int32_t image) {
  if (ImagingOp().GetNoOfBands_Image(image) != 1) run.refuse(QStringLiteral("Please input a gray scale image."));
}

int32_t strictWhole(const QComboBox* list) { return common::toInt32(list->currentText()); }

}  // namespace

int32_t frmEnhancement::applyBranch(int n, OperationRun& run, ApplyValues& v) {
  auto& op = ImagingOp();
  const int32_t image = v.image;
  auto text = [](const QComboBox* c) { return c->currentText(); };
  // A mask-size check of the smoothing filters: the limit goes into Combo1.
  auto limit = [&](bool failed, const char* message, const char* value) {
    if (!failed) return;
    common::setListText(Combo1, QString::fromUtf8(value));
    run.refuse(QString::fromUtf8(message));
  };
  const char* kAtLeast3 = "The mask size should be equal to or greater than 3.";
  const char* kAtMost11 = "Currently the maximum mask size is limited to 11.";
  switch (n) {
    // ---- Histograms
    case 1:
      return op.Histogram_Equalization(image, v.band);
    case 2: {
      double amount = lenientNumber(text(Combo1));
      if (v.band == 1) amount = -amount;
      const auto slide = common::roundToInt32(amount);
      if (!slide) throw common::NumberTextError(common::NumberFailure::Overflow);
      return op.Histogram_Slide(image, *slide);
    }
    case 3:
      return op.Histogram_Stretch(image, lenientInt16(text(Combo1)), lenientInt16(text(Combo2)),
                                  lenientNumber(text(Combo3)), lenientNumber(text(Combo4)));
    case 4:
      return op.Histogram_Shrink(image, lenientInt16(text(Combo1)), lenientInt16(text(Combo2)));
    case 5:
      return op.Histogram_Local_Equalization(image, lenientInt16(text(Combo1)), v.band);
    case 6: {
      const double meanFactor = lenientNumber(text(Combo1));
      const double gainFactor = lenientNumber(text(Combo2));
      const int32_t kernel = lenientInt32(text(Combo3));
      return op.Adaptive_Contrast_Filter(image, gainFactor, meanFactor, kernel,
                                         lenientNumber(text(Combo4)), lenientNumber(text(Combo5)));
    }
    case 7:
      return op.Histogram_ACE2(image, lenientNumber(text(Combo1)), lenientNumber(text(Combo2)),
                               lenientInt16(text(Combo3)));
    case 8:
      return op.Histogram_logACE(image, lenientNumber(text(Combo1)), lenientNumber(text(Combo2)),
                                 lenientNumber(text(Combo3)));
    case 9:
      return op.Histogram_expACE(image, lenientNumber(text(Combo1)), lenientNumber(text(Combo2)),
                                 lenientInt16(text(Combo3)));
    case 10:
      return histogramSpecification(run, v);
    case 11:
      return op.Linear_Modify_Range(image, lenientNumber(text(Combo1)), lenientNumber(text(Combo2)),
                                    lenientNumber(text(Combo3)), lenientNumber(text(Combo4)),
                                    v.band == 2 ? 0 : 1, -1);
    case 12:
      return op.Gray_Level_Multiplication(image, lenientNumber(text(Combo1)), v.check1);

    // ---- Pseudocolor
    case 13: {
      needGray(run, image);
      int32_t curve[3];
      for (int i = 0; i < 3; ++i) {
        const int item = ImageCombo[i]->currentIndex() + 1;
        if (item < 1) throw std::runtime_error("Invalid procedure call or argument");
        curve[i] = item - 1;
      }
      return op.Graylevel_Remap(image, curve[0], curve[1], curve[2]);
    }
    case 14: {
      needGray(run, image);
      const int low = common::listIndex(Combo3), band = common::listIndex(Combo4),
                high = common::listIndex(Combo5);
      if (low == high || band == low || band == high)
        run.refuse(QStringLiteral("Please use different colors for different bands"));
      const int32_t lowCut = lenientInt32(text(Combo1));
      const int32_t highCut = lenientInt32(text(Combo2));
      return op.Pseudo_Freq(image, lowCut, highCut, low, band, high);
    }
    case 15: {
      needGray(run, image);
      std::array<int32_t, 21> table{};
      for (int i = 0; i < 20; ++i) table[i] = lenientInt32(ComboBox[i]->currentText());
      return op.Intensity_Slicing(image, table, Check3->isChecked() ? 1 : 0);
    }
    case 33: {
      needGray(run, image);
      if (Combo1->currentText().isEmpty()) return 0;
      const int32_t result = op.PseudoRemap(image, Combo1->toolTip().toStdString());
      if (result == -1) run.stop();
      return result;
    }

    // ---- Sharpening
    case 16: {
      const int32_t size = lenientInt32(text(Combo1));
      return op.Sharpening_AlgorithmI(image, v.check1, v.band, size, lenientNumber(text(Combo2)),
                                      lenientNumber(text(Combo3)), v.check2);
    }
    case 17:
      return op.Sharpening_AlgorithmII(image, v.check2);
    case 18:
      return op.Highpass_Spatial_Filter(image, v.check2);
    case 19: {
      const int32_t size = lenientInt32(text(Combo1));
      const int32_t centre = lenientInt32(text(Combo2));
      return op.HighBoost(image, size, centre, qelt::Variant(static_cast<double>(v.check2)));
    }
    case 20: {
      const int32_t lower = lenientInt32(text(Combo1));
      const int32_t upper = lenientInt32(text(Combo2));
      return op.Unsharp_Masking(image, lower, upper, lenientNumber(text(Combo3)),
                                lenientNumber(text(Combo4)));
    }
    case 21:
    case 22: {
      const int32_t cutoff = lenientInt32(text(Combo1));
      const int32_t order = lenientInt32(text(Combo2));
      return n == 21 ? op.FFTSharpening(image, cutoff, order, v.check2)
                     : op.DCTSharpening(image, cutoff, order, v.check2);
    }
    case 23: {
      const int32_t method = common::listIndex(Combo1);
      const int32_t cutoff = lenientInt32(text(Combo2));
      const int32_t order = lenientInt32(text(Combo3));
      return op.HighFreq_Emphasize(image, method, cutoff, order, lenientNumber(text(Combo4)),
                                   qelt::Variant(static_cast<double>(v.check2)));
    }
    case 24: {
      const int32_t rows = op.GetNoOfRows_Image(image);
      const int32_t cols = op.GetNoOfCols_Image(image);
      const auto half = common::roundToInt32((rows < cols ? rows : cols) / 2.0);
      const int32_t most = half ? *half : 0;
      const int32_t cutoff = strictWhole(Combo1);
      const double lower = common::toDouble(text(Combo2));
      const double higher = common::toDouble(text(Combo3));
      if (cutoff < 0 || cutoff > most)
        run.refuse(QStringLiteral("The Cutoff Frequency should be within [0, %1.").arg(most));
      return op.Homomorphic_Sharpen(image, cutoff, lower, higher, v.check2);
    }

    // ---- Smoothing
    case 25:
      limit(strictWhole(Combo1) > 11, kAtMost11, "11");
      return op.Mean_Filter(image, lenientInt32(text(Combo1)));
    case 26: {
      const bool standard = Option10->isChecked();
      const int32_t size = strictWhole(Combo1);
      limit(size < 3, kAtLeast3, "3");
      if (!standard) limit(size > 11, kAtMost11, "11");
      return standard ? op.Median_Filter(image, lenientInt32(text(Combo1)))
                      : op.Adapt_Median_Filter(image, lenientInt32(text(Combo1)));
    }
    case 27: {
      const int32_t size = strictWhole(Combo1);
      limit(size > 11, kAtMost11, "11");
      return op.Midpoint_Filter(image, size);
    }
    case 28: {
      const int32_t size = strictWhole(Combo1);
      limit(size < 3, kAtLeast3, "3");
      limit(size > 7, "Currently the maximum mask size is limited to 7.", "7");
      return op.Gaussian_Blur_Filter(image, size);
    }
    case 29:
    case 30: {
      limit(strictWhole(Combo1) > 11, kAtMost11, "11");
      const int32_t size = lenientInt32(text(Combo1));
      const int32_t order = lenientInt32(text(Combo2));
      return n == 29 ? op.Contra_Harmonic_Filter(image, size, order)
                     : op.Ypmean_Filter(image, size, order);
    }
    case 31:
      return op.FFTSmoothing(image, lenientInt32(text(Combo1)), 1);
    case 32:
      return op.DCTSmoothing(image, lenientInt32(text(Combo1)), 1);
    default:
      return 0;
  }
}

// Histogram matching, with its three histogram images when asked for:
// each is halved and queued under its own name before the next is made.
int32_t frmEnhancement::histogramSpecification(OperationRun& run, ApplyValues& v) {
  auto& op = ImagingOp();
  if (HistogramImageCounter == 32767) throw common::NumberTextError(common::NumberFailure::Overflow);
  ++HistogramImageCounter;
  const QString number = QString::number(HistogramImageCounter);
  const std::string r = Combo1->currentText().toStdString();
  const std::string g = Combo2->currentText().toStdString();
  const std::string b = Combo3->currentText().toStdString();
  const int32_t result = run.keep(op.Histogram_Specification(v.image, r, g, b));
  // The finish judges the matching itself, whatever the histogram images do.
  v.errorCode = bridgeErrorCode();
  if (!Check1->isChecked()) return result;

  auto halveAndQueue = [&](int32_t histogram, const QString& suffix) {
    if (histogram <= 0) return;
    run.keep(histogram);
    const int32_t rows = op.GetNoOfRows_Image(histogram);
    const int32_t cols = op.GetNoOfCols_Image(histogram);
    const auto halfRows = common::roundToInt32(rows * 0.5);
    const auto halfCols = common::roundToInt32(cols * 0.5);
    const int32_t half = run.keep(op.Spatial_Quant(histogram, *halfRows, *halfCols, 3));
    run.free(histogram);
    if (half > 0) run.queue(half, v.name + suffix + number, -1);
  };
  halveAndQueue(op.Get_Histogram_Image(v.image), "_histogram");
  halveAndQueue(op.Spec_Hist_Image(v.image, Combo1->currentText().toStdString(),
                                   Combo2->currentText().toStdString(),
                                   Combo3->currentText().toStdString()),
                "_spec_histogram");
  if (result > 0) {
    const int32_t copy = run.keep(op.Duplicate_Image(result));
    if (copy > 0) {
      const int32_t histogram = op.Get_Histogram_Image(copy);
      run.free(copy);
      halveAndQueue(histogram, "_result_histogram");
    }
  }
  return result;
}

}  // namespace forms

forms::frmEnhancement& frmEnhancement() { return forms::loadForm<forms::frmEnhancement>(); }
