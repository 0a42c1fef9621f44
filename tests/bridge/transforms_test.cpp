// The transform, history, filter and restoration wrappers of QELT_OP: each
// one's family and error code.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "bridge/QELT_OP.h"
#include "server/OpSupport.h"
#include "tests/server/transform_fixtures.h"

using namespace qelt;
using namespace qelt::testfx;

namespace {

// Reads the code as an integer so it compares directly with the int codes in the wrapper table.
int32_t lastError(QELT_OP& q) { return static_cast<int32_t>(q.Get_Last_Error().number()); }

// Handles to the input images shared by every wrapper case; makeImages creates them once per test.
struct Images {
  int32_t gray, spectrum, dct, psf, noise, orig;
};

Images makeImages(QELT_OP& q) {
  Images im{};
  // gray and orig are two separately stored 32x32 scenes, and spectrum and dct are size-16
  // transforms of gray.
  im.gray = putImage(scene(32, 32));
  im.spectrum = q.Fft_Transform(im.gray, 16);
  im.dct = q.Dct_Transform(im.gray, 16);
  // The H_image result serves as the psf input to the restoration wrappers, and its Variant is
  // truncated to a handle.
  im.psf = static_cast<int32_t>(q.H_image(Variant(1), Variant(3), Variant(3)).number());
  im.noise = putImage(noiseImage(32, 32, 3));
  im.orig = putImage(scene(32, 32));
  return im;
}

// One wrapper: its call with good or bad parameters on a given input image.
struct Wrapper {
  const char* name;
  int32_t code;  // code on a 0 result
  // True when the wrapper duplicates its input before running, so input 0 fails in the copy with
  // code 1.
  bool copyFirst;
  // input is 0 to test the no-image case, and good chooses the succeeding or the refused
  // parameters; cases that ignore input read Images fields directly.
  std::function<int32_t(QELT_OP&, const Images&, int32_t input, bool good)> call;
};

// Two notches at (3,2) and (9,9), each with radius 1; the bad Notch case asks for three notches
// from these two-element arrays.
const int32_t kX[] = {3, 9}, kY[] = {2, 9}, kR[] = {1, 1};

// Each entry holds the name, the code expected on a 0 result, the copy-first flag and the call.
const Wrapper kWrappers[] = {
    {"Fft_Transform", 1036, true,
     [](QELT_OP& q, const Images&, int32_t in, bool good) { return q.Fft_Transform(in, good ? 16 : 0); }},
    {"IFft_Transform", 1036, true,
     [](QELT_OP& q, const Images& i, int32_t in, bool good) {
       // in doubles as a flag: nonzero picks the prepared spectrum and 0 passes no image, while
       // size 5 is the refused case.
       return q.IFft_Transform(in ? i.spectrum : 0, good ? 16 : 5);
     }},
    {"Dct_Transform", 1035, true,
     [](QELT_OP& q, const Images&, int32_t in, bool good) { return q.Dct_Transform(in, good ? 8 : 3); }},
    {"IDct_Transform", 1035, true,
     [](QELT_OP& q, const Images& i, int32_t in, bool good) {
       return q.IDct_Transform(in ? i.dct : 0, good ? 16 : 3);
     }},
    {"Haar_Transform", 1036, true,
     [](QELT_OP& q, const Images&, int32_t in, bool good) { return q.Haar_Transform(in, 1, good ? 8 : 6); }},
    {"Walhad_Transform", 1036, true,
     [](QELT_OP& q, const Images&, int32_t in, bool good) { return q.Walhad_Transform(in, good ? 3 : 4, 8); }},
    {"Wavhaar_Transform", 1036, true,
     [](QELT_OP& q, const Images&, int32_t in, bool good) { return q.Wavhaar_Transform(in, good ? 1 : 2, 16); }},
    {"Wavdaub4_Transform", 3, false,
     [](QELT_OP& q, const Images&, int32_t in, bool good) { return q.Wavdaub4_Transform(in, 1, good ? 16 : 0); }},
    {"Fft_Phase", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Fft_Phase(good ? i.spectrum : 0, 1, -1.0); }},
    {"Log_Remap", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Log_Remap(i.spectrum, good ? -1 : -3); }},
    {"history_create", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) {
       // No way to make creation fail: the bad case asks a query that does.
       return good ? q.history_create(41, 2, 8.0f) : q.History_Check(i.gray, 41);
     }},
    {"history_create2", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) {
       // The bad case is History_Get on gray for 49, which answers 0 with code 3.
       return good ? q.history_create2(49, 2, 1, 2) : q.History_Get(i.gray, 49);
     }},
    {"History_Check", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.History_Check(i.spectrum, good ? 41 : 39); }},
    {"History_Get", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.History_Get(i.spectrum, good ? 41 : 39); }},
    {"History_get_data", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) {
       // Chains History_Get on the spectrum for 41 into History_get_data with 0 or 39, so only the
       // outer call's code is checked.
       return q.History_get_data(q.History_Get(i.spectrum, 41), good ? 0 : 39);
     }},
    {"History_get_data2", 3, false,
     [](QELT_OP& q, const Images&, int32_t, bool good) {
       // Creates a fresh history entry on each run, then reads element 1 or 2 of it for 49.
       return q.History_get_data2(q.history_create2(49, 2, 1, 2), 49, good ? 1 : 2);
     }},
    {"Check_xform_history", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Check_xform_history(good ? i.dct : i.gray, 2); }},
    {"Nonfft_Xformfilter", 1036, true,
     [](QELT_OP& q, const Images& i, int32_t in, bool good) {
       // A 0 in the fourth parameter is refused with 1036.
       return q.Nonfft_Xformfilter(in ? i.dct : 0, 16, 1, good ? 1 : 0, 8, 0.0, 0);
     }},
    {"Ideal_Low", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Ideal_Low(i.spectrum, 16, 1, good ? 4 : -4); }},
    {"Butterworth_Low", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Butterworth_Low(i.spectrum, 16, 1, 4, good ? 2 : 0); }},
    {"Ideal_High", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Ideal_High(i.spectrum, good ? 16 : 7, 0, 4); }},
    {"Butterworth_High", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Butterworth_High(i.spectrum, 16, 0, good ? 4 : 0, 2); }},
    {"Ideal_Band_Pass", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Ideal_Band_Pass(i.spectrum, 16, 0, 2, good ? 6 : 1); }},
    {"Butterworth_Band_Pass", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Butterworth_Band_Pass(i.spectrum, 16, 0, 2, good ? 6 : 2, 1); }},
    {"Ideal_Band_Reject", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Ideal_Band_Reject(good ? i.spectrum : 0, 16, 0, 2, 6); }},
    {"Butterworth_Band_Reject", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Butterworth_Band_Reject(i.spectrum, 16, 0, 2, 6, good ? 1 : -1); }},
    {"High_Freq_Emphasis", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.High_Freq_Emphasis(i.spectrum, 16, 1, good ? 4 : 0, 1.5, 1); }},
    {"Notch", 1036, true,
     [](QELT_OP& q, const Images&, int32_t in, bool good) { return q.Notch(kX, kY, kR, in, good ? 2 : 3); }},
    {"Inverse_Xformfilter", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Inverse_Xformfilter(i.gray, good ? i.psf : 0, 100, 32.0); }},
    {"Geometric_Mean", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) {
       // Only the sixth parameter changes between the calls, 0.5 for the good call and 2.0 for the
       // bad one.
       return q.Geometric_Mean(i.gray, i.psf, i.noise, i.orig, 0.5, good ? 0.5 : 2.0, 100, 32);
     }},
    {"Power_Spect_Eq", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) {
       return q.Power_Spect_Eq(i.gray, i.psf, good ? i.noise : 0, i.orig, 100, 32);
     }},
    {"Least_Squares", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) {
       return q.Least_Squares(i.gray, i.psf, i.psf, good ? 0.5 : -0.5, 100, 32);
     }},
    {"Wiener", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) {
       // The bad case passes the spectrum as the original image, and Wiener refuses it.
       return q.Wiener(i.gray, i.psf, i.noise, good ? i.orig : i.spectrum, 100, 32);
     }},
    {"Simple_Wiener", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) { return q.Simple_Wiener(i.gray, i.psf, good ? 0.5 : -1.0); }},
    {"Parametric_Wiener", 3, false,
     [](QELT_OP& q, const Images& i, int32_t, bool good) {
       return q.Parametric_Wiener(i.gray, i.psf, i.noise, i.orig, good ? 0.5 : -1.0, 100, 32);
     }},
    {"Create_Mask", 3, false,
     [](QELT_OP& q, const Images&, int32_t, bool good) {
       const double v[] = {1, 2, 3, 4};
       // The good call asks for 2 by 2, matching the four values in v, and 2 by 3 is the refused
       // case.
       return q.Create_Mask(2, good ? 2 : 3, v);
     }},
};

}  // namespace

