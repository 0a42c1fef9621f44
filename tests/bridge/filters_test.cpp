// QELT_OP's noise, filter, sharpening and smoothing wrappers: family and
// code of each, by table; arguments reaching the server in its order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/QELT_OP.h"
#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Store.h"

using namespace qelt;

namespace {

// Builds a 24x24 single-band 8-bit picture, registers it in the Store and returns its handle. The
// fixed seed makes every run see the same pixels, and the uniform range [1, 256) keeps every pixel
// in 1..255.
int32_t addPicture() {
  Image im;
  cv::Mat m(24, 24, CV_8U);
  cv::RNG(5).fill(m, cv::RNG::UNIFORM, 1, 256);
  im.bands = {m};
  return Store::instance().addImage(std::move(im));
}

// Narrows the numeric part of the last error to int32_t so it compares directly with the codes in
// the table; 0 means the last call succeeded.
int32_t code(const QELT_OP& op) { return static_cast<int32_t>(op.Get_Last_Error().number()); }

// CopyFirst wrappers duplicate the caller's image before the server call, so a missing image fails
// at the copy with code 1. Direct wrappers pass the handle straight on and report their own code
// for that failure too.
enum class Family { CopyFirst, Direct };

// One table row. Both callables take the wrapper object and an image handle and return the handle
// the wrapper gave back, which is 0 on failure.
struct WrapperCase {
  const char* name;
  Family family;
  // Expected after a refused call and, for Direct rows only, after a call on handle 0. Several
  // sharpening and smoothing rows share 1036.
  int32_t code;
  std::function<int32_t(QELT_OP&, int32_t)> good;  // a call that succeeds
  std::function<int32_t(QELT_OP&, int32_t)> bad;   // parameters the server refuses
};

// Each row is run in order by FamilyAndCodeOfEveryWrapper against one shared picture. A new
// wrapper needs a row here with its family, its code and at least a good call; bad may be nullptr
// when no refused parameters are tested.
const std::vector<WrapperCase> kCases = {
    {"Speckle_Noise", Family::CopyFirst, 1001, [](QELT_OP& o, int32_t i) { return o.Speckle_Noise(i, 0.1, 0.1); },
     [](QELT_OP& o, int32_t i) { return o.Speckle_Noise(i, 0.6, 0.6); }},
    {"Neg_Exp_Noise", Family::CopyFirst, 1002, [](QELT_OP& o, int32_t i) { return o.Neg_Exp_Noise(i, 10); },
     [](QELT_OP& o, int32_t i) { return o.Neg_Exp_Noise(i, -1); }},
    {"Rayleigh_Noise", Family::CopyFirst, 1003, [](QELT_OP& o, int32_t i) { return o.Rayleigh_Noise(i, 10); },
     [](QELT_OP& o, int32_t i) { return o.Rayleigh_Noise(i, -1); }},
    {"Gaussian_Noise", Family::CopyFirst, 1004, [](QELT_OP& o, int32_t i) { return o.Gaussian_Noise(i, 10, 0); },
     [](QELT_OP& o, int32_t i) { return o.Gaussian_Noise(i, -1, 0); }},
    {"Uniform_Noise", Family::CopyFirst, 1005, [](QELT_OP& o, int32_t i) { return o.Uniform_Noise(i, 10, 0); },
     [](QELT_OP& o, int32_t i) { return o.Uniform_Noise(i, -1, 0); }},
    {"Gamma_Noise", Family::CopyFirst, 1006, [](QELT_OP& o, int32_t i) { return o.Gamma_Noise(i, 10, 2); },
     [](QELT_OP& o, int32_t i) { return o.Gamma_Noise(i, 10, 0); }},
    {"Mean_Filter", Family::CopyFirst, 1007, [](QELT_OP& o, int32_t i) { return o.Mean_Filter(i, 3); },
     [](QELT_OP& o, int32_t i) { return o.Mean_Filter(i, 0); }},
    {"Geometric_Filter", Family::CopyFirst, 1008, [](QELT_OP& o, int32_t i) { return o.Geometric_Filter(i, 3); },
     [](QELT_OP& o, int32_t i) { return o.Geometric_Filter(i, 0); }},
    {"Harmonic_Filter", Family::CopyFirst, 1009, [](QELT_OP& o, int32_t i) { return o.Harmonic_Filter(i, 3); },
     [](QELT_OP& o, int32_t i) { return o.Harmonic_Filter(i, 0); }},
    {"Contra_Filter", Family::CopyFirst, 1010, [](QELT_OP& o, int32_t i) { return o.Contra_Filter(i, 3, 2); },
     [](QELT_OP& o, int32_t i) { return o.Contra_Filter(i, 0, 2); }},
    {"Ypmean_Filter", Family::CopyFirst, 1011, [](QELT_OP& o, int32_t i) { return o.Ypmean_Filter(i, 3, 2); },
     [](QELT_OP& o, int32_t i) { return o.Ypmean_Filter(i, 3, 500); }},
    {"Median_Filter", Family::CopyFirst, 1012, [](QELT_OP& o, int32_t i) { return o.Median_Filter(i, 3); },
     [](QELT_OP& o, int32_t i) { return o.Median_Filter(i, 0); }},
    {"Adapt_Median_Filter", Family::CopyFirst, 1013,
     [](QELT_OP& o, int32_t i) { return o.Adapt_Median_Filter(i, 5); },
     [](QELT_OP& o, int32_t i) { return o.Adapt_Median_Filter(i, 1); }},
    {"Minimum_Filter", Family::CopyFirst, 1014, [](QELT_OP& o, int32_t i) { return o.Minimum_Filter(i, 3); },
     [](QELT_OP& o, int32_t i) { return o.Minimum_Filter(i, -3); }},
    {"Midpoint_Filter", Family::CopyFirst, 1015, [](QELT_OP& o, int32_t i) { return o.Midpoint_Filter(i, 3); },
     [](QELT_OP& o, int32_t i) { return o.Midpoint_Filter(i, 0); }},
    {"Maximum_Filter", Family::CopyFirst, 1016, [](QELT_OP& o, int32_t i) { return o.Maximum_Filter(i, 3); },
     [](QELT_OP& o, int32_t i) { return o.Maximum_Filter(i, 0); }},
    {"Alpha_Filter", Family::CopyFirst, 1017, [](QELT_OP& o, int32_t i) { return o.Alpha_Filter(i, 3, 2); },
     [](QELT_OP& o, int32_t i) { return o.Alpha_Filter(i, 3, 5); }},
    {"Mmse_Filter", Family::CopyFirst, 1038, [](QELT_OP& o, int32_t i) { return o.Mmse_Filter(i, 100, 3); },
     [](QELT_OP& o, int32_t i) { return o.Mmse_Filter(i, -100, 3); }},
    {"Adaptive_Contrast_Filter", Family::CopyFirst, 1037,
     [](QELT_OP& o, int32_t i) { return o.Adaptive_Contrast_Filter(i, 0.5, 1, 3, 0, 5); },
     [](QELT_OP& o, int32_t i) { return o.Adaptive_Contrast_Filter(i, 0.5, 1, 3, 5, 0); }},
    {"Specify_Filter", Family::Direct, 3,
     [](QELT_OP& o, int32_t i) {
       // Nine entries, matching the declared 3 rows by 3 columns.
       const double m[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
       return o.Specify_Filter(i, 3, 3, m, 1);
     },
     [](QELT_OP& o, int32_t i) {
       const double m[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
       // The same kernel seen through a span of only 6 values, fewer than 3*3. The server refuses
       // it, and the row expects code 3.
       return o.Specify_Filter(i, 3, 3, std::span<const double>(m, 6), 1);
     }},
    {"Sharpening_AlgorithmI", Family::Direct, 1036,
     [](QELT_OP& o, int32_t i) { return o.Sharpening_AlgorithmI(i, 1, 1, 3, 0.005, 0.005, 1); },
     [](QELT_OP& o, int32_t i) { return o.Sharpening_AlgorithmI(i, 1, 1, 4, 0.005, 0.005, 1); }},
    {"Sharpening_AlgorithmII", Family::Direct, 1036,
     [](QELT_OP& o, int32_t i) { return o.Sharpening_AlgorithmII(i, 1); }, nullptr},
    {"Highpass_Spatial_Filter", Family::Direct, 1036,
     [](QELT_OP& o, int32_t i) { return o.Highpass_Spatial_Filter(i, 1); }, nullptr},
    {"HighBoost", Family::Direct, 1036, [](QELT_OP& o, int32_t i) { return o.HighBoost(i, 3, 9, Variant(1)); },
     [](QELT_OP& o, int32_t i) { return o.HighBoost(i, 4, 9, Variant(1)); }},
    {"Unsharp_Masking", Family::CopyFirst, 1036,
     [](QELT_OP& o, int32_t i) { return o.Unsharp_Masking(i, 0, 100, 0.01, 0.01); },
     [](QELT_OP& o, int32_t i) { return o.Unsharp_Masking(i, 100, 0, 0.01, 0.01); }},
    {"FFTSharpening", Family::Direct, 1036, [](QELT_OP& o, int32_t i) { return o.FFTSharpening(i, 8, 2, 1); },
     [](QELT_OP& o, int32_t i) { return o.FFTSharpening(i, 0, 2, 1); }},
    {"DCTSharpening", Family::Direct, 1036, [](QELT_OP& o, int32_t i) { return o.DCTSharpening(i, 8, 2, 1); },
     [](QELT_OP& o, int32_t i) { return o.DCTSharpening(i, 8, 0, 1); }},
    {"HighFreq_Emphasize", Family::Direct, 1036,
     [](QELT_OP& o, int32_t i) { return o.HighFreq_Emphasize(i, 2, 8, 2, 0.5, Variant(0)); },
     [](QELT_OP& o, int32_t i) { return o.HighFreq_Emphasize(i, -1, 8, 2, 0.5, Variant(0)); }},
    {"Homomorphic_Sharpen", Family::Direct, 1036,
     [](QELT_OP& o, int32_t i) { return o.Homomorphic_Sharpen(i, 6, 0.9, 1.3, 1); },
     [](QELT_OP& o, int32_t i) { return o.Homomorphic_Sharpen(i, -1, 0.9, 1.3, 1); }},
    {"Gaussian_Blur_Filter", Family::CopyFirst, 1036,
     [](QELT_OP& o, int32_t i) { return o.Gaussian_Blur_Filter(i, 5); },
     [](QELT_OP& o, int32_t i) { return o.Gaussian_Blur_Filter(i, 4); }},
    {"Contra_Harmonic_Filter", Family::CopyFirst, 1036,
     [](QELT_OP& o, int32_t i) { return o.Contra_Harmonic_Filter(i, 3, 2); },
     [](QELT_OP& o, int32_t i) { return o.Contra_Harmonic_Filter(i, 0, 2); }},
    {"FFTSmoothing", Family::Direct, 1036, [](QELT_OP& o, int32_t i) { return o.FFTSmoothing(i, 8, 1); },
     [](QELT_OP& o, int32_t i) { return o.FFTSmoothing(i, -8, 1); }},
    {"DCTSmoothing", Family::Direct, 1036, [](QELT_OP& o, int32_t i) { return o.DCTSmoothing(i, 8, 1); },
     [](QELT_OP& o, int32_t i) { return o.DCTSmoothing(i, 8, -1); }},
};

}  // namespace

// Per row, three calls run in a fixed order on one object and one image: good, bad, then good on
// handle 0. Each call overwrites the last-error code, so each check must follow its own call
// directly.
TEST(FiltersBridge, FamilyAndCodeOfEveryWrapper) {
  QELT_OP op;
  const int32_t img = addPicture();
  // A deep copy, so the comparison below is against a snapshot rather than a header sharing pixels
  // with the stored image.
  const cv::Mat before = getImage(img)->bands[0].clone();
  for (const WrapperCase& wc : kCases) {
    // Adds the wrapper's name to every failure message inside this iteration.
    SCOPED_TRACE(wc.name);
    // Success: a new image, code 0, the caller's image untouched, no
    // duplicate left behind.
    const size_t live = Store::instance().liveImages();
    // With good parameters the result must be a fresh handle: neither 0 nor the input handle.
    const int32_t r = wc.good(op, img);
    EXPECT_NE(r, 0);
    EXPECT_NE(r, img);
    EXPECT_EQ(code(op), 0);
    // Exactly one more live image means a CopyFirst wrapper released its duplicate and kept only
    // the result.
    EXPECT_EQ(Store::instance().liveImages(), live + 1);
    ASSERT_TRUE(getImage(img));
    // An infinity-norm of 0 means every pixel still equals the snapshot, so the wrapper did not
    // write into the caller's image.
    EXPECT_EQ(cv::norm(getImage(img)->bands[0], before, cv::NORM_INF), 0);
    // Freeing the result here is what lets the count at the end of the iteration come back to
    // live.
    op.Delete_Image(r);
    // Parameters the server refuses: 0 and the method's own code.
    if (wc.bad) {
      // Refused parameters give handle 0 rather than an image.
      EXPECT_EQ(wc.bad(op, img), 0);
      EXPECT_EQ(code(op), wc.code);
    }
    // No image: copy-first cannot make its duplicate (code 1); direct
    // hands the handle on and gets 0 back (its own code).
    EXPECT_EQ(wc.good(op, 0), 0);
    // For example, Mean_Filter expects 1 here rather than its own 1007, while Specify_Filter
    // expects 3 and HighBoost expects 1036.
    EXPECT_EQ(code(op), wc.family == Family::CopyFirst ? 1 : wc.code);
    // Back at the starting count: neither the refused call nor the missing-image call left a
    // result or a duplicate behind.
    EXPECT_EQ(Store::instance().liveImages(), live);
  }
}

// Each wrapper result is compared pixel for pixel with a direct server call built from the same
// values rearranged, which pins down how the bridge reorders and fills in arguments.
TEST(FiltersBridge, ArgumentsReachTheServerInItsOrder) {
  QELT_OP op;
  ImagingServer server;
  const int32_t img = addPicture();
  // The ASSERTs return only from the lambda, so one failed pair does not stop the later
  // comparisons.
  auto same = [&](int32_t a, int32_t b, const char* what) {
    ASSERT_NE(a, 0) << what;
    ASSERT_NE(b, 0) << what;
    EXPECT_EQ(cv::norm(getImage(a)->bands[0], getImage(b)->bands[0], cv::NORM_INF), 0) << what;
  };
  // Homomorphic: cutoff, lower, higher in; higher, lower, cutoff out.
  same(op.Homomorphic_Sharpen(img, 6, 0.5, 1.8, 0), server.Homomorphic_Sharpen(img, 1.8, 0.5, 6, 0),
       "homomorphic");
  // FFT and DCT sharpening and smoothing: transform 0 or 1, Butterworth,
  // the DC kept.
  same(op.FFTSharpening(img, 8, 2, 1), server.Xform_Sharpening(img, 0, 8, 1, 2, 1, 1), "fft sharpening");
  // The DCT form differs from the FFT form only in transform selector 1. The trailing 0 shows the
  // last wrapper argument passes through unchanged.
  same(op.DCTSharpening(img, 8, 2, 0), server.Xform_Sharpening(img, 1, 8, 1, 2, 1, 0), "dct sharpening");
  // The wrapper's 8 and 3 land third and fifth; the bridge supplies the 1 between them and the
  // trailing 1.
  same(op.FFTSmoothing(img, 8, 3), server.Xform_Smoothing(img, 0, 8, 1, 3, 1), "fft smoothing");
  same(op.DCTSmoothing(img, 8, 3), server.Xform_Smoothing(img, 1, 8, 1, 3, 1), "dct smoothing");
  // Contra_Harmonic_Filter is Contra_Filter under another code.
  same(op.Contra_Harmonic_Filter(img, 3, 2), op.Contra_Filter(img, 3, 2), "contra");
  // Even with a last argument of 0 the contra-harmonic wrapper still returns an image.
  EXPECT_NE(op.Contra_Harmonic_Filter(img, 3, 0), 0);
  // Clip fractions pass as float32: the float nearest 0.005.
  same(op.Sharpening_AlgorithmI(img, 0, 2, 3, 0.005, 0.01, 0),
       server.Sharpening_AlgorithmI(img, 0, 2, 3, 0.005f, 0.01f, 0), "sharpening I");
  // Unsharp masking passes all four values in the same order with no conversion.
  same(op.Unsharp_Masking(img, 10, 200, 0.02, 0.03), server.Unsharp_Masking(img, 10, 200, 0.02, 0.03),
       "unsharp");
}

// Checks the Variant flags of HighBoost and HighFreq_Emphasize. Numbers and numeric strings become
// whole numbers, rounding halves to even; an empty Variant is 0. A non-numeric string throws
// invalid_argument, and a value outside the integer range throws overflow_error.
TEST(FiltersBridge, VariantFlagsTakenAsWholeNumbers) {
  QELT_OP op;
  const int32_t img = addPicture();
  // Added to the original the result is BYTE, alone FLOAT.
  auto same = [&](int32_t a, int32_t b) {
    const cv::Mat &x = getImage(a)->bands[0], &y = getImage(b)->bands[0];
    // Type is compared as well as pixels, because the flag decides whether the result is BYTE or
    // FLOAT.
    return x.type() == y.type() && cv::norm(x, y, cv::NORM_INF) == 0;
  };
  // Reference results for flag 1 and flag 0; every later case is matched against one of these.
  const int32_t on = op.HighBoost(img, 3, 9, Variant(1)), off = op.HighBoost(img, 3, 9, Variant(0));
  EXPECT_TRUE(same(op.HighBoost(img, 3, 9, Variant("1")), on));
  EXPECT_TRUE(same(op.HighBoost(img, 3, 9, Variant(0.5)), off));  // halves to even: 0
  // 1.5 rounds to the even neighbour 2, so it is compared with an explicit 2 rather than with on.
  EXPECT_TRUE(same(op.HighBoost(img, 3, 9, Variant(1.5)), op.HighBoost(img, 3, 9, Variant(2))));
  EXPECT_TRUE(same(op.HighBoost(img, 3, 9, Variant()), off));
  // Guards the checks above: if on and off were equal, matching either one would prove nothing.
  EXPECT_FALSE(same(on, off));
  // -0.4 rounds to 0, so the flag works the same as an explicit 0.
  EXPECT_TRUE(same(op.HighFreq_Emphasize(img, 0, 8, 2, 0.5, Variant(-0.4)),
                   op.HighFreq_Emphasize(img, 0, 8, 2, 0.5, Variant(0))));
  EXPECT_THROW(op.HighBoost(img, 3, 9, Variant("yes")), std::invalid_argument);
  // 3e10 is beyond the int32_t maximum of about 2.1e9.
  EXPECT_THROW(op.HighBoost(img, 3, 9, Variant(3e10)), std::overflow_error);
}

TEST(FiltersBridge, SpeckleFailureShowsTheProbabilityMessage) {
  QELT_OP op;
  const int32_t img = addPicture();
  // 0.7 + 0.4 = 1.1 exceeds 1, so the server refuses the probabilities.
  EXPECT_EQ(op.Speckle_Noise(img, 0.7, 0.4), 0);
  EXPECT_EQ(op.Get_Error_String(static_cast<int16_t>(code(op))),
            "The sum of salt noise probability and pepper noise probability should not be greater "
            "than 1.");
  EXPECT_EQ(op.Uniform_Noise(img, -1, 0), 0);
  // rfind with start 0 is a starts-with test: the Uniform_Noise failure text begins with "error
  // 1005" rather than a specific sentence.
  EXPECT_EQ(op.Get_Error_String(static_cast<int16_t>(code(op))).rfind("error 1005", 0), 0u);
}
