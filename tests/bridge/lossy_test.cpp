// Lossy compression wrappers: composites, families and codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <opencv2/imgproc.hpp>

#include "bridge/QELT_OP.h"
#include "server/OpSupport.h"
#include "server/ops/lossless/entropy.h"

using namespace qelt;

namespace {

// Each test gets a per-process temporary folder, a 40x48 one-band BYTE image, and that folder set
// as BridgeLossy's temporary folder, which is where the JPEG quantization table file is looked up.
class LossyWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("qelt-bly-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Image im;
    Image::make(im, 1, 40, 48, BYTE);
    cv::randu(im.bands[0], 0, 256);
    // Blurring the uniform noise with a 5x5, sigma 2 Gaussian gives neighbouring pixels similar
    // values, so the lossy round trips can be held to the PSNR floor checked below.
    cv::GaussianBlur(im.bands[0], im.bands[0], cv::Size(5, 5), 2);
    image = putImage(std::move(im));
    BridgeLossy::SetTemporaryFolder(dir.string());
  }
  void TearDown() override {
    // The folder is reset to empty before the directory is removed, so no later test is pointed at
    // a deleted folder.
    BridgeLossy::SetTemporaryFolder("");
    op.Delete_Image(image);
    std::filesystem::remove_all(dir);
  }
  std::string path(const std::string& name) { return (dir / name).string(); }
  double code() { return op.Get_Last_Error().number(); }
  // Puts the code in a known state before a call, so a test can tell whether that call sets it,
  // clears it or leaves it.
  void setCode(double c) {
    // A failed preprocessing sets 1036; a successful query clears it.
    if (c == 0) op.GetNoOfRows_Image(image);
    else op.Spatial_Quantization(image, 0, 5, 1);
  }
  // The method byte of a compressed-data file.
  int methodOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // Zero-initialised, so a file shorter than six bytes yields method 0 for the unread byte.
    char head[6] = {};
    in.read(head, 6);
    // Casting through uint8_t makes method bytes above 127 come back positive rather than as
    // negative char values.
    return static_cast<uint8_t>(head[5]);
  }
  // Some wrappers return a Variant, and its number is truncated to an int32_t handle.
  static int32_t handle(const Variant& v) { return static_cast<int32_t>(v.number()); }

  QELT_OP op;
  std::filesystem::path dir;
  int32_t image = 0;
};

}  // namespace

TEST_F(LossyWrappers, CompositesGiveBackAnImage) {
  const size_t live = Store::instance().liveImages();
  struct Case {
    const char* name;
    std::function<int32_t()> run;
  };
  // Each case runs one composite, which encodes to its own file under dir and decodes it into a
  // new image handle.
  const std::vector<Case> cases = {
      {"BTC", [&] { return op.BTC_Compression_Image(image, path("a"), 8); }},
      {"MBTC", [&] { return op.MBTC_Compression_Image(image, path("b"), 8); }},
      {"PMBTC", [&] { return op.PMBTC_Compression_Image(image, path("c"), 8); }},
      {"JPEG", [&] {
         std::string ones;  // the tables the compression dialog would have written
         // 128 entries, the same count used by the table files in
         // JpegTablesFromTheTemporaryFolder.
         for (int i = 0; i < 128; ++i) ones += "1 ";
         // Written to quant.txt in the temporary folder, which is where QuantTablePath points
         // after SetUp.
         std::ofstream(path("quant.txt")) << ones;
         return op.JPEG_Compression_Image(image, path("d"), 70, 0, 1, 1);
       }},
      {"DynRLC", [&] { return handle(op.DynRLC_Compression_Image(image, path("e"), 10)); }},
      {"Zonal", [&] { return op.Zonal_Compression_Image(image, path("f"), 16, 2, 1, 2.0, 0); }},
      {"Fractal", [&] { return op.Fractal_Compression_Image(image, path("g"), 10, 2, 3, 0, 0); }},
      {"VQ", [&] { return op.Vq_Compression_Image(image, path("h"), 4, 4, 32, 20, "", 1, 0); }},
      {"XVQ", [&] { return op.XVQ_Compression(image, 1, 1, path("i"), 2, 1, 1); }},
  };
  for (const Case& c : cases) {
    // Presetting 1036 means the check below proves each composite clears the code on success
    // rather than just leaving it.
    setCode(1036);
    const int32_t r = c.run();
    ASSERT_GT(r, 0) << c.name;
    EXPECT_EQ(code(), 0) << c.name;
    // A PSNR above 22 dB against the original shows a close reconstruction, and exact equality is
    // not expected from lossy coders.
    EXPECT_GT(cv::PSNR(getImage(image)->bands[0], getImage(r)->bands[0]), 22) << c.name;
    op.Delete_Image(r);
  }
  EXPECT_EQ(Store::instance().liveImages(), live);
}

