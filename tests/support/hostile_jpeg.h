// JPEG streams that ask a decoder for far more work than their bytes: made
// with libjpeg by the tests of every reader, the server's and the windows'.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "tests/server/file_bytes.h"

namespace qelt::test {

// A grey side x side stream of one block repeated, written as coefficients:
// the eight of its last column 2, the others 0, progressive and arithmetic
// coded (quality 90). Its last scan, the refinement of every AC coefficient
// (band 1 to 63, bit 0), is repeated until the stream has `scans` scans.
// Each repeat takes a decision for every coefficient of every block, as the
// earlier scans made the last one non-zero, and codes them in a kilobyte or
// so at 4096 x 4096. Empty when this libjpeg does not code arithmetically.
inline std::vector<uint8_t> repeatedRefinementJpeg(int side, size_t scans) {
  struct Error {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
  };
  jpeg_compress_struct c;
  Error err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = [](j_common_ptr ci) { std::longjmp(reinterpret_cast<Error*>(ci->err)->jump, 1); };
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(side);
  c.image_height = static_cast<JDIMENSION>(side);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.arith_code = TRUE;
  jpeg_simple_progression(&c);
  const JDIMENSION blocks = static_cast<JDIMENSION>(side + 7) / 8;
  jvirt_barray_ptr array =
      (*c.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, FALSE, blocks, blocks, 1);
  jpeg_write_coefficients(&c, &array);
  for (JDIMENSION r = 0; r < blocks; ++r) {
    JBLOCKARRAY row = (*c.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c), array, r, 1, TRUE);
    for (JDIMENSION x = 0; x < blocks; ++x)
      for (int k = 0; k < DCTSIZE2; ++k) row[0][x][k] = k % 8 == 7 ? 2 : 0;
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  const std::vector<uint8_t> b(out, out + size);
  std::free(out);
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
