// File > Open of a compressed-data file: the container's header names the
// method that wrote it, and that method's decoder makes the image.
#include <cstring>
#include <string>

#include "server/io/IoSupport.h"
#include "server/ops/lossless/lossless.h"
#include "server/ops/lossy/lossy.h"

namespace qelt {

namespace {

struct Method {
  int32_t code;
  const char* name;
  std::optional<Image> (*decode)(std::span<const uint8_t>);
  std::optional<uint64_t> (*payloadLimit)(const CodecHeader&);
};

std::optional<Image> zonal1(std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON); }
std::optional<Image> zonal2(std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON2); }

constexpr Method kMethods[] = {
    {IF_BTC, "BTC", btcDecompress, btcPayloadLimit},
    {IF_BRC, "bit-plane run-length", brlcDecompress, brlcPayloadLimit},
    {IF_HUF, "Huffman", huffmanDecompress, huffmanPayloadLimit},
    {IF_ZVL, "ZVL", zvlDecompress, zvlPayloadLimit},
    {IF_BTC2, "multi-level BTC", mbtcDecompress, mbtcPayloadLimit},
    {IF_BTC3, "predictive multi-level BTC", pmbtcDecompress, pmbtcPayloadLimit},
    {IF_DPC, "DPC", dpcDecompress, dpcPayloadLimit},
    {IF_ZON, "zonal", zonal1, zonalPayloadLimit},
    {IF_ZON2, "threshold zonal", zonal2, zonalPayloadLimit},
    {IF_SAFVR, "dynamic run-length", dynRlcDecompress, dynRlcPayloadLimit},
    {IF_FRA, "fractal", fractalDecompress, fractalPayloadLimit},
    {IF_VQ, "vector quantisation", vqDecompress, vqPayloadLimit},
    {IF_XVQ, "transform vector quantisation", xvqDecompress, xvqPayloadLimit},
    {IF_TRCM, "transform", transformDecompress, transformPayloadLimit},
};

const Method* methodOf(int32_t code) {
  for (const Method& m : kMethods)
    if (m.code == code) return &m;
  return nullptr;
}

}  // namespace

std::optional<uint64_t> payloadLimit(const CodecHeader& h) {
  const Method* m = methodOf(h.method);
  return m ? m->payloadLimit(h) : std::nullopt;
}

const char* codecMethodName(int32_t method) {
  const Method* m = methodOf(method);
  return m ? m->name : nullptr;
}

}  // namespace qelt

namespace qelt::io::detail {

std::optional<Extent> compressedDataExtent(Bytes head) {
  // The fixed header and the parameters must be in the head to tell.
  const std::optional<uint64_t> length = codecHeaderLength(head);
  if (!length || head.size() < *length) return std::nullopt;
  size_t at = 0;
  uint64_t payload = 0;
  std::string why;
  // A header that is damaged, or that announces more payload than its
  // method writes for its image, is refused before the rest is read.
  if (!readCodecHeader(head, at, payload, &why)) refuse(why);
  if (payload > UINT64_MAX - at) refuse("its compressed data header is damaged");
  return Extent{at + payload, true};
}

std::optional<Image> readCompressedData(Bytes file) {
  if (file.size() <= kCodecMethodAt) refuse("its compressed data are cut short");
  size_t at = 0;
  uint64_t payload = 0;
  std::string why;
  const std::optional<CodecHeader> h = readCodecHeader(file, at, payload, &why);
  if (!h) refuse(why);
  const Method* m = methodOf(h->method);
  std::optional<Image> im = m->decode(file);
  if (!im) refuse(std::string("its ") + m->name + " compressed data cannot be decoded");
  return im;
}

}  // namespace qelt::io::detail
