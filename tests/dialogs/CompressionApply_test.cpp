// The compression dialog's Apply, codebook choice and Save Compressed Data:
// the calls and arguments each method makes (against a recorder), its checks
// and messages, the compressed-data files, and real coding of the
// photographs through the dialog.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "common/Globals.h"
#include "common/SetAndNotify.h"
#include "dialogs/compression/CompressionCalls.h"
#include "dialogs/compression/QuantTables.h"
#include "dialogs/compression/frmJPEGLuminanceTable.h"
#include "dialogs/compression/frmCompression.h"
#include "mainwindow/FileListTree.h"
#include "platform/Platform.h"
#include "server/Image.h"
#include "tests/dialogs/CompressionHarness.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/TransformSteps.h"
#include "tests/support/hostile_files.h"

using namespace qelt::test;

namespace {

// Converts a standard string to a QString, so that f can cut a recorded path down to its file
// name.
QString str(const std::string& s) { return QString::fromStdString(s); }

// Records each call with its arguments; file paths appear by their file name.
// Every method answers a copy of its input, so that the queue takes it.
class Recorder final : public compression::CompressionCalls {
 public:
  // Holds one entry per coding call, in call order: the method's name with its arguments as text.
  // Tests clear it before an Apply and compare the whole list, so an extra call or a missing call
  // both fail.
  QStringList calls;
  // Holds the codebook path of the latest Vq call in full, not cut down to its file name as it is
  // in the recorded text.
  std::string lastCodebook;
  // Lets a test see on disk whether a Vq call happened over an existing codebook, because the
  // recorder does no coding of its own.
  QByteArray writeCodebook;  // written to the codebook name when set

  // Records the call text, then answers with a duplicate of the input made by ImagingOp. The
  // dialog therefore gets a new image number and goes on to queue a result.
  int32_t answer(int32_t image, const QString& call) {
    calls << call;
    return ImagingOp().Duplicate_Image(image);
  }
  // Keeps only the last path component, so expectations hold whatever the temporary folder is. For
  // example, "/any/folder/1.tmp__" is recorded as "1.tmp__", and an empty path becomes an empty
  // field, as in the default Vq call.
  static QString f(const std::string& path) { return QFileInfo(str(path)).fileName(); }
  // Formats any number of numeric arguments with QString::number and joins them with commas. A
  // double takes the six-significant-digit 'g' form, so args(0.9, 4, 1.0) gives "0.9,4,1" and a
  // DPC deviation of 1 prints with no decimal point.
  template <class... A>
  static QString args(A... a) {
    QStringList out;
    (out << ... << QString::number(a));
    return out.join(",");
  }

  // Each override below records its name and its arguments in the order the interface declares
  // them, so an expected string reads as the call the dialog made.
  int32_t Gray2Binary(int32_t i) override { return answer(i, "Gray2Binary()"); }
  int32_t Binary2Gray(int32_t i) override { return answer(i, "Binary2Gray()"); }
  int32_t Spatial_Quantization(int32_t i, int32_t r, int32_t c, int32_t m) override {
    return answer(i, "Spatial_Quantization(" + args(r, c, m) + ")");
  }
  int32_t Graylevel_Quant(int32_t i, int32_t n, int32_t c) override {
    return answer(i, "Graylevel_Quant(" + args(n, c) + ")");
  }
  int32_t BRLC_Compression_Image(int32_t i, const std::string& file, int32_t mask) override {
    return answer(i, "BRLC(" + f(file) + "," + args(mask) + ")");
  }
  int32_t Huffman_Compression_Image(int32_t i, const std::string& file) override {
    return answer(i, "Huffman(" + f(file) + ")");
  }
  int32_t ZVL_Compression_Image(int32_t i, const std::string& file) override {
    return answer(i, "ZVL(" + f(file) + ")");
  }
  int32_t DPC_Compression_Image(int32_t i, const std::string& file, double ratio, int32_t bits,
                                int32_t clip, int32_t dir, int32_t origin, double dev) override {
    return answer(i, "DPC(" + f(file) + "," + args(ratio, bits, clip, dir, origin, dev) + ")");
  }
  int32_t BTC_Compression_Image(int32_t i, const std::string& file, int32_t b) override {
    return answer(i, "BTC(" + f(file) + "," + args(b) + ")");
  }
  int32_t MBTC_Compression_Image(int32_t i, const std::string& file, int32_t b) override {
    return answer(i, "MBTC(" + f(file) + "," + args(b) + ")");
  }
  int32_t PMBTC_Compression_Image(int32_t i, const std::string& file, int32_t b) override {
    return answer(i, "PMBTC(" + f(file) + "," + args(b) + ")");
  }
  int32_t JPEG_Compression_Image(int32_t i, const std::string& file, int32_t q, int32_t g,
                                 int32_t o, int32_t s) override {
    return answer(i, "JPEG(" + f(file) + "," + args(q, g, o, s) + ")");
  }
  int32_t DynRLC_Compression_Image(int32_t i, const std::string& file, int32_t w) override {
    return answer(i, "DynRLC(" + f(file) + "," + args(w) + ")");
  }
  int32_t Zonal_Compression_Image(int32_t i, const std::string& file, int32_t b, int32_t c,
                                  int32_t m, double r, int32_t k) override {
    return answer(i, "Zonal(" + f(file) + "," + args(b, c, m, r, k) + ")");
  }
  int32_t Fractal_Compression_Image(int32_t i, const std::string& file, int32_t t, int32_t mn,
                                    int32_t mx, int32_t d, int32_t s) override {
    return answer(i, "Fractal(" + f(file) + "," + args(t, mn, mx, d, s) + ")");
  }
  int32_t Vq_Compression_Image(int32_t i, const std::string& file, int32_t h, int32_t w,
                               int32_t size, int32_t e, const std::string& book, int32_t inFile,
                               int32_t fixed) override {
    // Set before the optional write below, so it holds the path even when nothing is written.
    lastCodebook = book;
    // Runs only when a test has set bytes: the stream truncates the file and writes them, as a
    // call that writes the codebook would.
    if (!writeCodebook.isEmpty()) std::ofstream(book, std::ios::binary) << writeCodebook.toStdString();
    // The numbers h, w, size and e come before the codebook name, and the two mode flags come
    // after it. The panel defaults give "Vq(1.tmp__,4,4,128,20,,1,0)" when no codebook has been
    // chosen.
    return answer(i, "Vq(" + f(file) + "," + args(h, w, size, e) + "," + f(book) + "," +
                         args(inFile, fixed) + ")");
  }
  int32_t XVQ_Compression(int32_t i, int32_t x, int32_t s, const std::string& file, int32_t t,
                          int32_t r, int32_t k) override {
    return answer(i, "XVQ(" + args(x, s) + "," + f(file) + "," + args(t, r, k) + ")");
  }
  // The table file is recorded by name only. The tests read the third number as the block side and
  // the last as the tick of "JPEG_Q_Table".
  int32_t Transform_compression(int32_t i, const std::string& file, const std::string& table,
                                int32_t cs, int32_t x, int32_t b, int32_t q, int32_t j, int32_t c,
                                int32_t dt, int32_t rt, int32_t k) override {
    return answer(i, "Transform(" + f(file) + "," + f(table) + "," +
                         args(cs, x, b, q, j, c, dt, rt, k) + ")");
  }
};

// Every test gets a fresh main window from MainWindowTest. Tests that install a Recorder rely on
// TearDown to remove it.
class CompressionApply : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // LastCompressedFile is a global that Apply sets. Clearing it lets the no-image test expect an
    // empty value, and stops one test's numbering from carrying into the next.
    LastCompressedFile.clear();
  }
  void TearDown() override {
    // Each Recorder is a local of a test body and is gone once that body returns. Unhooking it
    // here, before the base teardown, means nothing later reaches it through the dialog.
    compression::setCompressionCalls(nullptr);
    MainWindowTest::TearDown();
  }
  // The main window with one image queued and current, and the dialog the
  // user opened from the menu.
  forms::frmCompression& withImage(int32_t image, const QString& name = "img") {
    // Titles of this image and its results start with the name followed by 0, e.g. "grad0" and
    // "grad0_huffman1".
    forms::frmMain& m = shownMain();
    m.AddImage2Queue(image, name, 0);
    return openCompressionTab(0);
  }
  static void choose(forms::frmCompression& d, int method) { chooseMethod(d, method); }
  // A photograph coded with JPEG from the Lossy tab, the input unlocked: the
  // result is current and keeps its compressed-data file.
  forms::frmCompression& jpegResult(const char* photo, const QString& name) {
    // readPhotograph loads a test photograph; withImage queues it under the given name and opens
    // the dialog.
    auto& d = withImage(readPhotograph(photo), name);
    // With Lock Input off, the JPEG result becomes current instead of the input. The save tests
    // then reach its compressed-data file through the main window's current image.
    tick(::frmMain().CheckLockInput, false);
    choose(d, 12);
    clickShown(d.OK);
    // Joining turns "no message" into an empty string and prints every message if the check fails.
    EXPECT_EQ(messages().join("|").toStdString(), "");
    return d;
  }
  // The queue entry added last.
  static const ImageQueueEntry& last() { return ImageQueue[LastQueueIndex]; }
  // Apply names its data files 1.tmp__, 2.tmp__ and so on inside this folder.
  static QString folder() { return platform::tempFolder().compressionPath(); }
  // Returns the fake message box's texts in the order they were shown. Tests clear its shown list
  // when only newer messages matter.
  static QStringList messages() { return fakes().messageBox->texts(); }
};