// For each wrapper, a refused call sets its code, a good call then clears it to 0, and for
// copy-first wrappers a call with no image then sets 1.
TEST(TransformWrappers, SetTheirCodeOnFailureAndClearItOnSuccess) {
  QELT_OP q;
  const Images im = makeImages(q);
  ASSERT_NE(im.spectrum, 0);
  ASSERT_NE(im.dct, 0);
  ASSERT_NE(im.psf, 0);
  for (const Wrapper& w : kWrappers) {
    SCOPED_TRACE(w.name);
    // The bad call runs first, so the next check proves the good call clears the code rather than
    // inheriting 0.
    EXPECT_EQ(w.call(q, im, im.gray, false), 0);
    EXPECT_EQ(lastError(q), w.code);
    EXPECT_NE(w.call(q, im, im.gray, true), 0);
    EXPECT_EQ(lastError(q), 0);
    if (w.copyFirst) {
      // copy-first: a failed duplicate sets 1 and runs nothing.
      EXPECT_EQ(w.call(q, im, 0, true), 0);
      EXPECT_EQ(lastError(q), 1);
    }
  }
}

TEST(TransformWrappers, NeutralHistoryMethodsLeaveTheCode) {
  QELT_OP q;
  const int32_t im = putImage(scene(8, 8));
  // History_Check on a plain scene answers 0 and sets code 3.
  EXPECT_EQ(q.History_Check(im, 41), 0);
  EXPECT_EQ(lastError(q), 3);
  q.History_Add(im, q.history_create(41, 2, 8.0f));  // history_create clears the code ...
  EXPECT_EQ(lastError(q), 0);
  EXPECT_EQ(q.History_Check(im, 39), 0);
  q.History_Add(im, 0);  // ... History_Add leaves it
  EXPECT_EQ(lastError(q), 3);
  // Deleting entry 41 answers 1 the first time and 0 the second, and neither call changes the 3
  // left by History_Check.
  EXPECT_EQ(q.History_Delete_Program(im, 41), 1);
  EXPECT_EQ(lastError(q), 3);
  EXPECT_EQ(q.History_Delete_Program(im, 41), 0);
  EXPECT_EQ(lastError(q), 3);
}

