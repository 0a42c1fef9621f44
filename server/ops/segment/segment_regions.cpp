// Region painting, the test band, and the quadtree segmentations
// (multi-resolution pyramid, split and merge).
#include <algorithm>
#include <cmath>
#include <numeric>

#include "server/ops/segment/segment.h"
#include "server/ops/segment/segment_support.h"

namespace qelt {

using namespace segsupport;

// Counts the pixels of each label once, then for every band sums the samples per label, divides to
// get each region's mean, and writes that mean to every pixel of the region before converting back
// to the band's data type. `labels` must be CV_32S, the size of the image, with values in 0..n-1.
// For example, a region holding the values 2, 4 and 9 is painted 5 throughout.
Image paintRegionMeans(const Image& in, const cv::Mat& labels, int n) {
  require(n >= 1, "no regions");
  Image out = in.likeZeros();
  std::vector<double> count(n, 0.0), sum(n);
  const int rows = in.rows(), cols = in.cols();
  for (int y = 0; y < rows; ++y) {
    const int* l = labels.ptr<int>(y);
    for (int x = 0; x < cols; ++x) count[l[x]] += 1;
  }
  cv::Mat d, res(rows, cols, CV_64F);
  for (size_t b = 0; b < in.bands.size(); ++b) {
    in.bands[b].convertTo(d, CV_64F);
    std::fill(sum.begin(), sum.end(), 0.0);
    for (int y = 0; y < rows; ++y) {
      const int* l = labels.ptr<int>(y);
      const double* s = d.ptr<double>(y);
      for (int x = 0; x < cols; ++x) sum[l[x]] += s[x];
    }
    // A label with no pixels keeps a zero sum and is never read back, so skipping it avoids a
    // division by zero.
    for (int i = 0; i < n; ++i)
      if (count[i] > 0) sum[i] /= count[i];
    for (int y = 0; y < rows; ++y) {
      const int* l = labels.ptr<int>(y);
      double* o = res.ptr<double>(y);
      for (int x = 0; x < cols; ++x) o[x] = sum[l[x]];
    }
    out.bands.set(b, convertBand(res, in.dataType));
  }
  return out;
}

namespace segsupport {

// Builds the population covariance of the bands (each product summed over all pixels and divided
// by the pixel count). cv::eigen then returns the eigenvectors of that symmetric matrix as rows.
// The bands must share one size and type, because the products are taken with Mat::dot.
void principalAxes(const std::vector<cv::Mat>& bands, cv::Mat& mean, cv::Mat& axes) {
  const int d = static_cast<int>(bands.size());
  mean = cv::Mat::zeros(d, 1, CV_64F);
  cv::Mat cov = cv::Mat::zeros(d, d, CV_64F);
  for (int i = 0; i < d; ++i) mean.at<double>(i) = cv::mean(bands[i])[0];
  const double n = static_cast<double>(bands[0].total());
  for (int i = 0; i < d; ++i)
    for (int j = i; j < d; ++j) {
      // Only j >= i is computed, and each value is written to both (i, j) and (j, i), since the
      // matrix is symmetric.
      const double c = (bands[i] - mean.at<double>(i)).dot(bands[j] - mean.at<double>(j)) / n;
      cov.at<double>(i, j) = cov.at<double>(j, i) = c;
    }
  cv::Mat values;
  cv::eigen(cov, values, axes);  // rows of `axes`, largest eigenvalue first
}

// A single band is returned as it is. With `runPct`, the centred bands are projected onto the
// first principal axis, so the result has mean zero, and so does the criterion's global mean.
// Otherwise the bands are averaged: samples of 2 and 4 give 3.
cv::Mat testBand(const Image& in, bool runPct) {
  const std::vector<cv::Mat> b = bandsAsDouble(in);
  if (b.size() == 1) return b[0];
  cv::Mat t = cv::Mat::zeros(b[0].size(), CV_64F);
  if (runPct) {
    cv::Mat mean, axes;
    principalAxes(b, mean, axes);
    for (size_t i = 0; i < b.size(); ++i)
      t += (b[i] - mean.at<double>(static_cast<int>(i))) * axes.at<double>(0, static_cast<int>(i));
    return t;
  }
  for (const cv::Mat& m : b) t += m;
  return t / static_cast<double>(b.size());
}

}  // namespace segsupport

namespace {

struct Criterion {
  Homogeneity kind;
  double p1, p2;
  double globalMean;
  int dist;  // texture: pixel distance
};

Criterion makeCriterion(const cv::Mat& t, int choice, double p1, double p2) {
  require(choice >= 1 && choice <= 6, "no such homogeneity criterion");
  require(std::isfinite(p1) && std::isfinite(p2), "parameter not a number");
  Criterion c{static_cast<Homogeneity>(choice), p1, p2, cv::mean(t)[0], 0};
  switch (c.kind) {
    case Homogeneity::Variance:
      require(p1 >= 0 && p2 >= 0 && p2 <= 1, "bad threshold or percentage");
      break;
    case Homogeneity::WeightedDistance:
      require(p1 >= 0, "bad threshold");
      break;
    case Homogeneity::Texture:
      require(p1 >= 0 && p2 >= 0 && p2 <= 64, "bad similarity or pixel distance");
      c.dist = static_cast<int>(std::lround(p2));
      break;
    default:
      break;
  }
  return c;
}

// What the criteria look at, for one block or region.
struct Summary {
  double n = 0, mean = 0, sd = 0, mn = 0, mx = 0;
  double within = 0;  // share of values within p1 of the mean (Variance)
  double mad = 0;     // mean absolute distance from the mean (WeightedDistance)
  double tex = 0;     // mean grey-level difference at the pixel distance (Texture)
};

// For LocalVsGlobalMean, a block passes only when it lies wholly above the global mean or wholly
// at or below it. With a global mean of 10, values 11..15 pass and 9..12 fail. Texture returns
// true because split judges it by comparing the quarters instead.
bool passes(const Criterion& c, const Summary& s) {
  switch (c.kind) {
    case Homogeneity::PureUniformity: return s.mx == s.mn;
    case Homogeneity::LocalVsGlobalMean: return s.mn > c.globalMean || s.mx <= c.globalMean;
    case Homogeneity::LocalStdVsGlobalMean: return s.sd <= 0.1 * std::abs(c.globalMean);
    case Homogeneity::Variance: return s.within >= c.p2;
    case Homogeneity::WeightedDistance: return s.mad <= c.p1;
    case Homogeneity::Texture: return true;  // decided on the parts
  }
  return false;
}

// Two parts count as similar only when both their means and their texture values differ by at most
// p1.
bool similar(const Criterion& c, const Summary& a, const Summary& b) {
  return std::abs(a.mean - b.mean) <= c.p1 && std::abs(a.tex - b.tex) <= c.p1;
}

struct Block {
  int x, y, w, h;
};

// Exact summary of a block's pixels.
Summary summarise(const cv::Mat& t, const Block& b, const Criterion& c) {
  Summary s;
  s.n = static_cast<double>(b.w) * b.h;
  double sum = 0, sq = 0, mn = INFINITY, mx = -INFINITY;
  for (int y = b.y; y < b.y + b.h; ++y) {
    const double* p = t.ptr<double>(y) + b.x;
    for (int x = 0; x < b.w; ++x) {
      sum += p[x];
      sq += p[x] * p[x];
      mn = std::min(mn, p[x]);
      mx = std::max(mx, p[x]);
    }
  }
  s.mean = sum / s.n;
  s.sd = std::sqrt(std::max(0.0, sq / s.n - s.mean * s.mean));
  s.mn = mn;
  s.mx = mx;
  if (c.kind == Homogeneity::Variance || c.kind == Homogeneity::WeightedDistance) {
    double within = 0, dev = 0;
    for (int y = b.y; y < b.y + b.h; ++y) {
      const double* p = t.ptr<double>(y) + b.x;
      for (int x = 0; x < b.w; ++x) {
        const double e = std::abs(p[x] - s.mean);
        dev += e;
        if (e <= c.p1) within += 1;
      }
    }
    s.within = within / s.n;
    s.mad = dev / s.n;
  }
  if (c.kind == Homogeneity::Texture && c.dist > 0) {
    double tsum = 0, tn = 0;
    for (int y = b.y; y < b.y + b.h; ++y) {
      const double* p = t.ptr<double>(y);
      for (int x = b.x; x < b.x + b.w; ++x) {
        // A pair at the given distance, to the right or downward, is counted only when both pixels
        // lie inside the block.
        if (x + c.dist < b.x + b.w) {
          tsum += std::abs(p[x] - p[x + c.dist]);
          tn += 1;
        }
        if (y + c.dist < b.y + b.h) {
          tsum += std::abs(p[x] - t.ptr<double>(y + c.dist)[x]);
          tn += 1;
        }
      }
    }
    s.tex = tn > 0 ? tsum / tn : 0;
  }
  return s;
}

// The first half takes the extra pixel, so a width of 5 splits as 3 + 2. A half of width or height
// 0 is dropped: a 1×3 block yields two parts, and a 1×2 block yields two 1×1 parts.
std::vector<Block> quarters(const Block& b) {
  const int w1 = (b.w + 1) / 2, h1 = (b.h + 1) / 2;
  std::vector<Block> out;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      Block q{b.x + i * w1, b.y + j * h1, i ? b.w - w1 : w1, j ? b.h - h1 : h1};
      if (q.w > 0 && q.h > 0) out.push_back(q);
    }
  return out;
}

// Splits the starting blocks until every leaf passes; returns the leaves.
std::vector<Block> split(const cv::Mat& t, std::vector<Block> todo, const Criterion& c) {
  std::vector<Block> leaves;
  while (!todo.empty()) {
    const Block b = todo.back();
    todo.pop_back();
    // 1×1 blocks are accepted without a test. Because every quarter of a larger block is smaller
    // than it, the loop always ends.
    if (b.w * b.h == 1) {
      leaves.push_back(b);
      continue;
    }
    const std::vector<Block> parts = quarters(b);
    bool ok;
    // Under Texture, a block is kept when every pair of its quarters is similar; its own summary
    // is not consulted.
    if (c.kind == Homogeneity::Texture) {
      std::vector<Summary> s;
      for (const Block& q : parts) s.push_back(summarise(t, q, c));
      ok = true;
      for (size_t i = 0; ok && i < s.size(); ++i)
        for (size_t j = i + 1; ok && j < s.size(); ++j) ok = similar(c, s[i], s[j]);
    } else {
      ok = passes(c, summarise(t, b, c));
    }
    if (ok)
      leaves.push_back(b);
    else
      todo.insert(todo.end(), parts.begin(), parts.end());
  }
  return leaves;
}

// Each pixel is labelled with the index of its leaf. The matrix is not initialised, so the leaves
// must cover the whole image.
cv::Mat labelLeaves(const cv::Mat& t, const std::vector<Block>& leaves) {
  cv::Mat labels(t.size(), CV_32S);
  for (size_t i = 0; i < leaves.size(); ++i) {
    const Block& b = leaves[i];
    labels(cv::Rect(b.x, b.y, b.w, b.h)).setTo(static_cast<int>(i));
  }
  return labels;
}

// Cuts the image into a 2^level by 2^level grid at the edges cols·i/n and rows·j/n, computed in 64
// bits so the product cannot overflow. With cols 10 and level 2, the x edges are 0, 2, 5, 7, 10.
// When the image is smaller than the grid, empty cells are skipped: rows 3 gives y edges 0, 0, 1,
// 2, 3.
std::vector<Block> startBlocks(int rows, int cols, int level) {
  std::vector<Block> out;
  const int n = 1 << level;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int x0 = static_cast<int>(static_cast<int64_t>(cols) * i / n);
      const int x1 = static_cast<int>(static_cast<int64_t>(cols) * (i + 1) / n);
      const int y0 = static_cast<int>(static_cast<int64_t>(rows) * j / n);
      const int y1 = static_cast<int>(static_cast<int64_t>(rows) * (j + 1) / n);
      if (x1 > x0 && y1 > y0) out.push_back({x0, y0, x1 - x0, y1 - y0});
    }
  return out;
}

