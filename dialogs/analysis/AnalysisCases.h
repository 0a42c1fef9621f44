// The analysis dialog's operations: one case function per operation code,
// registered by the tab that owns the code, and what a case sees of the run
// (the working copy, the current image's name, the images it leaves).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <QString>

#include "forms/OperationRunner.h"

class QComboBox;
class QLineEdit;
class QAbstractButton;

namespace forms {

class frmAnalysis;

// One dispatcher run as its case sees it. Every image a case makes goes
// through keep()/setResult() so that it is freed at the end of the run
// unless the dispatcher queues it; a case frees nothing itself while the
// bridge's last-error code still has to be read.
struct AnalysisRun {
  AnalysisRun(OperationRun& r, frmAnalysis& f) : run(r), form(f) {}

  OperationRun& run;
  frmAnalysis& form;
  int32_t work = 0;   // the working copy of the current image
  QString name;       // the current image's name at the start
  int32_t result = 0;    // queued by the dispatcher
  int32_t spectrum = 0;  // codes 33-38: queued before the result
  // Queued after the result, in this order, each as the queued name and its
  // suffix. A case lists here only the images the user asked to see.
  std::vector<std::pair<int32_t, QString>> intermediates;

  int32_t keep(int32_t h) { return run.keep(h); }
  void setResult(int32_t h) { result = run.keep(h); }
  void addIntermediate(int32_t h, const QString& suffix) {
    intermediates.emplace_back(run.keep(h), suffix);
  }
  // A case's own check failed: its message, the pointer back, nothing queued.
  [[noreturn]] void refuse(const QString& text) { run.refuse(text); }
};

using AnalysisCase = std::function<void(AnalysisRun&)>;

// Operation code -> case. Tabs add their codes when the dialog is built;
// tests may add stand-ins.
class AnalysisCases {
 public:
  void add(int code, AnalysisCase fn) { cases_[code] = std::move(fn); }
  const AnalysisCase* find(int code) const {
    auto it = cases_.find(code);
    return it == cases_.end() ? nullptr : &it->second;
  }

 private:
  std::map<int, AnalysisCase> cases_;
};

// Reading the dialog's texts. The throwing readers end the run through the
// dispatcher's failure path ("please check you input parameter(s).").
namespace analysis {

// The control's text: a list's shown text, a box's text.
QString text(const QComboBox* list);
QString text(const QLineEdit* box);

// As a whole number (halves to even), 32 or 16 bits; as a double; as a single.
int32_t whole(const QString& t);
int16_t whole16(const QString& t);
double number(const QString& t);
float single(const QString& t);
// 1 for a checked box, 0 for an unchecked one.
int32_t value(const QAbstractButton* box);
// The position of a list that must have one: -1 is a run-time failure.
int chosen(const QComboBox* list);
// Item data (an image handle) of the chosen entry; none chosen is a
// run-time failure.
int32_t chosenImage(const QComboBox* list);

// Thrown for a run-time failure that is not a number conversion.
struct RuntimeFailure : std::exception {
  const char* what() const noexcept override { return "Invalid procedure call or argument"; }
};

}  // namespace analysis

}  // namespace forms
