/*
 * Builds the enhancement dialog's table rows from their descriptions. addRow fills in each row's
 * option button, current-image input and result word from its code. panelResets wraps layOut in a
 * reset step that shows, captions and presets the Parameters frame's controls, then runs the row's
 * own extra step. enhancementCall wraps an operation in a step that, at each Apply, copies the
 * band options and check boxes into an EnhancementRun, calls the operation, then hands the result
 * and error code back to the run.
 */
#include "dialogs/enhancement/EnhancementRun.h"

#include <algorithm>
#include <iterator>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include "bridge/QELT_OP.h"
#include "common/SetAndNotify.h"
#include "common/SharedRoutines.h"
#include "dialogs/enhancement/frmEnhancement.h"
#include "forms/MainWindowLink.h"

namespace forms {

namespace {

void layOut(frmEnhancement& f, const EnhancementPanel& p) {
  QWidget* const frameControls[] = {f.Label1,   f.Label2,   f.Label3,   f.Label4, f.Label5,
                                    f.Label6,   f.Check1,   f.Check2,   f.Option10, f.Option11,
                                    f.Option12, f.Option13, f.Combo1,   f.Combo2, f.Combo3,
                                    f.Combo4,   f.Combo5,   f.cmdLoadMappingFile};
  for (QWidget* w : frameControls) {
    // A control the row leaves untouched keeps its visibility, caption and contents.
    if (std::find(p.untouched.begin(), p.untouched.end(), w) != p.untouched.end()) continue;
    // Filled lists count as shown even when they are absent from `shown`.
    const bool shown =
        std::any_of(p.shown.begin(), p.shown.end(), [w](const auto& s) { return s.first == w; }) ||
        std::any_of(p.lists.begin(), p.lists.end(), [w](const ListPreset& l) { return l.list == w; });
    w->setVisible(shown);
  }
  for (const auto& [w, caption] : p.shown) {
    // A null caption keeps the control's current text; an empty but non-null caption would blank
    // it.
    if (caption.isNull()) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(caption);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(caption);
  }
  // Each shown option of the row reaches to the next shown one, or to the
  // frame's edge, and no further: a wider one would take the clicks meant
  // for its neighbour.
  QRadioButton* const row[] = {f.Option10, f.Option11, f.Option12, f.Option13};
  for (size_t i = 0; i < std::size(row); ++i) {
    if (row[i]->isHidden()) continue;
    // Example: Option10 at x 10, Option11 hidden, Option12 at x 100 gives Option10 a width of 86.
    // The max with 1 keeps the width positive when options overlap.
    int right = row[i]->parentWidget()->width() - 4;
    for (size_t j = i + 1; j < std::size(row); ++j)
      if (!row[j]->isHidden()) {
        right = row[j]->x() - 4;
        break;
      }
    row[i]->resize(std::max(right - row[i]->x(), 1), row[i]->height());
  }
  for (QAbstractButton* o : p.select) common::selectOption(o);
  for (const auto& [box, on] : p.checks) common::setChecked(box, on);
  for (const ListPreset& l : p.lists) {
    l.list->clear();
    common::FillComboBox(l.list, l.items);
    common::setListIndex(l.list, static_cast<int>(l.items.indexOf(l.chosen)));
    setRecord(l.list, l.record);
  }
}

}  // namespace

OperationStep enhancementCall(frmEnhancement& f, EnhancementOperation operation) {
  return [&f, operation = std::move(operation)](OperationRun& run, const OperationRow&) {
    EnhancementRun e(run, f);
    e.name = run.name;
    e.image = run.input;
    // The first checked option wins; with none checked the band is 0, the same as Option10.
    e.band = f.Option10->isChecked() ? 0 : f.Option11->isChecked() ? 1 : f.Option12->isChecked() ? 2
             : f.Option13->isChecked() ? 3 : 0;
    e.check1 = f.Check1->isChecked() ? 1 : 0;
    e.check2 = f.Check2->isChecked() ? 1 : 0;
    // The error code is copied after the operation returns, so a code the operation set during the
    // call is the one the run sees.
    run.result = run.keep(operation(e));
    run.errorCode = e.errorCode;
  };
}

std::vector<ControlValue> panelResets(frmEnhancement& f, EnhancementPanel panel, std::function<void()> then) {
  // The panel and extra step are captured by value, but the form is captured by reference, so the
  // dialog must outlive its rows.
  return {resetStep([&f, panel = std::move(panel), then = std::move(then)] {
    layOut(f, panel);
    if (then) then();
  })};
}

void addRow(frmEnhancement& f, OperationRow row) {
  const auto code = row.code.as<EnhancementOp>();
  // CommandOptions is indexed by the code's numeric value.
  row.option = f.CommandOptions[static_cast<size_t>(code)];
  row.input = Input::Current;
  row.result = QString::fromStdString(ImagingOp().getNameString(static_cast<int16_t>(code), "enhancement"));
  f.Operations.add(std::move(row));
}

}  // namespace forms
