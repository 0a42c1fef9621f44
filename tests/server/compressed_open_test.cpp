// A compressed-data file of any of our methods opens as an image: the
// container's header names the method, and the image read is the one that
// method's own decoder makes of the file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "server/Image.h"
#include "server/OpSupport.h"
#include "server/Sanitizers.h"
#include "server/io/ImageIO.h"
#include "server/ops/lossless/entropy.h"
#include "server/ops/lossless/lossless.h"
#include "server/ops/lossy/lossy.h"
#include "server/ops/support/bits.h"
#include "tests/support/child_process.h"

using namespace qelt;
using qelt::test::inChild;
using qelt::test::peakKiB;

namespace {

// A grey ramp with some texture, of a size that fits no block exactly.
Image greyFixture(int rows, int cols) {
  Image im;
  EXPECT_TRUE(Image::make(im, 1, rows, cols, BYTE));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) im.bands[0].at<uint8_t>(r, c) = static_cast<uint8_t>((r * 29 + c * 13 + (r * c) % 7) % 256);
  return im;
}

// Named by the process too: the same test run from two checkouts at once
// must not remove each other's files.
std::string writeTemp(const std::string& name, const Bytes& data) {
  const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("qelt_open_" + std::to_string(getpid()) + "_" + name);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                           static_cast<std::streamsize>(data.size()));
  return p.string();
}

struct Method {
  const char* name;
  std::function<Bytes(const Image&)> encode;
  std::function<std::optional<Image>(std::span<const uint8_t>)> decode;
};

std::vector<Method> methods() {
  TransformCodingParams trcm;
  trcm.table.fill(4);
  FractalParams fractal;
  fractal.sizeMax = 4;
  return {
      {"huffman", huffmanCompress, huffmanDecompress},
      {"zvl", zvlCompress, zvlDecompress},
      {"brlc", [](const Image& im) { return brlcCompress(im, 255); }, brlcDecompress},
      {"dpc", [](const Image& im) { return dpcCompress(im, DpcParams{}); }, dpcDecompress},
      {"btc", [](const Image& im) { return btcCompress(im, 4); }, btcDecompress},
      {"mbtc", [](const Image& im) { return mbtcCompress(im, 4); }, mbtcDecompress},
      {"pmbtc", [](const Image& im) { return pmbtcCompress(im, 4); }, pmbtcDecompress},
      {"dynrlc", [](const Image& im) { return dynRlcCompress(im, 8); }, dynRlcDecompress},
      {"zonal",
       [](const Image& im) {
         return zonalCompress(im, 8, BlockTransform::DCT, ZoneShape::Triangle, 2, false, IF_ZON);
       },
       [](std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON); }},
      {"zonal2",
       [](const Image& im) {
         return zonalCompress(im, 8, BlockTransform::DCT, ZoneShape::Square, 2, true, IF_ZON2);
       },
       [](std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON2); }},
      {"fractal", [fractal](const Image& im) { return fractalCompress(im, fractal); }, fractalDecompress},
      {"vq",
       [](const Image& im) {
         VqParams p;
         p.codeSize = 8;
         Codebook used;
         return vqCompress(im, p, used);
       },
       vqDecompress},
      {"xvq", [](const Image& im) { return xvqCompress(im, 1, 7, false); }, xvqDecompress},
      {"trcm", [trcm](const Image& im) { return transformCompress(im, trcm); }, transformDecompress},
  };
}

}  // namespace

TEST(CompressedDataFiles, OpenAsTheImageTheirMethodDecodes) {
  const Image original = greyFixture(21, 19);
  for (const Method& m : methods()) {
    SCOPED_TRACE(m.name);
    const Bytes file = m.encode(original);
    ASSERT_FALSE(file.empty());
    const std::optional<Image> expected = m.decode(file);
    ASSERT_TRUE(expected.has_value());
    const std::string path = writeTemp(std::string(m.name) + ".cmp", file);
    std::string why;
    const std::optional<Image> opened = io::readImageFile(path, &why);
    ASSERT_TRUE(opened.has_value()) << why;
    ASSERT_EQ(opened->nbands(), expected->nbands());
    EXPECT_EQ(opened->rows(), 21);
    EXPECT_EQ(opened->cols(), 19);
    EXPECT_EQ(opened->dataType, expected->dataType);
    for (int b = 0; b < expected->nbands(); ++b)
      EXPECT_EQ(cv::norm(opened->bands[b], expected->bands[b], cv::NORM_INF), 0) << "band " << b;
    std::filesystem::remove(path);
  }
}

