// The file commands of the main window: "&Open..." reads an image file
// through the imaging server and queues it, "Save..." writes the image of the
// active viewer in the format the user picks, "&Print..." prints the active
// viewer scaled down to fit the page.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>

#include "bridge/MainServer.h"
#include "bridge/QELT_OP.h"
#include "common/InstallFolder.h"
#include "common/Globals.h"
#include "common/SharedRoutines.h"
#include "forms/OperationRunner.h"
#include "mainwindow/FileCommands.h"
#include "mainwindow/frmMain.h"
#include "platform/Platform.h"
#include "platform/Twips.h"
#include "platform/WaitCursor.h"
#include "viewer/ImageQueue.h"

namespace forms {

namespace {

struct SaveFormat {
  const char* filter;
  const char* extension;
  int32_t code;
};

// The "Save as" list, in its order, with the extension and the image format
// code of each entry.
constexpr SaveFormat kSaveFormats[] = {
    {"Windows Bitmap (*.bmp)|*.bmp|", "bmp", 31},
    {"JPEG (*.jpg)|*.jpg|", "jpg", 24},
    {"Tagged Image File Format (*.tif)|*.tif|", "tif", 4},
    {"Compuserve Graphic Interchange (*.gif)|*.gif|", "gif", 5},
    {"Qeltbench ELT Format (*.elt)|*.elt|", "elt", 11},
    {"Portable Pixelmap (*.ppm)|*.ppm|", "ppm", 2},
    {"Sun Raster Image (*.ras)|*.ras|", "ras", 6},
    {"SGI Image File (*.irix)|*.irix|", "irix", 8},
    {"ITEX Image File (*.itx)|*.itx|", "itx", 7},
    {"Encapsulated Postscript (*.eps)|*.eps|", "eps", 3},
};

// Other extensions a typed name may carry, with the format each names.
struct ExtensionAlias {
  const char* extension;
  int32_t code;
};
constexpr ExtensionAlias kExtensionAliases[] = {
    {"jpeg", 24}, {"tiff", 4}, {"pgm", 1}, {"pbm", 0}, {"pnm", 2},
};

constexpr int32_t kEltFormat = 11;
constexpr int32_t kPbmFormat = 0;
constexpr int32_t kPgmFormat = 1;
constexpr int32_t kPpmFormat = 2;
constexpr int32_t kTifFormat = 4;
constexpr int kEltFilterIndex = 5;
constexpr int kPpmFilterIndex = 6;

// Whether the format `format` holds `image` with its values as they are.
// BYTE data go into every format; TIFF holds every real data type; the
// portable maps hold whole numbers from 0 to 65535. ELT holds everything.
bool formatKeepsData(int32_t image, int32_t format) {
  auto& op = ImagingOp();
  const int32_t type = op.GetDataType_Image(image);
  const bool complex = op.GetDataFormat_Image(image) == 1;
  if (format == kEltFormat) return true;
  if (complex) return false;
  if (type == 0 || format == kTifFormat) return true;
  if ((format == kPgmFormat || format == kPpmFormat) && (type == 1 || type == 2)) {
    const int32_t bands = op.GetNoOfBands_Image(image);
    if (bands <= 0) return false;
    std::vector<double> range(static_cast<size_t>(bands) * 4, 0.0);
    MainImagingServer().GetDataRange_Image(image, range);
    for (int32_t b = 0; b < bands; ++b)
      if (range[b * 4] < 0 || range[b * 4 + 1] > 65535) return false;
    return true;
  }
  return false;
}

// The question before a colour image goes into a format of one band (PGM,
// PBM), which writes it grey or black and white; empty for any other image
// or format.
QString colourLossQuestion(int32_t image, int32_t format) {
  if (format != kPgmFormat && format != kPbmFormat) return {};
  const int32_t bands = ImagingOp().GetNoOfBands_Image(image);
  if (bands != 3) return {};
  const QString written = format == kPgmFormat ? QStringLiteral("grey") : QStringLiteral("black and white");
  return QStringLiteral("This format holds one band: the image's %1 colour bands will be written as %2.\r\n"
                        "Save the %2 image? Choose No to save in another format; the PPM format keeps "
                        "the colour.")
      .arg(bands)
      .arg(written);
}

// The name of the data an image holds, as the status bar shows it.
QString dataName(int32_t image) {
  auto& op = ImagingOp();
  if (op.GetDataFormat_Image(image) == 1) return QStringLiteral("COMPLEX");
  static const char* const kTypes[] = {"BYTE", "SHORT", "INTEGER", "FLOAT", "DOUBLE"};
  const int32_t type = op.GetDataType_Image(image);
  return type >= 0 && type < 5 ? QLatin1String(kTypes[type]) : QStringLiteral("deep");
}

// A failure whose description the user sees.
struct ShownFailure {
  QString description;
};

QString fileNamePart(const QString& path) { return QFileInfo(path).fileName(); }

QString folderPart(const QString& path) { return QFileInfo(path).path(); }

std::string localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The active child window when it is an open viewer of a queued image.
frmViewer* activeViewer(const frmMain& m) {
  if (!m.Workspace) return nullptr;
  auto* v = qobject_cast<frmViewer*>(m.Workspace->activeSubWindow());
  if (!v || v->unloaded()) return nullptr;
  const int slot = v->index();
  if (viewerAt(slot) != v) return nullptr;
  const ImageQueueEntry* e = queueEntry(slot);
  if (!e || e->Free || e->Image <= 0) return nullptr;
  return v;
}

// The viewer whose image "Save..." writes: the active one; while another
// window is active (an operation dialog), the current image's.
frmViewer* viewerToSave(const frmMain& m) {
  if (frmViewer* v = activeViewer(m)) return v;
  if (!m.Workspace || !m.Workspace->activeSubWindow()) return nullptr;
  const int slot = m.GetCurrentViewerIndex();
  frmViewer* v = viewerAt(slot);
  const ImageQueueEntry* e = queueEntry(slot);
  if (!v || !e || e->Free || e->Image <= 0) return nullptr;
  return v;
}

}  // namespace

// ---------------------------------------------------------------- helpers

QString openFailureSentence(const std::string& reason) {
  const QString text = common::reasonSentence(QString::fromStdString(reason));
  return text.isEmpty() ? QStringLiteral("The file cannot be read.") : text;
}

// The other common spellings of an extension (.jpeg, .pnm, .tiff) are
// listed under their format's entry, whose caption stays as it is.
QString openFilter() {
  return QStringLiteral(
      "All Files (*.*)|*.*|"
      "Compuserve Graphic Interchange (*.gif)|*.gif|"
      "Qeltbench ELT Format (*.elt)|*.elt|"
      "SGI Image File (*.irix)|*.irix|"
      "ITEX Image File (*.itx)|*.itx|"
      "Encapsulated Postscript (*.eps)|*.eps|"
      "Postscript (*.ps)|*.ps|"
      "JPEG (*.jpg)|*.jpg;*.jpeg|"
      "Portable Bitmap (*.pbm)|*.pbm|"
      "Portable Graymap (*.pgm)|*.pgm|"
      "Portable Pixelmap (*.ppm)|*.ppm;*.pnm|"
      "Sun Raster Image (*.ras)|*.ras|"
      "Tagged Image File Format (*.tif)|*.tif;*.tiff|"
      "Windows Bitmap (*.bmp)|*.bmp");
}

QString saveFilter() {
  QString out;
  for (const SaveFormat& f : kSaveFormats) out += QLatin1String(f.filter);
  return out;
}

SaveTarget saveTarget(const QString& typed, int filterIndex) {
  constexpr int n = static_cast<int>(std::size(kSaveFormats));
  if (filterIndex < 1 || filterIndex > n || typed.isEmpty()) return {};
  // The extension typed, when one of the entries holds it, names the format.
  const QString name = QFileInfo(typed).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0 || (dot == 0 && name.size() > 1)) {
    const QString typedExtension = name.mid(dot + 1);
    for (const SaveFormat& f : kSaveFormats) {
      if (typedExtension.compare(QLatin1String(f.extension), Qt::CaseInsensitive) == 0)
        return {typed, f.code};
    }
    for (const ExtensionAlias& a : kExtensionAliases) {
      if (typedExtension.compare(QLatin1String(a.extension), Qt::CaseInsensitive) == 0)
        return {typed, a.code};
    }
  }
  // Otherwise the chosen entry's extension is added.
  const SaveFormat& chosen = kSaveFormats[filterIndex - 1];
  return {platform::withExtension(typed, QLatin1String(chosen.extension)), chosen.code};
}