int32_t gradient(int rows, int cols) {
  // Values grow by 7 per row and 3 per column, modulo 256: (1, 2) gives 13 and (63, 63) gives 630
  // % 256 = 118. Neighbouring pixels therefore never hold equal values.
  return storeGray(rows, cols, [](int r, int c) { return (r * 7 + c * 3) % 256; });
}

// Method numbers follow the option buttons, 1 to 4 being preprocessing. Each expected text is the
// call the recorder sees with the panel's starting values.
TEST_F(CompressionApply, EveryMethodCallsWithThePanelDefaults) {
  Recorder rec;
  compression::setCompressionCalls(&rec);
  auto& d = withImage(gradient(64, 64));
  // suffix is the text Apply adds to the input's title for that method's result.
  const struct {
    int method;
    const char* call;
    const char* suffix;
  } cases[] = {
      {1, "Binary2Gray()", "gray2bin"},
      {2, "Gray2Binary()", "bin2gray"},
      {3, "Spatial_Quantization(32,32,2)", "spatial"},
      {4, "Graylevel_Quant(2,0)", "gray_quant"},
      {5, "BRLC(1.tmp__,248)", "BRLClossy"},
      {6, "Huffman(1.tmp__)", "huffman"},
      {7, "ZVL(1.tmp__)", "ziv_lempel"},
      {8, "DPC(1.tmp__,0.9,4,0,0,1,1)", "dpc"},
      {9, "BTC(1.tmp__,8)", "btc"},
      {10, "MBTC(1.tmp__,8)", "mbtc"},
      {11, "PMBTC(1.tmp__,8)", "pmbtc"},
      {12, "JPEG(1.tmp__,70,0,1,1)", "jpeg"},
      {13, "DynRLC(1.tmp__,10)", "dwRLC"},
      {14, "DPC(1.tmp__,0.9,4,1,0,3,10)", "dpclossy"},
      {15, "Zonal(1.tmp__,16,2,1,2,0)", "zonal"},
      {16, "Fractal(1.tmp__,10,2,4,0,0)", "fractal"},
      {17, "Vq(1.tmp__,4,4,128,20,,1,0)", "vq"},
      {18, "XVQ(1,1,1.tmp__,2,1,1)", "xvq"},
      {19, "Transform(1.tmp__,quattable.txt,0,0,8,0,0,2,0,4,0)", "transform_compress"},
      {20, "BRLC(1.tmp__,255)", "bitplane"},
  };
  // The dialog stays open for all cases. Lock Input is on at start, so the input stays current and
  // each Apply codes it while the results pile up in the queue.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    choose(d, c.method);
    // Cleared after choosing the method, so only the calls of this Apply are compared.
    rec.calls.clear();
    clickShown(d.OK);
    EXPECT_EQ(rec.calls, QStringList({c.call}));
    EXPECT_EQ(messages(), QStringList());
    // Methods 5 to 18 keep compressed data. Preprocessing (1 to 4), Transform Compression (19) and
    // Bitplane RLC (20) record CompressIndex 0 and no file name; method 20 still calls BRLC, with
    // mask 255, yet keeps nothing.
    const bool coded = c.method >= 5 && c.method <= 18;
    EXPECT_EQ(last().CompressIndex, coded ? 1 : 0);
    EXPECT_EQ(last().CompressedFileName, coded ? QDir(folder()).filePath("1.tmp__") : QString());
    // The title is the input's title, then the suffix, then the result's queue index, e.g.
    // "img0_jpeg12" for a result at index 12.
    EXPECT_EQ(Viewers[LastQueueIndex]->windowTitle(),
              QString("img0_%1%2").arg(c.suffix).arg(LastQueueIndex));
    // LastCompressedFile names 1.tmp__ after every method, including those that keep no data. The
    // recorder writes nothing to that file, and the expected name never moves on.
    EXPECT_EQ(LastCompressedFile, QDir(folder()).filePath("1.tmp__"));
  }
}

