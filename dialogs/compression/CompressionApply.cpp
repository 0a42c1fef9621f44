// The three commands of the compression dialog that do work: Apply, the
// codebook file choice and Save Compressed Data.
#include <cmath>
#include <functional>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/Globals.h"
#include "common/InstallFolder.h"
#include "common/NumberText.h"
#include "common/SetAndNotify.h"
#include "common/SharedRoutines.h"
#include "dialogs/compression/CompressionCalls.h"
#include "dialogs/compression/QuantTables.h"
#include "dialogs/compression/frmCompression.h"
#include "forms/MainWindowLink.h"
#include "forms/OperationRunner.h"
#include "platform/Platform.h"

namespace forms {

namespace {

// A run-time failure shows its own description ("Type mismatch", "Overflow",
// a file that cannot be written).
const FailureTexts kTexts{};

const char* const kNoInput = "this operation must have an input image";
constexpr int32_t kJpgFormat = 24;

// A value to the nearest 32-bit integer, halves to even; "Overflow" beyond.
int32_t rounded(double v) {
  const auto r = common::roundToInt32(v);
  if (!r) throw common::NumberTextError(r.failure);
  return *r;
}

// A folder of the installation; below the current folder when the
// installation folder is not set.
QString homeFolder(const QString& sub) { return QDir::current().filePath(common::installFolder(sub)); }

void message(QWidget* owner, const QString& text) {
  platform::msgBox(text, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), owner);
}

// Copies a file over `to` through a temporary name, so that a failed copy
// leaves the old file.
void copyReplacing(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("File not found");
  const QByteArray bytes = in.readAll();
  if (in.error() != QFileDevice::NoError) throw std::runtime_error("Input past end of file");
  if (!compression::writeFileReplacing(to, bytes)) throw std::runtime_error("Permission denied");
}

// What one method's call needs.
struct MethodCall {
  frmCompression& dialog;
  OperationRun& run;
  int32_t image;
  std::string file;
  const CompressionPanelValues& values;
  compression::CompressionCalls& calls;

