/*
 * Builds the Compression dialog: three tabs of method radio buttons built from tables, and one
 * shared Parameters frame whose labels, lists, options and quantisation grid ShowMethodPanel hides
 * and then re-shows for the chosen method through OperationTable::reset. Clicks are routed to
 * small handlers that adjust that panel. The JPEG tables live in the compression globals, and the
 * table file is rewritten on load, on Reset and when the user picks from the table list. While a
 * panel is being laid out, layingOut_ is set, which stops ComboBox_Click from treating preset
 * choices as user choices.
 */
#include "dialogs/compression/frmCompression.h"

#include <algorithm>

#include <QVBoxLayout>

#include "common/Globals.h"
#include "common/HelpFile.h"
#include "common/SetAndNotify.h"
#include "common/SharedRoutines.h"
#include "dialogs/compression/CompressionCalls.h"
#include "dialogs/compression/QuantTables.h"
#include "dialogs/compression/frmJPEGChrominanceTable.h"
#include "dialogs/compression/frmJPEGLuminanceTable.h"
#include "forms/DialogControls.h"
#include "forms/MainWindowLink.h"
#include "platform/MessageBox.h"
#include "platform/Twips.h"

namespace forms {

namespace {

using platform::formRect;

// The method buttons of each tab: number, caption, top in twips.
struct MethodButton {
  int number;
  const char* caption;
  int top;
};
// Each entry is indexed by tab 0..2. `number` is the CommandOptions index and the button-group id,
// not the position: the Lossy tab lists 5 between 13 and 14.
const std::vector<MethodButton> kTabMethods[3] = {
    {{1, "Convert Binary to Gray code", 360},
     {2, "Convert Gray code to binary", 600},
     {3, "Spatial Quantization", 1320},
     {4, "Graylevel Quantization", 1560}},
    {{6, "Huffman", 360}, {7, "Ziv -lempel", 600}, {8, "DPC", 840}, {20, "Bitplane RLC", 1440}},
    {{9, "Block  Truncation Code (BTC)", 360},
     {10, "Multilevel BTC", 600},
     {11, "Predictive  Multilevel BTC", 840},
     {12, "Joint Photographic Expert Group (JPEG)", 1440},
     {13, "Dynamic Windows-based  Run length Coding", 1680},
     {5, "Bit-plane Run Length Coding", 1920},
     {14, "DPC", 2520},
     {15, "Zonal", 2760},
     {16, "Fractal", 3000},
     {17, "Vector Quantization", 3720},
     {18, "XVQ", 3960},
     {19, "Transform Compression", 4200}}};

// The untitled boxes that frame groups of method buttons: left, top, width,
// height in twips.
const std::vector<QRect> kTabBoxes[3] = {
    {QRect(120, 120, 3732, 852), QRect(120, 1080, 3732, 852)},
    {QRect(120, 120, 3732, 1092), QRect(120, 1200, 3732, 612)},
    {QRect(120, 120, 3765, 1095), QRect(120, 1210, 3765, 1080), QRect(120, 2350, 3735, 1095),
     QRect(120, 3440, 3735, 1095)}};

// Editors are refreshed only when their open flag is set and loadedForm returns a form. A reset
// therefore never creates an editor window.
void refreshOpenEditors() {
  if (LuminanceTableOpen)
    if (auto* e = loadedForm<frmJPEGLuminanceTable>()) e->Refresh();
  if (ChrominanceTableOpen)
    if (auto* e = loadedForm<frmJPEGChrominanceTable>()) e->Refresh();
}

}  // namespace

frmCompression::frmCompression(LoadKey)
    : TabbedDialog("frmCompression", "Compression", {"Preprocessing", "Lossless", "Lossy"}),
      CompressionTabStrip(tabStrip()),
      HistogramBox(page()) {
  setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  HistogramBox->setMinimumSize(platform::formSize(9135, 4695));

  // ---- the three method frames ----
  for (int t = 0; t < 3; ++t) {
    QGroupBox* f = addFrame(QString(), kTabMethods[t].front().caption);
    f->resize(platform::formSize(4005, 4635));
    for (const QRect& r : kTabBoxes[t]) {
      auto* box = new QGroupBox(f);
      box->setGeometry(formRect(r.x(), r.y(), r.width(), r.height()));
      // The framing boxes are lowered and the radio buttons raised, so the boxes never cover the
      // buttons.
      box->lower();
    }
    methodGroups_[t] = new QButtonGroup(f);
    for (const MethodButton& m : kTabMethods[t]) {
      // The address comparison singles out the tab's first entry, which reuses firstOption(t)
      // instead of creating a new button.
      QRadioButton* o = &m == &kTabMethods[t].front() ? firstOption(t) : new QRadioButton(f);
      o->setText(m.caption);
      o->setObjectName(QString("CommandOptions(%1)").arg(m.number));
      o->setGeometry(formRect(240, m.top, 3400, 255));
      o->raise();
      methodGroups_[t]->addButton(o, m.number);
      CommandOptions[m.number] = o;
    }
  }
  // Button 1 ("Convert Binary to Gray code") starts checked.
  CommandOptions[1]->setChecked(true);

  // ---- the Parameters frame ----
  Frame2 = new QGroupBox("Parameters", HistogramBox);
  Frame2->setObjectName("Frame2");
  Frame2->setGeometry(formRect(4200, 0, 4845, 4635));
  auto makeLabel = [this](const char* name, int l, int t, int w, int h) {
    auto* lab = new QLabel(Frame2);
    lab->setObjectName(name);
    place(lab, l, t, w, h);
    return lab;
  };
  Label1 = makeLabel("Label1", 120, 300, 1125, 255);
  Label2 = makeLabel("Label2", 120, 600, 1605, 255);
  // Each label ends above the next row's.
  Label3 = makeLabel("Label3", 120, 960, 1605, 345);
  Label4 = makeLabel("Label4", 120, 1320, 1605, 345);
  Label5 = makeLabel("Label5", 120, 1680, 1665, 255);
  Label6 = makeLabel("Label6", 120, 2040, 1605, 375);
  Label7 = makeLabel("Label7", 3840, 2400, 1125, 255);
  Label8 = makeLabel("Label8", 3840, 960, 1965, 315);
  Label8->setText("Truncation (clip)");
  Label8->setFrameShape(QFrame::Box);
  Label8->setAutoFillBackground(true);
  {
    // Label8's background takes the palette's HighlightedText colour. autoFillBackground above
    // makes that background paint.
    QPalette p = Label8->palette();
    p.setColor(QPalette::Window, p.color(QPalette::HighlightedText));
    Label8->setPalette(p);
  }
  Label9 = makeLabel("Label9", 3840, 1320, 615, 255);
  Label9->setText("Entries");
  for (QLabel* l : {Label2, Label3, Label4, Label5, Label6}) l->setWordWrap(true);

  optionGroup_ = new QButtonGroup(Frame2);
  auto makeOption = [this](const char* name, int l, int t, int w, int h) {
    auto* o = new QRadioButton(Frame2);
    o->setObjectName(name);
    place(o, l, t, w, h);
    optionGroup_->addButton(o);
    return o;
  };
  Option11 = makeOption("Option11", 1800, 240, 1005, 375);
  Option12 = makeOption("Option12", 2880, 240, 915, 375);
  Option13 = makeOption("Option13", 3840, 240, 855, 375);
  Option11->setChecked(true);

  // Six editable lists at 360-twip steps: k = 0 sits at top 600 and k = 5 at top 2400. NoInsert
  // keeps typed text out of the entries.
  for (int k = 0; k < 6; ++k) {
    auto* c = new QComboBox(Frame2);
    c->setObjectName(QString("ComboBox(%1)").arg(k));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    place(c, 1800, 600 + 360 * k, 1965, 315);
    common::prepareList(c);
    ComboBox[k] = c;
  }

  Check1 = new QCheckBox(Frame2);
  Check1->setObjectName("Check1");
  place(Check1, 120, 2400, 3015, 195);
  Check2 = new QCheckBox(Frame2);
  Check2->setObjectName("Check2");
  place(Check2, 120, 2760, 2895, 195);

  Toolbar1 = new QWidget(Frame2);
  Toolbar1->setObjectName("Toolbar1");
  place(Toolbar1, 2275, 3003, 4095, 585);
  // Bits are laid out right to left: bit 7 sits at left 120 and bit 0 at 120 + 480 * 7 = 3480.
  for (int i = 0; i < 8; ++i) {
    auto* b = new QCheckBox(QString::number(i), Toolbar1);
    b->setObjectName(QString("bitCheck(%1)").arg(i));
    place(b, 120 + 480 * (7 - i), 120, 495, 255);
    b->setChecked(true);
    bitCheck[i] = b;
  }

  const char* modeCaptions[4] = {"Read codebook from file; Don't save codebook",
                                 "Read codebook from file; Save codebook with coding result",
                                 "Generate codebook; Save codebook with coding result",
                                 "Generate codebook; Save codebook into separate file"};
  // makeOption adds these four to optionGroup_, the same group as Option11 to Option13, so one
  // checked button is shared by all seven.
  for (int i = 0; i < 4; ++i) {
    // The name passed here is replaced at once by the indexed name.
    auto* o = makeOption("Option1", 2280, 3600 + 240 * i, 4695, 255);
    o->setObjectName(QString("Option1(%1)").arg(i));
    o->setText(modeCaptions[i]);
    Option1[i] = o;
  }

  cmdCodebook = new QPushButton("Save as...", Frame2);
  cmdCodebook->setObjectName("cmdCodebook");
  cmdCodebook->setToolTip("Choose code book name");
  place(cmdCodebook, 3840, 2040, 915, 275);

  LabelVQ = makeLabel("LabelVQ", 120, 3960, 4575, 495);
  LabelVQ->setText(
      "Note: Currently, the image to be compressed must be the same size as the image from which "
      "the codebook was generated.");
  LabelVQ->setWordWrap(true);
  LabelVQ->setAutoFillBackground(true);
  {
    QPalette p = LabelVQ->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Highlight));
    LabelVQ->setPalette(p);
  }
  LabelVQ->hide();

  // CustomButtons_Click opens the chrominance editor for button 1 and the luminance editor for any
  // other button.
  for (int k = 0; k < 4; ++k) {
    auto* b = new QPushButton(Frame2);
    b->setObjectName(QString("CustomButtons(%1)").arg(k));
    place(b, 120, 3000 + 360 * k, 2000, 315);
    b->hide();
    CustomButtons[k] = b;
  }
  // There are 30 boxes, for 3 bands times 10 sub-images, addressed as 10 * band + sub-image by
  // layoutQuantGrid. They are only sized here and get their positions there.
  for (int k = 0; k < 30; ++k) {
    auto* t = new QLineEdit("16", Frame2);
    t->setObjectName(QString("TextQuant(%1)").arg(k));
    t->resize(platform::formSize(495, 375));
    TextQuant[k] = t;
  }
  const char* bandCaptions[4] = {"SubImage", "Band1", "Band2", "Band3"};
  for (int b = 0; b < 4; ++b) {
    LabelBand[b] = new QLabel(bandCaptions[b], Frame2);
    LabelBand[b]->resize(platform::formSize(855, 255));
  }
  for (int s = 0; s < 10; ++s) {
    LabelSubImage[s] = new QLabel(Frame2);
    LabelSubImage[s]->resize(platform::formSize(855, 255));
  }

  // ---- the buttons below ----
  auto* bar = new QWidget;
  // The bar is one button height (375 twips) plus 8 pixels tall.
  bar->setFixedHeight(platform::formY(375) + 8);
  widget()->layout()->addWidget(bar);
  auto makeButton = [bar](const char* name, const char* caption, int left, int width, int height) {
    auto* b = new QPushButton(caption, bar);
    b->setObjectName(name);
    place(b, left, 0, width, height);
    return b;
  };
  cmdCompressionHelp = makeButton("cmdCompressionHelp", "Help", 240, 1200, 375);
  Command2 = makeButton("Command2", "Save Compressed Data", 2760, 2052, 372);
  Cancel = makeButton("Cancel", "Cancel", 5280, 1200, 375);
  btnReset = makeButton("btnReset", "Reset", 6600, 1200, 375);
  OK = makeButton("OK", "Apply", 7920, 1200, 375);

  resize(platform::formSize(9360, 5629));
  move(platform::formPoint(39, 351));

  // ---- handlers ----
  addMethodRows();
  // A chosen row's code goes through CommandOptions_Click, the same path the radio buttons use.
  Operations.onChosen([this](const OperationRow& row) { CommandOptions_Click(row.code.value); });
  Operations.choose(CompressionOp::BinaryToGray);
  Operations.setJudgesResults(false);
  Operations.setNoInputText(kNoInput);
  common::onToggle(Check1, [this] { Check1_Click(); });
  common::onToggle(Check2, [this] { Check2_Click(); });
  for (int k = 0; k < 6; ++k) common::onListClick(ComboBox[k], [this, k] { ComboBox_Click(k); });
  for (int k = 0; k < 4; ++k) {
    connect(CustomButtons[k], &QPushButton::clicked, this, [this, k] { CustomButtons_Click(k); });
    common::onOptionClick(Option1[k], [this, k] { Option1_Click(k); });
  }
  for (QRadioButton* o : {Option11, Option12, Option13})
    common::onOptionClick(o, [this] { OptionRow_Click(); });
  connect(cmdCodebook, &QPushButton::clicked, this, [this] { cmdCodebook_Click(); });
  connect(cmdCompressionHelp, &QPushButton::clicked, this, [this] { cmdCompressionHelp_Click(); });
  connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { Cancel_Click(); });
  connect(btnReset, &QPushButton::clicked, this, [this] { btnReset_Click(); });
  connect(OK, &QPushButton::clicked, this, [this] { OK_Click(); });
}

