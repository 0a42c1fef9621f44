// The ImagingServer methods of the histogram family and their registration:
// thin wrappers around the pure functions of histogram.h.
#include "server/ops/histogram/histogram.h"

#include "server/OpSupport.h"
#include "server/Registry.h"

namespace qelt {

int32_t ServerHistogram::Histogram_Equalization(int32_t image, int32_t iBand) {
  return unaryOp("Histogram_Equalization", image,
                 [&](const Image& in) { return hist::equalize(in, iBand); }, iBand);
}

int32_t ServerHistogram::Histogram_Slide(int32_t image, int32_t slideValue) {
  return unaryOp("Histogram_Slide", image,
                 [&](const Image& in) { return hist::slide(in, slideValue); }, slideValue);
}

int32_t ServerHistogram::Histogram_Stretch(int32_t image, int16_t low_limit, int16_t high_limit,
                                           float low_clip, float high_clip) {
  return unaryOp(
      "Histogram_Stretch", image,
      [&](const Image& in) { return hist::stretch(in, low_limit, high_limit, low_clip, high_clip); },
      low_limit, high_limit, low_clip, high_clip);
}

int32_t ServerHistogram::Histogram_Local_Equalization(int32_t image, int32_t Blocksize,
                                                      int32_t iBand) {
  return unaryOp("Histogram_Local_Equalization", image,
                 [&](const Image& in) { return hist::localEqualize(in, Blocksize, iBand); },
                 Blocksize, iBand);
}

int32_t ServerHistogram::Histogram_ACE2(int32_t image, int32_t kernel_size, double Local_mean,
                                        double Local_Gain) {
  return unaryOp("Histogram_ACE2", image,
                 [&](const Image& in) { return hist::ace2(in, kernel_size, Local_mean, Local_Gain); },
                 kernel_size, Local_mean, Local_Gain);
}

int32_t ServerHistogram::Histogram_logACE(int32_t image, int32_t MaskSize, double Local_mean,
                                          double Local_Gain) {
  return unaryOp("Histogram_logACE", image,
                 [&](const Image& in) { return hist::logAce(in, MaskSize, Local_mean, Local_Gain); },
                 MaskSize, Local_mean, Local_Gain);
}

int32_t ServerHistogram::Histogram_expACE(int32_t image, int32_t kernel_size, double Local_mean,
                                          double Local_Gain) {
  return unaryOp(
      "Histogram_expACE", image,
      [&](const Image& in) { return hist::expAce(in, kernel_size, Local_mean, Local_Gain); },
      kernel_size, Local_mean, Local_Gain);
}

int32_t ServerHistogram::Histogram_Specification(int32_t image, const std::string& bandR,
                                                 const std::string& bandG,
                                                 const std::string& bandB) {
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
        return hist::linearModify(in, RangeStart, RangeEnd, InitialValue, slope, iChange != 0,
                                  iBand);
      },
      RangeStart, RangeEnd, InitialValue, slope, iChange, iBand);
}

int32_t ServerHistogram::Gray_Level_Multiplication(int32_t image, float Multiplier,
                                                   int32_t choice) {
  return unaryOp("Gray_Level_Multiplication", image,
                 [&](const Image& in) { return hist::grayMultiply(in, Multiplier, choice != 0); },
                 Multiplier, choice);
}

int32_t ServerHistogram::Get_Histogram_Image(int32_t image) {
  return unaryOp("Get_Histogram_Image", image, [](const Image& in) {
    require(!in.complex(), "complex data");
    return hist::histogramImage(in);
  });
}

int32_t ServerHistogram::get_hist_real(int32_t image) {
  return unaryOp("get_hist_real", image, [](const Image& in) { return hist::histogramImage(in); });
}

int32_t ServerHistogram::Spec_Hist_Image(int32_t image, const std::string& bandR,
                                         const std::string& bandG, const std::string& bandB) {
  return unaryOp("Spec_Hist_Image", image,
                 [&](const Image& in) { return hist::specHistogramImage(in, bandR, bandG, bandB); },
                 bandR, bandG, bandB);
}

int32_t ServerHistogram::Graylevel_Remap(int32_t image, int32_t bandR, int32_t bandG,
                                         int32_t bandB) {
  return unaryOp("Graylevel_Remap", image,
                 [&](const Image& in) { return hist::graylevelRemap(in, bandR, bandG, bandB); },
                 bandR, bandG, bandB);
}

int32_t ServerHistogram::Intensity_Slicing(int32_t image, std::span<const int32_t> lookup_table,
                                           int32_t options) {
  return unaryOp(
      "Intensity_Slicing", image,
      [&](const Image& in) { return hist::intensitySlice(in, lookup_table, options != 0); },
      lookup_table, options);
}

int32_t ServerHistogram::P_Remap(int32_t image, std::span<const int32_t> lData) {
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
        return hist::pseudoFreq(in, Lowcut, Highcut, Lowpass_color, Bandpass_color,
                                Highpass_color);
      },
      Lowcut, Highcut, Lowpass_color, Bandpass_color, Highpass_color);
}

