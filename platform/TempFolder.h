// The program's private temporary folder: made at start under the system's
// temporary folder with mode 0700 (only this user may enter it), with a
// `compression` sub-folder for the compressed-data files; removed with all it
// holds at exit. Nothing else in the system's temporary folder is touched.
#pragma once

#include <QString>

namespace platform {

class TempFolder {
 public:
  virtual ~TempFolder() = default;
  // Empty when the folder could not be made.
  virtual QString path() const = 0;
  virtual QString compressionPath() const = 0;
};

class PrivateTempFolder final : public TempFolder {
 public:
  // Makes "qeltbench-XXXXXX" in `parent` (the system's temporary folder
  // when empty).
  explicit PrivateTempFolder(const QString& parent = QString());
  ~PrivateTempFolder() override;
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

  QString path() const override { return path_; }
  QString compressionPath() const override;
  bool valid() const { return !path_.isEmpty(); }
  // Removes the folder and everything in it; later calls do nothing.
  void remove();

 private:
  QString path_;
};

}  // namespace platform
