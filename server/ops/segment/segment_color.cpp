// Colour clustering: fuzzy c-means, median cut, spherical-coordinate split,
// principal components with median cut.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "server/ops/segment/segment.h"
#include "server/ops/segment/segment_support.h"

namespace qelt {

using namespace segsupport;

namespace {

// Pixel vectors, one row of `d` floats per pixel, in raster order.
cv::Mat pixelVectors(const std::vector<cv::Mat>& bands) {
  const int d = static_cast<int>(bands.size());
  const int rows = bands[0].rows, cols = bands[0].cols;
  cv::Mat pts(rows * cols, d, CV_32F);
  for (int b = 0; b < d; ++b) {
    cv::Mat f;
    bands[b].convertTo(f, CV_32F);
    for (int y = 0; y < rows; ++y) {
      const float* s = f.ptr<float>(y);
      float* o = pts.ptr<float>(y * cols) + b;
      for (int x = 0; x < cols; ++x, o += d) *o = s[x];
    }
  }
  return pts;
}

// Median cut of the points listed in `idx` into at most `k` boxes; writes
// box numbers base, base + 1, ... into `labels` and returns the box count.
int medianCut(const cv::Mat& pts, std::vector<int> idx, int k, int base, int* labels) {
  if (idx.empty()) return 0;
  const int d = pts.cols;
  struct Box {
    size_t begin, end;
    int axis;
    float extent;
  };
  auto measure = [&](Box& b) {
    std::vector<float> lo(d, INFINITY), hi(d, -INFINITY);
    for (size_t i = b.begin; i < b.end; ++i) {
      const float* p = pts.ptr<float>(idx[i]);
      for (int c = 0; c < d; ++c) {
        lo[c] = std::min(lo[c], p[c]);
        hi[c] = std::max(hi[c], p[c]);
      }
    }
    b.axis = 0;
    b.extent = -1;
    for (int c = 0; c < d; ++c)
      if (hi[c] - lo[c] > b.extent) {
        b.extent = hi[c] - lo[c];
        b.axis = c;
      }
  };
  std::vector<Box> boxes{{0, idx.size(), 0, 0}};
  measure(boxes[0]);
  while (static_cast<int>(boxes.size()) < k) {
    int pick = -1;
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].extent > 0 && boxes[i].end - boxes[i].begin > 1 &&
          (pick < 0 || boxes[i].end - boxes[i].begin > boxes[pick].end - boxes[pick].begin))
        pick = static_cast<int>(i);
    if (pick < 0) break;
    Box b = boxes[pick];
    const int axis = b.axis;
    auto less = [&](int a, int c) { return pts.ptr<float>(a)[axis] < pts.ptr<float>(c)[axis]; };
    size_t mid = b.begin + (b.end - b.begin) / 2;
    std::nth_element(idx.begin() + b.begin, idx.begin() + mid, idx.begin() + b.end, less);
    // Keep equal values together: move the cut to the first element equal to
    // the median value (the lower part holds only smaller values) unless
    // that empties it, then past the last equal element.
    const float med = pts.ptr<float>(idx[mid])[axis];
    auto firstEq = std::partition(idx.begin() + b.begin, idx.begin() + mid,
                                  [&](int a) { return pts.ptr<float>(a)[axis] < med; });
    size_t cut = static_cast<size_t>(firstEq - idx.begin());
    if (cut == b.begin) {
      auto past = std::partition(idx.begin() + mid, idx.begin() + b.end,
                                 [&](int a) { return pts.ptr<float>(a)[axis] == med; });
      cut = static_cast<size_t>(past - idx.begin());
    }
    if (cut == b.begin || cut == b.end) {  // cannot happen with extent > 0
      boxes[pick].extent = 0;
      continue;
    }
    Box lo{b.begin, cut, 0, 0}, hi{cut, b.end, 0, 0};
    measure(lo);
    measure(hi);
    boxes[pick] = lo;
    boxes.push_back(hi);
  }
  for (size_t bi = 0; bi < boxes.size(); ++bi)
    for (size_t i = boxes[bi].begin; i < boxes[bi].end; ++i)
      labels[idx[i]] = base + static_cast<int>(bi);
  return static_cast<int>(boxes.size());
}

