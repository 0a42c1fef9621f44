// The server's writers and readers outside the image formats (the
// classifier's output, meshes, feature files, compressed-data files) and the
// decoders' bombs: every writer by the one write path, every reader no
// further than its format says.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include <opencv2/core.hpp>

#include "server/ImagingServer.h"
#include "server/OpSupport.h"
#include "server/Store.h"
#include "server/io/ImageIO.h"
#include "server/io/JpegScans.h"
#include "server/ops/features/classify.h"
#include "server/ops/lossy/lossy.h"
#include "tests/server/temp_dir.h"
#include "tests/support/hostile_files.h"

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

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// `grey` coded by libjpeg: arithmetic or Huffman coding, sequential or
// progressive.
std::vector<uint8_t> jpegOf(const cv::Mat& grey, bool arith, bool progressive) {
  jpeg_compress_struct c;
  JpegError err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = [](j_common_ptr ci) { std::longjmp(reinterpret_cast<JpegError*>(ci->err)->jump, 1); };
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(grey.cols);
  c.image_height = static_cast<JDIMENSION>(grey.rows);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.arith_code = arith ? TRUE : FALSE;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(grey.ptr<uint8_t>(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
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
// a file's blocks times scans are held to what its bytes may stand for.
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
    // Blocks times scans beyond 256 a byte.
    const uint64_t work = uint64_t(c.side / 8) * (c.side / 8) * std::max(1, io::countJpegScans(flat));
    ASSERT_LT(flat.size(), work / 256) << "the fixture no longer shows the fault";
    std::optional<Image> im;
    const std::string why = readReason(flat, &im);
    EXPECT_FALSE(im);
    const std::string side = std::to_string(c.side);
    EXPECT_NE(why.find(side + " x " + side + " pixels, more than its"), std::string::npos) << why;
    EXPECT_FALSE(jpegDecompress(flat, JpegDecodeParams{}));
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
// bytes as its one tile of tw x th, or as its one strip when tw is 0.
// Answers false when this libtiff lacks the coding or the file cannot be made.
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
    TIFFWriteEncodedTile(t, 0, const_cast<uint8_t*>(bytes), static_cast<tmsize_t>(n));
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(bytes), static_cast<tmsize_t>(n));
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
    const uint64_t blocks = uint64_t(side / 8) * (side / 8) * std::max(1, io::countJpegScans(flat));
    if (flat.size() >= blocks / 256) continue;  // within the bound: nothing to show
    const std::string s = std::to_string(side);
    cases.push_back({arith ? (progressive ? "progressive arithmetic JPEG" : "arithmetic JPEG")
                           : "progressive Huffman JPEG",
                     flat, blocks / 256 + 4096,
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
      EXPECT_FALSE(jpegDecompress(padded, JpegDecodeParams{}));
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
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cv::setNumThreads(1);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const long before = u.ru_maxrss;
    std::string why;
    const std::optional<Image> im = io::readImageFile(strip, &why);
    getrusage(RUSAGE_SELF, &u);
    long result[2] = {im && im->rows() == int(kSide) ? 1L : 0L, u.ru_maxrss - before};
    (void)!write(pipeFds[1], result, sizeof result);
    _exit(0);
  }
  close(pipeFds[1]);
  long result[2] = {0, 0};
  EXPECT_EQ(read(pipeFds[0], result, sizeof result), static_cast<ssize_t>(sizeof result));
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(result[0], 1) << "the strip's image was not read";
  // The image, libtiff's and ZSTD's buffers (its window, up to 8 MiB), not
  // a second image. (AddressSanitizer's shadow and quarantined memory make
  // the peak no measure of the reader's.)
#if !defined(__SANITIZE_ADDRESS__)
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
