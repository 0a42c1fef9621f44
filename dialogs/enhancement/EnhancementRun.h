// The enhancement dialog's rows: what an operation sees of one Apply, the
// frame that makes an operation a row's call, and the description of how a
// row lays out the shared Parameters frame. The rows themselves stand in one
// file per tab.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "forms/DialogControls.h"
#include "forms/OperationTable.h"

class QAbstractButton;
class QComboBox;
class QWidget;

namespace forms {

class frmEnhancement;
enum class EnhancementOp : int16_t;

// One Apply as its operation sees it: the current image (not copied: every
// operation makes a new image), its name, and the Parameters frame's band
// option and check boxes as numbers, read whether or not the panel shows them.
struct EnhancementRun {
  EnhancementRun(OperationRun& r, frmEnhancement& f) : run(r), form(f) {}

  OperationRun& run;
  frmEnhancement& form;
  int32_t image = 0;
  QString name;
  int32_t band = 0;    // Option10 0 (or none), Option11 1, Option12 2, Option13 3
  int32_t check1 = 0;  // Check1
  int32_t check2 = 0;  // Check2
  // A code the operation judged itself, read in place of the bridge's code.
  std::optional<int> errorCode;

  [[noreturn]] void refuse(const QString& text) { run.refuse(text); }
};

// An operation: answers the image it made (0 or less: none).
using EnhancementOperation = std::function<int32_t(EnhancementRun&)>;

// What a failed Apply says when it has no message of its own.
inline const QString kCheckParameters = QStringLiteral("please check you input parameter(s).");

// The call of an enhancement row: `operation` on the current image (the row's
// input); the table judges its result (the code the operation judged, else
// the bridge's; a result of 0 or less asks to check the parameters) and
// queues it under the current image's name, "_" and the row's result word.
OperationStep enhancementCall(frmEnhancement& f, EnhancementOperation operation);

// A list of the Parameters frame: its entries and the one chosen (an
// operation's parameter: on its record's default).
struct ListPreset {
  QComboBox* list;
  QStringList items;
  QString chosen;
  ParamList record = {};  // the parameter's record and bound, kept on the list
};
inline ListPreset preset(QComboBox* list, const ParamList& p) { return {list, p.items, p.start, p}; }

// How a row lays out the Parameters frame: the controls it shows, with the
// caption of each label, option and check box (a null caption leaves it),
// the lists it fills (shown too), the options it selects and the check boxes
// it sets. Every other control of the frame hides, unless the row leaves it
// as it is.
struct EnhancementPanel {
  std::vector<std::pair<QWidget*, QString>> shown;
  std::vector<ListPreset> lists = {};
  std::vector<QAbstractButton*> select = {};
  std::vector<std::pair<QAbstractButton*, bool>> checks = {};
  std::vector<QWidget*> untouched = {};
};

// The Reset of a row: the panel laid out, then `then` (what the row sets
// beyond the panel).
std::vector<ControlValue> panelResets(frmEnhancement& f, EnhancementPanel panel,
                                      std::function<void()> then = {});

// Adds a row to the dialog's table; its option button and result word
// follow from its code.
void addRow(frmEnhancement& f, OperationRow row);

// The rows of each tab, in the order their buttons stand.
void addHistogramRows(frmEnhancement& f);
void addPseudocolorRows(frmEnhancement& f);
void addSharpeningRows(frmEnhancement& f);
void addSmoothingRows(frmEnhancement& f);

}  // namespace forms
