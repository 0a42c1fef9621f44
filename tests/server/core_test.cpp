// The image model, the handle store and the image-basics methods.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

#include "server/ImagingServer.h"
#include "server/LargeBlocks.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/io/ImageIO.h"
#include "server/ops/basics/basics.h"
#include "tests/support/ImageCompare.h"

using namespace qelt;

namespace {

// A one-band image of the given type holding `values` row by row.
Image fixture(int rows, int cols, int32_t type, std::initializer_list<double> values) {
  Image im;
  EXPECT_TRUE(Image::make(im, 1, rows, cols, type));
  cv::Mat d(rows, cols, CV_64F);
  auto it = values.begin();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) d.at<double>(r, c) = *it++;
  d.convertTo(im.bands[0], cvDepth(type));
  return im;
}

using qelt::test::at;

}  // namespace

TEST(Store, HandlesAreSharedBetweenInstancesAndNeverReused) {
  ImagingServer a, b;
  const size_t live = Store::instance().liveImages();
  int32_t h1 = a.Create_Black(4, 3);
  ASSERT_GT(h1, 0);
  EXPECT_EQ(b.GetNoOfRows_Image(h1), 3);
  EXPECT_EQ(b.GetNoOfCols_Image(h1), 4);
  b.Delete_Image(h1);
  EXPECT_EQ(a.GetNoOfRows_Image(h1), 0);
  int32_t h2 = a.Create_Black(4, 3);
  EXPECT_NE(h2, h1);
  a.Delete_Image(h2);
  EXPECT_EQ(Store::instance().liveImages(), live);
}

TEST(Store, BadHandlesFailCleanly) {
  ImagingServer s;
  for (int32_t h : {0, -1, 987654321}) {
    EXPECT_EQ(s.Duplicate_Image(h), 0);
    EXPECT_EQ(s.GetNoOfBands_Image(h), 0);
    EXPECT_EQ(s.Extract_Band(h, 1), 0);
    EXPECT_EQ(s.Cast_Image(h, FLOAT), 0);
    EXPECT_EQ(s.Horizontal_Flip(h), 0);
    EXPECT_TRUE(s.GetPixel_Image(h, 0, 0).isEmpty());
    s.Delete_Image(h);  // no crash
  }
}

TEST(Store, ConcurrentUseIsSafe) {
  const size_t live = Store::instance().liveImages();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      ImagingServer s;
      for (int i = 0; i < 200; ++i) {
        int32_t h = s.Create_Black(8, 8);
        int32_t d = s.Duplicate_Image(h);
        s.Delete_Image(h);
        s.Delete_Image(d);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Store::instance().liveImages(), live);
}

TEST(Basics, DuplicateCopiesPixelsAndHistory) {
  Image im = fixture(1, 2, FLOAT, {1.5, -2});
  im.history.push_back({41, 1, 8.0f});
  int32_t h = putImage(std::move(im));
  ImagingServer s;
  int32_t d = s.Duplicate_Image(h);
  ImagePtr p = getImage(d);
  ASSERT_TRUE(p);
  EXPECT_EQ(at(*p, 0, 1), -2);
  ASSERT_EQ(p->history.size(), 1u);
  EXPECT_EQ(p->history[0].prog, 41);
  s.Delete_Image(h);
  s.Delete_Image(d);
}

// A duplicate shares its original's pixels until one of the two is written;
// the write then copies only that side's band, and the other keeps every
// value. `to` is the type the duplicate is cast to in place.
struct ShareCase {
  int32_t type;
  int32_t format;
  int nbands, rows, cols;
  int32_t to;
};

class DuplicateShareTest : public ::testing::TestWithParam<ShareCase> {};

namespace {

// Sample k of pixel (r, c) of band b: exact in every type, negative and
// fractional where the type allows it.
double shareSample(int32_t type, int b, int r, int c, int k) {
  const int v = (b * 1000 + r * 131 + c * 7 + k * 3) % 600;
  if (type == BYTE) return v % 256;
  return v - 300 + (type == FLOAT || type == DOUBLE ? 0.25 : 0.0);
}

// The value `v` cast to `type`: rounded and saturated for integer types.
double castTo(double v, int32_t type) {
  switch (type) {
    case BYTE: return std::clamp(std::round(v), 0.0, 255.0);
    case SHORT: return std::clamp(std::round(v), -32768.0, 32767.0);
    case INTEGER: return std::round(v);
    default: return v;
  }
}

// Band b of the case's image as doubles (both parts of complex data), each
// sample passed through `f`.
template <class F>
cv::Mat shareBand(const ShareCase& k, int b, F&& f) {
  const int ch = k.format == COMPLEX ? 2 : 1;
  cv::Mat d(k.rows, k.cols, CV_64FC(ch));
  for (int r = 0; r < k.rows; ++r)
    for (int c = 0; c < k.cols; ++c)
      for (int i = 0; i < ch; ++i)
        d.ptr<double>(r)[c * ch + i] = f(shareSample(k.type, b, r, c, i));
  return d;
}

void expectBands(const Image& im, const ShareCase& k, int32_t type) {
  ASSERT_EQ(im.dataType, type);
  ASSERT_EQ(im.nbands(), k.nbands);
  for (int b = 0; b < k.nbands; ++b) {
    cv::Mat got;
    im.bands[b].convertTo(got, CV_64F);
    const cv::Mat want = shareBand(k, b, [&](double v) { return castTo(v, type); });
    EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0.0) << "band " << b;
  }
}

}  // namespace

