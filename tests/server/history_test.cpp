// The processing history through the server's handles, and the chains of
// calls the dialogs make with it.
#include <gtest/gtest.h>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/ops/transforms/transforms.h"
#include "tests/server/transform_fixtures.h"

using namespace qelt;
using namespace qelt::testfx;

namespace {

// One server object shared by every test in this file; each test puts its own images, so no test
// depends on handles that another test made.
ImagingServer S;

// Passes a clone to putImage, so the caller's Image (such as src below) can still be compared with
// results after the server has worked on the stored one.
int32_t put(const Image& im) { return putImage(im.clone()); }

}  // namespace

// A record from history_create holds one float under a program code; History_get_data returns it
// for index 0 or for that same code. A record from history_create2 holds two integers, which
// History_get_data2 reads by position, and positions past the stored ones give 0.
TEST(History, RecordsKeepTheirValues) {
  const int32_t one = S.history_create(41, 2, 256.0f);
  const int32_t two = S.history_create2(49, 2, 1, 3);
  ASSERT_NE(one, 0);
  ASSERT_NE(two, 0);
  EXPECT_NE(one, two);
  EXPECT_EQ(S.History_get_data(one, 0), 256);
  EXPECT_EQ(S.History_get_data(one, 41), 256);
  EXPECT_EQ(S.History_get_data(one, 39), 0);  // another program's value is not this one
  EXPECT_EQ(S.History_get_data2(two, 49, 0), 1);
  EXPECT_EQ(S.History_get_data2(two, 49, 1), 3);
  EXPECT_EQ(S.History_get_data2(two, 49, 2), 0);
  EXPECT_EQ(S.History_get_data2(one, 0, 0), 256);
  EXPECT_EQ(S.History_get_data(0, 0), 0);
  EXPECT_EQ(S.History_get_data(999999, 0), 0);
  EXPECT_EQ(S.History_get_data(S.history_create(41, 2, 1e20f), 0), 0);  // no 32-bit value
}

TEST(History, AddCheckGetAndDelete) {
  const int32_t im = put(noiseImage(4, 4));
  EXPECT_EQ(S.History_Check(im, 39), 0);
  EXPECT_EQ(S.History_Get(im, 39), 0);
  S.History_Add(im, S.history_create(39, 2, 8.0f));
  S.History_Add(im, S.history_create(41, 2, 4.0f));
  S.History_Add(im, S.history_create(39, 2, 16.0f));  // replaces the first record of 39
  EXPECT_EQ(S.History_Check(im, 39), 1);
  EXPECT_EQ(S.History_Check(im, 41), 1);
  // Only two records remain because the second record for 39 took the place of the first instead
  // of being appended.
  EXPECT_EQ(getImage(im)->history.size(), 2u);
  EXPECT_EQ(S.History_get_data(S.History_Get(im, 39), 0), 16);
  EXPECT_EQ(S.Check_xform_history(im, 2), 39);  // the latest transform
  EXPECT_EQ(S.Check_xform_history(im, 1), 41);  // the FFT only
  // A copy keeps the history.
  const int32_t dup = S.Duplicate_Image(im);
  EXPECT_EQ(S.History_Check(dup, 41), 1);
  // The first delete finds the record and answers 1, and the second finds none and answers 0. The
  // duplicate made above still holds its own record for 39.
  EXPECT_EQ(S.History_Delete_Program(im, 39), 1);
  EXPECT_EQ(S.History_Delete_Program(im, 39), 0);
  EXPECT_EQ(S.History_Check(im, 39), 0);
  EXPECT_EQ(S.History_Check(dup, 39), 1);
  // With 39 gone, the latest transform record left is the FFT's 41.
  EXPECT_EQ(S.Check_xform_history(im, 2), 41);
  // Unknown handles and kinds answer 0; a bad record leaves the image alone.
  S.History_Add(im, 0);
  S.History_Add(0, S.history_create(43, 2, 8.0f));
  // Neither bad call changed the history, so the one record for 41 is all that remains.
  EXPECT_EQ(getImage(im)->history.size(), 1u);
  EXPECT_EQ(S.History_Check(0, 41), 0);
  EXPECT_EQ(S.Check_xform_history(im, 7), 0);
  EXPECT_EQ(S.Check_xform_history(put(noiseImage(2, 2)), 2), 0);
  S.Delete_Image(im);
  S.Delete_Image(dup);
}

