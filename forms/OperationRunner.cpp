/*
 * Runs a dialog's Apply body inside runOperation, which turns every way the body ends into either
 * true or one message box. The body works through an OperationRun, which keeps the image handles
 * it made and deletes those not queued or handed over when it is destroyed. Failures travel as
 * exceptions: Refusal, Shown, SilentStop, CallRefusal, number-text errors and any other exception
 * each become a message text or none. withApplyReason then adds a reason drawn from a given takes,
 * from the fields noted through noteFieldRead during this Apply on this thread, or from the
 * bridge's failure reason.
 */
#include "forms/OperationRunner.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <QStringList>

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

// The fields read by the Apply that runs now on this thread.
struct FieldRead {
  // Only fields read outside what they take add a reason line.
  bool inside = true;
  std::function<QString()> takes;
};
// The innermost live FieldsRead's list on this thread, or nullptr outside every Apply;
// thread_local, so Applies on different threads note apart.
thread_local std::vector<FieldRead>* tFieldsRead = nullptr;

// Notes the fields an Apply reads for as long as it lives (an Apply run
// inside another notes its own).
class FieldsRead {
 public:
  // Saves the enclosing list and installs its own; the destructor puts the outer one back, so a
  // nested Apply's reads never mix with its caller's.
  FieldsRead() : outer_(tFieldsRead) { tFieldsRead = &fields_; }
  ~FieldsRead() { tFieldsRead = outer_; }
  FieldsRead(const FieldsRead&) = delete;
  FieldsRead& operator=(const FieldsRead&) = delete;

 private:
  std::vector<FieldRead>* outer_;
  std::vector<FieldRead> fields_;
};

}  // namespace

void noteFieldRead(bool inside, std::function<QString()> takes) {
  if (tFieldsRead) tFieldsRead->push_back({inside, std::move(takes)});
}

QString withApplyReason(const QString& message, QString takes) {
  QStringList why;
  // A reason is added only when its sentence is not empty, not listed yet and not already in the
  // message (ignoring case).
  const auto add = [&](const QString& reason) {
    const QString line = common::reasonSentence(reason);
    if (!line.isEmpty() && !why.contains(line) && !message.contains(line, Qt::CaseInsensitive)) why << line;
  };
  // A given takes wins alone; otherwise each field read outside its range adds its line, in the
  // order read.
  if (!takes.isEmpty()) add(takes);
  else if (tFieldsRead)
    for (const FieldRead& f : *tFieldsRead)
      if (!f.inside) add(f.takes());
  // The bridge's reason is the last resort: only when no takes was given and no field added a
  // line. A takes whose sentence was filtered out still blocks it.
  if (takes.isEmpty() && why.isEmpty()) add(QString::fromStdString(ImagingOp().Get_Failure_Reason()));
  return why.isEmpty() ? message : message + QLatin1Char('\n') + why.join(QLatin1Char('\n'));
}

int bridgeErrorCode() { return static_cast<int>(ImagingOp().Get_Last_Error().number()); }

QString bridgeErrorText() {
  auto& op = ImagingOp();
  int code = bridgeErrorCode();
  if (code == 0) code = 3;
  return QString::fromStdString(op.Get_Error_String(static_cast<int16_t>(code)));
}

// Example: code 0 with noImage "Operation returned NULL" gives that text; code 0 with both texts
// empty gives code 3's string; code 7 gives code 7's string whatever the texts.
QString failedCallLine(const FailureTexts& texts, int code) {
  if (code == 0 && !texts.noImage.isEmpty()) return texts.noImage;
  if (code == 0 && !texts.runtimeFailure.isEmpty()) return texts.runtimeFailure;
  return QString::fromStdString(ImagingOp().Get_Error_String(static_cast<int16_t>(code == 0 ? 3 : code)));
}

namespace {

// The code a failed call of the bridge method `method` sets; 0 for none.
int codeOfMethod(const std::string& method) {
  // The first table entry whose method name matches gives the code; 0 leads failedCallLine to the
  // dialog's own line for a call that made no image.
  for (const qelt::MethodCode& m : qelt::kMethodCodes)
    if (m.method == method) return m.code;
  return 0;
}

}  // namespace

