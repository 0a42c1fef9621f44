// The entropy coders of whole images (Huffman, ZVL, DPC, dynamic and
// bit-plane run lengths) hold no more than the memory limit for images:
// an image whose file fits is coded, to the same file whatever the limit,
// and one whose file does not is refused with the bytes it would need.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <opencv2/core.hpp>

#include "server/Image.h"
#include "server/OpSupport.h"
#include "server/Sanitizers.h"
#include "server/io/ImageIO.h"
#include "server/ops/lossless/entropy.h"
#include "server/ops/lossless/lossless.h"
#include "server/ops/lossy/lossy.h"
#include "tests/server/temp_dir.h"
#include "tests/support/child_process.h"

using namespace qelt;
using qelt::test::inChild;
using qelt::test::peakKiB;

namespace {

// FNV-1a of a file: what a child process tells of the file it coded.
uint64_t digest(const Bytes& b) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

// An image of `bands` x rows x cols of `type`: a ramp across with noise of
// `noise` levels (0: none) on top, the same for the same arguments.
Image noisy(int bands, int rows, int cols, int32_t type, double noise) {
  Image im;
  EXPECT_TRUE(Image::make(im, bands, rows, cols, type));
  cv::RNG rng(uint64_t(rows) * 7919 + uint64_t(cols) * 31 + uint64_t(type));
  for (int b = 0; b < bands; ++b) {
    cv::Mat row(1, cols, CV_64F), n(1, cols, CV_64F);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) row.at<double>(0, c) = double((r * 3 + c * 5 + b * 17) % 100);
      if (noise > 0) {
        rng.fill(n, cv::RNG::UNIFORM, 0.0, noise);
        row += n;
      }
      if (type == SHORT) row -= 60;
      row.convertTo(im.bands[b].row(r), im.bands[b].type());
    }
  }
  return im;
}

struct Coder {
  const char* name;     // as refusals name it
  std::function<Bytes(const Image&)> encode;
};

Coder coder(const std::string& which) {
  if (which == "Huffman") return {"Huffman", huffmanCompress};
  if (which == "ZVL") return {"ZVL", zvlCompress};
  if (which == "DPC") return {"DPC", [](const Image& im) { return dpcCompress(im, DpcParams{}); }};
  if (which == "DPC Lloyd-Max down columns")
    return {"DPC", [](const Image& im) {
              DpcParams p;
              p.clipping = 1;
              p.bitLength = 4;
              p.origin = 3;
              p.deviation = 10;
              p.direction = 1;
              return dpcCompress(im, p);
            }};
  if (which == "dynamic run-length") return {"dynamic run-length", [](const Image& im) { return dynRlcCompress(im, 6); }};
  return {"bit-plane run-length", [](const Image& im) { return brlcCompress(im, 255); }};
}

// What coding `im` does in a child process under the memory limit `limit`:
// "coded <digest> <size> <peak KiB beyond the child's start>" or "refused
// <reason>".
std::string codeInChild(const Image& im, const std::string& which, uint64_t limit) {
  return inChild([&] {
    io::setMaxImageBytes(limit);
    const long before = peakKiB();
    try {
      const Bytes file = coder(which).encode(im);
      return "coded " + std::to_string(digest(file)) + " " + std::to_string(file.size()) + " " +
             std::to_string(peakKiB() - before);
    } catch (const std::exception& e) {
      return std::string("refused ") + e.what();
    }
  });
}

uint64_t bytesNamed(const std::string& why, const std::string& method) {
  const std::string at = "refused " + method + " coding needs ";
  EXPECT_EQ(why.rfind(at, 0), 0u) << why;
  return why.rfind(at, 0) == 0 ? std::stoull(why.substr(at.size())) : 0;
}

}  // namespace

TEST(EncoderMemory, CodeWithinTheLimitOrRefuseWithTheBytesNeeded) {
  // Under a limit of 32 MiB, in a child process: each image, whose file
  // takes a fifth of the limit or more and whose symbols with it may pass
  // it, is coded at a peak beyond the image within the limit, to the file
  // the coder writes under the default limit. Under a limit of three
  // quarters of its file, the same image is refused with the bytes it
  // needs, at least its file. Before, the coders copied the image's bytes,
  // converted whole bands to double or float, kept every symbol, the stream
  // coded from them and the file, and coded both at several times the
  // limit.
  constexpr uint64_t kLimit = uint64_t(32) << 20;
  struct Case {
    const char* coder;
    int32_t type;
    int rows, cols;
    double noise;
  };
  const Case cases[] = {
      {"Huffman", FLOAT, 2560, 4801, 0},
      {"ZVL", BYTE, 4201, 4001, 256},
      {"DPC", BYTE, 4601, 4801, 64},
      {"DPC Lloyd-Max down columns", BYTE, 4001, 4301, 64},
      {"dynamic run-length", FLOAT, 3001, 5001, 12},
      {"bit-plane run-length", BYTE, 4001, 4001, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coder);
    const Image im = noisy(1, c.rows, c.cols, c.type, c.noise);
    const Bytes whole = coder(c.coder).encode(im);
    EXPECT_GT(whole.size(), kLimit / 5) << "an image near the limit";
    const std::string text = codeInChild(im, c.coder, kLimit);
    ASSERT_EQ(text.rfind("coded ", 0), 0u) << text;
    std::istringstream in(text.substr(6));
    uint64_t sum = 0, size = 0;
    long peak = 0;
    in >> sum >> size >> peak;
    EXPECT_EQ(size, whole.size());
    EXPECT_EQ(sum, digest(whole));
#if !defined(QELT_ADDRESS_SANITIZER)
    EXPECT_LE(uint64_t(peak) * 1024, kLimit + (4 << 20)) << "bytes";
#endif
    const std::string refused = codeInChild(im, c.coder, whole.size() / 4 * 3);
    EXPECT_GE(bytesNamed(refused, coder(c.coder).name), whole.size());
    EXPECT_NE(refused.find(" bytes of working memory for a " + std::to_string(c.cols) + " x " +
                           std::to_string(c.rows) +
                           " image of 1 band, more than the memory limit for images allows "
                           "(QELT_MAX_IMAGE_BYTES)"),
              std::string::npos) << refused;
  }
}