QString offeredSaveName(const QString& displayName) {
  const qsizetype n = displayName.size();
  if (n >= 4 && displayName.at(n - 4) == QLatin1Char('.')) return displayName.left(n - 4);
  return displayName;
}

int printZoomPercent(double pageWidthTwips, double pageHeightTwips, double windowWidthTwips,
                     double windowHeightTwips) {
  double z = 1.0;
  if (windowWidthTwips > 0 && pageWidthTwips / windowWidthTwips < z) z = pageWidthTwips / windowWidthTwips;
  if (windowHeightTwips > 0 && pageHeightTwips / windowHeightTwips < z)
    z = pageHeightTwips / windowHeightTwips;
  // Halves go to the even neighbour (the default rounding mode). A window
  // far larger than the page still prints, at 1 %.
  const double percent = std::nearbyint(100.0 * z);
  return percent < 1.0 ? 1 : static_cast<int>(percent);
}

// ---------------------------------------------------------------- Open

void frmMain::mnuFileOpen_Click() {
  try {
    // The first Open starts in the installation's images folder (the
    // dialog's own choice when the installation folder is not set).
    QString folder;
    if (FirstOpen) {
      folder = common::installFolder(QStringLiteral("images"), common::WhenUnset::Empty);
      FirstOpen = false;
    } else {
      folder = LastFolder;
    }
    platform::FileDialogRequest request;
    request.title = QStringLiteral("Open");
    request.initialFolder = folder;
    request.filter = openFilter();
    request.filterIndex = 1;
    request.owner = this;
    const platform::FileDialogResult chosen = platform::fileDialogs().open(request);
    if (chosen.cancelled || chosen.path.isEmpty()) return;
    // The server decides the format by the file's content.
    const QString path = chosen.path;
    platform::WaitCursor wait;
    sbPanels.setText(1, QStringLiteral("Loading Image ..."));
    auto& op = ImagingOp();
    const int32_t image = op.Read_Image(localPath(path));
    if (image == 0 || op.Get_Last_Error().number() != 0) {
      if (image != 0) op.Delete_Image(image);
      wait.restore();
      // The status bar no longer says the image is loading; the reader's
      // reason goes on the message's second line.
      const QString failed = QStringLiteral("Could not open the specified file");
      sbPanels.setText(1, failed);
      const QString text = failed + QLatin1Char('\n') + openFailureSentence(op.Get_Failure_Reason());
      platform::msgBox(text, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
      return;
    }
    // The queue lists it under its file name (or refuses a name it lists).
    AddImage2Queue(image, path, -1);
    LastFolder = folderPart(path);
  } catch (...) {
    // Any other failure ends the command quietly; the pointer is restored.
  }
}

// ---------------------------------------------------------------- Save

void frmMain::mnuFileSaveAs_Click() {
  // Only a viewer's image can be saved; with no window active, nothing.
  frmViewer* viewer = viewerToSave(*this);
  if (!viewer) return;
  try {
    QString name = offeredSaveName(viewer->windowTitle());
    QString path;
    int32_t format = 0;
    for (;;) {
      platform::FileDialogRequest request;
      request.title = QStringLiteral("Save as");
      request.initialFolder = LastSaveFolder;
      request.fileName = name;
      request.filter = saveFilter();
      request.filterIndex = SaveFilterIndex;
      request.owner = this;
      const platform::FileDialogResult chosen = platform::fileDialogs().save(request);
      if (chosen.cancelled || chosen.path.isEmpty()) return;
      // The typed extension names the format; a name without one gets the
      // chosen entry's extension.
      const SaveTarget target = saveTarget(chosen.path, chosen.filterIndex);
      if (target.path.isEmpty()) return;
      SaveFilterIndex = static_cast<int16_t>(chosen.filterIndex);
      format = target.format;
      path = target.path;
      name = path;
      // A format that cannot hold the image's data gets it stretched to
      // bytes: the user hears so before anything is written, and No goes
      // back to the dialog with ELT, which keeps the data, chosen.
      const ImageQueueEntry& slot = *queueEntry(viewer->index());
      // A colour image in a format of one band loses its colour: asked the
      // same way, No going back to the dialog with PPM chosen (ELT when PPM
      // cannot hold the data either).
      if (const QString colour = colourLossQuestion(slot.Image, format); !colour.isEmpty()) {
        const auto keep = platform::msgBox(colour, platform::MsgButtons::YesNo, platform::MsgIcon::Exclamation,
                                           QString(), this);
        if (keep != platform::MsgAnswer::Yes) {
          const bool ppm = formatKeepsData(slot.Image, kPpmFormat);
          const QFileInfo typed(path);
          name = QDir(typed.path()).filePath(typed.completeBaseName() +
                                             (ppm ? QStringLiteral(".ppm") : QStringLiteral(".elt")));
          SaveFilterIndex = ppm ? kPpmFilterIndex : kEltFilterIndex;
          continue;
        }
      }
      if (!formatKeepsData(slot.Image, format)) {
        const auto stretch = platform::msgBox(
            QStringLiteral("This format cannot hold the image's ") + dataName(slot.Image) +
                QStringLiteral(" data: they will be stretched to 8 bits (0 to 255).\r\n"
                               "Save the stretched image? Choose No to save in another format; "
                               "the ELT format keeps the data."),
            platform::MsgButtons::YesNo, platform::MsgIcon::Exclamation, QString(), this);
        if (stretch != platform::MsgAnswer::Yes) {
          const QFileInfo typed(path);
          name = QDir(typed.path()).filePath(typed.completeBaseName() + QStringLiteral(".elt"));
          SaveFilterIndex = kEltFilterIndex;
          continue;
        }
      }
      const QFileInfo existing(path);
      if (!existing.exists()) break;
      const auto answer = platform::msgBox(
          QStringLiteral("'") + path + QStringLiteral("' already exist.\r\nDo you want to overwrite it?"),
          platform::MsgButtons::YesNo, platform::MsgIcon::Exclamation, QString(), this);
      if (answer != platform::MsgAnswer::Yes) continue;
      // The old file stays until the new one is complete (the server writes
      // beside it and renames); a file the user may not write is not forced.
      if (existing.isFile() && !existing.isWritable())
        throw ShownFailure{QString::fromLocal8Bit(std::strerror(EACCES))};
      break;
    }
    SaveImageAs(path, format);
    LastSaveFolder = folderPart(path);
  } catch (const ShownFailure& f) {
    platform::msgBox(f.description, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
  } catch (...) {
    // Other failures end the command quietly.
  }
}

void frmMain::SaveImageAs(const QString& path, int32_t format) {
  auto& op = ImagingOp();
  int32_t copy = 0;
  try {
    frmViewer* viewer = viewerToSave(*this);
    if (!viewer) return;
    const ImageQueueEntry& slot = *queueEntry(viewer->index());
    // A one-band image goes into the portable maps as a grey map (P5), not
    // as three equal colour channels.
    if (format == kPpmFormat && op.GetNoOfBands_Image(slot.Image) == 1) format = kPgmFormat;
    // Data the format cannot hold as they are are remapped to bytes 0..255
    // (the user was told before); TIFF, the portable maps and ELT keep them
    // where they can.
    int32_t image = slot.Image;
    if (slot.DataType != 0 && !formatKeepsData(slot.Image, format)) {
      copy = op.CondRemap_Image(slot.Image, 0, 0, 255);
      if (copy == 0) throw ShownFailure{forms::bridgeErrorText()};
      image = copy;
    }
    op.Write_Image(image, localPath(path), 0, 0, format, 0);
    queueEntry(viewer->index())->Unsaved = false;
    if (copy) {
      const int32_t c = copy;
      copy = 0;
      op.Delete_Image(c);
    }
    sbPanels.setText(1, QStringLiteral("Image was saved as ") + fileNamePart(path));
  } catch (...) {
    QString description;
    try {
      throw;
    } catch (const ShownFailure& f) {
      description = f.description;
    } catch (const std::exception& e) {
      description = QString::fromLocal8Bit(e.what());
    } catch (...) {
      description = forms::bridgeErrorText();
    }
    if (copy) {
      try {
        op.Delete_Image(copy);
      } catch (...) {
      }
    }
    platform::msgBox(description, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), this);
  }
}

// ---------------------------------------------------------------- Print

void frmMain::mnuFilePrint_Click() {
  frmViewer* viewer = activeViewer(*this);
  if (!viewer) return;
  // Each step goes on after a failure of the one before.
  platform::PrintSetup setup;
  try {
    // The printer chosen here prints this page; the system's default printer
    // stays as it is.
    setup = platform::printing().showPrintDialog(QStringLiteral("Print"), this);
  } catch (...) {
    setup.cancelled = true;
  }
  if (setup.cancelled) return;
  int zoom = 100;
  try {
    zoom = printZoomPercent(setup.pageWidthTwips, setup.pageHeightTwips,
                            platform::pixelsToTwips(viewer->width()),
                            platform::pixelsToTwips(viewer->height()));
  } catch (...) {
  }
  try {
    viewer->Form_Paint();
    platform::printWindow(viewer->client(), zoom);
  } catch (...) {
  }
}

}  // namespace forms
