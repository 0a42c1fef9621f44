// Noise generators: moments of every distribution, salt and pepper
// fractions, what happens to the data type, bad parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/ops/filters/filters.h"

using namespace qelt;

namespace {

// Builds a square one-band image filled with `value`, with a data type that matches the OpenCV
// depth, so the tests can start from a known flat level.
Image flat(int size, int depth, double value) {
  Image im;
  im.bands = {cv::Mat(size, size, depth, cv::Scalar(value))};
  im.dataType = dataTypeOfDepth(depth);
  return im;
}

// Mean and variance of (out - in) over the band.
void noiseMoments(const Image& in, const Image& out, double& mean, double& var) {
  // Both bands go to doubles before the subtraction, so BYTE differences can go below zero instead
  // of saturating at 0.
  cv::Mat a, b;
  in.bands[0].convertTo(a, CV_64F);
  out.bands[0].convertTo(b, CV_64F);
  cv::Mat d = b - a;
  cv::Scalar m, s;
  cv::meanStdDev(d, m, s);
  mean = m[0];
  // meanStdDev gives the standard deviation over all pixels; squaring it gives the variance that
  // is compared with the table.
  var = s[0] * s[0];
}

// One additive generator: `gen` takes the image and a seed, and `mean`/`var` are the moments its
// noise should have, measured as output minus input.
struct NoiseCase {
  const char* name;
  std::function<Image(const Image&, uint64_t)> gen;
  double mean, var;  // of the distribution
};

// Rayleigh variance is (4 - pi) / 2 times the scale squared, so a variance of 100 needs this
// scale, and the mean is scale * sqrt(pi / 2).
const double kRayleighScale = std::sqrt(2.0 * 100 / (4 - std::numbers::pi));

// Expected means follow from the variance: for the negative exponential, mean = sqrt(100) = 10;
// for gamma, mean = sqrt(shape * var), e.g. sqrt(2 * 200) = 20 and sqrt(5 * 50) ≈ 15.8.
const std::vector<NoiseCase> kAdditive = {
    {"negative exponential", [](const Image& i, uint64_t s) { return negExpNoise(i, 100, s); },
     10, 100},
    {"rayleigh", [](const Image& i, uint64_t s) { return rayleighNoise(i, 100, s); },
     kRayleighScale * std::sqrt(std::numbers::pi / 2), 100},
    {"gaussian", [](const Image& i, uint64_t s) { return gaussianNoise(i, 100, 20, s); }, 20, 100},
    {"gaussian zero mean", [](const Image& i, uint64_t s) { return gaussianNoise(i, 400, 0, s); },
     0, 400},
    {"uniform", [](const Image& i, uint64_t s) { return uniformNoise(i, 300, -10, s); }, -10, 300},
    {"gamma", [](const Image& i, uint64_t s) { return gammaNoise(i, 200, 2, s); },
     std::sqrt(2.0 * 200), 200},
    {"gamma shape 5", [](const Image& i, uint64_t s) { return gammaNoise(i, 50, 5, s); },
     std::sqrt(5.0 * 50), 50},
};

}  // namespace

TEST(Noise, MomentsOnFlatFloatImage) {
  const Image grey = flat(512, CV_32F, 128);
  for (const NoiseCase& nc : kAdditive) {
    SCOPED_TRACE(nc.name);
    const Image out = nc.gen(grey, 12345);
    EXPECT_EQ(out.dataType, FLOAT);
    double mean, var;
    noiseMoments(grey, out, mean, var);
    // Within 2% (of the standard deviation where the mean is 0).
    EXPECT_NEAR(mean, nc.mean, 0.02 * std::max(std::abs(nc.mean), std::sqrt(nc.var)));
    EXPECT_NEAR(var, nc.var, 0.02 * nc.var);
  }
}

TEST(Noise, ShapeOfTheDistributions) {
  // Positive-only distributions stay positive; the uniform one stays inside
  // mean +- sqrt(3 var); the Gaussian one has about 68% within one sigma.
  const Image zero = flat(256, CV_32F, 0);
  // Entries 0, 1 and 5 are the negative exponential, Rayleigh and gamma generators, whose samples
  // on a zero image must never be negative.
  for (const auto& gen : {kAdditive[0], kAdditive[1], kAdditive[5]}) {
    double mn;
    cv::minMaxLoc(gen.gen(zero, 3).bands[0], &mn, nullptr);
    EXPECT_GE(mn, 0) << gen.name;
  }
  double mn, mx;
  cv::minMaxLoc(uniformNoise(zero, 300, -10, 3).bands[0], &mn, &mx);
  // A uniform variance of 300 spans mean +- sqrt(3 * 300) = +-30, so every sample lies in -40..20,
  // with 1e-3 of slack for float rounding.
  EXPECT_GE(mn, -10 - 30 - 1e-3);
  EXPECT_LE(mx, -10 + 30 + 1e-3);
  // Both ends are also reached within 1, which shows the noise fills the whole interval rather
  // than a narrower one.
  EXPECT_LT(mn, -10 - 29);
  EXPECT_GT(mx, -10 + 29);
  const cv::Mat g = gaussianNoise(zero, 100, 0, 3).bands[0];
  // Variance 100 gives sigma 10, so the share of |g| < 10 should be near the normal 68.27 %.
  const double inside = cv::countNonZero(cv::abs(g) < 10) / double(g.total());
  EXPECT_NEAR(inside, 0.6827, 0.01);
}

