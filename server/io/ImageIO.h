// Image files: reading by content, writing by image format code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "server/Image.h"

namespace qelt::io {

// Why a write failed (the message names the file and the reason).
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads any known format, chosen by the file's content. nullopt when the
// file is missing, of no known format, truncated or inconsistent.
std::optional<Image> readImageFile(const std::string& path);
// The same for bytes in memory.
std::optional<Image> readImageMemory(std::span<const uint8_t> bytes);

// Writes `im` in image format `format`. The file is written to a temporary
// name beside it and renamed over the old one, so a failed write leaves an
// existing file as it was. Throws WriteError on failure.
void writeImageFile(const Image& im, const std::string& path, int32_t format);

// True for the image format codes writeImageFile knows.
bool canWrite(int32_t format);

}  // namespace qelt::io
