// The speed kernels of the JPEG writer's RGB coding (Jpeg.cpp's
// BlockWindow): the colour conversion, the chroma halving and the quantised
// DCT of a row of blocks, in libjpeg's own arithmetic.
//
// libjpeg's compression of RGB with its default settings: YCbCr, the
// chroma halved both ways (sampling 2 x 2, 1 x 1, 1 x 1), the accurate
// integer transform. BlockWindow does it here up to the quantised
// coefficients, in libjpeg's own arithmetic, so that libjpeg given them
// (jpeg_write_coefficients) writes the file it writes from the RGB rows, and
// is left with the entropy coding alone:
//  - Y, Cb and Cr in 16-bit fixed point, the weights rounded to 1/65536; Y
//    rounded half up, Cb and Cr with half less a unit (255 never rounds up
//    to 256), 128 added to the chroma;
//  - each chroma sample the mean of its 2 x 2 full-size samples, rounded with
//    a bias of 1 and 2 in turn along the row;
//  - every plane's rows filled out to the width of its blocks with the
//    row's last sample (the full-size rows, for the chroma), an odd last row
//    repeated to make the last pair, and the rows of the last band of blocks
//    (16 image rows) below the image repeating each plane's last row;
//  - each 8 x 8 block, less 128, transformed (see transform) and each
//    coefficient divided by 8 x its quantiser, rounded half away from zero.
// Blocks libjpeg adds to complete the last row and column of MCUs it makes
// itself; those are never read from the window.
#pragma once

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace qelt::io::detail::blocks {

// Eight lanes of whole numbers, of floats, of samples and of coefficients
// (vector types the compiler maps onto the processor's registers: one AVX2
// register, or two SSE2 registers in the baseline).
using V8 = int32_t __attribute__((vector_size(32)));
using F8 = float __attribute__((vector_size(32)));
using Samples8 = uint8_t __attribute__((vector_size(8)));
using Coefs8 = JCOEF __attribute__((vector_size(16)));

// The divisors of one quantisation table, a row of the natural order in
// each vector: 8 x the quantiser (the transform's outputs are 8 times the
// true coefficients), and their reciprocals for a first guess of each
// quotient.
struct Divisors {
  V8 d[8];
  F8 inverse[8];
  explicit Divisors(const JQUANT_TBL& t) {
    for (int k = 0; k < DCTSIZE2; ++k) {
      d[k / 8][k % 8] = static_cast<int32_t>(t.quantval[k]) << 3;
      inverse[k / 8][k % 8] = 1.0F / static_cast<float>(d[k / 8][k % 8]);
    }
  }
};

// Y, Cb and Cr of n pixels.
void convertRow(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b, int n,
                uint8_t* __restrict y, uint8_t* __restrict cb, uint8_t* __restrict cr);
// Row `a` over row `b` halved both ways into `cols` samples.
void halveRows(const uint8_t* __restrict a, const uint8_t* __restrict b, int cols, uint8_t* __restrict d);
// Fills row `p` from sample `from` to `to` with its sample from - 1.
void fillRight(uint8_t* p, int from, int to);
// The blocks of one row of blocks: 8 plane rows, `count` blocks wide.
void codeRow(const uint8_t* const* rows, int count, const Divisors& q, JBLOCKROW out);

}  // namespace qelt::io::detail::blocks
