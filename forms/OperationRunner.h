// One way for every dialog to run an operation.
//
// An Apply runs inside runOperation(): the wait cursor shows until the Apply
// ends, whichever way it ends; every image the Apply made is freed at its end
// unless it was handed to the queue; a failure becomes one message box. Each
// dialog passes its own wording in FailureTexts: nothing here holds a
// dialog's texts.
//
//   runOperation(this, kTexts, [&](OperationRun& run) {
//     if (bad) run.refuse("The mask size should not be less than 3.");
//     const int32_t copy = run.copy(mainWindow().GetCurrentImage());
//     const int32_t out = run.made(ImagingOp().Mean_Filter(copy, size));
//     run.queue(out, name + "_Mean" + text + "_");
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "platform/MessageBox.h"

class QWidget;

namespace forms {

// What a dialog shows when an Apply fails.
struct FailureTexts {
  // Put before the failure's own description for a run-time failure (a
  // ServerError, a number text that does not convert: "Type mismatch",
  // "Overflow"), e.g. "Exception captured with error message: ".
  QString errorPrefix;
  // When not empty, shown alone for every run-time failure instead, e.g.
  // "please check you input parameter(s).".
  QString runtimeFailure;
  // Shown when a call answers no image while the bridge's last-error code is
  // 0, e.g. "Operation returned NULL". Empty: `runtimeFailure`, else the
  // text of code 3.
  QString noImage;
  // Title of the message boxes; empty for the program's title.
  QString title;
};

// A dialog's own check that failed: ends the Apply and shows `text`.
struct Refusal {
  explicit Refusal(QString t, platform::MsgIcon i = platform::MsgIcon::None, QString ti = QString())
      : text(std::move(t)), icon(i), title(std::move(ti)) {}
  QString text;
  platform::MsgIcon icon;
  QString title;  // empty: FailureTexts::title
};

// Ends the Apply without a message (the failure was reported already, or
// there is nothing to do).
struct SilentStop {};

// A number a row refuses before it calls the bridge method `method` with it:
// the Apply ends as a failure of that call ends it (the error table's text for
// the method's code; the dialog's line for a failed call when the method has
// none), with `takes`, what the field takes, under it.
struct CallRefusal {
  std::string method;
  QString takes;
};

// The text of the bridge's last-error code, read now (the next bridge call
// may clear it); code 3's text when no code is set.
QString bridgeErrorText();
// The bridge's last-error code now.
int bridgeErrorCode();
// The line a failed call shows: the error table's text for the bridge's
// `code`, or without one the dialog's line for a call that made no image
// (FailureTexts::noImage, else runtimeFailure, else the text of code 3).
QString failedCallLine(const FailureTexts& texts, int code);

// One Apply: the images it made, and the way it ends.
class OperationRun {
 public:
  explicit OperationRun(const FailureTexts& texts);
  ~OperationRun();  // frees every image kept and not handed over
  OperationRun(const OperationRun&) = delete;
  OperationRun& operator=(const OperationRun&) = delete;

  // Keeps an image made by a call; a handle of 0 or less ends the Apply with
  // the bridge's text for the code it set (or FailureTexts::noImage when it
  // set none). Answers the handle.
  int32_t made(int32_t handle);
  // Keeps an image without judging it (0 and less are ignored).
  int32_t keep(int32_t handle);
  // Duplicate_Image of `handle`, kept (0 ends the Apply as made() does).
  int32_t copy(int32_t handle);
  // Frees a kept image now.
  void free(int32_t handle);
  // Takes an image out of the set: someone else owns it now.
  int32_t handOver(int32_t handle);
  // Ends the Apply with the code's text when the bridge's last-error code is set.
  void checkLastError();
  // Hands the image over and queues it through the main window.
  void queue(int32_t handle, const QString& name, int32_t wParam = 0);
  // Ends the Apply with a dialog's own message.
  [[noreturn]] void refuse(const QString& text, platform::MsgIcon icon = platform::MsgIcon::None,
                           const QString& title = QString());
  // Ends the Apply silently.
  [[noreturn]] void stop();

  // Images queued during this Apply, in order.
  const std::vector<int32_t>& queued() const { return queued_; }

  // What an operation table gives a row's call (see OperationTable::apply):
  // the row's input image (0 when the row takes none), whether it is the
  // black image the dialog made in place of the current one, and the
  // current image's name at the start (empty when there is none).
  int32_t input = 0;
  bool blackInput = false;
  QString name;
  // What the row's call leaves for the table to judge and queue: its result,
  // a spectrum row's spectrum (queued before the result), images queued after
  // the result under the queued name and a suffix each, the result's word
  // when the call names it (a null text: the row's word), whether that word is
  // the whole name, the queue parameter when the call sets it, and an error
  // code the call judged itself (read in place of the bridge's).
  int32_t result = 0;
  int32_t spectrum = 0;
  std::vector<std::pair<int32_t, QString>> intermediates;
  QString resultName;
  bool nameComplete = false;
  std::optional<int32_t> resultParam;
  std::optional<int> errorCode;
  const FailureTexts& texts() const { return texts_; }

 private:
  FailureTexts texts_;
  std::vector<int32_t> images_;
  std::vector<int32_t> queued_;
};

// A field read during the Apply that runs now on this thread: whether its
// number is one it takes, and what it takes (worked out only when asked).
// A failure of the Apply that gives no reason of its own (a row's refusal,
// a call that failed without the server's reason) is explained by the first
// field read outside what it takes. Nothing is noted outside an Apply.
void noteFieldRead(bool inside, std::function<QString()> takes);
// `message` with the reason of its failure on the lines under it: `takes`
// (what a field whose text was refused takes), else what each field the Apply
// running now read outside its range takes, a line each in the order read
// (two fractions of one whole are both outside when their sum is), else the
// server's reason for refusing the last call; `message` alone when there is
// none, or when it says it already. For every message of a failed Apply, the
// runner's and the queue's when it refuses the Apply's result.
QString withApplyReason(const QString& message, QString takes = QString());

enum class Cursor { Wait, Unchanged };

// Runs `body` as one Apply. Answers true when it ran to its end, false when
// it was refused, stopped or failed (its message shown on `owner`). The
// message gives its reason on a line under the dialog's own: what the field
// whose text was refused takes (common::NumberTextError), else what the first
// field read outside its range takes (noteFieldRead), else the server's reason
// for refusing a call of the Apply.
bool runOperation(QWidget* owner, const FailureTexts& texts,
                  const std::function<void(OperationRun&)>& body, Cursor cursor = Cursor::Wait);

}  // namespace forms
