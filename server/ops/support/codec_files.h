// What the compression methods share: writing a coded image to its file and
// reading one back into a new image that keeps the file's bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "server/OpSupport.h"
#include "server/ops/lossless/entropy.h"

namespace qelt {

// A file that cannot be written is a failure of the operation, not of the
// server; the reason goes to the console and is kept as the failure's reason.
inline bool writeFileIfPossible(const std::string& path, std::span<const uint8_t> data) {
  try {
    writeWholeFile(path, data);
    return true;
  } catch (const ServerError& e) {
    if (Console::instance().on()) Console::instance().append(e.what());
    lastFailureReason() = e.what();
    return false;
  }
}

// Encodes the image under `h` into `filename`; the file's size, or -1.
template <class Encode>
int32_t encodeToFile(const char* name, const std::string& filename, int32_t h, Encode encode) {
  ImagePtr im = getImage(h);
  if (!im) return -1;
  return guarded<int32_t>(name, -1, [&]() -> int32_t {
    Bytes data = encode(*im);
    if (!writeFileIfPossible(filename, data)) return -1;
    return static_cast<int32_t>(std::min<size_t>(data.size(), INT32_MAX));
  });
}

// Decodes `filename` into a new image that keeps the file's bytes, or
// `failValue` when the file is missing or not of this method; the reason
// is kept as the failure's reason (lastFailureReason).
template <class Decode>
int32_t decodeFromFile(const char* name, const std::string& filename, int32_t failValue,
                       Decode decode) {
  return guarded<int32_t>(name, failValue, [&]() -> int32_t {
    std::string why;
    auto data = readCodedFile(filename, &why);
    auto failed = [&](std::string reason) {
      lastFailureReason() = std::move(reason);
      return failValue;
    };
    if (!data) return failed(why);
    std::optional<Image> im = decode(std::span<const uint8_t>(*data));
    if (!im) {
      // Another method's container, or data damaged.
      const bool container = data->size() > kCodecMethodAt && (*data)[0] == 'Q';
      const char* method = container ? codecMethodName((*data)[kCodecMethodAt]) : "JPEG";
      return failed(std::string("its ") + (method ? std::string(method) + " " : "") +
                    "compressed data cannot be decoded by " + name);
    }
    im->compressedData = std::make_shared<const Bytes>(std::move(*data));
    return putImage(std::move(*im));
  });
}

}  // namespace qelt
