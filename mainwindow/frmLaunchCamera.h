// frmLaunchCamera: starts a camera program by its command line and keeps the
// command line last started successfully in "CameraProgram.txt", in the
// user's configuration folder. The line is started without a shell.
#pragma once

#include <optional>

#include "forms/Forms.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace forms {

class frmLaunchCamera : public FormBase {
  Q_OBJECT
 public:
  explicit frmLaunchCamera(LoadKey);

  QLabel* Label3 = nullptr;
  QLineEdit* TextCameraProgram = nullptr;
  QPushButton* CommandBrowseCameraProgram = nullptr;
  QPushButton* CommandLaunchCameraProgram = nullptr;  // the default button

  void Form_Activate() override;
  void CommandBrowseCameraProgram_Click();
  void CommandLaunchCameraProgram_Click();

  // The file that keeps the command line: "CameraProgram.txt" in the
  // configuration folder (ConfigFolder when set, else the user's).
  static QString CameraProgramFile();
  // Replaces the user's configuration folder (tests); empty restores it.
  static inline QString ConfigFolder;

  // Writes `line` as the file's one line; false when it cannot be written,
  // with the reason in `why`.
  static bool SaveCameraProgram(const QString& line, QString* why = nullptr);
  // The file's whole first line; nothing when there is no file.
  static std::optional<QString> LoadCameraProgram();
};

}  // namespace forms

forms::frmLaunchCamera& frmLaunchCamera();