void registerHistogramOps(OpTable& t) {
  using S = ImagingServer;
  t.image("Histogram_Equalization", &S::Histogram_Equalization, "@image iBand",
          {"image, not COMPLEX",
           "band: 0 the whole picture (a three-band image's brightness), 1..bands one band"});
  t.image("Histogram_Slide", &S::Histogram_Slide, "@image slideValue",
          {"image, not COMPLEX", "amount added to every value (saturated to the data type)"});
  t.image(
      "Histogram_Stretch", &S::Histogram_Stretch, "@image low_limit high_limit low_clip high_clip",
      {"image, not COMPLEX", "level the low end is stretched to",
       "level the high end is stretched to",
       "fraction of pixels clipped at the low end, >= 0, low_clip + high_clip < 1 (0.025 = 2.5 %)",
       "fraction clipped at the high end, >= 0"});
  t.image("Histogram_Local_Equalization", &S::Histogram_Local_Equalization,
          "@image Blocksize iBand",
          {"image, not COMPLEX", "window side, 1..2 max(rows, cols) + 1",
           "band: 0 the whole picture, 1..bands one band"});
  t.image("Histogram_ACE2", &S::Histogram_ACE2, "@image kernel_size Local_mean Local_Gain",
          {"image, not COMPLEX; result FLOAT", "window side, 1..2 max(rows, cols) + 1",
           "weight of the local mean", "gain of the difference from the local mean"});
  t.image(
      "Histogram_logACE", &S::Histogram_logACE, "@image MaskSize Local_mean Local_Gain",
      {"image, not COMPLEX; result FLOAT; on logarithms", "window side, 1..2 max(rows, cols) + 1",
       "weight of the local mean", "gain of the difference from the local mean"});
  t.image("Histogram_expACE", &S::Histogram_expACE, "@image kernel_size Local_mean Local_Gain",
          {"image, not COMPLEX; result FLOAT", "window side, 1..2 max(rows, cols) + 1",
           "exponent of the local mean", "exponent of the ratio to the local mean"});
  t.image("Histogram_Specification", &S::Histogram_Specification, "@image bandR bandG bandB",
          {"image, not COMPLEX",
           "target histogram of band 1 as a formula of the level x, 0..255 (e.g. \"sin(0.025*x)\"; "
           "sin cos tan exp log sqrt abs ramp step ...)",
           "formula of band 2", "formula of band 3 (a one-band image uses bandR)"});
  t.image("Linear_Modify_Range", &S::Linear_Modify_Range,
          "@image RangeStart RangeEnd InitialValue slope iChange iBand",
          {"image, not COMPLEX", "start of the value range changed, <= RangeEnd",
           "end of the range", "value the range start maps to", "slope of the mapping",
           "1 keeps values outside the range, 0 sets them to 0",
           "band: <= 0 every band, 1..bands one band"});
  t.image("Gray_Level_Multiplication", &S::Gray_Level_Multiplication, "@image Multiplier choice",
          {"image, any", "factor every value is multiplied by",
           "1 gives BYTE clipped to 0..255 (not for COMPLEX), 0 gives FLOAT"});
  t.image("Get_Histogram_Image", &S::Get_Histogram_Image, "@image",
          {"image, not COMPLEX; a 256 x 512 drawing per band"});
  t.image("get_hist_real", &S::get_hist_real, "@image",
          {"image, any (COMPLEX: magnitude); a 256 x 512 drawing per band"});
  t.image("Spec_Hist_Image", &S::Spec_Hist_Image, "@image bandR bandG bandB",
          {"image, not COMPLEX; drawings of the target histograms",
           "target formula of band 1 (see Histogram_Specification)", "formula of band 2",
           "formula of band 3"});
  t.image("Graylevel_Remap", &S::Graylevel_Remap, "@image bandR bandG bandB",
          {"one-band image; result RGB BYTE",
           "red curve: 0 trapezoid, 1 step up, 2 step down, 3 rising line, 4 falling line",
           "green curve, 0..4", "blue curve, 0..4"});
  t.image(
      "Intensity_Slicing", &S::Intensity_Slicing, "@image lookup_table options",
      {"one-band image; result RGB BYTE",
       "20 values: lo1,hi1,..,lo4,hi4 (increasing, lo <= hi < next lo), then r,g,b of ranges 1..4",
       "1 sets levels outside every range to 0, 0 keeps their grey"});
  t.image("P_Remap", &S::P_Remap, "@image lData",
          {"one-band image; result RGB BYTE",
           "768 values: red, green and blue output level of each input level 0..255"});
  t.image(
      "Pseudo_Freq", &S::Pseudo_Freq,
      "@image Lowcut Highcut Lowpass_color Bandpass_color Highpass_color",
      {"one-band image; result RGB BYTE", "low cut radius in frequency samples, >= 0",
       "high cut radius, >= Lowcut", "band of the low-pass part: 0 red, 1 green, 2 blue",
       "band of the band-pass part, 0..2, all three differ", "band of the high-pass part, 0..2"});
}

}  // namespace qelt