TEST_P(DuplicateShareTest, NoPixelIsCopiedUntilOneSideIsWritten) {
  const ShareCase k = GetParam();
  Image im;
  ASSERT_TRUE(Image::make(im, k.nbands, k.rows, k.cols, k.type, k.format));
  for (int b = 0; b < k.nbands; ++b)
    shareBand(k, b, [](double v) { return v; }).convertTo(im.bands[b], cvDepth(k.type));
  ImagingServer s;
  const int32_t h = putImage(std::move(im));
  const uint64_t copies = Bands::copiesOnWrite();
  const int32_t d = s.Duplicate_Image(h), d2 = s.Duplicate_Image(h);
  ASSERT_GT(d, 0);
  ASSERT_GT(d2, 0);
  {
    ImagePtr orig = getImage(h), dup = getImage(d), dup2 = getImage(d2);
    for (int b = 0; b < k.nbands; ++b) {
      EXPECT_EQ(dup->bands[b].data, orig->bands[b].data) << "band " << b;
      EXPECT_EQ(dup2->bands[b].data, orig->bands[b].data) << "band " << b;
    }
    expectBands(*dup, k, k.type);
  }
  EXPECT_EQ(Bands::copiesOnWrite(), copies);

  // A change of the history alone copies no pixels either.
  s.History_Add(d, s.history_create(41, 1, 8.0f));
  EXPECT_EQ(getImage(d)->bands[0].data, getImage(h)->bands[0].data);
  EXPECT_EQ(Bands::copiesOnWrite(), copies);

  // Written in place, the duplicate takes pixels of its own; the original
  // and the other duplicate keep theirs and every value.
  EXPECT_EQ(s.Cast_Image(d, k.to), 1);
  expectBands(*getImage(d), k, k.to);
  expectBands(*getImage(h), k, k.type);
  expectBands(*getImage(d2), k, k.type);
  EXPECT_EQ(getImage(d2)->bands[0].data, getImage(h)->bands[0].data);
  EXPECT_TRUE(getImage(h)->history.empty());
  EXPECT_EQ(Bands::copiesOnWrite(), copies);  // the cast made new bands, copying none first

  // And the other way: the original written, the duplicate keeps its values.
  EXPECT_EQ(s.Cast_Image(h, k.to), 1);
  expectBands(*getImage(h), k, k.to);
  expectBands(*getImage(d2), k, k.type);
  for (int32_t x : {h, d, d2}) s.Delete_Image(x);
}

INSTANTIATE_TEST_SUITE_P(
    Types, DuplicateShareTest,
    ::testing::Values(ShareCase{BYTE, REAL, 1, 1, 1, FLOAT},        // one pixel
                      ShareCase{SHORT, REAL, 3, 5, 7, BYTE},        // 16-bit, saturating
                      ShareCase{INTEGER, REAL, 1, 700, 401, SHORT}, // several strips tall
                      ShareCase{FLOAT, REAL, 2, 3, 4, SHORT},       // rounding
                      ShareCase{DOUBLE, REAL, 1, 9, 1, INTEGER},    // one column
                      ShareCase{FLOAT, COMPLEX, 2, 2, 3, DOUBLE})); // both parts

