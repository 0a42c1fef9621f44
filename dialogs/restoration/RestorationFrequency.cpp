// The Frequency Filters tab: seven frequency-domain restoration filters as
// rows of the operation table, and the degradation function they restore with.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include "bridge/QELT_OP.h"
#include "bridge/Shapes.h"
#include "common/NumberText.h"
#include "forms/DialogControls.h"
#include "dialogs/restoration/frmRestoration.h"
#include "dialogs/utilities/frmMaskEditors.h"
#include "forms/OperationRunner.h"
#include "platform/MessageBox.h"

namespace forms {

namespace {

// The position of each name here is cast to qelt::shapes::MaskShape in buildFromShape, so the
// order of this list and the values of that enum go together. A typed name that is not in the list
// gives index -1, and the build is refused.
const QStringList kShapes{"Circle", "Rectangle", "Horizontal line", "Vertical line", "Slash", "Backslash"};

// How an option lays out the filter parameters: which of them it enables.
struct FilterLayout {
  // Each flag enables one parameter label together with its list: the noise image, the original
  // image, Alpha, Gamma or K.
  bool noise, original, alpha, gamma, k;
  const char* label44;  // nullptr: hidden
  bool practical;       // Label45 and Picture2 shown, cutoff and gain rows hidden
};

// Our own drawing of the generalized restoration equation, whole inside the
// picture: on one line where it fits, else on two, in a smaller font where
// even two lines are too wide.
QPixmap equationPicture(QSize size) {
  // The caller passes the label's size, so the pixmap fills the label exactly once the label has
  // been placed.
  QPixmap pm(size);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setPen(Qt::black);
  const QString first = QString::fromUtf8("R(u,v) = [H*(u,v) / |H(u,v)|\u00b2]^\u03b1");
  const QString second = QString::fromUtf8("[H*(u,v) / (|H(u,v)|\u00b2 + \u03b3 Sn(u,v)/Sf(u,v))]^(1-\u03b1)");
  const QString oneLine = first + QString::fromUtf8(" \u00b7 ") + second;
  const QString twoLines = first + QString::fromUtf8(" \u00b7\n") + second;
  // A margin of 8 pixels is kept out of the width, so text that is measured to fit does not touch
  // the edges.
  const int room = pm.width() - 8;
  QFont f = p.font();
  // Each size is tried from 10 points down to 6, and the first layout that fits is used. Within
  // one size, one line is tested before two lines, so at 10 points a two-line layout that fits
  // beats a one-line layout at 9 points.
  for (int points = 10; points >= 6; --points) {
    f.setPointSize(points);
    const QFontMetrics m(f);
    if (m.horizontalAdvance(oneLine) <= room) {
      p.setFont(f);
      p.drawText(pm.rect(), Qt::AlignCenter, oneLine);
      return pm;
    }
    // The first of the two lines ends with " ·" because twoLines breaks after the dot, so the
    // width is measured with it. Two lines also need twice the line spacing in height.
    if (std::max(m.horizontalAdvance(first + QString::fromUtf8(" \u00b7")), m.horizontalAdvance(second)) <= room &&
        2 * m.lineSpacing() <= pm.height()) {
      p.setFont(f);
      p.drawText(pm.rect(), Qt::AlignCenter, twoLines);
      return pm;
    }
  }
  // This is reached only when no size from 10 to 6 fits, and f is left at 6 points. Word wrap then
  // lets Qt break the lines further, and the text may still be clipped.
  p.setFont(f);
  p.drawText(pm.rect(), Qt::AlignCenter | Qt::TextWordWrap, twoLines);
  return pm;
}

// This is the fixed caption shown beside Label45 for Practical Wiener. It is drawn at the given
// size with no attempt to fit the text.
QPixmap practicalWienerPicture(QSize size) {
  QPixmap pm(size);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setPen(Qt::black);
  p.drawText(pm.rect(), Qt::AlignCenter, QString::fromUtf8("Gamma = 1,\nSn/Sf \u2248 K"));
  return pm;
}

}  // namespace

void frmRestoration::buildFrequencyPanel() {
  Frame8 = new QGroupBox("Restoration Filters", FreqFilter);
  place(Frame8, 120, 120, 2655, 4215);
  FInverse = named(optionAt(FreqFilter, nullptr, "Inverse", 240, 360, 2200), "FInverse");
  Option2 = named(optionAt(FreqFilter, nullptr, "Geometric Mean", 240, 840, 2200), "Option2");
  Option3 = named(optionAt(FreqFilter, nullptr, "Power Spectrum Equalization", 240, 1320, 2500), "Option3");
  Option4 = named(optionAt(FreqFilter, nullptr, "Constrained Least Squares", 240, 1800, 2500), "Option4");
  Option5 = named(optionAt(FreqFilter, nullptr, "Wiener", 240, 2280, 2200), "Option5");
  Option6 = named(optionAt(FreqFilter, nullptr, "Practical Wiener", 240, 2760, 2200), "Option6");
  Option7 = named(optionAt(FreqFilter, nullptr, "Parametric Wiener", 240, 3240, 2200), "Option7");
  // This default text is replaced by the Label44 entry of whichever layout row is clicked, or
  // hidden when that entry is nullptr.
  Label44 = labelAt(Frame8, "Alpha", 360, 3660, 2200);
  Label44->setStyleSheet("color: blue;");
  // Label45 stays hidden until an option whose layout has practical set, Option6, is clicked.
  Label45 = labelAt(Frame8, "Alpha = 0, K=", 80, 3660, 1010);
  Label45->setStyleSheet("color: blue;");
  Label45->hide();
  Picture2 = new QLabel(Frame8);
  // Beside Label45 and below the last option.
  place(Picture2, 1100, 3400, 1500, 740);
  // The pixmap is made from Picture2's size, so place must come first; before place the size would
  // be the widget default.
  Picture2->setPixmap(practicalWienerPicture(Picture2->size()));
  Picture2->hide();
  // Events sent to the Practical Wiener option also go through this dialog's eventFilter.
  Option6->installEventFilter(this);

  Frame11 = new QFrame(FreqFilter);
  Frame11->setFrameShape(QFrame::Box);
  place(Frame11, 2880, 3360, 6015, 975);
  lblNoiseImage = labelAt(Frame11, "Noise image", 120, 120, 1000);
  cmbNoiseImage = named(listAt(Frame11, {}, "", 1080, 80, 1800, true, ListStart::Typed), "cmbNoiseImage");
  lblOriginalImage = labelAt(Frame11, "Original image", 3000, 120, 1100);
  cmbOriginalImage = named(listAt(Frame11, {}, "", 4140, 80, 1800, true, ListStart::Typed), "cmbOriginalImage");
  lblAlpha = labelAt(Frame11, "Alpha", 120, 560, 500);
  // Alpha and Gamma are read only by the filters that use them, and they are read at run time, not
  // when the option is clicked.
  cmbAlpha = named(paramListAt(Frame11, recordList("Geometric_Mean", "Alpha", {"0", "0.111", "0.125", "0.167", "0.25", "0.333", "0.5", "0.667", "0.833", "1"}), 660, 520, 900, true, ListStart::Typed), "cmbAlpha");
  lblGamma = labelAt(Frame11, "Gamma", 1800, 560, 600);
  cmbGamma = named(paramListAt(Frame11, recordList("Geometric_Mean", "Gamma", {"0", "0.5", "0.8", "1"}), 2460, 520, 900, true, ListStart::Typed), "cmbGamma");
  lblK = labelAt(Frame11, "K", 3600, 560, 300);
  cmbK = named(paramListAt(Frame11, recordList("Simple_Wiener", "k", {"0", "0.5", "0.8", "1"}), 3960, 520, 900, true, ListStart::Typed), "cmbK");

  Image1 = new QLabel(FreqFilter);
  place(Image1, 3120, 4500, 5400, 1335);
  // As with Picture2, the label is placed before the equation is drawn, so equationPicture fits
  // the text to the final size.
  Image1->setPixmap(equationPicture(Image1->size()));
  Label42 = labelAt(FreqFilter, "The generalized restoration equation", 240, 5040, 2800);

  auto* curLabel = labelAt(FreqFilter, "Current image:", 2880, 120, 1200);
  (void)curLabel;
  txtFreqCurImageName = new QLineEdit(FreqFilter);
  txtFreqCurImageName->setObjectName("txtFreqCurImageName");
  place(txtFreqCurImageName, 4080, 90, 4815, 315);
  // The box shows the current image's name as blue text on the window colour, with no frame, and
  // cannot be edited.
  txtFreqCurImageName->setReadOnly(true);
  txtFreqCurImageName->setFrame(false);
  txtFreqCurImageName->setStyleSheet("color: blue; background: palette(window);");

  // The pickers are narrow, so the picked name is also set as the tooltip. An index below 0,
  // meaning no item is picked, leaves the tooltip as it was.
  for (QComboBox* picker : {cmbNoiseImage, cmbOriginalImage}) {
    common::onListClick(picker, [picker] {
      const int i = common::listIndex(picker);
      if (i >= 0) picker->setToolTip(picker->itemText(i));
    });
  }

  // Each option lays out the parameters its filter reads.
  const std::pair<QRadioButton*, FilterLayout> layouts[] = {
      {FInverse, {false, false, false, false, false, "Alpha = 0, Gamma = 0", false}},
      {Option2, {true, true, true, true, false, nullptr, false}},
      {Option3, {true, true, false, false, false, "Alpha = 0.5, Gamma = 1", false}},
      {Option4, {false, false, false, true, false, "Alpha = 0", false}},
      {Option5, {true, true, false, false, false, "Alpha = 0, Gamma = 1", false}},
      {Option6, {false, false, false, false, true, nullptr, true}},
      {Option7, {true, true, false, true, false, "Alpha = 0", false}},
  };
  // Each row is captured by value into its option's click handler. For example, clicking Option6
  // enables only K, hides Label44, shows Label45 and Picture2, and hides the cutoff and gain rows.
  // Clicking Option2 enables all but K and hides Label44.
  for (const auto& [o, l] : layouts)
    common::onOptionClick(o, [this, l] {
      const auto enable = [](QLabel* label, QComboBox* list, bool on) {
        label->setEnabled(on);
        list->setEnabled(on);
      };
      enable(lblNoiseImage, cmbNoiseImage, l.noise);
      enable(lblOriginalImage, cmbOriginalImage, l.original);
      enable(lblAlpha, cmbAlpha, l.alpha);
      enable(lblGamma, cmbGamma, l.gamma);
      enable(lblK, cmbK, l.k);
      if (l.label44) {
        Label44->setText(l.label44);
        Label44->show();
      } else {
        Label44->hide();
      }
      Label45->setVisible(l.practical);
      if (l.practical) Picture2->show();
      // The cutoff and gain rows are shown for every option except Practical Wiener, the same rule
      // that use_Image_Click applies.
      showCutoffAndGain(!l.practical);
    });
}

// ---------------------------------------------------------------- degradation frame

void frmRestoration::buildDegradationFrame() {
  Frame9 = new QFrame(FreqFilter);
  Frame9->setFrameShape(QFrame::Box);
  place(Frame9, 2880, 480, 6015, 2895);
  Label27 = labelAt(Frame9, "Degradation Function", 120, 160, 2000);
  speciafy_a_function = named(optionAt(Frame9, nullptr, "Specify a function", 120, 440, 1750), "speciafy_a_function");
  use_Image = named(optionAt(Frame9, nullptr, "Use Image", 1920, 440, 1150), "use_Image");
  cmbUseImage = named(listAt(Frame9, {}, "", 3120, 360, 2775, true, ListStart::Typed), "cmbUseImage");
  Frame10 = new QFrame(Frame9);
  Frame10->setFrameShape(QFrame::Box);
  place(Frame10, 120, 720, 5775, 580);
  // The mask sides offer the odd sizes 3 to 13 and start at 9. The blur sides below stop at 11 and
  // start at 7.
  const QStringList masks{"3", "5", "7", "9", "11", "13"};
  Label28 = labelAt(Frame10, "Mask height", 120, 220, 1050);
  freq_filter_mask_height = named(listAt(Frame10, masks, "9", 1200, 180, 735, true, ListStart::Typed), "freq_filter_mask_height");
  Label29 = labelAt(Frame10, "Mask Width", 2040, 220, 1050);
  freq_filter_mask_width = named(listAt(Frame10, masks, "9", 3120, 180, 735, true, ListStart::Typed), "freq_filter_mask_width");
  cmdEditMask = named(buttonAt(Frame10, "Edit mask", 4440, 160, 1215, 330), "cmdEditMask");
  Label30 = labelAt(Frame9, "Blur Shape", 120, 1440, 950);
  FreqBlurShap = named(listAt(Frame9, kShapes, "Rectangle", 1080, 1400, 1455, true, ListStart::Typed), "FreqBlurShap");
  Label31 = labelAt(Frame9, "Height", 2640, 1440, 900);
  degrade_height = named(listAt(Frame9, {"3", "5", "7", "9", "11"}, "7", 3600, 1400, 735, true, ListStart::Typed), "degrade_height");
  Label32 = labelAt(Frame9, "Width", 4440, 1440, 600);
  degrade_width = named(listAt(Frame9, {"3", "5", "7", "9", "11"}, "7", 5040, 1400, 735, true, ListStart::Typed), "degrade_width");
  Label33 = labelAt(Frame9, "Blur method", 120, 1840, 950);
  Freq_buur_method = named(listAt(Frame9, {"Constant", "Center-weighted constant", "Gaussian"}, "", 1080, 1800, 2295, false, ListStart::Typed), "Freq_buur_method");
  lblWeight = labelAt(Frame9, "Weight", 3600, 1840, 700);
  cmbWeight = named(listAt(Frame9, {"100", "10", "1.0", "0.1", "0.01", "0.001"}, "1", 4320, 1800, 975, true, ListStart::Typed), "cmbWeight");
  lblCutoffFreq = labelAt(Frame9, "Cutoff frequency", 120, 2205, 1300);
  freqfilter_cutoff_freq = named(paramListAt(Frame9, recordList("Geometric_Mean", "cutoff", {"0", "4", "8", "16", "32", "64", "128"}), 1440, 2160, 975, true, ListStart::Typed), "freqfilter_cutoff_freq");
  lblLimitGain1 = labelAt(Frame9, "Limit the gain of R(u,v) to ", 120, 2565, 1900);
  freqfilter_limitgain = named(paramListAt(Frame9, recordList("Geometric_Mean", "choice", {"None", "1", "10", "50", "100", "1000"}), 2040, 2520, 1215, true, ListStart::Typed), "freqfilter_limitgain");
  lblLimitGain2 = labelAt(Frame9, "times the DC gain", 3360, 2565, 1500);
  // Cutoff and gain start hidden. They appear only through an option click or use_Image_Click.
  showCutoffAndGain(false);

  // Use Image hides the function controls. Specify a function shows them again but leaves the
  // cutoff and gain rows as they are.
  common::onOptionClick(use_Image, [this] { use_Image_Click(); });
  common::onOptionClick(speciafy_a_function, [this] { ShowFunctionControls(true); });
  common::onListClick(cmbUseImage, [this] {
    const int i = common::listIndex(cmbUseImage);
    if (i >= 0) cmbUseImage->setToolTip(cmbUseImage->itemText(i));
  });
  common::onListClick(FreqBlurShap, [this] { FreqBlurShap_Click(); });
  // Any change to a parameter that shapes the function clears MaskEdited. BuildDegradationFunction
  // then builds from the shape again instead of using the hand-edited values.
  common::onListChange(FreqBlurShap, [this] { MaskEdited = false; });
  // The same handler is attached to both clicking an item and changing the text, so a typed size
  // is caught as well as a picked one.
  auto both = [](QComboBox* l, std::function<void()> h) {
    common::onListClick(l, h);
    common::onListChange(l, h);
  };
  // Height is paired with height and width with width. A mask side change copies its text to the
  // blur side. A blur side larger than the mask raises the mask: for a mask of 5 and a blur set to
  // 9, the mask becomes 9.
  for (auto [mask, blur] : {std::pair{freq_filter_mask_height, degrade_height}, {freq_filter_mask_width, degrade_width}}) {
    both(mask, [this, mask, blur] { maskSideChanged(mask, blur); });
    both(blur, [this, mask, blur] { blurSideChanged(mask, blur); });
  }
  both(Freq_buur_method, [this] { MaskEdited = false; });
  both(cmbWeight, [this] { MaskEdited = false; });
  connect(cmdEditMask, &QPushButton::clicked, this, [this] { cmdEditMask_Click(); });
}

void frmRestoration::ShowFunctionControls(bool show) {
  showControls({Label28, freq_filter_mask_height, Label29, freq_filter_mask_width, Frame10, Label30, FreqBlurShap,
                Label31, degrade_height, Label32, degrade_width, Label33, Freq_buur_method, lblWeight,
                cmbWeight}, show);
}

void frmRestoration::use_Image_Click() {
  ShowFunctionControls(false);
  // The cutoff and gain rows return here, except while Practical Wiener is chosen, because that
  // filter reads neither.
  showCutoffAndGain(!Option6->isChecked());
}

void frmRestoration::showCutoffAndGain(bool show) {
  showControls({lblCutoffFreq, freqfilter_cutoff_freq, lblLimitGain1, freqfilter_limitgain, lblLimitGain2}, show);
}

void frmRestoration::FreqBlurShap_Click() {
  MaskEdited = false;
  // A circle has a diameter, a rectangle a height and a width, a line none.
  const QString shape = FreqBlurShap->currentText();
  const bool circle = shape == QLatin1String("Circle"), rectangle = shape == QLatin1String("Rectangle");
  // Only a circle or a rectangle needs the label; for the line shapes it is hidden below, so its
  // text is left alone.
  if (circle || rectangle) Label31->setText(circle ? "Diameter:" : "Height:");
  // For example, Circle shows one size labelled "Diameter:", Rectangle shows both sizes, and Slash
  // hides both.
  showControls({Label31, degrade_height}, circle || rectangle);
  showControls({Label32, degrade_width}, rectangle);
}

void frmRestoration::maskSideChanged(QComboBox* mask, QComboBox* blur) {
  MaskEdited = false;
  // After a mask change the blur side equals the mask side, so the blur is never left larger than
  // the mask.
  common::setListText(blur, mask->currentText());
}

void frmRestoration::blurSideChanged(QComboBox* mask, QComboBox* blur) {
  MaskEdited = false;
  const auto m = common::tryInt16(mask->currentText());
  const auto b = common::tryInt16(blur->currentText());
  // Text that is not a 16-bit integer on either side leaves both lists unchanged. Equal sizes, or
  // a smaller blur, also leave the mask as it is.
  if (m && b && *m < *b) common::setListText(mask, blur->currentText());
}

// ---------------------------------------------------------------- building H

int32_t frmRestoration::buildFromShape(OperationRun& run, bool checkCircle) {
  auto& op = ImagingOp();
  const int32_t h = wholeOf(freq_filter_mask_height);
  const int32_t w = wholeOf(freq_filter_mask_width);
  const QString shape = FreqBlurShap->currentText();
  const int shapeIndex = static_cast<int>(kShapes.indexOf(shape));
  // The shape list takes typed text, so a name that is not among kShapes is refused here instead
  // of being cast to the enum.
  if (shapeIndex < 0) throw Refusal(QStringLiteral("Please check your input parameter(s)."));
  // This gives, for example, "(9x7)." and ends each size refusal below.
  const QString sizeText = "(" + freq_filter_mask_height->currentText() + "x" +
                           freq_filter_mask_width->currentText() + ").";
  // Every shape about the mask's centre cell (h / 2, w / 2), where the
  // filters take the centre of the function, by the rules the blur masks
  // keep their cells (bridge/Shapes.h).
  const auto mid = [](int32_t n) { return static_cast<int32_t>(qelt::shapes::middleCell(n)); };
  const auto shapeKind = static_cast<qelt::shapes::MaskShape>(shapeIndex);
  int32_t s = 0;
  switch (shapeKind) {
    case qelt::shapes::MaskShape::Circle: {
      const double diameter = numberOf(degrade_height, {}, NumberKind::Whole);
      const QString refusal = "The mask size (" + degrade_height->currentText() +
                              ") must be positive and no larger than the mask image size " + sizeText;
      // The diameter must be from 1 to the smaller mask side. On a 9x7 mask a diameter of 9 is
      // refused. With checkCircle false, as cmdEditMask_Click passes, both circle checks are
      // skipped.
      if (checkCircle && (diameter < 1 || diameter > std::min(h, w))) throw Refusal(refusal);
      const int32_t bh = wholeOf(degrade_height);
      // A circle of an even diameter is a cell wider than it: a mask side of
      // the diameter would cut it, and the function would not be the blur's
      // circle.
      const std::string cut = qelt::shapes::circleCut(bh, h, w);
      // A non-empty text from circleCut is added to the refusal on a new line.
      if (checkCircle && !cut.empty()) throw Refusal(refusal + "\n" + QString::fromStdString(cut));
      // Half the diameter unrounded: the circle of that diameter, as the
      // blur masks draw it.
      s = op.Create_Circle(w, h, mid(w), mid(h), bh / 2.0);
      break;
    }
    case qelt::shapes::MaskShape::Rectangle: {
      const int32_t bh = wholeOf(degrade_height);
      const int32_t bw = wholeOf(degrade_width);
      // The rectangle is refused when it is larger than the mask in either direction, for example
      // an 11x11 blur on a 9x9 mask. Unlike the circle checks, this applies even when checkCircle
      // is false.
      if (bw > w || bh > h)
        throw Refusal("The mask size (" + degrade_height->currentText() + "x" + degrade_width->currentText() +
                      ") must be positive and no larger than the mask image size " + sizeText);
      // Exactly bw columns and bh rows, their own middle cell on the mask's.
      s = op.Create_Rectangle(w, h, static_cast<int32_t>(qelt::shapes::blockStart(w, bw)),
                              static_cast<int32_t>(qelt::shapes::blockStart(h, bh)), bw, bh);
      break;
    }
    default: {
      // The four line shapes take their end cells from lineEnds, chosen by the shape kind and the
      // mask size. A line has no size of its own.
      const qelt::shapes::LineEnds e = qelt::shapes::lineEnds(shapeKind, h, w);
      s = op.Create_Line(w, h, e.x0, e.y0, e.x1, e.y1);
      break;
    }
  }
  // Each intermediate image is kept with the run and then freed below once the result d exists, so
  // only d leaves this method.
  run.keep(s);
  // The shape image is multiplied by 0.003922, about 1/255.
  const int32_t s1 = run.keep(op.Gray_Multiply2(s, 0.003922f));
  const int m = Freq_buur_method->currentIndex();
  // The method's list index plus one selects the kernel: Constant gives 1, Center-weighted
  // constant 2 and Gaussian 3. An index of -1, meaning none picked, gives 0.
  const int32_t b = run.keep(static_cast<int32_t>(op.H_image(m + 1, h, w).number()));
  // The product keeps the kernel's values only where the shape has cells.
  const int32_t p = run.keep(op.Multiply_Image(s1, b));
  // The kernel gives every cell of the mask its share, so the cells the shape
  // keeps sum to less than 1 (9 of 81 for a line across a 9 x 9 mask), and a
  // restoration would brighten by the inverse. The function is scaled to sum
  // to the weight over the kept cells: weight 1 is a blur that keeps the
  // brightness.
  double sum = 0;
  // The loop sums band 0 of every cell, with i running over the rows (h) and j over the columns
  // (w).
  for (int32_t i = 0; i < h; ++i)
    for (int32_t j = 0; j < w; ++j) sum += op.GetPixel_Image(p, i, j).at(0);
  const float weight = singleOf(cmbWeight);
  // For example, a sum of 0.25 and a weight of 1 give a scale of 4. When the sum is 0, the weight
  // itself is the scale, which avoids dividing by zero.
  const float scale = sum > 0 ? static_cast<float>(weight / sum) : weight;
  const int32_t d = run.keep(op.Gray_Multiply2(p, scale));
  for (int32_t img : {s, s1, b, p}) run.free(img);
  return d;
}

int32_t frmRestoration::BuildDegradationFunction(OperationRun& run, int32_t bands) {
  auto& op = ImagingOp();
  try {
    int32_t d = 0;
    const int32_t h = wholeOf(freq_filter_mask_height);
    const int32_t w = wholeOf(freq_filter_mask_width);
    // The edited values are used only while MaskEdited is set and the current mask lists still
    // name the size they were edited at. Otherwise the function is built from the shape with the
    // circle checks on.
    if (MaskEdited && MaskEditedHeight == h && MaskEditedWidth == w) {
      // An edit that failed makes the build give -1, which degradationImage turns into a stop.
      if (MaskEditFailed) return -1;
      // MaskValues is read row-major for h*w cells, so it must hold at least that many values.
      d = run.keep(op.Create_Mask(w, h, std::span<const double>(MaskValues.data(), static_cast<size_t>(h * w))));
    } else {
      d = buildFromShape(run, true);
    }
    // DegradationImage always records the single-band function, even when three bands are
    // returned.
    DegradationImage = d;
    // Any band count other than 1 gets three copies of d. restorationFilter then refuses the run
    // when the input's band count differs.
    if (bands == 1) return d;
    const int32_t three[] = {d, d, d};
    return run.keep(op.Assemble_Bands(three));
  } catch (const Refusal&) {
    throw;
  } catch (const std::exception& e) {
    platform::msgBox(QString::fromUtf8(e.what()), platform::MsgButtons::OK, platform::MsgIcon::None,
                     QString(), this);
    return -1;
  }
}

int32_t frmRestoration::degradationImage(OperationRun& run, int32_t bands) {
  // A degradation image the user picked is duplicated, and the duplicate is kept with the run. An
  // empty picker is refused.
  if (use_Image->isChecked()) {
    if (cmbUseImage->currentText().isEmpty()) run.refuse("Please choose the degradation image.");
    return run.keep(ImagingOp().Duplicate_Image(pickedImage(run, cmbUseImage)));
  }
  const int32_t h = BuildDegradationFunction(run, bands);
  // -1 means the failure has already been reported, so the run is stopped without a further
  // message.
  if (h == -1) run.stop();
  return h;
}

void frmRestoration::cmdEditMask_Click() {
  const auto h = common::tryInt16(freq_filter_mask_height->currentText());
  const auto w = common::tryInt16(freq_filter_mask_width->currentText());
  // Mask sizes that are not 16-bit integers mark the edit as failed and open no editor.
  if (!h || !w) {
    MaskEditFailed = true;
    return;
  }
  // The method returns early whenever refuseEditedMaskSize returns true for these sizes.
  if (refuseEditedMaskSize(this, *h, *w)) return;
  FailureTexts quiet;
  runOperation(
      this, quiet,
      [&](OperationRun& run) {
        try {
          // With circle checks off, the editor opens for any diameter, but a rectangle larger than
          // the mask is still refused.
          const int32_t d = buildFromShape(run, false);
          // A handle that is not positive is counted as a failure and caught by the clause below.
          if (d <= 0) throw std::runtime_error("no mask");
          auto& op = ImagingOp();
          for (int i = 0; i < *h; ++i)
            for (int j = 0; j < *w; ++j) MaskValues[static_cast<size_t>(i * *w + j)] = op.GetPixel_Image(d, i, j).at(0);
        } catch (const Refusal&) {
          throw;
        } catch (...) {
          MaskEditFailed = true;
          run.stop();
        }
        const std::span<const double> shown(MaskValues.data(), static_cast<size_t>(*h * *w));
        // A ShowBlurEditor callback, when one is set, is used instead of the frmSpecifyBlur form.
        if (ShowBlurEditor) {
          ShowBlurEditor(*h, *w, shown);
        } else {
          // The edited mask comes back to this dialog only, while it is loaded.
          QPointer<frmRestoration> self(this);
          ::frmSpecifyBlur().Show_Matrix(*h, *w, shown,
                                         [self](int32_t height, int32_t width, std::span<const double> values) {
                                           // The QPointer is null once this dialog has been
                                           // destroyed, and the edited mask is then dropped.
                                           if (self) self->SpecifyFilter(height, width, values);
                                         });
        }
      },
      Cursor::Unchanged);
}

void frmRestoration::SpecifyFilter(int32_t mask_height, int32_t mask_width, std::span<const double> ref) {
  // Sizes that are not positive are ignored, and every mask flag keeps its value.
  if (mask_height <= 0 || mask_width <= 0) return;
  // The copy is bounded by the stated size, the values given and MaskValues itself. For a 9x9 edit
  // with 81 values, 81 are copied, and the copy never runs past MaskValues.
  const size_t n = std::min({static_cast<size_t>(mask_height) * static_cast<size_t>(mask_width), ref.size(),
                             MaskValues.size()});
  std::copy_n(ref.begin(), n, MaskValues.begin());
  MaskEditedHeight = mask_height;
  MaskEditedWidth = mask_width;
  MaskEditFailed = false;
  // The recorded size and these flags are exactly what BuildDegradationFunction checks before it
  // uses the edited values.
  MaskEdited = true;
}

// ---------------------------------------------------------------- the filters

int32_t frmRestoration::restorationFilter(RestorationRun& r, FilterImages images,
                                          const std::function<int32_t(const FilterInputs&)>& filter) {
  auto& op = ImagingOp();
  OperationRun& run = r.run;
  FilterInputs in;
  in.input = r.input;
  // The degradation function is built, or duplicated, for the input's band count.
  in.h = degradationImage(run, op.GetNoOfBands_Image(r.input));
  if (images == FilterImages::NoiseAndOriginal) {
    // Noise and original images are duplicated only for the filters that read them. SecondH
    // instead gets a second copy of the function.
    in.noise = run.keep(op.Duplicate_Image(pickedImage(run, cmbNoiseImage)));
    in.original = run.keep(op.Duplicate_Image(pickedImage(run, cmbOriginalImage)));
  } else if (images == FilterImages::SecondH) {
    in.h2 = run.keep(op.Duplicate_Image(in.h));
  }
  // Every image must have the input's number of bands.
  const int32_t bands = op.GetNoOfBands_Image(r.input);
  bool same = op.GetNoOfBands_Image(in.h) == bands;
  if (images == FilterImages::NoiseAndOriginal)
    same = same && op.GetNoOfBands_Image(in.noise) == bands && op.GetNoOfBands_Image(in.original) == bands;
  if (images == FilterImages::SecondH) same = same && op.GetNoOfBands_Image(in.h2) == bands;
  if (!same) run.refuse("The bands of images are different.");
  const QString gainText = freqfilter_limitgain->currentText();
  // "None" becomes a gain of 0; any other entry must be a whole number.
  in.gain = gainText == QLatin1String("None") ? 0 : wholeOf(freqfilter_limitgain);
  in.cutoff = freqfilter_cutoff_freq->currentText();
  // The cutoff is passed on as text with its field, and each filter converts it its own way:
  // Inverse as a number, Geometric Mean as a whole number, the others as a 16-bit whole number.
  in.cutoffField = fieldOf(freqfilter_cutoff_freq);
  const int32_t result = run.keep(filter(in));
  // Back to the spatial domain at the block size the result records.
  if (result <= 0 || op.History_Check(result, 41) == 0)
    run.refuse("No FFT Transform found. Can not perform the operation.");
  // The block size is the first datum of the code-41 entry, and it is kept in BlockSize for the
  // inverse transform.
  BlockSize = op.History_get_data(op.History_Get(result, 41), 0);
  const int32_t spatial = op.IFft_Transform(result, BlockSize);
  // A failed inverse transform is returned as it is, without being kept or given a history entry.
  if (spatial <= 0) return spatial;
  run.keep(spatial);
  // The spatial result gets a code-42 history entry that carries the block size.
  op.History_Add(spatial, op.history_create(42, 2, static_cast<float>(BlockSize)));
  return spatial;
}

void frmRestoration::addFilterRows() {
  auto& op = ImagingOp();
  const auto always = common::Notify::Always;
  // Gamma is read when a filter runs, so it always uses the list's current text.
  const auto gamma = [this] { return numberOf(cmbGamma); };
  // A filter's call: the filter run between the degradation function and the
  // inverse FFT.
  const auto filterCall = [this](FilterImages images, std::function<int32_t(const FilterInputs&)> filter) {
    return restorationCall([this, images, filter](RestorationRun& r) { return restorationFilter(r, images, filter); });
  };
  // The notch option is cleared (code and panel flag stay), its lists emptied.
  const auto clearNotch = [this] {
    QButtonGroup* options = Freq_Filter_Notch->group();
    // A checked radio button in an exclusive group cannot be unchecked, so exclusivity is lifted
    // around setChecked(false) and then restored.
    options->setExclusive(false);
    Freq_Filter_Notch->setChecked(false);
    options->setExclusive(true);
    cmdResNotchRedo_Click();
  };
  // The picker is left with no item and no text.
  const auto clearPicker = [](QComboBox* p) {
    return resetStep([p] {
      common::setListIndex(p, -1);
      p->setEditText(QString());
    });
  };
  // The Inverse row carries the resets for the whole tab. The shape is set to Rectangle before
  // FreqBlurShap_Click runs, so the size labels and lists then match a rectangle.
  Operations.add({.code = RestorationOp::InverseFilter, .result = "InvFltr", .panel = 3, .option = FInverse,
                  .resets = {resetOption(FInverse, always), resetOption(use_Image, always),
                             resetListText(freq_filter_mask_height, "9"), resetListText(freq_filter_mask_width, "9"),
                             resetListText(FreqBlurShap, "Rectangle"), resetStep([this] { FreqBlurShap_Click(); }),
                             resetListText(degrade_height, "11"), resetListText(degrade_width, "11"),
                             resetIndex(Freq_buur_method, 1), resetListText(cmbWeight, "1.0"),
                             resetList(freqfilter_cutoff_freq), resetList(freqfilter_limitgain), resetList(cmbAlpha),
                             resetList(cmbGamma), resetList(cmbK), clearPicker(cmbNoiseImage),
                             clearPicker(cmbOriginalImage), resetStep(clearNotch), resetIndex(cmbFilterType, -1)},
                  .call = filterCall(FilterImages::None, [&op](const FilterInputs& in) {
                    // Only Inverse reads the cutoff as a general number; the other filters take
                    // whole numbers.
                    return op.Inverse_Xformfilter(in.input, in.h, in.gain, numberOf(in.cutoff, in.cutoffField));
                  }),
                  .opens = common::Notify::IfChanged});
  Operations.add({.code = RestorationOp::GeometricMeanFilter, .result = "GeoMeanFltr", .panel = 3, .option = Option2,
                  .call = filterCall(FilterImages::NoiseAndOriginal, [this, &op, gamma](const FilterInputs& in) {
                    // Gamma and Alpha are read from their lists at run time, not when the row is
                    // added.
                    const double g = gamma();
                    const double alpha = numberOf(cmbAlpha);
                    return op.Geometric_Mean(in.input, in.h, in.noise, in.original, g, alpha, in.gain,
                                             wholeOf(in.cutoff, in.cutoffField));
                  })});
  Operations.add({.code = RestorationOp::PowerSpectrumEqualization, .result = "PSpecEqFltr", .panel = 3,
                  .option = Option3,
                  .call = filterCall(FilterImages::NoiseAndOriginal, [&op](const FilterInputs& in) {
                    return op.Power_Spect_Eq(in.input, in.h, in.noise, in.original, in.gain, whole16Of(in.cutoff, in.cutoffField));
                  })});
  Operations.add({.code = RestorationOp::ConstrainedLeastSquares, .result = "ConsLSqFltr", .panel = 3,
                  .option = Option4,
                  .call = filterCall(FilterImages::SecondH, [&op, gamma](const FilterInputs& in) {
                    const double g = gamma();
                    return op.Least_Squares(in.input, in.h, in.h2, g, in.gain, whole16Of(in.cutoff, in.cutoffField));
                  })});
  Operations.add({.code = RestorationOp::Wiener, .result = "WienFltr", .panel = 3, .option = Option5,
                  .call = filterCall(FilterImages::NoiseAndOriginal, [&op](const FilterInputs& in) {
                    return op.Wiener(in.input, in.h, in.noise, in.original, in.gain, whole16Of(in.cutoff, in.cutoffField));
                  })});
  Operations.add({.code = RestorationOp::PracticalWiener, .result = "PracWienFltr", .panel = 3, .option = Option6,
                  .call = filterCall(FilterImages::None, [this, &op](const FilterInputs& in) {
                    // Practical Wiener reads only K. The gain and cutoff that restorationFilter
                    // prepares go unused here.
                    return op.Simple_Wiener(in.input, in.h, numberOf(cmbK));
                  })});
  // The Parametric Wiener call is shared with restorationFilter after its own checks.
  const auto parametric = [&op, gamma](const FilterInputs& in) {
    const double g = gamma();
    return op.Parametric_Wiener(in.input, in.h, in.noise, in.original, g, in.gain, whole16Of(in.cutoff, in.cutoffField));
  };
  Operations.add({.code = RestorationOp::ParametricWiener, .result = "ParaWienFltr", .panel = 3, .option = Option7,
                  .call = restorationCall([this, parametric](RestorationRun& r) {
                    // With a specified function the cutoff and Gamma must be numbers of at least 0.
                    if (speciafy_a_function->isChecked()) {
                      const auto g = common::tryDouble(cmbGamma->currentText());
                      const auto cutoff = common::tryDouble(freqfilter_cutoff_freq->currentText());
                      // Text that is not a number in either list is refused first. Only then is
                      // the sign checked, so *g and *cutoff are read only when both values exist.
                      if (!g || !cutoff) r.run.refuse("Numerical value required for the cutoff frequency and Gamma.");
                      if (*g < 0 || *cutoff < 0) r.run.refuse("Positive integer required for the cutoff frequency and Gamma.");
                    }
                    // With Use Image chosen, the checks above are skipped and the filter runs on
                    // the lists as they are.
                    return restorationFilter(r, FilterImages::NoiseAndOriginal, parametric);
                  })});
}

}  // namespace forms
