/*
 * Reads the analysis dialog's controls for its cases. Texts become numbers through NumberText's
 * throwing conversions, so a bad text ends the run with that exception; list positions come from
 * listIndex, and a missing position is thrown as RuntimeFailure.
 */
#include "dialogs/analysis/AnalysisCases.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "common/NumberText.h"
#include "common/SetAndNotify.h"

namespace forms::analysis {

QString text(const QComboBox* list) { return list->currentText(); }
QString text(const QLineEdit* box) { return box->text(); }

int32_t whole(const QString& t) { return common::toInt32(t); }
int16_t whole16(const QString& t) { return common::toInt16(t); }
double number(const QString& t) { return common::toDouble(t); }
float single(const QString& t) { return common::toSingle(t); }

int32_t value(const QAbstractButton* box) { return box->isChecked() ? 1 : 0; }

int chosen(const QComboBox* list) {
  const int at = common::listIndex(list);
  // Typed text counts as no position, so a typed entry fails here just like an empty list.
  if (at < 0) throw RuntimeFailure();
  return at;
}

int32_t chosenImage(const QComboBox* list) {
  const int at = common::listIndex(list);
  if (at < 0 || at >= list->count()) throw RuntimeFailure();
  return list->itemData(at).toInt();
}

}  // namespace forms::analysis
