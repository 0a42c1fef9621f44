// The principal-components (Hotelling) colour transform and its inverse,
// with the basis kept in the image's processing history.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/ops/arith/arith.h"
#include "server/ops/support/bands.h"

namespace qelt {

//
// The basis travels in the history of the forward result, so that copies of
// it (and the image written to a file that keeps the history) find it again:
// one header record (two values: band count, source data type) and then one
// float record per value, means first and then the eigenvectors row by row,
// its index in value1 and the bits of its float remainder in value2. All
// carry program kPctHistoryProg.

namespace {

constexpr int32_t kPctHeader = 1, kPctValue = 2;

struct PctBasis {
  int n = 0;
  int32_t srcType = BYTE;
  std::vector<double> mean;  // n
  cv::Mat evec;              // n x n, rows are eigenvectors
};

void dropPctRecords(History& h) {
  std::erase_if(h, [](const HistoryRecord& r) { return r.prog == kPctHistoryProg; });
}

void storeBasis(History& h, const PctBasis& b) {
  dropPctRecords(h);
  HistoryRecord head;
  head.prog = kPctHistoryProg;
  head.type = kPctHeader;
  head.value1 = b.n;
  head.value2 = b.srcType;
  head.twoValues = true;
  h.push_back(head);
  // A double as a float and the float bits of what the float misses (in
  // value2), so that nearly all of its precision comes back.
  auto add = [&](int idx, double v) {
    HistoryRecord r;
    r.prog = kPctHistoryProg;
    r.type = kPctValue;
    r.value = float(v);
    r.value1 = idx;
    r.value2 = std::bit_cast<int32_t>(float(v - double(r.value)));
    h.push_back(r);
  };
  int idx = 0;
  for (double m : b.mean) add(idx++, m);
  for (int i = 0; i < b.n; ++i)
    for (int j = 0; j < b.n; ++j) add(idx++, b.evec.at<double>(i, j));
}

// The basis recorded in `h`; throws BadInput when there is none.
PctBasis findBasis(const History& h) {
  PctBasis b;
  std::vector<double> vals;
  std::vector<bool> seen;
  for (const HistoryRecord& r : h) {
    if (r.prog != kPctHistoryProg) continue;
    if (r.type == kPctHeader && r.twoValues) {
      b.n = r.value1;
      b.srcType = r.value2;
      require(b.n >= 1 && b.n <= 64 && validDataType(b.srcType), "damaged PCT record");
      vals.assign(size_t(b.n) * (b.n + 1), 0.0);
      seen.assign(vals.size(), false);
    } else if (r.type == kPctValue && r.value1 >= 0 && size_t(r.value1) < vals.size()) {
      vals[r.value1] = double(r.value) + double(std::bit_cast<float>(r.value2));
      seen[r.value1] = true;
    }
  }
  require(b.n > 0, "no forward PCT recorded");
  require(std::all_of(seen.begin(), seen.end(), [](bool s) { return s; }),
          "damaged PCT record");
  b.mean.assign(vals.begin(), vals.begin() + b.n);
  b.evec = cv::Mat(b.n, b.n, CV_64F);
  std::copy(vals.begin() + b.n, vals.end(), b.evec.ptr<double>());
  return b;
}

}  // namespace

namespace {

// Rows `r` of every band of `in` as doubles, into the first Mats of `sc`;
// returns those Mats.
std::vector<cv::Mat>& stripAsDoubles(const Image& in, const cv::Range& r, StripScratch& sc) {
  for (size_t b = 0; b < in.bands.size(); ++b)
    in.bands[b].rowRange(r).convertTo(sc.doubles(b, r.size(), in.cols()), CV_64F);
  return sc.m;
}

// 255 where every band of a strip equals its mask value (left out of the
// statistics), else 0.
cv::Mat maskedPixels(const std::vector<cv::Mat>& d, std::span<const double> maskP) {
  cv::Mat same = d[0] == maskP[0];
  for (size_t b = 1; b < d.size(); ++b) same &= (d[b] == maskP[b]);
  return same;
}

// Sums over one strip: the pixels counted and one value per band (or per
// pair of bands).
struct StripSums {
  double count = 0;
  std::vector<double> v;
};

// The strips' sums added in strip order.
StripSums addUp(const std::vector<StripSums>& strips, size_t values) {
  StripSums t;
  t.v.assign(values, 0.0);
  for (const StripSums& s : strips) {
    t.count += s.count;
    for (size_t k = 0; k < values; ++k) t.v[k] += s.v[k];
  }
  return t;
}

}  // namespace

// The statistics and the projections go a fixed strip of rows at a time
// (sumStripRows), so no band is held as doubles and the sums are added in an
// order that does not depend on the thread count: band means first, then
// the covariance of the centred values, then the projection.
Image pctColor(const Image& in, int isMask, std::span<const double> maskP, int choice) {
  require(!in.empty(), "empty image");
  require(!in.complex(), "complex data");
  require(choice == 1 || choice == 2, "bad choice");
  const int n = in.nbands(), rows = in.rows(), cols = in.cols();

  if (choice == 1) {
    require(n >= 2 && n <= 64, "PCT needs two bands or more");
    const bool masked = isMask != 0;
    if (masked) require(maskP.size() >= size_t(n), "mask values missing");
    // Rows `r` of the bands as doubles, less `mean` when given; masked
    // pixels zeroed, so that they add nothing to any sum. `count` is set to
    // the pixels that count.
    auto centredStrip = [&](const cv::Range& r, const std::vector<double>* mean, StripScratch& sc,
                            double& count) -> std::vector<cv::Mat>& {
      std::vector<cv::Mat>& d = stripAsDoubles(in, r, sc);
      count = double(r.size()) * cols;
      cv::Mat same;
      if (masked) {
        same = maskedPixels(d, maskP);
        count -= cv::countNonZero(same);
      }
      for (int b = 0; b < n; ++b) {
        if (mean) d[b] -= (*mean)[b];
        if (masked) d[b].setTo(0.0, same);
      }
      return d;
    };
    auto bandSums = [&](const cv::Range& r, StripScratch& sc) {
      StripSums s;
      const std::vector<cv::Mat>& d = centredStrip(r, nullptr, sc, s.count);
      for (int b = 0; b < n; ++b) s.v.push_back(cv::sum(d[b])[0]);
      return s;
    };
    const StripSums sums = addUp(overFixedStrips<StripSums>(rows, cols, bandSums), n);
    require(sums.count > 0, "every pixel is masked");
    PctBasis basis;
    basis.n = n;
    basis.srcType = in.dataType;
    for (int b = 0; b < n; ++b) basis.mean.push_back(sums.v[b] / sums.count);
    // Sums of products of the centred values, the upper triangle row by row.
    auto productSums = [&](const cv::Range& r, StripScratch& sc) {
      StripSums s;
      const std::vector<cv::Mat>& d = centredStrip(r, &basis.mean, sc, s.count);
      for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) s.v.push_back(d[i].dot(d[j]));
      return s;
    };
    const StripSums prods =
        addUp(overFixedStrips<StripSums>(rows, cols, productSums), size_t(n) * (n + 1) / 2);
    cv::Mat cov(n, n, CV_64F);
    for (int i = 0, k = 0; i < n; ++i)
      for (int j = i; j < n; ++j, ++k)
        cov.at<double>(i, j) = cov.at<double>(j, i) = prods.v[k] / sums.count;
    cv::Mat evals;
    cv::eigen(cov, evals, basis.evec);  // rows, largest eigenvalue first
    // A fixed sign: the largest component of each eigenvector positive.
    for (int i = 0; i < n; ++i) {
      cv::Mat row = basis.evec.row(i);
      double mn, mx;
      cv::minMaxLoc(row, &mn, &mx);
      if (-mn > mx) row *= -1.0;
    }
    // FLOAT holds the components of BYTE, SHORT and FLOAT data; wider data
    // need DOUBLE.
    const int32_t type = in.dataType == INTEGER || in.dataType == DOUBLE ? DOUBLE : FLOAT;
    Image out = imageLike(in, type, REAL);
    for (int k = 0; k < n; ++k) out.bands.emplace_back(rows, cols, cvDepth(type));
    overFixedStrips<char>(rows, cols, [&](const cv::Range& r, StripScratch& sc) {
      std::vector<cv::Mat>& d = stripAsDoubles(in, r, sc);
      for (int b = 0; b < n; ++b) d[b] -= basis.mean[b];
      cv::Mat acc = sc.doubles(n, r.size(), cols);
      for (int k = 0; k < n; ++k) {
        acc = 0.0;
        for (int j = 0; j < n; ++j) cv::scaleAdd(d[j], basis.evec.at<double>(k, j), acc, acc);
        cv::Mat dst = out.bands[k].rowRange(r);
        acc.convertTo(dst, dst.depth());
      }
      return char(0);
    });
    storeBasis(out.history, basis);
    return out;
  }

  const PctBasis basis = findBasis(in.history);
  require(basis.n == n, "band count differs from the forward PCT");
  Image out = imageLike(in, basis.srcType, REAL);
  dropPctRecords(out.history);
  for (int j = 0; j < n; ++j) out.bands.emplace_back(rows, cols, cvDepth(basis.srcType));
  overFixedStrips<char>(rows, cols, [&](const cv::Range& r, StripScratch& sc) {
    const std::vector<cv::Mat>& d = stripAsDoubles(in, r, sc);
    cv::Mat acc = sc.doubles(n, r.size(), cols);
    for (int j = 0; j < n; ++j) {
      acc = basis.mean[j];
      for (int k = 0; k < n; ++k) cv::scaleAdd(d[k], basis.evec.at<double>(k, j), acc, acc);
      cv::Mat dst = out.bands[j].rowRange(r);
      acc.convertTo(dst, dst.depth());  // rounds and saturates for integer types
    }
    return char(0);
  });
  return out;
}

}  // namespace qelt
