// Transform, processing-history, frequency-domain filter and restoration
// filter methods of QELT_OP.
#pragma once

#include <span>
#include <string>

#include "bridge/BridgeCore.h"

namespace qelt {

// The class derives virtually from BridgeCore, so several family classes built on BridgeCore can
// be combined into one object that holds a single BridgeCore part. None of its methods is virtual.
class BridgeTransforms : public virtual BridgeCore {
 public:
  // ---- transforms
  int32_t Fft_Transform(int32_t image, int32_t block_size);
  // Takes the same pair of arguments as Fft_Transform: an image handle and a block size.
  int32_t IFft_Transform(int32_t image, int32_t block_size);
  // The duplicate is converted to FLOAT before the transform; the caller's
  // image keeps its data type.
  int32_t Dct_Transform(int32_t image, int32_t block_size);
  int32_t IDct_Transform(int32_t image, int32_t block_size);
  // Haar_Transform, Walhad_Transform and the two wavelet methods below share one signature: an
  // image and two integer parameters in place of a block size.
  int32_t Haar_Transform(int32_t image, int32_t param1, int32_t param2);
  int32_t Walhad_Transform(int32_t image, int32_t param1, int32_t param2);
  // As Dct_Transform: the duplicate, not the caller's image, becomes FLOAT.
  int32_t Wavhaar_Transform(int32_t image, int32_t param1, int32_t param2);
  int32_t Wavdaub4_Transform(int32_t image, int32_t param1, int32_t param2);
  // This is the only transform here that takes a floating-point argument, the double `k`, beside
  // an integer `remap_norm`.
  int32_t Fft_Phase(int32_t image, int32_t remap_norm, double k);
  // `band` is a plain integer. LogRemapBand in common/Globals.h uses -1 for all bands and 0 to 2
  // for red, green and blue.
  int32_t Log_Remap(int32_t image, int32_t band);

  // ---- processing history
  int32_t history_create(int32_t prog, int32_t type_, float value);
  // Unlike history_create, it takes two integer values in place of one float value.
  int32_t history_create2(int32_t prog, int32_t type_, int32_t value1, int32_t value2);
  // This is the only method of the history group that answers nothing.
  void History_Add(int32_t input_im, int32_t input_history);
  int32_t History_Check(int32_t image, int32_t program);
  int32_t History_Get(int32_t image, int32_t program);
  int32_t History_get_data(int32_t history, int32_t program);
  // It takes the same history and program as History_get_data, plus an `Index`.
  int32_t History_get_data2(int32_t history, int32_t program, int32_t Index);
  int32_t History_Delete_Program(int32_t image, int32_t program);
  int32_t Check_xform_history(int32_t image, int32_t filter);

  // ---- frequency-domain filters
  int32_t Nonfft_Xformfilter(int32_t image, int32_t block_size, int32_t dc, int32_t filtertype,
                             int32_t p1, double p2, int32_t order);
  // The ideal filters take whole-number cutoffs and no order. Each Butterworth counterpart adds an
  // integer `order`.
  int32_t Ideal_Low(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff);
  int32_t Butterworth_Low(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff,
                          int32_t order);
  int32_t Ideal_High(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff);
  int32_t Butterworth_High(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff,
                           int32_t order);
  // Band filters take an `inner` and an `outer` radius in place of a single cutoff.
  int32_t Ideal_Band_Pass(int32_t image, int32_t block_size, int32_t dc, int32_t inner,
                          int32_t outer);
  int32_t Butterworth_Band_Pass(int32_t image, int32_t block_size, int32_t dc, int32_t inner,
                                int32_t outer, int32_t order);
  int32_t Ideal_Band_Reject(int32_t image, int32_t block_size, int32_t dc, int32_t inner,
                            int32_t outer);
  int32_t Butterworth_Band_Reject(int32_t image, int32_t block_size, int32_t dc, int32_t inner,
                                  int32_t outer, int32_t order);
  // It differs from Butterworth_High only by the double `alfa` placed before `order`.
  int32_t High_Freq_Emphasis(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff,
                             double alfa, int32_t order);
  // The server reads `number` values of each array; a shorter array fails.
  int32_t Notch(std::span<const int32_t> X, std::span<const int32_t> Y,
                std::span<const int32_t> radius, int32_t image, int32_t number);

  // ---- restoration filters
  int32_t Inverse_Xformfilter(int32_t image, int32_t Image1, int32_t choice, double cutoff);
  // It takes four image handles and two doubles, `Gamma` and `Alpha`, beside `choice` and
  // `cutoff`. Here `cutoff` is an integer, while in Inverse_Xformfilter it is a double.
  int32_t Geometric_Mean(int32_t image, int32_t Image1, int32_t image2, int32_t image3,
                         double Gamma, double Alpha, int32_t choice, int32_t cutoff);
  int32_t Power_Spect_Eq(int32_t image, int32_t Image1, int32_t image2, int32_t image3,
                         int32_t choice, int32_t cutoff);
  // It takes three images and one `Gamma`, where Geometric_Mean takes four images with two
  // doubles.
  int32_t Least_Squares(int32_t image, int32_t Image1, int32_t image2, double Gamma,
                        int32_t choice, int32_t cutoff);
  int32_t Wiener(int32_t image, int32_t Image1, int32_t image2, int32_t image3, int32_t choice,
                 int32_t cutoff);
  // It takes only two images and a double `k`, with no `choice` or `cutoff`, unlike Wiener.
  int32_t Simple_Wiener(int32_t image, int32_t Image1, double k);
  int32_t Parametric_Wiener(int32_t image, int32_t Image1, int32_t image2, int32_t image3,
                            double Gamma, int32_t choice, int32_t cutoff);
  // The variants are taken as whole numbers (rounded, halves to even); the
  // result is a variant holding the handle.
  Variant H_image(const Variant& type_, const Variant& height, const Variant& width);
  // The mask values come as a read-only span, so a std::vector<double> or a plain array binds to
  // it without a copy. Nothing in the declaration ties its length to mask_width and mask_height.
  int32_t Create_Mask(int32_t mask_width, int32_t mask_height, std::span<const double> mask_array);
};

}  // namespace qelt