TEST(Bands, AWriteCopiesOnlyTheSharedBandItReaches) {
  Image a;
  ASSERT_TRUE(Image::make(a, 2, 3, 4, FLOAT));
  a.bands[0].setTo(1.0f);
  a.bands[1].setTo(2.0f);
  const uint64_t copies = Bands::copiesOnWrite();
  Image b = a;
  const Image& cb = b;
  EXPECT_EQ(cb.bands[1].data, std::as_const(a).bands[1].data);  // read: still shared
  b.bands[1].at<float>(2, 3) = 9.0f;
  EXPECT_EQ(std::as_const(a).bands[1].at<float>(2, 3), 2.0f);
  EXPECT_EQ(cb.bands[1].at<float>(2, 3), 9.0f);
  EXPECT_EQ(cb.bands[1].at<float>(0, 0), 2.0f);  // the copy holds the rest
  EXPECT_EQ(cb.bands[0].data, std::as_const(a).bands[0].data);
  EXPECT_EQ(Bands::copiesOnWrite(), copies + 1);

  // The original, written, copies what it still shares and nothing else.
  a.bands[1].setTo(5.0f);  // its own again since b copied it
  EXPECT_EQ(Bands::copiesOnWrite(), copies + 1);
  for (cv::Mat& m : a.bands) m.setTo(7.0f);
  EXPECT_EQ(Bands::copiesOnWrite(), copies + 2);
  EXPECT_EQ(cb.bands[0].at<float>(1, 1), 1.0f);
  EXPECT_EQ(cb.bands[1].at<float>(1, 1), 2.0f);

  // A Mat still held elsewhere is shared once put in; one moved in is not.
  cv::Mat held(1, 1, CV_8U, cv::Scalar(3));
  Image c;
  c.bands.push_back(held);
  c.bands.push_back(cv::Mat(1, 1, CV_8U, cv::Scalar(4)));
  c.bands[0].setTo(8);
  c.bands[1].setTo(8);
  EXPECT_EQ(held.at<uint8_t>(0, 0), 3);
  EXPECT_EQ(Bands::copiesOnWrite(), copies + 3);

  // Two bands of one image over the same pixels: writing one leaves the other.
  Image e;
  cv::Mat one(2, 1, CV_16S, cv::Scalar(-5));
  e.bands.assign(2, one);
  one.release();
  e.bands[1].at<int16_t>(1, 0) = 6;
  EXPECT_EQ(std::as_const(e).bands[0].at<int16_t>(1, 0), -5);

  // Replacing a shared band does not copy it first.
  const uint64_t before = Bands::copiesOnWrite();
  Image d = c;
  d.bands.replaceEach([](const cv::Mat& m) { return cv::Mat(m + 1); });
  d.bands.set(0, cv::Mat(1, 1, CV_8U, cv::Scalar(20)));
  EXPECT_EQ(Bands::copiesOnWrite(), before);
  EXPECT_EQ(std::as_const(c).bands[0].at<uint8_t>(0, 0), 8);
  EXPECT_EQ(std::as_const(d).bands[0].at<uint8_t>(0, 0), 20);
  EXPECT_EQ(std::as_const(d).bands[1].at<uint8_t>(0, 0), 9);
}

// Bands shared between stored images are read by the parallel strips of one
// operation while another thread writes a duplicate of them in place: the
// readers see the original values throughout.
TEST(Basics, SharedBandsAreReadWhileADuplicateIsWritten) {
  constexpr int rows = 900, cols = 301;  // several strips tall
  Image im;
  ASSERT_TRUE(Image::make(im, 2, rows, cols, SHORT));
  for (int b = 0; b < 2; ++b)
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        im.bands[b].at<int16_t>(r, c) = int16_t((r * 7 + c + b) % 4000);
  ImagingServer s;
  const int32_t h = putImage(std::move(im));
  std::thread writer([h] {
    ImagingServer w;
    for (int i = 0; i < 20; ++i) {
      const int32_t d = w.Duplicate_Image(h);
      EXPECT_EQ(w.Cast_Image(d, i % 2 ? BYTE : FLOAT), 1);
      w.Delete_Image(d);
      // A copy of the stored image written through its own bands.
      Image mine = *getImage(h);
      mine.bands[i % 2].setTo(i);
      EXPECT_EQ(std::as_const(mine).bands[i % 2].at<int16_t>(5, 5), i);
    }
  });
  for (int i = 0; i < 20; ++i) {
    const int32_t n = s.Not_Image(h);
    ImagePtr p = getImage(n);
    ASSERT_TRUE(p);
    for (int b = 0; b < 2; ++b)
      for (int r = 0; r < rows; r += 37)
        for (int c = 0; c < cols; c += 13)
          ASSERT_EQ(p->bands[b].at<int16_t>(r, c), int16_t(~((r * 7 + c + b) % 4000)));
    s.Delete_Image(n);
  }
  writer.join();
  ImagePtr p = getImage(h);
  EXPECT_EQ(p->bands[1].at<int16_t>(rows - 1, cols - 1), int16_t(((rows - 1) * 7 + cols) % 4000));
  s.Delete_Image(h);
}