// Statistics of a region that can be joined with another's.
struct RegionStats {
  double n = 0, sum = 0, sq = 0, mn = INFINITY, mx = -INFINITY, tsum = 0, tn = 0;
  std::vector<std::pair<int, double>> hist;  // (bin, count), sorted by bin

  // Sums, extremes and texture counts add up directly. The sorted histograms are merged in one
  // pass, adding the counts of equal bins. `o` loses its histogram.
  void join(RegionStats& o) {
    n += o.n;
    sum += o.sum;
    sq += o.sq;
    mn = std::min(mn, o.mn);
    mx = std::max(mx, o.mx);
    tsum += o.tsum;
    tn += o.tn;
    if (!o.hist.empty()) {
      std::vector<std::pair<int, double>> h;
      h.reserve(hist.size() + o.hist.size());
      size_t i = 0, j = 0;
      while (i < hist.size() || j < o.hist.size()) {
        if (j == o.hist.size() || (i < hist.size() && hist[i].first < o.hist[j].first))
          h.push_back(hist[i++]);
        else if (i == hist.size() || o.hist[j].first < hist[i].first)
          h.push_back(o.hist[j++]);
        else {
          h.emplace_back(hist[i].first, hist[i].second + o.hist[j].second);
          ++i, ++j;
        }
      }
      hist.swap(h);
      o.hist.clear();
    }
  }
};

