/*
 * Turns an analysis operation into a table step and reads the dialog's controls as numbers, flags
 * and list positions. analysisCall wraps the table's OperationRun in an AnalysisRun and lets the
 * operation fill it. It then copies the result, spectrum and intermediates back and decides
 * whether the log remap covers every band. The readers forward to the common number conversions or
 * to the forms field readers.
 */
#include "dialogs/analysis/AnalysisRun.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "common/NumberText.h"
#include "common/Globals.h"
#include "common/SetAndNotify.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "forms/DialogControls.h"
#include "forms/MainWindowLink.h"

namespace forms {

FailureTexts analysisTexts() {
  FailureTexts t;
  t.runtimeFailure = kCheckParameters;
  t.noImage = kCheckParameters;
  return t;
}

OperationStep analysisCall(frmAnalysis& f, AnalysisOperation operation) {
  // The step holds the form by reference, so the frmAnalysis must outlive every row made with it;
  // the operation is moved into the closure.
  return [&f, operation = std::move(operation)](OperationRun& run, const OperationRow& row) {
    AnalysisRun ar(run, f);
    // The operation works on the table's working copy and name; whatever it sets on the
    // AnalysisRun is copied back after it returns, with the intermediates moved.
    ar.work = run.input;
    ar.name = run.name;
    operation(ar);
    run.result = ar.result;
    run.spectrum = ar.spectrum;
    run.intermediates = std::move(ar.intermediates);
    // A transform run backward is shown as it is.
    const bool remapped =
        row.answer == Answer::Spectrum || (row.answer == Answer::Transform && f.ForwardSelected);
    if (row.answer == Answer::Transform && !f.ForwardSelected) run.resultParam = 0;
    // What is shown log-remapped is remapped in every band, once the result
    // is sure to be queued.
    if (remapped && ar.result > 0 && bridgeErrorCode() == 0) LogRemapBand = -1;
  };
}

namespace analysis {

QString text(const QComboBox* list) { return list->currentText(); }
QString text(const QLineEdit* box) { return box->text(); }

int32_t whole(const QString& t) { return common::toExactInt32(t); }
int16_t whole16(const QString& t) { return common::toExactInt16(t); }
double number(const QString& t) { return common::toDouble(t); }
float single(const QString& t) { return common::toSingle(t); }
int32_t whole(const QComboBox* list) { return wholeOf(list); }
int16_t whole16(const QComboBox* list) { return whole16Of(list); }
double number(const QComboBox* list) { return numberOf(list); }
float single(const QComboBox* list) { return singleOf(list); }
int32_t whole(const QLineEdit* box) { return wholeOf(box); }
int16_t whole16(const QLineEdit* box) { return whole16Of(box); }
double number(const QLineEdit* box) { return numberOf(box); }
float single(const QLineEdit* box) { return singleOf(box); }

int32_t value(const QAbstractButton* box) { return box->isChecked() ? 1 : 0; }

// A list with no chosen entry throws RuntimeFailure, which the Apply reports as a run-time
// failure.
int chosen(const QComboBox* list) {
  const int at = common::listIndex(list);
  if (at < 0) throw RuntimeFailure();
  return at;
}

ControlValue at(QComboBox* list, int index) { return resetIndex(list, index, common::Notify::Always); }
ControlValue atDefault(QComboBox* list) { return resetEntry(list, common::Notify::Always); }

}  // namespace analysis

}  // namespace forms
