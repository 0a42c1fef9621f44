// Lossless compression wrappers: composites and their codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "bridge/QELT_OP.h"
#include "server/OpSupport.h"
#include "tests/support/hostile_files.h"

using namespace qelt;

namespace {

class LosslessWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("qelt-bl-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Image im;
    Image::make(im, 1, 12, 10, BYTE);
    cv::randu(im.bands[0], 0, 256);
    image = putImage(std::move(im));
  }
  void TearDown() override {
    op.Delete_Image(image);
    std::filesystem::remove_all(dir);
  }
  std::string path(const char* name) { return (dir / name).string(); }
  double code() { return op.Get_Last_Error().number(); }

  QELT_OP op;
  std::filesystem::path dir;
  int32_t image = 0;
};

}  // namespace

TEST_F(LosslessWrappers, CompositesGiveBackTheImage) {
  const size_t live = Store::instance().liveImages();
  std::vector<int32_t> results = {
      op.Huffman_Compression_Image(image, path("a")),
      static_cast<int32_t>(op.ZVL_Compression_Image(image, path("b")).number()),
      static_cast<int32_t>(op.BRLC_Compression_Image(image, path("c"), 255).number()),
      static_cast<int32_t>(op.DPC_Compression_Image(image, path("d"), 0.9, 7, 0, 0, 1, 1.0).number()),
  };
  ImagePtr in = getImage(image);
  for (int32_t r : results) {
    ASSERT_GT(r, 0);
    EXPECT_EQ(cv::norm(in->bands[0], getImage(r)->bands[0], cv::NORM_INF), 0);
    op.Delete_Image(r);
  }
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(Store::instance().liveImages(), live);
}

TEST_F(LosslessWrappers, DecoderFailureSaysReadImageFailedWithTheServersReason) {
  // The code is the table's "read image failed." and the reason the
  // server's, for each way a file cannot be decoded.
  ASSERT_GT(op.Huffman_Compression(image, path("huf")), 0);
  // One byte more than the header announces.
  test::putText(path("long"), test::fileText(path("huf")) + std::string(1, '\0'));
  test::putText(path("text"), "not compressed data");
  struct Case {
    const char* name;
    std::function<double()> run;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"missing Huffman", [&] { return double(op.Huffman_deCompression(path("missing"))); },
       "No such file or directory"},
      {"missing DPC", [&] { return op.DPC_deCompression(path("missing")).number(); }, "No such file or directory"},
      {"empty name", [&] { return double(op.ZVL_deCompression("")); }, "No such file or directory"},
      {"text", [&] { return op.BRLC_deCompression(path("text")).number(); },
       "its contents are not compressed data that Qeltbench writes"},
      {"Huffman data to ZVL", [&] { return double(op.ZVL_deCompression(path("huf"))); },
       "its Huffman compressed data cannot be decoded by ZVL_deCompression"},
      {"a byte too many", [&] { return double(op.Huffman_deCompression(path("long"))); },
       "the file holds 1 bytes after the compressed data its header announces"},
  };
  for (const Case& c : cases) {
    op.GetNoOfRows_Image(image);  // clears
    EXPECT_EQ(c.run(), -1) << c.name;
    EXPECT_EQ(code(), 2) << c.name;
    EXPECT_EQ(op.Get_Failure_Reason(), c.reason) << c.name;
  }
  EXPECT_EQ(op.Get_Error_String(2), "error #2: read image failed.");
  // A call that succeeds, or fails for its own reason, leaves no earlier
  // reason behind.
  EXPECT_GT(op.Huffman_deCompression(path("huf")), 0);
  EXPECT_EQ(op.Get_Failure_Reason(), "");
}

TEST_F(LosslessWrappers, FailedEncoderSkipsTheDecoder) {
  // Encode a good file, then make the encoder fail on the same path: the
  // composite must not decode the stale file.
  ASSERT_GT(op.Huffman_Compression(image, path("f")), 0);
  EXPECT_EQ(op.Huffman_Compression_Image(0, path("f")), -1);
  EXPECT_EQ(code(), 1036);
  EXPECT_EQ(op.ZVL_Compression_Image(image, path("no/such/folder")).number(), -1);
  EXPECT_EQ(code(), 1036);
  // A BYTE-only coder given a FLOAT image fails cleanly.
  int32_t f = op.Duplicate_Image(image);
  op.Cast_Image(f, FLOAT);
  EXPECT_EQ(op.BRLC_Compression_Image(f, path("g"), 255).number(), -1);
  op.Delete_Image(f);
}

TEST_F(LosslessWrappers, SaveCompressedDataCopiesTheFile) {
  int32_t r = op.Huffman_Compression_Image(image, path("h"));
  op.Save_Compressed_Data(r, path("saved"));
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(std::filesystem::file_size(path("saved")), std::filesystem::file_size(path("h")));
  op.Delete_Image(r);
}

TEST_F(LosslessWrappers, PreprocessingIsProbeCopy) {
  const size_t live = Store::instance().liveImages();
  int32_t gray = op.Binary2Gray(image);
  ASSERT_GT(gray, 0);
  EXPECT_EQ(code(), 0);
  // 3 in natural binary is 2 in Gray code; and back again.
  ImagePtr in = getImage(image), g = getImage(gray);
  const int v = in->bands[0].at<uint8_t>(0, 0);
  EXPECT_EQ(g->bands[0].at<uint8_t>(0, 0), v ^ (v >> 1));
  int32_t back = op.Gray2Binary(gray);
  EXPECT_EQ(cv::norm(in->bands[0], getImage(back)->bands[0], cv::NORM_INF), 0);
  int32_t small = op.Spatial_Quantization(image, 6, 5, 1);
  EXPECT_EQ(op.GetNoOfRows_Image(small), 6);
  for (int32_t x : {gray, back, small}) op.Delete_Image(x);
  EXPECT_EQ(Store::instance().liveImages(), live);  // the probe copies are freed
  EXPECT_EQ(op.Binary2Gray(0), 0);
  EXPECT_EQ(code(), 1);
  EXPECT_EQ(op.Spatial_Quantization(image, 0, 5, 1), 0);
  EXPECT_EQ(code(), 1036);
}
