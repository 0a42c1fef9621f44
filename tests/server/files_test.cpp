// The server's writers and readers outside the image formats (the
// classifier's output, meshes, feature files, compressed-data files) and the
// decoders' bombs: every writer by the one write path, every reader no
// further than its format says.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <tiffio.h>

#include <opencv2/core.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Sanitizers.h"
#include "server/Store.h"
#include "server/io/ImageIO.h"
#include "server/io/JpegScans.h"
#include "server/ops/features/classify.h"
#include "server/ops/lossy/lossy.h"
#include "tests/server/file_bytes.h"
#include "tests/server/temp_dir.h"
#include "tests/support/child_process.h"
#include "tests/support/hostile_files.h"
#include "tests/support/libjpeg_coding.h"

using namespace qelt;
using qelt::test::fileText;
using qelt::test::putText;
using qelt::test::SpecialFiles;
using qelt::test::TempDir;

namespace {

// ---- feature files -----------------------------------------------------------

std::string featureHeader() {
  return "Qeltbench feature file for image with 1 band\r\n1. Image name    \r\n"
         "2. Object's row coordinate    \r\n3. Object's column coordinate    \r\n"
         "4. Histo_Mean    \r\n5. Thinness    \r\n"
         "*** END OF HEADER; CLASS (optional) SHOWN AT THE END OF DATA ***\r\n\r\n";
}

std::string featureRecord(const std::string& name, double a, double b, const std::string& cls) {
  std::ostringstream os;
  os << name << " 1 2 " << a << ' ' << b << ' ' << cls << "\r\n\r\n";
  return os.str();
}

// A training file of two classes and a test file of two records.
struct FeatureFiles {
  std::string training, test;
  explicit FeatureFiles(const TempDir& dir) {
    training = dir.file("training.txt");
    test = dir.file("test.txt");
    putText(training, featureHeader() + featureRecord("a", 1, 1, "near") + featureRecord("b", 9, 9, "far"));
    putText(test, featureHeader() + featureRecord("c", 1, 2, "") + featureRecord("d", 8, 9, ""));
  }
};

// What the console said while `run` ran.
template <class F>
std::string consoleOf(F&& run) {
  Console::instance().start();
  Console::instance().take();
  run();
  std::string said = Console::instance().take();
  Console::instance().stop();
  return said;
}

// The writers under test: each writes its file at `path`; true on success.
struct Writer {
  const char* name;
  std::function<bool(ImagingServer&, const std::string& path)> write;
};

std::vector<Writer> writers(const FeatureFiles& features) {
  return {
      {"classifier output",
       [&](ImagingServer& s, const std::string& path) {
         return s.NearestNeighborClassify(features.test, features.training, path, 0, 0, 0, 1, 1, 3) == 0;
       }},
      {"mesh file",
       [](ImagingServer& s, const std::string& path) {
         const int32_t mesh = s.Create_Mesh_Sine(3, 4);
         return s.Mesh_To_File(path, mesh).number() == 1.0;
       }},
  };
}

}  // namespace

// The classifier's output and the mesh file are written as images are:
// special files, loops and hard links refused with the reason on the
// console and left as they were; a link followed; the mode of a file
// replaced kept.
TEST(ServerWriters, FollowTheRulesOfEveryWriter) {
  TempDir dir;
  const FeatureFiles features(dir);
  ImagingServer s;
  for (const Writer& w : writers(features)) {
    SCOPED_TRACE(w.name);
    TempDir out;
    const SpecialFiles special(out.path.string());
    struct Refusal {
      std::string path, reason;
      char kind;
    } refused[] = {{special.fifo, "not a regular file", 'p'},
                   {special.device, "not a regular file", 'c'},
                   {special.loop, "symbolic links", 'l'},
                   {special.hardLinked, "hard links", 'f'},
                   {out.file("no-folder/x"), "No such file", '-'}};
    for (const Refusal& r : refused) {
      if (r.path.empty()) continue;
      SCOPED_TRACE(r.path);
      bool ok = true;
      const std::string said = consoleOf([&] { ok = w.write(s, r.path); });
      EXPECT_FALSE(ok);
      EXPECT_NE(said.find(r.reason), std::string::npos) << said;
      EXPECT_EQ(SpecialFiles::kind(r.path), r.kind);
    }
    EXPECT_EQ(fileText(special.hardLink2), "shared");

    for (mode_t mode : {mode_t(0600), mode_t(0444)}) {
      const std::string file = out.file("kept" + std::to_string(mode));
      putText(file, "old");
      ASSERT_EQ(::chmod(file.c_str(), mode), 0);
      const std::string link = out.file("link" + std::to_string(mode));
      ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
      EXPECT_TRUE(w.write(s, link));
      EXPECT_EQ(SpecialFiles::kind(link), 'l');
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_NE(fileText(file), "old");
    }
  }
}

