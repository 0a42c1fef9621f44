// Hostile values and files: every operation on images holding NaN and
// infinities, and the inputs that once crashed, hung or blew up memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/server/file_bytes.h"
#include "tests/server/temp_dir.h"
#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Registry.h"
#include "server/io/ImageIO.h"
#include "server/io/JpegScans.h"
#include "server/ops/lossless/entropy.h"
#include "server/ops/lossless/lossless.h"
#include "server/ops/lossy/lossy.h"

using namespace qelt;
namespace fs = std::filesystem;

namespace {

using qelt::test::TempDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A 6 x 5 image of `type` whose bands hold a ramp with a NaN, a +Inf and a
// -Inf in different places (and, with `onlyNaN`, a NaN alone).
Image nonFiniteImage(int nbands, int32_t type, bool onlyNaN) {
  std::vector<cv::Mat> bands;
  for (int b = 0; b < nbands; ++b) {
    cv::Mat m(6, 5, CV_64F);
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 5; ++c) m.at<double>(r, c) = 10.0 * r + c + b;
    m.at<double>(1, 2) = kNaN;
    if (!onlyNaN) {
      m.at<double>(3, 0) = kInf;
      m.at<double>(5, 4) = -kInf;
    }
    cv::Mat t;
    m.convertTo(t, cvDepth(type));
    bands.push_back(t);
  }
  Image im;
  EXPECT_TRUE(Image::make(im, nbands, 6, 5, type));
  im.bands = bands;
  im.colorFormat = nbands == 3 ? CF_RGB : CF_GRAY;
  return im;
}

// The text for one parameter of an operation: the image file for images,
// a name in `dir` for texts (some operations write there), and for numbers
// one of a few small sets so both typical and edge values are tried.
std::string argFor(const std::string& type, const std::string& imagePath, const TempDir& dir,
                   int set) {
  static const char* ints[] = {"3", "1", "0", "2"};
  static const char* reals[] = {"0.5", "2", "0", "1"};
  if (type == "image") return imagePath;
  if (type == "image[]") return imagePath + "," + imagePath;
  if (type == "image-out") return "";
  if (type == "text") return dir.file("out.bin");
  if (type == "int[]") return std::string(ints[set]) + ",1,1,1,1,1,1,1,1";
  if (type == "double[]" || type == "float[]") return std::string(reals[set]) + ",1,1,1,1,1,1,1,1";
  if (type == "float" || type == "double") return reals[set];
  return ints[set];
}

// A grey ramp of `rows` x `cols` bytes.
Image greyRamp(int rows, int cols) {
  Image im;
  EXPECT_TRUE(Image::make(im, 1, rows, cols, BYTE));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) im.bands[0].at<uint8_t>(r, c) = static_cast<uint8_t>((r * 7 + c * 3) % 256);
  return im;
}

// A progressive JPEG of a small ramp whose first AC scan (with the tables
// written before it) is repeated `extra` more times; each repeat sets the
// same coefficients again.
std::vector<uint8_t> manyScanJpeg(int extra) {
  JpegEncodeParams p;
  p.progressive = true;
  p.grayscale = true;
  const Bytes good = jpegCompress(greyRamp(40, 56), p);
  const std::vector<uint8_t> b(good.begin(), good.end());
  const std::vector<test::JpegScanData> scans = test::jpegScanData(b);
  EXPECT_GT(scans.size(), 2u);
  const auto from = b.begin() + std::ptrdiff_t(scans[0].end), to = b.begin() + std::ptrdiff_t(scans[1].end);
  std::vector<uint8_t> out(b.begin(), to);
  for (int k = 0; k < extra; ++k) out.insert(out.end(), from, to);
  out.insert(out.end(), to, b.end());
  return out;
}

