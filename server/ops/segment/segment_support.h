// Helpers shared by the segmentation sources.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "server/Image.h"
#include "server/OpSupport.h"

namespace qelt::segsupport {

inline void requireRealImage(const Image& in) {
  require(!in.empty(), "empty image");
  require(!in.complex(), "complex data");
}

// Each band as CV_64F.
inline std::vector<cv::Mat> bandsAsDouble(const Image& in) {
  std::vector<cv::Mat> out(in.bands.size());
  for (size_t b = 0; b < in.bands.size(); ++b) in.bands[b].convertTo(out[b], CV_64F);
  return out;
}

// The band the region tests look at: the first principal component when
// asked for and there are several bands, else the mean of the bands.
cv::Mat testBand(const Image& in, bool runPct);

// Principal axes of the pixel vectors: `axes` rows are the eigenvectors
// (largest eigenvalue first), `mean` the mean vector.
void principalAxes(const std::vector<cv::Mat>& bands, cv::Mat& mean, cv::Mat& axes);

}  // namespace qelt::segsupport

#include <functional>
#include <queue>
#include <tuple>

namespace qelt::segsupport {

// Region merging on the adjacency graph of `labels` (0..n-1), closest pair
// first: `distance(a, b)` orders the candidate pairs, `accept(a, b)` decides
// whether two regions join, `join(a, b)` folds region b into a. A pair is
// offered once per border between their starting regions, in the order of
// its current distance. Relabels to 0..m-1 and returns m.
int mergeAdjacent(cv::Mat& labels, int n, const std::function<double(int, int)>& distance,
                  const std::function<bool(int, int)>& accept,
                  const std::function<void(int, int)>& join);

}  // namespace qelt::segsupport
