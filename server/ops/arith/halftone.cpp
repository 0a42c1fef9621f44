// Halftoning: error diffusion, fixed threshold, ordered and clustered-dot
// dither. Every band is halftoned on its own to the values 0 and maxval.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>

#include <opencv2/imgproc.hpp>
#include <vector>

#include "server/OpSupport.h"
#include "server/ops/arith/arith.h"

namespace qelt {

namespace {

// Threshold matrix of n x n cells, values in (0, 1), row by row.
using Matrix = std::vector<double>;

// The 4x4 Bayer (dispersed-dot) ordered-dither matrix.
Matrix bayer4() {
  static const int b[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  Matrix m(16);
  for (int i = 0; i < 16; ++i) m[i] = (b[i] + 0.5) / 16.0;
  return m;
}

// Clustered-dot matrix: the cell's pixels ranked by distance from its centre
// (ties by angle), so that the dark dot grows outward from the centre as the
// grey level falls. A pixel is white when its value reaches its threshold.
Matrix clustered(int n) {
  const double c = (n - 1) / 2.0;
  std::vector<int> order(n * n);
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](int i) {
    double dy = i / n - c, dx = i % n - c;
    return std::pair(dx * dx + dy * dy, std::atan2(dy, dx));
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
  Matrix m(n * n);
  const double count = double(n) * n;
  for (int rank = 0; rank < n * n; ++rank) m[order[rank]] = 1.0 - (rank + 0.5) / count;
  return m;
}

// Ordered dither of one band (values already divided by maxval).
void ordered(const cv::Mat& u, cv::Mat& out, const Matrix& m, int n, double maxval) {
  for (int y = 0; y < u.rows; ++y) {
    const double* p = u.ptr<double>(y);
    double* q = out.ptr<double>(y);
    const double* row = &m[(y % n) * n];
    for (int x = 0; x < u.cols; ++x) q[x] = p[x] >= row[x % n] ? maxval : 0.0;
  }
}

// Floyd-Steinberg error diffusion (7/16 ahead, 3/16, 5/16, 1/16 on the next
// row), threshold one half, serpentine scan to avoid directional artefacts.
void floydSteinberg(const cv::Mat& u, cv::Mat& out, double maxval) {
  const int w = u.cols;
  std::vector<double> cur(w + 2, 0.0), next(w + 2, 0.0);  // one guard each side
  for (int y = 0; y < u.rows; ++y) {
    const double* p = u.ptr<double>(y);
    double* q = out.ptr<double>(y);
    for (int x = 0; x < w; ++x) cur[x + 1] += p[x];
    std::fill(next.begin(), next.end(), 0.0);
    const bool ltr = y % 2 == 0;
    for (int i = 0; i < w; ++i) {
      const int x = ltr ? i : w - 1 - i, k = x + 1, d = ltr ? 1 : -1;
      const double v = cur[k];
      const double o = v >= 0.5 ? 1.0 : 0.0;
      const double e = v - o;
      q[x] = o * maxval;
      cur[k + d] += e * 7.0 / 16.0;
      next[k - d] += e * 3.0 / 16.0;
      next[k] += e * 5.0 / 16.0;
      next[k + d] += e * 1.0 / 16.0;
    }
    std::swap(cur, next);
  }
}

}  // namespace

Image halftone(const Image& in, int method, int maxval, double fthresh) {
  require(!in.empty(), "empty image");
  require(!in.complex(), "complex data");
  require(method >= 1 && method <= 6, "bad halftone method");
  require(maxval >= 1, "bad maximum value");
  // maxval is the input's white: an integer image cannot hold more than its
  // type does, and asking for it would only give a black result.
  const int64_t typeMax = in.dataType == BYTE ? 255 : in.dataType == SHORT ? 32767 : INT32_MAX;
  require(maxval <= typeMax, "maximum value above what the image's data type holds");
  require(std::isfinite(fthresh), "bad threshold");
  require(method != 2 || (fthresh >= 0 && fthresh <= 1), "the threshold must lie in 0 to 1");
  const int32_t type = maxval <= 255 ? BYTE : maxval <= 32767 ? SHORT : INTEGER;
  Image out = in;
  out.dataType = type;
  out.bands.replaceEach([&](const cv::Mat& band) {
    cv::Mat u;
    band.convertTo(u, CV_64F, 1.0 / maxval);
    cv::Mat o(u.size(), CV_64F);
    switch (method) {
      case 1: floydSteinberg(u, o, maxval); break;
      case 2: cv::threshold(u, o, fthresh, maxval, cv::THRESH_BINARY); break;
      case 3: ordered(u, o, bayer4(), 4, maxval); break;
      case 4: ordered(u, o, clustered(3), 3, maxval); break;
      case 5: ordered(u, o, clustered(4), 4, maxval); break;
      default: ordered(u, o, clustered(8), 8, maxval); break;
    }
    return convertBand(o, type);
  });
  return out;
}

}  // namespace qelt
