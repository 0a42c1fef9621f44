#include "bridge/families/Histogram.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <vector>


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
    std::array<char, kMapFileBytes> buffer{};
    {
      std::ifstream file(sFileName, std::ios::binary);
      if (!file) throw std::runtime_error("cannot open");
      file.read(buffer.data(), buffer.size());
      // The last byte is not used, so a 768-byte file is whole; a shorter one
      // would leave levels silently black and is refused.
      if (file.bad() || file.gcount() < static_cast<std::streamsize>(kMapTableBytes))
        throw std::runtime_error("mapping file too short");
    }
    for (size_t i = 0; i < kMapTableBytes; ++i)
      table[i] = static_cast<unsigned char>(buffer[i]);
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
