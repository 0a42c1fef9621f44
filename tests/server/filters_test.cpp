// Window filters: hand-worked windows, a brute-force reference over whole
// images (several strips, every border), identities between the means,
// OpenCV on the photograph, flat images, bad parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/io/ImageIO.h"
#include "server/ops/filters/filters.h"
#include "tests/support/ImageCompare.h"

using namespace qelt;

namespace {

Image gray(const cv::Mat& m) {
  Image im;
  im.bands = {m.clone()};
  im.dataType = dataTypeOfDepth(m.depth());
  im.colorFormat = CF_GRAY;
  return im;
}

std::optional<Image> photo(const char* name) {
  return io::readImageFile(std::string(QELT_IMAGES_DIR) + "/" + name);
}

// The 4 x 4 fixture and three of its windows, read off by hand (the border
// repeats the edge pixels).
const cv::Mat kFixture = (cv::Mat_<float>(4, 4) << 2, 8, 1, 9,  //
                          4, 16, 3, 6,                          //
                          5, 7, 12, 10,                         //
                          11, 13, 15, 14);
struct Probe {
  int row, col;
  std::vector<double> window;
};
const std::vector<Probe> kProbes = {
    {1, 1, {2, 8, 1, 4, 16, 3, 5, 7, 12}},
    {0, 0, {2, 2, 8, 2, 2, 8, 4, 4, 16}},
    {3, 3, {12, 10, 10, 15, 14, 14, 15, 14, 14}},
};

double refMean(std::vector<double> v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }
// An even count has no middle value: the mean of the two middle ones.
double refMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double refMin(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
double refMax(std::vector<double> v) { return *std::max_element(v.begin(), v.end()); }
double refMidpoint(std::vector<double> v) { return (refMin(v) + refMax(v)) / 2; }
double refAlpha1(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return std::accumulate(v.begin() + 1, v.end() - 1, 0.0) / (v.size() - 2);
}
double refGeometric(std::vector<double> v) {
  double s = 0;
  for (double x : v) {
    if (x == 0) return 0;
    s += std::log(x);
  }
  return std::exp(s / v.size());
}
double refHarmonic(std::vector<double> v) {
  double s = 0;
  for (double x : v) {
    if (x == 0) return 0;
    s += 1 / x;
  }
  return v.size() / s;
}
double refContra(std::vector<double> v, int p) {
  double a = 0, b = 0;
  for (double x : v) {
    if (x == 0 && p < 0) return 0;
    a += std::pow(x, p + 1);
    b += std::pow(x, p);
  }
  return b > 0 ? a / b : 0;
}
double refYp(std::vector<double> v, int p) {
  double s = 0;
  for (double x : v) {
    if (x == 0 && p < 0) return 0;
    s += std::pow(x, p);
  }
  return std::pow(s / v.size(), 1.0 / p);
}

struct WindowCase {
  const char* name;
  std::function<Image(const Image&, int)> filter;
  std::function<double(std::vector<double>)> ref;
};

const std::vector<WindowCase> kCases = {
    {"mean", meanFilter, refMean},
    {"median", medianFilter, refMedian},
    {"minimum", minimumFilter, refMin},
    {"maximum", maximumFilter, refMax},
    {"midpoint", midpointFilter, refMidpoint},
    {"alpha1", [](const Image& i, int s) { return alphaTrimmedFilter(i, s, 1); }, refAlpha1},
    {"geometric", geometricFilter, refGeometric},
    {"harmonic", harmonicFilter, refHarmonic},
    {"contra1", [](const Image& i, int s) { return contraHarmonicFilter(i, s, 1); },
     [](std::vector<double> v) { return refContra(v, 1); }},
    {"contra-2", [](const Image& i, int s) { return contraHarmonicFilter(i, s, -2); },
     [](std::vector<double> v) { return refContra(v, -2); }},
    {"contra3", [](const Image& i, int s) { return contraHarmonicFilter(i, s, 3); },
     [](std::vector<double> v) { return refContra(v, 3); }},
    {"yp2", [](const Image& i, int s) { return ypMeanFilter(i, s, 2); },
     [](std::vector<double> v) { return refYp(v, 2); }},
    {"yp-3", [](const Image& i, int s) { return ypMeanFilter(i, s, -3); },
     [](std::vector<double> v) { return refYp(v, -3); }},
    {"yp12", [](const Image& i, int s) { return ypMeanFilter(i, s, 12); },
     [](std::vector<double> v) { return refYp(v, 12); }},
};

// The window of (r, c) with replicated border; the centre at size/2.
std::vector<double> windowAt(const cv::Mat& m64, int r, int c, int size) {
  std::vector<double> v;
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j) {
      const int rr = std::clamp(r + i - size / 2, 0, m64.rows - 1);
      const int cc = std::clamp(c + j - size / 2, 0, m64.cols - 1);
      v.push_back(m64.at<double>(rr, cc));
    }
  return v;
}

using qelt::test::at;

// Random BYTE picture with some zeros, of several 32-row strips.
cv::Mat randomBytes(int rows, int cols, int seed) {
  cv::RNG rng(seed);
  cv::Mat m(rows, cols, CV_8U);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  for (int k = 0; k < rows * cols / 50; ++k) m.at<uchar>(rng.uniform(0, rows), rng.uniform(0, cols)) = 0;
  return m;
}

}  // namespace

