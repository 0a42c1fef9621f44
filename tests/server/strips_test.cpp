// Operations that work on strips of rows in parallel, on an image taller than
// several strips, in every data type they take:
// - the window filters cut strips of a fixed height whatever the thread
//   count, so their seams are checked against the same filter run on a crop
//   shorter than one strip that holds the seam's rows well inside it;
// - every operation gives the same pixels on one thread, on three and on all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/ops/support/bands.h"
#include "server/ops/arith/arith.h"
#include "server/ops/basics/basics.h"
#include "server/ops/edges/edges.h"
#include "server/ops/filters/filters.h"
#include "server/ops/geometry/geometry.h"
#include "server/ops/histogram/histogram.h"
#include "server/ops/segment/segment.h"
#include "server/ops/transforms/transforms.h"
#include "tests/support/ImageCompare.h"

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

// The image upside down and shifted by a third of a row: a second operand
// unlike the first.
Image otherOperand(const Image& im) {
  Image out = im.clone();
  cv::Mat flipped;
  cv::flip(im.bands[0], flipped, 0);
  const int third = im.cols() / 3;
  cv::hconcat(flipped.colRange(third, im.cols()), flipped.colRange(0, third), out.bands[0]);
  return out;
}

// Whole-number data for the bitwise operations (floating samples rounded).
Image wholeNumbers(const Image& im) {
  return im.dataType == FLOAT || im.dataType == DOUBLE ? castImage(im, INTEGER) : im;
}

// The samples of every band of every image, one after the other in one
// column (complex samples as two).
Image stacked(const std::vector<Image>& parts) {
  std::vector<cv::Mat> columns;
  for (const Image& p : parts)
    for (const cv::Mat& b : p.bands) {
      cv::Mat f;
      b.convertTo(f, CV_MAKETYPE(CV_64F, b.channels()));
      columns.push_back(f.reshape(1, static_cast<int>(f.total()) * f.channels()));
    }
  Image out;
  EXPECT_TRUE(Image::make(out, 1, 1, 1, DOUBLE));
  cv::vconcat(columns, out.bands[0]);
  return out;
}

// A complex image: the image as real part, the other operand as imaginary.
Image complexOf(const Image& im) {
  Image out = castImage(im, im.dataType == DOUBLE ? DOUBLE : FLOAT);
  const Image imag = castImage(otherOperand(im), out.dataType);
  cv::Mat parts[2] = {out.bands[0], imag.bands[0]};
  cv::merge(parts, 2, out.bands[0]);
  out.dataFormat = COMPLEX;
  return out;
}

// Two levels, 0 and 255, from the noise.
Image twoLevels(const Image& im) {
  Image out = castImage(im, BYTE);
  cv::Mat d;
  im.bands[0].convertTo(d, CV_64F);
  out.bands[0] = d > 125.0 * (im.dataType == SHORT ? 7 : im.dataType == INTEGER ? 1000 : 1);
  return out;
}

// Three bands: the image, the other operand and the image mirrored.
Image threeBands(const Image& im) {
  Image out = im.clone();
  cv::Mat mirrored;
  cv::flip(im.bands[0], mirrored, 1);
  out.bands = {im.bands[0].clone(), otherOperand(im).bands[0], mirrored};
  out.colorFormat = CF_RGB;
  return out;
}

// Values in one row of a DOUBLE image.
Image valuesOf(const std::vector<double>& v) {
  Image out;
  EXPECT_TRUE(Image::make(out, 1, 1, static_cast<int>(v.size()), DOUBLE));
  for (size_t i = 0; i < v.size(); ++i) out.bands[0].at<double>(0, static_cast<int>(i)) = v[i];
  return out;
}