TEST(EncoderMemory, FilesAreTheSameWhateverTheLimit) {
  // Shapes no strip or piece fits (one pixel, one row, one column, odd
  // sizes, a band longer than a piece of the run-length coder), data types
  // and band counts: under small limits, where the coders work in strips
  // and make their symbols twice, each image is coded to the file it gets
  // under the default limit, within the limit, or refused with more bytes
  // than the limit;
  // Huffman and ZVL files are those of the image's bytes coded whole.
  struct Shape {
    int bands, rows, cols;
    int32_t type;
  };
  const Shape shapes[] = {{1, 1, 1, BYTE},     {3, 1, 1, FLOAT},    {1, 1, 700, BYTE},  {1, 700, 1, SHORT},
                          {1, 37, 53, BYTE},   {3, 37, 53, BYTE},   {1, 37, 53, FLOAT}, {2, 150, 301, INTEGER},
                          {1, 613, 611, BYTE}, {1, 1, 300001, FLOAT}, {1, 300001, 1, BYTE}};
  for (const Shape& s : shapes) {
    const Image im = noisy(s.bands, s.rows, s.cols, s.type, 40);
    const bool integer = s.type != FLOAT && s.type != DOUBLE;
    for (const char* which : {"Huffman", "ZVL", "DPC", "DPC Lloyd-Max down columns", "dynamic run-length",
                              "bit-plane run-length"}) {
      const std::string w = which;
      if ((w == "DPC" && !integer) || (w == "bit-plane run-length" && s.type != BYTE)) continue;
      SCOPED_TRACE(w + " of " + std::to_string(s.bands) + " x " + std::to_string(s.rows) + " x " +
                   std::to_string(s.cols) + " of type " + std::to_string(s.type));
      const Bytes whole = coder(w).encode(im);
      if (w == "Huffman") {
        EXPECT_EQ(whole, packCodecFile(headerForImage(im, IF_HUF), huffmanEncode(imageBytes(im))));
      } else if (w == "ZVL") {
        EXPECT_EQ(whole, packCodecFile(headerForImage(im, IF_ZVL), lzwEncode(imageBytes(im))));
      }
      for (const uint64_t limit : {uint64_t(3) << 19, uint64_t(3) << 20, uint64_t(8) << 20}) {
        const std::string text = codeInChild(im, w, limit);
        if (text.rfind("refused ", 0) == 0) {
          EXPECT_GT(bytesNamed(text, coder(w).name), limit) << text;
          continue;
        }
        ASSERT_EQ(text.rfind("coded ", 0), 0u) << text;
        std::istringstream in(text.substr(6));
        uint64_t sum = 0, size = 0;
        long peak = 0;
        in >> sum >> size >> peak;
        EXPECT_EQ(sum, digest(whole)) << "limit " << limit;
#if !defined(QELT_ADDRESS_SANITIZER)
        EXPECT_LE(uint64_t(peak) * 1024, limit + (1 << 20)) << "limit " << limit;
#endif
      }
    }
  }
}

TEST(EncoderMemory, AnImageReadFromItsFileIsCodedWithinTheLimit) {
  // Huffman and ZVL of a FLOAT image read from its ELT file in a child
  // process, under a limit of 64 MiB that the image takes half of and its
  // coded file most of: the read and the coding together peak within the
  // limit and the margin the coders are allowed past it (100 MB past 512
  // MiB, scaled), to the file coded in memory. Before, the reader held the
  // whole file beside the image, and that memory stayed with the process
  // for the coder: the image's bytes once more at the peak.
  constexpr uint64_t kLimit = uint64_t(64) << 20;
  constexpr uint64_t kMargin = kLimit / 512 * 100 * 1000 * 1000 / (uint64_t(1) << 20);
  const Image im = noisy(1, 2897, 2903, FLOAT, 256);
  const uint64_t image = uint64_t(im.rows()) * im.cols() * 4;
  test::TempDir dir;
  const std::string path = dir.file("noisy.elt");
  io::writeImageFile(im, path, IF_ELT);
  for (const char* which : {"Huffman", "ZVL"}) {
    SCOPED_TRACE(which);
    const Bytes whole = coder(which).encode(im);
    EXPECT_GT(whole.size(), kLimit / 5 * 2) << "a coded file that takes much of the limit";
    EXPECT_LT(image + whole.size(), kLimit + kMargin) << "an image and its coded file that the bar allows";
    const test::Measured o = test::measuredInChild(
        [&] {
          io::setMaxImageBytes(kLimit);
          std::string why;
          const std::optional<Image> read = io::readImageFile(path, &why);
          if (!read) return "refused " + why;
          try {
            const Bytes file = coder(which).encode(*read);
            return "coded " + std::to_string(digest(file)) + " " + std::to_string(file.size());
          } catch (const std::exception& e) {
            return std::string("refused ") + e.what();
          }
        },
        60);
    ASSERT_TRUE(o.answered);
    EXPECT_EQ(o.text, "coded " + std::to_string(digest(whole)) + " " + std::to_string(whole.size()));
#if !defined(QELT_ADDRESS_SANITIZER)
    EXPECT_LE(o.peakBytes, kLimit + kMargin) << "bytes at the peak";
#endif
  }
}
