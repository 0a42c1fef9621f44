// A fresh folder under the system temp folder, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace qelt::test {

// Owns one freshly made folder: the constructor creates it with mkdtemp and throws if that fails,
// the destructor deletes it with everything inside, and deleted copying keeps a second object from
// deleting the same folder.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, null-terminated char
    // buffer rather than the string's own storage.
    std::string t = (std::filesystem::temp_directory_path() / "qelt_test_XXXXXX").string();
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    path = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path / name).string(); }
  size_t entries() const {
    // Counts direct children only; directory_iterator does not descend into subfolders.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path),
                                             std::filesystem::directory_iterator()));
  }
};

}  // namespace qelt::test