TEST(WindowFilters, HandWorkedWindowsOnFloatAndByte) {
  for (const WindowCase& wc : kCases) {
    SCOPED_TRACE(wc.name);
    const Image f = wc.filter(gray(kFixture), 3);
    cv::Mat bytes;
    kFixture.convertTo(bytes, CV_8U);
    const Image b = wc.filter(gray(bytes), 3);
    EXPECT_EQ(f.dataType, FLOAT);
    EXPECT_EQ(b.dataType, BYTE);
    for (const Probe& p : kProbes) {
      const double want = wc.ref(p.window);
      EXPECT_NEAR(at(f, p.row, p.col), want, 1e-4 * std::max(1.0, want)) << p.row << "," << p.col;
      EXPECT_EQ(at(b, p.row, p.col), std::nearbyint(want)) << p.row << "," << p.col;
    }
  }
}

TEST(WindowFilters, EvenMedianAveragesTheTwoMiddleValues) {
  // 2 x 2 windows reach one pixel up and left: (r-1..r, c-1..c).
  struct Case {
    int row, col;
    double want;  // sorted window, the two middle values averaged
  };
  const Case cases[] = {
      {0, 0, 2},    // 2 2 2 2 (replicated corner)
      {1, 1, 6},    // 2 4 8 16
      {2, 3, 8},    // 3 6 10 12
      {1, 2, 5.5},  // 1 3 8 16: a half
      {3, 0, 8},    // 5 5 11 11
  };
  cv::Mat bytes;
  kFixture.convertTo(bytes, CV_8U);
  const Image f = medianFilter(gray(kFixture), 2), b = medianFilter(gray(bytes), 2);
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(at(f, c.row, c.col), c.want) << c.row << "," << c.col;
    EXPECT_EQ(at(b, c.row, c.col), std::nearbyint(c.want)) << c.row << "," << c.col;  // 5.5 gives 6
  }
  // The alpha-trimmed mean that keeps only the two middle values is the same filter.
  EXPECT_EQ(cv::norm(alphaTrimmedFilter(gray(kFixture), 4, 7).bands[0], medianFilter(gray(kFixture), 4).bands[0],
                     cv::NORM_INF),
            0);
}

TEST(WindowFilters, MatchBruteForceOverWholeImages) {
  // 75 rows: three strips and a short one; sizes odd and even; on one
  // thread and on several.
  const cv::Mat bytes = randomBytes(75, 37, 7);
  cv::Mat b64;
  bytes.convertTo(b64, CV_64F);
  const int threads = cv::getNumThreads();
  for (int n : {1, std::max(threads, 3)})
  for (const WindowCase& wc : kCases) {
    for (int size : {1, 3, 4, 7, 11, 33}) {
      if (size == 1 && std::string(wc.name) == "alpha1") continue;  // trims the only value
      SCOPED_TRACE(std::string(wc.name) + " size " + std::to_string(size) + " threads " + std::to_string(n));
      cv::setNumThreads(n);
      const Image out = wc.filter(gray(bytes), size);
      cv::Mat o64;
      out.bands[0].convertTo(o64, CV_64F);
      int worst = 0;
      for (int r = 0; r < bytes.rows; ++r)
        for (int c = 0; c < bytes.cols; ++c) {
          const double want = wc.ref(windowAt(b64, r, c, size));
          // Rounded to nearest; a value within 1e-3 of a half may go either way.
          const double err = std::abs(o64.at<double>(r, c) - want);
          if (err > 0.5 + 1e-3 && ++worst <= 3)
            ADD_FAILURE() << "at " << r << "," << c << ": " << o64.at<double>(r, c) << " want " << want;
        }
      EXPECT_EQ(worst, 0);
    }
  }
  cv::setNumThreads(threads);
}

TEST(WindowFilters, KeepEveryDataType) {
  const cv::Mat bytes = randomBytes(40, 21, 3);
  cv::Mat b64;
  bytes.convertTo(b64, CV_64F);
  for (int32_t type : {SHORT, INTEGER, FLOAT, DOUBLE}) {
    Image im = gray(bytes);
    im.bands[0] = convertBand(bytes, type);
    im.dataType = type;
    for (const WindowCase& wc : kCases) {
      SCOPED_TRACE(std::string(wc.name) + " type " + dataTypeName(type));
      const Image out = wc.filter(im, 5);
      ASSERT_EQ(out.dataType, type);
      ASSERT_EQ(out.bands[0].depth(), cvDepth(type));
      const double tol = type == FLOAT || type == DOUBLE ? 1e-3 : 0.5 + 1e-3;
      for (int r : {0, 17, 39})
        for (int c : {0, 10, 20}) {
          const double want = wc.ref(windowAt(b64, r, c, 5));
          EXPECT_NEAR(at(out, r, c), want, tol * std::max(1.0, type >= FLOAT ? want : 1.0));
        }
    }
  }
}

