// The Spatial Filter tab: thirteen neighbourhood filters with their size,
// order and trim checks.
#include <cmath>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "forms/DialogControls.h"
#include "dialogs/restoration/frmRestoration.h"
#include "forms/OperationRunner.h"

namespace forms {

namespace {
const QStringList kMasks{"3", "5", "7", "9", "11"};

enum class OrderControls { Hide, Contra, Yp, Keep };

struct SpatialRow {
  int code;
  QRadioButton* frmRestoration::*option;
  const char* name;
  const char* caption;
  OrderControls order;
  int left, top;
};
}  // namespace

void frmRestoration::buildSpatialPanel() {
  auto frameAt = [this](const QString& title, int left, int top, int width, int height) {
    auto* f = new QGroupBox(title, SpatialFilter);
    place(f, left, top, width, height);
    return f;
  };
  QGroupBox* order = frameAt("Order Filter", 2400, 120, 6495, 2295);
  QGroupBox* mean = frameAt("Mean Filter", 2400, 2520, 6495, 2295);
  QGroupBox* adaptive = frameAt("Adaptive Filter", 2400, 4920, 6495, 2055);

  const SpatialRow rows[] = {
      {12, &frmRestoration::MedianSF, "MedianSF", "Median", OrderControls::Keep, 120, 240},
      {14, &frmRestoration::MinimumSF, "MinimumSF", "Minimum", OrderControls::Keep, 120, 660},
      {15, &frmRestoration::MidpointSF, "MidpointSF", "Midpoint", OrderControls::Keep, 120, 1080},
      {16, &frmRestoration::MaxminumSF, "MaxminumSF", "Maximum", OrderControls::Keep, 120, 1500},
      {17, &frmRestoration::AlphaTrimMeanSF, "AlphaTrimMeanSF", "Alpha Trimmed mean", OrderControls::Keep, 120, 1920},
      {7, &frmRestoration::ArithmeticSF, "ArithmeticSF", "Arithmetic", OrderControls::Hide, 120, 2640},
      {8, &frmRestoration::GeometricSF, "GeometricSF", "Geometric", OrderControls::Hide, 120, 3060},
      {9, &frmRestoration::HarmonicSF, "HarmonicSF", "Harmonic", OrderControls::Hide, 120, 3480},
      {10, &frmRestoration::ContraHarmonicSF, "ContraHarmonicSF", "Contra-Harmonic", OrderControls::Contra, 120, 3900},
      {11, &frmRestoration::YPSF, "YPSF", "Yp", OrderControls::Yp, 120, 4320},
      {18, &frmRestoration::MMSE, "MMSE", "MMSE", OrderControls::Keep, 120, 5040},
      {13, &frmRestoration::AdaptiveMedianSF, "AdaptiveMedianSF", "Adaptive Median", OrderControls::Keep, 120, 5760},
      {19, &frmRestoration::AdpativeFilter, "AdpativeFilter", "Adaptive contrast", OrderControls::Keep, 120, 6360},
  };

  labelAt(order, "Mask Size", 240, 420, 1000);
  MaskSizeOF = named(listAt(order, kMasks, defaultOf("Median_Filter", "mask_size"), 1320, 360, 975, true, ListStart::Typed), "MaskSizeOF");
  Label3 = labelAt(order, "", 240, 1860, 3000);
  TramSize = new QLineEdit("0", order);
  TramSize->setObjectName("TramSize");
  place(TramSize, 3360, 1800, 975, 315);

  labelAt(mean, "Mask Size", 240, 420, 1000);
  MaskSizeMF = named(listAt(mean, kMasks, defaultOf("Mean_Filter", "mask_size"), 1320, 360, 975, true, ListStart::Typed), "MaskSizeMF");
  Label5 = labelAt(mean, "Filter order", 240, 1380, 1000);
  FiterOrderMF = named(listAt(mean, {"-5", "-4", "-3", "-2", "-1", "0", "+1", "+2", "+3", "+4", "+5"}, "-5", 1320, 1320, 975, true, ListStart::Typed), "FiterOrderMF");
  cmbYpFilterOrder = named(listAt(mean, {"-5", "-4", "-3", "-2", "-1", "+1", "+2", "+3", "+4", "+5"}, "-5", 1320, 1320, 975, true, ListStart::Typed), "cmbYpFilterOrder");

  labelAt(adaptive, "Kernel Size", 120, 300, 900);
  KernelSizeMMSEAF = named(listAt(adaptive, {"3", "5", "7", "9", "11", "13", "15"}, defaultOf("Mmse_Filter", "kernel_size"), 1080, 240, 735, true, ListStart::Typed), "KernelSizeMMSEAF");
  labelAt(adaptive, "Noise variance", 1920, 300, 1200);
  NoiseVarianceAF = named(listAt(adaptive, {"10", "50", "100", "200", "300", "400", "500", "600", "700", "800"}, defaultOf("Mmse_Filter", "noise_var"), 3120, 240, 855, true, ListStart::Typed), "NoiseVarianceAF");
  labelAt(adaptive, "Max Window Size", 120, 840, 1300);
  cmbAdaptiveMedian = named(listAt(adaptive, kMasks, defaultOf("Adapt_Median_Filter", "mask_size"), 1440, 780, 735, true, ListStart::Typed), "cmbAdaptiveMedian");
  labelAt(adaptive, "Local gain factor:", 120, 1260, 1400);
  LocalGainAF = named(listAt(adaptive, {"0.2", "0.5", "0.6", "0.8", "0.9"}, "0.8", 1440, 1200, 735, true, ListStart::Typed), "LocalGainAF");
  labelAt(adaptive, "Local gain min:", 2280, 1260, 1200);
  LocalGainMinAF = named(listAt(adaptive, {"0.5", "1", "2", "5", "10", "15", "20"}, "5", 3480, 1200, 735, true, ListStart::Typed), "LocalGainMinAF");
  labelAt(adaptive, "Local gain max:", 4320, 1260, 1200);
  LocalGainMaxAF = named(listAt(adaptive, {"5", "10", "15", "20", "25", "30", "100"}, "10", 5520, 1200, 735, true, ListStart::Typed), "LocalGainMaxAF");
  labelAt(adaptive, "Local mean factor:", 120, 1680, 1400);
  LocalMeanAF = named(listAt(adaptive, {"0.5", "0.6", "0.7", "0.8", "0.9", "1.0"}, "1.0", 1440, 1620, 735, true, ListStart::Typed), "LocalMeanAF");
  labelAt(adaptive, "Kernel Size", 2280, 1680, 1200);
  KernelSizeAC = named(listAt(adaptive, {"7", "9", "11", "13", "15", "21"}, defaultOf("Adaptive_Contrast_Filter", "kernel_size"), 3480, 1620, 735, true, ListStart::Typed), "KernelSizeAC");

  for (QWidget* w : {static_cast<QWidget*>(Label5), static_cast<QWidget*>(FiterOrderMF),
                     static_cast<QWidget*>(cmbYpFilterOrder), static_cast<QWidget*>(Label3),
                     static_cast<QWidget*>(TramSize)})
    w->hide();

  for (const SpatialRow& r : rows) {
    QRadioButton* o = named(optionAt(SpatialFilter, nullptr, r.caption, r.left, r.top, 2200), r.name);
    this->*r.option = o;
    const int code = r.code;
    const OrderControls oc = r.order;
    common::onOptionClick(o, [this, code, oc] {
      Tag = QString::number(code);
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
        case OrderControls::Keep: break;
      }
      if (code == 17) {
        Label3->setText(QString::fromUtf8("Trim size [0 ~ (N\u00b2-1)/2 ]"));
        Label3->show();
        TramSize->show();
      } else {
        Label3->hide();
        TramSize->hide();
      }
    });
  }
}

