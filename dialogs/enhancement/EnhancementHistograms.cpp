// The Histograms tab of the enhancement dialog: equalization, slide,
// stretch and shrink, the local enhancements (local equalization and the
// adaptive contrast filters), histogram matching, linear modification
// and gray level multiplication.
#include <limits>

#include "bridge/QELT_OP.h"
#include "common/Globals.h"
#include "common/NumberText.h"
#include "dialogs/enhancement/EnhancementRun.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "forms/DialogControls.h"

namespace forms {

namespace {


// The current text of a list; the matching formulas are passed as this text unchanged.
QString text(const QComboBox* list) { return list->currentText(); }

// Low limit entries, shared by stretch (preset "0") and shrink (preset "1").
const QStringList kStretchLow{"0", "1", "10", "20", "30", "40", "50", "75", "100"};
// High limit entries, shared by stretch (preset "255") and shrink (preset "100").
const QStringList kStretchHigh{"10", "20", "30", "40", "50", "75", "100", "200", "254", "255"};
// Clip percentages for the low and high clip lists of the stretch, both on "0.025".
const QStringList kClips{"0.01", "0.02", "0.025", "0.03", "0.04", "0.05", "0.075", "0.10", "0.15"};
// Local mean factor entries of each adaptive contrast panel, preset to "0.5".
const QStringList kMeanFactor{"0.1", "0.2", "0.3", "0.4", "0.5"};
// Local gain factor entries of each adaptive contrast panel, preset to "1.0".
const QStringList kGainFactor{"0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0"};
// Kernel sizes; the adaptive contrast filter takes its preset from its record, the other three
// rows use "11".
const QStringList kAceKernel{"7", "9", "11", "13", "21"};
// Formula texts offered for each band of histogram matching, each list starting on the first
// entry.
const QStringList kFormulas{"sin(0.025*x)",  "x+25",          "x*2.0",        "ramp(2.0*x+5)",
                            "exp(0.025*x)",  "log(0.5*x+2)",  "cos(0.025x)",  "sinh(0.025*x)",
                            "tanh(0.025*x)", "cosh(0.025*x)"};

// Histogram matching, with its three histogram images when asked for: each
// is halved and queued under its own name before the next is made. The
// matching's own error code decides the Apply, whatever the histogram images
// leave.
int32_t histogramSpecification(EnhancementRun& e) {
  frmEnhancement& f = e.form;
  auto& op = ImagingOp();
  // The counter is checked before it is raised, so it never passes 32767; at that value the call
  // fails with an overflow error before any image is made.
  if (HistogramImageCounter == 32767) throw common::NumberTextError(common::NumberFailure::Overflow);
  ++HistogramImageCounter;
  // The raised counter numbers the queued histogram images: a counter of 4 becomes 5, and the
  // input's histogram is then queued as the run's name plus "_histogram5".
  const QString number = QString::number(HistogramImageCounter);
  const std::string r = text(f.Combo1).toStdString();
  const std::string g = text(f.Combo2).toStdString();
  const std::string b = text(f.Combo3).toStdString();
  // The result is kept by the run, and the error code is read straight after the matching, before
  // the histogram calls that follow can change it.
  const int32_t result = e.run.keep(op.Histogram_Specification(e.image, r, g, b));
  e.errorCode = bridgeErrorCode();
  // With the intermediate-images box unticked, only the matching result comes back and no
  // histogram is made.
  if (!f.Check1->isChecked()) return result;

  // A histogram of 0 or less is skipped. Otherwise it is kept, resampled by Spatial_Quant to half
  // its rows and columns (256 by 512 gives 128 by 256) and freed, and the half is queued only if
  // it came out positive.
  auto halveAndQueue = [&](int32_t histogram, const QString& suffix) {
    if (histogram <= 0) return;
    e.run.keep(histogram);
    const int32_t rows = op.GetNoOfRows_Image(histogram);
    const int32_t cols = op.GetNoOfCols_Image(histogram);
    const auto halfRows = common::roundToInt32(rows * 0.5);
    const auto halfCols = common::roundToInt32(cols * 0.5);
    const int32_t half = e.run.keep(op.Spatial_Quant(histogram, *halfRows, *halfCols, 3));
    e.run.free(histogram);
    if (half > 0) e.run.queue(half, e.name + suffix + number, -1);
  };
  // The input's histogram comes first, then the histogram the three formulas specify, with the
  // formulas read from the lists again.
  halveAndQueue(op.Get_Histogram_Image(e.image), "_histogram");
  halveAndQueue(op.Spec_Hist_Image(e.image, text(f.Combo1).toStdString(), text(f.Combo2).toStdString(),
                                   text(f.Combo3).toStdString()),
                "_spec_histogram");
  // The result's histogram is taken from a duplicate of it, which is freed once its histogram
  // exists; a failed matching queues no third image.
  if (result > 0) {
    const int32_t copy = e.run.keep(op.Duplicate_Image(result));
    if (copy > 0) {
      const int32_t histogram = op.Get_Histogram_Image(copy);
      e.run.free(copy);
      halveAndQueue(histogram, "_result_histogram");
    }
  }
  return result;
}

}  // namespace

// Adds the Histograms tab's rows, all on panel 1, with the same call and reset wrappers as the
// other tabs.
void addHistogramRows(frmEnhancement& f) {
  const auto call = [&f](EnhancementOperation operation) { return enhancementCall(f, std::move(operation)); };
  const auto panel = [&f](EnhancementPanel p) { return panelResets(f, std::move(p)); };
  // The band caption and four band options, shared by equalization and local equalization.
  const EnhancementPanel bands{{{f.Label1, "On Band : "}, {f.Option10, "Value"}, {f.Option11, "Red"},
                                {f.Option12, "Green"}, {f.Option13, "Blue"}}};
  // Low and high limit lists with the given presets; stretch passes "0" and "255", shrink "1" and
  // "100".
  const auto stretchLimits = [&f](const QString& low, const QString& high) {
    return std::vector<ListPreset>{{f.Combo1, kStretchLow, low}, {f.Combo2, kStretchHigh, high}};
  };

  // Shows only the band options, with Value selected on reset; the chosen band goes to the
  // equalization as e.band.
  addRow(f, {.code = EnhancementOp::HistogramEqualization, .panel = 1,
             .resets = panel({bands.shown, {}, {f.Option10}}),
             .call = call([](EnhancementRun& e) { return ImagingOp().Histogram_Equalization(e.image, e.band); })});
  addRow(f, {.code = EnhancementOp::HistogramSlide, .panel = 1,
             .resets = panel({{{f.Option10, "UP"}, {f.Option11, "DOWN"}, {f.Label2, "By the amount : "}},
                              {{f.Combo1, {"10", "20", "30", "40", "50", "75", "100"}, "20"}},
                              {f.Option10}}),
             // DOWN slides by the negative amount.
             .call = call([](EnhancementRun& e) {
               // A whole number of grey levels: a fraction or a text that is no number is refused.
               int32_t amount = wholeOf(e.form.Combo1);
               // DOWN gives e.band 1: an amount of 20 then slides by -20, while UP passes the
               // amount unchanged.
               if (e.band == 1) {
                 // The smallest int32_t has no positive counterpart, so its negation is reported
                 // as an overflow instead.
                 if (amount == std::numeric_limits<int32_t>::min())
                   throw common::NumberTextError(common::NumberFailure::Overflow);
                 amount = -amount;
               }
               return ImagingOp().Histogram_Slide(e.image, amount);
             })});
  {
    // The limits start on "0" and "255" and both clip lists on "0.025".
    EnhancementPanel stretch{{{f.Label2, "Low Limit"}, {f.Label3, "High Limit"},
                              {f.Label4, "Low clip percentage :"}, {f.Label5, "High clip percentage :"}},
                             stretchLimits("0", "255")};
    stretch.lists.push_back({f.Combo3, kClips, "0.025"});
    stretch.lists.push_back({f.Combo4, kClips, "0.025"});
    addRow(f, {.code = EnhancementOp::HistogramStretch, .panel = 1, .resets = panel(stretch),
               .call = call([](EnhancementRun& e) {
                 const frmEnhancement& d = e.form;
                 // Both limits are read as 16-bit whole numbers.
                 const int16_t low = whole16Of(d.Combo1), high = whole16Of(d.Combo2);
                 const double lowClip = numberOf(d.Combo3, besideFraction({.op = "Histogram_Stretch", .param = "low_clip"}, d.Combo4));
                 // Each clip is read with the other clip list passed to besideFraction, under the
                 // record names Histogram_Stretch uses.
                 const double highClip = numberOf(d.Combo4, besideFraction({.op = "Histogram_Stretch", .param = "high_clip"}, d.Combo3));
                 return ImagingOp().Histogram_Stretch(e.image, low, high, lowClip, highClip);
               })});
  }
  addRow(f, {.code = EnhancementOp::HistogramShrink, .panel = 1,
             .resets = panel({{{f.Label2, "Low Limit"}, {f.Label3, "High Limit"}}, stretchLimits("1", "100")}),
             .call = call([](EnhancementRun& e) {
               // The shrink reads the same limit lists as the stretch, as 16-bit whole numbers,
               // with no clips.
               return ImagingOp().Histogram_Shrink(e.image, whole16Of(e.form.Combo1), whole16Of(e.form.Combo2));
             })});
  {
    // Starts from the band panel and adds a block size list from 4 to 128 preset to "4"; on reset
    // Red (Option11) is selected, not Value.
    EnhancementPanel local = bands;
    local.shown.push_back({f.Label2, "Block Size : "});
    local.lists = {{f.Combo1, {"4", "8", "16", "32", "64", "128"}, "4"}};
    local.select = {f.Option11};
    addRow(f, {.code = EnhancementOp::LocalEqualization, .panel = 1, .resets = panel(local),
               .call = call([](EnhancementRun& e) {
                 // The block size is read as a 16-bit whole number tagged with its record names
                 // and goes before the band.
                 return ImagingOp().Histogram_Local_Equalization(e.image, whole16Of(e.form.Combo1, {.op = "Histogram_Local_Equalization", .param = "Blocksize"}), e.band);
               })});
  }
  // The adaptive contrast filters share their first three lists.
  const auto ace = [&f](const QString& kernel) {
    return EnhancementPanel{{{f.Label2, "Local mean factor"}, {f.Label3, "Local gain factor"}, {f.Label4, "Kernel size"}},
                            {{f.Combo1, kMeanFactor, "0.5"}, {f.Combo2, kGainFactor, "1.0"}, {f.Combo3, kAceKernel, kernel}}};
  };
  {
    // The kernel preset comes from the record, and two more lists bound the local gain, preset to
    // "0.5" and "10.0".
    EnhancementPanel adaptive = ace(defaultOf("Adaptive_Contrast_Filter", "kernel_size"));
    adaptive.shown.push_back({f.Label5, "Local gain MIN"});
    adaptive.shown.push_back({f.Label6, "Local gain MAX"});
    adaptive.lists.push_back({f.Combo4, {"0.5", "1.0", "2.0", "5.0", "10.0", "15.0", "20.0"}, "0.5"});
    adaptive.lists.push_back({f.Combo5, {"5.0", "10.0", "15.0", "20.0", "30.0", "100.0"}, "10.0"});
    addRow(f, {.code = EnhancementOp::AdaptiveContrast, .panel = 1, .resets = panel(adaptive),
               .call = call([](EnhancementRun& e) {
                 const frmEnhancement& d = e.form;
                 const double meanFactor = numberOf(d.Combo1);
                 const double gainFactor = numberOf(d.Combo2);
                 const int32_t kernel = wholeOf(d.Combo3, {.op = "Adaptive_Contrast_Filter", .param = "kernel_size"});
                 // The gain factor (Combo2) is passed before the mean factor (Combo1), the reverse
                 // of the panel's order.
                 return ImagingOp().Adaptive_Contrast_Filter(e.image, gainFactor, meanFactor, kernel,
                                                    numberOf(d.Combo4), numberOf(d.Combo5));
               })});
  }
  // This row and the two after it read the same three lists and differ only in the member called
  // and in how the kernel is read.
  addRow(f, {.code = EnhancementOp::AceII, .panel = 1, .resets = panel(ace("11")),
             .call = call([](EnhancementRun& e) {
               const frmEnhancement& d = e.form;
               return ImagingOp().Histogram_ACE2(e.image, numberOf(d.Combo1), numberOf(d.Combo2),
                                        whole16Of(d.Combo3, {.op = "Histogram_ACE2", .param = "kernel_size"}));
             })});
  addRow(f, {.code = EnhancementOp::LogAce, .panel = 1, .resets = panel(ace("11")),
             .call = call([](EnhancementRun& e) {
               const frmEnhancement& d = e.form;
               // The mask size goes as a double but is a whole number.
               return ImagingOp().Histogram_logACE(e.image, numberOf(d.Combo1), numberOf(d.Combo2),
                                          wholeOf(d.Combo3, {.op = "Histogram_logACE", .param = "MaskSize"}));
             })});
  addRow(f, {.code = EnhancementOp::ExpAce, .panel = 1, .resets = panel(ace("11")),
             .call = call([](EnhancementRun& e) {
               const frmEnhancement& d = e.form;
               return ImagingOp().Histogram_expACE(e.image, numberOf(d.Combo1), numberOf(d.Combo2),
                                          whole16Of(d.Combo3, {.op = "Histogram_expACE", .param = "kernel_size"}));
             })});
  // Three formula lists, each on the first formula, with the intermediate-images box ticked on
  // reset.
  addRow(f, {.code = EnhancementOp::HistogramMatching, .panel = 1,
             .resets = panel({{{f.Label2, "Formula for R band"}, {f.Label3, "Formula for G band"},
                               {f.Label4, "Formula for B band"}, {f.Check1, "Show intermediate histogram images"}},
                              {{f.Combo1, kFormulas, kFormulas[0]}, {f.Combo2, kFormulas, kFormulas[0]},
                               {f.Combo3, kFormulas, kFormulas[0]}},
                              {},
                              {{f.Check1, true}}}),
             .call = call(histogramSpecification)});
  // "set out of range data to 0" (Option12) clears the change flag.
  addRow(f, {.code = EnhancementOp::LinearModification, .panel = 1,
             .resets = panel({{{f.Option10, "keep out of range data"}, {f.Option12, "set out of range data to 0"},
                               {f.Label2, "Start         "}, {f.Label3, "End           "},
                               {f.Label4, "Initial value "}, {f.Label5, "Slope         "}},
                              {{f.Combo1, {"0", "32", "64", "96", "128", "160", "224", "254"}, "0"},
                               {f.Combo2, {"32", "64", "96", "128", "160", "192", "224", "255"}, "255"},
                               {f.Combo3, {"0", "32", "64", "96", "128"}, "0"},
                               {f.Combo4, {"-4.0", "-3.0", "-1.0", "-0.5", "0", "0.5", "1.0", "1.2", "2.0", "3.0", "4.0"}, "1.2"}},
                              {f.Option10}}),
             .call = call([](EnhancementRun& e) {
               const frmEnhancement& d = e.form;
               // The four range values are read as numbers; e.band 2 (Option12) sends 0 and any
               // other choice sends 1, with -1 as the last argument.
               return ImagingOp().Linear_Modify_Range(e.image, numberOf(d.Combo1), numberOf(d.Combo2),
                                             numberOf(d.Combo3), numberOf(d.Combo4),
                                             e.band == 2 ? 0 : 1, -1);
             })});
  // Check2 keeps whatever the row before left it.
  addRow(f, {.code = EnhancementOp::GrayLevelMultiplication, .panel = 1,
             .resets = panel({{{f.Label2, "by a factor :"}, {f.Check1, "Byte clipping"}},
                              {{f.Combo1, {"0.2", "0.5", "0.8", "1.2", "1.5", "1.8", "2.0", "2.5", "3.0"}, "2.0"}},
                              {},
                              {{f.Check1, true}},
                              {f.Check2}}),
             .call = call([](EnhancementRun& e) {
               // The factor is read as a number, and the byte clipping box, ticked on reset, goes
               // as e.check1.
               return ImagingOp().Gray_Level_Multiplication(e.image, numberOf(e.form.Combo1), e.check1);
             })});
}

}  // namespace forms
