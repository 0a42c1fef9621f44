/*
 * Describes a dialog's operations as rows and runs the chosen one. Each row lists its controls,
 * which showControlsOf shows while hiding other rows', its reset values, applied through
 * ControlValue, and the callbacks early, check and call. apply runs early in an Apply of its own
 * with the cursor unchanged, then check and frame in a second Apply. frame fills the
 * OperationRun's input and name, lets the row's call leave its result, then judges the error code
 * and images and queues them under names built from the current image's name and the row's word.
 * run takes the same two stages without frame.
 */
#include "forms/OperationTable.h"

#include <algorithm>
#include <utility>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include "bridge/QELT_OP.h"
#include "forms/MainWindowLink.h"

namespace forms {

// The cast follows kind, so control must be of the type the matching reset function takes.
void ControlValue::apply() const {
  switch (kind) {
    case Kind::Check:
      // Any nonzero index checks the box; resetChecked stores 1 or 0.
      common::setChecked(static_cast<QAbstractButton*>(control), index != 0, notify);
      break;
    case Kind::Option:
      common::selectOption(static_cast<QAbstractButton*>(control), notify);
      break;
    case Kind::ListIndex:
      common::setListIndex(static_cast<QComboBox*>(control), index, notify);
      break;
    case Kind::ListText:
      common::setListText(static_cast<QComboBox*>(control), text, notify);
      break;
    case Kind::Text:
      common::setText(static_cast<QLineEdit*>(control), text, notify);
      break;
    case Kind::Step:
      // An empty step does nothing.
      if (step) step();
      break;
  }
}

ControlValue resetChecked(QAbstractButton* box, bool on, common::Notify notify) {
  return {ControlValue::Kind::Check, box, on ? 1 : 0, QString(), notify, {}};
}
ControlValue resetOption(QAbstractButton* option, common::Notify notify) {
  return {ControlValue::Kind::Option, option, 0, QString(), notify, {}};
}
ControlValue resetIndex(QComboBox* list, int index, common::Notify notify) {
  return {ControlValue::Kind::ListIndex, list, index, QString(), notify, {}};
}
ControlValue resetListText(QComboBox* list, const QString& text, common::Notify notify) {
  return {ControlValue::Kind::ListText, list, 0, text, notify, {}};
}
ControlValue resetText(QLineEdit* box, const QString& text, common::Notify notify) {
  return {ControlValue::Kind::Text, box, 0, text, notify, {}};
}
ControlValue resetStep(std::function<void()> step) {
  ControlValue v;
  v.kind = ControlValue::Kind::Step;
  v.step = std::move(step);
  return v;
}

OperationTable::OperationTable(std::initializer_list<OperationRow> rows) : rows_(rows) {}

// A row with the same code is replaced where it stands, keeping its place in the order; otherwise
// the row is appended.
OperationRow& OperationTable::add(OperationRow row) {
  for (OperationRow& r : rows_)
    if (r.code == row.code) return r = std::move(row);
  return rows_.emplace_back(std::move(row));
}

const OperationRow* OperationTable::byCode(OperationCode code) const {
  for (const OperationRow& r : rows_)
    if (r.code == code) return &r;
  return nullptr;
}

// With a null row every row's controls hide and none shows.
void OperationTable::showControlsOf(const OperationRow* row) const {
  auto chosen = [row](QWidget* w) {
    return row && std::find(row->controls.begin(), row->controls.end(), w) != row->controls.end();
  };
  // Hidden first, then shown: a control shared with the chosen row never
  // hides on the way.
  for (const OperationRow& r : rows_)
    for (QWidget* w : r.controls)
      if (w && !chosen(w)) w->setVisible(false);
  if (row)
    for (QWidget* w : row->controls)
      if (w) w->setVisible(true);
}

// Only rows present at this call are wired, and rows without an option get no handler; choose runs
// before the handler.
void OperationTable::onChosen(const std::function<void(const OperationRow&)>& handler) {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].option)
      common::onOptionClick(rows_[i].option, [this, handler, i] {
        choose(rows_[i].code);
        if (handler) handler(rows_[i]);
      });
}

void OperationTable::reset(const OperationRow& row) {
  for (const ControlValue& v : row.resets) v.apply();
}

// Resets every row of that panel, in table order.
void OperationTable::resetPanel(int panel) const {
  for (const OperationRow& r : rows_)
    if (r.panel == panel) reset(r);
}

// Nothing is input, named or queued here: a result leaves the run only if call queues it itself.
bool OperationTable::run(QWidget* owner, const FailureTexts& texts, const OperationRow& row,
                         Cursor cursor) const {
  // early runs as an Apply of its own with the cursor unchanged; its failure is shown and its
  // images deleted before check runs, and check and call are skipped.
  if (row.early &&
      !runOperation(owner, texts, [&row](OperationRun& run) { row.early(run, row); }, Cursor::Unchanged))
    return false;
  return runOperation(
      owner, texts,
      [&row](OperationRun& run) {
        if (row.check) row.check(run, row);
        if (row.call) row.call(run, row);
      },
      cursor);
}