TEST(History, EveryForwardTransformRecordsItsProgramAndBlock) {
  const int32_t im = put(scene(64, 64));
  struct Case {
    int32_t result;
    int32_t program;
    int value;
  };
  // Each case runs a forward transform on the same input. The expected program codes are 39 for
  // DCT, 41 for FFT, 43 and 45 for Walsh-Hadamard with first argument 1 or 3, and 47 for Haar. The
  // value read back under the program code is the block size.
  const Case cases[] = {
      {S.Dct_Transform(im, 16), 39, 16},       {S.Fft_Transform(im, 32), 41, 32},
      {S.Walhad_Transform(im, 1, 8), 43, 8},   {S.Walhad_Transform(im, 3, 8), 45, 8},
      {S.Haar_Transform(im, 1, 64), 47, 64},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.result, 0);
    EXPECT_EQ(S.Check_xform_history(c.result, 2), c.program);
    EXPECT_EQ(S.History_get_data(S.History_Get(c.result, c.program), c.program), c.value);
  }
  // Wavelet transforms store two integers instead of one float, so their record is read with
  // History_get_data2 by position: the basis first, then the level.
  for (auto [handle, basis] : {std::pair{S.Wavhaar_Transform(im, 1, 16), 1},
                               std::pair{S.Wavdaub4_Transform(im, 1, 16), 2}}) {
    ASSERT_NE(handle, 0);
    const int32_t rec = S.History_Get(handle, 49);
    EXPECT_EQ(S.History_get_data2(rec, 49, 0), basis);
    EXPECT_EQ(S.History_get_data2(rec, 49, 1), 3);  // 64 / 16 = 2^(3-1)
  }
  EXPECT_EQ(S.History_Check(im, 41), 0);  // the input is left alone
}

TEST(History, TheAnalysisInverseChainRestoresTheImage) {
  // Forward transform, the dialog's own record, then the inverse at the block
  // size read back from the record.
  const Image src = scene(48, 40);
  const int32_t im = put(src);
  const int32_t f = S.Fft_Transform(im, 32);
  S.History_Add(f, S.history_create(41, 2, 32.0f));
  ASSERT_EQ(S.History_Check(f, 41), 1);
  // Reading with the program code as the index returns the 32 that the dialog's record stored.
  const int32_t block = S.History_get_data(S.History_Get(f, 41), 41);
  const int32_t back = S.IFft_Transform(f, block);
  ASSERT_NE(back, 0);
  EXPECT_EQ(S.GetNoOfRows_Image(back), 48);
  EXPECT_EQ(S.GetNoOfCols_Image(back), 40);
  EXPECT_EQ(S.History_Check(back, 41), 0);
  // The inverse at the recorded block size must bring back the source within half a grey level
  // RMS.
  EXPECT_LT(rms(getImage(back)->bands[0], src.bands[0]), 0.5);
  // Its phase through the FFT-phase path gives a REAL image of the same size.
  const int32_t phase = S.Fft_Phase(f, 1, -1.0);
  EXPECT_EQ(S.GetDataFormat_Image(phase), COMPLEX);
  EXPECT_EQ(S.GetNoOfRows_Image(S.IFft_Transform(phase, 32)), 48);
  EXPECT_EQ(S.GetDataFormat_Image(S.Fft_Phase(f, 0, 1.0)), REAL);
  EXPECT_NE(S.Log_Remap(f, -1), 0);
  // Log_Remap answers a handle for -1 but 0 for -2.
  EXPECT_EQ(S.Log_Remap(f, -2), 0);
}

TEST(History, TheRestorationChainFindsTheFftRecord) {
  const int32_t im = put(scene(40, 40));
  const int32_t h = S.H_image(2, 5, 5);
  ASSERT_NE(h, 0);
  const int32_t r = S.Inverse_Xformfilter(im, h, 100, 32.0);
  ASSERT_NE(r, 0);
  ASSERT_EQ(S.History_Check(r, 41), 1);
  // The filter's result carries an FFT record whose value equals the result's row count, and that
  // value is used as the block size for the inverse.
  const int32_t block = S.History_get_data(S.History_Get(r, 41), 0);
  EXPECT_EQ(block, S.GetNoOfRows_Image(r));
  const int32_t back = S.IFft_Transform(r, block);
  ASSERT_NE(back, 0);
  EXPECT_EQ(S.GetNoOfRows_Image(back), 40);
  EXPECT_EQ(S.GetNoOfCols_Image(back), 40);
  // The other filters with their images; failures answer 0.
  const int32_t noise = put(noiseImage(40, 40, 5));
  const int32_t orig = put(scene(40, 40));
  EXPECT_NE(S.Geometric_Mean(im, h, noise, orig, 0.5, 0.3, 100, 32), 0);
  EXPECT_NE(S.Power_Spect_Eq(im, h, noise, orig, 0, 0), 0);
  EXPECT_NE(S.Least_Squares(im, h, S.Duplicate_Image(h), 0.5, 100, 32), 0);
  EXPECT_NE(S.Wiener(im, h, noise, orig, 100, 32), 0);
  EXPECT_NE(S.Simple_Wiener(im, h, 1.0), 0);
  EXPECT_NE(S.Parametric_Wiener(im, h, noise, orig, 0.5, 100, 32), 0);
  EXPECT_EQ(S.Parametric_Wiener(im, h, noise, orig, -1.0, 100, 32), 0);
  EXPECT_EQ(S.Wiener(im, h, 0, orig, 100, 32), 0);
  EXPECT_EQ(S.Least_Squares(im, h, 0, 0.5, 100, 32), 0);
  // H_image answers 0 for kind 4, while kind 2 above gave a handle.
  EXPECT_EQ(S.H_image(4, 5, 5), 0);
}

