#include "server/io/JpegPlanes.h"

#include <algorithm>
#include <cstdlib>

#include <jerror.h>

#include <opencv2/core/hal/hal.hpp>

namespace qelt::io {

namespace {

// Rows decoded per call: libjpeg hands out up to a row group (8 or 16 rows
// for the usual sampling) per call; 16 rows of a 4096-pixel RGB picture are
// 192 KiB.
constexpr JDIMENSION kStripRows = 16;

// A libjpeg error that ends the decode: the library gave no row although
// rows remain (our sources never suspend).
[[noreturn]] void noRows(j_decompress_ptr cinfo) {
  ERREXIT(cinfo, JERR_INPUT_EMPTY);
  std::abort();  // error_exit does not return
}

}  // namespace

void readJpegPlanes(j_decompress_ptr cinfo, cv::Mat* planes) {
  const int comps = cinfo->output_components;
  if (comps < 1 || comps > 4) ERREXIT(cinfo, JERR_BAD_J_COLORSPACE);
  const JDIMENSION cols = cinfo->output_width;
  JSAMPROW rows[kStripRows];
  if (comps == 1) {
    while (cinfo->output_scanline < cinfo->output_height) {
      const JDIMENSION y = cinfo->output_scanline;
      const JDIMENSION n = std::min<JDIMENSION>(kStripRows, cinfo->output_height - y);
      for (JDIMENSION i = 0; i < n; ++i) rows[i] = planes[0].ptr<JSAMPLE>(static_cast<int>(y + i));
      if (jpeg_read_scanlines(cinfo, rows, n) == 0) noRows(cinfo);
    }
    return;
  }
  // The strip lives in libjpeg's image pool: freed with the decompression,
  // also when an error leaves by longjmp.
  JSAMPARRAY strip = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 cols * static_cast<JDIMENSION>(comps), kStripRows);
  uchar* out[4];
  while (cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION y = cinfo->output_scanline;
    const JDIMENSION got = jpeg_read_scanlines(cinfo, strip, kStripRows);
    if (got == 0) noRows(cinfo);
    for (JDIMENSION i = 0; i < got; ++i) {
      for (int k = 0; k < comps; ++k) out[k] = planes[k].ptr<uchar>(static_cast<int>(y + i));
      cv::hal::split8u(strip[i], out, static_cast<int>(cols), comps);
    }
  }
}

}  // namespace qelt::io
