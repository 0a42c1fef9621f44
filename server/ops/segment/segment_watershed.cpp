// Watershed segmentation: Meyer's flooding of the gradient magnitude from
// its regional minima, then an optional merge of similar basins.
#include <algorithm>
#include <cmath>
#include <queue>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include "server/ops/segment/segment.h"
#include "server/ops/segment/segment_support.h"

namespace qelt {

using namespace segsupport;

// Each band is blurred with a 5x5 Gaussian of sigma 1, then Sobel x and y derivatives are taken
// and combined into a magnitude. The result keeps the largest magnitude over all bands at each
// pixel.
cv::Mat watershedGradient(const Image& in) {
  cv::Mat best;
  for (const cv::Mat& band : in.bands) {
    cv::Mat f, dx, dy, mag;
    band.convertTo(f, CV_32F);
    cv::GaussianBlur(f, f, cv::Size(5, 5), 1.0, 1.0, cv::BORDER_REPLICATE);
    cv::Sobel(f, dx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(f, dy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::magnitude(dx, dy, mag);
    if (best.empty())
      best = mag;
    else
      best = cv::max(best, mag);
  }
  double mx;
  cv::minMaxLoc(best, nullptr, &mx);
  cv::Mat out;
  // The result is scaled so that the strongest edge becomes 255. For example, mx = 510 gives a
  // scale of 0.5. A flat image gives mx = 0 and an all-zero result, which forms one plateau and
  // therefore one basin. The 8-bit type is required by the assertions and the 256 queues used
  // later.
  best.convertTo(out, CV_8U, mx > 0 ? 255.0 / mx : 0.0);
  return out;
}

// Labels each 4-connected plateau of equal gradient that has no lower neighbour with 1..n, and
// returns n. For example, the row 3 3 5 2 2 gives label 1 to the first two pixels, label 2 to the
// last two, and 0 to the 5.
int regionalMinima(const cv::Mat& grad, cv::Mat& labels) {
  CV_Assert(grad.type() == CV_8UC1 && grad.isContinuous());
  const int rows = grad.rows, cols = grad.cols, n = rows * cols;
  labels = cv::Mat::zeros(rows, cols, CV_32S);
  const uint8_t* g = grad.ptr<uint8_t>(0);
  int* lab = labels.ptr<int>(0);
  std::vector<uint8_t> seen(n, 0);
  std::vector<int> plateau;
  int next = 0;
  for (int start = 0; start < n; ++start) {
    if (seen[start]) continue;
    const uint8_t v = g[start];
    // Quick reject: a lower neighbour means no minimum here (the plateau is
    // still visited from its other pixels).
    plateau.clear();
    plateau.push_back(start);
    seen[start] = 1;
    bool minimum = true;
    // The plateau vector grows during the walk, so it is indexed by position rather than iterated.
    for (size_t k = 0; k < plateau.size(); ++k) {
      const int p = plateau[k], y = p / cols, x = p - y * cols;
      const int nb[4] = {x > 0 ? p - 1 : -1, x + 1 < cols ? p + 1 : -1, y > 0 ? p - cols : -1,
                         y + 1 < rows ? p + cols : -1};
      for (int q : nb) {
        if (q < 0) continue;
        // A lower neighbour clears minimum, but the walk still finishes the plateau. This marks
        // every pixel of the plateau as seen, so none of them starts a walk of its own.
        if (g[q] < v) minimum = false;
        else if (g[q] == v && !seen[q]) {
          seen[q] = 1;
          plateau.push_back(q);
        }
      }
    }
    if (minimum) {
      ++next;
      for (int p : plateau) lab[p] = next;
    }
  }
  return next;
}

// Floods outward from the nonzero marker labels in order of grey level, using one FIFO per level.
// Every pixel of the grid is reachable, so every pixel ends up with a label from 1..n.
void floodFromMarkers(const cv::Mat& grad, cv::Mat& labels) {
  CV_Assert(grad.type() == CV_8UC1 && labels.type() == CV_32SC1 && grad.isContinuous() &&
            labels.isContinuous() && grad.size() == labels.size());
  const int rows = grad.rows, cols = grad.cols, n = rows * cols;
  const uint8_t* g = grad.ptr<uint8_t>(0);
  int* lab = labels.ptr<int>(0);
  // One FIFO per grey level; a pixel is labelled when it is queued, by the
  // basin that reached it first, and queued at no lower level than the one
  // being flooded.
  std::vector<std::vector<int>> queue(256);
  std::vector<size_t> head(256, 0);
  std::vector<uint8_t> queued(n, 0);
  auto pushNeighbours = [&](int p, int level) {
    const int y = p / cols, x = p - y * cols;
    const int nb[4] = {x > 0 ? p - 1 : -1, x + 1 < cols ? p + 1 : -1, y > 0 ? p - cols : -1,
                       y + 1 < rows ? p + cols : -1};
    for (int q : nb) {
      if (q < 0 || queued[q] || lab[q] != 0) continue;
      queued[q] = 1;
      lab[q] = lab[p];
      // Taking the maximum puts a pixel lower than the level being flooded into the current queue,
      // not a lower queue that has already been emptied. For example, a pixel of value 10 reached
      // while flooding level 40 goes into queue 40.
      queue[std::max<int>(g[q], level)].push_back(q);
    }
  };
  std::vector<int> markers;
  for (int p = 0; p < n; ++p)
    if (lab[p] != 0) {
      queued[p] = 1;
      markers.push_back(p);
    }
  for (int p : markers) pushNeighbours(p, g[p]);
  for (int level = 0; level < 256; ++level) {
    std::vector<int>& q = queue[level];
    // pushNeighbours can append to this same queue, so the size is checked again on every pass.
    while (head[level] < q.size()) {
      const int p = q[head[level]++];
      pushNeighbours(p, level);
    }
    std::vector<int>().swap(q);
  }
}

namespace segsupport {

int mergeAdjacent(cv::Mat& labels, int n, const std::function<double(int, int)>& distance,
                  const std::function<bool(int, int)>& accept,
                  const std::function<void(int, int)>& join) {
  const int rows = labels.rows, cols = labels.cols;
  std::vector<std::pair<int, int>> edges;
  for (int y = 0; y < rows; ++y) {
    const int* l = labels.ptr<int>(y);
    const int* ld = y + 1 < rows ? labels.ptr<int>(y + 1) : nullptr;
    for (int x = 0; x < cols; ++x) {
      if (x + 1 < cols && l[x + 1] != l[x])
        edges.emplace_back(std::min(l[x], l[x + 1]), std::max(l[x], l[x + 1]));
      if (ld && ld[x] != l[x]) edges.emplace_back(std::min(l[x], ld[x]), std::max(l[x], ld[x]));
    }
  }
  // After sorting and unique, each pair of adjacent starting labels appears once, stored as
  // (smaller, larger).
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<int> parent(n);
  for (int i = 0; i < n; ++i) parent[i] = i;
  auto root = [&](int a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  // Each entry is a border between two starting regions; it stands for the
  // regions that hold them now. An entry whose distance has changed since it
  // was queued goes back with the new distance; a pair that is refused is
  // dropped (another border between the same regions may offer it again).
  using Entry = std::tuple<double, int, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> pq;
  for (const auto& [a, b] : edges) pq.emplace(distance(a, b), a, b);
  while (!pq.empty()) {
    const auto [dist, a0, b0] = pq.top();
    pq.pop();
    const int a = root(a0), b = root(b0);
    if (a == b) continue;
    const double now = distance(a, b);
    // A queued distance that no longer matches the current distance of the two regions goes back
    // with the new value. For example, an entry queued at 5 whose regions now lie 7 apart is
    // requeued at 7. The tolerance is relative to the old distance.
    if (std::abs(now - dist) > 1e-9 * (1 + std::abs(dist))) {
      pq.emplace(now, a0, b0);
      continue;
    }
    if (!accept(a, b)) continue;
    join(a, b);
    // b is attached under a after join, so a's accumulated data stands for the merged region. join
    // must therefore fold b into a.
    parent[b] = a;
  }
  std::vector<int> newLabel(n, -1);
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const int r = root(i);
    // New labels are numbered in the order their roots first appear. For example, roots 0,0,2,2,4
    // become 0,0,1,1,2.
    if (newLabel[r] < 0) newLabel[r] = m++;
    newLabel[i] = newLabel[r];
  }
  for (int y = 0; y < rows; ++y) {
    int* l = labels.ptr<int>(y);
    for (int x = 0; x < cols; ++x) l[x] = newLabel[l[x]];
  }
  return m;
}

}  // namespace segsupport

Image watershedSegment(const Image& in, bool merge, double threshold) {
  requireRealImage(in);
  // threshold must be finite. A negative threshold is rejected only when merging.
  require(std::isfinite(threshold) && (!merge || threshold >= 0), "bad threshold");
  const cv::Mat grad = watershedGradient(in);
  cv::Mat labels;
  const int n = regionalMinima(grad, labels);
  floodFromMarkers(grad, labels);
  // This shifts the flood's labels 1..n to 0..n-1. Every basin has at least its minimum's pixels,
  // so no count is zero in the division below.
  labels -= 1;  // 0..n-1
  if (!merge || n < 2) return paintRegionMeans(in, labels, n);

  // Region adjacency graph with each basin's mean vector.
  const int d = in.nbands(), rows = in.rows(), cols = in.cols();
  const std::vector<cv::Mat> bands = bandsAsDouble(in);
  std::vector<double> count(n, 0.0), sum(static_cast<size_t>(n) * d, 0.0);
  double spread2 = 0;
  for (int b = 0; b < d; ++b) {
    cv::Scalar mean, sd;
    cv::meanStdDev(bands[b], mean, sd);
    spread2 += sd[0] * sd[0];
  }
  // For example, two bands with standard deviations 3 and 4 give sqrt(9 + 16) = 5, and a threshold
  // of 0.7 then gives a limit of 3.5.
  const double limit = threshold * std::sqrt(spread2);
  for (int y = 0; y < rows; ++y) {
    const int* l = labels.ptr<int>(y);
    for (int x = 0; x < cols; ++x) count[l[x]] += 1;
  }
  for (int b = 0; b < d; ++b)
    for (int y = 0; y < rows; ++y) {
      const int* l = labels.ptr<int>(y);
      const double* s = bands[b].ptr<double>(y);
      for (int x = 0; x < cols; ++x) sum[static_cast<size_t>(l[x]) * d + b] += s[x];
    }
  // The distance is the Euclidean distance between two basins' mean vectors, with each mean
  // computed from the running sums and counts.
  auto distance = [&](int a, int b) {
    double s = 0;
    for (int c = 0; c < d; ++c) {
      const double t = sum[static_cast<size_t>(a) * d + c] / count[a] -
                       sum[static_cast<size_t>(b) * d + c] / count[b];
      s += t * t;
    }
    return std::sqrt(s);
  };
  // The merge is accepted when the current distance is within the limit. join adds b's count and
  // sums to a's, which moves a's mean. That move is why queued distances go stale and must be
  // checked again in mergeAdjacent.
  const int m = mergeAdjacent(
      labels, n, distance, [&](int a, int b) { return distance(a, b) <= limit; },
      [&](int a, int b) {
        count[a] += count[b];
        for (int c = 0; c < d; ++c) sum[static_cast<size_t>(a) * d + c] += sum[static_cast<size_t>(b) * d + c];
      });
  return paintRegionMeans(in, labels, m);
}

}  // namespace qelt
