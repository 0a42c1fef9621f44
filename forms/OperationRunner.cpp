#include "forms/OperationRunner.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "bridge/QELT_OP.h"
#include "common/NumberText.h"
#include "common/SharedRoutines.h"
#include "forms/MainWindowLink.h"
#include "platform/WaitCursor.h"

namespace forms {

namespace {

// A failure whose message is known when it is raised.
struct Shown {
  explicit Shown(QString t, platform::MsgIcon i = platform::MsgIcon::None, QString ti = QString())
      : text(std::move(t)), icon(i), title(std::move(ti)) {}
  QString text;
  platform::MsgIcon icon;
  QString title;
};

}  // namespace

int bridgeErrorCode() { return static_cast<int>(ImagingOp().Get_Last_Error().number()); }

QString bridgeErrorText() {
  auto& op = ImagingOp();
  int code = bridgeErrorCode();
  if (code == 0) code = 3;
  return QString::fromStdString(op.Get_Error_String(static_cast<int16_t>(code)));
}

QString withReason(const QString& text, const QString& why) {
  const QString reason = common::reasonSentence(
      !why.isEmpty() ? why : QString::fromStdString(ImagingOp().Get_Failure_Reason()));
  if (reason.isEmpty() || text.contains(reason, Qt::CaseInsensitive)) return text;
  return text + QLatin1Char('\n') + reason;
}

OperationRun::OperationRun(const FailureTexts& texts) : texts_(texts) {}

OperationRun::~OperationRun() {
  for (int32_t h : images_) {
    try {
      ImagingOp().Delete_Image(h);
    } catch (...) {
    }
  }
}

int32_t OperationRun::made(int32_t handle) {
  if (handle <= 0) {
    if (bridgeErrorCode() != 0) throw Shown{bridgeErrorText()};
    if (!texts_.noImage.isEmpty()) throw Shown{texts_.noImage};
    if (!texts_.runtimeFailure.isEmpty()) throw Shown{texts_.runtimeFailure};
    throw Shown{bridgeErrorText()};
  }
  return keep(handle);
}

int32_t OperationRun::keep(int32_t handle) {
  if (handle > 0 && std::find(images_.begin(), images_.end(), handle) == images_.end())
    images_.push_back(handle);
  return handle;
}

int32_t OperationRun::copy(int32_t handle) { return made(ImagingOp().Duplicate_Image(handle)); }

void OperationRun::free(int32_t handle) {
  if (handle <= 0) return;
  std::erase(images_, handle);
  ImagingOp().Delete_Image(handle);
}

int32_t OperationRun::handOver(int32_t handle) {
  std::erase(images_, handle);
  return handle;
}

void OperationRun::checkLastError() {
  if (bridgeErrorCode() != 0) throw Shown{bridgeErrorText()};
}

void OperationRun::queue(int32_t handle, const QString& name, int32_t wParam) {
  handOver(handle);
  queued_.push_back(handle);
  mainWindow().AddImage2Queue(handle, name, wParam);
}

void OperationRun::refuse(const QString& text, platform::MsgIcon icon, const QString& title) {
  throw Refusal{text, icon, title};
}

void OperationRun::stop() { throw SilentStop{}; }

bool runOperation(QWidget* owner, const FailureTexts& texts,
                  const std::function<void(OperationRun&)>& body, Cursor cursor) {
  std::optional<Shown> message;
  QString takes;  // what a field whose text was refused takes
  ImagingOp().Clear_Failure_Reason();
  {
    std::optional<platform::WaitCursor> wait;
    if (cursor == Cursor::Wait) wait.emplace();
    try {
      OperationRun run(texts);
      body(run);
      return true;
    } catch (const Refusal& r) {
      message = Shown{r.text, r.icon, r.title};
    } catch (const Shown& s) {
      message = s;
    } catch (const SilentStop&) {
    } catch (const common::NumberTextError& e) {
      message = Shown{texts.runtimeFailure.isEmpty()
                          ? texts.errorPrefix + QString::fromUtf8(e.what())
                          : texts.runtimeFailure};
      takes = e.takes();
    } catch (const std::exception& e) {
      message = Shown{texts.runtimeFailure.isEmpty()
                          ? texts.errorPrefix + QString::fromUtf8(e.what())
                          : texts.runtimeFailure};
    } catch (...) {
      message = Shown{texts.runtimeFailure.isEmpty() ? texts.errorPrefix + bridgeErrorText()
                                                     : texts.runtimeFailure};
    }
  }
  // The reason goes under the dialog's line: what the field refused takes,
  // else the server's.
  if (message) message->text = withReason(message->text, takes);
  // The pointer is back before the box shows.
  if (message)
    platform::msgBox(message->text, platform::MsgButtons::OK, message->icon,
                     message->title.isEmpty() ? texts.title : message->title, owner);
  return false;
}

}  // namespace forms
