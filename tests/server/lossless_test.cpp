// Lossless coders: exact round trips, sizes, and refusal of bad files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/io/ImageIO.h"
#include "server/ops/lossless/lossless.h"

using namespace qelt;

namespace {

Image randomImage(int bands, int rows, int cols, int32_t type, uint32_t seed) {
  Image im;
  EXPECT_TRUE(Image::make(im, bands, rows, cols, type));
  cv::RNG rng(seed);
  for (cv::Mat& b : im.bands) {
    cv::Mat d(rows, cols, CV_64F);
    rng.fill(d, cv::RNG::UNIFORM, type == BYTE ? 0 : -3000, type == BYTE ? 256 : 3000);
    d.convertTo(b, cvDepth(type));
  }
  return im;
}

// A smooth picture with some texture, like a photograph's statistics.
Image smoothImage(int rows, int cols) {
  Image im;
  EXPECT_TRUE(Image::make(im, 1, rows, cols, BYTE));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      im.bands[0].at<uint8_t>(r, c) =
          static_cast<uint8_t>(128 + 60 * std::sin(r / 9.0) * std::cos(c / 13.0) + (r * c) % 5);
  return im;
}

bool sameImage(const Image& a, const Image& b) {
  if (a.nbands() != b.nbands() || a.dataType != b.dataType || a.dataFormat != b.dataFormat ||
      a.colorFormat != b.colorFormat)
    return false;
  for (int i = 0; i < a.nbands(); ++i)
    if (a.bands[i].size() != b.bands[i].size() ||
        cv::norm(a.bands[i], b.bands[i], cv::NORM_INF) != 0)
      return false;
  return true;
}

std::vector<Image> photographs() {
  std::vector<Image> out;
  for (const char* f : {"camera.pgm", "astronaut.ppm", "coins.pgm", "coffee.tif"}) {
    auto im = io::readImageFile(std::string(QELT_IMAGES_DIR) + "/" + f);
    if (im) out.push_back(std::move(*im));
  }
  return out;
}

struct Codec {
  const char* name;
  std::function<Bytes(const Image&)> encode;
  std::function<std::optional<Image>(std::span<const uint8_t>)> decode;
};

std::vector<Codec> losslessCodecs() {
  DpcParams dpc;  // lossless by default (clipping 0)
  dpc.ratio = 0.95;
  DpcParams dpcVertical = dpc;
  dpcVertical.direction = 1;
  return {
      {"huffman", huffmanCompress, huffmanDecompress},
      {"zvl", zvlCompress, zvlDecompress},
      {"brlc", [](const Image& im) { return brlcCompress(im, 255); }, brlcDecompress},
      {"dpc", [dpc](const Image& im) { return dpcCompress(im, dpc); }, dpcDecompress},
      {"dpc-vertical", [dpcVertical](const Image& im) { return dpcCompress(im, dpcVertical); },
       dpcDecompress},
  };
}

// `value` put in parameter 1 of a compressed file's header (a DPC file's
// number of bits): its 8 bytes, low byte first.
void putParameter1(Bytes& file, double value) {
  uint64_t v;
  std::memcpy(&v, &value, 8);
  for (int i = 0; i < 8; ++i) file[20 + 8 + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(EntropyCoders, RoundTripEdgeCases) {
  const std::vector<Bytes> inputs = {
      {}, {7}, Bytes(1000, 42), {0, 255, 0, 255, 1}, Bytes(70000, 0),
  };
  for (const Bytes& in : inputs) {
    EXPECT_EQ(huffmanDecode(huffmanEncode(in), in.size()), in);
    EXPECT_EQ(lzwDecode(lzwEncode(in), in.size()), in);
  }
  // Long and random input: fills and clears the LZW dictionary.
  Bytes noise(300000);
  std::mt19937 gen(5);
  for (auto& b : noise) b = static_cast<uint8_t>(gen() % 7 == 0 ? gen() : 'a' + gen() % 3);
  EXPECT_EQ(huffmanDecode(huffmanEncode(noise), noise.size()), noise);
  EXPECT_EQ(lzwDecode(lzwEncode(noise), noise.size()), noise);
  // Skewed frequencies that would make a code longer than 15 bits.
  Bytes skewed;
  uint64_t f = 1;
  for (int s = 0; s < 30; ++s, f = f * 3 / 2 + 1) skewed.insert(skewed.end(), f, uint8_t(s));
  EXPECT_EQ(huffmanDecode(huffmanEncode(skewed), skewed.size()), skewed);
}

// The LZW stream worked out by hand: "ABABABA" gives the codes A, B, 257
// (AB) and 259 (ABA), nine bits each, most significant bit first, after the
// byte count.
TEST(EntropyCoders, LzwStreamOfAShortString) {
  const Bytes in = {'A', 'B', 'A', 'B', 'A', 'B', 'A'};
  const Bytes expected = {7, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x90, 0xA0, 0x30, 0x30};
  EXPECT_EQ(lzwEncode(in), expected);
}

// Inputs that take the encoder's dictionary through its corners: a long run
// (strings of hundreds of bytes), uniformly random bytes (every code 16 bits
// wide, the dictionary filled and cleared dozens of times, the output longer
// than the input), 16-bit samples of a ramp, one and two bytes. Encoding them
// one after the other, and the first again, gives the same streams as before:
// nothing of one call's dictionary reaches the next.
TEST(EntropyCoders, LzwRoundTripsThroughDictionaryClearsAndCalls) {
  std::mt19937 gen(17);
  Bytes random(1 << 20);
  for (auto& b : random) b = static_cast<uint8_t>(gen());
  Bytes ramp;
  for (int i = 0; i < 200000; ++i) {
    const uint16_t v = static_cast<uint16_t>(i * 7 / 3);
    ramp.push_back(static_cast<uint8_t>(v));
    ramp.push_back(static_cast<uint8_t>(v >> 8));
  }
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"long run", Bytes(3000000, 0x5A)}, {"random", random}, {"16-bit ramp", ramp},
      {"one byte", {200}},                {"two bytes", {9, 9}},
  };
  std::vector<Bytes> streams;
  for (const auto& [name, in] : cases) {
    streams.push_back(lzwEncode(in));
    EXPECT_EQ(lzwDecode(streams.back(), in.size()), in) << name;
  }
  EXPECT_LT(streams[0].size(), 8 + 2 * 2500);  // a run of n bytes takes about sqrt(2n) codes
  EXPECT_GT(streams[1].size(), random.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lzwEncode(cases[i].second), streams[i]) << cases[i].first;
}

// Decoders write an image's bands one after another: a stream decoded into
// pieces of memory gives the bytes it gives whole, whichever way the pieces
// cut its strings (an LZW string comes from an earlier piece, straddles two
// or more, or repeats itself across a cut), and a count that is not the
// pieces' bytes is refused.
TEST(EntropyCoders, StreamsDecodeIntoPiecesAsIntoOne) {
  Bytes periodic;
  for (int i = 0; i < 300000; ++i) periodic.push_back(static_cast<uint8_t>((i % 37) * 5 + (i / 1000) % 3));
  Bytes ramp;
  for (int i = 0; i < 100000; ++i) ramp.push_back(static_cast<uint8_t>(i * 7 / 3));
  const std::vector<std::pair<const char*, Bytes>> inputs = {
      {"long run", Bytes(200000, 0x5A)}, {"periodic", periodic}, {"ramp", ramp}};
  // The sizes of the pieces but the last, which takes the rest.
  const std::vector<std::vector<size_t>> cuts = {
      {}, {1}, {15, 1, 16, 17}, {1000, 1000, 1000}, {65536, 3}, {7, 99991, 2}};
  for (const auto& [name, in] : inputs)
    for (const std::vector<size_t>& cut : cuts) {
      SCOPED_TRACE(std::string(name) + " in " + std::to_string(cut.size() + 1) + " pieces");
      for (const bool lzw : {true, false}) {
        const Bytes stream = lzw ? lzwEncode(in) : huffmanEncode(in);
        Bytes out(in.size() + 1, 0xEE);  // one byte past the pieces
        std::vector<std::span<uint8_t>> pieces;
        size_t at = 0;
        for (size_t n : cut) {
          pieces.emplace_back(out.data() + at, n);
          at += n;
        }
        pieces.emplace_back(out.data() + at, in.size() - at);
        auto decode = [&](const std::vector<std::span<uint8_t>>& p) {
          return lzw ? lzwDecodeInto(stream, p) : huffmanDecodeInto(stream, p);
        };
        ASSERT_TRUE(decode(pieces)) << (lzw ? "lzw" : "huffman");
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << (lzw ? "lzw" : "huffman");
        EXPECT_EQ(out.back(), 0xEE);
        pieces.back() = pieces.back().first(pieces.back().size() - 1);
        EXPECT_FALSE(decode(pieces)) << (lzw ? "lzw" : "huffman");
      }
    }
}

TEST(EntropyCoders, HuffmanIsCloseToTheEntropy) {
  Image im = smoothImage(256, 256);
  Bytes raw = imageBytes(im);
  const double bits = byteEntropy(raw) * raw.size();
  const double coded = (huffmanEncode(raw).size() - 8 - 256) * 8.0;
  EXPECT_LT(coded, bits * 1.02);
  EXPECT_GE(coded, bits * 0.999);
}

TEST(LosslessCodecs, EveryTypeComesBackExactly) {
  for (const Codec& c : losslessCodecs()) {
    for (int32_t type : {BYTE, SHORT, INTEGER, FLOAT, DOUBLE}) {
      const bool supported = c.name == std::string("huffman") || c.name == std::string("zvl") ||
                             (type == BYTE) ||
                             (c.name[0] == 'd' && (type == SHORT || type == INTEGER));
      Image im = randomImage(3, 17, 23, type, 11 + type);
      im.colorFormat = CF_RGB;
      if (!supported) {
        EXPECT_THROW(c.encode(im), BadInput) << c.name << " type " << type;
        continue;
      }
      auto back = c.decode(c.encode(im));
      ASSERT_TRUE(back) << c.name << " type " << type;
      EXPECT_TRUE(sameImage(im, *back)) << c.name << " type " << type;
    }
  }
}

TEST(LosslessCodecs, PhotographsComeBackExactlyAndSmaller) {
  auto photos = photographs();
  if (photos.empty()) FAIL() << "the photographs cannot be read";
  for (const Codec& c : losslessCodecs()) {
    for (const Image& im : photos) {
      Bytes file = c.encode(im);
      auto back = c.decode(file);
      ASSERT_TRUE(back) << c.name;
      EXPECT_TRUE(sameImage(im, *back)) << c.name;
    }
    const Image& camera = photos[0];
    EXPECT_LT(c.encode(camera).size(), imageBytes(camera).size()) << c.name;
  }
  // Huffman within 2% of the zero-order entropy of camera.pgm.
  Bytes raw = imageBytes(photos[0]);
  EXPECT_LT(huffmanCompress(photos[0]).size() * 8.0, byteEntropy(raw) * raw.size() * 1.02);
}

TEST(LosslessCodecs, BadFilesFailCleanly) {
  Image im = smoothImage(32, 40);
  for (const Codec& c : losslessCodecs()) {
    Bytes good = c.encode(im);
    EXPECT_FALSE(c.decode(Bytes{})) << c.name;
    for (size_t cut : {size_t(3), size_t(30), good.size() / 2, good.size() - 1})
      EXPECT_FALSE(c.decode(std::span<const uint8_t>(good.data(), cut))) << c.name << " cut " << cut;
    // Another method's file.
    Bytes foreign = c.name == std::string("huffman") ? zvlCompress(im) : huffmanCompress(im);
    EXPECT_FALSE(c.decode(foreign)) << c.name;
    // A header that claims a huge image over a small payload.
    Bytes lying = good;
    lying[8] = lying[9] = lying[10] = 0xFF;
    lying[11] = 0x0F;
    EXPECT_FALSE(c.decode(lying)) << c.name;
    // Random damage inside the payload: no crash, and never a wrong success
    // for the sizes.
    std::mt19937 gen(3);
    for (int k = 0; k < 50; ++k) {
      Bytes damaged = good;
      damaged[40 + gen() % (damaged.size() - 40)] ^= static_cast<uint8_t>(1 + gen() % 255);
      auto r = c.decode(damaged);
      if (r) { EXPECT_EQ(r->rows(), 32); }
    }
  }
}

TEST(BitPlanes, DroppedPlanesComeBackAsZero) {
  Image im = randomImage(1, 9, 31, BYTE, 4);
  auto back = brlcDecompress(brlcCompress(im, 0xF0));
  ASSERT_TRUE(back);
  cv::Mat high = im.bands[0] & 0xF0;
  EXPECT_EQ(cv::norm(high, back->bands[0], cv::NORM_INF), 0);
}

TEST(Dpc, LossyQuantisersStayCloseAndLloydMaxIsSymmetric) {
  Image im = smoothImage(64, 64);
  for (int origin : {1, 2, 3}) {
    DpcParams p;
    p.clipping = 1;
    p.bitLength = 6;
    p.origin = origin;
    p.ratio = 0.95;
    p.deviation = 10;
    auto back = dpcDecompress(dpcCompress(im, p));
    ASSERT_TRUE(back) << origin;
    cv::Mat a, b;
    im.bands[0].convertTo(a, CV_64F);
    back->bands[0].convertTo(b, CV_64F);
    const double rms = cv::norm(a, b, cv::NORM_L2) / std::sqrt(double(a.total()));
    // Closed-loop prediction keeps the error small; open loop lets it drift.
    if (origin != 1) { EXPECT_LT(rms, 3.0) << origin; }
    EXPECT_EQ(back->dataType, BYTE);
  }
  // Lloyd-Max levels of a unit Gaussian with 4 levels: +-0.4528, +-1.5104.
  auto levels = lloydMaxGaussian(4, 1.0);
  ASSERT_EQ(levels.size(), 4u);
  EXPECT_NEAR(levels[2], 0.4528, 1e-3);
  EXPECT_NEAR(levels[3], 1.5104, 1e-3);
  EXPECT_NEAR(levels[0], -levels[3], 1e-9);
}

TEST(LosslessServer, FilesDecodersAndSavedData) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qelt-lossless-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ImagingServer s;
  const int32_t h = putImage(smoothImage(20, 30));
  const std::string file = (dir / "a.huf").string();
  EXPECT_GT(s.Huffman_Compression(file, h), 0);
  const int32_t back = s.Huffman_deCompression(file);
  ASSERT_GT(back, 0);
  EXPECT_EQ(s.GetNoOfCols_Image(back), 30);
  // The decoded image keeps the file's bytes for saving.
  const std::string saved = (dir / "saved.huf").string();
  EXPECT_EQ(s.Save_Compressed_Data(back, saved), 1);
  std::ifstream a(file, std::ios::binary), b(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
            std::string(std::istreambuf_iterator<char>(b), {}));
  EXPECT_EQ(s.Save_Compressed_Data(h, saved), 0);  // never compressed
  // Decoders: missing file, another method's file.
  EXPECT_EQ(s.Huffman_deCompression((dir / "none").string()), -1);
  EXPECT_EQ(s.ZVL_deCompression(file), -1);
  EXPECT_EQ(s.DPC_deCompression(file).number(), -1);
  // Encoders: a bad handle, a folder that does not exist.
  EXPECT_EQ(s.ZVL_Compression(file, 0), -1);
  EXPECT_EQ(s.ZVL_Compression((dir / "no" / "x").string(), h), -1);
  EXPECT_EQ(s.BRLC_deCompression(file).number(), -1);
  for (int32_t x : {h, back}) s.Delete_Image(x);
  fs::remove_all(dir);
}

