// The Create group's rows of the Utilities dialog: test patterns, waves, band
// extraction and assembly, the black image and noise.
#include <array>
#include <optional>
#include <span>
#include <stdexcept>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "dialogs/utilities/UtilitiesRun.h"
#include "dialogs/utilities/frmUtilities.h"
#include "forms/DialogControls.h"
#include "forms/MainWindowLink.h"

namespace forms {

namespace {

// A list's whole number; a size is 1 or more.
int32_t int32Of(const QComboBox* box, std::optional<double> low = std::nullopt) {
  // Only a lower bound is passed. No operation or parameter name is given, unlike numbersOf.
  return wholeOf(box, {.low = low});
}

// The boxes of a shape panel as numbers, read in order of their index: box i
// passes the parameter params[i] of the server operation `op`.
template <size_t N>
std::array<int32_t, N> numbersOf(std::span<QComboBox* const> boxes, const char* op, const std::array<const char*, N>& params) {
  // Only the first N boxes are read, so circle can read five of its six boxes. Each value is
  // checked under the operation and parameter named for it.
  std::array<int32_t, N> v{};
  for (size_t i = 0; i < N; ++i) v[i] = wholeOf(boxes[i], {.op = op, .param = params[i]});
  return v;
}
std::array<int32_t, 6> sixNumbers(const std::array<QComboBox*, 6>& boxes, const char* op,
                                  const std::array<const char*, 6>& params) {
  // With N fixed at 6, a braced list of six names can be passed as params.
  return numbersOf<6>(boxes, op, params);
}

// A generated image: named by its suffix alone.
UtilitiesBody generate(const char* suffix, int32_t (*make)(frmUtilities&)) {
  // InputCheck::None lets these bodies run with no current image; the new image is handed to
  // generated and named by its suffix.
  return [=](UtilitiesApply& a) {
    a.check(InputCheck::None);
    a.generated(make(a.dialog), suffix);
  };
}

int32_t checkerboard(frmUtilities& d) {
  // Boxes: 0 height, 1 width, 2 starting row, 3 starting column, 4 cell height, 5 cell width.
  const auto v = sixNumbers(d.ComboCheckerboard, "Create_Checkboard", {"height", "width", "firsty", "firstx", "blocky", "blockx"});
  // The server wants columns before rows in each pair, so the boxes are swapped pair by pair. The
  // defaults 256,256,0,0,32,32 give Create_Checkboard(256,256,0,0,32,32).
  return ImagingOp().Create_Checkboard(v[1], v[0], v[3], v[2], v[5], v[4]);
}

int32_t circle(frmUtilities& d) {
  // Boxes: 0 height, 1 width, 2 centre row, 3 centre column, 4 radius, 5 blur radius.
  auto& op = ImagingOp();
  // Without the degenerate flag, only boxes 0 to 4 are read, and the blur-radius box is ignored.
  if (d.CheckDegenerateCircle->isChecked()) {
    const auto v = sixNumbers(d.ComboCircle, "Create_Degenerate_Circle",
                              {"height", "width", "centery", "centerx", "radius1", "radius2"});
    return op.Create_Degenerate_Circle(v[1], v[0], v[3], v[2], v[4], v[5]);
  }
  const auto v = numbersOf<5>(d.ComboCircle, "Create_Circle", {"height", "width", "centery", "centerx", "radius"});
  return op.Create_Circle(v[1], v[0], v[3], v[2], v[4]);
}

int32_t ellipse(frmUtilities& d) {
  // Boxes: 0 height, 1 width, 2 centre row, 3 centre column, 4 horizontal
  // length, 5 vertical length.
  const auto v = sixNumbers(d.ComboEllipse, "Create_Ellipse", {"height", "width", "centery", "centerx", "hor_length", "ver_length"});
  // Only the width/height and centre pairs are swapped; the two lengths are passed in box order.
  return ImagingOp().Create_Ellipse(v[1], v[0], v[3], v[2], v[4], v[5]);
}

int32_t line(frmUtilities& d) {
  // Boxes: 0 height, 1 width, 2 starting row, 3 starting column, 4 ending row, 5 ending column.
  const auto v = sixNumbers(d.ComboLine, "Create_Line", {"height", "width", "tly", "tlx", "bry", "brx"});
  // The ending column is passed before the ending row, matching the swapped starting pair.
  return ImagingOp().Create_Line(v[1], v[0], v[3], v[2], v[5], v[4]);
}

int32_t rectangle(frmUtilities& d) {
  // Boxes: 0 height, 1 width, 2 starting row, 3 starting column, 4 rectangle
  // height, 5 rectangle width.
  const auto v = sixNumbers(d.ComboRectangle, "Create_Rectangle", {"height", "width", "tly", "tlx", "sqheight", "sqwidth"});
  // The rectangle's width (box 5) is passed before its height (box 4).
  return ImagingOp().Create_Rectangle(v[1], v[0], v[3], v[2], v[5], v[4]);
}

int32_t blackImage(frmUtilities& d) {
  // The width is read from box 1 and the height from box 0, in the order Create_Black takes them.
  const int32_t width = wholeOf(d.ComboBlackImage[1], {.op = "Create_Black", .param = "width"});
  const int32_t height = wholeOf(d.ComboBlackImage[0], {.op = "Create_Black", .param = "height"});
  return ImagingOp().Create_Black(width, height);
}

// ---- waves ----

using WaveCall = int32_t (*)(int32_t size, int32_t freq, int32_t choice);

double ratio(int16_t longer, int16_t shorter) {
  // wave reads both sides with a lower bound of 1, so a zero divisor can only come from another
  // caller.
  if (shorter == 0) throw std::domain_error("Division by zero");
  return static_cast<double>(longer) / shorter;
}

int32_t scaledFrequency(double r, const QComboBox* f) {
  // For example, a ratio of 2.0 and a frequency entry of 32 give 64.
  return common::roundedInt32(r * numberOf(f));
}

// The server makes square waves; a rectangle is the top-left part of one
// whose side is the longer side, the frequency scaled so that the periods
// along the shorter side are as entered.
void wave(UtilitiesApply& a, const std::array<QComboBox*, 4>& boxes, bool horizontalFirst,
          WaveCall make, const char* suffix) {
  a.check(InputCheck::None);
  // Box 0 is the height, box 1 the width, box 2 the frequency and box 3 the direction.
  const int16_t H = whole16Of(boxes[0], {.low = 1});
  const int16_t W = whole16Of(boxes[1], {.low = 1});
  const QComboBox* F = boxes[2];
  int d = common::listIndex(boxes[3]);
  // No entry chosen: the direction each panel shows at first.
  if (d == -1) d = horizontalFirst ? 0 : 1;
  // The server gets the entry's item data, not its list position; the position d only decides
  // which side is scaled.
  const int32_t choice = boxes[3]->itemData(d).toInt();
  int32_t size = W;
  int32_t freq = 0;
  // For example, with H=512, W=256, d=0 and F=32: size becomes 512 and freq becomes
  // round(2*32)=64. The 512-square wave is then cropped with H and W to 512 by 256.
  if (W == H) {
    freq = wholeOf(F);
  } else if (W < H) {
    size = H;
    freq = d == 0 ? scaledFrequency(ratio(H, W), F) : wholeOf(F);
  } else {
    freq = d != 0 ? scaledFrequency(ratio(W, H), F) : wholeOf(F);
  }
  a.nameComplete = true;
  const int32_t square = make(size, freq, choice);
  if (W == H) {
    a.result(square, suffix);
    return;
  }
  // The square wave is registered with keep because only its cropped part becomes the result.
  a.keep(square);
  a.result(ImagingOp().Crop(square, 0, 0, H, W), suffix);
}

UtilitiesBody waveOf(std::array<QComboBox*, 4> frmUtilities::*boxes, bool horizontalFirst, WaveCall make,
                     const char* suffix) {
  // The boxes are reached through a member pointer, so they are read from the dialog of each
  // Apply.
  return [=](UtilitiesApply& a) { wave(a, a.dialog.*boxes, horizontalFirst, make, suffix); };
}

// ---- bands ----

void extractBand(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const int32_t copy = a.checkedCopy(3);
  int32_t band = 3;
  const char* suffix = "bandB";
  // Band 3 and "bandB" remain when neither of the first two options is checked.
  if (d.OptionExtractBand[0]->isChecked()) {
    band = 1;
    suffix = "bandR";
  } else if (d.OptionExtractBand[1]->isChecked()) {
    band = 2;
    suffix = "bandG";
  }
  a.result(ImagingOp().Extract_Band(copy, band), suffix);
}

void assembleBands(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  const auto notFound = [](size_t j) { return "Could not find the image in band " + QString::number(j + 1); };
  // Each picker is first checked for an unknown image, before the queued images are scanned.
  for (size_t j = 0; j < 3; ++j) refuseUnknownImage(a.run, d.ComboBand[j], notFound(j));
  std::array<bool, 3> found{};
  for (const QueuedImage& q : mainWindow().queuedImages()) {
    for (size_t j = 0; j < 3; ++j) {
      QComboBox* picker = d.ComboBand[j];
      // A picker with no selection is set to its first entry, or throws if it has none. This
      // happens only while at least one image is queued.
      if (pickedEntry(picker) == -1) {
        // An empty picker has no first entry to choose.
        if (picker->count() == 0) throw std::out_of_range("Invalid property value");
        common::setListIndex(picker, 0);
      }
      if (q.handle == UtilitiesApply::chosen(picker)) found[j] = true;
    }
  }
  // A band whose chosen handle matches no queued image is refused, and the lowest such band is
  // reported.
  for (size_t j = 0; j < 3; ++j)
    if (!found[j]) a.refuse(notFound(j));
  static const char* const required[] = {"The first band image is required", "The second band image is required",
                                         "The third band image is required"};
  std::array<int32_t, 3> chosen{};
  for (size_t j = 0; j < 3; ++j) {
    chosen[j] = UtilitiesApply::chosen(d.ComboBand[j]);
    if (chosen[j] == -1) a.refuse(required[j]);
  }
  std::array<int32_t, 3> copies{};
  for (size_t j = 0; j < 3; ++j) copies[j] = a.copy(chosen[j]);
  auto& op = ImagingOp();
  std::array<int32_t, 3> rows{}, cols{};
  for (size_t j = 0; j < 3; ++j) {
    rows[j] = op.GetNoOfRows_Image(copies[j]);
    cols[j] = op.GetNoOfCols_Image(copies[j]);
  }
  // All three copies must have the same rows and columns; the band counts are not compared.
  if (rows[0] != rows[1] || rows[0] != rows[2] || cols[0] != cols[1] || cols[0] != cols[2])
    a.refuse("The size of images are not the same.");
  a.generated(op.Assemble_Bands(std::span<const int32_t>(copies)), "Color");
}

// ---- noise ----

void addNoise(UtilitiesApply& a) {
  frmUtilities& d = a.dialog;
  auto& op = ImagingOp();
  int32_t source = 0;
  // OptionNoise[6] makes a black image of width box 6 and height box 5, each at least 1, instead
  // of copying the current image.
  if (d.OptionNoise[6]->isChecked()) {
    const int32_t width = int32Of(d.ComboNoise[6], 1);
    const int32_t height = int32Of(d.ComboNoise[5], 1);
    source = a.keep(op.Create_Black(width, height));
    a.nameComplete = true;
  } else {
    source = a.checkedCopy();
  }
  // Read before the kind is looked at, whichever kind uses them.
  const double variance = numberOf(d.ComboNoise[0], {.op = "Gaussian_Noise", .param = "var"});
  const double mean = numberOf(d.ComboNoise[1]);
  if (d.OptionNoise[0]->isChecked()) {
    a.result(op.Neg_Exp_Noise(source, variance), "Neg_Exp_Noise");
  } else if (d.OptionNoise[1]->isChecked()) {
    a.result(op.Rayleigh_Noise(source, variance), "Rayleigh_Noise");
  } else if (d.OptionNoise[2]->isChecked()) {
    a.result(op.Gaussian_Noise(source, variance, mean), "Gaussian_Noise");
  } else if (d.OptionNoise[3]->isChecked()) {
    a.result(op.Uniform_Noise(source, variance, mean), "Uniform_Noise");
  } else if (d.OptionNoise[4]->isChecked()) {
    // Alpha is a whole number, but the panel's own entries are fractions
    // ("1.25" passes 1, "1.5" passes 2): its nearest whole number.
    a.result(op.Gamma_Noise(source, variance, roundedWholeOf(d.ComboNoise[2], {.op = "Gamma_Noise", .param = "alpha"})), "Gamma_Noise");
  } else if (d.OptionNoise[5]->isChecked()) {
    // The two probabilities add up to 1 at most.
    const double salt = numberOf(d.ComboNoise[4], besideFraction({.op = "Speckle_Noise", .param = "psalt"}, d.ComboNoise[3], Sum::UpToOne));
    // Each probability is checked against the other box, so that together they do not exceed 1.
    const double pepper = numberOf(d.ComboNoise[3], besideFraction({.op = "Speckle_Noise", .param = "ppepper"}, d.ComboNoise[4], Sum::UpToOne));
    a.result(op.Speckle_Noise(source, salt, pepper), "Salt_Pepper_Noise");
  }
}

// Reset of a panel's six lists, in order of their index.
std::vector<ControlValue> six(const std::array<QComboBox*, 6>& boxes, std::array<const char*, 6> texts) {
  // One pickEntry per box; text i goes to box i.
  std::vector<ControlValue> out;
  for (size_t i = 0; i < 6; ++i) out.push_back(pickEntry(boxes[i], texts[i]));
  return out;
}

std::vector<ControlValue> waveResets(const std::array<QComboBox*, 4>& boxes, const char* direction) {
  // Height, width and frequency reset to 256, 256 and 32; the direction is given by its entry
  // text.
  return {pickEntry(boxes[0], "256"), pickEntry(boxes[1], "256"), pickEntry(boxes[2], "32"),
          pickEntry(boxes[3], direction)};
}

}  // namespace

void addCreateRows(frmUtilities& d) {
  using U = frmUtilities;
  addRow(d, UtilitiesOp::Checkerboard, d.pctCreateCheckerboard,
         six(d.ComboCheckerboard, {"256", "256", "0", "0", "32", "32"}),
         generate("Checkerboard", checkerboard));
  addRow(d, UtilitiesOp::Circle, d.pctCreateCircle,
         six(d.ComboCircle, {"256", "256", "128", "128", "32", "32"}), generate("Circle", circle));
  addRow(d, UtilitiesOp::Ellipse, d.pctCreateEllipse,
         six(d.ComboEllipse, {"256", "256", "128", "128", "128", "64"}), generate("Ellipse", ellipse));
  addRow(d, UtilitiesOp::Line, d.pctCreateLine,
         six(d.ComboLine, {"256", "256", "0", "0", "256", "256"}), generate("Line", line));
  addRow(d, UtilitiesOp::Rectangle, d.pctCreateRectangle,
         six(d.ComboRectangle, {"256", "256", "0", "0", "256", "256"}), generate("Rectangle", rectangle));
  // Cosine and sine reset to "Vertical" and pass horizontalFirst false, so the direction shown
  // after reset is also the one used when no entry is selected. Square wave pairs "Horizontal"
  // with true.
  addRow(
      d, UtilitiesOp::CosineWave, d.pctCreateCosineWave,
      waveResets(d.ComboCosineWave, "Vertical"),
      waveOf(
          &U::ComboCosineWave, false,
          [](int32_t s, int32_t f, int32_t c) { return ImagingOp().Create_Cosine(s, f, c); }, "Cosine_Wave"));
  addRow(d, UtilitiesOp::SineWave, d.pctCreateSineWave,
         waveResets(d.ComboSineWave, "Vertical"),
         waveOf(
             &U::ComboSineWave, false,
             [](int32_t s, int32_t f, int32_t c) { return ImagingOp().Create_Sine(s, f, c); }, "Sine_Wave"));
  addRow(d, UtilitiesOp::SquareWave, d.pctCreateSquareWave,
         waveResets(d.ComboSquareWave, "Horizontal"),
         waveOf(
             &U::ComboSquareWave, true,
             [](int32_t s, int32_t f, int32_t c) { return ImagingOp().Create_Squarewave(s, f, c); },
             "Square_Wave"));
  addRow(d, UtilitiesOp::ExtractBand, d.pctCreateExtractBand,
         {resetOption(d.OptionExtractBand[0])}, extractBand);
  addRow(d, UtilitiesOp::AssembleBands, d.pctCreateAssembleBands, {},
         assembleBands);
  addRow(d, UtilitiesOp::BlackImage, d.pctCreateBlackImage,
         {pickEntry(d.ComboBlackImage[0], "256"), pickEntry(d.ComboBlackImage[1], "256")},
         generate("Black_Image", blackImage));
  addRow(
      d, UtilitiesOp::AddNoise, d.pctCreateNoise,
      {resetOption(d.OptionNoise[2], common::Notify::Always),
       resetStep([&d] { d.OptionUseCurrentImage_Click(); }), resetOption(d.OptionUseCurrentImage),
       pickEntry(d.ComboNoise[0], "100"), pickEntry(d.ComboNoise[1], "0"), pickEntry(d.ComboNoise[2], "1.25"),
       pickEntry(d.ComboNoise[3], "0.03"), pickEntry(d.ComboNoise[4], "0.03"),
       pickEntry(d.ComboNoise[5], "256"), pickEntry(d.ComboNoise[6], "256")},
      addNoise);
}

}  // namespace forms