// On each tab the user opens by its menu item, clicks a method, types into
// its lists and clicks Apply: the method gets what was typed, although each
// number begins an entry of its list ("3" of "32", "6" of "64", "0.7" of
// "0.75", "5" of "50", "1" of "10").
TEST_F(CompressionApply, TypedParametersAreTheOnesCodedWith) {
  Recorder rec;
  compression::setCompressionCalls(&rec);
  auto& d = withImage(gradient(64, 64));
  const struct {
    const char* menu;
    int method;
    std::vector<std::pair<int, const char*>> typed;  // list, text
    const char* call;
  } cases[] = {
      {"mnuCompPreprocessing", 3, {{0, "3"}, {1, "6"}}, "Spatial_Quantization(3,6,2)"},
      {"mnuCompLossless", 8, {{0, "0.7"}}, "DPC(N,0.7,4,0,0,1,1)"},
      {"mnuCompLossy", 12, {{0, "5"}}, "JPEG(N,5,0,1,1)"},
      {"mnuCompLossy", 13, {{0, "1"}}, "DynRLC(N,1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // Opening from the menu follows the user's path. processEvents lets the dialog deal with what
    // the menu choice set off before the option is clicked.
    ASSERT_TRUE(chooseMenuItem(::frmMain().menuBar(), ::frmMain().control(c.menu)));
    processEvents();
    clickOption(d.CommandOptions[c.method]);
    ASSERT_TRUE(d.CommandOptions[c.method]->isChecked());
    // Typing goes key by key into the focused list. Any completion from the list's entries would
    // change currentText, and the check right after shows the text stayed exactly as typed.
    for (auto [list, text] : c.typed) {
      ASSERT_TRUE(focusOn(d.ComboBox[list]));
      typeKeys(text);
      EXPECT_EQ(d.ComboBox[list]->currentText(), text);
    }
    rec.calls.clear();
    click(d.OK);
    processEvents();
    EXPECT_EQ(messages(), QStringList());
    ASSERT_EQ(rec.calls.size(), 1);
    // The data file number is replaced by N, e.g. "JPEG(4.tmp__,5,0,1,1)" becomes
    // "JPEG(N,5,0,1,1)", so the case does not depend on which numbered file Apply picked.
    EXPECT_EQ(QString(rec.calls[0]).replace(QRegularExpression("\\d+\\.tmp__"), "N"), c.call);
  }
}

TEST_F(CompressionApply, NoImageShowsTheMessageAndMakesNoFolder) {
  shownMain();
  auto& d = openCompressionTab(0);
  // The folder is removed after the dialog opens, so the check below can only be met if the
  // refused Apply does not create it.
  QDir(folder()).removeRecursively();
  clickShown(d.OK);
  EXPECT_EQ(messages(), QStringList({"this operation must have an input image"}));
  EXPECT_FALSE(QDir(folder()).exists());
  // Nothing was coded, so LastCompressedFile keeps the empty value SetUp gave it.
  EXPECT_EQ(LastCompressedFile, "");
}

// The cases run in order on one dialog. Each chooses its method again and changes only what its
// lambda touches; the expected call shows the rest of that panel's values.
TEST_F(CompressionApply, ChecksAtTheirEdges) {
  Recorder rec;
  compression::setCompressionCalls(&rec);
  auto& d = withImage(gradient(256, 256));
  struct Case {
    const char* what;
    int method;
    std::function<void()> set;
    const char* message;  // nullptr: passes
    const char* call;
  };
  const Case cases[] = {
      {"16 levels", 4, [&] { typeInto(d.ComboBox[0], "16"); }, nullptr,
       "Graylevel_Quant(16,0)"},
      {"12 levels", 4, [&] { typeInto(d.ComboBox[0], "12"); },
       "Number of gray levels should be the power of 2.", nullptr},
      {"0 levels", 4, [&] { typeInto(d.ComboBox[0], "0"); },
       "Number of gray levels should be the power of 2.", nullptr},
      {"IGS", 4, [&] { clickOption(d.Option12); }, nullptr, "Graylevel_Quant(2,1)"},
      {"bits 2", 8, [&] { typeInto(d.ComboBox[2], "2"); },
       "The number of bits should be greater than 2.", nullptr},
      {"bits 5 vertical", 8, [&] { EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[1], 1)); }, nullptr,
       "DPC(1.tmp__,0.9,4,0,1,1,1)"},
      {"bits not a number", 8, [&] { typeInto(d.ComboBox[2], "five"); },
       "Type mismatch\nNumber of bits: a whole number from 3 to 9.",
       nullptr},
      {"lossy bits 8", 14, [&] { typeInto(d.ComboBox[4], "8"); },
       "The input range is [1,7].", nullptr},
      {"lossy bits 0", 14, [&] { typeInto(d.ComboBox[4], "0"); },
       "The input range is [1,7].", nullptr},
      {"original value", 14,
       [&] {
         // chooseListEntryByKeys picks an entry by index through the keyboard and returns whether
         // it got there. EXPECT keeps the case going to its Apply even if this fails.
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[0], 0));
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[5], 2));
       },
       nullptr, "DPC(1.tmp__,0.9,4,1,0,1,-1)"},
      {"reconstructed, truncation", 14, [&] { EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[1], 1)); }, nullptr,
       "DPC(1.tmp__,0.9,4,1,0,2,-1)"},
      {"Lloyd-Max, std. dev. 30", 14,
       [&] {
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[5], 2));
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[3], 1));
       },
       nullptr, "DPC(1.tmp__,0.9,4,1,1,3,30)"},
      {"recursion max 7", 16, [&] { typeInto(d.ComboBox[2], "7"); },
       "The 'Recursion size max' should be no greater than 6.", nullptr},
      {"recursion max 6", 16, [&] { typeInto(d.ComboBox[2], "6"); }, nullptr,
       "Fractal(1.tmp__,10,2,6,0,0)"},
      // Whole-number lists: a typed fraction is refused, not rounded.
      {"recursion max 5.5", 16, [&] { typeInto(d.ComboBox[2], "5.5"); },
       "Type mismatch\nRecursion size max.: a whole number from 2 to 6.", nullptr},
      {"tolerance x", 16, [&] { typeInto(d.ComboBox[0], "x"); },
       "Type mismatch\nTolerance: a whole number of 0 or more.",
       nullptr},
      {"colour on one band", 18, [&] { EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[1], 1)); },
       "This is not a color image. So it can't be pre-processed by PCT.", nullptr},
      {"wavelet VQ3", 18,
       [&] {
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[0], 2));
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[1], 2));
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[3], 1));
         tick(d.Check1, true);
       },
       nullptr, "XVQ(3,5,1.tmp__,2,2,0)"},
      {"VQ2 float", 18,
       [&] {
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[0], 1));
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[2], 0));
       },
       nullptr, "XVQ(1,3,1.tmp__,1,1,0)"},  // DC box kept from before
      {"quality typed 85.5", 12,
       [&] {
         typeInto(d.ComboBox[0], "85.5");
         tick(d.Check2, true);
       },
       "Type mismatch\nQuality: a whole number from 1 to 100.", nullptr},
      {"zonal walsh circle 3.5 DC", 15,
       [&] {
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[1], 2));
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[3], 2));
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[2], 3));
         tick(d.Check1, true);
       },
       nullptr, "Zonal(1.tmp__,16,3,3,3.5,1)"},
      {"spatial 128 x 64 decimation", 3,
       [&] {
         // "128" is typed, while the other two lists are set by entry index. The expected call
         // shows those entries as 64 and 3.
         typeInto(d.ComboBox[0], "128");
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[1], 1));
         EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[2], 2));
       },
       nullptr, "Spatial_Quantization(128,64,3)"},
      {"block size beyond 32 bits", 9, [&] { typeInto(d.ComboBox[0], "3e10"); },
       "Overflow\nBlocksize: a whole number from 2 to 256.", nullptr},
  };
  // Each case is judged on one Apply: a refusal must show exactly its message and leave the
  // recorder and the queue untouched, and a pass must show no message and exactly one call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    choose(d, c.method);
    c.set();
    rec.calls.clear();
    // Clears earlier messages so only this case's messages are compared.
    fakes().messageBox->shown.clear();
    // Saved so a refused Apply can be shown to leave both the queue size and its last index as
    // they were.
    const size_t queued = ImageQueue.size();
    const int16_t lastIndex = LastQueueIndex;
    clickShown(d.OK);
    if (c.message) {
      EXPECT_EQ(asExpected(messages(), {c.message}), QStringList({c.message}));
      EXPECT_EQ(rec.calls, QStringList());
      EXPECT_EQ(LastQueueIndex, lastIndex);  // nothing queued
      EXPECT_EQ(ImageQueue.size(), queued);
    } else {
      EXPECT_EQ(messages(), QStringList());
      EXPECT_EQ(rec.calls, QStringList({c.call}));
    }
  }
  // The recursion limit was written into the list.
  choose(d, 16);
  // This repeats the refusal of the "recursion max 7" case, this time to check the list
  // afterwards.
  typeInto(d.ComboBox[2], "7");
  clickShown(d.OK);
  EXPECT_EQ(d.ComboBox[2]->currentText(), "6");
}

