// Transforms checked against their defining formulas and matrices worked out
// by hand, and forward-inverse round trips on fixtures and photographs.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>

#include "server/OpSupport.h"
#include "server/ops/transforms/transforms.h"
#include "tests/server/transform_fixtures.h"

using namespace qelt;
using namespace qelt::testfx;

namespace {

// Centred index of frequency u in a block of n: where fftshift puts it.
int centred(int u, int n) { return (u + n / 2) % n; }

// fftTransform keeps each block's spectrum inside that block with its frequencies shifted, so
// frequency (u, v) sits at (centred(u), centred(v)); for block 8, u = 0 lands on row 4 of the
// block. The image size must be a whole number of blocks, or the Rect cut out for directDft2 would
// leave the image.
void expectSpectrumEqualsDirectDft(const Image& in, int block) {
  const Image f = fftTransform(in, block);
  // Even for BYTE input the spectrum is complex float, so bands are read below as two-channel
  // Vec2f.
  ASSERT_EQ(f.dataFormat, COMPLEX);
  ASSERT_EQ(f.dataType, FLOAT);
  const cv::Mat& s = f.bands[0];
  for (int by = 0; by < in.rows(); by += block)
    for (int bx = 0; bx < in.cols(); bx += block) {
      const auto want = directDft2(in.bands[0](cv::Rect(bx, by, block, block)));
      for (int u = 0; u < block; ++u)
        for (int v = 0; v < block; ++v) {
          const auto got = s.at<cv::Vec2f>(by + centred(u, block), bx + centred(v, block));
          const auto w = want[size_t(u) * block + v];
          EXPECT_NEAR(got[0], w.real(), 1e-3) << "block " << by << "," << bx << " u=" << u
                                              << " v=" << v;
          EXPECT_NEAR(got[1], w.imag(), 1e-3);
        }
    }
}

}  // namespace

// Block 5 covers odd sizes, where n/2 rounds down: centred(0, 5) is 2. The 8 x 12 image with block
// 4 and the 4 x 6 image with block 2 each hold 2 x 3 blocks.
TEST(Fft, EqualsTheDefiningSumWithTheSpectrumCentred) {
  // Even and odd block sizes, one block and several.
  expectSpectrumEqualsDirectDft(noiseImage(8, 8, 1), 8);
  expectSpectrumEqualsDirectDft(noiseImage(5, 5, 2), 5);
  expectSpectrumEqualsDirectDft(noiseImage(8, 12, 3), 4);
  expectSpectrumEqualsDirectDft(noiseImage(4, 6, 4), 2);
}

TEST(Fft, OfComplexDataIsLinearInItsParts) {
  // F(a + ib) = F(a) + i F(b), for even and odd blocks.
  for (int block : {8, 5}) {
    // 2 * block rows give two blocks down, so the check also crosses a block boundary.
    const Image a = noiseImage(2 * block, block, 11), b = noiseImage(2 * block, block, 12);
    // a becomes the real part and b the imaginary part of one two-channel double matrix.
    cv::Mat parts[2] = {asDouble(a.bands[0]), asDouble(b.bands[0])}, c;
    cv::merge(parts, 2, c);
    const cv::Mat fa = fftBlocks(a.bands[0], block), fb = fftBlocks(b.bands[0], block);
    const cv::Mat fc = fftBlocks(c, block);  // double in, double out
    ASSERT_EQ(fc.type(), CV_64FC2);
    for (int y = 0; y < fc.rows; ++y)
      for (int x = 0; x < fc.cols; ++x) {
        const auto va = fa.at<cv::Vec2f>(y, x), vb = fb.at<cv::Vec2f>(y, x);
        const auto vc = fc.at<cv::Vec2d>(y, x);
        // F(a) + i F(b) has real part Re F(a) - Im F(b) and imaginary part Im F(a) + Re F(b). The
        // loose 1e-2 allows for fa and fb being float.
        EXPECT_NEAR(vc[0], va[0] - vb[1], 1e-2);
        EXPECT_NEAR(vc[1], va[1] + vb[0], 1e-2);
      }
  }
}