  const QString& list(int k) const { return values.ListTexts[k]; }
  int position(int k) const { return common::listIndex(dialog.ComboBox[k]); }
};

using MethodBody = std::function<int32_t(MethodCall&)>;

// The method table, by number; every body runs its checks, then its call.
const MethodBody& methodBody(int number) {
  static const MethodBody kNone = [](MethodCall&) { return 0; };
  static const std::vector<MethodBody> kBodies = {
      kNone,
      // 1 "Convert Binary to Gray code", 2 "Convert Gray code to binary".
      [](MethodCall& c) { return c.calls.Binary2Gray(c.image); },
      [](MethodCall& c) { return c.calls.Gray2Binary(c.image); },
      // 3 "Spatial Quantization".
      [](MethodCall& c) {
        return c.calls.Spatial_Quantization(c.image, common::lenientInt32(c.list(0), common::LenientRule::Leading),
                                            common::lenientInt32(c.list(1), common::LenientRule::Leading), c.position(2) + 1);
      },
      // 4 "Graylevel Quantization".
      [](MethodCall& c) {
        const double levels = common::lenientNumber(c.list(0), common::LenientRule::Leading);
        const double l = levels > 0 ? std::log2(levels) : 0.5;
        if (levels <= 0 || l != common::roundHalfEven(l))
          c.run.refuse("Number of gray levels should be the power of 2.");
        // "IGS" when it is selected, else "Standard".
        const int32_t choice = c.values.BandChoice == 2 ? 1 : 0;
        return c.calls.Graylevel_Quant(c.image, rounded(levels), choice);
      },
      // 5 "Bit-plane Run Length Coding".
      [](MethodCall& c) { return c.calls.BRLC_Compression_Image(c.image, c.file, c.values.BitMask); },
      // 6 "Huffman", 7 "Ziv -lempel".
      [](MethodCall& c) { return c.calls.Huffman_Compression_Image(c.image, c.file); },
      [](MethodCall& c) { return c.calls.ZVL_Compression_Image(c.image, c.file); },
      // 8 "DPC" (lossless).
      [](MethodCall& c) {
        if (common::toDouble(c.list(2)) < 3) c.run.refuse("The number of bits should be greater than 2.");
        return c.calls.DPC_Compression_Image(c.image, c.file, common::lenientNumber(c.list(0), common::LenientRule::Leading),
                                             rounded(common::lenientNumber(c.list(2), common::LenientRule::Leading) - 1), 0,
                                             c.position(1), 1, 1.0);
      },
      // 9 BTC, 10 multilevel BTC, 11 predictive multilevel BTC.
      [](MethodCall& c) { return c.calls.BTC_Compression_Image(c.image, c.file, common::lenientInt32(c.list(0), common::LenientRule::Leading)); },
      [](MethodCall& c) { return c.calls.MBTC_Compression_Image(c.image, c.file, common::lenientInt32(c.list(0), common::LenientRule::Leading)); },
      [](MethodCall& c) { return c.calls.PMBTC_Compression_Image(c.image, c.file, common::lenientInt32(c.list(0), common::LenientRule::Leading)); },
      // 12 JPEG: the tables come through "quant.txt".
      [](MethodCall& c) {
        return c.calls.JPEG_Compression_Image(c.image, c.file, common::lenientInt32(c.list(0), common::LenientRule::Leading),
                                              c.values.SecondCheck, 1, c.values.FirstCheck);
      },
      // 13 "Dynamic Windows-based  Run length Coding".
      [](MethodCall& c) { return c.calls.DynRLC_Compression_Image(c.image, c.file, common::lenientInt32(c.list(0), common::LenientRule::Leading)); },
      // 14 "DPC" (lossy).
      [](MethodCall& c) {
        const int32_t bits = common::lenientInt32(c.list(4), common::LenientRule::Leading);
        if (bits < 1 || bits > 7) c.run.refuse("The input range is [1,7].");
        const int32_t origin = c.position(0) == 0 ? 1 : c.position(1) == 0 ? 3 : 2;
        const double deviation = origin == 3 ? common::lenientNumber(c.dialog.ComboBox[5]->currentText(), common::LenientRule::Leading) : -1.0;
        return c.calls.DPC_Compression_Image(c.image, c.file, common::lenientNumber(c.list(2), common::LenientRule::Leading), bits, 1,
                                             c.position(3), origin, deviation);
      },
      // 15 "Zonal".
      [](MethodCall& c) {
        return c.calls.Zonal_Compression_Image(c.image, c.file, common::lenientInt32(c.list(0), common::LenientRule::Leading),
                                               c.position(1) + 1, c.position(3) + 1,
                                               common::lenientNumber(c.list(2), common::LenientRule::Leading), c.values.FirstCheck);
      },
      // 16 "Fractal".
      [](MethodCall& c) {
        const int64_t larger = std::max(c.calls.GetNoOfRows_Image(c.image), c.calls.GetNoOfCols_Image(c.image));
        int k = 0;
        for (int64_t p = 1; p < larger; p *= 2) ++k;
        const int limit = k - 2;
        if (common::toDouble(c.list(2)) > limit) {
          common::setListText(c.dialog.ComboBox[2], QString::number(limit));
          c.run.refuse(QString("The 'Recursion size max' should be no greater than %1.").arg(limit));
        }
        return c.calls.Fractal_Compression_Image(
            c.image, c.file, common::toInt32(c.list(0)), common::toInt32(c.list(1)),
            common::toInt32(c.list(2)), common::toInt32(c.list(3)), c.values.FirstCheck);
      },
      // 17 "Vector Quantization": the codebook mode gives the two flags.
      [](MethodCall& c) {
        const QString& path = c.dialog.CodebookPath;
        int32_t inFile = 1, fixed = 0;
        switch (c.dialog.codebookMode()) {
          case 0:
          case 1:
            inFile = c.dialog.codebookMode() == 1 ? 1 : 0;
            fixed = 1;
            if (!common::PathExists(path))
              c.run.refuse("The codebook doesn't exist. Please choose another one.");
            break;
          case 3:
            inFile = 0;
            fixed = 0;
            // The server writes the new codebook under a temporary name and
            // renames it over the old file: the old one stays until then.
            if (common::PathExists(path) &&
                platform::msgBox("Current file name already exist. Do you want to overwrite it?",
                                 platform::MsgButtons::YesNo, platform::MsgIcon::None,
                                 "Vector Quantization", &c.dialog) != platform::MsgAnswer::Yes)
              c.run.stop();
            if (path.isEmpty()) c.run.refuse("Please choose a codebook file name first.");
            break;
          default:
            break;
        }
        return c.calls.Vq_Compression_Image(c.image, c.file, common::lenientInt32(c.list(0), common::LenientRule::Leading),
                                            common::lenientInt32(c.list(1), common::LenientRule::Leading), common::lenientInt32(c.list(2), common::LenientRule::Leading),
                                            common::lenientInt32(c.list(3), common::LenientRule::Leading), path.toStdString(), inFile,
                                            fixed);
      },
      // 18 "XVQ".
      [](MethodCall& c) {
        const int32_t xform = c.position(1) + 1;
        if ((xform == 2 || xform == 4) && c.calls.GetNoOfBands_Image(c.image) != 3)
          c.run.refuse("This is not a color image. So it can't be pre-processed by PCT.");
        const int32_t scheme = 2 * c.position(0) + ((xform == 1 || xform == 3) ? 1 : 2);
        return c.calls.XVQ_Compression(c.image, xform, scheme, c.file, c.position(2) + 1,
                                       c.position(3) + 1, c.dialog.Check1->isChecked() ? 0 : 1);
      },
      // 19 "Transform Compression": the grid goes to "quattable.txt" first.
      [](MethodCall& c) {
        const QString table = QDir(frmCompression::CompressionFolder()).filePath("quattable.txt");
        QByteArray text;
        for (QLineEdit* box : c.dialog.TextQuant) text += box->text().toUtf8() + ' ';
        if (!compression::writeFileReplacing(table, text)) throw std::runtime_error("Permission denied");
        const QString& t = c.list(0);
        const int32_t xform = t == "Wavelet (haar)" ? 1 : t == "Wavelet (daub4)" ? 2 : 0;
        const int32_t jpegTable = c.list(1) == "8" && t == "DCT" && c.values.SecondCheck ? 1 : 0;
        return c.calls.Transform_compression(c.image, c.file, table.toStdString(),
                                             c.values.BandChoice - 1, xform,
                                             common::lenientInt32(c.list(1), common::LenientRule::Leading), c.values.FirstCheck,
                                             jpegTable, c.list(2) == "Huffman" ? 2 : 1, 0, 4,
                                             c.values.SecondCheck);
      },
      // 20 "Bitplane RLC": every bit plane.
      [](MethodCall& c) { return c.calls.BRLC_Compression_Image(c.image, c.file, 255); },
  };
  return number >= 1 && number <= 20 ? kBodies[number] : kNone;
}

}  // namespace

