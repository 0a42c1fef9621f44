/*
 * Shows message boxes through QMessageBox, mapping the program's button sets, icons and answers to
 * Qt's and back. closeAnswer and defaultAnswer are shared rules that QtMessageBox::show uses for
 * Escape and Enter. msgBox builds a request and hands it to whatever service messageBox() has
 * installed, so a fake installed for tests receives it instead.
 */
#include "platform/MessageBox.h"

#include <QMessageBox>

#include "platform/Platform.h"

namespace platform {

// OKCancel, YesNoCancel and RetryCancel fall to Cancel; AbortRetryIgnore has no Cancel, so it
// answers Abort.
MsgAnswer closeAnswer(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::OK: return MsgAnswer::OK;
    case MsgButtons::YesNo: return MsgAnswer::No;
    case MsgButtons::AbortRetryIgnore: return MsgAnswer::Abort;
    default: return MsgAnswer::Cancel;
  }
}

MsgAnswer defaultAnswer(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::OK:
    case MsgButtons::OKCancel: return MsgAnswer::OK;
    case MsgButtons::AbortRetryIgnore: return MsgAnswer::Abort;
    case MsgButtons::YesNoCancel:
    case MsgButtons::YesNo: return MsgAnswer::Yes;
    case MsgButtons::RetryCancel: return MsgAnswer::Retry;
  }
  // Reached only for a value outside the enum, which the switch does not cover.
  return MsgAnswer::OK;
}

namespace {

QMessageBox::StandardButtons qtButtons(MsgButtons b) {
  switch (b) {
    case MsgButtons::OK: return QMessageBox::Ok;
    case MsgButtons::OKCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MsgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

QMessageBox::StandardButton qtButton(MsgAnswer a) {
  switch (a) {
    case MsgAnswer::OK: return QMessageBox::Ok;
    case MsgAnswer::Cancel: return QMessageBox::Cancel;
    case MsgAnswer::Abort: return QMessageBox::Abort;
    case MsgAnswer::Retry: return QMessageBox::Retry;
    case MsgAnswer::Ignore: return QMessageBox::Ignore;
    case MsgAnswer::Yes: return QMessageBox::Yes;
    case MsgAnswer::No: return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon qtIcon(MsgIcon i) {
  switch (i) {
    case MsgIcon::None: return QMessageBox::NoIcon;
    case MsgIcon::Critical: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

MsgAnswer QtMessageBox::show(const MessageBoxRequest& r) {
  QString text = r.text;
  // Text built with CRLF line ends shows the same as text with LF ones.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // The title is defaulted here too, for a request built without msgBox.
  QMessageBox box(qtIcon(r.icon), r.title.isEmpty() ? QString(kAppTitle) : r.title, text,
                  qtButtons(r.buttons), r.owner);
  // Plain text: markup in the message is shown as typed, not rendered.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(qtButton(defaultAnswer(r.buttons)));
  // A Yes/No box is given no escape button here.
  if (r.buttons != MsgButtons::YesNo) box.setEscapeButton(qtButton(closeAnswer(r.buttons)));
  int pressed = box.exec();
  switch (pressed) {
    case QMessageBox::Ok: return MsgAnswer::OK;
    case QMessageBox::Cancel: return MsgAnswer::Cancel;
    case QMessageBox::Abort: return MsgAnswer::Abort;
    case QMessageBox::Retry: return MsgAnswer::Retry;
    case QMessageBox::Ignore: return MsgAnswer::Ignore;
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    // A result that is none of the seven buttons counts as closing the box.
    default: return closeAnswer(r.buttons);
  }
}

MsgAnswer msgBox(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title,
                 QWidget* owner) {
  MessageBoxRequest r;
  r.text = text;
  r.buttons = buttons;
  r.icon = icon;
  r.title = title.isEmpty() ? QString(kAppTitle) : title;
  r.owner = owner;
  // Goes through messageBox(), so the installed service answers, or the Qt one made on first use
  // if none was installed.
  return messageBox().show(r);
}

}  // namespace platform
