// The ImagingServer methods of the histogram family and their registration:
// thin wrappers around the pure functions of histogram.h.
#include "server/ops/histogram/histogram.h"

#include "server/OpSupport.h"
#include "server/Registry.h"

namespace qelt {

int32_t ServerHistogram::Histogram_Equalization(int32_t image, int32_t iBand) {
  // iBand 0 on a three-band byte image takes the brightness path of hist::equalize; other values
  // go to perBand.
  return unaryOp("Histogram_Equalization", image,
                 [&](const Image& in) { return hist::equalize(in, iBand); }, iBand);
}

int32_t ServerHistogram::Histogram_Slide(int32_t image, int32_t slideValue) {
  // The integer slide value widens to a double; hist::slide saturates each band to its own type.
  return unaryOp("Histogram_Slide", image,
                 [&](const Image& in) { return hist::slide(in, slideValue); }, slideValue);
}

int32_t ServerHistogram::Histogram_Stretch(int32_t image, int16_t low_limit, int16_t high_limit,
                                           float low_clip, float high_clip) {
  // The int16 limits and float clip fractions widen to doubles. hist::stretch also rejects clips
  // whose sum reaches 1, which the per-argument bounds cannot express.
  return unaryOp(
      "Histogram_Stretch", image,
      [&](const Image& in) { return hist::stretch(in, low_limit, high_limit, low_clip, high_clip); },
      low_limit, high_limit, low_clip, high_clip);
}

int32_t ServerHistogram::Histogram_Local_Equalization(int32_t image, int32_t Blocksize,
                                                      int32_t iBand) {
  // hist::localEqualize rejects a Blocksize below 1 or above 2 max(rows, cols) + 1 on its own,
  // whatever the registration allows.
  return unaryOp("Histogram_Local_Equalization", image,
                 [&](const Image& in) { return hist::localEqualize(in, Blocksize, iBand); },
                 Blocksize, iBand);
}

int32_t ServerHistogram::Histogram_ACE2(int32_t image, int32_t kernel_size, double Local_mean,
                                        double Local_Gain) {
  // The result is FLOAT: meanFactor times the window's box mean plus gain times the difference
  // from it.
  return unaryOp("Histogram_ACE2", image,
                 [&](const Image& in) { return hist::ace2(in, kernel_size, Local_mean, Local_Gain); },
                 kernel_size, Local_mean, Local_Gain);
}

int32_t ServerHistogram::Histogram_logACE(int32_t image, int32_t MaskSize, double Local_mean,
                                          double Local_Gain) {
  // The log form blurs the logarithms of the normalised values, so its local mean is their
  // geometric mean.
  return unaryOp("Histogram_logACE", image,
                 [&](const Image& in) { return hist::logAce(in, MaskSize, Local_mean, Local_Gain); },
                 MaskSize, Local_mean, Local_Gain);
}

int32_t ServerHistogram::Histogram_expACE(int32_t image, int32_t kernel_size, double Local_mean,
                                          double Local_Gain) {
  // The exp form takes the logarithm of the arithmetic box mean of the normalised values.
  return unaryOp(
      "Histogram_expACE", image,
      [&](const Image& in) { return hist::expAce(in, kernel_size, Local_mean, Local_Gain); },
      kernel_size, Local_mean, Local_Gain);
}

int32_t ServerHistogram::Histogram_Specification(int32_t image, const std::string& bandR,
                                                 const std::string& bandG,
                                                 const std::string& bandB) {
  // One formula string per band. A one-band image uses bandR, and bands after the third reuse
  // bandB.
  return unaryOp("Histogram_Specification", image,
                 [&](const Image& in) { return hist::specify(in, bandR, bandG, bandB); }, bandR,
                 bandG, bandB);
}

int32_t ServerHistogram::Linear_Modify_Range(int32_t image, double RangeStart, double RangeEnd,
                                             double InitialValue, double slope, int32_t iChange,
                                             int32_t iBand) {
  return unaryOp(
      "Linear_Modify_Range", image,
      [&](const Image& in) {
        // A non-zero iChange keeps values outside the range; iBand 0 or below changes every band.
        return hist::linearModify(in, RangeStart, RangeEnd, InitialValue, slope, iChange != 0,
                                  iBand);
      },
      RangeStart, RangeEnd, InitialValue, slope, iChange, iBand);
}

int32_t ServerHistogram::Gray_Level_Multiplication(int32_t image, float Multiplier,
                                                   int32_t choice) {
  // A non-zero choice asks for BYTE clipping, which hist::grayMultiply rejects for complex data.
  // Otherwise the result is FLOAT, or DOUBLE for DOUBLE input.
  return unaryOp("Gray_Level_Multiplication", image,
                 [&](const Image& in) { return hist::grayMultiply(in, Multiplier, choice != 0); },
                 Multiplier, choice);
}

int32_t ServerHistogram::Get_Histogram_Image(int32_t image) {
  return unaryOp("Get_Histogram_Image", image, [](const Image& in) {
    // Refuses complex data before drawing. get_hist_real below draws the same picture but accepts
    // complex bands as magnitudes.
    require(!in.complex(), "complex data");
    return hist::histogramImage(in);
  });
}

int32_t ServerHistogram::get_hist_real(int32_t image) {
  // No extra checks here, so complex images reach histogramImage and are drawn from their
  // magnitude.
  return unaryOp("get_hist_real", image, [](const Image& in) { return hist::histogramImage(in); });
}

int32_t ServerHistogram::Spec_Hist_Image(int32_t image, const std::string& bandR,
                                         const std::string& bandG, const std::string& bandB) {
  // The image supplies only the band count; the drawings come from the formulas alone.
  return unaryOp("Spec_Hist_Image", image,
                 [&](const Image& in) { return hist::specHistogramImage(in, bandR, bandG, bandB); },
                 bandR, bandG, bandB);
}

int32_t ServerHistogram::Graylevel_Remap(int32_t image, int32_t bandR, int32_t bandG,
                                         int32_t bandB) {
  // The three integers choose a curve per output band; the registration below limits each to 0..4.
  return unaryOp("Graylevel_Remap", image,
                 [&](const Image& in) { return hist::graylevelRemap(in, bandR, bandG, bandB); },
                 bandR, bandG, bandB);
}

int32_t ServerHistogram::Intensity_Slicing(int32_t image, std::span<const int32_t> lookup_table,
                                           int32_t options) {
  // A non-zero options value is passed on as true.
  return unaryOp(
      "Intensity_Slicing", image,
      [&](const Image& in) { return hist::intensitySlice(in, lookup_table, options != 0); },
      lookup_table, options);
}

int32_t ServerHistogram::P_Remap(int32_t image, std::span<const int32_t> lData) {
  // This one does not use unaryOp. It logs its own arguments and returns -1 when getImage gives no
  // image, and -1 is also the fallback value passed to guarded.
  logOp("P_Remap", image, lData);
  ImagePtr in = getImage(image);
  if (!in) return -1;
  return guarded<int32_t>("P_Remap", -1, [&] { return putImage(hist::pseudoRemap(*in, lData)); });
}

int32_t ServerHistogram::Pseudo_Freq(int32_t image, int32_t Lowcut, int32_t Highcut,
                                     int32_t Lowpass_color, int32_t Bandpass_color,
                                     int32_t Highpass_color) {
  return unaryOp(
      "Pseudo_Freq", image,
      [&](const Image& in) {
        // The two cut radii and the three band numbers are passed through unchanged.
        return hist::pseudoFreq(in, Lowcut, Highcut, Lowpass_color, Bandpass_color,
                                Highpass_color);
      },
      Lowcut, Highcut, Lowpass_color, Bandpass_color, Highpass_color);
}

// Binds each operation name to its member function of ImagingServer, with argument descriptions
// and bounds such as from, upTo, below, range and choose.
void registerHistogramOps(OpTable& t) {
  using S = ImagingServer;
  // iBand runs from 0 to the image's band count, matching the 0-means-whole-picture rule in
  // hist::equalize.
  t.image("Histogram_Equalization", &S::Histogram_Equalization,
          {img("image", "image", kRealTypes),
           arg("iBand", "band: 0 the whole picture (a three-band image's brightness), else that band").from(0).upTo(Rule::Bands)});
  t.image("Histogram_Slide", &S::Histogram_Slide,
          {img("image", "image", kRealTypes),
           arg("slideValue", "amount added to every value (saturated to the data type)")});
  // Each clip fraction is bounded on its own to [0, 1); their sum is left to hist::stretch.
  t.image("Histogram_Stretch", &S::Histogram_Stretch,
          {img("image", "image", kRealTypes),
           arg("low_limit", "level the low end is stretched to"),
           arg("high_limit", "level the high end is stretched to"),
           arg("low_clip", "fraction of pixels clipped at the low end, low_clip + high_clip < 1 (0.025 = 2.5 %)").from(0).below(1),
           arg("high_clip", "fraction clipped at the high end").from(0).below(1)});
  // The window side has a lower bound of 1 here, and an upper bound tied to the image through
  // Rule::Window.
  t.image("Histogram_Local_Equalization", &S::Histogram_Local_Equalization,
          {img("image", "image", kRealTypes),
           arg("Blocksize", "window side").from(1).upTo(Rule::Window),
           arg("iBand", "band: 0 the whole picture, else that band").from(0).upTo(Rule::Bands)});
  // kernel_size is bounded like the local-equalisation window; the two factors have no bounds here
  // and are only checked for being finite in ace.
  t.image("Histogram_ACE2", &S::Histogram_ACE2,
          {img("image", "image; result FLOAT", kRealTypes),
           arg("kernel_size", "window side").from(1).upTo(Rule::Window),
           arg("Local_mean", "weight of the local mean"),
           arg("Local_Gain", "gain of the difference from the local mean")});
  t.image("Histogram_logACE", &S::Histogram_logACE,
          {img("image", "image; result FLOAT; on logarithms", kRealTypes),
           arg("MaskSize", "window side").from(1).upTo(Rule::Window),
           arg("Local_mean", "weight of the local mean"),
           arg("Local_Gain", "gain of the difference from the local mean")});
  t.image("Histogram_expACE", &S::Histogram_expACE,
          {img("image", "image; result FLOAT", kRealTypes),
           arg("kernel_size", "window side").from(1).upTo(Rule::Window),
           arg("Local_mean", "exponent of the local mean"),
           arg("Local_Gain", "exponent of the ratio to the local mean")});
  // Each band's target histogram is given as a formula in x over 0..255.
  t.image("Histogram_Specification", &S::Histogram_Specification,
          {img("image", "image", kRealTypes),
           arg("bandR", "target histogram of band 1 as a formula of the level x, 0..255 (e.g. \"sin(0.025*x)\"; sin cos tan exp log sqrt abs ramp step ...)"),
           arg("bandG", "formula of band 2"),
           arg("bandB", "formula of band 3 (a one-band image uses bandR)")});
  // iBand has no lower bound, since linearModify treats 0 and below as every band.
  t.image("Linear_Modify_Range", &S::Linear_Modify_Range,
          {img("image", "image", kRealTypes),
           arg("RangeStart", "start of the value range changed, <= RangeEnd"),
           arg("RangeEnd", "end of the range"),
           arg("InitialValue", "value the range start maps to"),
           arg("slope", "slope of the mapping"),
           arg("iChange", "iChange").flag("keeps values outside the range", "sets them to 0"),
           arg("iBand", "band: 0 (or less) every band, else that band").upTo(Rule::Bands)});
  // choice is a flag: non-zero gives BYTE, zero gives FLOAT.
  t.image("Gray_Level_Multiplication", &S::Gray_Level_Multiplication,
          {img("image", "image", kRealTypes),
           arg("Multiplier", "factor every value is multiplied by"),
           arg("choice", "choice").flag("gives BYTE clipped to 0..255 (not for COMPLEX)", "gives FLOAT")});
  // Only real types are accepted, matching the complex check in Get_Histogram_Image.
  t.image("Get_Histogram_Image", &S::Get_Histogram_Image,
          {img("image", "image; a 256 x 512 drawing per band", kRealTypes)});
  // Registered without kRealTypes, so any image type reaches get_hist_real.
  t.image("get_hist_real", &S::get_hist_real,
          {img("image", "image, any (COMPLEX: magnitude); a 256 x 512 drawing per band")});
  t.image("Spec_Hist_Image", &S::Spec_Hist_Image,
          {img("image", "image; drawings of the target histograms", kRealTypes),
           arg("bandR", "target formula of band 1 (see Histogram_Specification)"),
           arg("bandG", "formula of band 2"),
           arg("bandB", "formula of band 3")});
  t.image("Graylevel_Remap", &S::Graylevel_Remap,
          {img("image", "one-band image; result RGB BYTE", kRealTypes),
           arg("bandR", "red curve").choose({{0, "trapezoid"}, {1, "step up"}, {2, "step down"}, {3, "rising line"}, {4, "falling line"}}),
           arg("bandG", "green curve").range(0, 4),
           arg("bandB", "blue curve").range(0, 4)});
  // The table holds four ranges followed by an RGB triple for each range.
  t.image("Intensity_Slicing", &S::Intensity_Slicing,
          {img("image", "one-band image; result RGB BYTE", kRealTypes),
           arg("lookup_table", "20 values: lo1,hi1,..,lo4,hi4 (increasing, lo <= hi < next lo), then r,g,b of ranges 1..4"),
           arg("options", "options").flag("sets levels outside every range to 0", "keeps their grey")});
  // Three runs of 256 levels: red, then green, then blue.
  t.image("P_Remap", &S::P_Remap,
          {img("image", "one-band image; result RGB BYTE", kRealTypes),
           arg("lData", "768 values: red, green and blue output level of each input level 0..255")});
  // The three colour choices name an output band each, and the description requires all three to
  // differ.
  t.image("Pseudo_Freq", &S::Pseudo_Freq,
          {img("image", "one-band image; result RGB BYTE", kRealTypes),
           arg("Lowcut", "low cut radius in frequency samples").from(0),
           arg("Highcut", "high cut radius, >= Lowcut"),
           arg("Lowpass_color", "band of the low-pass part").choose({{0, "red"}, {1, "green"}, {2, "blue"}}),
           arg("Bandpass_color", "band of the band-pass part, all three differ").choose({{0, "red"}, {1, "green"}, {2, "blue"}}),
           arg("Highpass_color", "band of the high-pass part").choose({{0, "red"}, {1, "green"}, {2, "blue"}})});
}

}  // namespace qelt