TEST(History, TheNotchChainOnAnyTransform) {
  const Image src = scene(32, 32);
  const int32_t im = put(src);
  const int32_t xs[] = {3}, ys[] = {2}, rs[] = {1};
  for (auto [forward, program] : {std::pair{S.Dct_Transform(im, 32), 39},
                                  std::pair{S.Fft_Transform(im, 32), 41},
                                  std::pair{S.Walhad_Transform(im, 1, 32), 43}}) {
    // The notch chain first finds which transform made the image, then reads that transform's
    // block size at index 0: 32 for each case here.
    const int32_t code = S.Check_xform_history(forward, 2);
    EXPECT_EQ(code, program);
    const int32_t block = S.History_get_data(S.History_Get(forward, code), 0);
    EXPECT_EQ(block, 32);
    const int32_t filtered = S.Notch("", xs, ys, rs, forward, 1, 0);
    ASSERT_NE(filtered, 0);
    EXPECT_EQ(S.Check_xform_history(filtered, 2), program);
    // An empty span of radii makes Notch answer 0.
    EXPECT_EQ(S.Notch("", xs, ys, std::span<const int32_t>(), forward, 1, 0), 0);
  }
}

TEST(History, FrequencyFiltersThroughTheServer) {
  const int32_t f = S.Fft_Transform(put(scene(32, 32)), 16);
  for (int32_t r : {S.Ideal_Low(f, 16, 1, 4), S.Butterworth_Low(f, 16, 1, 4, 2),
                    S.Ideal_High(f, 16, 0, 4), S.Butterworth_High(f, 16, 0, 4, 2),
                    S.Ideal_Band_Pass(f, 16, 0, 2, 6), S.Butterworth_Band_Pass(f, 16, 0, 2, 6, 1),
                    S.Ideal_Band_Reject(f, 16, 1, 2, 6),
                    S.Butterworth_Band_Reject(f, 16, 1, 2, 6, 1),
                    S.High_Freq_Emphasis(f, 16, 1, 4, 1.5, 1)}) {
    ASSERT_NE(r, 0);
    // Every frequency filter keeps the FFT record of its input, so a later inverse can still find
    // the block size.
    EXPECT_EQ(S.History_Check(r, 41), 1);
  }
  EXPECT_EQ(S.Butterworth_Low(f, 16, 1, 4, 0), 0);  // order 0
  EXPECT_EQ(S.Ideal_Band_Pass(f, 16, 0, 6, 2), 0);  // inner above outer
  EXPECT_EQ(S.Ideal_Low(f, 5, 0, 4), 0);            // not the transform's blocks
  const int32_t d = S.Dct_Transform(put(scene(32, 32)), 16);
  // A fourth argument of 1 and of 9 is accepted, while 0 and 10 below answer 0.
  EXPECT_NE(S.Nonfft_Xformfilter(d, 16, 1, 1, 8, 0.0, 0), 0);
  EXPECT_NE(S.Nonfft_Xformfilter(d, 16, 1, 9, 8, 1.5, 2), 0);
  EXPECT_EQ(S.Nonfft_Xformfilter(d, 16, 1, 0, 8, 0.0, 0), 0);
  EXPECT_EQ(S.Nonfft_Xformfilter(d, 16, 1, 10, 8, 0.0, 0), 0);
  const double vals[] = {1, 2, 3, 4};
  // Create_Mask reads rows times columns values. A 2x2 mask uses all four given values; 2x3 would
  // need six and answers 0.
  EXPECT_NE(S.Create_Mask(2, 2, vals), 0);
  EXPECT_EQ(S.Create_Mask(2, 3, vals), 0);
}
