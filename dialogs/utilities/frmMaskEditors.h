// The four convolution-mask editors: a grid of up to 11 x 11 cells with row
// and column numbers, OK and Cancel (both unload; closing is Cancel).
//   frmSpecifyBlur      "Specify Blur"       any mask up to 11 x 11, handed back to its opener
//   frmSpecifyFilter    "Specify Filter"     square presets of four kinds, kept with their edits
//   frmEmbossFilter     "Difference Filter"  a +1/-1 line through the centre in eight directions
//   frmLaplacianFilter  "Laplacian Filter"   three 3 x 3 Laplacian masks
// What an editor holds besides its controls (the presets, the shown mask, its
// sizes) outlives the window: it lives in the *State structs below.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/utilities/UtilitiesRun.h"
#include "forms/Forms.h"

namespace forms {

// Receives a mask: height, width and the values row by row.
using MaskHandBack = std::function<void(int32_t, int32_t, std::span<const double>)>;

class MaskEditor : public FormBase {
  Q_OBJECT
 public:
  MaskEditor(const QString& formName, const QString& caption, const QString& cellPrefix,
             const QString& labelPrefix);

  std::array<QLineEdit*, 121> Cells{};
  std::array<QLabel*, 11> ColumnLabels{};  // ...Caption1
  std::array<QLabel*, 11> RowLabels{};     // ...Caption2
  QLabel* LabelMask;
  QPushButton* OK;
  QPushButton* Cancel;
  // The window's size as laid out last, in twips.
  QSize windowTwips;
  // The width of a cell, and of each row and column of the grid around the
  // cells, in twips: the design's 495, or wider where the program's font
  // needs more for the widest of the values shown.
  int cellW = 495;
  // The Utilities operation the editor was opened for (None: any).
  UtilitiesOp openedFor = UtilitiesOp::None;

 protected:
  void fitCellsTo(std::span<const double> values);
  // A value as a cell shows it: four decimals, or a whole number in an
  // editor that takes whole numbers only.
  QString cellText(double v) const;
  // Sets up an editor of a whole-number mask: makes the box that keeps the
  // original image (its caption `keep`, its click `kept`) and answers it,
  // moves LabelMask beside it, connects OK to `ok`, and has the 121 cells
  // show whole numbers of 16 bits, each change stored in `values` (a cell
  // that holds none stores 0). OK refuses a shown cell that holds a
  // fraction or no number (refuseCellsNotWhole) and runs `ok` otherwise.
  QCheckBox* setUpWholeNumberEditor(std::array<double, 122>& values, const QString& keep,
                                    std::function<void()> kept, std::function<void()> ok);
  // Shows the Utilities dialog's failure message over the editor and gives
  // the cell the focus when a shown cell holds text that is not a whole
  // number of 16 bits; answers whether it did.
  bool refuseCellsNotWhole();
  // Lays out a grid: cells at (left0 + cellW j, top0 + 375 i), shown for
  // rows x cols, the others hidden.
  void layCells(int rows, int cols, int left0, int top0);
  // The window of a rows x cols grid with its numbers from the top left,
  // Cancel and OK under it.
  void layGrid(int rows, int cols);
  void setWindowTwips(int width, int height);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A cell lost the focus.
  virtual void cellLeft(int) {}
  // Hands a side x side mask to the Utilities dialog, runs the dialog's row
  // of the operation the editor was opened for while that operation is
  // still the chosen one, and closes the editor.
  void handOver(int32_t side, std::span<const double> values);
  // Ends the edit of the cell that has the focus (its value is stored).
  void leaveEditedCell();
  QWidget* body_;

 private:
  bool wholeCells = false;
};

// ---- Specify Blur ----
struct SpecifyBlurState {
  int32_t MatrixHeight = 0, MatrixWidth = 0;
  std::array<double, 122> MatrixValues{};
  MaskHandBack handBack;
  static SpecifyBlurState& instance();
};

class frmSpecifyBlur : public MaskEditor {
  Q_OBJECT
 public:
  explicit frmSpecifyBlur(LoadKey);
  // Shows a height x width mask; OK hands it to `handBack` (the opener).
  void Show_Matrix(int32_t height, int32_t width, std::span<const double> matrix, MaskHandBack handBack);
  void OK_Click();

 protected:
  void cellLeft(int k) override;
};

// ---- Specify Filter ----
struct SpecifyFilterPresets {
  // [size index 0..5][kind 0..4][cell 0..121]
  std::array<std::array<std::array<double, 122>, 5>, 6> PresetMasks{};
  int32_t CurrentFilterType = 0;
  int32_t CurrentFilterSize = 3;
  // Rebuilds every preset, discarding all edits.
  void Form_Initialize();
  static SpecifyFilterPresets& instance();
  static int sizeIndex(int side) { return (side - 1) / 2 - 1; }
};

class frmSpecifyFilter : public MaskEditor {
  Q_OBJECT
 public:
  explicit frmSpecifyFilter(LoadKey);
  QPushButton* Default;  // "RESET"
  void Form_Initialize() { SpecifyFilterPresets::instance().Form_Initialize(); }
  void Show_Matrix(int32_t filter_type, int32_t filter_size);
  void Default_Click();
  void OK_Click();

 protected:
  void cellLeft(int k) override;
};

// ---- Difference Filter ----
struct EmbossFilterState {
  int32_t EmbossFilterSize = 3;
  std::array<double, 122> MatrixValues{};
  static EmbossFilterState& instance();
};

class frmEmbossFilter : public MaskEditor {
  Q_OBJECT
 public:
  explicit frmEmbossFilter(LoadKey);
  std::array<QPushButton*, 8> Direction{};
  QCheckBox* CheckEmbossKeep;
  void Clear_Matrix();
  void Show_Matrix(int32_t filter_size, int16_t Index);
  void CheckEmbossKeep_Click();
  void OK_Click();
};

// ---- Laplacian Filter ----
struct LaplacianFilterState {
  int32_t LaplacianFilterSize = 3;
  std::array<double, 122> MatrixValues{};
  static LaplacianFilterState& instance();
};

class frmLaplacianFilter : public MaskEditor {
  Q_OBJECT
 public:
  explicit frmLaplacianFilter(LoadKey);
  QCheckBox* CheckLaplacianKeep;
  void Clear_Matrix();
  void Show_Matrix(int16_t Index);
  void CheckLaplacianKeep_Click();
  void OK_Click();
};

}  // namespace forms

forms::frmSpecifyBlur& frmSpecifyBlur();
forms::frmSpecifyFilter& frmSpecifyFilter();
forms::frmEmbossFilter& frmEmbossFilter();
forms::frmLaplacianFilter& frmLaplacianFilter();
