#include "dialogs/analysis/AnalysisRun.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "common/NumberText.h"
#include "common/Globals.h"
#include "common/SetAndNotify.h"
#include "dialogs/analysis/frmAnalysis.h"
#include "forms/MainWindowLink.h"

namespace forms {

FailureTexts analysisTexts() {
  FailureTexts t;
  t.runtimeFailure = kCheckParameters;
  t.noImage = kCheckParameters;
  return t;
}

OperationStep analysisCall(frmAnalysis& f, AnalysisOperation operation) {
  return [&f, operation = std::move(operation)](OperationRun& run, const OperationRow& row) {
    auto& main = mainWindow();
    AnalysisRun ar(run, f);
    ar.work = run.copy(main.GetCurrentImage());
    ar.name = main.GetCurrentImageString();
    operation(ar);
    // The operation's own code first.
    run.checkLastError();
    if (row.answer == Answer::Numbers) return;
    if (ar.result <= 0) run.refuse(kCheckParameters);
    const QString queued = ar.name + "_" + row.result;
    if (row.answer == Answer::Spectrum) {
      LogRemapBand = -1;
      run.queue(ar.spectrum, queued, -2);
      run.queue(ar.result, queued, 0);
    } else if (row.answer == Answer::Transform && f.ForwardSelected) {
      LogRemapBand = -1;
      run.queue(ar.result, queued, -2);
    } else {
      run.queue(ar.result, queued, 0);
    }
    for (const auto& [image, suffix] : ar.intermediates) run.queue(image, queued + suffix, 0);
  };
}

namespace analysis {

QString text(const QComboBox* list) { return list->currentText(); }
QString text(const QLineEdit* box) { return box->text(); }

int32_t whole(const QString& t) { return common::toInt32(t); }
int16_t whole16(const QString& t) { return common::toInt16(t); }
double number(const QString& t) { return common::toDouble(t); }
float single(const QString& t) { return common::toSingle(t); }

int32_t value(const QAbstractButton* box) { return box->isChecked() ? 1 : 0; }

int chosen(const QComboBox* list) {
  const int at = common::listIndex(list);
  if (at < 0) throw RuntimeFailure();
  return at;
}

int32_t chosenImage(const QComboBox* list) {
  const int at = common::listIndex(list);
  if (at < 0 || at >= list->count()) throw RuntimeFailure();
  return list->itemData(at).toInt();
}

}  // namespace analysis

}  // namespace forms