TEST(Noise, IntegerImagesArePromotedNotClipped) {
  // Zero-mean noise on a black BYTE image keeps its negative half: the
  // result is FLOAT with the full distribution; the input values are kept.
  const Image black = flat(256, CV_8U, 0);
  for (const NoiseCase& nc : kAdditive) {
    SCOPED_TRACE(nc.name);
    const Image out = nc.gen(black, 99);
    EXPECT_EQ(out.dataType, FLOAT);
    EXPECT_EQ(out.bands[0].depth(), CV_32F);
    double mean, var;
    noiseMoments(black, out, mean, var);
    // Only the variance is checked here, with a wider 4 % tolerance than on the flat float image.
    EXPECT_NEAR(var, nc.var, 0.04 * nc.var);
  }
  double mn, mx;
  cv::minMaxLoc(gaussianNoise(black, 400, 0, 5).bands[0], &mn, &mx);
  // Sigma is 20, so a minimum below -40 shows the negative half survives on a black BYTE image.
  EXPECT_LT(mn, -40);
  // Bright pixels are not clipped at 255 either.
  cv::minMaxLoc(gaussianNoise(flat(64, CV_8U, 250), 400, 0, 5).bands[0], &mn, &mx);
  // 250 plus two sigmas is 290; a larger maximum proves no clipping at 255.
  EXPECT_GT(mx, 290);
  // DOUBLE stays DOUBLE; SHORT becomes FLOAT.
  EXPECT_EQ(gaussianNoise(flat(8, CV_64F, 1), 1, 0, 1).dataType, DOUBLE);
  EXPECT_EQ(gaussianNoise(flat(8, CV_16S, 1), 1, 0, 1).dataType, FLOAT);
}

TEST(Noise, SaltAndPepperFractions) {
  const Image grey = flat(1024, CV_8U, 128);
  // The pairs are salt and pepper probabilities, including cases with no pepper and with no salt.
  for (auto [ps, pp] : std::vector<std::pair<double, double>>{{0.1, 0.2}, {0.05, 0.0}, {0.0, 0.3}}) {
    const Image out = saltPepperNoise(grey, ps, pp, 777);
    EXPECT_EQ(out.dataType, BYTE);
    const cv::Mat& b = out.bands[0];
    const double n = static_cast<double>(b.total());
    const double salt = cv::countNonZero(b == 255) / n, pepper = cv::countNonZero(b == 0) / n,
                 kept = cv::countNonZero(b == 128) / n;
    // The 1e-9 term makes a zero probability demand that no pixel at all turns salt or pepper; on
    // 1024 * 1024 pixels, 1 % of the probability is the tolerance.
    EXPECT_NEAR(salt, ps, 0.01 * ps + 1e-9) << ps << " " << pp;
    EXPECT_NEAR(pepper, pp, 0.01 * pp + 1e-9) << ps << " " << pp;
    // Every pixel is salt (255), pepper (0) or the untouched 128; nothing else appears.
    EXPECT_DOUBLE_EQ(salt + pepper + kept, 1.0);
  }
  // All salt, all pepper.
  EXPECT_EQ(cv::countNonZero(saltPepperNoise(grey, 1, 0, 1).bands[0] != 255), 0);
  // All pepper means every pixel is 0, so countNonZero of the band itself is 0.
  EXPECT_EQ(cv::countNonZero(saltPepperNoise(grey, 0, 1, 1).bands[0]), 0);
  // FLOAT keeps its type and its other values.
  const Image f = saltPepperNoise(flat(64, CV_32F, 3.25), 0.1, 0.1, 2);
  EXPECT_EQ(f.dataType, FLOAT);
  const cv::Mat& fb = f.bands[0];
  // On FLOAT, salt is written as 255.0 and pepper as 0.0, and every other pixel keeps 3.25.
  EXPECT_EQ(cv::countNonZero((fb != 3.25f) & (fb != 0.0f) & (fb != 255.0f)), 0);
}

