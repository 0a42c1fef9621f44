/*
 * Passes the server's histogram, contrast, remap and pseudocolour calls through the bridge, and
 * adds two services of its own: the result keys of the enhancement and compression dialogs, and
 * loading a mapping file for P_Remap. Each image method picks a helper by how it treats the image.
 * copyFirst hands the server a handle it supplies, probeCopy's lambda uses the caller's handle,
 * and direct and neutral call the server with the caller's arguments. Double clip limits and
 * multipliers are narrowed with toSingle before any helper runs, so an overflow throws before a
 * copy is made or the server is called.
 */
#include "bridge/families/Histogram.h"

#include "bridge/WrapperFamilies.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "fileio/SafeFile.h"

namespace qelt {

namespace {

constexpr size_t kMapFileBytes = 769;  // three 256-level tables and one unused byte
// 3 × 256 = 768 bytes are copied into the table; the file's final byte never reaches P_Remap.
constexpr size_t kMapTableBytes = 768;

// The "enhancement" list holds 53 entries: these 33 keys, then empty texts.
constexpr size_t kEnhancementEntries = 53;
const std::array<const char*, 33> kEnhancementKeys = {
    "histeq",        "histslide",    "hist_stretch",   "hist_shrink",      "localeq",
    "ace",           "aceII",        "logace",         "expace",           "hist_spec",
    "linear_mod",    "graylevel",    "pseudo_freq",    "minimum_filter",   "pseudo_remap",
    "sharp1",        "sharp2",       "highpass",       "highboost",        "unsharp",
    "fftsharp",      "dctsharp",     "highfreq_emph",  "homomorphic",      "mean",
    "median",        "midpoint",     "gaussian",       "contral_harmonic", "ypmean",
    "fftsmooth",     "dctsmooth",    "pseudo_remap2"};

// The "compression" list holds 55 entries: these 20 keys, then empty texts.
constexpr size_t kCompressionEntries = 55;
const std::array<const char*, 20> kCompressionKeys = {
    "gray2bin", "bin2gray", "spatial", "gray_quant", "BRLClossy", "huffman",
    "ziv_lempel", "dpc", "btc", "mbtc", "pmbtc", "jpeg", "dwRLC", "dpclossy",
    "zonal", "fractal", "vq", "xvq", "transform_compress", "bitplane"};

}  // namespace

std::string BridgeHistogram::getNameString(int16_t tag, const std::string& Group) const {
  // Tags outside 1..entries, and the empty tail of each list, give "".
  auto pick = [&](const auto& keys, size_t entries) -> std::string {
    // tag < 1 is tested first, so a negative int16 never reaches the size_t cast. For
    // "compression", tag 20 gives keys[19], "bitplane", while tags 21 to 55 pass the entries bound
    // but fail keys.size() and give an empty text.
    if (tag < 1 || static_cast<size_t>(tag) > entries || static_cast<size_t>(tag) > keys.size())
      return "";
    return keys[tag - 1];
  };
  // Group must match exactly, case included, so "Enhancement" gives an empty text.
  if (Group == "enhancement") return pick(kEnhancementKeys, kEnhancementEntries);
  if (Group == "compression") return pick(kCompressionKeys, kCompressionEntries);
  return "";
}

int32_t BridgeHistogram::PseudoRemap(int32_t inputImage, const std::string& sFileName) {
  // The table holds 769 zero-filled ints. Only the first 768 are set from the file, so the last
  // one always reaches P_Remap as 0.
  std::vector<int32_t> table(kMapFileBytes, 0);
  try {
    // The buffer starts zeroed, so bytes a short read leaves unfilled are zeros, not leftovers.
    std::array<uint8_t, kMapFileBytes> buffer{};
    {
      // A regular file only (a named pipe or a device would block or never
      // end), and no more than one map's bytes of it.
      uint64_t size = 0;
      // The inner braces end the FdCloser's lifetime after the read, before the table is built and
      // the server is called.
      fileio::FdCloser file{fileio::openRegularFile(sFileName, size)};
      // A negative descriptor means the open failed. Throwing sends it to the catch below, the
      // same path as a short file.
      if (file.fd < 0) throw std::runtime_error("cannot open");
      // The read asks for at most buffer.size() bytes, so bytes past 769 in a longer file are
      // never read.
      const int64_t got = fileio::readUpTo(file.fd, buffer.data(), buffer.size());
      // The last byte is not used, so a 768-byte file is whole; a shorter one
      // would leave levels silently black and is refused.
      if (got < static_cast<int64_t>(kMapTableBytes)) throw std::runtime_error("mapping file too short");
    }
    // Each byte is widened to an int32 in file order: bytes 0 to 255 fill table[0..255], and so
    // on. How the three tables are split is left to the server.
    for (size_t i = 0; i < kMapTableBytes; ++i)
      table[i] = buffer[i];
    const int32_t r = P_Remap(inputImage, std::span<const int32_t>(table.data(), table.size()));
    // Here -1 from P_Remap marks failure and sets PseudoRemap's code; any other value clears the
    // code.
    LastError = r == -1 ? codeOf("PseudoRemap") : 0;
    return r;
  } catch (const std::exception&) {
    if (messageHook_) messageHook_("Could not load mapping file " + sFileName);
    return -1;
  }
}

float BridgeHistogram::toSingle(double v) {
  // Infinities and NaN pass the finite test and are cast as they are. Only a finite value beyond
  // float's largest, such as 1e39, throws.
  if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
    throw std::overflow_error("value does not fit a single-precision number");
  return static_cast<float>(v);
}

int32_t BridgeHistogram::Histogram_Equalization(int32_t inputImage, int32_t iBand) {
  return copyFirst(inputImage, codeOf("Histogram_Equalization"),
                   [&](int32_t dup) { return Server.Histogram_Equalization(dup, iBand); });
}

int32_t BridgeHistogram::Histogram_Slide(int32_t inputImage, int32_t slideValue) {
  return copyFirst(inputImage, codeOf("Histogram_Slide"),
                   [&](int32_t dup) { return Server.Histogram_Slide(dup, slideValue); });
}

int32_t BridgeHistogram::Histogram_Stretch(int32_t inputImage, int16_t low_limit, int16_t high_limit,
                                           double low_clip, double high_clip) {
  const float lo = toSingle(low_clip), hi = toSingle(high_clip);
  return copyFirst(inputImage, codeOf("Histogram_Stretch"), [&](int32_t dup) {
    return Server.Histogram_Stretch(dup, low_limit, high_limit, lo, hi);
  });
}

int32_t BridgeHistogram::Histogram_Shrink(int32_t inputImage, int16_t low_limit, int16_t high_limit) {
  return copyFirst(inputImage, codeOf("Histogram_Shrink"), [&](int32_t dup) {
    // This calls the server's stretch but fails with Histogram_Shrink's code, not
    // Histogram_Stretch's.
    return Server.Histogram_Stretch(dup, low_limit, high_limit, 0.0f, 0.0f);
  });
}

int32_t BridgeHistogram::Histogram_Local_Equalization(int32_t inputImage, int16_t Blocksize, int32_t iBand) {
  return copyFirst(inputImage, codeOf("Histogram_Local_Equalization"), [&](int32_t dup) {
    return Server.Histogram_Local_Equalization(dup, Blocksize, iBand);
  });
}

int32_t BridgeHistogram::Histogram_Adaptive_Contrast(int32_t inputImage, double Local_Gain, double Local_mean,
                                                     int16_t kernel_size, double min_gain, double max_gain) {
  return copyFirst(inputImage, codeOf("Histogram_Adaptive_Contrast"), [&](int32_t dup) {
    // The server's filter is called directly, not through BridgeFilters::Adaptive_Contrast_Filter,
    // and it fails under this method's code.
    return Server.Adaptive_Contrast_Filter(dup, Local_Gain, Local_mean, kernel_size, min_gain,
                                           max_gain);
  });
}

int32_t BridgeHistogram::Histogram_ACE2(int32_t inputImage, double Local_mean, double Local_Gain,
                                        int16_t kernel_size) {
  return probeCopy(inputImage, codeOf("Histogram_ACE2"), [&] {
    return Server.Histogram_ACE2(inputImage, kernel_size, Local_mean, Local_Gain);
  });
}

int32_t BridgeHistogram::Histogram_logACE(int32_t inputImage, double Local_mean, double Local_Gain,
                                          double MaskSize) {
  // The conversion runs before probeCopy, so a MaskSize that numberToInt32 rejects throws before
  // any copy is attempted.
  const int32_t size = numberToInt32(MaskSize);
  return probeCopy(inputImage, codeOf("Histogram_logACE"), [&] {
    return Server.Histogram_logACE(inputImage, size, Local_mean, Local_Gain);
  });
}

int32_t BridgeHistogram::Histogram_expACE(int32_t inputImage, double Local_mean, double Local_Gain,
                                          int16_t kernel_size) {
  return probeCopy(inputImage, codeOf("Histogram_expACE"), [&] {
    return Server.Histogram_expACE(inputImage, kernel_size, Local_mean, Local_Gain);
  });
}

int32_t BridgeHistogram::Histogram_Specification(int32_t inputImage, const std::string& bandR,
                                                 const std::string& bandG, const std::string& bandB) {
  return copyFirst(inputImage, codeOf("Histogram_Specification"), [&](int32_t dup) {
    // The three band texts go to the server unchanged; this method does not check them.
    return Server.Histogram_Specification(dup, bandR, bandG, bandB);
  });
}

int32_t BridgeHistogram::Linear_Modify_Range(int32_t inputImage, double RangeStart, double RangeEnd,
                                             double InitialValue, double slope, int32_t iChange, int32_t iBand) {
  return copyFirst(inputImage, codeOf("Linear_Modify_Range"), [&](int32_t dup) {
    return Server.Linear_Modify_Range(dup, RangeStart, RangeEnd, InitialValue, slope, iChange,
                                      iBand);
  });
}

int32_t BridgeHistogram::Gray_Level_Multiplication(int32_t inputImage, double Multiplier, int32_t choice) {
  const float m = toSingle(Multiplier);
  // The multiplier is applied to the caller's own image, after its conversion to float.
  return direct(codeOf("Gray_Level_Multiplication"),
                [&] { return Server.Gray_Level_Multiplication(inputImage, m, choice); });
}

int32_t BridgeHistogram::Get_Histogram_Image(int32_t image) {
  return direct(codeOf("Get_Histogram_Image"), [&] { return Server.Get_Histogram_Image(image); });
}

int32_t BridgeHistogram::get_hist_real(int32_t image) {
  return direct(codeOf("get_hist_real"), [&] { return Server.get_hist_real(image); });
}

int32_t BridgeHistogram::Spec_Hist_Image(int32_t image, const std::string& bandR, const std::string& bandG,
                                         const std::string& bandB) {
  return direct(codeOf("Spec_Hist_Image"),
                [&] { return Server.Spec_Hist_Image(image, bandR, bandG, bandB); });
}

int32_t BridgeHistogram::Graylevel_Remap(int32_t image, int32_t bandR, int32_t bandG, int32_t bandB) {
  return direct(codeOf("Graylevel_Remap"),
                [&] { return Server.Graylevel_Remap(image, bandR, bandG, bandB); });
}

int32_t BridgeHistogram::Intensity_Slicing(int32_t image, std::span<const int32_t> lookup_table,
                                           int32_t options) {
  return direct(codeOf("Intensity_Slicing"),
                [&] { return Server.Intensity_Slicing(image, lookup_table, options); });
}

int32_t BridgeHistogram::P_Remap(int32_t inputImage, std::span<const int32_t> lData) {
  // P_Remap passes no failure code of its own, so callers such as PseudoRemap judge its -1 result
  // themselves.
  return clearing([&] { return Server.P_Remap(inputImage, lData); });
}

int32_t BridgeHistogram::Pseudo_Freq(int32_t inputImage, int32_t Lowcut, int32_t Highcut, int32_t Lowpass_color,
                                     int32_t Bandpass_color, int32_t Highpass_color) {
  // neutral is given no codeOf code, unlike the direct calls above.
  return neutral([&] {
    return Server.Pseudo_Freq(inputImage, Lowcut, Highcut, Lowpass_color, Bandpass_color,
                              Highpass_color);
  });
}

}  // namespace qelt