// A little-endian TIFF of one-bit grey samples, uncompressed, `w` x `h`,
// in tiles of `tw` x `th` whose claimed size need not match `tiles` (the
// bytes of each tile, in order), or in one strip when `tw` is 0.
std::vector<uint8_t> oneBitTiff(uint32_t w, uint32_t h, uint32_t tw, uint32_t th,
                                const std::vector<std::vector<uint8_t>>& tiles) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 0, 0, 0, 0};
  auto put32 = [&](uint32_t v, size_t at) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto add32 = [&](uint32_t v) {
    f.resize(f.size() + 4);
    put32(v, f.size() - 4);
  };
  std::vector<uint32_t> offsets, counts;
  for (const auto& t : tiles) {
    offsets.push_back(static_cast<uint32_t>(f.size()));
    counts.push_back(static_cast<uint32_t>(t.size()));
    f.insert(f.end(), t.begin(), t.end());
  }
  if (f.size() % 2) f.push_back(0);
  const uint32_t n = static_cast<uint32_t>(tiles.size());
  uint32_t offArray = 0, cntArray = 0;
  if (n > 1) {
    offArray = static_cast<uint32_t>(f.size());
    for (uint32_t v : offsets) add32(v);
    cntArray = static_cast<uint32_t>(f.size());
    for (uint32_t v : counts) add32(v);
  }
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> e = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 1}, {259, 3, 1, 1}, {262, 3, 1, 1},
                          {277, 3, 1, 1}};
  if (tw) {
    e.push_back({322, 4, 1, tw});
    e.push_back({323, 4, 1, th});
    e.push_back({324, 4, n, n > 1 ? offArray : offsets[0]});
    e.push_back({325, 4, n, n > 1 ? cntArray : counts[0]});
  } else {
    e.insert(e.begin() + 5, {273, 4, 1, offsets[0]});
    e.push_back({278, 4, 1, h});
    e.push_back({279, 4, 1, counts[0]});
  }
  put32(static_cast<uint32_t>(f.size()), 4);
  f.push_back(static_cast<uint8_t>(e.size()));
  f.push_back(0);
  for (const Entry& x : e) {
    f.push_back(static_cast<uint8_t>(x.tag));
    f.push_back(static_cast<uint8_t>(x.tag >> 8));
    f.push_back(static_cast<uint8_t>(x.type));
    f.push_back(0);
    add32(x.count);
    add32(x.type == 3 ? x.value & 0xffff : x.value);
  }
  add32(0);
  return f;
}

// Bit of pixel (x, y) of the one-bit test pattern.
bool patternBit(uint32_t x, uint32_t y) { return (x * 3 + y * 5) % 7 < 3; }

// The packed rows of the pattern inside a tile at (x0, y0), `tw` x `th`.
std::vector<uint8_t> patternTile(uint32_t x0, uint32_t y0, uint32_t tw, uint32_t th, uint32_t w, uint32_t h) {
  const uint32_t rowBytes = (tw + 7) / 8;
  std::vector<uint8_t> t(size_t(rowBytes) * th, 0);
  for (uint32_t y = 0; y < th; ++y)
    for (uint32_t x = 0; x < tw; ++x)
      if (x0 + x < w && y0 + y < h && patternBit(x0 + x, y0 + y))
        t[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return t;
}

}  // namespace

// Every registered operation that takes an image runs on float and double
// images holding NaN and infinities (one and three bands) with a few sets of
// arguments. Each answers a result or a clean failure (its failure value);
// none crashes, hangs or trips the sanitizers, and no library assertion
// escapes as a server error.
TEST(NonFiniteSamples, EveryOperationAnswersCleanly) {
  TempDir dir;
  ImagingServer s;
  struct Input {
    int bands;
    int32_t type;
    bool onlyNaN;
  };
  const Input inputs[] = {{1, FLOAT, false}, {3, FLOAT, false}, {1, DOUBLE, false}, {3, DOUBLE, true}};
  for (const Input& in : inputs) {
    const std::string path = dir.file("nonfinite.elt");
    io::writeImageFile(nonFiniteImage(in.bands, in.type, in.onlyNaN), path, IF_ELT);
    for (const OpInfo& op : allOps().ops()) {
      bool takesImage = false;
      for (const std::string& t : op.paramTypes) takesImage |= t == "image" || t == "image[]";
      if (!takesImage) continue;
      for (int set = 0; set < 4; ++set) {
        std::vector<std::string> args;
        for (const std::string& t : op.paramTypes) args.push_back(argFor(t, path, dir, set));
        OpCall call{s, args, {}, {}};
        SCOPED_TRACE(op.name + " set " + std::to_string(set) + " bands " +
                     std::to_string(in.bands) + " type " + std::to_string(in.type));
        try {
          OpResult r = op.run(call);
          if (r.isImage && r.image > 0) s.Delete_Image(r.image);
        } catch (const ArgError&) {
          // an argument set the operation's parameters cannot take
        } catch (const ServerError& e) {
          ADD_FAILURE() << "server error: " << e.what();
        }
        for (int32_t h : call.outputs)
          if (h > 0) s.Delete_Image(h);
        for (int32_t h : call.inputs) s.Delete_Image(h);
      }
    }
  }
}