struct Binning {
  double lo, width;
  // Rounds to the nearest bin, so centre(bin(v)) is within half a width of v. With lo 3 and width
  // 1, v = 7 gives bin 4 and centre 7.
  int bin(double v) const { return static_cast<int>(std::lround((v - lo) / width)); }
  double centre(int b) const { return lo + b * width; }
};

// The within share and deviation are estimated from the bin centres weighted by their counts,
// which is exact when each whole value has its own bin.
Summary summarise(const RegionStats& r, const Criterion& c, const Binning& bins) {
  Summary s;
  s.n = r.n;
  s.mean = r.sum / r.n;
  s.sd = std::sqrt(std::max(0.0, r.sq / r.n - s.mean * s.mean));
  s.mn = r.mn;
  s.mx = r.mx;
  s.tex = r.tn > 0 ? r.tsum / r.tn : 0;
  if (!r.hist.empty()) {
    double within = 0, dev = 0;
    for (const auto& [b, cnt] : r.hist) {
      const double e = std::abs(bins.centre(b) - s.mean);
      dev += cnt * e;
      if (e <= c.p1) within += cnt;
    }
    s.within = within / r.n;
    s.mad = dev / r.n;
  }
  return s;
}

// Merges adjacent regions of `labels` (0..n-1) while their union passes;
// relabels to 0..m-1 and returns m.
int mergeRegions(const cv::Mat& t, cv::Mat& labels, int n, const Criterion& c) {
  const bool needHist = c.kind == Homogeneity::Variance || c.kind == Homogeneity::WeightedDistance;
  double lo, hi;
  cv::minMaxLoc(t, &lo, &hi);
  // Whole numbers over a short range are counted exactly, anything else in
  // 4096 bins over its range.
  bool whole = hi - lo <= 4096;
  for (int y = 0; whole && y < t.rows; ++y) {
    const double* p = t.ptr<double>(y);
    for (int x = 0; x < t.cols; ++x)
      if (p[x] != std::floor(p[x])) {
        whole = false;
        break;
      }
  }
  // A constant band (hi <= lo) also gets width 1, which keeps the division in bin() off zero.
  const Binning bins{lo, whole || hi <= lo ? 1.0 : (hi - lo) / 4096};
  std::vector<RegionStats> st(n);
  std::vector<std::vector<int>> binsOf(needHist ? n : 0);
  const int rows = t.rows, cols = t.cols;
  for (int y = 0; y < rows; ++y) {
    const int* l = labels.ptr<int>(y);
    const double* p = t.ptr<double>(y);
    for (int x = 0; x < cols; ++x) {
      RegionStats& r = st[l[x]];
      r.n += 1;
      r.sum += p[x];
      r.sq += p[x] * p[x];
      r.mn = std::min(r.mn, p[x]);
      r.mx = std::max(r.mx, p[x]);
      // Each pixel's bin is stored first, then sorted and run-length counted per region into (bin,
      // count) pairs.
      if (needHist) binsOf[l[x]].push_back(bins.bin(p[x]));
      if (c.kind == Homogeneity::Texture && c.dist > 0) {
        // Texture pairs are counted only when both pixels carry the same label, so the pairs stay
        // inside one region.
        if (x + c.dist < cols && labels.ptr<int>(y)[x + c.dist] == l[x]) {
          r.tsum += std::abs(p[x] - p[x + c.dist]);
          r.tn += 1;
        }
        if (y + c.dist < rows && labels.ptr<int>(y + c.dist)[x] == l[x]) {
          r.tsum += std::abs(p[x] - t.ptr<double>(y + c.dist)[x]);
          r.tn += 1;
        }
      }
    }
  }
  if (needHist)
    for (int i = 0; i < n; ++i) {
      std::vector<int>& v = binsOf[i];
      std::sort(v.begin(), v.end());
      for (size_t k = 0; k < v.size();) {
        size_t e = k;
        while (e < v.size() && v[e] == v[k]) ++e;
        st[i].hist.emplace_back(v[k], static_cast<double>(e - k));
        k = e;
      }
      // Swapping with an empty vector releases the per-pixel bin list once its histogram is built.
      std::vector<int>().swap(v);
    }
  // Closest means first, so that the pixels of a region gather before any
  // of them is offered to a larger neighbour.
  auto mean = [&](int a) { return st[a].sum / st[a].n; };
  return mergeAdjacent(
      labels, n, [&](int a, int b) { return std::abs(mean(a) - mean(b)); },
      [&](int a, int b) {
        if (c.kind == Homogeneity::Texture)
          return similar(c, summarise(st[a], c, bins), summarise(st[b], c, bins));
        // The test joins copies, so a rejected union leaves `st` unchanged.
        RegionStats u = st[a];
        RegionStats other = st[b];
        u.join(other);
        return passes(c, summarise(u, c, bins));
      },
      [&](int a, int b) { st[a].join(st[b]); });
}

}  // namespace

