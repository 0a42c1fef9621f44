// Panels as tables: one table for a tab or a group of options, one row per
// operation, holding what differs between the operations; the Apply frame
// (wait cursor, images made and freed, failure texts, queueing) is the
// operation runner's and is written once.
//
// A row: its code (the number the dialog keeps for the chosen option), its
// caption (the option's text), its result word (what the result's name gets,
// "_Mean"), the controls it shows, its checks and its call. Both steps get
// the run and the row; a check refuses with the dialog's own message, the
// call makes, queues and names through the run (see OperationRunner.h).
//
//   const OperationTable table = {
//       {1, "Mean", "_Mean", {lblMask, txtMask},
//        [this](OperationRun& run, const OperationRow&) {
//          if (common::toInt16(txtMask->text()) < 3)
//            run.refuse("The mask size should not be less than 3.");
//        },
//        [this](OperationRun& run, const OperationRow& row) {
//          const int32_t copy = run.copy(mainWindow().GetCurrentImage());
//          const int32_t out = run.made(ImagingOp().Mean_Filter(copy, mask()));
//          run.queue(out, mainWindow().GetCurrentImageString() + row.result);
//        }},
//       ...};
//   // An option was chosen:
//   table.showControlsOf(table.byCaption(option->text()));
//   // Apply:
//   if (const OperationRow* row = table.byCode(chosen)) table.run(this, kTexts, *row);
//
// Checks run inside the Apply, after the wait cursor shows; a check whose
// message must show with the pointer untouched runs the row with
// Cursor::Unchanged, or before run().
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include <QString>

#include "forms/OperationRunner.h"

class QWidget;

namespace forms {

struct OperationRow;

// One step of a row: its checks, or its call.
using OperationStep = std::function<void(OperationRun& run, const OperationRow& row)>;

struct OperationRow {
  int code = 0;
  QString caption;
  QString result;
  // Shown while the row is chosen, hidden while another row is.
  std::vector<QWidget*> controls;
  // Empty when the row has no checks of its own.
  OperationStep check;
  OperationStep call;
};

class OperationTable {
 public:
  OperationTable() = default;
  OperationTable(std::initializer_list<OperationRow> rows);

  // Appends a row; answers it.
  OperationRow& add(OperationRow row);

  // The row of that code or caption (the caption compared exactly), or
  // nullptr.
  const OperationRow* byCode(int code) const;
  const OperationRow* byCaption(const QString& caption) const;

  // Shows the controls of `row` and hides those of every other row; a
  // control that `row` shares with other rows shows. nullptr hides them all.
  void showControlsOf(const OperationRow* row) const;

  // Runs `row` as one Apply: its check, then its call. Answers what
  // runOperation answers.
  bool run(QWidget* owner, const FailureTexts& texts, const OperationRow& row,
           Cursor cursor = Cursor::Wait) const;

  const std::vector<OperationRow>& rows() const { return rows_; }

 private:
  std::vector<OperationRow> rows_;
};

}  // namespace forms