struct CastCase {
  int32_t to;
  double in, expected;
};

class CastTest : public ::testing::TestWithParam<CastCase> {};

TEST_P(CastTest, RoundsAndSaturates) {
  const CastCase& c = GetParam();
  Image im = castImage(fixture(1, 1, DOUBLE, {c.in}), c.to);
  EXPECT_EQ(im.dataType, c.to);
  EXPECT_EQ(im.bands[0].depth(), cvDepth(c.to));
  EXPECT_EQ(at(im, 0, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CastTest,
                         ::testing::Values(CastCase{BYTE, 3.4, 3}, CastCase{BYTE, 3.6, 4},
                                           CastCase{BYTE, -7, 0}, CastCase{BYTE, 300, 255},
                                           CastCase{SHORT, 40000, 32767},
                                           CastCase{SHORT, -40000, -32768},
                                           CastCase{INTEGER, -2.6, -3},
                                           CastCase{FLOAT, 0.25, 0.25}));

TEST(Basics, CastImageConvertsInPlaceUnderTheSameHandle) {
  ImagingServer s;
  int32_t h = putImage(fixture(1, 2, DOUBLE, {1.6, 400}));
  EXPECT_EQ(s.Cast_Image(h, BYTE), 1);
  EXPECT_EQ(s.GetDataType_Image(h), BYTE);
  EXPECT_EQ(s.GetPixel_Image(h, 0, 1).at(0), 255);
  EXPECT_EQ(s.GetPixel_Image(h, 0, 0).at(0), 2);
  EXPECT_EQ(s.Cast_Image(h, 9), 0);
  s.Delete_Image(h);
}

TEST(Basics, RemapMapsTheRangeLinearly) {
  Image f = fixture(1, 3, FLOAT, {-1, 0, 3});
  Image r = remapImage(f, BYTE, 0, 255);
  EXPECT_EQ(r.dataType, BYTE);
  EXPECT_EQ(at(r, 0, 0), 0);
  EXPECT_EQ(at(r, 0, 1), 64);  // 255/4 = 63.75
  EXPECT_EQ(at(r, 0, 2), 255);
  // A constant image is clamped into the range.
  Image c = remapImage(fixture(1, 2, FLOAT, {300, 300}), BYTE, 0, 255);
  EXPECT_EQ(at(c, 0, 0), 255);
}

// FLOAT to BYTE on images wider than one vector step and taller than several
// strips: sample values whose mapped value is known in whole numbers (halves
// round to even), worked out from the row and column of each pixel.
TEST(Basics, RemapFloatToByteRoundsHalvesToEven) {
  struct Case {
    int rows, cols;
    double lo, hi;  // the samples run over k / 2 for k = 0..2 * hi, then scaled into lo..hi
    double dmin, dmax;
    int32_t num, den;  // whole-number k maps onto dmin + k * num / (2 * den)
  } cases[] = {
      {200, 45, 0, 255, 0, 255, 1, 1},     // halves: 0.5 -> 0, 1.5 -> 2, 254.5 -> 254
      {150, 77, 0, 3, 0, 255, 85, 1},      // 42.5 -> 42, 127.5 -> 128, 212.5 -> 212
      {3, 100, -64, 64, 0, 255, 255, 128},  // 1.9921875 per step of 1/2
      {1, 1, 0, 0, 7, 7, 0, 1},             // one pixel: clamped into the range
      {70, 33, 0, 255, 10, 20, 10, 255},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.rows) + "x" + std::to_string(k.cols) + " onto " +
                 std::to_string(k.dmin) + ".." + std::to_string(k.dmax));
    const int steps = static_cast<int>(2 * (k.hi - k.lo));  // k runs over 0..steps
    Image im;
    ASSERT_TRUE(Image::make(im, 1, k.rows, k.cols, FLOAT));
    auto stepOf = [&](int r, int c) { return steps ? (r * k.cols + c * 7) % (steps + 1) : 0; };
    for (int r = 0; r < k.rows; ++r)
      for (int c = 0; c < k.cols; ++c) im.bands[0].at<float>(r, c) = float(k.lo + stepOf(r, c) / 2.0);
    if (steps) {  // both ends present
      im.bands[0].at<float>(0, 0) = float(k.lo);
      im.bands[0].at<float>(k.rows - 1, k.cols - 1) = float(k.hi);
    }
    const Image out = remapImage(im, BYTE, k.dmin, k.dmax);
    ASSERT_EQ(out.bands[0].type(), CV_8UC1);
    for (int r = 0; r < k.rows; ++r)
      for (int c = 0; c < k.cols; ++c) {
        const int s = r == 0 && c == 0 ? 0 : r == k.rows - 1 && c == k.cols - 1 ? steps : stepOf(r, c);
        // dmin + s * num / (2 den), rounded half to even in whole numbers.
        const int64_t p = int64_t(s) * k.num, d = 2 * int64_t(k.den);
        const int64_t q = p / d, twice = 2 * (p - q * d);
        const int64_t want = int64_t(k.dmin) + q + (twice > d || (twice == d && (q & 1)));
        ASSERT_EQ(out.bands[0].at<uint8_t>(r, c), want) << "at " << r << "," << c << " step " << s;
      }
  }
}