TEST(WindowFilters, ColourBandsFilteredSeparately) {
  Image rgb;
  rgb.colorFormat = CF_RGB;
  for (int b = 0; b < 3; ++b) rgb.bands.push_back(randomBytes(20, 20, 11 + b));
  for (const WindowCase& wc : kCases) {
    SCOPED_TRACE(wc.name);
    const Image out = wc.filter(rgb, 3);
    ASSERT_EQ(out.nbands(), 3);
    EXPECT_EQ(out.colorFormat, CF_RGB);
    for (int b = 0; b < 3; ++b) {
      const Image alone = wc.filter(gray(rgb.bands[b]), 3);
      EXPECT_EQ(cv::norm(out.bands[b], alone.bands[0], cv::NORM_INF), 0) << "band " << b;
    }
  }
}

TEST(WindowFilters, FlatImageStaysFlat) {
  const std::vector<std::function<Image(const Image&)>> all = {
      [](const Image& i) { return meanFilter(i, 5); },
      [](const Image& i) { return medianFilter(i, 5); },
      [](const Image& i) { return adaptiveMedianFilter(i, 7); },
      [](const Image& i) { return minimumFilter(i, 5); },
      [](const Image& i) { return maximumFilter(i, 5); },
      [](const Image& i) { return midpointFilter(i, 5); },
      [](const Image& i) { return alphaTrimmedFilter(i, 5, 3); },
      [](const Image& i) { return geometricFilter(i, 5); },
      [](const Image& i) { return harmonicFilter(i, 5); },
      [](const Image& i) { return contraHarmonicFilter(i, 5, 2); },
      [](const Image& i) { return contraHarmonicFilter(i, 5, -2); },
      [](const Image& i) { return ypMeanFilter(i, 5, 3); },
      [](const Image& i) { return ypMeanFilter(i, 5, -1); },
      [](const Image& i) { return mmseFilter(i, 50, 5); },
      [](const Image& i) { return adaptiveContrastFilter(i, 0.5, 1, 5, 0, 10); },
      [](const Image& i) { return gaussianBlurFilter(i, 5); },
      [](const Image& i) {
        const double m[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
        return specifyFilter(i, 3, 3, m, true);
      },
  };
  for (const cv::Mat& flat : {cv::Mat(40, 30, CV_8U, cv::Scalar(100)),
                              cv::Mat(40, 30, CV_32F, cv::Scalar(37.25))}) {
    const double v = flat.depth() == CV_8U ? 100 : 37.25;
    for (size_t k = 0; k < all.size(); ++k) {
      const Image out = all[k](gray(flat));
      double mn, mx;
      cv::minMaxLoc(out.bands[0], &mn, &mx);
      EXPECT_NEAR(mn, v, 1e-3) << "filter " << k << " depth " << flat.depth();
      EXPECT_NEAR(mx, v, 1e-3) << "filter " << k << " depth " << flat.depth();
    }
  }
}

TEST(WindowFilters, PowerMeanIdentities) {
  const cv::Mat bytes = randomBytes(50, 40, 5);
  cv::Mat floats;
  bytes.convertTo(floats, CV_32F, 1.0 / 7);
  for (const cv::Mat& m : {bytes, floats}) {
    const Image im = gray(m);
    // BYTE results may differ by one grey level where the two routes round
    // a value close to a half differently.
    const double tol = m.depth() == CV_8U ? 1.0 : 1e-3;
    auto same = [&](const Image& a, const Image& b, const char* what) {
      EXPECT_LE(cv::norm(a.bands[0], b.bands[0], cv::NORM_INF), tol) << what << " depth " << m.depth();
    };
    same(contraHarmonicFilter(im, 5, 0), meanFilter(im, 5), "contra 0 = mean");
    same(contraHarmonicFilter(im, 5, -1), harmonicFilter(im, 5), "contra -1 = harmonic");
    same(ypMeanFilter(im, 5, 1), meanFilter(im, 5), "Yp 1 = mean");
    same(ypMeanFilter(im, 5, -1), harmonicFilter(im, 5), "Yp -1 = harmonic");
    same(ypMeanFilter(im, 5, 0), geometricFilter(im, 5), "Yp 0 = geometric");
  }
}

TEST(WindowFilters, ZerosInTheWindow) {
  // A single zero pulls the geometric, harmonic and negative-order means to
  // 0 wherever it is in the window, and leaves them alone elsewhere.
  for (int depth : {CV_8U, CV_32F}) {
    cv::Mat m(9, 9, depth, cv::Scalar(200));
    if (depth == CV_8U) m.at<uchar>(4, 4) = 0;
    else m.at<float>(4, 4) = 0;
    for (auto f : std::vector<std::function<Image(const Image&)>>{
             [](const Image& i) { return geometricFilter(i, 3); },
             [](const Image& i) { return harmonicFilter(i, 3); },
             [](const Image& i) { return contraHarmonicFilter(i, 3, -3); },
             [](const Image& i) { return ypMeanFilter(i, 3, -2); }}) {
      const Image out = f(gray(m));
      EXPECT_EQ(at(out, 3, 5), 0) << depth;
      EXPECT_EQ(at(out, 4, 4), 0) << depth;
      EXPECT_NEAR(at(out, 2, 4), 200, 1e-3) << depth;
      EXPECT_NEAR(at(out, 4, 6), 200, 1e-3) << depth;
    }
    // Positive orders weigh the zero as one value among nine.
    const Image c = contraHarmonicFilter(gray(m), 3, 1);
    EXPECT_NEAR(at(c, 4, 4), 8 * 200.0 * 200 / (8 * 200), 0.5);
  }
  // Windows of zeros only give 0 through every mean.
  for (int depth : {CV_8U, CV_32F}) {
    const Image black = gray(cv::Mat(5, 5, depth, cv::Scalar(0)));
    for (const Image& z : {contraHarmonicFilter(black, 3, 2), contraHarmonicFilter(black, 3, 0),
                           contraHarmonicFilter(black, 3, -2), ypMeanFilter(black, 3, 2),
                           ypMeanFilter(black, 3, -2), geometricFilter(black, 3),
                           harmonicFilter(black, 3)})
      EXPECT_EQ(cv::countNonZero(z.bands[0] != 0), 0) << depth;
  }
}

TEST(WindowFilters, AdaptiveMedianHandCases) {
  // A salt pixel among a gradient is replaced by the window median; a pixel
  // strictly inside its window's range is kept.
  cv::Mat m = (cv::Mat_<uchar>(3, 3) << 10, 20, 30, 40, 255, 60, 70, 80, 90);
  cv::Mat big;
  cv::copyMakeBorder(m, big, 2, 2, 2, 2, cv::BORDER_REPLICATE);
  Image out = adaptiveMedianFilter(gray(big), 3);
  EXPECT_EQ(at(out, 3, 3), 60);  // sorted 10 20 30 40 60 70 80 90 255
  m.at<uchar>(1, 1) = 50;
  cv::copyMakeBorder(m, big, 2, 2, 2, 2, cv::BORDER_REPLICATE);
  out = adaptiveMedianFilter(gray(big), 3);
  EXPECT_EQ(at(out, 3, 3), 50);

  // A 3 x 3 block of salt: the 3 x 3 window sees only salt, the 5 x 5 one
  // has the background as its median and minimum, so the window grows to
  // the limit and gives its median: the background.
  cv::Mat blk(9, 9, CV_8U, cv::Scalar(50));
  blk(cv::Rect(3, 3, 3, 3)).setTo(255);
  blk.at<uchar>(0, 0) = 51;  // a detail far away stays
  out = adaptiveMedianFilter(gray(blk), 7);
  EXPECT_EQ(at(out, 4, 4), 50);
  // With the limit at 3 the median of the salt-only window is kept.
  out = adaptiveMedianFilter(gray(blk), 3);
  EXPECT_EQ(at(out, 4, 4), 255);
}

TEST(WindowFilters, AdaptiveMedianMatchesTheTextbookAlgorithm) {
  // Salt and pepper on a smooth ramp, several strips; the reference grows
  // each pixel's window by itself.
  cv::Mat m(70, 23, CV_8U);
  for (int r = 0; r < m.rows; ++r)
    for (int c = 0; c < m.cols; ++c) m.at<uchar>(r, c) = static_cast<uchar>(60 + r + 2 * c);
  cv::RNG rng(17);
  for (int k = 0; k < 500; ++k) m.at<uchar>(rng.uniform(0, m.rows), rng.uniform(0, m.cols)) = k % 2 ? 255 : 0;
  cv::Mat m64;
  m.convertTo(m64, CV_64F);
  // An even limit stops the growth one below it.
  for (int maxSize : {3, 4, 5, 6, 7}) {
    const Image out = adaptiveMedianFilter(gray(m), maxSize);
    int wrong = 0;
    for (int r = 0; r < m.rows; ++r)
      for (int c = 0; c < m.cols; ++c) {
        const double z = m64.at<double>(r, c);
        double want = 0;
        for (int s = 3; s <= maxSize; s += 2) {
          const std::vector<double> w = windowAt(m64, r, c, s);
          const double med = refMedian(w), lo = refMin(w), hi = refMax(w);
          if (lo < med && med < hi) {
            want = (lo < z && z < hi) ? z : med;
            break;
          }
          want = med;  // the largest window's median when none qualifies
        }
        if (at(out, r, c) != want && ++wrong <= 3)
          ADD_FAILURE() << "size " << maxSize << " at " << r << "," << c << ": " << at(out, r, c)
                        << " want " << want;
      }
    EXPECT_EQ(wrong, 0) << maxSize;
  }
}

TEST(WindowFilters, MmseAndAdaptiveContrastMatchTheirFormulas) {
  // Across strips: every pixel against the formula on its own window.
  const cv::Mat bytes = randomBytes(75, 19, 23);
  cv::Mat f, m64;
  bytes.convertTo(f, CV_32F);
  bytes.convertTo(m64, CV_64F);
  const double global = cv::mean(m64)[0];
  const Image mm = mmseFilter(gray(f), 900, 5);
  const Image ace = adaptiveContrastFilter(gray(f), 3, 0.7, 5, 0.5, 2.5);
  double worstM = 0, worstA = 0;
  for (int r = 0; r < f.rows; ++r)
    for (int c = 0; c < f.cols; ++c) {
      const std::vector<double> w = windowAt(m64, r, c, 5);
      const double mean = refMean(w);
      double var = 0;
      for (double x : w) var += (x - mean) * (x - mean);
      var /= w.size();
      const double x = m64.at<double>(r, c);
      const double wantM = x - std::min(1.0, 900 / var) * (x - mean);
      const double gain = std::clamp(3 * global / std::sqrt(var), 0.5, 2.5);
      const double wantA = gain * (x - mean) + 0.7 * mean;
      worstM = std::max(worstM, std::abs(at(mm, r, c) - wantM));
      worstA = std::max(worstA, std::abs(at(ace, r, c) - wantA));
    }
  EXPECT_LT(worstM, 1e-3);
  EXPECT_LT(worstA, 1e-3);
}

TEST(WindowFilters, MmseLimits) {
  const cv::Mat bytes = randomBytes(30, 30, 9);
  const Image im = gray(bytes);
  // No noise: the image itself.
  EXPECT_EQ(cv::norm(mmseFilter(im, 0, 5).bands[0], bytes, cv::NORM_INF), 0);
  // Noise larger than any local variance: the local mean.
  cv::Mat f;
  bytes.convertTo(f, CV_32F);
  EXPECT_LE(cv::norm(mmseFilter(gray(f), 1e9, 5).bands[0], meanFilter(gray(f), 5).bands[0],
                     cv::NORM_INF),
            1e-3);
  // Hand case: window {0,0,0,0,90,0,0,0,0} (centre 90): mean 10,
  // variance 900 - 100 = 800; noise 200: 90 - 0.25 (90 - 10) = 70.
  cv::Mat s(5, 5, CV_32F, cv::Scalar(0));
  s.at<float>(2, 2) = 90;
  EXPECT_NEAR(at(mmseFilter(gray(s), 200, 3), 2, 2), 70, 1e-4);
}

TEST(WindowFilters, AdaptiveContrastHandCase) {
  // Window {0,0,0,0,90,0,0,0,0}: local mean 10, std sqrt(800); global mean
  // 90/25 = 3.6. Gain 2 * 3.6 / sqrt(800) = 0.2546 inside 0..5:
  // 0.2546 (90 - 10) + 0.5 * 10.
  cv::Mat s(5, 5, CV_32F, cv::Scalar(0));
  s.at<float>(2, 2) = 90;
  const double g = 2 * 3.6 / std::sqrt(800.0);
  EXPECT_NEAR(at(adaptiveContrastFilter(gray(s), 2, 0.5, 3, 0, 5), 2, 2), g * 80 + 5, 1e-4);
  // The gain limits bind: minimum 1 gives 1 * 80 + 5.
  EXPECT_NEAR(at(adaptiveContrastFilter(gray(s), 2, 0.5, 3, 1, 5), 2, 2), 85, 1e-4);
  // A flat window takes the largest gain: its deviation is 0 anyway.
  EXPECT_NEAR(at(adaptiveContrastFilter(gray(s), 2, 0.5, 3, 1, 5), 0, 0), 0, 1e-6);
}

TEST(SpecifyFilter, ConvolutionFlipsTheMask) {
  // Convolution with a mask whose only weight is left of the centre moves
  // every pixel one column to the left: out(r, c) = in(r, c + 1).
  const double left[9] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
  const Image out = specifyFilter(gray(kFixture), 3, 3, left, true);
  EXPECT_EQ(out.dataType, FLOAT);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(at(out, r, c), kFixture.at<float>(r, std::min(c + 1, 3))) << r << "," << c;
}

// The centre of a side of n cells is its cell n / 2: the middle of an odd
// side, the lower (or right) of the two middle cells of an even one. A mask
// whose only weight lies dy rows and dx columns past the centre moves the
// image by as much: out(r, c) = in(r - dy, c - dx), the border replicated.
TEST(SpecifyFilter, AMaskOfEitherParityIsCentredOnItsCellHalfTheSide) {
  struct Case {
    int h, w, row, col;  // the mask, and its one weight's cell
  };
  const Case cases[] = {{2, 2, 1, 1}, {4, 4, 2, 2}, {3, 4, 1, 2}, {4, 3, 2, 1}, {1, 2, 0, 1},
                        {2, 2, 0, 0}, {4, 2, 1, 1}, {2, 4, 1, 3}, {3, 3, 1, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.h) + "x" + std::to_string(k.w) + " at " + std::to_string(k.row) + "," +
                 std::to_string(k.col));
    std::vector<double> mask(static_cast<size_t>(k.h * k.w), 0.0);
    mask[static_cast<size_t>(k.row * k.w + k.col)] = 1;
    const Image out = specifyFilter(gray(kFixture), k.h, k.w, mask, true);
    const int dy = k.row - k.h / 2, dx = k.col - k.w / 2;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(at(out, r, c), kFixture.at<float>(std::clamp(r - dy, 0, 3), std::clamp(c - dx, 0, 3)))
            << r << "," << c;
  }
}

