// Streams coded by libjpeg itself, in memory, with its defaults and the
// settings a test asks for: the references the readers, the writer and the
// decoders' work limits are tested against, and the hostile streams made
// from them.
#pragma once

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include <opencv2/core.hpp>

namespace qelt::test {

// libjpeg's errors end in a jump back to `jump` in place of its exit of the
// process: set it with setjmp before the first call.
struct LibjpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;

  // The error manager to give the compressor or decompressor.
  jpeg_error_mgr* install() {
    jpeg_std_error(&pub);
    pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<LibjpegError*>(c->err)->jump, 1); };
    return &pub;
  }
};

// What libjpeg is asked for beyond its defaults.
struct LibjpegSettings {
  int quality = 90;
  bool optimise = false;     // Huffman tables made for the image
  bool arithmetic = false;   // arithmetic coding in place of Huffman's
  bool progressive = false;  // libjpeg's own progression of scans
  const std::vector<jpeg_scan_info>* script = nullptr;  // when not null, these scans
  int restartInterval = 0;   // MCUs between restart markers; 0: none
};

namespace detail {

// Codes the rows of `pixels` (8-bit, 1 grey or 3 interleaved RGB channels),
// or when it is null a grey side x side image written as coefficients with
// `block` in every block. Empty when libjpeg refuses.
inline std::vector<uint8_t> libjpegCode(const cv::Mat* pixels, int side, const std::array<JCOEF, DCTSIZE2>* block,
                                        const LibjpegSettings& s) {
  jpeg_compress_struct c;
  LibjpegError err;
  c.err = err.install();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(pixels ? pixels->cols : side);
  c.image_height = static_cast<JDIMENSION>(pixels ? pixels->rows : side);
  c.input_components = pixels ? pixels->channels() : 1;
  c.in_color_space = c.input_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, s.quality, TRUE);
  c.optimize_coding = s.optimise ? TRUE : FALSE;
  c.arith_code = s.arithmetic ? TRUE : FALSE;
  if (s.progressive) jpeg_simple_progression(&c);
  c.restart_interval = static_cast<unsigned>(s.restartInterval);
  if (s.script) {
    c.scan_info = s.script->data();
    c.num_scans = static_cast<int>(s.script->size());
  }
  if (pixels) {
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(pixels->ptr<uint8_t>(static_cast<int>(c.next_scanline)));
      jpeg_write_scanlines(&c, &row, 1);
    }
  } else {
    const JDIMENSION blocks = static_cast<JDIMENSION>(side + 7) / 8;
    jvirt_barray_ptr array =
        (*c.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, FALSE, blocks, blocks, 1);
    jpeg_write_coefficients(&c, &array);
    for (JDIMENSION r = 0; r < blocks; ++r) {
      JBLOCKARRAY row = (*c.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c), array, r, 1, TRUE);
      for (JDIMENSION x = 0; x < blocks; ++x)
        for (int k = 0; k < DCTSIZE2; ++k) row[0][x][k] = (*block)[size_t(k)];
    }
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace detail

// `bands` (1 grey or 3 RGB, 8-bit, of one size) coded from their rows;
// empty when this libjpeg cannot code so (arithmetic coding is left out of
// some builds).
inline std::vector<uint8_t> libjpegOf(const std::vector<cv::Mat>& bands, const LibjpegSettings& s = {}) {
  cv::Mat pixels;
  cv::merge(bands, pixels);
  return detail::libjpegCode(&pixels, 0, nullptr, s);
}

// A grey side x side stream written as coefficients, `block` (in natural,
// not zigzag, order) in every block; empty when this libjpeg cannot code so.
inline std::vector<uint8_t> libjpegOfBlocks(int side, const std::array<JCOEF, DCTSIZE2>& block,
                                            const LibjpegSettings& s) {
  return detail::libjpegCode(nullptr, side, &block, s);
}

}  // namespace qelt::test
