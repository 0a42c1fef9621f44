// File > Open of a compressed-data file: the container's header names the
// method that wrote it, and that method's decoder makes the image.
#include <cstring>
#include <string>

#include "server/OpSupport.h"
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
  // The memory its decoder holds at once.
  uint64_t (*memory)(const CodecHeader&, uint64_t);
  // What the payload's first bytes must promise; none: nothing to tell.
  bool (*headFits)(const CodecHeader&, std::span<const uint8_t>, uint64_t) = nullptr;
  // Why the work its decoder would do refuses the file; none: no such bound.
  std::optional<std::string> (*work)(const CodecHeader&) = nullptr;
};

std::optional<Image> zonal1(std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON); }
std::optional<Image> zonal2(std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON2); }

constexpr Method kMethods[] = {
    {IF_BTC, "BTC", btcDecompress, btcPayloadLimit, btcDecodingMemory},
    {IF_BRC, "bit-plane run-length", brlcDecompress, brlcPayloadLimit, brlcDecodingMemory, brlcPayloadHeadFits},
    {IF_HUF, "Huffman", huffmanDecompress, huffmanPayloadLimit, huffmanDecodingMemory, huffmanPayloadHeadFits},
    {IF_ZVL, "ZVL", zvlDecompress, zvlPayloadLimit, zvlDecodingMemory, zvlPayloadHeadFits},
    {IF_BTC2, "multi-level BTC", mbtcDecompress, mbtcPayloadLimit, btcDecodingMemory},
    {IF_BTC3, "predictive multi-level BTC", pmbtcDecompress, pmbtcPayloadLimit, pmbtcDecodingMemory},
    {IF_DPC, "DPC", dpcDecompress, dpcPayloadLimit, dpcDecodingMemory, dpcPayloadHeadFits},
    {IF_ZON, "zonal", zonal1, zonalPayloadLimit, zonalDecodingMemory, zonalPayloadHeadFits},
    {IF_ZON2, "threshold zonal", zonal2, zonalPayloadLimit, zonalDecodingMemory, zonalPayloadHeadFits},
    {IF_SAFVR, "dynamic run-length", dynRlcDecompress, dynRlcPayloadLimit, dynRlcDecodingMemory},
    {IF_FRA, "fractal", fractalDecompress, fractalPayloadLimit, fractalDecodingMemory, fractalPayloadHeadFits},
    {IF_VQ, "vector quantisation", vqDecompress, vqPayloadLimit, vqDecodingMemory},
    {IF_XVQ, "transform vector quantisation", xvqDecompress, xvqPayloadLimit, xvqDecodingMemory},
    {IF_TRCM, "transform", transformDecompress, transformPayloadLimit, transformDecodingMemory,
     transformPayloadHeadFits, transformDecodingRefusal},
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

bool payloadHeadFits(const CodecHeader& h, std::span<const uint8_t> head, uint64_t payloadBytes) {
  const Method* m = methodOf(h.method);
  if (!m) return false;
  return !m->headFits || m->headFits(h, head.first(std::min<uint64_t>(head.size(), payloadBytes)), payloadBytes);
}

uint64_t decodingMemory(const CodecHeader& h, uint64_t payloadBytes) {
  const Method* m = methodOf(h.method);
  return m ? m->memory(h, payloadBytes) : 0;
}

std::optional<std::string> decodingWorkRefusal(const CodecHeader& h) {
  const Method* m = methodOf(h.method);
  return m && m->work ? m->work(h) : std::nullopt;
}

const char* codecMethodName(int32_t method) {
  const Method* m = methodOf(method);
  return m ? m->name : nullptr;
}

}  // namespace qelt

namespace qelt::io::detail {

std::optional<Image> readCompressedData(Bytes file) {
  if (file.size() <= kCodecMethodAt) refuse("its compressed data are cut short");
  size_t at = 0;
  uint64_t payload = 0;
  std::string why;
  const std::optional<CodecHeader> h = readCodecHeader(file, at, payload, &why);
  if (!h) refuse(why);
  const Method* m = methodOf(h->method);
  std::optional<Image> im;
  try {
    im = m->decode(file);
  } catch (const qelt::BadInput& e) {
    // A decoder's own refusal (its working memory, say) says why.
    refuse(e.what());
  }
  if (!im) refuse(std::string("its ") + m->name + " compressed data cannot be decoded");
  return im;
}

std::optional<Image> readCompressedDataFile(int fd, uint64_t size) {
  // Read as the decoders read their files: the header, then the payload's
  // size against the file's and its first bytes, before the rest is read.
  // The image keeps the bytes read, as a decoder's result does.
  std::string why;
  std::optional<qelt::Bytes> file = readCodecContainer(fd, size, &why);
  if (!file) refuse(why);
  std::optional<Image> im = readCompressedData(*file);
  if (im) im->compressedData = std::make_shared<const qelt::Bytes>(std::move(*file));
  return im;
}

}  // namespace qelt::io::detail