TEST_F(CompressionApply, VectorQuantizationCodebookModes) {
  Recorder rec;
  compression::setCompressionCalls(&rec);
  auto& d = withImage(gradient(32, 32));
  // Method 17 is vector quantization. Option1[0] to Option1[3] are its four codebook modes.
  choose(d, 17);
  const QString book = QDir(fakes().tempFolder->path()).filePath("book.cbk");
  // Starts with no codebook on disk, so the two read modes are refused.
  QFile::remove(book);

  // Read modes need an existing codebook.
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    clickOption(d.Option1[mode]);
    // The path is set directly on the dialog, without using its codebook button.
    d.CodebookPath = book;
    fakes().messageBox->shown.clear();
    clickShown(d.OK);
    EXPECT_EQ(messages(), QStringList({"The codebook doesn't exist. Please choose another one."}));
  }
  { std::ofstream(book.toStdString()) << "old"; }
  rec.calls.clear();
  clickOption(d.Option1[0]);
  clickShown(d.OK);
  clickOption(d.Option1[1]);
  clickShown(d.OK);
  clickOption(d.Option1[2]);
  clickShown(d.OK);
  // Once the file exists, modes 0, 1 and 2 all reach the coder and differ only in the two flags:
  // 0,1 then 1,1 then 1,0.
  EXPECT_EQ(rec.calls, QStringList({"Vq(1.tmp__,4,4,128,20,book.cbk,0,1)",
                                    "Vq(1.tmp__,4,4,128,20,book.cbk,1,1)",
                                    "Vq(1.tmp__,4,4,128,20,book.cbk,1,0)"}));

  // Mode 3: an existing file is asked about; No leaves it and calls nothing.
  clickOption(d.Option1[3]);
  rec.calls.clear();
  // With this set, a Vq call writes "new" over the codebook, so the file's contents reveal whether
  // the call was made.
  rec.writeCodebook = "new";
  fakes().messageBox->shown.clear();
  // The fake answers the overwrite question with No.
  fakes().messageBox->answers = {platform::MsgAnswer::No};
  clickShown(d.OK);
  ASSERT_EQ(fakes().messageBox->shown.size(), 1u);
  EXPECT_EQ(fakes().messageBox->shown[0].text,
            "Current file name already exist. Do you want to overwrite it?");
  EXPECT_EQ(fakes().messageBox->shown[0].title, "Vector Quantization");
  EXPECT_EQ(fakes().messageBox->shown[0].buttons, platform::MsgButtons::YesNo);
  // No stops the Apply before the coder, so the file below still reads "old".
  EXPECT_EQ(rec.calls, QStringList());
  QFile old(book);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "old");
  old.close();
  // Yes: the call writes the new codebook over it.
  fakes().messageBox->answers = {platform::MsgAnswer::Yes};
  clickShown(d.OK);
  EXPECT_EQ(rec.calls.size(), 1);
  // Mode 3 passes the flags 0,0, and the recorder's write replaced the contents.
  EXPECT_TRUE(rec.calls.value(0).endsWith("book.cbk,0,0)"));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "new");
  // No name chosen.
  d.CodebookPath.clear();
  fakes().messageBox->shown.clear();
  clickShown(d.OK);
  EXPECT_EQ(messages(), QStringList({"Please choose a codebook file name first."}));
}

TEST_F(CompressionApply, CodebookButtonChoosesAFileByMode) {
  auto& d = withImage(gradient(8, 8));
  choose(d, 17);
  // The variable sets the root of the starting folder, so /opt/qb gives /opt/qb/bin/codebook.
  qputenv("QeltbenchHOME", "/opt/qb");
  clickOption(d.Option1[0]);
  // The fake file dialog answers the next request with this path.
  fakes().fileDialogs->answers = {platform::FileDialogResult::chosen("/data/books/lena.v4.cbk", 1)};
  clickShown(d.cmdCodebook);
  ASSERT_EQ(fakes().fileDialogs->requests.size(), 1u);
  const auto& [kind, req] = fakes().fileDialogs->requests[0];
  EXPECT_EQ(kind, platform::FakeFileDialogs::Kind::Open);
  EXPECT_EQ(req.title, "Open");
  EXPECT_EQ(req.initialFolder, "/opt/qb/bin/codebook");
  // The filter is a '|'-separated pair: the description, then the pattern.
  EXPECT_EQ(req.filter, "All Files (*.*)|*.*|");
  EXPECT_EQ(d.CodebookPath, "/data/books/lena.v4.cbk");
  // The label shows the name without its last suffix ("lena.v4" from "lena.v4.cbk"); the tool tip
  // shows the full path.
  EXPECT_EQ(d.Label8->text(), "lena.v4");
  EXPECT_EQ(d.Label8->toolTip(), "/data/books/lena.v4.cbk");

  // Mode 3 saves; a cancelled dialog changes nothing.
  clickOption(d.Option1[3]);
  // No answer is queued this time, so the fake dialog returns no file, as a cancel would.
  clickShown(d.cmdCodebook);
  ASSERT_EQ(fakes().fileDialogs->requests.size(), 2u);
  EXPECT_EQ(fakes().fileDialogs->requests[1].first, platform::FakeFileDialogs::Kind::Save);
  EXPECT_EQ(fakes().fileDialogs->requests[1].second.title, "Save");
  EXPECT_EQ(d.CodebookPath, "/data/books/lena.v4.cbk");
  EXPECT_EQ(d.Label8->text(), "lena.v4");

  // Unset, the folder lies below the current folder, not the root.
  qunsetenv("QeltbenchHOME");
  // Mode 3 is still chosen, so this is the third request and again a Save dialog.
  clickShown(d.cmdCodebook);
  EXPECT_EQ(fakes().fileDialogs->requests[2].second.initialFolder,
            QDir::current().filePath("bin/codebook"));
}

TEST_F(CompressionApply, TransformTableFileAndJpegTableFlag) {
  Recorder rec;
  compression::setCompressionCalls(&rec);
  auto& d = withImage(gradient(16, 16));
  choose(d, 19);
  // The last box shows for three bands and takes typing while "Quantization
  // Table" is ticked; the table file holds every box as typed.
  tick(d.Check1, true);
  clickOption(d.Option12);
  // The typed text, including its leading space and letter, ends up in the file unchanged.
  typeInto(d.TextQuant[29], " 7x");
  clickOption(d.Option11);
  // Unticking before Apply shows that the table file is written from the boxes even when
  // "Quantization Table" is off.
  tick(d.Check1, false);
  clickShown(d.OK);
  QFile table(QDir(folder()).filePath("quattable.txt"));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  // Thirty boxes, each followed by one space: the default values, then the typed " 7x" in
  // thirtieth place.
  EXPECT_EQ(table.readAll(),
            "16 32 32 48 48 48 64 64 64 64 32 48 48 64 64 64 128 128 128 128 "
            "32 48 48 64 64 64 128 128 128  7x ");
  table.close();

  // The third number is the block side, 8 << entry. The fifth is 1 only when the box is ticked
  // with the DCT on 8 x 8 blocks, while the last is the tick as it stands, so the 16-pixel case
  // gives 0 and 1.
  const struct {
    int transform, block;
    bool jpegBox;
    int colour;
    const char* call;
  } cases[] = {
      {0, 0, true, 0, "Transform(1.tmp__,quattable.txt,0,0,8,0,1,2,0,4,1)"},
      {0, 1, true, 1, "Transform(1.tmp__,quattable.txt,1,0,16,0,0,2,0,4,1)"},
      {1, 0, true, 2, "Transform(1.tmp__,quattable.txt,2,1,8,0,0,2,0,4,1)"},
      {2, 0, false, 0, "Transform(1.tmp__,quattable.txt,0,2,8,0,0,2,0,4,0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    choose(d, 19);
    // The box shows for the DCT on 8 x 8 blocks, as the method starts; the
    // coder is told its state whatever comes next.
    tick(d.Check2, c.jpegBox);
    EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[0], c.transform));
    EXPECT_TRUE(chooseListEntryByKeys(d.ComboBox[1], c.block));
    // Colour choices 0, 1 and 2 click Option11, Option12 and Option13, and appear as the call's
    // first number.
    clickOption(c.colour == 0 ? d.Option11 : c.colour == 1 ? d.Option12 : d.Option13);
    rec.calls.clear();
    clickShown(d.OK);
    EXPECT_EQ(rec.calls, QStringList({c.call}));
  }
}

