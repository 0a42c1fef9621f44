// The Spatial Filter tab: thirteen neighbourhood filters with their size,
// order and trim checks.
#include <cmath>
#include <optional>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "forms/DialogControls.h"
#include "dialogs/restoration/frmRestoration.h"

namespace forms {

namespace {

// What choosing a filter does to the order controls.
enum class OrderControls { Hide, Contra, Yp, Keep };

// One filter option: the member it fills, its object name and caption, its effect on the order
// controls, whether it shows the trim size, and its place on the tab.
struct SpatialOption {
  // A pointer to a member, so the table in buildSpatialPanel can set each option field through
  // this->*option.
  QRadioButton* frmRestoration::*option;
  const char* name;
  const char* caption;
  OrderControls order;
  bool trim;  // the trim size shown
  int left, top;
};

// Reads a mask size: tested as the number read against `lower` (0: none; a
// smaller number is refused with "The mask size should not be less than"
// and `lower`) and the sizes' `limit`; passed as its whole number.
int32_t maskSize(OperationRun& run, QComboBox* l, int lower, const std::optional<ListBound>& limit) {
  // The bound from the sizes' limit comes first. A positive lower value then replaces its low end.
  NumberField size = bounded({limit});
  if (lower > 0) size.low = lower;
  // The list's value is read as a whole number within the field, then tested against the lower
  // bound and the limit.
  const double n = numberOf(l, size, NumberKind::Whole);
  if (lower > 0)
    checkBound(run, l, n, {ListBound::Side::Lower, double(lower),
                           QStringLiteral("The mask size should not be less than %1.").arg(lower)});
  checkLimit(run, l, n, limit);
  // The checked size is returned as its whole number.
  return wholeOf(l, size);
}

double number(QComboBox* l) { return numberOf(l); }

}  // namespace

void frmRestoration::buildSpatialPanel() {
  auto frameAt = [this](const QString& title, int left, int top, int width, int height) {
    auto* f = new QGroupBox(title, SpatialFilter);
    place(f, left, top, width, height);
    return f;
  };
  // The three frames stack down the right side of the tab. The options in the table sit at the
  // left, level with the frame they belong to.
  QGroupBox* order = frameAt("Order Filter", 2400, 120, 6495, 2295);
  QGroupBox* mean = frameAt("Mean Filter", 2400, 2520, 6495, 2295);
  QGroupBox* adaptive = frameAt("Adaptive Filter", 2400, 4920, 6495, 2055);

  const SpatialOption options[] = {
      {&frmRestoration::MedianSF, "MedianSF", "Median", OrderControls::Keep, false, 120, 240},
      {&frmRestoration::MinimumSF, "MinimumSF", "Minimum", OrderControls::Keep, false, 120, 660},
      {&frmRestoration::MidpointSF, "MidpointSF", "Midpoint", OrderControls::Keep, false, 120, 1080},
      {&frmRestoration::MaxminumSF, "MaxminumSF", "Maximum", OrderControls::Keep, false, 120, 1500},
      {&frmRestoration::AlphaTrimMeanSF, "AlphaTrimMeanSF", "Alpha Trimmed mean", OrderControls::Keep, true, 120, 1920},
      {&frmRestoration::ArithmeticSF, "ArithmeticSF", "Arithmetic", OrderControls::Hide, false, 120, 2640},
      {&frmRestoration::GeometricSF, "GeometricSF", "Geometric", OrderControls::Hide, false, 120, 3060},
      {&frmRestoration::HarmonicSF, "HarmonicSF", "Harmonic", OrderControls::Hide, false, 120, 3480},
      {&frmRestoration::ContraHarmonicSF, "ContraHarmonicSF", "Contra-Harmonic", OrderControls::Contra, false, 120, 3900},
      {&frmRestoration::YPSF, "YPSF", "Yp", OrderControls::Yp, false, 120, 4320},
      {&frmRestoration::MMSE, "MMSE", "MMSE", OrderControls::Keep, false, 120, 5040},
      {&frmRestoration::AdaptiveMedianSF, "AdaptiveMedianSF", "Adaptive Median", OrderControls::Keep, false, 120, 5760},
      {&frmRestoration::AdpativeFilter, "AdpativeFilter", "Adaptive contrast", OrderControls::Keep, false, 120, 6360},
  };

  // The lists of a filter's own parameter start on its record's default.
  const ParamList orderSizes = maskSizes("Median_Filter"), meanSizes = maskSizes("Mean_Filter");
  const ParamList adaptiveSizes = maskSizes("Adapt_Median_Filter");
  labelAt(order, "Mask Size", 240, 420, 1000);
  MaskSizeOF = named(paramListAt(order, orderSizes, 1320, 360, 975, true, ListStart::Typed), "MaskSizeOF");
  Label3 = labelAt(order, "", 240, 1860, 3000);
  // The trim size is a plain text field starting at 0, not a list. Only the alpha-trimmed mean
  // option shows it.
  TramSize = new QLineEdit("0", order);
  TramSize->setObjectName("TramSize");
  place(TramSize, 3360, 1800, 975, 315);

  labelAt(mean, "Mask Size", 240, 420, 1000);
  MaskSizeMF = named(paramListAt(mean, meanSizes, 1320, 360, 975, true, ListStart::Typed), "MaskSizeMF");
  Label5 = labelAt(mean, "Filter order", 240, 1380, 1000);
  // The contra-harmonic order list includes 0. The Yp list, placed at the same spot, leaves 0 out,
  // and only one of the two is shown at a time.
  FiterOrderMF = named(listAt(mean, {"-5", "-4", "-3", "-2", "-1", "0", "+1", "+2", "+3", "+4", "+5"}, "-5", 1320, 1320, 975, true, ListStart::Typed), "FiterOrderMF");
  cmbYpFilterOrder = named(listAt(mean, {"-5", "-4", "-3", "-2", "-1", "+1", "+2", "+3", "+4", "+5"}, "-5", 1320, 1320, 975, true, ListStart::Typed), "cmbYpFilterOrder");

  labelAt(adaptive, "Kernel Size", 120, 300, 900);
  KernelSizeMMSEAF = named(paramListAt(adaptive, recordList("Mmse_Filter", "kernel_size", {"3", "5", "7", "9", "11", "13", "15"}), 1080, 240, 735, true, ListStart::Typed), "KernelSizeMMSEAF");
  labelAt(adaptive, "Noise variance", 1920, 300, 1200);
  NoiseVarianceAF = named(paramListAt(adaptive, recordList("Mmse_Filter", "noise_var", {"10", "50", "100", "200", "300", "400", "500", "600", "700", "800"}), 3120, 240, 855, true, ListStart::Typed), "NoiseVarianceAF");
  labelAt(adaptive, "Max Window Size", 120, 840, 1300);
  cmbAdaptiveMedian = named(paramListAt(adaptive, adaptiveSizes, 1440, 780, 735, true, ListStart::Typed), "cmbAdaptiveMedian");
  labelAt(adaptive, "Local gain factor:", 120, 1260, 1400);
  LocalGainAF = named(listAt(adaptive, {"0.2", "0.5", "0.6", "0.8", "0.9"}, "0.8", 1440, 1200, 735, true, ListStart::Typed), "LocalGainAF");
  labelAt(adaptive, "Local gain min:", 2280, 1260, 1200);
  LocalGainMinAF = named(listAt(adaptive, {"0.5", "1", "2", "5", "10", "15", "20"}, "5", 3480, 1200, 735, true, ListStart::Typed), "LocalGainMinAF");
  labelAt(adaptive, "Local gain max:", 4320, 1260, 1200);
  LocalGainMaxAF = named(listAt(adaptive, {"5", "10", "15", "20", "25", "30", "100"}, "10", 5520, 1200, 735, true, ListStart::Typed), "LocalGainMaxAF");
  labelAt(adaptive, "Local mean factor:", 120, 1680, 1400);
  LocalMeanAF = named(listAt(adaptive, {"0.5", "0.6", "0.7", "0.8", "0.9", "1.0"}, "1.0", 1440, 1620, 735, true, ListStart::Typed), "LocalMeanAF");
  labelAt(adaptive, "Kernel Size", 2280, 1680, 1200);
  KernelSizeAC = named(paramListAt(adaptive, recordList("Adaptive_Contrast_Filter", "kernel_size", {"7", "9", "11", "13", "15", "21"}), 3480, 1620, 735, true, ListStart::Typed), "KernelSizeAC");

  // All order and trim controls start hidden. The option handlers show the ones their filter
  // needs.
  showControls({Label5, FiterOrderMF, cmbYpFilterOrder, Label3, TramSize}, false);

  // The order controls and the trim size follow the filter chosen.
  for (const SpatialOption& r : options) {
    QRadioButton* o = named(optionAt(SpatialFilter, nullptr, r.caption, r.left, r.top, 2200), r.name);
    this->*r.option = o;
    // The order rule and the trim flag are captured by value from the table row. Each option's
    // handler is then independent of the table, which goes out of scope.
    common::onOptionClick(o, [this, oc = r.order, trim = r.trim] {
      switch (oc) {
        case OrderControls::Hide:
          Label5->hide();
          FiterOrderMF->hide();
          cmbYpFilterOrder->hide();
          break;
        case OrderControls::Contra:
          Label5->show();
          FiterOrderMF->show();
          cmbYpFilterOrder->hide();
          break;
        case OrderControls::Yp:
          Label5->show();
          cmbYpFilterOrder->show();
          FiterOrderMF->hide();
          break;
        // The order-statistic and adaptive filters leave the order controls as the last filter
        // left them.
        case OrderControls::Keep: break;
      }
      if (trim) {
        // N is the mask size: a 3 × 3 mask allows trims from 0 to (9 - 1) / 2 = 4.
        Label3->setText(QString::fromUtf8("Trim size [0 ~ (N\u00b2-1)/2 ]"));
        Label3->show();
        TramSize->show();
      } else {
        Label3->hide();
        TramSize->hide();
      }
    });
  }

  // Rows. Reset chooses the median and puts the sizes, orders and factors
  // back to their records' defaults, or to the texts they were made with.
  const auto asMade = [](QComboBox* l) { return resetListText(l, l->currentText()); };
  // These resets belong to the median row only, so Reset chooses the median and restores every
  // spatial control at once.
  const std::vector<ControlValue> resets = {
      resetOption(MedianSF, common::Notify::Always), resetList(MaskSizeOF), resetText(TramSize, TramSize->text()),
      resetList(MaskSizeMF), asMade(FiterOrderMF), asMade(cmbYpFilterOrder), resetList(KernelSizeMMSEAF),
      resetList(NoiseVarianceAF), asMade(LocalGainAF), asMade(LocalGainMinAF), asMade(LocalGainMaxAF),
      asMade(LocalMeanAF), resetList(KernelSizeAC), resetList(cmbAdaptiveMedian)};
  auto& op = ImagingOp();
  // A filter of one mask size, read from `list` within its bounds.
  const auto sized = [this, &op](auto filter, QComboBox* list, int lower, std::optional<ListBound> limit) {
    return restorationCall([&op, filter, list, lower, limit](RestorationRun& r) {
      return (op.*filter)(r.input, maskSize(r.run, list, lower, limit));
    });
  };
  using Op = qelt::QELT_OP;
  Operations.add({.code = RestorationOp::Median, .result = "MedFltr", .panel = 2, .option = MedianSF, .resets = resets,
                  .call = sized(&Op::Median_Filter, MaskSizeOF, 3, std::nullopt)});
  Operations.add({.code = RestorationOp::Minimum, .result = "MinFltr", .panel = 2, .option = MinimumSF,
                  .call = sized(&Op::Minimum_Filter, MaskSizeOF, 0, orderSizes.limit)});
  Operations.add({.code = RestorationOp::Midpoint, .result = "MidpointFltr", .panel = 2, .option = MidpointSF,
                  .call = sized(&Op::Midpoint_Filter, MaskSizeOF, 0, orderSizes.limit)});
  Operations.add({.code = RestorationOp::Maximum, .result = "MaxFltr", .panel = 2, .option = MaxminumSF,
                  .call = sized(&Op::Maximum_Filter, MaskSizeOF, 0, orderSizes.limit)});
  Operations.add({.code = RestorationOp::AlphaTrimmedMean, .result = "AlphaFltr", .panel = 2,
                  .option = AlphaTrimMeanSF,
                  .call = restorationCall([this, &op, limit = orderSizes.limit](RestorationRun& r) {
                    // The trim check reads the mask size again as a whole number. A 5 × 5 mask
                    // allows trims from 0 to 12.
                    const int32_t n = maskSize(r.run, MaskSizeOF, 0, limit);
                    const int32_t t = wholeOf(TramSize);
                    const double side = wholeOf(MaskSizeOF);
                    if (t < 0 || t > (side * side - 1.0) / 2.0) r.run.refuse("'Trim Size' is beyond the range.");
                    return op.Alpha_Filter(r.input, n, t);
                  })});
  Operations.add({.code = RestorationOp::ArithmeticMean, .result = "MeanFltr", .panel = 2, .option = ArithmeticSF,
                  .call = sized(&Op::Mean_Filter, MaskSizeMF, 1, meanSizes.limit)});
  Operations.add({.code = RestorationOp::GeometricMean, .result = "GeoFltr", .panel = 2, .option = GeometricSF,
                  .call = sized(&Op::Geometric_Filter, MaskSizeMF, 0, meanSizes.limit)});
  Operations.add({.code = RestorationOp::HarmonicMean, .result = "HarmonFltr", .panel = 2, .option = HarmonicSF,
                  .call = sized(&Op::Harmonic_Filter, MaskSizeMF, 0, meanSizes.limit)});
  Operations.add({.code = RestorationOp::ContraHarmonicMean, .result = "ContraFltr", .panel = 2,
                  .option = ContraHarmonicSF,
                  .call = restorationCall([this, &op, limit = meanSizes.limit](RestorationRun& r) {
                    const int32_t n = maskSize(r.run, MaskSizeMF, 0, limit);
                    // The contra-harmonic order passes as a whole number, and 0 is allowed.
                    return op.Contra_Filter(r.input, n, wholeOf(FiterOrderMF));
                  })});
  Operations.add({.code = RestorationOp::YpMean, .result = "YpmeanFltr", .panel = 2, .option = YPSF,
                  .call = restorationCall([this, &op, limit = meanSizes.limit](RestorationRun& r) {
                    const int32_t n = maskSize(r.run, MaskSizeMF, 0, limit);
                    const int32_t p = wholeOf(cmbYpFilterOrder);
                    // The Yp list has no 0, but a typed 0 reaches here and is refused.
                    if (p == 0) r.run.refuse("Filter order is not allowed on Yp Mean due to division by 0.");
                    return op.Ypmean_Filter(r.input, n, p);
                  })});
  Operations.add({.code = RestorationOp::Mmse, .result = "MmseFltr", .panel = 2, .option = MMSE,
                  .call = restorationCall([this, &op](RestorationRun& r) {
                    const double v = number(NoiseVarianceAF);
                    // The MMSE filter reads the variance as a number and the kernel as a whole
                    // number, without maskSize's bound checks.
                    return op.Mmse_Filter(r.input, v, wholeOf(KernelSizeMMSEAF));
                  })});
  Operations.add({.code = RestorationOp::AdaptiveMedian, .result = "AdapMedFltr", .panel = 2,
                  .option = AdaptiveMedianSF,
                  .call = sized(&Op::Adapt_Median_Filter, cmbAdaptiveMedian, 3, adaptiveSizes.limit)});
  Operations.add({.code = RestorationOp::AdaptiveContrast, .result = "AdapContFltr", .panel = 2,
                  .option = AdpativeFilter,
                  .call = restorationCall([this, &op](RestorationRun& r) {
                    const double k1 = number(LocalGainAF);
                    const double k2 = number(LocalMeanAF);
                    const int32_t k = wholeOf(KernelSizeAC);
                    const double lo = number(LocalGainMinAF);
                    const double hi = number(LocalGainMaxAF);
                    // The argument order is gain factor, mean factor, kernel size, then the
                    // minimum and maximum gain.
                    return op.Adaptive_Contrast_Filter(r.input, k1, k2, k, lo, hi);
                  })});
}

}  // namespace forms