Image morph(const Image& im, MorphOp op, int kType, int size) {
  return morphology(im, op, structuringElement(kType, size, size, kType == 4 ? 1 : size));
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
      {"specified 4x3", [mask](const Image& im) { return specifyFilter(im, 4, 3, mask, false); }, 2},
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
      {"DCT 8", [](const Image& im) { return dctTransform(im, 8); }, -1},
      {"DCT 6 and back", [](const Image& im) { return idctTransform(dctTransform(im, 6), 6); }, -1},
      {"FFT 16", [](const Image& im) { return fftTransform(im, 16); }, -1},
      {"FFT 7 and back", [](const Image& im) { return ifftTransform(fftTransform(im, 7), 7); }, -1},
      {"FFT 8 of complex data and back",
       [](const Image& im) {
         const Image spectrum = fftTransform(im, 8);
         return stacked({fftTransform(spectrum, 8), ifftTransform(spectrum, 8)});
       },
       -1},
      {"Walsh 8", [](const Image& im) { return walhadTransform(im, 1, 8); }, -1},
      {"Haar and Daubechies wavelets and back",
       [](const Image& im) {
         std::vector<Image> parts;
         for (WaveletBasis basis : {WaveletBasis::Haar, WaveletBasis::Daub4}) {
           const Image w = waveletTransform(im, basis, 1, im.rows() / 8);
           parts.push_back(w);
           parts.push_back(waveletTransform(w, basis, -1, im.rows() / 8));
         }
         return stacked(parts);
       },
       -1},
      {"colour transforms and back",
       [](const Image& im) {
         const Image rgb = threeBands(im);
         const std::vector<double> norm = {300, 280, 260};
         std::vector<Image> parts;
         for (int format : {CF_HSL, CF_HSV, CF_SCT, CF_CCT, CF_LUV, CF_LAB, CF_XYZ}) {
           const Image f = colorXform(rgb, format, {}, {}, 1);
           parts.push_back(f);
           parts.push_back(colorXform(f, format, {}, {}, -1));
           parts.push_back(colorXform(rgb, format, norm, {}, 1));
         }
         return stacked(parts);
       },
       -1},
      {"principal components and back",
       [](const Image& im) {
         const Image rgb = threeBands(im);
         std::vector<double> background;
         for (const cv::Mat& b : rgb.bands) {
           cv::Mat d;
           b.convertTo(d, CV_64F);
           background.push_back(d.at<double>(5, 5));
         }
         const Image pct = pctColor(rgb, 0, {}, 1);
         return stacked({pct, pctColor(pct, 0, {}, 2), pctColor(rgb, 1, background, 1)});
       },
       -1},
      {"RMS error and PSNR",
       [](const Image& im) {
         const Image other = otherOperand(im), z = complexOf(im);
         std::vector<double> v = rmsError(im, other);
         for (double p : peakSnr(im, other)) v.push_back(p);
         for (double p : rmsError(z, im)) v.push_back(p);
         for (double p : peakSnr(z, complexOf(other))) v.push_back(p);
         return valuesOf(v);
       },
       -1},
      {"Haar 4 and back", [](const Image& im) { return haarTransform(haarTransform(im, 1, 4), 0, 4); }, -1},
      {"Gaussian noise", [](const Image& im) { return gaussianNoise(im, 30, 2, 77); }, -1},
      {"gamma noise", [](const Image& im) { return gammaNoise(im, 30, 20, 77); }, -1},
      {"salt and pepper", [](const Image& im) { return saltPepperNoise(im, 0.1, 0.2, 77); }, -1},
      {"add", [](const Image& im) { return arithImages(im, otherOperand(im), ArithOp::Add); }, -1},
      {"subtract", [](const Image& im) { return arithImages(im, otherOperand(im), ArithOp::Subtract); }, -1},
      {"multiply", [](const Image& im) { return arithImages(im, otherOperand(im), ArithOp::Multiply); }, -1},
      {"divide", [](const Image& im) { return arithImages(im, otherOperand(im), ArithOp::Divide, -3); }, -1},
      {"complex multiply and divide",
       [](const Image& im) {
         const Image z = complexOf(im);
         return stacked({arithImages(z, im, ArithOp::Multiply), arithImages(im, z, ArithOp::Divide, 5),
                         arithImages(z, z, ArithOp::Add)});
       },
       -1},
      {"and, or, xor, not",
       [](const Image& im) {
         const Image a = wholeNumbers(im), b = wholeNumbers(otherOperand(im));
         return stacked({logicImages(a, b, LogicOp::And), logicImages(a, b, LogicOp::Or),
                         logicImages(a, b, LogicOp::Xor), notImage(a)});
       },
       -1},
      {"grey-level scaling",
       [](const Image& im) { return stacked({grayMultiplyClip(im, 1.7), grayMultiplyKeep(im, -0.3)}); }, -1},
      {"Gray code and back",
       [](const Image& im) {
         const Image a = wholeNumbers(im);
         return stacked({grayBinary(a, 1), grayBinary(grayBinary(a, 1), 0)});
       },
       -1},
      {"IGS quantisation", [](const Image& im) { return graylevelQuant(im, 5, 1); }, -1},
      {"erode disc 5", [](const Image& im) { return morph(im, MorphOp::Erode, 1, 5); }, 2},
      {"dilate square 3", [](const Image& im) { return morph(im, MorphOp::Dilate, 2, 3); }, 1},
      {"open cross 7", [](const Image& im) { return morph(im, MorphOp::Open, 4, 7); }, 6},
      {"close disc 9", [](const Image& im) { return morph(im, MorphOp::Close, 1, 9); }, 8},
      {"hexagonal thinning",
       [](const Image& im) { return morphoCom(twoLevels(im), "1,2,3", 1, 6, 0, 3); }, -1},
      {"Shen-Castan",
       [](const Image& im) {
         const EdgeSet e = shenCastan(im, 0.8, 7, 0.5, 1.5, 3);
         return stacked({e.edges, e.extra});
       },
       -1},
      {"Boie-Cox",
       [](const Image& im) {
         const EdgeSet e = boieCox(im, 2, true, true, true, 1.2, 0.6);
         return stacked({e.edges, e.extra, e.magnitude});
       },
       -1},
      {"Boie-Cox magnitude, thinned",
       [](const Image& im) { return boieCox(im, 3, true, false, true, 1.0, 0.0).magnitude; }, 7},
  };
}