// Reference is the inverse DFT sum with a positive exponent, divided by n * n, keeping only the
// real part; the arbitrary values in m have no conjugate symmetry, so the full inverse would be
// complex and the test expects the real part alone. n = 7 covers an odd block.
TEST(Fft, InverseGivesTheRealPartOfTheInverseSumOfAnySpectrum) {
  // A spectrum without conjugate symmetry (as a one-sided notch leaves it).
  for (int n : {6, 7, 8}) {
    SCOPED_TRACE(n);
    Image s;
    s.dataType = FLOAT;
    s.dataFormat = COMPLEX;
    cv::Mat m(n, n, CV_32FC2);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) m.at<cv::Vec2f>(y, x) = {float((y * 5 + x * 3) % 7), float((x * x + y) % 5)};
    s.bands.push_back(m);
    const Image back = ifftTransform(s, n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        double re = 0;
        for (int u = 0; u < n; ++u)
          for (int v = 0; v < n; ++v) {
            // Stored centred: frequency (u, v) sits at (u + n/2, v + n/2) mod n.
            const auto c = m.at<cv::Vec2f>(centred(u, n), centred(v, n));
            // With a = 2π(uy + vx)/n, Re(c · e^{ia}) = c0 cos a - c1 sin a, which is what is
            // summed.
            const double a = 2 * std::numbers::pi * (double(u) * y + double(v) * x) / n;
            re += c[0] * std::cos(a) - c[1] * std::sin(a);
          }
        // The 1/(n * n) factor belongs to the inverse, so forward then inverse returns the input
        // unscaled.
        EXPECT_NEAR(back.bands[0].at<float>(y, x), re / (n * n), 1e-5);
      }
  }
}

TEST(Fft, CentresTheDcTermOfEveryBlock) {
  // A constant image: all energy in the DC term, which sits at (B/2, B/2).
  const Image f = fftTransform(gray(16, 16, [](int, int) { return 3.0; }), 8);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Each 8 x 8 block of 3s has DC 3 · 64 = 192 at offset (4, 4): image positions (4,4),
      // (4,12), (12,4) and (12,12); everything else is zero.
      const bool dc = y % 8 == 4 && x % 8 == 4;
      EXPECT_NEAR(f.bands[0].at<cv::Vec2f>(y, x)[0], dc ? 3.0 * 64 : 0.0, 1e-4);
    }
}

TEST(Fft, A512BlockMatchesAnIndependentDftInDoublePrecision) {
  // Separable DFT by exact twiddle tables: rows, then columns, in double.
  const int n = 512;
  const Image in = noiseImage(n, n, 77);
  std::vector<std::complex<double>> tw(n);
  for (int k = 0; k < n; ++k) tw[k] = std::polar(1.0, -2 * std::numbers::pi * k / n);
  std::vector<std::complex<double>> a(size_t(n) * n), b(size_t(n) * n);
  const cv::Mat src = asDouble(in.bands[0]);
  for (int y = 0; y < n; ++y)
    for (int v = 0; v < n; ++v) {
      std::complex<double> s = 0;
      const double* row = src.ptr<double>(y);
      // e^{-2πik/n} repeats every n in k, so (v * x) % n indexes the single table of n twiddles.
      for (int x = 0; x < n; ++x) s += row[x] * tw[(size_t(v) * x) % n];
      a[size_t(y) * n + v] = s;
    }
  for (int u = 0; u < n; ++u)
    for (int v = 0; v < n; ++v) {
      std::complex<double> s = 0;
      for (int y = 0; y < n; ++y) s += a[size_t(y) * n + v] * tw[(size_t(u) * y) % n];
      b[size_t(u) * n + v] = s;
    }
  const Image f = fftTransform(in, n);
  double err = 0, ref = 0;
  for (int u = 0; u < n; ++u)
    for (int v = 0; v < n; ++v) {
      const auto g = f.bands[0].at<cv::Vec2f>(centred(u, n), centred(v, n));
      const auto w = b[size_t(u) * n + v];
      err += std::norm(std::complex<double>(g[0], g[1]) - w);
      ref += std::norm(w);
    }
  EXPECT_LT(std::sqrt(err / ref), 1e-6);
}

