/*
 * Forwards transform, frequency-filter, history and restoration calls to the imaging server, each
 * through a shared helper keyed by the method's own error code. Methods wrapped in copyFirst give
 * the Server the handle their lambda receives. Those wrapped in direct or neutral pass the
 * caller's handles straight through. The DCT and Haar wavelet transforms cast that handle before
 * transforming it. H_image converts its Variant arguments to integers and its integer result back
 * into a Variant.
 */
#include "bridge/families/Transforms.h"

#include "bridge/WrapperFamilies.h"

#include "bridge/Conversions.h"

namespace qelt {

Variant BridgeTransforms::H_image(const Variant& type_, const Variant& height,
                                  const Variant& width) {
  // The three Variants are converted before clearing runs, outside its wrapper.
  const int32_t t = variantToInt32(type_), h = variantToInt32(height), w = variantToInt32(width);
  // The int32 result widens to double without loss, since every 32-bit integer is exact in a
  // double.
  return clearing([&] { return Variant(static_cast<double>(Server.H_image(t, h, w))); });
}

// Fft_Transform and IFft_Transform differ only in the Server call, and neither casts the handle
// first, unlike Dct_Transform.
int32_t BridgeTransforms::Fft_Transform(int32_t image, int32_t block_size) {
  return copyFirst(image, codeOf("Fft_Transform"),
                   [&](int32_t dup) { return Server.Fft_Transform(dup, block_size); });
}

int32_t BridgeTransforms::IFft_Transform(int32_t image, int32_t block_size) {
  return copyFirst(image, codeOf("IFft_Transform"),
                   [&](int32_t dup) { return Server.IFft_Transform(dup, block_size); });
}

int32_t BridgeTransforms::Dct_Transform(int32_t image, int32_t block_size) {
  return copyFirst(image, codeOf("Dct_Transform"), [&](int32_t dup) {
    // The cast's result is not used; only the transform's result is returned.
    Server.Cast_Image(dup, 3);
    return Server.Dct_Transform(dup, block_size);
  });
}

int32_t BridgeTransforms::IDct_Transform(int32_t image, int32_t block_size) {
  // No cast is made before the inverse DCT, unlike the forward one.
  return copyFirst(image, codeOf("IDct_Transform"),
                   [&](int32_t dup) { return Server.IDct_Transform(dup, block_size); });
}

int32_t BridgeTransforms::Haar_Transform(int32_t image, int32_t param1, int32_t param2) {
  return copyFirst(image, codeOf("Haar_Transform"),
                   [&](int32_t dup) { return Server.Haar_Transform(dup, param1, param2); });
}

int32_t BridgeTransforms::Walhad_Transform(int32_t image, int32_t param1, int32_t param2) {
  return copyFirst(image, codeOf("Walhad_Transform"),
                   [&](int32_t dup) { return Server.Walhad_Transform(dup, param1, param2); });
}

int32_t BridgeTransforms::Wavhaar_Transform(int32_t image, int32_t param1, int32_t param2) {
  return copyFirst(image, codeOf("Wavhaar_Transform"), [&](int32_t dup) {
    // As in Dct_Transform, the cast comes first and its result is not used.
    Server.Cast_Image(dup, 3);
    return Server.Wavhaar_Transform(dup, param1, param2);
  });
}

int32_t BridgeTransforms::Wavdaub4_Transform(int32_t image, int32_t param1, int32_t param2) {
  // Unlike Wavhaar_Transform, no cast is made and the caller's own handle goes to the Server.
  return direct(codeOf("Wavdaub4_Transform"),
                [&] { return Server.Wavdaub4_Transform(image, param1, param2); });
}

int32_t BridgeTransforms::Fft_Phase(int32_t image, int32_t remap_norm, double k) {
  return direct(codeOf("Fft_Phase"), [&] { return Server.Fft_Phase(image, remap_norm, k); });
}

int32_t BridgeTransforms::Log_Remap(int32_t image, int32_t band) {
  return direct(codeOf("Log_Remap"), [&] { return Server.Log_Remap(image, band); });
}

int32_t BridgeTransforms::history_create(int32_t prog, int32_t type_, float value) {
  // history_create takes one float value and history_create2 two ints; both reach the Server
  // unchanged through direct.
  return direct(codeOf("history_create"),
                [&] { return Server.history_create(prog, type_, value); });
}

int32_t BridgeTransforms::history_create2(int32_t prog, int32_t type_, int32_t value1, int32_t value2) {
  return direct(codeOf("history_create2"),
                [&] { return Server.history_create2(prog, type_, value1, value2); });
}

void BridgeTransforms::History_Add(int32_t input_im, int32_t input_history) {
  // History_Add returns nothing, because neutral wraps a lambda that returns void, so callers get
  // no result to check.
  neutral([&] { Server.History_Add(input_im, input_history); });
}

int32_t BridgeTransforms::History_Check(int32_t image, int32_t program) {
  return direct(codeOf("History_Check"), [&] { return Server.History_Check(image, program); });
}

int32_t BridgeTransforms::History_Get(int32_t image, int32_t program) {
  // History_Get and the History_get_data calls go through direct, so their results reach the
  // caller as the Server returns them.
  return direct(codeOf("History_Get"), [&] { return Server.History_Get(image, program); });
}

int32_t BridgeTransforms::History_get_data(int32_t history, int32_t program) {
  return direct(codeOf("History_get_data"),
                [&] { return Server.History_get_data(history, program); });
}

int32_t BridgeTransforms::History_get_data2(int32_t history, int32_t program, int32_t Index) {
  return direct(codeOf("History_get_data2"),
                [&] { return Server.History_get_data2(history, program, Index); });
}

int32_t BridgeTransforms::History_Delete_Program(int32_t image, int32_t program) {
  // Unlike the other history calls, the deletion goes through neutral rather than direct, and the
  // Server's result is returned.
  return neutral([&] { return Server.History_Delete_Program(image, program); });
}

int32_t BridgeTransforms::Check_xform_history(int32_t image, int32_t filter) {
  return direct(codeOf("Check_xform_history"),
                [&] { return Server.Check_xform_history(image, filter); });
}

int32_t BridgeTransforms::Nonfft_Xformfilter(int32_t image, int32_t block_size, int32_t dc, int32_t filtertype,
                                             int32_t p1, double p2, int32_t order) {
  // p2 stays double, and the Server gets the handle that copyFirst passes in.
  return copyFirst(image, codeOf("Nonfft_Xformfilter"), [&](int32_t dup) {
    return Server.Nonfft_Xformfilter(dup, block_size, dc, filtertype, p1, p2, order);
  });
}

int32_t BridgeTransforms::Ideal_Low(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff) {
  // The ideal, Butterworth and emphasis filters below take the caller's image directly;
  // block_size, dc and the cutoffs pass unchanged to the Server.
  return direct(codeOf("Ideal_Low"),
                [&] { return Server.Ideal_Low(image, block_size, dc, cutoff); });
}

int32_t BridgeTransforms::Butterworth_Low(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff,
                                          int32_t order) {
  return direct(codeOf("Butterworth_Low"),
                [&] { return Server.Butterworth_Low(image, block_size, dc, cutoff, order); });
}

int32_t BridgeTransforms::Ideal_High(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff) {
  return direct(codeOf("Ideal_High"),
                [&] { return Server.Ideal_High(image, block_size, dc, cutoff); });
}

int32_t BridgeTransforms::Butterworth_High(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff,
                                           int32_t order) {
  return direct(codeOf("Butterworth_High"),
                [&] { return Server.Butterworth_High(image, block_size, dc, cutoff, order); });
}

int32_t BridgeTransforms::Ideal_Band_Pass(int32_t image, int32_t block_size, int32_t dc, int32_t inner,
                                          int32_t outer) {
  return direct(codeOf("Ideal_Band_Pass"),
                [&] { return Server.Ideal_Band_Pass(image, block_size, dc, inner, outer); });
}

int32_t BridgeTransforms::Butterworth_Band_Pass(int32_t image, int32_t block_size, int32_t dc, int32_t inner,
                                                int32_t outer, int32_t order) {
  return direct(codeOf("Butterworth_Band_Pass"), [&] {
    return Server.Butterworth_Band_Pass(image, block_size, dc, inner, outer, order);
  });
}

int32_t BridgeTransforms::Ideal_Band_Reject(int32_t image, int32_t block_size, int32_t dc, int32_t inner,
                                            int32_t outer) {
  return direct(codeOf("Ideal_Band_Reject"),
                [&] { return Server.Ideal_Band_Reject(image, block_size, dc, inner, outer); });
}

int32_t BridgeTransforms::Butterworth_Band_Reject(int32_t image, int32_t block_size, int32_t dc, int32_t inner,
                                                  int32_t outer, int32_t order) {
  return direct(codeOf("Butterworth_Band_Reject"), [&] {
    return Server.Butterworth_Band_Reject(image, block_size, dc, inner, outer, order);
  });
}

int32_t BridgeTransforms::High_Freq_Emphasis(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff,
                                             double alfa, int32_t order) {
  return direct(codeOf("High_Freq_Emphasis"), [&] {
    return Server.High_Freq_Emphasis(image, block_size, dc, cutoff, alfa, order);
  });
}

int32_t BridgeTransforms::Notch(std::span<const int32_t> X, std::span<const int32_t> Y,
                                std::span<const int32_t> radius, int32_t image, int32_t number) {
  return copyFirst(image, codeOf("Notch"), [&](int32_t dup) {
    // The Server gets an empty string first and 0 last. X, Y and radius are views passed on
    // without copying, and number travels separately from their sizes.
    return Server.Notch(std::string(), X, Y, radius, dup, number, 0);
  });
}

int32_t BridgeTransforms::Inverse_Xformfilter(int32_t image, int32_t Image1, int32_t choice, double cutoff) {
  // The restoration filters below pass every handle and parameter through direct; Image1, image2
  // and image3 reach the Server in the order given.
  return direct(codeOf("Inverse_Xformfilter"),
                [&] { return Server.Inverse_Xformfilter(image, Image1, choice, cutoff); });
}

int32_t BridgeTransforms::Geometric_Mean(int32_t image, int32_t Image1, int32_t image2, int32_t image3,
                                         double Gamma, double Alpha, int32_t choice, int32_t cutoff) {
  return direct(codeOf("Geometric_Mean"), [&] {
    return Server.Geometric_Mean(image, Image1, image2, image3, Gamma, Alpha, choice, cutoff);
  });
}

int32_t BridgeTransforms::Power_Spect_Eq(int32_t image, int32_t Image1, int32_t image2, int32_t image3,
                                         int32_t choice, int32_t cutoff) {
  return direct(codeOf("Power_Spect_Eq"), [&] {
    return Server.Power_Spect_Eq(image, Image1, image2, image3, choice, cutoff);
  });
}

int32_t BridgeTransforms::Least_Squares(int32_t image, int32_t Image1, int32_t image2, double Gamma,
                                        int32_t choice, int32_t cutoff) {
  return direct(codeOf("Least_Squares"), [&] {
    return Server.Least_Squares(image, Image1, image2, Gamma, choice, cutoff);
  });
}

int32_t BridgeTransforms::Wiener(int32_t image, int32_t Image1, int32_t image2, int32_t image3, int32_t choice,
                                 int32_t cutoff) {
  return direct(codeOf("Wiener"),
                [&] { return Server.Wiener(image, Image1, image2, image3, choice, cutoff); });
}

int32_t BridgeTransforms::Simple_Wiener(int32_t image, int32_t Image1, double k) {
  // k reaches the Server unchanged as a double.
  return direct(codeOf("Simple_Wiener"), [&] { return Server.Simple_Wiener(image, Image1, k); });
}

int32_t BridgeTransforms::Parametric_Wiener(int32_t image, int32_t Image1, int32_t image2, int32_t image3,
                                            double Gamma, int32_t choice, int32_t cutoff) {
  return direct(codeOf("Parametric_Wiener"), [&] {
    return Server.Parametric_Wiener(image, Image1, image2, image3, Gamma, choice, cutoff);
  });
}

int32_t BridgeTransforms::Create_Mask(int32_t mask_width, int32_t mask_height, std::span<const double> mask_array) {
  // mask_array is a view, and width and height are passed separately from its length.
  return direct(codeOf("Create_Mask"),
                [&] { return Server.Create_Mask(mask_width, mask_height, mask_array); });
}

}  // namespace qelt