TEST(TransformWrappers, HistoryCheckAnswersExactlyOne) {
  QELT_OP q;
  const int32_t f = q.Fft_Transform(putImage(scene(16, 16)), 8);
  q.History_Add(f, q.history_create(41, 2, 8.0f));
  // The answer must be exactly 1 when the entry is present, not just any nonzero value.
  EXPECT_EQ(q.History_Check(f, 41), 1);
}

TEST(TransformWrappers, CastingTransformsLeaveTheCallersImageAlone) {
  QELT_OP q;
  const int32_t im = putImage(scene(16, 16));
  const int32_t d = q.Dct_Transform(im, 8);
  const int32_t w = q.Wavhaar_Transform(im, 1, 8);
  ASSERT_NE(d, 0);
  ASSERT_NE(w, 0);
  // The input stays BYTE and gains no entry 39 while both results are FLOAT, so the cast is done
  // on a copy.
  EXPECT_EQ(q.GetDataType_Image(im), BYTE);
  EXPECT_EQ(q.GetDataType_Image(d), FLOAT);
  EXPECT_EQ(q.GetDataType_Image(w), FLOAT);
  EXPECT_EQ(q.History_Check(im, 39), 0);
}

TEST(TransformWrappers, HImageIsClearingAndTakesWholeNumbersFromVariants) {
  QELT_OP q;
  // Presets code 3 so the H_image calls below can be seen to clear it.
  EXPECT_EQ(q.History_Check(putImage(scene(4, 4)), 41), 0);
  ASSERT_EQ(lastError(q), 3);
  // A first argument of 9 gives handle 0, yet the code still ends at 0.
  const Variant bad = q.H_image(Variant(9), Variant(3), Variant(3));
  EXPECT_EQ(bad.number(), 0);
  EXPECT_EQ(lastError(q), 0);  // clearing: even a 0 handle leaves 0
  // The string "1" is read as the number 1, and the rounding of 2.5 to 2 and 3.5 to 4 matches
  // rounding halves to even.
  const Variant h = q.H_image(Variant("1"), Variant(2.5), Variant(3.5));  // 2.5 -> 2, 3.5 -> 4
  ASSERT_NE(h.number(), 0);
  EXPECT_EQ(q.GetNoOfRows_Image(int32_t(h.number())), 2);
  EXPECT_EQ(q.GetNoOfCols_Image(int32_t(h.number())), 4);
  // A non-numeric string or an array argument throws instead of returning a handle.
  EXPECT_THROW(q.H_image(Variant("five"), Variant(3), Variant(3)), std::exception);
  EXPECT_THROW(q.H_image(Variant(std::vector<double>{1, 2}), Variant(3), Variant(3)),
               std::exception);
}

TEST(TransformWrappers, NotchWithOneNotchReadsOnlyTheFirstElements) {
  QELT_OP q;
  const int32_t f = q.Fft_Transform(putImage(scene(16, 16)), 16);
  // One-element arrays with a notch count of 1, so only index 0 of each array is read.
  const int32_t x[] = {10}, y[] = {9}, r[] = {0};
  const int32_t out = q.Notch(x, y, r, f, 1);
  ASSERT_NE(out, 0);
  EXPECT_EQ(lastError(q), 0);
  // Row 9 and column 10 are the notch's y and x, and a radius of 0 still zeroes that pixel.
  EXPECT_EQ(q.GetPixel_Image(out, 9, 10).at(0), 0.0);
  // (16-9, 16-10) = (7, 6) is the mirrored position in the size-16 spectrum, and it is zeroed too.
  EXPECT_EQ(q.GetPixel_Image(out, 16 - 9, 16 - 10).at(0), 0.0);  // the symmetric point
  // An empty radius array with a count of 1 is refused with 1036.
  EXPECT_EQ(q.Notch(x, y, std::span<const int32_t>(), f, 1), 0);
  EXPECT_EQ(lastError(q), 1036);
}