TEST(Basics, CondRemapKeepsAnImageAlreadyInRange) {
  Image b = fixture(1, 3, BYTE, {10, 20, 30});
  Image kept = condRemapImage(b, BYTE, 0, 255);
  EXPECT_EQ(at(kept, 0, 0), 10);
  EXPECT_EQ(at(kept, 0, 2), 30);
  Image stretched = condRemapImage(fixture(1, 3, SHORT, {10, 20, 30}), BYTE, 0, 255);
  EXPECT_EQ(at(stretched, 0, 0), 0);
  EXPECT_EQ(at(stretched, 0, 2), 255);
}

TEST(Basics, RemapOfComplexUsesTheMagnitude) {
  Image c;
  ASSERT_TRUE(Image::make(c, 1, 1, 2, FLOAT, COMPLEX));
  c.bands[0].at<cv::Vec2f>(0, 0) = {3, 4};  // magnitude 5
  c.bands[0].at<cv::Vec2f>(0, 1) = {0, 0};
  Image r = remapImage(c, BYTE, 0, 100);
  EXPECT_EQ(r.dataFormat, REAL);
  EXPECT_EQ(at(r, 0, 0), 100);
  EXPECT_EQ(at(r, 0, 1), 0);
}

TEST(Basics, ExtractAndAssembleBands) {
  ImagingServer s;
  Image rgb;
  ASSERT_TRUE(Image::make(rgb, 3, 2, 2, BYTE));
  for (int b = 0; b < 3; ++b) rgb.bands[b].setTo(10 * (b + 1));
  int32_t h = putImage(std::move(rgb));
  int32_t parts[3];
  for (int b = 0; b < 3; ++b) {
    parts[b] = s.Extract_Band(h, b + 1);
    ASSERT_GT(parts[b], 0);
    EXPECT_EQ(s.GetNoOfBands_Image(parts[b]), 1);
    EXPECT_EQ(s.GetPixel_Image(parts[b], 1, 1).at(0), 10 * (b + 1));
  }
  EXPECT_EQ(s.Extract_Band(h, 0), 0);
  EXPECT_EQ(s.Extract_Band(h, 4), 0);
  // Reassembled in another order.
  int32_t order[3] = {parts[2], parts[0], parts[1]};
  int32_t back = s.Assemble_Bands(order);
  Variant px = s.GetPixel_Image(back, 0, 0);
  EXPECT_EQ(px.array(), (std::vector<double>{30, 10, 20}));
  // Sizes that differ are refused.
  int32_t small = s.Create_Black(1, 1);
  int32_t mixed[2] = {parts[0], small};
  EXPECT_EQ(s.Assemble_Bands(mixed), 0);
  // Each part is one band: a three-band part is refused.
  int32_t withColour[3] = {parts[0], h, parts[1]};
  EXPECT_EQ(s.Assemble_Bands(withColour), 0);
  for (int32_t x : {h, parts[0], parts[1], parts[2], back, small}) s.Delete_Image(x);
}

TEST(Basics, InfoPixelAndRange) {
  ImagingServer s;
  Image c;
  ASSERT_TRUE(Image::make(c, 1, 2, 3, FLOAT, COMPLEX));
  c.bands[0].at<cv::Vec2f>(1, 2) = {-250000, 7};
  c.bands[0].at<cv::Vec2f>(0, 0) = {5, -3};
  int32_t h = putImage(std::move(c));
  EXPECT_EQ(s.GetImageInfo(h).array(), (std::vector<double>{CF_GRAY, IF_ELT, COMPLEX, FLOAT, 1, 2, 3}));
  EXPECT_EQ(s.GetPixel_Image(h, 1, 2).at(0), -250000);
  EXPECT_TRUE(s.GetPixel_Image(h, 2, 0).isEmpty());
  double range[4];
  s.GetDataRange_Image(h, range);
  EXPECT_EQ(range[0], -250000);
  EXPECT_EQ(range[1], 5);
  EXPECT_EQ(range[2], -3);
  EXPECT_EQ(range[3], 7);
  s.Delete_Image(h);
}