// Real blocks of every even size the pairing of the spectrum's rows meets
// (one pair, one group of two, groups of four, a middle pair on its own),
// several blocks across and down with padding, in every data type: each
// block's centred spectrum is the defining sum, and a one-pixel image is its
// own spectrum's DC term.
TEST(Fft, RealBlocksOfEveryEvenSizeInEveryDataTypeEqualTheDefiningSum) {
  for (int block : {2, 4, 6, 10, 12, 14, 32})
    for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE}) {
      SCOPED_TRACE("block " + std::to_string(block) + ", type " + std::to_string(type));
      // Sizes 2 * block - 1 by 3 * block - 1 force padding, for block 4 from 7 x 11 up to 8 x 12,
      // as the next two asserts require.
      const Image in = noiseImage(2 * block - 1, 3 * block - 1, 91u + block, type);
      const Image f = fftTransform(in, block);
      ASSERT_EQ(f.rows(), 2 * block);
      ASSERT_EQ(f.cols(), 3 * block);
      const cv::Mat got = asDouble(f.bands[0]);
      // The reference copies the input into a zero matrix of the padded size, so the expected
      // spectra assume zero padding at the bottom and right.
      cv::Mat src = cv::Mat::zeros(f.rows(), f.cols(), CV_64F);
      asDouble(in.bands[0]).copyTo(src(cv::Rect(0, 0, in.cols(), in.rows())));
      double worst = 0, scale = 0;
      for (int by = 0; by < f.rows(); by += block)
        for (int bx = 0; bx < f.cols(); bx += block) {
          const auto want = directDft2(src(cv::Rect(bx, by, block, block)));
          for (int u = 0; u < block; ++u)
            for (int v = 0; v < block; ++v) {
              const auto g = got.at<cv::Vec2d>(by + centred(u, block), bx + centred(v, block));
              const auto w = want[size_t(u) * block + v];
              worst = std::max(worst, std::abs(std::complex<double>(g[0], g[1]) - w));
              scale = std::max(scale, std::abs(w));
            }
        }
      // Error is held relative to the largest reference magnitude over all blocks; DOUBLE input
      // gets 1e-12, which float output could not reach.
      EXPECT_LT(worst, (type == DOUBLE ? 1e-12 : 1e-6) * scale);
    }
  // A lone 7 padded with zeros to 2 x 2 has all four DFT values equal to 7, so every position
  // reads (7, 0) whatever the centring.
  const Image one = fftTransform(gray(1, 1, [](int, int) { return 7.0; }), 2);  // padded to 2 x 2
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(one.bands[0].at<cv::Vec2f>(y, x), cv::Vec2f(7, 0));
}

namespace {

// The largest difference between the block DCT `d` of `in` and the defining
// sum of the orthonormal DCT-II over each block of `in` padded with zeros to
// `d`'s size.
double worstFromDefiningSum(const Image& in, const Image& d, int b) {
  // Same zero padding as the FFT test: the input sits at the top left of a matrix of d's size.
  cv::Mat src = cv::Mat::zeros(d.rows(), d.cols(), CV_64F);
  asDouble(in.bands[0]).copyTo(src(cv::Rect(0, 0, in.cols(), in.rows())));
  const cv::Mat got = asDouble(d.bands[0]);
  std::vector<double> basis(size_t(b) * b);
  // basis[k][j] = c_k cos(π(2j + 1)k / (2b)) with c_0 = sqrt(1/b) and c_k = sqrt(2/b) otherwise,
  // making the rows orthonormal.
  for (int k = 0; k < b; ++k)
    for (int j = 0; j < b; ++j)
      basis[size_t(k) * b + j] =
          (k ? std::sqrt(2.0 / b) : std::sqrt(1.0 / b)) * std::cos(std::numbers::pi * (2 * j + 1) * k / (2.0 * b));
  double worst = 0;
  for (int by = 0; by < d.rows(); by += b)
    for (int bx = 0; bx < d.cols(); bx += b)
      for (int u = 0; u < b; ++u)
        for (int v = 0; v < b; ++v) {
          double s = 0;
          for (int y = 0; y < b; ++y)
            for (int x = 0; x < b; ++x)
              s += src.at<double>(by + y, bx + x) * basis[size_t(u) * b + y] * basis[size_t(v) * b + x];
          // The result is the largest absolute difference, not a relative one, so tolerances are
          // tied to inputs of 0..255.
          worst = std::max(worst, std::fabs(got.at<double>(by + u, bx + v) - s));
        }
  return worst;
}

}  // namespace

TEST(Dct, EqualsTheOrthonormalTypeTwoDct) {
  for (int block : {2, 8, 16}) {
    // 2 * block by block is an exact multiple of the block, so no padding enters here.
    const Image in = noiseImage(2 * block, block, block);
    EXPECT_LE(worstFromDefiningSum(in, dctTransform(in, block), block), 2e-3) << "block " << block;
  }
}