// A write that a kill cut short leaves its temporary file; the next write in
// that folder removes it.
TEST(ServerWriters, RemoveWhatAKilledWriteLeft) {
  TempDir dir;
  const FeatureFiles features(dir);
  ImagingServer s;
  for (const Writer& w : writers(features)) {
    SCOPED_TRACE(w.name);
    TempDir out;
    const std::string stale = out.file(".qelt-write-k1ll3d");
    putText(stale, "half a file");
    const struct timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
    EXPECT_TRUE(w.write(s, out.file("result")));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(out.entries(), 1u);
  }
}

TEST(ServerWriters, AFullDiskLeavesTheOldFile) {
  test::SmallDisk disk(64);
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  TempDir dir;
  const FeatureFiles features(dir);
  ImagingServer s;
  for (const Writer& w : writers(features)) {
    SCOPED_TRACE(w.name);
    const std::string file = disk.file(std::string(w.name) + ".old");
    putText(file, "old");
    disk.fill();
    bool ok = true;
    const std::string said = consoleOf([&] { ok = w.write(s, file); });
    EXPECT_FALSE(ok);
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    EXPECT_EQ(fileText(file), "old");
    std::remove(disk.file(".filler").c_str());
  }
}

// ---- readers that read no further than they need -------------------------------

namespace {

// Bytes read while `run` ran.
template <class F>
uint64_t bytesReadBy(F&& run) {
  const uint64_t before = test::bytesReadSoFar();
  run();
  return test::bytesReadSoFar() - before;
}

constexpr uint64_t kHugeFile = uint64_t(1000) << 20;

}  // namespace

