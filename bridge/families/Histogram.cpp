#include "bridge/families/Histogram.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "fileio/SafeFile.h"

namespace qelt {

namespace {

constexpr size_t kMapFileBytes = 769;  // three 256-level tables and one unused byte
constexpr size_t kMapTableBytes = 768;

// The "enhancement" list holds 53 entries: these 33 keys, then empty texts.
constexpr size_t kEnhancementEntries = 53;
const std::array<const char*, 33> kEnhancementKeys = {
    "histeq",        "histslide",    "hist_stretch",   "hist_shrink",      "localeq",
    "ace",           "aceII",        "logace",         "expace",           "hist_spec",
    "linear_mod",    "graylevel",    "pseudo_freq",    "minimum_filter",   "pseudo_remap",
    "sharp1",        "sharp2",       "highpass",       "highboost",        "unsharp",
    "fftsharp",      "dctsharp",     "highfreq_emph",  "homomorphic",      "mean",
    "median",        "midpoint",     "gaussian",       "contral_harmonic", "ypmean",
    "fftsmooth",     "dctsmooth",    "pseudo_remap2"};

// The "compression" list holds 55 entries: these 20 keys, then empty texts.
constexpr size_t kCompressionEntries = 55;
const std::array<const char*, 20> kCompressionKeys = {
    "gray2bin", "bin2gray", "spatial", "gray_quant", "BRLClossy", "huffman",
    "ziv_lempel", "dpc", "btc", "mbtc", "pmbtc", "jpeg", "dwRLC", "dpclossy",
    "zonal", "fractal", "vq", "xvq", "transform_compress", "bitplane"};

}  // namespace

std::string BridgeHistogram::getNameString(int16_t tag, const std::string& Group) const {
  // Tags outside 1..entries, and the empty tail of each list, give "".
  auto pick = [&](const auto& keys, size_t entries) -> std::string {
    if (tag < 1 || static_cast<size_t>(tag) > entries || static_cast<size_t>(tag) > keys.size())
      return "";
    return keys[tag - 1];
  };
  if (Group == "enhancement") return pick(kEnhancementKeys, kEnhancementEntries);
  if (Group == "compression") return pick(kCompressionKeys, kCompressionEntries);
  return "";
}

int32_t BridgeHistogram::PseudoRemap(int32_t inputImage, const std::string& sFileName) {
  std::vector<int32_t> table(kMapFileBytes, 0);
  try {
    std::array<uint8_t, kMapFileBytes> buffer{};
    {
      // A regular file only (a named pipe or a device would block or never
      // end), and no more than one map's bytes of it.
      uint64_t size = 0;
      fileio::FdCloser file{fileio::openRegularFile(sFileName, size)};
      if (file.fd < 0) throw std::runtime_error("cannot open");
      const int64_t got = fileio::readUpTo(file.fd, buffer.data(), buffer.size());
      // The last byte is not used, so a 768-byte file is whole; a shorter one
      // would leave levels silently black and is refused.
      if (got < static_cast<int64_t>(kMapTableBytes)) throw std::runtime_error("mapping file too short");
    }
    for (size_t i = 0; i < kMapTableBytes; ++i)
      table[i] = buffer[i];
    const int32_t r = P_Remap(inputImage, std::span<const int32_t>(table.data(), table.size()));
    LastError = r == -1 ? codeOf("PseudoRemap") : 0;
    return r;
  } catch (const std::exception&) {
    if (messageHook_) messageHook_("Could not load mapping file " + sFileName);
    return -1;
  }
}

float BridgeHistogram::toSingle(double v) {
  if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
    throw std::overflow_error("value does not fit a single-precision number");
  return static_cast<float>(v);
}

}  // namespace qelt