// Every block of an image several blocks wide and not a multiple of the
// block in either direction, in whole-number and floating data; the inverse
// gives the image back.
TEST(Dct, EveryBlockOfAWidePaddedImageInEveryDataType) {
  for (int block : {4, 6, 8, 16})
    for (int32_t type : {BYTE, SHORT, FLOAT, DOUBLE}) {
      SCOPED_TRACE("block " + std::to_string(block) + ", type " + std::to_string(type));
      // 2 * block + 3 rows pad to 3 * block (block 4: 11 to 12) and 5 * block + 1 columns pad to 6
      // * block, as the asserts below require.
      const Image in = noiseImage(2 * block + 3, 5 * block + 1, 77u + block, type);
      const Image d = dctTransform(in, block);
      ASSERT_EQ(d.rows(), 3 * block);
      ASSERT_EQ(d.cols(), 6 * block);
      // Whole-number and FLOAT input come out FLOAT; only DOUBLE stays DOUBLE.
      ASSERT_EQ(d.dataType, type == DOUBLE ? DOUBLE : FLOAT);
      EXPECT_LT(worstFromDefiningSum(in, d, block), type == DOUBLE ? 1e-9 : 2e-3);
      // The inverse crops the padding away, back to the input's size.
      const Image back = idctTransform(d, block);
      ASSERT_EQ(back.bands[0].size(), in.bands[0].size());
      EXPECT_LT(cv::norm(asDouble(back.bands[0]), asDouble(in.bands[0]), cv::NORM_INF),
                type == DOUBLE ? 1e-9 : 1e-3);
    }
}

// Blocks larger than the ones with matrices of their own (transformed where
// they lie in the result), and a whole-image block: the defining sum, and
// the inverse gives the image back.
TEST(Dct, LargerBlocksAndAWholeImageBlockEqualTheDefiningSum) {
  struct Case {
    int rows, cols, block;
  };
  // 20 x 31 with block 10 pads only the columns, to 40; 33 x 18 with block 32 pads to 64 x 32; 64
  // x 64 is one whole-image block; 1 x 1 pads to 2 x 2.
  for (const Case c : {Case{20, 31, 10}, Case{33, 18, 32}, Case{64, 64, 64}, Case{1, 1, 2}})
    for (int32_t type : {BYTE, INTEGER, FLOAT, DOUBLE}) {
      SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " block " +
                   std::to_string(c.block) + ", type " + std::to_string(type));
      const Image in = noiseImage(c.rows, c.cols, 5u + c.block, type);
      const Image d = dctTransform(in, c.block);
      const int b = c.block;
      ASSERT_EQ(d.rows() % b, 0);
      EXPECT_LT(worstFromDefiningSum(in, d, b), type == DOUBLE ? 1e-9 : 5e-3);
      const Image back = idctTransform(d, b);
      ASSERT_EQ(back.bands[0].size(), in.bands[0].size());
      EXPECT_LT(cv::norm(asDouble(back.bands[0]), asDouble(in.bands[0]), cv::NORM_INF),
                type == DOUBLE ? 1e-9 : 2e-3);
    }
}

namespace {

// The 8-point matrices written out: Hadamard in natural order, Walsh in
// sequency order (row k changes sign k times), Haar (scaled below).
const int kHadamard8[8][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},     {1, -1, 1, -1, 1, -1, 1, -1},
    {1, 1, -1, -1, 1, 1, -1, -1}, {1, -1, -1, 1, 1, -1, -1, 1},
    {1, 1, 1, 1, -1, -1, -1, -1}, {1, -1, 1, -1, -1, 1, -1, 1},
    {1, 1, -1, -1, -1, -1, 1, 1}, {1, -1, -1, 1, -1, 1, 1, -1}};
// The same eight rows as kHadamard8, taken in the order 0, 4, 6, 2, 3, 7, 5, 1.
const int kWalsh8[8][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},     {1, 1, 1, 1, -1, -1, -1, -1},
    {1, 1, -1, -1, -1, -1, 1, 1}, {1, 1, -1, -1, 1, 1, -1, -1},
    {1, -1, -1, 1, 1, -1, -1, 1}, {1, -1, -1, 1, -1, 1, 1, -1},
    {1, -1, 1, -1, -1, 1, -1, 1}, {1, -1, 1, -1, 1, -1, 1, -1}};
const int kHaar8[8][8] = {  // row k times its factor below
    {1, 1, 1, 1, 1, 1, 1, 1},   {1, 1, 1, 1, -1, -1, -1, -1}, {1, 1, -1, -1, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, -1, -1}, {1, -1, 0, 0, 0, 0, 0, 0},    {0, 0, 1, -1, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, -1, 0, 0},  {0, 0, 0, 0, 0, 0, 1, -1}};

const double kScaleWh[8] = {1 / std::sqrt(8.0), 1 / std::sqrt(8.0), 1 / std::sqrt(8.0),
                            1 / std::sqrt(8.0), 1 / std::sqrt(8.0), 1 / std::sqrt(8.0),
                            1 / std::sqrt(8.0), 1 / std::sqrt(8.0)};
