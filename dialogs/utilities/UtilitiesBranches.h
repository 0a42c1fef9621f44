// The rows of the Utilities Apply: one per operation caption. The frame
// (frmUtilities::OK_Click) picks the row whose caption equals the dialog's
// caption and runs its body inside one operation run; see the comment at the
// top of frmUtilities.h for how a group adds its rows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "forms/OperationRunner.h"

namespace forms {

class frmUtilities;

// What a branch body works with: the dialog, the run that keeps (and at the
// end frees) every image made, and the result it hands to the tail.
class UtilitiesApply {
 public:
  UtilitiesApply(frmUtilities& dialog, OperationRun& run) : dialog(dialog), run(run) {}

  frmUtilities& dialog;
  OperationRun& run;

  // The input check; ends the Apply (its message shown) when it fails.
  void check(int16_t mode, int16_t bands);
  // The current image (0 when the tree is empty).
  int32_t current() const;
  // A working copy of `image`, freed at the end unless it becomes the result.
  // A failed copy is not judged here: the calls that follow fail on it and the
  // tail reports the last call's code.
  int32_t copy(int32_t image);
  // Keeps an image a call made in place of another (a remapped copy).
  int32_t keep(int32_t image) { return run.keep(image); }
  // The chosen image of a picker: the item data at its position.
  static int32_t chosen(const class QComboBox* picker);

  // The image the tail names and queues, and its name part.
  void result(int32_t handle, const QString& suffix);
  // A branch's own check that failed: its message, nothing queued.
  [[noreturn]] void refuse(const QString& text) { run.refuse(text); }
  // A value shown in a box with its own title; the Apply ends there.
  [[noreturn]] void report(const QString& text, const QString& title);
  // The branch reported what it had to; no tail.
  [[noreturn]] void end() { run.stop(); }

  int32_t resultHandle = 0;
  bool hasResult = false;
};

struct UtilitiesBranch {
  int order = 0;    // place in the dispatch order
  QString caption;  // the whole caption, compared exactly
  std::function<void(UtilitiesApply&)> body;
};

// The groups, each in its own source file.
std::vector<UtilitiesBranch> arithLogicBranches();  // UtilitiesArith.cpp
std::vector<UtilitiesBranch> convertBranches();     // UtilitiesConvert.cpp
std::vector<UtilitiesBranch> createBranches();      // UtilitiesCreate.cpp
std::vector<UtilitiesBranch> borderBranches();      // UtilitiesBorder.cpp
std::vector<UtilitiesBranch> enhanceBranches();     // UtilitiesEnhance.cpp
std::vector<UtilitiesBranch> filterBranches();      // UtilitiesFilter.cpp
std::vector<UtilitiesBranch> sizeStatsBranches();   // UtilitiesSize.cpp

// Every row, in dispatch order.
const std::vector<UtilitiesBranch>& utilitiesBranches();

// Dispatch order of the groups.
namespace branch_order {
inline constexpr int ArithLogic = 1, Convert = 2, Create = 3, Border = 4, BlackImage = 5,
                     Enhance = 6, MeanMedian = 7, Size = 8, CompareTwo = 9, Pratt = 10, Stats = 11,
                     Pseudocolor = 12, Sharpening = 13, AddNoise = 14, MaskFilters = 15;
}

}  // namespace forms
