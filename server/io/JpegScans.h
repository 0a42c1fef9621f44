// A limit on the scans of a JPEG stream, for the image reader and the JPEG
// decoder alike. Every scan of a progressive file is a pass over all of the
// image's coefficients, so a small file that repeats one scan thousands of
// times keeps a decoder busy for minutes. Real files have a dozen scans or
// so; a stream with more than kMaxJpegScans is refused: before decoding when
// its markers show it, and by libjpeg's progress monitor while decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include <jpeglib.h>

namespace qelt::io {

constexpr int kMaxJpegScans = 256;

// The number of start-of-scan markers in `b`, walking marker segments and
// the entropy-coded data between them; counting stops past `cap`.
int countJpegScans(std::span<const uint8_t> b, int cap = kMaxJpegScans);

// Installs in `cinfo` (made with jpeg_create_decompress) a progress monitor
// that fails the decode through the error manager once more than
// kMaxJpegScans scans were read. `monitor` must outlive the decode.
void limitJpegScans(j_decompress_ptr cinfo, jpeg_progress_mgr& monitor);

}  // namespace qelt::io
