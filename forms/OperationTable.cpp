#include "forms/OperationTable.h"

#include <algorithm>
#include <utility>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace forms {

void ControlValue::apply() const {
  switch (kind) {
    case Kind::Check:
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
      if (step) step();
      break;
  }
}

ControlValue resetChecked(QAbstractButton* box, bool on, common::Notify notify) {
  return {ControlValue::Kind::Check, box, on ? 1 : 0, QString(), notify};
}
ControlValue resetOption(QAbstractButton* option, common::Notify notify) {
  return {ControlValue::Kind::Option, option, 0, QString(), notify};
}
ControlValue resetIndex(QComboBox* list, int index, common::Notify notify) {
  return {ControlValue::Kind::ListIndex, list, index, QString(), notify};
}
ControlValue resetListText(QComboBox* list, const QString& text, common::Notify notify) {
  return {ControlValue::Kind::ListText, list, 0, text, notify};
}
ControlValue resetText(QLineEdit* box, const QString& text, common::Notify notify) {
  return {ControlValue::Kind::Text, box, 0, text, notify};
}
ControlValue resetStep(std::function<void()> step) {
  ControlValue v;
  v.kind = ControlValue::Kind::Step;
  v.step = std::move(step);
  return v;
}

OperationTable::OperationTable(std::initializer_list<OperationRow> rows) : rows_(rows) {}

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

void OperationTable::onChosen(const std::function<void(const OperationRow&)>& handler) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].option)
      common::onOptionClick(rows_[i].option, [this, handler, i] { handler(rows_[i]); });
}

void OperationTable::reset(const OperationRow& row) {
  for (const ControlValue& v : row.resets) v.apply();
}

void OperationTable::resetPanel(int panel) const {
  for (const OperationRow& r : rows_)
    if (r.panel == panel) reset(r);
}

bool OperationTable::run(QWidget* owner, const FailureTexts& texts, const OperationRow& row,
                         Cursor cursor) const {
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

}  // namespace forms