// Each factor is 1 / sqrt(count of nonzero entries in its row): 8 in rows 0 and 1, 4 in rows 2 and
// 3, 2 in rows 4 to 7. Every scaled row thus has unit length, and the inverse is the transpose.
const double kScaleHaar[8] = {1 / std::sqrt(8.0), 1 / std::sqrt(8.0), 0.5, 0.5,
                              1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 1 / std::sqrt(2.0),
                              1 / std::sqrt(2.0)};

// One hand-worked 8-point matrix with its per-row scale, and the forward and inverse transforms,
// fixed to block 8, expected to apply it.
struct MatrixCase {
  const char* name;
  const int (*matrix)[8];
  const double* scale;
  std::function<Image(const Image&)> forward;
  std::function<Image(const Image&)> inverse;
};

}  // namespace

TEST(BlockTransforms, EightByEightMatchTheMatricesWorkedOutByHand) {
  // Modes as used here: walhadTransform 1 is forward Walsh, 0 inverse Walsh, 3 forward Hadamard, 2
  // inverse Hadamard; haarTransform 1 is forward, 0 inverse.
  const MatrixCase cases[] = {
      {"Walsh", kWalsh8, kScaleWh, [](const Image& i) { return walhadTransform(i, 1, 8); },
       [](const Image& i) { return walhadTransform(i, 0, 8); }},
      {"Hadamard", kHadamard8, kScaleWh, [](const Image& i) { return walhadTransform(i, 3, 8); },
       [](const Image& i) { return walhadTransform(i, 2, 8); }},
      {"Haar", kHaar8, kScaleHaar, [](const Image& i) { return haarTransform(i, 1, 8); },
       [](const Image& i) { return haarTransform(i, 0, 8); }},
  };
  // Values (7y + 3c) mod 11 + y, from 0 to 17, with no symmetry that could hide a transposed or
  // mis-ordered matrix.
  const Image x = gray(8, 8, [](int y, int c) { return double((y * 7 + c * 3) % 11) + y; });
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat m(8, 8, CV_64F);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) m.at<double>(i, j) = c.matrix[i][j] * c.scale[i];
    // A separable 2-D block transform with matrix M is M X Mᵀ: rows and columns of the block each
    // multiplied by M.
    const cv::Mat want = m * asDouble(x.bands[0]) * m.t();
    const Image y = c.forward(x);
    EXPECT_LT(maxDifference(y.bands[0], want), 1e-4);
    const Image back = c.inverse(y);
    EXPECT_LT(maxDifference(back.bands[0], x.bands[0]), 1e-4);
  }
}

TEST(BlockTransforms, RejectBadBlockSizesAndComplexInput) {
  const Image in = noiseImage(16, 16);
  EXPECT_THROW(fftTransform(in, 0), BadInput);
  EXPECT_THROW(dctTransform(in, 6 - 1), BadInput);   // odd block
  EXPECT_THROW(walhadTransform(in, 1, 6), BadInput);  // not a power of two
  EXPECT_THROW(walhadTransform(in, 4, 8), BadInput);  // no such mode
  EXPECT_THROW(haarTransform(in, 2, 8), BadInput);
  EXPECT_THROW(haarTransform(in, 1, -4), BadInput);
  // A 16 x 16 spectrum with block 8 is COMPLEX, the input dctTransform must refuse.
  const Image spectrum = fftTransform(in, 8);
  EXPECT_THROW(dctTransform(spectrum, 8), BadInput);
  EXPECT_THROW(ifftTransform(spectrum, 5), BadInput);  // 16 is no multiple of 5
}