// The user codes a grey image with "Transform Compression" in every
// transform, block size and state of "Quantization Table" and
// "JPEG_Q_Table" (ticked while the box shows, for the DCT on blocks of 8,
// then the lists chosen): each result is the decoded image, within what its
// steps allow of the input (step 1, the grid's steps, or the JPEG
// luminance table where the dialog asks for it; the lowest sub-image kept
// whole while "JPEG_Q_Table" is ticked).
TEST_F(CompressionApply, TransformCompressionOfEveryQuantisationDecodesWithinItsSteps) {
  // 21 x 29 is a multiple of no block side, so edge tiles are partial; the largest side, 8 << 5 =
  // 256, exceeds the whole image.
  const int rows = 21, cols = 29;
  // For example, (1, 1) gives 37 + 11 + 1 = 49; the r*c term breaks up what would otherwise be a
  // plain ramp.
  const int32_t input = storeGray(rows, cols, [](int r, int c) { return (r * 37 + c * 11 + (r * c) % 23) % 256; });
  auto& d = withImage(input);
  // grid holds the ten default values that make up the table file's first row; ones is a grid of
  // step 1.
  const double grid[10] = {16, 32, 32, 48, 48, 48, 64, 64, 64, 64};
  const double ones[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  cv::Mat original;
  // Band 0 is taken as doubles, so the differences below are computed without 8-bit limits.
  stored(input)->bands[0].convertTo(original, CV_64F);
  // 3 transforms x 6 block sizes x 2 x 2 gives 72 codings, each queued as a result of the same
  // input.
  for (int transform = 0; transform < 3; ++transform)
    for (int block = 0; block < 6; ++block)
      for (const bool quant : {false, true})
        for (const bool jpegBox : {false, true}) {
          SCOPED_TRACE(std::to_string(transform) + " " + std::to_string(block) + (quant ? " quant" : "") +
                       (jpegBox ? " JPEG" : ""));
          choose(d, 19);
          ASSERT_TRUE(d.Check2->isVisible());
          // The JPEG box is ticked while it is still showing, before the lists change; its
          // visibility is checked once the lists are set.
          tick(d.Check2, jpegBox);
          tick(d.Check1, quant);
          ASSERT_TRUE(chooseListEntryByKeys(d.ComboBox[0], transform));
          ASSERT_TRUE(chooseListEntryByKeys(d.ComboBox[1], block));
          EXPECT_EQ(d.Check2->isVisible(), transform == 0 && block == 0);
          const int before = LastQueueIndex;
          clickShown(d.OK);
          ASSERT_EQ(messages(), QStringList());
          ASSERT_NE(LastQueueIndex, before);
          // Block entry k means a side of 8 << k pixels: 8, 16, and so on up to 256.
          const int side = 8 << block;
          // The luminance table applies only when the box was ticked and the final choice is the
          // DCT on 8 x 8 blocks. The bound still receives the box's tick.
          const bool jpeg = jpegBox && transform == 0 && block == 0;
          // The per-coefficient steps come from the luminance table when jpeg is set, otherwise
          // from the grid or from ones.
          const std::vector<double> steps =
              tileStepsFor(side, transform == 0, jpeg ? kTableK1 : nullptr, quant ? grid : ones);
          cv::Mat decoded;
          stored(last().Image)->bands[0].convertTo(decoded, CV_64F);
          ASSERT_EQ(decoded.size(), original.size());
          // The L2 error over the whole image must stay within the bound computed from the size,
          // the tile side and the steps.
          EXPECT_LE(cv::norm(original, decoded, cv::NORM_L2), quantisationBound(rows, cols, side, {steps}, jpegBox));
          // With the coarse grid and no JPEG box, some pixel must differ, which shows the grid was
          // used rather than step 1.
          if (quant && !jpegBox) EXPECT_GT(cv::norm(original, decoded, cv::NORM_INF), 0);
        }
}

// A grid the coder cannot take says why under the dialog's line, and no
// compressed-data file is left nor image queued.
TEST_F(CompressionApply, TransformCompressionOfAGridItCannotTakeSaysWhyAndLeavesNoFile) {
  auto& d = withImage(gradient(16, 16));
  choose(d, 19);
  tick(d.Check1, true);
  // A 0 in the fourth box puts an unusable step into the table file; with no Recorder installed,
  // the real coder reads it.
  typeInto(d.TextQuant[3], "0");
  const int before = LastQueueIndex;
  clickShown(d.OK);
  const QString table = QDir(folder()).filePath("quattable.txt");
  // The message names the table file and states what the coder accepts: 30 numbers, each above 0
  // and at most 65535.
  EXPECT_EQ(messages(), QStringList{"error #1036: OBJECT CROP OPERATION ERROR\nQuantisation grid file " + table +
                                     ": not 30 numbers above 0 and at most 65535."});
  EXPECT_EQ(LastQueueIndex, before);
  EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath("1.tmp__")));
}

// The table file is written the one safe way: over a named pipe, a hard
// link or on a full disk the Apply stops with the reason, calls nothing and
// leaves the file as it was.
TEST_F(CompressionApply, TheTransformTableIsWrittenWholeOrNotAtAll) {
  Recorder rec;
  compression::setCompressionCalls(&rec);
  auto& d = withImage(gradient(16, 16));
  const QString table = QDir(folder()).filePath("quattable.txt");
  const std::string path = table.toStdString();
  // kind is the file type the path must still have after the refused write: 'p' for a pipe, 'f'
  // for a regular file.
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
    char kind;
  } cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file", 'p'},
      {"a hard link",
       [&] {
         qelt::test::putText(path, "shared");
         // The link gives the table a second name, so its link count is 2.
         ASSERT_EQ(::link(path.c_str(), (path + ".2").c_str()), 0);
       },
       "the file has other hard links", 'f'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes any leftover so make() can create its object at the path.
    QFile::remove(table);
    c.make();
    choose(d, 19);
    fakes().messageBox->shown.clear();
    rec.calls.clear();
    clickShown(d.OK);
    EXPECT_EQ(messages(), QStringList{"Could not write " + table + ": " + c.reason});
    EXPECT_TRUE(rec.calls.isEmpty());
    EXPECT_EQ(qelt::test::SpecialFiles::kind(path), c.kind);
    // The second name still reads "shared", so nothing was written through the link.
    if (c.kind == 'f') EXPECT_EQ(qelt::test::fileText(path + ".2"), "shared");
    QFile::remove(table);
    QFile::remove(table + ".2");
  }

  // A small disk is mounted on the compression folder. Where that is impossible the rest is
  // skipped, after the two cases above have already run.
  qelt::test::SmallDisk disk(folder().toStdString(), 64);
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  qelt::test::putText(path, "old table");
  // The old table is written first; filling the disk then leaves no room for a new one.
  disk.fill();
  choose(d, 19);
  fakes().messageBox->shown.clear();
  rec.calls.clear();
  clickShown(d.OK);
  EXPECT_EQ(messages(), QStringList{"Could not write " + table + ": No space left on device"});
  EXPECT_TRUE(rec.calls.isEmpty());
  // The failed write leaves the old table whole.
  EXPECT_EQ(qelt::test::fileText(path), "old table");
}

TEST_F(CompressionApply, DataFilesAreNumberedFromOneAndPreprocessingTakesNone) {
  auto& d = withImage(gradient(20, 30));
  choose(d, 6);
  // Huffman writes the first data file, 1.tmp__.
  clickShown(d.OK);
  EXPECT_EQ(LastCompressedFile, QDir(folder()).filePath("1.tmp__"));
  EXPECT_TRUE(QFileInfo::exists(LastCompressedFile));
  choose(d, 1);
  clickShown(d.OK);
  // 1.tmp__ now exists, so the next Apply names 2.tmp__; preprocessing writes nothing there.
  EXPECT_EQ(LastCompressedFile, QDir(folder()).filePath("2.tmp__"));
  EXPECT_FALSE(QFileInfo::exists(LastCompressedFile));
  EXPECT_EQ(last().CompressIndex, 0);
  choose(d, 7);
  clickShown(d.OK);
  // ZVL gets 2.tmp__ again, since the preprocessing run left that name unused. CompressIndex
  // follows the file number.
  EXPECT_EQ(LastCompressedFile, QDir(folder()).filePath("2.tmp__"));
  EXPECT_TRUE(QFileInfo::exists(LastCompressedFile));
  EXPECT_EQ(last().CompressIndex, 2);
  EXPECT_EQ(last().CompressedFileName, LastCompressedFile);
  EXPECT_EQ(messages(), QStringList());
}

