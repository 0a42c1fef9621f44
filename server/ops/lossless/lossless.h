// Lossless coders on Image values: each makes the bytes of a compressed-data
// file (see entropy.h for the container) and reads them back.
#pragma once

#include <optional>

#include "server/ops/lossless/entropy.h"

namespace qelt {

Bytes huffmanCompress(const Image& im);
std::optional<Image> huffmanDecompress(std::span<const uint8_t> file);

Bytes zvlCompress(const Image& im);
std::optional<Image> zvlDecompress(std::span<const uint8_t> file);

// Bit-plane run-length coding of the planes of a BYTE image whose bits are
// set in `bitMask` (bit 0 the least significant plane); the other planes come
// back as zeros.
Bytes brlcCompress(const Image& im, int bitMask);
std::optional<Image> brlcDecompress(std::span<const uint8_t> file);

// Differential predictive coding along rows (direction 0) or columns (1):
// each sample is predicted as `ratio` times the previous one.
//  - clipping 0: lossless; the prediction errors of an integer image are
//    entropy coded exactly.
//  - clipping 1: the error is quantised to 2^bitLength levels: origin 1
//    predicts from the original samples (open loop) and clips the error to
//    the signed bitLength-bit range; origin 2 does the same but predicts
//    from the reconstructed samples (closed loop); origin 3 predicts from the
//    reconstruction and uses the Lloyd-Max quantiser of a Gaussian error with
//    standard deviation `deviation`.
struct DpcParams {
  double ratio = 0.9;
  int bitLength = 8;
  int clipping = 0;
  int direction = 0;
  int origin = 1;
  double deviation = 1.0;
};
Bytes dpcCompress(const Image& im, const DpcParams& p);
std::optional<Image> dpcDecompress(std::span<const uint8_t> file);

// The most payload bytes each coder writes for the image a header
// describes (see payloadLimit in entropy.h); nullopt for parameters it does
// not write.
std::optional<uint64_t> huffmanPayloadLimit(const CodecHeader& h);
std::optional<uint64_t> zvlPayloadLimit(const CodecHeader& h);
std::optional<uint64_t> brlcPayloadLimit(const CodecHeader& h);
std::optional<uint64_t> dpcPayloadLimit(const CodecHeader& h);
// The memory each decoder holds at once (see decodingMemory in entropy.h).
uint64_t huffmanDecodingMemory(const CodecHeader& h, uint64_t payloadBytes);
uint64_t zvlDecodingMemory(const CodecHeader& h, uint64_t payloadBytes);
uint64_t brlcDecodingMemory(const CodecHeader& h, uint64_t payloadBytes);
uint64_t dpcDecodingMemory(const CodecHeader& h, uint64_t payloadBytes);
// Whether a payload's first bytes fit the header (see payloadHeadFits in
// entropy.h).
bool huffmanPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes);
bool zvlPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes);
bool brlcPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes);
bool dpcPayloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t bytes);

// Reconstruction levels of the Lloyd-Max quantiser with `levels` levels for
// a zero-mean Gaussian of standard deviation `sigma`, ascending.
std::vector<double> lloydMaxGaussian(int levels, double sigma);

}  // namespace qelt