// ------------------------------------------------------------ the dialog

void frmCompression::Form_Load() {
  // onTabClick reports a zero-based index, and the handler counts tabs 1..3.
  common::onTabClick(CompressionTabStrip, [this](int index) { CompressionTabStrip_Click(index + 1); });
  Operations.choose(CompressionOp::BinaryToGray);
  // Tabs that are not showing have their frames moved to -10000 rather than hidden.
  // CompressionTabStrip_Click does the same.
  placeFrame(frame(0), 0, 0);
  placeFrame(frame(1), -10000, -10000);
  placeFrame(frame(2), -10000, -10000);
  ShowMethodPanel(1);
  Command2->setEnabled(false);
  for (QLineEdit* t : TextQuant) t->hide();
  // Each load restores both standard tables and writes the file. No `why` is passed, so a failed
  // write shows nothing.
  compression::SetDefaultLuminanceTable();
  compression::SetDefaultChrominanceTable();
  compression::WriteQuantTableFile();
}

void frmCompression::CompressionTabStrip_Click(int tab) {
  for (int t = 1; t <= 3; ++t) {
    if (t == tab) {
      placeFrame(frame(t - 1), 0, 0);
      // Switching tabs selects that tab's first row. Command2 stays disabled only on tab 1
      // (Preprocessing).
      if (const OperationRow* first = Operations.firstOn(t)) CommandOptions_Click(first->code.value);
      Command2->setEnabled(t != 1);
    } else {
      placeFrame(frame(t - 1), -10000, -10000);
    }
  }
}

