// Operations that work on strips of rows in parallel, on an image taller than
// several strips, in every data type they take:
// - the window filters cut strips of a fixed height whatever the thread
//   count, so their seams are checked against the same filter run on a crop
//   shorter than one strip that holds the seam's rows well inside it;
// - every operation gives the same pixels on one thread, on three and on all.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/ops/basics/basics.h"
#include "server/ops/edges/edges.h"
#include "server/ops/filters/filters.h"
#include "server/ops/geometry/geometry.h"
#include "server/ops/histogram/histogram.h"

using namespace qelt;

namespace {

constexpr int kRows = 203, kCols = 37;
constexpr int kStripRows = 64;  // the window filters' strip height

// Noise over 1..250 (scaled up for the wider integer types), so no window is
// flat and a wrong context row changes the result.
Image noiseImage(int32_t type, int rows = kRows, int cols = kCols) {
  cv::Mat v(rows, cols, CV_64F);
  cv::RNG rng(20261215);
  rng.fill(v, cv::RNG::UNIFORM, 1.0, 250.0);
  if (type == SHORT) v *= 7;
  if (type == INTEGER) v *= 1000;
  Image im;
  EXPECT_TRUE(Image::make(im, 1, rows, cols, type));
  v.convertTo(im.bands[0], im.bands[0].type());
  return im;
}

Image rowsOf(const Image& im, int a, int b) {
  Image out = im;
  out.bands = {im.bands[0].rowRange(a, b).clone()};
  return out;
}

// Largest difference allowed between two runs that sum in another order.
double tolerance(int32_t type) { return type == FLOAT ? 1e-3 : type == DOUBLE ? 1e-9 : 1.0; }

struct StripCase {
  const char* name;
  std::function<Image(const Image&)> run;
  int reach;  // rows of context either way; -1: not a local window operation
};

Image edges(const Image& im, int program, int maskSize, int preFilter, bool keepDc = false) {
  EdgeParams p;
  p.program = program;
  p.maskSize = maskSize;
  p.preFilter = preFilter;
  p.keepDc = keepDc;
  return edgeDetect(im, p);
}

std::vector<StripCase> stripCases() {
  const std::vector<double> mask = {1, -2, 3, 0.5, 4, -1, 2, 1, 1, -3, 2, 1, 0, 1, 2};  // 5 x 3
  return {
      {"median 7", [](const Image& im) { return medianFilter(im, 7); }, 3},
      {"median 5", [](const Image& im) { return medianFilter(im, 5); }, 2},
      {"mean 5", [](const Image& im) { return meanFilter(im, 5); }, 2},
      {"mean 4", [](const Image& im) { return meanFilter(im, 4); }, 2},
      {"minimum 3", [](const Image& im) { return minimumFilter(im, 3); }, 1},
      {"maximum 6", [](const Image& im) { return maximumFilter(im, 6); }, 3},
      {"adaptive median 7", [](const Image& im) { return adaptiveMedianFilter(im, 7); }, 3},
      {"midpoint 5", [](const Image& im) { return midpointFilter(im, 5); }, 2},
      {"midpoint 4", [](const Image& im) { return midpointFilter(im, 4); }, 2},
      {"alpha-trimmed 5/3", [](const Image& im) { return alphaTrimmedFilter(im, 5, 3); }, 2},
      {"geometric 3", [](const Image& im) { return geometricFilter(im, 3); }, 1},
      {"harmonic 5", [](const Image& im) { return harmonicFilter(im, 5); }, 2},
      {"contraharmonic 3", [](const Image& im) { return contraHarmonicFilter(im, 3, 1); }, 1},
      {"Yp mean 3", [](const Image& im) { return ypMeanFilter(im, 3, 2); }, 1},
      {"MMSE 5", [](const Image& im) { return mmseFilter(im, 100.0, 5); }, 2},
      // k1 = 0: the gain leaves the global mean out.
      {"adaptive contrast 5",
       [](const Image& im) { return adaptiveContrastFilter(im, 0.0, 0.8, 5, 0.5, 2.0); }, 2},
      {"specified 5x3", [mask](const Image& im) { return specifyFilter(im, 5, 3, mask, false); }, 2},
      {"Sobel 3", [](const Image& im) { return edges(im, EDGE_SOBEL, 3, 0); }, 1},
      {"Sobel 7 after Gaussian 5x5", [](const Image& im) { return edges(im, EDGE_SOBEL, 7, 4); }, 5},
      {"Prewitt 5 after average", [](const Image& im) { return edges(im, EDGE_PREWITT, 5, 1); }, 3},
      {"Laplacian with DC", [](const Image& im) { return edges(im, EDGE_LAPLACIAN, 1, 3, true); }, 2},
      {"Roberts", [](const Image& im) { return edges(im, EDGE_ROBERTS, 1, 0); }, 1},
      {"Kirsch", [](const Image& im) { return edges(im, EDGE_KIRSCH, 3, 2); }, 2},
      {"pyramid", [](const Image& im) { return edges(im, EDGE_PYRAMID, 3, 0); }, 2},
      {"Frei-Chen", [](const Image& im) { return edges(im, EDGE_FREI_CHEN, 3, 4); }, 3},
      {"local equalisation 7", [](const Image& im) { return hist::localEqualize(im, 7, 0); }, -1},
      {"block average", [](const Image& im) { return spatialQuant(im, im.rows() / 3, 11, 1); }, -1},
      {"block median", [](const Image& im) { return spatialQuant(im, 50, 12, 2); }, -1},
      // Blocks two columns wide: 2 x 2, and 4 or 5 rows high.
      {"block average halving",
       [](const Image& im) {
         return spatialQuant(cropImage(im, 0, 0, im.rows(), im.cols() - 1), im.rows() / 2, im.cols() / 2, 1);
       },
       -1},
      {"block average of pairs",
       [](const Image& im) {
         return spatialQuant(cropImage(im, 0, 0, im.rows(), im.cols() - 1), im.rows() / 4, im.cols() / 2, 1);
       },
       -1},
      {"remap to bytes", [](const Image& im) { return remapImage(im, BYTE, 0, 255); }, -1},
      {"remap to floats", [](const Image& im) { return remapImage(im, FLOAT, -1, 1); }, -1},
      {"adaptive doubling", [](const Image& im) { return localAdaptiveDouble(im); }, -1},
  };
}

double maxDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat x, y;
  a.convertTo(x, CV_64F);
  b.convertTo(y, CV_64F);
  return cv::norm(x, y, cv::NORM_INF);
}