OperationRun::OperationRun(const FailureTexts& texts) : texts_(texts) {}

OperationRun::~OperationRun() {
  // Exceptions are swallowed: this destructor may run while the Apply's own failure unwinds, where
  // a second throw would end the program.
  for (int32_t h : images_) {
    try {
      ImagingOp().Delete_Image(h);
    } catch (...) {
    }
  }
}

int32_t OperationRun::made(int32_t handle) {
  // Thrown as Shown, so the message text is fixed now, while the bridge still holds this call's
  // code.
  if (handle <= 0) throw Shown{failedCallLine(texts_, bridgeErrorCode())};
  return keep(handle);
}

int32_t OperationRun::keep(int32_t handle) {
  // A handle already kept is not added twice, so the destructor deletes each at most once.
  if (handle > 0 && std::find(images_.begin(), images_.end(), handle) == images_.end())
    images_.push_back(handle);
  return handle;
}

int32_t OperationRun::copy(int32_t handle) { return made(ImagingOp().Duplicate_Image(handle)); }

void OperationRun::free(int32_t handle) {
  if (handle <= 0) return;
  // Taken out of the set first, so the destructor does not delete it again.
  std::erase(images_, handle);
  ImagingOp().Delete_Image(handle);
}

int32_t OperationRun::handOver(int32_t handle) {
  // Not deleted; a handle not in the set is left as it is.
  std::erase(images_, handle);
  return handle;
}

void OperationRun::checkLastError() {
  if (bridgeErrorCode() != 0) throw Shown{bridgeErrorText()};
}

void OperationRun::queue(int32_t handle, const QString& name, int32_t wParam) {
  // Handed over before AddImage2Queue, so this run's destructor never deletes a queued image, even
  // if queueing throws.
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
  // Stays empty on success and on SilentStop, which therefore shows no box.
  std::optional<Shown> message;
  QString takes;  // what a field whose text was refused takes
  // Lives for the whole call, so the fields noted in body are still readable when the reason is
  // built after the try.
  FieldsRead fields;
  // Cleared first, so a reason left by an earlier call is not reported for this Apply.
  ImagingOp().Clear_Failure_Reason();
  {
    std::optional<platform::WaitCursor> wait;
    if (cursor == Cursor::Wait) wait.emplace();
    try {
      // Built inside the try, so its destructor deletes the kept images during unwinding, before
      // any handler runs.
      OperationRun run(texts);
      body(run);
      return true;
    } catch (const Refusal& r) {
      message = Shown{r.text, r.icon, r.title};
    } catch (const Shown& s) {
      message = s;
    } catch (const SilentStop&) {
    } catch (const CallRefusal& r) {
      // The method's code picks the error table's text; a method missing from the table gets the
      // dialog's no-image line.
      message = Shown{failedCallLine(texts, codeOfMethod(r.method))};
      takes = r.takes;
    } catch (const common::NumberTextError& e) {
      message = Shown{texts.runtimeFailure.isEmpty()
                          ? texts.errorPrefix + QString::fromUtf8(e.what())
                          : texts.runtimeFailure};
      // A number-text error also says what the field takes, which becomes the reason line.
      takes = e.takes();
    } catch (const std::exception& e) {
      message = Shown{texts.runtimeFailure.isEmpty()
                          ? texts.errorPrefix + QString::fromUtf8(e.what())
                          : texts.runtimeFailure};
    } catch (...) {
      // An unknown exception carries no text, so the bridge's current error text is used.
      message = Shown{texts.runtimeFailure.isEmpty() ? texts.errorPrefix + bridgeErrorText()
                                                     : texts.runtimeFailure};
    }
  }
  // The reason goes under the dialog's line.
  if (message) message->text = withApplyReason(message->text, takes);
  // The pointer is back before the box shows.
  if (message)
    platform::msgBox(message->text, platform::MsgButtons::OK, message->icon,
                     message->title.isEmpty() ? texts.title : message->title, owner);
  // Reached only after a refusal, stop or failure.
  return false;
}

}  // namespace forms