namespace {

struct RoundTrip {
  const char* name;
  std::function<Image(const Image&, int)> forward;
  std::function<Image(const Image&, int)> inverse;
  bool powerOfTwo;
  int32_t program;
};

// Each forward transform is expected to leave a history record for its program whose value is the
// block size, and the inverse to remove it.
const RoundTrip kRoundTrips[] = {
    {"FFT", fftTransform, ifftTransform, false, prog::FFT},
    {"DCT", dctTransform, idctTransform, true, prog::DCT},
    {"Walsh", [](const Image& i, int b) { return walhadTransform(i, 1, b); },
     [](const Image& i, int b) { return walhadTransform(i, 0, b); }, true, prog::WALSH},
    {"Hadamard", [](const Image& i, int b) { return walhadTransform(i, 3, b); },
     [](const Image& i, int b) { return walhadTransform(i, 2, b); }, true, prog::HADAMARD},
    {"Haar", [](const Image& i, int b) { return haarTransform(i, 1, b); },
     [](const Image& i, int b) { return haarTransform(i, 0, b); }, true, prog::HAAR},
};

// An RMS under 0.5 allows float round-off and rounding back to whole grey levels without letting a
// real error through.
void expectRoundTrip(const Image& in, const RoundTrip& t, int block) {
  SCOPED_TRACE(std::string(t.name) + " block " + std::to_string(block));
  const Image f = t.forward(in, block);
  ASSERT_NE(findRecord(f.history, t.program), nullptr);
  EXPECT_FLOAT_EQ(findRecord(f.history, t.program)->value, float(block));
  const Image back = t.inverse(f, block);
  ASSERT_EQ(back.rows(), in.rows());
  ASSERT_EQ(back.cols(), in.cols());
  ASSERT_EQ(back.nbands(), in.nbands());
  EXPECT_EQ(back.dataFormat, REAL);
  EXPECT_EQ(findRecord(back.history, t.program), nullptr);
  // The inverse must restore the input's history exactly, not only drop the forward record.
  EXPECT_TRUE(back.history == in.history);
  for (int b = 0; b < in.nbands(); ++b) EXPECT_LT(rms(back.bands[b], in.bands[b]), 0.5);
}

}  // namespace

// Block 2 pads 37 x 50 to 38 x 50; block 64 pads both sides into one 64 x 64 block.
TEST(BlockTransforms, RoundTripAFixtureWhoseSizeIsNoMultipleOfTheBlock) {
  // 37 x 50 is padded up to whole blocks; the inverse crops back.
  const Image in = scene(37, 50);
  for (const RoundTrip& t : kRoundTrips)
    for (int block : {2, 8, 32, 64}) {
      const Image f = t.forward(in, block);
      EXPECT_EQ(f.rows() % block, 0);
      EXPECT_EQ(f.cols() % block, 0);
      expectRoundTrip(in, t, block);
    }
}

// The block doubles from 2 up to the shorter side, so coins' 303 stops at 256; powers of two suit
// every transform in kRoundTrips.
TEST(BlockTransforms, RoundTripThePhotographsForEveryBlockSize) {
  QELT_PHOTO_OR_SKIP(camera, "camera.pgm");
  QELT_PHOTO_OR_SKIP(astronaut, "astronaut.ppm");
  QELT_PHOTO_OR_SKIP(coins, "coins.pgm");  // 384 x 303: padded to whole blocks
  for (const Image* im : {&camera, &astronaut, &coins})
    for (const RoundTrip& t : kRoundTrips)
      for (int block = 2; block <= std::min(im->rows(), im->cols()); block *= 2)
        expectRoundTrip(*im, t, block);
}

TEST(Fft, AcceptsBlockSizesThatAreNoPowerOfTwo) {
  const Image in = scene(40, 30);
  // kRoundTrips[0] is the FFT. Block 100 exceeds both 40 and 30, so the whole image pads into a
  // single 100 x 100 block.
  for (int block : {3, 10, 100}) expectRoundTrip(in, kRoundTrips[0], block);
}

// ---- wavelets ---------------------------------------------------------------------------

TEST(Wavelet, HaarOneLevelOfATwoByTwoImage) {
  // One Haar level along rows and then columns weights each pixel by (1/√2)² = 1/2, so LL is (1 +
  // 2 + 3 + 4)/2 = 5.
  const Image in = gray(2, 2, [](int y, int x) { return double(1 + x + 2 * y); });  // 1 2 / 3 4
  const Image w = waveletTransform(in, WaveletBasis::Haar, 1, 2);
  const cv::Mat& m = w.bands[0];
  EXPECT_NEAR(m.at<float>(0, 0), (1 + 2 + 3 + 4) / 2.0, 1e-6);  // LL
  EXPECT_NEAR(m.at<float>(0, 1), (1 - 2 + 3 - 4) / 2.0, 1e-6);  // detail along rows
  EXPECT_NEAR(m.at<float>(1, 0), (1 + 2 - 3 - 4) / 2.0, 1e-6);  // detail along columns
  EXPECT_NEAR(m.at<float>(1, 1), (1 - 2 - 3 + 4) / 2.0, 1e-6);
  const HistoryRecord* r = findRecord(w.history, prog::WAVELET);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->value1, 1);
  EXPECT_EQ(r->value2, 1);
}