TEST_F(LossyWrappers, DecoderFailuresAndTheirCodes) {
  const std::string missing = path("missing");
  struct Case {
    const char* name;
    std::function<double()> run;
    double result;
    double code;
    std::string reason = {};
  };
  // A decoder that cannot read its file says "read image failed." (2) and
  // keeps the server's reason; the others set 1036.
  const std::string noFile = "No such file or directory";
  // Failures are -1 for the int decoders, 0 for the Variant-returning Zonal and Fractal decoders,
  // and 0 for Transform_compression; encoder refusals give 1036 and no reason is checked for them.
  const std::vector<Case> cases = {
      {"BTC composite", [&] { return double(op.BTC_Compression_Image(image, path("x"), 1)); }, -1, 1036},
      {"MBTC_deCompression", [&] { return double(op.MBTC_deCompression(missing)); }, -1, 2, noFile},
      {"PMBTC_deCompression", [&] { return double(op.PMBTC_deCompression(missing)); }, -1, 2, noFile},
      {"JPEG_deCompression", [&] { return double(op.JPEG_deCompression(missing, 1, 0)); }, -1, 2, noFile},
      {"DynRLC_deCompression", [&] { return double(op.DynRLC_deCompression(missing)); }, -1, 2, noFile},
      {"Zonal1_deCompression", [&] { return op.Zonal1_deCompression(missing).number(); }, 0, 2, noFile},
      {"Zonal2_deCompression", [&] { return op.Zonal2_deCompression(missing).number(); }, 0, 2, noFile},
      {"Fractal_deCompression", [&] { return op.Fractal_deCompression(missing).number(); }, 0, 2, noFile},
      {"Vq_deCompression", [&] { return double(op.Vq_deCompression(missing)); }, -1, 2, noFile},
      {"Vq_deCompression of a folder", [&] { return double(op.Vq_deCompression(dir.string())); }, -1, 2,
       "it is a folder, not a file"},
      {"Zonal1_deCompression of a BTC file",
       [&] {
         // The file is valid BTC data, so the failure reason names both the coder that wrote it
         // and the decoder that was asked.
         op.BTC_Compression_Image(image, path("btc"), 8);
         return op.Zonal1_deCompression(path("btc")).number();
       },
       0, 2, "its BTC compressed data cannot be decoded by Zonal1_deCompression"},
      {"DynRLC_Compression", [&] { return double(op.DynRLC_Compression(image, path("y"), -3)); }, -1, 1036},
      {"Fractal_Compression",
       [&] { return double(op.Fractal_Compression(image, 10, 4, 2, 0, 1, 0, 5, 7, path("y"))); }, -1, 1036},
      {"Vq_Compression", [&] { return double(op.Vq_Compression(image, 4, 4, 1, 20, path("y"), "", 1, 0)); }, -1, 1036},
      {"XVQ_Compression", [&] { return double(op.XVQ_Compression(image, 2, 2, path("y"), 2, 1, 1)); }, -1, 1036},
      {"Transform_compression",
       [&] { return double(op.Transform_compression(image, path("y"), missing, 0, 0, 8, 1, 0, 2, 0, 4, 0)); }, 0, 1036},
  };
  for (const Case& c : cases) {
    // Starting each case from 0 means any 2 or 1036 seen afterwards was set by that case's call.
    setCode(0);
    EXPECT_EQ(c.run(), c.result) << c.name;
    EXPECT_EQ(code(), c.code) << c.name;
    // Cases that give no reason keep an empty string, so only the decoder failures compare the
    // text.
    if (!c.reason.empty()) EXPECT_EQ(op.Get_Failure_Reason(), c.reason) << c.name;
  }
  EXPECT_EQ(op.Get_Error_String(2), "error #2: read image failed.");
}