// A decoder reads a file's header first: a file of zeros is not one of ours,
// and a container's size must be the file's; a JPEG stream ends at its EOI.
TEST(CompressedFiles, AreReadNoFurtherThanTheirHeadersSay) {
  TempDir dir;
  ImagingServer s;
  const std::string zeros = dir.file("zeros"), lying = dir.file("lying"), jpeg = dir.file("jpeg");
  test::sparseFile(zeros, kHugeFile);
  // A Huffman container whose header claims a 10-byte payload.
  const int32_t im = s.Create_Black(8, 8);
  ASSERT_GT(s.Huffman_Compression(dir.file("small.huf"), im), 0);
  std::string head = fileText(dir.file("small.huf"));
  test::sparseFile(lying, kHugeFile, head);
  // JPEG streams that start well and then hold only zeros: a segment of no
  // length, and bytes outside any segment.
  const std::string stray = dir.file("stray");
  test::sparseFile(jpeg, kHugeFile, "\xff\xd8\xff\xe0");
  test::sparseFile(stray, kHugeFile, std::string("\xff\xd8\xff\x00", 4));
  struct Case {
    std::string path;
    std::function<int32_t()> decode;
  } cases[] = {
      {zeros, [&] { return s.Huffman_deCompression(zeros); }},
      {zeros, [&] { return s.DynRLC_deCompression(zeros); }},
      {zeros, [&] { return s.JPEG_deCompression(zeros, 256, 0, 0, 0, 0); }},
      {lying, [&] { return s.Huffman_deCompression(lying); }},
      {jpeg, [&] { return s.JPEG_deCompression(jpeg, 256, 0, 0, 0, 0); }},
      {stray, [&] { return s.JPEG_deCompression(stray, 256, 0, 0, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int32_t got = 0;
    EXPECT_LT(bytesReadBy([&] { got = c.decode(); }), uint64_t(1) << 20);
    EXPECT_EQ(got, -1);
  }
  s.Delete_Image(im);
}

TEST(FeatureFiles, AreReadALineAtATimeAndHeldToTheMemoryLimit) {
  TempDir dir;
  ImagingServer s;
  const FeatureFiles features(dir);
  const std::string zeros = dir.file("zeros.txt");
  test::sparseFile(zeros, kHugeFile);
  int32_t status = 0;
  EXPECT_LT(bytesReadBy([&] {
              status = s.NearestNeighborClassify(zeros, features.training, dir.file("out"), 0, 0, 0, 1, 1, 3);
            }),
            uint64_t(64) << 20);
  EXPECT_EQ(status, classify::FILE_ERROR);

  // Records beyond what the memory limit lets the classifier hold (half of
  // it for both files) are refused as a lack of memory.
  std::string many = featureHeader();
  for (int i = 0; i < 4000; ++i) {
    std::string name = "r";
    name += std::to_string(i);
    many += featureRecord(name, i % 7, i % 5, i % 2 ? "odd" : "even");
  }
  putText(dir.file("many.txt"), many);
  const uint64_t limit = io::maxImageBytes();
  io::setMaxImageBytes(uint64_t(1) << 20);
  EXPECT_EQ(s.NearestNeighborClassify(features.test, dir.file("many.txt"), dir.file("out"), 0, 0, 0, 1, 1, 3),
            classify::NO_MEMORY);
  io::setMaxImageBytes(limit);
  EXPECT_EQ(s.NearestNeighborClassify(features.test, dir.file("many.txt"), dir.file("out"), 0, 0, 0, 1, 1, 3),
            classify::OK);
}

TEST(MeshFiles, AreReadNoFurtherThanTheirPoints) {
  TempDir dir;
  ImagingServer s;
  const std::string mesh = "QELT-MESH 1\ncolumns 2 rows 2\nframe 0 0\n0 0\n8 0\n0 8\n8 8\n";
  putText(dir.file("good.mesh"), mesh + "\n\n  \n");
  const int32_t good = s.File_To_Mesh(dir.file("good.mesh"));
  ASSERT_NE(good, 0);
  EXPECT_EQ(s.Get_Mesh_Points(good).array(), (std::vector<double>{2, 2, 0, 0, 8, 0, 0, 8, 8, 8}));
  // The points, then 60 MB of something else.
  test::sparseFile(dir.file("padded.mesh"), uint64_t(60) << 20, mesh);
  test::sparseFile(dir.file("zeros.mesh"), uint64_t(60) << 20);
  for (const char* name : {"padded.mesh", "zeros.mesh"}) {
    SCOPED_TRACE(name);
    int32_t got = 1;
    EXPECT_LT(bytesReadBy([&] { got = s.File_To_Mesh(dir.file(name)); }), uint64_t(1) << 20);
    EXPECT_EQ(got, 0);
  }
  const SpecialFiles special(dir.path.string());
  EXPECT_EQ(s.File_To_Mesh(special.fifo), 0);
  EXPECT_EQ(s.File_To_Mesh("/dev/zero"), 0);
}

// ---- undefined behaviour ----------------------------------------------------------

// Float samples of a few denormals: the working scale 255 / (hi - lo) is
// beyond a float, so it is made in double. Each of the 16 levels k * hi / 15
// maps to working level 17 k, and back.
TEST(DynRLC, RoundTripsTinyFloatSamples) {
  Image im;
  ASSERT_TRUE(Image::make(im, 1, 4, 4, FLOAT));
  const float hi = 1.5e-43f;
  for (int k = 0; k < 16; ++k) im.bands[0].at<float>(k / 4, k % 4) = static_cast<float>(k * double(hi) / 15);
  const std::optional<Image> back = dynRlcDecompress(dynRlcCompress(im, 0));
  ASSERT_TRUE(back);
  for (int k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    const double want = im.bands[0].at<float>(k / 4, k % 4);
    EXPECT_NEAR(back->bands[0].at<float>(k / 4, k % 4), want, 1.5e-45);
  }
}

TEST(NewImage, RefusesSizesWhoseProductOverflows) {
  ImagingServer s;
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const int32_t cases[][3] = {{kMax, kMax, kMax}, {kMax, kMax, 1}, {1, kMax, kMax}, {-kMax, kMax, kMax},
                              {kMax, -kMax, -kMax}, {0, kMax, kMax}};
  for (const auto& c : cases) EXPECT_EQ(s.New_Image(IF_ELT, CF_GRAY, c[0], c[1], c[2], BYTE, REAL), 0);
  const int32_t ok = s.New_Image(IF_ELT, CF_GRAY, 3, 5, 7, BYTE, REAL);
  EXPECT_NE(ok, 0);
  s.Delete_Image(ok);
}

// ---- JPEG bombs -------------------------------------------------------------------

namespace {

// `grey` coded by libjpeg at quality 90: arithmetic or Huffman coding,
// sequential or progressive.
std::vector<uint8_t> jpegOf(const cv::Mat& grey, bool arith, bool progressive) {
  return test::libjpegOf({grey}, {.arithmetic = arith, .progressive = progressive});
}

cv::Mat noise(int rows, int cols) {
  cv::Mat m(rows, cols, CV_8U);
  cv::randu(m, 0, 256);
  return m;
}

// The image the reader makes of `bytes`, or its reason.
std::string readReason(const std::vector<uint8_t>& bytes, std::optional<Image>* im = nullptr) {
  std::string why;
  std::optional<Image> got = io::readImageMemory(bytes, &why);
  if (im) *im = std::move(got);
  return why;
}

}  // namespace

// Arithmetic coding and progressive scans cost next to nothing per block:
// the coefficients a file's scans visit are held to what its bytes may pay
// for.
TEST(JpegBombs, FlatImagesLargerThanTheirBytesAreRefused) {
  struct Case {
    int side;
    bool arith, progressive;
  } cases[] = {{4096, true, false}, {2048, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    const std::vector<uint8_t> flat =
        jpegOf(cv::Mat(c.side, c.side, CV_8U, cv::Scalar(128)), c.arith, c.progressive);
    if (flat.empty()) GTEST_SKIP() << "this libjpeg does not code arithmetically";
    ASSERT_LT(flat.size(), io::walkJpegStream(flat).work / io::kMaxJpegWorkPerByte)
        << "the fixture no longer shows the fault";
    std::optional<Image> im;
    const std::string why = readReason(flat, &im);
    EXPECT_FALSE(im);
    const std::string side = std::to_string(c.side);
    EXPECT_NE(why.find(side + " x " + side + " pixels, more than its"), std::string::npos) << why;
    EXPECT_THROW(jpegDecompress(flat, JpegDecodeParams{}), BadInput);
  }
}

// Arithmetic-coded files within the bound decode as their Huffman-coded
// twins (the same coefficients); cut short, they are refused at the end of
// their data by both decoders, not decoded on from zeros.
TEST(JpegBombs, ArithmeticCodedFilesDecodeAsTheirHuffmanTwinsAndCutOnesAreRefused) {
  const cv::Mat grey = noise(256, 48);
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    const std::vector<uint8_t> whole = jpegOf(grey, true, progressive);
    if (whole.empty()) GTEST_SKIP() << "this libjpeg does not code arithmetically";
    std::optional<Image> im;
    EXPECT_EQ(readReason(whole, &im), "");
    ASSERT_TRUE(im);
    std::optional<Image> huffman;
    readReason(jpegOf(grey, false, progressive), &huffman);
    ASSERT_TRUE(huffman);
    EXPECT_EQ(cv::norm(im->bands[0], huffman->bands[0], cv::NORM_INF), 0);
    EXPECT_TRUE(jpegDecompress(whole, JpegDecodeParams{}));
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 3);
    const std::string why = readReason(cut, &im);
    EXPECT_FALSE(im);
    EXPECT_NE(why.find("damaged or cut short"), std::string::npos) << why;
    EXPECT_FALSE(jpegDecompress(cut, JpegDecodeParams{}));
  }
}

// ---- TIFF tiles and codings ---------------------------------------------------------

namespace {

// Writes a grey 8-bit TIFF of w x h pixels coded by `compression`: the n
// bytes as each of its tiles of tw x th, or, when tw is 0, as each of its
// strips of th rows (one strip when th is 0 too). Answers false when this
// libtiff lacks the coding or the file cannot be made.
bool writeGreyTiff(const std::string& path, uint32_t w, uint32_t h, uint32_t tw, uint32_t th,
                   uint16_t compression, const uint8_t* bytes, size_t n) {
  if (!TIFFIsCODECConfigured(compression)) return false;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (tw) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
    TIFFSetField(t, TIFFTAG_TILELENGTH, th);
    for (uint32_t k = 0; k < TIFFNumberOfTiles(t); ++k)
      TIFFWriteEncodedTile(t, k, const_cast<uint8_t*>(bytes), static_cast<tmsize_t>(n));
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, th ? th : h);
    for (uint32_t k = 0; k < TIFFNumberOfStrips(t); ++k)
      TIFFWriteEncodedStrip(t, k, const_cast<uint8_t*>(bytes), static_cast<tmsize_t>(n));
  }
  TIFFClose(t);
  return true;
}

// A grey 8-bit TIFF of w x h pixels in one tile of tw x th (or one strip
// when tw is 0) of zeros, coded by `compression`; empty when this libtiff
// lacks the coding.
std::vector<uint8_t> zeroTiff(const std::string& path, uint32_t w, uint32_t h, uint32_t tw, uint32_t th,
                              uint16_t compression) {
  const std::vector<uint8_t> zeros(tw ? size_t(tw) * th : size_t(w) * h, 0);
  if (!writeGreyTiff(path, w, h, tw, th, compression, zeros.data(), zeros.size())) return {};
  const std::string text = fileText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

TEST(TiffBombs, TilesAreBoundedByTheirImageAndEveryCodingByItsRatio) {
  TempDir dir;
  struct Case {
    const char* what;
    uint16_t compression;
    uint32_t w, h, tw, th;
    bool read;
  } cases[] = {
      // 24 x 24 pixels in a tile of 4096 x 2048 (8 MB decoded).
      {"ZSTD tile", COMPRESSION_ZSTD, 24, 24, 4096, 2048, false},
      {"LZMA tile", COMPRESSION_LZMA, 24, 24, 4096, 2048, false},
      {"Deflate tile", COMPRESSION_ADOBE_DEFLATE, 24, 24, 4096, 2048, false},
      // 8 MB of zeros in a strip of a kilobyte or so.
      {"ZSTD strip", COMPRESSION_ZSTD, 4096, 2048, 0, 0, false},
      {"LZMA strip", COMPRESSION_LZMA, 4096, 2048, 0, 0, false},
      // What real files do: a small image in a 256 x 256 tile, a tile to
      // the next multiple of 16, a strip of a sensible ratio.
      {"small image, 256 x 256 tile", COMPRESSION_ADOBE_DEFLATE, 24, 24, 256, 256, true},
      {"tile to the next 16", COMPRESSION_ZSTD, 33, 17, 48, 32, true},
      {"ZSTD strip of 64 x 64", COMPRESSION_ZSTD, 64, 64, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = zeroTiff(dir.file("t.tif"), c.w, c.h, c.tw, c.th, c.compression);
    if (bytes.empty()) continue;  // coding not in this libtiff
    std::optional<Image> im;
    const std::string why = readReason(bytes, &im);
    EXPECT_EQ(im.has_value(), c.read) << why << " (" << bytes.size() << " bytes)";
    if (im) {
      EXPECT_EQ(im->cols(), static_cast<int>(c.w));
      EXPECT_EQ(im->rows(), static_cast<int>(c.h));
      EXPECT_EQ(cv::countNonZero(im->bands[0]), 0);
    }
  }
}

namespace {

// A grey 8-bit Deflate TIFF of w x h zeros in strips of `side` rows, or in
// tiles of `side` a side, written by libtiff; with `shared`, every strip's
// or tile's offset is then made the first one's (the byte counts are all
// the same: the same zeros coded the same way). Its bytes, and the byte
// count of one strip or tile; empty when this libtiff lacks Deflate.
std::pair<std::vector<uint8_t>, uint64_t> zeroPiecesTiff(const std::string& path, uint32_t w, uint32_t h,
                                                          uint32_t side, bool tiled, bool shared) {
  const std::vector<uint8_t> zeros(size_t(tiled ? side : w) * side, 0);
  if (!writeGreyTiff(path, w, h, tiled ? side : 0, side, COMPRESSION_ADOBE_DEFLATE, zeros.data(), zeros.size()))
    return {};
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return {};
  const uint32_t n = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  TIFFGetField(t, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets);
  TIFFGetField(t, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
  const std::vector<uint64_t> at(offsets, offsets + n);
  const uint64_t count = counts[0];
  TIFFClose(t);
  std::vector<uint8_t> bytes = test::fileBytes(path);
  if (shared) {
    // The offsets as the file holds them (32-bit, little-endian), made the first one.
    std::vector<uint8_t> table;
    for (uint64_t o : at)
      for (int i = 0; i < 4; ++i) table.push_back(uint8_t(o >> (8 * i)));
    const auto where = std::search(bytes.begin(), bytes.end(), table.begin(), table.end());
    if (where == bytes.end()) return {};
    for (uint32_t k = 0; k < n; ++k) std::copy(table.begin(), table.begin() + 4, where + 4 * k);
    test::putFile(path, bytes);
  }
  return {bytes, count};
}

}  // namespace

// Bytes that several strips or tiles share are counted once against the
// pixel data they code: strips or tiles that all point at the bytes of one
// cannot pay for more than it can. 1024 x 2048 zeros (2 MB) need 512 bytes
// at the ratio of 4096 the codings are held to; a strip of 256 rows, or a
// tile of 256 x 256, of zeros is fewer bytes, eight strips or 32 tiles more.
TEST(TiffBombs, StripsAndTilesThatShareBytesPayForThemOnce) {
  TempDir dir;
  constexpr uint32_t kW = 1024, kH = 2048, kSide = 256;
  const uint64_t pixelBytes = uint64_t(kW) * kH;
  struct Case {
    const char* what;
    bool tiled, shared;
  } cases[] = {{"strips sharing one's bytes", false, true},
               {"tiles sharing one's bytes", true, true},
               {"strips of their own", false, false},
               {"tiles of their own", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [bytes, count] = zeroPiecesTiff(dir.file("t.tif"), kW, kH, kSide, c.tiled, c.shared);
    if (bytes.empty()) GTEST_SKIP() << "this libtiff has no Deflate";
    const uint64_t pieces = c.tiled ? (kW / kSide) * (kH / kSide) : kH / kSide;
    ASSERT_LT(count, pixelBytes / 4096) << "one strip or tile would pay for the image";
    ASSERT_GE(count * pieces, pixelBytes / 4096) << "all of them would not pay for it";
    std::optional<Image> im;
    const std::string why = readReason(bytes, &im);
    EXPECT_EQ(im.has_value(), !c.shared) << why;
    if (c.shared) {
      EXPECT_EQ(why, "its TIFF header announces 1024 x 2048 pixels (2097152 bytes of pixel data), more than "
                     "the " + std::to_string(count) + " bytes of its strips or tiles can hold");
    } else if (im) {
      EXPECT_EQ(im->rows(), int(kH));
      EXPECT_EQ(im->cols(), int(kW));
      EXPECT_EQ(cv::countNonZero(im->bands[0]), 0);
    }
    EXPECT_EQ(io::readImageFile(dir.file("t.tif"), nullptr).has_value(), !c.shared);
  }
}

// Zeros after a stream's end are never read and pay for no work: a flat
// JPEG whose blocks times scans its stream cannot pay for, and a TIFF whose
// pixels its strips cannot code, are refused however many zeros follow them
// (enough to pay by the file's size, sparse), at once and reading little.
TEST(PaddedBombs, ZerosAfterTheCodedDataPayForNothing) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    uint64_t work;  // the bytes the file would need to pay for the work
    std::string reason;
  };
  std::vector<Case> cases;
  for (auto [side, arith, progressive] : {std::tuple{4096, true, false}, std::tuple{2048, true, true},
                                          std::tuple{2048, false, true}}) {
    std::vector<uint8_t> flat = jpegOf(cv::Mat(side, side, CV_8U, cv::Scalar(128)), arith, progressive);
    if (flat.empty()) continue;  // no arithmetic coding in this libjpeg
    const uint64_t pays = io::walkJpegStream(flat).work / io::kMaxJpegWorkPerByte;
    if (flat.size() >= pays) continue;  // within the bound: nothing to show
    const std::string s = std::to_string(side);
    cases.push_back({arith ? (progressive ? "progressive arithmetic JPEG" : "arithmetic JPEG")
                           : "progressive Huffman JPEG",
                     flat, pays + 4096,
                     s + " x " + s + " pixels, more than its " + std::to_string(flat.size()) +
                         " bytes of JPEG data can hold"});
  }
  // 8 MB of zeros in a ZSTD strip of a kilobyte or so.
  const std::vector<uint8_t> tiff = zeroTiff(dir.file("z.tif"), 4096, 2048, 0, 0, COMPRESSION_ZSTD);
  if (!tiff.empty()) {
    cases.push_back({"ZSTD TIFF", tiff, (uint64_t(4096) * 2048) / 4096 + 4096,
                     "bytes of its strips or tiles can hold"});
  }
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("padded");
    test::sparseFile(path, c.data.size() + c.work, std::string(c.data.begin(), c.data.end()));
    std::string why;
    std::optional<Image> im;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_LT(bytesReadBy([&] { im = io::readImageFile(path, &why); }), c.data.size() + (uint64_t(1) << 20));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_FALSE(im);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // The same bytes in memory.
    std::vector<uint8_t> padded = c.data;
    padded.resize(c.data.size() + c.work, 0);
    EXPECT_FALSE(io::readImageMemory(padded, &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    if (c.data[0] == 0xff) {
      EXPECT_THROW(jpegDecompress(padded, JpegDecodeParams{}), BadInput);
      // Without its end-of-image marker the stream would fail where its
      // data end, after all the work: it is refused before.
      std::vector<uint8_t> noEnd(c.data.begin(), c.data.end() - 2);
      noEnd.resize(noEnd.size() + c.work, 0);
      EXPECT_EQ(readReason(noEnd), "its JPEG data are damaged or cut short (Premature end of JPEG file)");
      EXPECT_FALSE(jpegDecompress(noEnd, JpegDecodeParams{}));
    }
  }
  // A stream that pays for itself reads whatever follows it.
  std::vector<uint8_t> real = jpegOf(noise(64, 48), false, true);
  real.resize(real.size() + 100000, 0);
  std::optional<Image> im;
  EXPECT_EQ(readReason(real, &im), "");
  EXPECT_TRUE(im);
  EXPECT_TRUE(jpegDecompress(real, JpegDecodeParams{}));
}

namespace {

// A side x side grey JPEG of one value, progressive and arithmetic coded (its
// coded data take next to nothing), whose first AC scan is repeated to make
// as many scans as a stream may have; cut where its first scan's coded data
// begin. Empty when this libjpeg does not code arithmetically.
struct CutJpeg {
  std::vector<uint8_t> head, tail;
};
CutJpeg manyScanFlatJpeg(int side) {
  const std::vector<uint8_t> b = jpegOf(cv::Mat(side, side, CV_8U, cv::Scalar(128)), true, true);
  if (b.empty()) return {};
  const std::vector<test::JpegScanData> scans = test::jpegScanData(b);
  const auto at = [&](size_t k) { return b.begin() + std::ptrdiff_t(k); };
  std::vector<uint8_t> all(b.begin(), at(scans[1].end));
  for (size_t k = scans.size(); k < size_t(io::kMaxJpegScans); ++k)
    all.insert(all.end(), at(scans[0].end), at(scans[1].end));
  all.insert(all.end(), at(scans[1].end), b.end());
  const auto cut = all.begin() + std::ptrdiff_t(scans[0].begin);
  return {{all.begin(), cut}, {cut, all.end()}};
}

// Segments of `marker` (a comment or application data) holding `zeros` zero
// bytes in all.
std::vector<uint8_t> zeroSegments(uint8_t marker, uint64_t zeros) {
  std::vector<uint8_t> out;
  for (uint64_t left = zeros; left > 0;) {
    const uint64_t n = std::min<uint64_t>(left, 65533);
    out.insert(out.end(), {0xff, marker, uint8_t((n + 2) >> 8), uint8_t(n + 2)});
    out.resize(out.size() + n, 0);
    left -= n;
  }
  return out;
}

std::string textOf(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// The work a stream may cost is paid for by the coded data of its scans:
// zeros inside a scan (a hole in a sparse file, which costs no disk) and
// comment or application segments pay for nothing. A flat image of 256
// scans of 4096 x 4096 pixels whose coded data take a few bytes, with
// megabytes of zeros in its first scan or in such segments, is refused by
// the reader (from the file and from memory) and by the JPEG decoder before
// any decoding, where it would take seconds. Images of one value as our
// encoder writes them (optimised Huffman tables make their coded data runs
// of zeros) still read, to the pixel.
TEST(JpegBombs, ZerosInsideAScanAndCommentsPayForNothing) {
  constexpr int kSide = 4096;
  const CutJpeg flat = manyScanFlatJpeg(kSide);
  if (flat.head.empty()) GTEST_SKIP() << "this libjpeg does not code arithmetically";
  // The coefficients visited in each block: the DC scan (1), the first AC
  // band (1-5) 251 times, the second (6-63), the refinement to bit 1 (up to
  // 63), the DC refinement (1) and the refinement to bit 0.
  const uint64_t work = uint64_t(kSide / 8) * (kSide / 8) * (1 + 251 * 5 + 58 + 64 + 1 + 64);
  const uint64_t zeros = uint64_t(4300) << 10;
  ASSERT_GT(zeros, work / io::kMaxJpegWorkPerByte) << "the zeros would not pay if they counted";
  const std::vector<uint8_t> afterSoi(flat.head.begin() + 2, flat.head.end());
  auto segmentsFirst = [&](uint8_t marker) {
    std::vector<uint8_t> head = {0xff, 0xd8};
    const std::vector<uint8_t> segments = zeroSegments(marker, zeros);
    head.insert(head.end(), segments.begin(), segments.end());
    head.insert(head.end(), afterSoi.begin(), afterSoi.end());
    return head;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> head;
    uint64_t hole;  // zeros between head and tail
  } cases[] = {
      {"zeros inside the first scan", flat.head, zeros},
      {"comment segments of zeros", segmentsFirst(0xfe), 0},
      {"application segments of zeros", segmentsFirst(0xe1), 0},
  };
  const std::string s = std::to_string(kSide);
  const std::string reason = s + " x " + s + " pixels, more than its ";
  // Its output pass makes pixels of every block, at 32 visits a block.
  const uint64_t blocks = uint64_t(kSide / 8) * (kSide / 8);
  const std::string work256 = "decoding its 256 scans visits " + std::to_string(work) +
                              " coefficients and makes pixels of " + std::to_string(blocks) + " blocks, which need " +
                              std::to_string((work + 32 * blocks) / io::kMaxJpegWorkPerByte) +
                              " bytes of coded data, its scans hold ";
  TempDir dir;
  ImagingServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("bomb.jpg");
    test::sparseFile(path, c.head.size() + c.hole, textOf(c.head), textOf(flat.tail));
    std::vector<uint8_t> bytes = c.head;
    bytes.resize(bytes.size() + c.hole, 0);
    bytes.insert(bytes.end(), flat.tail.begin(), flat.tail.end());
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    EXPECT_FALSE(io::readImageFile(path, &why));
    EXPECT_NE(why.find(reason), std::string::npos) << why;
    EXPECT_NE(why.find(work256), std::string::npos) << why;
    EXPECT_FALSE(io::readImageMemory(bytes, &why));
    EXPECT_NE(why.find(work256), std::string::npos) << why;
    EXPECT_THROW(jpegDecompress(bytes, JpegDecodeParams{}), BadInput);
    EXPECT_EQ(server.JPEG_deCompression(path, 256, 0, 0, 0, 0), -1);
    EXPECT_NE(lastFailureReason().find(work256), std::string::npos) << lastFailureReason();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
  }
  // One value in every pixel, grey and colour, odd sizes, baseline and
  // progressive, as the JPEG coding operation writes them.
  struct Flat {
    int rows, cols, bands;
    bool progressive;
  } flats[] = {{1, 1, 1, true}, {9, 17, 3, true}, {1023, 1025, 3, true},
               {2048, 2048, 1, true}, {2048, 1536, 3, true}, {4096, 4096, 1, false}, {4096, 4096, 3, true}};
  for (const Flat& f : flats) {
    SCOPED_TRACE(std::to_string(f.rows) + " x " + std::to_string(f.cols) + " x " + std::to_string(f.bands));
    Image im;
    ASSERT_TRUE(Image::make(im, f.bands, f.rows, f.cols, BYTE));
    for (cv::Mat& b : im.bands) b.setTo(77);
    JpegEncodeParams p;
    p.optimize = true;
    p.progressive = f.progressive;
    const Bytes coded = jpegCompress(im, p);
    const std::optional<Image> back = jpegDecompress(coded, JpegDecodeParams{});
    ASSERT_TRUE(back);
    ASSERT_EQ(back->nbands(), f.bands);
    for (const cv::Mat& b : back->bands) EXPECT_EQ(cv::countNonZero(b != 77), 0);
    std::string why;
    EXPECT_TRUE(io::readImageMemory(coded, &why)) << why;
  }
}

// A stream without its end-of-image marker is refused by the JPEG decoder
// from its file as the reader refuses it, with the reason, having held no
// more than a piece of it: here a scan that runs into 1000 MB of zeros
// (sparse).
TEST(JpegBombs, AStreamWithoutItsEndIsRefusedWithTheReasonUnread) {
  TempDir dir;
  std::vector<uint8_t> jpeg = jpegOf(noise(40, 56), false, true);
  jpeg.resize(jpeg.size() - 2);  // no EOI
  const std::string path = dir.file("noend.jpg");
  test::sparseFile(path, kHugeFile, textOf(jpeg));
  const std::string reason = "its JPEG data are damaged or cut short (Premature end of JPEG file)";
  ImagingServer s;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.JPEG_deCompression(path, 256, 0, 0, 0, 0), -1);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
  EXPECT_EQ(lastFailureReason(), reason);
  std::string why;
  EXPECT_FALSE(io::readImageFile(path, &why));
  EXPECT_EQ(why, reason);
}

namespace {

// A grey 8-bit TIFF of noise, side x side in one ZSTD strip (tile 0) or one
// tile of `tile` a side; empty when this libtiff lacks ZSTD.
std::string noiseTiff(const std::string& path, uint32_t side, uint32_t tile) {
  const cv::Mat pixels = noise(int(side), int(side));
  if (!writeGreyTiff(path, side, side, tile, tile, COMPRESSION_ZSTD, pixels.data, pixels.total())) return {};
  return path;
}

}  // namespace

// The image and the buffer its strips or tiles are decoded into are held to
// the memory limit together (a buffer of up to 1 MiB aside): a strip that
// would break it is decoded a row at a time, and a tile that would is
// refused with the reason. The strip's reader runs in a child process, whose
// peak memory is its own.
TEST(TiffMemory, TheImageAndItsDecodingBufferKeepToTheLimit) {
  TempDir dir;
  constexpr uint32_t kSide = 8192;  // 64 MiB of samples
  const uint64_t image = uint64_t(kSide) * kSide;
  const std::string strip = noiseTiff(dir.file("strip.tif"), kSide, 0);
  if (strip.empty()) GTEST_SKIP() << "this libtiff has no ZSTD";
  const uint64_t old = io::maxImageBytes();
  io::setMaxImageBytes(image + (uint64_t(2) << 20));
  const std::string answer = test::inChild([&] {
    cv::setNumThreads(1);
    const long before = test::peakKiB();
    std::string why;
    const std::optional<Image> im = io::readImageFile(strip, &why);
    return std::to_string(im && im->rows() == int(kSide) ? 1 : 0) + ' ' + std::to_string(test::peakKiB() - before);
  });
  long result[2] = {0, 0};
  std::istringstream in(answer);
  EXPECT_TRUE(in >> result[0] >> result[1]) << "the child gave no answer";
  EXPECT_EQ(result[0], 1) << "the strip's image was not read";
  // The image, libtiff's and ZSTD's buffers (its window, up to 8 MiB), not
  // a second image. (AddressSanitizer's shadow and quarantined memory make
  // the peak no measure of the reader's.)
#if !defined(QELT_ADDRESS_SANITIZER)
  EXPECT_LT(uint64_t(result[1]) * 1024, image + (uint64_t(16) << 20)) << "peak KiB";
#endif
  // One tile the size of the image: twice the image, refused.
  const std::string tile = noiseTiff(dir.file("tile.tif"), 2048, 2048);
  io::setMaxImageBytes(2048 * 2048 + (uint64_t(2) << 20));
  std::string why;
  EXPECT_FALSE(io::readImageFile(tile, &why));
  EXPECT_EQ(why, "its TIFF tiles and the image need 8 MB, more than the 6 MB the reader takes "
                 "(QELT_MAX_IMAGE_BYTES)");
  io::setMaxImageBytes(old);
  EXPECT_TRUE(io::readImageFile(tile, &why)) << why;
}