TEST(EntropyCoders, AStreamEndsInItsLastByteWithZerosAfterIt) {
  // Huffman of one symbol: the count, the 256 lengths (symbol 7 has a code
  // of one bit, 0), then that bit and seven zeros: 265 bytes. LZW of
  // "ABABABA": four codes of 9 bits, 36 bits in 5 bytes, 4 zeros after them.
  const Bytes one = {7};
  const Bytes abab = {'A', 'B', 'A', 'B', 'A', 'B', 'A'};
  Bytes noise(1001);
  std::mt19937 gen(11);
  for (auto& b : noise) b = static_cast<uint8_t>(gen() % 5);
  ASSERT_EQ(huffmanEncode(one).size(), 265u);
  ASSERT_EQ(lzwEncode(abab).size(), 13u);
  struct Coder {
    const char* name;
    Bytes (*encode)(std::span<const uint8_t>);
    std::optional<Bytes> (*decode)(std::span<const uint8_t>, size_t);
  };
  const Coder coders[] = {{"huffman", huffmanEncode, huffmanDecode}, {"lzw", lzwEncode, lzwDecode}};
  for (const Coder& c : coders)
    for (const Bytes& in : {one, abab, noise, Bytes{}}) {
      SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(in.size()) + " bytes");
      const Bytes good = c.encode(in);
      ASSERT_EQ(c.decode(good, in.size()), in);
      Bytes longer = good;
      longer.push_back(0);  // a byte after the code
      EXPECT_FALSE(c.decode(longer, in.size()));
      if (in.empty() || in.size() > abab.size()) continue;
      Bytes padded = good;
      padded.back() |= 1;  // a padding bit set (7 of them for one symbol, 4 for ABABABA)
      EXPECT_FALSE(c.decode(padded, in.size()));
    }
  // No symbols: neither a code length nor a byte of code.
  Bytes none = huffmanEncode(one);
  none[0] = 0;
  EXPECT_FALSE(huffmanDecode(none, 1));
  none = lzwEncode(abab);
  none[0] = 0;
  EXPECT_FALSE(lzwDecode(none, 7));
}