QString frmCompression::CompressionFolder() {
  const QString folder = platform::tempFolder().compressionPath();
  if (folder.isEmpty()) throw std::runtime_error("Path not found");
  return folder;
}

CompressionPanelValues frmCompression::ReadPanelValues() const {
  CompressionPanelValues v;
  v.BandChoice = Option11->isChecked() ? 1 : Option12->isChecked() ? 2 : Option13->isChecked() ? 3 : 0;
  v.FirstCheck = Check1->isChecked() ? 1 : 0;
  v.SecondCheck = Check2->isChecked() ? 1 : 0;
  for (int i = 0; i < 8; ++i)
    if (bitCheck[i]->isChecked()) v.BitMask += 1 << i;
  for (int k = 0; k < 5; ++k) v.ListTexts[k] = ComboBox[k]->currentText();
  return v;
}

void frmCompression::OK_Click() {
  MainWindowLink& main = mainWindow();
  const QString name = main.GetCurrentImageString();
  const int32_t image = main.GetCurrentImage();
  if (image == 0) {
    message(this, kNoInput);
    return;
  }
  const int m = method();
  int32_t result = 0, compressIndex = 0;
  const bool ran = runOperation(this, kTexts, [&](OperationRun& run) {
    const QString folder = CompressionFolder();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) throw std::runtime_error("Path not found");
    int n = 1;
    while (common::PathExists(QDir(folder).filePath(QString("%1.tmp__").arg(n)))) ++n;
    LastCompressedFile = QDir(folder).filePath(QString("%1.tmp__").arg(n));
    const CompressionPanelValues values = ReadPanelValues();
    MethodCall call{*this, run, image, LastCompressedFile.toStdString(), values,
                    compression::compressionCalls()};
    result = methodBody(m)(call);
    compressIndex = m >= 5 && m <= 18 ? n : 0;
  });
  if (!ran) return;
  // The result goes to the queue as the method gave it: the queue refuses
  // a failure value (0 or -1) with the bridge's message.
  const std::string suffix =
      compression::compressionCalls().getNameString(static_cast<int16_t>(m), "compression");
  main.AddImage2Queue(result, name + "_" + QString::fromStdString(suffix), compressIndex);
}

