// The scanline loop shared by the image reader and the JPEG decoder: the
// decompressed picture goes straight into one plane per component.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include <opencv2/core.hpp>

namespace qelt::io {

// Reads every remaining scanline of a started decompression into `planes`:
// `cinfo->output_components` single-channel 8-bit Mats, each already made
// at the output size. One component is decoded into its plane in place;
// more are decoded a strip of rows at a time into a small interleaved buffer
// from libjpeg's own pool (it stays in the cache) and split from there.
// libjpeg's errors leave through its error manager as usual; this function
// holds nothing that needs destroying across a libjpeg call.
void readJpegPlanes(j_decompress_ptr cinfo, cv::Mat* planes);

}  // namespace qelt::io