TEST(CompressedDataFiles, ADecodingFailureSaysSo) {
  const Image original = greyFixture(9, 11);
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  Bytes cut = huffmanCompress(original);
  cut.resize(cut.size() - 3);  // the payload ends early
  Bytes damaged = huffmanCompress(original);
  damaged.back() |= 1;  // the code runs into the last byte's padding
  Bytes foreign = btcCompress(original, 4);
  foreign[5] = 99;  // a method we do not have
  const Case cases[] = {
      {"cut", cut, "the file ends 3 bytes before the end of the compressed data its header announces"},
      {"damaged", damaged, "its Huffman compressed data cannot be decoded"},
      {"foreign", foreign, "its compressed data name a method (99) that Qeltbench does not decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeTemp(std::string(c.name) + ".cmp", c.file);
    std::string why;
    EXPECT_FALSE(io::readImageFile(path, &why).has_value());
    EXPECT_EQ(why, c.reason);
    std::filesystem::remove(path);
  }
}

namespace {

// Where the container's payload size stands: after the fixed header and the
// parameters (their count is byte 19).
size_t payloadSizeAt(const Bytes& file) { return 20 + size_t(file[19]) * 8; }

void setPayloadSize(Bytes& file, uint64_t size) {
  for (int i = 0; i < 8; ++i) file[payloadSizeAt(file) + i] = static_cast<uint8_t>(size >> (8 * i));
}

}  // namespace

TEST(CompressedDataFiles, APayloadBeyondWhatTheMethodWritesIsRefusedBeforeItIsRead) {
  // Each method's small file, its header claiming 1000 MB of payload, the
  // file as long as the claim but sparse (zeros that take no disk): both the
  // image reader and the decoders' own file reader refuse it from the header,
  // at once, and without reading the zeros.
  const Image original = greyFixture(21, 19);
  constexpr uint64_t kClaim = uint64_t(1000) << 20;
  for (const Method& m : methods()) {
    SCOPED_TRACE(m.name);
    Bytes file = m.encode(original);
    const size_t head = payloadSizeAt(file) + 8;
    file.resize(head);
    setPayloadSize(file, kClaim);
    const std::string path = writeTemp(std::string(m.name) + ".sparse", file);
    std::filesystem::resize_file(path, head + kClaim);
    const long before = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    std::string why, whyCoded;
    EXPECT_FALSE(io::readImageFile(path, &why).has_value());
    EXPECT_FALSE(readCodedFile(path, &whyCoded).has_value());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    EXPECT_LT(peakKiB() - before, 100 * 1024) << "KiB";
    const std::string claim = "its header announces " + std::to_string(kClaim) + " bytes of ";
    EXPECT_EQ(why.rfind(claim, 0), 0u) << why;
    EXPECT_NE(why.find("that method writes for a 19 x 21 image of 1 band"), std::string::npos) << why;
    EXPECT_EQ(whyCoded, why);
    std::filesystem::remove(path);
  }
}

TEST(CompressedDataFiles, PayloadLimitsHoldWhatEachEncoderWrites) {
  // Every method's file of images of awkward shapes and types opens, so no
  // limit is below what its encoder writes; where the layout is fixed the
  // limit is the payload itself, worked out by hand.
  struct Shape {
    int bands, rows, cols;
    int32_t type;
  };
  const Shape shapes[] = {{1, 1, 1, BYTE}, {1, 1, 37, BYTE}, {1, 37, 1, BYTE}, {3, 13, 9, BYTE},
                          {1, 9, 13, SHORT}, {1, 7, 11, FLOAT}};
  for (const Shape& s : shapes) {
    Image im;
    ASSERT_TRUE(Image::make(im, s.bands, s.rows, s.cols, s.type));
    for (int b = 0; b < s.bands; ++b) {
      cv::Mat d(s.rows, s.cols, CV_64F);
      cv::randu(d, s.type == BYTE ? 0 : -300, 255);
      d.convertTo(im.bands[b], im.bands[b].depth());
    }
    if (s.bands == 3) im.colorFormat = CF_RGB;
    for (const Method& m : methods()) {
      const std::string name = std::string(m.name) + " " + std::to_string(s.bands) + "x" +
                               std::to_string(s.rows) + "x" + std::to_string(s.cols) + " type " +
                               std::to_string(s.type);
      SCOPED_TRACE(name);
      if (s.type != BYTE && std::string(m.name) == "brlc") continue;  // BYTE only
      if (s.type == FLOAT && std::string(m.name) == "dpc") continue;  // lossless: integers only
      Bytes file;
      try {
        file = m.encode(im);
      } catch (const BadInput&) {
        continue;  // a shape the method does not code (a codebook larger than the image)
      }
      size_t at = 0;
      uint64_t payload = 0;
      std::string why;
      const std::optional<CodecHeader> h = readCodecHeader(file, at, payload, &why);
      ASSERT_TRUE(h.has_value()) << why;
      EXPECT_EQ(payload, file.size() - at);
      EXPECT_TRUE(m.decode(file).has_value());
    }
  }
  // Fixed layouts: BTC keeps 16 bits and a bit per pixel of each 4 x 4
  // block, multi-level BTC 32 bits and 2 bits per pixel; a 21 x 19 image
  // has 6 x 5 blocks. Huffman's stream of a 1 x 1 BYTE image: the count
  // (8), the lengths (256) and at most 15 bits.
  CodecHeader h;
  h.bands = 1;
  h.rows = 21;
  h.cols = 19;
  h.params = {4, 0, 255};
  h.method = IF_BTC;
  EXPECT_EQ(payloadLimit(h), (30u * (16 + 16) + 7) / 8);
  h.method = IF_BTC2;
  EXPECT_EQ(payloadLimit(h), (30u * (32 + 32) + 7) / 8);
  h.rows = h.cols = 1;
  h.params.clear();
  h.method = IF_HUF;
  EXPECT_EQ(payloadLimit(h), 8u + 256 + 2);
  h.method = IF_ZVL;
  EXPECT_EQ(payloadLimit(h), 8u + 2 * 2);
  h.method = 99;
  EXPECT_FALSE(payloadLimit(h).has_value());
}

namespace {

// A container for a one-band image of `rows` x `cols` with `params` and the
// payload `payload` followed by `zeros` zero bytes the file holds as a hole
// (no disk, and nothing to read but zeros); its header announces them, or
// `announced` bytes.
std::string craftedFile(const std::string& name, int32_t method, int rows, int cols, int32_t type,
                        std::vector<double> params, const Bytes& payload, uint64_t zeros = 0,
                        uint64_t announced = 0) {
  CodecHeader h;
  h.method = method;
  h.bands = 1;
  h.rows = rows;
  h.cols = cols;
  h.dataType = type;
  h.params = std::move(params);
  Bytes file = packCodecFile(h, payload);
  setPayloadSize(file, announced ? announced : payload.size() + zeros);
  const std::string path = writeTemp(name, file);
  std::filesystem::resize_file(path, file.size() + zeros);
  return path;
}

// What File > Open makes of a file in a child process (whose peak memory is
// its own), under the memory limit `limit` (0: the default).
struct ChildOpen {
  bool opened = false;
  std::string why;
  double seconds = 0;
  long peakKiB = 0;            // beyond what the child started with
  std::vector<uint8_t> first;  // the first and last samples of the image opened
};

ChildOpen openInChild(const std::string& path, uint64_t limit) {
  std::string text = inChild([&] {
    if (limit) io::setMaxImageBytes(limit);
    const long before = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    const std::optional<Image> im = io::readImageFile(path, &why);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ostringstream out;
    out << (im ? 1 : 0) << ' ' << seconds << ' ' << peakKiB() - before;
    if (im) {
      const cv::Mat& b = im->bands[0];
      out << ' ' << b.rows << ' ' << b.cols << ' ' << int(b.at<uint8_t>(0, 0)) << ' '
          << int(b.at<uint8_t>(b.rows - 1, b.cols - 1)) << ' ' << cv::countNonZero(b != b.at<uint8_t>(0, 0));
    }
    out << '\n' << why;
    return out.str();
  });
  ChildOpen r;
  std::istringstream in(text);
  int opened = 0;
  in >> opened >> r.seconds >> r.peakKiB;
  r.opened = opened != 0;
  if (r.opened) {
    int rows, cols, first, last, others;
    in >> rows >> cols >> first >> last >> others;
    r.first = {uint8_t(first), uint8_t(last), uint8_t(others != 0)};
    r.why = std::to_string(cols) + " x " + std::to_string(rows);
  }
  std::getline(in, text);
  if (!r.opened) std::getline(in, r.why);
  return r;
}

// The bytes a refusal says a decoding would need.
uint64_t bytesNeeded(const std::string& why) {
  const std::string at = " compressed data need ";
  const size_t p = why.find(at);
  return p == std::string::npos ? 0 : std::stoull(why.substr(p + at.size()));
}

// A fractal payload of the fewest bits: one leaf of scale 0 and mean
// `mean` (7 bits) per top tile of 512 (ranges of 512 only).
Bytes flatFractal(uint64_t tiles, uint32_t mean) {
  Bytes payload;
  BitWriter w(payload);
  for (uint64_t t = 0; t < tiles; ++t) {
    w.put(16, 5);  // the scale index of 0 with 5 bits
    w.put(mean, 7);
  }
  w.flush();
  return payload;
}

// A zonal payload of 256 x 256 DCT blocks keeping their DC alone, each
// `dc` (on the orthonormal scale, a step of 4).
Bytes flatZonal(uint64_t blocks, int64_t dc) {
  Bytes symbols;
  for (uint64_t b = 0; b < blocks; ++b) putVarint(symbols, zigzag(dc / 4));
  Bytes payload;
  putU32(payload, 0);
  const Bytes coded = huffmanEncode(symbols);
  payload.insert(payload.end(), coded.begin(), coded.end());
  return payload;
}

// The head of a transform payload of `coefficients` zero symbols, all a
// one-bit code: the identity colour transform, no unquantised
// coefficients, the count and the code lengths (the bits follow as zeros).
Bytes zeroTransformHead(uint64_t coefficients) {
  Bytes payload;
  for (int i = 0; i < 9; ++i) putF32(payload, i % 4 == 0 ? 1.0f : 0.0f);
  for (int i = 0; i < 3; ++i) putF32(payload, 0.0f);
  putU32(payload, 0);
  putU64(payload, coefficients);
  payload.push_back(1);
  payload.resize(payload.size() + 255, 0);
  return payload;
}

std::vector<double> transformParams(int block) {
  std::vector<double> p = {0, 1, 1, double(block), 2, 0, 0};
  p.resize(p.size() + 30, 1.0);
  p.push_back(0);
  p.push_back(255);
  return p;
}

// A hang guard (the decoders of main spent minutes on these files; on an
// idle machine each takes well under a second).
#if defined(QELT_ADDRESS_SANITIZER)
constexpr double kSecondsBound = 30;
#else
constexpr double kSecondsBound = 10;
#endif

}  // namespace

TEST(CompressedDataFiles, DecodersWeighTheirPaddedPlanesBeforeTheyTakeThem) {
  // Files whose header names a large or one-row image, with the fewest
  // payload bytes their method allows: each opens, or is refused with the
  // bytes it would need (at least its padded planes, worked out here), in a
  // child process, in under 300 MB and at once.
  constexpr uint64_t kSide = 16384, kRow = 1 << 20;
  const std::vector<double> fractal = {9, 9, 0, 1, 5, 7, 0, 255};
  const std::vector<double> zonal = {256, 2, 1, 65536, 0, 0, 255};
  struct Case {
    const char* name;
    std::string path;
    uint64_t limit;
    uint64_t atLeast;  // bytes a refusal must name; 0: the image opens, all 128 or all 0
    int value;
  };
  const Case cases[] = {
      {"fractal square", craftedFile("fr_sq", IF_FRA, kSide, kSide, BYTE, fractal, flatFractal(32 * 32, 64)),
       0, 2 * kSide * kSide * 4, 0},
      {"fractal row", craftedFile("fr_row", IF_FRA, 1, kRow, BYTE, fractal, flatFractal(kRow / 512, 64)),
       100000000, 2 * 512 * kRow * 4, 0},
      {"fractal column", craftedFile("fr_col", IF_FRA, kRow, 1, BYTE, fractal, flatFractal(kRow / 512, 64)),
       0, 2 * 512 * kRow * 4, 0},
      {"zonal square", craftedFile("zo_sq", IF_ZON, kSide, kSide, FLOAT, zonal, flatZonal(64 * 64, 128 * 256)),
       0, kSide * kSide * 4, 0},
      {"zonal row", craftedFile("zo_row", IF_ZON, 1, kRow, BYTE, zonal, flatZonal(kRow / 256, 128 * 256)),
       100000000, 0, 128},
      {"zonal column", craftedFile("zo_col", IF_ZON, kRow, 1, BYTE, zonal, flatZonal(kRow / 256, 128 * 256)),
       0, 0, 128},
      {"transform square", craftedFile("tr_sq", IF_TRCM, kSide, kSide, BYTE, transformParams(512),
                                       zeroTransformHead(kSide * kSide), kSide * kSide / 8),
       0, kSide * kSide * 4, 0},
      {"transform row", craftedFile("tr_row", IF_TRCM, 1, kRow, BYTE, transformParams(8),
                                    zeroTransformHead(8 * kRow), kRow),
       100000000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildOpen r = openInChild(c.path, c.limit);
    EXPECT_LT(r.seconds, kSecondsBound);
#if !defined(QELT_ADDRESS_SANITIZER)
    EXPECT_LT(r.peakKiB, 300 * 1024) << "KiB";
#endif
    if (c.atLeast) {
      EXPECT_FALSE(r.opened);
      EXPECT_GE(bytesNeeded(r.why), c.atLeast) << r.why;
      EXPECT_NE(r.why.find("bytes of working memory to decode a "), std::string::npos) << r.why;
      EXPECT_NE(r.why.find("more than the memory limit for images allows (QELT_MAX_IMAGE_BYTES)"),
                std::string::npos) << r.why;
    } else {
      ASSERT_TRUE(r.opened) << r.why;
      // The first and last samples, and whether any other differs.
      EXPECT_EQ(r.first, (std::vector<uint8_t>{uint8_t(c.value), uint8_t(c.value), 0}));
    }
    std::filesystem::remove(c.path);
  }
  // A zonal file of one row (column) is decoded from the first row (column)
  // of each block alone: the same as the first row (column) of the file
  // read as two rows (columns), which decodes whole blocks.
  for (const BlockTransform t : {BlockTransform::FFT, BlockTransform::DCT, BlockTransform::Walsh,
                                 BlockTransform::Hadamard})
    for (const ZoneShape shape : {ZoneShape::Triangle, ZoneShape::Circle})
      for (const int32_t type : {BYTE, FLOAT})
        for (const bool row : {true, false}) {
          SCOPED_TRACE(std::to_string(int(t)) + " " + std::to_string(int(shape)) + " " +
                       std::to_string(type) + (row ? " row" : " column"));
          Image line;
          ASSERT_TRUE(Image::make(line, 1, row ? 1 : 37, row ? 37 : 1, type));
          cv::Mat d(line.rows(), line.cols(), CV_64F);
          cv::randu(d, type == BYTE ? 0 : -300, 255);
          d.convertTo(line.bands[0], line.bands[0].depth());
          for (const bool keepDC : {false, true}) {
            const int32_t method = keepDC ? IF_ZON2 : IF_ZON;
            const Bytes file = zonalCompress(line, 8, t, shape, 3, keepDC, method);
            std::span<const uint8_t> payload;
            std::optional<CodecHeader> h = unpackCodecFile(file, method, payload);
            ASSERT_TRUE(h);
            (row ? h->rows : h->cols) = 2;
            const std::optional<Image> alone = zonalDecompress(file, method);
            const std::optional<Image> whole = zonalDecompress(packCodecFile(*h, payload), method);
            ASSERT_TRUE(alone && whole);
            const cv::Mat first = row ? whole->bands[0].row(0) : whole->bands[0].col(0);
            EXPECT_LE(cv::norm(alone->bands[0], first, cv::NORM_INF), type == BYTE ? 0 : 1e-3);
          }
        }
}

TEST(CompressedDataFiles, TransformFilesOfOneRowDecodeFromTheFirstRowOfEachTile) {
  // A one-row (one-column) transform file codes a whole tile of
  // coefficients for every tile-width of pixels: 512 per pixel in tiles of
  // 512. Minimal payloads (a one-bit code of zeros, or a plain byte a
  // coefficient): those of more coefficients than their encoder takes
  // within the memory limit (8 bytes each) are refused from their header,
  // the others decode to zeros, each in a child process, at once and in
  // under 300 MB.
  struct Case {
    const char* name;
    int rows, cols, block, kind, wavelet, coding;
    bool opens;
  };
  const Case cases[] = {
      {"DCT 512 row", 1, 1 << 20, 512, 1, 1, 2, false},
      {"DCT 512 column", 1 << 20, 1, 512, 1, 1, 2, false},
      {"plain DCT 512 row", 1, 1 << 20, 512, 1, 1, 1, false},
      {"DCT 128 row", 1, 1 << 20, 128, 1, 1, 2, false},
      {"Haar 128 column", 1 << 20, 1, 128, 2, 1, 2, false},
      {"DCT 64 row", 1, 1 << 20, 64, 1, 1, 2, true},
      {"plain DCT 64 column", 1 << 20, 1, 64, 1, 1, 1, true},
      {"DCT 512 row of odd length", 1, (1 << 17) - 511, 512, 1, 1, 2, true},
      {"Haar 512 row", 1, 1 << 17, 512, 2, 1, 2, true},
      {"Daubechies 256 column", 1 << 18, 1, 256, 2, 2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t padded = uint64_t((c.rows + c.block - 1) / c.block) * ((c.cols + c.block - 1) / c.block);
    const uint64_t coefficients = padded * c.block * c.block;
    std::vector<double> params = transformParams(c.block);
    params[1] = c.kind;
    params[2] = c.wavelet;
    params[4] = c.coding;
    Bytes head = zeroTransformHead(coefficients);
    uint64_t zeros = (coefficients + 7) / 8;
    if (c.coding == 1) {
      head.resize(52);
      zeros = coefficients;
    }
    const std::string path = craftedFile("tr_line", IF_TRCM, c.rows, c.cols, BYTE, params, head, zeros);
    const ChildOpen r = openInChild(path, 0);
    EXPECT_LT(r.seconds, kSecondsBound);
#if !defined(QELT_ADDRESS_SANITIZER)
    EXPECT_LT(r.peakKiB, 300 * 1024) << "KiB";
#endif
    if (c.opens) {
      ASSERT_TRUE(r.opened) << r.why;
      EXPECT_EQ(r.first, (std::vector<uint8_t>{0, 0, 0}));
    } else {
      // The bytes named: at least the padded band in double.
      EXPECT_FALSE(r.opened);
      const std::string at = "its transform compressed data code " + std::to_string(coefficients) +
                             " coefficients: their encoder needs at least ";
      ASSERT_EQ(r.why.rfind(at, 0), 0u) << r.why;
      EXPECT_GE(std::stoull(r.why.substr(at.size())), 8 * coefficients);
      EXPECT_NE(r.why.find(" bytes of working memory for a " + std::to_string(c.cols) + " x " +
                           std::to_string(c.rows) +
                           " image of 1 band, more than the memory limit for images allows "
                           "(QELT_MAX_IMAGE_BYTES)"),
                std::string::npos) << r.why;
    }
    std::filesystem::remove(path);
  }
  // Files the encoder writes decode, in one row (column), to the first row
  // (column) of the same file read as two rows (columns), which inverts
  // whole tiles.
  for (const int32_t type : {BYTE, SHORT, FLOAT})
    for (const auto& [rows, cols] : {std::pair{1, 203}, {203, 1}, {1, 1}, {1, 77}})
      for (const auto& [kind, wavelet] : {std::pair{1, 1}, {2, 1}, {2, 2}})
        for (const int block : {8, 64, 512})
          for (const bool keepDC : {false, true}) {
            SCOPED_TRACE(std::to_string(type) + " " + std::to_string(rows) + " x " + std::to_string(cols) +
                         " kind " + std::to_string(kind) + " " + std::to_string(wavelet) + " block " +
                         std::to_string(block) + (keepDC ? " keep-DC" : ""));
            Image line;
            ASSERT_TRUE(Image::make(line, 1, rows, cols, type));
            cv::Mat d(rows, cols, CV_64F);
            cv::randu(d, type == BYTE ? 0 : -300, 255);
            d.convertTo(line.bands[0], line.bands[0].depth());
            TransformCodingParams p;
            p.kind = kind;
            p.wavelet = wavelet;
            p.blockSize = block;
            p.keepDC = keepDC;
            for (int i = 0; i < 30; ++i) p.table[i] = 1 + i % 5;
            const Bytes file = transformCompress(line, p);
            std::span<const uint8_t> payload;
            std::optional<CodecHeader> h = unpackCodecFile(file, IF_TRCM, payload);
            ASSERT_TRUE(h);
            (rows == 1 ? h->rows : h->cols) = 2;
            const std::optional<Image> alone = transformDecompress(file);
            const std::optional<Image> whole = transformDecompress(packCodecFile(*h, payload));
            ASSERT_TRUE(alone && whole);
            const cv::Mat first = rows == 1 ? whole->bands[0].row(0) : whole->bands[0].col(0);
            EXPECT_LE(cv::norm(alone->bands[0], first, cv::NORM_INF), type == FLOAT ? 1e-3 : 0);
          }
}

namespace {

// The side of the square plane an XVQ wavelet file of rows x cols works in.
int xvqSide(int rows, int cols) {
  int side = 8;
  while (side < std::max(rows, cols)) side *= 2;
  return side;
}

// An XVQ payload of the fewest bits for a one-band image of rows x cols: the
// identity colour transform, every scalar 1024 (a flat 128 once inverted),
// and per vector group a codebook of one zero vector and an index bit a
// vector.
Bytes flatXvq(int rows, int cols, bool dct) {
  const uint64_t R = dct ? (rows + 7) / 8 * 8 : xvqSide(rows, cols), C = dct ? (cols + 7) / 8 * 8 : R;
  Bytes payload;
  for (int i = 0; i < 9; ++i) putF32(payload, i % 4 == 0 ? 1.0f : 0.0f);
  for (int i = 0; i < 3; ++i) putF32(payload, 0.0f);
  const uint64_t scalars = (R / 8) * (C / 8);
  putU32(payload, uint32_t(scalars));
  Bytes symbols;
  for (uint64_t i = 0; i < scalars; ++i) putVarint(symbols, zigzag(1024 / 8));
  const Bytes coded = huffmanEncode(symbols);
  putU32(payload, uint32_t(coded.size()));
  payload.insert(payload.end(), coded.begin(), coded.end());
  // Vectors per group: a DCT block's four quadrants; the wavelet's three
  // detail orientations of level 3 and 2 in 2 x 2, of level 1 in 4 x 4.
  std::vector<std::pair<uint32_t, uint64_t>> groups;
  if (dct) {
    for (int g = 0; g < 4; ++g) groups.emplace_back(g == 0 ? 15 : 16, scalars);
  } else {
    for (int level = 3; level >= 1; --level) {
      const uint64_t side = level == 1 ? 4 : 2, n = (R >> level) / side;
      groups.emplace_back(uint32_t(side * side), 3 * n * n);
    }
  }
  for (const auto& [dim, vectors] : groups) {
    putU32(payload, 1);
    putU32(payload, dim);
    payload.resize(payload.size() + dim * 2 + (vectors + 7) / 8, 0);
  }
  return payload;
}

}  // namespace

TEST(CompressedDataFiles, XvqFilesOfFewRowsKeepOnlyTheLinesTheirInverseReads) {
  // A wavelet XVQ file codes a square of coefficients as wide as its image
  // (4096 x 4096 for a row of 4096); the inverse of its first rows
  // (columns) reads a few dozen of them. Minimal payloads, each opened in a
  // child process: a file of a few rows or columns opens, flat, in a few
  // MB; a square one within the planes it needs; one past the memory limit
  // is refused with the bytes of its plane at least.
  struct Case {
    const char* name;
    int rows, cols;
    bool dct;
    uint64_t peakMB;  // 0: refused
  };
  const Case cases[] = {
      {"wavelet row", 1, 8192, false, 32},        {"wavelet column", 8192, 1, false, 32},
      {"wavelet two rows", 2, 4096, false, 32},   {"wavelet five columns", 4096, 5, false, 32},
      {"wavelet square", 4096, 4096, false, 300}, {"DCT row", 1, 1 << 20, true, 300},
      {"DCT square", 16384, 16384, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = craftedFile("xvq_flat", IF_XVQ, c.rows, c.cols, BYTE,
                                         {c.dct ? 1.0 : 3.0, 7, 0, 0, 255}, flatXvq(c.rows, c.cols, c.dct));
    const ChildOpen r = openInChild(path, 0);
    EXPECT_LT(r.seconds, kSecondsBound);
    if (c.peakMB) {
      EXPECT_TRUE(r.opened) << r.why;
      EXPECT_EQ(r.first, (std::vector<uint8_t>{128, 128, 0}));
#if !defined(QELT_ADDRESS_SANITIZER)
      EXPECT_LT(r.peakKiB, long(c.peakMB) * 1024) << "KiB";
#endif
    } else {
      EXPECT_FALSE(r.opened);
      EXPECT_GE(bytesNeeded(r.why), uint64_t(c.rows) * c.cols * 8) << r.why;
    }
    std::filesystem::remove(path);
  }
  // A file the encoder writes of a square image, read as one of its first
  // few rows (columns), decodes to those rows (columns) of the square, whose
  // inverse works on the whole plane: the same samples.
  for (const int32_t type : {BYTE, FLOAT})
    for (const auto& [rows, cols] : {std::pair{1, 203}, {203, 1}, {5, 300}, {300, 5}, {2, 77}, {1, 9}})
      for (const int bands : {1, 3}) {
        SCOPED_TRACE(std::to_string(type) + " " + std::to_string(rows) + " x " + std::to_string(cols) +
                     " of " + std::to_string(bands));
        const int side = std::max(rows, cols);
        Image im;
        ASSERT_TRUE(Image::make(im, bands, side, side, type));
        if (bands == 3) im.colorFormat = CF_RGB;
        for (int b = 0; b < bands; ++b) {
          cv::Mat d(side, side, CV_64F);
          cv::randu(d, type == BYTE ? 0 : -300, 255);
          d.convertTo(im.bands[b], im.bands[b].depth());
        }
        const Bytes file = xvqCompress(im, bands == 3 ? 4 : 3, 5, false);
        std::span<const uint8_t> payload;
        std::optional<CodecHeader> h = unpackCodecFile(file, IF_XVQ, payload);
        ASSERT_TRUE(h);
        h->rows = rows;
        h->cols = cols;
        const std::optional<Image> alone = xvqDecompress(packCodecFile(*h, payload));
        const std::optional<Image> whole = xvqDecompress(file);
        ASSERT_TRUE(alone && whole);
        for (int b = 0; b < bands; ++b)
          EXPECT_EQ(cv::norm(alone->bands[b], whole->bands[b](cv::Rect(0, 0, cols, rows)), cv::NORM_INF), 0)
              << "band " << b;
      }
}

TEST(CompressedDataFiles, EncodersRefuseOneRowImagesWhosePaddedBlocksPassTheMemoryLimit) {
  // A one-row image of 1048576 pixels under a memory limit of 150 MB, in a
  // child process (whose address space is bounded, so that an encoder that
  // does not weigh its blocks fails there): each block size is coded
  // within the limit, or refused at once with the bytes it would need (at
  // least its padded bands: `block` rows of them, in double or, for BTC and
  // vector quantisation, in float; XVQ's wavelet codes the row as a line of
  // its own; fractal coding takes tiles of its smallest blocks, 2 pixels,
  // whatever its largest). Zonal coding works a line as the line, each
  // block from its piece of it, whatever the block size.
  constexpr uint64_t kLimit = uint64_t(150) << 20;
  constexpr int kRow = 1 << 20;
  struct Case {
    const char* method;
    int block;
    bool codes;
    uint64_t sampleBytes = 8;
  };
  const Case cases[] = {{"transform", 8, true},
                        {"transform", 16, false},
                        {"transform", 64, false},
                        {"transform", 512, false},
                        {"zonal", 4, true},
                        {"zonal", 8, true},
                        {"zonal", 16, true},
                        {"zonal", 256, true},
                        {"XVQ", 1, true},
                        {"fractal", 2, true},
                        {"BTC", 8, true, 4},
                        {"BTC", 256, false, 4},
                        {"multi-level BTC", 128, false, 4},
                        {"predictive multi-level BTC", 64, false, 4},
                        {"vector quantisation", 64, false, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.block));
    const std::string text = inChild([&] {
#if !defined(QELT_ADDRESS_SANITIZER)
      const rlimit space{rlim_t(3) << 30, rlim_t(3) << 30};
      setrlimit(RLIMIT_AS, &space);
#endif
      io::setMaxImageBytes(kLimit);
      try {
        Image row;
        if (!Image::make(row, 1, 1, kRow, BYTE)) return std::string("no image");
        cv::randu(row.bands[0], 0, 256);
        const long before = peakKiB();
        if (std::string(c.method) == "zonal") {
          zonalCompress(row, c.block, BlockTransform::DCT, ZoneShape::Triangle, 4, false, IF_ZON);
        } else if (std::string(c.method) == "XVQ") {
          xvqCompress(row, 3, 1, false);
        } else if (std::string(c.method) == "fractal") {
          FractalParams p;
          p.sizeMin = 1;
          p.sizeMax = 9;
          fractalCompress(row, p);
        } else if (std::string(c.method) == "BTC") {
          btcCompress(row, c.block);
        } else if (std::string(c.method) == "multi-level BTC") {
          mbtcCompress(row, c.block);
        } else if (std::string(c.method) == "predictive multi-level BTC") {
          pmbtcCompress(row, c.block);
        } else if (std::string(c.method) == "vector quantisation") {
          VqParams p;
          p.vectorHeight = p.vectorWidth = c.block;
          Codebook used;
          vqCompress(row, p, used);
        } else {
          TransformCodingParams p;
          p.blockSize = c.block;
          p.table.fill(4);
          transformCompress(row, p);
        }
        return "coded " + std::to_string(peakKiB() - before);
      } catch (const std::exception& e) {
        return std::string("refused ") + e.what();
      }
    });
    if (c.codes) {
      ASSERT_EQ(text.rfind("coded ", 0), 0u) << text;
#if !defined(QELT_ADDRESS_SANITIZER)
      EXPECT_LT(std::stoull(text.substr(6)) * 1024, kLimit) << "bytes";
#endif
    } else {
      const std::string at = std::string("refused ") + c.method + " coding needs ";
      ASSERT_EQ(text.rfind(at, 0), 0u) << text;
      EXPECT_GE(std::stoull(text.substr(at.size())), c.sampleBytes * c.block * kRow);
      EXPECT_NE(text.find(" bytes of working memory for a 1048576 x 1 image of 1 band, more than the "
                          "memory limit for images allows (QELT_MAX_IMAGE_BYTES)"),
                std::string::npos) << text;
    }
  }
}

TEST(CompressedDataFiles, AClaimTheFileCannotBackIsRefusedBeforeItIsRead) {
  // A FLOAT 16384 x 16384 header announcing 1000 MB of payload, within what
  // its method may write for that image: with the image, more than its
  // decoder may hold. Refused from the header, in a child process, at once
  // and in under 300 MB. A file shorter than the claim is refused before its
  // payload is read, by both readers, with the bytes it lacks.
  constexpr uint64_t kSide = 16384, kClaim = uint64_t(1000) << 20;
  struct Case {
    const char* name;
    int32_t method;
    std::vector<double> params;
    const char* reason;
  };
  const Case cases[] = {
      {"huffman", IF_HUF, {}, "its Huffman compressed data need "},
      {"zvl", IF_ZVL, {}, "its ZVL compressed data need "},
      {"transform", IF_TRCM, transformParams(8), "its transform compressed data need "},
      {"fractal", IF_FRA, {1, 9, 0, 1, 5, 7, 0, 1}, "its fractal compressed data need "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string hole = craftedFile(std::string(c.name) + ".hole", c.method, kSide, kSide, FLOAT,
                                         c.params, {}, kClaim);
    const ChildOpen r = openInChild(hole, 0);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.why.rfind(c.reason, 0), 0u) << r.why;
    EXPECT_LT(r.seconds, kSecondsBound);
#if !defined(QELT_ADDRESS_SANITIZER)
    EXPECT_LT(r.peakKiB, 300 * 1024) << "KiB";
#endif
    std::filesystem::remove(hole);
    // The same header with 4096 bytes of payload.
    const std::string cut = craftedFile(std::string(c.name) + ".cut", c.method, kSide, kSide, FLOAT,
                                        c.params, Bytes(4096, 1), 0, kClaim);
    std::string why, whyCoded;
    EXPECT_FALSE(io::readImageFile(cut, &why));
    EXPECT_FALSE(readCodedFile(cut, &whyCoded));
    EXPECT_EQ(why, "the file ends " + std::to_string(kClaim - 4096) +
                       " bytes before the end of the compressed data its header announces");
    EXPECT_EQ(whyCoded, why);
    std::filesystem::remove(cut);
  }
}

namespace {

// What a file decodes to in a child process (whose peak memory is its own)
// under the memory limit `limit`: through File > Open, or, with `decode`,
// as the method's own operation reads it (the file read, then decoded,
// its bytes kept with the image).
struct ChildDecode {
  bool opened = false;
  std::string why;
  long peakKiB = 0;  // beyond what the child started with
  int rows = 0, cols = 0;
  double lo = 0, hi = 0;  // the least and the greatest sample
};

ChildDecode decodeInChild(const std::string& path, uint64_t limit,
                          const std::function<std::optional<Image>(std::span<const uint8_t>)>& decode) {
  const std::string text = inChild([&] {
    io::setMaxImageBytes(limit);
    const long before = peakKiB();
    std::string why;
    std::optional<Image> im;
    std::optional<Bytes> data;
    try {
      if (!decode) {
        im = io::readImageFile(path, &why);
      } else if ((data = readCodedFile(path, &why))) {
        im = decode(*data);
        if (!im) why = "cannot be decoded";
      }
    } catch (const BadInput& e) {
      why = e.what();
    }
    std::ostringstream out;
    out << (im ? 1 : 0) << ' ' << peakKiB() - before;
    if (im) {
      double lo = 0, hi = 0;
      cv::minMaxLoc(im->bands[0], &lo, &hi);
      out << ' ' << im->rows() << ' ' << im->cols() << ' ' << lo << ' ' << hi;
    }
    out << '\n' << why;
    return out.str();
  });
  ChildDecode r;
  std::istringstream in(text);
  int opened = 0;
  in >> opened >> r.peakKiB;
  r.opened = opened != 0;
  if (r.opened) in >> r.rows >> r.cols >> r.lo >> r.hi;
  std::string rest;
  std::getline(in, rest);
  std::getline(in, r.why);
  return r;
}

// The head of a Huffman stream of `count` symbols coded by two symbols, 0
// with a code of one bit and 1 with one of `second` bits: a stream of
// zeros decodes to zeros.
Bytes twoSymbolHead(uint64_t count, int second) {
  Bytes head;
  putU64(head, count);
  head.resize(8 + 256, 0);
  head[8] = 1;
  head[9] = static_cast<uint8_t>(second);
  return head;
}

Bytes floatBytes(size_t count, float v) {
  Bytes out(count * 4);
  for (size_t i = 0; i < count; ++i) std::memcpy(out.data() + 4 * i, &v, 4);
  return out;
}

}  // namespace

TEST(CompressedDataFiles, NoDecoderHoldsMoreThanTheMemoryLimit) {
  // Files made here whose headers keep every promise the header check asks
  // for, the most of them zeros that the file holds as a hole, under a
  // memory limit of 64 MiB: each is refused from its header with the bytes
  // its decoder would hold (its payload and the image, with which it passes
  // the limit), or decodes to the image its payload codes, or is refused as
  // damaged, in a child process whose peak stays within the limit, through
  // File > Open and through the method's own reading of the file.
  constexpr uint64_t kLimit = uint64_t(64) << 20;
  constexpr int kSide = 4096;
  constexpr uint64_t kPixels = uint64_t(kSide) * kSide, kWide = uint64_t(2560) * kSide;
  // A Huffman file of zeros for a FLOAT image of `rows` x 4096, its second
  // code `second` bits long, with `zeros` bytes of code.
  auto huffman = [](const char* name, int rows, int second, uint64_t zeros) {
    return craftedFile(name, IF_HUF, rows, kSide, FLOAT, {}, twoSymbolHead(uint64_t(rows) * kSide * 4, second), zeros);
  };
  // One vector of two levels (1 x 1 vectors): the codebook of a
  // two-pixel image, its indices all zero.
  VqParams vq;
  vq.codeSize = 2;
  vq.vectorHeight = vq.vectorWidth = 1;
  Image pair;
  ASSERT_TRUE(Image::make(pair, 1, 1, 2, BYTE));
  pair.bands[0].at<uint8_t>(0, 0) = 40;
  pair.bands[0].at<uint8_t>(0, 1) = 200;
  Codebook book;
  Bytes vqPayload;
  {
    const Bytes small = vqCompress(pair, vq, book);
    std::span<const uint8_t> p;
    ASSERT_TRUE(unpackCodecFile(small, IF_VQ, p));
    vqPayload.assign(p.begin(), p.end() - 4 - 1);  // without the count and the two index bits
    putU32(vqPayload, kPixels);
  }
  const double vqLevel = std::round(book.vectors.at<float>(0, 0));
  // DPC down columns, lossless with a ratio of 1: each column's first
  // sample 77, the others no change.
  Bytes columns;
  for (int c = 0; c < kSide; ++c) {
    putVarint(columns, zigzag(77));
    columns.resize(columns.size() + kSide - 1, 0);
  }
  Bytes runs;
  putVarint(runs, 77);
  putVarint(runs, kPixels);
  // Predictive multi-level BTC of 2 x 2 blocks: every level as predicted
  // (128), every pixel of group 0.
  Bytes levels = huffmanEncode(Bytes(kPixels, 0)), groups = huffmanEncode(Bytes(kPixels / 4, 0)), pmbtc;
  putU32(pmbtc, static_cast<uint32_t>(levels.size()));
  pmbtc.insert(pmbtc.end(), levels.begin(), levels.end());
  pmbtc.insert(pmbtc.end(), groups.begin(), groups.end());
  struct Case {
    const char* name;
    std::string path;
    std::function<std::optional<Image>(std::span<const uint8_t>)> decode;
    uint64_t atLeast;    // bytes a refusal must name; 0: decoded, or refused as damaged
    bool opens;
    double value;        // every sample of the image decoded
  };
  const Case cases[] = {
      {"Huffman, a float image at the limit", huffman("lim_huf", kSide, 1, kPixels / 2), huffmanDecompress,
       kPixels * 4 + kPixels / 2, false, 0},
      {"Huffman, a 15-bit code", huffman("lim_huf15", kSide, 15, 60 << 20), huffmanDecompress,
       kPixels * 4 + (60 << 20), false, 0},
      {"Huffman within the limit", huffman("lim_huf_in", 2560, 1, kWide / 2), huffmanDecompress, 0, true, 0},
      {"Huffman within the limit, a 15-bit code", huffman("lim_huf15_in", 2560, 15, 15 << 20),
       huffmanDecompress, 0, false, 0},
      {"ZVL within the limit",
       craftedFile("lim_zvl", IF_ZVL, 2560, kSide, FLOAT, {}, lzwEncode(floatBytes(kWide, 1.5f))), zvlDecompress,
       0, true, 1.5},
      {"zonal", craftedFile("lim_zon", IF_ZON, 3072, 3072, BYTE, {256, 2, 1, 65536, 0, 0, 255},
                            flatZonal(12 * 12, 128 * 256)),
       [](std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON); }, 0, true, 128},
      {"vector quantisation", craftedFile("lim_vq", IF_VQ, kSide, kSide, BYTE, {1, 1, 2, 0, 255}, vqPayload, kPixels / 8),
       vqDecompress, 0, true, vqLevel},
      {"BTC", craftedFile("lim_btc", IF_BTC, kSide, kSide, BYTE, {2, 0, 255}, {}, kPixels / 4 * 20 / 8), btcDecompress,
       0, true, 0},
      {"multi-level BTC", craftedFile("lim_mbtc", IF_BTC2, kSide, kSide, BYTE, {2, 0, 255}, {}, kPixels / 4 * 40 / 8),
       mbtcDecompress, 0, true, 0},
      {"predictive multi-level BTC", craftedFile("lim_pmbtc", IF_BTC3, kSide, kSide, BYTE, {2, 0, 255}, pmbtc),
       pmbtcDecompress, 0, true, 128},
      {"dynamic run-length", craftedFile("lim_rlc", IF_SAFVR, kSide, kSide, BYTE, {8, 0, 255}, huffmanEncode(runs)),
       dynRlcDecompress, 0, true, 77},
      {"DPC down columns", craftedFile("lim_dpc", IF_DPC, kSide, kSide, BYTE, {1, 8, 0, 1, 1, 1}, huffmanEncode(columns)),
       dpcDecompress, 0, true, 77},
  };
  for (const Case& c : cases) {
    for (const bool own : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (own ? ", the method's own reading" : ", File > Open"));
      const ChildDecode r = decodeInChild(c.path, kLimit, own ? c.decode : nullptr);
#if !defined(QELT_ADDRESS_SANITIZER)
      EXPECT_LE(r.peakKiB * 1024, kLimit + (4 << 20)) << "bytes";
#endif
      if (c.atLeast) {
        EXPECT_FALSE(r.opened);
        EXPECT_GE(bytesNeeded(r.why), c.atLeast) << r.why;
        EXPECT_NE(r.why.find(" bytes of working memory to decode a 4096 x 4096 image of 1 band, more than "
                             "the memory limit for images allows (QELT_MAX_IMAGE_BYTES)"),
                  std::string::npos) << r.why;
      } else if (c.opens) {
        ASSERT_TRUE(r.opened) << r.why;
        EXPECT_EQ(r.lo, c.value);
        EXPECT_EQ(r.hi, c.value);
      } else {
        EXPECT_FALSE(r.opened);
        EXPECT_EQ(r.why, own ? "cannot be decoded" : "its Huffman compressed data cannot be decoded");
      }
    }
    std::filesystem::remove(c.path);
  }
}

TEST(CompressedDataFiles, EveryEncoderRefusesAnImageItsFilesCannotHold) {
  // A compressed-data file holds at most 1048576 rows and columns, what its
  // reader takes. An image one pixel longer, across or down, is refused by
  // every encoder before it works, with that reason (a file written of it
  // could not be opened again); an image of 1048576 is coded and read back.
  const auto line = [](int rows, int cols) {
    Image im;
    EXPECT_TRUE(Image::make(im, 1, rows, cols, BYTE));
    cv::randu(im.bands[0], 0, 256);
    return im;
  };
  using Encoder = std::function<Bytes(const Image&)>;
  const std::pair<const char*, Encoder> encoders[] = {
      {"Huffman", [](const Image& im) { return huffmanCompress(im); }},
      {"ZVL", [](const Image& im) { return zvlCompress(im); }},
      {"BRLC", [](const Image& im) { return brlcCompress(im, 0xff); }},
      {"DPC", [](const Image& im) { return dpcCompress(im, DpcParams{}); }},
      {"DynRLC", [](const Image& im) { return dynRlcCompress(im, 10); }},
      {"BTC", [](const Image& im) { return btcCompress(im, 4); }},
      {"multi-level BTC", [](const Image& im) { return mbtcCompress(im, 4); }},
      {"predictive multi-level BTC", [](const Image& im) { return pmbtcCompress(im, 4); }},
      {"zonal", [](const Image& im) {
         return zonalCompress(im, 8, BlockTransform::DCT, ZoneShape::Triangle, 4, false, IF_ZON);
       }},
      {"fractal", [](const Image& im) { return fractalCompress(im, FractalParams{}); }},
      {"vector quantisation", [](const Image& im) {
         VqParams p;
         p.vectorHeight = p.vectorWidth = 2;
         Codebook used;
         return vqCompress(im, p, used);
       }},
      {"XVQ", [](const Image& im) { return xvqCompress(im, 3, 1, false); }},
      {"transform", [](const Image& im) {
         TransformCodingParams p;
         p.blockSize = 8;
         p.table.fill(4);
         return transformCompress(im, p);
       }},
  };
  constexpr int kLongest = 1 << 20;
  for (const auto& [rows, cols] : {std::pair{1, kLongest + 1}, {kLongest + 1, 1}}) {
    const Image im = line(rows, cols);
    for (const auto& [name, encode] : encoders) {
      SCOPED_TRACE(std::string(name) + " of " + std::to_string(cols) + " x " + std::to_string(rows));
      const auto start = std::chrono::steady_clock::now();
      try {
        const Bytes file = encode(im);
        ADD_FAILURE() << "coded into " << file.size() << " bytes";
      } catch (const BadInput& e) {
        EXPECT_EQ(std::string(e.what()),
                  "a compressed-data file holds at most 1048576 rows and 1048576 columns, and the image is " +
                      std::to_string(cols) + " x " + std::to_string(rows));
      }
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0)
          << "s: refused only after its work";
    }
  }
  const Image longest = line(1, kLongest);
  const Bytes file = huffmanCompress(longest);
  const std::optional<Image> back = huffmanDecompress(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(cv::norm(back->bands[0], longest.bands[0], cv::NORM_INF), 0);
}