TEST(Wavelet, Daub4KillsConstantsAndLinesAndKeepsEnergy) {
  // Two vanishing moments: the details of a constant and of a ramp along the
  // rows vanish away from the periodic wrap; orthonormal: energy is kept.
  const Image ramp = gray(16, 16, [](int, int x) { return 10.0 + 3.0 * x; });
  // Band 16 on 16 rows is one level. Columns 8 to 14 of the top half are the details along rows,
  // which a row ramp sets to zero; column 15 is left out because its filter wraps to the start of
  // the row.
  const Image w = waveletTransform(ramp, WaveletBasis::Daub4, 1, 16);
  for (int y = 0; y < 8; ++y)
    for (int x = 8; x < 15; ++x) EXPECT_NEAR(w.bands[0].at<float>(y, x), 0.0, 1e-3);
  const Image flat = gray(16, 16, [](int, int) { return 5.0; });
  // Band 8 on 16 rows makes two levels, hence four filter passes.
  const Image wf = waveletTransform(flat, WaveletBasis::Daub4, 1, 8);
  EXPECT_NEAR(wf.bands[0].at<float>(0, 0), 5.0 * 4, 1e-4);  // sqrt(2)^4
  EXPECT_NEAR(cv::norm(wf.bands[0]), cv::norm(flat.bands[0]), 1e-3);
  const Image in = scene(32, 32);
  // scene is BYTE, so its norm is taken on a double copy to match the float coefficients.
  EXPECT_NEAR(cv::norm(waveletTransform(in, WaveletBasis::Daub4, 1, 8).bands[0]),
              cv::norm(asDouble(in.bands[0])), 1e-2);
}

TEST(Wavelet, LevelsFollowTheBandSize) {
  // Levels are log2(size / band) + 1: 256 / 64 = 4 gives 3, 512 / 2 = 256 gives 9; band 0 or band
  // above the size throws.
  EXPECT_EQ(waveletLevels(256, 256), 1);
  EXPECT_EQ(waveletLevels(256, 64), 3);
  EXPECT_EQ(waveletLevels(512, 2), 9);
  EXPECT_THROW(waveletLevels(256, 0), BadInput);
  EXPECT_THROW(waveletLevels(256, 512), BadInput);
}

TEST(Wavelet, RoundTripFixturesAndPaddedSizes) {
  const Image in = scene(50, 37);
  for (WaveletBasis basis : {WaveletBasis::Haar, WaveletBasis::Daub4})
    for (int levels = 1; levels <= 4; ++levels) {
      // lround rounds halves away from zero: levels 3 gives 50 / 4 = 12.5, so band 13; levels 4
      // gives 6.25, so band 6.
      const int band = int(std::lround(50.0 / (1 << (levels - 1))));
      const Image w = waveletTransform(in, basis, 1, band);
      EXPECT_EQ(w.rows() % (1 << levels), 0);
      // The inverse band is taken from the padded row count, scaled the same way, so that the
      // inverse runs the same number of levels.
      const int bandBack = int(std::lround(double(w.rows()) / (1 << (levels - 1))));
      const Image back = waveletTransform(w, basis, -1, bandBack);
      ASSERT_EQ(back.rows(), 50);
      ASSERT_EQ(back.cols(), 37);
      EXPECT_LT(rms(back.bands[0], in.bands[0]), 1e-3);
      EXPECT_EQ(findRecord(back.history, prog::WAVELET), nullptr);
    }
}

TEST(Wavelet, TheInverseUsesTheRecordedLevelsWithTheForwardBandSize) {
  // The padded size alone suggests another number of levels (90 pads to 96,
  // which band size 8 would call 5 levels where the forward made 4).
  struct Case {
    int rows, cols, band;
  };
  // The cases include one-pixel-wide, one-pixel-tall and 1 x 1 images, which band 1 still
  // transforms and restores.
  const Case cases[] = {{90, 90, 8}, {37, 53, 4}, {1, 37, 1}, {37, 1, 4}, {1, 1, 1}};
  for (WaveletBasis basis : {WaveletBasis::Haar, WaveletBasis::Daub4})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << " band " << c.band
                                      << " basis " << int(basis));
      const Image in = scene(c.rows, c.cols);
      const Image w = waveletTransform(in, basis, 1, c.band);
      const Image back = waveletTransform(w, basis, -1, c.band);
      ASSERT_EQ(back.rows(), c.rows);
      ASSERT_EQ(back.cols(), c.cols);
      EXPECT_LT(rms(back.bands[0], in.bands[0]), 1e-3);
    }
}