TEST(Basics, FlipsMirror) {
  Image im = fixture(2, 3, BYTE, {1, 2, 3, 4, 5, 6});
  Image h = flipImage(im, true), v = flipImage(im, false);
  EXPECT_EQ(at(h, 0, 0), 3);
  EXPECT_EQ(at(h, 1, 2), 4);
  EXPECT_EQ(at(v, 0, 0), 4);
  EXPECT_EQ(at(v, 1, 2), 3);
  EXPECT_EQ(at(im, 0, 0), 1);  // input untouched
}

TEST(Basics, NewImageChecksItsArguments) {
  ImagingServer s;
  int32_t h = s.New_Image(IF_ELT, CF_RGB, 3, 5, 7, SHORT, COMPLEX);
  ASSERT_GT(h, 0);
  EXPECT_EQ(s.GetImageInfo(h).array(), (std::vector<double>{CF_RGB, IF_ELT, COMPLEX, SHORT, 3, 5, 7}));
  s.Delete_Image(h);
  EXPECT_EQ(s.New_Image(IF_ELT, CF_GRAY, 1, 0, 7, BYTE, REAL), 0);
  EXPECT_EQ(s.New_Image(IF_ELT, CF_GRAY, 1, 5, 7, 5, REAL), 0);
  EXPECT_EQ(s.New_Image(IF_ELT, CF_GRAY, 1000, 100000, 100000, BYTE, REAL), 0);
  EXPECT_EQ(s.Create_Black(0, 3), 0);
}

// A size is held to the memory an image may take before anything is
// allocated, its bytes counted without overflow however large the sides.
TEST(Basics, NewImageRefusesASizeBeyondTheImageLimitWithItsReason) {
  ImagingServer s;
  const uint64_t saved = io::maxImageBytes();
  constexpr uint64_t kGiB = uint64_t(1) << 30;
  struct Case {
    uint64_t limit;
    int32_t bands, height, width, type, format;
    const char* reason;  // empty: made
  } const cases[] = {
      {1000, 1, 10, 100, BYTE, REAL, ""},  // exactly the limit
      {1000, 1, 10, 101, BYTE, REAL,
       "an image of 101 x 10 pixels, 1 band of BYTE needs 1010 bytes, more than the 1000 bytes"},
      {1000, 3, 5, 5, SHORT, COMPLEX, ""},  // 3 x 25 x 4 = 300 bytes
      {1000, 3, 5, 9, FLOAT, COMPLEX, "needs 1080 bytes"},
      {1000, 1, 1, 126, DOUBLE, REAL, "needs 1008 bytes"},
      {kGiB, 1, 2147483647, 1, BYTE, REAL, "an image of 1 x 2147483647 pixels, 1 band of BYTE needs 2048 MB, more than the 1024 MB"},
      {kGiB, 1, 46341, 46341, BYTE, REAL, "needs 2049 MB"},  // rows x cols just past 2^31
      // 2^31-1 squared x 4096 bands x 16 bytes: about 2^78 bytes.
      {kGiB, 4096, 2147483647, 2147483647, DOUBLE, COMPLEX, "needs 288230375883276289 MB"},
      {kGiB, 4097, 1, 1, BYTE, REAL, "bad size, band count, data type or format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bands) + " x " + std::to_string(c.height) + " x " + std::to_string(c.width));
    io::setMaxImageBytes(c.limit);
    lastFailureReason().clear();
    const int32_t h = s.New_Image(IF_ELT, CF_GRAY, c.bands, c.height, c.width, c.type, c.format);
    if (*c.reason == 0) {
      EXPECT_GT(h, 0);
      EXPECT_EQ(s.GetNoOfCols_Image(h), c.width);
      s.Delete_Image(h);
    } else {
      EXPECT_EQ(h, 0);
      EXPECT_NE(lastFailureReason().find(c.reason), std::string::npos) << lastFailureReason();
    }
  }
  io::setMaxImageBytes(saved);
}

TEST(Console, CollectsOneLinePerOperationWhileOn) {
  ImagingServer s;
  s.QELT_OUTPUT();
  int32_t h = s.Create_Black(2, 2);
  EXPECT_EQ(s.QELT_OUTPUT(), "");
  s.Set_Console(0);
  int32_t d = s.Duplicate_Image(h);
  s.Delete_Image(d);
  EXPECT_EQ(s.QELT_OUTPUT(), "Duplicate_Image(" + std::to_string(h) + ")\nDelete_Image(" +
                                 std::to_string(d) + ")");
  EXPECT_EQ(s.QELT_OUTPUT(), "");
  s.Close_Console();
  s.Delete_Image(h);
  EXPECT_EQ(s.QELT_OUTPUT(), "");
}

TEST(Registry, RunsOperationsFromTextArguments) {
  const OpInfo* op = allOps().find("Create_Black");
  ASSERT_TRUE(op);
  ImagingServer s;
  std::vector<std::string> args = {"5", "4"};
  OpCall call{s, args, {}, {}};
  OpResult r = op->run(call);
  ASSERT_TRUE(r.isImage);
  EXPECT_EQ(s.GetNoOfRows_Image(r.image), 4);
  EXPECT_EQ(s.GetNoOfCols_Image(r.image), 5);
  s.Delete_Image(r.image);

  std::vector<std::string> bad = {"5", "x"};
  OpCall badCall{s, bad, {}, {}};
  EXPECT_THROW(op->run(badCall), ArgError);
  EXPECT_EQ(allOps().find("GetImageInfo")->paramTypes, std::vector<std::string>{"image"});
}

// ---- the allocator for large blocks ----------------------------------------

TEST(LargeBlocks, FreedBlocksServeLaterRequestsAndAMissReleasesThem) {
  if (!largeBlocksMapped()) GTEST_SKIP() << "every block comes from malloc in this build";
  constexpr size_t MiB = size_t(1) << 20;
  releaseLargeBlocks();
  // 9 MiB take five huge pages (10 MiB), aligned on a huge-page boundary.
  auto* a = static_cast<uint8_t*>(largeAlloc(9 * MiB));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % (2 * MiB), 0u);
  std::memset(a, 7, 9 * MiB);
  largeFree(a, 9 * MiB);
  EXPECT_EQ(cachedLargeBytes(), 10 * MiB);
  // A smaller request takes the front of it; the rest stays cached and
  // serves the next request that fits.
  auto* b = static_cast<uint8_t*>(largeAlloc(5 * MiB));
  EXPECT_EQ(b, a);
  EXPECT_EQ(cachedLargeBytes(), 4 * MiB);
  auto* c = static_cast<uint8_t*>(largeAlloc(4 * MiB));
  EXPECT_EQ(c, a + 6 * MiB);
  std::memset(c, 1, 4 * MiB);  // still writable memory of ours
  EXPECT_EQ(cachedLargeBytes(), 0u);
  largeFree(b, 5 * MiB);
  // A request no cached block holds returns them to the system first.
  void* d = largeAlloc(12 * MiB);
  EXPECT_EQ(cachedLargeBytes(), 0u);
  largeFree(d, 12 * MiB);
  largeFree(c, 4 * MiB);
  EXPECT_EQ(cachedLargeBytes(), 16 * MiB);
  releaseLargeBlocks();
  EXPECT_EQ(cachedLargeBytes(), 0u);
}