// Gaussian smoothing of a histogram with the given variance (0: none).
std::vector<double> smoothHistogram(const std::vector<double>& h, double variance) {
  if (variance <= 0) return h;
  const double sigma = std::sqrt(variance);
  const int r = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> k(2 * r + 1);
  for (int i = -r; i <= r; ++i) k[i + r] = std::exp(-0.5 * i * i / variance);
  const int n = static_cast<int>(h.size());
  std::vector<double> out(n, 0.0);
  for (int i = 0; i < n; ++i) {
    double s = 0, w = 0;
    for (int j = -r; j <= r; ++j)
      if (i + j >= 0 && i + j < n) {
        s += k[j + r] * h[i + j];
        w += k[j + r];
      }
    out[i] = s / w;
  }
  return out;
}

// How one band's values map onto the 256 histogram bins of fuzzy c-means:
// bin = (value - lo) * scale.
struct BandBins {
  double lo = 0, scale = 0;
};
constexpr int kFuzzyBins = 256;

// The peaks of band `c`'s smoothed histogram whose prominence is at least
// 2 % of the highest one: the descent to the lowest point on the way to a
// higher peak, on the side where that point is higher (a side without a
// higher peak does not count). Its lowest value when there is none.
std::vector<double> histogramPeaks(const cv::Mat& pts, int c, const BandBins& bins,
                                   double variance) {
  const int nb = kFuzzyBins;
  const double mn = bins.lo, scale = bins.scale;
  std::vector<double> h(nb, 0.0);
  for (int i = 0; i < pts.rows; ++i) h[static_cast<int>((pts.ptr<float>(i)[c] - mn) * scale + 0.5)] += 1;
  std::vector<double> s = smoothHistogram(h, variance);
  std::vector<double> peaks;
  const double floor = 0.02 * *std::max_element(s.begin(), s.end());
  for (int i = 0; i < nb; ++i) {
    const double left = i > 0 ? s[i - 1] : -1, right = i < nb - 1 ? s[i + 1] : -1;
    if (!(s[i] > left && s[i] >= right)) continue;
    double lowL = s[i], lowR = s[i];
    int j = i - 1;
    for (; j >= 0 && s[j] <= s[i]; --j) lowL = std::min(lowL, s[j]);
    const bool higherL = j >= 0;
    int k = i + 1;
    for (; k < nb && s[k] <= s[i]; ++k) lowR = std::min(lowR, s[k]);
    const bool higherR = k < nb;
    double base;
    if (higherL && higherR) base = std::max(lowL, lowR);
    else if (higherL) base = lowL;
    else if (higherR) base = lowR;
    else base = std::min(lowL, lowR);
    if (s[i] - base >= floor) peaks.push_back(scale > 0 ? mn + i / scale : mn);
  }
  if (peaks.empty()) peaks.push_back(mn);
  return peaks;
}

