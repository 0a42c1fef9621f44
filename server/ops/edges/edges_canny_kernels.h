// The row kernels of Canny's detector, which edges_canny.cpp runs tile by
// tile (each is described where it is defined). Every pixel's values are
// the same whichever piece of a row a call is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

#include "server/ops/edges/edges_support.h"

namespace qelt::canny_kernels {

// The inner columns [lo, hi) of columns [c0, c1) of a row: those with all
// eight neighbours inside the image.
struct InnerColumns {
  int lo, hi;
};
InnerColumns innerColumns(bool top, bool bottom, int cols, int c0, int c1);

// The Gaussian of 8-bit samples as sepFilter2D makes it, where the processor
// has AVX2 and fused multiply-adds; false (nothing done) elsewhere.
bool smoothBytes(const cv::Mat& band, const float* k, int ksize, int x0, int y0, int w, int h, float* out,
                 size_t outStep, float* line, float* rowsBuf);

// Non-maximum suppression of a row of the gradient magnitude, with the
// row's magnitude sum (`sum`) or its classes (`classes`) when asked.
void suppressRow(const float* up, const float* m, const float* dn, const float* gx, const float* gy, bool top,
                 bool bottom, int cols, int x0, int c0, int c1, float* out, double* sum = nullptr,
                 uint8_t* classes = nullptr, float low = 0, float high = 0);
// The magnitude sum of a row as suppressRow makes it.
double magnitudeSum(const float* m, bool top, bool bottom, int cols, int x0, int c0, int c1);
// The Sobel gradient of smoothed rows and its magnitude.
void gradientRow(const float* up, const float* mid, const float* dn, int n, float* gx, float* gy, float* mag);
// magnitudeSum of the magnitude gradientRow makes, without storing it.
double gradientSum(const float* up, const float* mid, const float* dn, bool top, bool bottom, int cols, int c0,
                   int c1);
void foldRow(float* d, int cols);
void keepLargerGradient(const float* gx, const float* gy, const float* m, int n, float* bestGx, float* bestGy,
                        float* best);

// The byte codes of a row of suppressed magnitudes, and the classes of a
// framed map's row read from them.
void codeRow(const float* __restrict__ v, int n, uint8_t* __restrict__ out);
void classifyCodedRow(const float* v, int cols, float low, float high, uint8_t* m);

}  // namespace qelt::canny_kernels
