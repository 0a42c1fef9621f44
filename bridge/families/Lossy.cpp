#include "bridge/families/Lossy.h"

#include <filesystem>
#include <mutex>

namespace qelt {

namespace {
std::mutex gFolderMutex;
std::string& folder() {
  static std::string f;
  return f;
}
}  // namespace

void BridgeLossy::SetTemporaryFolder(const std::string& f) {
  std::lock_guard<std::mutex> lock(gFolderMutex);
  folder() = f;
}

std::string BridgeLossy::QuantTablePath() {
  std::string f;
  {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    f = folder();
  }
  if (f.empty()) {
    std::error_code ec;
    f = std::filesystem::temp_directory_path(ec).string();
    if (ec) f = "/tmp";
  }
  return (std::filesystem::path(f) / "quant.txt").string();
}

}  // namespace qelt
