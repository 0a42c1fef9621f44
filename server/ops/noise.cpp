// Noise generators: additive noise of a named distribution, and salt and
// pepper. See filters.h for what each does to the data type.
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

#include "server/OpSupport.h"
#include "server/ops/filters.h"
#include "server/ops/filters_support.h"

namespace qelt {

namespace fs = filters_support;

// Every call gets a distinct counter value, even across threads, and the base is computed once per
// process from the random device and the clock, so seeds differ between runs as well as between
// calls.
uint64_t fs::freshSeed() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t base = std::random_device{}() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // splitmix64 of base + counter: distinct, well mixed seeds.
  uint64_t z = base + 0x9E3779B97F4A7C15ull * (++counter);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

namespace {

void requireNoiseInput(const Image& in) {
  require(!in.empty(), "empty image");
  require(!in.complex(), "complex data");
}

// Rejects NaN and infinities as well as negative values.
void requireVariance(double var) { require(std::isfinite(var) && var >= 0, "variance must be >= 0"); }

// Adds draw(rng) to every pixel. Integer types become FLOAT (nothing is
// clipped); FLOAT and DOUBLE stay.
template <class Draw>
Image addNoise(const Image& in, uint64_t seed, Draw draw) {
  // One generator is seeded once and then drawn from for each pixel, row by row, across every
  // band.
  std::mt19937_64 rng(seed);
  // DOUBLE data is computed in 64-bit; every other type, integers included, is computed in float.
  const int depth = in.dataType == DOUBLE ? CV_64F : CV_32F;
  return fs::perBand(in, [&](const cv::Mat& b) {
    cv::Mat out;
    b.convertTo(out, depth);
    for (int y = 0; y < out.rows; ++y) {
      if (depth == CV_64F) {
        double* p = out.ptr<double>(y);
        for (int x = 0; x < out.cols; ++x) p[x] += draw(rng);
      } else {
        float* p = out.ptr<float>(y);
        // The draw is added in double precision, and only the sum is rounded to float.
        for (int x = 0; x < out.cols; ++x) p[x] = static_cast<float>(p[x] + draw(rng));
      }
    }
    return out;
  });
}

}  // namespace

Image negExpNoise(const Image& in, double var, uint64_t seed) {
  requireNoiseInput(in);
  requireVariance(var);
  // A rate of 1/sqrt(0) would be infinite, so every pixel gets a zero draw instead.
  if (var == 0) return addNoise(in, seed, [](std::mt19937_64&) { return 0.0; });
  // An exponential with rate λ has mean and standard deviation 1/λ; for example, var 4 gives λ 0.5
  // and noise of mean 2, so the image also brightens.
  std::exponential_distribution<double> d(1.0 / std::sqrt(var));
  return addNoise(in, seed, [&](std::mt19937_64& r) { return d(r); });
}

Image rayleighNoise(const Image& in, double var, uint64_t seed) {
  requireNoiseInput(in);
  requireVariance(var);
  // Rayleigh of scale s: s sqrt(-2 ln U), variance (4 - pi) / 2 s^2.
  const double s = std::sqrt(2.0 * var / (4.0 - std::numbers::pi));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  return addNoise(in, seed, [&](std::mt19937_64& r) {
    return s * std::sqrt(-2.0 * std::log1p(-u(r)));  // 1 - U in (0, 1]
  });
}

Image gaussianNoise(const Image& in, double var, double mean, uint64_t seed) {
  requireNoiseInput(in);
  requireVariance(var);
  require(std::isfinite(mean), "bad mean");
  std::normal_distribution<double> d(mean, std::sqrt(var));
  return addNoise(in, seed, [&](std::mt19937_64& r) { return d(r); });
}

Image uniformNoise(const Image& in, double var, double mean, uint64_t seed) {
  requireNoiseInput(in);
  requireVariance(var);
  require(std::isfinite(mean), "bad mean");
  // A uniform distribution over mean ± half has variance half²/3; for example, var 3 gives half 3.
  const double half = std::sqrt(3.0 * var);
  std::uniform_real_distribution<double> d(mean - half, mean + half);
  // With var 0 the interval shrinks to one point, so the mean is returned without drawing.
  return addNoise(in, seed, [&](std::mt19937_64& r) { return var == 0 ? mean : d(r); });
}

Image gammaNoise(const Image& in, double var, int alpha, uint64_t seed) {
  requireNoiseInput(in);
  requireVariance(var);
  require(alpha >= 1, "shape must be at least 1");
  if (var == 0) return addNoise(in, seed, [](std::mt19937_64&) { return 0.0; });
  // A gamma distribution of shape alpha and scale θ has variance alpha θ²; for example, var 8 and
  // alpha 2 give θ 2 and noise of mean 4.
  std::gamma_distribution<double> d(alpha, std::sqrt(var / alpha));
  return addNoise(in, seed, [&](std::mt19937_64& r) { return d(r); });
}

Image saltPepperNoise(const Image& in, double psalt, double ppepper, uint64_t seed) {
  requireNoiseInput(in);
  require(psalt >= 0 && psalt <= 1 && ppepper >= 0 && ppepper <= 1, "probability out of 0..1");
  require(psalt + ppepper <= 1, "probabilities add up to more than 1");
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  return fs::perBand(in, [&](const cv::Mat& b) {
    cv::Mat d, out;
    b.convertTo(d, CV_64F);
    for (int y = 0; y < d.rows; ++y) {
      double* p = d.ptr<double>(y);
      for (int x = 0; x < d.cols; ++x) {
        // One draw per pixel picks its case. With psalt 0.1 and ppepper 0.2, a draw of 0.15 gives
        // 0, a draw of 0.05 gives 255, and a draw of 0.5 leaves the pixel as it was.
        const double v = u(rng);
        if (v < psalt) p[x] = 255;
        else if (v < psalt + ppepper) p[x] = 0;
      }
    }
    // convertTo saturates integer depths, so 255 is clipped wherever the band's type cannot hold
    // it.
    d.convertTo(out, b.depth());
    return out;
  });
}

}  // namespace qelt