// Starting clusters: cells of the product of the bands' peaks (each pixel
// goes to the nearest peak of every band), the most populous first, at most
// 64 of them, those holding at least 1 % of the pixels (and at least the
// two largest cells when there are two). Their means, one row of d values
// per cluster.
std::vector<double> startingCentres(const cv::Mat& pts,
                                    const std::vector<std::vector<double>>& peaks) {
  const int n = pts.rows, d = pts.cols;
  std::unordered_map<uint64_t, std::pair<double, std::vector<double>>> cells;
  for (int i = 0; i < n; ++i) {
    const float* p = pts.ptr<float>(i);
    uint64_t key = 0;
    for (int c = 0; c < d; ++c) {
      const auto& pk = peaks[c];
      size_t best = 0;
      for (size_t j = 1; j < pk.size(); ++j)
        if (std::abs(p[c] - pk[j]) < std::abs(p[c] - pk[best])) best = j;
      key = key * 257 + best;
    }
    auto& cell = cells[key];
    if (cell.second.empty()) cell.second.assign(d, 0.0);
    cell.first += 1;
    for (int c = 0; c < d; ++c) cell.second[c] += p[c];
  }
  std::vector<std::pair<double, std::vector<double>>> start;
  start.reserve(cells.size());
  for (auto& [key, cell] : cells) start.push_back(std::move(cell));
  std::sort(start.begin(), start.end(), [](auto& a, auto& b) { return a.first > b.first; });
  size_t keep = 0;
  while (keep < start.size() && keep < 64 && (keep < 2 || start[keep].first >= 0.01 * n)) ++keep;
  start.resize(keep);
  const int k = static_cast<int>(start.size());
  std::vector<double> centre(static_cast<size_t>(k) * d);
  for (int j = 0; j < k; ++j)
    for (int c = 0; c < d; ++c) centre[j * d + c] = start[j].second[c] / start[j].first;
  return centre;
}

// The distinct colours after quantisation to 64 steps per band: their mean
// values (one row of d per colour) and pixel counts.
struct WeightedColours {
  std::vector<double> mean;
  std::vector<double> weight;
};

WeightedColours quantisedColours(const cv::Mat& pts, const std::vector<BandBins>& bins) {
  const int n = pts.rows, d = pts.cols;
  WeightedColours wc;
  std::vector<double>& rep = wc.mean;  // sums, then means
  std::vector<double>& weight = wc.weight;
  std::unordered_map<uint64_t, int> binOf;
  for (int i = 0; i < n; ++i) {
    const float* p = pts.ptr<float>(i);
    uint64_t key = 0;
    for (int c = 0; c < d; ++c)
      key = key * 64 + static_cast<uint64_t>((p[c] - bins[c].lo) * bins[c].scale / 4.0);
    auto [it, added] = binOf.try_emplace(key, static_cast<int>(weight.size()));
    if (added) {
      weight.push_back(0);
      rep.resize(rep.size() + d, 0.0);
    }
    weight[it->second] += 1;
    for (int c = 0; c < d; ++c) rep[it->second * d + c] += p[c];
  }
  const int m = static_cast<int>(weight.size());
  for (int i = 0; i < m; ++i)
    for (int c = 0; c < d; ++c) rep[i * d + c] /= weight[i];
  return wc;
}

// Fuzzy c-means (m = 2) of the weighted colours from the given centres, until
// no centre moves by more than 1e-3 of `span` or after 100 rounds.
void fuzzyCMeans(const WeightedColours& wc, int d, double span, std::vector<double>& centre) {
  const std::vector<double>& rep = wc.mean;
  const std::vector<double>& weight = wc.weight;
  const int m = static_cast<int>(weight.size());
  const int k = static_cast<int>(centre.size()) / d;
  std::vector<double> u(static_cast<size_t>(k)), num(static_cast<size_t>(k) * d), den(k);
  for (int iter = 0; iter < 100 && k > 1; ++iter) {
    std::fill(num.begin(), num.end(), 0.0);
    std::fill(den.begin(), den.end(), 0.0);
    for (int i = 0; i < m; ++i) {
      const double* x = &rep[i * d];
      int exact = -1;
      double sumInv = 0;
      for (int j = 0; j < k; ++j) {
        double dist2 = 0;
        for (int c = 0; c < d; ++c) {
          const double t = x[c] - centre[j * d + c];
          dist2 += t * t;
        }
        if (dist2 < 1e-12) {
          exact = j;
          break;
        }
        u[j] = 1.0 / dist2;
        sumInv += u[j];
      }
      for (int j = 0; j < k; ++j) {
        // u_ij = (1/d_ij^2) / sum_l (1/d_il^2) for m = 2
        const double uj = exact >= 0 ? (j == exact ? 1.0 : 0.0) : u[j] / sumInv;
        const double w = weight[i] * uj * uj;
        den[j] += w;
        for (int c = 0; c < d; ++c) num[j * d + c] += w * x[c];
      }
    }
    double shift = 0;
    for (int j = 0; j < k; ++j) {
      if (den[j] <= 0) continue;
      for (int c = 0; c < d; ++c) {
        const double nc = num[j * d + c] / den[j];
        shift = std::max(shift, std::abs(nc - centre[j * d + c]));
        centre[j * d + c] = nc;
      }
    }
    if (shift <= 1e-3 * std::max(span, 1e-12)) break;
  }
}