TEST_F(CompressionApply, AFailedMethodIsRefusedByTheQueueWithTheBridgesMessage) {
  // A codebook file that is none: the coder fails and the composite gives -1.
  auto& d = withImage(gradient(1, 1));
  choose(d, 17);
  clickOption(d.Option1[0]);
  d.CodebookPath = QDir(fakes().tempFolder->path()).filePath("junk.cbk");
  { std::ofstream(d.CodebookPath.toStdString()) << "not a codebook"; }
  // Counts stored images before Apply; an equal count afterwards shows the failed run left no
  // image behind.
  const size_t before = liveImages();
  clickShown(d.OK);
  ASSERT_EQ(messages().size(), 1);
  EXPECT_FALSE(messages()[0].isEmpty());
  // Index 0 is the input, so no result entry was added.
  EXPECT_EQ(LastQueueIndex, 0);  // only the input is queued
  EXPECT_EQ(liveImages(), before);
}

// ---- real coding of the photographs through the dialog ----

bool sameImage(int32_t a, int32_t b) {
  // Two images match only when both exist with the same band count and every band agrees in size,
  // type and values (largest absolute difference 0).
  auto x = stored(a), y = stored(b);
  if (!x || !y || x->nbands() != y->nbands()) return false;
  for (int i = 0; i < x->nbands(); ++i) {
    if (x->bands[i].size() != y->bands[i].size() || x->bands[i].type() != y->bands[i].type()) return false;
    if (cv::norm(x->bands[i], y->bands[i], cv::NORM_INF) != 0) return false;
  }
  return true;
}

TEST_F(CompressionApply, LosslessMethodsGiveThePhotographsBackExactly) {
  // One grey and one colour photograph, each queued under its file name.
  for (const char* file : {"camera.pgm", "astronaut.ppm"}) {
    SCOPED_TRACE(file);
    const int32_t input = readPhotograph(file);
    ASSERT_GT(input, 0);
    auto& d = withImage(input, file);
    // Huffman, ZVL, lossless DPC and Bitplane RLC must each give the input back exactly.
    for (int m : {6, 7, 8, 20}) {
      SCOPED_TRACE(m);
      choose(d, m);
      clickShown(d.OK);
      EXPECT_EQ(messages(), QStringList());
      EXPECT_TRUE(sameImage(last().Image, input));
      if (m == 6 && QString(file) == "camera.pgm") {
        // The camera's Huffman data must take fewer than 512 * 512 = 262144 bytes.
        EXPECT_LT(QFileInfo(LastCompressedFile).size(), 512 * 512);
      }
    }
    ASSERT_TRUE(::frmMain().DeleteAllImage->isVisible());
    ASSERT_TRUE(::frmMain().DeleteAllImage->isEnabled());
    // Deleting every image empties the queue, so the next photograph starts alone; the shown
    // messages are cleared afterwards.
    click(::frmMain().DeleteAllImage);
    processEvents();
    fakes().messageBox->shown.clear();
  }
}

TEST_F(CompressionApply, BitPlanesAndGrayCodeOnCamera) {
  const int32_t input = readPhotograph("camera.pgm");
  auto& d = withImage(input, "camera");
  auto in = stored(input);
  // Method 5 codes with mask 248 (binary 11111000), keeping each pixel's top five bits: 157
  // becomes 152.
  choose(d, 5);
  clickShown(d.OK);
  auto kept = stored(last().Image);
  ASSERT_TRUE(kept);
  cv::Mat masked;
  cv::bitwise_and(in->bands[0], cv::Scalar(248), masked);
  EXPECT_EQ(cv::norm(kept->bands[0], masked, cv::NORM_INF), 0);

  // Method 1 gives the Gray code v ^ (v >> 1); for example 6 (110) gives 5 (101).
  choose(d, 1);
  clickShown(d.OK);
  const int32_t gray = last().Image;
  auto g = stored(gray);
  ASSERT_TRUE(g);
  cv::Mat expected;
  expected = in->bands[0].clone();
  for (int r = 0; r < expected.rows; ++r)
    for (int c = 0; c < expected.cols; ++c) {
      const int v = in->bands[0].at<uint8_t>(r, c);
      expected.at<uint8_t>(r, c) = static_cast<uint8_t>(v ^ (v >> 1));
    }
  EXPECT_EQ(cv::norm(g->bands[0], expected, cv::NORM_INF), 0);

  // Method 2 on that result gives the photograph back.
  tick(::frmMain().CheckLockInput, false);
  auto* tree = ::frmMain().FileListTreeView;
  // The list node is found by the result's window title.
  QTreeWidgetItem* node = tree->nodeByKey(Viewers[LastQueueIndex]->windowTitle());
  ASSERT_NE(node, nullptr);
  click(tree->viewport(), tree->visualItemRect(node).center());
  processEvents();
  ASSERT_EQ(::frmMain().GetCurrentImage(), gray);
  choose(d, 2);
  clickShown(d.OK);
  EXPECT_TRUE(sameImage(last().Image, input));
}

TEST_F(CompressionApply, JpegQualityTradesSizeForFidelity) {
  const int32_t input = readPhotograph("astronaut.ppm");
  auto& d = withImage(input, "astronaut");
  choose(d, 12);
  // The quality is typed as text into the first list.
  typeInto(d.ComboBox[0], "50");
  clickShown(d.OK);
  const double p50 = psnr(input, last().Image);
  const qint64 s50 = QFileInfo(LastCompressedFile).size();
  typeInto(d.ComboBox[0], "90");
  clickShown(d.OK);
  const double p90 = psnr(input, last().Image);
  const qint64 s90 = QFileInfo(LastCompressedFile).size();
  // Higher quality must give both a higher PSNR and a larger data file; quality 50 must still
  // exceed 25 dB.
  EXPECT_GT(p90, p50);
  EXPECT_GT(s90, s50);
  EXPECT_GT(p50, 25.0);
}

// The user sets every luminance step to 255 in the editor and saves, picks
// BTC and then JPEG again: the editor, "quant.txt" and the coding keep the
// edit (camera codes to a far smaller file than with the standard table)
// until Reset brings the standard tables back.
TEST_F(CompressionApply, AnEditedJpegTableStaysUntilResetAndIsTheOneCodedWith) {
  const int32_t input = readPhotograph("camera.pgm");
  auto& d = withImage(input, "camera");
  forms::frmMain& m = ::frmMain();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuCompLossy")));
  ASSERT_TRUE(d.isVisible());
  clickOption(d.CommandOptions[12]);
  // CustomButtons[2] opens the luminance table editor.
  clickShown(d.CustomButtons[2]);  // View luminance table
  auto& lum = ::frmJPEGLuminanceTable();
  ASSERT_TRUE(lum.isVisible());
  // Each of the 64 boxes is focused and given 255 by keystrokes.
  for (QLineEdit* box : lum.txtJPEGTable) {
    ASSERT_TRUE(focusOn(box));
    typeKeys("255");
  }
  clickShown(lum.cmdSave);
  EXPECT_EQ(messages(), QStringList());

  // Going to BTC and back to JPEG must keep the edited table.
  clickOption(d.CommandOptions[9]);  // BTC
  clickOption(d.CommandOptions[12]);
  ASSERT_EQ(d.method(), 12);
  for (QLineEdit* box : lum.txtJPEGTable) EXPECT_EQ(box->text(), "255");
  QByteArray edited;
  for (int i = 0; i < 64; ++i) edited += "255 ";
  // quant.txt holds the luminance row as 64 "255 " entries, then CRLF, then the chrominance row,
  // which still starts with the standard 17 18 24.
  EXPECT_TRUE(qelt::test::fileText(compression::QuantTableFilePath().toStdString()).starts_with(edited.toStdString() + "\r\n17 18 24 "));
  clickShown(d.OK);
  EXPECT_EQ(messages(), QStringList());
  const qint64 userSize = QFileInfo(LastCompressedFile).size();
  const double userPsnr = psnr(input, last().Image);

  // Reset restores the standard values both in the editor and in LuminanceTable.
  clickShown(d.btnReset);
  EXPECT_EQ(lum.txtJPEGTable[0]->text(), "16");
  EXPECT_EQ(LuminanceTable, compression::kStandardLuminance);
  clickShown(d.OK);
  const qint64 standardSize = QFileInfo(LastCompressedFile).size();
  // With every step at 255, camera codes to less than half the standard size and loses more than 3
  // dB of PSNR.
  EXPECT_LT(userSize * 2, standardSize);
  EXPECT_LT(userPsnr + 3, psnr(input, last().Image));
}

