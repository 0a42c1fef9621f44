#include "forms/OperationTable.h"

#include <algorithm>
#include <utility>

#include <QWidget>

namespace forms {

OperationTable::OperationTable(std::initializer_list<OperationRow> rows) : rows_(rows) {}

OperationRow& OperationTable::add(OperationRow row) { return rows_.emplace_back(std::move(row)); }

const OperationRow* OperationTable::byCode(int code) const {
  for (const OperationRow& r : rows_)
    if (r.code == code) return &r;
  return nullptr;
}

const OperationRow* OperationTable::byCaption(const QString& caption) const {
  for (const OperationRow& r : rows_)
    if (r.caption == caption) return &r;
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

bool OperationTable::run(QWidget* owner, const FailureTexts& texts, const OperationRow& row,
                         Cursor cursor) const {
  return runOperation(
      owner, texts,
      [&row](OperationRun& run) {
        if (row.check) row.check(run, row);
        if (row.call) row.call(run, row);
      },
      cursor);
}

}  // namespace forms