TEST(LosslessCodecs, BytesAfterTheCodeOrAWrongCountAreRefused) {
  // A zero byte added to the payload (and to the size the header gives),
  // or a symbol count beyond the image's: each lossless file, of odd sizes,
  // a one-pixel image and SHORT data, is refused instead of decoding.
  const Image images[] = {randomImage(1, 7, 5, BYTE, 1), randomImage(1, 1, 1, BYTE, 2),
                          randomImage(3, 5, 9, SHORT, 3)};
  for (const Image& im : images)
    for (const Codec& c : losslessCodecs()) {
      if (im.dataType != BYTE && std::string(c.name) == "brlc") continue;
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(im.rows()) + "x" + std::to_string(im.cols()));
      const Bytes good = c.encode(im);
      ASSERT_TRUE(c.decode(good));
      const size_t sizeAt = 20 + size_t(good[19]) * 8;
      Bytes longer = good;
      longer.push_back(0);
      longer[sizeAt] += 1;  // the payload's size, little-endian (small here)
      EXPECT_FALSE(c.decode(longer));
      if (std::string(c.name) == "huffman" || std::string(c.name) == "zvl") {
        Bytes counted = good;
        counted[sizeAt + 8] += 1;  // the stream's symbol count
        EXPECT_FALSE(c.decode(counted));
      }
    }
}

TEST(Dpc, ALosslessHeaderMayCarryAnyNumberOfBits) {
  // Lossless coding does not use the number of bits; a header with one
  // beyond what a shift takes decodes the image exactly all the same.
  const Image im = randomImage(1, 5, 7, SHORT, 4);
  DpcParams p;
  p.clipping = 0;
  const Bytes good = dpcCompress(im, p);
  for (double bits : {64.0, 40.0, 0.0, -1.0}) {
    SCOPED_TRACE(bits);
    Bytes file = good;
    putParameter1(file, bits);
    const std::optional<Image> back = dpcDecompress(file);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(cv::norm(back->bands[0], im.bands[0], cv::NORM_INF), 0);
  }
  // A lossy header's number of bits must be one the encoder takes.
  DpcParams lossy;
  lossy.clipping = 1;
  lossy.bitLength = 4;
  Bytes file = dpcCompress(im, lossy);
  putParameter1(file, 40);
  EXPECT_FALSE(dpcDecompress(file));
}