// Repeating a scan of a progressive JPEG makes the decoder pass over all
// coefficients once per scan: beyond the scan limit the reader and the JPEG
// decoder refuse the stream at once; at the limit the reader decodes it
// (the JPEG decoder refuses any stream libjpeg warns about, and a repeated
// scan is one).
TEST(HostileFiles, ManyScanJpegIsRefused) {
  const std::vector<uint8_t> plain = manyScanJpeg(0);
  const int base = io::countJpegScans(plain);
  ASSERT_GT(base, 2);
  struct Case {
    int extra;
    bool reads, decodes;
  };
  const Case cases[] = {{0, true, true},
                        {1, true, false},
                        {io::kMaxJpegScans - base, true, false},
                        {io::kMaxJpegScans - base + 1, false, false},
                        {3000, false, false}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> f = manyScanJpeg(c.extra);
    SCOPED_TRACE("scans " + std::to_string(base + c.extra));
    EXPECT_EQ(io::countJpegScans(f, 1 << 20), base + c.extra);
    const std::optional<Image> read = io::readImageMemory(f);
    EXPECT_EQ(read.has_value(), c.reads);
    // From a file, read in chunks: the scans are counted there too.
    TempDir dir;
    const std::string path = dir.file("scans.jpg");
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
    std::string why;
    EXPECT_EQ(io::readImageFile(path, &why).has_value(), c.reads) << why;
    if (!c.reads) {
      EXPECT_EQ(why, "its JPEG data have more than " + std::to_string(io::kMaxJpegScans) + " scans");
    }
    EXPECT_EQ(jpegDecompress(f, JpegDecodeParams{}).has_value(), c.decodes);
    if (read) {
      EXPECT_EQ(read->rows(), 40);
      EXPECT_EQ(read->cols(), 56);
    }
  }
}

// One-bit TIFF tiles: partial tiles at the right and bottom edges and a tile
// larger than the image give the pattern (checked against the same pixels
// in one strip); a tile claimed far larger than the image and the file is
// refused before its buffers are made.
TEST(HostileFiles, OneBitTilesLargerThanTheImage) {
  const uint32_t w = 24, h = 20;
  const std::optional<Image> strip = io::readImageMemory(oneBitTiff(w, h, 0, 0, {patternTile(0, 0, w, h, w, h)}));
  ASSERT_TRUE(strip);
  ASSERT_EQ(strip->rows(), int(h));
  ASSERT_EQ(strip->cols(), int(w));
  const uint8_t on = strip->bands[0].at<uint8_t>(0, 0), off = strip->bands[0].at<uint8_t>(0, 1);
  ASSERT_TRUE(patternBit(0, 0));
  ASSERT_FALSE(patternBit(1, 0));
  ASSERT_NE(on, off);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      ASSERT_EQ(strip->bands[0].at<uint8_t>(int(y), int(x)), patternBit(x, y) ? on : off) << x << "," << y;

  for (uint32_t t : {16u, 32u, 256u}) {
    std::vector<std::vector<uint8_t>> tiles;
    for (uint32_t y0 = 0; y0 < h; y0 += t)
      for (uint32_t x0 = 0; x0 < w; x0 += t) tiles.push_back(patternTile(x0, y0, t, t, w, h));
    const std::optional<Image> tiled = io::readImageMemory(oneBitTiff(w, h, t, t, tiles));
    ASSERT_TRUE(tiled) << "tile " << t;
    EXPECT_EQ(cv::norm(tiled->bands[0], strip->bands[0], cv::NORM_INF), 0) << "tile " << t;
  }

  // 27392 x 43168 one-bit pixels a tile (148 MB decoded, 1.2 GB unpacked)
  // in a file of a few hundred bytes.
  const std::vector<uint8_t> huge = oneBitTiff(w, h, 27392, 43168, {patternTile(0, 0, 32, 32, w, h)});
  EXPECT_FALSE(io::readImageMemory(huge));
}

