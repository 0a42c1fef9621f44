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
  t.image("Histogram_Equalization", &S::Histogram_Equalization, "@image iBand");
  t.image("Histogram_Slide", &S::Histogram_Slide, "@image slideValue");
  t.image("Histogram_Stretch", &S::Histogram_Stretch,
          "@image low_limit high_limit low_clip high_clip");
  t.image("Histogram_Local_Equalization", &S::Histogram_Local_Equalization,
          "@image Blocksize iBand");
  t.image("Histogram_ACE2", &S::Histogram_ACE2, "@image kernel_size Local_mean Local_Gain");
  t.image("Histogram_logACE", &S::Histogram_logACE, "@image MaskSize Local_mean Local_Gain");
  t.image("Histogram_expACE", &S::Histogram_expACE, "@image kernel_size Local_mean Local_Gain");
  t.image("Histogram_Specification", &S::Histogram_Specification, "@image bandR bandG bandB");
  t.image("Linear_Modify_Range", &S::Linear_Modify_Range,
          "@image RangeStart RangeEnd InitialValue slope iChange iBand");
  t.image("Gray_Level_Multiplication", &S::Gray_Level_Multiplication, "@image Multiplier choice");
  t.image("Get_Histogram_Image", &S::Get_Histogram_Image, "@image");
  t.image("get_hist_real", &S::get_hist_real, "@image");
  t.image("Spec_Hist_Image", &S::Spec_Hist_Image, "@image bandR bandG bandB");
  t.image("Graylevel_Remap", &S::Graylevel_Remap, "@image bandR bandG bandB");
  t.image("Intensity_Slicing", &S::Intensity_Slicing, "@image lookup_table options");
  t.image("P_Remap", &S::P_Remap, "@image lData");
  t.image("Pseudo_Freq", &S::Pseudo_Freq,
          "@image Lowcut Highcut Lowpass_color Bandpass_color Highpass_color");
}

}  // namespace qelt