void frmRestoration::resetSpatial() {
  common::selectOption(MedianSF, common::Notify::Always);
  common::setListText(MaskSizeOF, defaultOf("Median_Filter", "mask_size"));
  TramSize->setText("0");
  common::setListText(MaskSizeMF, defaultOf("Mean_Filter", "mask_size"));
  common::setListText(FiterOrderMF, "-5");
  common::setListText(cmbYpFilterOrder, "-5");
  common::setListText(KernelSizeMMSEAF, defaultOf("Mmse_Filter", "kernel_size"));
  common::setListText(NoiseVarianceAF, defaultOf("Mmse_Filter", "noise_var"));
  common::setListText(LocalGainAF, "0.8");
  common::setListText(LocalGainMinAF, "5");
  common::setListText(LocalGainMaxAF, "10");
  common::setListText(LocalMeanAF, "1.0");
  common::setListText(KernelSizeAC, defaultOf("Adaptive_Contrast_Filter", "kernel_size"));
  common::setListText(cmbAdaptiveMedian, defaultOf("Adapt_Median_Filter", "mask_size"));
}

int32_t frmRestoration::spatialBranch(OperationRun& run, int code, int32_t input) {
  auto& op = ImagingOp();
  // A size bound that fails writes the bound into the list and ends the Apply.
  auto bound = [&run](QComboBox* l, int value) {
    static const char* const kLower1 = "The mask size should not be less than 1.";
    static const char* const kLower3 = "The mask size should not be less than 3.";
    static const char* const kUpper11 = "Currently the maximum mask size is limited to 11.";
    common::setListText(l, QString::number(value));
    run.refuse(value == 1 ? kLower1 : value == 3 ? kLower3 : kUpper11);
  };
  // Reads a size: tested as the number read, passed as its whole number.
  auto size = [&](QComboBox* l, int lower, bool upper) {
    const double n = common::toDouble(l->currentText());
    if (lower > 0 && n < lower) bound(l, lower);
    if (upper && n > 11) bound(l, 11);
    return common::toInt32(l->currentText());
  };
  auto whole = [](const QString& text) { return common::toInt32(text); };

  switch (code) {
    case 7: return op.Mean_Filter(input, size(MaskSizeMF, 1, true));
    case 8: return op.Geometric_Filter(input, size(MaskSizeMF, 0, true));
    case 9: return op.Harmonic_Filter(input, size(MaskSizeMF, 0, true));
    case 10: {
      const int32_t n = size(MaskSizeMF, 0, true);
      return op.Contra_Filter(input, n, whole(FiterOrderMF->currentText()));
    }
    case 11: {
      const int32_t n = size(MaskSizeMF, 0, true);
      const int32_t p = whole(cmbYpFilterOrder->currentText());
      if (p == 0) run.refuse("Filter order is not allowed on Yp Mean due to division by 0.");
      return op.Ypmean_Filter(input, n, p);
    }
    case 12: return op.Median_Filter(input, size(MaskSizeOF, 3, false));
    case 13: return op.Adapt_Median_Filter(input, size(cmbAdaptiveMedian, 3, true));
    case 14: return op.Minimum_Filter(input, size(MaskSizeOF, 0, true));
    case 15: return op.Midpoint_Filter(input, size(MaskSizeOF, 0, true));
    case 16: return op.Maximum_Filter(input, size(MaskSizeOF, 0, true));
    case 17: {
      const int32_t n = size(MaskSizeOF, 0, true);
      const int32_t t = whole(TramSize->text());
      const double side = whole(MaskSizeOF->currentText());
      if (t < 0 || t > (side * side - 1.0) / 2.0) run.refuse("'Trim Size' is beyond the range.");
      return op.Alpha_Filter(input, n, t);
    }
    case 18: {
      const double v = common::toDouble(NoiseVarianceAF->currentText());
      return op.Mmse_Filter(input, v, common::toInt32(KernelSizeMMSEAF->currentText()));
    }
    case 19: {
      const double k1 = common::toDouble(LocalGainAF->currentText());
      const double k2 = common::toDouble(LocalMeanAF->currentText());
      const int32_t k = common::toInt32(KernelSizeAC->currentText());
      const double lo = common::toDouble(LocalGainMinAF->currentText());
      const double hi = common::toDouble(LocalGainMaxAF->currentText());
      return op.Adaptive_Contrast_Filter(input, k1, k2, k, lo, hi);
    }
    default: return 0;
  }
}

}  // namespace forms