using qelt::test::maxDifference;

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
        EXPECT_LE(maxDifference(whole.bands[0].rowRange(a + lo, a + hi), part.bands[0].rowRange(lo, hi)),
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
        EXPECT_EQ(maxDifference(ref.bands[0], other.bands[0]), 0.0) << n << " threads";
      }
    }
  cv::setNumThreads(threads);
}

// The shrinking ranges of rows the byte window filters share out: every row
// in exactly one range, each range at least the least height and a multiple
// of the step but for the one ending the band, on one thread, on four and
// nested in another parallel loop (where one task takes them all).
TEST(Strips, ShrinkingRangesCoverEveryRowOnce) {
  const int threads = cv::getNumThreads();
  for (int n : {1, 4})
    for (int rows : {1, 15, 16, 17, 67, 1000, 4097})
      for (bool nested : {false, true}) {
        SCOPED_TRACE(std::to_string(rows) + " rows on " + std::to_string(n) + " threads" +
                     (nested ? ", nested" : ""));
        cv::setNumThreads(n);
        std::vector<std::atomic<int>> seen(rows);
        std::atomic<int> badRanges{0};
        const auto share = [&] {
          byShrinkingRows(rows, 16, 2, [&](const cv::Range& r) {
            const bool last = r.end == rows;
            if (r.start < 0 || r.end > rows || r.size() <= 0 || (!last && (r.size() < 16 || r.size() % 2)))
              ++badRanges;
            for (int y = std::max(0, r.start); y < std::min(rows, r.end); ++y) ++seen[y];
          });
        };
        if (nested) cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) { share(); });
        else share();
        EXPECT_EQ(badRanges.load(), 0);
        for (int y = 0; y < rows; ++y) ASSERT_EQ(seen[y].load(), 1) << "row " << y;
      }
  cv::setNumThreads(threads);
}

// A band large enough for OpenCV to take its other median method when it is
// filtered whole (on one thread) than in strips: the same medians either way,
// and each the middle value of its 7 x 7 window (replicated border), sorted
// by hand, at pixels all over it and at its corners.
TEST(Strips, LargeByteMedianIsTheSameWholeAndInStrips) {
  const Image im = noiseImage(BYTE, 2053, 2049);
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  const Image whole = medianFilter(im, 7);
  cv::setNumThreads(std::max(threads, 2));
  const Image strips = medianFilter(im, 7);
  cv::setNumThreads(threads);
  EXPECT_EQ(maxDifference(whole.bands[0], strips.bands[0]), 0.0);
  const cv::Mat& b = im.bands[0];
  cv::RNG rng(5);
  std::vector<cv::Point> at = {{0, 0}, {b.cols - 1, 0}, {0, b.rows - 1}, {b.cols - 1, b.rows - 1}};
  for (int i = 0; i < 300; ++i) at.emplace_back(rng.uniform(0, b.cols), rng.uniform(0, b.rows));
  for (const cv::Point& p : at) {
    std::vector<int> w;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx)
        w.push_back(b.at<uint8_t>(std::clamp(p.y + dy, 0, b.rows - 1), std::clamp(p.x + dx, 0, b.cols - 1)));
    std::sort(w.begin(), w.end());
    EXPECT_EQ(whole.bands[0].at<uint8_t>(p), w[24]) << p;
  }
}

}  // namespace
