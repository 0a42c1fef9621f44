// Noise generators: additive noise of a named distribution, and salt and
// pepper. See filters.h for what each does to the data type.
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

#include <opencv2/core.hpp>

#include "server/OpSupport.h"
#include "server/ops/filters/filters.h"
#include "server/ops/filters/filters_support.h"

namespace qelt {

namespace fs = filters_support;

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

void requireVariance(double var) { require(std::isfinite(var) && var >= 0, "variance must be >= 0"); }

uint64_t mix(uint64_t a, uint64_t b) {
  uint64_t z = a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Runs fn(rows, rng) over blocks of 64 rows (a cv::Range) of a band, in
// parallel; each block draws from its own generator, seeded from `seed`, the
// band and the block, so the result does not depend on how the blocks are
// scheduled or on the number of threads.
template <class F>
void forRowBlocks(int bandRows, uint64_t seed, F&& fn) {
  constexpr int kBlock = 64;
  const int blocks = (bandRows + kBlock - 1) / kBlock;
  cv::parallel_for_(cv::Range(0, blocks), [&](const cv::Range& r) {
    for (int i = r.start; i < r.end; ++i) {
      cv::RNG rng(mix(seed, static_cast<uint64_t>(i)));
      fn(cv::Range(i * kBlock, std::min(bandRows, (i + 1) * kBlock)), rng);
    }
  });
}

// Adds noise to every pixel: fill(rng, noise) fills a block of samples.
// Integer types become FLOAT (nothing is clipped); FLOAT and DOUBLE stay.
template <class Fill>
Image addNoise(const Image& in, uint64_t seed, Fill fill) {
  const int depth = in.dataType == DOUBLE ? CV_64F : CV_32F;
  uint64_t band = 0;
  return mapBands(in, [&](const cv::Mat& b) {
    cv::Mat out(b.size(), depth);
    forRowBlocks(b.rows, mix(seed, band++), [&](const cv::Range& rows, cv::RNG& rng) {
      cv::Mat dst = out.rowRange(rows);
      b.rowRange(rows).convertTo(dst, depth);
      cv::Mat noise(dst.size(), depth);
      fill(rng, noise);
      dst += noise;
    });
    return out;
  });
}

// -log(1 - U), U uniform on [0, 1): exponential samples of mean 1.
void unitExponential(cv::RNG& rng, cv::Mat& n) {
  rng.fill(n, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::subtract(1.0, n, n);
  cv::log(n, n);
  n *= -1.0;
}

}  // namespace

Image negExpNoise(const Image& in, double var, uint64_t seed) {
  requireNoiseInput(in);
  requireVariance(var);
  const double mean = std::sqrt(var);
  return addNoise(in, seed, [&](cv::RNG& r, cv::Mat& n) {
    unitExponential(r, n);
    n *= mean;
  });
}

Image rayleighNoise(const Image& in, double var, uint64_t seed) {
  requireNoiseInput(in);
  requireVariance(var);
  // Rayleigh of scale s: s sqrt(2 E), E exponential of mean 1; its
  // variance is (4 - pi) / 2 s^2.
  const double s = std::sqrt(2.0 * var / (4.0 - std::numbers::pi));
  return addNoise(in, seed, [&](cv::RNG& r, cv::Mat& n) {
    unitExponential(r, n);
    n *= 2.0;
    cv::sqrt(n, n);
    n *= s;
  });
}

Image gaussianNoise(const Image& in, double var, double mean, uint64_t seed) {
  requireNoiseInput(in);
  requireVariance(var);
  require(std::isfinite(mean), "bad mean");
  const double sd = std::sqrt(var);
  return addNoise(in, seed, [&](cv::RNG& r, cv::Mat& n) { r.fill(n, cv::RNG::NORMAL, mean, sd); });
}

Image uniformNoise(const Image& in, double var, double mean, uint64_t seed) {
  requireNoiseInput(in);
  requireVariance(var);
  require(std::isfinite(mean), "bad mean");
  const double half = std::sqrt(3.0 * var);
  return addNoise(in, seed, [&](cv::RNG& r, cv::Mat& n) {
    if (half == 0) n = cv::Scalar(mean);
    else r.fill(n, cv::RNG::UNIFORM, mean - half, mean + half);
  });
}

Image gammaNoise(const Image& in, double var, int alpha, uint64_t seed) {
  requireNoiseInput(in);
  requireVariance(var);
  require(alpha >= 1, "shape must be at least 1");
  const double scale = std::sqrt(var / alpha);
  return addNoise(in, seed, [&](cv::RNG& r, cv::Mat& n) {
    if (alpha <= 16) {
      // Whole shapes: the sum of `alpha` exponentials.
      cv::Mat e(n.size(), n.type());
      n = cv::Scalar(0);
      for (int i = 0; i < alpha; ++i) {
        unitExponential(r, e);
        n += e;
      }
      n *= scale;
      return;
    }
    std::mt19937_64 gen(r.next() | (static_cast<uint64_t>(r.next()) << 32));
    std::gamma_distribution<double> d(alpha, scale);
    for (int y = 0; y < n.rows; ++y) {
      if (n.depth() == CV_64F) {
        double* p = n.ptr<double>(y);
        for (int x = 0; x < n.cols; ++x) p[x] = d(gen);
      } else {
        float* p = n.ptr<float>(y);
        for (int x = 0; x < n.cols; ++x) p[x] = static_cast<float>(d(gen));
      }
    }
  });
}

Image saltPepperNoise(const Image& in, double psalt, double ppepper, uint64_t seed) {
  requireNoiseInput(in);
  require(psalt >= 0 && psalt <= 1 && ppepper >= 0 && ppepper <= 1, "probability out of 0..1");
  require(psalt + ppepper <= 1, "probabilities add up to more than 1");
  uint64_t band = 0;
  return mapBands(in, [&](const cv::Mat& b) {
    cv::Mat out(b.size(), b.type());
    forRowBlocks(b.rows, mix(seed, band++), [&](const cv::Range& range, cv::RNG& rng) {
      cv::Mat rows = out.rowRange(range);
      b.rowRange(range).copyTo(rows);
      // One draw per pixel: below psalt salt, then below psalt + ppepper
      // pepper.
      cv::Mat u(rows.size(), CV_64F);
      rng.fill(u, cv::RNG::UNIFORM, 0.0, 1.0);
      rows.setTo(255, u < psalt);
      rows.setTo(0, (u >= psalt) & (u < psalt + ppepper));
    });
    return out;
  });
}

}  // namespace qelt