// Compressed data whose header claims 16384 x 16384 pixels (or 16384 x 40,
// or 3 x 16777216) with a payload of a small image: refused (the payload cannot hold so many blocks, runs,
// symbols or indices, even at the method's best compression), while the
// true header decodes. Each decoder checks this before it makes the image.
TEST(HostileFiles, ClaimedSizesBeyondThePayload) {
  Image im = greyRamp(24, 40);
  FractalParams fractal;
  fractal.sizeMax = 4;
  VqParams vq;
  vq.codeSize = 16;
  Codebook book;
  TransformCodingParams transform;
  transform.useTable = false;
  struct Case {
    const char* name;
    int32_t method;
    Bytes file;
    std::optional<Image> (*decode)(std::span<const uint8_t>);
  };
  const Case cases[] = {
      {"PMBTC", IF_BTC3, pmbtcCompress(im, 4), pmbtcDecompress},
      {"dynamic RLC", IF_SAFVR, dynRlcCompress(im, 8), dynRlcDecompress},
      {"Huffman", IF_HUF, huffmanCompress(im), huffmanDecompress},
      {"ZVL", IF_ZVL, zvlCompress(im), zvlDecompress},
      {"BRLC", IF_BRC, brlcCompress(im, 0x81), brlcDecompress},
      {"DPC", IF_DPC, dpcCompress(im, DpcParams{}), dpcDecompress},
      {"zonal", IF_ZON2, zonalCompress(im, 8, BlockTransform::DCT, ZoneShape::Triangle, 4, true, IF_ZON2),
       [](std::span<const uint8_t> f) { return zonalDecompress(f, IF_ZON2); }},
      {"fractal", IF_FRA, fractalCompress(im, fractal), fractalDecompress},
      {"VQ", IF_VQ, vqCompress(im, vq, book), vqDecompress},
      {"XVQ DCT", IF_XVQ, xvqCompress(im, 1, 7, false), xvqDecompress},
      {"XVQ wavelet", IF_XVQ, xvqCompress(im, 3, 7, false), xvqDecompress},
      {"XVQ wavelet lines", IF_XVQ, xvqCompress(greyRamp(3, 40), 3, 7, false), xvqDecompress},
      {"transform", IF_TRCM, transformCompress(im, transform), transformDecompress}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.decode(c.file));
    std::span<const uint8_t> payload;
    std::optional<CodecHeader> h = unpackCodecFile(c.file, c.method, payload);
    ASSERT_TRUE(h);
    // Refused as damaged, or for the memory the image would take with it.
    auto refused = [&](const Bytes& file) {
      try {
        return !c.decode(file);
      } catch (const BadInput&) {
        return true;
      }
    };
    h->rows = h->cols = 16384;
    EXPECT_TRUE(refused(packCodecFile(*h, payload)));
    h->rows = 16384;
    h->cols = 40;
    EXPECT_TRUE(refused(packCodecFile(*h, payload)));
    h->rows = 3;
    h->cols = 1 << 24;
    EXPECT_TRUE(refused(packCodecFile(*h, payload)));
  }
}