// The user picks "none-quant", then BTC, then JPEG again: the table list
// still says "none-quant", as the tables, the editor and the coding are all
// ones; Reset says "default" with the standard tables again.
TEST_F(CompressionApply, TheTableListShowsTheChoiceThatMadeTheTablesWhenJpegIsChosenAgain) {
  auto& d = withImage(gradient(16, 16));
  forms::frmMain& m = ::frmMain();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuCompLossy")));
  clickOption(d.CommandOptions[12]);
  // none-quant is chosen by its text, not by index.
  ASSERT_TRUE(chooseListEntry(d.ComboBox[1], "none-quant"));
  clickOption(d.CommandOptions[9]);  // BTC
  clickOption(d.CommandOptions[12]);
  ASSERT_EQ(d.method(), 12);
  EXPECT_EQ(d.ComboBox[1]->currentText(), "none-quant");
  clickShown(d.CustomButtons[2]);  // View luminance table
  // none-quant puts step 1 in every luminance box.
  for (QLineEdit* box : ::frmJPEGLuminanceTable().txtJPEGTable) EXPECT_EQ(box->text(), "1");
  clickShown(d.OK);
  EXPECT_EQ(messages(), QStringList());
  std::string ones;
  for (int i = 0; i < 64; ++i) ones += "1 ";
  // Apply writes both tables as rows of 64 "1 " entries separated by CRLF.
  EXPECT_EQ(qelt::test::fileText(compression::QuantTableFilePath().toStdString()),
            ones + "\r\n" + ones);

  clickShown(d.btnReset);
  EXPECT_EQ(d.ComboBox[1]->currentText(), "default");
  EXPECT_EQ(LuminanceTable, compression::kStandardLuminance);
  clickOption(d.CommandOptions[9]);
  clickOption(d.CommandOptions[12]);
  // Going to BTC and back after Reset keeps "default" and the standard chrominance table.
  EXPECT_EQ(d.ComboBox[1]->currentText(), "default");
  EXPECT_EQ(ChrominanceTable, compression::kStandardChrominance);
}

// "quant.txt" that cannot be written: the editor's Save says so, and Apply
// refuses to code rather than code with other tables than those shown; once
// the file can be written, Apply writes and codes with the edited table.
TEST_F(CompressionApply, JpegTablesThatCannotBeWrittenAreReportedAndNotCodedWith) {
  Recorder rec;
  compression::setCompressionCalls(&rec);
  auto& d = withImage(gradient(16, 16));
  forms::frmMain& m = ::frmMain();
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuCompLossy")));
  clickOption(d.CommandOptions[12]);
  const QString path = compression::QuantTableFilePath();
  const std::string file = path.toStdString();
  QFile::remove(path);
  // A named pipe at the quant.txt path makes every write of the tables fail.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const QString why = "Could not write " + path + ": not a regular file";

  clickShown(d.CustomButtons[2]);
  auto& lum = ::frmJPEGLuminanceTable();
  ASSERT_TRUE(focusOn(lum.txtJPEGTable[0]));
  typeKeys("3");
  clickShown(lum.cmdSave);
  EXPECT_EQ(messages(), QStringList{why});
  // The failed Save still leaves the edited 3 in the table in memory.
  EXPECT_EQ(LuminanceTable[0], 3);

  fakes().messageBox->shown.clear();
  clickShown(d.OK);
  EXPECT_EQ(messages(), QStringList{why});
  // Apply refuses with the same reason, makes no call, and leaves the pipe in place.
  EXPECT_TRUE(rec.calls.isEmpty());
  EXPECT_EQ(qelt::test::SpecialFiles::kind(file), 'p');

  QFile::remove(path);
  fakes().messageBox->shown.clear();
  clickShown(d.OK);
  EXPECT_EQ(messages(), QStringList());
  EXPECT_EQ(rec.calls, QStringList{"JPEG(1.tmp__,70,0,1,1)"});
  // With the pipe gone, Apply writes the file and codes: the edited 3 first, then the standard 11
  // 10 16.
  EXPECT_TRUE(qelt::test::fileText(file).starts_with("3 11 10 16 "));
}

// With Lock Input on (as the program starts) the input stays current after
// Apply: Save Compressed Data then says what to do, and once the user has
// clicked the result in the image list it saves that result's data, which
// open as the image coded.
TEST_F(CompressionApply, SaveCompressedDataSaysToChooseTheResultWhileTheInputIsCurrent) {
  const int32_t input = gradient(13, 21);
  const cv::Mat original = stored(input)->bands[0].clone();
  auto& d = withImage(input, "grad");
  forms::frmMain& m = ::frmMain();
  // Lock Input is on, as it is at program start.
  ASSERT_TRUE(m.CheckLockInput->isChecked());
  ASSERT_TRUE(chooseMenuItem(m.menuBar(), m.control("mnuCompLossless")));
  clickOption(d.CommandOptions[6]);  // Huffman
  clickShown(d.OK);
  ASSERT_EQ(messages(), QStringList());
  // The input is still current after Apply.
  ASSERT_EQ(m.GetCurrentImageString(), "grad0");

  // Command2 is Save Compressed Data; with the input current, it refuses before any file dialog
  // opens.
  clickShown(d.Command2);
  ASSERT_EQ(messages().size(), 1);
  EXPECT_EQ(messages()[0],
            "Unsupported format!\r\nThe current image holds no compressed data. Choose the result of a "
            "compression method in the image list, then save its compressed data (the results of the "
            "preprocessing methods, Transform Compression and Bitplane RLC keep none).");
  EXPECT_TRUE(fakes().fileDialogs->requests.empty());

  // The first Huffman result's title is the key of its node in the image list.
  QTreeWidgetItem* node = m.FileListTreeView->nodeByKey("grad0_huffman1");
  ASSERT_NE(node, nullptr);
  click(m.FileListTreeView->viewport(), m.FileListTreeView->visualItemRect(node).center());
  processEvents();
  ASSERT_EQ(m.GetCurrentImageString(), "grad0_huffman1");
  const QString out = QDir(fakes().tempFolder->path()).filePath("grad.elt");
  fakes().messageBox->shown.clear();
  fakes().fileDialogs->answers = {platform::FileDialogResult::chosen(out, 1)};
  clickShown(d.Command2);
  EXPECT_EQ(messages(), QStringList());
  // Reading the saved file decodes Huffman data losslessly, so it must equal the original exactly.
  const int32_t back = ImagingOp().Read_Image(out.toStdString());
  ASSERT_GT(back, 0);
  EXPECT_EQ(cv::norm(stored(back)->bands[0], original, cv::NORM_INF), 0);
}

