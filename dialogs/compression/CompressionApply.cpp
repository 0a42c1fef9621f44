// The three commands of the compression dialog that do work: Apply, the
// codebook file choice and Save Compressed Data.
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "bridge/QELT_OP.h"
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

constexpr int32_t kJpgFormat = 24;

// A folder of the installation; below the current folder when the
// installation folder is not set.
QString homeFolder(const QString& sub) { return QDir::current().filePath(common::installFolder(sub)); }

void message(QWidget* owner, const QString& text) {
  platform::msgBox(text, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), owner);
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

void frmCompression::OK_Click() { Operations.apply(this, kTexts); }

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
    // Says what to do: with Lock Input on, the input stays current after
    // Apply, and the result to save must be chosen first.
    message(this,
            "Unsupported format!\r\nThe current image holds no compressed data. Choose the result "
            "of a compression method in the image list, then save its compressed data (the results "
            "of the preprocessing methods, Transform Compression and Bitplane RLC keep none).");
    return;
  }
  const int32_t image = main.GetCurrentImage();
  // The current image's own format decides the file's kind: a JPEG result's
  // data are a JPEG file, any other result's the program's own.
  const bool jpg = compression::compressionCalls().ImageFormat(image) == kJpgFormat;
  platform::FileDialogRequest request;
  request.title = "Save";
  request.initialFolder = homeFolder("bin/compression");
  request.fileName = main.GetCurrentImageString();
  request.filter = jpg ? "JPEG Format (*.jpg)|*.jpg" : "Qeltbench ELT Format (*.elt)|*.elt";
  request.owner = this;
  const platform::FileDialogResult chosen = platform::fileDialogs().save(request);
  if (!chosen.accepted() || chosen.path.isEmpty()) return;
  // The file carries its format's extension, as File > Save gives it: File >
  // Open lists it under that filter, and its name is not the queued
  // result's ("rocket.jpg_jpeg2" is saved as "rocket.jpg_jpeg2.jpg").
  const QString path = jpg ? platform::withExtension(chosen.path, "jpg", {"jpeg"})
                           : platform::withExtension(chosen.path, "elt");

  runOperation(this, kTexts, [&](OperationRun& run) {
    if (QFileInfo::exists(path)) {
      const auto answer = platform::msgBox(
          "'" + path + "'" + " already exist.\r\nDo you want to overwrite it?",
          platform::MsgButtons::YesNo, platform::MsgIcon::Exclamation, QString(), this);
      if (answer != platform::MsgAnswer::Yes) run.stop();
      // A read-only file is not replaced.
      if (!QFileInfo(path).isWritable()) throw std::runtime_error("Permission denied");
    }
    // The server writes the chosen file itself (through a temporary name
    // beside it, so a failed write keeps the old file): the console's line
    // names the file the user chose, and replays as it stands. A JPEG
    // result's compressed data are its coded file's bytes.
    const std::string name = QFile::encodeName(path).toStdString();
    ImagingOp().Clear_Failure_Reason();
    compression::compressionCalls().Save_Compressed_Data(image, name);
    std::string why = ImagingOp().Get_Failure_Reason();
    if (!why.empty() || !QFileInfo::exists(path)) {
      // The reason alone: the message names the file.
      const std::string named = "cannot write " + name + ": ";
      if (why.rfind(named, 0) == 0) why.erase(0, named.size());
      ImagingOp().Clear_Failure_Reason();
      throw std::runtime_error(QString("Could not write %1: %2")
                                   .arg(path, why.empty() ? QString("File not found") : QString::fromStdString(why))
                                   .toStdString());
    }
    LastFolder = QFileInfo(path).absolutePath();
  });
}

}  // namespace forms