TEST_F(LossyWrappers, EncoderFamilies) {
  // clearing encoders clear the code whatever they answer; MBTC's is neutral.
  setCode(1036);
  // Handle 0 is no image, so the call answers -1, yet the preset 1036 ends at 0.
  EXPECT_EQ(op.PMBTC_Compression(0, 8, path("p")), -1);
  EXPECT_EQ(code(), 0);
  setCode(1036);
  EXPECT_EQ(op.Zonal1_Compression(0, 8, 2, 1, 2.0, path("p")), -1);
  EXPECT_EQ(code(), 0);
  setCode(1036);
  EXPECT_EQ(op.JPEG_Compression(0, 70, 0, 1, 1, path("p")), -1);
  EXPECT_EQ(code(), 0);
  setCode(1036);
  // A successful MBTC encode leaves the preset 1036 in place.
  EXPECT_GT(op.MBTC_Compression(image, 8, path("p")), 0);
  EXPECT_EQ(code(), 1036);
  setCode(0);
  // Failing on no image, MBTC leaves the preset 0 rather than setting a code.
  EXPECT_EQ(op.MBTC_Compression(0, 8, path("p")), -1);
  EXPECT_EQ(code(), 0);
  // Zonal decoders: only 0 is a failure.
  ASSERT_GT(op.Zonal1_Compression(image, 8, 2, 1, 2.0, path("z")), 0);
  setCode(1036);
  // A positive handle from a Zonal decoder counts as success and clears the code.
  EXPECT_GT(handle(op.Zonal1_deCompression(path("z"))), 0);
  EXPECT_EQ(code(), 0);
}

TEST_F(LossyWrappers, FailedEncoderSkipsTheDecoder) {
  // A good file on the path, then a failing encoder: the stale file is not
  // decoded.
  ASSERT_GT(op.PMBTC_Compression(image, 8, path("s")), 0);
  // Parameter 0 makes the encoder fail, so the composite answers -1 with 1036 even though the file
  // s written above could still be decoded.
  EXPECT_EQ(op.PMBTC_Compression_Image(image, path("s"), 0), -1);
  EXPECT_EQ(code(), 1036);
  ASSERT_GT(op.Zonal2_Compression(image, 8, 2, 1, 2.0, path("t")), 0);
  // The Zonal2 composite reports failure as 0, not -1.
  EXPECT_EQ(op.Zonal2_Compression_Image(image, path("t"), 8, 9, 1, 2.0), 0);
  EXPECT_EQ(code(), 1036);
  ASSERT_GT(op.BTC_Compression_Image(image, path("u"), 8), 0);
  EXPECT_EQ(op.BTC_Compression_Image(image, path("u"), 0), -1);
  EXPECT_EQ(code(), 1036);
}

TEST_F(LossyWrappers, ZonalVariantByKeepDC) {
  // keep 1 selects IF_ZON, while 0, 2 and -1 all give IF_ZON2, so only exactly 1 picks the first
  // variant.
  for (auto [keep, method] : {std::pair{1, int(IF_ZON)}, {0, int(IF_ZON2)}, {2, int(IF_ZON2)},
                              {-1, int(IF_ZON2)}}) {
    const int32_t r = op.Zonal_Compression_Image(image, path("k"), 8, 2, 1, 2.0, keep);
    ASSERT_GT(r, 0) << keep;
    // The method byte written to the file shows which variant ran.
    EXPECT_EQ(methodOf(path("k")), method) << keep;
    op.Delete_Image(r);
  }
}