TEST(LargeBlocks, FreedNeighboursJoinAgain) {
  if (!largeBlocksMapped()) GTEST_SKIP() << "every block comes from malloc in this build";
  constexpr size_t MiB = size_t(1) << 20;
  releaseLargeBlocks();
  auto* whole = static_cast<uint8_t*>(largeAlloc(16 * MiB));
  largeFree(whole, 16 * MiB);
  // Three parts of the block, freed out of order: the middle one last.
  auto* a = static_cast<uint8_t*>(largeAlloc(4 * MiB));
  auto* b = static_cast<uint8_t*>(largeAlloc(5 * MiB));  // six, in huge pages
  auto* c = static_cast<uint8_t*>(largeAlloc(6 * MiB));
  ASSERT_EQ(a, whole);
  ASSERT_EQ(b, whole + 4 * MiB);
  ASSERT_EQ(c, whole + 10 * MiB);
  EXPECT_EQ(cachedLargeBytes(), 0u);
  largeFree(a, 4 * MiB);
  largeFree(c, 6 * MiB);
  EXPECT_EQ(cachedLargeBytes(), 10 * MiB);
  largeFree(b, 5 * MiB);
  EXPECT_EQ(cachedLargeBytes(), 16 * MiB);
  // The whole block serves a request of its size again.
  auto* again = static_cast<uint8_t*>(largeAlloc(15 * MiB));
  EXPECT_EQ(again, whole);
  std::memset(again, 2, 15 * MiB);
  EXPECT_EQ(cachedLargeBytes(), 0u);
  largeFree(again, 15 * MiB);
  releaseLargeBlocks();
}