TEST(Wavelet, RoundTripThePhotographsForEveryLevel) {
  QELT_PHOTO_OR_SKIP(camera, "camera.pgm");
  QELT_PHOTO_OR_SKIP(astronaut, "astronaut.ppm");
  for (const Image* im : {&camera, &astronaut})
    for (WaveletBasis basis : {WaveletBasis::Haar, WaveletBasis::Daub4})
      for (int levels = 1; levels <= 9; ++levels) {
        // Each extra level halves the band size, from the full row count at one level.
        const int band = im->rows() >> (levels - 1);
        const Image back =
            waveletTransform(waveletTransform(*im, basis, 1, band), basis, -1, band);
        for (int b = 0; b < im->nbands(); ++b) EXPECT_LT(rms(back.bands[b], im->bands[b]), 0.5);
      }
}

// ---- phase and log remap ----------------------------------------------------------------

TEST(FftPhase, AngleImageAndUnitMagnitudeSpectrum) {
  const Image f = fftTransform(noiseImage(8, 8, 9), 8);
  // Mode 0 gives the real angle image atan2(im, re); mode 1 keeps each phase and sets every
  // magnitude to the given value, 1 for -1.0 and 3 for 3.0 as checked below.
  const Image angle = fftPhase(f, 0, 1.0);
  const Image unit = fftPhase(f, 1, -1.0);
  const Image three = fftPhase(f, 1, 3.0);
  EXPECT_EQ(angle.dataFormat, REAL);
  EXPECT_EQ(unit.dataFormat, COMPLEX);
  // The unit-magnitude spectrum keeps the history of f unchanged.
  EXPECT_TRUE(unit.history == f.history);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const auto s = f.bands[0].at<cv::Vec2f>(y, x);
      const double ph = std::atan2(s[1], s[0]);
      EXPECT_NEAR(angle.bands[0].at<float>(y, x), ph, 1e-5);
      const auto u = unit.bands[0].at<cv::Vec2f>(y, x);
      EXPECT_NEAR(std::hypot(u[0], u[1]), 1.0, 1e-5);
      EXPECT_NEAR(std::atan2(u[1], u[0]), ph, 1e-4);
      const auto t = three.bands[0].at<cv::Vec2f>(y, x);
      EXPECT_NEAR(std::hypot(t[0], t[1]), 3.0, 1e-5);
    }
}

TEST(LogRemap, ScalesLogMagnitudeToByte) {
  Image spectrum;
  spectrum.dataType = FLOAT;
  spectrum.dataFormat = COMPLEX;
  cv::Mat m(1, 3, CV_32FC2);
  m.at<cv::Vec2f>(0, 0) = {0, 0};
  m.at<cv::Vec2f>(0, 1) = {3, 4};      // |x| = 5
  m.at<cv::Vec2f>(0, 2) = {0, -99};    // |x| = 99: the largest
  // The second band is half the first: magnitudes 0, 2.5 and 49.5.
  spectrum.bands = {m, m * 0.5};
  spectrum.colorFormat = CF_RGB;
  const Image all = logRemap(spectrum, -1);
  ASSERT_EQ(all.nbands(), 2);
  EXPECT_EQ(all.dataType, BYTE);
  EXPECT_EQ(all.bands[0].at<uchar>(0, 0), 0);
  // log(1 + |x|) scaled so the band's largest, 99, maps to 255: 255 · ln 6 / ln 100 ≈ 99.2,
  // rounded to 99.
  EXPECT_EQ(all.bands[0].at<uchar>(0, 1), std::lround(255 * std::log(6.0) / std::log(100.0)));
  EXPECT_EQ(all.bands[0].at<uchar>(0, 2), 255);
  // Argument 1 selects only the second band, whose largest magnitude 49.5 gives the denominator ln
  // 50.5.
  const Image second = logRemap(spectrum, 1);
  ASSERT_EQ(second.nbands(), 1);
  EXPECT_EQ(second.bands[0].at<uchar>(0, 2), 255);
  EXPECT_EQ(second.bands[0].at<uchar>(0, 1), std::lround(255 * std::log(3.5) / std::log(50.5)));
  // With two bands, indices 2 and -2 are out of range.
  EXPECT_THROW(logRemap(spectrum, 2), BadInput);
  EXPECT_THROW(logRemap(spectrum, -2), BadInput);
  // A one-band spectrum shown in "its green band" is its only band.
  Image one = spectrum;
  one.bands.resize(1);
  // The only band is the same data as band 0 of the two-band spectrum, so it must match all's band
  // 0 exactly.
  EXPECT_EQ(cv::norm(logRemap(one, 1).bands[0], all.bands[0], cv::NORM_INF), 0.0);
}
