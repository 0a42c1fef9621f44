// The compression dialog's methods as rows of its operation table: the tab
// and button that choose each, how it lays out the Parameters frame (what
// Reset brings back), and its call, which runs its checks and codes the
// current image into a numbered compressed-data file.
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

#include <QDir>

#include "common/Files.h"
#include "common/Globals.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "common/SharedRoutines.h"
#include "dialogs/compression/CompressionCalls.h"
#include "dialogs/compression/QuantTables.h"
#include "dialogs/compression/frmCompression.h"
#include "forms/DialogControls.h"
#include "forms/MainWindowLink.h"
#include "platform/MessageBox.h"

namespace forms {

namespace {

// What one method's call sees.
struct MethodCall {
  frmCompression& dialog;
  OperationRun& run;
  int32_t image;
  std::string file;
  const CompressionPanelValues& values;
  compression::CompressionCalls& calls;

  const QString& list(int k) const { return values.ListTexts[k]; }
  int position(int k) const { return common::listIndex(dialog.ComboBox[k]); }
  // List k's text as read when the call began, as a whole number or a
  // decimal; a refusal names the list by the caption beside it.
  int32_t whole(int k, NumberField f = {}) const { return wholeOf(list(k), named(k, std::move(f))); }
  double number(int k, NumberField f = {}, NumberKind kind = NumberKind::Decimal) const {
    return numberOf(list(k), named(k, std::move(f)), kind);
  }
  NumberField named(int k, NumberField f) const {
    f.caption = captionOf(dialog.ComboBox[k]);
    return f;
  }
};

using MethodBody = std::function<int32_t(MethodCall&)>;

// Whether the result keeps its compressed-data file for Save Compressed Data.
enum class Data { Kept, NotKept };

const QStringList kBlockSizes = {"32", "64", "128", "256"};
const char* const kQuantGridDefaults[30] = {
    "16", "32", "32", "48", "48", "48", "64",  "64",  "64",  "64",   //
    "32", "48", "48", "64", "64", "64", "128", "128", "128", "128",  //
    "32", "48", "48", "64", "64", "64", "128", "128", "128", "128"};

}  // namespace

void frmCompression::addMethodRows() {
  // The row's call: a fresh numbered file in the compressed-data folder, the
  // panel's values read once, the method's body; the table queues the result
  // as the method gave it, with the number of its compressed-data file (0:
  // none kept), and the queue refuses a failure value (0 or -1) with the
  // bridge's message.
  const auto call = [this](MethodBody body, Data data = Data::Kept) {
    return [this, body = std::move(body), data](OperationRun& run, const OperationRow&) {
      const QString folder = CompressionFolder();
      if (!QDir(folder).exists() && !QDir().mkpath(folder)) throw std::runtime_error("Path not found");
      int n = 1;
      while (common::PathExists(QDir(folder).filePath(QString("%1.tmp__").arg(n)))) ++n;
      LastCompressedFile = QDir(folder).filePath(QString("%1.tmp__").arg(n));
      const CompressionPanelValues values = ReadPanelValues();
      MethodCall c{*this, run, run.input, LastCompressedFile.toStdString(), values,
                   compression::compressionCalls()};
      run.result = body(c);
      run.resultParam = data == Data::Kept ? n : 0;
    };
  };
  // Reset lays the method's panel out again.
  const auto panel = [](std::function<void()> layout) { return std::vector<ControlValue>{resetStep(std::move(layout))}; };
  const auto row = [this](CompressionOp code, int tab) {
    OperationRow r;
    r.code = code;
    r.panel = tab;
    r.option = CommandOptions[static_cast<int>(code)];
    r.input = Input::Current;
    // The result's word is the bridge's for the method.
    r.result = QString::fromStdString(
        compression::compressionCalls().getNameString(static_cast<int16_t>(code), "compression"));
    return r;
  };
  const auto add = [this](OperationRow r, std::vector<ControlValue> resets, OperationStep step) {
    r.resets = std::move(resets);
    r.call = std::move(step);
    Operations.add(std::move(r));
  };

  // ---- Preprocessing ----
  add(row(CompressionOp::BinaryToGray, 1), {}, call([](MethodCall& c) { return c.calls.Binary2Gray(c.image); }, Data::NotKept));
  add(row(CompressionOp::GrayToBinary, 1), {}, call([](MethodCall& c) { return c.calls.Gray2Binary(c.image); }, Data::NotKept));
  add(row(CompressionOp::SpatialQuantization, 1), panel([this] {
        listRow(2, "Height", 0, kBlockSizes, "32");
        listRow(3, "Width", 1, kBlockSizes, "32");
        listRow(4, "Method", 2, recordWords("Spatial_Quant", "method", {"average", "median", "decimation"}, {1, 2, 3}));
      }),
      call([](MethodCall& c) {
        return c.calls.Spatial_Quantization(c.image, c.whole(0, {.op = "Spatial_Quant", .param = "row"}),
                                      c.whole(1, {.op = "Spatial_Quant", .param = "col"}), c.position(2) + 1);
      }, Data::NotKept));
  add(row(CompressionOp::GraylevelQuantization, 1), panel([this] {
        Label1->setText("Type");
        Label1->show();
        Option11->setText("Standard");
        Option12->setText("IGS");
        Option11->show();
        Option12->show();
        listRow(2, "No. of graylevels", 0, recordList("Graylevel_Quant", "num_bits", {"2", "4", "8", "16", "32", "64", "128"}));
      }),
      call([](MethodCall& c) {
        const double levels = c.number(0, {.op = "Graylevel_Quant", .param = "num_bits"}, NumberKind::Whole);
        const double l = levels > 0 ? std::log2(levels) : 0.5;
        if (levels <= 0 || l != common::roundHalfEven(l))
          c.run.refuse("Number of gray levels should be the power of 2.");
        // "IGS" when it is selected, else "Standard".
        const int32_t choice = c.values.BandChoice == 2 ? 1 : 0;
        return c.calls.Graylevel_Quant(c.image, common::roundedInt32(levels), choice);
      }, Data::NotKept));

  // ---- Lossless ----
  add(row(CompressionOp::Huffman, 2), {},
      call([](MethodCall& c) { return c.calls.Huffman_Compression_Image(c.image, c.file); }));
  add(row(CompressionOp::ZivLempel, 2), {},
      call([](MethodCall& c) { return c.calls.ZVL_Compression_Image(c.image, c.file); }));
  add(row(CompressionOp::LosslessDpc, 2), panel([this] {
        listRow(2, "Correlation", 0, recordList("DPC_Compression", "ratio", {"0.75", "0.80", "0.85", "0.90", "0.95", "0.98"}));
        listRow(3, "Scan direction", 1, recordWords("DPC_Compression", "Direction", {"horizontal", "vertical"}, {0, 1}));
        // The dialog's own, not the record's bit_length: the row passes one bit
        // less, which the coder does not use without clipping.
        listRow(4, "Number of bits", 2, {"3", "4", "5", "6", "7"}, "5");
      }),
      call([](MethodCall& c) {
        const NumberField bits{.low = 3, .high = 9};
        if (c.number(2, bits, NumberKind::Whole) < 3) c.run.refuse("The number of bits should be greater than 2.");
        // Held to the list's sizes before the call: the lossless coder does not use them.
        NumberField held = bits;
        held.method = "DPC_Compression_Image";
        return c.calls.DPC_Compression_Image(c.image, c.file, c.number(0, {.op = "DPC_Compression", .param = "ratio"}),
                                             c.whole(2, held) - 1, 0,
                                             c.position(1), 1, 1.0);
      }));
  // Every bit plane.
  add(row(CompressionOp::AllBitPlanesRlc, 2), {},
      call([](MethodCall& c) { return c.calls.BRLC_Compression_Image(c.image, c.file, 255); }, Data::NotKept));

  // ---- Lossy ----
  const auto blockSizes = [this, panel](const char* op, const QStringList& sizes) {
    return panel([this, op, sizes] { listRow(2, "Blocksize : ", 0, recordList(op, "Blocksize", sizes)); });
  };
  add(row(CompressionOp::Btc, 3), blockSizes("BTC_Compression", {"3", "4", "8", "16", "32"}),
      call([](MethodCall& c) { return c.calls.BTC_Compression_Image(c.image, c.file, c.whole(0, {.op = "BTC_Compression", .param = "Blocksize"})); }));
  add(row(CompressionOp::MultilevelBtc, 3), blockSizes("MBTC_Compression", {"2", "4", "8", "16", "32"}),
      call([](MethodCall& c) { return c.calls.MBTC_Compression_Image(c.image, c.file, c.whole(0, {.op = "MBTC_Compression", .param = "Blocksize"})); }));
  add(row(CompressionOp::PredictiveMultilevelBtc, 3), blockSizes("PMBTC_Compression", {"2", "4", "8", "16", "32"}),
      call([](MethodCall& c) { return c.calls.PMBTC_Compression_Image(c.image, c.file, c.whole(0, {.op = "PMBTC_Compression", .param = "Blocksize"})); }));
  // The tables come through "quant.txt".
  add(row(CompressionOp::Jpeg, 3), panel([this] {
        listRow(2, "Quality", 0, recordList("JPEG_Compression", "Quality", {"50", "60", "70", "80", "90", "95"}));
        listRow(3, "Quant. table", 1, {"default", "none-quant"}, jpegTablesMadeBy_);
        Check1->setText("Smooth");
        Check1->show();
        common::setChecked(Check1, true);
        Check2->setText("Grayscale");
        Check2->show();
        common::setChecked(Check2, false);
        CustomButtons[1]->setText("View chrominance table");
        CustomButtons[1]->show();
        CustomButtons[2]->setText("View luminance table");
        CustomButtons[2]->show();
      }),
      call([](MethodCall& c) {
        // The coder reads the tables the editors show, never an older file.
        QString why;
        if (!compression::WriteQuantTableFile(&why)) throw std::runtime_error(why.toStdString());
        return c.calls.JPEG_Compression_Image(c.image, c.file, c.whole(0, {.op = "JPEG_Compression", .param = "Quality"}),
                                              c.values.SecondCheck, 1,
                                              c.values.FirstCheck);
      }));
  add(row(CompressionOp::DynamicWindowRlc, 3),
      panel([this] { listRow(2, "Window Size", 0, recordList("DynRLC_Compression", "WindowSize", {"2", "5", "10", "20", "50"})); }),
      call([](MethodCall& c) { return c.calls.DynRLC_Compression_Image(c.image, c.file, c.whole(0, {.op = "DynRLC_Compression", .param = "WindowSize"})); }));
  add(row(CompressionOp::BitPlaneRlc, 3), panel([this] {
        Label1->setText("Retain bits");
        Label1->show();
        place(Toolbar1, 240, 600);
        Toolbar1->show();
        for (int i = 0; i < 8; ++i) common::setChecked(bitCheck[i], i >= 3);
      }),
      call([](MethodCall& c) { return c.calls.BRLC_Compression_Image(c.image, c.file, c.values.BitMask); }));
  add(row(CompressionOp::LossyDpc, 3), panel([this] {
        // The fixed text that stands in for the quantizer list; the list
        // reactions of the presets below decide which of the two shows.
        place(Label8, 1800, 960);
        Label8->show();
        // The predictor each passes, the reconstruction's with the Lloyd-Max
        // quantizer (with truncation it passes 2).
        listRow(2, "Predictor", 0, recordWords("DPC_Compression", "origin", {"Original Value", "Reconstructed Value"}, {1, 3}));
        listRow(3, "Quantizer", 1, recordWords("DPC_Compression", "origin", {"Lloyd-Max Quant", "Truncation (clip)"}, {3, 2}));
        listRow(4, "Correlation:", 2, recordList("DPC_Compression", "ratio", {"0.90", "0.95", "0.98"}));
        place(Label5, 120, 1680);
        listRow(5, "Scan direction:", 3, recordWords("DPC_Compression", "Direction", {"horizontal", "vertical"}, {0, 1}));
        Label6->setEnabled(true);
        listRow(6, "Number of bits", 4, recordList("DPC_Compression", "bit_length", {"1", "2", "3", "4", "5", "6", "7"}));
        place(Label7, 120, 2400);
        listRow(7, "Std. dev.", 5, recordList("DPC_Compression", "deviation", {"10", "20", "30", "40", "50"}));
      }),
      call([](MethodCall& c) {
        const int32_t bits = c.whole(4, {.low = 1, .high = 7});
        if (bits < 1 || bits > 7) c.run.refuse("The input range is [1,7].");
        const int32_t origin = c.position(0) == 0 ? 1 : c.position(1) == 0 ? 3 : 2;
        const double deviation = origin == 3 ? numberOf(c.dialog.ComboBox[5], {.op = "DPC_Compression", .param = "deviation"}) : -1.0;
        return c.calls.DPC_Compression_Image(c.image, c.file, c.number(2, {.op = "DPC_Compression", .param = "ratio"}), bits, 1,
                                             c.position(3), origin,
                                             deviation);
      }));
  add(row(CompressionOp::Zonal, 3), panel([this] {
        listRow(2, "Blocksize", 0, recordList("Zonal1_Compression", "Blocksize", {"4", "8", "16", "32", "64", "128", "256"}));
        listRow(3, "transform", 1, recordWords("Zonal1_Compression", "choice", {"FFT", "DCT", "Walsh", "Hadamard"}, {1, 2, 3, 4}));
        listRow(4, "Apprx. Compress Ratio (block size dependent)", 2,
                recordList("Zonal1_Compression", "compress_ratio", {"2", "2.5", "3", "3.5", "4", "4.5", "5"}));
        place(Label5, 120, 1760);
        listRow(5, "Mask shape", 3, recordWords("Zonal1_Compression", "mask_type", {"triangle", "square", "circle"}, {1, 2, 3}));
        Check1->setText("DC quantize");
        Check1->show();
        common::setChecked(Check1, false);
      }),
      call([](MethodCall& c) {
        const int32_t side = c.whole(0, {.op = "Zonal1_Compression", .param = "Blocksize"});
        // A block keeps one coefficient at least: the ratio is at most its side squared.
        const double ratio = c.number(2, {.low = 1, .high = static_cast<double>(side) * side});
        return c.calls.Zonal_Compression_Image(c.image, c.file, side, c.position(1) + 1, c.position(3) + 1, ratio,
                                               c.values.FirstCheck);
      }));
  add(row(CompressionOp::Fractal, 3), panel([this] {
        recursionSizes();
        Check1->setText("slower encoding");
        Check1->show();
        common::setChecked(Check1, false);
      }),
      call([](MethodCall& c) {
        const int64_t larger = std::max(c.calls.GetNoOfRows_Image(c.image), c.calls.GetNoOfCols_Image(c.image));
        int k = 0;
        for (int64_t p = 1; p < larger; p *= 2) ++k;
        const int limit = k - 2;
        // Both sizes from 1 to the limit, the smaller one first: each is held
        // to the other's number where that is a size itself.
        NumberField min{.low = 1, .high = double(limit)}, max = min;
        const auto size = [&](int k) {
          const common::NumberResult<double> v = common::tryDouble(c.list(k));
          return v && *v >= 1 && *v <= limit ? std::optional<double>(*v) : std::nullopt;
        };
        if (const auto m = size(2)) min.high = m;
        if (const auto m = size(1)) max.low = m;
        if (c.number(2, max, NumberKind::Whole) > limit) {
          common::setListText(c.dialog.ComboBox[2], QString::number(limit));
          c.run.refuse(QString("The 'Recursion size max' should be no greater than %1.").arg(limit));
        }
        return c.calls.Fractal_Compression_Image(c.image, c.file, c.whole(0, {.op = "Fractal_Compression", .param = "Tolerate"}),
                                                 c.whole(1, min), c.whole(2, max), c.whole(3), c.values.FirstCheck);
      }));
  add(row(CompressionOp::VectorQuantization, 3), panel([this] {
        const QStringList twoToNine = {"2", "3", "4", "5", "6", "7", "8", "9"};
        listRow(2, "Vector Height", 0, recordList("Vq_Compression", "VectorHeight", twoToNine));
        listRow(3, "Vector Width", 1, recordList("Vq_Compression", "VectorWidth", twoToNine));
        // The dialog's own: the operation's largest codebook follows the image.
        listRow(4, "Codebook Size", 2, {"32", "64", "128", "256", "512"}, "128");
        Label9->setText("Entries");
        Label9->show();
        place(Label5, 120, 1680);
        listRow(5, "Error Threshold", 3, recordList("Vq_Compression", "ErrorThreshold", {"5", "10", "15", "20", "25"}));
        Label6->setText("Codebook Name");
        Label6->show();
        place(Label8, 1800, 2040);
        Label8->setText(QString());
        Label8->show();
        place(cmdCodebook, 3840, 2040);
        cmdCodebook->show();
        for (int i = 0; i < 4; ++i) {
          place(Option1[i], 120, 2600 + 300 * i);
          Option1[i]->show();
        }
        // The mode's reaction runs also when mode 2 is still selected, so
        // that the enabled states follow it whatever the last panel left.
        common::selectOption(Option1[2], common::Notify::Always);
      }),
      // The codebook mode gives the two flags.
      call([](MethodCall& c) {
        const QString& path = c.dialog.CodebookPath;
        int32_t inFile = 1, fixed = 0;
        const int mode = c.dialog.codebookMode();
        if (mode == 0 || mode == 1) {
          inFile = mode == 1 ? 1 : 0;
          fixed = 1;
          if (!common::PathExists(path)) c.run.refuse("The codebook doesn't exist. Please choose another one.");
        } else if (mode == 3) {
          inFile = 0;
          fixed = 0;
          // The server writes the new codebook under a temporary name and
          // renames it over the old file: the old one stays until then.
          if (common::PathExists(path) &&
              platform::msgBox("Current file name already exist. Do you want to overwrite it?",
                               platform::MsgButtons::YesNo, platform::MsgIcon::None, "Vector Quantization",
                               &c.dialog) != platform::MsgAnswer::Yes)
            c.run.stop();
          if (path.isEmpty()) c.run.refuse("Please choose a codebook file name first.");
        }
        return c.calls.Vq_Compression_Image(c.image, c.file, c.whole(0, {.op = "Vq_Compression", .param = "VectorHeight"}),
                                            c.whole(1, {.op = "Vq_Compression", .param = "VectorWidth"}),
                                            c.whole(2, {.op = "Vq_Compression", .param = "CodeSize"}),
                                            c.whole(3, {.op = "Vq_Compression", .param = "ErrorThreshold"}), path.toStdString(),
                                            inFile, fixed);
      }));
  add(row(CompressionOp::Xvq, 3), panel([this] {
        ComboBox[3]->setEnabled(false);
        // The scheme each algorithm gives with a transform of one band (PCT
        // adds one).
        listRow(2, "Compression Algorithm", 0, recordWords("XVQ_Compression", "scheme", {"VQ1", "VQ2", "VQ3", "VQ4"}, {1, 3, 5, 7}));
        listRow(3, "Transform", 1,
                recordWords("XVQ_Compression", "xform", {"DCT", "PCT_DCT", "WAVELET", "PCT_WAVELET"}, {1, 2, 3, 4}));
        listRow(4, "Data type", 2, recordWords("XVQ_Compression", "FileType", {"FLOAT", "BYTE", "SHORT"}, {1, 2, 3}));
        place(Label5, 120, 1680);
        listRow(5, "Remap type", 3, recordWords("XVQ_Compression", "RemapType", {"LINEAR", "LOG"}, {1, 2}));
        Check1->setText("DC Quantization");
        Check1->show();
      }),
      call([](MethodCall& c) {
        const int32_t xform = c.position(1) + 1;
        if ((xform == 2 || xform == 4) && c.calls.GetNoOfBands_Image(c.image) != 3)
          c.run.refuse("This is not a color image. So it can't be pre-processed by PCT.");
        const int32_t scheme = 2 * c.position(0) + ((xform == 1 || xform == 3) ? 1 : 2);
        return c.calls.XVQ_Compression(c.image, xform, scheme, c.file, c.position(2) + 1, c.position(3) + 1,
                                       c.dialog.Check1->isChecked() ? 0 : 1);
      }));
  // The grid goes to "quattable.txt" first.
  add(row(CompressionOp::TransformCompression, 3), panel([this] {
        Label1->setText("Color Space");
        Label1->show();
        Option11->setText("RGB");
        Option12->setText("PCT");
        Option13->setText("YCbCr");
        Option11->show();
        Option12->show();
        Option13->show();
        common::selectOption(Option11);
        // The kind each passes; the wavelets differ in their basis.
        listRow(2, "Transform", 0, recordWords("Transform_compression", "kind", {"DCT", "Wavelet (haar)", "Wavelet (daub4)"}, {1, 2, 2}));
        listRow(3, "Blocksize", 1, recordList("Transform_compression", "Blocksize", {"8", "16", "32", "64", "128", "256"}));
        listRow(4, "Coding", 2, recordWords("Transform_compression", "coding", {"Huffman"}, {2}));
        Check1->setText("Quantization Table");
        Check1->show();
        Check2->setText("JPEG_Q_Table");
        Check2->show();
        for (int k = 0; k < 30; ++k) TextQuant[k]->setText(kQuantGridDefaults[k]);
        layoutQuantGrid();
      }),
      call([](MethodCall& c) {
        const QString table = QDir(frmCompression::CompressionFolder()).filePath("quattable.txt");
        QByteArray text;
        for (QLineEdit* box : c.dialog.TextQuant) text += box->text().toUtf8() + ' ';
        QString why;
        if (!common::writeFileReplacing(table, text, &why))
          throw std::runtime_error(QString("Could not write %1: %2").arg(table, why).toStdString());
        const QString& t = c.list(0);
        const int32_t xform = t == "Wavelet (haar)" ? 1 : t == "Wavelet (daub4)" ? 2 : 0;
        const int32_t jpegTable = c.list(1) == "8" && t == "DCT" && c.values.SecondCheck ? 1 : 0;
        return c.calls.Transform_compression(c.image, c.file, table.toStdString(), c.values.BandChoice - 1, xform,
                                             c.whole(1, {.op = "Transform_compression", .param = "Blocksize"}),
                                             c.values.FirstCheck, jpegTable,
                                             c.list(2) == "Huffman" ? 2 : 1, 0, 4, c.values.SecondCheck);
      }, Data::NotKept));
}

}  // namespace forms