// Every pixel labelled with its nearest centre (its highest membership).
cv::Mat nearestCentreLabels(const cv::Mat& pts, const std::vector<double>& centre, int rows,
                            int cols) {
  const int n = pts.rows, d = pts.cols;
  const int k = static_cast<int>(centre.size()) / d;
  cv::Mat labels(rows, cols, CV_32S);
  int* lab = labels.ptr<int>(0);
  for (int i = 0; i < n; ++i) {
    const float* p = pts.ptr<float>(i);
    int best = 0;
    double bestD = INFINITY;
    for (int j = 0; j < k; ++j) {
      double dist2 = 0;
      for (int c = 0; c < d; ++c) {
        const double t = p[c] - centre[j * d + c];
        dist2 += t * t;
      }
      if (dist2 < bestD) {
        bestD = dist2;
        best = j;
      }
    }
    lab[i] = best;
  }
  return labels;
}

}  // namespace

Image fuzzycSegment(const Image& in, double variance) {
  requireRealImage(in);
  requireFiniteSamples(in);
  require(std::isfinite(variance) && variance >= 0 && variance <= 1e4, "bad variance");
  const std::vector<cv::Mat> bands = bandsAsDouble(in);
  const int d = in.nbands();
  const cv::Mat pts = pixelVectors(bands);

  std::vector<BandBins> bins(d);
  std::vector<std::vector<double>> peaks(d);
  for (int c = 0; c < d; ++c) {
    double mn, mx;
    cv::minMaxLoc(bands[c], &mn, &mx);
    bins[c] = {mn, mx > mn ? (kFuzzyBins - 1) / (mx - mn) : 0.0};
    peaks[c] = histogramPeaks(pts, c, bins[c], variance);
  }
  std::vector<double> centre = startingCentres(pts, peaks);

  double span = 0;
  for (int c = 0; c < d; ++c)
    span = std::max(span, bins[c].scale > 0 ? (kFuzzyBins - 1) / bins[c].scale : 0.0);
  fuzzyCMeans(quantisedColours(pts, bins), d, span, centre);

  const int k = static_cast<int>(centre.size()) / d;
  return paintRegionMeans(in, nearestCentreLabels(pts, centre, in.rows(), in.cols()), k);
}

Image medianCutSegment(const Image& in, int colors, bool useBg, int rBg, int gBg, int bBg) {
  requireRealImage(in);
  require(colors >= 1 && colors <= (1 << 20), "number of colours out of range");
  require(!useBg || colors >= 2, "no colour left beside the background");
  require(!useBg || in.nbands() == 3, "a background colour needs three bands");
  const cv::Mat pts = pixelVectors(bandsAsDouble(in));
  const int n = pts.rows;
  cv::Mat labels(in.rows(), in.cols(), CV_32S);
  int* lab = labels.ptr<int>(0);
  std::vector<int> idx;
  idx.reserve(n);
  int nextLabel = 0;
  if (useBg) {
    const float bg[3] = {static_cast<float>(rBg), static_cast<float>(gBg), static_cast<float>(bBg)};
    bool any = false;
    for (int i = 0; i < n; ++i) {
      const float* p = pts.ptr<float>(i);
      if (p[0] == bg[0] && p[1] == bg[1] && p[2] == bg[2]) {
        lab[i] = 0;
        any = true;
      } else {
        idx.push_back(i);
      }
    }
    if (any) {
      nextLabel = 1;
      --colors;
    }
  } else {
    idx.resize(n);
    std::iota(idx.begin(), idx.end(), 0);
  }
  const int boxes = medianCut(pts, std::move(idx), colors, nextLabel, lab);
  return paintRegionMeans(in, labels, nextLabel + boxes);
}

