// Transforms, the processing history, frequency-domain filters and the
// frequency-domain restoration filters.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "types/Variant.h"

namespace qelt {

class ServerTransforms {
 public:
  // Block transforms. Each forward result carries the history record of its
  // program (39 DCT, 41 FFT, 43 Walsh, 45 Hadamard, 47 Haar, 49 wavelet) with
  // the block size; each inverse removes it again.
  int32_t Fft_Transform(int32_t image, int32_t block_size);
  int32_t IFft_Transform(int32_t image, int32_t block_size);
  int32_t Dct_Transform(int32_t image, int32_t block_size);
  int32_t IDct_Transform(int32_t image, int32_t block_size);
  // param1: 1 forward, 0 inverse; param2: block size.
  int32_t Haar_Transform(int32_t image, int32_t param1, int32_t param2);
  // param1: 0 Walsh inverse, 1 Walsh forward, 2 Hadamard inverse, 3 Hadamard
  // forward; param2: block size.
  int32_t Walhad_Transform(int32_t image, int32_t param1, int32_t param2);
  // param1: 1 forward, -1 inverse; param2: band size (rows / 2^(levels-1)).
  int32_t Wavhaar_Transform(int32_t image, int32_t param1, int32_t param2);
  int32_t Wavdaub4_Transform(int32_t image, int32_t param1, int32_t param2);
  // remap_norm 0: the phase angle as a REAL image; otherwise a spectrum of
  // the same phases with magnitude k (1 when k <= 0).
  int32_t Fft_Phase(int32_t image, int32_t remap_norm, double k);
  // log(1 + |x|) of band `band` (-1 all bands) as BYTE 0..255; a one-band
  // image gives its band for any band >= 0.
  int32_t Log_Remap(int32_t image, int32_t band);

  // Processing history. Records are stored under their own handles.
  int32_t history_create(int32_t prog, int32_t type_, float value);
  int32_t history_create2(int32_t prog, int32_t type_, int32_t value1, int32_t value2);
  // Attaches a copy of the record to the image (replacing a record of the
  // same program).
  void History_Add(int32_t input_im, int32_t input_history);
  // 1 when the image's history holds a record of `program`, else 0.
  int32_t History_Check(int32_t image, int32_t program);
  // A handle of (a copy of) that record, 0 when there is none.
  int32_t History_Get(int32_t image, int32_t program);
  // The record's value as a whole number; `program` 0 accepts any record,
  // another value must match the record's program (else 0).
  int32_t History_get_data(int32_t history, int32_t program);
  // Value number `Index` (0 or 1) of the record.
  int32_t History_get_data2(int32_t history, int32_t program, int32_t Index);
  // Removes the records of `program` from the image; 1 when one was removed.
  int32_t History_Delete_Program(int32_t image, int32_t program);
  // The program of the latest transform record: filter 1 FFT only, 2 any.
  int32_t Check_xform_history(int32_t image, int32_t filter);

  // Filters of a centred FFT spectrum in blocks of `block_size`; `dc` 1
  // leaves the DC term of every block untouched. Radii in frequency samples.
  int32_t Ideal_Low(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff);
  int32_t Butterworth_Low(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff,
                          int32_t order);
  int32_t Ideal_High(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff);
  int32_t Butterworth_High(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff,
                           int32_t order);
  int32_t Ideal_Band_Pass(int32_t image, int32_t block_size, int32_t dc, int32_t inner,
                          int32_t outer);
  int32_t Butterworth_Band_Pass(int32_t image, int32_t block_size, int32_t dc, int32_t inner,
                                int32_t outer, int32_t order);
  int32_t Ideal_Band_Reject(int32_t image, int32_t block_size, int32_t dc, int32_t inner,
                            int32_t outer);
  int32_t Butterworth_Band_Reject(int32_t image, int32_t block_size, int32_t dc, int32_t inner,
                                  int32_t outer, int32_t order);
  int32_t High_Freq_Emphasis(int32_t image, int32_t block_size, int32_t dc, int32_t cutoff,
                             double alfa, int32_t order);
  // The same filters on a non-Fourier spectrum (DC at the top-left of every
  // block): filtertype 1..9 as the dialogs number them.
  int32_t Nonfft_Xformfilter(int32_t image, int32_t block_size, int32_t dc, int32_t filtertype,
                             int32_t p1, double p2, int32_t order);
  // Zeroes `number` discs (column X[i], row Y[i], radius radius[i]) of a
  // spectrum, and on an FFT spectrum their conjugate-symmetric points too.
  int32_t Notch(const std::string& name, std::span<const int32_t> X, std::span<const int32_t> Y,
                std::span<const int32_t> radius, int32_t image, int32_t number, int32_t flag);

  // Restoration of `image` degraded by the point-spread function `Image1`;
  // the result is the restored centred spectrum carrying an FFT record.
  int32_t Inverse_Xformfilter(int32_t image, int32_t Image1, int32_t choice, double cutoff);
  int32_t Geometric_Mean(int32_t image, int32_t Image1, int32_t image2, int32_t image3,
                         double Gamma, double Alpha, int32_t choice, int32_t cutoff);
  int32_t Power_Spect_Eq(int32_t image, int32_t Image1, int32_t image2, int32_t image3,
                         int32_t choice, int32_t cutoff);
  int32_t Least_Squares(int32_t image, int32_t Image1, int32_t image2, double Gamma,
                        int32_t choice, int32_t cutoff);
  int32_t Wiener(int32_t image, int32_t Image1, int32_t image2, int32_t image3, int32_t choice,
                 int32_t cutoff);
  int32_t Simple_Wiener(int32_t image, int32_t Image1, double k);
  int32_t Parametric_Wiener(int32_t image, int32_t Image1, int32_t image2, int32_t image3,
                            double Gamma, int32_t choice, int32_t cutoff);
  // Blur kernel (sum 1) of kind 1 constant, 2 centre-weighted, 3 Gaussian.
  int32_t H_image(int32_t type_, int32_t height, int32_t width);
  // A FLOAT image of mask_height x mask_width values given row by row.
  int32_t Create_Mask(int32_t mask_width, int32_t mask_height, std::span<const double> mask_array);
};

}  // namespace qelt
