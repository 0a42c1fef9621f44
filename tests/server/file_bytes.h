// A file's bytes read whole, bytes written as a file, and the scans of a
// JPEG stream, for tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qelt::test {

inline std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void putFile(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Where the entropy-coded data of each scan of a JPEG stream begin (just past
// the scan's header) and end (the stream as libjpeg writes it: no fill bytes
// between markers).
struct JpegScanData {
  size_t begin, end;
};
inline std::vector<JpegScanData> jpegScanData(const std::vector<uint8_t>& b) {
  std::vector<JpegScanData> out;
  size_t i = 2;
  while (i + 3 < b.size()) {
    const uint8_t m = b[i + 1];
    if (m == 0xd9) break;
    i += 2 + ((size_t(b[i + 2]) << 8) | b[i + 3]);
    if (m == 0xda) {
      const size_t begin = i;
      while (i + 1 < b.size() && !(b[i] == 0xff && b[i + 1] != 0 && (b[i + 1] < 0xd0 || b[i + 1] > 0xd7)))
        ++i;
      out.push_back({begin, i});
    }
  }
  return out;
}

}  // namespace qelt::test