TEST(Strips, SeamsGiveWhatACropWithoutSeamsGives) {
  for (const StripCase& sc : stripCases()) {
    if (sc.reach < 0) continue;
    for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE}) {
      SCOPED_TRACE(std::string(sc.name) + ", " + dataTypeName(type));
      const Image im = noiseImage(type);
      const Image whole = sc.run(im);
      ASSERT_EQ(whole.rows(), kRows);
      for (int seam = kStripRows; seam < kRows; seam += kStripRows) {
        // 48 rows: one strip; its own edges are far from the seam.
        const int a = seam - 24, b = std::min(kRows, seam + 24);
        const Image part = sc.run(rowsOf(im, a, b));
        const int lo = sc.reach + 1, hi = (b - a) - (b == kRows ? 0 : sc.reach + 1);
        EXPECT_LE(maxDiff(whole.bands[0].rowRange(a + lo, a + hi), part.bands[0].rowRange(lo, hi)),
                  tolerance(type))
            << "rows around " << seam;
      }
    }
  }
}

TEST(Strips, SameResultsForAnyThreadCount) {
  const int threads = cv::getNumThreads();
  for (const StripCase& sc : stripCases())
    for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE}) {
      SCOPED_TRACE(std::string(sc.name) + ", " + dataTypeName(type));
      const Image im = noiseImage(type, 2 * kRows, kCols);
      cv::setNumThreads(threads);
      const Image ref = sc.run(im);
      for (int n : {1, 3}) {
        cv::setNumThreads(n);
        const Image other = sc.run(im);
        ASSERT_EQ(other.bands[0].size(), ref.bands[0].size());
        EXPECT_EQ(maxDiff(ref.bands[0], other.bands[0]), 0.0) << n << " threads";
      }
    }
  cv::setNumThreads(threads);
}

}  // namespace