Image sctSplitSegment(const Image& in, int aSplit, int bSplit) {
  requireRealImage(in);
  requireFiniteSamples(in);
  require(in.nbands() == 3, "three bands needed");
  require(aSplit >= 1 && bSplit >= 1 && static_cast<int64_t>(aSplit) * bSplit <= (1 << 20),
          "bad number of splits");
  const std::vector<cv::Mat> b = bandsAsDouble(in);
  const int rows = in.rows(), cols = in.cols();
  // Spherical coordinates of (R, G, B): angle A from the blue axis, angle B
  // in the red-green plane from the red axis. Black has both angles 0.
  cv::Mat angA(rows, cols, CV_64F), angB(rows, cols, CV_64F);
  for (int y = 0; y < rows; ++y) {
    const double *r = b[0].ptr<double>(y), *g = b[1].ptr<double>(y), *bl = b[2].ptr<double>(y);
    double *a = angA.ptr<double>(y), *bb = angB.ptr<double>(y);
    for (int x = 0; x < cols; ++x) {
      const double len = std::sqrt(r[x] * r[x] + g[x] * g[x] + bl[x] * bl[x]);
      a[x] = len > 0 ? std::acos(std::clamp(bl[x] / len, -1.0, 1.0)) : 0.0;
      bb[x] = (r[x] != 0 || g[x] != 0) ? std::atan2(g[x], r[x]) : 0.0;
    }
  }
  double aLo, aHi, bLo, bHi;
  cv::minMaxLoc(angA, &aLo, &aHi);
  cv::minMaxLoc(angB, &bLo, &bHi);
  const double aScale = aHi > aLo ? aSplit / (aHi - aLo) : 0.0;
  const double bScale = bHi > bLo ? bSplit / (bHi - bLo) : 0.0;
  cv::Mat labels(rows, cols, CV_32S);
  for (int y = 0; y < rows; ++y) {
    const double *a = angA.ptr<double>(y), *bb = angB.ptr<double>(y);
    int* l = labels.ptr<int>(y);
    for (int x = 0; x < cols; ++x) {
      const int ia = std::min(static_cast<int>((a[x] - aLo) * aScale), aSplit - 1);
      const int ib = std::min(static_cast<int>((bb[x] - bLo) * bScale), bSplit - 1);
      l[x] = ia * bSplit + ib;
    }
  }
  return paintRegionMeans(in, labels, aSplit * bSplit);
}

Image pctMedianSegment(const Image& in, int colors) {
  requireRealImage(in);
  require(in.nbands() == 3, "three bands needed");
  require(colors >= 1 && colors <= (1 << 20), "number of colours out of range");
  const std::vector<cv::Mat> bands = bandsAsDouble(in);
  cv::Mat mean, axes;
  principalAxes(bands, mean, axes);
  // Coordinates along the principal axes.
  cv::Mat pts = pixelVectors(bands);
  cv::Mat centred = pts - cv::repeat(cv::Mat_<float>(mean.t()), pts.rows, 1);
  cv::Mat proj = centred * cv::Mat_<float>(axes.t());
  const int n = proj.rows;
  std::vector<int> idx(n);
  std::iota(idx.begin(), idx.end(), 0);
  cv::Mat labels(in.rows(), in.cols(), CV_32S);
  const int boxes = medianCut(proj, std::move(idx), colors, 0, labels.ptr<int>(0));
  return paintRegionMeans(in, labels, boxes);
}

}  // namespace qelt