TEST_F(LossyWrappers, TransformPairFromXform) {
  std::string grid;
  for (int i = 0; i < 30; ++i) grid += "16 ";
  std::ofstream(path("q.txt")) << grid;
  // kind and basis are the header's second and third parameters.
  auto pair = [&](int xform) {
    // Only xform varies between calls, and the written file is then unpacked as IF_TRCM to read
    // its header.
    const int32_t r = op.Transform_compression(image, path("w"), path("q.txt"), 0, xform, 8, 1, 0,
                                               2, 0, 4, 0);
    EXPECT_GT(r, 0) << xform;
    op.Delete_Image(r);
    auto bytes = readWholeFile(path("w"));
    std::span<const uint8_t> payload;
    // payload receives the data after the header, but only the header parameters are checked.
    auto h = unpackCodecFile(*bytes, IF_TRCM, payload);
    return std::pair{int(h->params[1]), int(h->params[2])};
  };
  // xform 1 and 2 give kind 2 with basis 1 and 2, while 0 and 3 both give kind 1 with basis 0.
  EXPECT_EQ(pair(1), (std::pair{2, 1}));
  EXPECT_EQ(pair(2), (std::pair{2, 2}));
  EXPECT_EQ(pair(0), (std::pair{1, 0}));
  EXPECT_EQ(pair(3), (std::pair{1, 0}));
}

TEST_F(LossyWrappers, JpegTablesFromTheTemporaryFolder) {
  // QuantTablePath follows the folder given to SetTemporaryFolder in SetUp.
  EXPECT_EQ(BridgeLossy::QuantTablePath(), path("quant.txt"));
  // No table file: a failure, not a silent change to other tables.
  std::filesystem::remove(path("quant.txt"));
  // With no table file the encoder answers -1 and writes no output file.
  EXPECT_EQ(op.JPEG_Compression(image, 75, 0, 0, 0, path("j0")), -1);
  EXPECT_FALSE(std::filesystem::exists(path("j0")));
  // Coarse steps code smaller than fine ones.
  auto table = [](const char* step) {
    std::string t;
    // A CRLF follows the 64th entry, so the reader has to accept a line break and carriage return
    // between the two halves.
    for (int i = 0; i < 128; ++i) t += std::string(step) + (i == 63 ? " \r\n" : " ");
    return t;
  };
  // Binary mode writes the \r\n exactly as given, without stream newline translation.
  std::ofstream(path("quant.txt"), std::ios::binary) << table("99");
  const int32_t coarse = op.JPEG_Compression(image, 75, 0, 0, 0, path("j1"));
  ASSERT_GT(coarse, 0);
  std::ofstream(path("quant.txt"), std::ios::binary) << table("1");
  // Step 1 quantizes more finely than 99, so the returned value is larger than the step-99 one.
  EXPECT_GT(op.JPEG_Compression(image, 75, 0, 0, 0, path("j2")), coarse);
  // A table file of the wrong form fails cleanly, and so does the composite.
  std::ofstream(path("quant.txt"), std::ios::binary) << "16 11 10 16";
  // Four entries instead of 128 make the encoder fail, so the composite answers -1 with 1036 and
  // writes no file.
  EXPECT_EQ(op.JPEG_Compression_Image(image, path("j3"), 75, 0, 0, 0), -1);
  EXPECT_EQ(code(), 1036);
  EXPECT_FALSE(std::filesystem::exists(path("j3")));
}

TEST_F(LossyWrappers, SavedCompressedDataIsTheFile) {
  const int32_t r = op.Fractal_Compression_Image(image, path("fr"), 10, 2, 3, 0, 1);
  ASSERT_GT(r, 0);
  op.Save_Compressed_Data(r, path("saved"));
  // The saved file and the composite's own file must match byte for byte.
  EXPECT_EQ(readWholeFile(path("saved")), readWholeFile(path("fr")));
  op.Delete_Image(r);
}