TEST(SpecifyFilter, NormalisationAndDataType) {
  cv::Mat bytes;
  kFixture.convertTo(bytes, CV_8U);
  const double twos[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
  // Normalised: the mean, and BYTE stays BYTE.
  Image out = specifyFilter(gray(bytes), 3, 3, twos, true);
  EXPECT_EQ(out.dataType, BYTE);
  EXPECT_EQ(at(out, 1, 1), std::nearbyint(refMean(kProbes[0].window)));
  // Not normalised: 18 times the mean, beyond BYTE: FLOAT.
  out = specifyFilter(gray(bytes), 3, 3, twos, false);
  EXPECT_EQ(out.dataType, FLOAT);
  EXPECT_NEAR(at(out, 1, 1), 2 * 58, 1e-4);
  // A mask summing to 0 is applied as it is, even when normalising; its
  // negative results survive as FLOAT.
  const double lap[9] = {0, -1, 0, -1, 4, -1, 0, -1, 0};
  out = specifyFilter(gray(bytes), 3, 3, lap, true);
  EXPECT_EQ(out.dataType, FLOAT);
  EXPECT_NEAR(at(out, 1, 1), 4 * 16 - 8 - 4 - 3 - 7, 1e-4);
  EXPECT_NEAR(at(out, 0, 2), 4 * 1 - 1 - 8 - 9 - 3, 1e-4);
  // COMPLEX data: real and imaginary parts filtered alike, still COMPLEX.
  Image cx;
  Image::make(cx, 1, 4, 4, FLOAT, COMPLEX);
  cv::Mat parts[2] = {kFixture.clone(), kFixture * 2};
  cv::merge(parts, 2, cx.bands[0]);
  out = specifyFilter(cx, 3, 3, twos, true);
  EXPECT_EQ(out.dataFormat, COMPLEX);
  EXPECT_EQ(out.dataType, FLOAT);
  ASSERT_EQ(out.bands[0].channels(), 2);
  EXPECT_NEAR(out.bands[0].at<cv::Vec2f>(1, 1)[0], 58 / 9.0, 1e-4);
  EXPECT_NEAR(out.bands[0].at<cv::Vec2f>(1, 1)[1], 116 / 9.0, 1e-4);
  // A 1 x 3 mask.
  const double row[3] = {1, 1, 1};
  out = specifyFilter(gray(kFixture), 1, 3, row, true);
  EXPECT_NEAR(at(out, 2, 1), (5 + 7 + 12) / 3.0, 1e-4);
}

TEST(WindowFilters, BadParametersAreRefused) {
  const Image im = gray(randomBytes(10, 10, 1));
  const double mask[4] = {1, 1, 1, 1};
  const std::vector<std::pair<const char*, std::function<void()>>> bad = {
      {"mean size 0", [&] { meanFilter(im, 0); }},
      {"median size -3", [&] { medianFilter(im, -3); }},
      {"adaptive median 1", [&] { adaptiveMedianFilter(im, 1); }},
      {"adaptive median 2", [&] { adaptiveMedianFilter(im, 2); }},
      {"alpha trims all", [&] { alphaTrimmedFilter(im, 3, 5); }},
      {"alpha negative", [&] { alphaTrimmedFilter(im, 3, -1); }},
      {"contra order 101", [&] { contraHarmonicFilter(im, 3, 101); }},
      {"mmse negative noise", [&] { mmseFilter(im, -1, 3); }},
      {"ace gains reversed", [&] { adaptiveContrastFilter(im, 1, 1, 3, 5, 1); }},
      {"specify short mask", [&] { specifyFilter(im, 3, 3, std::span<const double>(mask, 4), true); }},
      {"specify zero height", [&] { specifyFilter(im, 0, 3, mask, true); }},
      {"gaussian even", [&] { gaussianBlurFilter(im, 4); }},
      {"window beyond image", [&] { meanFilter(im, 100); }},
      {"empty image", [&] { meanFilter(Image{}, 3); }},
  };
  for (const auto& [what, fn] : bad) EXPECT_THROW(fn(), BadInput) << what;
  cv::Mat neg(5, 5, CV_32F, cv::Scalar(-1));
  EXPECT_THROW(geometricFilter(gray(neg), 3), BadInput);
  EXPECT_THROW(harmonicFilter(gray(neg), 3), BadInput);
  Image cx;
  Image::make(cx, 1, 5, 5, FLOAT, COMPLEX);
  EXPECT_THROW(medianFilter(cx, 3), BadInput);
  EXPECT_NO_THROW(meanFilter(cx, 3));  // linear: real and imaginary parts
}

TEST(WindowFilters, ServerMethodsAnswerZeroOnBadInput) {
  ImagingServer s;
  const int32_t h = Store::instance().addImage(gray(randomBytes(12, 12, 2)));
  EXPECT_NE(s.Mean_Filter(h, 3), 0);
  EXPECT_EQ(s.Mean_Filter(h, 0), 0);
  EXPECT_EQ(s.Median_Filter(h, 0), 0);
  EXPECT_EQ(s.Alpha_Filter(h, 3, 9), 0);
  EXPECT_EQ(s.Mean_Filter(0, 3), 0);
  EXPECT_EQ(s.Mean_Filter(-1, 3), 0);
  const double mask[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_NE(s.Specify_Filter(h, 3, 3, mask, 1), 0);
  EXPECT_EQ(s.Specify_Filter(h, 3, 3, std::span<const double>(mask, 8), 1), 0);
}

TEST(WindowFilters, PhotographMatchesOpenCV) {
  const std::optional<Image> cam = photo("camera.pgm");
  if (!cam) FAIL() << "camera.pgm cannot be read";
  const cv::Mat& src = cam->bands[0];
  for (int size : {3, 7}) {
    cv::Mat want;
    cv::blur(src, want, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    EXPECT_EQ(cv::norm(meanFilter(*cam, size).bands[0], want, cv::NORM_INF), 0) << size;
    cv::medianBlur(src, want, size);
    EXPECT_EQ(cv::norm(medianFilter(*cam, size).bands[0], want, cv::NORM_INF), 0) << size;
    const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(size, size));
    cv::erode(src, want, k);
    EXPECT_EQ(cv::norm(minimumFilter(*cam, size).bands[0], want, cv::NORM_INF), 0) << size;
    cv::dilate(src, want, k);
    EXPECT_EQ(cv::norm(maximumFilter(*cam, size).bands[0], want, cv::NORM_INF), 0) << size;
  }
}

TEST(WindowFilters, PhotographOrdering) {
  // Pixel by pixel: minimum <= harmonic <= geometric <= mean <= maximum,
  // and contra-harmonic of order 1 >= mean (within rounding).
  const std::optional<Image> cam = photo("camera.pgm");
  if (!cam) FAIL() << "camera.pgm cannot be read";
  std::vector<cv::Mat> chain;
  for (const Image& r : {minimumFilter(*cam, 5), harmonicFilter(*cam, 5), geometricFilter(*cam, 5),
                         meanFilter(*cam, 5), contraHarmonicFilter(*cam, 5, 1),
                         maximumFilter(*cam, 5)}) {
    cv::Mat d;
    r.bands[0].convertTo(d, CV_32S);
    chain.push_back(d);
  }
  for (size_t k = 0; k + 1 < chain.size(); ++k) {
    cv::Mat diff = chain[k] - chain[k + 1];  // <= 0, or 1 from rounding
    double mx;
    cv::minMaxLoc(diff, nullptr, &mx);
    EXPECT_LE(mx, 1) << "step " << k;
  }
}

// The small-window filters of three bands, at sizes no strip divides, taller
// than many strips, wider than two thousand columns, a single row or column
// and one pixel, in BYTE, SHORT
// (with negatives) and FLOAT, on one thread and on four: each band exactly
// what OpenCV's own filter gives for that band whole (mean: box filter with
// replicated border; minimum and maximum: erosion and dilation by a square).
TEST(WindowFilters, SmallWindowsOfThreeBandsMatchOpenCVOnTheWholeBand) {
  struct Filter {
    const char* name;
    std::function<Image(const Image&, int)> ours;
    std::function<void(const cv::Mat&, cv::Mat&, int)> cv;
  };
  const std::vector<Filter> filters = {
      {"mean", meanFilter,
       [](const cv::Mat& s, cv::Mat& d, int n) { cv::blur(s, d, cv::Size(n, n), cv::Point(-1, -1), cv::BORDER_REPLICATE); }},
      {"median", medianFilter, [](const cv::Mat& s, cv::Mat& d, int n) { cv::medianBlur(s, d, n); }},
      {"minimum", minimumFilter,
       [](const cv::Mat& s, cv::Mat& d, int n) { cv::erode(s, d, cv::Mat::ones(n, n, CV_8U)); }},
      {"maximum", maximumFilter,
       [](const cv::Mat& s, cv::Mat& d, int n) { cv::dilate(s, d, cv::Mat::ones(n, n, CV_8U)); }},
  };
  const int threads = cv::getNumThreads();
  for (cv::Size size : {cv::Size(1, 1), cv::Size(5, 7), cv::Size(1, 1000), cv::Size(1000, 1),
                        cv::Size(37, 4099), cv::Size(203, 301), cv::Size(2085, 6)})
    for (int32_t type : {BYTE, SHORT, FLOAT}) {
      Image im;
      im.colorFormat = CF_RGB;
      im.dataType = type;
      for (int b = 0; b < 3; ++b) {
        cv::Mat m = randomBytes(size.height, size.width, 100 * b + size.width), v;
        m.convertTo(v, cvDepth(type), type == SHORT ? 7 : type == FLOAT ? 0.37 : 1, type == SHORT ? -600 : 0);
        im.bands.push_back(v);
      }
      for (const Filter& f : filters)
        for (int window : {3, 5, 7}) {
          if (f.name == std::string("median") && type != BYTE && window > 5) continue;  // not OpenCV's
          if (window > 2 * std::max(size.width, size.height) + 1) continue;               // refused
          for (int n : {1, 4}) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(window) + " of " + dataTypeName(type) + " " +
                         std::to_string(size.height) + "x" + std::to_string(size.width) + " on " +
                         std::to_string(n) + " threads");
            cv::setNumThreads(n);
            const Image out = f.ours(im, window);
            ASSERT_EQ(out.nbands(), 3);
            for (int b = 0; b < 3; ++b) {
              cv::Mat want;
              f.cv(im.bands[b], want, window);
              ASSERT_EQ(out.bands[b].type(), want.type());
              EXPECT_EQ(cv::norm(out.bands[b], want, cv::NORM_INF), 0) << "band " << b;
            }
          }
        }
    }
  cv::setNumThreads(threads);
}