TEST(Noise, BandsGetIndependentNoise) {
  Image rgb;
  rgb.colorFormat = CF_RGB;
  // The three bands start identical, so any difference afterwards comes from the noise.
  for (int b = 0; b < 3; ++b) rgb.bands.push_back(cv::Mat(32, 32, CV_8U, cv::Scalar(100)));
  const Image out = gaussianNoise(rgb, 100, 0, 4);
  ASSERT_EQ(out.nbands(), 3);
  EXPECT_EQ(out.colorFormat, CF_RGB);
  // A nonzero largest difference means the bands received different samples.
  EXPECT_GT(cv::norm(out.bands[0], out.bands[1], cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(out.bands[1], out.bands[2], cv::NORM_INF), 0);
}

TEST(Noise, ZeroVarianceAddsOnlyTheMean) {
  const Image grey = flat(16, CV_32F, 50);
  // With variance 0 only the mean moves the pixels: 50 + 5 = 55 exactly.
  EXPECT_EQ(cv::norm(gaussianNoise(grey, 0, 5, 1).bands[0], cv::Mat(16, 16, CV_32F, cv::Scalar(55)),
                     cv::NORM_INF), 0);
  // Likewise 50 + (-5) = 45.
  EXPECT_EQ(cv::norm(uniformNoise(grey, 0, -5, 1).bands[0], cv::Mat(16, 16, CV_32F, cv::Scalar(45)),
                     cv::NORM_INF), 0);
  // These three tie their mean to the variance (e.g. the gamma mean is sqrt(3 * 0) = 0), so a zero
  // variance leaves the image unchanged.
  for (const Image& out : {negExpNoise(grey, 0, 1), rayleighNoise(grey, 0, 1), gammaNoise(grey, 0, 3, 1)})
    EXPECT_EQ(cv::norm(out.bands[0], grey.bands[0], cv::NORM_INF), 0);
}

TEST(Noise, BadParametersAreRefused) {
  const Image grey = flat(8, CV_8U, 10);
  Image cx;
  // A one-band 4 x 4 COMPLEX image, used to check that complex data is refused.
  Image::make(cx, 1, 4, 4, FLOAT, COMPLEX);
  const std::vector<std::pair<const char*, std::function<void()>>> bad = {
      {"negative variance", [&] { gaussianNoise(grey, -1, 0, 1); }},
      {"nan variance", [&] { negExpNoise(grey, std::nan(""), 1); }},
      {"gamma shape 0", [&] { gammaNoise(grey, 10, 0, 1); }},
      {"salt above 1", [&] { saltPepperNoise(grey, 1.5, 0, 1); }},
      {"pepper negative", [&] { saltPepperNoise(grey, 0.1, -0.1, 1); }},
      {"sum above 1", [&] { saltPepperNoise(grey, 0.6, 0.5, 1); }},
      {"complex", [&] { gaussianNoise(cx, 1, 0, 1); }},
      {"empty", [&] { rayleighNoise(Image{}, 1, 1); }},
  };
  // Each entry must throw BadInput; "sum above 1" is 0.6 + 0.5 = 1.1.
  for (const auto& [what, fn] : bad) EXPECT_THROW(fn(), BadInput) << what;
}

TEST(Noise, ServerDrawsFreshNoiseAndLeavesTheInput) {
  ImagingServer s;
  const int32_t h = Store::instance().addImage(flat(64, CV_8U, 100));
  // Both calls use the same handle and parameters; a return of 0 would mean failure.
  const int32_t a = s.Gaussian_Noise(h, 100, 0), b = s.Gaussian_Noise(h, 100, 0);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  // The two results differ somewhere, so each call draws new noise.
  EXPECT_GT(cv::norm(getImage(a)->bands[0], getImage(b)->bands[0], cv::NORM_INF), 0);
  // The stored input keeps every pixel at 100 and stays BYTE, although the noisy results are
  // FLOAT.
  EXPECT_EQ(cv::countNonZero(getImage(h)->bands[0] != 100), 0);
  EXPECT_EQ(getImage(h)->dataType, BYTE);
  // For these parameters the server returns 0, its failure value.
  EXPECT_EQ(s.Speckle_Noise(h, 0.7, 0.7), 0);
  EXPECT_EQ(s.Gamma_Noise(h, 10, 0), 0);
  EXPECT_NE(s.Neg_Exp_Noise(h, 10), 0);
  EXPECT_NE(s.Rayleigh_Noise(h, 10), 0);
  EXPECT_NE(s.Uniform_Noise(h, 10, 1), 0);
  // Handle 0 names no image, so the call fails.
  EXPECT_EQ(s.Uniform_Noise(0, 10, 1), 0);
}
