// The Utilities dialog's operations: their codes, what a row's call works
// with during one Apply, the frame that names and queues its result, and the
// group files that add the rows.
//
// A row of the dialog's table (frmUtilities::Operations), the Filter group's
// mean:
//
//   addRow(d, UtilitiesOp::Mean, d.PctFilterMean,
//          {pickEntry(d.ComboMean, meanSizes().start)}, mean);
//
// The row's title and menu item come from its entry in utilitiesMenuRows();
// the panel is the one laid in view; the resets are what Reset writes and
// what the dialog's controls start from (see frmUtilities::startFromResets).
// `mean` reads the panel, makes its copies through UtilitiesApply and ends
// with a.result(handle, name part); utilitiesCall does the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <QString>

#include "forms/DialogControls.h"
#include "forms/OperationTable.h"

class QComboBox;
class QWidget;

namespace forms {

class frmUtilities;

// The operations, in the order of the dialog's menus.
enum class UtilitiesOp : int16_t {
  None,
  Add, Subtract, Multiply, Divide, And, Or, Xor, Not,
  CompareTwoImages, PrattMerit,
  BinaryThreshold, DataType, Halftone, GrayLevelQuantization, GrayCodeNaturalBinary, GrayToColor, ColorToGray,
  ColorSpace, LabelImage,
  Checkerboard, Circle, Ellipse, Line, Rectangle, CosineWave, SineWave, SquareWave, ExtractBand, AssembleBands,
  BlackImage, AddNoise, BorderMask, BorderImage,
  BrightenDarken, EdgeEnhancement, HistogramEqualization, HistogramStretch, Pseudocolor, Sharpening,
  Mean, Median, LaplacianFilter, DifferenceFilter, SpecifyFilter, SpecifyBlur,
  Crop, DoubleSize, Resize, SpatialQuant,
  ImageDataRange, ImageStatistics,
};

// The input checks of an operation: none, a current image, a current image
// and the second image of the Arithmetic/Logic panel, a current image and
// the edge image of the Pratt panel, a current image and the second image of
// the Compare panel.
enum class InputCheck : int16_t { None, Image, SecondImage, EdgeImage, CompareImage };

// What a row's call works with: the dialog, the run that keeps (and at the
// end frees) every image made, and the result it hands to the frame.
class UtilitiesApply {
 public:
  UtilitiesApply(frmUtilities& dialog, OperationRun& run) : dialog(dialog), run(run) {}

  frmUtilities& dialog;
  OperationRun& run;

  // The input check (with `bands` not 0: the images have that many bands);
  // ends the Apply (its message shown) when it fails.
  void check(InputCheck what, int16_t bands = 0);
  // The current image (0 when the tree is empty).
  int32_t current() const;
  // A working copy of `image`, freed at the end unless it becomes the result.
  // A failed copy is not judged here: the calls that follow fail on it and the
  // frame reports the last call's code.
  int32_t copy(int32_t image);
  // The input check of a current image (with `bands` not 0: of that many
  // bands), then a working copy of it.
  int32_t checkedCopy(int16_t bands = 0) {
    check(InputCheck::Image, bands);
    return copy(current());
  }
  // Keeps an image a call made in place of another (a remapped copy).
  int32_t keep(int32_t image) { return run.keep(image); }
  // The chosen image of a picker: the item data of the entry it names
  // (pickedEntry).
  static int32_t chosen(QComboBox* picker);

  // The image the frame names and queues, and its name part: the current
  // image's name, "_" and the part.
  void result(int32_t handle, const QString& suffix);
  // A generated image: named by its part alone.
  void generated(int32_t handle, const QString& name);
  // A row's own check that failed: its message, nothing queued.
  [[noreturn]] void refuse(const QString& text) { run.refuse(text); }
  // A value shown in a box with its own title; the Apply ends there.
  [[noreturn]] void report(const QString& text, const QString& title);
  // The row reported what it had to; nothing is queued.
  [[noreturn]] void end() { run.stop(); }

  int32_t resultHandle = 0;
  QString resultName;
  bool nameComplete = false;
};

using UtilitiesBody = std::function<void(UtilitiesApply&)>;

// The call of a row: `body`; the table then judges the last call's code and
// a missing image ("Operation returned NULL") and queues the result under
// the name the body gave.
OperationStep utilitiesCall(frmUtilities& d, UtilitiesBody body);

// Every operation's row as the menus know it, in the menus' order: its code,
// its title (the dialog's caption while it is chosen, "Utilities->" group
// "->" operation) and its item in the main window's Utilities menus. The
// main window builds its menus and popup from them without loading the
// dialog; the dialog's rows start from them.
const std::vector<OperationRow>& utilitiesMenuRows();

// A Utilities menu, on the menu bar and in the workspace's popup: its
// control name ("mnuUtilArithLogic"; the popup's is "pop" and it), its
// caption ("Arith/Logic", as the rows' titles name it), its caption in the
// popup ("ArithLogic"; the caption where it does not differ) and its rows,
// in order.
struct UtilitiesMenuGroup {
  QString name;
  QString caption;
  QString popupCaption;
  std::span<const OperationRow> rows;
};

// The Utilities menus in the menu bar's order, over utilitiesMenuRows().
const std::vector<UtilitiesMenuGroup>& utilitiesMenuGroups();

// Adds the row of `code` to the dialog's table: its entry in
// utilitiesMenuRows() with its panel, its Reset values, its call, the
// controls it shows on its panel (shown while it is chosen, hidden while
// another row is) and the further steps of choosing it.
void addRow(frmUtilities& d, UtilitiesOp code, QWidget* panel, std::vector<ControlValue> resets,
            UtilitiesBody body, std::vector<QWidget*> controls = {}, std::function<void()> further = {});

// Reset chooses the list's entry of that text.
ControlValue pickEntry(QComboBox* list, const QString& text,
                       common::Notify notify = common::Notify::IfChanged);

// The mask sizes of the mean and median rows from their filters' records:
// their lists' entries, start (and Reset) entry and limit.
const ParamList& meanSizes();
const ParamList& medianSizes();

// The groups, each in its own source file.
void addArithLogicRows(frmUtilities& d);  // UtilitiesArith.cpp (with Compare)
void addConvertRows(frmUtilities& d);     // UtilitiesConvert.cpp
void addCreateRows(frmUtilities& d);      // UtilitiesCreate.cpp
void addBorderRows(frmUtilities& d);      // UtilitiesBorder.cpp
void addEnhanceRows(frmUtilities& d);     // UtilitiesEnhance.cpp
void addFilterRows(frmUtilities& d);      // UtilitiesFilter.cpp
void addSizeStatsRows(frmUtilities& d);   // UtilitiesSize.cpp

}  // namespace forms