// Every sum a BYTE window of each odd size up to 13 can hold, side by side in
// one image: blocks of size x size pixels whose centre's window is the block
// itself. The mean is the sum divided by the window's pixel count, rounded
// to the nearest whole number (odd counts leave no halves), as OpenCV's box
// filter gives it.
TEST(WindowFilters, ByteMeanRoundsEveryWindowSumToTheNearest) {
  for (int size = 3; size <= 13; size += 2) {
    const int n = size * size, sums = n * 255 + 1;
    cv::Mat m(size, size * sums, CV_8U);
    for (int s = 0; s < sums; ++s) {
      cv::Mat block = m.colRange(s * size, (s + 1) * size);
      int left = s;
      for (int i = 0; i < n; ++i) {
        const int v = std::min(left, 255);
        block.at<uint8_t>(i / size, i % size) = static_cast<uint8_t>(v);
        left -= v;
      }
    }
    cv::Mat cvMean;
    cv::blur(m, cvMean, cv::Size(size, size), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    const Image out = meanFilter(gray(m), size);
    int wrong = 0;
    for (int s = 0; s < sums; ++s) {
      const int c = s * size + size / 2, want = (2 * s + n) / (2 * n);
      const int got = out.bands[0].at<uint8_t>(size / 2, c);
      if ((got != want || cvMean.at<uint8_t>(size / 2, c) != want) && ++wrong <= 3)
        ADD_FAILURE() << "size " << size << " sum " << s << ": " << got << ", OpenCV "
                      << int(cvMean.at<uint8_t>(size / 2, c)) << ", want " << want;
    }
    EXPECT_EQ(wrong, 0) << size;
  }
}

// The BYTE 3 x 3 median's rows go in blocks of 32 columns and chunks of 512:
// widths on either side of both (a row narrower than a block, a last chunk
// of one column, of fewer columns than a block, of just over one), rows one
// to five tall and a strip of odd height, on one thread and on four:
// OpenCV's medians.
TEST(WindowFilters, ByteMedianOfThreeAtBlockAndChunkWidthsMatchesOpenCV) {
  const int threads = cv::getNumThreads();
  for (int w : {2, 31, 32, 33, 63, 65, 511, 512, 513, 531, 544, 545, 1025, 1567})
    for (int h : {1, 2, 3, 5, 67}) {
      const cv::Mat m = randomBytes(h, w, w + h);
      cv::Mat want;
      cv::medianBlur(m, want, 3);
      for (int n : {1, 4}) {
        cv::setNumThreads(n);
        EXPECT_EQ(cv::norm(medianFilter(gray(m), 3).bands[0], want, cv::NORM_INF), 0)
            << h << "x" << w << " on " << n << " threads";
      }
    }
  cv::setNumThreads(threads);
}

// A BYTE band of more than 8 MiB, whose 3 x 3 medians are written past the
// cache, in rows of an odd width (most of them starting off a 32-byte
// boundary): OpenCV's medians on one thread and on four.
TEST(WindowFilters, LargeByteMedianOfThreeMatchesOpenCV) {
  const cv::Mat big = randomBytes(2901, 3001, 17);
  cv::Mat want;
  cv::medianBlur(big, want, 3);
  const int threads = cv::getNumThreads();
  for (int n : {1, 4}) {
    cv::setNumThreads(n);
    EXPECT_EQ(cv::norm(medianFilter(gray(big), 3).bands[0], want, cv::NORM_INF), 0) << n << " threads";
  }
  cv::setNumThreads(threads);
}