void frmCompression::CommandOptions_Click(int index) {
  Operations.choose(index);
  // ComboBox[3] is re-enabled on every method change. ShowMethodPanel enables only lists 0..3.
  ComboBox[3]->setEnabled(true);
  ShowMethodPanel(index);
  // Selecting a button that was not selected yet runs this click once more.
  common::selectOption(CommandOptions[index]);
}

void frmCompression::btnReset_Click() {
  // The label is set before ShowMethodPanel. resetJpegTables then reads whatever list 1 shows
  // after the panel's presets, so the tables follow that preset.
  if (chosen(CompressionOp::Jpeg)) jpegTablesMadeBy_ = QStringLiteral("default");
  ShowMethodPanel(method());
  if (chosen(CompressionOp::Jpeg)) resetJpegTables();
}

void frmCompression::Cancel_Click() { hide(); }

void frmCompression::cmdCompressionHelp_Click() { common::ShowHelp(this, common::kDialogHelpFile); }

void frmCompression::Check1_Click() {
  if (chosen(CompressionOp::TransformCompression)) UpdateQuantGrid();
}

void frmCompression::Check2_Click() {
  if (chosen(CompressionOp::TransformCompression)) UpdateQuantGrid();
}

void frmCompression::ComboBox_Click(int index) {
  const QString text = ComboBox[index]->currentText();
  // "FLOAT" disables the next list, while "SHORT" or "BYTE" enables it. Other texts leave it
  // alone, and the last list (index 5) has no next list.
  if (index + 1 < static_cast<int>(ComboBox.size())) {
    if (text == "FLOAT") ComboBox[index + 1]->setEnabled(false);
    else if (text == "SHORT" || text == "BYTE") ComboBox[index + 1]->setEnabled(true);
  }
  if (chosen(CompressionOp::LossyDpc)) {
    // For lossy DPC, the choice "Original Value" shows Label8 in place of list 1, and any other
    // choice swaps them back.
    if (ComboBox[0]->currentText() == "Original Value") {
      Label8->setText("Truncation (clip)");
      Label8->setEnabled(true);
      Label8->show();
      ComboBox[1]->hide();
    } else {
      Label8->hide();
      Label8->setText(QString());
      Label8->setEnabled(false);
      ComboBox[1]->show();
    }
  }
  if (chosen(CompressionOp::TransformCompression)) UpdateDcQuantCheck();
  // The user's choice in the table list resets the tables; the quality
  // list and the panel's own presets (choosing the method again) keep the
  // tables the user edited. Reset resets them too.
  if (chosen(CompressionOp::Jpeg) && index == 1 && !layingOut_) {
    // layingOut_ is true while ShowMethodPanel applies presets, so those presets never reach this
    // branch.
    jpegTablesMadeBy_ = text;
    resetJpegTables();
  }
}

