// frmSplash: the about box. A modal dialog owned by the main window (not a
// child window of its workspace), fixed in size and centred on the screen.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace forms {

class frmSplash : public QDialog {
  Q_OBJECT
 public:
  explicit frmSplash(QWidget* owner);

  QFrame* fraMainFrame = nullptr;
  QLabel* lblTitle = nullptr;
  QLabel* Label1 = nullptr;      // the version
  QLabel* lblOwnership = nullptr;
  QLabel* lblWebSite = nullptr;
  QLabel* lblNotice = nullptr;
  QPushButton* Command1 = nullptr;  // "OK"

  // The texts of the box.
  static constexpr const char* kTitle = "Qeltbench for Windows";
  static constexpr const char* kVersion = "Version 0.1";
  static constexpr const char* kOwnership = "Copyright (C) 2026 the Qeltbench developers";
  static constexpr const char* kWebSite = "https://qeltbench.example.org";
  static constexpr const char* kNotice =
      "Qeltbench is a workbench for image processing and computer vision. It is provided "
      "as it is, without warranty of any kind; use it at your own risk. The sample "
      "photographs in its images folder belong to their authors.";

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Form_Load();
  void Command1_Click();
};

}  // namespace forms
