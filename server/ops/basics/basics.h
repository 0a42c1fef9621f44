// Pure functions behind the image-basics methods.
#pragma once

#include <cstdint>
#include <vector>

#include "server/Image.h"

namespace qelt {

// Linear map of the image's value range (all bands together; magnitude for
// complex data) onto dmin..dmax, then conversion to `dtype`. A constant image
// is clamped into the range instead.
Image remapImage(const Image& in, int32_t dtype, double dmin, double dmax);
// As remapImage, but an image already of `dtype`, REAL, and with every value
// inside dmin..dmax comes back unchanged.
Image condRemapImage(const Image& in, int32_t dtype, double dmin, double dmax);
// Converts to `dtype`, rounding to nearest and saturating.
Image castImage(const Image& in, int32_t dtype);
// Band `bandno`, counted from 1.
Image extractBand(const Image& in, int bandno);
Image assembleBands(const std::vector<const Image*>& parts);
Image flipImage(const Image& in, bool horizontal);

// Smallest and largest value over all bands (real parts, then imaginary parts
// for complex data, together).
void valueRange(const Image& in, double& lo, double& hi);
// Lowest and highest value (magnitude for complex data) over all the bands,
// in strips of rows in parallel. Values minMaxLoc skips leave a strip out;
// none found anywhere gives 0 and 0.
void realRange(const std::vector<cv::Mat>& bands, double& lo, double& hi);

}  // namespace qelt
