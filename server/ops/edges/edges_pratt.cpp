// Pratt's figure of merit of an edge map.
#include "server/ops/edges/edges.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "server/OpSupport.h"
#include "server/ops/edges/edges_support.h"

namespace qelt {

using namespace edges_support;

double prattMerit(const Image& ideal, const Image& detected, double scale) {
  require(scale > 0, "scale factor must be positive");
  cv::Mat a = edgeMask(ideal), d = edgeMask(detected);
  require(a.size() == d.size(), "sizes differ");
  const int nIdeal = cv::countNonZero(a), nDetected = cv::countNonZero(d);
  if (nIdeal == 0 || nDetected == 0) return 0.0;
  // Distance of every pixel to the nearest ideal edge pixel.
  cv::Mat notIdeal = a == 0, dist;
  cv::distanceTransform(notIdeal, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
  double sum = 0;
  for (int r = 0; r < d.rows; ++r) {
    const uint8_t* dp = d.ptr<uint8_t>(r);
    const float* dd = dist.ptr<float>(r);
    for (int c = 0; c < d.cols; ++c)
      if (dp[c]) sum += 1.0 / (1.0 + scale * static_cast<double>(dd[c]) * dd[c]);
  }
  return sum / std::max(nIdeal, nDetected);
}

}  // namespace qelt
