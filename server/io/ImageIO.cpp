#include "server/io/ImageIO.h"

namespace qelt::io {

std::optional<Image> readImageFile(const std::string&) { return std::nullopt; }
std::optional<Image> readImageMemory(std::span<const uint8_t>) { return std::nullopt; }
void writeImageFile(const Image&, const std::string& path, int32_t) {
  throw WriteError("cannot write " + path + ": no writer");
}
bool canWrite(int32_t) { return false; }

}  // namespace qelt::io
