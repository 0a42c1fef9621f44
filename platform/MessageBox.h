// Message boxes: a text, a set of buttons, an icon and a title (the
// application's title "Qeltbench" when none is given); the answer is the
// button pressed.
#pragma once

#include <QString>

class QWidget;

namespace platform {

inline constexpr const char* kAppTitle = "Qeltbench";

enum class MsgButtons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class MsgIcon { None, Critical, Question, Exclamation, Information };
enum class MsgAnswer { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageBoxRequest {
  QString text;
  MsgButtons buttons = MsgButtons::OK;
  MsgIcon icon = MsgIcon::None;
  QString title;  // already defaulted to kAppTitle by msgBox()
  QWidget* owner = nullptr;
};

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  // Shows the box modally and answers the button pressed.
  virtual MsgAnswer show(const MessageBoxRequest& request) = 0;
};

// The answer a box gives when it is closed without a button: Cancel when it
// has one, else No (Yes/No) or the only button.
MsgAnswer closeAnswer(MsgButtons buttons);
// The button Enter presses: the first one.
MsgAnswer defaultAnswer(MsgButtons buttons);

class QtMessageBox final : public MessageBoxService {
 public:
  MsgAnswer show(const MessageBoxRequest& request) override;
};

// Shows a box through the installed service.
MsgAnswer msgBox(const QString& text, MsgButtons buttons = MsgButtons::OK,
                 MsgIcon icon = MsgIcon::None, const QString& title = QString(),
                 QWidget* owner = nullptr);

}  // namespace platform