TEST_F(CompressionApply, SaveCompressedDataOfAJpegResultCopiesItsFile) {
  auto& d = jpegResult("astronaut.ppm", "astronaut");
  forms::frmMain& m = ::frmMain();
  // CompressIndex 1 means the result kept its JPEG data file.
  ASSERT_EQ(m.GetCurrentImage_CompressIndex(), 1);
  const QString out = QDir(fakes().tempFolder->path()).filePath("saved.jpg");
  // The variable is set only around this click; the starting folder becomes
  // /opt/qb/bin/compression.
  qputenv("QeltbenchHOME", "/opt/qb");
  fakes().fileDialogs->answers = {platform::FileDialogResult::chosen(out, 1)};
  clickShown(d.Command2);
  qunsetenv("QeltbenchHOME");
  ASSERT_EQ(fakes().fileDialogs->requests.size(), 1u);
  const auto& req = fakes().fileDialogs->requests[0].second;
  EXPECT_EQ(req.title, "Save");
  EXPECT_EQ(req.initialFolder, "/opt/qb/bin/compression");
  // The suggested file name is the current image's title.
  EXPECT_EQ(req.fileName, m.GetCurrentImageString());
  EXPECT_EQ(req.filter, "JPEG Format (*.jpg)|*.jpg");
  EXPECT_EQ(messages(), QStringList());
  QFile a(out), b(m.GetCurrentImage_CompressedFileName());
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  ASSERT_TRUE(b.open(QIODevice::ReadOnly));
  // The saved file must be a byte-for-byte copy of the result's data file.
  EXPECT_EQ(a.readAll(), b.readAll());
  // The chosen file's folder becomes LastFolder.
  EXPECT_EQ(LastFolder, fakes().tempFolder->path());
  QProcess identify;
  // The format check runs only when the identify tool starts and exits normally.
  identify.start("identify", {"-format", "%m %w %h", out});
  if (identify.waitForFinished(20000) && identify.exitStatus() == QProcess::NormalExit) {
    EXPECT_EQ(identify.readAllStandardOutput().trimmed(), "JPEG 512 512");
  }

  // Saving again over it asks first; No leaves the file.
  { std::ofstream(out.toStdString()) << "keep"; }
  fakes().fileDialogs->answers = {platform::FileDialogResult::chosen(out, 1)};
  fakes().messageBox->answers = {platform::MsgAnswer::No};
  clickShown(d.Command2);
  ASSERT_EQ(fakes().messageBox->shown.size(), 1u);
  EXPECT_EQ(fakes().messageBox->shown[0].text,
            "'" + out + "' already exist.\r\nDo you want to overwrite it?");
  EXPECT_EQ(fakes().messageBox->shown[0].icon, platform::MsgIcon::Exclamation);
  EXPECT_EQ(fakes().messageBox->shown[0].buttons, platform::MsgButtons::YesNo);
  a.close();
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), "keep");
}

// Save Compressed Data replaces only a regular file and says why it could
// not: a pipe, a device, a loop of links and a hard-linked file stay as they
// are, and a full disk leaves the old file.
TEST_F(CompressionApply, SaveCompressedDataThatCannotBeWrittenSaysWhyAndKeepsTheOldFile) {
  auto& d = jpegResult("camera.pgm", "camera");
  forms::frmMain& m = ::frmMain();
  ASSERT_EQ(m.GetCurrentImage_CompressIndex(), 1);
  // Answers Yes to any overwrite question and returns the last message shown, or an empty string.
  auto save = [&](const std::string& path) {
    fakes().messageBox->shown.clear();
    fakes().fileDialogs->answers = {platform::FileDialogResult::chosen(QString::fromStdString(path), 1)};
    fakes().messageBox->answers = {platform::MsgAnswer::Yes};
    clickShown(d.Command2);
    const QStringList shown = messages();
    return shown.isEmpty() ? QString() : shown.back();
  };

  const std::string dir = QDir(fakes().tempFolder->path()).filePath("special").toStdString();
  QDir().mkpath(QString::fromStdString(dir));
  // The helper makes a pipe, a loop of links, a hard-linked file and, where it can, a device under
  // dir.
  const qelt::test::SpecialFiles special(dir, ".jpg");  // named as the data are saved
  struct Case {
    std::string path;
    const char* reason;
    char kind;
  };
  std::vector<Case> cases = {
      {special.fifo, "not a regular file", 'p'},
      {special.loop, "Too many levels of symbolic links", 'l'},
      {special.hardLinked, "the file has other hard links", 'f'},
  };
  // The device case runs only when the helper made one.
  if (!special.device.empty()) cases.push_back({special.device, "not a regular file", 'c'});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(save(c.path), QString::fromStdString("Could not write " + c.path + ": " + c.reason));
    EXPECT_EQ(qelt::test::SpecialFiles::kind(c.path), c.kind);
  }
  // The other name of the hard-linked file still reads "shared".
  EXPECT_EQ(qelt::test::fileText(special.hardLink2), "shared");

  qelt::test::SmallDisk disk(64);
  if (!disk.mounted) GTEST_SKIP() << disk.why;
  // The old file lives on the small disk, so the new data cannot fit there.
  const std::string old = disk.file("saved.jpg");
  qelt::test::putText(old, "old data");
  disk.fill();
  EXPECT_EQ(save(old), QString::fromStdString("Could not write " + old + ": No space left on device"));
  EXPECT_EQ(qelt::test::fileText(old), "old data");
}

TEST_F(CompressionApply, SaveCompressedDataOfOtherResultsWritesTheServersData) {
  const int32_t input = readPhotograph("camera.pgm");
  auto& d = withImage(input, "camera");
  forms::frmMain& m = ::frmMain();
  tick(m.CheckLockInput, false);
  // The Lossless tab opens on Huffman, method 6, with the save button enabled.
  clickCompressionTab(d, 1);  // Lossless: Huffman
  ASSERT_EQ(d.method(), 6);
  ASSERT_TRUE(d.Command2->isEnabled());
  clickShown(d.OK);
  const QString out = QDir(fakes().tempFolder->path()).filePath("camera.elt");
  fakes().fileDialogs->answers = {platform::FileDialogResult::chosen(out, 1)};
  clickShown(d.Command2);
  // Non-JPEG results are saved in ELT format.
  EXPECT_EQ(fakes().fileDialogs->requests.at(0).second.filter, "Qeltbench ELT Format (*.elt)|*.elt");
  EXPECT_EQ(messages(), QStringList());
  EXPECT_GT(QFileInfo(out).size(), 0);
  // The transient 1.tmp made for the save is removed afterwards.
  EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath("1.tmp")));  // transient file gone

  // A cancelled dialog writes nothing.
  QFile::remove(out);
  // No answer is queued, so the fake dialog cancels and nothing is written.
  clickShown(d.Command2);
  EXPECT_FALSE(QFileInfo::exists(out));
  EXPECT_EQ(messages(), QStringList());

  // A preprocessing result has no data to save (saved from the Lossless tab:
  // the Preprocessing tab disables the button).
  choose(d, 1);
  clickShown(d.OK);
  // Method 1 is preprocessing, so its result keeps CompressIndex 0.
  ASSERT_EQ(m.GetCurrentImage_CompressIndex(), 0);
  // The Lossless tab is reopened because the Preprocessing tab disables the button.
  clickCompressionTab(d, 1);
  clickShown(d.Command2);
  ASSERT_EQ(messages().size(), 1);
  EXPECT_TRUE(messages()[0].startsWith("Unsupported format!\r\nThe current image holds no compressed data."));

  // An empty queue.
  ASSERT_TRUE(m.DeleteAllImage->isVisible());
  ASSERT_TRUE(m.DeleteAllImage->isEnabled());
  // With the queue empty, there is no current image to save.
  click(m.DeleteAllImage);
  processEvents();
  fakes().messageBox->shown.clear();
  clickShown(d.Command2);
  EXPECT_EQ(messages(), QStringList({"this operation must have an input image"}));
}

}  // namespace