namespace {

// Resident bytes of this process.
size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, pages = 0;
  statm >> size >> pages;
  return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

TEST(LargeBlocks, ABlockHoldsLittleMoreThanItUses) {
  if (!largeBlocksMapped()) GTEST_SKIP() << "every block comes from malloc in this build";
  constexpr size_t MiB = size_t(1) << 20;
  releaseLargeBlocks();
  // Blocks just past a huge-page boundary (a band with a frame, an image of
  // an odd size), written in full: the last huge page, barely used, would
  // make 2 MiB resident.
  for (size_t bytes : {16 * MiB + 4096, 6 * MiB + 100 * 1024 + 3, 4 * MiB + 1}) {
    SCOPED_TRACE(bytes);
    const size_t before = residentBytes();
    auto* p = static_cast<uint8_t*>(largeAlloc(bytes));
    std::memset(p, 9, bytes);
    const size_t grew = residentBytes() - before;
    EXPECT_LT(grew, bytes + MiB / 2);
    EXPECT_EQ(p[bytes - 1], 9);
    largeFree(p, bytes);
    releaseLargeBlocks();
  }
}

namespace {

// Bytes of this process marked free to the system and not yet taken back.
size_t lazyFreeBytes() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string key;
  size_t kb = 0;
  while (rollup >> key) {
    if (key == "LazyFree:" && rollup >> kb) return kb * 1024;
    rollup.ignore(1 << 10, '\n');
  }
  return 0;
}

}  // namespace

TEST(LargeBlocks, CachedBlocksPastTheReadyBytesAreMarkedFreeToTheSystem) {
  if (!largeBlocksMapped()) GTEST_SKIP() << "every block comes from malloc in this build";
  constexpr size_t MiB = size_t(1) << 20;
  releaseLargeBlocks();
  const size_t small = 8 * MiB, large = kReadyCache;
  auto* a = static_cast<uint8_t*>(largeAlloc(small));
  auto* b = static_cast<uint8_t*>(largeAlloc(large));
  std::memset(a, 1, small);
  std::memset(b, 2, large);
  const size_t before = lazyFreeBytes();
  // Within the ready bytes: kept as it is for the next request.
  largeFree(a, small);
  EXPECT_LT(lazyFreeBytes(), before + MiB);
  // Past them: marked, so memory short elsewhere can take its pages.
  largeFree(b, large);
  EXPECT_GE(lazyFreeBytes(), before + large / 2);
  EXPECT_EQ(cachedLargeBytes(), small + large);
  // Marked or not, a cached block serves the next request as memory of ours.
  auto* again = static_cast<uint8_t*>(largeAlloc(large));
  std::memset(again, 3, large);
  EXPECT_EQ(again[large - 1], 3);
  largeFree(again, large);
  releaseLargeBlocks();
}

TEST(LargeBlocks, TheCacheStaysWithinItsCap) {
  if (!largeBlocksMapped()) GTEST_SKIP() << "every block comes from malloc in this build";
  constexpr size_t MiB = size_t(1) << 20;
  releaseLargeBlocks();
  std::vector<void*> blocks;
  const size_t each = kLargeCacheCap / 3 + MiB;  // three of them exceed the cap
  for (int i = 0; i < 3; ++i) blocks.push_back(largeAlloc(each));
  for (void* p : blocks) largeFree(p, each);
  EXPECT_LE(cachedLargeBytes(), kLargeCacheCap);
  EXPECT_GT(cachedLargeBytes(), 0u);
  // A block beyond the cap is never cached.
  largeFree(largeAlloc(kLargeCacheCap + MiB), kLargeCacheCap + MiB);
  EXPECT_LE(cachedLargeBytes(), kLargeCacheCap);
  releaseLargeBlocks();
}

TEST(LargeBlocks, BandsAndOpenCvResultsComeFromIt) {
  if (!largeBlocksMapped()) GTEST_SKIP() << "OpenCV's own allocator serves this build";
  { cv::Mat dirty(1500, 1700, CV_32F, cv::Scalar(3)); }  // freed to the cache
  Image im;
  ASSERT_TRUE(Image::make(im, 2, 1500, 1700, FLOAT));  // 10 MB a band
  for (const cv::Mat& b : im.bands) {
    EXPECT_EQ(b.u->currAllocator, largeMatAllocator());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % (2u << 20), 0u);
    EXPECT_EQ(cv::countNonZero(b), 0);  // a reused block is cleared all the same
  }
  im.bands[0].setTo(5.0f);
  cv::Mat sum = im.bands[0] + im.bands[1];
  EXPECT_EQ(sum.u->currAllocator, largeMatAllocator());
  EXPECT_EQ(sum.at<float>(1499, 1699), 5.0f);
  // Small Mats are aligned for vector loops.
  cv::Mat small(3, 5, CV_8U);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small.data) % 64, 0u);
}