void frmCompression::cmdCodebook_Click() {
  const int mode = codebookMode();
  platform::FileDialogRequest request;
  request.title = mode == 0 || mode == 1 ? "Open" : "Save";
  request.initialFolder = homeFolder("bin/codebook");
  request.fileName = QString();
  request.filter = "All Files (*.*)|*.*|";
  request.owner = this;
  const platform::FileDialogResult chosen = mode == 0 || mode == 1
                                                ? platform::fileDialogs().open(request)
                                                : platform::fileDialogs().save(request);
  if (!chosen.accepted() || chosen.path.isEmpty()) return;
  CodebookPath = chosen.path;
  Label8->setText(QFileInfo(chosen.path).completeBaseName());
  Label8->setToolTip(chosen.path);
}

void frmCompression::Command2_Click() {
  MainWindowLink& main = mainWindow();
  if (main.isImageQueueEmpty()) {
    message(this, kNoInput);
    return;
  }
  const int32_t index = main.GetCurrentImage_CompressIndex();
  if (index < 1) {
    message(this, "Unsupported format!");
    return;
  }
  const int32_t image = main.GetCurrentImage();
  // The current image's own format decides: a JPEG result is saved as its
  // coded file, anything else as the data the server writes for it.
  const bool jpg = compression::compressionCalls().ImageFormat(image) == kJpgFormat;
  platform::FileDialogRequest request;
  request.title = "Save";
  request.initialFolder = homeFolder("bin/compression");
  request.fileName = main.GetCurrentImageString();
  request.filter = jpg ? "JPEG Format (*.jpg)|*.jpg" : "Qeltbench ELT Format (*.elt)|*.elt";
  request.owner = this;
  const platform::FileDialogResult chosen = platform::fileDialogs().save(request);
  if (!chosen.accepted() || chosen.path.isEmpty()) return;
  const QString path = chosen.path;

  runOperation(this, kTexts, [&](OperationRun& run) {
    if (QFileInfo::exists(path)) {
      const auto answer = platform::msgBox(
          "'" + path + "'" + " already exist.\r\nDo you want to overwrite it?",
          platform::MsgButtons::YesNo, platform::MsgIcon::Exclamation, QString(), this);
      if (answer != platform::MsgAnswer::Yes) run.stop();
      // A read-only file is not replaced.
      if (!QFileInfo(path).isWritable()) throw std::runtime_error("Permission denied");
    }
    if (!jpg) {
      const QString transient =
          QDir(CompressionFolder()).filePath(QString("%1.tmp").arg(index));
      compression::compressionCalls().Save_Compressed_Data(image, transient.toStdString());
      try {
        copyReplacing(transient, path);
      } catch (...) {
        QFile::remove(transient);
        throw;
      }
      QFile::remove(transient);
    } else {
      copyReplacing(main.GetCurrentImage_CompressedFileName(), path);
    }
    LastFolder = QFileInfo(path).absolutePath();
  });
}

}  // namespace forms
