// The help viewer: opens a help file for an owner window. A missing file is
// ignored silently, as is any failure of the viewer.
#pragma once

#include <QString>

class QWidget;

namespace platform {

class HelpViewer {
 public:
  virtual ~HelpViewer() = default;
  virtual void showHelp(QWidget* owner, const QString& helpFile) = 0;
};

// Opens the file with the desktop's viewer for its kind.
class QtHelpViewer final : public HelpViewer {
 public:
  void showHelp(QWidget* owner, const QString& helpFile) override;
};

}  // namespace platform
