// The Sharpening and Smoothing tabs of the enhancement dialog: the spatial
// sharpening and smoothing filters, and the frequency domain ones.
#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "dialogs/enhancement/EnhancementRun.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "forms/DialogControls.h"
#include "forms/MainWindowLink.h"

namespace forms {

namespace {

// Clip percentages shared by the low and high clip lists of the first sharpening algorithm, both
// starting on "0.005".
const QStringList kSharpClips{"0.000", "0.005", "0.010", "0.015", "0.020"};
// Clip percentages for the two clip lists of unsharp masking, both preset to "0.01".
const QStringList kUnsharpClips{"0.01", "0.02", "0.03", "0.04", "0.05", "0.075", "0.10", "0.15"};
// Cutoff frequencies shared by the Butterworth sharpening rows (preset "64") and by high-frequency
// emphasis and the low-pass smoothing rows (preset "32").
const QStringList kCutoffs{"16", "24", "32", "40", "48", "56", "64"};
// Filter orders shared by the Butterworth sharpening rows and high-frequency emphasis, each preset
// to "3".
const QStringList kOrders{"1", "2", "3", "4", "5", "6", "7", "8"};
// A lower bound of 3 on a mask size, with the message given when a smaller size is read; the
// median and Gaussian rows use it.
const ListBound kAtLeast3{ListBound::Side::Lower, 3, "The mask size should be equal to or greater than 3."};

// The smaller side of the current image over 4, its fraction kept; empty
// without a current image.
QString cutoffDefault() {
  // Without a main window the image is taken as 0, so the function returns an empty text and the
  // homomorphic panel keeps its list preset.
  MainWindowLink* main = mainWindowIfAny();
  const int32_t image = main ? main->GetCurrentImage() : 0;
  if (image == 0) return QString();
  auto& op = ImagingOp();
  const int32_t rows = op.GetNoOfRows_Image(image);
  const int32_t cols = op.GetNoOfCols_Image(image);
  const int32_t side = rows < cols ? rows : cols;
  // Dividing by 4.0 keeps the fraction: a side of 250 gives 62.5 where whole division would give
  // 62, and 200 gives "50".
  return common::qFormatShortest(side / 4.0);
}

}  // namespace

// Adds the Sharpening tab's rows, all on panel 3. Each row pairs a reset, which lays out and
// presets the Parameters controls, with a call that reads them back and runs one imaging operation
// on the current image; the two lambdas only bind the dialog into enhancementCall and panelResets.
void addSharpeningRows(frmEnhancement& f) {
  const auto call = [&f](EnhancementOperation operation) { return enhancementCall(f, std::move(operation)); };
  const auto panel = [&f](EnhancementPanel p) { return panelResets(f, std::move(p)); };
  // The caption of Check2, shared by each sharpening row that offers adding the result back onto
  // the input.
  const std::pair<QWidget*, QString> addToOriginal{f.Check2, "Add to Original Image"};

  addRow(f, {.code = EnhancementOp::SharpeningI, .panel = 3,
             .resets = panel({{{f.Label1, "Laplacian"}, {f.Option11, "Mask I"}, {f.Option12, "Mask II"},
                               {f.Label2, "Kernel size of Sobel"}, {f.Label3, "Low clip percentage"},
                               {f.Label4, "High clip percentage"}, {f.Check1, "Intermediate Image Remapping"},
                               addToOriginal},
                              {preset(f.Combo1, recordList("Sharpening_AlgorithmI", "MaskSize", {"3", "5", "7"})),
                               {f.Combo2, kSharpClips, "0.005"},
                               {f.Combo3, kSharpClips, "0.005"}},
                              {f.Option11},
                              {{f.Check1, true}, {f.Check2, true}}}),
             .call = call([](EnhancementRun& e) {
               const frmEnhancement& d = e.form;
               const int32_t size = wholeOf(d.Combo1);
               // Each clip is read with the other clip list passed to besideFraction under the
               // record names, so the low and high clips are read as mirror images of each other.
               const double lowClip = numberOf(d.Combo2, besideFraction({.op = "Sharpening_AlgorithmI", .param = "LowClip"}, d.Combo3));
               const double highClip = numberOf(d.Combo3, besideFraction({.op = "Sharpening_AlgorithmI", .param = "HighClip"}, d.Combo2));
               return ImagingOp().Sharpening_AlgorithmI(e.image, e.check1, e.band, size, lowClip, highClip, e.check2);
             })});
  // A panel of the add-to-original box alone, ticked on reset; the second sharpening algorithm and
  // the spatial high-pass filter share it and read only e.check2.
  const EnhancementPanel addOnly{{addToOriginal}, {}, {}, {{f.Check2, true}}};
  addRow(f, {.code = EnhancementOp::SharpeningII, .panel = 3, .resets = panel(addOnly),
             .call = call([](EnhancementRun& e) { return ImagingOp().Sharpening_AlgorithmII(e.image, e.check2); })});
  addRow(f, {.code = EnhancementOp::HighPassSpatial, .panel = 3, .resets = panel(addOnly),
             .call = call([](EnhancementRun& e) { return ImagingOp().Highpass_Spatial_Filter(e.image, e.check2); })});
  // The mask size and centre value lists start on their record defaults, with the entries shown
  // here as their lists; the add-to-original box is ticked.
  addRow(f, {.code = EnhancementOp::HighBoost, .panel = 3,
             .resets = panel({{{f.Label2, "Mask size"}, {f.Label3, "Center value"}, addToOriginal},
                              {preset(f.Combo1, recordList("HighBoost", "MaskSize", {"3", "5", "7", "9"})),
                               preset(f.Combo2,
                                      recordList("HighBoost", "CenterValue", {"5", "7", "8", "9", "25", "49", "81"}))},
                              {},
                              {{f.Check2, true}}}),
             .call = call([](EnhancementRun& e) {
               const int32_t size = wholeOf(e.form.Combo1);
               const int32_t centre = wholeOf(e.form.Combo2);
               // The add-to-original flag goes as a double wrapped in a qelt::Variant, not as the
               // plain flag the neighbouring rows pass.
               return ImagingOp().HighBoost(e.image, size, centre, qelt::Variant(static_cast<double>(e.check2)));
             })});
  // Unsharp masking selects no option and ticks no check on reset; its lower and upper limits
  // start on "0" and "100".
  addRow(f, {.code = EnhancementOp::UnsharpMasking, .panel = 3,
             .resets = panel({{{f.Label2, "Lower Limit"}, {f.Label3, "Upper Limit"}, {f.Label4, "Low clip percentage"},
                               {f.Label5, "High clip percentage"}},
                              {{f.Combo1, {"0", "10", "30", "50", "70", "80", "100"}, "0"},
                               {f.Combo2, {"100", "120", "150", "170", "200", "220", "255"}, "100"},
                               {f.Combo3, kUnsharpClips, "0.01"},
                               {f.Combo4, kUnsharpClips, "0.01"}}}),
             .call = call([](EnhancementRun& e) {
               const frmEnhancement& d = e.form;
               const int32_t lower = wholeOf(d.Combo1);
               const int32_t upper = wholeOf(d.Combo2);
               const double lowClip = numberOf(d.Combo3, besideFraction({.op = "Unsharp_Masking", .param = "LowClip"}, d.Combo4));
               // As in the first sharpening algorithm, each clip is read with the opposite clip
               // list beside it, here under the Unsharp_Masking record names.
               const double highClip = numberOf(d.Combo4, besideFraction({.op = "Unsharp_Masking", .param = "HighClip"}, d.Combo3));
               return ImagingOp().Unsharp_Masking(e.image, lower, upper, lowClip, highClip);
             })});
  // The Butterworth high-pass in the Fourier or the cosine domain; Check2
  // keeps what the row before left it.
  const EnhancementPanel butterworth{{{f.Label2, "Cutoff frequency"}, {f.Label3, "Butterworth order"}, addToOriginal},
                                     {{f.Combo1, kCutoffs, "64"}, {f.Combo2, kOrders, "3"}}};
  // Takes a QELT_OP member function pointer, so one body serves both transforms: the cutoff and
  // the order are read as whole numbers and the member is called on ImagingOp() with the
  // add-to-original flag.
  const auto butterworthCall = [&call](auto filter) {
    return call([filter](EnhancementRun& e) {
      const int32_t cutoff = wholeOf(e.form.Combo1);
      const int32_t order = wholeOf(e.form.Combo2);
      return (ImagingOp().*filter)(e.image, cutoff, order, e.check2);
    });
  };
  addRow(f, {.code = EnhancementOp::FftSharpening, .panel = 3, .resets = panel(butterworth),
             .call = butterworthCall(&qelt::QELT_OP::FFTSharpening)});
  addRow(f, {.code = EnhancementOp::DctSharpening, .panel = 3, .resets = panel(butterworth),
             .call = butterworthCall(&qelt::QELT_OP::DCTSharpening)});
  // Five transform names with "fft" preset, the cutoff on "32", the order on "3" and the offset on
  // "0.5"; Check2 is captioned "Keep DC" and left unticked on reset.
  addRow(f, {.code = EnhancementOp::HighFrequencyEmphasis, .panel = 3,
             .resets = panel({{{f.Label2, "Transform"}, {f.Label3, "Cutoff frequency"}, {f.Label4, "Filter order"},
                               {f.Label5, "Emphasis offset"}, {f.Check2, "Keep DC"}},
                              {{f.Combo1, {"fft", "dct", "haar", "walsh", "hadamard"}, "fft"},
                               {f.Combo2, kCutoffs, "32"},
                               {f.Combo3, kOrders, "3"},
                               {f.Combo4, {"0.5", "1.2", "1.3", "1.5", "1.7", "1.9", "2.0", "2.5"}, "0.5"}},
                              {},
                              {{f.Check2, false}}}),
             .call = call([](EnhancementRun& e) {
               const frmEnhancement& d = e.form;
               // The transform goes by its position in the list (common::listIndex), not by its
               // name.
               const int32_t method = common::listIndex(d.Combo1);
               const int32_t cutoff = wholeOf(d.Combo2);
               const int32_t order = wholeOf(d.Combo3);
               // The offset is read as a fraction, and Keep DC goes, like the high-boost flag, as
               // a double inside a qelt::Variant.
               return ImagingOp().HighFreq_Emphasize(e.image, method, cutoff, order, numberOf(d.Combo4),
                                                     qelt::Variant(static_cast<double>(e.check2)));
             })});
  // The cutoff starts at a quarter of the current image's smaller side.
  addRow(f, {.code = EnhancementOp::HomomorphicSharpening, .panel = 3,
             .resets = panelResets(f,
                                   {{{f.Label2, "Cutoff frequency"}, {f.Label3, "Lower frequency gain"},
                                     {f.Label4, "Higher frequency gain"}, addToOriginal},
                                    {{f.Combo1, {"0", "16", "24", "32", "40", "48", "56", "64", "80", "128"}, "64"},
                                     {f.Combo2, {"0.20", "0.40", "0.60", "0.70", "0.80", "0.85", "0.90", "0.95"}, "0.90"},
                                     {f.Combo3, {"1.1", "1.2", "1.3", "1.4", "1.5", "1.8", "2.0", "2.5"}, "1.3"}},
                                    {},
                                    {{f.Check2, true}}},
                                   [&f] {
                                     // With a current image, Combo1 is set to a quarter of its
                                     // smaller side, a text that need not be among the entries;
                                     // without one the list keeps its "64".
                                     const QString cutoff = cutoffDefault();
                                     if (!cutoff.isEmpty()) common::setListText(f.Combo1, cutoff);
                                   }),
             .call = call([](EnhancementRun& e) {
               auto& op = ImagingOp();
               const frmEnhancement& d = e.form;
               const int32_t rows = op.GetNoOfRows_Image(e.image);
               const int32_t cols = op.GetNoOfCols_Image(e.image);
               // The upper limit is half the smaller side, rounded: a 250 by 300 image gives 125.
               // If the rounding yields no value, the limit is 0 and only a cutoff of 0 passes.
               const auto half = common::roundToInt32((rows < cols ? rows : cols) / 2.0);
               const int32_t most = half ? *half : 0;
               // The panel's own default is a quarter of the smaller side with
               // its fraction kept (62.5 for 250 rows): the cutoff is the
               // nearest whole number of the text.
               const int32_t cutoff = roundedWholeOf(d.Combo1);
               const double lower = numberOf(d.Combo2);
               const double higher = numberOf(d.Combo3);
               // A 200 by 300 image allows 0 to 100: its default of 50 passes, while "128" picked
               // from the list is refused.
               if (cutoff < 0 || cutoff > most)
                 e.refuse(QStringLiteral("The Cutoff Frequency should be within [0, %1.").arg(most));
               return op.Homomorphic_Sharpen(e.image, cutoff, lower, higher, e.check2);
             })});
}

// Adds the Smoothing tab's rows, all on panel 4, built with the same call and reset wrappers as
// the sharpening rows.
void addSmoothingRows(frmEnhancement& f) {
  const auto call = [&f](EnhancementOperation operation) { return enhancementCall(f, std::move(operation)); };
  const auto panel = [&f](EnhancementPanel p) { return panelResets(f, std::move(p)); };
  // The mask size list, starting on the filter's own default.
  const auto maskSize = [&f](const ParamList& sizes) {
    return EnhancementPanel{{{f.Label2, "Mask size"}}, {preset(f.Combo1, sizes)}};
  };
  // Each filter's sizes (a size past the list's limit is refused).
  const ParamList meanSizes = maskSizes("Mean_Filter"), medianSizes = maskSizes("Median_Filter"),
                  midpointSizes = maskSizes("Midpoint_Filter"), contraSizes = maskSizes("Contra_Filter"),
                  ypSizes = maskSizes("Ypmean_Filter");
  // The Gaussian sizes carry their own upper bound of 7, so a size of 9 is refused with the
  // message given here.
  const ParamList gaussianSizes =
      recordList("Gaussian_Blur_Filter", "MaskSize", {"3", "5", "7"},
                 ListBound{ListBound::Side::Upper, 7, "Currently the maximum mask size is limited to 7."});
  // With the order of the mean.
  const auto withOrder = [&f](EnhancementPanel p) {
    p.shown.push_back({f.Label3, "Order"});
    p.lists.push_back({f.Combo2, {"1", "2", "3", "4", "5"}, "1"});
    return p;
  };

  addRow(f, {.code = EnhancementOp::MeanFilter, .panel = 4, .resets = panel(maskSize(meanSizes)),
             .call = call([limit = meanSizes.limit](EnhancementRun& e) {
               // The size is read with the filter's limit as its bound, then checked against that
               // limit again through checkLimit, which names Combo1.
               const int32_t size = wholeOf(e.form.Combo1, bounded({limit}));
               checkLimit(e.run, e.form.Combo1, size, limit);
               return ImagingOp().Mean_Filter(e.image, size);
             })});
  {
    // The standard median, or the adaptive one (Option11).
    EnhancementPanel median = maskSize(medianSizes);
    // The type label and the two median options go in front of the mask size, and Option10
    // (standard) is selected on reset.
    median.shown.insert(median.shown.begin(),
                        {{f.Label1, "Type"}, {f.Option10, "standard"}, {f.Option11, "adaptive"}});
    median.select = {f.Option10};
    addRow(f, {.code = EnhancementOp::MedianFilter, .panel = 4, .resets = panel(median),
               .call = call([limit = medianSizes.limit](EnhancementRun& e) {
                 const bool standard = e.form.Option10->isChecked();
                 // The standard median is bounded below by 3 only, the adaptive one also by its
                 // record's limit: a size of 1 is refused for both, a size past the limit only for
                 // the adaptive filter.
                 const int32_t size = wholeOf(e.form.Combo1, bounded({kAtLeast3, standard ? std::nullopt : limit}));
                 checkBound(e.run, e.form.Combo1, size, kAtLeast3);
                 if (!standard) checkLimit(e.run, e.form.Combo1, size, limit);
                 return standard ? ImagingOp().Median_Filter(e.image, size) : ImagingOp().Adapt_Median_Filter(e.image, size);
               })});
  }
  addRow(f, {.code = EnhancementOp::MidpointFilter, .panel = 4,
             .resets = panel(maskSize(midpointSizes)),
             .call = call([limit = midpointSizes.limit](EnhancementRun& e) {
               const int32_t size = wholeOf(e.form.Combo1, bounded({limit}));
               checkLimit(e.run, e.form.Combo1, size, limit);
               return ImagingOp().Midpoint_Filter(e.image, size);
             })});
  addRow(f, {.code = EnhancementOp::GaussianFilter, .panel = 4,
             .resets = panel(maskSize(gaussianSizes)),
             .call = call([limit = gaussianSizes.limit](EnhancementRun& e) {
               // Bounded on both sides, so only 3 to 7 passes: 1 fails kAtLeast3 and 9 fails the
               // limit.
               const int32_t size = wholeOf(e.form.Combo1, bounded({kAtLeast3, limit}));
               checkBound(e.run, e.form.Combo1, size, kAtLeast3);
               checkLimit(e.run, e.form.Combo1, size, limit);
               return ImagingOp().Gaussian_Blur_Filter(e.image, size);
             })});
  // The mean of an order: the mask size is checked before the order is read.
  const auto orderedCall = [&call](auto filter, const std::optional<ListBound>& limit) {
    return call([filter, limit](EnhancementRun& e) {
      const int32_t size = wholeOf(e.form.Combo1, bounded({limit}));
      checkLimit(e.run, e.form.Combo1, size, limit);
      // The order is a whole number: a fraction or a text that is no number is refused.
      const int32_t order = wholeOf(e.form.Combo2);
      return (ImagingOp().*filter)(e.image, size, order);
    });
  };
  addRow(f, {.code = EnhancementOp::ContraHarmonicFilter, .panel = 4,
             .resets = panel(withOrder(maskSize(contraSizes))),
             .call = orderedCall(&qelt::QELT_OP::Contra_Harmonic_Filter, contraSizes.limit)});
  addRow(f, {.code = EnhancementOp::YpmeanFilter, .panel = 4,
             .resets = panel(withOrder(maskSize(ypSizes))),
             .call = orderedCall(&qelt::QELT_OP::Ypmean_Filter, ypSizes.limit)});
  const EnhancementPanel lowPass{{{f.Label2, "Cutoff frequency"}}, {{f.Combo1, kCutoffs, "32"}}};
  // The low-pass in the Fourier or the cosine domain, of Butterworth order 1.
  const auto lowPassCall = [&call](auto filter) {
    // The cutoff is read as a whole number and the order is fixed at 1, since the panel shows no
    // order list.
    return call([filter](EnhancementRun& e) { return (ImagingOp().*filter)(e.image, wholeOf(e.form.Combo1), 1); });
  };
  addRow(f, {.code = EnhancementOp::FftSmoothing, .panel = 4, .resets = panel(lowPass),
             .call = lowPassCall(&qelt::QELT_OP::FFTSmoothing)});
  addRow(f, {.code = EnhancementOp::DctSmoothing, .panel = 4, .resets = panel(lowPass),
             .call = lowPassCall(&qelt::QELT_OP::DCTSmoothing)});
}

}  // namespace forms