void frmCompression::resetJpegTables() {
  // Only the text "default" restores the standard tables. Every other entry gives all-ones tables.
  if (ComboBox[1]->currentText() == "default") {
    compression::SetDefaultLuminanceTable();
    compression::SetDefaultChrominanceTable();
  } else {
    compression::SetFlatTables();
  }
  // Open editors show the new tables before the write, so they match the globals even if the write
  // fails.
  refreshOpenEditors();
  QString why;
  if (!compression::WriteQuantTableFile(&why))
    platform::msgBox(why, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
}

void frmCompression::CustomButtons_Click(int index) {
  if (index == 1) ::frmJPEGChrominanceTable().BringToTop();
  else ::frmJPEGLuminanceTable().BringToTop();
}

void frmCompression::OptionRow_Click() {
  if (chosen(CompressionOp::TransformCompression)) UpdateQuantGrid();
}

void frmCompression::Option1_Click(int index) { applyCodebookMode(index); }

// ------------------------------------------------------------ the panel

namespace {
// The size a list row's label was designed at, kept where a long caption
// grew it.
constexpr char kDesignSize[] = "designSize";
}  // namespace

QLabel* frmCompression::label(int k) const {
  QLabel* const labels[] = {nullptr, Label1, Label2, Label3, Label4, Label5,
                            Label6,  Label7, Label8, Label9};
  // Slot 0 is null, so label(k) returns Labelk for k from 1 to 9.
  return labels[k];
}

void frmCompression::listRow(int labelNo, const QString& caption, int list,
                             const QStringList& entries, const QString& preset) {
  QLabel* l = label(labelNo);
  l->setText(caption);
  l->show();
  QComboBox* box = ComboBox[list];
  setCaption(box, caption);
  // A caption longer than its label's line: the label reaches across to the
  // list beside it, then down as far as its lines need. Each method's panel
  // starts from the design sizes (ShowMethodPanel).
  if (l->wordWrap()) {
    // The size is recorded the first time a row uses the label. ShowMethodPanel restores it before
    // the next method's layout.
    if (!l->property(kDesignSize).isValid()) l->setProperty(kDesignSize, l->size());
    const QSize design = l->property(kDesignSize).toSize();
    // Width is at least the design width. It grows toward the caption's width plus 2, stopping 4
    // px left of the list. Example: label x 100, list x 900, design width 200, caption width 500
    // gives max(200, min(502, 796)) = 502. The height then grows to fit the wrapped lines.
    const int across = std::max(design.width(), std::min(l->fontMetrics().horizontalAdvance(caption) + 2,
                                                         box->x() - 4 - l->x()));
    l->resize(across, std::max(design.height(), l->heightForWidth(across)));
  }
  common::FillComboBox(box, entries);
  box->show();
  // A null preset leaves the list's selection as FillComboBox set it.
  if (!preset.isNull()) common::setListIndex(box, static_cast<int>(entries.indexOf(preset)));
}

void frmCompression::HideCustomButtons() {
  for (QPushButton* b : CustomButtons) b->hide();
}

void frmCompression::ShowMethodPanel(int m) {
  // Lists 0..3 are re-enabled because applyCodebookMode can leave them disabled.
  for (int k = 0; k < 4; ++k) ComboBox[k]->setEnabled(true);
  showControls({Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Check1, Check2, Option11,
                Option12, Option13, LabelVQ, cmdCodebook, Toolbar1}, false);
  for (QComboBox* c : ComboBox) c->hide();
  for (QRadioButton* o : Option1) o->hide();
  for (QLabel* l : {Label2, Label3, Label4, Label5, Label6})
    if (l->property(kDesignSize).isValid()) l->resize(l->property(kDesignSize).toSize());
  HideCustomButtons();

  // The quantisation grid shows only where a method lays it out.
  place(Check1, 120, 2400, 3015, 195);
  place(Check2, 120, 2760, 2895, 195);
  for (QLineEdit* t : TextQuant) t->hide();
  for (QLabel* l : LabelBand) l->hide();
  for (QLabel* l : LabelSubImage) l->hide();
  if (const OperationRow* row = Operations.byCode(m)) {
    layingOut_ = true;
    // The guard's destructor clears layingOut_ on any exit from this scope, so the flag cannot
    // stay set after the layout.
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{layingOut_};
    OperationTable::reset(*row);
  }
}

void frmCompression::recursionSizes() {
  // The first four lists are emptied before the fixed rows are filled in.
  for (int k = 0; k < 4; ++k) common::FillComboBox(ComboBox[k], QStringList());
  Label3->setText("Recursion size min.");
  Label3->show();
  Label4->setText("Recursion size max.");
  Label4->show();
  setCaption(ComboBox[1], Label3->text());
  setCaption(ComboBox[2], Label4->text());
  ComboBox[1]->show();
  ComboBox[2]->show();
  const int32_t image = mainWindow().GetCurrentImage();
  if (image != 0) {
    auto& calls = compression::compressionCalls();
    // L is the longer image side, at least 1, and M = L / 4. Sizes k are offered while 2^(k-1) <
    // M. Example: L = 256 gives M = 64 and sizes 1..6, with minimum preset "2" and maximum preset
    // "6". The bound k < 62 keeps the shift within 64 bits.
    int64_t L = std::max(calls.GetNoOfRows_Image(image), calls.GetNoOfCols_Image(image));
    if (L <= 0) L = 1;
    const int64_t M = L / 4;
    QStringList sizes;
    for (int k = 1; k < 62 && (int64_t{1} << (k - 1)) < M; ++k) sizes << QString::number(k);
    common::FillComboBox(ComboBox[1], sizes);
    common::FillComboBox(ComboBox[2], sizes);
    // An image under 12 pixels offers fewer than two sizes: the minimum then
    // takes what there is.
    if (!sizes.isEmpty()) {
      common::setListIndex(ComboBox[1], sizes.size() >= 2 ? 1 : 0);
      common::setListIndex(ComboBox[2], static_cast<int>(sizes.size()) - 1);
    }
  } else {
    // Without a current image, fixed lists are used, with presets "3" for the minimum and "6" for
    // the maximum.
    common::FillComboBox(ComboBox[1], QStringList{"2", "3", "4", "5", "6"});
    common::setListIndex(ComboBox[1], 1);
    common::FillComboBox(ComboBox[2], QStringList{"3", "4", "5", "6", "7", "8"});
    common::setListIndex(ComboBox[2], 3);
  }
  listRow(2, "Tolerance", 0, recordList("Fractal_Compression", "Tolerate", {"4", "8", "10", "12", "32", "64", "128", "256"}));
  place(Label5, 120, 1680);
  // The record's choices.
  listRow(5, "Domain pool type", 3, recordList("Fractal_Compression", "DomainType"));
}

void frmCompression::applyCodebookMode(int mode) {
  // Modes 0 and 1 read a codebook: the lists are disabled, the button reads "Open..." and the size
  // note shows. Mode 2 alone disables the name label and the button.
  const bool reads = mode == 0 || mode == 1;
  for (int k = 0; k < 4; ++k) ComboBox[k]->setEnabled(!reads);
  const bool named = mode != 2;
  Label6->setEnabled(named);
  Label8->setEnabled(named);
  cmdCodebook->setEnabled(named);
  cmdCodebook->setText(reads ? "Open..." : "Save as...");
  LabelVQ->setVisible(reads);
}

int frmCompression::codebookMode() const {
  return common::optionIndex(Option1, -1);
}

void frmCompression::layoutQuantGrid() {
  // Side by side, each ending before the next, inside the frame.
  place(Check1, 100, 1700, 1950, 195);
  place(Check2, 2100, 1700, 2645, 195);
  for (int b = 0; b < 4; ++b) {
    // Ending before the grid's first column.
    place(LabelBand[b], 100, 2000 + 400 * b, 695, 255);
    LabelBand[b]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  for (int s = 0; s < 10; ++s) {
    QLabel* l = LabelSubImage[s];
    // Sub-image columns step 400 twips from 800, so s = 9 sits at 4400. Only the band-0 row starts
    // visible, and UpdateQuantGrid shows the other rows.
    place(l, 800 + 400 * s, 2000, 400, 255);
    l->setAlignment(Qt::AlignCenter);
    l->setText(QString::number(s + 1));
    l->show();
    for (int b = 0; b < 3; ++b) {
      QLineEdit* t = TextQuant[10 * b + s];
      place(t, 800 + 400 * s, 2400 + 400 * b, 400, 375);
      t->setVisible(b == 0);
    }
  }
  LabelBand[0]->show();
  LabelBand[1]->show();
  LabelBand[2]->hide();
  LabelBand[3]->hide();
  UpdateQuantGrid();
  UpdateDcQuantCheck();
}

void frmCompression::UpdateQuantGrid() {
  if (!chosen(CompressionOp::TransformCompression)) return;
  // With Option11, only band row 0 (boxes 0..9) stays visible. Option12 or Option13 shows all
  // three rows and all four band labels. If none of the three is checked, which can happen because
  // they share a group with Option1, visibility is left unchanged.
  if (Option11->isChecked()) {
    LabelBand[2]->hide();
    LabelBand[3]->hide();
    for (int k = 10; k < 30; ++k) TextQuant[k]->hide();
  } else if (Option12->isChecked() || Option13->isChecked()) {
    for (QLabel* l : LabelBand) l->show();
    for (QLineEdit* t : TextQuant) t->show();
  }
  // Every box, shown or hidden, is enabled only while Check1 is checked.
  for (QLineEdit* t : TextQuant) t->setEnabled(Check1->isChecked());
}

void frmCompression::UpdateDcQuantCheck() {
  if (!chosen(CompressionOp::TransformCompression)) return;
  // Check2 shows only when list 0 reads "DCT" and list 1 reads "8".
  Check2->setVisible(ComboBox[0]->currentText() == "DCT" && ComboBox[1]->currentText() == "8");
}

}  // namespace forms

// The global accessor returns the form from loadForm, which it is given through the forms
// namespace.
forms::frmCompression& frmCompression() { return forms::loadForm<forms::frmCompression>(); }
