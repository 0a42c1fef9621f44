// Histogram, remap and pseudocolour methods of QELT_OP, and the result-name
// keys of the enhancement and compression dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "bridge/BridgeCore.h"
#include "bridge/Conversions.h"

namespace qelt {

class BridgeHistogram : public virtual BridgeCore {
 public:
  int32_t Histogram_Equalization(int32_t inputImage, int32_t iBand);
  int32_t Histogram_Slide(int32_t inputImage, int32_t slideValue);
  int32_t Histogram_Stretch(int32_t inputImage, int16_t low_limit, int16_t high_limit,
                            double low_clip, double high_clip);
  // The stretch with both clip fractions 0.
  int32_t Histogram_Shrink(int32_t inputImage, int16_t low_limit, int16_t high_limit);
  int32_t Histogram_Local_Equalization(int32_t inputImage, int16_t Blocksize, int32_t iBand);
  // Passes its arguments in its own order to the adaptive contrast filter.
  int32_t Histogram_Adaptive_Contrast(int32_t inputImage, double Local_Gain, double Local_mean,
                                      int16_t kernel_size, double min_gain, double max_gain);
  // The ACE forms run on the caller's image; the duplicate only proves that a
  // copy can be made. Window size first, then the mean and gain factors.
  int32_t Histogram_ACE2(int32_t inputImage, double Local_mean, double Local_Gain,
                         int16_t kernel_size);
  // MaskSize goes to the nearest int32, a half to the even neighbour.
  int32_t Histogram_logACE(int32_t inputImage, double Local_mean, double Local_Gain,
                           double MaskSize);
  int32_t Histogram_expACE(int32_t inputImage, double Local_mean, double Local_Gain,
                           int16_t kernel_size);
  int32_t Histogram_Specification(int32_t inputImage, const std::string& bandR,
                                  const std::string& bandG, const std::string& bandB);
  int32_t Linear_Modify_Range(int32_t inputImage, double RangeStart, double RangeEnd,
                              double InitialValue, double slope, int32_t iChange, int32_t iBand);
  int32_t Gray_Level_Multiplication(int32_t inputImage, double Multiplier, int32_t choice);
  int32_t Get_Histogram_Image(int32_t image);
  // The histogram drawing of the quick views and the analysis dialog.
  int32_t get_hist_real(int32_t image);
  int32_t Spec_Hist_Image(int32_t image, const std::string& bandR, const std::string& bandG,
                          const std::string& bandB);
  int32_t Graylevel_Remap(int32_t image, int32_t bandR, int32_t bandG, int32_t bandB);
  int32_t Intensity_Slicing(int32_t image, std::span<const int32_t> lookup_table,
                            int32_t options);
  // Reads the 769-byte mapping file and applies its three 256-level tables
  // with P_Remap. -1 on failure (code 1036); when the file cannot be opened
  // or read, or the server call fails, the message "Could not load mapping
  // file <name>" goes to the message hook, -1 is returned and the code is
  // left as it was.
  int32_t PseudoRemap(int32_t inputImage, const std::string& sFileName);
  int32_t P_Remap(int32_t inputImage, std::span<const int32_t> lData);
  int32_t Pseudo_Freq(int32_t inputImage, int32_t Lowcut, int32_t Highcut, int32_t Lowpass_color,
                      int32_t Bandpass_color, int32_t Highpass_color);
  // The key that names a result of the "enhancement" or "compression"
  // dialog, tag counted from 1; an empty text for any other group or a tag
  // outside the list.
  std::string getNameString(int16_t tag, const std::string& Group) const;

  // Where the bridge's own message boxes go: the program sets a function that
  // shows `text` in a message box with an OK button. None by default (the
  // message is dropped).
  using MessageHook = std::function<void(const std::string& text)>;
  void setMessageHook(MessageHook hook) { messageHook_ = std::move(hook); }

 protected:
  // The conversion of the calling convention to a single-precision value; a
  // value that does not fit raises std::overflow_error, as a failed
  // conversion does (whole numbers: numberToInt32).
  static float toSingle(double v);

 private:
  MessageHook messageHook_;
};

}  // namespace qelt