// A named pipe given to any operation in place of a file name: no operation
// blocks on it (nothing ever writes to it), every one answers, and the pipe
// is still a pipe afterwards (no writer replaces it with a regular file).
TEST(HostileFiles, NamedPipesAreNeitherReadNorReplaced) {
  TempDir dir;
  const std::string image = dir.file("ramp.pgm");
  io::writeImageFile(greyRamp(12, 10), image, IF_PGM);
  const std::string fifo = dir.file("pipe");
  ImagingServer s;
  EXPECT_FALSE(io::readImageFile(fifo));
  for (const OpInfo& op : allOps().ops()) {
    bool takesText = false;
    for (const std::string& t : op.paramTypes) takesText |= t == "text";
    if (!takesText) continue;
    SCOPED_TRACE(op.name);
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> args;
    for (const std::string& t : op.paramTypes) args.push_back(t == "text" ? fifo : argFor(t, image, dir, 0));
    OpCall call{s, args, {}, {}};
    try {
      OpResult r = op.run(call);
      if (r.isImage && r.image > 0) s.Delete_Image(r.image);
    } catch (const ArgError&) {
    } catch (const ServerError&) {
    }
    for (int32_t h : call.outputs)
      if (h > 0) s.Delete_Image(h);
    for (int32_t h : call.inputs) s.Delete_Image(h);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

namespace {

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void putFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string writeError(const std::string& path, const std::string& text) {
  try {
    io::writeFileAtomically(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  } catch (const io::WriteError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// The compressed-data writer and the image writer share their rules: links
// are followed (a dangling one to the file it names), loops, folders, pipes,
// hard-linked files and missing folders are refused with the reason and
// left as they were, and the mode of a file replaced is kept.
TEST(HostileFiles, WriterFollowsLinksKeepsModesAndRefusesWithReasons) {
  TempDir dir;
  const std::string file = dir.file("data"), link = dir.file("link"), dangling = dir.file("dangling");
  putFile(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("data", link.c_str()), 0);
  ASSERT_EQ(writeError(link, "new"), "");
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(contents(file), "new");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  ASSERT_EQ(::symlink("made", dangling.c_str()), 0);
  ASSERT_EQ(writeError(dangling, "made through a link"), "");
  ASSERT_EQ(::lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(contents(dir.file("made")), "made through a link");

  ASSERT_EQ(::symlink("loop2", dir.file("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", dir.file("loop2").c_str()), 0);
  const std::string hard = dir.file("hard");
  putFile(hard, "shared");
  ASSERT_EQ(::link(hard.c_str(), dir.file("hard2").c_str()), 0);
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path, reason;
  };
  const Case refused[] = {{dir.file("loop1"), "symbolic links"},
                          {dir.path.string(), "not a regular file"},
                          {fifo, "not a regular file"},
                          {hard, "hard links"},
                          {dir.file("no-folder/x"), "No such file"}};
  for (const Case& c : refused) {
    const std::string why = writeError(c.path, "x");
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
  }
  EXPECT_EQ(contents(hard), "shared");
  EXPECT_EQ(contents(dir.file("hard2")), "shared");
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat(dir.file("loop1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // A compression method answers -1 and puts the reason on the console.
  ImagingServer s;
  const int32_t h = s.Create_Black(8, 8);
  Console::instance().start();
  Console::instance().take();
  EXPECT_EQ(s.Huffman_Compression(dir.file("no-folder/x.huf"), h), -1);
  EXPECT_NE(Console::instance().take().find("No such file"), std::string::npos);
  Console::instance().stop();
  s.Delete_Image(h);
}

// A save removes the temporary files that killed saves left in its folder:
// old ones of our naming that no save holds; a fresh one, one that a save
// under way holds and other files stay.
TEST(HostileFiles, SaveRemovesStaleTemporaries) {
  TempDir dir;
  const std::string stale = dir.file(".qelt-write-abc123"), held = dir.file(".qelt-write-def456"),
                    fresh = dir.file(".qelt-write-ghi789"), other = dir.file(".qelt-write-other");
  for (const std::string& p : {stale, held, fresh, other}) putFile(p, "left over");
  const struct timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
  for (const std::string& p : {stale, held, other}) ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
  const int lock = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  ASSERT_EQ(writeError(dir.file("saved"), "saved"), "");
  ::close(lock);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(contents(dir.file("saved")), "saved");
}

namespace {

// A BYTE image of `rows` x `cols` holding one 5 x 5 object of 1s at rows and
// columns 2 to 6, the rest 0.
Image oneObject(int rows, int cols) {
  Image im;
  EXPECT_TRUE(Image::make(im, 1, rows, cols, BYTE));
  im.bands[0](cv::Rect(2, 2, 5, 5)).setTo(1);
  return im;
}

// A server answer: whether it gave a result, and the reason it gave when not.
struct Answer {
  bool ok = false;
  std::string why;
};

template <class F>
Answer ask(F&& run) {
  lastFailureReason().clear();
  Answer a;
  a.ok = run();
  a.why = lastFailureReason();
  return a;
}

}  // namespace

// Values that once reached a library assertion, gave an all-black image or
// were quietly read as something else: each is refused with its reason,
// next to the nearest values that are taken.
TEST(HostileValues, RefusedWithTheirReasons) {
  TempDir dir;
  ImagingServer s;
  const int32_t ramp = putImage(greyRamp(24, 20));  // larger side 24; 6 x 5 blocks of 4 x 4
  Image wide = greyRamp(24, 20);
  wide.bands[0] = convertBand(wide.bands[0], SHORT);
  wide.dataType = SHORT;
  const int32_t shortRamp = putImage(std::move(wide));
  const int32_t object = putImage(oneObject(12, 10));
  auto image = [&](int32_t h) {
    if (h > 0) s.Delete_Image(h);
    return h > 0;
  };
  auto canny = [&](double var) {
    int32_t mag = 0, dir = 0;
    const int32_t e = s.Canny_Filter(ramp, 1, 2, var, mag, dir);
    image(mag);
    image(dir);
    return image(e);
  };
  auto boieCox = [&](double var) {
    int32_t thr = 0, hyst = 0;
    const int32_t e = s.Boiecox_Filter(ramp, var, 1, 1, 0, 2, 0.5, thr, hyst);
    image(thr);
    image(hyst);
    return image(e);
  };
  auto vq = [&](int codes) { return s.Vq_Compression(ramp, dir.file("vq"), 1, 0, 20, "", codes, 4, 4) > 0; };
  auto halftone = [&](int32_t h, int maxval) { return image(s.QELThalftone(h, 1, maxval, 0.5f, 1, 0)); };
  auto jpeg = [&](const std::string& table) {
    return s.JPEG_Compression(dir.file("j"), ramp, 75, 0, 0, 0, 0, table) > 0;
  };
  // Each feature method at a point; the array answers must not be empty.
  auto features = [&](int r, int c) {
    bool all = true;
    all &= s.Area(object, r, c) > 0;
    all &= !s.CentroID(object, r, c).isEmpty();
    all &= s.Perimeter(object, r, c) > 0;
    all &= s.Thinness(object, r, c) > 0;
    all &= s.Aspect(object, r, c) > 0;
    all &= !s.Rst_invariant(object, r, c).isEmpty();
    all &= !s.Projection(object, r, c, 4, 4).isEmpty();
    all &= !s.Hist_Feature(object, object, r, c).isEmpty();
    all &= !s.TextureFeature(object, object, r, c, 1, 1).isEmpty();
    all &= !s.Spectral_feature(object, object, 2, 2, r, c).isEmpty();
    return all;
  };
  // A failure of any method of the group leaves its reason; the features
  // must fail one and all (each sets the same reason).
  auto noFeature = [&](int r, int c) {
    bool none = true;
    none &= s.Area(object, r, c) == 0;
    none &= s.CentroID(object, r, c).isEmpty();
    none &= s.Orientation(object, r, c) == 0;
    none &= s.Perimeter(object, r, c) == 0;
    none &= s.euler(object, r, c) == 0;
    none &= s.Thinness(object, r, c) == 0;
    none &= s.Aspect(object, r, c) == 0;
    none &= s.Rst_invariant(object, r, c).isEmpty();
    none &= s.Projection(object, r, c, 4, 4).isEmpty();
    none &= s.Hist_Feature(object, object, r, c).isEmpty();
    none &= s.TextureFeature(object, object, r, c, 1, 1).isEmpty();
    none &= s.Spectral_feature(object, object, 2, 2, r, c).isEmpty();
    return !none;
  };
  const std::string positive = "variance must be positive", tooLarge = "variance too large: its standard deviation exceeds the image's larger side";
  const std::string codebook = "codebook larger than the number of training vectors";
  const std::string maximum = "maximum value above what the image's data type holds";
  const std::string outside = "the point lies outside the image";
  struct Case {
    std::string what;
    std::function<bool()> run;
    std::string reason;  // empty: the value is taken
  };
  const Case cases[] = {
      {"Canny var 1", [&] { return canny(1); }, ""},
      {"Canny var 576 (deviation = larger side)", [&] { return canny(576); }, ""},
      {"Canny var 577", [&] { return canny(577); }, tooLarge},
      {"Canny var 1e300", [&] { return canny(1e300); }, tooLarge},
      {"Canny var inf", [&] { return canny(kInf); }, positive},
      {"Canny var NaN", [&] { return canny(kNaN); }, positive},
      {"Canny var 0", [&] { return canny(0); }, positive},
      {"Canny var -1", [&] { return canny(-1); }, positive},
      {"Boie-Cox var 2", [&] { return boieCox(2); }, ""},
      {"Boie-Cox var 576", [&] { return boieCox(576); }, ""},
      {"Boie-Cox var 577", [&] { return boieCox(577); }, tooLarge},
      {"Boie-Cox var 1e300", [&] { return boieCox(1e300); }, tooLarge},
      {"Boie-Cox var inf", [&] { return boieCox(kInf); }, positive},
      {"Boie-Cox var NaN", [&] { return boieCox(kNaN); }, positive},
      {"Boie-Cox var 0", [&] { return boieCox(0); }, positive},
      {"Boie-Cox var -1", [&] { return boieCox(-1); }, positive},
      {"VQ 30 codes from 30 blocks", [&] { return vq(30); }, ""},
      {"VQ 31 codes from 30 blocks", [&] { return vq(31); }, codebook},
      {"VQ 1000 codes from 30 blocks", [&] { return vq(1000); }, codebook},
      {"halftone BYTE to 255", [&] { return halftone(ramp, 255); }, ""},
      {"halftone BYTE to 256", [&] { return halftone(ramp, 256); }, maximum},
      {"halftone BYTE to 32767", [&] { return halftone(ramp, 32767); }, maximum},
      {"halftone BYTE to 40000", [&] { return halftone(ramp, 40000); }, maximum},
      {"halftone SHORT to 32767", [&] { return halftone(shortRamp, 32767); }, ""},
      {"halftone SHORT to 32768", [&] { return halftone(shortRamp, 32768); }, maximum},
      {"JPEG without a table file", [&] { return jpeg(""); }, ""},
      {"JPEG with a missing table file", [&] { return jpeg(dir.file("absent.txt")); },
       "quantisation table file " + dir.file("absent.txt") + ": no such file"},
      {"features inside the object", [&] { return features(4, 4); }, ""},
      {"features above the image", [&] { return noFeature(-1, 4); }, outside},
      {"features below the image", [&] { return noFeature(12, 4); }, outside},
      {"features right of the image", [&] { return noFeature(4, 10); }, outside},
      {"features far outside", [&] { return noFeature(INT32_MIN, INT32_MAX); }, outside},
      {"features on the background", [&] { return noFeature(0, 0); },
       "the point lies on the background (0)"},
  };
  for (const Case& c : cases) {
    const Answer a = ask(c.run);
    EXPECT_EQ(a.ok, c.reason.empty()) << c.what;
    EXPECT_EQ(a.why, c.reason) << c.what;
  }
}

// One rule for window sizes: every window filter, the median ones and the
// Shen-Castan window included, takes even sizes, centred at size/2 (the
// window reaches one pixel further up and left); only masks built around a
// centre weight refuse them. The even mean is the normalised all-ones mask
// of the same size, the even median the alpha-trimmed mean keeping the two
// middle values.
TEST(HostileValues, EvenWindowsAreTakenByEveryWindowFilter) {
  ImagingServer s;
  const int32_t h = putImage(greyRamp(9, 7));
  auto band = [&](int32_t r) {
    EXPECT_GT(r, 0);
    cv::Mat m;
    if (r > 0) getImage(r)->bands[0].convertTo(m, CV_64F);
    return m;
  };
  for (int size : {2, 4}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::vector<double> ones(size_t(size * size), 1.0);
    int32_t zero = 0;
    const std::pair<const char*, std::function<int32_t()>> taken[] = {
        {"Mean", [&] { return s.Mean_Filter(h, size); }},
        {"Geometric", [&] { return s.Geometric_Filter(h, size); }},
        {"Harmonic", [&] { return s.Harmonic_Filter(h, size); }},
        {"Contra", [&] { return s.Contra_Filter(h, size, 1); }},
        {"Ypmean", [&] { return s.Ypmean_Filter(h, size, 2); }},
        {"Median", [&] { return s.Median_Filter(h, size); }},
        {"Adapt_Median", [&] { return s.Adapt_Median_Filter(h, size + 2); }},
        {"Minimum", [&] { return s.Minimum_Filter(h, size); }},
        {"Midpoint", [&] { return s.Midpoint_Filter(h, size); }},
        {"Maximum", [&] { return s.Maximum_Filter(h, size); }},
        {"Alpha", [&] { return s.Alpha_Filter(h, size, 1); }},
        {"Mmse", [&] { return s.Mmse_Filter(h, 100, size); }},
        {"Adaptive_Contrast", [&] { return s.Adaptive_Contrast_Filter(h, 0.8, 1, size, 5, 10); }},
        {"Specify", [&] { return s.Specify_Filter(h, size, size, ones, 1); }},
        {"Shen_Castan", [&] { return s.Shen_Castan_Filter(h, 0.9, size, 1, 2, 1, zero); }},
    };
    for (const auto& [name, run] : taken) EXPECT_GT(run(), 0) << name;
    // A mask of ones is the mean's window turned half round about its centre
    // cell (size / 2), since the convolution flips it: the mean of the image
    // turned half round, turned back.
    Image turned = greyRamp(9, 7);
    cv::flip(greyRamp(9, 7).bands[0], turned.bands[0], -1);
    cv::Mat meanTurned;
    cv::flip(band(s.Mean_Filter(putImage(std::move(turned)), size)), meanTurned, -1);
    EXPECT_EQ(cv::norm(meanTurned, band(s.Specify_Filter(h, size, size, ones, 1)), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(band(s.Median_Filter(h, size)), band(s.Alpha_Filter(h, size, size * size / 2 - 1)),
                       cv::NORM_INF),
              0);
    lastFailureReason().clear();
    EXPECT_EQ(s.Gaussian_Blur_Filter(h, size + 2), 0);
    EXPECT_EQ(lastFailureReason(), "window size must be odd");
    lastFailureReason().clear();
    EXPECT_EQ(s.HighBoost(h, size + 2, 20, 0), 0);
    EXPECT_NE(lastFailureReason().find("must be odd"), std::string::npos) << lastFailureReason();
  }
}

// The circle takes only its diameter and the square only its side: the
// sizes they do not have play no part, whatever they hold (the analysis
// dialog passes its hidden lists along). A size an element has is checked.
TEST(HostileValues, StructuringElementsIgnoreTheSizesTheyDoNotHave) {
  ImagingServer s;
  const int32_t h = putImage(greyRamp(11, 13));
  auto erode = [&](int32_t kType, int32_t ksize, int32_t height, int32_t width) {
    cv::Mat m;
    const int32_t r = s.MorphErode(h, kType, ksize, height, width);
    if (r > 0) m = getImage(r)->bands[0].clone();
    return m;
  };
  const cv::Mat circle = erode(1, 5, 3, 3), square = erode(2, 3, 3, 3);
  ASSERT_FALSE(circle.empty());
  ASSERT_FALSE(square.empty());
  const std::pair<int32_t, int32_t> unused[] = {{0, 0}, {-7, 100000}, {INT32_MAX, INT32_MIN}};
  for (const auto& [a, b] : unused) {
    const cv::Mat c = erode(1, 5, a, b);
    ASSERT_FALSE(c.empty()) << a << " " << b;
    EXPECT_EQ(cv::norm(c, circle, cv::NORM_INF), 0) << a << " " << b;
    const cv::Mat q = erode(2, 3, a, 3);
    ASSERT_FALSE(q.empty()) << a;
    EXPECT_EQ(cv::norm(q, square, cv::NORM_INF), 0) << a;
  }
  EXPECT_TRUE(erode(2, 3, 3, 0).empty());
  EXPECT_TRUE(erode(3, 3, 3, 256).empty());
  EXPECT_TRUE(erode(4, 3, -1, 1).empty());
}
