// The analysis dialog's operations: their codes, what an operation sees of
// one Apply (the working copy, the current image's name, the images it
// leaves), the frame that makes an operation a row's call, and the readers
// of the dialog's texts.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include <QString>

#include "forms/OperationTable.h"

class QComboBox;
class QLineEdit;
class QAbstractButton;

namespace forms {

class frmAnalysis;

// The operations; the number is the operation's code.
enum class AnalysisOp : int16_t {
  Crop = 1, Paste, Resize, Rotate, Translate, Zoom,
  FuzzyC, GrayQuantization, HistogramThreshold, MedianCut, PctMedian, SctCenter, MultiResolution,
  SplitMerge, Morphology,
  Kirsch, Pyramid, Robinson, Sobel, Prewitt, Roberts, Laplacian, FreiChen, Hough, EdgeLink, Threshold,
  Dct, Fft, Haar, Walsh, Hadamard, Wavelet,
  LowPass, HighPass, BandPass, BandReject, HighFrequencyEmphasis, Notch,
  Features, Label = 43, FftPhase,
  Watershed = 50, Canny, ShenCastan, PrattMerit, BoieCox,
};

// One Apply as its operation sees it. Every image an operation makes goes
// through keep()/setResult() so that it is freed at the end of the Apply
// unless it is queued; an operation frees nothing itself while the bridge's
// last-error code still has to be read.
struct AnalysisRun {
  AnalysisRun(OperationRun& r, frmAnalysis& f) : run(r), form(f) {}

  OperationRun& run;
  frmAnalysis& form;
  int32_t work = 0;   // the working copy of the current image
  QString name;       // the current image's name at the start
  int32_t result = 0;    // queued as the row's result
  int32_t spectrum = 0;  // a spectrum row's: queued before the result
  // Queued after the result, in this order, each as the queued name and its
  // suffix. A case lists here only the images the user asked to see.
  std::vector<std::pair<int32_t, QString>> intermediates;

  int32_t keep(int32_t h) { return run.keep(h); }
  void setResult(int32_t h) { result = run.keep(h); }
  void addIntermediate(int32_t h, const QString& suffix) {
    intermediates.emplace_back(run.keep(h), suffix);
  }
  // An operation's own check failed: its message, the pointer back, nothing
  // queued.
  [[noreturn]] void refuse(const QString& text) { run.refuse(text); }
};

using AnalysisOperation = std::function<void(AnalysisRun&)>;

// What a failed Apply says when it has no message of its own.
inline const QString kCheckParameters = QStringLiteral("please check you input parameter(s).");
// The failure texts of an Apply: a run-time failure and a call without an
// image both ask to check the parameters.
FailureTexts analysisTexts();

// The call of an analysis row: `operation` on the working copy of the
// current image that the table made; the table judges the bridge's last-error
// code and queues the results under the current image's name, "_" and the
// row's result word. A row answering numbers queues nothing; a spectrum row
// queues its spectrum log-remapped before the result; a transform row queues
// its result log-remapped after a forward transform only; the intermediate
// images follow the result. An Apply without a result asks to check the
// parameters.
OperationStep analysisCall(frmAnalysis& f, AnalysisOperation operation);

// Reading the dialog's texts. The throwing readers end the run through the
// Apply's failure path ("please check you input parameter(s).").
namespace analysis {

// The control's text: a list's shown text, a box's text.
QString text(const QComboBox* list);
QString text(const QLineEdit* box);

// As a whole number (halves to even), 32 or 16 bits; as a double; as a single.
int32_t whole(const QString& t);
int16_t whole16(const QString& t);
double number(const QString& t);
float single(const QString& t);
// The same of what a list or box shows, a refusal naming the field by the
// caption beside it and what it takes (forms::wholeOf and the others).
int32_t whole(const QComboBox* list);
int16_t whole16(const QComboBox* list);
double number(const QComboBox* list);
float single(const QComboBox* list);
int32_t whole(const QLineEdit* box);
int16_t whole16(const QLineEdit* box);
double number(const QLineEdit* box);
float single(const QLineEdit* box);
// 1 for a checked box, 0 for an unchecked one.
int32_t value(const QAbstractButton* box);
// The position of a list that must have one: -1 is a run-time failure.
int chosen(const QComboBox* list);

// A list's Reset value in the tabs, whose Reset runs each list's reaction
// even where the value stays: the entry at `index` (the dialog's own), or
// the entry of the operation's default the list was made with.
ControlValue at(QComboBox* list, int index);
ControlValue atDefault(QComboBox* list);

// Thrown for a run-time failure that is not a number conversion.
struct RuntimeFailure : std::exception {
  const char* what() const noexcept override { return "Invalid procedure call or argument"; }
};

}  // namespace analysis

}  // namespace forms