// Prefers the panel's first row with opens set, else the panel's first row, else nullptr. Example:
// rows A (panel 2) and B (panel 2, opens) give B.
const OperationRow* OperationTable::firstOn(int panel) const {
  const OperationRow* first = nullptr;
  for (const OperationRow& r : rows_) {
    if (r.panel != panel) continue;
    if (r.opens) return &r;
    if (!first) first = &r;
  }
  return first;
}

const OperationRow* OperationTable::openPanel(int panel) {
  const OperationRow* row = firstOn(panel);
  if (!row) return nullptr;
  choose(row->code);
  // Selects the option with the row's opens notify, or IfChanged when opens is unset.
  if (row->option) common::selectOption(row->option, row->opens.value_or(common::Notify::IfChanged));
  return row;
}

void OperationTable::setBlackInput(std::function<bool()> wanted, std::function<int32_t()> make) {
  blackWanted_ = std::move(wanted);
  makeBlack_ = std::move(make);
}

bool OperationTable::apply(QWidget* owner, const FailureTexts& texts, Cursor cursor) const {
  // Refuses only when noInputText_ is set, there is no current image (handle 0) and no black input
  // is wanted; an empty noInputText_ skips this check.
  if (!noInputText_.isEmpty() && mainWindow().GetCurrentImage() == 0 && !(blackWanted_ && blackWanted_())) {
    platform::msgBox(noInputText_, platform::MsgButtons::OK, platform::MsgIcon::None, QString(), owner);
    return false;
  }
  const OperationRow* row = chosenRow();
  // No chosen row: false, with no message.
  if (!row) return false;
  if (row->early &&
      !runOperation(owner, texts, [row](OperationRun& run) { row->early(run, *row); }, Cursor::Unchanged))
    return false;
  return runOperation(
      owner, texts,
      [this, row](OperationRun& run) {
        if (row->check) row->check(run, *row);
        frame(run, *row);
      },
      cursor);
}

void OperationTable::frame(OperationRun& run, const OperationRow& row) const {
  MainWindowLink& main = mainWindow();
  switch (row.input) {
    case Input::None:
      break;
    case Input::Current:
      // The current image itself, not kept, so the run never deletes it.
      run.input = main.GetCurrentImage();
      break;
    case Input::CopyOrBlack:
      // A black image is made only when both callbacks are set and the wish holds; otherwise a
      // copy is made as for Copy. made throws when makeBlack_ answers 0 or less.
      if (blackWanted_ && makeBlack_ && blackWanted_()) {
        run.input = run.made(makeBlack_());
        run.blackInput = true;
        break;
      }
      [[fallthrough]];
    case Input::Copy:
      run.input = run.copy(main.GetCurrentImage());
      break;
  }
  // Empty when there is no current image.
  run.name = main.GetCurrentImage() != 0 ? main.GetCurrentImageString() : QString();
  if (row.call) row.call(run, row);

  // A null resultName means the call named nothing; an empty, not null one is used as given.
  // Example: name "lena", word "Mean" queue as "lena_Mean"; with nameComplete or a black input, as
  // "Mean".
  const QString word = run.resultName.isNull() ? row.result : run.resultName;
  // A result on the black image is named by its word alone.
  const QString queued = run.nameComplete || run.blackInput ? word : run.name + "_" + word;
  // Without judges_ only the result is queued, unjudged; spectrum and intermediates are not
  // queued.
  if (!judges_) {
    run.queue(run.result, queued, run.resultParam.value_or(0));
    return;
  }
  // The call's own code, when set, replaces the bridge's; any nonzero code refuses with the error
  // table's text for it.
  const int code = run.errorCode ? *run.errorCode : bridgeErrorCode();
  if (code != 0)
    run.refuse(QString::fromStdString(ImagingOp().Get_Error_String(static_cast<int16_t>(code))));
  // Numbers and File rows queue nothing once the code is clear.
  if (row.answer == Answer::Numbers || row.answer == Answer::File) return;
  // A missing image without an error code: the dialog's text for it.
  const auto judge = [&run](int32_t image) {
    if (image <= 0) run.refuse(failedCallLine(run.texts(), 0));
  };
  // Both images are judged before either is queued, so on a refusal neither is queued and the run
  // deletes what it kept. The spectrum goes first, with -2.
  if (row.answer == Answer::Spectrum) {
    judge(run.spectrum);
    judge(run.result);
    run.queue(run.spectrum, queued, -2);
    run.queue(run.result, queued, run.resultParam.value_or(0));
  } else {
    judge(run.result);
    // Transform results default to -2 and others to 0, unless the call set resultParam.
    run.queue(run.result, queued, run.resultParam.value_or(row.answer == Answer::Transform ? -2 : 0));
  }
  // Intermediates are queued last, unjudged, each named the queued name plus its suffix.
  for (const auto& [image, suffix] : run.intermediates) run.queue(image, queued + suffix, 0);
}

}  // namespace forms
