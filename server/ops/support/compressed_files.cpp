// File > Open of a compressed-data file: the container's header names the
// method that wrote it, and that method's decoder makes the image.
#include <cstring>
#include <string>

#include "server/io/IoSupport.h"
#include "server/ops/lossless/lossless.h"
#include "server/ops/lossy/lossy.h"

namespace qelt::io::detail {

namespace {

// Where the container's fields stand (server/ops/lossless/entropy.h).
constexpr size_t kMethodAt = 5;
constexpr size_t kParamCountAt = 19;
constexpr size_t kParamsAt = 20;

uint64_t littleU64(Bytes b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

struct Method {
  int32_t code;
  const char* name;
  std::optional<Image> (*decode)(Bytes);
};

std::optional<Image> zonal1(Bytes f) { return zonalDecompress(f, IF_ZON); }
std::optional<Image> zonal2(Bytes f) { return zonalDecompress(f, IF_ZON2); }

constexpr Method kMethods[] = {
    {IF_BTC, "BTC", btcDecompress},
    {IF_BRC, "bit-plane run-length", brlcDecompress},
    {IF_HUF, "Huffman", huffmanDecompress},
    {IF_ZVL, "ZVL", zvlDecompress},
    {IF_BTC2, "multi-level BTC", mbtcDecompress},
    {IF_BTC3, "predictive multi-level BTC", pmbtcDecompress},
    {IF_DPC, "DPC", dpcDecompress},
    {IF_ZON, "zonal", zonal1},
    {IF_ZON2, "threshold zonal", zonal2},
    {IF_SAFVR, "dynamic run-length", dynRlcDecompress},
    {IF_FRA, "fractal", fractalDecompress},
    {IF_VQ, "vector quantisation", vqDecompress},
    {IF_XVQ, "transform vector quantisation", xvqDecompress},
    {IF_TRCM, "transform", transformDecompress},
};

}  // namespace

std::optional<Extent> compressedDataExtent(Bytes head) {
  if (head.size() < kParamsAt) return std::nullopt;
  const size_t sizeAt = kParamsAt + size_t(head[kParamCountAt]) * 8;
  if (head.size() < sizeAt + 8) return std::nullopt;
  const uint64_t payload = littleU64(head, sizeAt);
  if (payload > UINT64_MAX - (sizeAt + 8)) return std::nullopt;
  return Extent{sizeAt + 8 + payload, true};
}

std::optional<Image> readCompressedData(Bytes file) {
  if (file.size() <= kMethodAt) refuse("its compressed data are cut short");
  const int32_t code = file[kMethodAt];
  for (const Method& m : kMethods) {
    if (m.code != code) continue;
    std::optional<Image> im = m.decode(file);
    if (!im) refuse(std::string("its ") + m.name + " compressed data cannot be decoded");
    return im;
  }
  refuse("its compressed data name a method (" + std::to_string(code) + ") that Qeltbench does not decode");
}

}  // namespace qelt::io::detail