// Starts from one block covering the whole image and only splits, so regions are the quadtree
// leaves, each painted with its mean.
Image multiResolutionSegment(const Image& in, int choice, double param1, double param2,
                             bool runPct) {
  requireRealImage(in);
  const cv::Mat t = testBand(in, runPct);
  const Criterion c = makeCriterion(t, choice, param1, param2);
  const std::vector<Block> leaves = split(t, startBlocks(t.rows, t.cols, 0), c);
  return paintRegionMeans(in, labelLeaves(t, leaves), static_cast<int>(leaves.size()));
}

// Levels 0..12 give a starting grid of up to 4096 cells per side. The blocks are split until they
// pass, adjacent leaves are merged while their union passes, and each of the `m` regions left is
// painted with its mean.
Image splitMergeSegment(const Image& in, int level, int choice, double param0, double param1,
                        bool runPct) {
  requireRealImage(in);
  require(level >= 0 && level <= 12, "entry level out of range");
  const cv::Mat t = testBand(in, runPct);
  const Criterion c = makeCriterion(t, choice, param0, param1);
  const std::vector<Block> leaves = split(t, startBlocks(t.rows, t.cols, level), c);
  cv::Mat labels = labelLeaves(t, leaves);
  const int m = mergeRegions(t, labels, static_cast<int>(leaves.size()), c);
  return paintRegionMeans(in, labels, m);
}

}  // namespace qelt
