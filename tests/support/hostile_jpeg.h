// JPEG streams that ask a decoder for far more work than their bytes: made
// with libjpeg by the tests of every reader, the server's and the windows'.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/server/file_bytes.h"
#include "tests/support/libjpeg_coding.h"

namespace qelt::test {

// A grey side x side stream of one block repeated, written as coefficients:
// the eight of its last column 2, the others 0, progressive and arithmetic
// coded (quality 90). Its last scan, the refinement of every AC coefficient
// (band 1 to 63, bit 0), is repeated until the stream has `scans` scans.
// Each repeat takes a decision for every coefficient of every block, as the
// earlier scans made the last one non-zero, and codes them in a kilobyte or
// so at 4096 x 4096. Empty when this libjpeg does not code arithmetically.
inline std::vector<uint8_t> repeatedRefinementJpeg(int side, size_t scans) {
  std::array<JCOEF, DCTSIZE2> block{};
  for (int k = 7; k < DCTSIZE2; k += 8) block[size_t(k)] = 2;
  const std::vector<uint8_t> b = libjpegOfBlocks(side, block, {.quality = 90, .arithmetic = true, .progressive = true});
  if (b.empty()) return {};
  const std::vector<JpegScanData> data = jpegScanData(b);
  if (data.empty()) return {};
  // The last scan from its marker: a one-component scan header is 10 bytes.
  const auto from = b.begin() + std::ptrdiff_t(data.back().begin - 10);
  const auto to = b.begin() + std::ptrdiff_t(data.back().end);
  if (from[0] != 0xff || from[1] != 0xda) return {};
  std::vector<uint8_t> stream(b.begin(), to);
  for (size_t k = data.size(); k < scans; ++k) stream.insert(stream.end(), from, to);
  stream.insert(stream.end(), to, b.end());
  return stream;
}

}  // namespace qelt::test
