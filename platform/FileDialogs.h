// Open and save dialogs. The filter is given as pairs of description and
// patterns separated by bars, "Description|*.ext|Other (*.a;*.b)|*.a;*.b|"
// (a trailing bar is allowed); filter indexes count from 1.
#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

struct FileFilter {
  QString description;
  QStringList patterns;  // as given, e.g. "*.tif"
};

// The pairs of a bar-separated filter text; a description without patterns
// gets "*.*".
QList<FileFilter> parseFilter(const QString& filter);
// Qt name filters for the pairs: "Description (*.tif *.TIF)". "*.*" lists
// every file; each extension is matched in both cases, as file names on this
// system are case-sensitive.
QStringList qtNameFilters(const QList<FileFilter>& filters);

struct FileDialogRequest {
  QString title;
  QString initialFolder;  // empty: the dialog's own choice
  QString fileName;       // offered name, may be empty
  QString filter;
  int filterIndex = 1;
  QWidget* owner = nullptr;
};

struct FileDialogResult {
  bool cancelled = true;
  QString path;         // the chosen file's full path
  int filterIndex = 0;  // the filter chosen in the dialog, from 1
  bool accepted() const { return !cancelled; }
  static FileDialogResult chosen(const QString& path, int filterIndex) {
    return {false, path, filterIndex};
  }
  static FileDialogResult cancel() { return {}; }
};

class FileDialogService {
 public:
  virtual ~FileDialogService() = default;
  // Chooses an existing file.
  virtual FileDialogResult open(const FileDialogRequest& request) = 0;
  // Chooses a file name to write. Asks nothing about an existing file and
  // adds no extension: the caller decides both.
  virtual FileDialogResult save(const FileDialogRequest& request) = 0;
};

// A name chosen to write that has no extension gets `extension` (".txt"):
// the default extension of a save dialog.
inline QString withDefaultExtension(const QString& path, const QString& extension) {
  return QFileInfo(path).suffix().isEmpty() ? path + extension : path;
}

// `path` written in the format whose extension is `extension` ("jpg"): a
// name that ends in it or in one of `alike` ("jpeg"), in any letter case,
// stays as it is; any other gets it added after the whole name, as a name
// with a dot in it need not have an extension ("rocket.jpg_jpeg2" ->
// "rocket.jpg_jpeg2.jpg", "out." -> "out.jpg").
QString withExtension(const QString& path, const QString& extension, const QStringList& alike = {});

class QtFileDialogs final : public FileDialogService {
 public:
  FileDialogResult open(const FileDialogRequest& request) override;
  FileDialogResult save(const FileDialogRequest& request) override;
};

}  // namespace platform
