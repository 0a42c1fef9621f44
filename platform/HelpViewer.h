// The help viewer: opens a help file for an owner window and tells why when
// it cannot.
#pragma once

#include <QString>

class QWidget;

namespace platform {

class HelpViewer {
 public:
  virtual ~HelpViewer() = default;
  // Shows `helpFile`; answers an empty text when it is shown, else the
  // reason it is not, in one sentence for the user.
  virtual QString showHelp(QWidget* owner, const QString& helpFile) = 0;
};

// An HTML page (".html", ".htm") shows in a help window of the program's
// own (one window, brought forward and given the new page at each call);
// any other help file, a compiled one (".chm"), is handed to the desktop's
// viewer for its kind.
class QtHelpViewer final : public HelpViewer {
 public:
  QString showHelp(QWidget* owner, const QString& helpFile) override;
};

// The program's help window while it is open, else nullptr.
QWidget* helpWindow();

}  // namespace platform
